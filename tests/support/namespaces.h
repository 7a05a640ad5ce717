// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// User, mount and PID namespaces of the tests' own, and a fake /proc made of chosen processes
// and files, so that a program can be given a machine the test controls.
#ifndef KELPA_TESTS_NAMESPACES_H
#define KELPA_TESTS_NAMESPACES_H

#include <stdint.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

// A process as a fake /proc shows it: /proc/<pid>/stat with this text and comm with the name
// in it (at most 15 bytes, as the kernel keeps), owned by owner.
// The pid "self" is the program's own; a stat of "-" leaves the directory without a stat file.
struct FakeProcess {
    std::string pid;
    std::string stat;
    uid_t owner = 0;
    int dir_owner = -1; // the owner of /proc/<pid> itself, where it differs
};

// A made-up stat line: "pid (name) S 1 pid pid tty -1 4194560" and, without a start, the
// short rest "118 0 0 0 0"; with a start (clock ticks after boot), fields 10 to 17 (each
// 2^64-1 when wide, else 7), then "20 0 1 0", the start and three more fields.
std::string fake_stat_line(int pid, const std::string &name, const std::string &tty = "0",
                           int64_t start = -1, bool wide = false);

// In a child, when not root: goes on in a user namespace of its own, as its root, so that it
// may make mount and PID namespaces. Where this user has subordinate IDs (/etc/subuid, and
// newuidmap), the IDs of other users are mapped too; else only its own. False when the kernel
// refuses.
bool enter_user_namespace();

// Runs body in the first process of a PID namespace of its own, with its own /proc, inside a
// user namespace of its own when not root: only the processes body starts can be reached
// there. Gives back what body gives back; "" with *skip set when the machine refuses.
std::string in_own_pid_namespace(const std::function<std::string()> &body, std::string *skip);

// In a child: goes on in a new PID namespace with its own /proc, where no signal can reach a
// process outside. Its first process only waits, so the caller is not the namespace's init
// (which the kernel shields from its own signals). Ends the child with 125 when refused.
void enter_own_pid_namespace();

// In a child: replaces /proc, for this child only, with the given processes and files (a name
// under self/ is put over the child's own file of that name). The real /proc stays reachable
// under real_proc.
bool make_fake_proc(const std::vector<FakeProcess> &processes,
                    const std::vector<std::pair<std::string, std::string>> &files, const std::string &real_proc);

// Whether this machine lets a test give a program a mount namespace (and so a fake /proc).
bool namespaces_available();

// Whether a fake /proc can hold processes of other users (root, or subordinate IDs).
bool other_owners_available();

#endif
