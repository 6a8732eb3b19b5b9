#include "events/display/ValueDisplayState.h"

#include "model/ZRKParameterHandler.h"

#include <cstdio>

namespace Morvane::Kelto {

namespace {

bool InTable(int id)
{
    return id >= 0 && id < ValueDisplayState::kEntryCount;
}

juce::String TwoDecimals(float value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
    return text;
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

void ValueDisplayState::StoreValue(int id, float displayValue, std::int32_t unit)
{
    if (!InTable(id))
        return;
    auto& entry = m_table[static_cast<std::size_t>(id)];
    entry.value.store(displayValue, std::memory_order_relaxed);
    entry.unit.store(unit, std::memory_order_relaxed);
    if (id == kCurrentInstrumentParameter)
        SetCurrentInstrument(static_cast<int>(displayValue * 15.0f + 0.5f));
}

void ValueDisplayState::SetCurrentInstrument(int instrument)
{
    m_currentInstrument.store(static_cast<std::uint8_t>(juce::jlimit(0, 15, instrument)), std::memory_order_relaxed);
}

float ValueDisplayState::GetDisplayValue(int id) const
{
    return InTable(id) ? m_table[static_cast<std::size_t>(id)].value.load(std::memory_order_relaxed) : 0.0f;
}

std::int32_t ValueDisplayState::GetUnit(int id) const
{
    return InTable(id) ? m_table[static_cast<std::size_t>(id)].unit.load(std::memory_order_relaxed) : kDefaultUnit;
}

juce::String ValueDisplayState::GetParameterName(int id) const
{
    return m_parameters != nullptr ? m_parameters->GetParameterName(id) : juce::String();
}

juce::String ValueDisplayState::GetParameterText(int id) const
{
    return TwoDecimals(GetDisplayValue(id));
}

juce::String ValueDisplayState::GetTextForValue(int, float value) const
{
    return TwoDecimals(value);
}

} // namespace Morvane::Kelto
