/*
 * Copies parameter values between the live parameters and preset records, for a single, a whole
 * state or a multi whose children each fill one group. StoreParameter takes a live value into a
 * record and ApplyParameter sends a recorded one back, index by index. Two groups are matched by
 * the position of their entries, so ReplicateGroup can spread one group over the others.
 * SplitMulti cuts a multi into parts, on which ApplyPreset and CaptureCurrentState both work. The
 * preset manager supplies the cache and the current state.
 */
#include "ui/preset/PresetParamWrapper.h"

#include "ui/preset/IPresetManager.h"
#include "ui/preset/PresetList.h"

#include "base/core/Exception.h"
#include "base/core/Log.h"

namespace Morvane::JuceMorvaneLib {

namespace {

constexpr const char* kWrapperLog = "preset";

// The k-th value of the source under the k-th key of the destination.
template <class Map>
bool SameCount(const Map& source, const Map& destination, const char* what, const char* sourceName,
               const char* destinationName)
{
    // Only the counts are compared: the keys of two groups may differ, and CopyValues pairs the
    // entries by position.
    if (source.size() == destination.size())
        return true;
    MORVANE_LOG(kWrapperLog, kLogError, "Src and Dest single should have the same number of ", what, " parameters\n[LOG] ## ",
                sourceName, " = ", source.size(), "\n[LOG] ## ", destinationName, " = ", destination.size());
    return false;
}

} // namespace

IPresetManager& PresetParamWrapper::Manager()
{
    // Callers can use the result unchecked. ApplyAll tests mManager itself and so also runs
    // without a manager.
    if (mManager == nullptr)
        throw CException("the preset parameter wrapper has no preset manager", __FILE__, __LINE__);
    return *mManager;
}

std::vector<std::uint32_t> PresetParamWrapper::GetGroupParameterIndices(std::int32_t group)
{
    std::vector<std::uint32_t> all;
    GetParameterIndices(all);
    std::vector<std::uint32_t> indices;
    for (const std::uint32_t index : all)
        if (GetParameterGroup(index) == group)
            indices.push_back(index);
    return indices;
}

// StoreParameter first creates the entries of the group, which fixes the set of keys. With
// fromLive the live values stay and source is ignored; otherwise each value is replaced from
// source, and a key that source lacks becomes 0.0 or an empty text.
PresetData PresetParamWrapper::BuildGroupState(std::int32_t group, bool fromLive, const PresetData& source)
{
    PresetData state;
    for (const std::uint32_t index : GetGroupParameterIndices(group))
        StoreParameter(state, index);
    if (fromLive)
        return state;
    for (auto& [key, value] : state.VstValues)
    {
        const auto found = source.VstValues.find(key);
        value = found != source.VstValues.end() ? found->second : 0.0f;
    }
    for (auto& [key, text] : state.InternalValues)
    {
        const auto found = source.InternalValues.find(key);
        text = found != source.InternalValues.end() ? found->second : std::string();
    }
    return state;
}

// Pairs entries by iteration order, not by key: source values 0.2 and 0.9 go to the first and
// second destination entries, whatever their keys. Both counts are checked before the first write,
// so a false return leaves destination unchanged.
bool PresetParamWrapper::CopyValues(const PresetData& source, PresetData& destination)
{
    if (!SameCount(source.VstValues, destination.VstValues, "VST", "inSrc.VstValues().size()",
                   "outDest.VstValues().size()") ||
        !SameCount(source.InternalValues, destination.InternalValues, "Internal", "inSrc.InternalValues().size()",
                   "outDest.InternalValues().size()"))
        return false;
    auto vst = source.VstValues.begin();
    for (auto& entry : destination.VstValues)
        entry.second = (vst++)->second;
    auto internal = source.InternalValues.begin();
    for (auto& entry : destination.InternalValues)
        entry.second = (internal++)->second;
    return true;
}

bool PresetParamWrapper::ReplicateGroup(PresetData& preset, std::int32_t group, bool fromLive)
{
    const unsigned groups = GetMultiPartCount(Manager().mPresetCache);
    if (groups == 0)
        return true;
    // Taken as a separate record before the loop, because the loop writes into preset, the chosen
    // group's own entries included.
    const PresetData source = BuildGroupState(group, fromLive, preset);
    for (unsigned i = 0; i < groups; ++i)
    {
        // The live capture serves only for its keys, as CopyValues replaces the values. A group
        // without parameters is passed over, since its zero counts would not match a filled
        // source.
        PresetData target = BuildGroupState(static_cast<std::int32_t>(i), true, PresetData());
        if (target.VstValues.empty() && target.InternalValues.empty())
            continue;
        if (!CopyValues(source, target))
            return false;
        for (const auto& [key, value] : target.VstValues)
            preset.VstValues[key] = value;
        for (const auto& [key, text] : target.InternalValues)
            preset.SetInternalValue(key, text);
    }
    return true;
}

bool PresetParamWrapper::CopyGroup(std::uint32_t from, std::uint32_t to)
{
    PresetData source;
    for (const std::uint32_t index : GetGroupParameterIndices(static_cast<std::int32_t>(from)))
        StoreParameter(source, index);
    const std::vector<std::uint32_t> destinationIndices = GetGroupParameterIndices(static_cast<std::int32_t>(to));
    PresetData destination;
    for (const std::uint32_t index : destinationIndices)
        StoreParameter(destination, index);
    // The live destination is written only after the counts match, so a refusal changes no
    // parameter.
    if (!CopyValues(source, destination))
        return false;
    for (const std::uint32_t index : destinationIndices)
        ApplyParameter(destination, index);
    return true;
}

std::vector<GroupPreset> PresetParamWrapper::SplitMulti(const PresetData& multi)
{
    IPresetManager& manager = Manager();
    std::vector<GroupPreset> parts;
    parts.reserve(multi.mChildren.size() + 1);
    // Part 0 is the multi itself and part i + 1 belongs to child i; the index sorting below and
    // the callers rely on that offset.
    parts.push_back({ multi, {}, false });
    for (const PresetDataId& child : multi.mChildren)
    {
        GroupPreset part;
        if (const PresetData* single = FindPresetPreferringId(manager.mPresetCache, child))
        {
            part.mPreset = *single;
            // Works on the copy, not the cached single: its group 0 is spread over the groups so
            // that the indices of the child's own group find values in it.
            ReplicateGroup(part.mPreset, 0, false);
        }
        else
        {
            // Its group keeps its values rather than taking zeros and empty texts.
            MORVANE_LOG(kWrapperLog, kLogError, "single of a multi not found, its group is left as it is : ",
                        child.ToString());
            part.mSingleMissing = true;
        }
        parts.push_back(std::move(part));
    }
    std::vector<std::uint32_t> indices;
    GetParameterIndices(indices);
    for (const std::uint32_t index : indices)
    {
        const std::int32_t group = GetParameterGroup(index);
        // Group -1 goes to part 0. With four children, groups 0 to 3 go to parts 1 to 4, while an
        // index of group 4 lands in no part and is neither applied nor captured.
        if (group >= -1 && group < static_cast<std::int32_t>(multi.mChildren.size()))
            parts[static_cast<std::size_t>(group + 1)].mIndices.push_back(index);
    }
    return parts;
}

bool PresetParamWrapper::ApplyAll(const PresetData& preset)
{
    // The copy keeps the applied values fixed even if the caller's record changes while parameters
    // are being set.
    const PresetData copy = preset;
    if (mManager != nullptr)
        mManager->OnGroupChange(true);
    std::vector<std::uint32_t> indices;
    GetParameterIndices(indices);
    for (const std::uint32_t index : indices)
        ApplyParameter(copy, index);
    if (mManager != nullptr)
        mManager->OnGroupChange(false);
    return true;
}

bool PresetParamWrapper::ApplyPreset(const PresetData& preset)
{
    if (preset.mKind == PresetData::kSingle)
    {
        if (mManager != nullptr)
            mManager->OnPresetChange(true);
        ApplyAll(preset);
        if (mManager != nullptr)
            mManager->OnPresetChange(false);
        return true;
    }
    if (preset.mKind == PresetData::kWhole)
        return ApplyAll(preset);
    // A multi needs the manager, since SplitMulti reads its cache. A part whose single is missing
    // is skipped, which leaves that group's live values alone.
    for (const GroupPreset& part : SplitMulti(preset))
        if (!part.mSingleMissing)
            for (const std::uint32_t index : part.mIndices)
                ApplyParameter(part.mPreset, index);
    return true;
}

bool PresetParamWrapper::LoadSingleIntoGroup(const PresetDataId& id, std::uint32_t group)
{
    const PresetData* single = FindPresetPreferringId(Manager().mPresetCache, id);
    if (single == nullptr)
    {
        MORVANE_LOG(kWrapperLog, kLogError, "single not found, the group is left as it is : ", id.ToString());
        return true;
    }
    PresetData record = *single;
    ReplicateGroup(record, 0, false);
    for (const std::uint32_t index : GetGroupParameterIndices(static_cast<std::int32_t>(group)))
        ApplyParameter(record, index);
    return true;
}

PresetData PresetParamWrapper::CaptureAll()
{
    // Starting from the current record keeps what the parameters do not cover, such as its kind
    // and children.
    PresetData result = Manager().mCurrentState.mPreset;
    std::vector<std::uint32_t> indices;
    GetParameterIndices(indices);
    for (const std::uint32_t index : indices)
        StoreParameter(result, index);
    return result;
}

PresetData PresetParamWrapper::CaptureCurrentState()
{
    IPresetManager& manager = Manager();
    const std::int32_t kind = manager.mCurrentState.mPreset.mKind;
    if (kind == PresetData::kSingle)
    {
        manager.OnPresetChange(true);
        PresetData result = CaptureAll();
        manager.OnPresetChange(false);
        return result;
    }
    if (kind == PresetData::kWhole)
        return CaptureAll();
    std::vector<GroupPreset> parts = SplitMulti(manager.mCurrentState.mPreset);
    for (std::size_t i = 0; i < parts.size(); ++i)
    {
        for (const std::uint32_t index : parts[i].mIndices)
            StoreParameter(parts[i].mPreset, index);
        // Part 0 updates the multi's own state and a later part i the state of group i - 1, so
        // part 3 is stored for group 2.
        if (i == 0)
            manager.SetCurrentState(parts[i].mPreset, false);
        else
            manager.SetGroupState(static_cast<unsigned>(i - 1), parts[i].mPreset, false);
    }
    return manager.mCurrentState.mPreset;
}

} // namespace Morvane::JuceMorvaneLib
