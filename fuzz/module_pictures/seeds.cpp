// Seeds: each picture's record as its module kind loads it from stored words at the bottom,
// middle and top of their range, at the panels' picture sizes and the benchmark's.

#include "FuzzRegistry.h"
#include "FuzzSupport.h"
#include "PictureInput.h"

#include "dsp/EnvelopeModule.h"
#include "dsp/FilterModule.h"
#include "dsp/ResonatorModules.h"
#include "dsp/StereoFilterModules.h"
#include "engine/product/ModuleWordScale.h"

#include <array>
#include <string>

namespace {

using namespace Morvane::Kelto;

// Makes three seeds for each of four pictures. One fraction is quantized into every stored word,
// the kind's loader turns the words into a record, and PictureInput puts the picture number and
// size before the record's raw bytes, so the seeds follow the record layout of the build that
// writes them.
constexpr int kStoredWords = 40;
using Loader = void (*)(const std::int16_t*, int, void*, KernelGlobals*);

template <class Record>
void WritePictureSeeds(const std::filesystem::path& folder, const char* name, int picture, int kind, Loader load, int width,
                       int height)
{
    for (float x : {0.0f, 0.5f, 1.0f})
    {
        std::array<std::int16_t, kStoredWords> stored{};
        for (int word = 0; word < kStoredWords; ++word)
            stored[static_cast<std::size_t>(word)] = QuantizeModuleParameter(kind, word, x);
        Record record{};
        load(stored.data(), kStoredWords, &record, nullptr);
        // Doubling x gives a whole-number suffix: 0.0, 0.5 and 1.0 become 0, 1 and 2, as in
        // filter-1.bin.
        Morvane::Fuzz::WriteBytes(folder / (std::string(name) + "-" + std::to_string(static_cast<int>(x * 2)) + ".bin"),
                                  Morvane::Fuzz::PictureInput(picture, width, height, &record, sizeof(record)));
    }
}

} // namespace

static int WriteSeeds(int argc, char** argv)
{
    std::filesystem::path folder;
    if (!Morvane::Fuzz::SeedFolder(argc, argv, folder))
        return 2;
    // The picture number must select the same record type in the target's switch. Width and height
    // must be even and at most 510, as each is halved into one byte: 500 is stored as 250.
    WritePictureSeeds<EnvelopeRecord>(folder, "envelope", 0, 6, &EnvelopeModule::LoadParameters, 184, 80);
    WritePictureSeeds<FilterRecord>(folder, "filter", 1, 4, &FilterModule::LoadParameters, 144, 70);
    WritePictureSeeds<StereoFilterRecord>(folder, "stereo-filter", 2, 74, &StereoFilterModule::LoadParameters, 420, 130);
    WritePictureSeeds<SpringMassRecord>(folder, "spring-mass", 3, 83, &SpringMassModule::LoadParameters, 500, 200);
    return 0;
}

KELTO_FUZZ_SEED_WRITER(module_pictures, WriteSeeds);
