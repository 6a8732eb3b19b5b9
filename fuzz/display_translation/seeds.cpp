// Writes seed inputs: the default program's macro-knob, sample-zone and REX records as the
// model writes them, with a knob destination filled in, and changes of the ids that read
// them (knobs, REX slices, layers, the texts that read the pattern store).

#include "FuzzRegistry.h"
#include "DisplayFuzzInput.h"
#include "FuzzInput.h"

#include "model/ZRKParameterHandler.h"
#include "model/ZRKProgramPreset.h"
#include "model/chunk/ZRKPresetChunkManager.h"

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace Morvane::Kelto;
using Morvane::Quillax::Fuzzing::Append;

namespace {

void AppendChange(std::vector<std::uint8_t>& out, int id, float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    Append(out, static_cast<std::uint16_t>(id), 2);
    Append(out, bits, 4);
}

} // namespace

static int WriteSeeds(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    ZRKParameterHandler handler(0, juce::File("/nonexistent/kelto-seeds.prefs"));
    ZRKPresetChunkManager model(&handler);
    ZRKProgramPreset& program = *model.GetProgramPreset(1);
    // Knob 0, destination 0: the first oscillator's word 10 over its whole range.
    if (std::int16_t* knobs = program.GetRecord(56, nullptr))
    {
        const std::int16_t words[15] = {1, 0, 0, 3, 0, 10, 0, 0, 16256, 0, 0, 0, 0, 0, 0};
        std::memcpy(reinterpret_cast<std::uint8_t*>(knobs) + 8, words, sizeof(words));
    }
    std::vector<std::uint8_t> records;
    for (int slot : DisplayFuzz::kRecordSlots)
    {
        int words = 0;
        const std::int16_t* record = program.GetRecord(slot, &words);
        Append(records, static_cast<std::uint16_t>(2 * words), 2);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(record);
        records.insert(records.end(), bytes, bytes + 2 * words);
    }
    const std::vector<std::vector<std::pair<int, float>>> changes = {
        {{143, 0.5f}, {0x8000 | 1638, 2.0f}, {159, 1.0f}, {3291, 0.0f}},
        {{4536, 0.5f}, {4538, 0.0f}, {2985, 0.25f}, {2986, 0.75f}},
        {{0x8000 | 3147, 2.0f}, {106, 0.5f}, {108, 0.5f}, {109, 3.0f}, {111, 0.25f}},
        {{57, 0.75f}, {5, 4.0f / 7}, {3122, 1.0f}, {3126, 0.3f}, {4583, 0.2f}, {743, 0.5f}},
    };
    int n = 0;
    for (const auto& list : changes)
    {
        std::vector<std::uint8_t> input = records;
        for (const auto& [id, value] : list)
            AppendChange(input, id, value);
        std::ofstream(std::string(argv[1]) + "/seed-" + std::to_string(n++), std::ios::binary)
            .write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
    }
    return 0;
}

KELTO_FUZZ_SEED_WRITER(display_translation, WriteSeeds);
