#include "encoder/find_program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "testing/test_helpers.h"

namespace {

const std::string notFound = R"(exec: "ffmpeg": executable file not found in $PATH)";
const std::string relative = R"(exec: "ffmpeg": cannot run executable found relative to current directory)";

// A tree of search directories, entered as the current directory so that relative entries
// of the search path find something:
//   ffmpeg, rel/ffmpeg, exe/ffmpeg, exe2/ffmpeg   executable files
//   plain/ffmpeg                                  a file without execute permission
//   isdir/ffmpeg                                  a directory
//   link/ffmpeg -> exe/ffmpeg, dirlink/ffmpeg -> isdir/ffmpeg, dangling/ffmpeg -> nothing
//   none/                                         empty
class FindProgram : public testing::Test {
protected:
    TempDir tree;
    std::string root = tree.Path;
    std::optional<CurrentDirectory> inside;

    void SetUp() override
    {
        for (const char* dir :
             {"rel", "exe", "exe2", "plain", "isdir", "isdir/ffmpeg", "link", "dirlink", "dangling", "none"}) {
            mkdir((root + "/" + dir).c_str(), 0755);
        }
        for (const char* program : {"ffmpeg", "rel/ffmpeg", "exe/ffmpeg", "exe2/ffmpeg", "plain/ffmpeg"}) {
            std::string path = root + "/" + program;
            std::ofstream(path) << "#!/bin/sh\n";
            chmod(path.c_str(), std::string(program) == "plain/ffmpeg" ? 0644 : 0755);
        }
        symlink((root + "/exe/ffmpeg").c_str(), (root + "/link/ffmpeg").c_str());
        symlink((root + "/isdir/ffmpeg").c_str(), (root + "/dirlink/ffmpeg").c_str());
        symlink((root + "/nowhere").c_str(), (root + "/dangling/ffmpeg").c_str());
        inside.emplace(root);
    }

    // "@" stands for the root of the tree.
    std::string rooted(std::string text) const
    {
        for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + root.size())) {
            text.replace(at, 1, root);
        }
        return text;
    }
};

struct LookupCase {
    std::optional<std::string> SearchPath; // Unset PATH when empty.
    std::string Found;                     // Expected path, or empty when error is expected.
    std::string Error;
};

const LookupCase lookupCases[] = {
    {"@/exe", "@/exe/ffmpeg", ""},
    {"@/exe/", "@/exe/ffmpeg", ""},
    {"@/exe:@/exe2", "@/exe/ffmpeg", ""},
    {"@/none:@/exe2:@/exe", "@/exe2/ffmpeg", ""},
    {"@/plain:@/exe", "@/exe/ffmpeg", ""},
    {"@/isdir:@/exe", "@/exe/ffmpeg", ""},
    {"@/link:@/exe2", "@/link/ffmpeg", ""},
    {"@/dangling:@/dirlink:@/exe2", "@/exe2/ffmpeg", ""},
    {"@/missing:@/exe", "@/exe/ffmpeg", ""},
    {"@/exe:", "@/exe/ffmpeg", ""},
    {"none:missing:@/exe", "@/exe/ffmpeg", ""},
    {std::nullopt, "", notFound},
    {"", "", notFound},
    {"@/none", "", notFound},
    {"@/none:@/plain:@/isdir:@/dangling:@/dirlink", "", notFound},
    {":@/exe", "", relative},
    {"@/none:", "", relative},
    {"@/none::@/exe", "", relative},
    {".:@/exe", "", relative},
    {"rel:@/exe", "", relative},
    {"./rel:@/exe", "", relative},
};

TEST_F(FindProgram, SearchPathRules)
{
    for (const LookupCase& c : lookupCases) {
        std::string searchPath = c.SearchPath ? rooted(*c.SearchPath) : "(unset)";
        SCOPED_TRACE(searchPath);
        Result<std::string> location = findProgram("ffmpeg", c.SearchPath ? searchPath.c_str() : nullptr);
        if (c.Error.empty()) {
            EXPECT_FALSE(location.error()) << location.error()->Text;
            EXPECT_EQ(location.value(), rooted(c.Found));
        } else {
            EXPECT_EQ(location.error() ? location.error()->Text : "found " + location.value(), c.Error);
        }
    }
}

// What was found stands until starting it fails or the search path changes; then the search
// sees the directories as they are now.
TEST_F(FindProgram, LookupKeepsWhatItFoundUntilForgotten)
{
    ProgramLookup lookup("ffmpeg");
    std::string searchPath = rooted("@/exe:@/exe2");
    auto found = [&](const std::string& path) {
        Result<std::string> location = lookup.find(path.c_str());
        return location.error() ? location.error()->Text : location.value();
    };
    EXPECT_EQ(found(searchPath), rooted("@/exe/ffmpeg"));
    ASSERT_EQ(unlink(rooted("@/exe/ffmpeg").c_str()), 0);
    EXPECT_EQ(found(searchPath), rooted("@/exe/ffmpeg"));
    lookup.forget(rooted("@/exe2/ffmpeg")); // Not what it holds: kept.
    EXPECT_EQ(found(searchPath), rooted("@/exe/ffmpeg"));
    lookup.forget(rooted("@/exe/ffmpeg"));
    EXPECT_EQ(found(searchPath), rooted("@/exe2/ffmpeg"));
    EXPECT_EQ(found(rooted("@/none")), notFound);
    EXPECT_EQ(found(searchPath), rooted("@/exe2/ffmpeg"));
}

} // namespace
