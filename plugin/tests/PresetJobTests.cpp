// Loads, saves and undo reloads in the running plug-in: the factory library installed, the
// UI event manager's jobs change the model and the kernel then plays what they loaded.

#include "LogCapture.h"
#include "PluginTestSupport.h"

#include "base/files/MorvaneFindFolder.h"
#include "engine/graph/Program.h"
#include "engine/modules/ModuleSlotTable.h"
#include "engine/product/ZRKSoftwareKernel.h"
#include "events/ZRKUIEventManager.h"
#include "model/ZRKPatternRecallInfoReader.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "model/jobs/ZRKPresetLoader.h"
#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "model/preset/ZRKPresetManager.h"
#include "model/undo/ZRKMemoryBlockAction.h"
#include "testing/SignalAnalysis.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <cstring>
#include <tuple>

namespace Morvane::Kelto::Testing {
namespace PresetJobTests {

using Morvane::Testing::BestCorrelation;

constexpr double kRate = 44100.0;
constexpr int kBlock = 512;
// The factory library's presets, as its content tool names them.
constexpr const char* kModelledKitId = "F_Kelto_Modelled_Kit";
constexpr const char* kSampleKitId = "F_Kelto_Generated_Kit";
constexpr std::size_t kCompared = 4000;
constexpr std::size_t kMaxLag = 2048;

// The first channel of a WAV file.
std::vector<float> ReadWav(const juce::File& file)
{
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader(format.createReaderFor(file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> buffer(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
    reader->read(&buffer, 0, buffer.getNumSamples(), 0, true, true);
    return { buffer.getReadPointer(0), buffer.getReadPointer(0) + buffer.getNumSamples() };
}

// Checks a preset file's state against the model instead of loading it.
class StateChecker : public MorvanePresetChunkInterface
{
public:
    explicit StateChecker(ZRKPresetChunkManager& model) : m_model(model) {}
    bool MatchesChunk(juce::InputStream& stream, MorvanePreset* preset) override
    {
        return m_model.MatchesChunk(stream, preset);
    }
    bool ReadChunk(juce::InputStream& stream, MorvanePreset* preset) override { return MatchesChunk(stream, preset); }
    bool WriteChunk(juce::OutputStream&, MorvanePreset*) override { return false; }

private:
    ZRKPresetChunkManager& m_model;
};

class PresetJobTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The factory library the build made, where the plug-in's catalogue finds it.
        const juce::File built(KELTO_BUILD_LIBRARY_DIR);
        ASSERT_TRUE(built.getChildFile("Factory").isDirectory());
        ASSERT_TRUE(built.getChildFile("Factory").copyDirectoryTo(Library().getChildFile("Factory")));
    }
    // Later tests of this process start as before: no library, no last project, a catalogue
    // read anew.
    static void TearDownTestSuite()
    {
        Library().getChildFile("Factory").deleteRecursively();
        MorvaneFindFolder::GetInstance()->GetLastPresetPrefsFile().deleteFile();
        ZRKPresetManager::DestroyInstance();
    }

    static juce::File Library() { return GetTestRoot().getChildFile("library"); }
    static juce::File FactoryFile(const char* kit, int drum, int layer, const char* name)
    {
        return Library().getChildFile("Factory").getChildFile(kit).getChildFile("Audio")
            .getChildFile("Drum" + juce::String(drum)).getChildFile("Layer" + juce::String(layer)).getChildFile(name);
    }

    PresetJobTest()
    {
        processor.reset(dynamic_cast<ZRKAudioProcessor*>(createPluginFilter()));
        processor->prepareToPlay(kRate, kBlock);
        manager = processor->GetUIEventManager();
        browser = processor->GetFilterManager(0);
        Settle();
    }

    ~PresetJobTest() override
    {
        Settle();
        processor->releaseResources();
    }

    // Renders and lets the message thread work until no job or transfer is left.
    bool Settle()
    {
        juce::MidiBuffer none;
        for (int i = 0; i < 1000; ++i)
        {
            RunBlock(*processor, kBlock, none, 0.0f);
            juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
            // An undo's reload may wait (every 20 ms) until the job before it is through.
            if (i > 10 && !manager->IsBusy() && manager->GetWaitStage() == 0 &&
                !manager->GetPendingReloads().IsWaiting())
            {
                for (int j = 0; j < 8; ++j)
                    RunBlock(*processor, kBlock, none, 0.0f);
                return true;
            }
        }
        ADD_FAILURE() << "busy " << manager->IsBusy() << ", waiting " << manager->GetWaitStage() << ", reloads "
                      << manager->GetPendingReloads().IsWaiting();
        return false;
    }

    // A pad (0-15) struck at full velocity: the left channel of a second.
    std::vector<float> PlayPad(int pad)
    {
        juce::MidiBuffer none;
        for (int i = 0; i < 40; ++i)
            RunBlock(*processor, kBlock, none, 0.0f);
        manager->TriggerPad(pad, 127);
        std::vector<float> out;
        for (int i = 0; i < 86; ++i)
        {
            const auto buffer = RunBlock(*processor, kBlock, none, 0.0f);
            out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + kBlock);
        }
        manager->ReleasePad(pad);
        return out;
    }
    std::vector<float> PlayPadOne() { return PlayPad(0); }

    // How well the render matches a factory sample (the better of its velocity layers).
    static double Match(const std::vector<float>& render, const char* kit, int drum, const char* name)
    {
        double best = 0.0;
        for (int layer = 1; layer <= 2; ++layer)
        {
            const juce::File file = FactoryFile(kit, drum, layer, name);
            if (file.existsAsFile())
                best = std::max(best, BestCorrelation(render, ReadWav(file), kCompared, kMaxLag));
        }
        return best;
    }

    bool Load(const char* id)
    {
        MorvanePreset* preset = browser->FindPresetById(id);
        EXPECT_NE(preset, nullptr) << id;
        return preset != nullptr && manager->LoadPreset(preset, nullptr) && Settle();
    }

    std::unique_ptr<ZRKAudioProcessor> processor;
    ZRKUIEventManager* manager = nullptr;
    ZRKPresetFilterManager* browser = nullptr;
};

TEST_F(PresetJobTest, TheSampleKitLoadedOverAnotherKitPlaysItsKickOnPadOne)
{
    ASSERT_TRUE(Load(kModelledKitId));
    EXPECT_LT(Match(PlayPadOne(), "Generated Kit", 1, "kick.wav"), 0.9);

    ASSERT_TRUE(Load(kSampleKitId));
    EXPECT_GT(Match(PlayPadOne(), "Generated Kit", 1, "kick.wav"), 0.9);
}

// Pad 1's layer 0 direction and gain and its zone's mode are typed fields of its records,
// which the kernel plays after a load (the stored values it applies leave them out). The
// values a layer knob and a host read are taken from the records each load brings: after an
// edit, a load of another kit and of the first again read what those kits hold, not the
// values from before. The load sends none of them back as an edit.
TEST_F(PresetJobTest, AKitLoadSetsTheLayerAndZoneModeValuesFromItsRecords)
{
    constexpr int kDirection = 1010;
    constexpr int kGain = 1506;
    constexpr int kZoneMode = 2391;
    struct Fields
    {
        float direction, gain, mode;
        bool operator==(const Fields&) const = default;
    };
    ZRKPresetChunkManager& model = *processor->GetChunkManager();
    const auto recorded = [&] {
        const auto* sample = reinterpret_cast<const std::uint8_t*>(model.GetModuleData(1, kFirstSampleSlot, nullptr));
        const auto* zone = reinterpret_cast<const std::uint8_t*>(model.GetModuleData(1, kFirstSampleZoneSlot, nullptr));
        Fields fields {};
        if (sample == nullptr || zone == nullptr)
        {
            ADD_FAILURE() << "pad 1 has its records";
            return fields;
        }
        fields.direction = sample[17];
        std::memcpy(&fields.gain, sample + 48, sizeof(fields.gain));
        fields.mode = zone[12];
        return fields;
    };
    const auto stored = [&] {
        return Fields { processor->getParameter(kDirection), processor->getParameter(kGain),
                        processor->getParameter(kZoneMode) };
    };

    ASSERT_TRUE(Load(kSampleKitId));
    const Fields kit = recorded();
    EXPECT_EQ(stored(), kit);

    // Edited as the editor edits them: record and value alike.
    const Fields edited { kit.direction == 2.0f ? 1.0f : 2.0f, kit.gain == 0.3f ? 0.6f : 0.3f,
                          kit.mode == 2.0f ? 3.0f : 2.0f };
    const ParameterSetFlags edit { .postToEngine = true, .updateModel = true };
    manager->SetParameter(ParamId{kDirection}, edited.direction, edit);
    manager->SetParameter(ParamId{kGain}, edited.gain, edit);
    manager->SetParameter(ParamId{kZoneMode}, edited.mode, edit);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(recorded(), edited);
    ASSERT_EQ(stored(), edited);

    for (const char* id : { kModelledKitId, kSampleKitId })
    {
        SCOPED_TRACE(id);
        ASSERT_TRUE(Load(id));
        EXPECT_EQ(stored(), recorded());
    }
    EXPECT_EQ(stored(), kit) << "the sample kit's own values again";
    EXPECT_EQ(recorded(), kit) << "and no edit of the records came back";
}

TEST_F(PresetJobTest, ASavedUserPresetHoldsTheStateOfTheModelAndASaveWhileBusyIsRefused)
{
    MorvanePreset* kit = browser->FindPresetById(kSampleKitId);
    ASSERT_NE(kit, nullptr);
    const juce::File file = Library().getChildFile("User").getChildFile("Mine").getChildFile("Mine.dat");
    ZRKPreset mine(nullptr, file, "ZRKProject");
    mine.SetName("Mine");
    mine.SetAttribute(MorvanePreset::kFactUser, MorvanePreset::kUser, false);

    ASSERT_TRUE(manager->LoadPreset(kit, nullptr));
    EXPECT_FALSE(manager->SavePreset(&mine, false, false));
    EXPECT_FALSE(file.existsAsFile());
    ASSERT_TRUE(Settle());

    ASSERT_TRUE(manager->SavePreset(&mine, false, false));
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(file.existsAsFile());
    StateChecker checker(*processor->GetChunkManager());
    ZRKPreset readBack(nullptr, file, "ZRKProject");
    EXPECT_TRUE(readBack.Load(&checker));

    // Once the model changes the saved state no longer matches.
    manager->ChangePadInstrumentType(3, 1);
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(readBack.Load(&checker));
    file.getParentDirectory().deleteRecursively();
}

// A sample file missing where nobody can be asked (no editor: a host restoring a session, a
// scan) stays in the project, unloaded and silent. The host's chunk, a project saved, one
// saved with its samples copied (the missing one cannot be) and a pad copied all keep naming
// it, and each plays it again once the file is back.
TEST_F(PresetJobTest, AMissingSampleNobodyWasAskedAboutIsKeptByEverySave)
{
    const juce::File drum = FactoryFile("Generated Kit", 1, 1, "kick.wav").getParentDirectory().getParentDirectory();
    const juce::File away = drum.getSiblingFile("Drum1.away");
    ASSERT_TRUE(drum.moveFileTo(away));
    ASSERT_TRUE(Load(kSampleKitId));
    ZRKPresetChunkManager& model = *processor->GetChunkManager();
    const auto paths = [&](int pad) {
        ZRKProgramPreset& program = *model.GetProgramAt(pad);
        std::vector<std::pair<juce::String, int>> listed;
        for (const auto& [slot, entry] : program.GetSamplePathList(program.GetSamplePathSelector()))
            listed.emplace_back(entry.path, entry.found);
        return listed;
    };
    const auto missing = paths(0);
    ASSERT_FALSE(missing.empty());
    for (const auto& [path, found] : missing)
    {
        EXPECT_TRUE(path.startsWith(drum.getFullPathName())) << path;
        EXPECT_EQ(found, 0) << path;
    }
    EXPECT_LT(Morvane::Testing::Rms(PlayPad(0)), 1e-4) << "silent while its file is away";

    ASSERT_TRUE(manager->CopyInstrument(0, 2));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(paths(2), missing) << "the copy names it too";

    juce::MemoryBlock chunk;
    processor->getStateInformation(chunk);
    ASSERT_GT(chunk.getSize(), 0u);
    // The save command on a factory kit: a user copy, saved without and with its samples.
    const auto saveCopy = [&](float copyMode) -> MorvanePreset* {
        processor->GetParameterHandler()->SetParameter(ParamId::SamplesCopyMode, copyMode);
        juce::StringArray before;
        for (MorvanePreset* listed : ZRKPresetManager::GetInstance()->GetPresets())
            before.add(listed->GetId());
        browser->SaveProject(browser->FindPresetById(kSampleKitId), manager);
        if (!Settle())
            return nullptr;
        for (MorvanePreset* listed : ZRKPresetManager::GetInstance()->GetPresets())
            if (!before.contains(listed->GetId()))
                return listed;
        return nullptr;
    };
    MorvanePreset* const saved = saveCopy(0.0f);
    ASSERT_NE(saved, nullptr);
    // Factory samples too ("all samples").
    processor->GetParameterHandler()->SetParameter(ParamId::AllSamples, 1.0f);
    MorvanePreset* const copied = saveCopy(1.0f);
    processor->GetParameterHandler()->SetParameter(ParamId::AllSamples, 0.0f);
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(paths(0), missing);
    ASSERT_FALSE(paths(1).empty());
    EXPECT_TRUE(paths(1)[0].first.startsWith(copied->GetFile().getParentDirectory().getFullPathName()))
        << "the samples found were copied: " << paths(1)[0].first;

    ASSERT_TRUE(away.moveFileTo(drum));
    const std::function<bool()> reloads[] = {
        [&] { processor->setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize())); return Settle(); },
        [&] { return manager->LoadPreset(saved, nullptr) && Settle(); },
        [&] { return manager->LoadPreset(copied, nullptr) && Settle(); },
    };
    for (std::size_t i = 0; i < std::size(reloads); ++i)
    {
        SCOPED_TRACE(i);
        ASSERT_TRUE(reloads[i]());
        EXPECT_GT(Match(PlayPad(0), "Generated Kit", 1, "kick.wav"), 0.9);
        EXPECT_GT(Match(PlayPad(2), "Generated Kit", 1, "kick.wav"), 0.9);
    }
    for (MorvanePreset* preset : { saved, copied })
        preset->GetFile().getParentDirectory().deleteRecursively();
}

TEST_F(PresetJobTest, UndoingAnInstrumentLoadPlaysThePreviousInstrumentAgain)
{
    ASSERT_TRUE(Load(kSampleKitId));
    ASSERT_GT(Match(PlayPadOne(), "Generated Kit", 1, "kick.wav"), 0.9);

    // The snare of pad 2 into pad 1.
    ASSERT_TRUE(manager->CopyInstrument(1, 0));
    ASSERT_TRUE(Settle());
    const std::vector<float> copied = PlayPadOne();
    EXPECT_GT(Match(copied, "Generated Kit", 2, "snare.wav"), 0.8);
    EXPECT_LT(Match(copied, "Generated Kit", 1, "kick.wav"), 0.5);

    // The copy's entry is made on the message thread as soon as the copy changed the model.
    for (int i = 0; i < 2000 && !processor->GetUndoManager().canUndo(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    ASSERT_TRUE(processor->GetUndoManager().canUndo());
    ASSERT_TRUE(processor->GetUndoManager().undo());
    ASSERT_TRUE(Settle());
    EXPECT_GT(Match(PlayPadOne(), "Generated Kit", 1, "kick.wav"), 0.9);
}

// Patterns loaded from another preset replace those the history's pattern entries were made
// on: an undo afterwards must not put the patterns from before over the loaded ones.
TEST_F(PresetJobTest, AnUndoAfterLoadingPatternsLeavesTheLoadedPatterns)
{
    constexpr const char* kDemoId = "F_Kelto_Demo";
    ASSERT_TRUE(Load(kSampleKitId));
    ZRKPatternRecallInfoReader& store = processor->GetChunkManager()->GetPatternInfoReader();
    std::uint8_t* area = store.GetRecordingBanks();
    // An erasure of every pattern: its entry holds the empty patterns.
    store.InitPatternStore();
    processor->PerformUndoableAction(std::make_unique<ZRKMemoryBlockAction>(manager, area, kPatternStoreBytes, area,
                                                                            kPatternStoreBytes, "Erase", true));
    ASSERT_TRUE(processor->GetUndoManager().canUndo());

    int demo = -1;
    for (int i = 0; i < browser->GetCount() && demo < 0; ++i)
        if (browser->GetPresetAt(i)->GetId() == kDemoId)
            demo = i;
    ASSERT_GE(demo, 0);
    const std::vector<std::uint8_t> before(area, area + kPatternStoreBytes);
    ASSERT_TRUE(manager->LoadPresetByIndex(ZRKPresetLoader::kModePatterns, demo, nullptr, false));
    ASSERT_TRUE(Settle());
    const std::vector<std::uint8_t> loaded(area, area + kPatternStoreBytes);
    ASSERT_NE(loaded, before);

    processor->Undo();
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(std::equal(loaded.begin(), loaded.end(), area));
}

// A connection table's records as (word, amount, second amount), in key order.
std::vector<std::tuple<std::uint32_t, int, int>> Records(const ConnectionManager& connections)
{
    std::vector<std::tuple<std::uint32_t, int, int>> records;
    for (int i = 0; i < connections.ConnectionCount(); ++i)
    {
        const ConnectionRecord& r = connections.Connection(i);
        records.emplace_back(r.word, r.amount, r.amount2);
    }
    std::sort(records.begin(), records.end());
    return records;
}

// The factory demo with pad 1's connections at amounts of -1286, both: each such record then
// holds the word 0xFAFAFAFA, which the kernel's command queues once took for a free slot. The
// pad's table was refused, the load stalled for 3 s and gave the transfer up, and the pad
// played without its connections. As a project file and as the host chunk of the same data,
// the project now reaches the kernel whole.
TEST_F(PresetJobTest, AProjectWhoseConnectionsHoldTheQueuesFormerSlotMarkerReachesTheKernelWhole)
{
    const juce::File fixture(KELTO_SOURCE_DIR "/fuzz/product_preset_file/corpus/kit-connection-amounts-queue-marker.dat");
    const juce::File demo = Library().getChildFile("Factory").getChildFile("Demo").getChildFile("Demo.dat");
    ASSERT_TRUE(fixture.copyFileTo(demo));
    struct PutBack
    {
        juce::File demo;
        ~PutBack() { juce::File(KELTO_BUILD_LIBRARY_DIR).getChildFile("Factory/Demo/Demo.dat").copyFileTo(demo); }
    } putBack{demo};
    Morvane::Testing::LogCapture lines({"preset"}, kLogWarning);

    const auto expectWhole = [&] {
        const auto model = Records(processor->GetChunkManager()->GetProgramPreset(1)->GetConnectionManager());
        EXPECT_GT(std::count_if(model.begin(), model.end(),
                                [](const auto& r) { return std::get<1>(r) == -1286 && std::get<2>(r) == -1286; }),
                  0);
        const auto* program = dynamic_cast<const Program*>(processor->GetProductKernel()->GetPartProgram(0));
        ASSERT_NE(program, nullptr);
        // Every record arrives; a first amount that one of the pad's stored parameters drives
        // is that parameter's once the transfer has been applied, so only the marker-carrying
        // records the parameters leave alone must keep it.
        const auto kernel = Records(program->Manager());
        ASSERT_EQ(kernel.size(), model.size());
        int markers = 0;
        for (std::size_t i = 0; i < kernel.size(); ++i)
        {
            EXPECT_EQ(std::get<0>(kernel[i]), std::get<0>(model[i]));
            EXPECT_EQ(std::get<2>(kernel[i]), std::get<2>(model[i]));
            markers += std::get<1>(kernel[i]) == -1286 && std::get<2>(kernel[i]) == -1286 ? 1 : 0;
        }
        EXPECT_GE(markers, static_cast<int>(model.size()) / 2);
        EXPECT_EQ(lines.LineWith("the transfer is incomplete"), "");
    };

    {
        SCOPED_TRACE("loaded as a project file");
        ASSERT_TRUE(Load("F_Kelto_Demo"));
        expectWhole();
    }
    {
        SCOPED_TRACE("restored from the host's chunk of the same data");
        juce::MemoryBlock image;
        ASSERT_TRUE(fixture.loadFileAsData(image));
        juce::MemoryBlock chunk;
        {
            juce::MemoryOutputStream out(chunk, false);
            juce::GZIPCompressorOutputStream zlib(out, 9);
            zlib.writeString("F_Kelto_Demo");
            zlib.writeShort(4);
            zlib.write(image.getData(), image.getSize());
        }
        ASSERT_TRUE(Load(kModelledKitId));
        lines.Clear();
        processor->setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
        ASSERT_TRUE(Settle());
        expectWhole();
    }
}

} // namespace PresetJobTests
} // namespace Morvane::Kelto::Testing
