#pragma once

// What one message of the connected controller means to the target processor: an item
// mapping turns control changes, notes and pressure into a parameter id and a value. Each
// controller edition has its own (KeltoHWItemMapping for the full controller,
// KeltoLEItemMapping for the LE edition); the mapper makes the edition's mapping at each
// identification, so held buttons, touches and throttling times start afresh with every
// connection, and posts what it answers as controller events.
//
// The rules both editions share live here: held-step editing (encoders and pad pressure
// edit the steps whose buttons are held, through the processor's pattern store), the
// selection of what a pad's encoder edits, the touch strip with its gate, and the pair of
// buttons that toggles "Follow Mode".
//
// Values: encoders send pulses centred on 64, an amount of (value - 64) / 127; the full
// controller answers the parameter's new value, the LE edition mostly the amount (kind 4).
// Parameters are read through the processor (plain numbers for indexes and modes); ids
// worked out from values that fall outside the parameters are dropped.
//
// Threads: the mapper calls a mapping on the MIDI input thread under its own lock, and sets
// the processor under the same lock. The mapping's state is that thread's alone.

#include "interface/ParameterIds.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

namespace Morvane {
class AudioProcessorInterface;
}

namespace Morvane::Kelto {

class ControllerSurfaceServices;

class ZRKHWItemMapping
{
public:
    static constexpr int kDrop = -1;
    static constexpr int kFirstTrigger = ParamId::PadTrigger1;
    static constexpr int kPadCount = 8;
    static constexpr int kInstrumentCount = 16;
    // The parameter a held-step edit names (plus the instrument): its value is the lane.
    static constexpr int kFirstStepEdit = ParamId::MotionEdit1;
    static constexpr std::int64_t kSelectionStepMs = 300;
    static constexpr std::int64_t kVelocityGateMs = 200;
    static constexpr std::int64_t kDoublePressMs = 200;
    // The twelve parameter families a pad's encoder can be set to, in their cycle order.
    static constexpr std::array<int, 12> kSelectionCycle { 143, 159, 175, 287, 303, 319, 191, 207, 73, 89, 57, 39 };

    using Clock = std::int64_t (*)();

    explicit ZRKHWItemMapping(AudioProcessorInterface* processor);
    virtual ~ZRKHWItemMapping() = default;

    // Controller `number` at `value` (0-127): the parameter id, with its normalised value or
    // amount in `out` (`relative`: an amount); kDrop to drop it.
    virtual int MapControlChange(int number, float value, float& out, bool& relative) = 0;
    // A note on or off (`status`): the parameter id of the note event; note and velocity may
    // be changed (the velocity byte carries the value). kDrop to drop it.
    virtual int MapNote(std::uint8_t status, int& note, int& velocity) = 0;
    // Polyphonic pressure: a pad index 0-15 for pad pressure, a parameter id above 15 (the
    // pressure then carries its value), or kDrop.
    virtual int MapAftertouch(const juce::MidiMessage& message, int& pressure) = 0;

    // The processor whose parameters the mapping reads (the mapper's current target).
    void SetProcessor(AudioProcessorInterface* processor);
    AudioProcessorInterface* GetProcessor() const { return m_processor; }
    // Milliseconds of the clock the throttles and gates use; tests replace it.
    void SetClock(Clock clock) { m_clock = clock; }

    // --- the rules both editions share ---
    // The steps of the shown page whose buttons are held (StepButtons) in the current
    // bank and pattern of `pad`'s instrument (the current one when negative): code -37
    // moves their nudge by x / 255 (x = 0: back to the centre), -36 their repeat count by
    // x (0-10), -1 their velocity towards x, a parameter id its automation lane by
    // (x - 64) / 127. True when steps are held: `code` then names 3925 + the instrument
    // (kDrop when the parameter has no lane) and `out` the lane.
    bool EditHeldSteps(float x, int& code, float& out, int pad);
    // The value after `current` in the cycle of what encoder `encoder` of `pad` can edit
    // (before it when not `up`); 143 for a value outside the cycle.
    int StepParamSelection(int pad, int encoder, bool up, int current);

protected:
    // What held steps edit (`EditHeldSteps`' codes below the parameter ids).
    static constexpr int kNudge = -37;
    static constexpr int kRepeats = -36;
    static constexpr int kVelocity = -1;

    // The trigger of pad `pad` (0-7) pressed or released.
    static int PadTrigger(int pad) { return pad >= 0 && pad < kPadCount ? kFirstTrigger + pad : kDrop; }

    float Value(int id) const;
    // A parameter holding a plain number, as an integer; INT32_MIN when it is none.
    int IntValue(int id) const;
    bool IsOn(int id) const { return Value(id) != 0.0f; }
    // The current instrument 0-15, -1 for none.
    int CurrentInstrument() const;
    int PadMode() const { return IntValue(ParamId::PadMode); }
    bool ShowsHighPads() const { return IsOn(ParamId::ShowInstruments); }
    // Pressure on pad `pad` (0-7 of the shown half): edits the held steps' velocity when steps
    // are held (`pressure` then the lane value), else the instrument's pressure.
    int MapPadPressure(int pad, int& pressure);
    bool EventsBlocked() const;
    std::int64_t Now() const { return m_clock(); }
    // A record straight to the processor's controller event queue.
    void Post(std::int32_t kind, int id, float value, std::int32_t flags);
    // Toggles a switch parameter directly (kind 1, to editor and controller).
    void ToggleDirectly(int id);
    // The Record button, on press only: "Record", or in instrument-select mode "Quantize
    // Record" toggled directly (dropped).
    int RecordButton(bool press);

    // A pad note of pad k (0-7): solo, mute, instrument select (the note becomes the
    // instrument) or trigger by the pad mode; the velocity of a press by the pad velocity
    // settings.
    int MapPadNote(std::uint8_t status, int k, int& note, int& velocity);
    // Encoder `encoder` (0-2) of instrument `pad` (0-15) turned to `value`.
    int MapPadEncoder(int pad, int encoder, float value, float& out, bool& relative, bool amounts);
    // An encoder's pulse as an amount.
    static float EncoderAmount(float value) { return (value - 64.0f) / 127.0f; }
    // The parameter `id` moved by `amount`: its new value within 0-1 (the full controller),
    // or the amount itself (`amounts`, kind 4).
    int MoveBy(int id, float amount, float& out, bool& relative, bool amounts);
    // The loop divider (106) and the loop position (108) moved by the controller value.
    int MoveLoopDivide(float value, float& out);
    int MoveLoopPosition(float value, float& out);
    // The tempo encoder: "BPM Speed" (3120) by (value - 64) / 3000, in instrument-select
    // mode "Tempo" (3879) by as much, unlimited.
    int MoveTempo(float value, float& out, bool& relative, bool amounts);
    // Touch strip positions A (`first`) and B: the selection or the target of the
    // performance mode.
    int TouchStrip(bool first, float value, float& out);
    void TouchGate(bool on);
    // A press or release of button 36 or 37 of the "Follow Mode" pair.
    int FollowModePair(int button, bool press, int& velocity);
    bool AnyHeldSteps() const { return Value(ParamId::StepButtons) >= 1.0f; }
    float TouchA() const { return m_touchA; }
    float TouchB() const { return m_touchB; }
    void SetTouch(bool first, float position) { (first ? m_touchA : m_touchB) = position; }


private:
    int TouchStripSelect(int mode, bool first, float value, float& out);
    int TouchStripTarget(int mode, bool first, float value, float& out);
    bool EditStepVelocity(int bank, int pattern, int step, int instrument, float x);

    AudioProcessorInterface* m_processor;
    ControllerSurfaceServices* m_services;
    Clock m_clock;
    int m_performanceMode = 0;
    float m_touchA = -1.0f;
    float m_touchB = -1.0f;
    std::array<std::int64_t, kInstrumentCount * 3> m_selectionSteps {};
    std::array<bool, 2> m_followHeld {};
    std::int64_t m_followJointPress = 0;
    std::int64_t m_velocityGate = 0;
    std::array<std::int64_t, kInstrumentCount> m_velocitySteps {};

protected:
    // The last press of the instrument-select button.
    std::int64_t m_lastSelectPress = INT64_MIN / 2;
};

// The full controller: pads on notes 0-7, buttons on note 17 (the velocity names the button),
// encoders and the touch strip on control changes.
class KeltoHWItemMapping : public ZRKHWItemMapping
{
public:
    static constexpr int kButtonNote = 17;
    static constexpr int kTouchNoteA = 64;
    static constexpr int kTouchNoteB = 65;

    using ZRKHWItemMapping::ZRKHWItemMapping;
    int MapControlChange(int number, float value, float& out, bool& relative) override;
    int MapNote(std::uint8_t status, int& note, int& velocity) override;
    int MapAftertouch(const juce::MidiMessage& message, int& pressure) override;

private:
    int MapButton(bool press, int button, int& velocity);
};

// The LE edition: pads on notes 60-67, step buttons on 0-15, function buttons on notes
// 16-57; it remembers which of its notes 0-75 are held.
class KeltoLEItemMapping : public ZRKHWItemMapping
{
public:
    static constexpr int kFirstPadNote = 60;
    static constexpr int kHeldNotes = 76;

    using ZRKHWItemMapping::ZRKHWItemMapping;
    int MapControlChange(int number, float value, float& out, bool& relative) override;
    int MapNote(std::uint8_t status, int& note, int& velocity) override;
    int MapAftertouch(const juce::MidiMessage& message, int& pressure) override;

private:
    std::array<bool, kHeldNotes> m_held {};
};

} // namespace Morvane::Kelto
