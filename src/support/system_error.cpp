/*
 * Builds the error texts for failed system calls: systemError joins operation and path with the
 * reason from errnoText, which lowers the first letter through lowerFirstLetter.
 */
#include "support/system_error.h"

#include <cctype>
#include <cstring>

std::string lowerFirstLetter(std::string_view text)
{
    std::string result(text);
    // The second letter decides: "No such file" becomes "no such file", while "CPU" and a text of
    // one letter stay.
    if (result.size() >= 2 && std::isupper(static_cast<unsigned char>(result[0])) &&
        std::islower(static_cast<unsigned char>(result[1]))) {
        result[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(result[0])));
    }
    return result;
}

std::string errnoText(int errorNumber)
{
    // strerrordesc_np is thread-safe, unlike strerror.
    const char* description = strerrordesc_np(errorNumber);
    // A number the C library does not know has no description, so the number itself is shown.
    if (description == nullptr) {
        return "errno " + std::to_string(errorNumber);
    }
    return lowerFirstLetter(description);
}

Error systemError(std::string_view operation, std::string_view path, int errorNumber)
{
    std::string text(operation);
    text += ' ';
    text += path;
    text += ": ";
    text += errnoText(errorNumber);
    return Error{text};
}
