#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

// The listings of the last directories asked, a bounded number of them, shared by the
// conversions of one run: an album's files go by close together.
struct SideImageListings {
    std::mutex Lock;
    std::map<std::string, std::vector<std::string>, std::less<>> Kept;
};

// The images in directory that may serve as the cover of the audio files beside them, named
// cover, folder or front (.jpg, .jpeg or .png in any case), best first in that order (byte-wise
// among names that differ only in case), listed once while listings keeps it. A directory that
// cannot be read has none.
std::vector<std::string> sideImagesIn(const std::string& directory, SideImageListings& listings);
