/*
 * Checks the base64 functions against one another at sizes that leave each remainder by three, and
 * so each kind of padding, then against one fixed text.
 */
#include "media/base64.h"

#include <gtest/gtest.h>

namespace {

// Made piece by piece, from any character on, the text is the whole text's.
TEST(Base64, MakesAnyPartOfTheText)
{
    for (size_t size : {0, 1, 2, 3, 4, 5, 100}) {
        Bytes data(size);
        for (size_t i = 0; i < size; ++i) {
            data[i] = static_cast<uint8_t>(i * 37 + 11);
        }
        std::string whole = base64Encode(data);
        ASSERT_EQ(whole.size(), base64Size(size));
        ASSERT_EQ(base64Decode(whole), data) << size;
        for (size_t piece : {1, 2, 3, 5, 7}) {
            Bytes pieces;
            // Start and length count characters of text, not bytes of data, so pieces of 3 begin
            // inside four-character groups; the last piece is clamped.
            for (size_t at = 0; at < whole.size(); at += piece) {
                appendBase64(pieces, data.data(), data.size(), at, std::min(piece, whole.size() - at));
            }
            EXPECT_EQ(std::string(pieces.begin(), pieces.end()), whole) << size << " in pieces of " << piece;
        }
    }
    EXPECT_EQ(base64Encode({'f', 'o', 'o', 'b'}), "Zm9vYg==");
}

} // namespace
