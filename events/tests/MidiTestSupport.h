#pragma once

// Doubles shared by the MIDI tests: a processor whose parameters are plain values, a
// kernel whose block count is set by hand, and MIDI message helpers.

#include "engine/kernel/PluginSoftwareKernel.h"
#include "interface/AudioProcessorInterface.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace Morvane::Kelto::Testing {

// Parameters readable from any thread without a lock (the record paths are checked not
// to lock); every value starts at 0.
class ParameterProcessor : public AudioProcessorInterface
{
public:
    static constexpr int kParameterCount = 5384;

    void Set(int id, float value) { m_values[static_cast<std::size_t>(id)].store(value); }

    void SetParameter(Kelto::ParamId id, float value, ParameterChangeFlags) override
    {
        Set(id, value);
    }
    void HandleControlEvent(Kelto::ParamId, std::uint8_t, std::uint8_t, std::uint8_t, int, int, int) override {}
    float GetParameter(Kelto::ParamId id) override
    {
        return id >= 0 && id < kParameterCount ? m_values[static_cast<std::size_t>(id)].load() : 0.0f;
    }

private:
    std::array<std::atomic<float>, kParameterCount> m_values {};
};

class TestKernel : public PluginSoftwareKernel
{
public:
    using PluginSoftwareKernel::SetBlockCount;
};

inline juce::MidiMessage MidiMessageOf(std::initializer_list<int> bytes, double timeStamp = 0.0)
{
    std::vector<std::uint8_t> raw;
    for (int b : bytes)
        raw.push_back(static_cast<std::uint8_t>(b));
    return juce::MidiMessage(raw.data(), static_cast<int>(raw.size()), timeStamp);
}

inline std::vector<std::uint8_t> RawBytes(const juce::MidiMessage& message)
{
    return { message.getRawData(), message.getRawData() + message.getRawDataSize() };
}

} // namespace Morvane::Kelto::Testing
