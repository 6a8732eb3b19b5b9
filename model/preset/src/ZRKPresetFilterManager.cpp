#include "model/preset/ZRKPresetFilterManager.h"

#include "model/preset/ZRKPreset.h"

namespace Morvane::Kelto {

bool ZRKPresetFilterManager::LockFilterState(bool tryLock)
{
    if (tryLock)
        return m_lock.tryEnter();
    m_lock.exit();
    return true;
}

void ZRKPresetFilterManager::SetCurrentPresetPtr(MorvanePreset* preset)
{
    const juce::ScopedLock lock(m_lock);
    m_currentPreset = preset;
}

ZRKPreset* ZRKPresetFilterManager::GetCurrentProductPreset() const
{
    return dynamic_cast<ZRKPreset*>(m_currentPreset);
}

} // namespace Morvane::Kelto
