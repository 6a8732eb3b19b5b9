#pragma once

// Shared doubles and fixtures for the preset library tests.

#include "base/files/MorvaneFindFolder.h"
#include "base/presets/MorvanePreset.h"
#include "support/LogCapture.h"
#include "testing/TestEnvironment.h"

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Morvane::Testing {

namespace fs = std::filesystem;

// The header tag of the preset type the tests make.
constexpr const char* kTag = "TestPreset";

inline juce::File ToFile(const fs::path& path)
{
    return juce::File(juce::String(path.string()));
}

inline std::string ReadBytes(const juce::File& file)
{
    std::ifstream in(file.getFullPathName().toStdString(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const juce::File& file, const std::string& bytes)
{
    file.getParentDirectory().createDirectory();
    std::ofstream(file.getFullPathName().toStdString(), std::ios::binary) << bytes;
}

inline std::string Int32Bytes(std::int32_t value)
{
    const auto bits = static_cast<std::uint32_t>(value);
    return { static_cast<char>(bits & 0xff), static_cast<char>((bits >> 8) & 0xff),
             static_cast<char>((bits >> 16) & 0xff), static_cast<char>((bits >> 24) & 0xff) };
}

inline std::string Text(const std::string& text)
{
    return text + std::string(1, '\0');
}

inline std::string ToStd(const juce::MemoryOutputStream& out)
{
    return std::string(static_cast<const char*>(out.getData()), out.getDataSize());
}

inline std::set<std::string> AllFilesIn(const juce::File& folder)
{
    return Morvane::Testing::FileNamesIn(folder.getFullPathName().toStdString());
}

// Bytes zlib cannot shrink, so that a preset's file is as long as its model data.
inline std::string NoiseBytes(std::size_t count)
{
    std::string bytes(count, '\0');
    std::uint32_t state = 12345;
    for (char& c : bytes)
    {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

// The model data of a preset: a length-prefixed text, so that a reader knows where it ends.
class FakeChunk : public MorvanePresetChunkInterface
{
public:
    explicit FakeChunk(std::string data = "model") : payload(std::move(data)) {}

    bool MatchesChunk(juce::InputStream&, MorvanePreset*) override { return false; }

    bool WriteChunk(juce::OutputStream& stream, MorvanePreset*) override
    {
        stream.writeInt(static_cast<int>(payload.size()));
        stream.write(payload.data(), payload.size());
        return !failWrite;
    }

    // The data's header is its length: the data may hold that many bytes after it.
    std::size_t DataHeaderBytes() const override { return 4; }
    juce::int64 MaxDataBytes(std::span<const std::uint8_t> header) const override
    {
        std::int32_t size = 0;
        std::memcpy(&size, header.data(), sizeof size);
        return 4 + std::max<juce::int64>(size, 0);
    }

    bool ReadChunk(juce::InputStream& stream, MorvanePreset*) override
    {
        ++readCount;
        read.clear();
        const int size = stream.readInt();
        if (!readWhole || size <= 0 || size > (1 << 24))
            return !refuseRead;
        read.resize(static_cast<size_t>(size));
        read.resize(static_cast<size_t>(std::max(0, stream.read(read.data(), size))));
        return !refuseRead;
    }

    std::string payload;   // what WriteChunk writes
    std::string read;      // what ReadChunk read last
    int readCount = 0;
    bool readWhole = true; // false: reads the length only
    bool failWrite = false;   // WriteChunk reports failure after writing
    bool refuseRead = false;  // ReadChunk reports the state refused
};

// The model data in the preset's file, as a fresh reader of that file loads it.
inline std::string PayloadOf(MorvanePreset* preset)
{
    FakeChunk chunk;
    MorvanePreset reader(nullptr, preset->GetFile(), preset->GetTagName());
    reader.Load(&chunk);
    return chunk.read;
}

// Records what presets tell their owner, and answers its questions from two sets.
class RecordingOwner : public MorvanePresetManagerInterface
{
public:
    void OnPresetChanged(MorvanePreset* preset) override { Record("changed", preset); }
    void OnPresetRenamed(MorvanePreset* preset) override { Record("renamed", preset); }
    void OnPresetSaved(MorvanePreset* preset) override { Record("saved", preset); }
    void OnPresetNotice(MorvanePreset* preset) override { Record("notice", preset); }
    void OnPresetModifiedChanged(MorvanePreset* preset) override { Record("modified", preset); }
    bool IsMultiValueAttribute(const juce::String& key) override { return multiValued.count(key) != 0; }
    bool IsSavedAttribute(const juce::String& key) override { return unsaved.count(key) == 0; }

    std::vector<std::pair<std::string, MorvanePreset*>> events;
    std::set<juce::String> multiValued;
    std::set<juce::String> unsaved;

private:
    void Record(const char* what, MorvanePreset* preset) { events.emplace_back(what, preset); }
};

// Delivers every message posted so far, and those they post in turn (a few rounds).
inline void PumpMessages(int rounds = 3)
{
    for (int round = 0; round < rounds; ++round)
    {
        bool delivered = false;
        juce::MessageManager::callAsync([&delivered] { delivered = true; });
        while (!delivered)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    }
}

// A private temporary folder tree, with the folder finder's environment pointed into it:
// its library folder is <root>/base/"Kelto Library".
class PresetLibraryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_environment.Set("XDG_DATA_HOME", m_folder.MakeFolder("data"));
        m_environment.Set("XDG_CONFIG_HOME", m_folder.MakeFolder("config"));
        m_environment.Set("TMPDIR", m_folder.MakeFolder("tmp"));
        m_folder.MakeFolder("base/Kelto Library");
        MorvaneFindFolder::DestroyInstance();
        MorvaneFindFolder::CreateInstance(juce::String((m_root / "base").string()));
        ASSERT_EQ(MorvaneFindFolder::GetInstance()->GetSavePresetFolder(), Library());
    }

    void TearDown() override { MorvaneFindFolder::DestroyInstance(); }

    // The home folder and the current folder moved into the tree (as "home" and "cwd"): a
    // file name that reaches outside its folder lands there, where a test sees it.
    void MoveHomeAndCurrentFolderIntoTheTree()
    {
        m_environment.Set("HOME", m_folder.MakeFolder("home"));
        m_environment.ChangeDirectory(m_folder.MakeFolder("cwd"));
    }

    juce::File Library() const { return ToFile(m_root / "base" / "Kelto Library"); }
    juce::File LibraryFile(const std::string& relative) const { return Library().getChildFile(relative); }

    // Writes a preset file with the given header and model data (all attributes saved).
    static juce::File WritePreset(const juce::File& file, const juce::String& tagName, const juce::String& id,
                                  const juce::String& name,
                                  const std::vector<std::pair<juce::String, juce::String>>& attributes,
                                  const std::string& payload)
    {
        MorvanePreset preset(nullptr, file, tagName);
        preset.SetId(id);
        preset.SetName(name);
        for (const auto& [key, value] : attributes)
            preset.SetAttribute(key, value, false);
        FakeChunk chunk(payload);
        EXPECT_TRUE(preset.Save(&chunk, false)) << file.getFullPathName();
        return file;
    }

    // Every file under the folder, as paths relative to it.
    static std::set<std::string> FilesUnder(const juce::File& folder)
    {
        std::set<std::string> files;
        for (const juce::File& file : folder.findChildFiles(juce::File::findFiles, true, "*"))
            files.insert(file.getRelativePathFrom(folder).toStdString());
        return files;
    }

    juce::ScopedJuceInitialiser_GUI m_juce;
    ScopedTempFolder m_folder { "kelto-presets" };
    const fs::path m_root = m_folder.Path();
    ScopedEnvironment m_environment;
};

} // namespace Morvane::Testing
