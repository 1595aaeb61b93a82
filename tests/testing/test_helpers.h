#pragma once

// A scratch directory for tests that need real files, and a way to work inside it.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

// A fresh directory, removed again with everything in it. The helpers take paths relative
// to it and fail the running test when the file system refuses.
struct TempDir {
    std::string path;

    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kalvon-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "mkdtemp " << pattern << ": " << std::strerror(errno);
        }
        path = pattern;
    }

    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }

    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string at(std::string_view name) const { return path + "/" + std::string(name); }

    void file(std::string_view name, std::string_view contents = "") const
    {
        std::ofstream out(at(name), std::ios::binary);
        out << contents;
        if (!out) {
            ADD_FAILURE() << "cannot write " << at(name);
        }
    }

    void dir(std::string_view name) const { check(mkdir(at(name).c_str(), 0755), "mkdir", name); }

    void link(std::string_view name, std::string_view target) const
    {
        check(symlink(std::string(target).c_str(), at(name).c_str()), "symlink", name);
    }

    void fifo(std::string_view name) const { check(mkfifo(at(name).c_str(), 0644), "mkfifo", name); }

    bool exists(std::string_view name) const
    {
        struct stat info {};
        return lstat(at(name).c_str(), &info) == 0;
    }

private:
    static void check(int status, std::string_view operation, std::string_view name)
    {
        if (status != 0) {
            ADD_FAILURE() << operation << " " << name << ": " << std::strerror(errno);
        }
    }
};

// Makes another directory current until it goes out of scope, so tests can use short
// relative paths and compare messages literally.
struct CurrentDirectory {
    std::string previous = std::filesystem::current_path().string();

    explicit CurrentDirectory(const std::string& path)
    {
        if (chdir(path.c_str()) != 0) {
            ADD_FAILURE() << "chdir " << path << ": " << std::strerror(errno);
        }
    }

    ~CurrentDirectory()
    {
        if (chdir(previous.c_str()) != 0) {
            ADD_FAILURE() << "chdir " << previous << ": " << std::strerror(errno);
        }
    }

    CurrentDirectory(const CurrentDirectory&) = delete;
    CurrentDirectory& operator=(const CurrentDirectory&) = delete;
};
