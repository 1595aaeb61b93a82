#include "support/read_answer.h"

#include <cctype>
#include <cerrno>
#include <optional>
#include <string_view>
#include <unistd.h>

#include "support/interrupt.h"
#include "support/utf8.h"

namespace {

// Reads a character at a time, a whole UTF-8 sequence where its first byte announces one, so
// that nothing beyond the answer's line is taken from the input.
struct AnswerReader {
    int Fd;
    int Ahead = -1; // A byte read while completing a character that it did not continue.

    std::optional<char> byte()
    {
        if (Ahead >= 0) {
            char taken = static_cast<char>(Ahead);
            Ahead = -1;
            return taken;
        }
        char byte;
        for (;;) {
            if (waitReadable({Fd}, 1, -1).How == Woken::Interrupted) {
                return std::nullopt;
            }
            ssize_t count = read(Fd, &byte, 1);
            if (count == 1) {
                return byte;
            }
            if (count < 0 && errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
    }

    std::optional<std::string> character()
    {
        std::optional<char> lead = byte();
        if (!lead) {
            return std::nullopt;
        }
        size_t length = announcedLength(static_cast<unsigned char>(*lead));
        std::string sequence(1, *lead);
        while (sequence.size() < length) {
            std::optional<char> next = byte();
            if (!next) {
                break;
            }
            if (!isContinuationByte(static_cast<unsigned char>(*next))) {
                Ahead = static_cast<unsigned char>(*next);
                break;
            }
            sequence += *next;
        }
        return sequence;
    }
};

// White space other than the end of the line: ASCII's, and Unicode's beyond it.
bool isBlank(std::string_view character)
{
    if (character.size() == 1) {
        return character[0] != '\n' && std::isspace(static_cast<unsigned char>(character[0]));
    }
    static constexpr std::string_view unicodeSpaces[] = {
        "\xc2\x85",     "\xc2\xa0",     "\xe1\x9a\x80", // U+0085, U+00A0, U+1680
        "\xe2\x80\x80", "\xe2\x80\x81", "\xe2\x80\x82", "\xe2\x80\x83", "\xe2\x80\x84", "\xe2\x80\x85",
        "\xe2\x80\x86", "\xe2\x80\x87", "\xe2\x80\x88", "\xe2\x80\x89", "\xe2\x80\x8a", // U+2000 to U+200A
        "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80\xaf", "\xe2\x81\x9f", // U+2028, U+2029, U+202F, U+205F
        "\xe3\x80\x80",                                                 // U+3000
    };
    for (std::string_view space : unicodeSpaces) {
        if (character == space) {
            return true;
        }
    }
    return false;
}

} // namespace

std::string readAnswer(int fd)
{
    AnswerReader input{fd};
    std::optional<std::string> c = input.character();
    while (c && isBlank(*c)) {
        c = input.character();
    }
    std::string word;
    while (c && *c != "\n" && !isBlank(*c)) {
        word += *c;
        c = input.character();
    }
    // Finish the line when only blanks are left on it; stop at the first other character.
    while (c && isBlank(*c)) {
        c = input.character();
    }
    return word;
}
