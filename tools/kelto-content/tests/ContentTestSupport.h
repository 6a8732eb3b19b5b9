#pragma once

// The content as a user's machine gets it: the build's resources and library installed
// into a private data, settings and temporary folder, with the folder finder pointed there.

#include "content/ContentInstall.h"

#include "base/files/MorvaneFindFolder.h"
#include "model/chunk/SampleRateCache.h"
#include "testing/TestEnvironment.h"

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace Morvane::Kelto::Content::Testing {

namespace fs = std::filesystem;

inline const fs::path kBuiltResources = KELTO_BUILD_RESOURCES_DIR;
inline const fs::path kBuiltLibrary = KELTO_BUILD_LIBRARY_DIR;

inline std::string ReadAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteAll(const fs::path& file, const std::string& bytes)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

class InstalledContentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_environment.Set("XDG_DATA_HOME", (m_folder.Path() / "data").string());
        m_environment.Set("XDG_CONFIG_HOME", (m_folder.Path() / "config").string());
        m_environment.Set("TMPDIR", (m_folder.Path() / "tmp").string());
        m_environment.Set("XDG_CACHE_HOME", (m_folder.Path() / "cache").string());
        fs::create_directories(m_folder.Path() / "tmp");
        MorvaneFindFolder::DestroyInstance();
        MorvaneFindFolder::CreateInstance("");
        MorvaneFindFolder& finder = *MorvaneFindFolder::GetInstance();
        targets.resources = finder.GetResourcesFolder().getFullPathName().toStdString();
        targets.library = finder.GetSavePresetFolder().getFullPathName().toStdString();
        targets.midiPrefs = finder.GetMidiPrefsFile().getFullPathName().toStdString();
        targets.sampleCache = GetSampleCacheFolder().value_or(fs::path());
        // The folder finder resolved the library before it existed: ask again after installing.
        MorvaneFindFolder::DestroyInstance();
    }

    void TearDown() override { MorvaneFindFolder::DestroyInstance(); }

    // Installs the build's content and makes the folder finder see it.
    void Install()
    {
        const InstallReport report = InstallContent(kBuiltResources, kBuiltLibrary, targets);
        ASSERT_TRUE(report.Ok()) << report.errors.front();
        MorvaneFindFolder::CreateInstance("");
        ASSERT_EQ(MorvaneFindFolder::GetInstance()->GetSavePresetFolder().getFullPathName().toStdString(),
                  targets.library.string());
    }

    juce::ScopedJuceInitialiser_GUI m_juce;
    Morvane::Testing::ScopedTempFolder m_folder { "kelto-content" };
    Morvane::Testing::ScopedEnvironment m_environment;
    InstallTargets targets;
};

} // namespace Morvane::Kelto::Content::Testing
