// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The tyvar and tezzo command line, checked against a stand-in selection run that prints what
// the parse left in the run state: every observable case of the grammar, every message.
#include "harness.h"
#include "run_state.h"
#include "texts.h"
#include "tyvar.h"

#include <fcntl.h>
#include <malloc.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

// Prints " label=" and a present list's entries, then "(short)" unless the list has room for
// one entry per argument.
template <typename T, typename Print>
void print_list(const RunState &s, const char *label, T *list, int32_t count, Print print)
{
    // An absent list prints nothing at all, so a criterion that was never given leaves no label in
    // the line; a list that is present prints its label even when its count is zero.
    if (list == nullptr)
        return;
    printf(" %s=", label);
    // The callback gets the index so it can put a comma before every entry but the first; the
    // command list brackets each entry instead, so an empty name shows as "[]".
    for (int32_t i = 0; i < count; ++i)
        print(i, list[i]);
    // malloc_usable_size needs a pointer from the malloc family and gives the block's usable size;
    // a block with less than one slot per argument (for example under 16 bytes of int32_t entries
    // when arg_capacity is 4) is marked "(short)", so a test line shows an undersized list.
    if (malloc_usable_size(list) < sizeof *list * (size_t)s.arg_capacity)
        printf("(short)");
}

// The stand-in runs, of a selection and of a unit: one line naming the action and every present
// list.
void run_selection(const RunState &s)
{
    // The line opens with the personality and the action value: the signal number for tyvar, the
    // priority for tezzo, and 0 whenever -n was given, as the expected lines show.
    printf("%s %d", s.personality == PERSONA_TYVAR ? "tyvar" : "tezzo", s.action_value);
    // The letters and the counts are parallel arrays, so the printed order is fixed by this
    // string: "-nv" prints "vn".
    const char letters[] = "fivwn";
    const int32_t counts[] = {s.fast_count, s.interactive_count, s.verbose_count, s.warn_count,
                              s.noaction_count};
    std::string flags;
    // A count adds its letter once however high it is, so a repeated flag cannot show here;
    // repetition shows only through the parse's error message.
    for (int i = 0; i < 5; ++i)
        if (counts[i] != 0)
            flags += letters[i];
    if (!flags.empty())
        printf(" %s", flags.c_str());
    print_list(s, "tty", s.tty_list, s.tty_count, [](int i, int32_t v) { printf("%s%d", i ? "," : "", v); });
    print_list(s, "uid", s.uid_list, s.uid_count,
               [](int i, uid_t v) { printf("%s%u", i ? "," : "", (unsigned)v); });
    print_list(s, "pid", s.pid_list, s.pid_count, [](int i, int32_t v) { printf("%s%d", i ? "," : "", v); });
    print_list(s, "cmd", s.command_list, s.command_count, [](int, const char *v) { printf("[%s]", v); });
    // A bare --wait has no steps and prints "[--wait]"; a schedule prints "=" before its first
    // duration.
    if (s.wait_given) {
        // The schedule as read: seconds without trailing zeros, signals by number.
        printf(" wait=[--wait");
        // Each step gives its duration, and each step but the last also gives its signal, so n
        // steps print n durations and n-1 signals: "30/KILL/5" prints "=30/9/5".
        for (uint32_t i = 0; i < s.wait_schedule.count; ++i) {
            const WaitStep &step = s.wait_schedule.steps[i];
            // Whole seconds come from the milliseconds by integer division; 2500 ms gives "2".
            std::string seconds = std::to_string(step.ms / 1000);
            // The fraction is added only when there is one, so 60000 ms prints "60" and not
            // "60.000".
            if (step.ms % 1000 != 0) {
                // ".%03u" needs five bytes with its terminator; milliseconds below 1000 always fit
                // in eight.
                char decimals[8];
                snprintf(decimals, sizeof decimals, ".%03u", (unsigned)(step.ms % 1000));
                // Trailing zeros are cut after the last nonzero digit: 2500 ms gives ".500", the
                // last non-'0' is at index 1, and ".5" is kept, so the step reads "2.5"; 1 ms
                // keeps ".001".
                seconds += std::string(decimals).substr(0, std::string(decimals).find_last_not_of('0') + 1);
            }
            // The first duration follows "=" and every later one follows "/", which also separates
            // it from the signal before it.
            printf("%s%s", i == 0 ? "=" : "/", seconds.c_str());
            if (i + 1 < s.wait_schedule.count)
                printf("/%d", step.signal);
        }
        printf("]");
    }
    if (s.inode_given)
        printf(" inode");
    if (s.outcome_given)
        printf(" outcome");
    if (s.json_given)
        printf(" json");
    // Compiled patterns cannot be printed back, so only their count is shown; the size check uses
    // regex_t the way print_list uses the entry type.
    if (s.pattern_list != nullptr)
        printf(" patterns=%d%s", s.pattern_count,
               malloc_usable_size(s.pattern_list) < sizeof(regex_t) * (size_t)s.arg_capacity ? "(short)" : "");
    // The age is in seconds after the unit was applied: "--older=2h" prints 7200.
    if (s.older_given)
        printf(" older=%llu", (unsigned long long)s.older_seconds);
    if (s.younger_given)
        printf(" younger=%llu", (unsigned long long)s.younger_seconds);
    // The group's directory is printed as the parse stored it; the tests expect a trailing '/' to
    // be gone.
    if (s.cgroup != nullptr)
        printf(" cgroup=%s", s.cgroup->dir);
    // A tree process ID of 0 means no --tree was given, since the parse refuses 0.
    if (s.tree_pid != 0)
        printf(" tree=%d", s.tree_pid);
    // exit, unlike _exit, flushes stdout, so the line reaches the pipe that check reads; status 0
    // is what check expects for a parse that succeeds.
    printf("\n");
    exit(0);
}

// A unit run prints exactly what a selection run prints, so the expected lines do not depend on
// which of the two the parse chose.
void run_unit(const RunState &s)
{
    run_selection(s);
}

namespace {

// The expected usage text is the personality's own head followed by the tail both share; check
// compares the whole standard error against it.
const std::string tyvar_usage = std::string(tyvar_usage_head) + selection_usage_tail;
const std::string tezzo_usage = std::string(tezzo_usage_head) + selection_usage_tail;

// Runs the program entry in a child process, as the named command, with the arguments; extra
// password-database lines (in a mount namespace of its own) and a working directory optional.
RunResult parse(const std::string &name, const std::vector<std::string> &args,
                const std::string &cwd = "", const std::string &extra_users = "")
{
    // The command name stands as argv[0], and the expected line begins with it; tezzo with -n is
    // the exception, printing "tyvar" as the tests show.
    std::vector<std::string> argv{name};
    argv.insert(argv.end(), args.begin(), args.end());
    // The directory holds the replacement password file when one is needed.
    std::string dir = temp_dir();
    // The lambda runs in the child process, so the namespaces it enters and the exit it calls
    // never touch the test process.
    auto entry = [&] {
        // Namespaces are entered only when extra users are given, so every other case runs on
        // machines that refuse them.
        if (!extra_users.empty()) {
            std::string passwd = dir + "/passwd";
            // The order matters: the user namespace allows the unshare of a mount namespace, the
            // private remount keeps the bind mount from spreading outside, and only then is
            // /etc/passwd covered; any failure exits 125, which check reports as a wrong status.
            if (!write_new_file(passwd, read_file("/etc/passwd") + extra_users) || !enter_user_namespace() ||
                unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount(passwd.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0)
                _exit(125);
        }
        // The C pointers point into argv's strings, which the lambda captures by reference and
        // which outlive the call.
        std::vector<char *> c_argv;
        for (const std::string &arg : argv)
            c_argv.push_back(const_cast<char *>(arg.c_str()));
        c_argv.push_back(nullptr);
        exit(tyvar_main((int)c_argv.size() - 1, c_argv.data()));
    };
    // The result's out, err and status are what check compares; cwd lets the working-directory
    // tests choose the directory the parse sees.
    return run_program("", argv, {.cwd = cwd, .in_child = entry});
}

struct Case {
    std::string name;
    std::vector<std::string> args;
    // A case with a line must have an empty err, since check picks the success branch by err
    // alone.
    std::string out;  // the stand-in's line, without its line end; empty when the parse fails
    std::string err;  // a message before the usage text, or "usage" for the usage text alone
};

// Two pseudo-terminals of the test's own, named as the terminal criteria name them.
class Grammar : public testing::Test {
protected:
    // Runs once before the suite's tests; the terminals stay open until the process ends, so their
    // names and device numbers stay valid for every case.
    static void SetUpTestSuite()
    {
        for (int i = 0; i < 2; ++i) {
            char name[64];
            // openpty fills name with the full path of the slave side, such as "/dev/pts/3".
            ASSERT_EQ(openpty(&master[i], &slave[i], name, nullptr, nullptr), 0);
            struct stat st;
            ASSERT_EQ(fstat(slave[i], &st), 0);
            // Skipping the five characters of "/dev/" leaves "pts/3", the form the terminal
            // criterion takes on the command line.
            tty[i] = name + 5; // without "/dev/"
            dev[i] = std::to_string((int32_t)(uint32_t)st.st_rdev);
        }
    }

    // users adds password lines, which makes parse enter its own namespaces; cwd is passed through
    // to the child.
    static void check(const Case &c, const std::string &cwd = "", const std::string &users = "")
    {
        RunResult r = parse(c.name, c.args, cwd, users);
        // Each argument is shown in brackets in a failure message, so empty or spaced arguments
        // are visible.
        std::string shown = c.name;
        for (const std::string &arg : c.args)
            shown += " [" + arg + "]";
        const std::string &usage = c.name == "tezzo" ? tezzo_usage : tyvar_usage;
        if (c.err.empty()) {
            EXPECT_EQ(r.out, c.out + "\n") << shown;
            EXPECT_EQ(r.err, "") << shown;
            EXPECT_EQ(r.status, 0) << shown;
        } else {
            EXPECT_EQ(r.out, "") << shown;
            // "usage" stands for the usage text alone; any other err is a message that comes
            // before the usage text.
            EXPECT_EQ(r.err, (c.err == "usage" ? "" : c.err) + usage) << shown;
            EXPECT_EQ(r.status, 1) << shown;
        }
    }

    // Inline statics give the suite one shared set of descriptors and names without a definition
    // outside the class.
    static inline int master[2], slave[2];
    static inline std::string tty[2], dev[2];
};

// The sentinel that check reads as "usage text alone".
const std::string usage = "usage";

TEST_F(Grammar, RequestsAndLoneOptions)
{
    // Each of these lone arguments selects nothing, so both programs give the usage text; an empty
    // command line does too.
    for (const char *name : {"tyvar", "tezzo"}) {
        for (const char *arg : {"-KILL", "-5", "-v", "-t", "-tpts/1", "-", "-x", "--", "-VV"})
            check({name, {arg}, "", usage});
        check({name, {}, "", usage});
    }
    // --version and -V print the name and the project version and need no criteria.
    RunResult r = parse("tyvar", {"--version"});
    EXPECT_EQ(r.out, std::string("tyvar (kelpa ") + PROJECT_VERSION_TEXT + ")\n");
    r = parse("tezzo", {"-V"});
    EXPECT_EQ(r.out, std::string("tezzo (kelpa ") + PROJECT_VERSION_TEXT + ")\n");
    // -l prints signal names only, -L a numbered table; only the prefixes are checked since the
    // lists depend on the platform.
    r = parse("tezzo", {"-l"});
    EXPECT_TRUE(r.out.starts_with("HUP INT QUIT")) << r.out;
    r = parse("tyvar", {"-L"});
    EXPECT_TRUE(r.out.starts_with(" 1 HUP")) << r.out;
    EXPECT_EQ(r.status, 0);
}

TEST_F(Grammar, SignalsOptionsAndCarryOver)
{
    const std::string &T1 = tty[0], &T2 = tty[1], &D1 = dev[0], &D2 = dev[1];
    // A signal is taken only as the first argument and only once: after -v, "-KILL" is a command
    // name, and two signals before a criterion give the usage text.
    const Case cases[] = {
        {"tyvar", {"-KILL", "-v", T1}, "tyvar 9 v tty=" + D1, ""},
        {"tyvar", {"-SIGHUP", T1}, "tyvar 1 tty=" + D1, ""},
        {"tyvar", {"-9", T1}, "tyvar 9 tty=" + D1, ""},
        {"tyvar", {"-0", T1}, "tyvar 0 tty=" + D1, ""},
        {"tyvar", {"-v", "-KILL", T1}, "tyvar 15 v tty=" + D1 + " cmd=[-KILL]", ""},
        {"tyvar", {T1, "-KILL"}, "tyvar 9 tty=" + D1, ""},
        {"tyvar", {"-KILL", "-HUP", T1}, "", usage},
        {"tyvar", {"-l", T1}, "", usage},
        {"tyvar", {T1, "-L"}, "", usage},
        {"tyvar", {T1, "-V"}, "", usage},
        {"tyvar", {"-KILL", "-v"}, "", "ERROR: no process selection criteria.\n"},
        {"tyvar", {"-v"}, "", usage},
        {"tyvar", {"-v", "-v", T1}, "tyvar 15 v tty=" + D1 + " cmd=[-v]", ""},
        {"tyvar", {"-vv", T1}, "", "ERROR: general flags may not be repeated.\n"},
        {"tyvar", {"-v", T1, "-v"}, "", "ERROR: general flags may not be repeated.\n"},
        {"tyvar", {"-ww", T1}, "", "ERROR: general flags may not be repeated.\n"},
        {"tyvar", {"-ff", T1}, "", "ERROR: general flags may not be repeated.\n"},
        {"tyvar", {"-i", "-v", T1}, "tyvar 15 i tty=" + D1 + " cmd=[-v]", ""},
        {"tyvar", {"-iv", T1}, "", "ERROR: -i makes no sense with -v, -f, and -n.\n"},
        {"tyvar", {"-in", T1}, "", "ERROR: -i makes no sense with -v, -f, and -n.\n"},
        {"tyvar", {"-fi", T1}, "", "ERROR: -i makes no sense with -v, -f, and -n.\n"},
        {"tyvar", {"-fv", T1}, "", "ERROR: -v makes no sense with -i and -f.\n"},
        {"tyvar", {"-fwn", T1}, "tyvar 0 fwn tty=" + D1, ""},
        {"tyvar", {"-iw", T1}, "tyvar 15 iw tty=" + D1, ""},
        {"tyvar", {"-vwn", T1}, "tyvar 0 vwn tty=" + D1, ""},
        {"tyvar", {"-tpts/999999", T1}, "", "ERROR: -t used with bad data.\n"},
        {"tyvar", {"-t" + T1, "-KILL"}, "tyvar 9 tty=" + D1, ""},
        {"tyvar", {"-t", T1, "-KILL"}, "tyvar 9 tty=" + D1, ""},
        {"tyvar", {"-vt", T1, "-KILL"}, "tyvar 9 v tty=" + D1, ""},
        {"tyvar", {"-tv", T1}, "", "ERROR: -t used with bad data.\n"},
        {"tyvar", {T1, "-t"}, "", "ERROR: -t with nothing after it.\n"},
        {"tyvar", {"-vc"}, "", usage},
        {"tyvar", {T1, "-vc"}, "", "ERROR: -c with nothing after it.\n"},
        {"tyvar", {"-u", "nosuchuser"}, "", "ERROR: -u used with bad data.\n"},
        {"tyvar", {"-u", "0"}, "", "ERROR: -u used with bad data.\n"},
        {"tyvar", {"-u", "root", "-unobody"}, "tyvar 15 uid=0,65534", ""},
        {"tyvar", {"-p", "12x"}, "", "ERROR: -p used with bad data.\n"},
        {"tyvar", {"-p", "-5"}, "", "ERROR: -p used with bad data.\n"},
        {"tyvar", {"-p", "+5"}, "", "ERROR: -p used with bad data.\n"},
        {"tyvar", {"-p", ""}, "", "ERROR: -p used with bad data.\n"},
        {"tyvar", {"-p", "0x10", "-p99999999999"}, "tyvar 15 pid=16,2147483647", ""},
        {"tyvar", {"-c", "-v"}, "tyvar 15 cmd=[-v]", ""},
        {"tyvar", {"-c", ""}, "tyvar 15 cmd=[]", ""},
        {"tyvar", {"-ctv", T1}, "tyvar 15 tty=" + D1 + " cmd=[tv]", ""},
        {"tyvar", {"-c", T1}, "tyvar 15 cmd=[" + T1 + "]", ""},
        {"tyvar", {"-t", "-", "-t?"}, "tyvar 15 tty=0,0", ""},
        {"tyvar", {"?"}, "tyvar 15 tty=0", ""},
        {"tyvar", {"-v", "-"}, "tyvar 15 v tty=0", ""},
        {"tyvar", {"-"}, "", usage},
        {"tyvar", {"-KILL", "-"}, "tyvar 9 tty=0", ""},
        {"tyvar", {"0x1f"}, "tyvar 15 pid=31", ""},
        {"tyvar", {"010"}, "tyvar 15 pid=8", ""},
        {"tyvar", {"0"}, "tyvar 15 pid=0", ""},
        {"tyvar", {"08"}, "tyvar 15 cmd=[08]", ""},
        {"tyvar", {"12abc"}, "tyvar 15 cmd=[12abc]", ""},
        {"tyvar", {"+5"}, "tyvar 15 cmd=[+5]", ""},
        {"tyvar", {"root", "12"}, "tyvar 15 uid=0 pid=12", ""},
        {"tyvar", {"root", "root"}, "tyvar 15 uid=0,0", ""},
        {"tyvar", {T1, "root", "12", "x"}, "tyvar 15 tty=" + D1 + " uid=0 pid=12 cmd=[x]", ""},
        {"tyvar", {T1, "12", "-KILL"}, "tyvar 9 tty=" + D1 + " pid=12", ""},
        {"tyvar", {T1, T2}, "tyvar 15 tty=" + D1 + "," + D2, ""},
        {"tyvar", {T1, "-KILL", T1}, "tyvar 9 tty=" + D1 + "," + D1, ""},
        {"tyvar", {"-KILL", "-n", T1}, "tyvar 0 n tty=" + D1, ""},
        {"tyvar", {"-n", "-KILL", T1}, "tyvar 0 n tty=" + D1 + " cmd=[-KILL]", ""},
        {"tyvar", {"x", "-KILL", "y", "-HUP"}, "", usage},
        {"tyvar", {"x", "-BOGUS", "y"}, "", usage},
    };
    // Each case runs in its own child, so one case's exit cannot affect another.
    for (const Case &c : cases)
        check(c);
}

TEST_F(Grammar, Priorities)
{
    const std::string &T1 = tty[0], &D1 = dev[0];
    // tezzo's priority is taken once, in the range -999 to 999, with 4 when none is given; "+1000"
    // and "+7x" become command names, but "-1000" and a second "-N" give the usage text.
    const Case cases[] = {
        {"tezzo", {"netscape", "crack", "+7"}, "tezzo 7 cmd=[netscape][crack]", ""},
        {"tezzo", {"+7", T1}, "tezzo 7 tty=" + D1, ""},
        {"tezzo", {"-0", T1}, "tezzo 0 tty=" + D1, ""},
        {"tezzo", {"+999", T1}, "tezzo 999 tty=" + D1, ""},
        {"tezzo", {"-999", T1}, "tezzo -999 tty=" + D1, ""},
        {"tezzo", {"-20", T1}, "tezzo -20 tty=" + D1, ""},
        {"tezzo", {T1}, "tezzo 4 tty=" + D1, ""},
        {"tezzo", {"+1000", T1}, "tezzo 4 tty=" + D1 + " cmd=[+1000]", ""},
        {"tezzo", {"+99999999999", T1}, "tezzo 4 tty=" + D1 + " cmd=[+99999999999]", ""},
        {"tezzo", {"-1000", T1}, "", usage},
        {"tezzo", {"+7", "+5", T1}, "tezzo 7 tty=" + D1 + " cmd=[+5]", ""},
        {"tezzo", {"-7", "-5", T1}, "", usage},
        {"tezzo", {"-v", "+7", T1}, "tezzo 4 v tty=" + D1 + " cmd=[+7]", ""},
        {"tezzo", {"+", T1}, "tezzo 4 tty=" + D1 + " cmd=[+]", ""},
        {"tezzo", {"+7x", T1}, "tezzo 4 tty=" + D1 + " cmd=[+7x]", ""},
        {"tezzo", {"+ 7", T1}, "tezzo 4 tty=" + D1 + " cmd=[+ 7]", ""},
        {"tezzo", {"-KILL", T1}, "", usage},
        {"tezzo", {"-n", T1}, "tyvar 0 n tty=" + D1, ""},
        {"tezzo", {"+7", "-n", T1}, "tyvar 0 n tty=" + D1, ""},
        {"tezzo", {"-n", "-x"}, "tyvar 0 n cmd=[-x]", ""},
        {"tezzo", {"-nx", "a"}, "", usage},
        {"tezzo", {"-v"}, "", usage},
        {"tezzo", {"-v", "-v"}, "tezzo 4 v cmd=[-v]", ""},
    };
    // Each case is checked in turn; a failure names the case's arguments.
    for (const Case &c : cases)
        check(c);
}

// One-character criteria name a file of the working directory before anything else.
TEST_F(Grammar, WorkingDirectoryFiles)
{
    // Two directories differ only in whether the one-character files exist, so the same arguments
    // can be compared.
    const std::string &T1 = tty[0], &D1 = dev[0];
    std::string with = temp_dir(), without = temp_dir();
    // The files are empty and the descriptor is closed at once; only their existence matters.
    for (const char *file : {"v", "1", "0"})
        close(open((with + "/" + file).c_str(), O_CREAT | O_WRONLY, 0600));
    // With a file named "v" present, -t takes "v" as a terminal; a plain file has no device
    // number, so it is listed as 0 before T1.
    check({"tyvar", {"-tv", T1}, "tyvar 15 tty=0," + D1, ""}, with);
    check({"tyvar", {"-tv", T1}, "", "ERROR: -t used with bad data.\n"}, without);
    check({"tyvar", {"1"}, "tyvar 15 tty=0", ""}, with);
    // Without the file, "1" is read as process ID 1.
    check({"tyvar", {"1"}, "tyvar 15 pid=1", ""}, without);
    // The file "0" is a terminal of number 0, and "12", with no such file, stays a process ID.
    check({"tyvar", {"0", "12"}, "tyvar 15 tty=0 pid=12", ""}, with);
}

// A word that is a user name and a device: a user after an accepted terminal, else a terminal.
TEST_F(Grammar, UserNamedLikeADevice)
{
    // These cases need extra password lines, which parse installs only through user and mount
    // namespaces.
    if (!namespaces_available())
        GTEST_SKIP() << "no user or mount namespaces here";
    struct stat st;
    // The console's device number is derived exactly as the suite derives D1.
    ASSERT_EQ(stat("/dev/console", &st), 0);
    const std::string console = std::to_string((int32_t)(uint32_t)st.st_rdev);
    // Adds a user named "console" with uid 4242 and a user named "0" with uid 4343.
    const std::string users = "console:x:4242:4242::/:/bin/false\n0:x:4343:4343::/:/bin/false\n";
    const std::string &T1 = tty[0], &D1 = dev[0];
    // After an accepted terminal, "console" is read as the user; alone, or after a command name,
    // it is the console terminal.
    check({"tyvar", {T1, "console"}, "tyvar 15 tty=" + D1 + " uid=4242", ""}, "", users);
    check({"tyvar", {"console"}, "tyvar 15 tty=" + console, ""}, "", users);
    check({"tyvar", {"xyz", "console"}, "tyvar 15 tty=" + console + " cmd=[xyz]", ""}, "", users);
    // With a user named "0" present, "-u 0" names that user rather than being refused as a number.
    check({"tyvar", {"-u", "0"}, "tyvar 15 uid=4343", ""}, "", users);
    check({"tyvar", {"-u", "console", "console"}, "tyvar 15 tty=" + console + " uid=4242", ""}, "", users);
}

// "/dev/" and the text must fit 31 characters whole; a cut path could name another device.
TEST_F(Grammar, LongTerminalTextsAreNeverCut)
{
    const std::string &T1 = tty[0], &D1 = dev[0];
    // Extra slashes keep the path naming the same device: if T1 is "pts/3", 21 slashes make 26
    // characters, which "/dev/" brings to 31.
    std::string fits = std::string(26 - T1.size(), '/') + T1; // "/dev/" + 26 characters
    check({"tyvar", {"-t", fits}, "tyvar 15 tty=" + D1, ""});
    // One character more passes 31 and is refused rather than cut.
    check({"tyvar", {"-t", fits + "x"}, "", "ERROR: -t used with bad data.\n"});
    // As a bare word the overlong text is no terminal, so it becomes a command name.
    check({"tyvar", {fits + "x"}, "tyvar 15 cmd=[" + fits + "x]", ""});
}

// The wait option is read at the loop head and after an option cluster as if it were not
// there; as the data of a criterion letter it is data; tezzo never takes it.
TEST_F(Grammar, WaitOption)
{
    const std::string &T1 = tty[0], &D1 = dev[0];
    // The message echoes the schedule text as given.
    auto bad = [](const std::string &text) { return "ERROR: bad wait schedule \"" + text + "\".\n"; };
    const Case cases[] = {
        {"tyvar", {"-v", "--wait", "-KILL", "x"}, "tyvar 15 v cmd=[-KILL][x] wait=[--wait]", ""},
        {"tyvar", {"--wait=30/KILL/5", "-KILL", "x"}, "tyvar 9 cmd=[x] wait=[--wait=30/9/5]", ""},
        {"tyvar", {"-KILL", "--wait", "-v", "x"}, "tyvar 9 v cmd=[x] wait=[--wait]", ""},
        {"tyvar", {"x", "--wait=1", "--wait=2.5"}, "tyvar 15 cmd=[x] wait=[--wait=2.5]", ""},
        {"tyvar", {"-v", "--wait=1", "--wait", T1}, "tyvar 15 v tty=" + D1 + " wait=[--wait]", ""},
        {"tyvar", {T1, "--wait", "x"}, "tyvar 15 tty=" + D1 + " cmd=[x] wait=[--wait]", ""},
        {"tyvar", {"x", "-v", "--wait"}, "tyvar 15 v cmd=[x] wait=[--wait]", ""},
        {"tyvar", {"-0", "--wait=60", "-c", "make"}, "tyvar 0 cmd=[make] wait=[--wait=60]", ""},
        {"tyvar", {"--wait=0.001/SIGKILL/1000000/9/0.5/RTMIN+1/1", "x"},
         "tyvar 15 cmd=[x] wait=[--wait=0.001/9/1000000/9/0.5/" + std::to_string(SIGRTMIN + 1) + "/1]", ""},
        {"tyvar", {"-c", "--wait"}, "tyvar 15 cmd=[--wait]", ""},
        {"tyvar", {"-c--wait=5", "-v"}, "tyvar 15 v cmd=[--wait=5]", ""},
        {"tyvar", {"-p", "--wait"}, "", "ERROR: -p used with bad data.\n"},
        {"tyvar", {"-t", "--wait"}, "", "ERROR: -t used with bad data.\n"},
        {"tyvar", {"--wait"}, "", usage},
        {"tyvar", {"--wait=5"}, "", usage},
        {"tyvar", {"--wait", "--wait"}, "", "ERROR: no process selection criteria.\n"},
        {"tyvar", {"--waitx", "x"}, "", usage},
        {"tyvar", {"x", "--wait-for"}, "", usage},
        {"tezzo", {"--wait", "x"}, "", usage},
        {"tezzo", {"-v", "--wait", "x"}, "", usage},
        {"tezzo", {"+5", "x", "--wait=5"}, "", usage},
        // Its value may be left out, so it takes one only after '=': "--wait 5" names process 5.
        {"tyvar", {"--wait", "5"}, "tyvar 15 pid=5 wait=[--wait]", ""},
    };
    // Each case is checked in turn; a failure names the case's arguments.
    for (const Case &c : cases)
        check(c);
    // Every text follows a command name so there is a criterion, and precedes "-KILL"; each must
    // stop the parse with the schedule's own message.
    for (const char *text : {"", "0", "0.000", "-1", "+1", " 1", "1 ", "5/", "5/NOPE/1", "5/KILL",
                             "5/KILL/", "5//1", "5/KILL/0", "/KILL/5", "1e3", "2.5000", "2.", ".5",
                             "1000000.001", "1000001", "99999999999999999999999", "5/-KILL/1",
                             "5/kill/1", "5/65/1", "0x10", "5/KILL/1/HUP"})
        check({"tyvar", {"x", std::string("--wait=") + text, "-KILL"}, "", bad(text)});
    // One million seconds is the largest duration accepted; "1000000.001" and "1000001" are
    // refused above.
    check({"tyvar", {"--wait=1000000", "x"}, "tyvar 15 cmd=[x] wait=[--wait=1000000]", ""});
}

// Patterns and ages are read where the wait option is, by tyvar and tezzo alike, and may be
// the only criteria; a bad one gets its message.
TEST_F(Grammar, CommandLinePatternsAndAges)
{
    // "--older=2h" prints 7200 and "1d" prints 86400; the last age given wins, and "999999999d"
    // gives 999999999 × 86400 = 86399999913600.
    const std::string &T1 = tty[0], &D1 = dev[0];
    const Case cases[] = {
        {"tyvar", {"-n", "--cmdline=worker\\.py --queue=mail"}, "tyvar 0 n patterns=1", ""},
        {"tezzo", {"--cmdline=a", "--cmdline=b", "+5"}, "tezzo 5 patterns=2", ""},
        {"tyvar", {"-v", "--cmdline=x", "-KILL"}, "tyvar 15 v cmd=[-KILL] patterns=1", ""},
        {"tyvar", {"-KILL", "--older=2h", "-v", T1}, "tyvar 9 v tty=" + D1 + " older=7200", ""},
        {"tyvar", {"--older=90", "--younger=1d", "x"}, "tyvar 15 cmd=[x] older=90 younger=86400", ""},
        {"tyvar", {"--younger=15m", "--younger=2s", "--older=0"}, "tyvar 15 older=0 younger=2", ""},
        {"tezzo", {"-n", "--older=999999999d"}, "tyvar 0 n older=86399999913600", ""},
        {"tezzo", {"-v", "--younger=1h", "+7"}, "tezzo 4 v cmd=[+7] younger=3600", ""},
        {"tezzo", {"+7", "--younger=1m", "--wait", "x"}, "", usage},
        {"tyvar", {"-c", "--cmdline=x"}, "tyvar 15 cmd=[--cmdline=x]", ""},
        {"tyvar", {"-p", "--older=1"}, "", "ERROR: -p used with bad data.\n"},
        // Long criteria alone are a whole command line; options that are no criteria are not.
        {"tyvar", {"--cmdline=x"}, "tyvar 15 patterns=1", ""},
        {"tezzo", {"--older=5m"}, "tezzo 4 older=300", ""},
        {"tyvar", {"--younger=5m"}, "tyvar 15 younger=300", ""},
        {"tyvar", {"--json"}, "", usage},
        {"tyvar", {"--inode"}, "", usage},
        {"tyvar", {"--outcome"}, "", usage},
        {"tezzo", {"--json"}, "", usage},
        // A required value may stand as the next argument; without one, the option is unknown.
        {"tyvar", {"--cmdline", "x"}, "tyvar 15 patterns=1", ""},
        {"tyvar", {"-v", "--older", "1h", "-c", "x"}, "tyvar 15 v cmd=[-c][x] older=3600", ""},
        {"tezzo", {"--younger", "2m", "+3", "x"}, "tezzo 3 cmd=[x] younger=120", ""},
        {"tyvar", {"x", "--older"}, "", usage},
        {"tyvar", {"--older", "--younger=1s"}, "", "ERROR: bad duration \"--younger=1s\".\n"},
        {"tyvar", {"-c", "--older", "1h"}, "tyvar 15 cmd=[--older][1h]", ""},
        {"tyvar", {"--olderx", "1h"}, "", usage},
        {"tyvar", {"--cmdline=(", "x"}, "", "ERROR: bad pattern \"(\": Unmatched ( or \\(\n"},
        {"tezzo", {"x", "--cmdline=a{1"}, "", "ERROR: bad pattern \"a{1\": Unmatched \\{\n"},
        {"tyvar", {"x", "--cmdline=[b-a]"}, "", "ERROR: bad pattern \"[b-a]\": Invalid range end\n"},
    };
    for (const Case &c : cases)
        check(c);
    // Each bad duration is tried under both options, after a command name, and must give the
    // duration message with the text echoed.
    for (const char *text : {"", "-1", "+1", " 1", "1 ", "1x", "1ms", "1M", "1.5h", "1234567890", "0x1",
                             "h", "5 m", "5mm", "1e3"})
        for (const char *option : {"--older=", "--younger="})
            check({"tezzo", {"x", std::string(option) + text}, "", "ERROR: bad duration \"" + std::string(text) + "\".\n"});
    // 123456789 days times 86400 is 10666666569600 seconds, still accepted.
    check({"tyvar", {"--older=123456789d", "x"}, "tyvar 15 cmd=[x] older=10666666569600", ""});
}

// A control group and a process tree are criteria read wherever they stand, each a whole
// command line on its own; bad paths and IDs are refused with their messages, and a path that
// names no group after the command line is read.
TEST_F(Grammar, GroupsAndTrees)
{
    // T1 is the argument and D1 the device number expected for it.
    const std::string &T1 = tty[0], &D1 = dev[0];
    // Each lambda builds the exact message for the text echoed, control bytes already shown as
    // '?'.
    auto bad_group = [](const std::string &text) {
        return "ERROR: bad control group \"" + text + "\": give an absolute path without \"..\".\n";
    };
    auto bad_tree = [](const std::string &text) { return "ERROR: bad process ID \"" + text + "\" for --tree.\n"; };
    auto no_group = [](const std::string &text) { return "ERROR: no control group \"" + text + "\".\n"; };
    const Case cases[] = {
        {"tyvar", {"--tree=1"}, "tyvar 15 tree=1", ""},
        {"tezzo", {"--tree=42", "+5"}, "tezzo 5 tree=42", ""},
        {"tyvar", {"-KILL", "--tree=7", "-v", T1, "--tree=8"}, "tyvar 9 v tty=" + D1 + " tree=8", ""},
        {"tyvar", {"-c", "--tree=7"}, "tyvar 15 cmd=[--tree=7]", ""},
        {"tyvar", {"--tree", "7"}, "tyvar 15 tree=7", ""},
        {"tyvar", {"-v", "--tree", "7", "x"}, "tyvar 15 v cmd=[x] tree=7", ""},
        {"tyvar", {"--tree", "x7"}, "", bad_tree("x7")},
        {"tyvar", {"--cgroup"}, "", usage},
        {"tyvar", {"--cgroup", "rel"}, "", bad_group("rel")},
        {"tyvar", {"-p", "--tree=1"}, "", "ERROR: -p used with bad data.\n"},
        {"tyvar", {"--tree="}, "", bad_tree("")},
        {"tyvar", {"--tree=0"}, "", bad_tree("0")},
        {"tyvar", {"--tree=-1"}, "", bad_tree("-1")},
        {"tyvar", {"--tree=+1"}, "", bad_tree("+1")},
        {"tezzo", {"+1", "--tree= 1"}, "", bad_tree(" 1")},
        {"tyvar", {"--tree=1x"}, "", bad_tree("1x")},
        {"tyvar", {"--tree=0x10"}, "", bad_tree("0x10")},
        {"tyvar", {"--tree=2147483647"}, "", bad_tree("2147483647")},
        {"tyvar", {"--tree=99999999999"}, "", bad_tree("99999999999")},
        {"tyvar", {"--tree=1\x1b"}, "", bad_tree("1?")},
        {"tyvar", {"--cgroup="}, "", bad_group("")},
        {"tyvar", {"--cgroup=system.slice"}, "", bad_group("system.slice")},
        {"tezzo", {"+1", "--cgroup=/a/../b"}, "", bad_group("/a/../b")},
        {"tyvar", {"--cgroup=/a/.."}, "", bad_group("/a/..")},
        {"tyvar", {"--cgroup=rel\x01"}, "", bad_group("rel?")},
        {"tyvar", {"--cgroup=/tmp"}, "", no_group("/tmp")},
        {"tyvar", {"--cgroup=/kelpa-no-such-group/x\x01"}, "", no_group("/kelpa-no-such-group/x?")},
        {"tyvar", {"-n", "--cgroup=/proc/self/cgroup"}, "", no_group("/proc/self/cgroup")},
    };
    // Each case is checked in turn; a failure names the case's arguments.
    for (const Case &c : cases)
        check(c);
    // Names that only look like climbing are names.
    check({"tyvar", {"--cgroup=/a..b/...", "--tree=3"}, "", no_group("/a..b/...")});
    // A hybrid layout mounts the unified hierarchy under "unified"; otherwise the top of the
    // cgroup mount is tried.
    const char *unified = "/sys/fs/cgroup/unified";
    if (access(unified, F_OK) != 0)
        unified = "/sys/fs/cgroup";
    // cgroup.procs at the top marks a unified hierarchy; without it the accepted paths cannot be
    // checked.
    if (access((std::string(unified) + "/cgroup.procs").c_str(), F_OK) != 0)
        GTEST_SKIP() << "no unified hierarchy at " << unified;
    // The trailing '/' is expected to be removed, and --tree may stand beside a group.
    check({"tyvar", {"-n", std::string("--cgroup=") + unified}, std::string("tyvar 0 n cgroup=") + unified, ""});
    check({"tyvar", {"--cgroup=" + std::string(unified) + "/", "--tree=5", "x"},
           std::string("tyvar 15 cmd=[x] cgroup=") + unified + " tree=5", ""});
}

// A pattern that matches the empty text would select every process with a command line, and
// a back-reference can keep a scan busy for minutes: both are refused, for tyvar and tezzo alike,
// and the texts they echo show control bytes as '?'.
TEST_F(Grammar, RefusedPatterns)
{
    // The echoed pattern is checked in full along with the reason.
    auto empty = [](const std::string &shown) {
        return "ERROR: bad pattern \"" + shown + "\": it matches an empty text, so it could select every process.\n";
    };
    auto backref = [](const std::string &shown) {
        return "ERROR: bad pattern \"" + shown + "\": back-references are not supported.\n";
    };
    auto positions = [](const std::string &shown) {
        return "ERROR: bad pattern \"" + shown + "\": it only tests positions, so it could select every process.\n";
    };
    const Case cases[] = {
        {"tyvar", {"-n", "--cmdline="}, "", empty("")},
        {"tyvar", {"-n", "--cmdline=^"}, "", empty("^")},
        {"tyvar", {"--cmdline=.*", "x"}, "", empty(".*")},
        {"tezzo", {"+5", "--cmdline=x*"}, "", empty("x*")},
        {"tyvar", {"-n", "--cmdline=^[^-]*$"}, "", empty("^[^-]*$")},
        {"tyvar", {"-n", "--cmdline=a|"}, "", empty("a|")},
        {"tyvar", {"-n", "--cmdline=(a*)*\\1b"}, "", backref("(a*)*\\1b")},
        {"tezzo", {"-n", "--cmdline=x\\9"}, "", backref("x\\9")},
        {"tyvar", {"-n", "--cmdline=\\\\\\1"}, "", backref("\\\\\\1")},
        {"tyvar", {"-n", "--cmdline=[]\\1]\\2"}, "", backref("[]\\1]\\2")},
        {"tyvar", {"-n", "--cmdline=[[:alpha:]\\1]x\\1"}, "", backref("[[:alpha:]\\1]x\\1")},
        {"tyvar", {"-n", "--cmdline=(\x01\x1bx)*"}, "", empty("(?" "?x)*")},
        // Patterns of position tests alone; the empty text comes first.
        {"tyvar", {"-n", "--cmdline=\\<"}, "", positions("\\<")},
        {"tyvar", {"-n", "--cmdline=^\\<"}, "", positions("^\\<")},
        {"tezzo", {"+1", "--cmdline=(\\<)+"}, "", positions("(\\<)+")},
        {"tyvar", {"-n", "--cmdline=\\b|\\>\\B"}, "", positions("\\b|\\>\\B")},
        {"tyvar", {"-n", "--cmdline=(^\\<){2}$"}, "", positions("(^\\<){2}$")},
        {"tyvar", {"-n", "--cmdline=$"}, "", empty("$")},
        {"tyvar", {"-n", "--cmdline=\\`\\'"}, "", empty("\\`\\'")},
        {"tyvar", {"x", "--older=1\x07"}, "", "ERROR: bad duration \"1?\".\n"},
        {"tyvar", {"x", "--wait=1/\x9b/1"}, "", "ERROR: bad wait schedule \"1/?/1\".\n"},
        // Accepted: a character is needed, and escaped or bracketed digits stay literal.
        {"tyvar", {"-n", "--cmdline=x+"}, "tyvar 0 n patterns=1", ""},
        {"tyvar", {"-n", "--cmdline=[\\1]"}, "tyvar 0 n patterns=1", ""},
        {"tyvar", {"-n", "--cmdline=a\\\\1"}, "tyvar 0 n patterns=1", ""},
        {"tyvar", {"-n", "--cmdline=\\0"}, "tyvar 0 n patterns=1", ""},
        {"tyvar", {"-n", "--cmdline=^prog a+$"}, "tyvar 0 n patterns=1", ""},
        {"tyvar", {"-n", "--cmdline=\\<a"}, "tyvar 0 n patterns=1", ""},
        {"tyvar", {"-n", "--cmdline=(\\b){1}\\w"}, "tyvar 0 n patterns=1", ""},
        {"tyvar", {"-n", "--cmdline=."}, "tyvar 0 n patterns=1", ""},
    };
    // Each case is checked in turn; a failure names the case's arguments.
    for (const Case &c : cases)
        check(c);
}

// After an option cluster, an argument beginning with "--" is read at the loop head: a long
// option the program takes is taken (with its value, after '=' or as the next argument), anything
// else is the usage text; as the data of a criterion letter it stays data.
TEST_F(Grammar, DoubleDashAfterACluster)
{
    // After a cluster such as "-nv", "--older 1h" takes the next argument as its value, but an
    // unknown long option or "--" gives the usage text.
    const Case cases[] = {
        {"tyvar", {"-nv", "--older", "1h", "-c", "worker"}, "tyvar 0 vn cmd=[-c][worker] older=3600", ""},
        {"tyvar", {"-nv", "--olde=1h", "-c", "worker"}, "", usage},
        {"tyvar", {"-n", "--cmdline", "x$"}, "tyvar 0 n patterns=1", ""},
        {"tyvar", {"-v", "--", "x"}, "", usage},
        {"tyvar", {"-v", "--version", "x"}, "", usage},
        {"tezzo", {"-v", "--wait", "x"}, "", usage},
        // As before, the argument after a cluster (and its long options) is classified at once.
        {"tyvar", {"-nv", "--older=1h", "-c", "worker"}, "tyvar 0 vn cmd=[-c][worker] older=3600", ""},
        {"tyvar", {"-v", "--wait", "x"}, "tyvar 15 v cmd=[x] wait=[--wait]", ""},
        {"tezzo", {"-v", "--cmdline=x", "+3"}, "tezzo 4 v cmd=[+3] patterns=1", ""},
        {"tyvar", {"-c", "--odd"}, "tyvar 15 cmd=[--odd]", ""},
        {"tyvar", {"-vc", "--odd"}, "tyvar 15 v cmd=[--odd]", ""},
        {"tyvar", {"--older", "1h"}, "tyvar 15 older=3600", ""},
    };
    // Each case is checked in turn; a failure names the case's arguments.
    for (const Case &c : cases)
        check(c);
}

// --inode (tyvar and tezzo) and --outcome (tyvar, with --wait) are read where the wait option
// is, whole, and as the data of a criterion letter they are data.
TEST_F(Grammar, IdentityAndOutcomeOptions)
{
    // --outcome needs --wait and tezzo refuses it; neither option takes a value after '='.
    const Case cases[] = {
        {"tyvar", {"-v", "--inode", "x"}, "tyvar 15 v cmd=[x] inode", ""},
        {"tyvar", {"--inode", "-n", "x"}, "tyvar 0 n cmd=[x] inode", ""},
        {"tezzo", {"--inode", "x", "-n"}, "tyvar 0 n cmd=[x] inode", ""},
        {"tyvar", {"--wait", "--outcome", "x"}, "tyvar 15 cmd=[x] wait=[--wait] outcome", ""},
        {"tyvar", {"-v", "--outcome", "--wait=5", "x"}, "tyvar 15 v cmd=[x] wait=[--wait=5] outcome", ""},
        {"tyvar", {"--outcome", "x"}, "", usage},
        {"tyvar", {"--inode=1", "x"}, "", usage},
        {"tyvar", {"--outcome=1", "--wait", "x"}, "", usage},
        {"tezzo", {"--outcome", "x"}, "", usage},
        {"tyvar", {"-c", "--inode"}, "tyvar 15 cmd=[--inode]", ""},
        {"tyvar", {"-c", "--outcome"}, "tyvar 15 cmd=[--outcome]", ""},
    };
    // Each case is checked in turn; a failure names the case's arguments.
    for (const Case &c : cases)
        check(c);
}

// --json is read as the wait option is, by tyvar and tezzo alike: at the loop head and after an
// option cluster, whole; as the data of a criterion letter it is data.
TEST_F(Grammar, JsonOption)
{
    // A repeated --json is accepted, but alone it is no criterion; a prefix such as "--jso" or an
    // extension such as "--jsonx" is unknown.
    const Case cases[] = {
        {"tyvar", {"--json", "x"}, "tyvar 15 cmd=[x] json", ""},
        {"tyvar", {"x", "--json", "-KILL"}, "tyvar 9 cmd=[x] json", ""},
        {"tezzo", {"+7", "--json", "x"}, "tezzo 7 cmd=[x] json", ""},
        {"tezzo", {"--json", "x", "-n"}, "tyvar 0 n cmd=[x] json", ""},
        {"tyvar", {"-nv", "--json", "x"}, "tyvar 0 vn cmd=[x] json", ""},
        {"tyvar", {"-v", "--json", "--wait", "x"}, "tyvar 15 v cmd=[x] wait=[--wait] json", ""},
        {"tyvar", {"--json", "--json", "x"}, "tyvar 15 cmd=[x] json", ""},
        {"tyvar", {"-c", "--json"}, "tyvar 15 cmd=[--json]", ""},
        {"tyvar", {"-c--json", "-v"}, "tyvar 15 v cmd=[--json]", ""},
        {"tezzo", {"-c", "--json"}, "tezzo 4 cmd=[--json]", ""},
        {"tyvar", {"-p", "--json"}, "", "ERROR: -p used with bad data.\n"},
        {"tyvar", {"--json"}, "", usage},
        {"tyvar", {"--json", "--json"}, "", "ERROR: no process selection criteria.\n"},
        {"tyvar", {"--json=1", "x"}, "", usage},
        {"tyvar", {"x", "--jsonx"}, "", usage},
        {"tyvar", {"-nv", "--jso", "x"}, "", usage},
    };
    // Each case is checked in turn; a failure names the case's arguments.
    for (const Case &c : cases)
        check(c);
}

} // namespace
