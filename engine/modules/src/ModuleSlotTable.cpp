/*
 * Expands a compact list of slot runs into one row per slot while compiling, then answers
 * questions about slots from it. Queries by slot number index the expanded table directly; the
 * reverse query, from section, kind and instance to a slot, walks the runs instead. Because the
 * table is a constant, a run list that breaks its rules stops the build rather than failing at run
 * time.
 */
#include "engine/modules/ModuleSlotTable.h"

#include "engine/plumbing/AudioKernelProxy.h"

#include <array>

namespace Morvane::Kelto {

namespace {

// One run of slots of the same kind and section; inputs is the number of input counters
// each instance has (0: none).
struct SlotRun
{
    std::int16_t firstSlot;
    std::int16_t count;
    std::uint8_t section;
    std::uint8_t kind;
    // Counter of the run's first instance, -1 when inputs is 0; later instances follow at steps of
    // inputs.
    std::int16_t inputBase;
    std::uint8_t inputs;
};

// A kind may recur in another section (49 is in sections 1 and 2), but a section and kind pair
// occurs once. Slots and counters both continue from the run before: {1, 9, 0, 3, 0, 4} takes
// slots 1 to 9 and counters 0 to 35, so the next run starts at 10 and 36.
constexpr SlotRun kRuns[] = {
    {0, 1, 0, 2, -1, 0},       {1, 9, 0, 3, 0, 4},        {10, 4, 0, 4, 36, 4},      {14, 6, 0, 6, 52, 6},
    {20, 2, 0, 7, 88, 4},      {22, 2, 0, 8, 96, 4},      {24, 4, 0, 9, 104, 6},     {28, 2, 0, 13, 128, 6},
    {30, 2, 0, 14, 140, 3},    {32, 6, 0, 59, -1, 0},     {38, 2, 0, 73, 146, 2},    {40, 1, 0, 74, 150, 5},
    {41, 1, 0, 75, 155, 4},    {42, 2, 0, 82, 159, 3},    {44, 1, 0, 83, 165, 5},    {45, 1, 0, 104, 170, 3},
    {46, 1, 0, 107, 173, 3},   {47, 1, 1, 1, -1, 0},      {48, 1, 1, 45, -1, 0},     {49, 1, 1, 47, -1, 0},
    {50, 2, 1, 49, 176, 10},   {52, 1, 1, 50, -1, 0},     {53, 1, 1, 58, -1, 0},     {54, 1, 1, 62, 196, 1},
    {55, 1, 1, 69, -1, 0},     {56, 1, 1, 84, -1, 0},     {57, 1024, 1, 100, -1, 0}, {1081, 64, 1, 101, -1, 0},
    {1145, 8, 1, 102, -1, 0},  {1153, 1, 1, 103, -1, 0},  {1154, 1, 1, 105, -1, 0},  {1155, 128, 1, 106, -1, 0},
    {1283, 8, 2, 5, 197, 4},   {1291, 3, 2, 33, 229, 40}, {1294, 4, 2, 49, 349, 10}, {1298, 1, 2, 51, 389, 5},
    {1299, 1, 2, 55, -1, 0},   {1300, 1, 2, 62, 394, 1},  {1301, 1, 2, 64, -1, 0},   {1302, 1, 2, 74, 395, 5},
    {1303, 1, 2, 85, -1, 0},   {1304, 1, 2, 87, 400, 2},
};

struct SlotRow
{
    std::uint8_t kind;
    std::uint8_t section;
    std::uint16_t instance;
    std::int16_t inputBase;
    std::uint8_t inputCount;
};

using SlotTable = std::array<SlotRow, kModuleSlotCount>;

constexpr SlotTable BuildSlotTable()
{
    SlotTable t{};
    int expected = 0;
    for (const SlotRun& run : kRuns)
    {
        // The runs must tile the slots without gaps or overlaps.
        if (run.firstSlot != expected)
            throw "slot runs out of order";
        for (int i = 0; i < run.count; ++i)
        {
            SlotRow& row = t[static_cast<std::size_t>(run.firstSlot + i)];
            row.kind = run.kind;
            row.section = run.section;
            row.instance = static_cast<std::uint16_t>(i);
            // Slot 5 is instance 4 of the run starting at 1, so its base is 0 + 4 * 4 = 16.
            row.inputBase = run.inputs == 0 ? std::int16_t{-1} : static_cast<std::int16_t>(run.inputBase + i * run.inputs);
            row.inputCount = run.inputs;
        }
        expected = run.firstSlot + run.count;
    }
    if (expected != kModuleSlotCount)
        throw "slot runs incomplete";
    // The last run must have inputs for this check to work: 400 + 2 gives a total of 402.
    const SlotRow& last = t[kModuleSlotCount - 1];
    if (last.inputBase + last.inputCount != kConnectionInputCounterCount)
        throw "input counters do not add up";
    return t;
}

constexpr SlotTable kSlots = BuildSlotTable();

} // namespace

int GetModuleSlotKind(int slot)
{
    return IsValidModuleSlot(slot) ? kSlots[static_cast<std::size_t>(slot)].kind : -1;
}

int GetModuleSlotInstance(int slot)
{
    return IsValidModuleSlot(slot) ? kSlots[static_cast<std::size_t>(slot)].instance : -1;
}

int GetModuleSlotSection(int slot)
{
    return IsValidModuleSlot(slot) ? kSlots[static_cast<std::size_t>(slot)].section : -1;
}

// -1 means either an invalid slot or a slot without inputs.
int GetModuleSlotInputBase(int slot)
{
    return IsValidModuleSlot(slot) ? kSlots[static_cast<std::size_t>(slot)].inputBase : -1;
}

int GetModuleSlotInputCount(int slot)
{
    return IsValidModuleSlot(slot) ? kSlots[static_cast<std::size_t>(slot)].inputCount : 0;
}

// Section 2, kind 49, instance 1 gives 1294 + 1 = 1295, while instance 4 is past that run and
// gives -1.
int GetModuleSlotIndex(int section, int kind, int instance)
{
    if (instance < 0)
        return -1;
    for (const SlotRun& run : kRuns)
    {
        if (run.section != section || run.kind != kind)
            continue;
        if (instance >= run.count)
            return -1;
        const int slot = run.firstSlot + instance;
        return IsValidModuleSlot(slot) ? slot : -1;
    }
    return -1;
}

// Leaves out untouched on failure. Instances above 255 do not fit the entry's byte, so slot 313
// (instance 256 of the run at 57) is refused here although GetModuleSlotInstance answers it.
bool LookupModuleSlot(int slot, ModuleSlotEntry& out)
{
    if (!IsValidModuleSlot(slot))
        return false;
    const SlotRow& row = kSlots[static_cast<std::size_t>(slot)];
    if (row.instance > 0xFF)
        return false;
    out.moduleKind = row.kind;
    out.instance = static_cast<std::uint8_t>(row.instance);
    out.section = row.section;
    return true;
}

} // namespace Morvane::Kelto
