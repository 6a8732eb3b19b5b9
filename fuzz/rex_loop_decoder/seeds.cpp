// Writes seed loop files made by the stand-in's own writer: every encoding, mono and stereo,
// with and without cue points and the loop chunk.

#include "FuzzRegistry.h"
#include "platform/rex/LoopFile.h"

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

using namespace Morvane::Platform::Rex;

// Writes one loop file for each mix of encoding, channel count and slicing: 4 x 2 x 2 gives 16,
// loop0.wav to loop15.wav. Each is described in a LoopFileContent, turned into bytes by
// BuildLoopFile and saved in the folder named by the first argument. Slicing changes fastest, so
// loop0 to loop3 share the first encoding and odd numbers are the sliced ones.
static int WriteSeeds(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const std::string folder = argv[1];
    const SampleEncoding encodings[] = { SampleEncoding::Int16, SampleEncoding::Int24, SampleEncoding::Int32,
                                         SampleEncoding::Float32 };
    int n = 0;
    for (const SampleEncoding encoding : encodings)
        for (const int channels : { 1, 2 })
            for (const bool sliced : { false, true })
            {
                LoopFileContent content;
                content.encoding = encoding;
                content.rate = sliced ? 48000 : 44100;
                content.channels.assign(static_cast<std::size_t>(channels), std::vector<float>(96));
                // Both channels of a stereo file get the same sine, about four and a half cycles
                // over the 96 frames.
                for (std::size_t i = 0; i < 96; ++i)
                    for (auto& channel : content.channels)
                        channel[i] = static_cast<float>(std::sin(0.3 * static_cast<double>(i)));
                if (sliced)
                {
                    // Three cues cut the 96 frames into four equal stretches of 24, the first
                    // starting at frame 0 without a cue of its own.
                    content.cues = { 24, 48, 72 };
                    content.withLoopChunk = true;
                    content.quarters = 2.0f;
                    content.beatsPerBar = 3;
                }
                const std::vector<std::uint8_t> bytes = BuildLoopFile(content);
                std::ofstream(folder + "/loop" + std::to_string(n++) + ".wav", std::ios::binary)
                    .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            }
    return 0;
}

KELTO_FUZZ_SEED_WRITER(rex_loop_decoder, WriteSeeds);
