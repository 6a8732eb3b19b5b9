#pragma once

// The link groups of a multi-preset loader as its save panel and other views read them: one
// record per group, a copy of the first child in that group, or the empty record (group -1)
// for a free group.

#include "ui/preset/PresetData.h"

#include <cstdint>
#include <vector>

namespace Morvane::JuceMorvaneLib {

class Button;
class PresetLoaderComponent;
namespace DeclarativeUI {
class SmartComponent;
}

// One child of a multi-preset loader; the widgets are not owned, and any but the loader may be
// null.
struct PresetMultiLoaderChild
{
    // The child's number from 0, also the manager group it drives; -1 in the empty record.
    std::int32_t index = -1;
    Button* nextButton = nullptr;
    Button* previousButton = nullptr;
    Button* saveButton = nullptr;
    // Marks the child as stepped with its link group.
    Button* singleButton = nullptr;
    PresetLoaderComponent* loader = nullptr;
    PresetDataId presetId;
    DeclarativeUI::SmartComponent* groupLabel = nullptr;
    // The link group from 0; -1 when not assigned.
    std::int32_t group = -1;
};

class IPresetGroupTable
{
public:
    virtual ~IPresetGroupTable() = default;
    // As many records as there are children; entry g is the first child of link group g.
    virtual std::vector<PresetMultiLoaderChild> GetGroupTable() const = 0;
};

} // namespace Morvane::JuceMorvaneLib
