// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Finding control groups: where each hierarchy is mounted so that it can be seen (mountinfo,
// read and split once) and where a group of it lies there: the calling process's own group
// (its cgroup file), or any group path such a file writes.
#ifndef KELPA_CGROUP_FIND_H
#define KELPA_CGROUP_FIND_H

#include "cgroup_files.h"
#include "kelpa.h"

#include <stddef.h>

// A control-group file system that mountinfo shows and no mount stacked over it hides.
struct CgroupMount {
    int kind;            // KELPA_CGROUP_UNIFIED or KELPA_CGROUP_V1
    const char *root;    // the group its top directory shows
    const char *point;   // where it is mounted
    const char *options; // its super options: a version-1 hierarchy's controllers
};

// The visible control-group mounts of a mountinfo text, in its order.
struct CgroupMounts {
    char *text = nullptr; // the text, split in place: the record's own
    CgroupMount *list = nullptr;
    size_t count = 0;
};

// Reads the control-group mounts out of a mountinfo text, which the record takes over; false
// without memory (the text is freed).
bool parse_cgroup_mounts(char *text, CgroupMounts *mounts);

void free_cgroup_mounts(CgroupMounts *mounts);

// Whether mount belongs to the hierarchy of kind that holds controller (any controller, or
// none, where nullptr).
bool mount_holds(const CgroupMount &mount, int kind, const char *controller);

// The group of the hierarchy of kind that holds controller (nullptr: the unified hierarchy),
// from the text of a cgroup file (/proc/PID/cgroup), into group (KELPA_CGROUP_PATH_SIZE bytes);
// false when the text lists none.
bool parse_cgroup_group(const char *text, int kind, const char *controller, char *group);

// Where group lies in the hierarchy of kind that holds controller: the first of its mounts
// whose root holds it gives out's top and directory (prefix before the mount point), and out
// gets the group and the kind too: 1. 0 where that hierarchy is not mounted, -1 where it is
// but no mount shows the group (out's group set), as for a group with a ".." component.
int place_cgroup(const CgroupMounts &mounts, const char *prefix, int kind, const char *controller, const char *group,
                 kelpa_cgroup *out);

// Where the finder reads: the caller's cgroup file and mountinfo under proc/self, and the
// prefix of every mount point; "/proc" and "" but for made-up trees.
struct CgroupPlaces {
    const char *proc;
    const char *prefix;
};

// What the finder knows of the calling process: its cgroup file's text and the mounts.
struct OwnGroups {
    char self[KELPA_CGROUP_PATH_SIZE]; // proc/self, for messages
    char *groups = nullptr;
    CgroupMounts mounts;
};

// Reads the calling process's cgroup file and mountinfo; false with the reason.
bool read_own_groups(const CgroupPlaces &at, OwnGroups *own, Why *why);

void free_own_groups(OwnGroups *own);

// The calling process's group of the hierarchy of kind that holds controller, placed in the
// mounts as place_cgroup does; 0 also where the cgroup file lists no such group.
int find_own_group(const OwnGroups &own, const char *prefix, int kind, const char *controller, kelpa_cgroup *out);

// The group that path names, as cgroup_resolve finds it, with the places made explicit: proc's
// self/mountinfo, and prefix before every mount point. 0, or -1 with errno set.
int resolve_group_at(const CgroupPlaces &at, const char *path, kelpa_cgroup *out);

// Whether a group path has a ".." component: a group outside the root of a control-group
// namespace is written so, and it lies outside every mount that can be seen.
bool climbs(const char *group);

// The group of the group path given, looked for in the unified hierarchy and then in each
// version-1 hierarchy, in mountinfo order (only in the version-1 hierarchy that holds controller,
// where one is named). False where no mount shows such a group.
bool group_of_path(const CgroupMounts &mounts, const char *prefix, const char *given, const char *controller,
                   kelpa_cgroup *out);

#endif
