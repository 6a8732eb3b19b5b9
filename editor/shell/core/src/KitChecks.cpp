/*
 * Answers true unless some slot's generator is exactly "Physical Model" or "Rex"; the first match
 * ends the search, and a null kit or another preset type gives true at once.
 */
#include "editor/shell/core/KitChecks.h"

#include "model/preset/ZRKPreset.h"

namespace Morvane::Kelto {

bool HasNoPhysicalModelInstrument(const MorvanePreset* kit)
{
    const auto* product = dynamic_cast<const ZRKPreset*>(kit);
    if (product == nullptr)
        return true;
    for (int slot = 0; slot < ZRKPreset::kInstrumentCount; ++slot)
    {
        const juce::String generator = product->GetInstrumentAttribute(slot, ZRKPreset::kGenerator);
        if (generator == "Physical Model" || generator == "Rex")
            return false;
    }
    return true;
}

} // namespace Morvane::Kelto
