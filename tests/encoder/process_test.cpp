#include "encoder/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "testing/test_helpers.h"

namespace {

MaybeError runShell(const std::string& script, std::string* errors = nullptr)
{
    return runProgram("/bin/sh", {"sh", "-c", script},
                      [errors](std::string_view piece) {
                          if (errors != nullptr) {
                              errors->append(piece);
                          }
                      })
        .Error;
}

void ignoreOutput(std::string_view)
{
}

std::string textOf(const MaybeError& error)
{
    return error ? error->Text : "no error";
}

struct ExitCase {
    const char* Script;
    const char* Expected;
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
        EXPECT_EQ(textOf(runShell(c.Script)), c.Expected) << c.Script;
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
    std::string script = "cd '" + dir.Path + "' && ulimit -c unlimited && kill -s SEGV $$";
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
        std::string Path;
        std::string Reason;
    } cases[] = {
        {dir.at("garbage"), "exec format error"},      {dir.at("missing"), "no such file or directory"},
        {dir.at("unexecutable"), "permission denied"}, {dir.at("directory"), "permission denied"},
        {dir.at("file/below"), "not a directory"},
    };
    for (const Case& c : cases) {
        ProgramEnd end = runProgram(c.Path, {"ffmpeg"}, ignoreOutput);
        EXPECT_EQ(textOf(end.Error), "fork/exec " + c.Path + ": " + c.Reason);
        EXPECT_FALSE(end.Started) << c.Path;
    }
}

TEST(ProcessStart, ChildGetsArgumentsEnvironmentAndDirectory)
{
    TempDir dir;
    setenv("KALVON_TEST_PROBE", "probe value", 1);
    std::string script = "printf '%s\\n' \"$0\" \"$@\" \"$KALVON_TEST_PROBE\" \"$(pwd)\" >'" + dir.at("out") + "'";
    ProgramEnd result = runProgram("/bin/sh", {"sh", "-c", script, "first", "", "a b", "-y"}, ignoreOutput);
    unsetenv("KALVON_TEST_PROBE");
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(textOf(result.Error), "no error");
    EXPECT_TRUE(result.Started);
    EXPECT_EQ(readFile(dir.at("out")), "first\n\na b\n-y\nprobe value\n" + std::string(cwd) + "\n");
}

TEST(ProcessStart, ChildHasOnlyItsThreeStreams)
{
    // Like whatever a parent of ours lets us inherit, this one is open across exec.
    int inherited = open("/dev/null", O_RDONLY);
    ASSERT_GE(inherited, 0);
    TempDir dir;
    // find writes the shell's descriptors to a file of its own: a redirection would open one in the shell.
    std::string script = "find /proc/$$/fd/ -mindepth 1 -fprintf '" + dir.at("fds") + "' '%f %l\\n'; " +
                         "echo to-stdout || exit 7; echo to-stderr >&2 || exit 8; read line && exit 9; exit 0";
    std::string errors;
    EXPECT_EQ(textOf(runShell(script, &errors)), "no error");
    close(inherited);
    EXPECT_EQ(errors, "to-stderr\n");
    std::vector<std::string> lines;
    std::istringstream listing(readFile(dir.at("fds")));
    for (std::string line; std::getline(listing, line);) {
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "0 /dev/null");
    EXPECT_EQ(lines[1], "1 /dev/null");
    EXPECT_TRUE(lines[2].starts_with("2 pipe:")) << lines[2];
}

TEST(ProcessOutput, EverythingWrittenArrivesAlsoWhenTheChildLeavesAWriterBehind)
{
    std::string errors;
    // The background sleep holds standard error open after the shell ended.
    std::string script = "head -c 1000000 /dev/zero | tr '\\0' x >&2; echo end >&2; sleep 5 & exit 4";
    EXPECT_EQ(textOf(runShell(script, &errors)), "exit status 4");
    EXPECT_EQ(errors.size(), 1000004u);
    EXPECT_TRUE(errors.ends_with("xend\n"));
}

// What the file holds, empty while it is missing.
std::string contentsOf(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ProcessStart, ChildDiesWithItsParent)
{
    TempDir dir;
    // A middle process that runs the child and is killed; the child must not outlive it.
    pid_t middle = fork();
    ASSERT_GE(middle, 0);
    if (middle == 0) {
        runProgram("/bin/sh", {"sh", "-c", "echo $$ >'" + dir.at("pid") + "'; exec sleep 30"}, ignoreOutput);
        _exit(0);
    }
    while (contentsOf(dir.at("pid")).empty()) {
        usleep(10000);
    }
    pid_t child = std::stoi(readFile(dir.at("pid")));
    kill(middle, SIGKILL);
    waitpid(middle, nullptr, 0);
    // Gone, or a zombie its new parent has yet to reap.
    auto alive = [child] {
        std::string stat = contentsOf("/proc/" + std::to_string(child) + "/stat");
        return !stat.empty() && stat.find(") Z ") == std::string::npos;
    };
    for (int i = 0; i < 200 && alive(); ++i) {
        usleep(10000);
    }
    EXPECT_FALSE(alive()) << "the child lives on after its parent was killed";
}

} // namespace
