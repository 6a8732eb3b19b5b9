/*
 * Checks that editor messages survive the trip through their GUI records, and that unsuitable
 * records end in the right fault. One test encodes and decodes sample messages and compares the
 * raw integers by position. Another feeds the decoders records that are too short, absent or of
 * the wrong class. The last covers the audio export, where a record without a usable file decodes
 * successfully as a stop. The records are built in memory, and the file paths are carried without
 * being opened.
 */
#include "base/messages/EditorMessages.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace Morvane {
namespace {

using Ints = std::vector<std::int32_t>;

// A plain record without a file or names, which also serves as the wrong class for the decoders
// that need either.
std::unique_ptr<TQGuiMessage> IntsRecord(Ints ints)
{
    return std::make_unique<TQGuiMessage>(std::vector<float> {}, std::move(ints));
}

// Encodes and decodes one message. It returns a value, so it uses EXPECT: the fatal ASSERT form
// works only in functions returning void. On a fault it reports the message's kind and returns a
// default message instead of dereferencing a missing result.
template <class Message>
Message RoundTrip(const Message& sent)
{
    const std::unique_ptr<TQGuiMessage> record = sent.Encode();
    const Decoded<Message> read = Message::Decode(record.get());
    EXPECT_TRUE(static_cast<bool>(read)) << ToInt(Message::kKind);
    return read ? *read : Message {};
}

// What a sender writes is what the handler reads, field for field, and the integers sit where
// the views that read the records by position find them.
TEST(EditorMessages, EveryMessageReadsBackWhatItsSenderWrote)
{
    // Built from the temp directory to get an absolute path on the running platform, which the
    // audio export needs to accept it. The file does not have to exist.
    const juce::File file = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("kick.wav");
    const juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory);

    EXPECT_EQ(RoundTrip(ReloadTracksMessage { 3 }), ReloadTracksMessage { 3 });
    EXPECT_EQ(RoundTrip(ChoosePatternMessage { 15, 3 }), (ChoosePatternMessage { 15, 3 }));
    EXPECT_EQ(RoundTrip(CurrentPatternMessage { 11, 1 }), (CurrentPatternMessage { 11, 1 }));
    // The two flags differ, so reading them in swapped order would fail the comparison.
    EXPECT_EQ(RoundTrip(LoadSampleMessage { 2, 5, true, false, file }), (LoadSampleMessage { 2, 5, true, false, file }));
    EXPECT_EQ(RoundTrip(SamplePackFolderMessage { 7, folder }), (SamplePackFolderMessage { 7, folder }));
    // 0x103 is 259, too large for one byte, so a pad narrowed on the way would come back as 3.
    EXPECT_EQ(RoundTrip(PlayPadMessage { 0x103, 127 }), (PlayPadMessage { 0x103, 127 }));
    EXPECT_EQ(RoundTrip(EffectSlotMessage { 17, 1, 30 }), (EffectSlotMessage { 17, 1, 30 }));
    // A negative value has to keep its sign.
    EXPECT_EQ(RoundTrip(EffectParameterMessage { 1, 2, 3, -32768 }), (EffectParameterMessage { 1, 2, 3, -32768 }));
    // 0x12345 needs more than 16 bits, so this fails if the value is cut to a short anywhere.
    EXPECT_EQ(RoundTrip(ModuleParameterMessage { 4, 12, 5, 0x12345 }), (ModuleParameterMessage { 4, 12, 5, 0x12345 }));
    // The source may be negative and must come back as it was sent.
    EXPECT_EQ(RoundTrip(LoadInstrumentMessage { -2, 4, 11 }), (LoadInstrumentMessage { -2, 4, 11 }));
    EXPECT_EQ(RoundTrip(MoveCopySwapMessage { 3, 1, 0, 2 }), (MoveCopySwapMessage { 3, 1, 0, 2 }));
    EXPECT_EQ(RoundTrip(ReleasePadMessage { 15 }), ReleasePadMessage { 15 });
    // 0x1FF is 511, again beyond one byte.
    EXPECT_EQ(RoundTrip(PadPressureMessage { 2, 0x1FF }), (PadPressureMessage { 2, 0x1FF }));
    EXPECT_EQ(RoundTrip(SampleKitMessage { juce::StringArray("/a.wav", "/b.aif") }),
              SampleKitMessage { juce::StringArray("/a.wav", "/b.aif") });
    // With lane 38 the record has five integers; the next case leaves the lane out and must read
    // back from four.
    EXPECT_EQ(RoundTrip(ResetMessage { 4, 3, 2, 5, 38 }), (ResetMessage { 4, 3, 2, 5, 38 }));
    EXPECT_EQ(RoundTrip(ResetMessage { 0, 16, 1, 2 }), (ResetMessage { 0, 16, 1, 2 }));
    EXPECT_EQ(RoundTrip(MotionMenuMessage { 0, 1760, 1 }), (MotionMenuMessage { 0, 1760, 1 }));
    EXPECT_EQ(RoundTrip(StatusTextMessage { "Kit loaded" }), StatusTextMessage { "Kit loaded" });
    EXPECT_EQ(RoundTrip(AudioExportMessage { file, 1, 2 }), (AudioExportMessage { file, 1, 2 }));
    // Encode gives null here and Decode is handed that null, so this covers the stop in both
    // directions.
    EXPECT_EQ(RoundTrip(AudioExportMessage {}), AudioExportMessage {});
    EXPECT_EQ(RoundTrip(PadRoutingMessage { 5, 4 }), (PadRoutingMessage { 5, 4 }));
    EXPECT_EQ(RoundTrip(RefreshLongestSampleMessage { 9 }), RefreshLongestSampleMessage { 9 });

    // The records as the views and the undo action read them.
    EXPECT_EQ(MoveCopySwapMessage({ 2, 5, 1, 7 }).Encode()->m_ints, (Ints { 2, 5, 1, 7 }));
    // Four integers and no placeholder for the lane; the next case shows lane 6 as the fifth. A
    // round trip alone would not notice if Encode and Decode both changed their layout.
    EXPECT_EQ(ResetMessage({ 1, 16, 1, 2 }).Encode()->m_ints, (Ints { 1, 16, 1, 2 }));
    EXPECT_EQ(ResetMessage({ 4, 3, 1, 2, 6 }).Encode()->m_ints, (Ints { 4, 3, 1, 2, 6 }));
    const auto sample = LoadSampleMessage { 2, 5, false, true, file }.Encode();
    // false and true are stored as 0 and 1.
    EXPECT_EQ(sample->m_ints, (Ints { 2, 5, 0, 1 }));
    EXPECT_EQ(sample->m_file, file);
    const auto render = AudioExportMessage { file, 1, 2 }.Encode();
    // Encode returns the base type, so the names can be reached only through a cast. The fatal
    // check that follows keeps a failed cast from being dereferenced.
    const auto* names = dynamic_cast<const TQGuiMessageWithMultipleFilename*>(render.get());
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(names->m_fileNames, juce::StringArray(file.getFullPathName()));
    // Bank 1, pattern 2, then the constant 1 that Encode appends.
    EXPECT_EQ(names->m_ints, (Ints { 1, 2, 1 }));
    EXPECT_FALSE(AudioExportMessage {}.Encode());
    const auto status = StatusTextMessage { "Saving" }.Encode();
    // A status text still carries one float, left at 0.
    EXPECT_EQ(status->m_floats, std::vector<float> { 0.0f });
    EXPECT_EQ(status->m_strings, juce::StringArray("Saving"));
}

// A record one integer short of its message is refused (and the dispatcher says so); no
// record at all, or a plain record where a file is needed, is another record, passed over.
TEST(EditorMessages, ARecordTooShortIsRefusedAndOneOfAnotherClassPassedOver)
{
    // One decoder under test and the number of integers it needs. The decoders return different
    // types, so each is wrapped to answer a Decoded<int> and fit in one table.
    struct Row
    {
        std::string name;
        std::size_t ints;
        std::function<Decoded<int>(const TQGuiMessage*)> decode;
    };
    // Reduces any decoded message to success or its fault. The 0 stands for success alone; the
    // message's fields are not compared here.
    const auto fault = [](auto decoded) -> Decoded<int> {
        if (decoded)
            return 0;
        return decoded.Fault();
    };
    // Messages made of integers alone. Those with files or names need other record classes and are
    // checked one by one after the loop. The count in a row must match the decoder's minimum, so
    // the reset has 4 because its lane is optional.
    const std::vector<Row> rows = {
        { "reload tracks", 1, [&](const TQGuiMessage* r) { return fault(ReloadTracksMessage::Decode(r)); } },
        { "choose pattern", 2, [&](const TQGuiMessage* r) { return fault(ChoosePatternMessage::Decode(r)); } },
        { "current pattern", 2, [&](const TQGuiMessage* r) { return fault(CurrentPatternMessage::Decode(r)); } },
        { "play pad", 2, [&](const TQGuiMessage* r) { return fault(PlayPadMessage::Decode(r)); } },
        { "effect slot", 3, [&](const TQGuiMessage* r) { return fault(EffectSlotMessage::Decode(r)); } },
        { "effect parameter", 4, [&](const TQGuiMessage* r) { return fault(EffectParameterMessage::Decode(r)); } },
        { "module parameter", 4, [&](const TQGuiMessage* r) { return fault(ModuleParameterMessage::Decode(r)); } },
        { "load instrument", 3, [&](const TQGuiMessage* r) { return fault(LoadInstrumentMessage::Decode(r)); } },
        { "move copy swap", 4, [&](const TQGuiMessage* r) { return fault(MoveCopySwapMessage::Decode(r)); } },
        { "release pad", 1, [&](const TQGuiMessage* r) { return fault(ReleasePadMessage::Decode(r)); } },
        { "pad pressure", 2, [&](const TQGuiMessage* r) { return fault(PadPressureMessage::Decode(r)); } },
        { "reset", 4, [&](const TQGuiMessage* r) { return fault(ResetMessage::Decode(r)); } },
        { "motion menu", 3, [&](const TQGuiMessage* r) { return fault(MotionMenuMessage::Decode(r)); } },
        { "pad routing", 2, [&](const TQGuiMessage* r) { return fault(PadRoutingMessage::Decode(r)); } },
        { "longest sample", 1, [&](const TQGuiMessage* r) { return fault(RefreshLongestSampleMessage::Decode(r)); } },
    };
    for (const Row& row : rows)
    {
        // Exactly the minimum has to pass. The parentheses matter: Ints(3, 1) is three ones, while
        // braces would give the two values 3 and 1.
        EXPECT_TRUE(row.decode(IntsRecord(Ints(row.ints, 1)).get())) << row.name;
        // One below the minimum; for the rows that need a single integer this is an empty record.
        const Decoded<int> shorter = row.decode(IntsRecord(Ints(row.ints - 1, 1)).get());
        // Fatal, because the fault is read next and exists only when decoding failed.
        ASSERT_FALSE(shorter) << row.name;
        EXPECT_EQ(shorter.Fault(), DecodeFault::kTooFewIntegers) << row.name;
        const Decoded<int> none = row.decode(nullptr);
        ASSERT_FALSE(none) << row.name;
        EXPECT_EQ(none.Fault(), DecodeFault::kOtherRecord) << row.name;
    }

    const juce::File file("/tmp/x.wav");
    // Four integers are enough for a sample, so the fault can come only from the record's class.
    EXPECT_EQ(LoadSampleMessage::Decode(IntsRecord({ 0, 0, 0, 1 }).get()).Fault(), DecodeFault::kOtherRecord);
    // Here the class is right and the fourth integer is absent.
    EXPECT_EQ(LoadSampleMessage::Decode(std::make_unique<TQGuiMessageWithFile>(Ints { 0, 0, 0 }, file).get()).Fault(),
              DecodeFault::kTooFewIntegers);
    EXPECT_EQ(SamplePackFolderMessage::Decode(IntsRecord({ 3 }).get()).Fault(), DecodeFault::kOtherRecord);
    // The folder is present but the pad is not, so the length is at fault.
    EXPECT_EQ(SamplePackFolderMessage::Decode(std::make_unique<TQGuiMessageWithFile>(Ints {}, file).get()).Fault(),
              DecodeFault::kTooFewIntegers);
    EXPECT_EQ(SampleKitMessage::Decode(IntsRecord({ 1 }).get()).Fault(), DecodeFault::kOtherRecord);
    // The right class with an empty list: without a text it counts as another record, not as a
    // short one.
    EXPECT_EQ(StatusTextMessage::Decode(std::make_unique<TQGuiMessageWithMultipleString>().get()).Fault(),
              DecodeFault::kOtherRecord);
}

// The render's file comes in either record that carries names; no usable file is the stop, and
// a file without its bank and pattern is refused rather than read as a stop.
TEST(EditorMessages, AnAudioExportStartsFromEitherListOfNamesAndStopsWithoutAFile)
{
    const juce::String path = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("out.wav").getFullPathName();
    // The third integer is 0 here and 1 in the next record. Both must decode alike, since that
    // position is not read.
    auto strings = std::make_unique<TQGuiMessageWithMultipleString>(std::vector<float> {}, Ints { 1, 2, 0 });
    strings->m_strings.add(path);
    const auto filenames = std::make_unique<TQGuiMessageWithMultipleFilename>(juce::StringArray(path), Ints { 1, 2, 1 });
    // The casts give both pointers the one element type that the braced list needs.
    for (const TQGuiMessage* record : { static_cast<const TQGuiMessage*>(strings.get()),
                                        static_cast<const TQGuiMessage*>(filenames.get()) })
    {
        const auto read = AudioExportMessage::Decode(record);
        ASSERT_TRUE(read);
        // Success alone is not enough, as a stop also succeeds; the file has to be there before it
        // is dereferenced.
        ASSERT_TRUE(read->file.has_value());
        EXPECT_EQ(read->file->getFullPathName(), path);
        EXPECT_EQ(read->bank, 1);
        EXPECT_EQ(read->pattern, 2);
    }

    // Bank and pattern are present in this record and the next, so the missing absolute path is
    // the sole reason for the stop.
    const auto relative = std::make_unique<TQGuiMessageWithMultipleFilename>(juce::StringArray("out.wav"), Ints { 1, 2 });
    const auto empty = std::make_unique<TQGuiMessageWithMultipleFilename>(juce::StringArray(), Ints { 1, 2 });
    for (const TQGuiMessage* record : { static_cast<const TQGuiMessage*>(nullptr),
                                        static_cast<const TQGuiMessage*>(relative.get()),
                                        static_cast<const TQGuiMessage*>(empty.get()) })
    {
        const auto read = AudioExportMessage::Decode(record);
        // The stop is a decoded message without a file, not a fault.
        ASSERT_TRUE(read);
        EXPECT_FALSE(read->file.has_value());
    }

    // An absolute path with the bank but no pattern. The path gets it past the stop, and the
    // length check then refuses it.
    const auto cut = std::make_unique<TQGuiMessageWithMultipleFilename>(juce::StringArray(path), Ints { 1 });
    const auto refused = AudioExportMessage::Decode(cut.get());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.Fault(), DecodeFault::kTooFewIntegers);
}

} // namespace
} // namespace Morvane
