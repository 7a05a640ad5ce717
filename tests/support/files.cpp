// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Temporary trees under one root per test process, and whole-file reads and writes.
#include "files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string root;
pid_t root_owner;

void remove_root()
{
    // A forked child that exits must not remove its parent's files.
    if (getpid() == root_owner && system(("rm -rf '" + root + "'").c_str()) != 0) {
    }
}

} // namespace

std::string temp_dir()
{
    // One root per test process, removed at its exit, with a directory per call inside it.
    static unsigned made;
    if (root.empty()) {
        char pattern[] = "/tmp/kelpa-test-XXXXXX";
        if (mkdtemp(pattern) == nullptr || chmod(pattern, 0755) != 0) {
            perror("mkdtemp");
            abort();
        }
        root = pattern;
        root_owner = getpid();
        atexit(remove_root);
    }
    // Unique also in forked children, in PID namespaces where IDs repeat.
    std::string pattern = root + "/" + std::to_string(made++) + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        perror("mkdtemp");
        abort();
    }
    return pattern;
}

std::string make_tree(const Files &files)
{
    std::string root = temp_dir();
    for (const auto &[path, text] : files) {
        std::string full = root + "/" + path;
        for (size_t slash = full.find('/', root.size() + 1); slash != std::string::npos; slash = full.find('/', slash + 1))
            mkdir(full.substr(0, slash).c_str(), 0755);
        if (text == "/") {
            mkdir(full.c_str(), 0755);
            continue;
        }
        int fd = open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || write(fd, text.data(), text.size()) != (ssize_t)text.size())
            abort();
        close(fd);
    }
    return root;
}

bool write_new_file(const std::string &path, const std::string &text)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0444);
    if (fd < 0)
        return false;
    bool ok = write(fd, text.data(), text.size()) == (ssize_t)text.size();
    close(fd);
    return ok;
}

bool write_file_as_is(const std::string &path, const std::string &text)
{
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = write(fd, text.data(), text.size()) == (ssize_t)text.size();
    close(fd);
    return ok;
}

std::string read_stream(FILE *stream)
{
    std::string text;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, stream)) > 0)
        text.append(buf, n);
    return text;
}

std::string read_file(const std::string &path)
{
    FILE *file = fopen(path.c_str(), "rb");
    if (file == nullptr)
        return "";
    std::string text = read_stream(file);
    fclose(file);
    return text;
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}
