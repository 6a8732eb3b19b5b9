#pragma once

// How effect edit windows, effect panels and mixer strips query and change the effect slots of
// the view that owns them (the mixer view, the studio view). Tracks: 0-15 the instruments, 16
// and 17 the returns, 18 the master; slots 0 and 1 (one per return).

#include <cstdint>

#include <juce_core/juce_core.h>

namespace Morvane::Kelto {

class FXParameterListener
{
public:
    virtual ~FXParameterListener() = default;
    virtual void OnFxParameterChanged(int track, int slot, int parameter, float value) = 0;
};

class FXSelectorListener
{
public:
    virtual ~FXSelectorListener() = default;
    virtual void SelectTrack(int track) = 0;
    virtual juce::String GetFxName(int track, int slot) = 0;
    virtual void SetFxBypass(float value, int track, int slot) = 0;
    virtual bool IsFxActive(int track, int slot) = 0;
    virtual std::uint8_t GetFxType(int track, int slot) = 0;
};

class FXEditorListener : public FXParameterListener, public FXSelectorListener
{
public:
    virtual void OnFxTypeChosen(int track, int slot, int type) = 0;
};

} // namespace Morvane::Kelto
