#include "support/terminal.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(EscapeControls, WritesEachControlCharacterAsItsBytesAndLeavesTheRest)
{
    struct Case {
        std::string Text;
        std::string Shown;
    };
    const Case cases[] = {
        {"song.mp3", "song.mp3"},
        {"", ""},
        // Clear the screen; retitle the window.
        {"\x1b[2Jsong.mp3", "\\x1b[2Jsong.mp3"},
        {"\x1b]0;owned\x07.flac", "\\x1b]0;owned\\x07.flac"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x01\x08\x0b\x0c\x1f\x7f", "\\x01\\x08\\x0b\\x0c\\x1f\\x7f"},
        // Our own lines' layout stands.
        {"\r[1/2] a\tb\n", "\r[1/2] a\tb\n"},
        // A C1 control, CSI, in UTF-8 and as a lone byte; the printable neighbours stay whole.
        {"\xc2\x9b"
         "2J",
         "\\xc2\\x9b2J"},
        {"x\x9b"
         "2J",
         "x\\x9b2J"},
        {"caf\xc3\xa9 \xc2\xa0\xe6\x9d\xb1", "caf\xc3\xa9 \xc2\xa0\xe6\x9d\xb1"},
        // Bytes outside a sequence that are no control, and a backslash, stay as they are.
        {"\xff\xe9\\x1b", "\xff\xe9\\x1b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(escapeControls(c.Text), c.Shown) << c.Shown;
    }
}

} // namespace
