// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Running programs under test: one way to start them, with waiting and capture on top.
#include "harness.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

std::vector<pid_t> children_to_kill;
pid_t children_owner;

void kill_children()
{
    if (getpid() != children_owner)
        return; // a forked child that exits must leave its parent's children alone
    for (pid_t pid : children_to_kill)
        if (kill(pid, 0) == 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
}

// Kills pid at exit if it is still running then.
void kill_at_exit(pid_t pid)
{
    if (children_owner == 0) {
        children_owner = getpid();
        atexit(kill_children);
    }
    children_to_kill.push_back(pid);
}

int open_temp(const std::string &dir, const char *name)
{
    std::string path = dir + "/" + name;
    return open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

// The standard input that options ask for, as an open file at its start.
int open_input(const std::string &dir, const RunOptions &options)
{
    if (!options.has_input && options.input.empty())
        return open("/dev/null", O_RDONLY | O_CLOEXEC);
    int in = open_temp(dir, "in");
    if (write(in, options.input.data(), options.input.size()) != (ssize_t)options.input.size())
        abort();
    lseek(in, 0, SEEK_SET);
    return in;
}

// In the started child: everything options ask for, then program; never returns.
[[noreturn]] void become_program(const std::string &program, char **argv, const RunOptions &options,
                                 const std::string &dir, int in, int out, int err)
{
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0)
        _exit(125);
    if ((options.own_pid_namespace || options.use_fake_proc) && !enter_user_namespace())
        _exit(125);
    if (options.own_pid_namespace)
        enter_own_pid_namespace();
    if (options.use_fake_proc && !make_fake_proc(options.fake_proc, options.fake_proc_files, dir + "/real-proc"))
        _exit(125);
    if (options.use_fake_proc && !options.fake_sys.empty() &&
        mount(options.fake_sys.c_str(), "/sys", nullptr, MS_BIND | MS_REC, nullptr) != 0)
        _exit(125);
    if (options.own_session)
        setsid();
    if (options.in_child)
        options.in_child();
    for (const std::string &entry : options.env)
        putenv(const_cast<char *>(entry.c_str()));
    execv(program.c_str(), argv);
    _exit(126);
}

} // namespace

Started start_program(const std::string &program, const std::vector<std::string> &argv,
                      const RunOptions &options)
{
    std::string dir = temp_dir();
    int out = open_temp(dir, "out"), err = open_temp(dir, "err"), in = open_input(dir, options);
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0)
        become_program(program, args.data(), options, dir, in, out, err);
    close(in);
    close(out);
    close(err);
    return {pid, dir};
}

RunResult finish_program(const Started &started, int timeout_seconds)
{
    // Give up on a program that hangs, so one fault cannot stall the suite.
    struct timespec pause = {0, 1000000};
    int raw = 0;
    long waited_ms = 0;
    while (waitpid(started.pid, &raw, WNOHANG) == 0) {
        if (waited_ms++ > timeout_seconds * 1000L) {
            kill(started.pid, SIGKILL);
            waitpid(started.pid, &raw, 0);
            break;
        }
        nanosleep(&pause, nullptr);
    }
    RunResult result;
    result.out = read_file(started.dir + "/out");
    result.err = read_file(started.dir + "/err");
    result.status = exit_code_of(raw);
    return result;
}

RunResult run_program(const std::string &program, const std::vector<std::string> &argv,
                      const RunOptions &options)
{
    return finish_program(start_program(program, argv, options), options.timeout_seconds);
}

RunResult run_tyvar(const std::string &name, const std::vector<std::string> &args,
                    const RunOptions &options)
{
    std::vector<std::string> argv{name};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(TYVAR_BIN, argv, options);
}

pid_t spawn_program(const std::string &path, const std::vector<std::string> &argv,
                    const std::function<void()> &in_child)
{
    pid_t pid = start_program(path, argv, {.in_child = in_child, .own_session = true}).pid;
    kill_at_exit(pid);
    // The kernel names the process after the file it runs only once exec has happened.
    std::string comm_path = "/proc/" + std::to_string(pid) + "/comm";
    std::string expected = path.substr(path.rfind('/') + 1, 15) + "\n";
    for (int i = 0; i < 5000 && read_file(comm_path) != expected; ++i)
        usleep(1000);
    return pid;
}

pid_t spawn_named(const std::string &name, const std::string &seconds,
                  const std::function<void()> &in_child)
{
    std::string dir = temp_dir();
    chmod(dir.c_str(), 0755); // the child may run as another user
    std::string link = dir + "/" + name;
    if (symlink("/bin/sleep", link.c_str()) != 0)
        abort();
    return spawn_program(link, {name, seconds}, in_child);
}
