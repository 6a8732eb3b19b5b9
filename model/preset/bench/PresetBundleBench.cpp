// A bundle of a project with 16 one-megabyte samples: written to a file and imported into
// the library, beside a plain copy of the same samples (the target: within twice that).

#include "BenchLibrary.h"
#include "base/files/MorvaneFindFolder.h"
#include "model/ZRKProgramPreset.h"
#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "model/preset/ZRKPresetManager.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Morvane;
using namespace Morvane::Kelto;

constexpr int kSamples = 16;
// 1 << 20 is 1,048,576 bytes, so the 16 samples make 16 MiB for each iteration.
constexpr std::size_t kSampleBytes = std::size_t{1} << 20;

// A model of a small state whose 16 pads each play one sample.
class PadsModel : public Bench::QuietModel
{
public:
    PadsModel()
    {
        for (auto& program : programs)
            program = std::make_unique<ZRKProgramPreset>();
    }
    ZRKProgramPreset* GetProgramPreset(int program) override
    {
        // Programs are numbered from 1 here but stored from 0: program 16 is the last entry, while
        // 0 and 17 give null. The fixture fills the array by index, so sample i belongs to program
        // i + 1.
        return program >= 1 && program <= 16 ? programs[static_cast<std::size_t>(program - 1)].get() : nullptr;
    }

    std::array<std::unique_ptr<ZRKProgramPreset>, 16> programs;
};

// A library with the project "Song" and 16 samples outside it.
class Fixture
{
public:
    Fixture()
        : m_library("kelto-bundle-bench")
        , library(m_library.Root())
    {
        ZRKPreset song(nullptr, library.getChildFile("User/Song/Song.dat"), ZRKPreset::kTagName);
        song.SetId("U_song");
        song.SetName("Song");
        for (int i = 0; i < kSamples; ++i)
            song.SetInstrumentAttribute(i, "Generator", "Sample", false);
        // Written before the catalogue is created further down, so that the project is already on
        // disk when the library is scanned.
        song.SaveAs(&model, song.GetFile());

        juce::MemoryBlock bytes(kSampleBytes);
        // 31 is odd, so the pattern runs through all 256 byte values before it repeats.
        for (std::size_t k = 0; k < kSampleBytes; ++k)
            static_cast<char*>(bytes.getData())[k] = static_cast<char>(k * 31);
        for (int i = 0; i < kSamples; ++i)
        {
            const juce::File file = samples().getChildFile("s" + juce::String(i) + ".wav");
            file.getParentDirectory().createDirectory();
            file.replaceWithData(bytes.getData(), bytes.getSize());
            Kelto::ZRKProgramPreset& program = *model.programs[static_cast<std::size_t>(i)];
            SamplePathEntry entry;
            entry.path = file.getFullPathName();
            entry.found = 1;
            program.GetSamplePathList(program.GetSamplePathSelector())[57] = entry;
        }
        // The catalogue comes first because the manager is given a plain pointer to it.
        catalogue = std::make_unique<ZRKPresetManager>(MorvaneFindFolder::GetInstance());
        manager = std::make_unique<ZRKPresetFilterManager>();
        manager->InitWithPreset(&model, catalogue.get(), 0, nullptr);
    }

    ~Fixture()
    {
        // The reverse of the set-up: the manager goes while the catalogue it points to still
        // exists, then pending messages get 20 ms to run, and only then does the catalogue go.
        manager.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
        catalogue.reset();
    }

    juce::File samples() const { return m_library.Scratch("samples"); }
    juce::File scratch(const char* name) const { return m_library.Scratch(name); }

private:
    // Declared before the other members, so the finder is in place when `library` is initialised
    // from Root(), and the folder outlives everything that uses it.
    Bench::BenchLibrary m_library;

public:
    PadsModel model;
    juce::File library;
    std::unique_ptr<ZRKPresetManager> catalogue;
    std::unique_ptr<ZRKPresetFilterManager> manager;
};

void SetBytes(benchmark::State& state)
{
    // All three benchmarks report the same amount of sample data per iteration, so their byte
    // rates can be compared directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSamples
                            * static_cast<std::int64_t>(kSampleBytes));
}

void PlainCopyOf16Samples(benchmark::State& state)
{
    // Has to come before the fixture and outlive it, since the fixture's destructor still runs the
    // message loop.
    juce::ScopedJuceInitialiser_GUI juceLibrary;
    Fixture fixture;
    const juce::File target = fixture.scratch("copies");
    for (auto _ : state)
    {
        target.createDirectory();
        for (int i = 0; i < kSamples; ++i)
            fixture.samples().getChildFile("s" + juce::String(i) + ".wav").copyFileTo(target.getChildFile(juce::String(i)));
        // Clearing the copies is left out of the timing, and the next iteration starts without a
        // target folder again.
        state.PauseTiming();
        target.deleteRecursively();
        state.ResumeTiming();
    }
    SetBytes(state);
}
BENCHMARK(PlainCopyOf16Samples)->Unit(benchmark::kMillisecond);

void ExportBundleOf16Samples(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceLibrary;
    Fixture fixture;
    const juce::File bundle = fixture.scratch("song.ktk");
    for (auto _ : state)
    {
        {
            // The stream flushes and closes when its block ends, which keeps that cost in the
            // timing and comes before the file is deleted.
            juce::FileOutputStream out(bundle);
            fixture.manager->ExportBundle({ "U_song" }, out, {});
        }
        state.PauseTiming();
        // FileOutputStream appends to an existing file, so without this each bundle would be
        // written behind the last one.
        bundle.deleteFile();
        state.ResumeTiming();
    }
    SetBytes(state);
}
BENCHMARK(ExportBundleOf16Samples)->Unit(benchmark::kMillisecond);

void ImportBundleOf16Samples(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceLibrary;
    Fixture fixture;
    const juce::File bundle = fixture.scratch("song.ktk");
    {
        // The bundle is written once, outside the timing, and closed by the end of the block
        // before an import opens it.
        juce::FileOutputStream out(bundle);
        fixture.manager->ExportBundle({ "U_song" }, out, {});
    }
    for (auto _ : state)
    {
        juce::FileInputStream file(bundle);
        // Reads go through a buffer of 65,536 bytes.
        juce::BufferedInputStream in(file, 1 << 16);
        // SkipWithError does not leave the loop body: the clean-up below still runs, and the loop
        // ends at its next check.
        if (!fixture.manager->ImportBundle(in, "song", {}, 0))
            state.SkipWithError("import failed");
        // Takes the library back to the one project "U_song" without timing it, so that each
        // import starts from the same state instead of a growing library.
        state.PauseTiming();
        for (MorvanePreset* preset : fixture.catalogue->GetPresets())
            if (preset->GetId() != "U_song")
                fixture.catalogue->RemovePreset(preset, false);
        fixture.library.getChildFile("User/Song_2").deleteRecursively();
        // Gives messages posted during the import a moment to run here, so they do not pile up
        // over the iterations.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
        state.ResumeTiming();
    }
    SetBytes(state);
}
BENCHMARK(ImportBundleOf16Samples)->Unit(benchmark::kMillisecond);

} // namespace
