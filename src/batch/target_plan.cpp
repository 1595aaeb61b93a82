#include "batch/target_plan.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unordered_map>

#include "batch/shard.h"
#include "batch/target_owner.h"
#include "batch/up_to_date.h"
#include "discovery/output_path.h"
#include "discovery/target_key.h"
#include "encoder/encoder_arguments.h"
#include "support/case_fold.h"
#include "support/file_identity.h"
#include "support/path_rules.h"
#include "support/threads.h"

namespace {

using Refusal = PlannedConversion::Refusal;

uint64_t hashOf(const TargetKey& key)
{
    uint64_t hash = mixHash(0, key.Identity.Device);
    hash = mixHash(hash, key.Identity.Inode);
    return mixHash(hash, std::hash<std::string>{}(key.Rest));
}

// A file of the list by its identity: its input, or its target where that exists already.
struct IndexedIdentity {
    NodeId Identity;
    uint32_t Index;
    bool Regular = true;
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
    if (found == inputs.end() || found->Identity != identity) {
        return std::nullopt;
    }
    return found->Index;
}

// Refusing leaves the file in its share, and no longer up to date: it is not the one whose
// target that is.
void refuse(PlannedConversion& planned, Refusal refusal, uint32_t other)
{
    planned.Refused = refusal;
    planned.Other = other;
    planned.UpToDate = false;
}

struct Claim {
    uint64_t Hash;
    uint32_t Index;
    auto operator<=>(const Claim&) const = default;
};

// Among claims of one hash, in list order, those that reach the same file go to the file whose
// target stands there, else to the first; each other is refused as sharing it. Keys are made
// again here: equal hashes are rare.
void settleClaims(std::vector<PlannedConversion>& plan, const std::vector<Claim>& claims,
                  const std::vector<Owner>& owners, const std::vector<AudioFile>& files, const TargetNaming& naming,
                  KeyMaker& keys)
{
    std::vector<TargetKey> group;
    std::vector<uint32_t> sharing;
    for (size_t begin = 0, end = 0; begin < claims.size(); begin = end) {
        for (end = begin + 1; end < claims.size() && claims[end].Hash == claims[begin].Hash; ++end) {
        }
        if (end - begin == 1) {
            continue;
        }
        group.clear();
        for (size_t i = begin; i < end; ++i) {
            group.push_back(keys.keyOf(getOutputPath(files[claims[i].Index].Path, naming)));
        }
        for (size_t first = 0; first < group.size(); ++first) {
            if (std::find(group.begin(), group.begin() + static_cast<ptrdiff_t>(first), group[first]) !=
                group.begin() + static_cast<ptrdiff_t>(first)) {
                continue; // Settled with an earlier one.
            }
            sharing.clear();
            for (size_t i = first; i < group.size(); ++i) {
                if (group[i] == group[first]) {
                    sharing.push_back(claims[begin + i].Index);
                }
            }
            auto owner = std::find_if(sharing.begin(), sharing.end(), [&](uint32_t index) {
                return owners[index] == Owner::ThisInput && plan[index].Refused == Refusal::None;
            });
            uint32_t winner = owner != sharing.end() ? *owner : sharing.front();
            for (uint32_t index : sharing) {
                if (index != winner) {
                    refuse(plan[index], Refusal::SharesTarget, winner);
                }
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
            if (std::optional<uint32_t> input = inputAt(target.Identity, *inputs)) {
                refuse(plan[target.Index], Refusal::OverwritesInput, *input);
            } else if (std::binary_search(leftOutInputs.begin(), leftOutInputs.end(), target.Identity)) {
                refuse(plan[target.Index], Refusal::OverwritesLeftOut, 0);
            }
        }
    }
    std::erase_if(claims, [&](const Claim& claim) { return plan[claim.Index].Refused != Refusal::None; });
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

// What the file at an existing target's path allows, by whom it belongs to.
void judgeOwner(PlannedConversion& planned, Owner owner, uint32_t index, const TargetNaming& naming)
{
    switch (owner) {
    case Owner::ThisInput:
    case Owner::Orphan: planned.Replaces = true; break;
    case Owner::OtherInput: refuse(planned, Refusal::OtherInputsTarget, planned.Other); break;
    case Owner::OnlyCopy: refuse(planned, Refusal::OnlyCopy, unlisted); break;
    case Owner::Unrecorded:
        // Beside its input a file of the target's name is replaced, as it always was.
        if (naming.OutputDir == ".") {
            planned.Replaces = true;
        } else if (!planned.UpToDate) {
            refuse(planned, Refusal::NotMadeFromInput, index);
        }
        break;
    }
}

// What nothing may block on or write through, and what stands at a target's path that is not
// this input's to replace.
void refuseOddEntries(std::vector<PlannedConversion>& plan, std::vector<Claim>& claims,
                      const std::vector<std::vector<IndexedIdentity>>& existing, const std::vector<Owner>& owners,
                      const std::vector<AudioFile>& files, const TargetNaming& naming)
{
    for (const std::vector<IndexedIdentity>& targets : existing) {
        for (const IndexedIdentity& target : targets) {
            PlannedConversion& planned = plan[target.Index];
            if (planned.Refused != Refusal::None) {
                continue;
            }
            if (!target.Regular) {
                refuse(planned, Refusal::TargetNotRegular, 0);
            } else if (isCopy(files[target.Index].Path, naming) && owners[target.Index] == Owner::Unrecorded) {
                planned.Replaces = true; // A copy is made only into a kept tree, over the earlier one.
            } else if (isCopy(files[target.Index].Path, naming)) {
                judgeOwner(planned, owners[target.Index], target.Index, naming); // Never over another's target.
            } else if (planned.InShare) {
                judgeOwner(planned, owners[target.Index], target.Index, naming);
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
        Refusal refusal = plan[claim.Index].Refused;
        return refusal != Refusal::None && refusal != Refusal::OtherInputsTarget && refusal != Refusal::OnlyCopy &&
               refusal != Refusal::NotMadeFromInput;
    });
}

// The other file whose target stands at each file's path, by its index in the list when it
// is there: the message names it as the list does.
void findOthersInList(std::vector<PlannedConversion>& plan,
                      const std::vector<std::vector<std::pair<uint32_t, std::string>>>& others,
                      const std::vector<AudioFile>& files)
{
    if (std::all_of(others.begin(), others.end(), [](const auto& chunk) { return chunk.empty(); })) {
        return;
    }
    OwnerJudge judge;
    std::unordered_map<std::string, uint32_t> listed;
    for (uint32_t i = 0; i < files.size(); ++i) {
        if (std::optional<std::string> resolved = judge.resolvedFile(files[i].Path)) {
            listed.emplace(std::move(*resolved), i);
        }
    }
    for (const auto& chunk : others) {
        for (const auto& [index, other] : chunk) {
            auto found = listed.find(other);
            plan[index].Other = found == listed.end() ? unlisted : found->second;
        }
    }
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
    std::vector<Owner> owners(files.size(), Owner::Unrecorded);
    std::vector<std::vector<std::pair<uint32_t, std::string>>> others(chunks); // Of OtherInput.
    std::string settings = recordedSettings(encoderSettingsOf(config));
    runOnThreads(chunks, [&](size_t chunk) {
        KeyMaker keys(foldsCase);
        OwnerJudge judge;
        for (size_t i = files.size() * chunk / chunks; i < files.size() * (chunk + 1) / chunks; ++i) {
            std::string target = getOutputPath(files[i].Path, naming);
            TargetKey key = keys.keyOf(target);
            claims[i] = {hashOf(key), static_cast<uint32_t>(i)};
            plan[i].InShare = inShare(pathBelowInput(files[i].Path, naming.InputPrefix), config.Shard);
            if (!key.Rest.empty()) {
                plan[i].Replaces = key.Linked; // The link goes, what it names stays as it was.
                continue;
            }
            bool update = config.Update && plan[i].InShare;
            if (key.Regular && isCopy(files[i].Path, naming)) {
                plan[i].UpToDate = update && isCopyCurrent(files[i], target);
                if (!plan[i].UpToDate && plan[i].InShare) {
                    std::string other;
                    owners[i] = copyTargetOwner(files[i], target, judge, other);
                    if (owners[i] == Owner::OtherInput) {
                        others[chunk].emplace_back(static_cast<uint32_t>(i), std::move(other));
                    }
                }
            } else if (key.Regular && plan[i].InShare) {
                ExistingTarget found = examineTarget(files[i], target, settings, update, judge);
                owners[i] = found.OwnedBy;
                plan[i].UpToDate = found.UpToDate;
                if (found.OwnedBy == Owner::OtherInput) {
                    others[chunk].emplace_back(static_cast<uint32_t>(i), std::move(found.Other));
                }
            }
            existing[chunk].push_back({key.Identity, static_cast<uint32_t>(i), key.Regular});
        }
    });
    findOthersInList(plan, others, files);
    refuseOverwrites(plan, claims, existing, files, leftOut);
    refuseOddEntries(plan, claims, existing, owners, files, naming);
    std::sort(claims.begin(), claims.end());
    KeyMaker keys(foldsCase);
    settleClaims(plan, claims, owners, files, naming, keys);
    return plan;
}

std::vector<PlannedConversion> planTargets(const std::vector<AudioFile>& files, const Config& config,
                                           const std::vector<std::string>& leftOut)
{
    return planTargets(files, config, ::foldsCase, leftOut);
}

std::optional<std::string> refusalSource(const PlannedConversion& planned, const std::string& target,
                                         const std::vector<AudioFile>& files)
{
    switch (planned.Refused) {
    case Refusal::SharesTarget: return files[planned.Other].Path;
    case Refusal::OtherInputsTarget:
    case Refusal::OnlyCopy:
        if (planned.Other != unlisted) {
            return files[planned.Other].Path;
        }
        return recordedSourceOf(target);
    default: return std::nullopt;
    }
}

MaybeError refusalText(const PlannedConversion& planned, const std::string& target, const std::vector<AudioFile>& files)
{
    switch (planned.Refused) {
    case Refusal::OverwritesInput:
        return Error{"target " + target + " would overwrite input " + files[planned.Other].Path};
    case Refusal::SharesTarget:
    case Refusal::OtherInputsTarget:
        return Error{"target " + target + " is also the target of " +
                     refusalSource(planned, target, files).value_or("another file")};
    case Refusal::InputNotRegular: return Error{files[planned.Other].Path + " is not a regular file"};
    case Refusal::TargetNotRegular: return Error{"target " + target + " is not a regular file"};
    case Refusal::OnlyCopy:
        return Error{"target " + target + " is the only copy of " +
                     refusalSource(planned, target, files).value_or("another file")};
    case Refusal::NotMadeFromInput:
        return Error{"target " + target + " already exists and was not made from " + files[planned.Other].Path};
    case Refusal::OverwritesLeftOut:
        return Error{"target " + target + " would overwrite a file that -exclude leaves out"};
    case Refusal::None: break;
    }
    return std::nullopt;
}
