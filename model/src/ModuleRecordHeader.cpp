/*
 * Decodes the header of a module record, which comes in a short and a long form, and tells the
 * layout version of each module kind. The top bit of the first 16-bit word selects the form, and
 * the accessors whose field differs between the forms test it on each call. Nothing is cached and
 * no length is checked, so the caller must pass a pointer to a complete header. The version table
 * is worked out at compile time and does not depend on any record.
 */
#include "model/ModuleRecordHeader.h"

#include "engine/modules/ModuleKind.h"
#include "engine/plumbing/EngineRecords.h" // kModuleKindCount

#include <array>
#include <cstring>

namespace Morvane::Kelto {

namespace {

// Word counts in 16-bit units from the header's start. Copying the bytes lets the header lie at an
// odd address, and the value is read in the machine's own byte order.
std::uint16_t HeaderWord(const void* header, int word)
{
    std::uint16_t value;
    std::memcpy(&value, static_cast<const std::uint8_t*>(header) + 2 * word, sizeof(value));
    return value;
}

bool IsLong(const void* header)
{
    return (HeaderWord(header, 0) & 0x8000u) != 0;
}

constexpr std::uint8_t kNotBuilt = 255;

// The three steps must keep this order: each kind starts at 1, the listed ones become kNotBuilt,
// and the later versions overwrite what is there.
constexpr std::array<std::uint8_t, kModuleKindCount> BuildVersionTable()
{
    std::array<std::uint8_t, kModuleKindCount> versions{};
    versions.fill(1);
    constexpr int notBuilt[] = {0,  11, 12, 15, 16, 17, 18, 19, 20, 21, 25, 26, 27, 31, 35, 36, 37, 38, 39, 41,
                                42, 43, 44, 46, 48, 52, 53, 54, 56, 57, 60, 61, 65, 66, 67, 68, 70, 71, 72, 76,
                                77, 78, 79, 80, 81, 86, 93};
    for (int kind : notBuilt)
        versions[static_cast<std::size_t>(kind)] = kNotBuilt;
    constexpr std::pair<ModuleKind, int> later[] = {
        {ModuleKind::Keyboard, 5},          {ModuleKind::Oscillator, 3},           {ModuleKind::Filter, 2},
        {ModuleKind::Envelope, 4},          {ModuleKind::Vca, 4},                  {ModuleKind::MiniMixer, 2},
        {ModuleKind::Mixer20, 3},           {ModuleKind::Effect, 2},               {ModuleKind::SampleServerSettings, 3},
        {ModuleKind::GlobalKernelSettings, 4}, {ModuleKind::CVModulator, 2},      {ModuleKind::SampleOscillator, 2},
        {ModuleKind::ZRKProgSpec, 4},       {ModuleKind::ZRKTopSpec, 2},           {ModuleKind::BeatRepeater, 2},
        {ModuleKind::MDADubDelay, 2},
    };
    for (const auto& [kind, version] : later)
        versions[static_cast<std::size_t>(kind)] = static_cast<std::uint8_t>(version);
    return versions;
}

constexpr auto kLayoutVersions = BuildVersionTable();

} // namespace

int ModuleRecordHeader::GetProgramKind(const void* header)
{
    // The first word packs three fields: 0x8305 means program kind 5, version 3 and, by its top
    // bit, the long form.
    return HeaderWord(header, 0) & 0xFF;
}

int ModuleRecordHeader::GetVersion(const void* header)
{
    return (HeaderWord(header, 0) >> 8) & 0x7F;
}

int ModuleRecordHeader::GetForm(const void* header)
{
    return IsLong(header) ? 2 : 1;
}

int ModuleRecordHeader::GetHeaderSize(const void* header)
{
    return IsLong(header) ? kLongRecordHeaderBytes : kShortRecordHeaderBytes;
}

int ModuleRecordHeader::GetIndex(const void* header)
{
    // The short form keeps the index in a byte, 0 to 255, while the long form has a signed word
    // that can be negative.
    return IsLong(header) ? static_cast<std::int16_t>(HeaderWord(header, 2)) : HeaderWord(header, 1) & 0xFF;
}

int ModuleRecordHeader::GetKind(const void* header)
{
    // A short word of 0x0603 is kind 6, index 3. In the long form the top bit is the used flag and
    // has to be masked off.
    return IsLong(header) ? HeaderWord(header, 1) & 0x7FFF : HeaderWord(header, 1) >> 8;
}

// The long form stores bytes and the short form stores words, so a long length of 30 and a short
// one of 15 both give 15.
int ModuleRecordHeader::GetSizeInWords(const void* header)
{
    // The long form's byte length is signed like every stored word; / 2 truncates toward zero.
    return IsLong(header) ? static_cast<std::int16_t>(HeaderWord(header, 3)) / 2
                          : static_cast<std::int16_t>(HeaderWord(header, 2));
}

// The long form yields 0 here, so a result of 0 alone does not tell a long record from a short one
// in slot 0.
int ModuleRecordHeader::GetSlotId(const void* header)
{
    return IsLong(header) ? 0 : static_cast<std::int16_t>(HeaderWord(header, kPlacementWord));
}

// A short record is unused when its placement word is negative; a long one carries a separate
// flag.
bool ModuleRecordHeader::IsUsed(const void* header)
{
    return IsLong(header) ? (HeaderWord(header, 1) & 0x8000u) != 0
                          : static_cast<std::int16_t>(HeaderWord(header, kPlacementWord)) >= 0;
}

int GetModuleLayoutVersion(int kind)
{
    // The range check keeps the table index in bounds, and an invalid kind gets the same answer as
    // one that is not built.
    return IsValidModuleKind(kind) ? kLayoutVersions[static_cast<std::size_t>(kind)] : kNotBuilt;
}

} // namespace Morvane::Kelto
