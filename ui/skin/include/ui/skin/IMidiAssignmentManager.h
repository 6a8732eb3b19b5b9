#pragma once

// The MIDI learn manager as the skin builder and the MIDI-learn widgets see it: the store of
// learn configurations and the questions the learn widgets and dialog ask of the product. The
// product owns the one instance and hands it to the builder, which passes it on to the
// widgets.

#include "ui/skin/MidiConfigManager.h"

#include <string>

namespace Morvane::JuceMorvaneLib {

class IMidiAssignmentManager : public MidiConfigManager
{
public:
    // Whether a controller number above 127 stands for aftertouch or pitch-bend.
    virtual bool IsAftertouch(int controller) = 0;
    virtual bool IsPitchBend(int controller) = 0;
    // True when the product's MIDI side uses the same table geometry (channels, controllers
    // per channel); the builder refuses to build otherwise.
    virtual bool CheckConfigDimensions(int channels, int controllersPerChannel) = 0;
    // True while MIDI learning is shown: learnable widgets then paint the learn overlay.
    virtual bool IsLearning() const = 0;
    // The parameter switching learn mode, and the one announcing assignment changes; ParamId():
    // none.
    virtual ParamId GetLearnModeParamId() = 0;
    virtual ParamId GetAssignmentNotifierParamId() = 0;
    virtual std::string GetParamName(ParamId parameterId) = 0;
};

} // namespace Morvane::JuceMorvaneLib
