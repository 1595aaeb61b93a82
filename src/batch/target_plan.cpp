#include "batch/target_plan.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <sys/stat.h>

#include "batch/shard.h"
#include "batch/up_to_date.h"
#include "discovery/output_path.h"
#include "discovery/target_key.h"
#include "support/case_fold.h"
#include "support/file_identity.h"
#include "support/path_rules.h"
#include "support/threads.h"

namespace {

using Refusal = PlannedConversion::Refusal;

uint64_t hashOf(const TargetKey& key)
{
    uint64_t hash = mixHash(0, key.identity.device);
    hash = mixHash(hash, key.identity.inode);
    return mixHash(hash, std::hash<std::string>{}(key.rest));
}

// A file of the list by its identity: its input, or its target where that exists already.
struct IndexedIdentity {
    NodeId identity;
    uint32_t index;
    bool regular = true;
    auto operator<=>(const IndexedIdentity&) const = default;
};

// Every input by device and inode, followed like the encoder follows it; sorted, so the first
// of the list comes first among equals.
std::vector<IndexedIdentity> identifyInputs(const std::vector<AudioFile>& files)
{
    std::vector<IndexedIdentity> inputs;
    inputs.reserve(files.size());
    for (uint32_t i = 0; i < files.size(); ++i) {
        if (struct stat info{}; stat(files[i].Path.c_str(), &info) == 0) {
            inputs.push_back({nodeOf(info), i});
        }
    }
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

// What -exclude left out of the list, by device and inode as identifyInputs has them; sorted.
std::vector<NodeId> identifyLeftOut(const std::vector<std::string>& paths)
{
    std::vector<NodeId> identities;
    for (const std::string& path : paths) {
        if (struct stat info{}; stat(path.c_str(), &info) == 0) {
            identities.push_back(nodeOf(info));
        }
    }
    std::sort(identities.begin(), identities.end());
    return identities;
}

std::optional<uint32_t> inputAt(const NodeId& identity, const std::vector<IndexedIdentity>& inputs)
{
    auto found = std::lower_bound(inputs.begin(), inputs.end(), IndexedIdentity{identity, 0});
    if (found == inputs.end() || found->identity != identity) {
        return std::nullopt;
    }
    return found->index;
}

// Refusing leaves the file in its share, and no longer up to date: it is not the one whose
// target that is.
void refuse(PlannedConversion& planned, Refusal refusal, uint32_t other)
{
    planned.refusal = refusal;
    planned.other = other;
    planned.upToDate = false;
}

struct Claim {
    uint64_t hash;
    uint32_t index;
    auto operator<=>(const Claim&) const = default;
};

// Among claims of one hash, in list order, each that reaches the same file as an earlier one
// loses it to the earliest. Keys are made again here: equal hashes are rare.
void settleClaims(std::vector<PlannedConversion>& plan, const std::vector<Claim>& claims,
                  const std::vector<AudioFile>& files, const TargetNaming& naming, KeyMaker& keys)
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
            group.push_back(keys.keyOf(getOutputPath(files[claims[i].index].Path, naming)));
            auto earlier = std::find(group.begin(), group.end() - 1, group.back());
            if (earlier != group.end() - 1) {
                refuse(plan[claims[i].index], Refusal::SharesTarget, claims[begin + (earlier - group.begin())].index);
            }
        }
    }
}

// A target that is an input of the list, or one left out of it, (under any name) is refused and
// claims nothing. Inputs are looked up only when some target exists already: on a first run
// none does.
void refuseOverwrites(std::vector<PlannedConversion>& plan, std::vector<Claim>& claims,
                      const std::vector<std::vector<IndexedIdentity>>& existing, const std::vector<AudioFile>& files,
                      const std::vector<std::string>& leftOut)
{
    std::optional<std::vector<IndexedIdentity>> inputs;
    std::vector<NodeId> leftOutInputs;
    for (const std::vector<IndexedIdentity>& targets : existing) {
        for (const IndexedIdentity& target : targets) {
            if (!inputs) {
                inputs = identifyInputs(files);
                leftOutInputs = identifyLeftOut(leftOut);
            }
            if (std::optional<uint32_t> input = inputAt(target.identity, *inputs)) {
                refuse(plan[target.index], Refusal::OverwritesInput, *input);
            } else if (std::binary_search(leftOutInputs.begin(), leftOutInputs.end(), target.identity)) {
                refuse(plan[target.index], Refusal::OverwritesLeftOut, 0);
            }
        }
    }
    std::erase_if(claims, [&](const Claim& claim) { return plan[claim.index].refusal != Refusal::None; });
}

bool isRegularInput(const AudioFile& file)
{
    // The walk's own lstat tells; only a link costs a stat. A file that was not walked (no
    // mode) is examined by its conversion.
    if (file.Mode == 0 || S_ISREG(file.Mode)) {
        return true;
    }
    struct stat info {};
    return stat(file.Path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// What nothing may block on or write through, and, on a flat output, targets someone else made.
void refuseOddEntries(std::vector<PlannedConversion>& plan, std::vector<Claim>& claims,
                      const std::vector<std::vector<IndexedIdentity>>& existing, const std::vector<AudioFile>& files,
                      const TargetNaming& naming)
{
    for (const std::vector<IndexedIdentity>& targets : existing) {
        for (const IndexedIdentity& target : targets) {
            if (plan[target.index].refusal == Refusal::None && !target.regular) {
                refuse(plan[target.index], Refusal::TargetNotRegular, 0);
            } else if (plan[target.index].refusal == Refusal::None && !plan[target.index].upToDate &&
                       !replacesEarlierTargets(naming)) {
                refuse(plan[target.index], Refusal::TargetExists, 0);
            }
        }
    }
    for (uint32_t i = 0; i < files.size(); ++i) {
        if (!isRegularInput(files[i])) {
            refuse(plan[i], Refusal::InputNotRegular, i);
        }
    }
    // A target that exists is still claimed: a later file of the list that reaches it is refused
    // as sharing it, as in a run (or a share of one) that met no earlier target.
    std::erase_if(claims, [&](const Claim& claim) {
        return plan[claim.index].refusal != Refusal::None && plan[claim.index].refusal != Refusal::TargetExists;
    });
}

} // namespace

std::vector<PlannedConversion> planTargets(const std::vector<AudioFile>& files, const Config& config,
                                           CaseFoldProbe foldsCase, const std::vector<std::string>& leftOut)
{
    std::vector<PlannedConversion> plan(files.size());
    std::vector<Claim> claims(files.size());
    TargetNaming naming = targetNaming(config);
    // Each target takes a system call or two to place: a large library is placed in parallel,
    // a chunk of the list to each thread, each with its own open directory.
    size_t chunks = std::clamp<size_t>(files.size() / 4096, 1, std::min<size_t>(8, usableProcessors()));
    std::vector<std::vector<IndexedIdentity>> existing(chunks); // Targets there already, in list order.
    runOnThreads(chunks, [&](size_t chunk) {
        KeyMaker keys(foldsCase);
        for (size_t i = files.size() * chunk / chunks; i < files.size() * (chunk + 1) / chunks; ++i) {
            std::string target = getOutputPath(files[i].Path, naming);
            TargetKey key = keys.keyOf(target);
            claims[i] = {hashOf(key), static_cast<uint32_t>(i)};
            plan[i].inShare = inShare(pathBelowInput(files[i].Path, naming.InputPrefix), config.Shard);
            if (key.rest.empty()) {
                plan[i].upToDate =
                    config.Update && key.regular && plan[i].inShare &&
                    (isCopy(files[i].Path, naming) ? isCopyCurrent(files[i], target) : isUpToDate(files[i], target));
                existing[chunk].push_back({key.identity, static_cast<uint32_t>(i), key.regular});
            }
        }
    });
    refuseOverwrites(plan, claims, existing, files, leftOut);
    refuseOddEntries(plan, claims, existing, files, naming);
    std::sort(claims.begin(), claims.end());
    KeyMaker keys(foldsCase);
    settleClaims(plan, claims, files, naming, keys);
    return plan;
}

std::vector<PlannedConversion> planTargets(const std::vector<AudioFile>& files, const Config& config,
                                           const std::vector<std::string>& leftOut)
{
    return planTargets(files, config, ::foldsCase, leftOut);
}

MaybeError refusalText(const PlannedConversion& planned, const std::string& target, const std::vector<AudioFile>& files)
{
    switch (planned.refusal) {
    case Refusal::OverwritesInput:
        return Error{"target " + target + " would overwrite input " + files[planned.other].Path};
    case Refusal::SharesTarget:
        return Error{"target " + target + " is also the target of " + files[planned.other].Path};
    case Refusal::InputNotRegular: return Error{files[planned.other].Path + " is not a regular file"};
    case Refusal::TargetNotRegular: return Error{"target " + target + " is not a regular file"};
    case Refusal::TargetExists: return Error{"target " + target + " already exists"};
    case Refusal::OverwritesLeftOut:
        return Error{"target " + target + " would overwrite a file that -exclude leaves out"};
    case Refusal::None: break;
    }
    return std::nullopt;
}
