#pragma once

// The product's preset filter manager: the keeper of the plug-in's current preset, whose
// lock other threads try before they read the current preset (the parameter names read its
// pad attributes). Loads, pad operations and the instrument browser come with the preset
// catalogue.

#include "base/presets/MorvanePresetFilterManager.h"

#include <juce_core/juce_core.h>

namespace Morvane::Kelto {

class ZRKPreset;

class ZRKPresetFilterManager : public MorvanePresetFilterManager
{
public:
    ZRKPresetFilterManager() = default;
    ~ZRKPresetFilterManager() override = default;

    // tryLock true: tries to enter the lock (re-entrant) without waiting and returns whether
    // it did; false: leaves it (the caller holds it) and returns true.
    bool LockFilterState(bool tryLock);

    // Only stores the pointer, under the lock; nothing is loaded or announced.
    void SetCurrentPresetPtr(MorvanePreset* preset);

    // The current preset at this moment when it is a product preset, else null (none set:
    // unlike GetCurrentPreset, no default is made). Read it while holding the lock.
    ZRKPreset* GetCurrentProductPreset() const;

private:
    juce::CriticalSection m_lock;
};

} // namespace Morvane::Kelto
