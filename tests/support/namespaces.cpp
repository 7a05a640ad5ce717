// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Namespaces of the tests' own and the fake /proc made inside them.
#include "namespaces.h"
#include "exit_status.h"
#include "files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

namespace {

// The name the kernel keeps for a process with this stat text (empty when the text has none).
std::string kernel_name(const std::string &stat)
{
    size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return "";
    return stat.substr(open + 1, std::min<size_t>(close - open - 1, 15));
}

// "START COUNT" of the subordinate IDs of user uid in file (/etc/subuid or /etc/subgid), where
// a line names the user or its ID; "" when there is none.
std::string sub_range(const char *file, uid_t uid)
{
    struct passwd *entry = getpwuid(uid);
    std::string name = entry != nullptr ? entry->pw_name : "", id = std::to_string(uid);
    for (const std::string &line : lines_of(read_file(file))) {
        size_t colon = line.find(':'), second = line.find(':', colon + 1);
        if (colon == std::string::npos || second == std::string::npos)
            continue;
        std::string owner = line.substr(0, colon);
        if (owner == name || owner == id)
            return line.substr(colon + 1, second - colon - 1) + " " + line.substr(second + 1);
    }
    return "";
}

// Waits for child and ends this process with its status.
[[noreturn]] void pass_status_of(pid_t child)
{
    int raw = 0;
    while (waitpid(child, &raw, 0) < 0 && errno == EINTR) {
    }
    _exit(exit_code_of(raw));
}

// In a child: goes on as the first process of a new PID namespace with its own /proc, while the
// child itself waits for it and ends with its status; false when the machine refuses.
bool become_pid_namespace_init()
{
    if (unshare(CLONE_NEWPID | CLONE_NEWNS) != 0)
        return false;
    pid_t init = fork();
    if (init < 0)
        return false;
    if (init > 0)
        pass_status_of(init);
    return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) == 0;
}

// Whether a child can enter a user namespace and make a fake /proc with these processes.
bool fake_proc_possible(const std::vector<FakeProcess> &processes)
{
    std::string dir = temp_dir();
    pid_t pid = fork();
    if (pid == 0)
        _exit(enter_user_namespace() && make_fake_proc(processes, {}, dir + "/real-proc") ? 0 : 1);
    return wait_status(pid) == 0;
}

} // namespace

std::string fake_stat_line(int pid, const std::string &name, const std::string &tty, int64_t start, bool wide)
{
    std::string id = std::to_string(pid);
    std::string line = id + " (" + name + ") S 1 " + id + " " + id + " " + tty + " -1 4194560";
    if (start < 0)
        return line + " 118 0 0 0 0\n";
    std::string big = wide ? "18446744073709551615" : "7";
    for (int field = 10; field <= 17; ++field)
        line += " " + big;
    return line + " 20 0 1 0 " + std::to_string(start) + " 7340032 100 18446744073709551615\n";
}

// The own process's entries (its executable, maps, tasks, control groups, ...) lead to the
// real /proc, but for the stat and comm files a made-up process of its own may give; self
// names it by its ID, as the kernel's does.
bool make_fake_proc(const std::vector<FakeProcess> &processes,
                    const std::vector<std::pair<std::string, std::string>> &files, const std::string &real_proc)
{
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mkdir(real_proc.c_str(), 0755) != 0 ||
        mount("/proc", real_proc.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
        mount("kelpa-fake-proc", "/proc", "tmpfs", 0, "mode=0755") != 0)
        return false;
    std::string own = std::to_string(getpid());
    if (symlink(own.c_str(), "/proc/self") != 0 || mkdir(("/proc/" + own).c_str(), 0755) != 0)
        return false;
    DIR *entries = opendir((real_proc + "/" + own).c_str());
    if (entries == nullptr)
        return false;
    while (struct dirent *entry = readdir(entries)) {
        std::string name = entry->d_name;
        if (name == "." || name == ".." || name == "stat" || name == "comm")
            continue;
        // The kernel's own links (exe, cwd, root) are copied, so that they read as theirs: the
        // loader finds the program's libraries by its exe.
        std::string real = real_proc + "/" + own + "/" + name;
        char target[4096];
        ssize_t length = entry->d_type == DT_LNK ? readlink(real.c_str(), target, sizeof target - 1) : -1;
        if (length >= 0)
            target[length] = '\0';
        if (symlink(length >= 0 ? target : real.c_str(), ("/proc/" + own + "/" + name).c_str()) != 0) {
            closedir(entries);
            return false;
        }
    }
    closedir(entries);
    if (chmod(("/proc/" + own).c_str(), 0555) != 0)
        return false;
    for (const FakeProcess &p : processes) {
        std::string id = p.pid == "self" ? own : p.pid;
        std::string dir = "/proc/" + id;
        if ((mkdir(dir.c_str(), 0555) != 0 && errno != EEXIST) ||
            chown(dir.c_str(), p.dir_owner >= 0 ? (uid_t)p.dir_owner : p.owner, 0) != 0)
            return false;
        if (p.stat == "-")
            continue;
        // "//" keeps a user-mode emulator from taking the own process's path for its own file.
        std::string file = "/proc//" + id + "/stat", comm = "/proc//" + id + "/comm";
        if (!write_new_file(file, p.stat) || chown(file.c_str(), p.owner, 0) != 0 ||
            !write_new_file(comm, kernel_name(p.stat) + "\n") || chown(comm.c_str(), p.owner, 0) != 0)
            return false;
    }
    for (const auto &[name, text] : files) {
        if (!name.starts_with("self/")) {
            // A file in directories of its own, as pressure/cpu or spl/kstat/zfs/arcstats.
            for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
                if (mkdir(("/proc/" + name.substr(0, slash)).c_str(), 0755) != 0 && errno != EEXIST)
                    return false;
            if (text == "<dir>" ? mkdir(("/proc/" + name).c_str(), 0755) != 0 : !write_new_file("/proc/" + name, text))
                return false;
            continue;
        }
        // The own process's files stay the kernel's: a made-up one is mounted over it.
        std::string leaf = name.substr(5), made_up = real_proc + "-" + leaf;
        if (!write_new_file(made_up, text) ||
            mount(made_up.c_str(), (real_proc + "/" + own + "/" + leaf).c_str(), nullptr, MS_BIND, nullptr) != 0)
            return false;
    }
    return true;
}

bool enter_user_namespace()
{
    uid_t uid = geteuid();
    gid_t gid = getegid();
    if (uid == 0)
        return true;
    // The maps are written from outside: by a helper that waits until this process has
    // entered the namespace, through the setuid tools that check the subordinate ranges.
    int ready[2];
    if (pipe(ready) != 0)
        return false;
    pid_t self = getpid(), helper = fork();
    if (helper == 0) {
        close(ready[1]);
        char byte;
        if (read(ready[0], &byte, 1) != 1)
            _exit(1);
        std::string range = sub_range("/etc/subuid", uid), granges = sub_range("/etc/subgid", uid);
        if (range.empty() || granges.empty())
            _exit(1);
        std::string pid = std::to_string(self);
        std::string command = "newuidmap " + pid + " 0 " + std::to_string(uid) + " 1 1 " + range +
                              " && newgidmap " + pid + " 0 " + std::to_string(gid) + " 1 1 " + granges;
        // Tools that refuse (not installed, not allowed) must not speak in a test's output.
        int null = open("/dev/null", O_RDWR);
        if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0)
            _exit(1);
        execl("/bin/sh", "sh", "-c", command.c_str(), (char *)nullptr);
        _exit(1);
    }
    close(ready[0]);
    bool entered = unshare(CLONE_NEWUSER) == 0;
    if (write(ready[1], "x", 1) != 1) {
    }
    close(ready[1]);
    bool mapped = helper > 0 && wait_status(helper) == 0;
    if (!entered)
        return false;
    if (mapped)
        return true;
    // Without subordinate IDs, or where the tools refuse, only the own ID is mapped (each map
    // that a tool did not write before it failed).
    write_file_as_is("/proc/self/setgroups", "deny");
    return (!read_file("/proc/self/uid_map").empty() ||
            write_file_as_is("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1")) &&
           (!read_file("/proc/self/gid_map").empty() ||
            write_file_as_is("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"));
}

std::string in_own_pid_namespace(const std::function<std::string()> &body, std::string *skip)
{
    std::string result = temp_dir() + "/namespace-result";
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        if (!enter_user_namespace() || !become_pid_namespace_init())
            _exit(77);
        std::string text = body();
        _exit(write_new_file(result, text) ? 0 : 1);
    }
    int status = wait_status(child);
    if (status == 77) {
        *skip = "this machine refuses a user or PID namespace";
        return "";
    }
    return status == 0 ? read_file(result) : "the namespace's first process ended with " + std::to_string(status);
}

void enter_own_pid_namespace()
{
    if (!become_pid_namespace_init())
        _exit(125);
    pid_t program = fork();
    if (program < 0)
        _exit(125);
    if (program > 0)
        pass_status_of(program);
}

bool namespaces_available()
{
    static int available = -1;
    if (available < 0)
        available = fake_proc_possible({});
    return available;
}

bool other_owners_available()
{
    static int available = -1;
    if (available < 0)
        available = fake_proc_possible({{"7", "7 (x) S 1 7 7 0 -1\n", 65534}});
    return available;
}

