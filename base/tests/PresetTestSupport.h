#pragma once

// Shared doubles and fixtures for the preset library tests.

#include "base/Log.h"
#include "base/MorvaneFindFolder.h"
#include "base/MorvanePreset.h"

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Morvane::Testing {

namespace fs = std::filesystem;

inline juce::File ToFile(const fs::path& path)
{
    return juce::File(juce::String(path.string()));
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, the same as an empty file.
inline std::string ReadBytes(const juce::File& file)
{
    std::ifstream in(file.getFullPathName().toStdString(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const juce::File& file, const std::string& bytes)
{
    // An output stream creates the file but not its folders. Existing content is replaced.
    file.getParentDirectory().createDirectory();
    std::ofstream(file.getFullPathName().toStdString(), std::ios::binary) << bytes;
}

inline std::string Int32Bytes(std::int32_t value)
{
    // Lowest byte first, whatever the host's byte order: 258 gives 02 01 00 00. Going through the
    // unsigned type keeps the shifts well defined for negative values; -1 gives four ff bytes.
    const auto bits = static_cast<std::uint32_t>(value);
    return { static_cast<char>(bits & 0xff), static_cast<char>((bits >> 8) & 0xff),
             static_cast<char>((bits >> 16) & 0xff), static_cast<char>((bits >> 24) & 0xff) };
}

inline std::string Text(const std::string& text)
{
    // The zero byte must be added as a counted string, because appending the literal "\0" would
    // add nothing.
    return text + std::string(1, '\0');
}

inline std::string ToStd(const juce::MemoryOutputStream& out)
{
    // The explicit size keeps zero bytes inside the data.
    return std::string(static_cast<const char*>(out.getData()), out.getDataSize());
}

// The model data of a preset: a length-prefixed text, so that a reader knows where it ends.
class FakeChunk : public MorvanePresetChunkInterface
{
public:
    explicit FakeChunk(std::string data = "model") : payload(std::move(data)) {}

    bool MatchesChunk(juce::InputStream&) override { return false; }

    void WriteChunk(juce::OutputStream& stream, MorvanePreset*) override
    {
        // The payload "model" becomes the 4-byte length 5 and five characters, nine bytes in all.
        stream.writeInt(static_cast<int>(payload.size()));
        stream.write(payload.data(), payload.size());
    }

    void ReadChunk(juce::InputStream& stream, MorvanePreset*) override
    {
        ++readCount;
        read.clear();
        const int size = stream.readInt();
        // A length outside 1 to 2^24 leaves `read` empty, so damaged data cannot cause a huge
        // allocation. The call still counts in readCount.
        if (!readWhole || size <= 0 || size > (1 << 24))
            return;
        read.resize(static_cast<size_t>(size));
        // Shrinks the string to what the stream really delivered, so a cut-off chunk is visible as
        // a shorter text. The max keeps a negative result from turning into a huge size.
        read.resize(static_cast<size_t>(std::max(0, stream.read(read.data(), size))));
    }

    std::string payload;   // what WriteChunk writes
    std::string read;      // what ReadChunk read last
    int readCount = 0;
    bool readWhole = true; // false: reads the length only
};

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
    // Works the other way round from the set above: a key counts as saved unless it is listed.
    // With both sets empty, attributes are single-valued and saved.
    bool IsSavedAttribute(const juce::String& key) override { return unsaved.count(key) == 0; }

    std::vector<std::pair<std::string, MorvanePreset*>> events;
    std::set<juce::String> multiValued;
    std::set<juce::String> unsaved;

private:
    // Stores the bare pointer, which does not keep the preset alive; compare it, but do not follow
    // it once the preset may be gone.
    void Record(const char* what, MorvanePreset* preset) { events.emplace_back(what, preset); }
};

// Collects the lines of the "preset" and "bundle" log categories while it lives.
class PresetLogCapture : public CLog::Output
{
public:
    explicit PresetLogCapture(const fs::path& folder)
    {
        const fs::path conf = folder / "preset-log.conf";
        // The temporary stream closes at the end of this statement, so the lines are on disk
        // before LoadConfig reads them.
        std::ofstream(conf) << "preset debug\nbundle debug\n";
        auto* log = CSingleton<CLog>::GetInstance();
        log->LoadConfig(conf.string());
        log->SetOutput(this);
    }

    ~PresetLogCapture() override
    {
        auto* log = CSingleton<CLog>::GetInstance();
        // The log outlives this object and must not keep a pointer to it.
        log->SetOutput(nullptr);
        log->LoadConfig(std::string());
    }

    void OutputLine(const std::string& line) override
    {
        // Lines may be logged on one thread while the test counts or clears them on another.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(line);
    }

    size_t Count()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines.size();
    }

    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.clear();
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// Delivers every message posted so far, and those they post in turn (a few rounds).
inline void PumpMessages(int rounds = 3)
{
    for (int round = 0; round < rounds; ++round)
    {
        bool delivered = false;
        // A marker behind the messages already queued: once it has run, they have run too.
        // Messages they posted in turn sit behind the marker and need the next round. The lambda
        // refers to the local flag, so the wait below must not be left before it has run.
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
        // A variable that is not set gets no entry, which is how TearDown knows to unset it rather
        // than restore it.
        for (const char* name : kVariables)
            if (const char* value = std::getenv(name))
                m_saved[name] = value;
        // mkdtemp overwrites the X characters in place, hence a writable string instead of a
        // literal.
        std::string pattern = (fs::temp_directory_path() / "kelto-presets-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        // Resolves symbolic links in the temporary path, so that later path comparisons see one
        // form.
        m_root = fs::canonical(pattern);
        for (const char* folder : { "data", "config", "tmp", "base/Kelto Library" })
            fs::create_directories(m_root / folder);
        ::setenv("XDG_DATA_HOME", (m_root / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
        ::setenv("TMPDIR", (m_root / "tmp").c_str(), 1);
        // The instance is replaced only after the variables are set, so the new one cannot pick up
        // the old values.
        MorvaneFindFolder::DestroyInstance();
        MorvaneFindFolder::CreateInstance(juce::String((m_root / "base").string()));
        // Stops the test before its body runs if the library does not resolve into the private
        // tree, where it could otherwise touch real presets.
        ASSERT_EQ(MorvaneFindFolder::GetInstance()->GetSavePresetFolder(), Library());
    }

    void TearDown() override
    {
        MorvaneFindFolder::DestroyInstance();
        for (const char* name : kVariables)
        {
            const auto saved = m_saved.find(name);
            if (saved != m_saved.end())
                ::setenv(name, saved->second.c_str(), 1);
            else
                ::unsetenv(name);
        }
        // The overload with an error code does not throw, so a leftover file cannot fail the test.
        std::error_code error;
        fs::remove_all(m_root, error);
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
        // A failed save is reported with the file's path, but the file is returned all the same.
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

    static constexpr const char* kVariables[] = { "XDG_DATA_HOME", "XDG_CONFIG_HOME", "TMPDIR" };
    // Keeps JUCE's message manager running for the length of one test; PumpMessages depends on it.
    juce::ScopedJuceInitialiser_GUI m_juce;
    fs::path m_root;
    std::map<std::string, std::string> m_saved;
};

} // namespace Morvane::Testing
