#pragma once

// What every parameter shows: the last display value and unit code of each parameter id, and
// the current instrument that the current-drum parameters address. Written by the kernel's
// parameter-change handler on the audio thread and by the UI event manager on the message
// thread, read by any thread that asks for a text: each value and unit is an atomic word,
// read and written whole without a lock (a reader may see a new value with the old unit once).
// It is the parameter translation's context: the model's values and records, the current
// instrument and the sink of record field edits.

#include "interface/ModuleParamWrites.h"
#include "interface/ParameterIds.h"
#include "interface/TranslationContext.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <span>

namespace Morvane::Kelto {

class ZRKKernelGlobals;
class ZRKParameterHandler;
class ZRKPresetChunkManager;
class SampleEditorListener;

class ValueDisplayState : public TranslationContext
{
public:
    // Parameter ids 0-5384 each have an entry.
    static constexpr int kEntryCount = 5385;
    // The unit of an entry nothing has stored yet.
    static constexpr std::int32_t kDefaultUnit = 13;

    explicit ValueDisplayState(ZRKKernelGlobals* kernelContext);

    ValueDisplayState(const ValueDisplayState&) = delete;
    ValueDisplayState& operator=(const ValueDisplayState&) = delete;

    // The model the names come from (not owned); set once by the UI event manager.
    void SetModelLink(ZRKPresetChunkManager* chunks, ZRKParameterHandler* parameters);
    ZRKPresetChunkManager* GetModelLink() const { return m_chunks; }
    ZRKKernelGlobals* GetKernelContext() const { return m_kernelContext; }
    // The UI event manager's sample editor side, where record field edits go (not owned).
    void SetModelEditSink(SampleEditorListener* sink) { m_sink.store(sink, std::memory_order_release); }
    SampleEditorListener* GetModelEditSink() const override { return m_sink.load(std::memory_order_acquire); }

    // Any thread, no lock, no allocation. Id 3122 also sets the current instrument.
    void StoreValue(ParamId id, float displayValue, std::int32_t unit) override;
    // The stored pair; 0 and the default unit for ids outside the table.
    float GetDisplayValue(ParamId id) const;
    std::int32_t GetUnit(ParamId id) const;
    int GetCurrentInstrument() const override { return m_currentInstrument.load(std::memory_order_relaxed); }
    // The kernel writes the current instrument byte directly.
    void SetCurrentInstrument(int instrument) override;

    // The translation's reads of the model (TranslationContext).
    float ReadParameterValue(ParamId id) const override;
    const std::int16_t* ReadModuleRecord(int program, int slot, int& words) const override;
    float ReadKnobAssignedValue(int program, int knob, int destination) const override;
    const std::int16_t* ReadEffectSlotRecord(int program, int effectSlot) const override;

    // The parameter's display name from the model; empty without a model link.
    juce::String GetParameterName(ParamId id) const;
    // The text of the stored pair: the id's own text where it has one, else its unit's.
    juce::String GetParameterText(ParamId id) const;
    // The text the value would show through the module that displays it; empty when no
    // module's setter gives the id's display (display-only ids, a missing module).
    juce::String GetTextForValue(ParamId id, float value) const;
    // The display value and unit the value would show; true when a module's setter gave them.
    // Stores nothing and edits nothing.
    bool ComputeDisplayValue(ParamId id, float value, float& displayValue, std::int32_t& unit) const;
    // One move a value makes: a module word (its parameter number and stored value, 16256 =
    // 1.0) or a cable's amount (parameter: the source output), in a program (0 the project,
    // 1-16 the instruments') and slot.
    static constexpr int kMaxModuleMoves = kMaxModuleParamWrites;
    struct ModuleMove
    {
        bool cable = false;
        int program = -1;
        int slot = -1;
        int parameter = -1;
        int value = 0;
    };
    // The module words and cable amounts the value of the id would move, in the translation's
    // order, typed record fields left out; stores nothing and edits nothing (an editor marks
    // what a knob moves). Returns how many of `moves` it filled.
    int PreviewModuleMoves(ParamId id, float value, std::span<ModuleMove> moves) const;
    // Translates a value that was applied elsewhere (the model, the whole-project transfer)
    // and stores the display it shows; a change whose display entry names no module stores
    // nothing.
    void RefreshDisplay(ParamId id, float value);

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
    std::atomic<SampleEditorListener*> m_sink { nullptr };
};

} // namespace Morvane::Kelto
