/*
 * Keeps the last display value and unit of each parameter in a table of atomics and turns them
 * into text. StoreValue and RefreshDisplay fill the table; GetDisplayValue, GetUnit and
 * GetParameterText read it. Other queries run the parameter translation for a value that is only
 * being asked about, or read the model through the pointers given to SetModelLink. While those
 * pointers are null, the model reads give zero, a null record or an empty string.
 */
#include "events/display/ValueDisplayState.h"

#include "events/display/DisplayValueText.h"

#include "engine/product/ParameterTranslation.h"
#include "engine/product/ZRKKernelGlobals.h"
#include "model/ZRKParameterHandler.h"
#include "model/ZRKProgramPreset.h"
#include "model/chunk/ZRKPresetChunkManager.h"

namespace Morvane::Kelto {

namespace {

bool InTable(ParamId id)
{
    return id.value >= 0 && id.value < ValueDisplayState::kEntryCount;
}

} // namespace

ValueDisplayState::ValueDisplayState(ZRKKernelGlobals* kernelContext)
    : m_kernelContext(kernelContext)
{
}

void ValueDisplayState::SetModelLink(ZRKPresetChunkManager* chunks, ZRKParameterHandler* parameters)
{
    m_chunks = chunks;
    m_parameters = parameters;
}

void ValueDisplayState::StoreValue(ParamId id, float displayValue, std::int32_t unit)
{
    // An id outside the table is ignored here, and the getters answer it with 0 or the default
    // unit.
    if (!InTable(id))
        return;
    auto& entry = m_table[static_cast<std::size_t>(id.value)];
    entry.value.store(displayValue, std::memory_order_relaxed);
    entry.unit.store(unit, std::memory_order_relaxed);
    // The selected instrument is scaled from 0..1 to an index. A value of 1.0 gives 15.5 before
    // the conversion to an integer, and the clamp in SetCurrentInstrument holds the result at 15.
    if (id == ParamId::SelectedInstrument)
        SetCurrentInstrument(SaturatingInt(static_cast<double>(displayValue) * 15.0 + 0.5));
}

void ValueDisplayState::SetCurrentInstrument(int instrument)
{
    m_currentInstrument.store(static_cast<std::uint8_t>(juce::jlimit(0, 15, instrument)), std::memory_order_relaxed);
}

float ValueDisplayState::ReadParameterValue(ParamId id) const
{
    // The handler comes from the chunk manager here; m_parameters serves only the parameter names.
    ZRKParameterHandler* parameters = m_chunks != nullptr ? m_chunks->GetParameterHandler() : nullptr;
    return parameters != nullptr ? parameters->GetParameter(id) : 0.0f;
}

const std::int16_t* ValueDisplayState::ReadModuleRecord(int program, int slot, int& words) const
{
    // Zeroed first, so without a chunk manager the caller gets a null record with a length of 0.
    words = 0;
    return m_chunks != nullptr ? m_chunks->GetModuleData(program, slot, &words) : nullptr;
}

float ValueDisplayState::ReadKnobAssignedValue(int program, int knob, int destination) const
{
    ZRKProgramPreset* preset = m_chunks != nullptr ? m_chunks->GetProgramPreset(program) : nullptr;
    return preset != nullptr ? preset->GetAssignedValue(knob, destination) : 0.0f;
}

const std::int16_t* ValueDisplayState::ReadEffectSlotRecord(int program, int effectSlot) const
{
    ZRKProgramPreset* preset = m_chunks != nullptr ? m_chunks->GetProgramPreset(program) : nullptr;
    return preset != nullptr ? preset->GetFxSlotRecord(effectSlot) : nullptr;
}

float ValueDisplayState::GetDisplayValue(ParamId id) const
{
    return InTable(id) ? m_table[static_cast<std::size_t>(id.value)].value.load(std::memory_order_relaxed) : 0.0f;
}

std::int32_t ValueDisplayState::GetUnit(ParamId id) const
{
    return InTable(id) ? m_table[static_cast<std::size_t>(id.value)].unit.load(std::memory_order_relaxed) : kDefaultUnit;
}

juce::String ValueDisplayState::GetParameterName(ParamId id) const
{
    return m_parameters != nullptr ? m_parameters->GetParameterName(id) : juce::String();
}

juce::String ValueDisplayState::GetParameterText(ParamId id) const
{
    return juce::String(FormatParameterText(*this, id, GetDisplayValue(id), GetUnit(id)));
}

// The queries run the translation without its effects: nothing is stored or edited, so the
// state is only read.
juce::String ValueDisplayState::GetTextForValue(ParamId id, float value) const
{
    auto& state = const_cast<ValueDisplayState&>(*this);
    return juce::String(FormatTextForValue(state, m_kernelContext, id, value));
}

bool ValueDisplayState::ComputeDisplayValue(ParamId id, float value, float& displayValue, std::int32_t& unit) const
{
    auto& state = const_cast<ValueDisplayState&>(*this);
    // The qualified name reaches the free function; unqualified, the name would find this member
    // instead.
    return Morvane::Kelto::ComputeDisplayValue(state, m_kernelContext, id, value, displayValue, unit);
}

// Translates the value without effects and reports the module writes it would cause. The list ends
// at the first invalid write, other write kinds are skipped, and a full span stops the copy. A
// connection amount, a skipped kind and a parameter word give 2 moves, or 1 if the span has room
// for one.
int ValueDisplayState::PreviewModuleMoves(ParamId id, float value, std::span<ModuleMove> moves) const
{
    ModuleParamWrites writes;
    ResetModuleParamWrites(writes);
    int displayEntry = -1;
    float displayValue = 0.0f;
    int unit = 0;
    auto& state = const_cast<ValueDisplayState&>(*this);
    MapParameterToModuleWrites(state, ParameterChange{id, value}, writes, displayEntry,
                               displayValue, unit, kTranslationNoEffects);
    std::size_t filled = 0;
    for (const ModuleParamWrite& write : writes)
    {
        if (!write.IsValid())
            break;
        if (write.kind != kWriteConnectionAmount && write.kind != kWriteParameterWord)
            continue;
        if (filled == moves.size())
            break;
        moves[filled++] = ModuleMove{write.kind == kWriteConnectionAmount, write.program, write.slot, write.parameter,
                                     write.value};
    }
    return static_cast<int>(filled);
}

// Display and unit start as the raw value and the default unit, for the translation to overwrite.
// With the outcome kNone nothing is stored, so the table keeps its previous entry.
void ValueDisplayState::RefreshDisplay(ParamId id, float value)
{
    float display = value;
    int unit = kDefaultUnit;
    if (ResolveDisplayValue(*this, m_kernelContext, id, value, display, unit, kTranslationStoresDisplay) !=
        DisplayOutcome::kNone)
        StoreValue(id, display, unit);
}

} // namespace Morvane::Kelto
