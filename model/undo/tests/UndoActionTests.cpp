// The parameter, memory-block, record and pattern edit actions through the undo manager, the
// pending engine reloads and the wheel handler.

#include "LogCapture.h"
#include "RecordingUIEvents.h"

#include "model/ZRKParameterHandler.h"
#include "model/ZRKPatternRecallInfoReader.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "testing/TestEnvironment.h"
#include "testing/ThreadWatch.h"
#include "model/undo/PendingReloadQueue.h"
#include "model/undo/ZRKLoadInstrumentAction.h"
#include "model/undo/ZRKLoadKitAction.h"
#include "model/undo/ZRKMemoryBlockAction.h"
#include "model/undo/ZRKPatternAction.h"
#include "model/undo/ZRKRexLoadAction.h"
#include "model/undo/ZRKSampleLoadAction.h"
#include "model/undo/ZRKSimpleAction.h"
#include "model/undo/ZRKWheelHandler.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace Morvane::Kelto {
namespace UndoActionTests {

using namespace Morvane::Kelto::Testing;

// Gives each test a fresh owner with an editor attached but without a chunk manager or parameter
// handler, so parameters live in the owner's map and sample assignments are only recorded.
class UndoActions : public ::testing::Test
{
protected:
    UndoActions() { m_owner.editor = &m_editor; }

    juce::UndoManager& Undo() { return m_owner.undoManager; }

    // Runs the message loop, where the queue retries its refused reloads, until none waits.
    void RunMessagesWhileReloadsWait()
    {
        // Each round pumps the message loop for 10 ms on this thread and then looks at the queue.
        // Without the pumping no retry could run and the queue would stay as it is.
        EXPECT_TRUE(Morvane::Testing::WaitUntil([&] {
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
            return !m_owner.pendingReloads.IsWaiting();
        }));
    }

    // Comes first so that JUCE's message manager exists before the owner and its queue and is
    // taken down after them. The owner comes last, since it and the editor point at each other.
    juce::ScopedJuceInitialiser_GUI m_juce;
    RecordingEditor m_editor;
    RecordingUIEvents m_owner;
};

TEST_F(UndoActions, ParameterChangeSetsTheOldAndNewValueThroughTheOwner)
{
    // The name has to be in place before the action is performed, as the transaction takes its
    // name from the description at that point.
    m_owner.names[39] = "Volume 1";
    // The new value comes before the old one: undo sets 0.5, redo sets 0.8.
    ASSERT_TRUE(m_owner.PerformUndoableAction(
        std::make_unique<ZRKSimpleAction>(ParamId::MixerInstTrack1Volume1, 0.8f, 0.5f, &m_owner)));
    // The engine applied the value already.
    EXPECT_TRUE(m_owner.setParameters.empty());
    // The first perform sends nothing at all, neither a value nor a display text; only undo and
    // redo do.
    EXPECT_TRUE(m_owner.TakeCalls().empty());
    EXPECT_EQ(Undo().getUndoDescription(), "Volume 1");

    ASSERT_TRUE(Undo().undo());
    ASSERT_EQ(m_owner.setParameters.size(), 1u);
    EXPECT_EQ(m_owner.setParameters[0].id, 39);
    EXPECT_EQ(m_owner.setParameters[0].value, 0.5f);
    // The flags include updateModel, so an owner with a handler would write the value there as
    // well as record it.
    const ParameterSetFlags expected { .postToEngine = true, .updateModel = true, .notifyEditor = true };
    EXPECT_EQ(m_owner.setParameters[0].flags, expected);
    // The value goes out before the text that announces it, and the name follows the word Change
    // on a line of its own.
    EXPECT_EQ(m_owner.TakeCalls(), (std::vector<std::string> { "SetParameter 39 0.5", "Text Undo Change\nVolume 1 1000" }));

    ASSERT_TRUE(Undo().redo());
    ASSERT_EQ(m_owner.setParameters.size(), 2u);
    EXPECT_EQ(m_owner.setParameters[1].value, 0.8f);
    EXPECT_EQ(m_owner.setParameters[1].flags, expected);
    EXPECT_EQ(m_owner.TakeCalls(), (std::vector<std::string> { "SetParameter 39 0.8", "Text Redo Change\nVolume 1 1000" }));

    // Never performed: the track and the trig flag can be asked of an action that has only been
    // built.
    ZRKSimpleAction action(ParamId::MixerInstTrack1Volume1, 0.8f, 0.5f, &m_owner);
    EXPECT_FALSE(action.IsTrigEdit());
    EXPECT_EQ(action.GetTrack(), ZRKUndoableAction::kNoTrack);
}

TEST_F(UndoActions, EraseTellsTheEngineOnUndoAndRedo)
{
    std::vector<std::uint8_t> area(100000);
    // The values repeat every 256 bytes, 37 * 7 = 259 being stored as 3, so the area is far from
    // uniform and the erased stretch differs clearly from what it replaces.
    for (std::size_t i = 0; i < area.size(); ++i)
        area[i] = static_cast<std::uint8_t>(i * 7);
    const std::vector<std::uint8_t> original = area;
    // Source and target are the same bytes here, so the action has to be built while the area is
    // still intact. Built after the fill, it would hold the erased bytes and undo would bring
    // nothing back.
    auto action = std::make_unique<ZRKMemoryBlockAction>(&m_owner, area.data(), area.size(), area.data(), area.size(),
                                                         "Erase", true);
    std::fill(area.begin(), area.begin() + 5000, 0);
    const std::vector<std::uint8_t> erased = area;
    // Replaces the "Erase" given to the constructor. It has to happen before the perform, which
    // names the transaction.
    action->SetDescription("Erase Pattern\nA1");
    EXPECT_TRUE(action->IsTrigEdit());
    ASSERT_TRUE(m_owner.PerformUndoableAction(std::move(action)));
    // The edit was made before the action was performed, so the first perform must leave the bytes
    // as they are and send nothing.
    EXPECT_EQ(area, erased);
    EXPECT_TRUE(m_owner.TakeCalls().empty());

    ASSERT_TRUE(Undo().undo());
    EXPECT_EQ(area, original);
    // The order matters: the engine message, then the display text, then the GUI message.
    EXPECT_EQ(m_owner.TakeCalls(),
              (std::vector<std::string> { "Short83 16 39", "Text Undo\nErase Pattern\nA1 1100", "Gui 0 16" }));
    ASSERT_TRUE(Undo().redo());
    EXPECT_EQ(area, erased);
    EXPECT_EQ(m_owner.TakeCalls(),
              (std::vector<std::string> { "Short83 16 39", "Text Redo\nErase Pattern\nA1 1100", "Gui 0 16" }));

    // Without the engine flag and the editor: the display text alone.
    m_owner.editor = nullptr;
    // The image equals the present content, so undo changes no byte and the recorded calls are all
    // there is to see.
    ASSERT_TRUE(m_owner.PerformUndoableAction(std::make_unique<ZRKMemoryBlockAction>(
        &m_owner, area.data(), area.size(), area.data(), area.size(), "Copy", false)));
    ASSERT_TRUE(Undo().undo());
    EXPECT_EQ(m_owner.TakeCalls(), (std::vector<std::string> { "Text Undo\nCopy 1100" }));
}

TEST_F(UndoActions, ShortUndoImageLeavesTheRestOfTheTarget)
{
    std::vector<std::uint8_t> area(1000, 9);
    const std::vector<std::uint8_t> source(100, 1);
    // The undo image has 100 bytes and the target 1000. Undo must write only as many as the image
    // holds, since reading on to the target's size would run past the source.
    ZRKMemoryBlockAction action(&m_owner, source.data(), source.size(), area.data(), area.size(), "Copy", false);
    // Called without a perform before it: the image handed to the constructor is enough for undo.
    ASSERT_TRUE(action.undo());
    EXPECT_TRUE(std::all_of(area.begin(), area.begin() + 100, [](std::uint8_t b) { return b == 1; }));
    EXPECT_TRUE(std::all_of(area.begin() + 100, area.end(), [](std::uint8_t b) { return b == 9; }));
}

TEST_F(UndoActions, RecordingPassIsUndoneOverThePatternRecordsAlone)
{
    ZRKPatternRecallInfoReader store;
    Song song;
    // The song serves as a witness: it belongs to the same store but not to the bank bytes the
    // action covers, so it must read 4, 5 after undo and after redo.
    ASSERT_TRUE(song.SetFromPatternList({ 4, 5 }));
    store.SetSong(song);
    auto* banks = store.GetRecordingBanks();
    const std::vector<std::uint8_t> beforePass(banks, banks + kPatternStoreBytes);
    // The pass: steps and motion recorded into the last pattern of the last bank.
    store.SetStepByte0(3, 15, 63, 15, 90);
    store.SetVolumeValue(3, 15, 15, 63, 3, 0.5f);
    // The step's lane mask is passed on by this separate call, with one bit for the lane and the
    // value that was written.
    store.UpdateLanePresence(3, 15, 15, 63, 1u << kVolumeLane, 0.5f);
    const std::vector<std::uint8_t> afterPass(banks, banks + kPatternStoreBytes);

    // Takes no sizes, unlike the memory-block action: both pointers must reach over the whole
    // pattern store. The pass is already in the banks, so performing the action changes nothing.
    auto action = std::make_unique<ZRKRecordAction>(&m_owner, beforePass.data(), banks);
    EXPECT_EQ(action->GetDescription(), "Record Session");
    EXPECT_EQ(action->GetTargetSize(), 38535488u);
    ASSERT_TRUE(m_owner.PerformUndoableAction(std::move(action)));
    EXPECT_TRUE(m_owner.TakeCalls().empty());

    ASSERT_TRUE(Undo().undo());
    // Compares the whole store rather than the three edited places, so a stray write anywhere in
    // the banks fails too.
    EXPECT_EQ(std::memcmp(banks, beforePass.data(), kPatternStoreBytes), 0);
    EXPECT_EQ(store.GetSong().GetGroupPatterns(0), (std::vector<std::int32_t> { 4, 5 }));
    EXPECT_EQ(m_owner.TakeCalls(),
              (std::vector<std::string> { "Short83 16 39", "Text Undo\nRecord Session 1100", "Gui 0 16" }));
    ASSERT_TRUE(Undo().redo());
    EXPECT_EQ(std::memcmp(banks, afterPass.data(), kPatternStoreBytes), 0);
    EXPECT_EQ(store.GetSong().GetGroupPatterns(0), (std::vector<std::int32_t> { 4, 5 }));
}

// --- pattern edits ---

std::uint32_t Bits(float value)
{
    // Lane values travel through the action's integer arguments as raw bits: 0.625f becomes
    // 0x3F200000. A numeric conversion would turn it into 0.
    return std::bit_cast<std::uint32_t>(value);
}

// One row per edit kind: the description the action must give and the store lane it writes. The
// lane also decides how the value is encoded and which calls are expected.
struct KindCase
{
    int kind;
    const char* description;
    int lane; // -1: a byte kind or none
};

// Kinds and lanes are numbered differently, so neither can be computed from the other here: kind 4
// writes lane 3 while kind 11 writes lane 0. Together these rows use lanes 0 to 11 once each.
const KindCase kKinds[] = {
    { 0, "Set pattern length", -1 },       { 1, "Set pattern resolution", -1 },
    { 2, "Set trig", -1 },                 { 3, "Set accent", -1 },
    { 4, "Set automation pan", 3 },        { 5, "Set automation param1", 6 },
    { 6, "Set automation param2", 7 },     { 7, "Set automation param3", 8 },
    { 8, "Set automation param4", 9 },     { 9, "Set automation param5", 10 },
    { 10, "Set automation param6", 11 },   { 11, "Set automation cutoff", 0 },
    { 12, "Set automation resonance", 1 }, { 13, "Set repeat", -1 },
    { 14, "Set step pos", -1 },            { 15, "Set song length", -1 },
    { 16, "Set automation volume", 2 },    { 17, "Set automation aux1 send", 4 },
    { 18, "Set automation aux2 send", 5 },
};

std::vector<KindCase> AllKinds()
{
    std::vector<KindCase> kinds(std::begin(kKinds), std::end(kKinds));
    // The two effect groups do run in step with their lanes: kind 25 gives 12 + (25 - 19) = lane
    // 18. All twelve kinds of a group share one description.
    for (int k = 19; k <= 30; ++k)
        kinds.push_back({ k, "Set automation fx1 param", 12 + (k - 19) });
    // Carries on from the first group without a gap: kind 31 is lane 24 and kind 42 is lane 35.
    for (int k = 31; k <= 42; ++k)
        kinds.push_back({ k, "Set automation fx2 param", 24 + (k - 31) });
    return kinds;
}

// What the store holds where a kind writes, read through the store's getters.
float Read(ZRKPatternRecallInfoReader& store, const KindCase& c, int b, int p, int s, int t, int k)
{
    // The lane getter wants track before step, the step getters below want step before track. The
    // index k matters for lanes alone.
    if (c.lane >= 0)
        return store.GetLaneValueByType(c.lane, b, p, t, s, k);
    switch (c.kind)
    {
        case 0: return static_cast<float>(store.GetPatternLength(b, p));
        case 1: return static_cast<float>(store.GetPatternResolution(b, p));
        case 2: return static_cast<float>(store.GetStepByte0(b, p, s, t));
        case 3: return static_cast<float>(store.GetStepByte1(b, p, s, t));
        case 13: return static_cast<float>(store.GetStepByte3(b, p, s, t));
        case 14: return static_cast<float>(store.GetStepPosition(b, p, s, t));
        // Kind 15 ends here, so it reads as 0 whatever the action did, and the test can judge that
        // kind by its calls only.
        default: return 0.0f;
    }
}

TEST_F(UndoActions, PatternEditsOfEveryKind)
{
    const std::vector<KindCase> kinds = AllKinds();
    // 19 rows from the table and two groups of 12, so kinds 0 to 42 are all covered.
    ASSERT_EQ(kinds.size(), 43u);
    auto store = std::make_unique<ZRKPatternRecallInfoReader>();
    // Five different numbers, so that swapped arguments address another place. A step of 40 used
    // as a track would even fall outside the valid 0 to 15.
    const int b = 2, p = 9, s = 40, t = 11, k = 3;
    for (const KindCase& c : kinds)
    {
        SCOPED_TRACE(c.kind);
        const bool lane = c.lane >= 0;
        const std::uint32_t newValue = lane ? Bits(0.625f) : 7u;
        // Read from the store before the edit, because the action is told the old value and does
        // not fetch it for the test.
        const float oldRead = Read(*store, c, b, p, s, t, k);
        const std::uint32_t oldValue = lane ? Bits(oldRead) : static_cast<std::uint32_t>(oldRead);
        auto action = std::make_unique<ZRKPatternAction>(c.kind, b, p, s, t, newValue, oldValue, store.get(), &m_owner, k);
        EXPECT_EQ(action->GetDescription(), c.description);
        EXPECT_EQ(action->IsTrigEdit(), c.kind == 2 || c.kind == 3);
        EXPECT_EQ(action->GetTrack(), t);
        // The second digit of the display text follows IsTrigEdit: 1 for kinds 2 and 3, 0 for the
        // others.
        const std::string flag = c.kind == 2 || c.kind == 3 ? "1" : "0";
        const std::string posted = lane ? "Short83 " + std::to_string(t) + " " + std::to_string(c.lane) : "";
        // Builds the expected lines for the store's present state, so it must be called after the
        // perform, undo or redo it describes. An empty text means the first perform.
        auto expect = [&](const std::string& text) {
            std::vector<std::string> calls;
            // Length and resolution are also parameters of the owner. The value expected is the
            // one just stored, so undo must send the old one.
            if (c.kind == 0 || c.kind == 1)
                calls.push_back(std::string("SetParameter ") + (c.kind == 0 ? "3149 " : "3148 ")
                                + juce::String(Read(*store, c, b, p, s, t, k)).toStdString());
            // A lane change is posted to the engine on undo and redo but not at the first perform.
            if (!posted.empty() && !text.empty())
                calls.push_back(posted);
            // The text goes out even when empty, which leaves two spaces: kind 2 gives "Text
            // 1100" at its first perform.
            calls.push_back("Text " + text + " 1" + flag + "00");
            calls.push_back("Gui 0 " + std::to_string(t));
            return calls;
        };

        ASSERT_TRUE(m_owner.PerformUndoableAction(std::move(action)));
        // For kind 15 the reader returns 0 both times, so the expectation is the old reading.
        const float expectedNew = c.kind == 15 ? oldRead : (lane ? 0.625f : 7.0f);
        EXPECT_EQ(Read(*store, c, b, p, s, t, k), expectedNew);
        if (lane)
        {
            // The shift binds tighter than the mask, so this picks out the lane's own bit. Lanes
            // go up to 35, which takes a mask wider than 32 bits.
            EXPECT_EQ(store->GetStepLaneMask(b, p, t, s) >> c.lane & 1u, 1u);
        }
        EXPECT_EQ(m_owner.TakeCalls(), expect(""));

        ASSERT_TRUE(Undo().undo());
        EXPECT_EQ(Read(*store, c, b, p, s, t, k), oldRead);
        if (lane)
        {
            // This was the only value written to the lane on this step, so undoing it must clear
            // the bit as well.
            EXPECT_EQ(store->GetStepLaneMask(b, p, t, s) >> c.lane & 1u, 0u);
        }
        EXPECT_EQ(m_owner.TakeCalls(), expect("Undo " + std::string(c.description)));

        ASSERT_TRUE(Undo().redo());
        EXPECT_EQ(Read(*store, c, b, p, s, t, k), expectedNew);
        EXPECT_EQ(m_owner.TakeCalls(), expect("Redo " + std::string(c.description)));
        // Takes the redone edit back so that the next kind starts from the same store; the check
        // of the whole mask after the loop relies on it.
        ASSERT_TRUE(Undo().undo());
        m_owner.TakeCalls();
    }
    EXPECT_EQ(store->GetStepLaneMask(b, p, t, s), 0u);
    // TakeCalls does not clear these, and kinds 0 and 1 have left entries.
    m_owner.setParameters.clear();

    // Kind 43 and any other: no description, nothing performed.
    ZRKPatternAction unknown(43, b, p, s, t, 1, 0, store.get(), &m_owner, k);
    EXPECT_EQ(unknown.GetDescription(), "");
    EXPECT_FALSE(unknown.perform());
    EXPECT_FALSE(unknown.undo());
    // The refusal has to come through the undo manager too, which returns false when the action
    // does.
    EXPECT_FALSE(m_owner.PerformUndoableAction(std::make_unique<ZRKPatternAction>(-1, b, p, s, t, 1, 0, store.get(),
                                                                                  &m_owner, k)));
    EXPECT_TRUE(m_owner.TakeCalls().empty());
}

TEST_F(UndoActions, PatternEditsOutsideTheStoreChangeNothing)
{
    auto store = std::make_unique<ZRKPatternRecallInfoReader>();
    struct Place
    {
        int bank, pattern, step, track, index;
    };
    // Each place breaks exactly one limit: banks run from 0 to 3, patterns and tracks from 0 to
    // 15, steps from 0 to 63 and indices from 0 to 3.
    for (const Place& at : { Place { 4, 0, 0, 0, 0 }, Place { -1, 0, 0, 0, 0 }, Place { 0, 16, 0, 0, 0 },
                             Place { 0, 0, 64, 0, 0 }, Place { 0, 0, 0, 16, 0 }, Place { 0, 0, 0, 0, 4 },
                             Place { 0, 0, -1, 0, 0 }, Place { 0, 0, 0, 0, -1 } })
        for (const int kind : { 0, 2, 15, 16, 42 })
        {
            SCOPED_TRACE(testing::Message() << kind << " " << at.bank << at.pattern << at.step << at.track << at.index);
            ZRKPatternAction action(kind, at.bank, at.pattern, at.step, at.track, Bits(0.5f), Bits(-2.0f), store.get(),
                                    &m_owner, at.index);
            // The whole address is checked for each kind, so even a length edit, which needs only
            // bank and pattern, is refused for a bad step, track or index.
            EXPECT_FALSE(action.perform());
            EXPECT_FALSE(action.undo());
        }
    EXPECT_TRUE(m_owner.TakeCalls().empty());
    EXPECT_TRUE(m_owner.setParameters.empty());
}

TEST_F(UndoActions, UndoneVolumeClearsItsLaneBitOnlyWhenTheLaneIsEmpty)
{
    auto store = std::make_unique<ZRKPatternRecallInfoReader>();
    const int b = 0, p = 1, s = 2, t = 3;
    // Writes index 1 of the volume lane, kind 16 and lane 2, so the mask becomes 1 << 2 = 4. The
    // old value of -2.0 counts as no entry, and writing it back leaves the lane empty.
    ASSERT_TRUE(m_owner.PerformUndoableAction(
        std::make_unique<ZRKPatternAction>(16, b, p, s, t, Bits(0.4f), Bits(-2.0f), store.get(), &m_owner, 1)));
    EXPECT_EQ(store->GetStepLaneMask(b, p, t, s), 1u << 2);
    ASSERT_TRUE(Undo().undo());
    EXPECT_EQ(store->GetStepLaneMask(b, p, t, s), 0u);

    // Now index 3 of the same step holds a value before the edit. Undoing index 1 must leave the
    // bit set, or the value at index 3 would no longer be marked as present.
    store->SetVolumeValue(b, p, t, s, 3, 0.3f);
    store->UpdateLanePresence(b, p, t, s, 1u << 2, 0.3f);
    ASSERT_TRUE(m_owner.PerformUndoableAction(
        std::make_unique<ZRKPatternAction>(16, b, p, s, t, Bits(0.4f), Bits(-2.0f), store.get(), &m_owner, 1)));
    ASSERT_TRUE(Undo().undo());
    EXPECT_EQ(store->GetStepLaneMask(b, p, t, s), 1u << 2);
    EXPECT_EQ(store->GetVolumeValue(b, p, t, s, 1), -2.0f);
}

// --- load requests ---

TEST_F(UndoActions, SampleFileMissingAtTheFirstPerformClearsTheLayer)
{
    const juce::File gone = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("kelto-gone.wav");
    // The test means nothing if such a file happens to exist, so it stops here in that case.
    ASSERT_FALSE(gone.exists());
    // The first two integers are pad 4 and layer 5. A missing file does not stop the action from
    // being made or from succeeding.
    ASSERT_TRUE(m_owner.PerformUndoableAction(
        ZRKSampleLoadAction::Create(&m_owner, TQGuiMessageWithFile({ 4, 5, 0, 1 }, gone))));
    // The first perform already uses the Redo wording. The missing file turns the load into an
    // unload: the layer is cleared and no sample is assigned.
    EXPECT_EQ(m_owner.TakeCalls(), (std::vector<std::string> { "ClearSampleSlot 4 5", "RefreshLongestSample 4",
                                                                "Text Redo Unload sample 1100",
                                                                "RefreshCurrentPreset" }));
}

TEST_F(UndoActions, RequestsOutsideTheirRangesAreRefusedWhenMade)
{
    EXPECT_EQ(ZRKLoadInstrumentAction<1>::Create(&m_owner, -1), nullptr);
    EXPECT_EQ(ZRKLoadInstrumentAction<1>::Create(&m_owner, 16), nullptr);
    const juce::File file("/sample.wav");
    // Pads run from 0 to 15, layers from 0 to 5, and a message of three integers is too short.
    // Each entry fails for one of these reasons.
    for (const std::vector<std::int32_t>& ints :
         { std::vector<std::int32_t> { 16, 0, 0, 1 }, { -1, 0, 0, 1 }, { 0, 6, 0, 1 }, { 0, -1, 0, 1 }, { 0, 0, 0 } })
        EXPECT_EQ(ZRKSampleLoadAction::Create(&m_owner, TQGuiMessageWithFile(ints, file)), nullptr);
    // The highest pad and layer pass. Since Create answers bad requests with null, callers have to
    // check before performing, as the owner reads the description at once.
    EXPECT_NE(ZRKSampleLoadAction::Create(&m_owner, TQGuiMessageWithFile({ 15, 5, 0, 1 }, file)), nullptr);
}

TEST_F(UndoActions, NothingReachesAClosedEditor)
{
    m_owner.editor = nullptr;
    ASSERT_TRUE(m_owner.PerformUndoableAction(ZRKLoadInstrumentAction<1>::Create(&m_owner, 3)));
    ASSERT_TRUE(m_owner.PerformUndoableAction(std::make_unique<ZRKLoadKitAction>(&m_owner)));
    ASSERT_TRUE(m_owner.PerformUndoableAction(
        ZRKSampleLoadAction::Create(&m_owner, TQGuiMessageWithFile({ 3, 1, 0, 1 }, juce::File("/gone.wav")))));
    // Drops what the three performs recorded; only the undo calls are compared below.
    m_owner.TakeCalls();
    // Undo runs backwards: sample, kit, instrument. The sample's undo reloads the pad and sends
    // the instrument text before its own, which accounts for the two texts in a row.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Undo().undo());
    // Looks at the fixture's editor directly, since the owner no longer knows it.
    EXPECT_TRUE(m_editor.messages.empty());
    EXPECT_EQ(m_owner.TakeCalls(),
              (std::vector<std::string> { "LoadUndoRedoState 3", "Text Undo Load Instrument 1100",
                                          "Text Undo Unload sample 1100", "LoadKitUndoState",
                                          "Text Undo Load Kit 1100", "LoadUndoRedoState 3",
                                          "Text Undo Load Instrument 1100" }));
}

// --- REX loads ---

class RexLoad : public UndoActions
{
protected:
    // Adds a real model and handler, so the records a load writes can be read back. Pads count
    // from 0 and programs from 1: the tests load pad 3 and read program 4.
    RexLoad()
    {
        m_owner.chunkManager = &m_model;
        m_owner.parameterHandler = &m_handler;
        for (int s = 0; s < 8; ++s)
        {
            const auto path = m_folder.Path() / ("slice" + std::to_string(s) + ".wav");
            // Slice 6 gets a path but no file, which makes it the missing one among eight. The
            // others only need to exist, so their content is not a real sample.
            if (s != 6)
                juce::File(juce::String(path.string())).replaceWithText("RIFF");
            m_paths.add(juce::String(path.string()));
            // Two numbers that differ for each slice, 2000 and 502 for slice 2, so a record
            // written for the wrong slice shows up.
            m_slices.push_back({ 1000 * s, 500 + s });
        }
        // The third value is the slice count, here equal to the eight listed slices; a later test
        // changes it alone.
        std::int32_t values[9] = { 2, 44100, 8, 120000, 4, 4, 100, 200, 300 };
        std::copy(std::begin(values), std::end(values), m_loop.values);
    }

    std::vector<std::uint8_t> Record(int slot)
    {
        int words = 0;
        const std::int16_t* record = m_model.GetProgramPreset(4)->GetRecord(slot, &words);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(record);
        // The record's length comes in 16-bit words, hence twice as many bytes. A copy is
        // returned, so later edits to the program do not change it.
        return std::vector<std::uint8_t>(bytes, bytes + 2 * words);
    }

    std::vector<std::uint8_t> Program()
    {
        // The whole program as it would be written out, which lets one comparison show that undo
        // restored everything.
        juce::MemoryOutputStream out;
        m_model.GetProgramPreset(4)->WriteToStream(out);
        const auto* data = static_cast<const std::uint8_t*>(out.getData());
        return std::vector<std::uint8_t>(data, data + out.getDataSize());
    }

    static std::int32_t I32(const std::vector<std::uint8_t>& b, std::size_t at)
    {
        std::int32_t v = 0;
        // Copied byte by byte because the offset need not be aligned. There is no range check:
        // offset plus four must fit in the vector.
        std::memcpy(&v, b.data() + at, sizeof(v));
        return v;
    }

    static std::uint16_t U16(const std::vector<std::uint8_t>& b, std::size_t at)
    {
        std::uint16_t v = 0;
        std::memcpy(&v, b.data() + at, sizeof(v));
        return v;
    }

    // Must stay ahead of the handler, whose preferences file lies in it, and the handler ahead of
    // the model that points to it; they are destroyed in reverse order.
    Morvane::Testing::ScopedTempFolder m_folder { "kelto-rex-undo" };
    ZRKParameterHandler m_handler { 0, juce::File(juce::String((m_folder.Path() / "p.prefs").string())) };
    ZRKPresetChunkManager m_model { &m_handler };
    juce::StringArray m_paths;
    std::vector<StreamingService::RexSliceInfo> m_slices;
    StreamingService::RexLoopInfo m_loop {};
};

TEST_F(RexLoad, EightSlicesWriteTheirRecordsAndLayersAndUndoRestoresThePad)
{
    const std::vector<std::uint8_t> before = Program();
    // Create empties the lists it is given, so the paths needed for the expected calls are copied
    // first.
    const juce::StringArray paths = m_paths;
    auto action = ZRKRexLoadAction::Create(&m_owner, TQGuiMessage({}, { 3, 1, 1 }), m_paths, m_loop, m_slices);
    ASSERT_NE(action, nullptr);
    EXPECT_TRUE(m_paths.isEmpty());
    EXPECT_TRUE(m_slices.empty());
    EXPECT_EQ(action->GetDescription(), "");

    ASSERT_TRUE(m_owner.PerformUndoableAction(std::move(action)));
    // The old zones are cleared and the instrument type is changed before any slice is assigned.
    // The second message integer, 1, selects the type change; 0 gives another call in its place.
    std::vector<std::string> expected { "ClearZoneSamples 3 0", "ChangePadInstrumentType 3 4" };
    for (int s = 0; s < 8; ++s)
        if (s == 6)
        {
            // The missing file clears its layer and does not end the load: slice 7 is still
            // assigned to its own layer.
            expected.push_back("ClearSampleSlot 3 6");
            expected.push_back("RefreshLongestSample 3");
        }
        else
            expected.push_back("AssignSampleSlot 3 " + std::to_string(s) + " 4 " + paths[s].toStdString() + " 0 1");
    // The action's description is empty, which leaves two spaces in the line.
    expected.push_back("Text Redo  1100");
    expected.push_back("RefreshCurrentPreset");
    EXPECT_EQ(m_owner.TakeCalls(), expected);

    EXPECT_EQ(Record(kFirstSampleZoneSlot).at(13), 8);
    const std::vector<std::uint8_t> info = Record(kRexInfoSlot);
    // Nine 32-bit values start at byte 8, so the last one lies at byte 40.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(I32(info, 8 + 4 * static_cast<std::size_t>(i)), m_loop.values[i]) << i;
    for (int s = 0; s < 8; ++s)
    {
        SCOPED_TRACE(s);
        // Slices 0 to 7 use slots 1155 to 1162. Four 16-bit words, the last being the record's
        // size, and three 32-bit values make 8 + 12 = 20 bytes; slice 2 ends with 2, 2000 and 502.
        const std::vector<std::uint8_t> slice = Record(1155 + s);
        ASSERT_EQ(slice.size(), 20u);
        EXPECT_EQ(U16(slice, 0), 0x8101);
        EXPECT_EQ(U16(slice, 2), 0x806A);
        EXPECT_EQ(U16(slice, 4), s);
        EXPECT_EQ(U16(slice, 6), 20);
        EXPECT_EQ(I32(slice, 8), s);
        EXPECT_EQ(I32(slice, 12), 1000 * s);
        EXPECT_EQ(I32(slice, 16), 500 + s);
    }
    // The slot after the last slice must not carry the slice tag, so the writing stopped at eight.
    EXPECT_NE(U16(Record(1163), 2), 0x806A);

    ASSERT_TRUE(Undo().undo());
    // The owner's reload only records a line, so the old program bytes are put back by the action
    // itself.
    EXPECT_EQ(Program(), before);
    EXPECT_EQ(m_owner.TakeCalls(),
              (std::vector<std::string> { "LoadUndoRedoState 3", "Text Undo Load Instrument 1100", "Gui 0 16" }));
    ASSERT_TRUE(Undo().redo());
    EXPECT_EQ(Record(kFirstSampleZoneSlot).at(13), 8);
    // Redo brings back the stored state and asks for a pad reload; the slices are not assigned a
    // second time.
    EXPECT_EQ(m_owner.TakeCalls(), (std::vector<std::string> { "LoadUndoRedoState 3", "Text Redo Load Instrument 1100",
                                                                "Gui 0 16", "Text Redo  1100", "RefreshCurrentPreset" }));
}

TEST_F(RexLoad, SliceRecordsAreBoundByTheCountTheListAndTheRecords)
{
    struct Case
    {
        int count;
        std::size_t listed;
        int written;
    };
    // The smaller of the count and the list's length is written, and nothing for a negative count:
    // 200 with 8 listed gives 8, 8 with 3 listed gives 3.
    for (const Case& c : { Case { 200, 8, 8 }, Case { 8, 3, 3 }, Case { 2, 8, 2 }, Case { -5, 8, 0 } })
    {
        SCOPED_TRACE(c.count);
        // Removes the slice records of the previous case, which would otherwise be counted as
        // written by this one.
        m_model.GetProgramPreset(4)->ResetToTemplate(4);
        // Each case works on copies because Create empties its lists.
        juce::StringArray paths = m_paths;
        std::vector<StreamingService::RexSliceInfo> slices(m_slices.begin(),
                                                           m_slices.begin() + static_cast<long>(c.listed));
        StreamingService::RexLoopInfo loop = m_loop;
        loop.values[2] = c.count;
        ASSERT_TRUE(m_owner.PerformUndoableAction(
            ZRKRexLoadAction::Create(&m_owner, TQGuiMessage({}, { 3, 0, 1 }), paths, loop, slices)));
        // Goes one slot past the eight slices, so a record too many is noticed even in the fullest
        // case.
        for (int s = 0; s < 9; ++s)
            EXPECT_EQ(U16(Record(1155 + s), 2) == 0x806A, s < c.written) << s;
        const std::vector<std::string> calls = m_owner.TakeCalls();
        // With 0 as the second message integer the transfer is prepared at the point where the
        // other test saw the type change.
        EXPECT_EQ(calls.at(1), "PrepareInstrumentTransfer 3");
    }
    EXPECT_EQ(ZRKRexLoadAction::Create(&m_owner, TQGuiMessage({}, { 16, 0, 1 }), m_paths, m_loop, m_slices), nullptr);
    EXPECT_EQ(ZRKRexLoadAction::Create(&m_owner, TQGuiMessage({}, { 3, 0 }), m_paths, m_loop, m_slices), nullptr);
    // A refused request, here for pad 16 or for too few integers, leaves the caller's lists
    // untouched.
    EXPECT_EQ(m_paths.size(), 8);
}

// --- pending reloads ---

TEST_F(UndoActions, RefusedPadReloadWaitsWithoutSpinningTheMessageLoop)
{
    ASSERT_TRUE(m_owner.PerformUndoableAction(ZRKLoadInstrumentAction<1>::Create(&m_owner, 3)));
    m_owner.refuseReloads = 3;
    bool delivered = false;
    // Posted before the undo and delivered only by the message loop, so it shows whether the undo
    // ran that loop while waiting.
    juce::MessageManager::callAsync([&delivered] { delivered = true; });
    ASSERT_TRUE(Undo().undo());
    EXPECT_FALSE(delivered);
    // The undo succeeds although the reload was refused; the pad is left in the queue.
    EXPECT_EQ(m_owner.pendingReloads.GetWaiting(), std::deque<int> { 3 });
    EXPECT_EQ(m_owner.TakeCalls().front(), "LoadUndoRedoState 3");

    RunMessagesWhileReloadsWait();
    EXPECT_TRUE(delivered);
    EXPECT_FALSE(m_owner.pendingReloads.IsWaiting());
    // Three refusals make four attempts: the first was made by the undo and taken above, two more
    // are refused here and the last is accepted.
    EXPECT_EQ(m_owner.TakeCalls(), std::vector<std::string>(3, "LoadUndoRedoState 3"));
}

TEST_F(UndoActions, KitReloadCoversThePads)
{
    m_owner.refuseReloads = 1000;
    PendingReloadQueue& queue = m_owner.pendingReloads;
    // Nothing waits yet, so this one is asked at once, refused and queued. The repeated 2 is
    // dropped, 5 joins the queue without being asked, and 16 is no valid pad.
    queue.RequestPadReload(2);
    queue.RequestPadReload(2);
    queue.RequestPadReload(5);
    queue.RequestPadReload(16);
    EXPECT_EQ(queue.GetWaiting(), (std::deque<int> { 2, 5 }));
    // Replaces both waiting pads and is asked at once. Pad 7 is then dropped, because the waiting
    // kit reload includes it.
    queue.RequestKitReload();
    queue.RequestPadReload(7);
    EXPECT_EQ(queue.GetWaiting(), std::deque<int> { PendingReloadQueue::kKit });
    // Asked at once only when nothing waited before.
    EXPECT_EQ(m_owner.TakeCalls(), (std::vector<std::string> { "LoadUndoRedoState 2", "LoadKitUndoState" }));
    m_owner.refuseReloads = 0;
    queue.Retry();
    EXPECT_FALSE(queue.IsWaiting());
    // With the queue empty and nothing refused, the request is accepted on the spot and never
    // waits.
    queue.RequestPadReload(7);
    EXPECT_FALSE(queue.IsWaiting());
}

TEST_F(UndoActions, RefusedKitReloadIsRetriedNotIgnored)
{
    ASSERT_TRUE(m_owner.PerformUndoableAction(std::make_unique<ZRKLoadKitAction>(&m_owner)));
    m_owner.refuseReloads = 2;
    ASSERT_TRUE(Undo().undo());
    EXPECT_EQ(m_owner.pendingReloads.GetWaiting(), std::deque<int> { PendingReloadQueue::kKit });
    RunMessagesWhileReloadsWait();
    EXPECT_FALSE(m_owner.pendingReloads.IsWaiting());
    const std::vector<std::string> calls = m_owner.TakeCalls();
    // One attempt from the undo and two retries: two are refused and the third is accepted.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "LoadKitUndoState"), 3);
}

class ClockedQueue : public PendingReloadQueue
{
public:
    using PendingReloadQueue::PendingReloadQueue;
    // Moved by hand, so the time limit can be tested to the millisecond without real waiting.
    std::uint32_t now = 1000;

protected:
    std::uint32_t Now() const override { return now; }
};

TEST_F(UndoActions, ReloadRefusedForTenSecondsIsGivenUp)
{
    Morvane::Testing::LogCapture log({ "preset" });
    ClockedQueue queue(m_owner);
    m_owner.refuseReloads = 1000;
    queue.RequestPadReload(4);
    queue.now += 5000;
    queue.RequestPadReload(6);
    // Pad 4 has now waited 5000 + limit - 5001, one millisecond short of the limit, and must still
    // be there.
    queue.now += PendingReloadQueue::kGiveUpMilliseconds - 5001;
    queue.Retry();
    EXPECT_EQ(queue.GetWaiting(), (std::deque<int> { 4, 6 }));
    queue.now += 1;
    queue.Retry();
    // Each reload has its own clock: pad 4 has reached the limit, pad 6 was asked for 5000 ms
    // later and stays.
    EXPECT_EQ(queue.GetWaiting(), std::deque<int> { 6 });
    // The log counts pads from 1, so pad 4 appears as pad 5.
    EXPECT_NE(log.LineWith("reload of pad 5 was refused for 10 s and is given up"), "");
    queue.now += 5000;
    queue.Retry();
    EXPECT_FALSE(queue.IsWaiting());
}

// --- wheel handler ---

class CountingWheelHandler : public ZRKWheelHandler
{
public:
    using ZRKWheelHandler::ZRKWheelHandler;
    // Replaces the handler's own reaction with a counter, so the test sees only whether the
    // notification arrived.
    void OnParameterValue(int, float) override { ++heard; }
    int heard = 0;
};

TEST_F(UndoActions, WheelHandlerIsAParameterListenerWhileItLives)
{
    // Declared outside the inner scope because it has to outlive the handler and be notified once
    // more after the handler is gone.
    MorvaneMidiManager midi;
    {
        CountingWheelHandler handler(midi);
        midi.NotifyParameterValue(39, 0.5f);
        midi.NotifyActivity();
        // The activity notification must not be heard as a parameter value, so the count stays at
        // one.
        EXPECT_EQ(handler.heard, 1);
    }
    // Gone from the set: the sanitizers catch a call into it.
    midi.NotifyParameterValue(39, 0.5f);
}

} // namespace UndoActionTests
} // namespace Morvane::Kelto
