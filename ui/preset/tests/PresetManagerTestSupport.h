/*
 * Stands in for the host side of the preset manager, so that tests can watch what it does without
 * a real plug-in. The manager reads and writes parameters through TableWrapper, which moves values
 * between a preset's maps and a table keyed by index. The hooks and notices it raises meanwhile
 * end up as short strings in RecordingManager and RecordingPresetListener, in the order of the
 * calls. Tests compare those lists whole, so changing a string or the numbering of the table
 * breaks them.
 */
#pragma once

// A preset manager that writes down its hooks, a wrapper over a table of parameters (index
// to group, key and value), and a listener that writes down its notices.

#include "ui/preset/IPresetManager.h"
#include "ui/preset/PresetParamWrapper.h"

#include <map>
#include <string>
#include <vector>

namespace Morvane::JuceMorvaneLib {

class RecordingManager : public IPresetManager
{
public:
    bool CanSaveFactoryPresets() override { return mFactoryAllowed; }
    void OnGroupChange(bool starting) override { mHooks.push_back(starting ? "group+" : "group-"); }
    void OnPresetChange(bool starting) override { mHooks.push_back(starting ? "preset+" : "preset-"); }

    // Off by default, so a manager in a test may not save factory presets until the test says so.
    bool mFactoryAllowed = false;
    std::vector<std::string> mHooks;
};

class TableWrapper : public PresetParamWrapper
{
public:
    struct Parameter
    {
        Parameter() = default;
        Parameter(std::int32_t group_, std::string key_, float value_, bool internal_ = false, std::string text_ = "")
            : group(group_), key(std::move(key_)), value(value_), internal(internal_), text(std::move(text_))
        {
        }

        std::int32_t group = 0;
        std::string key;
        float value = 0.0f;
        bool internal = false;
        std::string text;
    };

    explicit TableWrapper(IPresetManager* manager) : PresetParamWrapper(manager) {}

    void ApplyParameter(const PresetData& preset, std::uint32_t index) override
    {
        // at() throws for an index outside the table, before the call is counted.
        Parameter& parameter = mParameters.at(index);
        // Counted even when the preset lacks the key. An empty mApplied thus proves that no
        // parameter was touched at all.
        ++mApplied[index];
        if (parameter.internal)
        {
            // A key the preset does not have leaves the parameter as it is; there is no reset to a
            // default.
            if (const auto found = preset.InternalValues.find(parameter.key); found != preset.InternalValues.end())
                parameter.text = found->second;
        }
        else if (const auto found = preset.VstValues.find(parameter.key); found != preset.VstValues.end())
            parameter.value = found->second;
    }
    void StoreParameter(PresetData& preset, std::uint32_t index) override
    {
        const Parameter& parameter = mParameters.at(index);
        if (parameter.internal)
            preset.InternalValues[parameter.key] = parameter.text;
        else
            preset.VstValues[parameter.key] = parameter.value;
    }
    std::int32_t GetParameterGroup(std::uint32_t index) override { return mParameters.at(index).group; }
    void GetParameterIndices(std::vector<std::uint32_t>& indices) override
    {
        // Appends without clearing, in ascending order of index because the table is a std::map.
        for (const auto& entry : mParameters)
            indices.push_back(entry.first);
    }

    // Group g (0 to groups-1) holds "g<g>.a" and "g<g>.b"; "common" is common to all.
    void AddGroups(std::uint32_t groups)
    {
        // Group -1 keeps this parameter out of the numbered groups.
        mParameters[0] = { -1, "common", 0.5f };
        for (std::uint32_t g = 0; g < groups; ++g)
        {
            // Group g takes the indices 10 + 2g and 11 + 2g. Group 2 has "g2.a" at 14, starting at
            // 0.2, and "g2.b" at 15.
            mParameters[10 + 2 * g] = { static_cast<std::int32_t>(g), "g" + std::to_string(g) + ".a", 0.1f * float(g) };
            mParameters[11 + 2 * g] = { static_cast<std::int32_t>(g), "g" + std::to_string(g) + ".b", 0.2f };
        }
    }
    float Value(std::uint32_t index) const { return mParameters.at(index).value; }

    std::map<std::uint32_t, Parameter> mParameters;
    std::map<std::uint32_t, int> mApplied;
};

class RecordingPresetListener : public IPresetManager::IListener
{
public:
    void OnPresetListChanged() override { mNotices.push_back("list"); }
    void OnCurrentPresetChanged() override { mNotices.push_back("current"); }
    // Only the name goes into the string, so ids that differ in bank or type look alike here.
    void OnPresetStateChanged(const PresetDataId& id) override { mNotices.push_back("state " + id.mName); }

    std::vector<std::string> mNotices;
};

// A single of the groups' keys for the table wrapper: group g's values under g0's keys.
inline PresetData MakeGroupSingle(const std::string& bank, const std::string& name, float a, float b)
{
    PresetData preset;
    preset.mId = PresetDataId(bank, name, "Perc");
    preset.VstValues = { { "g0.a", a }, { "g0.b", b } };
    return preset;
}

} // namespace Morvane::JuceMorvaneLib
