/*
 * Pins down the fixed table of module slots and the program state block laid out from it. A slot
 * number stands for a section, a kind and an instance, and the tests convert in both directions
 * before checking the input numbering and record sizes that follow from each slot's kind. Sections
 * occupy the slots in order: 0 first, 1 from kFirstProgramSlot and 2 from kFirstMasterSlot. The
 * block relies on that order, because only slots below kFirstMasterSlot receive a record in it.
 */
#include "engine/modules/ModuleKind.h"
#include "engine/modules/ModuleSlotTable.h"
#include "engine/modules/ProgramStateBlock.h"
#include "engine/plumbing/AudioKernelProxy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace Morvane::Kelto {
namespace {

TEST(ModuleSlotTable, SlotIndexOfSectionKindAndInstance)
{
    struct Case
    {
        int section, kind, instance, slot;
    };
    // Instances of a kind sit in consecutive slots, so kind 3 in section 0 starts at slot 1 and
    // its instance 8 is slot 9; instance 9 is past the end and gives -1. A kind can appear in more
    // than one section with its own count: kind 49 is found in sections 1 and 2.
    const Case cases[] = {
        {0, 3, 8, 9},        {0, 3, 9, -1},      {1, 100, 1023, 1080}, {2, 87, 0, 1304}, {1, 2, 0, -1},
        {0, 2, 0, 0},        {0, 107, 0, 46},    {1, 1, 0, 47},        {1, 49, 1, 51},   {2, 49, 3, 1297},
        {2, 49, 4, -1},      {0, 74, 0, 40},     {2, 74, 0, 1302},     {1, 62, 0, 54},   {2, 62, 0, 1300},
        {2, 5, 7, 1290},     {1, 106, 127, 1282}, {1, 106, 128, -1},   {2, 33, 2, 1293}, {0, 3, -1, -1},
        {3, 3, 0, -1},       {-1, 3, 0, -1},     {0, 108, 0, -1},      {0, -1, 0, -1},   {0, 48, 0, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetModuleSlotIndex(c.section, c.kind, c.instance), c.slot)
            << "section " << c.section << " kind " << c.kind << " instance " << c.instance;
}

// The round trip shows that no two slots share the same section, kind and instance, since a shared
// triple could lead back to only one of them.
TEST(ModuleSlotTable, EverySlotResolvesToItself)
{
    for (int slot = 0; slot < kModuleSlotCount; ++slot)
    {
        const int section = GetModuleSlotSection(slot);
        EXPECT_EQ(section, slot < kFirstProgramSlot ? 0 : slot < kFirstMasterSlot ? 1 : 2) << slot;
        EXPECT_EQ(GetModuleSlotIndex(section, GetModuleSlotKind(slot), GetModuleSlotInstance(slot)), slot) << slot;
    }
    for (int slot : {-1, kModuleSlotCount, 100000})
    {
        EXPECT_EQ(GetModuleSlotKind(slot), -1);
        EXPECT_EQ(GetModuleSlotSection(slot), -1);
        EXPECT_EQ(GetModuleSlotInputBase(slot), -1);
    }
}

// The base is a running total of the inputs of all earlier slots: slot 39 starts at 148 with 2
// inputs, so slot 40 starts at 150, and its 5 inputs put slot 41 at 155. Slots without inputs
// report -1 and leave the total alone, so slot 1302 starts at 395, right after the single input of
// slot 1300.
TEST(ModuleSlotTable, InputBasesStepByTheKindsInputs)
{
    struct Case
    {
        int slot, base, inputs;
    };
    const Case cases[] = {
        {0, -1, 0},    {1, 0, 4},      {9, 32, 4},    {10, 36, 4},   {13, 48, 4},   {14, 52, 6},
        {19, 82, 6},   {21, 92, 4},    {23, 100, 4},  {27, 122, 6},  {29, 134, 6},  {31, 143, 3},
        {32, -1, 0},   {39, 148, 2},   {40, 150, 5},  {41, 155, 4},  {43, 162, 3},  {44, 165, 5},
        {45, 170, 3},  {46, 173, 3},   {47, -1, 0},   {51, 186, 10}, {54, 196, 1},  {1080, -1, 0},
        {1290, 225, 4}, {1293, 309, 40}, {1297, 379, 10}, {1298, 389, 5}, {1300, 394, 1}, {1302, 395, 5},
        {1304, 400, 2},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(GetModuleSlotInputBase(c.slot), c.base) << c.slot;
        EXPECT_EQ(GetModuleSlotInputCount(c.slot), c.inputs) << c.slot;
    }
}

TEST(ModuleSlotTable, LookupForTheEditorsCommand)
{
    ModuleSlotEntry entry;
    ASSERT_TRUE(LookupModuleSlot(1300, entry));
    EXPECT_EQ(entry.moduleKind, 62);
    EXPECT_EQ(entry.instance, 0);
    EXPECT_EQ(entry.section, 2);

    // Kind 100 begins at slot 57, so slot 312 is instance 312 - 57 = 255, the largest that fits in
    // a byte.
    ASSERT_TRUE(LookupModuleSlot(312, entry));
    EXPECT_EQ(entry.moduleKind, 100);
    EXPECT_EQ(entry.instance, 255);

    // An instance the command's byte cannot carry, and slots outside the table.
    EXPECT_FALSE(LookupModuleSlot(313, entry));
    EXPECT_FALSE(LookupModuleSlot(kModuleSlotCount, entry));
    EXPECT_FALSE(LookupModuleSlot(-1, entry));
}

// The slots named in the vocabulary hold the kinds their names say.
TEST(ModuleSlotTable, NamedSlotsHoldTheirKinds)
{
    struct Case
    {
        int slot;
        ModuleKind kind;
    };
    // The rows that subtract 1 test the borders: the slot just before the first zone must still be
    // a Sample, and the one before the first group still a SampleZone.
    const Case cases[] = {
        {kKeyboardSlot, ModuleKind::Keyboard},          {kFirstEnvelopeSlot, ModuleKind::Envelope},
        {kFirstVcaSlot, ModuleKind::Vca},               {kKeyTriggSlot, ModuleKind::KeyTrigg},
        {kProgramHeaderSlot, ModuleKind::ProgramHeader}, {kProgInputsSlot, ModuleKind::ProgInputs},
        {kFirstEffectSlot, ModuleKind::Effect},         {kConnectionsSlot, ModuleKind::Connections},
        {kFloatingCoordsSlot, ModuleKind::FloatingCoords}, {kProgSpecSlot, ModuleKind::ZRKProgSpec},
        {kFirstSampleSlot, ModuleKind::Sample},         {kFirstSampleZoneSlot, ModuleKind::SampleZone},
        {kFirstSampleZoneSlot - 1, ModuleKind::Sample}, {kFirstSampleZoneGroupSlot, ModuleKind::SampleZoneGroup},
        {kFirstSampleZoneGroupSlot - 1, ModuleKind::SampleZone}, {kSampleInstrumentSlot, ModuleKind::SampleInstrument},
        {kRexInfoSlot, ModuleKind::RexInfo},            {kFirstBusFilterSlot, ModuleKind::DualStereoFilter},
        {kMainMixerSlot, ModuleKind::Mixer20},          {kSend1MixerSlot, ModuleKind::Mixer20},
        {kSend2MixerSlot, ModuleKind::Mixer20},         {kFirstMasterEffectSlot, ModuleKind::Effect},
        {kMultiModeFilterSlot, ModuleKind::MultiModeFilter}, {kLevelsSlot, ModuleKind::GlobalKernelLevels},
        {kFakeDestinationSlot, ModuleKind::FakeDestination}, {kSettingsSlot, ModuleKind::GlobalKernelSettings},
        {kStereoFilterSlot, ModuleKind::StereoFilter},  {kTopSpecSlot, ModuleKind::ZRKTopSpec},
        {kBeatRepeaterSlot, ModuleKind::BeatRepeater},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetModuleSlotKind(c.slot), ToInt(c.kind)) << c.slot;
    EXPECT_EQ(GetModuleSlotKind(kModuleSlotCount), -1);
}

// The pointer table comes first and the records follow back to back, each starting where the
// previous one ends. The pointers refer into the block itself, so a byte copy of it would still
// point at the original.
TEST(ProgramStateBlock, RecordsFillTheBlockWithoutGaps)
{
    auto block = std::make_unique<ProgramStateBlock>();
    // The pattern makes sure that the zeros and null pointers checked below are written by
    // InitProgramStateBlock, as a freshly made block could already hold them.
    std::memset(block.get(), 0xA5, sizeof(ProgramStateBlock));
    InitProgramStateBlock(*block);

    const auto* start = reinterpret_cast<const std::uint8_t*>(block.get());
    EXPECT_EQ(block->records[0], start + kModuleSlotCount * sizeof(void*));
    // The loop stops one short because the next slot's pointer is null; the last record is
    // measured against the end of the block instead.
    for (int slot = 0; slot + 1 < kFirstMasterSlot; ++slot)
        ASSERT_EQ(block->records[slot + 1] - block->records[slot], GetModuleRecordSize(GetModuleSlotKind(slot))) << slot;
    EXPECT_EQ(block->records[kFirstMasterSlot - 1] + GetModuleRecordSize(GetModuleSlotKind(kFirstMasterSlot - 1)),
              start + sizeof(ProgramStateBlock));
    for (int slot = kFirstMasterSlot; slot < kModuleSlotCount; ++slot)
        EXPECT_EQ(block->records[slot], nullptr) << slot;

    bool zero = true;
    for (std::uint8_t byte : block->storage)
        zero = zero && byte == 0;
    EXPECT_TRUE(zero);
}

// A size belongs to the kind, so master slots such as 1291 have one although the program block
// holds no record for them.
TEST(ProgramStateBlock, RecordSizesOfSlotKinds)
{
    struct Case
    {
        int slot, bytes;
    };
    for (const Case& c : {Case{0, 88}, Case{1, 112}, Case{10, 88}, Case{14, 80}, Case{20, 56}, Case{22, 72},
                          Case{24, 48}, Case{32, 48}, Case{44, 128}, Case{48, 64}, Case{50, 160}, Case{52, 672},
                          Case{57, 72}, Case{1081, 144}, Case{1145, 192}, Case{1291, 352}, Case{1301, 112}})
        EXPECT_EQ(GetModuleRecordSize(GetModuleSlotKind(c.slot)), c.bytes) << c.slot;
}

} // namespace
} // namespace Morvane::Kelto
