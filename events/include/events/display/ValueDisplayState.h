#pragma once

// What every parameter shows: the last display value and unit code of each parameter id, and
// the current instrument that the current-drum parameters address. Written by the kernel's
// parameter-change handler on the audio thread and by the UI event manager on the message
// thread, read by any thread that asks for a text: each value and unit is an atomic word,
// read and written whole without a lock (a reader may see a new value with the old unit once).

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace Morvane::Kelto {

class ZRKKernelGlobals;
class ZRKParameterHandler;
class ZRKPresetChunkManager;

class ValueDisplayState
{
public:
    // Parameter ids 0-5384 each have an entry.
    static constexpr int kEntryCount = 5385;
    static constexpr int kCurrentInstrumentParameter = 3122;
    // The unit of an entry nothing has stored yet.
    static constexpr std::int32_t kDefaultUnit = 13;

    explicit ValueDisplayState(ZRKKernelGlobals* kernelContext);

    ValueDisplayState(const ValueDisplayState&) = delete;
    ValueDisplayState& operator=(const ValueDisplayState&) = delete;

    // The model the names come from (not owned); set once by the UI event manager.
    void SetModelLink(ZRKPresetChunkManager* chunks, ZRKParameterHandler* parameters);
    ZRKPresetChunkManager* GetModelLink() const { return m_chunks; }
    ZRKKernelGlobals* GetKernelContext() const { return m_kernelContext; }

    // Any thread, no lock, no allocation. Id 3122 also sets the current instrument.
    void StoreValue(int id, float displayValue, std::int32_t unit);
    // The stored pair; 0 and the default unit for ids outside the table.
    float GetDisplayValue(int id) const;
    std::int32_t GetUnit(int id) const;
    int GetCurrentInstrument() const { return m_currentInstrument.load(std::memory_order_relaxed); }
    // The kernel writes the current instrument byte directly.
    void SetCurrentInstrument(int instrument);

    // The parameter's display name from the model; empty without a model link.
    juce::String GetParameterName(int id) const;
    // The text of the stored value.
    juce::String GetParameterText(int id) const;
    // The text the value would show.
    juce::String GetTextForValue(int id, float value) const;

private:
    struct Entry
    {
        std::atomic<float> value { 0.0f };
        std::atomic<std::int32_t> unit { kDefaultUnit };
    };

    ZRKPresetChunkManager* m_chunks = nullptr;
    ZRKParameterHandler* m_parameters = nullptr;
    std::atomic<std::uint8_t> m_currentInstrument { 0 };
    std::array<Entry, kEntryCount> m_table;
    ZRKKernelGlobals* m_kernelContext = nullptr;
};

} // namespace Morvane::Kelto
