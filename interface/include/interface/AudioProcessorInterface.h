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
    // bits 0-4 are notifyEditor, applyToKernel, updateController, notifyHost and
    // recordMotion. False when dropped; a processor without such a queue drops every record.
    virtual bool PostControllerEvent(std::int32_t kind, std::int32_t id, std::int32_t value, std::int32_t flags)
    {
        (void)kind;
        (void)id;
        (void)value;
        (void)flags;
        return false;
    }
};

// The kinds and party flags of PostControllerEvent's records (party bits: 0 editor, 1 kernel,
// 2 controller, 3 host, 4 motion).
namespace ControllerEvent {
inline constexpr std::int32_t kFloatValue = 0;
inline constexpr std::int32_t kIntegerValue = 1;
inline constexpr std::int32_t kNote = 2;
inline constexpr std::int32_t kPadPressure = 3;
inline constexpr std::int32_t kAmount = 4;

inline constexpr std::int32_t kToNobody = 0;
inline constexpr std::int32_t kToEditor = 1;
inline constexpr std::int32_t kToEditorAndKernel = 3;
inline constexpr std::int32_t kToEditorAndController = 5;
inline constexpr std::int32_t kToEditorKernelAndController = 7;
inline constexpr std::int32_t kToHost = 8;
inline constexpr std::int32_t kToKernelAndHost = 10;
inline constexpr std::int32_t kToEveryone = 31;
} // namespace ControllerEvent

} // namespace Morvane
