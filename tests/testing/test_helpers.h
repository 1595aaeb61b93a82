#pragma once

// What the unit tests share: scratch directories to work in, whole-file reads, and what a
// statement writes to standard output. A failure of the system here fails the running test.

#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>

// A fresh directory, removed again with everything in it. The helpers take paths relative
// to it.
struct TempDir {
    std::string Path;

    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string at(std::string_view name) const { return Path + "/" + std::string(name); }

    void file(std::string_view name, std::string_view contents = "", mode_t mode = 0644) const;
    void dir(std::string_view name) const;
    void link(std::string_view name, std::string_view target) const;
    void fifo(std::string_view name) const;
    bool exists(std::string_view name) const;
};

// Makes another directory current until it goes out of scope, so tests can use short
// relative paths and compare messages literally.
struct CurrentDirectory {
    std::string Previous;

    explicit CurrentDirectory(const std::string& path);
    ~CurrentDirectory();
    CurrentDirectory(const CurrentDirectory&) = delete;
    CurrentDirectory& operator=(const CurrentDirectory&) = delete;
};

// All that the file at path holds.
std::string readFile(const std::string& path);

// What statement writes to standard output, through std::cout and stdio as well as straight
// to descriptor 1, as the program's own messages go.
std::string capturedStdout(const std::function<void()>& statement);

// The same for standard error.
std::string capturedStderr(const std::function<void()>& statement);
