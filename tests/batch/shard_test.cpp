#include "batch/shard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(PathHash, IsSixtyFourBitFnv1a)
{
    // The reference vectors of FNV-1a: another hash would move files between shares.
    EXPECT_EQ(pathHash(""), 0xcbf29ce484222325u);
    EXPECT_EQ(pathHash("a"), 0xaf63dc4c8601ec8cu);
    EXPECT_EQ(pathHash("foobar"), 0x85944171f73967e8u);
    // Bytes above 0x7f count as bytes, not as negative chars.
    EXPECT_NE(pathHash("\xff"), pathHash("\x7f"));
}

struct PinnedShare {
    std::string Path;
    uint32_t Count;
    uint32_t Index;
};

// Shares a run on another machine, or of another build, must agree with (worked out apart
// from this code).
const PinnedShare pinnedShares[] = {
    {"A/B/01.flac", 1, 1},    {"A/B/01.flac", 3, 1}, {"A/B/02.flac", 3, 3},
    {"Disc 2/01.flac", 8, 5}, {"caf\xe9.mp3", 5, 3}, {"a.mp3", 4294967295u, 2071709014u},
};

TEST(InShare, KeepsEachFileInItsPinnedShare)
{
    for (const PinnedShare& c : pinnedShares) {
        EXPECT_TRUE(inShare(c.Path, {c.Index, c.Count})) << c.Path << " of " << c.Count;
    }
}

std::vector<std::string> library()
{
    std::vector<std::string> paths;
    for (int album = 0; album < 30; ++album) {
        for (int track = 1; track <= 12; ++track) {
            paths.push_back("Artist " + std::to_string(album % 7) + "/Album " + std::to_string(album) + "/" +
                            (track < 10 ? "0" : "") + std::to_string(track) + ".flac");
        }
    }
    return paths;
}

TEST(InShare, SharesPartitionTheFilesEvenly)
{
    std::vector<std::string> paths = library();
    for (uint32_t count : {1u, 2u, 3u, 8u}) {
        std::vector<size_t> sizes(count);
        for (const std::string& path : paths) {
            uint32_t owners = 0;
            for (uint32_t index = 1; index <= count; ++index) {
                if (inShare(path, {index, count})) {
                    ++owners;
                    ++sizes[index - 1];
                }
            }
            EXPECT_EQ(owners, 1u) << path << " in " << owners << " of " << count << " shares";
        }
        for (size_t size : sizes) {
            // 360 files: an even split within a third either way.
            EXPECT_GT(size, paths.size() / count * 2 / 3) << count << " shares";
            EXPECT_LT(size, paths.size() / count * 4 / 3 + 1) << count << " shares";
        }
    }
}

} // namespace
