#include "encoder/temporary.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "support/utf8.h"

namespace {

// The longest id a run makes: a 7-digit pid and a 16-digit count.
constexpr std::string_view longestId = "4194304-1234567890123456";

bool validUtf8(std::string_view text)
{
    while (!text.empty()) {
        size_t length = validSequenceLength(text);
        if (length == 0) {
            return false;
        }
        text.remove_prefix(length);
    }
    return true;
}

TEST(TemporaryName, HiddenBesideTheTargetAndOpusInBothFormats)
{
    EXPECT_EQ(temporaryName("01 Song.opus", "12-3"), ".01 Song.kalvon-12-3.opus");
    EXPECT_EQ(temporaryName("01 Song.ogg", "12-3"), ".01 Song.kalvon-12-3.opus");
    EXPECT_EQ(temporaryName("a.b.ogg", "7-1"), ".a.b.kalvon-7-1.opus");
}

struct LongName {
    const char* what;
    std::string stem;
};

// Each stem is cut where the name would pass the limit, never inside a character; an invalid
// byte counts as one.
class TemporaryNameLimit : public testing::TestWithParam<LongName> {};

TEST_P(TemporaryNameLimit, FitsAndCutsOnACharacterBoundary)
{
    const std::string& stem = GetParam().stem;
    for (const char* extension : {".opus", ".ogg"}) {
        std::string target = stem.substr(0, NAME_MAX - std::string_view(extension).size()) + extension;
        ASSERT_LE(target.size(), size_t{NAME_MAX});
        std::string name = temporaryName(target, longestId);
        EXPECT_LE(name.size(), size_t{NAME_MAX}) << name;
        std::string suffix = ".kalvon-" + std::string(longestId) + ".opus";
        ASSERT_TRUE(name.starts_with('.') && name.ends_with(suffix)) << name;
        std::string kept = name.substr(1, name.size() - 1 - suffix.size());
        EXPECT_TRUE(target.starts_with(kept)) << name;
        EXPECT_GT(kept.size(), size_t{NAME_MAX} - 1 - suffix.size() - 4) << "cut more than one character";
        if (validUtf8(stem)) {
            EXPECT_TRUE(validUtf8(kept)) << name;
        }
        // The cut does not depend on the id: every temporary of one target starts alike.
        EXPECT_EQ(temporaryName(target, "1-1").substr(0, kept.size() + 1), name.substr(0, kept.size() + 1));
    }
}

std::string repeated(std::string_view lead, std::string_view sequence, size_t count)
{
    std::string text(lead);
    for (size_t i = 0; i < count; ++i) {
        text.append(sequence);
    }
    return text;
}

// Leads of one to three bytes put the limit inside a character for each width.
INSTANTIATE_TEST_SUITE_P(Stems, TemporaryNameLimit,
                         testing::Values(LongName{"ascii", repeated("", "a", 300)},
                                         LongName{"twobyte", repeated("x", "\xc3\xa9", 150)},
                                         LongName{"threebyte", repeated("", "\xe6\x97\xa5", 100)},
                                         LongName{"threebyteShifted", repeated("x", "\xe6\x97\xa5", 100)},
                                         LongName{"fourbyte", repeated("ab", "\xf0\x9f\x8e\xb5", 75)},
                                         LongName{"fourbyteShifted", repeated("abc", "\xf0\x9f\x8e\xb5", 75)},
                                         LongName{"invalid", repeated("", "\xff", 300)}),
                         [](const testing::TestParamInfo<LongName>& info) { return std::string(info.param.what); });

} // namespace
