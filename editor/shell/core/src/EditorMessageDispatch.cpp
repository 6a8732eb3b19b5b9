/*
 * Turns numbered GUI messages with raw records into edits of patterns, pads, effects, samples and
 * exports. OnGuiMessage passes a record to Route, which picks the message type by its kind;
 * Deliver decodes it and calls the On overload for that type. The overloads check the indices they
 * were sent, then act through the GUI interface's parameters, the DispatchActions object or the
 * pattern store. Moves, copies, swaps and resets first ask the user, then run in ApplyMoveCopySwap
 * and ApplyReset, which check indices again because they do not rely on the dialog step. Sample
 * drops also write attributes of the current kit, when there is one.
 */
#include "editor/shell/core/EditorMessageDispatch.h"

#include "editor/shell/core/EditorIndices.h"
#include "editor/shell/look/Alerts.h"

#include "base/messages/EditorMessages.h"
#include "base/core/Log.h"
#include "base/messages/TQGuiInterface.h"
#include "base/messages/TQMessage.h"
#include "interface/PatternRecord.h"
#include "interface/ParameterIds.h"
#include "model/ZRKPatternRecallInfoReader.h"
#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetManager.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace Morvane::Kelto {

namespace {

using Kind = EditorIndexKind;

constexpr int kSendToEngine = TQGuiInterface::kSendToEngine;
// RefreshControlParameter is called with types 0 to 37 when a whole pad is refreshed.
constexpr int kPadControlTypes = 38;

// The move, copy or swap's operations and what they move.
constexpr int kMove = 1;
constexpr int kCopy = 2;
constexpr int kSwap = 3;
// These numbers arrive as plain integers in the message's kind field, so renumbering them would
// change what a sender's request does. Patterns and step patterns are handled alike throughout.
enum MoveKind
{
    kPatterns = 0,
    kBanks = 1,
    kInstruments = 2,
    kSequencerParts = 3,
    kInsertEffects = 4,
    kTracks = 5,
    kStepPatterns = 6,
};
// Four parts of 16 steps: part p covers the steps from 16 * p up to 16 * p + 15, counted from
// zero.
constexpr int kStepsPerPart = 16;
constexpr int kPartCount = 4;
constexpr int kInsertEffectSlots = 2;

// The resets, in the order of their texts.
enum ResetKind
{
    // The value is also the index into kResetTexts, so a new reset needs its text at the same
    // position.
    kResetPattern = 0,
    kResetPatternMotion = 1,
    kResetTrack = 2,
    kResetTrackMotion = 3,
    kResetLane = 4,
};
const char* const kResetTexts[] = { "Reset pattern", "Reset pattern automations", "Reset track",
                                    "Reset track automations", "Reset current automation" };

// The pad parameters a sample-kit import resets (the six assignable knobs of the first
// instrument) and their values; then the six assigned controls' names.
constexpr ParamId kKitResetRuns[] = { ParamId::Instrument1Param1, ParamId::Instrument1Param2, ParamId::Instrument1Param3,
                                      ParamId::Instrument1Param4, ParamId::Instrument1Param5, ParamId::Instrument1Param6 };
// Paired by index with kKitResetRuns: the third knob, for instance, gets 1.0 and the first 0.5.
// The two arrays must keep the same length and order.
constexpr float kKitResetValues[] = { 0.5f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f };
const char* const kKitAssignments[] = { "Pitch", "Attack", "Decay", "Freq Shift", "Shift Rate", "Shift Range" };

// The values a sample pack's file names take.
constexpr int kPackValues = 128;

// The routing byte of a routed pad.
constexpr int kRoutedValue = 4;

// JUCE compares extensions without regard to case, so "KICK.WAV" passes too. Only the name is
// looked at, not the content.
bool IsSampleFileName(const juce::File& file)
{
    return file.hasFileExtension(".wav") || file.hasFileExtension(".aif") || file.hasFileExtension(".aiff");
}

// A path a message names: only absolute ones are files at all.
std::optional<juce::File> FileOf(const juce::String& path)
{
    // juce::File expects an absolute path and asserts in debug builds on a relative one, so the
    // text is tested before a File is made from it.
    if (path.isEmpty() || !juce::File::isAbsolutePath(path))
        return std::nullopt;
    return juce::File(path);
}

// Returns void so that a handler can write "return Refused(...)" and leave in one statement. The
// message is dropped after the log entry; the sender is told nothing.
void Refused(GuiMessageKind kind, const char* why)
{
    MORVANE_LOG("gui", kLogError, "GUI message ", ToInt(kind), " ignored: ", why, " EditorMessageDispatch::OnGuiMessage");
}

// Keeps the low 16 bits and reads them as signed: 65535 becomes -1 and 65536 becomes 0. Going
// through unsigned types keeps the masking well defined for negative input.
std::int16_t Low16(std::int32_t value)
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(value) & 0xFFFFu));
}

// Gives 0 to 255 whatever the upper bits hold: 261 becomes 5 and -1 becomes 255. A pad number
// taken this way still has to pass the index check.
int LowByte(std::int32_t value)
{
    return static_cast<int>(static_cast<std::uint32_t>(value) & 0xFFu);
}

// --- the pattern store's blocks ---

void SwapPatternBytes(PatternRecord& a, PatternRecord& b)
{
    // The header fields and the step grid change places, field by field; a field added to the
    // record must be added here and in CopyPatternBytes to travel with the pattern.
    std::swap(a.resolution, b.resolution);
    std::swap(a.length, b.length);
    std::swap(a.numerator, b.numerator);
    std::swap(a.denominator, b.denominator);
    std::swap_ranges(&a.tracks[0][0], &a.tracks[0][0] + kPatternTracks * kPatternSteps, &b.tracks[0][0]);
}

void CopyPatternBytes(const PatternRecord& from, PatternRecord& to)
{
    to.resolution = from.resolution;
    to.length = from.length;
    to.numerator = from.numerator;
    to.denominator = from.denominator;
    // The step grid is copied as one run of kPatternTracks * kPatternSteps elements, which relies
    // on the rows lying one after another in the array.
    std::copy_n(&from.tracks[0][0], kPatternTracks * kPatternSteps, &to.tracks[0][0]);
}

// One pattern against another: swap, copy or move (copy, then the source made new).
void ApplyToPatterns(ZRKPatternRecallInfoReader& store, int operation, int bankA, int patternA, int bankB,
                     int patternB)
{
    PatternRecord* a = store.GetPattern(bankA, patternA);
    PatternRecord* b = store.GetPattern(bankB, patternB);
    // An invalid address gives nothing to work on. The same record on both sides must stop here as
    // well: a move would copy it onto itself and then reset it, losing the pattern.
    if (a == nullptr || b == nullptr || a == b)
        return;
    if (operation == kSwap)
    {
        SwapPatternBytes(*a, *b);
        return;
    }
    // Copy and move share this step; the source may be reset only after its content has reached
    // the destination.
    CopyPatternBytes(*a, *b);
    if (operation == kMove)
        store.ResetPattern(bankA, patternA, true);
}

// Steps [first, first + count) of one track against another's of the same pattern.
void ApplyToSteps(ZRKPatternRecallInfoReader& store, int operation, int bank, int pattern, int trackA, int firstA,
                  int trackB, int firstB, int count)
{
    // The caller must keep first + count within the track for both ranges, as no bounds are
    // checked here. It must also not pass the same range twice with a move, since the steps would
    // be copied onto themselves and then reset.
    PatternRecord* record = store.GetPattern(bank, pattern);
    if (record == nullptr)
        return;
    for (int i = 0; i < count; ++i)
    {
        PatternStep& a = record->tracks[trackA][firstA + i];
        PatternStep& b = record->tracks[trackB][firstB + i];
        if (operation == kSwap)
            std::swap(a, b);
        else
            b = a;
    }
    // The source steps are cleared in a second pass, once the whole range has been copied.
    if (operation == kMove)
        for (int i = 0; i < count; ++i)
            store.ResetStepAt(bank, pattern, trackA, firstA + i);
}

} // namespace

// The GUI interface and the actions are held by reference and must outlive this object. The
// pattern store may be null: pattern edits are then skipped, while the other messages still work.
EditorMessageDispatch::EditorMessageDispatch(TQGuiInterface& gui, DispatchActions& actions,
                                             ZRKPatternRecallInfoReader* patterns)
    : m_gui(gui), m_actions(actions), m_patterns(patterns)
{
}

// Read again for each question, so a change of the setting takes effect at the next one.
bool EditorMessageDispatch::DialogsAllowed()
{
    return m_gui.GetParameterValue(ParamId::AlertsEnabled) != 0.0f;
}

// Null when there is no current preset or when it is of another type; callers test for it before
// touching the kit.
ZRKPreset* EditorMessageDispatch::CurrentKit()
{
    return dynamic_cast<ZRKPreset*>(m_gui.GetCurrentPreset());
}

void EditorMessageDispatch::SendReloadTracks(int track)
{
    SendEditorMessage(m_gui, ReloadTracksMessage { track }, false);
}

// An empty result has already been logged under the message's kind, so callers simply do nothing
// with it.
std::optional<int> EditorMessageDispatch::Pad(GuiMessageKind kind, int value)
{
    auto index = EditorIndex(Kind::kPad, value);
    if (!index)
        Refused(kind, "no such pad");
    return index;
}

// Decodes the record as the given message type and lets overload resolution choose the handler. A
// record with too few integers is logged; any other decoding fault drops the message silently.
template <class Message>
void EditorMessageDispatch::Deliver(const TQGuiMessage* record)
{
    const Decoded<Message> message = Message::Decode(record);
    if (message)
        On(*message);
    else if (message.Fault() == DecodeFault::kTooFewIntegers)
        Refused(Message::kKind, "too few integers");
}

// Folds over the list of message types at compile time. The comma expression turns Deliver's void
// result into true, so the || chain stops at the first type whose kind matches, even if its record
// was refused. To handle a new message, add its type to the list and write an On overload for it.
template <class... Messages>
void EditorMessageDispatch::Route(MessageList<Messages...>, int kind, const TQGuiMessage* record)
{
    // The kinds heard and left to the views match none.
    (void)((kind == ToInt(Messages::kKind) && (Deliver<Messages>(record), true)) || ...);
}

void EditorMessageDispatch::OnGuiMessage(int kind, TQGuiMessage* message)
{
    Route(EditorHandledMessages {}, kind, message);
}

// ---- patterns, pads and effects ----

void EditorMessageDispatch::On(const ChoosePatternMessage& message)
{
    const auto pattern = EditorIndex(Kind::kPattern, message.pattern);
    const auto bank = EditorIndex(Kind::kBank, message.bank);
    if (!pattern || !bank)
        return Refused(message.kKind, "no such pattern");
    const float copyMode = m_gui.GetParameterValue(ParamId::CopyMode);
    // In copy modes 1 and 2 the queued bank is left as it is, and only the queued pattern below is
    // written.
    if (copyMode != 1.0f && copyMode != 2.0f)
        m_gui.SetParameterValue(ParamId::QueuedBank, static_cast<float>(*bank), kSendToEngine);
    m_gui.SetParameterValue(ParamId::QueuedPattern, static_cast<float>(*pattern), kSendToEngine);
}

void EditorMessageDispatch::On(const LoadSampleMessage& message)
{
    // The undo action reads the request as it travels.
    m_actions.PerformSampleLoad(*message.Encode());
}

void EditorMessageDispatch::On(const SamplePackFolderMessage& message)
{
    const auto pad = Pad(message.kKind, message.pad);
    // A path that is not an existing folder is ignored without a log entry; only a bad pad number
    // is reported.
    if (pad && message.folder.isDirectory())
        LoadSamplePack(message.folder, *pad);
}

void EditorMessageDispatch::On(const PlayPadMessage& message)
{
    if (const auto pad = Pad(message.kKind, LowByte(message.pad)))
        m_actions.TriggerPad(*pad, LowByte(message.velocity));
}

void EditorMessageDispatch::On(const PadPressureMessage& message)
{
    if (const auto pad = Pad(message.kKind, LowByte(message.pad)))
        m_actions.SendPadPressure(*pad, LowByte(message.pressure));
}

void EditorMessageDispatch::On(const ReleasePadMessage& message)
{
    if (const auto pad = Pad(message.kKind, LowByte(message.pad)))
        m_actions.ReleasePad(*pad);
}

void EditorMessageDispatch::On(const RefreshLongestSampleMessage& message)
{
    if (const auto pad = Pad(message.kKind, LowByte(message.pad)))
        m_actions.RefreshLongestSample(*pad);
}

void EditorMessageDispatch::On(const EffectParameterMessage& message)
{
    // Program, slot and parameter are cut to a byte and the value to a signed 16-bit number.
    // Module parameters differ: there only the value is cut.
    m_actions.WriteEffectParameter(LowByte(message.program), LowByte(message.slot), LowByte(message.parameter),
                                   Low16(message.value));
}

void EditorMessageDispatch::On(const ModuleParameterMessage& message)
{
    m_actions.WriteModuleParameter(message.program, message.position, message.parameter, Low16(message.value));
}

void EditorMessageDispatch::On(const LoadInstrumentMessage& message)
{
    const auto pad = Pad(message.kKind, message.pad);
    const auto slot = EditorIndex(Kind::kPad, message.slot);
    // Both numbers are checked as pads before loading; note that the slot comes before the pad in
    // the call.
    if (pad && slot)
        m_actions.LoadInstrumentFromSource(message.source, *slot, *pad);
}

void EditorMessageDispatch::On(const MotionMenuMessage& message)
{
    // Checked before a ParamId is made from the number, for every action, although only action 0
    // has an effect.
    if (message.parameterId < 0 || message.parameterId >= ParamId::kCount)
        return Refused(message.kKind, "no such parameter");
    // The message carries the state before the click, so the new state is its opposite: wasOn 0
    // turns the control on, any other value turns it off.
    if (message.action == 0)
        m_actions.SetControlState(ParamId{message.parameterId}, message.wasOn == 0);
}

void EditorMessageDispatch::On(const StatusTextMessage& message)
{
    m_actions.SendTextCommand(message.text);
}

void EditorMessageDispatch::On(const AudioExportMessage& message)
{
    // A message without a file is the request to stop a running export, so its bank and pattern
    // are not looked at.
    if (!message.file)
    {
        m_actions.StopAudioExport();
        return;
    }
    const auto bank = EditorIndex(Kind::kBank, message.bank);
    const auto pattern = EditorIndex(Kind::kPattern, message.pattern);
    if (!bank || !pattern)
        return Refused(message.kKind, "no such pattern");
    m_actions.StartAudioExport(*message.file, *bank, *pattern);
}

void EditorMessageDispatch::On(const EffectSlotMessage& message)
{
    const int part = message.part;
    int slot = message.slot;
    if (part < 0)
        return Refused(message.kKind, "no such part");
    // A part below kPads addresses its own program, counted from one: part 0 becomes program 1.
    // Parts 16 and 17 stay on program 0 with the slot moved up by two, so slot 1 becomes 3. Other
    // parts use program 0 and the slot as sent.
    int program = 0;
    if (part < kPads)
        program = part + 1;
    else if (part == 16 || part == 17)
        slot += 2;
    m_actions.ChangeEffectSlot(program, slot, Low16(message.effectKind));
    m_actions.RefreshContent();
}

void EditorMessageDispatch::On(const PadRoutingMessage& message)
{
    const auto pad = Pad(message.kKind, message.pad);
    if (!pad)
        return;
    // The pad's present routing byte decides first: if it is 4 the connection is added, whatever
    // mode the message carries. The message's mode matters only when the byte is something else,
    // and then a 4 there removes the connection. The notification follows in either case.
    if (m_actions.GetPadRoutingByte(*pad) == kRoutedValue)
        m_actions.AddPadRoutingConnection(*pad);
    else if (message.mode == kRoutedValue)
        m_actions.RemovePadRoutingConnection(*pad);
    m_actions.NotifyPadRouting(*pad, message.mode);
}

// ---- move, copy, swap ----

void EditorMessageDispatch::On(const MoveCopySwapMessage& message)
{
    const int operation = message.operation;
    const int kind = message.kind;
    const int source = message.source;
    const int destination = message.destination;
    // Doubles as the check of the operation: a number that is none of the three leaves the word
    // null and the message is dropped.
    const char* word = operation == kMove ? "Move" : operation == kCopy ? "Copy" : operation == kSwap ? "Swap" : nullptr;
    if (word == nullptr)
        return;
    // Both ends must name an item of the kind; an item onto itself changes nothing.
    const auto valid = [&](int index) {
        switch (kind)
        {
            case kPatterns:
            case kStepPatterns: return EditorIndex(Kind::kPattern, index).has_value();
            case kBanks: return EditorIndex(Kind::kBank, index).has_value();
            case kInstruments: return EditorIndex(Kind::kPad, index).has_value();
            case kSequencerParts: return index >= 0 && index < kPartCount;
            case kInsertEffects: return index >= 0 && index < kInsertEffectSlots;
            case kTracks: return EditorIndex(Kind::kTrack, index).has_value();
            default: return false;
        }
    };
    // The labels below depend on this check, as they turn the indices into letters, names and
    // ranges without testing them again.
    if (!valid(source) || !valid(destination))
        return Refused(message.kKind, "no such item");
    if (source == destination)
        return;

    juce::String label;
    juce::String sourceText;
    juce::String destinationText;
    const auto number = [](int index) { return juce::String(index + 1); };
    switch (kind)
    {
        case kBanks:
            label = " banks ";
            sourceText = juce::String::charToString(static_cast<juce::juce_wchar>('A' + source));
            destinationText = juce::String::charToString(static_cast<juce::juce_wchar>('A' + destination));
            break;
        case kInstruments:
        {
            label = " instruments ";
            ZRKPreset* kit = CurrentKit();
            // Without a kit the instruments are named by number, counted from one: index 0 is
            // shown as "1".
            sourceText = kit != nullptr ? ZRKPresetManager::GetDrumName(*kit, source) : number(source);
            destinationText = kit != nullptr ? ZRKPresetManager::GetDrumName(*kit, destination) : number(destination);
            break;
        }
        case kSequencerParts:
        {
            label = " sequencer parts ";
            const auto range = [](int part) {
                // Steps are shown counted from one: part 0 reads "1-16" and part 2 reads "33-48".
                return juce::String(kStepsPerPart * part + 1) + "-" + juce::String(kStepsPerPart * part + kStepsPerPart);
            };
            sourceText = range(source);
            destinationText = range(destination);
            break;
        }
        case kInsertEffects:
            label = " insert FXs ";
            sourceText = number(source);
            destinationText = number(destination);
            break;
        case kTracks:
            label = " sequencer tracks ";
            sourceText = number(source);
            destinationText = number(destination);
            break;
        default:
        {
            label = " patterns ";
            // Patterns are named with the current bank's letter, for example "A1" for the first
            // pattern of the first bank, so the question cannot be worded without a valid bank.
            const auto bank = EditorIndexFromValue(Kind::kBank, m_gui.GetParameterValue(ParamId::Bank));
            if (!bank)
                return Refused(message.kKind, "no current bank");
            const juce::String letter = juce::String::charToString(static_cast<juce::juce_wchar>('A' + *bank));
            sourceText = letter + number(source);
            destinationText = letter + number(destination);
            break;
        }
    }
    const juce::String title = juce::String(word) + label;
    // For a copy of the first bank to the second this reads "copy banks A to B ?" after the
    // opening line; a swap joins the two names with "and".
    const juce::String question = "Are you sure you want to\n" + title.toLowerCase() + sourceText +
                                  (operation == kSwap ? " and " : " to ") + destinationText + " ?\n";
    if (!ShowAlertOkCancel(juce::MessageBoxIconType::NoIcon, title, question, DialogsAllowed()))
        return;
    ApplyMoveCopySwap(operation, kind, source, destination);
    m_actions.RefreshContent();
}

void EditorMessageDispatch::ApplyMoveCopySwap(int operation, int kind, int source, int destination)
{
    if (operation != kMove && operation != kCopy && operation != kSwap)
        return;
    // Handled before the store is tested, because instruments are not kept in the pattern store
    // and can be moved without one.
    if (kind == kInstruments)
    {
        m_actions.MoveCopySwapInstruments(operation, source, destination);
        return;
    }
    if (m_patterns == nullptr)
        return;
    ZRKPatternRecallInfoReader& store = *m_patterns;
    // Read as optional values and tested per kind: patterns need the current bank, parts and
    // tracks need the bank and the pattern, whole banks need neither.
    const auto bank = EditorIndexFromValue(Kind::kBank, m_gui.GetParameterValue(ParamId::Bank));
    const auto pattern = EditorIndexFromValue(Kind::kPattern, m_gui.GetParameterValue(ParamId::Pattern));
    switch (kind)
    {
        case kPatterns:
        case kStepPatterns:
            if (bank && EditorIndex(Kind::kPattern, source) && EditorIndex(Kind::kPattern, destination))
                ApplyToPatterns(store, operation, *bank, source, *bank, destination);
            return;
        case kBanks:
            // A bank is handled as its patterns one by one, each against the pattern at the same
            // position in the other bank.
            if (EditorIndex(Kind::kBank, source) && EditorIndex(Kind::kBank, destination))
                for (int p = 0; p < kPatternsPerBank; ++p)
                    ApplyToPatterns(store, operation, source, p, destination, p);
            return;
        case kSequencerParts:
            // The part moves on every track at once, and each track's steps stay on that track.
            // Moving part 1 to part 3 takes steps 16 to 31 to steps 48 to 63, counted from zero.
            if (bank && pattern && source >= 0 && source < kPartCount && destination >= 0 &&
                destination < kPartCount)
                for (int track = 0; track < kPatternTracks; ++track)
                    ApplyToSteps(store, operation, *bank, *pattern, track, kStepsPerPart * source, track,
                                 kStepsPerPart * destination, kStepsPerPart);
            return;
        case kTracks:
            if (bank && pattern && EditorIndex(Kind::kTrack, source) && EditorIndex(Kind::kTrack, destination))
                ApplyToSteps(store, operation, *bank, *pattern, source, 0, destination, 0, kPatternSteps);
            return;
        default:
            // Insert effects: nothing is moved.
            return;
    }
}

// ---- resets ----

void EditorMessageDispatch::On(const ResetMessage& message)
{
    const int resetKind = message.resetKind;
    // Tested first because the number indexes kResetTexts below; an unknown reset is dropped
    // without a log entry.
    if (resetKind < 0 || resetKind >= static_cast<int>(std::size(kResetTexts)))
        return;
    const auto track = EditorIndex(Kind::kTrack, message.track);
    const auto bank = EditorIndex(Kind::kBank, LowByte(message.bank));
    const auto pattern = EditorIndex(Kind::kPattern, Low16(message.pattern));
    const auto lane = EditorIndex(Kind::kLane, message.lane);
    const bool wholePattern = resetKind == kResetPattern || resetKind == kResetPatternMotion;
    // What must be valid depends on the reset: bank and pattern for all of them, a track unless
    // the whole pattern is meant, and a lane only for a lane reset.
    if (!bank || !pattern || (!wholePattern && !track) || (resetKind == kResetLane && !lane))
        return Refused(message.kKind, "no such pattern, track or lane");
    const juce::String title = juce::String(kResetTexts[resetKind]) + " ?\n";
    if (!ShowAlertOkCancel(juce::MessageBoxIconType::NoIcon, title, "Are you sure you want to " + title,
                           DialogsAllowed()))
        return;
    // The defaults fill in only where this reset does not need the value: a missing track becomes
    // kAllTracks and a missing lane 0.
    ApplyReset(resetKind, track.value_or(kAllTracks), *bank, *pattern, lane.value_or(0));
}

void EditorMessageDispatch::ApplyReset(int resetKind, int track, int bank, int pattern, int lane)
{
    // Track and pad share one number here: after a track reset the same index is used to refresh
    // that pad's controls.
    const auto refreshPad = [this](int pad) {
        for (int type = 0; type < kPadControlTypes; ++type)
            m_actions.RefreshControlParameter(pad, type);
    };
    const auto refreshAll = [&] {
        for (int pad = 0; pad < kPads; ++pad)
            refreshPad(pad);
    };
    // A track that fails the check, such as one standing for all tracks, is acceptable for the
    // whole-pattern resets, so each track reset tests this flag itself and leaves before anything
    // is cleared or reloaded.
    const bool trackValid = EditorIndex(Kind::kTrack, track).has_value();
    if (m_patterns != nullptr)
    {
        ZRKPatternRecallInfoReader& store = *m_patterns;
        switch (resetKind)
        {
            case kResetPattern:
                store.ResetPattern(bank, pattern, false);
                refreshAll();
                break;
            case kResetPatternMotion:
                for (int t = 0; t < kPatternTracks; ++t)
                    store.ClearTrackAutomation(bank, pattern, t);
                refreshAll();
                break;
            case kResetTrack:
                if (!trackValid)
                    return;
                store.ClearTrack(bank, pattern, track);
                refreshPad(track);
                break;
            case kResetTrackMotion:
                if (!trackValid)
                    return;
                store.ClearTrackAutomation(bank, pattern, track);
                refreshPad(track);
                break;
            case kResetLane:
                if (!trackValid)
                    return;
                store.ClearTrackLane(bank, pattern, track, lane);
                // The lane number serves as the control type, so just the one control whose lane
                // was cleared is refreshed.
                m_actions.RefreshControlParameter(track, lane);
                break;
            default:
                return;
        }
    }
    // Sent after the store has changed, so that whoever reloads the tracks reads the new content.
    // It is also sent when there is no store.
    SendReloadTracks(track);
}

// ---- sample drops ----

void EditorMessageDispatch::On(const SampleKitMessage& message)
{
    // Only regular files of the sample kinds are taken.
    juce::StringArray files;
    for (const juce::String& name : message.files)
        if (const auto file = FileOf(name); file && file->existsAsFile() && IsSampleFileName(*file))
            files.add(file->getFullPathName());
    if (files.isEmpty())
        return Refused(message.kKind, "no sample files");
    ZRKPreset* kit = CurrentKit();
    // One pad is reset per accepted file, starting at pad 0: three files touch pads 0 to 2 and
    // leave the others alone. Files beyond the pad count reset nothing, though the full list is
    // still passed to LoadSampleKit.
    for (int p = 0; p < kPads && p < files.size(); ++p)
    {
        for (std::size_t run = 0; run < std::size(kKitResetRuns); ++run)
        {
            // Relies on each knob's ids running consecutively over the pads, so that adding p to
            // the first instrument's id gives the same knob of pad p.
            const ParamId id = kKitResetRuns[run] + p;
            // A flag word of 0 carries no request to the engine.
            m_gui.SetParameterValue(id, kKitResetValues[run], 0);
            m_gui.PostParameterValue(id, kKitResetValues[run], false);
        }
        if (kit != nullptr)
            for (std::size_t i = 0; i < std::size(kKitAssignments); ++i)
                kit->SetInstrumentAttribute(p, "AssignParameter_" + juce::String(static_cast<int>(i)),
                                            kKitAssignments[i], false);
    }
    m_actions.LoadSampleKit(files);
    m_actions.RefreshContent();
}

void EditorMessageDispatch::LoadSamplePack(const juce::File& folder, int pad)
{
    // Repeats the message handler's checks, so the function holds them for any caller.
    if (!EditorIndex(Kind::kPad, pad) || !folder.isDirectory())
        return;
    ZRKPreset* kit = CurrentKit();
    if (kit != nullptr)
    {
        kit->SetInstrumentAttribute(pad, "ROOT_PATH", folder.getFullPathName(), true);
        kit->SetInstrumentAttribute(pad, "SAMPLE_PACKED", "False", true);
    }
    // A count is a parameter any host may set: held to the values a file name can carry.
    const auto count = [this](ParamId id) {
        const float value = m_gui.GetParameterValue(id);
        // The fraction is dropped and the result held to 0 to 128: 2.9 counts as 2, 200 as 128,
        // and NaN or infinity as 0. A count of 0 makes the loops below load nothing.
        return std::isfinite(value) ? std::clamp(static_cast<int>(value), 0, kPackValues) : 0;
    };
    const int countA = count(ParamId::FirstParamValueCount1 + pad);
    const int countB = count(ParamId::SecondParamValueCount1 + pad);
    const auto value = [&](const char* key, int index) -> std::optional<int> {
        if (kit == nullptr)
            return std::nullopt;
        const juce::String text = kit->GetInstrumentAttribute(pad, juce::String(key) + "_" + juce::String(index));
        // The attribute is text from the kit, so it must be one to three digits before it is
        // converted: "7" and "007" both give 7, while "128", "-1" and an empty text give no value.
        if (!text.containsOnly("0123456789") || text.isEmpty() || text.length() > 3)
            return std::nullopt;
        const int number = text.getIntValue();
        return number < kPackValues ? std::optional<int>(number) : std::nullopt;
    };
    int longest = 0;
    // Tries every combination of layer, first value and second value; with counts of 4 and 2 that
    // is 8 lookups per layer. Values missing from the kit, or files missing from the folder, skip
    // that combination and not the rest.
    for (int layer = 0; layer < kLayers; ++layer)
        for (int g = 0; g < countA; ++g)
            for (int j = 0; j < countB; ++j)
            {
                const auto a = value("PARAM1_SAMPLE_VAL", g);
                const auto b = value("PARAM2_SAMPLE_VAL", j);
                if (!a || !b)
                    continue;
                const juce::String path = ZRKPresetManager::FindNumberedSampleFile(folder.getFullPathName(), *a, *b, layer);
                const auto file = FileOf(path);
                // The found path is checked again before loading: it must name an existing sample
                // file lying inside the chosen folder, so a result that leads elsewhere is passed
                // over.
                if (!file || !file->existsAsFile() || !file->isAChildOf(folder) || !IsSampleFileName(*file))
                    continue;
                longest = std::max(longest, m_actions.LoadPackSample(pad, layer, *file));
            }
    // Set once, after the loops, from the greatest length any load returned; it is 0 when no
    // sample was loaded.
    m_actions.SetPadSampleLength(pad, longest);
}

} // namespace Morvane::Kelto
