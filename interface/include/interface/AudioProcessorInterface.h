#pragma once

#include "interface/ParameterChangeFlags.h"
#include "interface/ParameterIds.h"

#include <cstdint>

namespace Morvane {

// The processor as the kernel, the controller code and the MIDI mapping manager see it:
// every parameter change and control event made inside the plug-in goes through here.
class AudioProcessorInterface
{
public:
    virtual ~AudioProcessorInterface() = default;

    // Applies a change and spreads it to the parties the flags name.
    virtual void SetParameter(Kelto::ParamId id, float value, ParameterChangeFlags flags) = 0;

    // A note-shaped control event (pad, button, mapped MIDI note) aimed at a parameter id.
    virtual void HandleControlEvent(Kelto::ParamId id, std::uint8_t status, std::uint8_t note, std::uint8_t velocity,
                                    int position, int blockStart, int source) = 0;

    virtual float GetParameter(Kelto::ParamId id) = 0;

    // A record for the processor's controller event queue, from any thread, never waiting
    // for the audio thread: kind 0 sets the parameter to the float whose bits `value` holds,
    // 1 to the integer `value`, 2 is a note event (status + note x 256 + velocity x 65536),
    // 3 pad `id`'s pressure, 4 moves the parameter by the float amount in `value`; `flags`
    // names the change's audience (ControllerEvent::EncodeParties). False when dropped; a
    // processor without such a queue drops every record.
    virtual bool PostControllerEvent(std::int32_t kind, std::int32_t id, std::int32_t value, std::int32_t flags)
    {
        (void)kind;
        (void)id;
        (void)value;
        (void)flags;
        return false;
    }
};

// The kinds of PostControllerEvent's records, and the parties of its audience a record
// carries in its flags word (bits 0-4: notifyEditor, applyToKernel, updateController,
// notifyHost, recordMotion).
namespace ControllerEvent {
inline constexpr std::int32_t kFloatValue = 0;
inline constexpr std::int32_t kIntegerValue = 1;
inline constexpr std::int32_t kNote = 2;
inline constexpr std::int32_t kPadPressure = 3;
inline constexpr std::int32_t kAmount = 4;

constexpr std::int32_t EncodeParties(const ParameterAudience& audience)
{
    return (audience.notifyEditor ? 1 : 0) | (audience.applyToKernel ? 2 : 0) | (audience.updateController ? 4 : 0) |
           (audience.notifyHost ? 8 : 0) | (audience.recordMotion ? 16 : 0);
}

// The audience of a record's change: the parties its word names (bits above them ignored),
// with what every change made inside the plug-in passes on.
constexpr ParameterAudience DecodeParties(std::int32_t parties)
{
    ParameterAudience audience = ParameterChanges::kModelOnly;
    audience.notifyEditor = (parties & 1) != 0;
    audience.applyToKernel = (parties & 2) != 0;
    audience.updateController = (parties & 4) != 0;
    audience.notifyHost = (parties & 8) != 0;
    audience.recordMotion = (parties & 16) != 0;
    return audience;
}

inline constexpr std::int32_t kToNobody = EncodeParties({});
inline constexpr std::int32_t kToEditor = EncodeParties({.notifyEditor = true});
inline constexpr std::int32_t kToEditorAndKernel = EncodeParties({.notifyEditor = true, .applyToKernel = true});
inline constexpr std::int32_t kToEditorAndController = EncodeParties({.notifyEditor = true, .updateController = true});
inline constexpr std::int32_t kToEditorKernelAndController =
    EncodeParties({.notifyEditor = true, .applyToKernel = true, .updateController = true});
inline constexpr std::int32_t kToHost = EncodeParties({.notifyHost = true});
inline constexpr std::int32_t kToKernelAndHost = EncodeParties({.applyToKernel = true, .notifyHost = true});
inline constexpr std::int32_t kToEveryone = EncodeParties(
    {.notifyEditor = true, .applyToKernel = true, .updateController = true, .notifyHost = true, .recordMotion = true});
} // namespace ControllerEvent

} // namespace Morvane
