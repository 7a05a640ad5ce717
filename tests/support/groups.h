// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Control groups of a test's own: made beneath the test's own group of a hierarchy, only where
// the test may (root, a writable hierarchy), each process moved in one the test started, and
// removed when its processes have gone. A fork storm, bounded by a pids group of its own.
#ifndef KELPA_TESTS_GROUPS_H
#define KELPA_TESTS_GROUPS_H

#include <sys/types.h>

#include <string>
#include <vector>

// The directory of the caller's own group in the unified hierarchy (controller empty) or in the
// version-1 hierarchy that holds controller; "" where it is not mounted so.
std::string own_group_dir(const std::string &controller);

// Makes the group name beneath the group of parent (a directory): its directory, or "" with
// *why set.
std::string make_group(const std::string &parent, const std::string &name, std::string *why);

// A group of the test's own beneath its own group of a hierarchy (as own_group_dir), named
// after the test's process: its directory, or "" with *why set (not root, not mounted, not
// writable).
std::string test_group(const std::string &controller, const std::string &name, std::string *why);

// Removes the group of dir and the groups below it, once their processes have gone (waiting
// for that at most five seconds); whether it is gone.
bool remove_group(const std::string &dir);

// Moves process pid, which the test started, into the group of dir.
bool move_into(const std::string &dir, pid_t pid);

// The processes the group of dir and the groups below it hold, as this namespace sees them.
std::vector<pid_t> group_members(const std::string &dir);

// The groups of a test: the bound of its storms (version 1's pids, at most 300 processes) and
// one group of each kind to act on; each "" with the reason where it could not be made. They
// are removed when the test is done.
struct TestGroups {
    std::string bound, unified, freezer;
    std::string why_bound, why_unified, why_freezer;
    explicit TestGroups(const std::string &name);
    ~TestGroups();
};

// Starts a supervisor in the group of dir that restarts each of its workers at once, each worker
// with a child of its own (ksupervisor, kworker, kworkerchild). Its process ID.
pid_t start_service(const std::string &dir, int workers);

// The live processes of the caller's PID namespace named name (zombies that nobody reaps are not
// counted).
int count_named(const std::string &name);

// Starts a fork storm in the groups of dirs (the first of them bounds it with pids.max): a
// process whose every descendant forks as fast as it can, named name. Its first process.
pid_t start_storm(const std::vector<std::string> &dirs, const std::string &name);

#endif
