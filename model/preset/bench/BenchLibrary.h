/*
 * Keeps the preset benchmarks away from the user's own folders and gives them a model that does
 * almost no work of its own. BenchLibrary sets the environment first and then replaces the folder
 * finder singleton, through which Root and the benchmarked code find the library. The singleton
 * and the environment belong to the whole process, so only one BenchLibrary may live at a time,
 * and whatever uses the finder has to go before it.
 */
#pragma once

// Shared by the preset benchmarks: a model that writes a small fixed state, and a library in
// a private folder with the folder finder pointed at it for the benchmark's lifetime.

#include "base/files/MorvaneFindFolder.h"
#include "model/preset/ZRKPresetChunkInterface.h"
#include "testing/TestEnvironment.h"

#include <juce_core/juce_core.h>

#include <filesystem>
#include <string>

namespace Morvane::Kelto::Bench {

// Loads consume nothing and report success. GetProgramPreset returns null, so a benchmark that
// needs pads overrides it.
class QuietModel : public ZRKPresetChunkInterface
{
public:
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
    ZRKProgramPreset* GetProgramPreset(int) override { return nullptr; }
    int ReleaseSamplesForProgram(int) override { return 0; }
    bool AreAllPatternsEmpty() override { return true; }
    void ResetPatternBanks() override {}
};

class BenchLibrary
{
public:
    explicit BenchLibrary(const std::string& prefix)
        : m_folder(prefix)
    {
        for (const char* variable : { "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "TMPDIR" })
            m_environment.Set(variable, m_folder.MakeFolder(variable).string());
        const std::filesystem::path base = m_folder.MakeFolder("base");
        std::filesystem::create_directories(base / MorvaneFindFolder::kLibraryName);
        // Drops an instance left from earlier before the new one is made on the private base
        // folder.
        MorvaneFindFolder::DestroyInstance();
        MorvaneFindFolder::CreateInstance(juce::String(base.string()));
    }

    // A destructor's body runs before the members are destroyed, so the finder goes while m_folder
    // and m_environment still exist.
    ~BenchLibrary() { MorvaneFindFolder::DestroyInstance(); }

    BenchLibrary(const BenchLibrary&) = delete;
    BenchLibrary& operator=(const BenchLibrary&) = delete;

    juce::File Root() const { return MorvaneFindFolder::GetInstance()->GetSavePresetFolder(); }
    juce::File Scratch(const std::string& name) const
    {
        return juce::File(juce::String((m_folder.Path() / name).string()));
    }

private:
    Testing::ScopedTempFolder m_folder;
    Testing::ScopedEnvironment m_environment;
};

} // namespace Morvane::Kelto::Bench
