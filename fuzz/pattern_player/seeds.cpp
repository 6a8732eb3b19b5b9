// Writes seed inputs for the pattern player fuzzer: patterns made with the engine-side
// pattern block (trigs on and off the grid, motion lanes) and the parameters that play them.

#include "FuzzRegistry.h"
#include "PatternPlayerInput.h"

#include "engine/product/PatternBlockReader.h"
#include "engine/product/PatternPlayer.h"
#include "interface/ParameterIds.h"

#include <fstream>
#include <memory>
#include <string>

using namespace Morvane::Kelto;

// Writes four inputs, each holding a pattern and the parameters to play it with. One pattern block
// is reset and refilled per seed through its own setters, then Encode puts the parameter list in
// front of the raw pattern bytes, the order Decode expects. The seed number varies resolution,
// length, track spacing, swing and note repeat together.
static int WriteSeeds(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    auto block = std::make_unique<PatternBlockReader>();
    namespace P = PlayerParameter;
    for (int seed = 0; seed < 4; ++seed)
    {
        // Later seeds fill fewer tracks, so without the reset they would keep trigs of the seed
        // before.
        block->ResetPattern(0, 0);
        block->Header(0, 0)[PatternLayout::kResolutionByte] = static_cast<std::uint8_t>(3 + 2 * seed);
        // The shift gives lengths 8, 16, 32 and 8 again for seeds 0 to 3.
        block->Header(0, 0)[PatternLayout::kLengthByte] = static_cast<std::uint8_t>(8 << (seed % 3));
        for (int track = 0; track < 16; track += 1 + seed)
            for (int step = 0; step < 16; step += 2)
            {
                // The largest step is 14, so the last argument peaks at 96 + 112 = 208 and still
                // fits a byte.
                block->SetTrig(0, 0, track, step, static_cast<std::uint8_t>(40 + step), static_cast<std::uint8_t>(96 + 8 * step));
                const float values[4] = {0.1f * step / 16, -2.0f, 0.5f, 0.9f};
                block->SetLane(0, 0, track, step, (step * 5 + track) % 36, values);
            }
        // Eleven entries share no factor with the target's seven actions, so within 77 blocks each
        // entry meets each action once.
        const std::vector<PatternPlayerInput::Parameter> parameters = {
            {ParamId::Tempo, 1.0f}, {ParamId::ClockSync, seed == 1 ? 2.0f : 0.0f}, {ParamId::SelectedInstrument, 0.2f},
            {ParamId::SongOnOff, 1.0f}, {3120, 0.3f * seed}, {ParamId::SwingVelocity, 1.0f},
            {3130, seed == 2 ? 1.0f : 0.0f}, {3131, 0.5f}, {39, 0.25f}, {0x903C, 100.0f}, {3125, 0.7f},
        };
        const std::vector<std::uint8_t> bytes =
            PatternPlayerInput::Encode(parameters, block->Header(0, 0), PatternLayout::kPatternBytes);
        std::ofstream out(std::string(argv[1]) + "/pattern" + std::to_string(seed), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    return 0;
}

KELTO_FUZZ_SEED_WRITER(pattern_player, WriteSeeds);
