/*
 * Translates typed editor messages to and from the generic GUI records that carry them. Encode
 * writes the fields as integers at fixed positions, with a file or a list of names beside them
 * where the message has one, and Decode reads the same positions back. The two halves of a message
 * must therefore change together. Decode answers with a fault instead of a message when the record
 * is missing, has the wrong class or holds too few integers; surplus integers are ignored. The
 * audio export differs: a record that names no usable file is a valid request to stop.
 */
#include "base/messages/EditorMessages.h"

#include <vector>

namespace Morvane {

namespace {

using Ints = std::vector<std::int32_t>;

// Goes through the vector constructor, which sets m_count to the number of integers but leaves
// both type flags at 0, unlike the records built with a Values argument.
std::unique_ptr<TQGuiMessage> IntsRecord(Ints ints)
{
    return std::make_unique<TQGuiMessage>(std::vector<float> {}, std::move(ints));
}

// The record's integers when it has at least `count` of them.
const Ints* IntsOf(const TQGuiMessage* record, std::size_t count)
{
    // The pointer leads into the record's own vector, so it is good only while the record lives
    // and its integers stay untouched.
    return record != nullptr && record->m_ints.size() >= count ? &record->m_ints : nullptr;
}

// An integer-only message: nothing without a record, refused when too short, else read.
template <class Message, class Read>
Decoded<Message> ReadInts(const TQGuiMessage* record, std::size_t count, Read read)
{
    // Tested apart from the length, because IntsOf answers null for both cases and the two must
    // end in different faults.
    if (record == nullptr)
        return DecodeFault::kOtherRecord;
    const Ints* ints = IntsOf(record, count);
    if (ints == nullptr)
        return DecodeFault::kTooFewIntegers;
    // The reader indexes without checks, so count has to cover the highest position it uses
    // unconditionally.
    return read(*ints);
}

// The names a record carries: either record class that has a list of them.
const juce::StringArray* NamesOf(const TQGuiMessage* record)
{
    // The two classes are siblings under TQGuiMessage, so each needs its own cast. A null record
    // fails both casts and ends in the null result.
    if (const auto* strings = dynamic_cast<const TQGuiMessageWithMultipleString*>(record))
        return &strings->m_strings;
    if (const auto* files = dynamic_cast<const TQGuiMessageWithMultipleFilename*>(record))
        return &files->m_fileNames;
    return nullptr;
}

} // namespace

std::unique_ptr<TQGuiMessage> ReloadTracksMessage::Encode() const
{
    return IntsRecord({ track });
}

Decoded<ReloadTracksMessage> ReloadTracksMessage::Decode(const TQGuiMessage* record)
{
    return ReadInts<ReloadTracksMessage>(record, 1, [](const Ints& i) { return ReloadTracksMessage { i[0] }; });
}

std::unique_ptr<TQGuiMessage> ChoosePatternMessage::Encode() const
{
    // Pattern goes before bank here and in CurrentPatternMessage; AudioExportMessage writes bank
    // first.
    return IntsRecord({ pattern, bank });
}

Decoded<ChoosePatternMessage> ChoosePatternMessage::Decode(const TQGuiMessage* record)
{
    return ReadInts<ChoosePatternMessage>(record, 2, [](const Ints& i) { return ChoosePatternMessage { i[0], i[1] }; });
}

std::unique_ptr<TQGuiMessage> CurrentPatternMessage::Encode() const
{
    return IntsRecord({ pattern, bank });
}

Decoded<CurrentPatternMessage> CurrentPatternMessage::Decode(const TQGuiMessage* record)
{
    return ReadInts<CurrentPatternMessage>(record, 2, [](const Ints& i) { return CurrentPatternMessage { i[0], i[1] }; });
}

std::unique_ptr<TQGuiMessageWithFile> LoadSampleMessage::Encode() const
{
    // The flags travel as 1 or 0 at positions 2 and 3: pad 2, layer 5, false, true becomes 2, 5,
    // 0, 1.
    return std::make_unique<TQGuiMessageWithFile>(Ints { pad, layer, typeChanged ? 1 : 0, load ? 1 : 0 }, file);
}

Decoded<LoadSampleMessage> LoadSampleMessage::Decode(const TQGuiMessage* record)
{
    // The class is checked before the length, so a plain record with four integers is reported as
    // another record, not as a short one.
    const auto* withFile = dynamic_cast<const TQGuiMessageWithFile*>(record);
    if (withFile == nullptr)
        return DecodeFault::kOtherRecord;
    const Ints* ints = IntsOf(record, 4);
    if (ints == nullptr)
        return DecodeFault::kTooFewIntegers;
    const Ints& i = *ints;
    // Any non-zero integer reads as true, not just the 1 that Encode writes.
    return LoadSampleMessage { i[0], i[1], i[2] != 0, i[3] != 0, withFile->m_file };
}

std::unique_ptr<TQGuiMessage> SamplePackFolderMessage::Encode() const
{
    return std::make_unique<TQGuiMessageWithFile>(Ints { pad }, folder);
}

Decoded<SamplePackFolderMessage> SamplePackFolderMessage::Decode(const TQGuiMessage* record)
{
    // The folder exists only in the file record, so a plain record is turned away even when its
    // pad integer is present.
    const auto* withFile = dynamic_cast<const TQGuiMessageWithFile*>(record);
    if (withFile == nullptr)
        return DecodeFault::kOtherRecord;
    const Ints* ints = IntsOf(record, 1);
    if (ints == nullptr)
        return DecodeFault::kTooFewIntegers;
    return SamplePackFolderMessage { (*ints)[0], withFile->m_file };
}

std::unique_ptr<TQGuiMessage> PlayPadMessage::Encode() const
{
    return IntsRecord({ pad, velocity });
}

Decoded<PlayPadMessage> PlayPadMessage::Decode(const TQGuiMessage* record)
{
    return ReadInts<PlayPadMessage>(record, 2, [](const Ints& i) { return PlayPadMessage { i[0], i[1] }; });
}

std::unique_ptr<TQGuiMessage> EffectSlotMessage::Encode() const
{
    return IntsRecord({ part, slot, effectKind });
}

Decoded<EffectSlotMessage> EffectSlotMessage::Decode(const TQGuiMessage* record)
{
    return ReadInts<EffectSlotMessage>(record, 3, [](const Ints& i) { return EffectSlotMessage { i[0], i[1], i[2] }; });
}

std::unique_ptr<TQGuiMessage> EffectParameterMessage::Encode() const
{
    // ModuleParameterMessage has the same shape of four integers, and either Decode accepts the
    // other's record. Nothing in the record tells them apart, so the kind it is sent under must.
    return IntsRecord({ program, slot, parameter, value });
}

Decoded<EffectParameterMessage> EffectParameterMessage::Decode(const TQGuiMessage* record)
{
    return ReadInts<EffectParameterMessage>(
        record, 4, [](const Ints& i) { return EffectParameterMessage { i[0], i[1], i[2], i[3] }; });
}

std::unique_ptr<TQGuiMessage> ModuleParameterMessage::Encode() const
{
    return IntsRecord({ program, position, parameter, value });
}

Decoded<ModuleParameterMessage> ModuleParameterMessage::Decode(const TQGuiMessage* record)
{
    return ReadInts<ModuleParameterMessage>(
        record, 4, [](const Ints& i) { return ModuleParameterMessage { i[0], i[1], i[2], i[3] }; });
}

std::unique_ptr<TQGuiMessage> LoadInstrumentMessage::Encode() const
{
    return IntsRecord({ source, pad, slot });
}

Decoded<LoadInstrumentMessage> LoadInstrumentMessage::Decode(const TQGuiMessage* record)
{
    return ReadInts<LoadInstrumentMessage>(record, 3,
                                           [](const Ints& i) { return LoadInstrumentMessage { i[0], i[1], i[2] }; });
}

std::unique_ptr<TQGuiMessage> MoveCopySwapMessage::Encode() const
{
    // Positions matter beyond Decode, since other readers index these integers directly:
    // operation, kind, source, destination.
    return IntsRecord({ operation, kind, source, destination });
}

Decoded<MoveCopySwapMessage> MoveCopySwapMessage::Decode(const TQGuiMessage* record)
{
    return ReadInts<MoveCopySwapMessage>(record, 4,
                                         [](const Ints& i) { return MoveCopySwapMessage { i[0], i[1], i[2], i[3] }; });
}

std::unique_ptr<TQGuiMessage> ReleasePadMessage::Encode() const
{
    return IntsRecord({ pad });
}

Decoded<ReleasePadMessage> ReleasePadMessage::Decode(const TQGuiMessage* record)
{
    return ReadInts<ReleasePadMessage>(record, 1, [](const Ints& i) { return ReleasePadMessage { i[0] }; });
}

std::unique_ptr<TQGuiMessage> PadPressureMessage::Encode() const
{
    return IntsRecord({ pad, pressure });
}

Decoded<PadPressureMessage> PadPressureMessage::Decode(const TQGuiMessage* record)
{
    return ReadInts<PadPressureMessage>(record, 2, [](const Ints& i) { return PadPressureMessage { i[0], i[1] }; });
}

std::unique_ptr<TQGuiMessageWithMultipleString> SampleKitMessage::Encode() const
{
    // The names are the whole message; the record has no integers and both flags stay 0.
    auto record = std::make_unique<TQGuiMessageWithMultipleString>();
    record->m_strings = files;
    return record;
}

Decoded<SampleKitMessage> SampleKitMessage::Decode(const TQGuiMessage* record)
{
    // Either class with names will do, and an empty list is accepted as a kit of no files.
    const juce::StringArray* names = NamesOf(record);
    if (names == nullptr)
        return DecodeFault::kOtherRecord;
    return SampleKitMessage { *names };
}

std::unique_ptr<TQGuiMessage> ResetMessage::Encode() const
{
    // Without a lane the record is four integers long. Its length is what tells the reader that no
    // lane was given, so kNoLane itself is never written.
    if (lane == kNoLane)
        return IntsRecord({ resetKind, track, bank, pattern });
    return IntsRecord({ resetKind, track, bank, pattern, lane });
}

Decoded<ResetMessage> ResetMessage::Decode(const TQGuiMessage* record)
{
    return ReadInts<ResetMessage>(record, 4, [](const Ints& i) {
        // The fifth integer is optional, hence the minimum of 4 above: 1, 16, 1, 2 gives kNoLane,
        // while 4, 3, 1, 2, 6 gives lane 6.
        return ResetMessage { i[0], i[1], i[2], i[3], i.size() > 4 ? i[4] : kNoLane };
    });
}

std::unique_ptr<TQGuiMessage> MotionMenuMessage::Encode() const
{
    return IntsRecord({ action, parameterId, wasOn });
}

Decoded<MotionMenuMessage> MotionMenuMessage::Decode(const TQGuiMessage* record)
{
    return ReadInts<MotionMenuMessage>(record, 3, [](const Ints& i) { return MotionMenuMessage { i[0], i[1], i[2] }; });
}

std::unique_ptr<TQGuiMessageWithMultipleString> StatusTextMessage::Encode() const
{
    // No progress is passed, so the record's single float takes the default 0.
    return MakeStatusMessage(ToInt(kKind), text);
}

Decoded<StatusTextMessage> StatusTextMessage::Decode(const TQGuiMessage* record)
{
    const auto* strings = dynamic_cast<const TQGuiMessageWithMultipleString*>(record);
    // An empty list counts as another record, since there is no text to show. A list holding one
    // empty string passes and gives an empty text.
    if (strings == nullptr || strings->m_strings.isEmpty())
        return DecodeFault::kOtherRecord;
    return StatusTextMessage { strings->m_strings[0] };
}

std::unique_ptr<TQGuiMessage> AudioExportMessage::Encode() const
{
    // The stop has no record at all, and Decode turns a null record back into a message without a
    // file, so the round trip holds.
    if (!file)
        return nullptr;
    // Decode never reads the trailing 1; it needs just the bank and pattern before it.
    return std::make_unique<TQGuiMessageWithMultipleFilename>(juce::StringArray(file->getFullPathName()),
                                                              Ints { bank, pattern, 1 });
}

Decoded<AudioExportMessage> AudioExportMessage::Decode(const TQGuiMessage* record)
{
    // Only an absolute path names a file at all; anything else asks for the stop.
    const juce::StringArray* names = NamesOf(record);
    // The tests run in this order so that the first name is looked at only once the list is known
    // to exist and have an entry. A stop succeeds as a default message, whatever integers came
    // with it.
    if (names == nullptr || names->isEmpty() || (*names)[0].isEmpty() || !juce::File::isAbsolutePath((*names)[0]))
        return AudioExportMessage {};
    // Reached only with a usable path, so a missing bank or pattern is a fault here and cannot
    // pass for a stop.
    const Ints* ints = IntsOf(record, 2);
    if (ints == nullptr)
        return DecodeFault::kTooFewIntegers;
    return AudioExportMessage { juce::File((*names)[0]), (*ints)[0], (*ints)[1] };
}

std::unique_ptr<TQGuiMessage> PadRoutingMessage::Encode() const
{
    return IntsRecord({ pad, mode });
}

Decoded<PadRoutingMessage> PadRoutingMessage::Decode(const TQGuiMessage* record)
{
    return ReadInts<PadRoutingMessage>(record, 2, [](const Ints& i) { return PadRoutingMessage { i[0], i[1] }; });
}

std::unique_ptr<TQGuiMessage> RefreshLongestSampleMessage::Encode() const
{
    return IntsRecord({ pad });
}

Decoded<RefreshLongestSampleMessage> RefreshLongestSampleMessage::Decode(const TQGuiMessage* record)
{
    return ReadInts<RefreshLongestSampleMessage>(record, 1,
                                                 [](const Ints& i) { return RefreshLongestSampleMessage { i[0] }; });
}

} // namespace Morvane
