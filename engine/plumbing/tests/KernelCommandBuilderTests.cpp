/*
 * Checks the messages that the proxy's Post functions build, and the input they refuse. The
 * posting tests create an AudioKernelProxy with small queues, post to it, and pop the host, editor
 * or event queue to compare the stream bytes with what the call should have written. Blocks too
 * large for one message are followed across their chunks, including one that runs out of queue
 * space halfway. The last test needs no proxy and takes the parameter flags through decoding and
 * encoding.
 */
#include "engine/plumbing/AudioKernelProxy.h"
#include "engine/plumbing/KernelCommand.h"
#include "engine/plumbing/EngineRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Morvane::Kelto;
using Morvane::ParameterChangeFlags;

namespace {

// Names the queue a builder must post to; PopFrom maps each value to its own pop call.
enum class Queue
{
    Host,
    Editor,
    Events
};

// Reads only up to the byte count, so stray bytes behind it don't show here. The builder test
// checks those separately.
std::vector<std::uint8_t> StreamBytes(const KernelMessage& m)
{
    std::vector<std::uint8_t> bytes;
    for (int k = 0; k < m.ByteCount(); ++k)
        bytes.push_back(m.GetByte(k));
    return bytes;
}

bool PopFrom(AudioKernelProxy& proxy, Queue q, KernelMessage& out)
{
    switch (q)
    {
    case Queue::Host:
        return proxy.PopHostMessage(out);
    case Queue::Editor:
        return proxy.PopUiMessage(out);
    case Queue::Events:
        return proxy.PopKernelEvent(out);
    }
    return false;
}

// Knows slot 1300 alone. Its 62, 0 and 2 come back as bytes 2 to 4 of the PostRemoveModule
// message, while a slot that resolves to nothing is still posted, with 255 and zeros in their
// place.
bool TestSlotLookup(int slot, ModuleSlotEntry& out)
{
    if (slot != 1300)
        return false;
    out.moduleKind = 62;
    out.instance = 0;
    out.section = 2;
    return true;
}

// One post call, the queue its message must land in and the exact stream expected there.
struct BuilderCase
{
    std::string name;
    std::function<bool(AudioKernelProxy&)> post;
    Queue queue;
    std::vector<std::uint8_t> bytes;
};

} // namespace

TEST(KernelCommandBuilders, EachBuilderProducesItsExactBytes)
{
    const std::uint8_t description[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const std::uint8_t hello[5] = {'H', 'e', 'l', 'l', 'o'};
    const std::uint8_t three[3] = {1, 2, 3};

    // Fields wider than a byte go out low byte first: the header 0x00030253 becomes 53 02 03 00,
    // and an amount of -2 becomes FE FF. The part load commands carry their part with the top bit
    // set, so part 5 is sent as 0x85.
    const std::vector<BuilderCase> cases = {
        {"PostHostMidi", [](auto& p) { return p.PostHostMidi(0x93, 60, 100); }, Queue::Host, {0x12, 0x93, 60, 100}},
        {"PostHostPadNote", [](auto& p) { return p.PostHostPadNote(0x90, 1, 2); }, Queue::Host, {0x5B, 0x90, 1, 2}},
        {"PostProcessorPadNote", [](auto& p) { return p.PostProcessorPadNote(0x80, 3, 4); }, Queue::Host, {0x5C, 0x80, 3, 4}},
        {"PostToHostQueue", [&](auto& p) { return p.PostToHostQueue(0x00030253u, 3, three); }, Queue::Host,
         {0x53, 0x02, 0x03, 0x00, 1, 2, 3}},
        {"PostMidiFromGui", [](auto& p) { return p.PostMidiFromGui(0x99, 36, 127); }, Queue::Editor,
         {0x5B, 0x99, 36, 127}},
        {"PostParameterValue",
         [](auto& p) {
             // The three flags together give 0x15, which is bits 0, 2 and 4. The value 1.0f has
             // the bits 0x3F800000 and ends the command as 00 00 80 3F.
             return p.PostParameterValue(ParamId{0x1234}, 1.0f,
                                         {.notifyEditor = true, .updateController = true, .trackUndo = true});
         },
         Queue::Editor, {0x8C, 0x34, 0x12, 0x15, 0x00, 0x00, 0x80, 0x3F}},
        {"PostConnectionAmount", [](auto& p) { return p.PostConnectionAmount(3, 7, -2); }, Queue::Editor,
         {0x8D, 3, 0, 7, 0xFE, 0xFF}},
        {"PostConnectionMode", [](auto& p) { return p.PostConnectionMode(3, 7, 2); }, Queue::Editor,
         {0xAC, 3, 0, 7, 2, 0}},
        {"PostConnectionInsert", [&](auto& p) { return p.PostConnectionInsert(2, 5, description); }, Queue::Editor,
         {0x8F, 2, 0, 5, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {"PostConnectionRemove", [](auto& p) { return p.PostConnectionRemove(2, 79); }, Queue::Editor,
         {0x10, 2, 0, 79}},
        {"PostRemoveModule known slot",
         [](auto& p) {
             p.SetModuleSlotLookup(&TestSlotLookup);
             return p.PostRemoveModule(4, 1300);
         },
         Queue::Editor, {0x22, 4, 62, 0, 2, 0, 0, 0}},
        {"PostRemoveModule unknown slot", [](auto& p) { return p.PostRemoveModule(4, 17); }, Queue::Editor,
         {0x22, 4, 255, 0, 0, 0, 0, 0}},
        {"PostBeginPartLoad", [](auto& p) { return p.PostBeginPartLoad(5); }, Queue::Editor, {0x21, 0x85, 0, 0}},
        {"PostFinishPartLoad", [](auto& p) { return p.PostFinishPartLoad(0); }, Queue::Editor, {0x23, 0x80, 0, 0}},
        {"PostTypedValue",
         [](auto& p) {
             // The index 0 ends the list, so the 7 after it is ignored and two words are sent. The
             // index area keeps its four bytes, padded with zeros, so the words start at byte 8
             // and the message has 16 bytes.
             const std::uint8_t indexes[] = {6, 10, 0, 7};
             const std::int32_t words[] = {0x11111111, 0x22222222};
             return p.PostTypedValue(1, 9, indexes, words);
         },
         Queue::Editor,
         {0xD4, 1, 9, 2, 6, 10, 0, 0, 0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x22, 0x22}},
        {"PostTypedValue takes at most four",
         [](auto& p) {
             // The fifth index and its word are left out: 8 leading bytes and four words make 24
             // bytes.
             const std::uint8_t indexes[] = {1, 2, 3, 4, 5, 0};
             const std::int32_t words[] = {1, 2, 3, 4, 5};
             return p.PostTypedValue(0, 3, indexes, words);
         },
         Queue::Editor, {0xD4, 0, 3, 4, 1, 2, 3, 4, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}},
        {"PostModuleParamValue",
         [](auto& p) {
             // Byte 2 holds the length of the whole command: 8 bytes in front of the value and 2
             // of the value give 10. The 300 is 0x012C and goes out as 2C 01.
             ModuleParamValue v;
             v.valueKind = 2;
             v.value.bytes[0] = 0xEF;
             v.value.bytes[1] = 0xBE;
             return p.PostModuleParamValue(2, 7, 300, v);
         },
         Queue::Editor, {0xDE, 2, 10, 0, 7, 0, 0x2C, 0x01, 0xEF, 0xBE}},
        {"PostToGui", [&](auto& p) { return p.PostToGui(0x0353u | 5u << 16, 5, hello); }, Queue::Events,
         {0x53, 0x03, 5, 0, 'H', 'e', 'l', 'l', 'o'}},
        {"PostMidiActivity", [](auto& p) { return p.PostMidiActivity(0xB0, 7, 100); }, Queue::Events,
         {0x12, 0xB0, 7, 100}},
        {"PostShortEvent", [](auto& p) { return p.PostShortEvent(KernelShortEvent::LearnResult, 0, 74); }, Queue::Events, {0x53, 24, 0, 74}},
    };

    for (const BuilderCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        AudioKernelProxy proxy(4, 4, 4);
        ASSERT_TRUE(c.post(proxy));
        KernelMessage m;
        ASSERT_TRUE(PopFrom(proxy, c.queue, m));
        EXPECT_EQ(StreamBytes(m), c.bytes);
        // Nothing beyond the byte count, and nothing in the other queues.
        for (int k = m.ByteCount(); k < KernelMessage::kMaxBytes; ++k)
            ASSERT_EQ(m.GetByte(k), 0) << k;
        // The queue just popped is tried again as well, so a builder that posted twice fails here.
        for (Queue other : {Queue::Host, Queue::Editor, Queue::Events})
            EXPECT_FALSE(PopFrom(proxy, other, m));
    }
}

TEST(KernelCommandBuilders, BlockOf300HalfwordsTravelsInThreeChunks)
{
    std::vector<std::uint8_t> data(600);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7 + 1);

    AudioKernelProxy proxy(4, 8, 4);
    // 600 bytes are 300 halfwords. A message takes 128 of them behind its 8-byte header, hence 128
    // + 128 + 44.
    ASSERT_TRUE(proxy.PostBlock(/*a*/ 49, /*b*/ 1, /*c*/ 3, /*selector*/ 2, data.data(), 600, 0));

    const int halfwords[] = {128, 128, 44};
    std::size_t offset = 0;
    for (int chunk = 0; chunk < 3; ++chunk)
    {
        SCOPED_TRACE(chunk);
        KernelMessage m;
        ASSERT_TRUE(proxy.PopUiMessage(m));
        const std::vector<std::uint8_t> bytes = StreamBytes(m);
        ASSERT_EQ(bytes.size(), 8u + 2u * halfwords[chunk]);
        EXPECT_EQ(bytes[0], 0x80 | 71);
        EXPECT_EQ(bytes[1], 3); // c
        EXPECT_EQ(bytes[2], 1); // b
        EXPECT_EQ(bytes[3], 49); // a
        EXPECT_EQ(bytes[4], 2); // selector
        // The size counts the header too, as 4 halfwords: 132, 132 and 48.
        EXPECT_EQ(bytes[5], halfwords[chunk] + 4);
        // Marks the last chunk. The byte after it numbers the chunks from 0.
        EXPECT_EQ(bytes[6], chunk == 2 ? 1 : 0);
        EXPECT_EQ(bytes[7], chunk);
        EXPECT_TRUE(std::equal(bytes.begin() + 8, bytes.end(), data.begin() + static_cast<std::ptrdiff_t>(offset)));
        offset += 2u * halfwords[chunk];
    }
    KernelMessage m;
    EXPECT_FALSE(proxy.PopUiMessage(m));

    // Kind 1 is the raw form; an odd length pads the last halfword with zero.
    const std::uint8_t odd[3] = {0xAA, 0xBB, 0xCC};
    // Three bytes round up to 2 halfwords, and with the 4 of the header the size byte becomes 6.
    // One chunk is enough, so it is both number 0 and the last.
    ASSERT_TRUE(proxy.PostBlock(1, 2, 3, 4, odd, 3, 1));
    ASSERT_TRUE(proxy.PopUiMessage(m));
    EXPECT_EQ(StreamBytes(m), (std::vector<std::uint8_t>{0x80 | 72, 3, 2, 1, 4, 6, 1, 0, 0xAA, 0xBB, 0xCC, 0}));
}

// A connection table as the transfer sends it (a 32-byte head, then records of a connection
// word and two 16-bit amounts) with every amount, each record's two amounts equal: the
// chunks carry the table byte for byte. Amounts of -1286 once made a word the queues took
// for a free slot, and the table was refused.
TEST(KernelCommandBuilders, ConnectionTablesWithEveryAmountTravelWhole)
{
    constexpr int kHeadBytes = 32;
    constexpr int kRecordsPerTable = 4096;
    // A table has 32 + 8 * 4096 = 32800 bytes, which at 256 data bytes a message takes 129
    // messages. The editor queue must hold them all, because nothing is popped until PostBlock
    // returns.
    AudioKernelProxy proxy(4, 256, 4);
    // 16 tables of 4096 amounts cover all 65536 values of a 16-bit amount.
    for (int first = -32768; first < 32768; first += kRecordsPerTable)
    {
        SCOPED_TRACE(first);
        std::vector<std::uint8_t> table(kHeadBytes + 8 * kRecordsPerTable, 0);
        for (int r = 0; r < kRecordsPerTable; ++r)
        {
            // As 16 bits, -1286 is 0xFAFA, so record 2810 of the table that starts at -4096 holds
            // the word 0xFAFAFAFA.
            const auto amount = static_cast<std::uint16_t>(first + r);
            const std::uint32_t word = 0x01000000u | static_cast<std::uint32_t>(r);
            std::uint8_t* record = table.data() + kHeadBytes + 8 * r;
            std::memcpy(record, &word, 4);
            std::memcpy(record + 4, &amount, 2);
            std::memcpy(record + 6, &amount, 2);
        }
        ASSERT_TRUE(proxy.PostBlock(0, 60, 1, 1, table.data(), static_cast<std::int32_t>(table.size()), 1));

        std::vector<std::uint8_t> received;
        KernelMessage m;
        while (proxy.PopUiMessage(m))
        {
            const std::vector<std::uint8_t> bytes = StreamBytes(m);
            ASSERT_GE(bytes.size(), 8u);
            // Drops the 8-byte header of each chunk, so only table data is compared, in the order
            // the chunks were popped.
            received.insert(received.end(), bytes.begin() + 8, bytes.end());
        }
        EXPECT_TRUE(received == table);
    }
}

TEST(KernelCommandBuilders, BlockThatDoesNotFitTheQueueReportsFailure)
{
    std::vector<std::uint8_t> data(600, 1);
    AudioKernelProxy proxy(4, 2, 4);
    // The editor queue holds 2 messages and the block needs 3. A false result therefore doesn't
    // mean that nothing was posted: the queue can be left with chunks that have no last one.
    EXPECT_FALSE(proxy.PostBlock(49, 1, 3, 0, data.data(), 600, 0));
    // The first two chunks went out; nothing after the refused one was posted.
    KernelMessage m;
    ASSERT_TRUE(proxy.PopUiMessage(m));
    ASSERT_TRUE(proxy.PopUiMessage(m));
    EXPECT_EQ(m.GetByte(7), 1);
    EXPECT_FALSE(proxy.PopUiMessage(m));
}

TEST(KernelCommandBuilders, RefusedInputPostsNothing)
{
    ModuleParamValue invalid; // kind 11
    std::vector<std::uint8_t> text(300, 'x');
    ModuleParamValue longString;
    longString.valueKind = kParamValueString;
    // 257 is one above the limit. 256 value bytes and the 8 in front of them make 264, the same
    // total as a 4-byte header with a payload of 260.
    longString.byteLength = 257;
    longString.value.string = text.data();

    struct Refusal
    {
        std::string name;
        std::function<bool(AudioKernelProxy&)> post;
    };
    // An id must fit the 16 bits it has in the command, so 65536 and -1 are refused rather than
    // cut down to 0 and 65535.
    const std::vector<Refusal> refusals = {
        {"id above 16 bits", [](auto& p) { return p.PostParameterValue(ParamId{65536}, 0.5f, ParameterChangeFlags{}); }},
        {"negative id", [](auto& p) { return p.PostParameterValue(ParamId{-1}, 0.5f, ParameterChangeFlags{}); }},
        {"invalid parameter value", [&](auto& p) { return p.PostModuleParamValue(1, 2, 3, invalid); }},
        {"parameter value too long", [&](auto& p) { return p.PostModuleParamValue(1, 2, 3, longString); }},
        {"gui payload too long", [&](auto& p) { return p.PostToGui(0x53, 261, text.data()); }},
        {"host payload too long", [&](auto& p) { return p.PostToHostQueue(0x53, 261, text.data()); }},
        {"negative payload length", [&](auto& p) { return p.PostToGui(0x53, -1, text.data()); }},
    };
    for (const Refusal& r : refusals)
    {
        SCOPED_TRACE(r.name);
        AudioKernelProxy proxy(4, 4, 4);
        EXPECT_FALSE(r.post(proxy));
        KernelMessage m;
        // All three queues must be empty, whichever one the call would have used.
        EXPECT_FALSE(proxy.PopHostMessage(m));
        EXPECT_FALSE(proxy.PopUiMessage(m));
        EXPECT_FALSE(proxy.PopKernelEvent(m));
    }

    // The largest id and the largest payloads still go, and a value of any bits.
    AudioKernelProxy proxy(4, 4, 4);
    EXPECT_TRUE(proxy.PostParameterValue(ParamId{65535}, 0.5f, ParameterChangeFlags{}));
    // This is the same word that a pair of -1286 amounts makes, here as the float of a parameter.
    EXPECT_TRUE(proxy.PostParameterValue(ParamId{1}, std::bit_cast<float>(0xFAFAFAFAu), ParameterChangeFlags{}));
    EXPECT_TRUE(proxy.PostToGui(0x53, 260, text.data()));
    longString.byteLength = 256;
    EXPECT_TRUE(proxy.PostModuleParamValue(1, 2, 3, longString));
}

// Every combination of the five carried flags survives the command word; the others stay clear.
TEST(ParameterCommandFlags, EveryCombinationOfTheFiveRoundTrips)
{
    // Counting to 63 also switches bit 5 on, which decoding must drop: 0x35 comes back as 0x15.
    for (int bits = 0; bits < 64; ++bits)
    {
        const ParameterChangeFlags flags = DecodeParameterCommandFlags(static_cast<std::uint8_t>(bits));
        EXPECT_EQ(EncodeParameterCommandFlags(flags), bits & 0x1F) << bits;
        EXPECT_FALSE(flags.applyToKernel || flags.recordMotion || flags.forceNotify || flags.selectInCopyMode ||
                     flags.showOnDisplay)
            << bits;
    }
}
