/*
 * Takes slash-separated paths apart and joins them purely as text, without asking the file system.
 * Extensions and last names are views into the caller's path, which has to outlive them. Joining
 * and taking the directory both end in the cleaner, which removes "." and ".." without regard to
 * symbolic links.
 */
#include "discovery/path_rules.h"

#include <vector>

std::string_view extensionOf(std::string_view path)
{
    // The search runs backwards and stops at a slash, so the dot in "a.b/c" is no extension. A
    // leading dot does count: ".flac" is all extension.
    for (size_t i = path.size(); i > 0; --i) {
        char c = path[i - 1];
        if (c == '/') {
            break;
        }
        if (c == '.') {
            return path.substr(i - 1);
        }
    }
    return {};
}

std::string_view lastElement(std::string_view path)
{
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string directoryPart(std::string_view path)
{
    size_t slash = path.rfind('/');
    // The slash is kept so that the directory of "/a" is "/"; without it the text would be empty
    // and clean to ".".
    return slash == std::string_view::npos ? "." : cleanPath(path.substr(0, slash + 1));
}

std::string joinPath(std::string_view first, std::string_view second)
{
    if (first.empty()) {
        return cleanPath(second);
    }
    std::string joined;
    joined.reserve(first.size() + 1 + second.size());
    joined.append(first).append("/").append(second);
    return cleanPath(joined);
}

std::string cleanPath(std::string_view path)
{
    bool rooted = !path.empty() && path[0] == '/';
    std::vector<std::string_view> kept;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        std::string_view element = path.substr(start, end - start);
        start = end + 1;
        if (element.empty() || element == ".") {
            continue;
        }
        if (element == "..") {
            // A ".." takes back the name before it. With none to take back, a relative path keeps
            // the ".." and a rooted one drops it: "a/../../b" becomes "../b", and "/../b" becomes
            // "/b".
            if (!kept.empty() && kept.back() != "..") {
                kept.pop_back();
            } else if (!rooted) {
                kept.push_back(element);
            }
            continue;
        }
        kept.push_back(element);
    }
    std::string cleaned = rooted ? "/" : "";
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) {
            cleaned += '/';
        }
        cleaned += kept[i];
    }
    return cleaned.empty() ? "." : cleaned;
}
