// Cost of the kernel's block with 16 busy voices on the real module kinds: each voice runs
// Keyboard -> Oscillator (saw) -> Vca with an Envelope on its gain, and with argument 1
// also the keyboard's pitch on the oscillator and a ladder Filter after it, into the part
// buses, inside the full block render (queues, mapping, voices, states, commands).

#include "VoiceGraphKernel.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace Morvane::Kelto;
using namespace Morvane::Kelto::Testing;

namespace {

void BM_KernelBlockSixteenRealVoices(benchmark::State& state)
{
    auto kernel = std::make_unique<VoiceGraphKernel>();
    kernel->Init();
    GraphSettings s;
    s.attackMs = 5.0f;
    if (state.range(0) != 0)
    {
        s.keyboardPitch = true;
        s.filter = true;
        s.oscillatorRatio = 0.0f;
    }
    for (int p = 0; p < 4; ++p)
        if (!kernel->LoadGraphPart(p, s))
        {
            state.SkipWithError("part did not load");
            return;
        }
    for (int n = 0; n < 16; ++n)
        kernel->Proxy().PostHostMidi(static_cast<std::uint8_t>(0x90 | (n % 4)), 40 + n, 100);
    for (int b = 0; b < 4; ++b)
        kernel->Block();
    int sounding = 0;
    for (int v = 0; v < KernelGlobals::kVoiceCount; ++v)
        sounding += kernel->Voices()[v].State() == kVoiceState_PLAYING;
    if (sounding != 16)
    {
        state.SkipWithError("not all voices sound");
        return;
    }
    for (auto _ : state)
    {
        kernel->Block();
        benchmark::DoNotOptimize(kernel->GetPartBuffer(0)[31]);
    }
    // One second of audio at 44.1 kHz is this many blocks.
    state.counters["blocks_per_audio_second"] = 44100.0 / 32.0;
    state.counters["audio_seconds_per_second"] =
        benchmark::Counter(32.0 / 44100.0, benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

BENCHMARK(BM_KernelBlockSixteenRealVoices)->ArgName("filtered")->Arg(0)->Arg(1);
