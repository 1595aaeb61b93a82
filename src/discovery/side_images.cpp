/*
 * Finds the cover images in a directory and remembers the result for later requests. A request
 * looks into the shared listings under their lock, reads the directory itself when there is no
 * entry, and takes the lock again to store the names. Candidates are ordered by a rank made from
 * the positions of their stem and extension in two tables.
 */
#include "discovery/side_images.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "support/case_fold.h"
#include "support/file_ops.h"
#include "support/unique_fd.h"

namespace {

// Names beside the input taken for its cover, in the order they are preferred.
constexpr std::array<std::string_view, 3> sideNames = {"cover", "folder", "front"};
constexpr std::array<std::string_view, 3> sideExtensions = {".jpg", ".jpeg", ".png"};

// Where the name stands among the side images' names, or -1 when it is none of them.
int sideImageRank(std::string_view name)
{
    std::string folded = foldCase(name);
    std::string_view text = folded;
    for (size_t n = 0; n < sideNames.size(); ++n) {
        for (size_t e = 0; e < sideExtensions.size(); ++e) {
            // The length test leaves no room for text between stem and extension, so
            // "cover.old.jpg" is refused although both its ends match.
            if (text.size() == sideNames[n].size() + sideExtensions[e].size() && text.starts_with(sideNames[n]) &&
                text.ends_with(sideExtensions[e])) {
                // The stem outweighs the extension: "cover.png" ranks 0 * 3 + 2 = 2 and
                // "folder.jpg" 1 * 3 + 0 = 3, so a cover of any type comes before a folder image.
                return static_cast<int>(n * sideExtensions.size() + e);
            }
        }
    }
    return -1;
}

std::vector<std::string> listSideImages(const std::string& directory)
{
    UniqueFd opened = openDirectory(directory);
    if (!opened) {
        return {};
    }
    std::vector<std::pair<int, std::string>> found;
    for (std::string& name : namesIn(opened.get(), [](std::string_view entry) { return sideImageRank(entry) >= 0; })) {
        int rank = sideImageRank(name);
        found.emplace_back(rank, std::move(name));
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (auto& [rank, name] : found) {
        names.push_back(std::move(name));
    }
    return names;
}

} // namespace

std::vector<std::string> sideImagesIn(const std::string& directory, SideImageListings& listings)
{
    constexpr size_t kept = 1024;
    {
        std::lock_guard guard(listings.Lock);
        if (auto found = listings.Kept.find(directory); found != listings.Kept.end()) {
            return found->second;
        }
    }
    // Read without the lock, so that a slow directory does not hold up the other threads. Two of
    // them may list the same directory at once; emplace then keeps the entry stored first, and
    // each returns its own listing.
    std::vector<std::string> names = listSideImages(directory);
    std::lock_guard guard(listings.Lock);
    // A full map is emptied as a whole, with no record of which entry is oldest. That costs only
    // repeated listings, as callers hold copies.
    if (listings.Kept.size() >= kept) {
        listings.Kept.clear();
    }
    listings.Kept.emplace(directory, names);
    return names;
}
