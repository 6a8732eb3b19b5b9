#pragma once

#include "interface/ParameterChangeFlags.h"

#include <cstdint>

namespace Morvane {

// The processor as the kernel, the controller code and the MIDI mapping manager see it:
// every parameter change and control event made inside the plug-in goes through here.
class AudioProcessorInterface
{
public:
    virtual ~AudioProcessorInterface() = default;

    // Applies a change and spreads it to the parties the flags name.
    virtual void SetParameter(int id, float value, ParameterChangeFlags flags) = 0;

    // A note-shaped control event (pad, button, mapped MIDI note) aimed at a parameter id.
    virtual void HandleControlEvent(int id, std::uint8_t status, std::uint8_t note, std::uint8_t velocity,
                                    int position, int blockStart, int source) = 0;

    virtual float GetParameter(int id) = 0;
};

} // namespace Morvane
