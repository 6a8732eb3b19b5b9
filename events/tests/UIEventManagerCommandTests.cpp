// The UI event manager's edits: what each one changes in the model and the command bytes it
// leaves in the kernel's editor-command queue.

#include "DisplayTestSupport.h"

#include "dsp/DspModules.h"
#include "engine/modules/ConnectionWord.h"
#include "engine/modules/ModuleKind.h"
#include "engine/modules/ModuleSlotTable.h"
#include "engine/plumbing/AudioKernelProxy.h"
#include "events/ZRKUIEventManager.h"
#include "events/ui/EditorCommands.h"
#include "events/display/DisplayValueText.h"
#include "model/ModuleRecordHeader.h"
#include "model/preset/ZRKPresetFilterManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace Morvane::Kelto {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Takes the kind first because the tests vary it most, while GetModuleSlotIndex wants section,
// kind, instance. Slot(kind, 2) is therefore instance 2 of section 0, and Slot(kind, 0, 1) is
// instance 0 of section 1.
int Slot(ModuleKind kind, int instance = 0, int section = 0)
{
    return GetModuleSlotIndex(section, ToInt(kind), instance);
}

class UIEventManagerCommandTest : public ::testing::Test
{
protected:
    // GoogleTest runs this before the first fixture of a suite is built, so the DSP modules are
    // registered by the time m_model is constructed. TranslatedWritesTest inherits it, so its
    // suite registers them as well.
    static void SetUpTestSuite() { RegisterDspModules(); }

    // Every command queued so far, each as its bytes (as many as its count word says).
    std::vector<Bytes> Take()
    {
        // Popping empties the queue, so each call returns only what was posted since the previous
        // one. Several tests call Take() and ignore the result just to drop the commands of their
        // setup.
        std::vector<Bytes> commands;
        KernelMessage message;
        while (m_proxy.PopUiMessage(message))
        {
            Bytes bytes;
            // The second bound keeps a count word larger than the message buffer from reading past
            // its end.
            for (int k = 0; k < message.ByteCount() && k < KernelMessage::kMaxBytes; ++k)
                bytes.push_back(message.GetByte(k));
            commands.push_back(bytes);
        }
        return commands;
    }

    // Leaves room for exactly `free` more commands.
    void FillQueue(int free)
    {
        // Posts filler commands until the proxy refuses one, which works for whatever capacity the
        // queue has, then pops `free` of them. The remaining fillers stay queued, so a later
        // Take() returns them ahead of the command under test.
        while (m_proxy.PostFinishPartLoad(0))
        {
        }
        KernelMessage message;
        for (int i = 0; i < free; ++i)
            ASSERT_TRUE(m_proxy.PopUiMessage(message));
    }

    // Dereferences the pointer unchecked, so n must be a program the model holds.
    ZRKProgramPreset& Program(int n) { return *m_model.model->GetProgramPreset(n); }

    std::int16_t Word(int program, int slot, int word)
    {
        // Module words are compared as signed 16-bit numbers; the cast brings whatever
        // GetModuleWord returns to that form.
        return static_cast<std::int16_t>(m_model.model->GetModuleWord(program, slot, word));
    }

    // Members are built in this order and destroyed in reverse. JUCE must be up before the members
    // that use it and go down after them.
    juce::ScopedJuceInitialiser_GUI m_juce;
    DisplayFixture m_model;
    AudioKernelProxy m_proxy { 16, 64, 16 };
    ZRKPresetFilterManager m_browser;
    ZRKPresetFilterManager m_instruments;
    juce::UndoManager m_undo;
    // Declared last because it is handed the proxy, the model's parts, both filter managers and
    // the undo manager. It is then destroyed before the objects it was given.
    ZRKUIEventManager m_manager { m_proxy,       m_model.kernel.get(), *m_model.state, *m_model.handler,
                                  *m_model.model, m_browser,           m_instruments,  &m_undo };
};

// One case of the command table. The action gets the parameter handler too, so that a row can set
// the pad velocity parameters before it plays. The whole list in `expected` must match in order,
// and an empty list means that nothing may be queued.
struct CommandRow
{
    std::string name;
    std::function<void(ZRKUIEventManager&, ZRKParameterHandler&)> action;
    std::vector<Bytes> expected;
};

TEST_F(UIEventManagerCommandTest, EachCommandLeavesItsBytesInTheQueue)
{
    using M = ZRKUIEventManager;
    constexpr ParameterSetFlags kPostUndo { .postToEngine = true, .trackUndo = true };
    // 0.25f is 0x3E800000, sent low byte first as 00 00 80 3E in the last four bytes. The first
    // four rows send the same id and value, so only byte 3 shows the flags: 0x10 for post with
    // undo and for the resend, 0x19 for a type change, 0x18 for a type assignment.
    const std::vector<CommandRow> rows = {
        { "parameter with the undo flag", [&](M& m, auto&) { m.SetParameter(ParamId::Instrument14Param4, 0.25f, kPostUndo); },
          { { 0x8C, 0x2C, 0x01, 0x10, 0x00, 0x00, 0x80, 0x3E } } },
        { "pad type change", [&](M& m, auto&) { m.SetParameter(ParamId::Instrument14Param4, 0.25f, M::kPadTypeChange); },
          { { 0x8C, 0x2C, 0x01, 0x19, 0x00, 0x00, 0x80, 0x3E } } },
        { "pad type assignment", [&](M& m, auto&) { m.SetParameter(ParamId::Instrument14Param4, 0.25f, M::kPadTypeAssignment); },
          { { 0x8C, 0x2C, 0x01, 0x18, 0x00, 0x00, 0x80, 0x3E } } },
        { "pad parameters re-sent", [&](M& m, auto&) { m.SetParameterValue(ParamId::Instrument14Param4, 0.25f, M::kPadResend); },
          { { 0x8C, 0x2C, 0x01, 0x10, 0x00, 0x00, 0x80, 0x3E } } },
        { "ids outside the table",
          [&](M& m, auto&) {
              // 5384 is the first id past the table. 65536 cut to 16 bits would become 0, the main
              // volume, so the range must be checked on the full integer before the id is packed
              // into its bytes.
              for (int id : { 5384, 65535, 65536, -1 })
                  m.SetParameter(ParamId{id}, 0.25f, kPostUndo);
          },
          {} },
        { "text", [&](M& m, auto&) { m.SendTextToKernel("Hello", 1, 2, 3, 4); },
          { { 0xD3, 0x03, 0x10, 0x00, 0x01, 0x02, 0x03, 0x04, 0x48, 0x65, 0x6C, 0x6C, 0x6F, 0x00, 0x00, 0x00 } } },
        { "text of four bytes", [&](M& m, auto&) { m.PostDisplayText("abcd", 0, 0, 0, 9); },
          { { 0xD3, 0x03, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x09, 0x61, 0x62, 0x63, 0x64 } } },
        { "pad played at the default velocity",
          [&](M& m, ZRKParameterHandler& h) {
              // With PadVelocityOn at 0 the full PadVelocity must be ignored and 64 sent instead.
              // Pads start at note 60, so pad 2 is note 62, and PlayPad queues the note-on and the
              // note-off together.
              h.SetParameter(ParamId::PadVelocityOn, 0.0f);
              h.SetParameter(ParamId::PadVelocity, 1.0f);
              m.PlayPad(2);
          },
          { { 0x5B, 0x90, 62, 64 }, { 0x5B, 0x80, 62, 64 } } },
        { "pad played at the editor's velocity",
          [&](M& m, ZRKParameterHandler& h) {
              // Now PadVelocity counts: 0.5 is sent as 64, 1.0 as 127 and 0.0 as 1. The lowest
              // value stays above 0 because MIDI reads a note-on with velocity 0 as a release.
              h.SetParameter(ParamId::PadVelocityOn, 1.0f);
              h.SetParameter(ParamId::PadVelocity, 0.5f);
              m.PadNoteOn(15);
              h.SetParameter(ParamId::PadVelocity, 1.0f);
              m.PadNoteOn(0);
              h.SetParameter(ParamId::PadVelocity, 0.0f);
              m.PadNoteOn(0);
          },
          { { 0x5B, 0x90, 75, 64 }, { 0x5B, 0x90, 60, 127 }, { 0x5B, 0x90, 60, 1 } } },
        { "pads outside 0-15",
          [&](M& m, auto&) {
              // Covers both ends of the range, one past the last pad and one before the first.
              // Without the check, pad 16 would go out as note 76 and pad -1 as note 59.
              m.PlayPad(16);
              m.PadNoteOn(-1);
              m.SendPadAftertouch(16, 5);
              m.TriggerPad(16, 100);
              m.ReleasePad(-1, 0);
          },
          {} },
        { "aftertouch", [&](M& m, auto&) { m.SendPadPressure(3, 200); }, { { 0x5B, 0xA0, 63, 127 } } },
        { "pad trigger and release",
          [&](M& m, auto&) {
              // The second byte tells a trigger (31) from a release (32), and the third is the
              // note, 60 + 4 = 64. A release without a velocity argument sends 0.
              m.TriggerPad(4, 100);
              m.ReleasePad(4);
              m.ReleasePad(4, 90);
          },
          { { 0x53, 31, 64, 100 }, { 0x53, 32, 64, 0 }, { 0x53, 32, 64, 90 } } },
        { "short commands",
          [&](M& m, auto&) {
              // These commands share the first byte 0x53 and are told apart by the second. The
              // last two bytes carry the arguments, with 0 where there is none.
              m.PostLoadingFinished(3);
              m.RequestControllerConnection();
              m.PostMotionLaneRefresh(5, 39);
          },
          { { 0x53, 17, 3, 0 }, { 0x53, 33, 0, 0 }, { 0x53, 44, 5, 39 } } },
    };
    for (const CommandRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The rows share one manager and one model, so parameters set by a row are still set in
        // the next. That is why each velocity row sets PadVelocityOn itself, while the queue
        // starts empty because Take() drained it after the previous row.
        row.action(m_manager, *m_model.handler);
        EXPECT_EQ(Take(), row.expected);
    }
}

TEST_F(UIEventManagerCommandTest, SetParameterStoresValueAndDisplayAndPostsOnlyWhenAsked)
{
    // The main volume: the levels module's setter gives its display.
    constexpr int kId = 0;
    float expectedDisplay = 0.0f;
    int expectedUnit = 0;
    // The expected display and unit are resolved up front for the same value. The outcome is
    // asserted so that the comparison below really covers the setter's result and not some
    // fallback.
    ASSERT_EQ(ResolveDisplayValue(*m_model.state, m_model.kernel.get(), ParamId{kId}, 0.75f, expectedDisplay, expectedUnit),
              DisplayOutcome::kFromSetter);
    // Plants a stale -7 and 77 first, so that matching results afterwards can only come from
    // SetParameter.
    m_model.state->StoreValue(ParamId{kId}, -7.0f, 77);

    // Only updateModel is set: value, display and unit change together, and the queue must stay
    // empty.
    m_manager.SetParameter(ParamId{kId}, 0.75f, ParameterSetFlags { .updateModel = true });
    EXPECT_EQ(m_manager.GetParameter(ParamId{kId}), 0.75f);
    EXPECT_EQ(m_model.state->GetDisplayValue(ParamId{kId}), expectedDisplay);
    EXPECT_EQ(m_model.state->GetUnit(ParamId{kId}), expectedUnit);
    EXPECT_TRUE(Take().empty());

    // Posted without update: the kernel hears of it, the model stays.
    m_manager.SetParameter(ParamId{kId}, 0.25f, ParameterSetFlags { .postToEngine = true });
    EXPECT_EQ(m_manager.GetParameter(ParamId{kId}), 0.75f);
    EXPECT_EQ(Take().size(), 1u);

    // Ids outside the table are neither stored nor sent.
    const float before = m_manager.GetParameter(ParamId{5383});
    // 5383 is the last id in the table. Comparing it before and after shows that 5384 was not
    // pulled back onto its neighbour.
    m_manager.SetParameter(ParamId{5384}, 0.5f, ParameterSetFlags { .postToEngine = true, .updateModel = true });
    EXPECT_EQ(m_manager.GetParameter(ParamId{5383}), before);
    EXPECT_TRUE(Take().empty());
}

// Knob 0 of program 1 drives four destinations: a module word, a filter word relative to its
// cached value, the amount of the LFO's connection into the oscillator, and a zone group field.
class TranslatedWritesTest : public UIEventManagerCommandTest
{
protected:
    // The parameter id of the very knob SetDestination assigns, knob 0 of program 1. The two must
    // stay in step, or the tests would turn a knob that has no destinations.
    static constexpr int kKnobId = 143;

    TranslatedWritesTest()
    {
        using namespace ControlEntryWords;
        // At knob value 0.5 the first destination gives 1000 + 0.5 * (3000 - 1000) = 2000, and the
        // connection amount, which runs up to 16256, gives 8128. The tests check these two
        // numbers. The order of the destinations is also the order of the writes.
        SetDestination(0, { { kTargetKind, 1 }, { kKind, 3 }, { kWord, 10 }, { kRangeStart, 1000 }, { kRangeEnd, 3000 } });
        SetDestination(1, { { kTargetKind, 1 }, { kKind, 4 }, { kInstance, 1 }, { kWord, 7 }, { kRelative, 1 } });
        SetDestination(2, { { kTargetKind, 2 }, { kKind, 8 }, { kDestinationKind, 3 }, { kDestinationInput, 2 },
                            { kRangeEnd, 16256 } });
        SetDestination(3, { { kTargetKind, 1 }, { kProgramKind, 1 }, { kKind, 102 }, { kWord, 1 } });
        reinterpret_cast<std::uint8_t*>(m_model.Record(1, kZoneGroup))[13] = 4;
        // Where the group's field 1 lies (the kinds register their fields; none is built yet).
        RegisterModuleParamDescriptors(ToInt(ModuleKind::SampleZoneGroup), kGroupFields, 2);
        // The third destination names this connection by its ends, LFO into oscillator input 2, so
        // the connection has to exist before the knob moves.
        m_connection = m_manager.AddConnection(1, Slot(ModuleKind::Lfo), 0, Slot(ModuleKind::Oscillator), 2);
        // Adding the connection queued a command; dropping it lets the tests expect an empty
        // queue.
        Take();
    }

    // The descriptors are registered through a free function and so are not tied to the fixture.
    // Clearing them keeps later tests from seeing these two fields.
    ~TranslatedWritesTest() override { RegisterModuleParamDescriptors(ToInt(ModuleKind::SampleZoneGroup), nullptr, 0); }

    // Static storage, so the pointer handed over at registration stays valid beyond any single
    // fixture. Field 1 starts 4 bytes after the record's header, which is where the test below
    // looks for it.
    static constexpr ModuleParamDescriptor kGroupFields[] = { { 8, 4, 0 }, { 8, 4, 4 } };

    // Starts from a fresh KnobAssignment, so words that are not listed keep their defaults.
    // Calling it again for the same d replaces the whole destination instead of merging into it.
    void SetDestination(int d, std::initializer_list<std::pair<int, int>> words)
    {
        KnobAssignment a;
        for (const auto& [index, value] : words)
            a.words[index] = static_cast<std::int16_t>(value);
        m_model.SetKnobAssignment(1, 0, d, a);
    }

    std::vector<std::uint8_t> ZoneGroupRecord()
    {
        // The length counts 16-bit words, hence 2 * length bytes. The bytes are copied, so a
        // snapshot taken before a write can be compared with one taken after it.
        int length = 0;
        const auto* record = reinterpret_cast<const std::uint8_t*>(m_model.Record(1, kZoneGroup, &length));
        return { record, record + 2 * length };
    }

    // Looks the connection up again on each call, so it shows the current amount. It needs a valid
    // index; m_connection is -1 until the constructor has added the connection.
    int ConnectionAmount() { return Program(1).GetConnectionManager().Connection(m_connection).amount; }

    const int kZoneGroup = Slot(ModuleKind::SampleZoneGroup, 0, 1);
    int m_connection = -1;
};

TEST_F(TranslatedWritesTest, EveryKindOfWriteReachesTheProgram)
{
    ASSERT_GE(m_connection, 0);
    EXPECT_EQ(ConnectionAmount(), ZRKUIEventManager::kFullConnectionAmount);
    // Translates the same knob move separately, to learn which value the typed field write
    // carries. Index 3 is the zone group's destination, and its kind is asserted before fieldValue
    // is used.
    const TranslationResult expected = m_model.Translate(kKnobId, 0.5f, kTranslationNoEffects);
    ASSERT_EQ(expected.writes[3].kind, kWriteTypedField);
    const auto zoneBefore = ZoneGroupRecord();

    m_manager.SetParameter(ParamId{kKnobId}, 0.5f, ParameterSetFlags { .updateModel = true });
    EXPECT_EQ(Word(1, Slot(ModuleKind::Oscillator), 10), 2000);
    EXPECT_EQ(ConnectionAmount(), 8128);
    const auto zoneAfter = ZoneGroupRecord();
    EXPECT_NE(zoneAfter, zoneBefore);
    const ModuleParamValue& field = expected.writes[3].fieldValue;
    // Header size plus 4, the offset registered for field 1 in kGroupFields.
    const std::size_t place = static_cast<std::size_t>(ModuleRecordHeader::GetHeaderSize(m_model.Record(1, kZoneGroup))) + 4;
    // Keeps the comparison below from reading past the copied record if it is shorter than
    // expected.
    ASSERT_LE(place + 4, zoneAfter.size());
    EXPECT_EQ(std::memcmp(zoneAfter.data() + place, field.Data(), 4), 0);
    EXPECT_TRUE(Take().empty());
}

TEST_F(TranslatedWritesTest, AWriteWithoutTargetEndsTheList)
{
    using namespace ControlEntryWords;
    // The second destination names a module kind no slot has: the writes after it are dropped.
    SetDestination(1, { { kTargetKind, 1 }, { kKind, 120 }, { kWord, 7 } });
    // Destination 0 comes before the one without a target, so its 2000 still arrives. The
    // connection keeps its full amount instead of dropping to 8128, and the zone group's record
    // stays byte for byte the same.
    const auto zoneBefore = ZoneGroupRecord();
    m_manager.SetParameter(ParamId{kKnobId}, 0.5f, ParameterSetFlags { .updateModel = true });
    EXPECT_EQ(Word(1, Slot(ModuleKind::Oscillator), 10), 2000);
    EXPECT_EQ(ConnectionAmount(), ZRKUIEventManager::kFullConnectionAmount);
    EXPECT_EQ(ZoneGroupRecord(), zoneBefore);
}

TEST_F(UIEventManagerCommandTest, ModuleStatesGoInChunksOf128Words)
{
    // 600 bytes are 300 words, which split into 128 + 128 + 44. The step of 7 makes neighbouring
    // bytes differ, so data shifted by a byte would show.
    Bytes state(600);
    for (std::size_t i = 0; i < state.size(); ++i)
        state[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_TRUE(m_manager.Commands().PostModuleState(3, 0, 4, 1, state, false));
    const auto chunks = Take();
    ASSERT_EQ(chunks.size(), 3u);
    const int words[] = { 128, 128, 44 };
    std::size_t at = 0;
    for (std::size_t c = 0; c < 3; ++c)
    {
        SCOPED_TRACE(c);
        const Bytes& chunk = chunks[c];
        // Eight head bytes and two per word: 264, 264 and 96 bytes.
        ASSERT_EQ(chunk.size(), static_cast<std::size_t>(8 + 2 * words[c]));
        EXPECT_EQ(chunk[0], 0xC8);
        EXPECT_EQ(chunk[1], 3); // the program
        // The count includes the head, which is 4 words long: 132, 132 and 48.
        EXPECT_EQ(chunk[5], words[c] + 4);
        // Only the final chunk is marked, which lets a receiver know that the state is complete.
        EXPECT_EQ(chunk[6], c == 2 ? 1 : 0);
        // Chunks are numbered from 0.
        EXPECT_EQ(chunk[7], c);
        EXPECT_TRUE(std::equal(chunk.begin() + 8, chunk.end(), state.begin() + static_cast<std::ptrdiff_t>(at)));
        at += static_cast<std::size_t>(2 * words[c]);
    }
    // The last argument turns the update (0xC8) into a load (0xC7). Twenty bytes are 10 words, so
    // one chunk is enough, and being the only one it is also marked as the last.
    ASSERT_TRUE(m_manager.Commands().PostModuleState(3, 0, 4, 1, std::span(state).first(20), true));
    const auto load = Take();
    ASSERT_EQ(load.size(), 1u);
    EXPECT_EQ(load[0][0], 0xC7);
    EXPECT_EQ(load[0][6], 1);
}

TEST_F(UIEventManagerCommandTest, NewConnectionsGetTheirAmountAndTheirRecordIsSent)
{
    struct Row
    {
        ModuleKind destination;
        int input;
        std::int16_t amount;
    };
    // One input of each filter kind starts at a quarter of the full amount, 16256 / 4 = 4064. The
    // other inputs listed start at the full 16256.
    const Row rows[] = {
        { ModuleKind::Filter, 1, 4064 },       { ModuleKind::Filter, 0, 16256 },
        { ModuleKind::StereoFilter, 2, 4064 }, { ModuleKind::StereoFilter, 1, 16256 },
        { ModuleKind::Oscillator, 1, 16256 },
    };
    const int lfo = Slot(ModuleKind::Lfo);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << ToInt(row.destination) << " input " << row.input);
        const int index = m_manager.AddConnection(5, lfo, 0, Slot(row.destination), row.input);
        ASSERT_GE(index, 0);
        const ConnectionRecord& stored = Program(5).GetConnectionManager().Connection(index);
        EXPECT_EQ(stored.amount, row.amount);
        const auto commands = Take();
        ASSERT_EQ(commands.size(), 1u);
        // Four head bytes, then the record as it lies in memory. The message is filled with zeros
        // to 20 bytes first, so ConnectionRecord may take up at most 16 bytes here; a larger one
        // would be copied past the end of the vector.
        Bytes expected = { 0x8F, 5, 0, static_cast<std::uint8_t>(index) };
        expected.resize(20, 0);
        std::memcpy(expected.data() + 4, &stored, sizeof(stored));
        EXPECT_EQ(commands[0], expected);
    }

    // Refused by the program, or no program: the negative result, nothing sent.
    EXPECT_LT(m_manager.AddConnection(5, lfo, 0, 1294, 0), 0);
    // Programs run from 1 to 16, so 0 and 17 are the nearest numbers outside.
    EXPECT_LT(m_manager.AddConnection(0, lfo, 0, Slot(ModuleKind::Filter), 0), 0);
    EXPECT_LT(m_manager.AddConnection(17, lfo, 0, Slot(ModuleKind::Filter), 0), 0);
    EXPECT_TRUE(Take().empty());

    // Removes the connection made by the table's first row. The result is the index it had, which
    // the command carries in its last byte; a second removal finds nothing and must queue nothing.
    const int removed = m_manager.RemoveConnection(5, lfo, 0, Slot(ModuleKind::Filter), 1);
    ASSERT_GE(removed, 0);
    EXPECT_EQ(Take(), (std::vector<Bytes> { { 0x10, 5, 0, static_cast<std::uint8_t>(removed) } }));
    EXPECT_LT(m_manager.RemoveConnection(5, lfo, 0, Slot(ModuleKind::Filter), 1), 0);
    EXPECT_TRUE(Take().empty());
}

TEST_F(UIEventManagerCommandTest, ConnectionAmountAndModeByKey)
{
    const int index = m_manager.AddConnection(2, Slot(ModuleKind::Lfo), 0, Slot(ModuleKind::Filter), 0);
    ASSERT_GE(index, 0);
    Take();
    // The key comes from the stored connection word, so callers need not know the index. The
    // commands still carry the index, which is why both are kept here.
    const std::uint32_t key = ConnectionKeyOf(Program(2).GetConnectionManager().Connection(index).word);
    const auto at = static_cast<std::uint8_t>(index);

    // 1234 is 0x04D2, sent low byte first as D2 04. The normalized amount is taken relative to
    // 16256, the full amount.
    EXPECT_TRUE(m_manager.SetConnectionAmount(2, key, 1234));
    EXPECT_EQ(m_manager.GetConnectionAmount(2, key), 1234);
    EXPECT_FLOAT_EQ(m_manager.GetConnectionAmountNormalized(2, key), 1234.0f / 16256.0f);
    EXPECT_TRUE(m_manager.SetConnectionMode(2, key, 2));
    EXPECT_EQ(m_manager.GetConnectionMode(2, key), 2);
    EXPECT_EQ(Take(), (std::vector<Bytes> { { 0x8D, 2, 0, at, 0xD2, 0x04 }, { 0xAC, 2, 0, at, 0x02, 0x00 } }));

    // A key the program does not hold, a mode outside 0-3, a program outside 1-16.
    const std::uint32_t absent = key ^ 0x1;
    EXPECT_FALSE(m_manager.SetConnectionAmount(2, absent, 5));
    EXPECT_FALSE(m_manager.SetConnectionMode(2, absent, 1));
    EXPECT_FALSE(m_manager.SetConnectionMode(2, key, 4));
    EXPECT_FALSE(m_manager.SetConnectionAmount(17, key, 5));
    // The getters answer 0 for a missing connection. As 0 is also a valid mode, the getter alone
    // does not tell the two cases apart.
    EXPECT_EQ(m_manager.GetConnectionAmount(2, absent), 0);
    EXPECT_EQ(m_manager.GetConnectionMode(2, absent), 0);
    // The refused mode 4 must leave the earlier 2 in place.
    EXPECT_EQ(m_manager.GetConnectionMode(2, key), 2);
    EXPECT_TRUE(Take().empty());
}

TEST_F(UIEventManagerCommandTest, AmplifierWordsGoToBothAmplifiers)
{
    const int vca = kFirstVcaSlot;
    // One write to the first amplifier changes the same word of the next slot too, and the kernel
    // gets one command for each slot.
    ASSERT_TRUE(m_manager.SetModuleParameter(1, vca, 7, 8000, true));
    EXPECT_EQ(Word(1, vca, 7), 8000);
    EXPECT_EQ(Word(1, vca + 1, 7), 8000);
    const auto commands = Take();
    ASSERT_EQ(commands.size(), 2u);
    // The first amplifier's words serve as the reference for both commands, since both amplifiers
    // must hold the same values.
    const std::uint8_t* module = m_model.model->GetModulePointer(1, vca);
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        const Bytes& c = commands[static_cast<std::size_t>(i)];
        ASSERT_GE(c.size(), 12u);
        EXPECT_EQ(c[0], 0xD4);
        EXPECT_EQ(c[1], 1);
        EXPECT_EQ(c[2], vca + i);
        const int n = c[3];
        ASSERT_GE(n, 1);
        // After command, program, slot and count come four index bytes at 4 to 7, then n values of
        // 4 bytes from byte 8. An index counts 4-byte words from the start of the module.
        ASSERT_EQ(c.size(), static_cast<std::size_t>(8 + 4 * n));
        // Each value is the model's module word at its index.
        for (int k = 0; k < n; ++k)
            EXPECT_EQ(std::memcmp(&c[static_cast<std::size_t>(8 + 4 * k)], module + 4 * c[4 + static_cast<std::size_t>(k)], 4),
                      0);
    }

    // Without post only the model changes.
    ASSERT_TRUE(m_manager.WriteModuleParameter(1, vca + 1, 7, 9000, false));
    // The write was addressed to the second amplifier, so the mirroring works in both directions.
    EXPECT_EQ(Word(1, vca, 7), 9000);
    EXPECT_TRUE(Take().empty());

    // Room for one of the two commands: the result says so.
    FillQueue(1);
    // The first command takes the only free place and the second is refused, so the call must
    // report failure even though one of them was queued.
    EXPECT_FALSE(m_manager.SetModuleParameter(1, vca, 7, 7000, true));
    Take();
}

TEST_F(UIEventManagerCommandTest, EffectParametersOfTheProjectGoAsModuleStates)
{
    // Parameter 9 of an effect slot: its wet mix.
    constexpr int kMix = 9;
    // An instrument's insert takes the module-words command; the project's effects (slots
    // above the command's slot byte) go whole, as a load.
    ASSERT_TRUE(m_manager.SetEffectParameter(1, 1, kMix, 4000));
    // The insert belongs to program 1 and its slot number fits in one byte, so a single command
    // with the changed words does.
    const auto insert = Take();
    ASSERT_EQ(insert.size(), 1u);
    for (const Bytes& c : insert)
    {
        EXPECT_EQ(c[0], 0xD4);
        EXPECT_EQ(c[2], Slot(ModuleKind::Effect, 1, 1));
    }
    for (int effect = 0; effect < 4; ++effect)
    {
        SCOPED_TRACE(effect);
        ASSERT_TRUE(m_manager.WriteEffectParameter(0, effect, kMix, 4000));
        // Program 0 stands for the project, whose four effects lie in slots 1294 to 1297. A byte
        // ends at 255, so these commands name the effect by kind and instance instead of by slot.
        EXPECT_EQ(Word(0, 1294 + effect, kMix), 4000);
        const auto commands = Take();
        ASSERT_FALSE(commands.empty());
        // A state may be split into several chunks, so each command is checked and their number is
        // left open.
        for (const Bytes& c : commands)
        {
            EXPECT_EQ(c[0], 0xC7);
            EXPECT_EQ(c[1], 0);
            EXPECT_EQ(c[2], ToInt(ModuleKind::Effect));
            EXPECT_EQ(c[3], effect);
        }
    }
    // An instrument has two inserts.
    EXPECT_FALSE(m_manager.SetEffectParameter(1, 2, kMix, 4000));
    // A negative slot and a program past 16 are refused in the same way, without queuing anything.
    EXPECT_FALSE(m_manager.SetModuleParameter(1, -1, 10, 4000, true));
    EXPECT_FALSE(m_manager.SetModuleParameter(17, kFirstVcaSlot, 7, 4000, true));
    EXPECT_TRUE(Take().empty());
}

TEST_F(UIEventManagerCommandTest, ModulesAddedAndRemoved)
{
    const int filter = Slot(ModuleKind::Filter, 2);
    // AddModule reports success with a result of 0 or more. The new module's state goes out as an
    // update (0xC8), not as a load, addressed by program, kind and instance.
    ASSERT_GE(m_manager.AddModule(4, filter, 0, 10, 20), 0);
    const auto added = Take();
    ASSERT_FALSE(added.empty());
    for (const Bytes& c : added)
    {
        EXPECT_EQ(c[0], 0xC8);
        EXPECT_EQ(c[1], 4);
        EXPECT_EQ(c[2], ToInt(ModuleKind::Filter));
        EXPECT_EQ(c[3], 2);
    }

    ASSERT_TRUE(m_manager.RemoveModule(4, filter));
    // Removal needs no state, only program, kind and instance; the rest of the eight bytes is
    // zero.
    EXPECT_EQ(Take(), (std::vector<Bytes> { { 0x22, 4, ToInt(ModuleKind::Filter), 2, 0, 0, 0, 0 } }));
    // Not placed any more, or no program: nothing to tell the kernel.
    EXPECT_FALSE(m_manager.RemoveModule(4, filter));
    EXPECT_LT(m_manager.AddModule(0, filter, 0, 10, 20), 0);
    EXPECT_TRUE(Take().empty());
}

TEST_F(UIEventManagerCommandTest, TextsAreCutToTheDisplayBufferOnACharacterBoundary)
{
    struct Row
    {
        juce::String text;
        int bytes;
    };
    // The limit is 128 bytes. In the second row the two-byte é would fill bytes 128 and 129, so it
    // is dropped whole and 127 remain; with one x less it just fits. The empty text still sends a
    // command, made of the head alone.
    const Row rows[] = {
        { juce::String::repeatedString("x", 200), 128 },
        { juce::String::repeatedString("x", 127) + juce::String::fromUTF8("\xC3\xA9"), 127 },
        { juce::String::repeatedString("x", 126) + juce::String::fromUTF8("\xC3\xA9"), 128 },
        { juce::String(), 0 },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.bytes);
        m_manager.SendTextToKernel(row.text, 0, 0, 0, 0);
        const auto commands = Take();
        ASSERT_EQ(commands.size(), 1u);
        // Rounds up to a multiple of 4: 127 becomes 130 / 4 * 4 = 128, and 0 stays 0.
        const int padded = (row.bytes + 3) / 4 * 4;
        const Bytes& c = commands[0];
        ASSERT_EQ(c.size(), static_cast<std::size_t>(8 + padded));
        // Bytes 2 and 3 hold the total length, low byte first, with the 8 head bytes and the
        // padding counted in. 128 bytes of text give 136.
        EXPECT_EQ(c[2] | c[3] << 8, 8 + padded);
        const auto* utf8 = reinterpret_cast<const std::uint8_t*>(row.text.toRawUTF8());
        EXPECT_TRUE(std::equal(c.begin() + 8, c.begin() + 8 + row.bytes, utf8));
        for (std::size_t k = static_cast<std::size_t>(8 + row.bytes); k < c.size(); ++k)
            EXPECT_EQ(c[k], 0);
    }
}

TEST_F(UIEventManagerCommandTest, FormatsAndLastFile)
{
    juce::AudioFormatManager& formats = m_manager.GetAudioFormatManager();
    // Exactly two formats are registered, WAV before AIFF. The casts check the type at each index,
    // so a change of order fails as well.
    ASSERT_EQ(formats.getNumKnownFormats(), 2);
    EXPECT_NE(dynamic_cast<juce::WavAudioFormat*>(formats.getKnownFormat(0)), nullptr);
    EXPECT_NE(dynamic_cast<juce::AiffAudioFormat*>(formats.getKnownFormat(1)), nullptr);
    // With no file used yet, the last file falls back to the user's documents folder.
    EXPECT_EQ(m_manager.GetLastFile(), juce::File::getSpecialLocation(juce::File::userDocumentsDirectory));
}

} // namespace
} // namespace Morvane::Kelto
