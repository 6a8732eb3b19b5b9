// The editor's GUI-message dispatch over the test kit's GUI interface, a real pattern store, a
// scripted modal runner for the confirmations and recorded actions.

#include "editor/shell/core/EditorMessageDispatch.h"

#include "editor/testing/FakeGuiInterface.h"
#include "editor/testing/RecordingDispatchActions.h"

#include "base/messages/TQMessage.h"
#include "events/TQParameterMessenger.h"
#include "interface/ParameterIds.h"
#include "model/ZRKPatternRecallInfoReader.h"
#include "model/preset/ZRKPreset.h"
#include "testing/TestEnvironment.h"
#include "ui/testing/ScriptedModalRunner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace Morvane::Kelto {
namespace EditorMessageDispatchTests {

using Ints = std::vector<std::int32_t>;

// Keeps a copy of the ints rather than the message pointer, so the record can be read after the
// sender has freed the message. A null message is recorded with empty ints, just like a message
// that carries none.
class ReceivedMessages : public TQGuiMessageListener
{
public:
    void OnGuiMessage(int kind, TQGuiMessage* message) override
    {
        received.emplace_back(kind, message != nullptr ? message->m_ints : Ints {});
    }
    std::vector<std::pair<int, Ints>> received;
};

class DispatchTest : public ::testing::Test
{
protected:
    // Dialogs start allowed, so a test that wants them refused has to store 0 in AlertsEnabled
    // itself.
    DispatchTest()
    {
        m_gui.SetStored(ParamId::AlertsEnabled, 1.0f);
        m_gui.SetCurrentPreset(&m_kit);
        m_gui.AddGuiMessageListener(ToInt(Morvane::GuiMessageKind::ReloadTracks), &m_received);
    }
    // m_received is declared after m_gui and so is destroyed before it; unregistering here keeps
    // m_gui from holding a pointer to a dead listener.
    ~DispatchTest() override { m_gui.RemoveGuiMessageListener(ToInt(Morvane::GuiMessageKind::ReloadTracks), &m_received); }

    void Send(int kind, Ints ints) { Send(kind, std::make_unique<TQGuiMessage>(std::vector<float> {}, std::move(ints))); }
    // The message is freed when this returns; the dispatch only borrows it for the length of the
    // call.
    void Send(int kind, std::unique_ptr<TQGuiMessage> message) { m_dispatch.OnGuiMessage(kind, message.get()); }
    void SendStrings(int kind, Ints ints, const juce::StringArray& strings)
    {
        auto message = std::make_unique<TQGuiMessageWithMultipleString>(std::vector<float> {}, std::move(ints));
        message->m_strings = strings;
        Send(kind, std::move(message));
    }
    // Runs the message loop until a callback posted now has run. Callbacks are delivered in
    // posting order, so whatever was queued before this call has arrived by then. The flag is
    // shared with the lambda so that it outlives whichever side finishes first.
    static void DeliverPending()
    {
        auto delivered = std::make_shared<bool>(false);
        juce::MessageManager::callAsync([delivered] { *delivered = true; });
        while (!*delivered)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    }
    // Takes track before step, while the store takes step before track. SetTrig(0, p, 1, 2, v) is
    // therefore read back with GetStepByte0(0, p, 2, 1).
    void SetTrig(int bank, int pattern, int track, int step, int value)
    {
        m_store.SetStepByte0(bank, pattern, step, track, value);
    }
    // Copies the whole pattern store, so that a later state can be compared with it byte for byte.
    // The cast is needed because GetPatternBanks is not const.
    std::vector<std::uint8_t> Block() const
    {
        const auto* bytes = const_cast<ZRKPatternRecallInfoReader&>(m_store).GetPatternBanks();
        return { bytes, bytes + kPatternStoreBytes };
    }

    Morvane::Testing::FakeGuiInterface m_gui;
    Morvane::Testing::RecordingDispatchActions m_actions;
    ZRKPatternRecallInfoReader m_store;
    ZRKPreset m_kit { nullptr, juce::File(), "Kelto" };
    Morvane::Testing::ScriptedModalRunner m_runner;
    ReceivedMessages m_received;
    // Must stay below m_gui, m_actions and m_store: members are built in declaration order, and
    // this one is constructed from those three.
    EditorMessageDispatch m_dispatch { m_gui, m_actions, &m_store };
};

TEST_F(DispatchTest, ASwapOfTwoBanksIsConfirmedThenExchangesTheirBlocks)
{
    // Each pattern gets its own value, 10 to 25 in bank A and 50 to 65 in bank C, so a pattern
    // landing in the wrong slot would show.
    for (int p = 0; p < 16; ++p)
    {
        SetTrig(0, p, 1, 2, 10 + p);
        SetTrig(2, p, 3, 4, 50 + p);
    }
    m_store.SetPatternLength(2, 7, 12);
    m_runner.AnswerAlert("Ok");
    // Kind 17 carries operation, item type, source and target. Operations are 1 move, 2 copy, 3
    // swap; item types are 0 pattern, 1 bank, 2 instrument, 3 sequencer part, 4 insert fx, 5
    // track. Here banks 0 and 2 are swapped, which the dialog words as A and C.
    Send(17, Ints { 3, 1, 0, 2 });
    ASSERT_EQ(m_runner.Alerts().size(), 1u);
    EXPECT_EQ(m_runner.Alerts()[0].title, "Swap banks ");
    EXPECT_EQ(m_runner.Alerts()[0].message, "Are you sure you want to\nswap banks A and C ?\n");
    for (int p = 0; p < 16; ++p)
    {
        EXPECT_EQ(m_store.GetStepByte0(0, p, 4, 3), 50 + p);
        EXPECT_EQ(m_store.GetStepByte0(0, p, 2, 1), 0);
        EXPECT_EQ(m_store.GetStepByte0(2, p, 2, 1), 10 + p);
    }
    // The length was set on bank C only, so finding it in bank A shows that lengths travel with
    // the trigs.
    EXPECT_EQ(m_store.GetPatternLength(0, 7), 12);
    EXPECT_EQ(m_actions.calls.back(), "RefreshContent");

    // Cancelled, or dialogs not allowed: not one byte changes.
    const std::vector<std::uint8_t> before = Block();
    m_runner.AnswerAlert("Cancel");
    Send(17, Ints { 3, 1, 0, 2 });
    // With dialogs off, a request that needs confirming counts as refused, not as confirmed. The
    // two alerts counted below are the accepted and the cancelled swap.
    m_gui.SetStored(ParamId::AlertsEnabled, 0.0f);
    Send(17, Ints { 1, 1, 0, 2 });
    EXPECT_EQ(m_runner.Alerts().size(), 2u) << "nothing is asked while dialogs are off";
    EXPECT_TRUE(Block() == before);
}

TEST_F(DispatchTest, MovingAPatternEmptiesItsSourceAndCopyingKeepsIt)
{
    // Pattern numbers in kind 17 are relative to the bank parameter: with 1 stored, source 0 and
    // target 1 are B1 and B2.
    m_gui.SetStored(ParamId::Bank, 1.0f);
    SetTrig(1, 0, 5, 9, 99);
    m_runner.AnswerAlert("Ok");
    Send(17, Ints { 2, 0, 0, 1 });
    EXPECT_EQ(m_runner.Alerts().back().message, "Are you sure you want to\ncopy patterns B1 to B2 ?\n");
    EXPECT_EQ(m_store.GetStepByte0(1, 0, 9, 5), 99);
    EXPECT_EQ(m_store.GetStepByte0(1, 1, 9, 5), 99);

    m_runner.AnswerAlert("Ok");
    // B1 still holds 99 after the copy, so the move has something to carry to B3 and something to
    // empty.
    Send(17, Ints { 1, 0, 0, 2 });
    EXPECT_TRUE(m_store.IsPatternEmpty(1, 0));
    EXPECT_EQ(m_store.GetStepByte0(1, 2, 9, 5), 99);
}

TEST_F(DispatchTest, TracksPartsAndInstrumentsAndTheTextsOfEachKind)
{
    m_gui.SetStored(ParamId::Bank, 0.0f);
    m_gui.SetStored(ParamId::Pattern, 3.0f);
    // One trig in each track and in different parts: 70 on track index 2 at step 1, 71 on track
    // index 6 at step 17.
    SetTrig(0, 3, 2, 1, 70);
    SetTrig(0, 3, 6, 17, 71);
    // The instrument dialog names pads by their Drum_name, so pads 4 and 9 need one for the
    // expected text.
    m_kit.SetInstrumentAttribute(4, "Drum_name", "Snare", false);
    m_kit.SetInstrumentAttribute(9, "Drum_name", "Clap", false);
    struct Row
    {
        Ints ints;
        const char* message;
    };
    // The rows run in order on one store, and the trig checks after the loop depend on it: the
    // track swap has to come before the part copy. Dialog numbers are one higher than the indices
    // sent, so tracks 2 and 6 read as 3 and 7.
    for (const Row& row : {
             Row { { 3, 5, 2, 6 }, "Are you sure you want to\nswap sequencer tracks 3 and 7 ?\n" },
             Row { { 2, 3, 0, 1 }, "Are you sure you want to\ncopy sequencer parts 1-16 to 17-32 ?\n" },
             Row { { 1, 2, 4, 9 }, "Are you sure you want to\nmove instruments Snare to Clap ?\n" },
             Row { { 2, 4, 0, 1 }, "Are you sure you want to\ncopy insert fxs 1 to 2 ?\n" },
         })
    {
        m_runner.AnswerAlert("Ok");
        Send(17, row.ints);
        ASSERT_FALSE(m_runner.Alerts().empty());
        EXPECT_EQ(m_runner.Alerts().back().message, row.message);
    }
    // Tracks 3 and 7 swapped (70 to track 7, 71 to track 3's step 18), then part 1 copied over
    // part 2 on every track.
    EXPECT_EQ(m_store.GetStepByte0(0, 3, 1, 6), 70);
    // A part is 16 steps, so step 1 of part 1 is copied to step 17.
    EXPECT_EQ(m_store.GetStepByte0(0, 3, 17, 6), 70);
    EXPECT_EQ(m_store.GetStepByte0(0, 3, 1, 2), 0);
    // The swap brought 71 here, then the empty step 1 of the same track was copied over it.
    EXPECT_EQ(m_store.GetStepByte0(0, 3, 17, 2), 0);
    EXPECT_EQ(m_actions.calls[0], "RefreshContent");
    // Operation, source pad and target pad are handed on unchanged, and the move is made once.
    EXPECT_EQ(std::count(m_actions.calls.begin(), m_actions.calls.end(), "MoveCopySwapInstruments 1 4 9"), 1);
}

TEST_F(DispatchTest, MovesThatNameNoItemAskNothing)
{
    // In turn: operations 0 and 4, item type 7, bank 4, patterns -1 and 16, part 4, a track
    // swapped with itself, and a list too short to name a source and target.
    for (const Ints& ints : { Ints { 0, 0, 0, 1 }, Ints { 4, 0, 0, 1 }, Ints { 3, 7, 0, 1 }, Ints { 3, 1, 0, 4 },
                              Ints { 3, 0, -1, 2 }, Ints { 3, 0, 16, 2 }, Ints { 3, 3, 0, 4 }, Ints { 3, 5, 2, 2 },
                              Ints { 3, 1 } })
        Send(17, ints);
    // The pattern numbers 0 and 1 are valid here; the request fails because the bank they belong
    // to can't be read from a NaN.
    m_gui.SetStored(ParamId::Bank, std::nanf(""));
    Send(17, Ints { 3, 0, 0, 1 });
    EXPECT_TRUE(m_runner.Alerts().empty());
    EXPECT_TRUE(m_actions.calls.empty());
}

TEST_F(DispatchTest, ResettingTheCurrentAutomationClearsOneLaneAndAnnouncesOnlyIt)
{
    // The first value is the one to clear. The other two differ from it by track and by lane, and
    // have to survive.
    m_store.SetCutoffValue(2, 5, 3, 0, 0, 0.25f);
    m_store.SetCutoffValue(2, 5, 4, 0, 0, 0.75f);
    m_store.SetVolumeValue(2, 5, 3, 0, 0, 0.5f);
    m_runner.AnswerAlert("Ok");
    // Kind 30 carries the scope, then track, bank, pattern and lane. Scope 4 is the current
    // automation, so this clears lane 0, the cutoff, of track 3 in bank 2, pattern 5.
    Send(30, Ints { 4, 3, 2, 5, 0 });
    ASSERT_EQ(m_runner.Alerts().size(), 1u);
    EXPECT_EQ(m_runner.Alerts()[0].title, "Reset current automation ?\n");
    EXPECT_EQ(m_runner.Alerts()[0].message, "Are you sure you want to Reset current automation ?\n");
    // A cleared cutoff step reads back as -2, not 0.
    EXPECT_EQ(m_store.GetCutoffValue(2, 5, 3, 0, 0), -2.0f);
    EXPECT_EQ(m_store.GetCutoffValue(2, 5, 4, 0, 0), 0.75f);
    EXPECT_EQ(m_store.GetVolumeValue(2, 5, 3, 0, 0), 0.5f);
    EXPECT_EQ(m_actions.calls, (std::vector<std::string> { "RefreshControlParameter 3 0" }));
    // The announcement can still be waiting in the message queue, so the loop is run before
    // m_received is read.
    DeliverPending();
    ASSERT_EQ(m_received.received.size(), 1u);
    EXPECT_EQ(m_received.received[0], (std::pair<int, Ints> { 0, Ints { 3 } }));

    // A track reset re-announces the 38 controls of its pad; bad numbers ask nothing.
    m_runner.AnswerAlert("Ok");
    Send(30, Ints { 2, 3, 2, 5, 0 });
    // The recorded calls were not cleared, so the 38 new ones add to the single refresh of the
    // lane reset.
    EXPECT_EQ(m_actions.calls.size(), 1u + 38u);
    // The first four each push one field of the valid { 4, 3, 2, 5, 0 } just past its range: track
    // 16, bank 4, pattern 16, lane 39. Then come an unknown scope and a list without its lane.
    for (const Ints& bad : { Ints { 4, 16, 2, 5, 0 }, Ints { 4, 3, 4, 5, 0 }, Ints { 4, 3, 2, 16, 0 },
                             Ints { 4, 3, 2, 5, 39 }, Ints { 5, 3, 2, 5, 0 }, Ints { 4, 3, 2, 5 } })
        Send(30, bad);
    EXPECT_EQ(m_runner.Alerts().size(), 2u);
}

// The records the pattern tool bar sends, built by the same messages: a pattern reset names no
// lane and still resets once confirmed; a render names its file in a list of file names and
// starts.
TEST_F(DispatchTest, TheToolBarsResetAndRenderReachTheirCalls)
{
    SetTrig(1, 2, 4, 6, 90);
    // The neighbouring pattern B4 shows that the reset stops at B3.
    SetTrig(1, 3, 4, 6, 91);
    m_runner.AnswerAlert("Ok");
    Send(ToInt(Morvane::GuiMessageKind::Reset), ResetMessage { 0, ReloadTracksMessage::kAllTracks, 1, 2 }.Encode());
    ASSERT_EQ(m_runner.Alerts().size(), 1u);
    EXPECT_EQ(m_runner.Alerts()[0].title, "Reset pattern ?\n");
    EXPECT_TRUE(m_store.IsPatternEmpty(1, 2));
    EXPECT_EQ(m_store.GetStepByte0(1, 3, 6, 4), 91);

    m_actions.calls.clear();
    const juce::File target = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("MyKit_B3.wav");
    Send(ToInt(Morvane::GuiMessageKind::AudioExport), AudioExportMessage { target, 1, 2 }.Encode());
    // A default-constructed export message stands for stop, so it must come out as StopAudioExport
    // and not as a start without a file.
    Send(ToInt(Morvane::GuiMessageKind::AudioExport), AudioExportMessage {}.Encode());
    EXPECT_EQ(m_actions.calls,
              (std::vector<std::string> { "StartAudioExport MyKit_B3.wav 1 2", "StopAudioExport" }));
}

TEST_F(DispatchTest, ASampleKitResetsTheAssignmentsOfAsManyPadsAsFiles)
{
    Morvane::Testing::ScopedTempFolder folder("kelto-kit");
    juce::StringArray names;
    for (const char* name : { "a.wav", "b.aif", "c.aiff" })
    {
        const juce::File file(juce::String((folder.Path() / name).string()));
        ASSERT_TRUE(file.replaceWithText("x"));
        names.add(file.getFullPathName());
    }
    // The next three entries have to be dropped: a file that isn't audio, a folder, and a path
    // that isn't absolute. That leaves three usable files, hence three pads.
    const juce::File text(juce::String((folder.Path() / "notes.txt").string()));
    ASSERT_TRUE(text.replaceWithText("x"));
    names.add(text.getFullPathName());
    names.add(juce::String(folder.Path().string()));
    names.add("relative.wav");
    SendStrings(26, {}, names);

    EXPECT_EQ(m_actions.calls, (std::vector<std::string> { "LoadSampleKit a.wav b.aif c.aiff", "RefreshContent" }));
    for (int pad = 0; pad < 16; ++pad)
    {
        const bool reset = pad < 3;
        // Pads 3 to 15 keep the 0 they started with, which tells an untouched pad from one reset
        // to 0.5 and 1.
        EXPECT_EQ(m_gui.GetParameterValue(ParamId::Instrument1Param1 + pad), reset ? 0.5f : 0.0f) << pad;
        EXPECT_EQ(m_gui.GetParameterValue(ParamId::Instrument1Param1 + 32 + pad), reset ? 1.0f : 0.0f) << pad;
        EXPECT_EQ(m_kit.GetInstrumentAttribute(pad, "AssignParameter_3"), reset ? "Freq Shift" : "") << pad;
    }
    // Writes stay off the engine.
    for (const auto& write : m_gui.Writes())
        EXPECT_EQ(write.flags & TQGuiInterface::kSendToEngine, 0);

    m_actions.calls.clear();
    // With no usable file, or a message of kind 26 that has no strings, not even the refresh is
    // made.
    SendStrings(26, {}, { text.getFullPathName() });
    Send(26, Ints { 1 });
    EXPECT_TRUE(m_actions.calls.empty());
}

TEST_F(DispatchTest, ASamplePackFolderLoadsItsMatchingSamplesIntoThePadsLayers)
{
    Morvane::Testing::ScopedTempFolder folder("kelto-pack");
    // A failed ASSERT_TRUE returns from this lambda only; the test itself would carry on.
    const auto write = [&](const char* name) {
        ASSERT_TRUE(juce::File(juce::String((folder.Path() / name).string())).replaceWithText("x"));
    };
    // Values 0 and 1 (written 001 and 002), velocity layers 1 and 3.
    write("kit_001_x_002_velo_001.wav");
    write("kit_001_x_002_velo_003.aiff");
    write("kit_001_x_002_velo_002.txt");
    const int pad = 4;
    m_gui.SetStored(ParamId{1602 + pad}, 1.0f);
    m_gui.SetStored(ParamId{1618 + pad}, 1.0f);
    // Attribute values count from 0 and file names from 1, so "0" matches 001 and "1" matches 002.
    m_kit.SetInstrumentAttribute(pad, "PARAM1_SAMPLE_VAL_0", "0", false);
    m_kit.SetInstrumentAttribute(pad, "PARAM2_SAMPLE_VAL_0", "1", false);
    m_actions.packLengths[2] = 2500;

    Send(5, std::make_unique<TQGuiMessageWithFile>(Ints { pad }, juce::File(juce::String(folder.Path().string()))));
    // Layers are counted from 0 as well: velo_001 goes to layer 0 and velo_003 to layer 2.
    // velo_002 matches by name but is a .txt, so layer 1 gets no load. The pad length expected is
    // the 2500 given to layer 2.
    EXPECT_EQ(m_actions.calls, (std::vector<std::string> { "LoadPackSample 4 0 kit_001_x_002_velo_001.wav",
                                                           "LoadPackSample 4 2 kit_001_x_002_velo_003.aiff",
                                                           "SetPadSampleLength 4 2500" }));
    EXPECT_EQ(m_kit.GetInstrumentAttribute(pad, "ROOT_PATH"), juce::String(folder.Path().string()));
    EXPECT_EQ(m_kit.GetInstrumentAttribute(pad, "SAMPLE_PACKED"), "False");

    // Values outside 0-127, a file instead of a folder, a pad outside 0-15: nothing loaded.
    m_actions.calls.clear();
    m_kit.SetInstrumentAttribute(pad, "PARAM1_SAMPLE_VAL_0", "../1", false);
    Send(5, std::make_unique<TQGuiMessageWithFile>(Ints { pad }, juce::File(juce::String(folder.Path().string()))));
    // The folder itself is valid, so the pad's length is still set, to 0. The file path and pad 16
    // below are refused earlier and make no call at all.
    EXPECT_EQ(m_actions.calls, (std::vector<std::string> { "SetPadSampleLength 4 0" }));
    m_actions.calls.clear();
    Send(5, std::make_unique<TQGuiMessageWithFile>(
                Ints { pad }, juce::File(juce::String((folder.Path() / "kit_001_x_002_velo_001.wav").string()))));
    Send(5, std::make_unique<TQGuiMessageWithFile>(Ints { 16 }, juce::File(juce::String(folder.Path().string()))));
    EXPECT_TRUE(m_actions.calls.empty());
}

TEST_F(DispatchTest, EveryOtherKindReachesItsCall)
{
    struct Row
    {
        int kind;
        Ints ints;
        std::vector<std::string> calls;
    };
    // Kind 42 depends on the routing the pad had. Pad 5 starts at 4 and leaving it adds a
    // connection; pad 6, not set up here, loses one on going to 4 and is merely notified on going
    // to 1.
    m_actions.routingBytes[5] = 4;
    // Some ints are cut to their low bits: 0x103 gives pad 3, 0x164 gives 100 and 0x1FF gives 255,
    // while 0x12345 keeps 16 bits, 0x2345 or 9029. Others pass whole, like the -2 of kind 9. Kind
    // 7 adds one to a pad, so 4 becomes 5, and sends 17 and 18 to slot owner 0. Kind 16 accepts -1
    // and hands its last two ints on in reverse order. An empty call list means the message is
    // ignored.
    const std::vector<Row> rows = {
        { 6, { 0x103, 0x164 }, { "TriggerPad 3 100" } },
        { 6, { 16, 100 }, {} },
        { 21, { 7 }, { "ReleasePad 7" } },
        { 23, { 2, 0x1FF }, { "SendPadPressure 2 255" } },
        { 43, { 9 }, { "RefreshLongestSample 9" } },
        { 7, { 4, 1, 30 }, { "ChangeEffectSlot 5 1 30", "RefreshContent" } },
        { 7, { 17, 1, 30 }, { "ChangeEffectSlot 0 3 30", "RefreshContent" } },
        { 7, { 18, 1, 30 }, { "ChangeEffectSlot 0 1 30", "RefreshContent" } },
        { 7, { -1, 1, 30 }, {} },
        { 8, { 0x102, 1, 5, 0x12345 }, { "WriteEffectParameter 2 1 5 9029" } },
        { 9, { 3, 12, 4, -2 }, { "WriteModuleParameter 3 12 4 -2" } },
        { 16, { -1, 2, 11 }, { "LoadInstrumentFromSource -1 11 2" } },
        { 16, { -1, 16, 11 }, {} },
        { 31, { 0, 1760, 1 }, { "SetControlState 1760 0" } },
        { 31, { 1, 1760, 1 }, {} },
        { 31, { 0, 99999, 1 }, {} },
        { 42, { 5, 0 }, { "AddPadRoutingConnection 5", "NotifyPadRouting 5 0" } },
        { 42, { 6, 4 }, { "RemovePadRoutingConnection 6", "NotifyPadRouting 6 4" } },
        { 42, { 6, 1 }, { "NotifyPadRouting 6 1" } },
        { 42, { 16, 4 }, {} },
        { 4, { 0, 0, 0, 1 }, {} }, // not a file message
        { 10, { 1 }, {} },
        { 35, { 1 }, {} },
    };
    for (const Row& row : rows)
    {
        m_actions.calls.clear();
        Send(row.kind, row.ints);
        EXPECT_EQ(m_actions.calls, row.calls) << "kind " << row.kind;
    }

    m_actions.calls.clear();
    // The same kind and ints did nothing in the table; the message type with a file makes the
    // difference.
    Send(4, std::make_unique<TQGuiMessageWithFile>(Ints { 0, 0, 0, 1 }, juce::File("/tmp/x.wav")));
    // Only the first string is sent as the command, and the empty list after it sends nothing.
    SendStrings(33, {}, { "HELLO", "ignored" });
    SendStrings(33, {}, {});
    SendStrings(40, { 1, 2, 0 }, { "/tmp/out.wav" });
    SendStrings(40, { 4, 2, 0 }, { "/tmp/out.wav" });
    SendStrings(40, { 1, 2, 0 }, {});
    m_dispatch.OnGuiMessage(40, nullptr);
    EXPECT_EQ(m_actions.calls, (std::vector<std::string> { "PerformSampleLoad", "SendTextCommand HELLO",
                                                           "StartAudioExport out.wav 1 2", "StopAudioExport",
                                                           "StopAudioExport" }));

    // Kind 2: the queued bank unless copy or erase mode holds it, then the queued pattern.
    m_gui.ClearWrites();
    // The ints are pattern, then bank. This send writes both, the one in copy mode writes only
    // pattern 8, and pattern 16 is refused, which makes three writes.
    Send(2, Ints { 7, 2 });
    m_gui.SetStored(ParamId::CopyMode, 2.0f);
    Send(2, Ints { 8, 3 });
    Send(2, Ints { 16, 3 });
    ASSERT_EQ(m_gui.Writes().size(), 3u);
    EXPECT_EQ(m_gui.Writes()[0].id, ParamId::QueuedBank);
    EXPECT_EQ(m_gui.Writes()[0].value, 2.0f);
    EXPECT_EQ(m_gui.Writes()[0].flags, TQGuiInterface::kSendToEngine);
    EXPECT_EQ(m_gui.Writes()[1].id, ParamId::QueuedPattern);
    EXPECT_EQ(m_gui.Writes()[2].id, ParamId::QueuedPattern);
    EXPECT_EQ(m_gui.Writes()[2].value, 8.0f);
}

} // namespace EditorMessageDispatchTests
} // namespace Morvane::Kelto
