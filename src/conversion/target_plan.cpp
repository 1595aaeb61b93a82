#include "conversion/target_plan.h"

#include <algorithm>
#include <cerrno>
#include <compare>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "discovery/output_path.h"
#include "support/case_fold.h"

namespace {

using Refusal = PlannedConversion::Refusal;

// As many links as the kernel itself follows before it gives up.
constexpr int maxLinkHops = 40;

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    auto operator<=>(const FileIdentity&) const = default;
};

FileIdentity identityOf(const struct stat& info)
{
    return {info.st_dev, info.st_ino};
}

// The file a target reaches: one that exists by its identity, one still to be made by the
// existing directory it would go into and the rest of its path. A target the file system
// cannot place (its directory is a file, say) is known by its text; the encoder will fail on it.
struct TargetKey {
    FileIdentity identity;
    std::string rest; // Empty for a file that exists.
    bool operator==(const TargetKey&) const = default;
};

// One directory looked up for the run of targets that go into it.
struct DirectoryLookup {
    std::string path;
    std::optional<FileIdentity> identity;
    bool foldsCase = false;
};

struct KeyMaker {
    CaseFoldProbe probe;
    DirectoryLookup last;

    const DirectoryLookup& directory(const std::string& path)
    {
        if (path != last.path) {
            struct stat info {};
            bool isDirectory = stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
            last = {path, isDirectory ? std::optional(identityOf(info)) : std::nullopt, isDirectory && probe(path)};
        }
        return last;
    }

    // A file still to be made, by the nearest directory above it that exists.
    TargetKey missingKey(const std::string& path)
    {
        size_t slash = path.rfind('/');
        std::string rest = path.substr(slash + 1);
        std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        for (;;) {
            const DirectoryLookup& found = directory(parent);
            if (found.identity) {
                return {*found.identity, found.foldsCase ? foldCase(rest) : rest};
            }
            size_t up = parent.rfind('/');
            if (parent == "." || parent == "/" || parent.substr(up + 1) == "..") {
                return {{}, path};
            }
            rest = parent.substr(up + 1) + "/" + rest;
            parent = up == std::string::npos ? "." : up == 0 ? "/" : parent.substr(0, up);
        }
    }

    // Follows symbolic links as writing the target would: to the file they reach, or to the
    // file that writing would create.
    TargetKey keyOf(std::string path)
    {
        for (int hop = 0; hop <= maxLinkHops; ++hop) {
            struct stat info {};
            if (lstat(path.c_str(), &info) != 0) {
                return errno == ENOENT ? missingKey(path) : TargetKey{{}, path};
            }
            if (!S_ISLNK(info.st_mode)) {
                return {identityOf(info), ""};
            }
            std::string link(static_cast<size_t>(info.st_size) + 1, '\0');
            ssize_t length = readlink(path.c_str(), link.data(), link.size());
            if (length < 0 || static_cast<size_t>(length) >= link.size()) {
                return {{}, path};
            }
            link.resize(static_cast<size_t>(length));
            path = link.starts_with('/') ? link : path.substr(0, path.rfind('/') + 1) + link;
        }
        return {{}, path};
    }
};

uint64_t mix(uint64_t hash, uint64_t value)
{
    // The finaliser of splitmix64 over the running hash, so nearby inodes spread out.
    hash ^= value + 0x9e3779b97f4a7c15u + (hash << 6) + (hash >> 2);
    hash = (hash ^ (hash >> 30)) * 0xbf58476d1ce4e5b9u;
    hash = (hash ^ (hash >> 27)) * 0x94d049bb133111ebu;
    return hash ^ (hash >> 31);
}

uint64_t hashOf(const TargetKey& key)
{
    uint64_t hash = mix(0, key.identity.device);
    hash = mix(hash, key.identity.inode);
    return mix(hash, std::hash<std::string>{}(key.rest));
}

struct InputIdentity {
    FileIdentity identity;
    uint32_t index;
    auto operator<=>(const InputIdentity&) const = default;
};

// Every input by device and inode, followed like the encoder follows it; sorted, so the first
// of the list comes first among equals.
std::vector<InputIdentity> identifyInputs(const std::vector<AudioFile>& files)
{
    std::vector<InputIdentity> inputs;
    inputs.reserve(files.size());
    for (uint32_t i = 0; i < files.size(); ++i) {
        if (struct stat info{}; stat(files[i].Path.c_str(), &info) == 0) {
            inputs.push_back({identityOf(info), i});
        }
    }
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

std::optional<uint32_t> inputAt(const FileIdentity& identity, const std::vector<InputIdentity>& inputs)
{
    auto found = std::lower_bound(inputs.begin(), inputs.end(), InputIdentity{identity, 0});
    if (found == inputs.end() || found->identity != identity) {
        return std::nullopt;
    }
    return found->index;
}

struct Claim {
    uint64_t hash;
    uint32_t index;
    auto operator<=>(const Claim&) const = default;
};

// Among claims of one hash, in list order, each that reaches the same file as an earlier one
// loses it to the earliest. Keys are made again here: equal hashes are rare.
void settleClaims(std::vector<PlannedConversion>& plan, const std::vector<Claim>& claims,
                  const std::vector<AudioFile>& files, const Config& config, KeyMaker& keys)
{
    std::vector<TargetKey> group;
    for (size_t begin = 0, end = 0; begin < claims.size(); begin = end) {
        for (end = begin + 1; end < claims.size() && claims[end].hash == claims[begin].hash; ++end) {
        }
        if (end - begin == 1) {
            continue;
        }
        group.clear();
        for (size_t i = begin; i < end; ++i) {
            group.push_back(keys.keyOf(getOutputPath(files[claims[i].index].Path, config)));
            auto earlier = std::find(group.begin(), group.end() - 1, group.back());
            if (earlier != group.end() - 1) {
                plan[claims[i].index] = {Refusal::SharesTarget, claims[begin + (earlier - group.begin())].index};
            }
        }
    }
}

} // namespace

std::vector<PlannedConversion> planTargets(const std::vector<AudioFile>& files, const Config& config,
                                           CaseFoldProbe foldsCase)
{
    std::vector<PlannedConversion> plan(files.size());
    std::vector<Claim> claims;
    claims.reserve(files.size());
    std::optional<std::vector<InputIdentity>> inputs; // Needed only once a target exists.
    KeyMaker keys{foldsCase, {}};
    for (uint32_t i = 0; i < files.size(); ++i) {
        TargetKey key = keys.keyOf(getOutputPath(files[i].Path, config));
        if (key.rest.empty()) {
            if (!inputs) {
                inputs = identifyInputs(files);
            }
            if (std::optional<uint32_t> input = inputAt(key.identity, *inputs)) {
                plan[i] = {Refusal::OverwritesInput, *input};
                continue;
            }
        }
        claims.push_back({hashOf(key), i});
    }
    std::sort(claims.begin(), claims.end());
    settleClaims(plan, claims, files, config, keys);
    return plan;
}

std::vector<PlannedConversion> planTargets(const std::vector<AudioFile>& files, const Config& config)
{
    return planTargets(files, config, ::foldsCase);
}

MaybeError refusalText(const PlannedConversion& planned, const std::string& target, const std::vector<AudioFile>& files)
{
    switch (planned.refusal) {
    case Refusal::OverwritesInput:
        return Error{"target " + target + " would overwrite input " + files[planned.other].Path};
    case Refusal::SharesTarget:
        return Error{"target " + target + " is also the target of " + files[planned.other].Path};
    case Refusal::None: break;
    }
    return std::nullopt;
}
