// The item mappings of the two controller editions: which control change, note and pressure
// of each edition reaches which parameter.

#include "events/ZRKHWItemMapping.h"
#include "interface/ParameterIds.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Morvane::Kelto {

namespace {

namespace Id {
constexpr int kPressure = 2;
} // namespace Id

bool IsPress(std::uint8_t status)
{
    // The low four bits are the channel, so 0x90 to 0x9F all count. Velocity is not looked at
    // here.
    return (status & 0xF0) == 0x90;
}

// The full controller's encoders 24-29 of the current instrument: volume, pan, send 2,
// send 1, resonance, cutoff.
constexpr std::array<int, 6> kInstrumentEncoders { ParamId::MixerInstTrack1Volume1, ParamId::MixerInstTrack1Pan1,       ParamId::MixerInstTrack1Send2Amount1,
                                                   ParamId::MixerInstTrack1Send1Amount1,  ParamId::InstrumentResonance1, ParamId::InstrumentCutoff1 };

} // namespace

// --- the full controller ---------------------------------------------------------------------

int KeltoHWItemMapping::MapControlChange(int number, float value, float& out, bool& relative)
{
    // Set first so that the flag is defined on every return, dropped events included.
    relative = false;
    if (EventsBlocked() || !std::isfinite(value))
        return kDrop;
    // Encoders 0 to 23 serve eight pads with three each: number 7 is pad 2, encoder 1. Showing the
    // high pads shifts the pad by kPadCount.
    if (number >= 0 && number < 24)
        return MapPadEncoder(number / 3 + (ShowsHighPads() ? kPadCount : 0), number % 3, value, out, relative, false);
    if (number >= 24 && number < 30)
    {
        const int i = CurrentInstrument();
        if (i < 0)
            return kDrop;
        // The ids of one parameter follow each other by instrument, so number 29 with instrument
        // index 2 gives InstrumentCutoff1 + 2.
        const int id = kInstrumentEncoders[static_cast<std::size_t>(number - 24)] + i;
        int code = id;
        // Held steps take the movement before the parameter does. code goes in as the target and
        // comes back as the code to report.
        if (EditHeldSteps(value, code, out, -1))
            return code;
        if (number == 26 || number == 27)
        {
            // The sends move on their fader's curve.
            const float current = std::pow(Value(id) >= 0.0f ? std::fmin(Value(id), 1.0f) : 0.0f, 10.0f / 3.0f);
            // The amount is added on the curve and the result brought back by the inverse power,
            // since 0.3 undoes 10/3. A value of 0.5 is about 0.099 on the curve; adding 0.1 gives
            // about 0.199, which returns as about 0.62. out is an absolute value, so relative
            // stays false.
            out = std::pow(std::clamp(current + EncoderAmount(value), 0.0f, 1.0f), 0.3f);
            return id;
        }
        return MoveBy(id, EncoderAmount(value), out, relative, false);
    }
    int code = 0;
    switch (number)
    {
    case 30:
        // 64 is the resting value: 65 gives +1 and 63 gives -1.
        out = value - 64.0f;
        return ParamId::Jog;
    case 31:
        return MoveBy(ParamId::MasterVolume, EncoderAmount(value), out, relative, false);
    case 32:
        return MoveBy(Id::kPressure, (value - 64.0f) / 254.0f, out, relative, false);
    case 33:
        // With steps held the encoder edits their nudge; otherwise it moves the loop.
        code = kNudge;
        if (EditHeldSteps(value - 64.0f, code, out, -1))
            return code;
        return MoveLoopPosition(value, out);
    case 34:
        code = kRepeats;
        if (EditHeldSteps(value - 64.0f, code, out, -1))
            return code;
        return MoveLoopDivide(value, out);
    case 35:
        return MoveTempo(value, out, relative, false);
    case 64:
    case 65:
        // Strip positions count only while the gate is on, which MapNote switches on when both
        // touch values are known.
        if (!IsOn(ParamId::StripGate))
            return kDrop;
        return TouchStrip(number == 64, value, out);
    default:
        return kDrop;
    }
}

int KeltoHWItemMapping::MapNote(std::uint8_t status, int& note, int& velocity)
{
    if (EventsBlocked())
        return kDrop;
    const bool press = IsPress(status);
    if (note >= 0 && note < kPadCount)
        return MapPadNote(status, note, note, velocity);
    // All buttons share one note, and its velocity tells which button it is. MapButton may then
    // overwrite velocity with a value for the parameter it returns.
    if (note == kButtonNote)
        return MapButton(press, velocity, velocity);
    if (note == kTouchNoteA || note == kTouchNoteB)
    {
        if (press)
        {
            // The two notes measure from opposite ends, so one is mirrored: velocity 127 gives 1.0
            // for kTouchNoteA and 0.0 for kTouchNoteB.
            const float position = static_cast<float>(velocity) / 127.0f;
            SetTouch(note == kTouchNoteA, note == kTouchNoteA ? position : 1.0f - position);
            // A negative position means no touch, so the gate opens only when both sides have
            // reported.
            if (TouchA() >= 0.0f && TouchB() >= 0.0f)
                TouchGate(true);
        }
        else
        {
            // Either finger lifted ends the touch.
            SetTouch(true, -1.0f);
            SetTouch(false, -1.0f);
            TouchGate(false);
        }
    }
    // The touch notes only change state and, like unknown notes, yield no parameter.
    return kDrop;
}

int KeltoHWItemMapping::MapButton(bool press, int button, int& velocity)
{
    // The sixteen step buttons share one id; velocity still holds the button number and tells them
    // apart.
    if (button >= 0 && button < 16)
        return ParamId::StepButtons;
    // These buttons have an id each: button 20 gives PatternButton1 + 4.
    if (button >= 16 && button < 32)
        return ParamId::PatternButton1 + button - 16;
    if (button >= 32 && button < 36)
        return ParamId::BankButton1 + button - 32;
    switch (button)
    {
    case 36:
    case 37:
        return FollowModePair(button, press, velocity);
    case 38:
        if (press)
        {
            const std::int64_t now = Now();
            // Every press stores its time, so a third quick press counts as a double press again.
            // Releases leave the time alone and report PadMode.
            const bool twice = now - m_lastSelectPress < kDoublePressMs;
            m_lastSelectPress = now;
            if (twice)
                return ParamId::EditorToggle;
        }
        return ParamId::PadMode;
    case 39:
    case 40:
        return ParamId::PadMode;
    case 41:
    case 42:
    case 43:
        // Buttons 41 to 43 select modes 0 to 2.
        velocity = button - 41;
        return ParamId::PerformanceMode;
    case 44:
        return ParamId::ShowInstruments;
    case 45:
        return ParamId::SongOnOff;
    case 46:
        return ParamId::LoopMode;
    case 47:
        return ParamId::AccentMode;
    case 48:
        velocity = PadMode() == 1 ? 2 : 1;
        return ParamId::CopyMode;
    case 49:
        if (!press)
            return kDrop;
        // In pad mode 1 the button toggles the click itself and reports nothing; in other modes a
        // press taps the tempo.
        if (PadMode() != 1)
            return ParamId::TapTempo;
        ToggleDirectly(ParamId::ClickOn);
        return kDrop;
    case 50:
        return ParamId::SequencerPlay;
    case 51:
        return ParamId::SequencerStop;
    case 52:
        return RecordButton(press);
    case 53:
        return ParamId::Momentary;
    case 54:
        // While steps are held a press sets their nudge to the centre. The release is dropped too,
        // so it cannot reach the loop move mode.
        if (AnyHeldSteps())
        {
            int code = kNudge;
            float lane = 0.0f;
            if (press)
                EditHeldSteps(0.0f, code, lane, -1);
            return kDrop;
        }
        return ParamId::LoopMoveMode;
    default:
        return kDrop;
    }
}

int KeltoHWItemMapping::MapAftertouch(const juce::MidiMessage& message, int& pressure)
{
    // Pad notes start at 0 on this controller, so the note number is the pad index.
    return MapPadPressure(message.getNoteNumber(), pressure);
}

// --- the LE edition ----------------------------------------------------------------------------

int KeltoLEItemMapping::MapControlChange(int number, float value, float& out, bool& relative)
{
    relative = false;
    if (EventsBlocked() || !std::isfinite(value))
        return kDrop;
    const int i = CurrentInstrument();
    int code = 0;
    switch (number)
    {
    case 47:
        return MoveBy(ParamId::MasterVolume, EncoderAmount(value), out, relative, true);
    case 48:
        // This encoder has two uses: pressure in pad mode 1 and tempo otherwise.
        if (PadMode() == 1)
            return MoveBy(Id::kPressure, EncoderAmount(value), out, relative, true);
        return MoveTempo(value, out, relative, true);
    case 49:
    case 50:
        // Any one of these three neighbouring values gives encoders 49 and 50 to the instrument
        // pair. With none on, both fall through and act as pad encoders beside 51.
        if (IsOn(ParamId::PerformanceValue4) || IsOn(ParamId::PerformanceValue4 + 1) ||
            IsOn(ParamId::PerformanceValue4 + 2))
        {
            // The instrument performance modes put the two encoders on a pair of the
            // instrument's parameters.
            int first = 0;
            int second = 0;
            switch (IntValue(ParamId::PerformanceMode))
            {
            case 3: first = ParamId::InstrumentCutoff1; second = ParamId::InstrumentResonance1; break;
            case 4: first = ParamId::MixerInstTrack1Send1Amount1; second = ParamId::MixerInstTrack1Send2Amount1; break;
            case 5: first = ParamId::MixerInstTrack1Volume1; second = ParamId::MixerInstTrack1Pan1; break;
            default: return kDrop;
            }
            if (i < 0)
                return kDrop;
            // The pair starts at the first instrument: in mode 5, encoder 50 with instrument index
            // 2 moves MixerInstTrack1Pan1 + 2.
            return MoveBy((number == 49 ? first : second) + i, EncoderAmount(value), out, relative, true);
        }
        [[fallthrough]];
    case 51:
        // Encoders 49, 50 and 51 become 0, 1 and 2 of the current instrument's pad.
        return MapPadEncoder(i, number - 49, value, out, relative, true);
    case 52:
        code = kRepeats;
        if (EditHeldSteps(value - 64.0f, code, out, -1))
            return code;
        return MoveLoopDivide(value, out);
    case 53:
        code = kNudge;
        if (EditHeldSteps(value - 64.0f, code, out, -1))
            return code;
        return MoveLoopPosition(value, out);
    case 54:
        out = value - 64.0f;
        return ParamId::Jog;
    case 58:
    case 59:
        if (!IsOn(ParamId::StripGate))
            return kDrop;
        // Control 59 takes the side that 64 has on the full controller.
        return TouchStrip(number == 59, value, out);
    default:
        return kDrop;
    }
}

int KeltoLEItemMapping::MapNote(std::uint8_t status, int& note, int& velocity)
{
    // note indexes m_held below, so the range must be checked first.
    if (note < 0 || note >= kHeldNotes)
        return kDrop;
    // The LE edition releases with a silent note-on.
    const bool press = IsPress(status) && velocity > 0;
    // The state is recorded before any branch can return, because the test of notes 16 to 19 needs
    // the other keys' current state.
    m_held[static_cast<std::size_t>(note)] = press;
    if (note < 16)
    {
        const int stepMode = IntValue(ParamId::StepMode);
        // The sixteen keys change meaning with the step mode. Pad mode 1 overrides that and makes
        // them step buttons, with the key number passed in velocity.
        if (PadMode() == 1 || stepMode == 0 || stepMode == 3 || stepMode == 4)
        {
            velocity = note;
            return ParamId::StepButtons;
        }
        // Only the first four keys select banks; keys 4 to 15 do nothing in this mode.
        if (stepMode == 1)
            return note < 4 ? ParamId::BankButton1 + note : kDrop;
        if (stepMode == 2)
            return ParamId::PatternButton1 + note;
        return kDrop;
    }
    if (note >= 16 && note < 20)
    {
        if (!press)
            return kDrop;
        // Holding all four keys switches the song mode, whatever their order. With 16, 17 and 18
        // down, pressing 19 gives SongOnOff; the earlier three presses have each reported StepMode
        // already.
        bool othersHeld = true;
        for (int other = 16; other < 20; ++other)
            othersHeld = othersHeld && (other == note || m_held[static_cast<std::size_t>(other)]);
        if (othersHeld)
            return ParamId::SongOnOff;
        velocity = note;
        return ParamId::StepMode;
    }
    if (note >= 30 && note < 36)
    {
        // Notes 30 to 35 select modes 0 to 5, three more than the full controller's buttons offer.
        velocity = note - 30;
        return ParamId::PerformanceMode;
    }
    if (note >= kFirstPadNote && note < kFirstPadNote + kPadCount)
        return MapPadNote(status, note - kFirstPadNote, note, velocity);
    switch (note)
    {
    case 20:
        if (press)
            m_lastSelectPress = Now();
        // Notes 20, 23 and 22 report 38, 39 and 40, the numbers the full controller's buttons pass
        // with PadMode.
        velocity = 38;
        return ParamId::PadMode;
    case 21:
        return ParamId::ShowInstruments;
    case 22:
        velocity = 40;
        return ParamId::PadMode;
    case 23:
        velocity = 39;
        return ParamId::PadMode;
    case 24:
        return RecordButton(press);
    case 25:
        return ParamId::SequencerStop;
    case 26:
        return ParamId::SequencerPlay;
    case 27:
        return ParamId::LoopMode;
    case 28:
        // The two copy modes have a key each here, where the full controller chooses by pad mode.
        velocity = 2;
        return ParamId::CopyMode;
    case 29:
        velocity = 1;
        return ParamId::CopyMode;
    case 36:
    case 37:
        return FollowModePair(note, press, velocity);
    case 38:
    case 39:
    case 40:
        // The order is reversed: notes 38, 39 and 40 give 2, 1 and 0.
        velocity = 40 - note;
        return ParamId::ReleaseVelocity;
    case 55:
        if (!press)
            return kDrop;
        if (AnyHeldSteps())
        {
            // code returns as the id to announce, and a negative one is not posted.
            int code = kNudge;
            float lane = 0.0f;
            // The nudge goes back to the centre and the edit is announced at once.
            if (EditHeldSteps(0.0f, code, lane, -1) && code >= 0)
                Post(1, code, lane, 5);
            return kDrop;
        }
        return ParamId::LoopMoveMode;
    case 56:
        return ParamId::Momentary;
    case 57:
        // One key reports the touch here, so its press opens the gate and its release closes it.
        TouchGate(press);
        return kDrop;
    default:
        return kDrop;
    }
}

int KeltoLEItemMapping::MapAftertouch(const juce::MidiMessage& message, int& pressure)
{
    // Subtracting the first pad note gives the pad index that MapPadPressure takes.
    return MapPadPressure(message.getNoteNumber() - kFirstPadNote, pressure);
}

} // namespace Morvane::Kelto
