// One effect address for every view: the messages the editor reads, the records and the
// parameters of each (track, slot), return 2 the same whichever way it is named.

#include "editor/views/effects/FxAddress.h"

#include "EffectsTestSupport.h"

#include "base/messages/TQMessage.h"
#include "editor/testing/PendingMessages.h"
#include "model/ZRKProgramPreset.h"
#include "model/chunk/ZRKPresetChunkManager.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Morvane::Kelto {
namespace {

// Pins down how a (track, slot) pair is turned into everything the editor needs for an effect:
// outgoing messages, parameter ids and model records. ResolveFxAddress is the shared step, and its
// result feeds FindFxRecord and ReadFxType, while SendFxParameter and SendFxTypeChosen take the
// pair directly. Return 2 can be named (16, 1) or (17, 0), and the tests expect both to lead to
// the same place. Each test builds its own fake GUI interface or chunk manager, so no state passes
// between them.
TEST(FxAddress, BypassMessageAddressesTheSlotTheEditorWrites)
{
    struct Case
    {
        int track;
        int slot;
        std::vector<std::int32_t> message; // empty: nothing sent
    };
    // Instrument tracks go out one-based with their slot, so (15, 1) becomes 16, 1. Returns and
    // master share a leading 0 and are told apart by the second integer: 18 gives 1 for slot 1,
    // and the returns give 2 and 3. The third integer is the bypass word and the fourth the value
    // 1.0f as an integer.
    const Case cases[] = {
        { 0, 0, { 1, 0, 7, 1 } },  { 15, 1, { 16, 1, 7, 1 } }, { 16, 0, { 0, 2, 7, 1 } }, { 16, 1, { 0, 3, 7, 1 } },
        { 17, 0, { 0, 3, 7, 1 } }, { 18, 1, { 0, 1, 7, 1 } },  { 17, 1, {} },             { 19, 0, {} },
        { -1, 0, {} },             { 3, 2, {} },
    };
    for (const auto& c : cases)
    {
        // Made afresh for each case so that received holds only that case's message. The interface
        // comes before the recorder because the recorder's destructor still calls it to
        // unregister.
        Morvane::Testing::FakeGuiInterface gui;
        Morvane::Testing::RecordingGuiMessages messages(gui, ToInt(Morvane::GuiMessageKind::EffectParameter));
        EXPECT_EQ(SendFxParameter(gui, c.track, c.slot, kFxBypassWord, 1.0f), !c.message.empty());
        if (c.message.empty())
            EXPECT_TRUE(messages.received.empty()) << c.track << "," << c.slot;
        else
            EXPECT_EQ(messages.received, std::vector<std::vector<std::int32_t>> { c.message }) << c.track << "," << c.slot;
    }
}

TEST(FxAddress, OnlyTheBypassParameterIsSent)
{
    Morvane::Testing::FakeGuiInterface gui;
    Morvane::Testing::RecordingGuiMessages messages(gui, ToInt(Morvane::GuiMessageKind::EffectParameter));
    // 6 and 8 are the direct neighbours of the bypass word 7, so an off-by-one in the filter would
    // show here.
    for (int parameter : { 0, 6, 8, 10, 11 })
        EXPECT_FALSE(SendFxParameter(gui, 0, 0, parameter, 1.0f));
    EXPECT_TRUE(messages.received.empty());
}

TEST(FxAddress, KindChoiceOfReturnTwoIsQueuedAsTrackSixteenSlotOne)
{
    Morvane::Testing::FakeGuiInterface gui;
    Morvane::Testing::RecordingGuiMessages messages(gui, ToInt(Morvane::GuiMessageKind::EffectSlot));
    EXPECT_TRUE(SendFxTypeChosen(gui, 17, 0, 89));
    // Track 17 has a slot 0 only. The refused choice must not be queued either, which the single
    // message after delivery confirms.
    EXPECT_FALSE(SendFxTypeChosen(gui, 17, 1, 89));
    EXPECT_TRUE(messages.received.empty()) << "queued, not sent at once";
    Morvane::Testing::DeliverPendingMessages();
    EXPECT_EQ(messages.received, (std::vector<std::vector<std::int32_t>> { { 16, 1, 89 } }));
}

TEST(FxAddress, ParametersOfEachSlot)
{
    struct Case
    {
        int track, slot, mainBase, secondBase, typeId, dryWetIndex;
    };
    // Main bases advance by 12 per track and second bases by 16, hence the 15 * 12 = 180 and 15 *
    // 16 = 240 for track 15. Slot 1 starts after slot 0 of all sixteen instruments: 335 + 16 * 12
    // = 527 and 2407 + 16 * 16 = 2663. The rows (16, 1) and (17, 0) must stay identical.
    const Case cases[] = {
        { 0, 0, 335, 2407, 838, 0 },  { 15, 1, 527 + 180, 2663 + 240, 869, 31 }, { 16, 0, 719, 2919, 836, 32 },
        { 16, 1, 731, 2935, 837, 33 }, { 17, 0, 731, 2935, 837, 33 },              { 18, 0, 743, 2951, 834, 34 },
        { 18, 1, 755, 2967, 835, 35 },
    };
    for (const auto& c : cases)
    {
        const auto address = ResolveFxAddress(c.track, c.slot);
        // Has to abort the test on failure, since the lines below dereference the optional.
        ASSERT_TRUE(address) << c.track;
        EXPECT_EQ(address->mainBase, c.mainBase) << c.track << "," << c.slot;
        EXPECT_EQ(address->secondBase, c.secondBase) << c.track << "," << c.slot;
        EXPECT_EQ(address->typeParameterId, c.typeId) << c.track << "," << c.slot;
        EXPECT_EQ(address->dryWetIndex, c.dryWetIndex) << c.track << "," << c.slot;
    }
}

TEST(FxAddress, RecordsAndKindsOfTheModel)
{
    ZRKPresetChunkManager chunks { nullptr };
    // Distinct kinds in every record: instrument 4's slot 1, the master's two, the returns.
    auto setKind = [](std::int16_t* record, std::uint8_t kind) {
        // The kind is a single byte at offset 23, the second byte of the 16-bit word 11. Copying
        // one byte leaves its neighbour in that word unchanged.
        std::memcpy(reinterpret_cast<std::uint8_t*>(record) + 23, &kind, 1);
    };
    const auto instrument = ResolveFxAddress(4, 1);
    // Track 4 is zero-based while the program presets count instruments from one, hence preset 5.
    ASSERT_EQ(FindFxRecord(chunks, *instrument), chunks.GetProgramPreset(5)->GetFxSlotRecord(1));
    setKind(FindFxRecord(chunks, *instrument), 24);
    // The order matters: kinds count up from 90, so the master gets 90 and 91 and the returns 92
    // and 93.
    const std::pair<int, int> mixer[] = { { 18, 0 }, { 18, 1 }, { 16, 0 }, { 16, 1 } };
    std::uint8_t kind = 90;
    for (const auto& [track, slot] : mixer)
    {
        std::int16_t* record = FindFxRecord(chunks, *ResolveFxAddress(track, slot));
        ASSERT_NE(record, nullptr);
        setKind(record, kind++);
    }
    EXPECT_EQ(FxRecordKind(FindFxRecord(chunks, *ResolveFxAddress(4, 1))), 24);
    EXPECT_EQ(FxRecordKind(FindFxRecord(chunks, *ResolveFxAddress(18, 1))), 91);
    EXPECT_EQ(FxRecordKind(FindFxRecord(chunks, *ResolveFxAddress(16, 0))), 92);
    EXPECT_EQ(FxRecordKind(FindFxRecord(chunks, *ResolveFxAddress(16, 1))), 93);
    EXPECT_EQ(FxRecordKind(FindFxRecord(chunks, *ResolveFxAddress(17, 0))), 93) << "return 2 either way";
    // With no record the kind falls back to 22, the same fallback ReadFxType gives for NaN below.
    EXPECT_EQ(FxRecordKind(nullptr), 22);

    std::int16_t* record = FindFxRecord(chunks, *ResolveFxAddress(17, 0));
    // The word stores bypass, not activity, so 0 means active. A null record counts as inactive.
    record[kFxBypassWord] = 0;
    EXPECT_TRUE(FxRecordActive(record));
    record[kFxBypassWord] = 1;
    EXPECT_FALSE(FxRecordActive(record));
    EXPECT_FALSE(FxRecordActive(nullptr));
}

TEST(FxAddress, KindParameterReadsAsKindLowByte)
{
    Morvane::Testing::FakeGuiInterface gui;
    gui.SetStored(Morvane::Kelto::ParamId{837}, 67.0f); // MDAFlanger (kind 89) of return 2
    gui.SetStored(Morvane::Kelto::ParamId{838}, 1000.0f);
    // The stored value is offset by 22: 67 + 22 = 89. Only the low byte is kept, so 1000 + 22 =
    // 1022 reads as 254.
    EXPECT_EQ(ReadFxType(gui, *ResolveFxAddress(17, 0)), 89);
    EXPECT_EQ(ReadFxType(gui, *ResolveFxAddress(0, 0)), (1022 & 0xff));
    gui.SetStored(Morvane::Kelto::ParamId{838}, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(ReadFxType(gui, *ResolveFxAddress(0, 0)), 22);
}

} // namespace
} // namespace Morvane::Kelto
