// A whole project (64 patterns of 16 x 64 steps with motion, the song, the master records)
// written to its stored block, read back and compared, as the host chunk's save, restore and
// change check do; and what one project keeps resident after a write and a read.

#include "model/ZRKProjectPreset.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

using namespace Morvane::Kelto;

// An output that only counts, so the write is measured without a copy behind it.
class CountingOutput : public juce::OutputStream
{
public:
    void flush() override {}
    bool setPosition(juce::int64) override { return false; }
    juce::int64 getPosition() override { return m_bytes; }
    bool write(const void*, std::size_t bytes) override
    {
        m_bytes += static_cast<juce::int64>(bytes);
        return true;
    }

private:
    juce::int64 m_bytes = 0;
};

void Fill(ZRKProjectPreset& project)
{
    ZRKPatternRecallInfoReader& patterns = project.GetPatternInfoReader();
    for (int bank = 0; bank < kPatternBanks; ++bank)
        for (int pattern = 0; pattern < kPatternsPerBank; ++pattern)
            for (int track = 0; track < kPatternTracks; ++track)
                for (int step = 0; step < kPatternSteps; step += 2)
                {
                    patterns.SetStepTrigAndPosition(bank, pattern, step, track, 100, 128 + step);
                    patterns.SetStepField(track + 10, bank, pattern, track, step, step % 4, 0.5f);
                }
    Song song;
    song.SetFromPatternList({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    patterns.SetSong(song);
}

struct Fixture
{
    Fixture()
    {
        Fill(*project);
        juce::MemoryOutputStream out(stream, false);
        project->WriteToStream(out);
    }
    std::unique_ptr<ZRKProjectPreset> project = std::make_unique<ZRKProjectPreset>();
    juce::MemoryBlock stream;
};

Fixture& Shared()
{
    static Fixture fixture;
    return fixture;
}

void BM_ProjectWrite(benchmark::State& state)
{
    Fixture& fixture = Shared();
    for (auto _ : state)
    {
        CountingOutput out;
        fixture.project->WriteToStream(out);
        benchmark::DoNotOptimize(out.getPosition());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(fixture.stream.getSize()));
}

void BM_ProjectRead(benchmark::State& state)
{
    Fixture& fixture = Shared();
    for (auto _ : state)
    {
        juce::MemoryInputStream in(fixture.stream, false);
        if (fixture.project->ReadFromStream(&in) != ProjectReadResult::kRead)
            state.SkipWithError("read failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(fixture.stream.getSize()));
}

void BM_ProjectMatchesStored(benchmark::State& state)
{
    Fixture& fixture = Shared();
    for (auto _ : state)
    {
        juce::MemoryInputStream in(fixture.stream, false);
        if (!fixture.project->MatchesStored(&in))
            state.SkipWithError("no match");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(fixture.stream.getSize()));
}

long ResidentKilobytes()
{
    long pages = 0;
    long resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r"))
    {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * 4;
}

// A new project that read a whole stream and wrote itself once: the store (38.5 MB) and one
// stream buffer (38.5 MB) are all it should keep.
void BM_ProjectResident(benchmark::State& state)
{
    Fixture& fixture = Shared();
    for (auto _ : state)
    {
        const long before = ResidentKilobytes();
        auto project = std::make_unique<ZRKProjectPreset>();
        juce::MemoryInputStream in(fixture.stream, false);
        project->ReadFromStream(&in);
        CountingOutput out;
        project->WriteToStream(out);
        const long after = ResidentKilobytes();
        state.counters["resident_MB"] = static_cast<double>(after - before) / 1024.0;
        state.counters["store_plus_stream_MB"] =
            static_cast<double>(kPatternStoreBytes + fixture.stream.getSize()) / (1024.0 * 1024.0);
        benchmark::DoNotOptimize(project.get());
    }
}

BENCHMARK(BM_ProjectWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProjectRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProjectMatchesStored)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProjectResident)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
