/*
 * Splits, joins and cleans path strings, with cleanPath as the core: directoryPart, joinPath and
 * rootPrefix pass their text through it. rootPrefix and pathBelowInput form a pair, the first
 * making the prefix that the second strips. The std::string_view results point into the caller's
 * text, which must outlive them.
 */
#include "support/path_rules.h"

#include <algorithm>

std::string_view extensionOf(std::string_view path)
{
    // i is one past the character looked at, so the unsigned count can stop at 0; "dir.d/name"
    // ends at the slash with nothing.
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
    // The slash stays in the part given to cleanPath, so "/a" yields "/" and not ".".
    return slash == std::string_view::npos ? "." : cleanPath(path.substr(0, slash + 1));
}

std::string joinPath(std::string_view first, std::string_view second)
{
    if (first.empty()) {
        // A "/" after an empty first part would turn a relative second part into a rooted one.
        return cleanPath(second);
    }
    std::string joined;
    joined.reserve(first.size() + 1 + second.size());
    joined.append(first).append("/").append(second);
    return cleanPath(joined);
}

std::string cleanPath(std::string_view path)
{
    // Built in place: kept elements joined by "/", after a "/" when rooted; the ".." elements
    // that stay all come first, before fixed.
    size_t base = !path.empty() && path[0] == '/' ? 1 : 0;
    std::string cleaned(base, '/');
    cleaned.reserve(path.size());
    size_t fixed = base;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = std::min(path.find('/', start), path.size());
        std::string_view element = path.substr(start, end - start);
        start = end + 1;
        if (element.empty() || element == ".") {
            continue;
        }
        // For "a/../../b" the first ".." removes a, the second finds nothing to remove and is
        // kept, and fixed then protects it: "../b".
        if (element == ".." && cleaned.size() > fixed) {
            size_t slash = cleaned.rfind('/');
            cleaned.resize(slash == std::string::npos || slash < base ? base : slash);
            continue;
        }
        // Above the root is the root itself, so "/../a" becomes "/a".
        if (element == ".." && base == 1) {
            continue;
        }
        if (cleaned.size() > base) {
            cleaned += '/';
        }
        cleaned += element;
        if (element == "..") {
            fixed = cleaned.size();
        }
    }
    return cleaned.empty() ? "." : cleaned;
}

std::string rootPrefix(std::string_view root)
{
    std::string cleaned = cleanPath(root);
    if (cleaned == ".") {
        return "";
    }
    return cleaned == "/" ? cleaned : cleaned + '/';
}

std::string_view pathBelowInput(std::string_view inputPath, std::string_view inputPrefix)
{
    // The strict size test keeps a path equal to the prefix from giving an empty name.
    if (inputPath.size() > inputPrefix.size() && inputPath.starts_with(inputPrefix)) {
        return inputPath.substr(inputPrefix.size());
    }
    return lastElement(inputPath);
}
