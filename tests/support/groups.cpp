// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Control groups of a test's own.
#include "groups.h"
#include "files.h"
#include "harness.h"

#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include <gtest/gtest.h>

// Gives the directory of the caller's own group in the hierarchy holding controller, or in the
// unified one when controller is empty. For "4:pids:/user.slice" and a pids mount at
// /sys/fs/cgroup/pids with root "/", it gives "/sys/fs/cgroup/pids/user.slice"; when either step
// finds nothing, it gives "".
std::string own_group_dir(const std::string &controller)
{
    std::string group;
    for (const std::string &line : lines_of(read_file("/proc/self/cgroup"))) {
        size_t first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            continue;
        // The list is wrapped in commas so that only a whole name matches: "cpu" is found in
        // ",cpu,cpuacct," but not in ",cpuacct,".
        std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
        if (controller.empty() ? controllers == ",," : controllers.find("," + controller + ",") != std::string::npos)
            group = line.substr(second + 1);
    }
    if (group.empty())
        return "";
    for (const std::string &line : lines_of(read_file("/proc/self/mountinfo"))) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point, word, type, source, options;
        fields >> id >> parent >> device >> root >> point;
        // This skips the optional fields up to the "-" that separates them from the type, the
        // source and the options.
        while (fields >> word && word != "-") {
        }
        fields >> type >> source >> options;
        bool holds = controller.empty() ? type == "cgroup2"
                                        : type == "cgroup" && ("," + options + ",").find("," + controller + ",") != std::string::npos;
        // Only a mount showing the hierarchy's root is used, because only there does the mount
        // point plus the group path name the directory. A group of "/" adds nothing.
        if (holds && root == "/")
            return point + (group == "/" ? "" : group);
    }
    return "";
}

std::string make_group(const std::string &parent, const std::string &name, std::string *why)
{
    std::string dir = parent + "/" + name;
    if (mkdir(dir.c_str(), 0755) != 0) {
        *why = "cannot make " + dir + ": " + strerror(errno);
        return "";
    }
    return dir;
}

std::string test_group(const std::string &controller, const std::string &name, std::string *why)
{
    if (geteuid() != 0) {
        *why = "making a control group needs root";
        return "";
    }
    std::string own = own_group_dir(controller);
    if (own.empty()) {
        *why = "no " + (controller.empty() ? std::string("unified hierarchy") : controller + " hierarchy") + " is mounted here";
        return "";
    }
    // The process ID in the name gives test processes running at once directories of their own.
    return make_group(own, name + "-" + std::to_string(getpid()), why);
}

// Gathers the process IDs listed in the group and, recursively, in every group below it, skipping
// lines that do not read as a positive number.
std::vector<pid_t> group_members(const std::string &dir)
{
    std::vector<pid_t> members;
    for (const std::string &line : lines_of(read_file(dir + "/cgroup.procs")))
        if (atoi(line.c_str()) > 0)
            members.push_back(atoi(line.c_str()));
    if (DIR *below = opendir(dir.c_str())) {
        while (struct dirent *entry = readdir(below))
            if (entry->d_type == DT_DIR && entry->d_name[0] != '.') {
                std::vector<pid_t> more = group_members(dir + "/" + entry->d_name);
                members.insert(members.end(), more.begin(), more.end());
            }
        closedir(below);
    }
    return members;
}

bool remove_group(const std::string &dir)
{
    // Groups below are removed first, because a group that still has groups under it cannot be
    // removed.
    if (DIR *below = opendir(dir.c_str())) {
        while (struct dirent *entry = readdir(below))
            if (entry->d_type == DT_DIR && entry->d_name[0] != '.')
                remove_group(dir + "/" + entry->d_name);
        closedir(below);
    }
    // A group frozen by a test is thawed first, so that what was killed in it can go.
    write_file_as_is(dir + "/cgroup.freeze", "0");
    // Both freeze files are tried whatever the hierarchy, and a failed write is ignored.
    write_file_as_is(dir + "/freezer.state", "THAWED");
    // Removal is retried for up to five seconds (500 tries, 10 ms apart) while members are still
    // leaving. A group that is already gone counts as removed.
    for (int i = 0; i < 500; ++i) {
        if (rmdir(dir.c_str()) == 0 || errno == ENOENT)
            return true;
        usleep(10000);
    }
    return false;
}

bool move_into(const std::string &dir, pid_t pid)
{
    return write_file_as_is(dir + "/cgroup.procs", std::to_string(pid));
}

pid_t start_storm(const std::vector<std::string> &dirs, const std::string &name)
{
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    // The child joins every group given; exit 125 tells the parent that a move failed.
    for (const std::string &dir : dirs)
        if (!move_into(dir, getpid()))
            _exit(125);
    prctl(PR_SET_NAME, name.c_str());
    signal(SIGCHLD, SIG_IGN); // no zombies to keep the count up
    // Each new child returns into this same loop, so parents and children alike keep forking until
    // fork fails at the bound.
    for (;;)
        if (fork() < 0)
            usleep(1000); // at the bound: again soon
}

TestGroups::TestGroups(const std::string &name)
{
    // A group that cannot be made is left empty, with the reason in its why_ field. The pids group
    // is also given up when its limit cannot be written.
    bound = test_group("pids", name, &why_bound);
    if (!bound.empty() && !write_file_as_is(bound + "/pids.max", "300")) { // a storm stops there
        remove_group(bound);
        bound.clear();
        why_bound = "the pids group takes no limit";
    }
    unified = test_group("", name, &why_unified);
    freezer = test_group("freezer", name, &why_freezer);
}

TestGroups::~TestGroups()
{
    for (const std::string *dir : {&bound, &unified, &freezer}) {
        if (!dir->empty()) {
            EXPECT_TRUE(remove_group(*dir)) << "the test's group " << *dir << " is removed";
        }
    }
}

// Forks a supervisor that joins dir and starts the given number of workers, each with a child of
// its own. Whenever wait reaps a worker, the supervisor forks a new one, so killing workers alone
// never empties the group.
pid_t start_service(const std::string &dir, int workers)
{
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    if (!move_into(dir, getpid()))
        _exit(125);
    prctl(PR_SET_NAME, "ksupervisor");
    auto worker = [] {
        if (fork() == 0) {
            prctl(PR_SET_NAME, "kworkerchild");
            for (;;)
                pause();
        }
        prctl(PR_SET_NAME, "kworker");
        for (;;)
            pause();
    };
    for (int i = 0; i < workers; ++i)
        if (fork() == 0)
            worker();
    for (;;)
        if (wait(nullptr) > 0 && fork() == 0)
            worker();
}

// Counts the live processes whose command name is exactly name, looking only at PIDs 2 to 4095.
// For "12 (kworker) Z ..." the character two past the last ')' is Z, so that process is not
// counted.
int count_named(const std::string &name)
{
    int count = 0;
    for (pid_t pid = 2; pid < 4096; ++pid) {
        std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
        if (stat.starts_with(std::to_string(pid) + " (" + name + ") ") && stat[stat.rfind(')') + 2] != 'Z')
            ++count;
    }
    return count;
}
