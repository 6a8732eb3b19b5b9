// Seeds for studio_kinds: a sample instrument of three layers with their paths, a REX
// instrument, and physical-panel attributes at, below and above the values' range.

#include "FuzzRegistry.h"
#include "FuzzInput.h"
#include "FuzzSupport.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Morvane::Quillax::Fuzzing::Append;

// The length takes one byte, so a text must stay within 255 bytes or the target reads the
// following fields out of step. "/tmp/loop.rx2" becomes 13 and then its 13 bytes; an empty text is
// a single zero byte.
void Text(std::vector<std::uint8_t>& out, const std::string& text)
{
    Append(out, text.size(), 1);
    out.insert(out.end(), text.begin(), text.end());
}

// Appends the fields in the order TestOneInput takes them. Nothing in the bytes marks a field, so
// a change of order or width here must be matched there.
std::vector<std::uint8_t> Seed(int instrument, int layer, std::vector<std::int16_t> slots, int mode,
                               std::vector<std::pair<int, std::string>> paths, const std::string& rex,
                               std::vector<std::string> attributes)
{
    std::vector<std::uint8_t> out;
    Append(out, static_cast<std::uint64_t>(instrument), 1);
    Append(out, static_cast<std::uint64_t>(layer), 1);
    Append(out, 1, 1);
    // A layer record's body: the mode at body byte 4, the six slots from body byte 44.
    std::vector<std::uint8_t> record(56, 0);
    record[4] = static_cast<std::uint8_t>(mode);
    // Slots past the sixth are dropped and missing ones stay 0; the sixth fills bytes 54 and 55,
    // the end of the record.
    for (std::size_t s = 0; s < slots.size() && s < 6; ++s)
    {
        // Low byte first: 1023 is stored as FF 03 and -1 as FF FF.
        record[44 + 2 * s] = static_cast<std::uint8_t>(slots[s] & 0xFF);
        record[45 + 2 * s] = static_cast<std::uint8_t>((slots[s] >> 8) & 0xFF);
    }
    Append(out, record.size(), 1);
    out.insert(out.end(), record.begin(), record.end());
    // A sample record's body: direction 2, start 10 %, end 90 %.
    std::vector<std::uint8_t> sample(44, 0);
    sample[9] = 2;
    const float range[2] = { 10.0f, 90.0f };
    std::memcpy(sample.data() + 32, range, sizeof range);
    Append(out, sample.size(), 1);
    out.insert(out.end(), sample.begin(), sample.end());
    Append(out, paths.size(), 1);
    for (const auto& [slot, path] : paths)
    {
        // Two bytes, since a slot such as 1080 does not fit in one.
        Append(out, static_cast<std::uint64_t>(slot), 2);
        Text(out, path);
    }
    Text(out, rex);
    Append(out, 3, 1);
    Append(out, 6, 1);
    // No count goes before these texts: the target asks for a fixed number, and once the input
    // runs out each length reads as zero, which gives empty texts.
    for (const std::string& attribute : attributes)
        Text(out, attribute);
    return out;
}

} // namespace

static int WriteSeeds(int argc, char** argv)
{
    std::filesystem::path folder;
    if (!Morvane::Fuzz::SeedFolder(argc, argv, folder))
        return 1;
    const std::vector<std::vector<std::uint8_t>> seeds = {
        Seed(0, 0, { 0, 1, -1, 2, -1, -1 }, 4, { { 57, "/tmp/kelto-missing/a.wav" }, { 58, "relative.wav" } },
             "/tmp/loop.rx2", { "0", "127", "128", "-5", "12abc", "" }),
        Seed(15, 5, { 1023, 1024, 32767, -32768, 0, 0 }, 200, { { 1080, "/" }, { 57, "" } }, "",
             { "64", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11" }),
    };
    // The size is passed along because the seeds contain zero bytes.
    for (std::size_t i = 0; i < seeds.size(); ++i)
        Morvane::Fuzz::WriteBytes(folder / ("seed" + std::to_string(i)),
                                  std::string_view(reinterpret_cast<const char*>(seeds[i].data()), seeds[i].size()));
    return 0;
}

KELTO_FUZZ_SEED_WRITER(studio_kinds, WriteSeeds);
