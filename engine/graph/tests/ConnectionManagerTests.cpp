/*
 * Checks the connection table that gives a program's modules their order. The ConnectionTable
 * tests edit a small table one record at a time and look at sorting, positions, counts, remaps and
 * limits. The ConnectionStream tests load whole tables from 16-bit stream words or from finished
 * records and look at what is dropped, how pieces join and what happens when there is too much.
 * Both kinds rely on the key order, by destination slot, input, sub-index, source slot and output,
 * since indexes and positions follow from it.
 */
#include "engine/graph/ConnectionManager.h"
#include "engine/modules/ModuleKind.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

namespace Morvane::Kelto {
namespace ConnectionManagerTests {

using namespace ConnectionWordBits;

// Slots used below.
constexpr int kKeyboard = 0;
constexpr int kOsc1 = 1;
constexpr int kOsc2 = 2;
constexpr int kOsc3 = 3;
constexpr int kFilter1 = 10;
constexpr int kFilter2 = 11;
constexpr int kEnvelope1 = 14;
constexpr int kVca1 = 20;
constexpr int kVca2 = 21;
constexpr int kLfo1 = 22;
constexpr int kKeyTrigg = 47;
constexpr int kProgInputs = 49;
// A program slot without outputs. A connection into it places its source and nothing else, which
// lets a test add modules one at a time.
constexpr int kFakeDestination = 54;

// Gives each test a manager working on an empty table that the fixture itself holds, so a test can
// also look at the raw memory.
class ConnectionTable : public ::testing::Test
{
protected:
    ConnectionTable() : manager(nullptr)
    {
        manager.SetProgramPart(0, 1);
        manager.AttachConnections(storage, 0);
    }

    // Takes the signal kind from the source's own output, so a test need not name it. Returns the
    // index of the new record, or -1 when it is refused.
    int Add(int source, int output, int destination, int input, std::int16_t amount = 16256, int subIndex = 0)
    {
        const int kind = GetConnectionSignalKind(GetModuleSlotKind(source), output);
        return manager.AddConnection(kind, source, output, subIndex, destination, input, amount, 0, 0);
    }

    // The keys in table order, for checking that the table is sorted.
    std::vector<std::uint32_t> Keys() const
    {
        std::vector<std::uint32_t> keys;
        for (int i = 0; i < manager.ConnectionCount(); ++i)
            keys.push_back(ConnectionKeyOf(manager.Connection(i).word));
        return keys;
    }

    // Declared before the manager that points to it, so it is destroyed after it.
    ConnectionRecord storage[kMaxConnections] = {};
    ConnectionManager manager;
};

// The arguments run kind, flag, source slot, output, mode, destination slot, input, sub-index. The
// last check passes values one bit too wide: kind 9 keeps its low three bits and becomes 1, while
// slot 128, output 16 and mode 4 become 0.
TEST(ConnectionWord, FieldsAndKey)
{
    const ConnectionWord w = MakeConnectionWord(5, 1, 127, 15, 2, 100, 9, 12);
    EXPECT_EQ(SignalKind(w), 5u);
    EXPECT_EQ(Flag(w), 1u);
    EXPECT_EQ(SourceSlot(w), 127u);
    EXPECT_EQ(SourceOutput(w), 15u);
    EXPECT_EQ(Mode(w), 2u);
    EXPECT_EQ(DestinationSlot(w), 100u);
    EXPECT_EQ(DestinationInput(w), 9u);
    EXPECT_EQ(SubIndex(w), 12u);
    // The destination stands in the highest bits, followed by input, sub-index, source and output.
    // Sorting by key thus puts the connections into one slot side by side, in input order.
    EXPECT_EQ(ConnectionKeyOf(w), 15u | 127u << 4 | 12u << 12 | 9u << 16 | 100u << 20);
    // Kind, flag, mode and amounts take no part in the key.
    EXPECT_EQ(ConnectionKeyOf(w), ConnectionKeyOf(MakeConnectionWord(1, 0, 127, 15, 0, 100, 9, 12)));
    // Fields are masked to their widths.
    EXPECT_EQ(MakeConnectionWord(9, 0, 128, 16, 4, 0, 0, 0), MakeConnectionWord(1, 0, 0, 0, 0, 0, 0, 0));
}

// Each expected number is the index at which the new record lands in the table as it stood at that
// moment.
TEST_F(ConnectionTable, AddKeepsKeyOrderAndPutsANewerEqualKeyFirst)
{
    EXPECT_EQ(Add(kOsc1, 0, kVca1, 0), 0);
    EXPECT_EQ(Add(kOsc2, 0, kFilter1, 0), 0);  // lower destination slot goes first
    // Input 1 of the amplifier comes after its input 0, so the record goes to the end.
    EXPECT_EQ(Add(kEnvelope1, 0, kVca1, 1), 2);
    // Slot 1 is the lowest destination so far, which moves the other three up by one.
    EXPECT_EQ(Add(kKeyboard, 1, kOsc1, 0), 0);
    EXPECT_EQ(Add(kLfo1, 0, kVca1, 0), 3);   // same input as the oscillator, higher source slot
    std::vector<std::uint32_t> keys = Keys();
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));

    // Same five fields: the newer record goes before the older one.
    const int older = manager.FindConnection(kOsc1, 0, 0, kVca1, 0);
    // The oscillator's record stands at index 2. The newer one takes that place and pushes the
    // older to 3, so a search finds the newer.
    const int newer = Add(kOsc1, 0, kVca1, 0, 100);
    EXPECT_EQ(newer, older);
    EXPECT_EQ(manager.Connection(newer).amount, 100);
    EXPECT_EQ(manager.Connection(newer + 1).amount, 16256);
    EXPECT_EQ(manager.FindConnection(kOsc1, 0, 0, kVca1, 0), newer);
}

TEST_F(ConnectionTable, EightyFirstConnectionIsRefused)
{
    // One source into one filter keeps the module limit out of play. The sub-index wraps after 64
    // records, so the last 16 repeat earlier keys and still take places of their own.
    for (int i = 0; i < kMaxConnections; ++i)
        ASSERT_GE(Add(kOsc1, 0, kFilter1, i % 4, 16256, i / 4 % 16), 0) << i;
    // A copy of the full table shows that the refused record moved nothing before it was turned
    // away.
    ConnectionRecord before[kMaxConnections];
    std::memcpy(before, storage, sizeof(storage));
    EXPECT_EQ(Add(kOsc2, 0, kFilter2, 0), -1);
    EXPECT_EQ(manager.ConnectionCount(), kMaxConnections);
    EXPECT_EQ(std::memcmp(before, storage, sizeof(storage)), 0);
}

// A slot field has seven bits. Without the check, slot 157 would be stored as 29 and 128 as 0,
// which are other modules.
TEST_F(ConnectionTable, SlotsBeyondTheWordsReachAreRefused)
{
    const int sample = GetModuleSlotIndex(1, ToInt(ModuleKind::Sample), 100); // slot 157
    EXPECT_EQ(manager.AddConnection(1, sample, 0, 0, kFilter1, 0, 16256, 0, 0), -1);
    EXPECT_EQ(manager.AddConnection(1, kOsc1, 0, 0, 128, 0, 16256, 0, 0), -1);
    EXPECT_EQ(manager.AddConnection(1, -1, 0, 0, kFilter1, 0, 16256, 0, 0), -1);
    EXPECT_EQ(manager.ConnectionCount(), 0);

    // A manager that was never given a table has nowhere to put a record.
    ConnectionManager detached(nullptr);
    EXPECT_EQ(detached.AddConnection(1, kOsc1, 0, 0, kFilter1, 0, 16256, 0, 0), -1);
}

TEST_F(ConnectionTable, OnlySourcesAndReceivingAmplifiersGetPositions)
{
    Add(kOsc1, 0, kFilter1, 0);
    EXPECT_EQ(manager.PositionOf(kOsc1), 0);
    // The filter only receives here. A destination gets no position for that, unless it is an
    // amplifier.
    EXPECT_EQ(manager.PositionOf(kFilter1), kNoPosition);
    EXPECT_EQ(manager.VoiceModuleCount(), 1);
    EXPECT_EQ(manager.KeyboardCount(), 0);

    // The keyboard takes position 0 once it feeds something, then envelopes, amplifiers
    // and the rest.
    Add(kFilter1, 0, kVca1, 0);
    Add(kEnvelope1, 0, kVca1, 1);
    Add(kKeyboard, 1, kOsc1, 0);
    EXPECT_EQ(manager.PositionOf(kKeyboard), 0);
    EXPECT_EQ(manager.PositionOf(kEnvelope1), 1);
    // The amplifier feeds nothing and is placed because it receives. The oscillator comes before
    // the filter since its record, into slot 10, stands earlier in the table than the filter's,
    // into slot 20.
    EXPECT_EQ(manager.PositionOf(kVca1), 2);
    EXPECT_EQ(manager.PositionOf(kOsc1), 3);
    EXPECT_EQ(manager.PositionOf(kFilter1), 4);
    // PositionOf and ModuleAt must undo each other for each position in use.
    for (int p = 0; p < manager.ModuleCount(); ++p)
        EXPECT_EQ(manager.PositionOf(manager.ModuleAt(p)), p);
    EXPECT_EQ(manager.KeyboardCount(), 1);
    EXPECT_EQ(manager.EnvelopeCount(), 1);
    EXPECT_EQ(manager.AmplifierCount(), 1);
    // One bit for each amplifier in use: bit 0 for the first, and 3 once the second has joined it
    // below.
    EXPECT_EQ(manager.AmplifierMask(), 1);
    EXPECT_EQ(manager.VoiceModuleCount(), 5);
    EXPECT_EQ(manager.VoiceConnectionCount(), 4);

    const VoiceResourceCounts& voice = manager.VoiceCounts();
    EXPECT_EQ(voice.audioOutputs, 2);   // oscillator and filter
    EXPECT_EQ(voice.controlOutputs, 2); // keyboard pitch and envelope level
    EXPECT_EQ(voice.poolCounts[0], 1);  // oscillator
    EXPECT_EQ(voice.poolCounts[2], 1);  // envelope
    EXPECT_EQ(voice.poolCounts[3], 3);  // keyboard, amplifier, filter
    EXPECT_EQ(manager.ProgramCounts().audioOutputs, 2); // the amplifier's bus pair

    Add(kOsc2, 0, kVca2, 0);
    EXPECT_EQ(manager.AmplifierMask(), 3);
}

// The program modules are added among the voice modules on purpose: the order of adding must not
// matter.
TEST_F(ConnectionTable, ProgramModulesFollowAllVoiceModules)
{
    Add(kKeyTrigg, 0, kEnvelope1, 0);
    Add(kOsc1, 0, kVca1, 0);
    Add(kProgInputs, 2, kOsc1, 1);
    Add(kEnvelope1, 0, kVca1, 1);
    // The envelope, the amplifier and the oscillator; positions 3 and 4 are therefore left for the
    // program modules.
    EXPECT_EQ(manager.VoiceModuleCount(), 3);
    EXPECT_EQ(manager.ProgramModuleCount(), 2);
    EXPECT_EQ(manager.ModuleCount(), 5);
    // In table order of first use as a source: the ProgInputs feed slot 1, the KeyTrigg slot 14.
    EXPECT_EQ(manager.PositionOf(kProgInputs), 3);
    EXPECT_EQ(manager.PositionOf(kKeyTrigg), 4);
    // One control output for each of the two program modules.
    EXPECT_EQ(manager.ProgramCounts().controlOutputs, 2);
    EXPECT_EQ(manager.ProgramCounts().poolCounts[1], 1);
    EXPECT_EQ(manager.ProgramCounts().poolCounts[2], 1);
    EXPECT_EQ(manager.VoiceAndProgramConnectionCount(), 4);
}

// A slot's connections are read by starting at its first record and walking on by the input
// counts, so both must agree with the sorted table.
TEST_F(ConnectionTable, ConnectionsIntoASlotAreFoundFromItsFirstRecord)
{
    Add(kOsc1, 0, kFilter1, 0);
    Add(kLfo1, 0, kFilter1, 1);
    Add(kEnvelope1, 0, kFilter1, 1);
    Add(kOsc2, 0, kFilter2, 0);
    // Filter 1 has records 0 to 2: the oscillator into input 0, then the envelope and the Lfo into
    // input 1. Filter 2 follows at 3.
    EXPECT_EQ(manager.FirstConnectionOf(kFilter1), 0);
    EXPECT_EQ(manager.FirstConnectionOf(kFilter2), 3);
    // An oscillator that only feeds others has no record as a destination.
    EXPECT_EQ(manager.FirstConnectionOf(kOsc1), -1);
    const std::int32_t* counts = manager.InputCountsOf(kFilter1);
    ASSERT_NE(counts, nullptr);
    EXPECT_EQ(counts[0], 1);
    EXPECT_EQ(counts[1], 2);
    EXPECT_EQ(counts[2], 0);
    EXPECT_EQ(manager.InputCountsOf(kFilter2)[0], 1);
    // Null, not a row of zeros, for a slot without inputs.
    EXPECT_EQ(manager.InputCountsOf(kKeyboard), nullptr);
}

TEST_F(ConnectionTable, AnInputTheSlotDoesNotHaveIsNotCountedForItsNeighbour)
{
    // A filter has four inputs; input 4 would be the next filter's input 0.
    Add(kOsc1, 0, kFilter1, 4);
    EXPECT_EQ(manager.InputCountsOf(kFilter2)[0], 0);
    // Summing the whole counter array catches a count that lands anywhere, not just in the next
    // filter's row.
    const std::int32_t* all = manager.InputCounters();
    EXPECT_EQ(std::accumulate(all, all + kConnectionInputCounterCount, 0), 0);
    // A slot without inputs counts nothing either.
    Add(kOsc1, 0, kKeyboard, 0);
    EXPECT_EQ(std::accumulate(all, all + kConnectionInputCounterCount, 0), 0);
}

// A remap is indexed by a module's old position and gives its new one, or kNoPosition when the
// module is gone. What is kept for each position can be moved along with it.
TEST_F(ConnectionTable, RemapFollowsModulesThatStayMoveOrLeave)
{
    Add(kOsc1, 0, kVca1, 0);           // positions: vca 0, osc1 1
    Add(kOsc2, 0, kFakeDestination, 0); // osc2 2
    ASSERT_EQ(manager.PositionOf(kVca1), 0);
    ASSERT_EQ(manager.PositionOf(kOsc1), 1);
    ASSERT_EQ(manager.PositionOf(kOsc2), 2);

    // A new envelope goes before the amplifier: everything moves up one place.
    std::uint8_t remap[kRemapBufferBytes];
    const ConnectionRecord env{MakeConnectionWord(0, 0, kEnvelope1, 0, 0, kVca1, 1, 0), 16256, 0};
    // The insert takes the index it is given, so the caller finds the sorted place. Input 1 of the
    // amplifier comes straight after the record into its input 0.
    const int index = manager.FindConnection(kOsc1, 0, 0, kVca1, 0) + 1;
    ASSERT_EQ(manager.InsertConnectionAt(index, env, remap), index);
    // The order is now envelope, amplifier, osc1, osc2, so old position 0, the amplifier, becomes
    // 1.
    EXPECT_EQ(remap[0], 1);
    EXPECT_EQ(remap[1], 2);
    EXPECT_EQ(remap[2], 3);
    EXPECT_EQ(remap[3], kNoPosition);
    // The count from before the insert tells how many remap entries stand for voice modules.
    EXPECT_EQ(manager.PreviousVoiceModuleCount(), 3);

    // Removing osc2's only connection: it leaves, the rest keep their places.
    ASSERT_GE(manager.RemoveConnectionAt(manager.FindConnection(kOsc2, 0, 0, kFakeDestination, 0), remap), 0);
    // Position 3 belonged to osc2, the last in order, so nobody has to close up behind it.
    EXPECT_EQ(remap[0], 0);
    EXPECT_EQ(remap[1], 1);
    EXPECT_EQ(remap[2], 2);
    EXPECT_EQ(remap[3], kNoPosition);
    // Entries past the old modules must read kNoPosition too, not whatever the buffer held before.
    EXPECT_EQ(std::count(remap, remap + kRemapBufferBytes, kNoPosition), kRemapBufferBytes - 3);
}

// With one record, 0 and 1 are places to insert at, 1 meaning the end, while only 0 can be
// removed. The first index beyond each range is tried.
TEST_F(ConnectionTable, InsertAndRemoveRefuseIndexesOutsideTheTable)
{
    Add(kOsc1, 0, kVca1, 0);
    const ConnectionRecord record{MakeConnectionWord(1, 0, kOsc2, 0, 0, kVca1, 0, 0), 16256, 0};
    EXPECT_EQ(manager.InsertConnectionAt(2, record, nullptr), -1);
    EXPECT_EQ(manager.InsertConnectionAt(-1, record, nullptr), -1);
    EXPECT_EQ(manager.RemoveConnectionAt(1, nullptr), -1);
    EXPECT_EQ(manager.ConnectionCount(), 1);
}

TEST_F(ConnectionTable, FindUpdateAndRemove)
{
    Add(kOsc1, 0, kFilter1, 0);
    Add(kOsc1, 1, kFilter1, 0, 500, 7);
    Add(kOsc2, 0, kFilter2, 2);
    const int index = manager.FindConnection(kOsc1, 1, 7, kFilter1, 0);
    ASSERT_GE(index, 0);
    // The sub-index belongs to the key, so 0 does not find the record stored with 7.
    EXPECT_EQ(manager.FindConnection(kOsc1, 1, 0, kFilter1, 0), -1);
    EXPECT_EQ(manager.IndexOfConnectionKey(ConnectionKeyOf(manager.Connection(index).word)), index);
    EXPECT_EQ(manager.FindConnectionByKey(0x7FFFFFF), nullptr);

    // The last argument is the mode. Two bits are kept, so 6 is stored as 2, and 7 further down as
    // 3.
    EXPECT_EQ(manager.UpdateConnection(kOsc1, 1, 7, kFilter1, 0, -3, 4, 6), index);
    EXPECT_EQ(manager.Connection(index).amount, -3);
    EXPECT_EQ(manager.Connection(index).amount2, 4);
    EXPECT_EQ(Mode(manager.Connection(index).word), 2u);
    // An update does not create a connection that is missing.
    EXPECT_EQ(manager.UpdateConnection(kOsc3, 0, 0, kFilter1, 0, 1, 1, 1), -1);

    manager.SetConnectionMode(index, 7);
    EXPECT_EQ(Mode(manager.Connection(index).word), 3u);
    manager.SetConnectionAmount(index, 11);
    manager.SetConnectionAmount2(index, 12);
    manager.SetConnectionAmount(99, 11); // outside the table: nothing
    EXPECT_EQ(manager.Connection(index).amount, 11);
    EXPECT_EQ(manager.Connection(index).amount2, 12);

    EXPECT_EQ(manager.RemoveConnection(kOsc1, 1, 7, kFilter1, 0), index);
    EXPECT_EQ(manager.RemoveConnection(kOsc1, 1, 7, kFilter1, 0), -1);
    EXPECT_EQ(manager.ConnectionCount(), 2);

    // Filter 2 is now a source in one record and the destination in another. Removing the module
    // has to take out both, which leaves osc1 into filter 1.
    Add(kFilter2, 0, kFilter1, 1);
    EXPECT_EQ(manager.RemoveConnectionsOfModule(kFilter2), 0);
    EXPECT_EQ(manager.ConnectionCount(), 1);
    EXPECT_EQ(SourceSlot(manager.Connection(0).word), static_cast<std::uint32_t>(kOsc1));
}

// Positions live in fixed arrays, so a module beyond the limit must be turned away before it is
// placed.
TEST_F(ConnectionTable, ModuleListsNeverOutgrowTheirArrays)
{
    // Twenty voice modules fit; the twenty-first is refused.
    int voiceSources = 0;
    for (int slot = 1; slot < kFirstProgramSlot && voiceSources < kMaxVoiceModules; ++slot)
    {
        if (GetModuleSlotKind(slot) == ToInt(ModuleKind::SampleServerSettings))
            continue;
        // Each slot is a new source into the same destination, so each connection adds exactly one
        // module.
        ASSERT_GE(manager.AddConnection(1, slot, 0, 0, kFakeDestination, 0, 16256, 0, 0), 0) << slot;
        ++voiceSources;
    }
    EXPECT_EQ(manager.VoiceModuleCount(), kMaxVoiceModules);
    // Slot 45 is a voice module not yet in use and would need a twenty-first place.
    EXPECT_EQ(manager.AddConnection(1, 45, 0, 0, kFakeDestination, 0, 16256, 0, 0), -1);
    EXPECT_GE(manager.AddConnection(1, kOsc1, 1, 0, kFakeDestination, 0, 16256, 0, 0), 0); // same module: fine

    // Fifteen program modules fit beside them (35 in all); the sixteenth is refused.
    int programSources = 0;
    for (int slot = kFirstProgramSlot; programSources < kMaxModulesInUse - kMaxVoiceModules; ++slot)
    {
        ASSERT_GE(manager.AddConnection(1, slot, 0, 0, kFakeDestination, 0, 16256, 0, 0), 0) << slot;
        ++programSources;
    }
    EXPECT_EQ(manager.ModuleCount(), kMaxModulesInUse);
    EXPECT_EQ(manager.AddConnection(1, 100, 0, 0, kFakeDestination, 0, 16256, 0, 0), -1);
    // AddConnection refuses before the graph grows too large, so the overflow state that a load
    // can end in does not arise.
    EXPECT_FALSE(manager.GraphOverflow());
}

// Stream words of one connection, as a program stream holds them.
std::vector<std::uint16_t> StreamOf(std::initializer_list<ConnectionRecord> records)
{
    // Lets the manager write the words itself, so the load tests use the same form that
    // WrittenFormByWord pins down.
    std::vector<ConnectionRecord> list(records);
    std::vector<std::uint16_t> words(list.size() * kConnectionStreamWords);
    ConnectionManager::WriteConnections(list.data(), static_cast<int>(list.size()), words.data());
    return words;
}

// The arguments follow the order of MakeConnectionWord, with the mode between the source's output
// and the destination slot and the sub-index last.
ConnectionRecord Record(int kind, int flag, int source, int output, int mode, int destination, int input, int sub,
                        std::int16_t amount = 16256, std::int16_t amount2 = 0)
{
    return {MakeConnectionWord(static_cast<std::uint32_t>(kind), static_cast<std::uint32_t>(flag),
                               static_cast<std::uint32_t>(source), static_cast<std::uint32_t>(output),
                               static_cast<std::uint32_t>(mode), static_cast<std::uint32_t>(destination),
                               static_cast<std::uint32_t>(input), static_cast<std::uint32_t>(sub)),
            amount, amount2};
}

TEST(ConnectionStream, WrittenFormByWord)
{
    // A slot is written as its kind in the low byte and its instance in the high one, so kVca2
    // becomes 0x0107. Sub-index 9 and input 3 share 0x0903, and the amount -200 is stored as
    // 0xFF38, its two's complement.
    const std::vector<std::uint16_t> w = StreamOf({Record(4, 1, kKeyboard, 6, 2, kVca2, 3, 9, -200, 77)});
    const std::uint16_t expected[8] = {0x0001, 0x0002, 0x0406, 0x0002, 0x0107, 0x0903, 0xFF38, 77};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(w[static_cast<std::size_t>(i)], expected[i]) << i;
}

// Five records go in and three come out, yet the load returns 0: a record that does not resolve is
// dropped without making the load fail.
TEST(ConnectionStream, LoadResolvesSortsAndDropsWhatDoesNotResolve)
{
    std::vector<std::uint16_t> words = StreamOf({
        Record(1, 0, kOsc2, 0, 0, kVca1, 0, 3),          // sub-index 3 becomes 0
        Record(1, 1, kOsc1, 0, 1, kFilter1, 0, 7, 42, 5), // 7 stays
        Record(3, 0, kLfo1, 0, 0, kVca1, 0, 0),
    });
    // A record naming a kind and instance no slot has: dropped, and the next closes the gap.
    std::vector<std::uint16_t> bad = StreamOf({Record(1, 0, kOsc1, 0, 0, kFilter1, 0, 0)});
    bad[1] = static_cast<std::uint16_t>(9 << 8 | 3); // oscillator instance 9
    words.insert(words.begin() + kConnectionStreamWords, bad.begin(), bad.end());
    // A record resolving to a slot the word cannot hold (a sample record): dropped too.
    std::vector<std::uint16_t> far = StreamOf({Record(1, 0, kOsc1, 0, 0, kFilter1, 0, 0)});
    far[0] = 1 << 8;
    far[1] = static_cast<std::uint16_t>(100 << 8 | 100);
    words.insert(words.end(), far.begin(), far.end());

    ConnectionRecord storage[kMaxConnections] = {};
    ConnectionManager manager(nullptr);
    EXPECT_EQ(manager.LoadConnections(words.data(), 5, true, 0, storage), 0);
    ASSERT_EQ(manager.ConnectionCount(), 3);
    EXPECT_EQ(manager.Table(), storage);
    // The last piece sets the running count back to 0, ready for the next table.
    EXPECT_EQ(manager.LoadedRecordCount(), 0);

    // Second in the stream but first in the table, because slot 10 sorts before the amplifier's
    // slot 20.
    EXPECT_EQ(manager.FindConnection(kOsc1, 0, 7, kFilter1, 0), 0);
    const ConnectionRecord& filter = manager.Connection(0);
    EXPECT_EQ(Flag(filter.word), 1u);
    EXPECT_EQ(Mode(filter.word), 1u);
    EXPECT_EQ(filter.amount, 42);
    EXPECT_EQ(filter.amount2, 5);
    EXPECT_GE(manager.FindConnection(kOsc2, 0, 0, kVca1, 0), 1);
    EXPECT_GE(manager.FindConnection(kLfo1, 0, 0, kVca1, 0), 1);
    EXPECT_EQ(SignalKind(manager.Connection(manager.FindConnection(kLfo1, 0, 0, kVca1, 0)).word), 3u);
    // No keyboard or envelope is in use, so the amplifier comes first.
    EXPECT_EQ(manager.PositionOf(kVca1), 0);
}

TEST(ConnectionStream, RecordsWhoseSourceCannotFeedThemAreSkipped)
{
    constexpr int kEffect1 = 50;
    constexpr int kProgramHeader = 48;
    struct Case
    {
        const char* name;
        ConnectionRecord record;
        bool kept;
    };
    // The carried kind has to fit what the output makes: output 0 of the oscillator passes as kind
    // 1 and fails as kind 3. The effect may feed slot 54, a program module, but not an amplifier
    // in the voice section.
    const Case cases[] = {
        {"audio into a filter", Record(1, 0, kOsc1, 0, 0, kFilter1, 0, 0), true},
        {"second audio output", Record(5, 0, kOsc1, 1, 0, kFilter1, 0, 0), true},
        {"envelope level as control", Record(0, 0, kEnvelope1, 0, 0, kVca1, 1, 0), true},
        {"effect into a program module", Record(1, 0, kEffect1, 0, 0, kFakeDestination, 0, 0), true},
        {"audio output carried as control", Record(3, 0, kOsc1, 0, 0, kFilter1, 0, 0), false},
        {"control output carried as audio", Record(1, 0, kLfo1, 0, 0, kVca1, 2, 0), false},
        {"an output the kind does not have", Record(1, 0, kOsc1, 2, 0, kFilter1, 0, 0), false},
        {"a source without outputs", Record(0, 0, kFakeDestination, 0, 0, kVca1, 1, 0), false},
        {"a source without instances", Record(0, 0, kProgramHeader, 0, 0, kVca1, 1, 0), false},
        {"an effect into a voice module", Record(1, 0, kEffect1, 0, 0, kVca1, 0, 0), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ConnectionManager::SourceCanFeed(c.record.word), c.kept);
        // A good record follows the one under test, so a count of 1 shows that the load skipped
        // the bad record and went on.
        const std::vector<std::uint16_t> words = StreamOf({c.record, Record(1, 0, kOsc2, 0, 0, kVca1, 0, 0)});
        ConnectionRecord storage[kMaxConnections] = {};
        ConnectionManager manager(nullptr);
        EXPECT_EQ(manager.LoadConnections(words.data(), 2, true, 0, storage), 0);
        EXPECT_EQ(manager.ConnectionCount(), c.kept ? 2 : 1);
    }
}

// Here the records are already in the table's memory, so dropping, closing up and sorting are done
// in place. The result is the number of records dropped.
TEST(ConnectionStream, ALoadedTableIsCheckedClosedUpAndSorted)
{
    ConnectionRecord table[kMaxConnections] = {
        Record(1, 0, kOsc2, 0, 0, kVca1, 0, 0), Record(3, 0, kOsc1, 0, 0, kFilter1, 0, 0), // dropped
        Record(1, 0, kOsc1, 0, 0, kFilter1, 0, 0), Record(4, 0, kKeyboard, 0, 0, kEnvelope1, 0, 0)};
    ConnectionManager manager(nullptr);
    EXPECT_EQ(manager.AttachLoadedConnections(table, 4), 1);
    ASSERT_EQ(manager.ConnectionCount(), 3);
    EXPECT_EQ(manager.Table(), table);
    for (int i = 1; i < 3; ++i)
        EXPECT_LT(ConnectionKeyOf(table[i - 1].word), ConnectionKeyOf(table[i].word));
    EXPECT_EQ(table[3].word, 0u) << "the place left over is cleared";
    EXPECT_EQ(manager.PositionOf(kKeyboard), 0);

    // A count beyond the table's places is clamped.
    EXPECT_EQ(manager.AttachLoadedConnections(table, 1000), 0);
    // The 77 cleared places count as well: a word of 0 reads as slot 0 feeding slot 0 and is not
    // dropped.
    EXPECT_EQ(manager.ConnectionCount(), kMaxConnections);
}

TEST(ConnectionStream, PiecesLoadLikeOneAndTheTableNeverOverflows)
{
    std::vector<std::uint16_t> words;
    for (int i = 0; i < 90; ++i)
    {
        // Source and destination together repeat only after 36 records, so the first 30, used for
        // the comparison, have different keys.
        const std::vector<std::uint16_t> one =
            StreamOf({Record(1, 0, 1 + i % 9, i % 2, 0, 10 + i / 9 % 4, i % 4, i / 36, static_cast<std::int16_t>(i))});
        words.insert(words.end(), one.begin(), one.end());
    }

    ConnectionRecord whole[kMaxConnections + 8] = {};
    ConnectionManager one(nullptr);
    EXPECT_EQ(one.LoadConnections(words.data(), 30, true, 0, whole), 0);

    ConnectionRecord pieces[kMaxConnections + 8] = {};
    ConnectionManager three(nullptr);
    // Each call gets the start of the stream and an offset in words: 10, 15 and 5 records from
    // record 0, 10 and 25. Only the third call is marked as the last, and sorting before that must
    // not disturb the outcome.
    EXPECT_EQ(three.LoadConnections(words.data(), 10, false, 0, pieces), 0);
    EXPECT_EQ(three.LoadedRecordCount(), 10);
    EXPECT_EQ(three.LoadConnections(words.data(), 15, false, 10 * kConnectionStreamWords, pieces), 0);
    EXPECT_EQ(three.LoadConnections(words.data(), 5, true, 25 * kConnectionStreamWords, pieces), 0);
    ASSERT_EQ(three.ConnectionCount(), one.ConnectionCount());
    for (int i = 0; i < one.ConnectionCount(); ++i)
    {
        // Equal keys may come in either order; these keys are all distinct.
        EXPECT_EQ(three.Connection(i).word, one.Connection(i).word) << i;
        EXPECT_EQ(three.Connection(i).amount, one.Connection(i).amount) << i;
    }

    // Ninety records into eighty places: the rest is dropped and the result says so.
    ConnectionRecord full[kMaxConnections + 8] = {};
    // The eight places behind the table hold a marker, so a write past place 80 would show.
    for (ConnectionRecord& r : full)
        r.word = 0xDEADBEEF;
    ConnectionManager many(nullptr);
    EXPECT_EQ(many.LoadConnections(words.data(), 90, true, 0, full), -1);
    EXPECT_EQ(many.ConnectionCount(), kMaxConnections);
    for (int i = kMaxConnections; i < kMaxConnections + 8; ++i)
        EXPECT_EQ(full[i].word, 0xDEADBEEFu);
}

// Voice slots from 1 up each feed the same destination, which asks for more than the 20 places
// there are. Unlike AddConnection, which refuses the record, a load keeps the first 20 modules,
// returns -1 and sets the overflow state.
TEST(ConnectionStream, TooManyModulesAreReportedNotOverrun)
{
    std::vector<std::uint16_t> words;
    for (int slot = 1; slot < kFirstProgramSlot; ++slot)
    {
        const std::vector<std::uint16_t> one = StreamOf({Record(1, 0, slot, 0, 0, kFakeDestination, 0, 0)});
        words.insert(words.end(), one.begin(), one.end());
    }
    ConnectionRecord storage[kMaxConnections] = {};
    ConnectionManager manager(nullptr);
    EXPECT_EQ(manager.LoadConnections(words.data(), kFirstProgramSlot - 1, true, 0, storage), -1);
    EXPECT_TRUE(manager.GraphOverflow());
    EXPECT_EQ(manager.VoiceModuleCount(), kMaxVoiceModules);
    // Counts the slots that were really given a position, so that a correct module count cannot
    // hide an extra entry.
    int placed = 0;
    for (int slot = 0; slot < kFirstProgramSlot; ++slot)
        placed += manager.PositionOf(slot) != kNoPosition ? 1 : 0;
    EXPECT_EQ(placed, kMaxVoiceModules);
}

TEST(ConnectionStream, SortOrdersByKey)
{
    std::vector<ConnectionRecord> records;
    // A fixed seed gives the same records on each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int i = 0; i < kMaxConnections; ++i)
        records.push_back(Record(1, 0, static_cast<int>(random() % 128), static_cast<int>(random() % 16), 0,
                                 static_cast<int>(random() % 128), static_cast<int>(random() % 16),
                                 static_cast<int>(random() % 16)));
    std::vector<ConnectionRecord> sorted = records;
    ConnectionManager::SortConnections(sorted.data(), static_cast<int>(sorted.size()));
    std::vector<std::uint32_t> keys;
    for (const ConnectionRecord& r : sorted)
        keys.push_back(ConnectionKeyOf(r.word));
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    // The unsorted keys go through std::sort as a second opinion: equal lists mean that none was
    // lost or doubled.
    std::vector<std::uint32_t> original;
    for (const ConnectionRecord& r : records)
        original.push_back(ConnectionKeyOf(r.word));
    std::sort(original.begin(), original.end());
    EXPECT_EQ(keys, original); // a permutation of the input
}

// Connections of one key (one source into one input, in other modes or at other amounts) come out
// in one order whatever order they went in, so a load, which sorts, keeps a saved table as it was.
TEST(ConnectionStream, SortGivesConnectionsOfOneKeyOneOrder)
{
    // Six records with the same source, output, destination, input and sub-index. They differ in
    // amount, second amount, mode, flag or kind, so the key alone cannot order them.
    const std::vector<ConnectionRecord> sameKey = {
        Record(1, 0, 20, 0, 0, 30, 1, 0, 16256), Record(1, 0, 20, 0, 0, 30, 1, 0, 1278),
        Record(1, 0, 20, 0, 1, 30, 1, 0, 16256), Record(1, 0, 20, 0, 0, 30, 1, 0, 16256, 5),
        Record(1, 1, 20, 0, 0, 30, 1, 0, -3),    Record(2, 0, 20, 0, 0, 30, 1, 0, 0)};
    std::vector<ConnectionRecord> records = sameKey;
    records.push_back(Record(1, 0, 21, 0, 0, 30, 1, 0)); // neighbours of other keys
    records.push_back(Record(1, 0, 19, 3, 0, 30, 1, 0));
    records.push_back(Record(1, 0, 20, 0, 0, 29, 2, 0));
    // Compares the raw bytes, since a comparison by key would take these six records for equal in
    // whatever order they stood.
    const auto bytes = [](const std::vector<ConnectionRecord>& table) {
        std::vector<std::uint8_t> out(table.size() * sizeof(ConnectionRecord));
        std::memcpy(out.data(), table.data(), out.size());
        return out;
    };
    std::vector<ConnectionRecord> first = records;
    ConnectionManager::SortConnections(first.data(), static_cast<int>(first.size()));
    std::mt19937 random(11);
    // The first sorted result is the reference; each shuffled start has to arrive at the same
    // bytes.
    for (int round = 0; round < 50; ++round)
    {
        std::vector<ConnectionRecord> shuffled = records;
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        ConnectionManager::SortConnections(shuffled.data(), static_cast<int>(shuffled.size()));
        ASSERT_EQ(bytes(shuffled), bytes(first)) << round;
    }
    // Sorting a sorted table must change nothing, as happens when a saved table is loaded again.
    std::vector<ConnectionRecord> again = first;
    ConnectionManager::SortConnections(again.data(), static_cast<int>(again.size()));
    EXPECT_EQ(bytes(again), bytes(first));
}

} // namespace ConnectionManagerTests
} // namespace Morvane::Kelto
