/*
 * Pins the word layout of the messages that pass between the kernel, the processor and the editor,
 * then checks that the decoders recover what the encoders wrote. In a message, word 0 is the byte
 * count of what follows, word 1 is a header with the code in its low bits, and the fields come
 * after it. Events are decoded through a view that honours the byte count, while commands are
 * decoded from their header and payload words directly. The last tests feed in counts and headers
 * that do not fit, to fix how the decoders treat them.
 */
#include "engine/plumbing/KernelProtocol.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using namespace Morvane::Kelto;
using Morvane::ParameterChangeFlags;

namespace {

// Lets an expected float stand in a list of integer words by its exact bit pattern; 0.5f becomes
// 0x3F000000.
std::int32_t Bits(float f)
{
    return std::bit_cast<std::int32_t>(f);
}

// The words an encoder writes, up to its byte count (word 0 included).
std::vector<std::int32_t> Encoded(const std::function<void(std::int32_t*)>& encode)
{
    KernelMessage message;
    // The slot is cleared first because a byte count may reach past the last field, and those
    // words are expected to be 0.
    message.Clear();
    encode(message.words);
    // The byte count leaves out word 0 and is rounded up to whole words: 12 bytes give 1 + 15 / 4
    // = 4 words.
    const int words = 1 + (message.ByteCount() + 3) / 4;
    return { message.words, message.words + words };
}

// Copies the words as they stand, the byte count included, so a test can claim more or fewer bytes
// than it supplies. The list must fit within one message.
KernelMessage MessageOf(const std::vector<std::int32_t>& words)
{
    KernelMessage message;
    message.Clear();
    for (std::size_t i = 0; i < words.size(); ++i)
        message.words[i] = words[i];
    return message;
}

// Every layout as the senders wrote it by hand, word by word (a byte count may cover zero
// words after the fields).
TEST(KernelProtocol, EachEncoderWritesTheLayoutTheSendersWrote)
{
    struct Case
    {
        std::string name;
        std::function<void(std::int32_t*)> encode;
        std::vector<std::int32_t> words;
    };
    CopyEvent copy;
    copy.selections = { { { 2, 0 }, { 2, 2 }, { 0, -1 }, { 0, -1 } } };
    // A short event's header is 83 (0x53) with its kind in the next byte, so 0x2853 is kind 40.
    // The parameter command's 0x8C is code 12 plus the payload flag 0x80, with the id in bits 8 to
    // 23 and its flags in the top byte. The pattern edit packs four fields into one word, lowest
    // byte first, and splits the 64-bit address low half first: 0x0000000700000200 becomes 0x200,
    // then 7. The copy's 40 bytes are the header, eight selection words and a zero.
    const Case cases[] = {
        { "parameter command",
          [](std::int32_t* w) { Encode(ParameterCommand { ParamId { 0x1234 }, 0.5f, { .notifyHost = true, .trackUndo = true } }, w); },
          { 8, static_cast<std::int32_t>(0x8Cu | 0x1234u << 8 | 0x12u << 24), Bits(0.5f) } },
        { "parameter value", [](std::int32_t* w) { Encode(ParameterValueEvent { ParamId::Pattern, 3, 0.5f }, w); },
          { 12, static_cast<std::int32_t>(12u | 3141u << 8 | 3u << 24), Bits(0.5f), 0 } },
        { "change start", [](std::int32_t* w) { Encode(ChangeStartEvent { ParamId { 42 }, 0.25f, 0.75f, true }, w); },
          { 24, 83 | (34 << 8), 42, Bits(0.25f), Bits(0.75f), 1, 0 } },
        { "settled", [](std::int32_t* w) { Encode(SettleAnswer { ParamId { 7 }, 0.5f, true }, w); },
          { 16, 83 | (35 << 8), 7, Bits(0.5f), 0 } },
        { "moved on", [](std::int32_t* w) { Encode(SettleAnswer { ParamId { 7 }, 0.5f, false }, w); },
          { 20, 83 | (34 << 8), 7, Bits(0.5f), 0, 0 } },
        { "settle question", [](std::int32_t* w) { Encode(SettleQuestion { ParamId { 3000 }, 0.125f }, w); },
          { 12, static_cast<std::int32_t>(0x80u | 83u | (36u << 8) | (12u << 16)), 3000, Bits(0.125f) } },
        { "controller undo", [](std::int32_t* w) { Encode(ControllerUndoEvent { true }, w); },
          { 12, 83 | (38 << 8), 1, 0 } },
        { "controller redo", [](std::int32_t* w) { Encode(ControllerUndoEvent { false }, w); },
          { 12, 83 | (38 << 8), 0, 0 } },
        { "recording started", [](std::int32_t* w) { EncodeBareShortEvent(KernelShortEvent::RecordingStarted, w); },
          { 8, 83 | (42 << 8), 0 } },
        { "save project", [](std::int32_t* w) { EncodeBareShortEvent(KernelShortEvent::SaveProject, w); },
          { 8, 83 | (43 << 8), 0 } },
        { "parts loaded", [](std::int32_t* w) { EncodePartsEvent(KernelEventCode::PartsLoaded, 0x8001, w); },
          { 8, static_cast<std::int32_t>(0x8001u << 8 | 90u), 0 } },
        { "parts ready", [](std::int32_t* w) { EncodePartsEvent(KernelEventCode::PartsReady, 0xFFFF, w); },
          { 8, static_cast<std::int32_t>(0xFFFFu << 8 | 93u), 0 } },
        // As the display state machine's tests pin them.
        { "erase", [](std::int32_t* w) { Encode(EraseEvent { 1, 2 }, w); }, { 16, 0x2853, 1, 2, 0 } },
        { "copy", [&copy](std::int32_t* w) { Encode(copy, w); }, { 40, 0x2953, 2, 0, 2, 2, 0, -1, 0, -1, 0 } },
        // As the processor's step toggle from a pad writes it: new value in byte 12, old in 13,
        // the store's address at 16.
        { "pattern edit",
          [](std::int32_t* w) { Encode(PatternEditEvent { 1, 2, 3, 4, 5, 6, 100, 0x0000000700000200 }, w); },
          { 28, 0x2753, 1, 2 | 3 << 8 | 4 << 16 | 5 << 24, 100 << 8 | 6, 0x200, 7, 0 } },
    };
    // Comparing whole lists also checks their length, so a wrong byte count fails even where the
    // fields are right.
    for (const Case& c : cases)
        EXPECT_EQ(Encoded(c.encode), c.words) << c.name;

    // The header words the processor and the editor post as they stand.
    EXPECT_EQ(ShortEventWord(KernelShortEvent::ControllerValue), 0x253u);
    EXPECT_EQ(ShortEventWord(KernelShortEvent::DisplayText), 0x353u);
    // A second argument fills bits 16 to 23, here with another event kind as a plain byte, 36.
    EXPECT_EQ(ShortEventWord(KernelShortEvent::DisplayText, ToByte(KernelShortEvent::DisplayLines)),
              (36u << 16) | 0x353u);
    EXPECT_EQ(ShortEventWord(KernelShortEvent::ClockBeat), 0x2E53u);
    // The two extra bytes keep their order: 5 goes to bits 16 to 23 and 2 to bits 24 to 31.
    EXPECT_EQ(ShortEventWord(KernelShortEvent::PatternSelected, 5, 2), 83u | 11u << 8 | 5u << 16 | 2u << 24);
    EXPECT_EQ(ShortRequestWord(ShortRequest::SamplePreview), 83u | (15u << 8));
    // The short form must agree with the general header builder, both with the payload flag set
    // and without it.
    EXPECT_EQ(ShortRequestWord(ShortRequest::ControllerText, 0x34, 0x01, true),
              KernelCommandHeader::Make(CommandCode_GUI_EVENT, true, 3, 0x34, 0x01).Word());
    EXPECT_EQ(ShortRequestWord(ShortRequest::PadPress, 61, 100),
              KernelCommandHeader::Make(CommandCode_GUI_EVENT, false, 31, 61, 100).Word());
}

TEST(KernelProtocol, EachMessageReadsBackWhatWasWritten)
{
    KernelMessage m;
    m.Clear();

    // The value goes across as its bits, so the checks can ask for exact equality. The slot is
    // cleared between most messages to keep words of a longer one from showing through.
    Encode(ParameterValueEvent { ParamId { 5383 }, ParameterValueEvent::kForHost, -2.5f }, m.words);
    const ParameterValueEvent value = DecodeParameterValue(KernelEventView(m));
    EXPECT_EQ(value.id, 5383);
    EXPECT_EQ(value.parties, ParameterValueEvent::kForHost);
    EXPECT_EQ(value.value, -2.5f);
    EXPECT_EQ(static_cast<KernelEventCode>(KernelEventView(m).Code()), KernelEventCode::ParameterValue);

    m.Clear();
    Encode(ChangeStartEvent { ParamId::SlicerBypass, 0.0f, 1.0f, true }, m.words);
    // One decoder serves both change kinds, so a caller has to look at the short kind to know
    // whether the change started or ended.
    ChangeEvent change = DecodeChangeEvent(KernelEventView(m));
    EXPECT_EQ(static_cast<KernelShortEvent>(KernelEventView(m).ShortKind()), KernelShortEvent::ChangeStarted);
    EXPECT_EQ(change.id, 110);
    EXPECT_EQ(change.value, 0.0f);
    EXPECT_EQ(change.endMark, 1.0f);
    EXPECT_TRUE(change.gesture);

    // The kernel's answers carry no gesture flag: the shorter event reads it as 0.
    for (const bool settled : { true, false })
    {
        m.Clear();
        Encode(SettleAnswer { ParamId { 9 }, 0.3f, settled }, m.words);
        change = DecodeChangeEvent(KernelEventView(m));
        // The kernel answers a settle question with an ordinary change event: kind 35, ended, when
        // the value has settled, and kind 34, started, when it has moved on.
        EXPECT_EQ(static_cast<KernelShortEvent>(KernelEventView(m).ShortKind()),
                  settled ? KernelShortEvent::ChangeEnded : KernelShortEvent::ChangeStarted);
        EXPECT_EQ(change.id, 9);
        EXPECT_EQ(change.value, 0.3f);
        EXPECT_FALSE(change.gesture);
    }

    m.Clear();
    Encode(SettleQuestion { ParamId { 777 }, 0.9f }, m.words);
    // A request is read in two steps: the header word alone gives the kind, and the words after it
    // are then passed to the decoder for that kind.
    const auto header = DecodeShortRequest(static_cast<std::uint32_t>(m.words[1]));
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->kind, ShortRequest::SettleQuestion);
    const std::uint32_t payload[2] = { static_cast<std::uint32_t>(m.words[2]), static_cast<std::uint32_t>(m.words[3]) };
    const auto question = DecodeSettleQuestion(payload);
    ASSERT_TRUE(question.has_value());
    EXPECT_EQ(question->id, 777);
    EXPECT_EQ(question->seen, 0.9f);
    // The question needs two payload words, the id and the value seen. With one it decodes to
    // nothing, not to a half-filled question.
    EXPECT_FALSE(DecodeSettleQuestion(std::span<const std::uint32_t>(payload, 1)).has_value());

    for (const bool undo : { true, false })
    {
        m.Clear();
        Encode(ControllerUndoEvent { undo }, m.words);
        const auto request = DecodeControllerUndo(KernelEventView(m));
        ASSERT_TRUE(request.has_value());
        EXPECT_EQ(request->undo, undo);
    }

    m.Clear();
    // The two halves of the address differ, so a swapped or dropped word would show. The fields
    // packed as bytes differ from their neighbours for the same reason.
    const PatternEditEvent edit { 3, 1, 15, 63, 7, 127, 1, 0xDEADBEEF12345678 };
    Encode(edit, m.words);
    const auto readEdit = DecodePatternEdit(KernelEventView(m));
    ASSERT_TRUE(readEdit.has_value());
    EXPECT_EQ(readEdit->kind, edit.kind);
    EXPECT_EQ(readEdit->bank, edit.bank);
    EXPECT_EQ(readEdit->pattern, edit.pattern);
    EXPECT_EQ(readEdit->step, edit.step);
    EXPECT_EQ(readEdit->track, edit.track);
    EXPECT_EQ(readEdit->newValue, edit.newValue);
    EXPECT_EQ(readEdit->oldValue, edit.oldValue);
    EXPECT_EQ(readEdit->storeAddress, edit.storeAddress);

    m.Clear();
    Encode(EraseEvent { 4, 39 }, m.words);
    const EraseEvent erase = DecodeErase(KernelEventView(m));
    EXPECT_EQ(erase.what, 4);
    EXPECT_EQ(erase.which, 39);

    m.Clear();
    CopyEvent copy;
    // The -1 checks that a negative selection value keeps its sign on the way through.
    copy.selections = { { { 2, 1 }, { 3, 2 }, { 2, 5 }, { 0, -1 } } };
    Encode(copy, m.words);
    const CopyEvent readCopy = DecodeCopy(KernelEventView(m));
    for (std::size_t i = 0; i < copy.selections.size(); ++i)
    {
        EXPECT_EQ(readCopy.selections[i].kind, copy.selections[i].kind) << i;
        EXPECT_EQ(readCopy.selections[i].value, copy.selections[i].value) << i;
    }

    m.Clear();
    EncodePartsEvent(KernelEventCode::PartsReady, 0xA5C3, m.words);
    EXPECT_EQ(DecodePartsReady(KernelEventView(m)), 0xA5C3u);
    // The slot is not cleared here: the encoder has to replace the count and header of the
    // previous message, and no bits of 0xA5C3 may remain in the mask.
    EncodePartsEvent(KernelEventCode::PartsLoaded, 0x1234, m.words);
    EXPECT_EQ(DecodePartsLoaded(KernelEventView(m)), 0x1234u);
}

// The editor writes a parameter command, the executor reads it from the header word and the
// payload word: every id of 16 bits, any value's bits and each carried flag come back; an id
// beyond 16 bits is refused before a word is written.
TEST(KernelProtocol, ParameterCommandRoundTrips)
{
    // Ids 0xFF and 0x100 lie on either side of a byte boundary, and kLargestId fills its field.
    // The last value is a NaN, which a decoder must return bit for bit.
    const ParameterCommand commands[] = {
        { ParamId { 0 }, 0.0f, {} },
        { ParamId { 0x1234 }, 0.25f, { .updateController = true, .notifyHost = true, .trackUndo = true } },
        { ParamId { ParameterCommand::kLargestId }, -1.5f, { .notifyEditor = true, .mayRecordMotion = true } },
        { ParamId { 0xFF }, std::bit_cast<float>(0xFAFAFAFAu), { .notifyHost = true } },
        { ParamId { 0x100 }, std::bit_cast<float>(0x7FC00001u), {} },
    };
    for (const ParameterCommand& sent : commands)
    {
        KernelMessage m;
        m.Clear();
        ASSERT_TRUE(Encode(sent, m.words)) << sent.id;
        EXPECT_EQ(m.ByteCount(), ParameterCommand::kBytes);
        const auto header = static_cast<std::uint32_t>(m.words[1]);
        EXPECT_EQ(CommandCodeOf(header), CommandCode_PARAMETER);
        EXPECT_TRUE(CommandHasPayload(header));
        const ParameterCommand read = DecodeParameterCommand(header, static_cast<std::uint32_t>(m.words[2]));
        EXPECT_EQ(read.id, sent.id);
        // Compared as bits because a NaN is not equal to itself as a float.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(read.value), std::bit_cast<std::uint32_t>(sent.value)) << sent.id;
        EXPECT_EQ(read.flags, sent.flags) << sent.id;
    }

    // Flags the command has no room for are the kernel's own: they do not travel.
    const ParameterCommand kernelFlags { ParamId { 1 }, 1.0f, { .applyToKernel = true, .showOnDisplay = true } };
    KernelMessage m;
    m.Clear();
    ASSERT_TRUE(Encode(kernelFlags, m.words));
    // The payload word is given as 0 because the flags travel in the header and the value plays no
    // part here.
    EXPECT_EQ(DecodeParameterCommand(static_cast<std::uint32_t>(m.words[1]), 0).flags, ParameterChangeFlags {});

    // An id one above the largest would spill out of its 16 bits into the flags: 0x10000 << 8 sets
    // bit 24, the lowest flag bit. Hence the refusal, with no wrapping or clamping.
    for (const int id : { -1, ParameterCommand::kLargestId + 1, 0x7FFFFFFF })
    {
        m.Clear();
        EXPECT_FALSE(Encode(ParameterCommand { ParamId { id }, 0.5f, {} }, m.words)) << id;
        // A refused command leaves the byte count at 0 as well, so the cleared slot still reads as
        // empty.
        EXPECT_EQ(m.words[0], 0) << id;
        EXPECT_EQ(m.words[1], 0) << id;
    }
}

// Events are outside bytes: a field not wholly inside the byte count reads 0, and an
// event cut short of what a message needs decodes to nothing.
TEST(KernelProtocol, FieldsBeyondTheByteCountReadZero)
{
    // The words for the end mark and the gesture are present, but 12 bytes reach just past the
    // header, the id and the value. The 1.0f and the 1 must therefore be ignored.
    const KernelMessage shortChange = MessageOf({ 12, 83 | (34 << 8), 42, Bits(0.5f), Bits(1.0f), 1 });
    const ChangeEvent change = DecodeChangeEvent(KernelEventView(shortChange));
    EXPECT_EQ(change.id, 42);
    EXPECT_EQ(change.value, 0.5f);
    EXPECT_EQ(change.endMark, 0.0f);
    EXPECT_FALSE(change.gesture);

    // Four bytes cover the header alone, so the undo word lies outside the count.
    EXPECT_FALSE(DecodeControllerUndo(KernelEventView(MessageOf({ 4, 83 | (38 << 8), 1 }))).has_value());
    // Twelve bytes stop before the old and new values and the store address, so the 127 does not
    // count.
    EXPECT_FALSE(DecodePatternEdit(KernelEventView(MessageOf({ 12, 0x2753, 1, 0, 127 }))).has_value());

    // Three bytes of a parts mask, however the count claims more than a slot holds.
    const KernelMessage huge = MessageOf({ 100000, static_cast<std::int32_t>(0x563412u << 8 | 90u) });
    // An oversized count is cut to what a message can hold, which keeps reads inside the slot.
    EXPECT_EQ(KernelEventView(huge).Bytes(), KernelMessage::kMaxBytes);
    // The mask is the header's upper three bytes, so it can carry 24 bits.
    EXPECT_EQ(DecodePartsLoaded(KernelEventView(huge)), 0x563412u);
    const KernelMessage negative = MessageOf({ -8, static_cast<std::int32_t>(0x563412u << 8 | 90u) });
    // A negative count is treated as no bytes at all: even the code reads 0, although the header
    // word is filled in.
    EXPECT_EQ(KernelEventView(negative).Code(), 0);
    EXPECT_EQ(DecodePartsLoaded(KernelEventView(negative)), 0u);

    const KernelMessage twoBytes = MessageOf({ 2, static_cast<std::int32_t>(0x7F7F7F0Cu) });
    const ParameterValueEvent value = DecodeParameterValue(KernelEventView(twoBytes));
    // Two bytes cover the code and the low byte of the id. The id's high byte counts as 0, so the
    // result is 0x7F and not 0x7F7F, and the byte for the parties lies outside too.
    EXPECT_EQ(value.id, 0x7F);
    EXPECT_EQ(value.parties, 0);
    EXPECT_EQ(value.value, 0.0f);
}

TEST(KernelProtocol, OnlyCommand83IsAShortRequest)
{
    // The code is compared without the payload flag: 12 is refused as it stands, and 0x80 | 84 is
    // still command 84.
    EXPECT_FALSE(DecodeShortRequest(12u | 31u << 8).has_value());
    EXPECT_FALSE(DecodeShortRequest(0x80u | 84u).has_value());
    // The payload flag and bit 15 belong to neither code nor sub-kind.
    const auto header = DecodeShortRequest(0x80u | 83u | (0x80u | 44u) << 8 | 16u << 16 | 39u << 24);
    ASSERT_TRUE(header.has_value());
    // The second byte is 0x80 | 44 = 0xAC; dropping its top bit leaves 44, the kind expected here.
    EXPECT_EQ(header->kind, ShortRequest::RefreshMotionLane);
    EXPECT_EQ(header->b2, 16);
    EXPECT_EQ(header->b3, 39);
}

} // namespace
