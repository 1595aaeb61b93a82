// The textual path rules on arbitrary paths: cleaning agrees with a second, right-to-left
// cleaner and yields a clean path; joining, the directory part and the extension agree with
// their definitions in terms of cleaning and the last element.

#include "support/path_rules.h"

#include "fuzz_support.h"

namespace {

std::vector<std::string_view> elementsOf(std::string_view path)
{
    std::vector<std::string_view> elements;
    size_t start = 0;
    for (size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', start)) {
        elements.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    elements.push_back(path.substr(start));
    return elements;
}

// Cleans from the right: each ".." cancels the nearest ordinary element before it; the ones
// left over stay in front of a relative path and vanish at the root.
std::string referenceClean(std::string_view path)
{
    bool rooted = path.starts_with('/');
    std::vector<std::string_view> elements = elementsOf(path);
    std::string cleaned;
    size_t pendingParents = 0;
    for (auto element = elements.rbegin(); element != elements.rend(); ++element) {
        if (element->empty() || *element == ".") {
            continue;
        }
        if (*element == "..") {
            ++pendingParents;
        } else if (pendingParents > 0) {
            --pendingParents;
        } else {
            cleaned = cleaned.empty() ? std::string(*element) : std::string(*element) + "/" + cleaned;
        }
    }
    for (; !rooted && pendingParents > 0; --pendingParents) {
        cleaned = cleaned.empty() ? ".." : "../" + cleaned;
    }
    if (rooted) {
        return "/" + cleaned;
    }
    return cleaned.empty() ? "." : cleaned;
}

// "/" or "." alone, or elements that are neither empty nor "."; ".." only as a leading run of
// a relative path.
bool isClean(std::string_view path)
{
    if (path == "/" || path == ".") {
        return true;
    }
    bool rooted = path.starts_with('/');
    std::vector<std::string_view> elements = elementsOf(rooted ? path.substr(1) : path);
    bool parentsAllowed = !rooted;
    for (std::string_view element : elements) {
        if (element.empty() || element == ".") {
            return false;
        }
        if (element == "..") {
            if (!parentsAllowed) {
                return false;
            }
            continue;
        }
        parentsAllowed = false;
    }
    return true;
}

void checkClean(std::string_view path)
{
    std::string cleaned = cleanPath(path);
    require(cleaned == referenceClean(path), "cleanPath agrees with the right-to-left cleaner");
    require(isClean(cleaned), "cleanPath leaves no empty, \".\" or inner \"..\" element");
    require(cleanPath(cleaned) == cleaned, "cleanPath is idempotent");
    require(cleaned.starts_with('/') == path.starts_with('/'), "cleanPath keeps a path rooted or relative");
}

void checkJoin(std::string_view first, std::string_view second)
{
    std::string expected =
        first.empty() ? cleanPath(second) : cleanPath(std::string(first) + "/" + std::string(second));
    require(joinPath(first, second) == expected, "joinPath cleans first/second, leaving out an empty first");
}

void checkParts(std::string_view path)
{
    std::string_view last = lastElement(path);
    require(last.find('/') == std::string_view::npos && path.ends_with(last),
            "lastElement is the end of the path after its last slash");
    size_t slash = path.rfind('/');
    size_t lastStart = slash == std::string_view::npos ? 0 : slash + 1;
    require(last.size() == path.size() - lastStart, "lastElement starts right after the last slash");

    std::string_view before = slash == std::string_view::npos ? "" : path.substr(0, slash);
    std::string expectedDirectory = slash == std::string_view::npos ? "." : before.empty() ? "/" : cleanPath(before);
    require(directoryPart(path) == expectedDirectory, "directoryPart is the cleaned text before the last slash");

    std::string_view extension = extensionOf(path);
    if (extension.empty()) {
        require(last.find('.') == std::string_view::npos, "an empty extension means no dot in the last element");
    } else {
        require(last.ends_with(extension) && extension.rfind('.') == 0,
                "the extension runs from the last dot of the last element");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> pieces = splitOnNul(asText(data, size));
    for (size_t i = 0; i < pieces.size(); ++i) {
        checkClean(pieces[i]);
        checkParts(pieces[i]);
        checkJoin(pieces[i], i + 1 < pieces.size() ? pieces[i + 1] : "");
    }
    return 0;
}
