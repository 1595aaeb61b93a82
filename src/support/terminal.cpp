/*
 * Asks about terminals and makes text fit to be shown on one. escapeControls alternates between
 * two steps until the text is used up: plainLength measures the stretch that may pass unchanged,
 * then appendEscaped writes the one character that stopped it as hex.
 */
#include "support/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include "support/utf8.h"

namespace {

bool isC1(char32_t code)
{
    return code >= 0x80 && code <= 0x9f;
}

bool isControl(unsigned char byte)
{
    return (byte < 0x20 && byte != '\n' && byte != '\r' && byte != '\t') || byte == 0x7f;
}

void appendEscaped(std::string& out, std::string_view bytes)
{
    constexpr char hexDigits[] = "0123456789abcdef";
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        // The high half of the byte comes first: 0x1b gives 1 and b, so \x1b.
        out.append("\\x").append(1, hexDigits[byte >> 4]).append(1, hexDigits[byte & 0xf]);
    }
}

// How many bytes of text, from its start, a terminal may be given as they are.
size_t plainLength(std::string_view text)
{
    size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            if (isControl(byte)) {
                return i;
            }
            ++i;
            continue;
        }
        size_t length = validSequenceLength(text.substr(i));
        // Both forms of a C1 control stop the scan: the lone byte 0x9b, and the sequence c2 9b,
        // which decodes to U+009B. Another stray byte, such as 0xff, passes as it is.
        if (length == 0 ? isC1(byte) : isC1(decodeSequence(text.substr(i, length)))) {
            return i;
        }
        i += length == 0 ? 1 : length;
    }
    return i;
}

} // namespace

std::optional<size_t> terminalColumns(int fd)
{
    winsize size{};
    // A terminal may answer with a width of 0 when it has none to tell.
    if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
        return std::nullopt;
    }
    return size.ws_col;
}

bool isTerminal(int fd)
{
    return isatty(fd) == 1;
}

std::string escapeControls(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        size_t plain = plainLength(text);
        out.append(text.substr(0, plain));
        text.remove_prefix(plain);
        if (!text.empty()) {
            size_t length = validSequenceLength(text);
            // The same length rule as in plainLength, so the whole character that stopped it goes:
            // c2 9b becomes \xc2\x9b. At least one byte is removed, which ends the loop.
            appendEscaped(out, text.substr(0, length == 0 ? 1 : length));
            text.remove_prefix(length == 0 ? 1 : length);
        }
    }
    return out;
}
