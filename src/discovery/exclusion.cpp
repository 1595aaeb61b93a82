/*
 * Decides whether a path below the input is left out by shell patterns. The patterns are sorted
 * once into those for a bare name and those for a whole path, the latter already cut into
 * elements. A query tries the name patterns first, splits the path only when there are path
 * patterns, and then matches element by element.
 */
#include "discovery/exclusion.h"

#include <fnmatch.h>

#include "support/path_rules.h"

namespace {

std::vector<std::string> splitAtSlashes(std::string_view text)
{
    std::vector<std::string> elements;
    for (size_t start = 0;;) {
        size_t slash = text.find('/', start);
        // After the last slash the count is npos less start, which substr shortens to the rest of
        // the text. Empty elements are kept: "/a" gives "" and "a".
        elements.emplace_back(text.substr(start, slash - start));
        if (slash == std::string_view::npos) {
            return elements;
        }
        start = slash + 1;
    }
}

bool matchesName(const std::string& pattern, const std::string& name)
{
    // Without flags a wildcard also matches a leading dot, so "*" covers ".hidden". An error from
    // fnmatch counts as no match, like any other result but 0.
    return fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
}

// Whether pattern's elements from p on match names from n on.
bool matchesElements(const std::vector<std::string>& pattern, size_t p, const std::vector<std::string>& names, size_t n)
{
    if (p == pattern.size()) {
        return n == names.size();
    }
    if (pattern[p] == "**") {
        for (size_t skipped = n; skipped <= names.size(); ++skipped) {
            if (matchesElements(pattern, p + 1, names, skipped)) {
                return true;
            }
        }
        return false;
    }
    return n < names.size() && matchesName(pattern[p], names[n]) && matchesElements(pattern, p + 1, names, n + 1);
}

} // namespace

Exclusions makeExclusions(const std::vector<std::string>& patterns)
{
    Exclusions exclusions;
    for (const std::string& pattern : patterns) {
        if (pattern.find('/') == std::string::npos) {
            exclusions.Names.push_back(pattern);
        } else {
            exclusions.Paths.push_back(splitAtSlashes(pattern));
        }
    }
    return exclusions;
}

bool isExcluded(const Exclusions& exclusions, std::string_view pathBelowInput)
{
    std::string name(lastElement(pathBelowInput));
    for (const std::string& pattern : exclusions.Names) {
        if (matchesName(pattern, name)) {
            return true;
        }
    }
    if (exclusions.Paths.empty()) {
        return false;
    }
    std::vector<std::string> names = splitAtSlashes(pathBelowInput);
    for (const std::vector<std::string>& pattern : exclusions.Paths) {
        if (matchesElements(pattern, 0, names, 0)) {
            return true;
        }
    }
    return false;
}
