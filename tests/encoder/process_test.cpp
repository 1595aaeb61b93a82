#include "encoder/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "testing/test_helpers.h"

namespace {

MaybeError runShell(const std::string& script)
{
    return runProgram("/bin/sh", {"sh", "-c", script});
}

std::string textOf(const MaybeError& error)
{
    return error ? error->text : "no error";
}

struct ExitCase {
    const char* script;
    const char* expected;
};

// "ulimit -c 0" keeps signals that dump core by default from doing so.
const ExitCase exitCases[] = {
    {"exit 0", "no error"},
    {"exit 3", "exit status 3"},
    {"exit 255", "exit status 255"},
    {"kill -s TERM $$", "signal: terminated"},
    {"kill -s KILL $$", "signal: killed"},
    {"kill -s HUP $$", "signal: hangup"},
    {"kill -s USR1 $$", "signal: user defined signal 1"},
    {"ulimit -c 0; kill -s SEGV $$", "signal: segmentation fault"},
    {"ulimit -c 0; kill -s ABRT $$", "signal: aborted"},
    {"ulimit -c 0; kill -s XCPU $$", "signal: CPU time limit exceeded"},
    {"kill -s IO $$", "signal: I/O possible"},
    {"kill -s 34 $$", "signal: signal 34"},
    {"kill -s 64 $$", "signal: signal 64"},
};

TEST(ProcessExit, StatusAndSignalTexts)
{
    for (const ExitCase& c : exitCases) {
        EXPECT_EQ(textOf(runShell(c.script)), c.expected) << c.script;
    }
}

TEST(ProcessExit, CoreImageIsMentioned)
{
    // A limit, or a pattern that hands the image to a helper program, puts the outcome out of our hands.
    rlimit core{};
    getrlimit(RLIMIT_CORE, &core);
    if (core.rlim_max != RLIM_INFINITY || readFile("/proc/sys/kernel/core_pattern").starts_with("|")) {
        GTEST_SKIP() << "this system does not let a test write a core image";
    }
    TempDir dir; // Where the core image lands.
    std::string script = "cd '" + dir.path + "' && ulimit -c unlimited && kill -s SEGV $$";
    EXPECT_EQ(textOf(runShell(script)), "signal: segmentation fault (core dumped)");
}

TEST(ProcessStart, FailuresNameThePath)
{
    TempDir dir;
    dir.file("garbage", "no program here\n", 0755);
    dir.file("unexecutable", "#!/bin/sh\nexit 0\n");
    dir.file("file");
    dir.dir("directory");
    struct Case {
        std::string path;
        std::string reason;
    } cases[] = {
        {dir.at("garbage"), "exec format error"},      {dir.at("missing"), "no such file or directory"},
        {dir.at("unexecutable"), "permission denied"}, {dir.at("directory"), "permission denied"},
        {dir.at("file/below"), "not a directory"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(textOf(runProgram(c.path, {"ffmpeg"})), "fork/exec " + c.path + ": " + c.reason);
    }
}

TEST(ProcessStart, ChildGetsArgumentsEnvironmentAndDirectory)
{
    TempDir dir;
    setenv("KALVON_TEST_PROBE", "probe value", 1);
    std::string script = "printf '%s\\n' \"$0\" \"$@\" \"$KALVON_TEST_PROBE\" \"$(pwd)\" >'" + dir.at("out") + "'";
    MaybeError result = runProgram("/bin/sh", {"sh", "-c", script, "first", "", "a b", "-y"});
    unsetenv("KALVON_TEST_PROBE");
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(textOf(result), "no error");
    EXPECT_EQ(readFile(dir.at("out")), "first\n\na b\n-y\nprobe value\n" + std::string(cwd) + "\n");
}

TEST(ProcessStart, ChildHasOnlyNullStandardStreams)
{
    // Like whatever a parent of ours lets us inherit, this one is open across exec.
    int inherited = open("/dev/null", O_RDONLY);
    ASSERT_GE(inherited, 0);
    TempDir dir;
    // find writes the shell's descriptors to a file of its own: a redirection would open one in the shell.
    std::string script = "find /proc/$$/fd/ -mindepth 1 -fprintf '" + dir.at("fds") + "' '%f %l\\n'; " +
                         "echo to-stdout || exit 7; echo to-stderr >&2 || exit 8; read line && exit 9; exit 0";
    EXPECT_EQ(textOf(runShell(script)), "no error");
    close(inherited);
    std::vector<std::string> lines;
    std::istringstream listing(readFile(dir.at("fds")));
    for (std::string line; std::getline(listing, line);) {
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"0 /dev/null", "1 /dev/null", "2 /dev/null"}));
}

} // namespace
