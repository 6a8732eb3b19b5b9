#include "ui/preset/PresetList.h"

#include "base/core/Log.h"

#include <algorithm>

namespace Morvane::JuceMorvaneLib {

void SortPresetList(std::vector<PresetData>& presets, bool byNameOnly)
{
    if (byNameOnly)
        std::sort(presets.begin(), presets.end(),
                  [](const PresetData& a, const PresetData& b) { return a.mId.mName < b.mId.mName; });
    else
        std::sort(presets.begin(), presets.end());
    LogPresetList(presets);
}

void LogPresetList(std::span<const PresetData> presets)
{
    auto* log = CSingleton<CLog>::GetInstance();
    if (!log->IsLogged("preset", kLogInfo))
        return;
    for (const PresetData& preset : presets)
        log->LogArgs("preset", kLogInfo, preset.mId.ToString());
}

} // namespace Morvane::JuceMorvaneLib
