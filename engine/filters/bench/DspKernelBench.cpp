// Costs of the engine's block kernels, one 32-sample block per iteration: the stereo and
// dual ladders, the multimode filter, the twenty-channel mixer, and the beat repeater's
// history read (32 reads, one block of playback) and grid recording.

#include "engine/filters/BeatRepeatGrid.h"
#include "engine/filters/LadderFilter.h"
#include "engine/filters/VectorMath.h"
#include "engine/filters/Mixer20.h"
#include "engine/filters/MultiModeFilter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace Morvane::Kelto;

namespace {

constexpr int kBlock = 32;
constexpr int kSourceBlocks = 64;
constexpr float kPeriod = 1.0f / 48000.0f;

// The module kinds pass the shared semitone table; the engine library alone has only this.
float Ratio(float semitones) { return std::exp2(semitones / 12.0f); }

// 64 blocks of a busy signal (two sines and a little noise), cycled so that no state
// decays into denormals.
struct Source
{
    std::vector<float> samples = std::vector<float>(kSourceBlocks * kBlock);
    int next = 0;

    Source()
    {
        std::uint32_t noise = 1;
        for (std::size_t i = 0; i < samples.size(); ++i)
        {
            noise = NextEngineNoise(noise);
            const float t = static_cast<float>(i);
            samples[i] = 0.4f * std::sin(0.031f * t) + 0.3f * std::sin(0.47f * t) +
                         0.1f * (static_cast<float>(noise) * 4.656613e-10f - 1.0f);
        }
    }

    const float* Block()
    {
        const float* b = samples.data() + next * kBlock;
        next = (next + 1) % kSourceBlocks;
        return b;
    }
};

void BM_StereoLadder(benchmark::State& st)
{
    const bool stereo = st.range(0) != 0;
    Source source;
    StereoLadderState state;
    InitStereoLadderState(state, 1200.0f, 1.2f, false);
    const StereoLadderSettings settings{1200.0f, 1.2f, 1, 0, kPeriod, &Ratio};
    float left[kBlock];
    float right[kBlock];
    for (auto _ : st)
    {
        const float* in = source.Block();
        const StereoLadderInputs inputs{in, in, 0.01f, 0.1f, 1.0f};
        RenderStereoLadder(state, settings, inputs, left, stereo ? right : nullptr);
        benchmark::DoNotOptimize(left);
        benchmark::DoNotOptimize(right);
    }
    st.SetItemsProcessed(st.iterations() * kBlock);
}
BENCHMARK(BM_StereoLadder)->Arg(1)->Arg(0)->ArgName("stereo");

void BM_DualLadder(benchmark::State& st)
{
    Source source;
    DualLadderState state;
    const float cutoff[2] = {900.0f, 4000.0f};
    const float resonance[2] = {1.0f, 0.4f};
    InitDualLadderState(state, cutoff, resonance, false);
    const DualLadderSettings settings{{900.0f, 4000.0f}, {1.0f, 0.4f}, {1, 5}, kPeriod};
    float frames[kBlock][kDualLadderLanes];
    for (auto _ : st)
    {
        const float* in = source.Block();
        for (int i = 0; i < kBlock; ++i)
            for (int l = 0; l < kDualLadderLanes; ++l)
                frames[i][l] = in[i] * (1.0f - 0.2f * static_cast<float>(l));
        RenderDualLadder(state, settings, frames);
        benchmark::DoNotOptimize(state.outputs);
    }
    st.SetItemsProcessed(st.iterations() * kBlock);
}
BENCHMARK(BM_DualLadder);

// The eight bus filters of a kit one after another or in one pass; the time is for all
// eight. A driven bus (inputs x 4) keeps the saturator out of its quiet range; the last
// `resting` buses are silent parts, at rest and fed zeros. A mono bus feeds each filter's
// left and right lanes the same samples, as a kit's parts do.
void BM_EightDualLadders(benchmark::State& st)
{
    // 0: one after another; 1: together, four lanes to a register; 2: together, the widest.
    const bool together = st.range(0) != 0;
    const FourLaneScope width(st.range(0) == 1);
    const float drive = st.range(1) != 0 ? 4.0f : 1.0f;
    Source source;
    constexpr int kCount = 8;
    const int busy = kCount - static_cast<int>(st.range(2));
    const bool mono = st.range(3) != 0;
    DualLadderState states[kCount];
    DualLadderSettings settings[kCount];
    DualLadderState* pointers[kCount];
    float frames[kCount][kBlock][kDualLadderLanes];
    const float (*framePointers[kCount])[kDualLadderLanes];
    for (int n = 0; n < kCount; ++n)
    {
        const float cutoff[2] = {900.0f + 300.0f * static_cast<float>(n), 4000.0f};
        const float resonance[2] = {1.0f, 0.4f};
        InitDualLadderState(states[n], cutoff, resonance, false);
        settings[n] = DualLadderSettings{{cutoff[0], cutoff[1]}, {1.0f, 0.4f}, {1, 5}, kPeriod};
        pointers[n] = &states[n];
        framePointers[n] = frames[n];
    }
    for (auto _ : st)
    {
        const float* in = source.Block();
        for (int n = 0; n < kCount; ++n)
            for (int i = 0; i < kBlock; ++i)
                for (int l = 0; l < kDualLadderLanes; ++l)
                {
                    const int lane = mono ? l & 2 : l;
                    frames[n][i][l] = n < busy ? drive * in[i] * (1.0f - 0.1f * static_cast<float>(lane + n)) : 0.0f;
                }
        if (together)
            RenderDualLadders(pointers, settings, framePointers, kCount);
        else
            for (int n = 0; n < kCount; ++n)
                RenderDualLadder(states[n], settings[n], frames[n]);
        benchmark::DoNotOptimize(states);
    }
    st.SetItemsProcessed(st.iterations() * kBlock * kCount);
}
BENCHMARK(BM_EightDualLadders)
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {0, 3, 8}, {0}})
    ->ArgsProduct({{1, 2}, {0, 1}, {0, 3}, {1}})
    ->ArgNames({"together", "driven", "resting", "mono"});

void BM_MultiModeFilter(benchmark::State& st)
{
    Source source;
    MultiModeFilterState state;
    InitMultiModeFilterState(state, 2000.0f, false, 12345);
    const MultiModeFilterSettings settings{2000.0f, 0.6f, 0.3f, 1, 0, kPeriod, &Ratio};
    float left[kBlock];
    float right[kBlock];
    float outLeft[kBlock];
    float outRight[kBlock];
    for (auto _ : st)
    {
        // The kernel halves its inputs in place: fresh copies every block.
        const float* in = source.Block();
        std::memcpy(left, in, sizeof(left));
        std::memcpy(right, in, sizeof(right));
        const MultiModeFilterInputs inputs{left, right, 0.0f, 0.0f, 0.0f};
        RenderMultiModeFilter(state, settings, inputs, outLeft, outRight);
        benchmark::DoNotOptimize(outLeft);
        benchmark::DoNotOptimize(outRight);
    }
    st.SetItemsProcessed(st.iterations() * kBlock);
}
BENCHMARK(BM_MultiModeFilter);

// Twenty playing channels, half of them on their own buses; metering off or on; the levels
// ramping (moving) or held where they have settled, as a kit's mixers mostly are.
void RunMixer20(benchmark::State& st, bool moving)
{
    Source source;
    auto state = std::make_unique<Mixer20State>();
    InitMixer20State(*state);
    Mixer20Params params{};
    float external[kMixerChannels];
    Mixer20Inputs inputs;
    for (int c = 0; c < kMixerChannels; ++c)
    {
        params.channel[c].level = 0.5f + 0.02f * static_cast<float>(c);
        params.channel[c].ownBus = c % 2;
        external[c] = 1.0f;
        inputs.left[c] = source.samples.data() + c * kBlock;
        inputs.right[c] = source.samples.data() + (c + 20) * kBlock;
    }
    params.metering = static_cast<std::int32_t>(st.range(0));
    float left[kBlock];
    float right[kBlock];
    int block = 0;
    for (int settle = 0; !moving && settle < 1000; ++settle)
        RenderMixer20(*state, params, inputs, external, 1.0f, left, right);
    for (auto _ : st)
    {
        if (moving && ++block == 40) // keep the level ramps moving
        {
            block = 0;
            for (int c = 0; c < kMixerChannels; ++c)
                params.channel[c].level = 1.5f - params.channel[c].level;
        }
        RenderMixer20(*state, params, inputs, external, 1.0f, left, right);
        benchmark::DoNotOptimize(left);
        benchmark::DoNotOptimize(right);
    }
    st.SetItemsProcessed(st.iterations() * kBlock);
}
void BM_Mixer20(benchmark::State& st)
{
    RunMixer20(st, true);
}
BENCHMARK(BM_Mixer20)->Arg(0)->Arg(1)->ArgName("metering");

void BM_Mixer20Settled(benchmark::State& st)
{
    RunMixer20(st, false);
}
BENCHMARK(BM_Mixer20Settled)->Arg(0)->Arg(1)->ArgName("metering");

// One block of playback from the history: 32 interpolated reads moving by 0.75 sample.
void BM_ReadHistory(benchmark::State& st)
{
    std::vector<float> left(2 * kRepeaterHistoryChannelLength);
    std::vector<float> right(2 * kRepeaterHistoryChannelLength);
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        left[i] = std::sin(0.001f * static_cast<float>(i % 100000));
        right[i] = -left[i];
    }
    const RepeaterHistory history{left.data(), right.data(), 88200};
    double position = 1000.0;
    float outLeft[kBlock];
    float outRight[kBlock];
    for (auto _ : st)
    {
        for (int i = 0; i < kBlock; ++i)
        {
            ReadHistory(history, 0, 1, position, outLeft[i], outRight[i], false);
            position += 0.75;
            if (position >= 88200.0)
                position -= 88200.0;
        }
        benchmark::DoNotOptimize(outLeft);
        benchmark::DoNotOptimize(outRight);
    }
    st.SetItemsProcessed(st.iterations() * kBlock);
}
BENCHMARK(BM_ReadHistory);

// Recording one event ahead into a coarse track, which first has to grow to 16 cells a bar.
void BM_RecordEventAhead(benchmark::State& st)
{
    auto state = std::make_unique<RepeaterPatternState>();
    InitRepeaterPatterns(*state);
    state->trackCount = 2;
    state->settings = 0x0F;
    int n = 0;
    for (auto _ : st)
    {
        state->tracks[n & 1].resolution = 4;
        state->currentTrack = n & 1;
        state->bar = n & 3;
        state->beat = (n >> 2) & 3;
        state->sixteenth = (n >> 4) & 3;
        RepeatEvent e{};
        e.len = 1 + (n % 40);
        benchmark::DoNotOptimize(RecordEventAhead(*state, e, true));
        ++n;
    }
}
BENCHMARK(BM_RecordEventAhead);

} // namespace
