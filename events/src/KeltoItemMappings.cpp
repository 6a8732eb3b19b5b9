// The item mappings of the two controller editions: which control change, note and pressure
// of each edition reaches which parameter.

#include "events/ZRKHWItemMapping.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Morvane::Kelto {

namespace {

namespace Id {
constexpr int kPressure = 2;
constexpr int kFirstVolume = 39;
constexpr int kFirstPan = 57;
constexpr int kFirstSend1 = 73;
constexpr int kFirstSend2 = 89;
constexpr int kLoopMode = 105;
constexpr int kLoopMoveMode = 107;
constexpr int kFirstCutoff = 191;
constexpr int kFirstResonance = 207;
constexpr int kReleaseVelocity = 3042;
constexpr int kFirstBank = 3062;
constexpr int kFirstPattern = 3066;
constexpr int kShowInstruments = 3130;
constexpr int kPadMode = 3131;
constexpr int kAccentMode = 3145;
constexpr int kSongMode = 3151;
constexpr int kPlay = 3156;
constexpr int kStop = 3157;
constexpr int kMetronome = 3161;
constexpr int kStepButtons = 3820;
constexpr int kSubMode = 3837;
constexpr int kJog = 3846;
constexpr int kMomentary1 = 3847;
constexpr int kMomentary2 = 3848;
constexpr int kEditorToggle = 3885;
constexpr int kStepMode = 3898;
constexpr int kFirstInstrumentPerformance = 3902;
constexpr int kPerformanceMode = 3917;
} // namespace Id

bool IsPress(std::uint8_t status)
{
    return (status & 0xF0) == 0x90;
}

// The full controller's encoders 24-29 of the current instrument: volume, pan, send 2,
// send 1, resonance, cutoff.
constexpr std::array<int, 6> kInstrumentEncoders { Id::kFirstVolume, Id::kFirstPan,       Id::kFirstSend2,
                                                   Id::kFirstSend1,  Id::kFirstResonance, Id::kFirstCutoff };

} // namespace

// --- the full controller ---------------------------------------------------------------------

int KeltoHWItemMapping::MapControlChange(int number, float value, float& out, bool& relative)
{
    relative = false;
    if (EventsBlocked() || !std::isfinite(value))
        return kDrop;
    if (number >= 0 && number < 24)
        return MapPadEncoder(number / 3 + (ShowsHighPads() ? kPadCount : 0), number % 3, value, out, relative, false);
    if (number >= 24 && number < 30)
    {
        const int i = CurrentInstrument();
        if (i < 0)
            return kDrop;
        const int id = kInstrumentEncoders[static_cast<std::size_t>(number - 24)] + i;
        int code = id;
        if (EditHeldSteps(value, code, out, -1))
            return code;
        if (number == 26 || number == 27)
        {
            // The sends move on their fader's curve.
            const float current = std::pow(Value(id) >= 0.0f ? std::fmin(Value(id), 1.0f) : 0.0f, 10.0f / 3.0f);
            out = std::pow(std::clamp(current + EncoderAmount(value), 0.0f, 1.0f), 0.3f);
            return id;
        }
        return MoveBy(id, EncoderAmount(value), out, relative, false);
    }
    int code = 0;
    switch (number)
    {
    case 30:
        out = value - 64.0f;
        return Id::kJog;
    case 31:
        return MoveBy(kParamMasterVolume, EncoderAmount(value), out, relative, false);
    case 32:
        return MoveBy(Id::kPressure, (value - 64.0f) / 254.0f, out, relative, false);
    case 33:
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
        if (!IsOn(kParamStripGate))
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
    if (note == kButtonNote)
        return MapButton(press, velocity, velocity);
    if (note == kTouchNoteA || note == kTouchNoteB)
    {
        if (press)
        {
            const float position = static_cast<float>(velocity) / 127.0f;
            SetTouch(note == kTouchNoteA, note == kTouchNoteA ? position : 1.0f - position);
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
    return kDrop;
}

int KeltoHWItemMapping::MapButton(bool press, int button, int& velocity)
{
    if (button >= 0 && button < 16)
        return Id::kStepButtons;
    if (button >= 16 && button < 32)
        return Id::kFirstPattern + button - 16;
    if (button >= 32 && button < 36)
        return Id::kFirstBank + button - 32;
    switch (button)
    {
    case 36:
    case 37:
        return FollowModePair(button, press, velocity);
    case 38:
        if (press)
        {
            const std::int64_t now = Now();
            const bool twice = now - m_lastSelectPress < kDoublePressMs;
            m_lastSelectPress = now;
            if (twice)
                return Id::kEditorToggle;
        }
        return Id::kPadMode;
    case 39:
    case 40:
        return Id::kPadMode;
    case 41:
    case 42:
    case 43:
        velocity = button - 41;
        return Id::kPerformanceMode;
    case 44:
        return Id::kShowInstruments;
    case 45:
        return Id::kSongMode;
    case 46:
        return Id::kLoopMode;
    case 47:
        return Id::kAccentMode;
    case 48:
        velocity = PadMode() == 1 ? 2 : 1;
        return Id::kSubMode;
    case 49:
        if (!press)
            return kDrop;
        if (PadMode() != 1)
            return Id::kMomentary2;
        ToggleDirectly(Id::kMetronome);
        return kDrop;
    case 50:
        return Id::kPlay;
    case 51:
        return Id::kStop;
    case 52:
        return RecordButton(press);
    case 53:
        return Id::kMomentary1;
    case 54:
        if (AnyHeldSteps())
        {
            int code = kNudge;
            float lane = 0.0f;
            if (press)
                EditHeldSteps(0.0f, code, lane, -1);
            return kDrop;
        }
        return Id::kLoopMoveMode;
    default:
        return kDrop;
    }
}

int KeltoHWItemMapping::MapAftertouch(const juce::MidiMessage& message, int& pressure)
{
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
        return MoveBy(kParamMasterVolume, EncoderAmount(value), out, relative, true);
    case 48:
        if (PadMode() == 1)
            return MoveBy(Id::kPressure, EncoderAmount(value), out, relative, true);
        return MoveTempo(value, out, relative, true);
    case 49:
    case 50:
        if (IsOn(Id::kFirstInstrumentPerformance) || IsOn(Id::kFirstInstrumentPerformance + 1) ||
            IsOn(Id::kFirstInstrumentPerformance + 2))
        {
            // The instrument performance modes put the two encoders on a pair of the
            // instrument's parameters.
            int first = 0;
            int second = 0;
            switch (IntValue(Id::kPerformanceMode))
            {
            case 3: first = Id::kFirstCutoff; second = Id::kFirstResonance; break;
            case 4: first = Id::kFirstSend1; second = Id::kFirstSend2; break;
            case 5: first = Id::kFirstVolume; second = Id::kFirstPan; break;
            default: return kDrop;
            }
            if (i < 0)
                return kDrop;
            return MoveBy((number == 49 ? first : second) + i, EncoderAmount(value), out, relative, true);
        }
        [[fallthrough]];
    case 51:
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
        return Id::kJog;
    case 58:
    case 59:
        if (!IsOn(kParamStripGate))
            return kDrop;
        return TouchStrip(number == 59, value, out);
    default:
        return kDrop;
    }
}

int KeltoLEItemMapping::MapNote(std::uint8_t status, int& note, int& velocity)
{
    if (note < 0 || note >= kHeldNotes)
        return kDrop;
    // The LE edition releases with a silent note-on.
    const bool press = IsPress(status) && velocity > 0;
    m_held[static_cast<std::size_t>(note)] = press;
    if (note < 16)
    {
        const int stepMode = IntValue(kParamStepMode);
        if (PadMode() == 1 || stepMode == 0 || stepMode == 3 || stepMode == 4)
        {
            velocity = note;
            return Id::kStepButtons;
        }
        if (stepMode == 1)
            return note < 4 ? Id::kFirstBank + note : kDrop;
        if (stepMode == 2)
            return Id::kFirstPattern + note;
        return kDrop;
    }
    if (note >= 16 && note < 20)
    {
        if (!press)
            return kDrop;
        bool othersHeld = true;
        for (int other = 16; other < 20; ++other)
            othersHeld = othersHeld && (other == note || m_held[static_cast<std::size_t>(other)]);
        if (othersHeld)
            return Id::kSongMode;
        velocity = note;
        return Id::kStepMode;
    }
    if (note >= 30 && note < 36)
    {
        velocity = note - 30;
        return Id::kPerformanceMode;
    }
    if (note >= kFirstPadNote && note < kFirstPadNote + kPadCount)
        return MapPadNote(status, note - kFirstPadNote, note, velocity);
    switch (note)
    {
    case 20:
        if (press)
            m_lastSelectPress = Now();
        velocity = 38;
        return Id::kPadMode;
    case 21:
        return Id::kShowInstruments;
    case 22:
        velocity = 40;
        return Id::kPadMode;
    case 23:
        velocity = 39;
        return Id::kPadMode;
    case 24:
        return RecordButton(press);
    case 25:
        return Id::kStop;
    case 26:
        return Id::kPlay;
    case 27:
        return Id::kLoopMode;
    case 28:
        velocity = 2;
        return Id::kSubMode;
    case 29:
        velocity = 1;
        return Id::kSubMode;
    case 36:
    case 37:
        return FollowModePair(note, press, velocity);
    case 38:
    case 39:
    case 40:
        velocity = 40 - note;
        return Id::kReleaseVelocity;
    case 55:
        if (!press)
            return kDrop;
        if (AnyHeldSteps())
        {
            int code = kNudge;
            float lane = 0.0f;
            // The nudge goes back to the centre and the edit is announced at once.
            if (EditHeldSteps(0.0f, code, lane, -1) && code >= 0)
                Post(1, code, lane, 5);
            return kDrop;
        }
        return Id::kLoopMoveMode;
    case 56:
        return Id::kMomentary1;
    case 57:
        TouchGate(press);
        return kDrop;
    default:
        return kDrop;
    }
}

int KeltoLEItemMapping::MapAftertouch(const juce::MidiMessage& message, int& pressure)
{
    return MapPadPressure(message.getNoteNumber() - kFirstPadNote, pressure);
}

} // namespace Morvane::Kelto
