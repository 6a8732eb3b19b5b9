// A bundle of a project with 16 one-megabyte samples: written to a file and imported into
// the library, beside a plain copy of the same samples (the target: within twice that).

#include "base/files/MorvaneFindFolder.h"
#include "model/ZRKProgramPreset.h"
#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetChunkInterface.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "model/preset/ZRKPresetManager.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <stdlib.h>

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
constexpr std::size_t kSampleBytes = std::size_t{1} << 20;

// A model of a small state whose 16 pads each play one sample.
class PadsModel : public ZRKPresetChunkInterface
{
public:
    PadsModel()
    {
        for (auto& program : programs)
            program = std::make_unique<ZRKProgramPreset>();
    }
    bool MatchesChunk(juce::InputStream&, MorvanePreset*) override { return false; }
    bool ReadChunk(juce::InputStream&, MorvanePreset*) override { return true; }
    bool WriteChunk(juce::OutputStream& stream, MorvanePreset*) override { return stream.writeInt(0); }
    void WritePitchReport(juce::OutputStream&, bool, PitchReportCounters&) override {}
    bool LoadInstrumentFromState(juce::InputStream&, int, int, ZRKPreset*, ZRKPreset*) override { return true; }
    void ResetInstrument(int, int) override {}
    bool LoadKitFromState(juce::InputStream&, ZRKPreset*, ZRKPreset*) override { return true; }
    bool LoadPatternsFromState(juce::InputStream&) override { return true; }
    bool LoadBankFromState(juce::InputStream&, int, int) override { return true; }
    bool LoadPatternFromState(juce::InputStream&, int, int, int, int) override { return true; }
    ZRKProgramPreset* GetProgramPreset(int program) override
    {
        return program >= 1 && program <= 16 ? programs[static_cast<std::size_t>(program - 1)].get() : nullptr;
    }
    int ReleaseSamplesForProgram(int) override { return 0; }
    bool AreAllPatternsEmpty() override { return true; }
    void ResetPatternBanks() override {}

    std::array<std::unique_ptr<ZRKProgramPreset>, 16> programs;
};

// A library with the project "Song" and 16 samples outside it.
class Fixture
{
public:
    Fixture()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kelto-bundle-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr)
            m_folder = pattern;
        for (const char* variable : { "XDG_DATA_HOME", "XDG_CONFIG_HOME", "TMPDIR" })
        {
            const char* old = ::getenv(variable);
            m_environment.emplace_back(variable, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
            std::filesystem::create_directories(m_folder / variable);
            ::setenv(variable, (m_folder / variable).c_str(), 1);
        }
        const std::filesystem::path base = m_folder / "base";
        std::filesystem::create_directories(base / MorvaneFindFolder::kLibraryName);
        MorvaneFindFolder::DestroyInstance();
        MorvaneFindFolder::CreateInstance(juce::String(base.string()));
        library = MorvaneFindFolder::GetInstance()->GetSavePresetFolder();

        ZRKPreset song(nullptr, library.getChildFile("User/Song/Song.dat"), ZRKPreset::kTagName);
        song.SetId("U_song");
        song.SetName("Song");
        for (int i = 0; i < kSamples; ++i)
            song.SetInstrumentAttribute(i, "Generator", "Sample", false);
        song.SaveAs(&model, song.GetFile());

        juce::MemoryBlock bytes(kSampleBytes);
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
        catalogue = std::make_unique<ZRKPresetManager>(MorvaneFindFolder::GetInstance());
        manager = std::make_unique<ZRKPresetFilterManager>();
        manager->InitWithPreset(&model, catalogue.get(), 0, nullptr);
    }

    ~Fixture()
    {
        manager.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
        catalogue.reset();
        MorvaneFindFolder::DestroyInstance();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
        for (const auto& [variable, value] : m_environment)
        {
            if (value)
                ::setenv(variable.c_str(), value->c_str(), 1);
            else
                ::unsetenv(variable.c_str());
        }
    }

    juce::File samples() const { return juce::File(juce::String((m_folder / "samples").string())); }
    juce::File scratch(const char* name) const { return juce::File(juce::String((m_folder / name).string())); }

    PadsModel model;
    juce::File library;
    std::unique_ptr<ZRKPresetManager> catalogue;
    std::unique_ptr<ZRKPresetFilterManager> manager;

private:
    std::filesystem::path m_folder;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_environment;
};

void SetBytes(benchmark::State& state)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSamples
                            * static_cast<std::int64_t>(kSampleBytes));
}

void PlainCopyOf16Samples(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceLibrary;
    Fixture fixture;
    const juce::File target = fixture.scratch("copies");
    for (auto _ : state)
    {
        target.createDirectory();
        for (int i = 0; i < kSamples; ++i)
            fixture.samples().getChildFile("s" + juce::String(i) + ".wav").copyFileTo(target.getChildFile(juce::String(i)));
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
            juce::FileOutputStream out(bundle);
            fixture.manager->ExportBundle({ "U_song" }, out, {});
        }
        state.PauseTiming();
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
        juce::FileOutputStream out(bundle);
        fixture.manager->ExportBundle({ "U_song" }, out, {});
    }
    for (auto _ : state)
    {
        juce::FileInputStream file(bundle);
        juce::BufferedInputStream in(file, 1 << 16);
        if (!fixture.manager->ImportBundle(in, "song", {}, 0))
            state.SkipWithError("import failed");
        state.PauseTiming();
        for (MorvanePreset* preset : fixture.catalogue->GetPresets())
            if (preset->GetId() != "U_song")
                fixture.catalogue->RemovePreset(preset, false);
        fixture.library.getChildFile("User/Song_2").deleteRecursively();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
        state.ResumeTiming();
    }
    SetBytes(state);
}
BENCHMARK(ImportBundleOf16Samples)->Unit(benchmark::kMillisecond);

} // namespace
