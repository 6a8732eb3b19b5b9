// Seeds: a WAV (the sample server's writer), an AIFF and an Ogg Vorbis file of a short tone.

#include "FuzzRegistry.h"
#include "FuzzSupport.h"

#include "ui/testing/AudioFixtures.h"

#include <cmath>

static int WriteSeeds(int argc, char** argv)
{
    std::filesystem::path folder;
    if (!Morvane::Fuzz::SeedFolder(argc, argv, folder))
        return 2;
    std::vector<float> tone(400);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * static_cast<float>(std::sin(0.2 * static_cast<double>(i)));
    bool ok = Morvane::Testing::WriteWav(folder / "tone.wav", tone, 8000.0f);
    ok = Morvane::Testing::WriteAiff(folder / "tone.aif", tone, 8000) && ok;
    ok = Morvane::Testing::WriteOgg(folder / "tone.ogg", tone, 8000) && ok;
    return ok ? 0 : 1;
}

KELTO_FUZZ_SEED_WRITER(waveform_files, WriteSeeds);
