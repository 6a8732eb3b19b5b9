/*
 * Answers how many outputs a module kind has, the type of each, its pool class and its record
 * size. One table, built at compile time and indexed by kind number, holds the answers;
 * hand-written lists fill it first and the effect descriptors are laid over them. The lookups
 * check the kind before they index, so an invalid kind gives a neutral answer instead of a read
 * outside the table.
 */
#include "engine/modules/ModuleKind.h"

#include "interface/EffectKinds.h"

#include <array>
#include <utility>
#include <initializer_list>

namespace Morvane::Kelto {

namespace {

// The defaults are what a kind in none of the lists reports: size 0, no outputs, no pool class.
struct KindRow
{
    std::uint16_t recordBytes = 0;
    std::uint8_t outputCount = 0;
    std::uint8_t poolClass = kNoPoolClass;
    std::uint8_t outputTypes[kMaxModuleOutputs] = {};
};

using KindTable = std::array<KindRow, kModuleKindCount>;

// Gives every listed kind the same outputs, with the count taken from the type list: {3}, {1, 5}
// puts two outputs on kind 3, type 1 and then type 5. Since the table is a constant expression, a
// list longer than kMaxModuleOutputs fails to compile.
constexpr void SetOutputs(KindTable& t, std::initializer_list<int> kinds, std::initializer_list<int> types)
{
    for (int kind : kinds)
    {
        KindRow& row = t[static_cast<std::size_t>(kind)];
        row.outputCount = static_cast<std::uint8_t>(types.size());
        int i = 0;
        for (int type : types)
            row.outputTypes[i++] = static_cast<std::uint8_t>(type);
    }
}

constexpr void SetPoolClass(KindTable& t, int poolClass, std::initializer_list<int> kinds)
{
    for (int kind : kinds)
        t[static_cast<std::size_t>(kind)].poolClass = static_cast<std::uint8_t>(poolClass);
}

constexpr KindTable BuildKindTable()
{
    KindTable t{};

    constexpr std::pair<int, int> sizes[] = {
        {1, 32},    {2, 88},    {3, 112},   {4, 88},    {5, 120},   {6, 80},    {7, 56},    {8, 72},
        {9, 48},    {13, 40},   {14, 40},   {33, 352},  {45, 64},   {47, 32},   {49, 160},  {50, 672},
        {51, 48},   {55, 40},   {58, 24},   {59, 48},   {62, 24},   {64, 112},  {69, 24},   {73, 40},
        {74, 48},   {75, 64},   {82, 40},   {83, 128},  {84, 24},   {85, 32},   {87, 48},   {96, 72},
        {97, 144},  {98, 192},  {99, 40},   {100, 72},  {101, 144}, {102, 192}, {103, 40},  {104, 40},
        {105, 64},  {106, 40},  {107, 40},
    };
    for (const auto& [kind, bytes] : sizes)
        t[static_cast<std::size_t>(kind)].recordBytes = static_cast<std::uint16_t>(bytes);

    SetOutputs(t, {1}, {4});
    SetOutputs(t, {2}, {4, 3, 3, 3, 3, 3, 4, 4, 4, 4});
    SetOutputs(t, {3}, {1, 5});
    SetOutputs(t, {4, 9, 13, 82, 83}, {1});
    SetOutputs(t, {5}, {1, 1, 1, 1});
    SetOutputs(t, {6}, {0, 4});
    SetOutputs(t, {8, 73}, {3});
    SetOutputs(t, {14}, {1, 1, 1});
    SetOutputs(t, {47}, {3, 3, 3, 3});
    SetOutputs(t, {58}, {1, 1, 1, 1, 1, 1, 1, 1});
    SetOutputs(t, {7, 33, 49, 51, 74, 75, 87, 104, 107}, {1, 1});

    SetPoolClass(t, 0, {3, 11, 25, 26, 35, 36, 37, 38, 39, 54, 67, 72, 75, 76, 82, 83, 104, 107});
    SetPoolClass(t, 1, {1, 19, 20, 21, 31, 46, 49, 57, 58, 60, 62, 73});
    SetPoolClass(t, 2, {0, 6, 9, 13, 27, 33, 44, 47, 53});
    SetPoolClass(t, 3, {2, 4, 5, 7, 8, 14, 15, 16, 17, 18, 43, 48, 51, 65, 66, 70, 74});
    SetPoolClass(t, 4, {12, 41, 42});
    SetPoolClass(t, 6, {87});

    // The effect kinds: the pool their row names; the two audio outputs of every one with DSP.
    for (const EffectDescriptor& row : kEffectDescriptors)
    {
        // Runs after the lists above, so a descriptor wins where both set the same kind. A row
        // with roles 0 keeps whatever outputs the lists gave it.
        SetPoolClass(t, static_cast<int>(row.pool), {ToInt(row.kind)});
        if (row.roles != 0)
            SetOutputs(t, {ToInt(row.kind)}, {kOutputAudio, kOutputAudio});
    }
    return t;
}

constexpr KindTable kKindTable = BuildKindTable();

} // namespace

int GetModuleOutputCount(int kind)
{
    return IsValidModuleKind(kind) ? kKindTable[static_cast<std::size_t>(kind)].outputCount : 0;
}

// 0 is also a real type, as in the list for kind 6, so a caller that must tell it from an output
// out of range has to check GetModuleOutputCount.
int GetModuleOutputType(int kind, int output)
{
    if (!IsValidModuleKind(kind) || output < 0 || output >= GetModuleOutputCount(kind))
        return 0;
    return kKindTable[static_cast<std::size_t>(kind)].outputTypes[output];
}

// kNoPoolClass covers both an invalid kind and a valid one without a pool.
std::uint8_t GetModulePoolClass(int kind)
{
    return IsValidModuleKind(kind) ? kKindTable[static_cast<std::size_t>(kind)].poolClass : kNoPoolClass;
}

int GetModuleRecordSize(int kind)
{
    return IsValidModuleKind(kind) ? kKindTable[static_cast<std::size_t>(kind)].recordBytes : 0;
}

int GetConnectionSignalKind(int kind, int output)
{
    // A program preset takes the signal kind of a new connection from the output types.
    return GetModuleOutputType(kind, output);
}

} // namespace Morvane::Kelto
