// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// A control group or a process tree as one unit (--cgroup, --tree), on real groups of the test's
// own: fork storms bounded by a pids group, a respawning service, groups frozen before the run,
// and refusals. Every process runs in a PID namespace of the test's own; the groups are made
// beneath the test's own and removed when done (root only: others cannot make groups).
#include "findings.h"
#include "groups.h"
#include "harness.h"
#include "stat_text.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <string.h>
#include <linux/userfaultfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A fork storm in target (and the bound) is ended by each way of acting on the group as a
// whole, and waited for until the group is empty; a sibling outside it stays.
TEST(Units, ForkStormsInAGroup)
{
    TestGroups g("kelpa-storm");
    if (g.bound.empty())
        GTEST_SKIP() << "no bound for a fork storm: " << g.why_bound;
    struct Case {
        std::string what, target, why;
        std::vector<std::string> args;
        std::string expected;
    } cases[] = {
        {"the kill file", g.unified, g.why_unified, {"-KILL"}, "status 0 \"method\":\"kill file\" \"empty\":true"},
        {"the unified freezer", g.unified, g.why_unified, {}, "status 0 \"method\":\"frozen\" \"empty\":true"},
        {"the version-1 freezer", g.freezer, g.why_freezer, {}, "status 0 \"method\":\"frozen\" \"empty\":true"},
        {"passes, without a freezer", g.bound, "", {"-KILL"}, "status 0 \"method\":\"passes\" \"empty\":true"},
    };
    for (const Case &c : cases) {
        if (c.target.empty()) {
            printf("[ NOTE     ] %s not tried: %s\n", c.what.c_str(), c.why.c_str());
            continue;
        }
        std::string bound = g.bound, target = c.target, expected = c.expected;
        std::vector<std::string> args = c.args;
        std::string found, skip;
        found = in_own_pid_namespace([&] {
            Findings f;
            pid_t sibling = start_child("ksibling", "ignore");
            std::vector<std::string> dirs{bound};
            if (target != bound)
                dirs.push_back(target);
            start_storm(dirs, "kstorm");
            usleep(300000);
#ifdef KELPA_EMULATED
            // An emulator that fails to start a thread of its own at the bound can hang in its
            // own locks, and then never delivers TERM to the program it runs: KILL follows.
            const char *wait = "--wait=5/KILL/5";
#else
            const char *wait = "--wait=5";
#endif
            std::vector<std::string> argv{"--cgroup=" + target, wait, "--json"};
            argv.insert(argv.end(), args.begin(), args.end());
            f.expect("the run", told(run_tyvar("tyvar", argv)), expected);
            f.expect("what the group holds", std::to_string(group_members(target).size()), "0");
            f.expect("the sibling", state_of(sibling), "alive");
            return f.text;
        }, &skip);
        if (!skip.empty())
            GTEST_SKIP() << skip;
        EXPECT_EQ(found, "") << c.what;
    }
}

// A storm's tree is stopped from its root down and killed; nothing outside it is touched.
TEST(Units, ForkStormAsATree)
{
    TestGroups g("kelpa-tree");
    if (g.bound.empty())
        GTEST_SKIP() << "no bound for a fork storm: " << g.why_bound;
    std::string bound = g.bound;
    expect_nothing_amiss([&] {
        Findings f;
        pid_t sibling = start_child("ksibling", "ignore");
        pid_t storm = start_storm({bound}, "kstorm");
        usleep(300000);
        f.expect("the run", told(run_tyvar("tyvar", {"--tree=" + std::to_string(storm), "-KILL", "--wait=5", "--json"})),
                 "status 0 \"method\":\"stopped\" \"empty\":null");
        f.expect("what the storm left", std::to_string(group_members(bound).size()), "0");
        f.expect("the sibling", state_of(sibling), "alive");
        return f.text;
    });
}

// Whether this process may hold another's fork for as long as it likes (a userfaultfd told of
// forks: root only).
bool forks_can_be_held()
{
    int uffd = (int)syscall(SYS_userfaultfd, O_CLOEXEC);
    struct uffdio_api api = {UFFD_API, UFFD_FEATURE_EVENT_FORK, 0};
    bool can = uffd >= 0 && ioctl(uffd, UFFDIO_API, &api) == 0;
    if (uffd >= 0)
        close(uffd);
    return can;
}

// How each process of a document stands to member: "member", "child" (its parent is member) or
// "other", sorted, as one text.
std::string kin_of(const std::string &document, pid_t member)
{
    std::vector<std::string> kin;
    const std::string key = "{\"pid\":";
    for (size_t at = document.find(key); at != std::string::npos; at = document.find(key, at + 1)) {
        pid_t pid = (pid_t)atoi(document.c_str() + at + key.size());
        int32_t parent = 0;
        if (!parse_stat_parent(read_file("/proc/" + std::to_string(pid) + "/stat").c_str(), &parent))
            parent = 0;
        kin.push_back(pid == member ? "member" : parent == member ? "child" : "other");
    }
    std::sort(kin.begin(), kin.end());
    std::string text;
    for (const std::string &k : kin)
        text += (text.empty() ? "" : " ") + k;
    return text;
}

// A member caught in the middle of a fork for seconds, as a starved machine holds one (here by a
// userfaultfd whose fork event the test reads late): its children are read only once the fork
// is done, so the child the fork brings is acted on with it.
TEST(Units, MemberInTheMiddleOfAFork)
{
    if (!forks_can_be_held())
        GTEST_SKIP() << "no userfaultfd told of forks here";
    expect_nothing_amiss([&] {
        Findings f;
        int ready[2], go[2];
        if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(go, O_CLOEXEC) != 0)
            return std::string("no pipes");
        static pid_t member;
        member = fork();
        if (member == 0) {
            member = getpid();
            int uffd = (int)syscall(SYS_userfaultfd, O_CLOEXEC);
            struct uffdio_api api = {UFFD_API, UFFD_FEATURE_EVENT_FORK, 0};
            void *page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            struct uffdio_register range = {{(uintptr_t)page, 4096}, UFFDIO_REGISTER_MODE_MISSING, 0};
            if (uffd < 0 || ioctl(uffd, UFFDIO_API, &api) != 0 || ioctl(uffd, UFFDIO_REGISTER, &range) != 0)
                _exit(1);
            signal(SIGHUP, [](int) { // the member lives on; its child ends, which tells it got one
                if (getpid() != member)
                    _exit(42);
            });
            prctl(PR_SET_NAME, "kforkmid");
            char byte = (char)uffd;
            if (write(ready[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 1)
                _exit(1);
            if (fork() == 0)
                prctl(PR_SET_NAME, "kforkchild");
            for (;;)
                pause();
        }
        char number = 0;
        int pidfd = (int)syscall(SYS_pidfd_open, member, 0);
        int uffd = read(ready[0], &number, 1) == 1 ? (int)syscall(SYS_pidfd_getfd, pidfd, number, 0) : -1;
        if (uffd < 0)
            return std::string("the member's userfaultfd cannot be had: ") + strerror(errno);
        if (write(go[1], &number, 1) != 1)
            return std::string("the member cannot be told to fork");
        std::string stat;
        for (int i = 0; i < 2000 && stat.find(") D ") == std::string::npos; ++i) {
            usleep(1000);
            stat = read_file("/proc/" + std::to_string(member) + "/stat");
        }
        f.expect("the member", stat.find(") D ") != std::string::npos ? "held in its fork" : stat, "held in its fork");
        std::thread late([&] { // longer than any wait for a stop used to last
            sleep(3);
            struct uffd_msg event;
            if (read(uffd, &event, sizeof event) != (ssize_t)sizeof event || event.event != UFFD_EVENT_FORK)
                f.expect("the fork event", "not read", "read");
        });
        RunResult r = run_tyvar("tyvar", {"--tree=" + std::to_string(member), "-HUP", "--json"});
        late.join();
        f.expect("the run", "status " + std::to_string(r.status) + " err [" + r.err + "]", "status 0 err []");
        // The child may be stopped before it takes its own name: it is known by its parent.
        f.expect("the tree acted on", kin_of(r.out, member), "child member");
        f.expect("the member afterwards", state_of(member), "alive");
        return f.text;
    });
}

// A member under a tracer stops in a tracing stop, not a plain one: it is stopped all the same,
// and the run goes on at once (it used to wait for it as for one that had not stopped). The
// tracer is the member's parent, itself in the tree, so the test's own waits see no trace stop.
TEST(Units, TracedMember)
{
    pid_t probe = fork();
    if (probe == 0) {
        pause();
        _exit(0);
    }
    bool traceable = ptrace(PTRACE_SEIZE, probe, nullptr, nullptr) == 0;
    kill(probe, SIGKILL);
    waitpid(probe, nullptr, 0);
    if (!traceable)
        GTEST_SKIP() << "no tracing here";
    expect_nothing_amiss([&] {
        Findings f;
        int ready[2];
        if (pipe2(ready, O_CLOEXEC) != 0)
            return std::string("no pipes");
        pid_t tracer = fork();
        if (tracer == 0) {
            signal(SIGHUP, [](int) {}); // both live on: the tree is only signalled
            pid_t tracee = fork();
            if (tracee == 0) {
                prctl(PR_SET_NAME, "ktracee");
                for (;;)
                    pause();
            }
            prctl(PR_SET_NAME, "ktracer");
            char seized = ptrace(PTRACE_SEIZE, tracee, nullptr, nullptr) == 0 ? 'y' : 'n';
            (void)!write(ready[1], &seized, 1);
            for (;;)
                pause();
        }
        char seized = 0;
        if (read(ready[0], &seized, 1) != 1 || seized != 'y')
            return std::string("the tracer could not seize its child");
        // Cut off at half the thirty seconds a member that does not stop is waited for.
        RunResult r = run_tyvar("tyvar", {"--tree=" + std::to_string(tracer), "-HUP", "--json"}, {.timeout_seconds = 15});
        f.expect("the run", "status " + std::to_string(r.status) + " err [" + r.err + "]", "status 0 err []");
        f.expect("the tree acted on", kin_of(r.out, tracer), "child member");
        f.expect("the tracer afterwards", state_of(tracer), "alive");
        return f.text;
    });
}

// A respawning service leaves nothing: by its group with KILL and with TERM, and by its tree.
TEST(Units, RespawningService)
{
    TestGroups g("kelpa-service");
    if (g.unified.empty() && g.freezer.empty())
        GTEST_SKIP() << "no group to hold the service: " << g.why_unified << "; " << g.why_freezer;
    std::string dir = !g.unified.empty() ? g.unified : g.freezer;
    struct Case {
        std::string what;
        bool tree;
        std::vector<std::string> args;
    } cases[] = {{"--cgroup -KILL", false, {"-KILL"}}, {"--cgroup", false, {}}, {"--tree", true, {}}};
    for (const Case &c : cases) {
        Case k = c;
        std::string skip, found = in_own_pid_namespace([&] {
            Findings f;
            pid_t supervisor = start_service(dir, 20);
            for (int i = 0; i < 500 && count_named("kworkerchild") < 20; ++i)
                usleep(2000);
            std::vector<std::string> argv{k.tree ? "--tree=" + std::to_string(supervisor) : "--cgroup=" + dir, "--wait=5"};
            argv.insert(argv.end(), k.args.begin(), k.args.end());
            RunResult r = run_tyvar("tyvar", argv);
            f.expect("the run", outcome(r), outcome({"", "", 0}));
            usleep(100000); // a respawn caught in the act would be seen by now
            f.expect("what is left", std::to_string(count_named("ksupervisor") + count_named("kworker") +
                                                     count_named("kworkerchild")),
                     "0");
            return f.text;
        }, &skip);
        if (!skip.empty())
            GTEST_SKIP() << skip;
        EXPECT_EQ(found, "") << c.what;
    }
}

// A group that holds this program (or what started it) is refused, but may be listed; a tree
// rooted at one of them is handled without them.
TEST(Units, NeverItself)
{
    TestGroups g("kelpa-self");
    if (g.unified.empty())
        GTEST_SKIP() << g.why_unified;
    std::string dir = g.unified;
    expect_nothing_amiss([&] {
        Findings f;
        pid_t member = start_child("kmember", "ignore");
        move_into(dir, member);
        move_into(dir, getpid()); // the namespace's first process: what starts tyvar
        f.expect("-KILL", outcome(run_tyvar("tyvar", {"--cgroup=" + dir, "-KILL"})),
                 outcome({"", "ERROR: control group \"" + dir + "\" holds this program or the programs that started it.\n", 1}));
        f.expect("the member", state_of(member), "alive");
        RunResult listed = run_tyvar("tyvar", {"--cgroup=" + dir, "-n"});
        f.expect("-n", std::to_string(listed.status) + (listed.out.find(std::to_string(member) + "\n") != std::string::npos
                                                           ? " listed" : " " + listed.out),
                 "0 listed");
        f.expect("a tree from the first process", outcome(run_tyvar("tyvar", {"--tree=1", "-KILL", "--wait=5"})),
                 outcome({"", "", 0}));
        f.expect("the member of that tree", state_of(member), "ended by 9");
        return f.text;
    });
}

// A group frozen before the run stays frozen; a TERM to tyvar while it holds a group frozen
// leaves the group thawed.
TEST(Units, FrozenGroups)
{
    TestGroups g("kelpa-frozen");
    if (g.unified.empty())
        GTEST_SKIP() << g.why_unified;
    std::string dir = g.unified;
    expect_nothing_amiss([&] {
        Findings f;
        pid_t member = start_child("kmember", "die");
        move_into(dir, member);
        write_file_as_is(dir + "/cgroup.freeze", "1");
        for (int i = 0; i < 1000 && read_file(dir + "/cgroup.events").find("frozen 1") == std::string::npos; ++i)
            usleep(1000);
        f.expect("the run", told(run_tyvar("tyvar", {"--cgroup=" + dir, "--json"})),
                 "status 0 \"method\":\"frozen\" \"empty\":null");
        f.expect("still frozen", read_file(dir + "/cgroup.freeze"), "1\n");
        write_file_as_is(dir + "/cgroup.freeze", "0");
        std::string state = state_of(member);
        for (int i = 0; i < 1000 && state == "alive"; ++i) {
            usleep(1000);
            state = state_of(member);
        }
        f.expect("the member, thawed", state, "ended by 15");

        // Caught while its signals wait: the TERM thaws the group on the way out.
        member = start_child("kmember", "die");
        move_into(dir, member);
        Recording slow = recorder({member});
        slow.env.push_back("REC_DELAY_MS=3000");
        Started run = start_program(TYVAR_BIN, {"tyvar", "--cgroup=" + dir}, {.env = slow.env});
        for (int i = 0; i < 2000 && read_file(dir + "/cgroup.freeze") != "1\n"; ++i)
            usleep(1000);
        usleep(200000);
        kill(run.pid, SIGTERM);
        int raw = 0;
        waitpid(run.pid, &raw, 0);
        f.expect("tyvar", WIFSIGNALED(raw) ? "ended by " + std::to_string(WTERMSIG(raw)) : "exited", "ended by 15");
        f.expect("thawed on the way out", read_file(dir + "/cgroup.freeze"), "0\n");
        f.expect("the member", state_of(member), "alive");
        return f.text;
    });
}

// The states of a unified group's cgroup.events, each as first read after the kernel announced a
// change, while run runs.
std::string events_during(const std::string &dir, const std::function<void()> &run)
{
    int fd = open((dir + "/cgroup.events").c_str(), O_RDONLY | O_CLOEXEC);
    std::atomic<bool> done{false};
    std::string seen;
    std::thread watcher([&] {
        while (fd >= 0 && !done) {
            char text[256];
            ssize_t n = pread(fd, text, sizeof text - 1, 0);
            text[n > 0 ? n : 0] = '\0';
            if (!seen.ends_with(text))
                seen += text;
            struct pollfd announced = {fd, POLLPRI, 0};
            poll(&announced, 1, 10);
        }
    });
    run();
    done = true;
    watcher.join();
    if (fd >= 0)
        close(fd);
    return seen;
}

// KILL for a group of which nothing is told is the kill file alone: the group is never frozen on
// the way. Told of its members, the group is frozen while they are read (seen in one of a few
// runs: a freeze lasts a moment).
TEST(Units, KillFileAlone)
{
    TestGroups g("kelpa-alone");
    if (g.unified.empty())
        GTEST_SKIP() << g.why_unified;
    std::string dir = g.unified;
    expect_nothing_amiss([&] {
        Findings f;
        pid_t member = start_child("kalone", "ignore");
        move_into(dir, member);
        RunResult r;
        std::string seen = events_during(dir, [&] { r = run_tyvar("tyvar", {"--cgroup=" + dir, "-KILL", "--wait=5"}); });
        f.expect("the quiet run", outcome(r), "status 0, out [], err []");
        f.expect("the group's states", seen.find("frozen 1") == std::string::npos ? "never frozen" : seen, "never frozen");
        f.expect("the member", end_of(member), "ended by 9");
        bool frozen_once = false;
        for (int run = 0; run < 5 && !frozen_once; ++run) {
            member = start_child("kalone", "ignore");
            move_into(dir, member);
            seen = events_during(dir, [&] { r = run_tyvar("tyvar", {"--cgroup=" + dir, "-KILL", "-v", "--wait=5"}); });
            frozen_once = seen.find("frozen 1") != std::string::npos;
            f.expect("the member of a told run", end_of(member), "ended by 9");
        }
        f.expect("a told run", frozen_once ? "frozen while its members were read" : "never frozen",
                 "frozen while its members were read");
        return f.text;
    });
}

// Makes a chain of groups below dir whose innermost path is 4082 bytes long: its cgroup.procs can
// be named, but a path to cgroup.events or cgroup.freeze is too long to open. Its directory, or ""
// where it cannot be made.
std::string deep_group(const std::string &dir)
{
    std::string path = dir;
    while (path.size() < 4082) {
        path += "/" + std::string(std::min<size_t>(200, 4082 - path.size() - 1), 'd');
        if (mkdir(path.c_str(), 0755) != 0)
            return "";
    }
    return path;
}

// Every wait on a group honours its schedule, on every hierarchy and every way of acting: the
// members ignore TERM, and the KILL of the second step ends them, or, in a version-1 group frozen
// beforehand, the run ends when the last step's time has passed.
TEST(Units, WaitsEndOnTime)
{
    TestGroups g("kelpa-waits");
    if (g.unified.empty() && g.freezer.empty() && g.bound.empty())
        GTEST_SKIP() << g.why_unified << "; " << g.why_freezer << "; " << g.why_bound;
    std::string deep = g.unified.empty() ? "" : deep_group(g.unified);
    struct Case {
        std::string what, dir;
        bool frozen_before;
        std::string expected;
    } cases[] = {
        {"the version-1 freezer", g.freezer, false, "status 0 / killed"},
        {"a pids group, no freezer", g.bound, false, "status 0 / killed"},
        {"a unified group too deep for its files' paths", deep, false, "status 0 / killed"},
        {"a version-1 group frozen beforehand", g.freezer, true, "status 1 / still running"},
    };
    for (const Case &c : cases) {
        if (c.dir.empty()) {
            printf("[ NOTE     ] %s not tried\n", c.what.c_str());
            continue;
        }
        Case k = c;
        std::string skip, found = in_own_pid_namespace([&] {
            Findings f;
            pid_t member = start_child("kwaitmember", "ignore");
            move_into(k.dir, member);
            if (k.frozen_before)
                write_file_as_is(k.dir + "/freezer.state", "FROZEN");
            for (int i = 0; k.frozen_before && i < 2000 && read_file(k.dir + "/freezer.state") != "FROZEN\n"; ++i)
                usleep(1000); // FREEZING until it is done
            RunResult r = run_tyvar("tyvar", {"-w", "--cgroup=" + k.dir, "--wait=0.3/KILL/0.3"}, {.timeout_seconds = 10});
            bool left = r.err.find(" still running\n") != std::string::npos;
            f.expect(k.what, "status " + std::to_string(r.status) + (left ? " / still running" : " / killed"), k.expected);
            if (k.frozen_before)
                write_file_as_is(k.dir + "/freezer.state", "THAWED");
            std::string state = state_of(member);
            for (int i = 0; i < 2000 && state == "alive"; ++i) {
                usleep(1000);
                state = state_of(member);
            }
            f.expect(k.what + ": the member", state, "ended by 9");
            return f.text;
        }, &skip);
        if (!skip.empty())
            GTEST_SKIP() << skip;
        EXPECT_EQ(found, "");
    }
    if (!deep.empty()) {
        std::string skip, found = in_own_pid_namespace([&] {
            Findings f;
            pid_t member = start_child("kdeepmember", "ignore");
            move_into(deep, member);
            f.expect("the deep group's way", told(run_tyvar("tyvar", {"-KILL", "--cgroup=" + deep, "--wait=5", "--json"})),
                     "status 0 \"method\":\"kill file\" \"empty\":true");
            f.expect("its member", state_of(member), "ended by 9");
            return f.text;
        }, &skip);
        EXPECT_EQ(found, "");
    }
}

// The lines of lines, each with its line end.
std::string join_lines(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &line : lines)
        text += line + "\n";
    return text;
}

// Every member acted on that is seen to end gets its outcome line, however close its end comes
// to the group's emptying (a group is empty a moment before its last member is seen to end): a
// member that exits with a status on TERM and one killed by it, many times over.
TEST(Units, EveryOutcomeTold)
{
    TestGroups g("kelpa-outcomes");
    if (g.unified.empty())
        GTEST_SKIP() << g.why_unified;
    std::string dir = g.unified;
    expect_nothing_amiss([&] {
        Findings f;
        // The members end on one CPU while tyvar, woken as the group empties, looks on another.
        cpu_set_t cpus;
        bool two = sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) >= 2;
        int first = 0;
        while (two && !CPU_ISSET(first, &cpus))
            ++first;
        int second = first + 1;
        while (two && !CPU_ISSET(second, &cpus))
            ++second;
        auto pin = [](int cpu) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            sched_setaffinity(0, sizeof one, &one);
        };
        for (int round = 0; round < 30; ++round) {
            std::vector<std::string> expected;
            std::vector<pid_t> members;
            if (two)
                pin(second);
            for (int i = 0; i < 2; ++i) {
                bool exits = i % 2 == 0;
                members.push_back(start_child(exits ? "kexits" : "kdies", exits ? "exit 3" : "die"));
                move_into(dir, members.back());
                expected.push_back(std::to_string(members.back()) +
                                   (exits ? " (kexits) ended: exit status 3" : " (kdies) ended: killed by TERM"));
            }
            if (two)
                pin(first);
            RunResult r = run_tyvar("tyvar", {"--cgroup=" + dir, "--wait=20", "--outcome"});
            for (pid_t member : members)
                waitpid(member, nullptr, 0);
            std::vector<std::string> lines = lines_of(r.out);
            std::sort(lines.begin(), lines.end());
            std::sort(expected.begin(), expected.end());
            f.expect("round " + std::to_string(round), outcome({"", r.err, r.status}), outcome({"", "", 0}));
            f.expect("round " + std::to_string(round) + ", the lines", join_lines(lines), join_lines(expected));
        }
        return f.text;
    });
}

// A root that ignores TERM and forks every 50 ms: each later step acts on the tree as it is then,
// stopped from its root down, so the KILL step reaches every child forked during the first wait
// and nothing is left running.
TEST(Units, LaterStepsReachNewChildren)
{
    expect_nothing_amiss([&] {
        Findings f;
        pid_t root = fork();
        if (root == 0) {
            signal(SIGTERM, SIG_IGN);
            prctl(PR_SET_NAME, "kforker");
            for (;;) {
                if (fork() == 0) {
                    prctl(PR_SET_NAME, "kforkchild");
                    for (;;)
                        pause();
                }
                usleep(50000);
            }
        }
        for (int i = 0; i < 2000 && read_file("/proc/" + std::to_string(root) + "/comm") != "kforker\n"; ++i)
            usleep(1000);
        RunResult r = run_tyvar("tyvar", {"--wait=1/KILL/1", "--outcome", "--tree=" + std::to_string(root)});
        f.expect("the run", std::to_string(r.status) + (r.err.empty() ? "" : " " + r.err), "0");
        waitpid(root, nullptr, 0);
        usleep(100000);
        f.expect("children left running", std::to_string(count_named("kforkchild")), "0");
        f.expect("children told ended", std::to_string(r.out.find("(kforkchild) ended: killed by KILL") != std::string::npos), "1");
        return f.text;
    });
}

// A member stopped before the run is continued after its signal, in a group of either hierarchy
// and in a tree, as -p continues a process: its handler runs, and the document says so.
TEST(Units, StoppedMemberContinued)
{
    TestGroups g("kelpa-stopped");
    std::vector<std::pair<std::string, std::string>> units = {{"a tree", ""}, {"-p", "-p"}};
    if (!g.unified.empty())
        units.push_back({"a unified group", g.unified});
    if (!g.freezer.empty())
        units.push_back({"a version-1 group", g.freezer});
    expect_nothing_amiss([&] {
        Findings f;
        for (const auto &[what, dir] : units) {
            pid_t member = start_child("kstoppedmember", "exit 7");
            kill(member, SIGSTOP);
            for (int i = 0; i < 2000 && read_file("/proc/" + std::to_string(member) + "/stat").find(") T ") == std::string::npos; ++i)
                usleep(1000);
            std::string unit = dir.empty() ? "--tree=" + std::to_string(member) : dir == "-p" ? "-p" : "--cgroup=" + dir;
            if (!dir.empty() && dir != "-p")
                move_into(dir, member);
            std::vector<std::string> args{"-TERM", "--wait=3", "--json", unit};
            if (dir == "-p")
                args.push_back(std::to_string(member));
            RunResult r = run_tyvar("tyvar", args);
            f.expect(what + ": the run", std::to_string(r.status) + (r.out.find("\"continued\":true") != std::string::npos ? " continued" : " " + r.out),
                     "0 continued");
            f.expect(what + ": the member", end_of(member), "exited 7");
        }
        return f.text;
    });
}

} // namespace
