#pragma once

// The preset manager's way to the plug-in's parameters. A concrete wrapper says which
// parameters a preset holds, the group of each (-1 common to all groups, 0 to n-1 one group of
// a multi), how a value is stored into a record and how a stored value is applied; this base
// moves whole presets between records and plug-in on top of that. Groups correspond by
// position: the k-th key (in key order) of one group matches the k-th key of any other.

#include "ui/preset/PresetData.h"

#include <cstdint>
#include <vector>

namespace Morvane::JuceMorvaneLib {

class IPresetManager;

// One part of a split multi: a record and the parameters applied or captured from it.
struct GroupPreset
{
    PresetData mPreset;
    std::vector<std::uint32_t> mIndices;
    // The multi names a single the cache lacks: its group is left as it is on apply.
    bool mSingleMissing = false;
};

class PresetParamWrapper
{
public:
    // The manager (not owned) may be null for ApplyAll and ApplyPreset of kinds 0 and 2 only.
    explicit PresetParamWrapper(IPresetManager* manager = nullptr) : mManager(manager) {}
    virtual ~PresetParamWrapper() = default;

    PresetParamWrapper(const PresetParamWrapper&) = delete;
    PresetParamWrapper& operator=(const PresetParamWrapper&) = delete;

    // Called just before a preset is applied, and before the current state is captured.
    virtual void BeforeLoad() {}
    virtual void BeforeCapture() {}
    // Sets the parameter from the record's value for it.
    virtual void ApplyParameter(const PresetData& preset, std::uint32_t index) = 0;
    // Stores the parameter's value under its key, in VstValues or InternalValues.
    virtual void StoreParameter(PresetData& preset, std::uint32_t index) = 0;
    virtual std::int32_t GetParameterGroup(std::uint32_t index) = 0;
    // Every parameter a preset holds, in the wrapper's order.
    virtual void GetParameterIndices(std::vector<std::uint32_t>& indices) = 0;

    std::vector<std::uint32_t> GetGroupParameterIndices(std::int32_t group);
    // The group's keys; their live values, or (not fromLive) the source's values for them
    // (0 and "" for keys the source lacks).
    PresetData BuildGroupState(std::int32_t group, bool fromLive, const PresetData& source);
    // The source's values by position under the destination's keys; false, logged, nothing
    // copied, when the counts differ.
    bool CopyValues(const PresetData& source, PresetData& destination);
    // Writes group a's values (live or the record's) under the keys of every group.
    bool ReplicateGroup(PresetData& preset, std::int32_t group, bool fromLive);
    bool CopyGroup(std::uint32_t from, std::uint32_t to);
    // The multi itself with the common parameters, then each group's single with its own.
    std::vector<GroupPreset> SplitMulti(const PresetData& multi);
    bool ApplyAll(const PresetData& preset);
    bool ApplyPreset(const PresetData& preset);
    bool LoadSingleIntoGroup(const PresetDataId& id, std::uint32_t group);
    PresetData CaptureAll();
    PresetData CaptureCurrentState();

    IPresetManager* mManager;

private:
    IPresetManager& Manager();
};

} // namespace Morvane::JuceMorvaneLib
