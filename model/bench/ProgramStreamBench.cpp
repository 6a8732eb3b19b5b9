// A kit's 16 programs written to their stored blocks, read back and compared with them, as
// the host chunk's save, restore and change check do. Each iteration covers the whole kit.

#include "model/ZRKProgramPreset.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <memory>

namespace {

using namespace Morvane::Kelto;

constexpr int kKitPrograms = 16;

struct Kit
{
    Kit()
    {
        for (int i = 0; i < kKitPrograms; ++i)
        {
            auto& program = programs[static_cast<std::size_t>(i)];
            program = std::make_unique<ZRKProgramPreset>();
            program->SetInstrumentNumber(i + 1);
            // Cycles through templates 1 to 4: program 0 takes 1, program 5 takes 2. The odd
            // programs, which get the extra modules, therefore build on templates 2 and 4.
            program->ResetToTemplate(i % 4 + 1);
            if (i % 2 == 1)
            {
                // A modelled voice beside the template: oscillators, a filter and an Lfo.
                program->AddModule(1, 0, 100, 100);
                program->AddModule(2, 0, 100, 200);
                program->AddModule(10, 0, 300, 150);
                program->AddModule(22, 0, 100, 300);
                program->AddConnection(1, 0, 10, 0, 16256, 0, 0);
                program->AddConnection(2, 0, 10, 0, 8128, 0, 0);
                program->AddConnection(22, 0, 10, 1, 4064, 0, 0);
                program->AddConnection(10, 0, 20, 0, 16256, 0, 0);
            }
            program->WriteToStream(*streams[static_cast<std::size_t>(i)]);
        }
    }

    std::array<std::unique_ptr<ZRKProgramPreset>, kKitPrograms> programs;
    // Member initialisers run before the constructor body, so the streams exist when it writes to
    // them. The array holds pointers because a MemoryOutputStream cannot be copied.
    std::array<std::unique_ptr<juce::MemoryOutputStream>, kKitPrograms> streams = [] {
        std::array<std::unique_ptr<juce::MemoryOutputStream>, kKitPrograms> s;
        for (auto& stream : s)
            stream = std::make_unique<juce::MemoryOutputStream>();
        return s;
    }();
};

Kit& TheKit()
{
    // Built on the first call, then shared by the benchmarks, so each one finds the programs and
    // streams as the last one left them.
    static Kit kit;
    return kit;
}

void Write(Kit& kit)
{
    for (int i = 0; i < kKitPrograms; ++i)
    {
        auto& stream = *kit.streams[static_cast<std::size_t>(i)];
        // Empties the stream but keeps its memory. Without this each write would append and the
        // stream would grow with every iteration.
        stream.reset();
        kit.programs[static_cast<std::size_t>(i)]->WriteToStream(stream);
    }
}

void Read(Kit& kit)
{
    for (int i = 0; i < kKitPrograms; ++i)
    {
        const auto& stream = *kit.streams[static_cast<std::size_t>(i)];
        // Passing false reads straight from the stream's own block without a copy, so that stream
        // must not be written while the input is in use.
        juce::MemoryInputStream in(stream.getData(), stream.getDataSize(), false);
        // Zero means the load succeeded. A failure aborts, or a load that gave up early could be
        // timed as a fast one.
        if (kit.programs[static_cast<std::size_t>(i)]->LoadFromStream(&in) != 0)
            std::abort();
    }
}

void Compare(Kit& kit)
{
    for (int i = 0; i < kKitPrograms; ++i)
    {
        const auto& stream = *kit.streams[static_cast<std::size_t>(i)];
        juce::MemoryInputStream in(stream.getData(), stream.getDataSize(), false);
        if (!kit.programs[static_cast<std::size_t>(i)]->MatchesStream(&in))
            std::abort();
    }
}

void BM_KitWrite(benchmark::State& state)
{
    Kit& kit = TheKit();
    for (auto _ : state)
        Write(kit);
}
BENCHMARK(BM_KitWrite)->Unit(benchmark::kMicrosecond);

void BM_KitRead(benchmark::State& state)
{
    Kit& kit = TheKit();
    // Done once outside the timed loop, so the stored blocks fit the programs whichever benchmark
    // ran before.
    Write(kit);
    for (auto _ : state)
        Read(kit);
}
BENCHMARK(BM_KitRead)->Unit(benchmark::kMicrosecond);

void BM_KitCompare(benchmark::State& state)
{
    Kit& kit = TheKit();
    Write(kit);
    for (auto _ : state)
        Compare(kit);
}
BENCHMARK(BM_KitCompare)->Unit(benchmark::kMicrosecond);

// The whole round: must stay under 5 ms.
void BM_KitWriteReadCompare(benchmark::State& state)
{
    Kit& kit = TheKit();
    for (auto _ : state)
    {
        // The order matters: the read takes the blocks just written, and the compare then checks
        // that the reloaded programs still equal them. Starting each round with a write also makes
        // one before the loop unnecessary.
        Write(kit);
        Read(kit);
        Compare(kit);
    }
}
BENCHMARK(BM_KitWriteReadCompare)->Unit(benchmark::kMicrosecond);

} // namespace
