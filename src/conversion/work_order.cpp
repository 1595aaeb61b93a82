#include "conversion/work_order.h"

#include <algorithm>
#include <numeric>

namespace {

// Roughly how many bytes one second of audio takes in each format.
double bytesPerSecond(std::string_view format)
{
    if (format == ".wav") {
        return 176'400; // 16-bit stereo at 44.1 kHz.
    }
    if (format == ".flac") {
        return 100'000;
    }
    return 24'000; // The lossy formats, around 192 kbit/s.
}

} // namespace

std::vector<uint32_t> longestFirst(const std::vector<AudioFile>& files)
{
    std::vector<double> seconds;
    seconds.reserve(files.size());
    for (const AudioFile& file : files) {
        seconds.push_back(static_cast<double>(file.Size) / bytesPerSecond(file.Format));
    }
    std::vector<uint32_t> order(files.size());
    std::iota(order.begin(), order.end(), uint32_t{0});
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return seconds[a] > seconds[b]; });
    return order;
}
