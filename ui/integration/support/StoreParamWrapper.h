#pragma once

// A preset parameter wrapper over the model's parameter store for the UI library's preset
// manager in tests: parameter 5 is common to every group, mutes 7-9 belong to groups 0-2;
// presets key each value by its id ("param7").

#include "ui/preset/IPresetManager.h"
#include "ui/preset/PresetParamWrapper.h"

#include "model/ZRKParameterHandler.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Morvane::Testing {

class StoreWrapper : public JuceMorvaneLib::PresetParamWrapper
{
public:
    static constexpr std::uint32_t kCommon = 5;
    static constexpr std::uint32_t kFirstMute = 7; // group k: mute 7 + k
    static constexpr std::uint32_t kGroups = 3;

    StoreWrapper(JuceMorvaneLib::IPresetManager* manager, Kelto::ZRKParameterHandler& handler)
        : PresetParamWrapper(manager), m_handler(handler)
    {
    }

    void ApplyParameter(const JuceMorvaneLib::PresetData& preset, std::uint32_t index) override
    {
        if (const auto found = preset.VstValues.find(Key(index)); found != preset.VstValues.end())
            m_handler.SetParameter(Morvane::Kelto::ParamId{static_cast<int>(index)}, found->second);
    }
    void StoreParameter(JuceMorvaneLib::PresetData& preset, std::uint32_t index) override
    {
        preset.VstValues[Key(index)] = m_handler.GetParameter(Morvane::Kelto::ParamId{static_cast<int>(index)});
    }
    std::int32_t GetParameterGroup(std::uint32_t index) override
    {
        return index == kCommon ? -1 : static_cast<std::int32_t>(index - kFirstMute);
    }
    void GetParameterIndices(std::vector<std::uint32_t>& indices) override
    {
        indices.push_back(kCommon);
        for (std::uint32_t k = 0; k < kGroups; ++k)
            indices.push_back(kFirstMute + k);
    }

private:
    static std::string Key(std::uint32_t index) { return "param" + std::to_string(index); }

    Kelto::ZRKParameterHandler& m_handler;
};

} // namespace Morvane::Testing
