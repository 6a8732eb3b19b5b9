#pragma once

// The preset manager as the views see it. The builder passes it on, unchanged, to the widgets
// that take one; the product's preset manager derives it.

#include "ui/preset/PresetData.h"

namespace Morvane::JuceMorvaneLib {

class IPresetManager
{
public:
    // A loaded preset and whether the live parameters moved away from it since.
    struct SPresetState
    {
        PresetData mPreset;
        bool mModified = false;

        bool operator==(const SPresetState& other) const = default;

        template <class Archive>
        void serialize(Archive& archive, unsigned int version);
    };

    virtual ~IPresetManager() = default;

    // True while changes of the parameter must not reach the views linked to it.
    virtual bool IsParameterLinkSuspended(int /*parameterId*/) { return false; }
};

using SPresetState = IPresetManager::SPresetState;

} // namespace Morvane::JuceMorvaneLib
