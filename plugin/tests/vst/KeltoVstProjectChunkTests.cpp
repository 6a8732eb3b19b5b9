// A whole project, written by the model, through the built Kelto_vst: restored and saved
// again byte for byte, and damaged chunks refused without a trace.

#include "kelto-host/PluginHost.h"

#include "model/ZRKParameterHandler.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetFilterManager.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Morvane::Kelto;
using Morvane::KeltoHost::PluginHost;
using Bytes = std::vector<std::uint8_t>;

constexpr int kStateMarker = 4;
constexpr int kFirstMixerSlot = 1291;
constexpr int kFirstMasterEffectSlot = 1294;
// Host-visible, restored as stored, and touched by no fix-up.
constexpr int kWatchedParameter = 46;

// A model of its own, bound to a project preset, in a folder of its own.
class ProjectModel
{
public:
    ProjectModel()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kelto-project-chunk-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr)
            m_folder = pattern;
        m_parameters = std::make_unique<ZRKParameterHandler>(0, juce::File(juce::String(m_folder + "/p.prefs")));
        m_parameters->SetFilterManager(&m_manager);
        m_preset = std::make_unique<ZRKPreset>(nullptr, juce::File(juce::String(m_folder + "/song/song.dat")), "ZRKProject");
        m_manager.SetCurrentPresetPtr(m_preset.get());
        model = std::make_unique<ZRKPresetChunkManager>(m_parameters.get());
    }

    ~ProjectModel()
    {
        m_parameters->SetFilterManager(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    // Sampled, modelled and REX pads with sample paths, steps and motion in every pattern, a
    // song, mixer and effect words, changed values; mutes and solos left at their defaults.
    void Fill()
    {
        ZRKPatternRecallInfoReader& patterns = model->GetPatternInfoReader();
        for (int bank = 0; bank < kPatternBanks; ++bank)
            for (int pattern = 0; pattern < kPatternsPerBank; pattern += 3)
                for (int track = 0; track < kPatternTracks; ++track)
                    for (int step = 0; step < kPatternSteps; step += 2)
                    {
                        patterns.SetStepTrigAndPosition(bank, pattern, step, track, 100, 128 + step);
                        patterns.SetStepField(track % 6, bank, pattern, track, step, step % 4, 0.5f);
                    }
        Song song;
        song.SetFromPatternList({ 0, 3, 6, 9, 16, 19, 35, 48 });
        patterns.SetSong(song);

        std::filesystem::create_directories(m_folder + "/samples");
        for (int pad = 0; pad < kModelPadCount; ++pad)
        {
            ZRKProgramPreset& program = *model->GetProgramAt(pad);
            // Modelled, sample player and REX player pads.
            constexpr int kTemplates[] = { 1, 3, 4 };
            program.ResetToTemplate(kTemplates[pad % 3]);
            program.SetInstrumentNumber(pad + 1);
            SamplePathList& list = program.GetSamplePathList(program.GetSamplePathSelector());
            for (int layer = 0; layer < 3; ++layer)
            {
                // Present but no audio: the paths are kept, the loads fail.
                const std::string path = m_folder + "/samples/pad" + std::to_string(pad) + "-" + std::to_string(layer) + ".wav";
                std::ofstream(path) << "x";
                SamplePathEntry entry;
                entry.path = juce::String(path);
                entry.found = 1;
                list[kFirstSampleSlot + 3 * pad + layer] = entry;
            }
        }

        const int none[4] = { 0, 0, 0, 0 };
        const std::uint32_t zeros[4] = { 0, 0, 0, 0 };
        for (int slot = kFirstMixerSlot; slot < kFirstMasterEffectSlot + 4; ++slot)
            ASSERT_EQ(model->GetProject().SetRecordWords(slot, 14, static_cast<std::uint16_t>(slot - 1200), none, zeros), 0)
                << "slot " << slot;

        // Ids a restore sets by itself (mutes and solos 7-38, the pads' checked and fixed-up values 770-869, 110, 767, 768) keep their defaults.
        for (int id = 39; id < kHostParameterCount; id += 7)
            if (id != 110 && id != 767 && id != 768 && (id < 770 || id > 869))
                m_parameters->SetParameter(id, 0.25f);
    }

    Bytes Image()
    {
        juce::MemoryOutputStream out;
        m_preset->SaveToStream(model.get(), out);
        return Bytes(static_cast<const std::uint8_t*>(out.getData()),
                     static_cast<const std::uint8_t*>(out.getData()) + out.getDataSize());
    }

    bool LoadImage(const std::uint8_t* data, std::size_t size)
    {
        juce::MemoryInputStream in(data, size, false);
        return m_preset->LoadFromStream(model.get(), in);
    }

    bool Matches(ProjectModel& other)
    {
        juce::MemoryBlock state;
        {
            juce::MemoryOutputStream out(state, false);
            if (!other.model->WriteChunk(out, other.m_preset.get()))
                return false;
        }
        juce::MemoryInputStream in(state, false);
        return model->MatchesChunk(in, m_preset.get());
    }

    float Value(int id) { return m_parameters->GetParameter(id); }

    std::unique_ptr<ZRKPresetChunkManager> model;

private:
    std::string m_folder;
    ZRKPresetFilterManager m_manager;
    std::unique_ptr<ZRKParameterHandler> m_parameters;
    std::unique_ptr<ZRKPreset> m_preset;
};

Bytes Deflate(const Bytes& plain, int level)
{
    juce::MemoryBlock packed;
    {
        juce::MemoryOutputStream out(packed, false);
        juce::GZIPCompressorOutputStream zlib(out, level);
        zlib.write(plain.data(), plain.size());
        zlib.flush();
    }
    return Bytes(static_cast<const std::uint8_t*>(packed.getData()),
                 static_cast<const std::uint8_t*>(packed.getData()) + packed.getSize());
}

Bytes Inflate(const Bytes& packed)
{
    juce::MemoryInputStream source(packed.data(), packed.size(), false);
    juce::GZIPDecompressorInputStream zlib(source);
    juce::MemoryBlock out;
    juce::MemoryOutputStream(out, false).writeFromInputStream(zlib, -1);
    return Bytes(static_cast<const std::uint8_t*>(out.getData()),
                 static_cast<const std::uint8_t*>(out.getData()) + out.getSize());
}

// The state's preset identity, its marker and the model image behind them.
struct State
{
    juce::String id;
    Bytes image;
};

State Split(const Bytes& plain)
{
    juce::MemoryInputStream in(plain.data(), plain.size(), false);
    State state;
    state.id = in.readString();
    EXPECT_EQ(in.readShort(), kStateMarker);
    state.image.assign(plain.begin() + in.getPosition(), plain.end());
    return state;
}

Bytes Join(const juce::String& id, const Bytes& image)
{
    juce::MemoryOutputStream out;
    out.writeString(id);
    out.writeShort(kStateMarker);
    out.write(image.data(), image.size());
    return Bytes(static_cast<const std::uint8_t*>(out.getData()),
                 static_cast<const std::uint8_t*>(out.getData()) + out.getDataSize());
}

// A restore from the host's thread lands on the message thread; the watched value tells
// when it has (or, for a refused chunk, the save coming back to `expected`).
Bytes SaveOnceRestored(PluginHost& host, float watched)
{
    for (int i = 0; i < 1200 && host.GetParameter(kWatchedParameter) != watched; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(host.GetParameter(kWatchedParameter), watched);
    return host.GetChunk();
}

Bytes SaveOnceSettled(PluginHost& host, const Bytes& expected)
{
    Bytes now = host.GetChunk();
    for (int i = 0; i < 1200 && now != expected; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        now = host.GetChunk();
    }
    return now;
}

TEST(KeltoVstProjectChunkTest, ProjectWrittenByTheModelRoundTripsAndDamagedCopiesChangeNothing)
{
    PluginHost host(KELTO_VST_LIBRARY);
    const State fresh = Split(Inflate(host.GetChunk()));
    ASSERT_FALSE(fresh.id.isEmpty());

    // The project keeps the plug-in's preset header (its identity among it).
    ProjectModel project;
    ASSERT_TRUE(project.LoadImage(fresh.image.data(), fresh.image.size()));
    ASSERT_NO_FATAL_FAILURE(project.Fill());
    const Bytes chunk = Deflate(Join(fresh.id, project.Image()), 9);
    const float watched = project.Value(kWatchedParameter);
    ASSERT_NE(host.GetParameter(kWatchedParameter), watched);

    host.SetChunk(chunk);
    const Bytes saved = SaveOnceRestored(host, watched);
    EXPECT_EQ(saved, chunk) << "saved " << saved.size() << " bytes, restored " << chunk.size();

    // The save, read into a model of its own, is the project: the stored state and every value.
    ProjectModel reread;
    const State back = Split(Inflate(saved));
    ASSERT_TRUE(reread.LoadImage(back.image.data(), back.image.size()));
    EXPECT_TRUE(project.Matches(reread));
    int differing = 0;
    for (int id = 0; id < kHostParameterCount; ++id)
        if (reread.Value(id) != project.Value(id) && ++differing < 10)
            ADD_FAILURE() << "value " << id << ": " << reread.Value(id) << ", project " << project.Value(id);
    EXPECT_EQ(differing, 0);

    // Damaged copies are refused whole: the next save is the one before. (A chunk inflating past
    // the cap takes the same path; the processor's chunk test has it, at a fraction of the cost.)
    const Bytes plain = Inflate(chunk);
    Bytes flipped = plain;
    flipped[flipped.size() / 2] ^= 0x5A;
    const struct
    {
        const char* what;
        Bytes bytes;
    } damaged[] = {
        { "a flipped byte", Deflate(flipped, 9) },
        { "cut short", Bytes(chunk.begin(), chunk.begin() + static_cast<long>(chunk.size() / 2)) },
        { "the state cut short", Deflate(Bytes(plain.begin(), plain.end() - 1000), 9) },
        { "empty", Bytes() },
    };
    for (const auto& [what, bytes] : damaged)
    {
        host.SetChunk(bytes);
        EXPECT_EQ(SaveOnceSettled(host, saved), saved) << what;
        EXPECT_EQ(host.GetParameter(kWatchedParameter), watched) << what;
    }
}

} // namespace
