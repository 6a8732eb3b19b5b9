// Two kernels render on two host threads at once: the oscillator's scratch block (the
// pulse's first saw, read back by the triangle shaper) must belong to each instance.

#include "dsp/OscillatorModule.h"

#include "ModuleTestSupport.h"

#include <thread>
#include <vector>

namespace Morvane::Kelto {
namespace {

using namespace Testing;

// Long enough that the two threads' renders overlap for many blocks; a short run could finish
// before the other thread starts.
constexpr int kBlocks = 4000;

// Each voice owns its harness, so two voices share no globals, signal pools or instance memory.
// `osc` and `out` point into `h` and live only as long as it does.
struct TriangleVoice
{
    ModuleHarness h;
    OscillatorRecord record{};
    OscillatorInstance* osc = nullptr;
    SignalBuffer* out = nullptr;

    explicit TriangleVoice(int octave)
    {
        osc = &h.Make<OscillatorInstance>(ModuleKind::Oscillator, record);
        // Model 7's second triangle leans hardest on the scratch block.
        std::vector<std::int16_t> stored(23, 0);
        stored[0] = 3 << 8;
        stored[5] = 7;
        stored[7] = static_cast<std::int16_t>(octave);
        // 8128 is half of 16256, the stored word for 1.0, so both tunings sit at their centre.
        stored[9] = stored[10] = 8128;
        stored[12] = kWaveTriangle2;
        stored[13] = stored[14] = stored[15] = kWaveNone;
        // Must follow Make, which zeroes the record and would wipe the loaded values.
        GetModuleLoader(ToInt(ModuleKind::Oscillator))(stored.data(), 23, &record, h.globals.get());
        out = h.Connect(&osc->common, 0);
        h.Init(&osc->common, ModuleKind::Oscillator, &record);
    }

    std::vector<float> Render()
    {
        std::vector<float> result;
        result.reserve(kBlocks * kSignalBlockSamples);
        for (int b = 0; b < kBlocks; ++b)
        {
            ProcessModule(&osc->common, nullptr, nullptr, nullptr);
            // Copied after every block, since the next one renders into the same buffer.
            result.insert(result.end(), out->data, out->data + kSignalBlockSamples);
        }
        return result;
    }
};

TEST(OscillatorStress, TwoThreadsRenderTheirTrianglesUndisturbed)
{
    std::vector<float> reference[2];
    {
        TriangleVoice low(-1);
        TriangleVoice high(2);
        reference[0] = low.Render();
        reference[1] = high.Render();
    }
    for (int round = 0; round < 3; ++round)
    {
        // Built anew each round: Render advances the oscillator, and the exact comparison needs
        // the reference's starting state.
        TriangleVoice low(-1);
        TriangleVoice high(2);
        std::vector<float> rendered[2];
        std::thread first([&] { rendered[0] = low.Render(); });
        std::thread second([&] { rendered[1] = high.Render(); });
        // Both joins come before the results are read and the captured voices are destroyed.
        first.join();
        second.join();
        EXPECT_EQ(rendered[0], reference[0]) << round;
        EXPECT_EQ(rendered[1], reference[1]) << round;
    }
}

} // namespace
} // namespace Morvane::Kelto
