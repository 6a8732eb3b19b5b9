/*
 * Works out at compile time where each slot's record lies in a program's flat record area, and
 * answers lookups by slot number at run time. BuildPlaces walks kRuns in order and gives each slot
 * the running byte offset and the capacity that CapacityOf names for its kind; kPlaces keeps the
 * result. Since the offsets are running sums, a changed capacity or count moves the records behind
 * it. The asserts pin the start of each run that has records, so such a move stops the build.
 */
#include "model/ProgramRecordArea.h"

#include "engine/modules/ModuleKind.h"

#include <array>

namespace Morvane::Kelto {

namespace {

// Bytes each kind's record may take in the area. The Sample records keep room for 28 words
// though their layout has 26.
constexpr int CapacityOf(ModuleKind kind)
{
    // A kind without a case has capacity 0. Connections and FloatingCoords end there, but
    // BuildPlaces handles both before it asks. Another kind added to kRuns and not here would take
    // no bytes, and its slots would share the offset of the next record.
    switch (kind)
    {
        case ModuleKind::Keyboard: return 80;
        case ModuleKind::Oscillator: return 46;
        case ModuleKind::Filter: return 36;
        case ModuleKind::Envelope: return 40;
        case ModuleKind::Vca: return 20;
        case ModuleKind::Lfo: return 38;
        case ModuleKind::MiniMixer: return 24;
        case ModuleKind::RingMod: return 36;
        case ModuleKind::BodShift: return 24;
        case ModuleKind::SampleServerSettings: return 20;
        case ModuleKind::CVModulator: return 20;
        case ModuleKind::StereoFilter: return 28;
        case ModuleKind::SampleOscillator: return 30;
        case ModuleKind::KarplusStrong: return 22;
        case ModuleKind::SpringMass: return 64;
        case ModuleKind::SamplePlayer: return 12;
        case ModuleKind::RexPlayer: return 16;
        case ModuleKind::KeyTrigg: return 12;
        case ModuleKind::ProgramHeader: return 54;
        case ModuleKind::ProgInputs: return 16;
        case ModuleKind::Effect: return 80;
        case ModuleKind::FakeSource: return 14;
        case ModuleKind::FakeDestination: return 14;
        // 364 words: four, then six blocks of 60, which is how Controls::Entry in
        // ProgramTemplates.cpp steps through the assignable controls.
        case ModuleKind::ZRKProgSpec: return 728;
        case ModuleKind::Sample: return 56;
        case ModuleKind::SampleZone: return 124;
        case ModuleKind::SampleZoneGroup: return 176;
        case ModuleKind::SampleInstrument: return 24;
        case ModuleKind::RexInfo: return 44;
        case ModuleKind::RexSliceInfo: return 20;
        default: return 0;
    }
}

// The slots of the voice and program sections in order, as runs of one kind (the engine's
// slot table numbers them the same way; a test holds the two together). Laid out at compile
// time so that the area's size is checked where it is defined.
struct Run
{
    ModuleKind kind;
    int count;
};

// The order here decides both slot number and offset. Keyboard takes slot 0, the nine Oscillators
// slots 1 to 9, so the first Filter is slot 10 at 80 + 9 * 46 = 494.
constexpr Run kRuns[] = {
    {ModuleKind::Keyboard, 1},          {ModuleKind::Oscillator, 9},        {ModuleKind::Filter, 4},
    {ModuleKind::Envelope, 6},          {ModuleKind::Vca, 2},               {ModuleKind::Lfo, 2},
    {ModuleKind::MiniMixer, 4},         {ModuleKind::RingMod, 2},           {ModuleKind::BodShift, 2},
    {ModuleKind::SampleServerSettings, 6}, {ModuleKind::CVModulator, 2},    {ModuleKind::StereoFilter, 1},
    {ModuleKind::SampleOscillator, 1},  {ModuleKind::KarplusStrong, 2},     {ModuleKind::SpringMass, 1},
    {ModuleKind::SamplePlayer, 1},      {ModuleKind::RexPlayer, 1},         {ModuleKind::KeyTrigg, 1},
    {ModuleKind::ProgramHeader, 1},     {ModuleKind::ProgInputs, 1},        {ModuleKind::Effect, 2},
    {ModuleKind::Connections, 1},       {ModuleKind::FakeSource, 1},        {ModuleKind::FakeDestination, 1},
    {ModuleKind::FloatingCoords, 1},    {ModuleKind::ZRKProgSpec, 1},       {ModuleKind::Sample, 1024},
    {ModuleKind::SampleZone, 64},       {ModuleKind::SampleZoneGroup, 8},   {ModuleKind::SampleInstrument, 1},
    {ModuleKind::RexInfo, 1},           {ModuleKind::RexSliceInfo, 128},
};

constexpr int kSlots = kLastProgramRecordSlot + 1;
// A 2-byte count followed by 10 bytes per position. The asserts put the count at 1834 and the next
// record at 2036, so the list takes 202 bytes, room for 20 positions.
constexpr int kPositionListBytes = 2 + kMaxPositions * 10;

constexpr std::array<RecordPlace, kSlots> BuildPlaces()
{
    std::array<RecordPlace, kSlots> places{};
    int slot = 0;
    int offset = 0;
    for (const Run& run : kRuns)
    {
        for (int i = 0; i < run.count; ++i, ++slot)
        {
            if (run.kind == ModuleKind::Connections)
            {
                // The connections use up a slot number but no bytes, so the offset stays where it
                // is.
                places[static_cast<std::size_t>(slot)] = {-1, 0};
            }
            else if (run.kind == ModuleKind::FloatingCoords)
            {
                // The slot has no record of its own, yet the offset must still pass over the
                // position list, which lies in the area from kPositionCountPlace on.
                places[static_cast<std::size_t>(slot)] = {-1, 0};
                offset += kPositionListBytes;
            }
            else
            {
                places[static_cast<std::size_t>(slot)] = {offset, CapacityOf(run.kind)};
                offset += CapacityOf(run.kind);
            }
        }
    }
    // Reaching a throw during constant evaluation is a compile error, so a table with a missing
    // slot or a wrong total never builds.
    if (slot != kSlots || offset != kRecordAreaBytes)
        throw "record places do not tile the area";
    return places;
}

constexpr auto kPlaces = BuildPlaces();

static_assert(kPlaces[0].offset == 0 && kPlaces[1].offset == 80 && kPlaces[10].offset == 494);
static_assert(kPlaces[14].offset == 638 && kPlaces[20].offset == 878 && kPlaces[22].offset == 918);
static_assert(kPlaces[24].offset == 994 && kPlaces[28].offset == 1090 && kPlaces[30].offset == 1162);
static_assert(kPlaces[32].offset == 1210 && kPlaces[38].offset == 1330 && kPlaces[40].offset == 1370);
static_assert(kPlaces[41].offset == 1398 && kPlaces[42].offset == 1428 && kPlaces[44].offset == 1472);
static_assert(kPlaces[45].offset == 1536 && kPlaces[46].offset == 1548 && kPlaces[47].offset == 1564);
static_assert(kPlaces[48].offset == 1576 && kPlaces[49].offset == 1630 && kPlaces[50].offset == 1646);
static_assert(kPlaces[51].offset == 1726 && kPlaces[53].offset == 1806 && kPlaces[54].offset == 1820);
static_assert(kPlaces[54].offset + kPlaces[54].capacity == kPositionCountPlace);
static_assert(kPlaces[56].offset == kPositionCountPlace + kPositionListBytes && kPlaces[56].offset == 2036);
static_assert(kPlaces[57].offset == 2764 && kPlaces[1081].offset == 60108 && kPlaces[1145].offset == 68044);
static_assert(kPlaces[1153].offset == 69452 && kPlaces[1154].offset == 69476 && kPlaces[1155].offset == 69520);
static_assert(kPlaces[1282].offset + kPlaces[1282].capacity == kRecordAreaBytes);

} // namespace

// Gives offset -1 and capacity 0 for a slot outside the table as well as for the two slots without
// a record, so a caller has to test the offset before using it.
RecordPlace GetRecordPlace(int slot)
{
    if (slot < 0 || slot >= kSlots)
        return {-1, 0};
    return kPlaces[static_cast<std::size_t>(slot)];
}

} // namespace Morvane::Kelto
