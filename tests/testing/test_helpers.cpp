/*
 * Gives tests a scratch directory, a scoped change of working directory, whole-file reads and the
 * capture of an output stream. Checked system calls report through one function, which fails the
 * running test without stopping it, so the helpers carry on afterwards. The working directory and
 * the standard descriptors belong to the whole process, so other threads see them change too.
 */
#include "testing/test_helpers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// errno is read only here, so nothing that may change it should run between the failing call and
// this one.
void check(bool succeeded, std::string_view operation, std::string_view name)
{
    if (!succeeded) {
        ADD_FAILURE() << operation << " " << name << ": " << std::strerror(errno);
    }
}

} // namespace

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kalvon-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, which makes pattern the path of the new directory.
    check(mkdtemp(pattern.data()) != nullptr, "mkdtemp", pattern);
    Path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(Path, ignored);
}

void TempDir::file(std::string_view name, std::string_view contents, mode_t mode) const
{
    std::ofstream out(at(name), std::ios::binary);
    out << contents;
    // Closing writes out what is still buffered, so a late write error shows in the check. The
    // mode comes last because one without write permission would block the writing, and through
    // chmod because the umask does not touch it.
    out.close();
    check(!out.fail(), "write", name);
    check(chmod(at(name).c_str(), mode) == 0, "chmod", name);
}

void TempDir::dir(std::string_view name) const
{
    check(mkdir(at(name).c_str(), 0755) == 0, "mkdir", name);
}

void TempDir::link(std::string_view name, std::string_view target) const
{
    check(symlink(std::string(target).c_str(), at(name).c_str()) == 0, "symlink", name);
}

void TempDir::fifo(std::string_view name) const
{
    check(mkfifo(at(name).c_str(), 0644) == 0, "mkfifo", name);
}

bool TempDir::exists(std::string_view name) const
{
    struct stat info {};
    // lstat does not follow links, so a dangling link counts as existing.
    return lstat(at(name).c_str(), &info) == 0;
}

CurrentDirectory::CurrentDirectory(const std::string& path) : Previous(std::filesystem::current_path().string())
{
    check(chdir(path.c_str()) == 0, "chdir", path);
}

CurrentDirectory::~CurrentDirectory()
{
    check(chdir(Previous.c_str()) == 0, "chdir", Previous);
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    check(in.is_open(), "open", path);
    std::stringstream text;
    // An empty file sets the fail bit on text, but str() still gives an empty string.
    text << in.rdbuf();
    return text.str();
}

namespace {

// What statement writes to descriptor (1 or 2), through its stdio stream as well.
std::string capturedOutput(int descriptor, const std::function<void()>& statement)
{
    TempDir dir;
    std::string captured = dir.at("output");
    // Text buffered earlier has to reach the old target now, or it would end up in the capture.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    int saved = dup(descriptor);
    FILE* file = std::fopen(captured.c_str(), "w");
    if (saved < 0 || file == nullptr || dup2(fileno(file), descriptor) < 0) {
        // Reported before the cleanup, which may change errno.
        check(false, "redirect output to", captured);
        if (file != nullptr) {
            std::fclose(file);
        }
        if (saved >= 0) {
            close(saved);
        }
        return "";
    }
    statement();
    // What statement left in the buffers must go out while descriptor still points at the file.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    check(dup2(saved, descriptor) >= 0, "restore output from", captured);
    close(saved);
    std::fclose(file);
    return readFile(captured);
}

} // namespace

std::string capturedStdout(const std::function<void()>& statement)
{
    return capturedOutput(STDOUT_FILENO, statement);
}

std::string capturedStderr(const std::function<void()>& statement)
{
    return capturedOutput(STDERR_FILENO, statement);
}
