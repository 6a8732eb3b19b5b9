#include "model/preset/ZRKPreset.h"

namespace Morvane::Kelto {

std::unique_ptr<MorvanePreset> ZRKPreset::Clone() const
{
    return std::make_unique<ZRKPreset>(*this);
}

juce::String ZRKPreset::GetInstrumentAttribute(int instrument, const juce::String& key) const
{
    if (!IsInstrument(instrument))
        return {};
    return GetAttributeFromMap(m_instrumentAttributes[static_cast<std::size_t>(instrument)], key);
}

void ZRKPreset::SetInstrumentAttribute(int instrument, const juce::String& key, const juce::String& value, bool notify)
{
    if (IsInstrument(instrument))
        SetAttributeInMap(m_instrumentAttributes[static_cast<std::size_t>(instrument)], key, value, notify);
}

const MorvanePreset::AttributeMap& ZRKPreset::GetInstrumentAttributes(int instrument) const
{
    return m_instrumentAttributes.at(static_cast<std::size_t>(instrument));
}

} // namespace Morvane::Kelto
