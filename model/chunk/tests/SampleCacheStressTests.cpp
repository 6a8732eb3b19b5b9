// Two instances that open one sample away from the project rate at the same moment (a host
// restoring a session of two instances of one project) both convert it into the same file of
// the user's cache folder: each must get the whole sample, and nothing else may stay there
// (nor anything beside the sample).

#include "model/chunk/ZRKPresetChunkManager.h"

#include "SineAudioFile.h"

#include "model/ZRKParameterHandler.h"
#include "sampleserver/FileLayer.h"
#include "testing/TestEnvironment.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace Morvane::Kelto {
namespace {

namespace fs = std::filesystem;

juce::File WriteSample(const fs::path& path, double rate, int frames)
{
    juce::WavAudioFormat format;
    return WriteSineAudioFile(juce::File(juce::String(path.string())), format, rate, frames);
}

// The sample data the opened file holds at the project rate; empty when it did not open. The
// path is a text of the caller's own: a juce::String shared between threads is not safe to
// convert on both (its conversions are kept in the shared text).
std::string LoadSampleData(ZRKPresetChunkManager& model, const std::string& sample)
{
    std::FILE* file = nullptr;
    StreamingService::AudioFileHeader header;
    if (model.LoadSampleFile(juce::String::fromUTF8(sample.c_str()), file, header) != 0 || file == nullptr)
        return {};
    std::string data(static_cast<std::size_t>(header.frames) * static_cast<std::size_t>(header.bytesPerSample)
                         * static_cast<std::size_t>(header.channels),
                     '\0');
    const bool read = std::fseek(file, static_cast<long>(header.dataOffset), SEEK_SET) == 0
                      && std::fread(data.data(), 1, data.size(), file) == data.size();
    StreamingService::CloseFileCounted(file);
    return read ? data : std::string();
}

TEST(SampleCacheStress, TwoInstancesConvertingOneSampleAtOnceBothGetAllOfIt)
{
    const Morvane::Testing::ScopedTempFolder folder("kelto-sample-cache");
    Morvane::Testing::ScopedEnvironment environment;
    environment.Set("XDG_CACHE_HOME", (folder.Path() / "cache").string());
    const fs::path cache = folder.Path() / "cache" / "Morvane" / "Kelto" / "Samples";
    const fs::path kit = folder.MakeFolder("kit");
    const std::string sample = WriteSample(kit / "loop.wav", 44100.0, 88200).getFullPathName().toStdString();
    std::array<std::unique_ptr<ZRKParameterHandler>, 2> handlers;
    std::array<std::unique_ptr<ZRKPresetChunkManager>, 2> models;
    for (std::size_t i = 0; i < 2; ++i)
    {
        handlers[i] = std::make_unique<ZRKParameterHandler>(
            0, juce::File(juce::String(folder.Path().string())).getChildFile("p" + juce::String(i) + ".prefs"));
        handlers[i]->SetParameter(ParamId::SampleRate, 48000.0f);
        models[i] = std::make_unique<ZRKPresetChunkManager>(handlers[i].get());
    }
    // What one instance alone makes of it.
    const std::string expected = LoadSampleData(*models[0], sample);
    ASSERT_FALSE(expected.empty());
    const std::set<std::string> kept = Morvane::Testing::FileNamesIn(cache);
    ASSERT_EQ(kept.size(), 1u);

    constexpr int kRounds = 12;
    for (int round = 0; round < kRounds; ++round)
    {
        SCOPED_TRACE(round);
        fs::remove_all(cache);
        std::atomic<int> ready{0};
        std::array<std::string, 2> loaded;
        std::vector<std::thread> instances;
        for (std::size_t i = 0; i < 2; ++i)
            instances.emplace_back([&, i] {
                ++ready;
                while (ready.load() < 2)
                    std::this_thread::yield();
                loaded[i] = LoadSampleData(*models[i], sample);
            });
        for (auto& instance : instances)
            instance.join();
        EXPECT_TRUE(loaded[0] == expected) << "the first instance got " << loaded[0].size() << " bytes";
        EXPECT_TRUE(loaded[1] == expected) << "the second instance got " << loaded[1].size() << " bytes";
        EXPECT_EQ(Morvane::Testing::FileNamesIn(cache), kept);
        EXPECT_EQ(Morvane::Testing::FileNamesIn(kit), std::set<std::string>({ "loop.wav" }));
    }
}

} // namespace
} // namespace Morvane::Kelto
