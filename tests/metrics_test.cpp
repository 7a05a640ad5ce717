// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// free --prometheus and uptime --prometheus: every option's families on made-up machines and
// groups (a /proc and a /sys of the test's own) and on real units of the test's own, read by
// the client library for Python and compared family by family with --json's figures of the same
// report, and checked by promtool; the file written for the node exporter whole or not at all;
// the time awake and suspended in a time namespace of the test's own; and once, end to end, a
// real node exporter and a real Prometheus server on loopback ports of the test's own.
#include "findings.h"
#include "groups.h"
#include "harness.h"
#include "metric_tools.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using ProcFiles = std::vector<std::pair<std::string, std::string>>;

const std::string meminfo = "MemTotal: 1000 kB\nMemFree: 100 kB\nMemAvailable: 600 kB\nAnonPages: 200 kB\n"
                            "Cached: 300 kB\nBuffers: 10 kB\nShmem: 50 kB\nSwapCached: 5 kB\nSlab: 80 kB\n"
                            "SReclaimable: 30 kB\nKernelStack: 8 kB\nPageTables: 12 kB\nVmallocUsed: 20 kB\n"
                            "Percpu: 4 kB\nSwapTotal: 2048 kB\nSwapFree: 1024 kB\nZswap: 16 kB\nZswapped: 64 kB\n";
const std::string pressure = "some avg10=2.50 avg60=0.01 avg300=99.99 total=1234567\n"
                             "full avg10=0.00 avg60=0.00 avg300=0.10 total=7\n";

const ProcFiles machine = {
    {"meminfo", meminfo},
    {"pressure/memory", pressure},
    {"pressure/cpu", "some avg10=12.00 avg60=6.50 avg300=1.00 total=999\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=0\n"},
    {"pressure/io", pressure},
    {"vmstat", "nr_free_pages 1\noom_kill 3\n"},
    {"uptime", "268890.50 12.00\n"},
    {"loadavg", "0.10 0.20 1.50 1/234 5678\n"},
    {"sys/kernel/random/boot_id", "6e0ef0d2-1b9a-4c3e-8d6f-0a1b2c3d4e5f\n"},
    {"spl/kstat/zfs/arcstats", "13 1 0x01\nname type data\nsize 4 4096\nc_min 4 1024\nc_max 4 8192\n"
                               "data_size 4 2048\nmetadata_size 4 1024\n"},
};

const Files sys = {
    {"module/zswap/parameters/enabled", "Y\n"},
    {"block/zram0/disksize", "1\n"},
    {"block/zram0/mm_stat", "4096 1024 20480 8192 0 0 0 0\n"},
    {"block/zram1/disksize", "1\n"},
    {"block/zram1/mm_stat", "1 1 2048 0 0 0 0 0\n"},
    {"kernel/mm/hugepages/hugepages-2048kB/nr_hugepages", "4\n"},
    {"kernel/mm/hugepages/hugepages-2048kB/free_hugepages", "1\n"},
    {"kernel/mm/hugepages/hugepages-2048kB/resv_hugepages", "1\n"},
    {"kernel/mm/hugepages/hugepages-2048kB/surplus_hugepages", "0\n"},
};

RunResult run_on(const std::string &program, const std::vector<std::string> &args, const ProcFiles &proc,
                 const Files &tree = sys)
{
    std::vector<std::string> argv{program == FREE_BIN ? "free" : "uptime"};
    argv.insert(argv.end(), args.begin(), args.end());
    Files files = tree;
    files["kernel/mm/hugepages/"] = "/";
    return run_program(program, argv, {.use_fake_proc = true, .fake_proc_files = proc, .fake_sys = make_tree(files)});
}

// The skip reason where the tools are missing, else "".
std::string tools_missing()
{
    std::string missing = client_missing();
    return missing.empty() ? promtool_missing() : missing;
}

// free's families with every option it takes, on a made-up machine: each the document's figure,
// the text clean to promtool.
TEST(Metrics, FreeOnAMadeUpMachine)
{
    if (!namespaces_available())
        GTEST_SKIP() << "no user or mount namespaces here";
    if (std::string missing = tools_missing(); !missing.empty())
        GTEST_SKIP() << missing;
    for (const std::vector<std::string> &args :
         std::vector<std::vector<std::string>>{{}, {"-l", "-t", "-o"}, {"--detail"}, {"--account"}, {"--pressure"},
                                               {"-l", "--detail", "--pressure"}, {"--account", "--pressure", "-m"}}) {
        std::vector<std::string> prometheus = args, json = args;
        prometheus.push_back("--prometheus");
        json.insert(json.end(), {"--json", "-b"});
        RunResult text = run_on(FREE_BIN, prometheus, machine), document = run_on(FREE_BIN, json, machine);
        // With --account, the text has the report's rows too, which its document replaces.
        if (std::find(args.begin(), args.end(), "--account") != args.end())
            document.out += run_on(FREE_BIN, {"--json", "-b"}, machine).out;
        std::string what = testing::PrintToString(args);
        EXPECT_EQ(text.status, 0) << what << text.err;
        EXPECT_EQ(text.err, "") << what;
        EXPECT_EQ(metric_differences("free", text.out, document.out, "scope=machine"), "") << what << text.out;
        EXPECT_EQ(promtool_findings(text.out), "") << what;
        EXPECT_NE(text.out.find("\nkelpa_free_report_errors{scope=\"machine\"} 0\n"), std::string::npos) << what;
    }
}

// A figure that cannot be had is left out, never 0, counted in kelpa_free_report_errors, and the
// status is 1: the memory pressure and the OOM kills missing, a zram device damaged.
TEST(Metrics, FiguresLeftOut)
{
    if (!namespaces_available())
        GTEST_SKIP() << "no user or mount namespaces here";
    if (std::string missing = tools_missing(); !missing.empty())
        GTEST_SKIP() << missing;
    ProcFiles bare = {{"meminfo", meminfo}};
    Files damaged = sys;
    damaged["block/zram1/mm_stat"] = "1 2\n";
    RunResult text = run_on(FREE_BIN, {"--prometheus", "--pressure", "--detail"}, bare, damaged);
    RunResult document = run_on(FREE_BIN, {"--json", "-b", "--pressure", "--detail"}, bare, damaged);
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(text.err, document.err);
    EXPECT_EQ(metric_differences("free", text.out, document.out, "scope=machine"), "") << text.out;
    EXPECT_EQ(promtool_findings(text.out), "");
    EXPECT_EQ(text.out.find("kelpa_pressure_"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("kelpa_oom_kills_total"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("device=\"zram1\""), std::string::npos) << text.out;
    // The ARC (no arcstats here) is not missing; the pressure, the OOM kills and zram1 are.
    EXPECT_NE(text.out.find("\nkelpa_free_report_errors{scope=\"machine\"} 3\n"), std::string::npos) << text.out;
}

// Each report at an interval is a whole exposition followed by an empty line.
TEST(Metrics, Repeated)
{
    if (!namespaces_available())
        GTEST_SKIP() << "no user or mount namespaces here";
    if (std::string missing = tools_missing(); !missing.empty())
        GTEST_SKIP() << missing;
    RunResult one = run_on(FREE_BIN, {"--prometheus"}, machine);
    Recording rec = recorder();
    RunResult r = run_program(FREE_BIN, {"free", "--prometheus", "-s", "1", "-c", "2"},
                              {.env = rec.env, .use_fake_proc = true, .fake_proc_files = machine, .fake_sys = make_tree(sys)});
    EXPECT_EQ(outcome(r), outcome({one.out + "\n" + one.out + "\n", "", 0}));
}

// A group's families (-C, a made-up unified group), and real units of the test's own: a tree,
// and a group where the test may make one; each sample with the scope's labels.
TEST(Metrics, FreeOfUnits)
{
    if (!namespaces_available())
        GTEST_SKIP() << "no user or mount namespaces here";
    if (std::string missing = tools_missing(); !missing.empty())
        GTEST_SKIP() << missing;
    std::string tree = make_tree({{"cg/cgroup.controllers", "memory\n"},
                                  {"cg/job/cgroup.controllers", "memory\n"},
                                  {"cg/job/memory.max", "268435456\n"},
                                  {"cg/job/memory.current", "104857600\n"},
                                  {"cg/job/memory.swap.max", "0\n"},
                                  {"cg/job/memory.swap.current", "0\n"},
                                  {"cg/job/memory.pressure", pressure},
                                  {"cg/job/memory.events", "oom_kill 2\n"},
                                  {"cg/job/memory.stat", "anon 10485760\nfile 52428800\nkernel 8388608\nshmem 4194304\n"
                                                         "slab 4194304\ninactive_file 1048576\nsock 1048576\n"}});
    ProcFiles proc = machine;
    proc.push_back({"self/cgroup", "0::/job\n"});
    proc.push_back({"self/mountinfo", "30 25 0:26 / " + tree + "/cg rw - cgroup2 cgroup2 rw\n"});
    for (const std::vector<std::string> &args :
         std::vector<std::vector<std::string>>{{"-C", "--detail"}, {"-C", "--account", "--pressure"}}) {
        std::vector<std::string> prometheus = args, json = args;
        prometheus.push_back("--prometheus");
        json.insert(json.end(), {"--json", "-b"});
        RunResult text = run_on(FREE_BIN, prometheus, proc), document = run_on(FREE_BIN, json, proc);
        if (std::find(args.begin(), args.end(), "--account") != args.end())
            document.out += run_on(FREE_BIN, {"-C", "--json", "-b"}, proc).out;
        EXPECT_EQ(text.status, 0) << text.err;
        EXPECT_EQ(metric_differences("free", text.out, document.out, "scope=container"), "") << text.out;
        EXPECT_EQ(promtool_findings(text.out), "");
    }

    pid_t child = spawn_named("kmetricstree");
    std::string pid = std::to_string(child);
    RunResult text = run_program(FREE_BIN, {"free", "--prometheus", "--tree", pid});
    RunResult document = run_program(FREE_BIN, {"free", "--json", "-b", "--tree=" + pid});
    EXPECT_EQ(metric_differences("free", text.out, document.out, "scope=tree,unit=" + pid, true), "") << text.out;
    EXPECT_EQ(promtool_findings(text.out), "");
    std::string why, group = test_group("", "kelpa-metrics", &why);
    if (!group.empty()) {
        move_into(group, child);
        text = run_program(FREE_BIN, {"free", "--prometheus", "--cgroup=" + group});
        document = run_program(FREE_BIN, {"free", "--json", "-b", "--cgroup=" + group});
        EXPECT_EQ(text.status, document.status);
        EXPECT_EQ(metric_differences("free", text.out, document.out, "scope=cgroup,unit=" + group, true), "") << text.out;
        EXPECT_EQ(promtool_findings(text.out), "");
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    if (!group.empty()) {
        EXPECT_TRUE(remove_group(group));
    }
}

// uptime's families, with and without --pressure, of a made-up machine, and of a container of
// the test's own (a PID namespace).
TEST(Metrics, Uptime)
{
    if (!namespaces_available())
        GTEST_SKIP() << "no user or mount namespaces here";
    if (std::string missing = tools_missing(); !missing.empty())
        GTEST_SKIP() << missing;
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{{}, {"--pressure"}}) {
        std::vector<std::string> prometheus = args, json = args;
        prometheus.push_back("--prometheus");
        json.push_back("--json");
        RunResult text = run_on(UPTIME_BIN, prometheus, machine), document = run_on(UPTIME_BIN, json, machine);
        EXPECT_EQ(text.status, 0) << text.err;
        EXPECT_EQ(metric_differences("uptime", text.out, document.out, "scope=machine"), "") << text.out;
        EXPECT_EQ(promtool_findings(text.out), "");
    }
    std::vector<std::string> unshare{"unshare", "--user", "--map-root-user", "--pid", "--fork", "--mount-proc",
                                     UPTIME_BIN, "-C", "--pressure"};
    std::vector<std::string> prometheus = unshare, json = unshare;
    prometheus.push_back("--prometheus");
    json.push_back("--json");
    RunResult text = run_program("/usr/bin/unshare", prometheus), document = run_program("/usr/bin/unshare", json);
    if (document.out.empty())
        GTEST_SKIP() << "no PID namespace here: " << document.err;
    EXPECT_EQ(text.status, document.status) << text.err;
    EXPECT_EQ(metric_differences("uptime", text.out, document.out, "scope=container", true), "") << text.out;
    EXPECT_EQ(promtool_findings(text.out), "");
}

// In a time namespace whose boot-time clock is three days ahead of its monotonic clock, the
// machine has been suspended three days: in the text, the document and the awake line.
TEST(Metrics, AwakeAndSuspended)
{
    std::vector<std::string> unshare{"unshare", "--user", "--map-root-user", "--time", "--boottime", "259200",
                                     "--fork", UPTIME_BIN};
    auto run = [&](const std::string &option) {
        std::vector<std::string> argv = unshare;
        argv.push_back(option);
        return run_program("/usr/bin/unshare", argv);
    };
    RunResult text = run("--prometheus");
    if (text.status != 0 && text.out.empty())
        GTEST_SKIP() << "no time namespace here: " << text.err;
    size_t at = text.out.find("\nkelpa_suspended_seconds{scope=\"machine\"} ");
    ASSERT_NE(at, std::string::npos) << text.out;
    EXPECT_NEAR(atof(text.out.c_str() + text.out.find("} ", at) + 2), 259200, 2);
    RunResult document = run("--json");
    at = document.out.find("\"suspended_seconds\":");
    ASSERT_NE(at, std::string::npos) << document.out;
    EXPECT_NEAR(atof(document.out.c_str() + at + 20), 259200, 2);
    RunResult awake = run("--awake");
    EXPECT_TRUE(awake.out.starts_with("awake ")) << awake.out;
    EXPECT_NE(awake.out.find(", suspended 3 days\n"), std::string::npos) << awake.out;
    EXPECT_EQ(awake.status, 0);
    // Never suspended: "suspended 0 minutes".
    RunResult here = run_program(UPTIME_BIN, {"uptime", "--awake"});
    EXPECT_TRUE(here.out.ends_with(", suspended 0 minutes\n")) << here.out;
}

// The file for the node exporter: a reader that opens it over and over while it is rewritten a
// hundred times a second never sees it partial; where it cannot be written (a directory the user
// may not write to, a full file system) the old file stays as it was, no temporary file is left,
// and the next report is still tried.
TEST(Metrics, TheFileWholeOrNotAtAll)
{
    std::string dir = temp_dir(), file = dir + "/kelpa_free.prom";
    std::atomic<bool> done{false};
    std::atomic<int> reads{0}, partial{0};
    std::string seen;
    std::thread reader([&] {
        while (!done) {
            std::string text = read_file(file);
            if (text.empty())
                continue;
            ++reads;
            if (!text.starts_with("# HELP kelpa_memory_total_bytes ") ||
                !text.ends_with("kelpa_free_report_errors{scope=\"machine\"} 0\n")) {
                ++partial;
                seen = text;
            }
        }
    });
    RunResult r = run_program(FREE_BIN, {"free", "-s", "0.01", "-c", "200", "--textfile=" + file});
    done = true;
    reader.join();
    EXPECT_EQ(outcome(r), outcome({"", "", 0}));
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(partial.load(), 0) << seen;
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    auto entries = [](const std::string &d) {
        std::string names;
        DIR *listing = opendir(d.c_str());
        while (struct dirent *e = listing != nullptr ? readdir(listing) : nullptr)
            if (e->d_name[0] != '.' || (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0))
                names += std::string(e->d_name) + " ";
        if (listing != nullptr)
            closedir(listing);
        return names;
    };
    EXPECT_EQ(entries(dir), "kelpa_free.prom ");

    // A directory this user may not write to: as root, the run is another user's.
    std::string locked = temp_dir() + "/locked";
    mkdir(locked.c_str(), 0755);
    write_new_file(locked + "/kelpa_uptime.prom", "old\n");
    chmod(locked.c_str(), 0555);
    auto nobody = [] {
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(125);
    };
    r = run_program(UPTIME_BIN, {"uptime", "--textfile=" + locked + "/kelpa_uptime.prom"}, {.in_child = nobody});
    EXPECT_EQ(outcome(r), outcome({"", "uptime: " + locked + "/kelpa_uptime.prom: Permission denied\n", 1}));
    EXPECT_EQ(read_file(locked + "/kelpa_uptime.prom"), "old\n");
    EXPECT_EQ(entries(locked), "kelpa_uptime.prom ");
    chmod(locked.c_str(), 0755);

    // A full file system of the test's own: each report told, the old file kept.
    expect_nothing_amiss([&] {
        Findings f;
        std::string small = temp_dir() + "/small";
        mkdir(small.c_str(), 0700);
        if (mount("kelpa", small.c_str(), "tmpfs", 0, "size=64k") != 0)
            return std::string("no tmpfs: ") + strerror(errno);
        write_new_file(small + "/kelpa_free.prom", "old\n");
        std::string filler(4096, 'k');
        int fd = open((small + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
        while (write(fd, filler.data(), filler.size()) > 0) {
        }
        close(fd);
        Recording rec = recorder();
        RunResult full = run_program(FREE_BIN, {"free", "-s", "1", "-c", "2", "--textfile=" + small + "/kelpa_free.prom"},
                                     {.env = rec.env});
        std::string message = "free: " + small + "/kelpa_free.prom: No space left on device\n";
        f.expect("the run", outcome(full), outcome({"", message + message, 1}));
        f.expect("the old file", read_file(small + "/kelpa_free.prom"), "old\n");
        f.expect("what the directory holds", entries(small), "filler kelpa_free.prom ");
        umount(small.c_str());
        return f.text;
    });
}

// A free port on loopback.
int free_port()
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(s, (struct sockaddr *)&address, sizeof address);
    getsockname(s, (struct sockaddr *)&address, &length);
    close(s);
    return ntohs(address.sin_port);
}

// Once, end to end: a real node exporter reads a textfile directory of the test's own, a real
// Prometheus server scrapes it every second, and its query API gives back MemTotal and the boot ID.
TEST(Metrics, ScrapedByPrometheus)
{
    const char *exporter = "/usr/bin/prometheus-node-exporter", *server = "/usr/bin/prometheus";
    if (access(exporter, X_OK) != 0 || access(server, X_OK) != 0)
        GTEST_SKIP() << "prometheus-node-exporter and prometheus are not installed";
    if (std::string missing = client_missing(); !missing.empty())
        GTEST_SKIP() << missing;
    std::string dir = temp_dir(), textfiles = dir + "/textfiles";
    mkdir(textfiles.c_str(), 0755);
    ASSERT_EQ(run_program(FREE_BIN, {"free", "--textfile=" + textfiles + "/kelpa_free.prom"}).status, 0);
    ASSERT_EQ(run_program(UPTIME_BIN, {"uptime", "--textfile=" + textfiles + "/kelpa_uptime.prom"}).status, 0);
    int exporter_port = free_port(), server_port = free_port();
    std::string exporter_address = "127.0.0.1:" + std::to_string(exporter_port);
    write_new_file(dir + "/prometheus.yml", "global:\n  scrape_interval: 1s\nscrape_configs:\n  - job_name: node\n"
                                              "    static_configs:\n      - targets: ['" + exporter_address + "']\n");
    Started node = start_program(exporter, {exporter, "--web.listen-address=" + exporter_address,
                                            "--collector.disable-defaults", "--collector.textfile",
                                            "--collector.textfile.directory=" + textfiles});
    Started prometheus = start_program(server, {server, "--config.file=" + dir + "/prometheus.yml",
                                                "--storage.tsdb.path=" + dir + "/data",
                                                "--web.listen-address=127.0.0.1:" + std::to_string(server_port)});
    static const char query[] = R"py(
import json, sys, time, urllib.request, urllib.parse
port, name, label = sys.argv[1], sys.argv[2], sys.argv[3]
for attempt in range(120):
    try:
        url = "http://127.0.0.1:%s/api/v1/query?query=%s" % (port, urllib.parse.quote(name))
        result = json.load(urllib.request.urlopen(url, timeout=2))["data"]["result"]
        if result:
            sample = result[0]
            print(sample["metric"].get(label, "") if label else sample["value"][1])
            sys.exit(0)
    except Exception:
        pass
    time.sleep(0.5)
print("no answer")
)py";
    auto ask = [&](const std::string &name, const std::string &label) {
        RunResult r = run_program("/usr/bin/python3", {"python3", "-c", query, std::to_string(server_port), name, label},
                                  {.timeout_seconds = 90});
        return r.out;
    };
    std::string total = ask("kelpa_memory_total_bytes{scope=\"machine\"}", "");
    std::string id = ask("kelpa_boot_info", "boot_id");
    kill(node.pid, SIGTERM);
    kill(prometheus.pid, SIGTERM);
    finish_program(node);
    finish_program(prometheus);
    long long kib = 0;
    sscanf(read_file("/proc/meminfo").c_str(), "MemTotal: %lld kB", &kib);
    EXPECT_EQ(total, std::to_string(kib * 1024) + "\n");
    EXPECT_EQ(id, read_file("/proc/sys/kernel/random/boot_id"));
}

} // namespace
