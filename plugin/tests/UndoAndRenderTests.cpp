// The processor's undo history (with what recording does to it) and its offline WAV render:
// the file, its length, the progress, the parameters it restores, cancelling and failures.

#include "LogCapture.h"
#include "PluginTestSupport.h"
#include "SoundingKit.h"

#include "engine/plumbing/KernelMessage.h"
#include "engine/plumbing/KernelProtocol.h"
#include "events/ZRKUIEventManager.h"
#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "model/ModelDialogInterface.h"
#include "model/ZRKPatternRecallInfoReader.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "model/undo/ZRKMemoryBlockAction.h"
#include "model/undo/ZRKPatternAction.h"
#include "testing/SignalAnalysis.h"
#include "interface/ParameterIds.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <functional>
#include <string>
#include <vector>

namespace Morvane::Kelto::Testing {
namespace UndoAndRenderTests {

// --- Undo ---------------------------------------------------------------------------------------

// An action of no particular kind: counts what the history does with it.
class CountingAction : public ZRKUndoableAction
{
public:
    CountingAction(juce::String name, int& performed, int& undone, int& deleted)
        : ZRKUndoableAction(nullptr), m_name(std::move(name)), m_performed(performed), m_undone(undone),
          m_deleted(deleted)
    {
    }
    ~CountingAction() override { ++m_deleted; }
    bool perform() override { return ++m_performed > 0; }
    bool undo() override { return ++m_undone > 0; }
    juce::String GetDescription() const override { return m_name; }

private:
    juce::String m_name;
    int& m_performed;
    int& m_undone;
    int& m_deleted;
};

// The controller texts the processor posted to the kernel (command 83, sub-kind 3).
struct ControllerText
{
    std::string text;
    std::vector<std::uint8_t> flags;
    int length;
};

std::vector<ControllerText> TakeControllerTexts(ZRKAudioProcessor& processor)
{
    std::vector<ControllerText> texts;
    KernelMessage message;
    while (processor.GetKernel()->Proxy().PopUiMessage(message))
    {
        if (message.GetByte(0) != 0xD3 || message.GetByte(1) != 3)
            continue;
        ControllerText t;
        t.length = message.GetByte(2) | message.GetByte(3) << 8;
        EXPECT_EQ(t.length, message.ByteCount());
        for (int k = 4; k < 8; ++k)
            t.flags.push_back(message.GetByte(k));
        for (int k = 8; k < t.length && message.GetByte(k) != 0; ++k)
            t.text += static_cast<char>(message.GetByte(k));
        texts.push_back(t);
    }
    return texts;
}

class UndoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor = std::make_unique<ZRKAudioProcessor>();
        processor->Initialise();
        TakeControllerTexts(*processor);
    }

    std::unique_ptr<CountingAction> Counting(const char* name)
    {
        return std::make_unique<CountingAction>(name, performed, undone, deleted);
    }
    std::unique_ptr<ZRKPatternAction> Trig(int step)
    {
        return std::make_unique<ZRKPatternAction>(2, 0, 0, step, 0, 1, 0,
                                                  &processor->GetChunkManager()->GetPatternInfoReader(), nullptr, 0);
    }
    std::unique_ptr<ZRKRecordAction> Pass()
    {
        return std::make_unique<ZRKRecordAction>(nullptr, recordSource.data(), recordTarget.data());
    }
    void SetRecordingDuringPlayback(bool on)
    {
        processor->SetParameter(ParamId::RecordOn, on ? 1.0f : 0.0f, ParameterChanges::kModelOnly);
        processor->SetParameter(ParamId::PlayState, on ? 1.0f : 0.0f, ParameterChanges::kModelOnly);
    }

    int performed = 0;
    int undone = 0;
    int deleted = 0;
    // The recording pass's area outlives the history that refers to it.
    std::vector<std::uint8_t> recordSource = std::vector<std::uint8_t>(kRecordingAreaBytes, 0);
    std::vector<std::uint8_t> recordTarget = std::vector<std::uint8_t>(kRecordingAreaBytes, 0);
    std::unique_ptr<ZRKAudioProcessor> processor;
};

TEST_F(UndoTest, NothingToUndoOrRedoIsShownOnTheController)
{
    processor->Undo();
    processor->Redo();
    const auto texts = TakeControllerTexts(*processor);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].text, "Nothing to undo");
    EXPECT_EQ(texts[1].text, "Nothing to redo");
    for (const auto& t : texts)
    {
        EXPECT_EQ(t.flags, (std::vector<std::uint8_t> { 1, 0, 0, 0 }));
        // The text padded to whole words after the header and the flags.
        EXPECT_EQ(t.length, 8 + 16);
    }
}

TEST_F(UndoTest, EachActionIsATransactionThatUndoAndRedoReplay)
{
    processor->PerformUndoableAction(Counting("first"));
    processor->PerformUndoableAction(Counting("second"));
    auto& history = processor->GetUndoManager();
    EXPECT_EQ(history.getUndoDescriptions(), juce::StringArray({ "second", "first" }));
    processor->Undo();
    EXPECT_EQ(undone, 1);
    processor->Redo();
    EXPECT_EQ(performed, 3);
    processor->Undo();
    processor->Undo();
    EXPECT_EQ(undone, 3);
    EXPECT_FALSE(history.canUndo());
    EXPECT_TRUE(TakeControllerTexts(*processor).empty());
    processor->Undo();
    ASSERT_EQ(TakeControllerTexts(*processor).size(), 1u);
}

// The controller's function buttons, end to end: the press posts the kernel's event, the
// block hands it on, the dispatcher acts on the message thread.
TEST_F(UndoTest, FunctionButtonsUndoRedoAndSaveThroughTheKernelsEvents)
{
    // The browser selects the launch project, as the host's instance does.
    processor->RestoreFilterState();
    ASSERT_NE(processor->GetFilterManager(0)->GetCurrentPreset(), nullptr);
    processor->prepareToPlay(44100.0, 512);
    // The project's transfer is through before the buttons are pressed.
    auto* manager = processor->GetUIEventManager();
    juce::MidiBuffer none;
    for (int i = 0; i < 600 && (i < 20 || manager->IsBusy() || manager->GetWaitStage() != 0); ++i)
    {
        RunBlock(*processor, 512, none, 0.0f);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    }
    // A user's project: saved as it is (a factory one is first copied into the user library).
    ZRKPreset project(nullptr, juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("Mine.dat"),
                      "ZRKProject");
    project.SetName("Mine");
    project.SetAttribute(MorvanePreset::kFactUser, MorvanePreset::kUser, false);
    ZRKPresetFilterManager& browser = *processor->GetFilterManager(0);
    MorvanePreset* const launch = browser.GetCurrentPreset();
    browser.SetCurrentPresetPtr(&project);
    struct Restore
    {
        ZRKPresetFilterManager& browser;
        MorvanePreset* launch;
        ~Restore() { browser.SetCurrentPresetPtr(launch); }
    } restore { browser, launch };
    std::vector<juce::String> saves;
    manager->SetPresetSaver([&saves](MorvanePreset* preset, bool, bool) {
        saves.push_back(preset != nullptr ? preset->GetName() : juce::String("null"));
        return true;
    });
    processor->PerformUndoableAction(Counting("first"));
    constexpr int kFunctionMode = 1;
    processor->SetParameter(ParamId::PadMode, static_cast<float>(kFunctionMode), ParameterChanges::kModelOnly);
    auto press = [this](int button, const std::function<bool()>& done) {
        processor->HandleControlEvent(ParamId::StepButtons, 0x90, 0, static_cast<std::uint8_t>(button), 0, 0, 4);
        juce::MidiBuffer noMidi;
        RunBlock(*processor, 512, noMidi, 0.0f);
        const auto until = juce::Time::getMillisecondCounter() + 5000;
        while (!done() && juce::Time::getMillisecondCounter() < until)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        return done();
    };
    EXPECT_TRUE(press(10, [this] { return undone == 1; }));
    EXPECT_TRUE(press(9, [this] { return performed == 2; }));
    // Nothing left to redo: the same path ends in the controller display's text (83/3).
    TakeControllerTexts(*processor);
    std::vector<ControllerText> texts;
    EXPECT_TRUE(press(9, [&] {
        for (auto& t : TakeControllerTexts(*processor))
            texts.push_back(t);
        return !texts.empty();
    }));
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "Nothing to redo");
    EXPECT_EQ(performed, 2);

    // Saving asks for 3855 at 1; the project the browser shows goes to the saver.
    EXPECT_FALSE(press(8, [&saves] { return !saves.empty(); }));
    processor->SetParameter(ParamId::SaveAllowed, 1.0f, ParameterChanges::kModelOnly);
    ASSERT_TRUE(press(8, [&saves] { return !saves.empty(); }));
    EXPECT_EQ(saves, std::vector<juce::String> { "Mine" });
}

TEST_F(UndoTest, WhileRecordingPatternEditsJoinThePassAndOtherActionsAreDropped)
{
    auto& history = processor->GetUndoManager();
    processor->PerformUndoableAction(Counting("before"));
    SetRecordingDuringPlayback(true);
    processor->PerformUndoableAction(Pass());
    processor->PerformUndoableAction(Trig(0));
    processor->PerformUndoableAction(Trig(4));
    processor->PerformUndoableAction(Counting("dropped"));
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(performed, 1);
    EXPECT_EQ(history.getNumActionsInCurrentTransaction(), 3);
    EXPECT_EQ(history.getUndoDescriptions().size(), 2);

    // A second pass opens a transaction of its own.
    processor->PerformUndoableAction(Pass());
    EXPECT_EQ(history.getNumActionsInCurrentTransaction(), 1);
    EXPECT_EQ(history.getUndoDescriptions().size(), 3);

    // Recording only while playing: paused, a pattern edit is a transaction again.
    processor->SetParameter(ParamId::PlayState, 2.0f, ParameterChanges::kModelOnly);
    processor->PerformUndoableAction(Trig(8));
    processor->PerformUndoableAction(Counting("after"));
    EXPECT_EQ(history.getUndoDescriptions().size(), 5);
    EXPECT_EQ(history.getUndoDescriptions()[0], "after");
}

// The changes the kernel's events start for the parameter, as the dispatcher reads them.
std::vector<ChangeEvent> TakeChangeStarts(ZRKAudioProcessor& processor, int id)
{
    std::vector<ChangeEvent> starts;
    KernelMessage message;
    while (processor.GetKernel()->Proxy().PopKernelEvent(message))
    {
        const KernelEventView view(message);
        if (view.Code() != ToByte(KernelEventCode::Short) || view.ShortKind() != ToByte(KernelShortEvent::ChangeStarted))
            continue;
        const ChangeEvent change = DecodeChangeEvent(view);
        if (change.id == id)
            starts.push_back(change);
    }
    return starts;
}

// The editor stores its edit before the kernel takes it: the change the edit starts still
// begins at the value the editor replaced (undo puts that back), and what an edit hands over
// for a change already under way never becomes the start of a later one.
TEST_F(UndoTest, AnEditorEditsChangeBeginsAtTheValueTheEditorReplaced)
{
    processor->prepareToPlay(44100.0, 512);
    // The test reads the kernel's events itself.
    processor->StopKernelEventDispatch();
    ZRKUIEventManager& manager = *processor->GetUIEventManager();
    constexpr ParameterSetFlags kEdit { .postToEngine = true, .updateModel = true, .notifyHost = true,
                                        .notifyEditor = true, .trackUndo = true };
    juce::MidiBuffer none;
    const auto block = [&] { RunBlock(*processor, 512, none, 0.0f); };

    struct Case
    {
        const char* name;
        ParamId id;
        // The edits, a kernel block after each group.
        std::vector<std::vector<float>> blocks;
    };
    const Case cases[] = {
        { "a click", ParamId::MixerInstTrack1Mute, { { 1.0f } } },
        { "a drag the kernel takes in one block", ParamId::MixerInstTrack1Volume1, { { 0.5f, 0.6f, 0.7f } } },
        { "a drag over blocks", ParamId::MixerInstTrack1Volume1 + 1, { { 0.5f }, { 0.6f }, { 0.7f } } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const float before = processor->GetParameter(c.id);
        ASSERT_NE(before, c.blocks.front().front());
        std::vector<ChangeEvent> starts;
        for (const auto& edits : c.blocks)
        {
            for (float value : edits)
                manager.SetParameter(c.id, value, kEdit);
            block();
            for (const ChangeEvent& start : TakeChangeStarts(*processor, c.id))
                starts.push_back(start);
        }
        ASSERT_EQ(starts.size(), 1u) << "one change";
        EXPECT_EQ(starts[0].value, before);
        EXPECT_EQ(starts[0].endMark, c.blocks.front().front());
        EXPECT_TRUE(starts[0].gesture);

        // The kernel settles the change; the next one, made inside the plug-in, begins at
        // the value the edits left.
        const float last = c.blocks.back().back();
        manager.PostCoalescedParameter(c.id, last);
        block();
        processor->SetParameter(c.id, 0.25f, ParameterChanges::kStandardChangeWithHost);
        block();
        starts = TakeChangeStarts(*processor, c.id);
        ASSERT_EQ(starts.size(), 1u) << "the settled change ended";
        EXPECT_EQ(starts[0].value, last);
    }
}

// --- WAV render ---------------------------------------------------------------------------------

// A writer that fails from its n-th write on.
class FailingWriter : public juce::AudioFormatWriter
{
public:
    explicit FailingWriter(int failAt) : juce::AudioFormatWriter(nullptr, "failing", 44100.0, 2, 16), m_failAt(failAt) {}
    bool write(const int**, int) override { return ++m_writes < m_failAt; }

private:
    int m_failAt;
    int m_writes = 0;
};

// Writers whose writes hang until the test lets them go, as on a file system that stopped
// answering.
struct HangingWrites
{
    std::atomic<bool> entered { false };
    std::atomic<bool> released { false };
};

class HangingWriter : public juce::AudioFormatWriter
{
public:
    explicit HangingWriter(std::shared_ptr<HangingWrites> state)
        : juce::AudioFormatWriter(nullptr, "hanging", 44100.0, 2, 16), m_state(std::move(state))
    {
    }
    bool write(const int**, int) override
    {
        m_state->entered = true;
        while (!m_state->released)
            juce::Thread::sleep(1);
        return true;
    }

private:
    std::shared_ptr<HangingWrites> m_state;
};

class RecordingDialogs : public ModelDialogInterface
{
public:
    void ShowAlertMessage(AlertIcon, const juce::String& title, const juce::String& message) override
    {
        alerts.push_back(title + "|" + message);
    }
    std::vector<juce::String> alerts;
};

// The processor with the tone kernel; records the progress it reports and can fail its
// writer or cancel itself once the progress passes a mark.
class RenderingProcessor : public ZRKAudioProcessor
{
public:
    std::unique_ptr<PluginSoftwareKernel> CreateKernel() override { return std::make_unique<ToneKernel>(); }
    ToneKernel& Tone() { return *static_cast<ToneKernel*>(GetKernel()); }

    void SetParameter(Kelto::ParamId id, float value, ParameterChangeFlags flags) override
    {
        if (id == ParamId::ExportProgress)
        {
            progress.push_back(value);
            if (cancelAt > 0.0f && value >= cancelAt)
                if (auto* thread = juce::Thread::getCurrentThread())
                    thread->signalThreadShouldExit();
        }
        ZRKAudioProcessor::SetParameter(id, value, flags);
    }

    std::unique_ptr<WavExportFile> CreateWavWriter(const juce::String& path) override
    {
        if (failWritesAt > 0)
            return WavExportFile::CreateWithWriter(juce::File(path), std::make_unique<FailingWriter>(failWritesAt));
        if (hangingWrites != nullptr)
            return WavExportFile::CreateWithWriter(juce::File(path), std::make_unique<HangingWriter>(hangingWrites));
        return ZRKAudioProcessor::CreateWavWriter(path);
    }

    std::vector<float> progress;
    float cancelAt = 0.0f;
    int failWritesAt = 0;
    std::shared_ptr<HangingWrites> hangingWrites;
};

struct WavContents
{
    bool opened = false;
    int channels = 0;
    int bits = 0;
    double rate = 0.0;
    juce::int64 frames = 0;
    juce::AudioBuffer<float> audio;
};

WavContents ReadWav(const juce::File& file)
{
    WavContents contents;
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader(format.createReaderFor(new juce::FileInputStream(file), true));
    if (reader == nullptr)
        return contents;
    contents.opened = true;
    contents.channels = static_cast<int>(reader->numChannels);
    contents.bits = static_cast<int>(reader->bitsPerSample);
    contents.rate = reader->sampleRate;
    contents.frames = reader->lengthInSamples;
    contents.audio.setSize(contents.channels, static_cast<int>(contents.frames));
    reader->read(&contents.audio, 0, static_cast<int>(contents.frames), 0, true, true);
    return contents;
}

class RenderTest : public ::testing::Test
{
protected:
    void SetUp() override { folder = GetTestRoot().getChildFile("renders").getNonexistentChildFile("case", ""); }
    void TearDown() override { folder.deleteRecursively(); }

    void Make(double rate = 44100.0)
    {
        processor = std::make_unique<RenderingProcessor>();
        processor->Initialise();
        processor->prepareToPlay(rate, 512);
        processor->Tone().parameters = processor->GetParameterHandler();
        processor->SetDialogs(&dialogs);
        processor->SetParameter(ParamId::AlertsEnabled, 1.0f, ParameterChanges::kEditorOnly);
        // A 16-step pattern at four steps per beat, 120 bpm: two seconds.
        auto& patterns = processor->GetChunkManager()->GetPatternInfoReader();
        patterns.SetPatternLength(0, 0, 16);
        patterns.SetPatternResolution(0, 0, 5);
        processor->GetProductKernel()->SetTempo(120.0f);
    }

    juce::File Target(const char* name)
    {
        folder.createDirectory();
        return folder.getChildFile(name);
    }

    juce::File folder;
    RecordingDialogs dialogs;
    std::unique_ptr<RenderingProcessor> processor;
};

constexpr ZRKAudioProcessor::ExportOptions kPatternOnly { .preRoll = false, .tail = false };

TEST_F(RenderTest, APatternBecomesAStereoSixteenBitFileOfExactlyItsLength)
{
    for (const float rate : Morvane::Testing::kTestRates)
    {
        Make(rate);
        const juce::File target = Target("pattern.wav");
        processor->ExportAudio(target.getFullPathName(), 0, 0, kPatternOnly);

        const WavContents wav = ReadWav(target);
        ASSERT_TRUE(wav.opened) << rate;
        EXPECT_EQ(wav.channels, 2);
        EXPECT_EQ(wav.bits, 16);
        EXPECT_EQ(wav.rate, rate);
        EXPECT_EQ(wav.frames, static_cast<juce::int64>(2 * rate)) << rate;
        // Sounding from the first frame to the last, on both channels.
        for (int c = 0; c < 2; ++c)
        {
            EXPECT_NEAR(wav.audio.getSample(c, 0), ToneKernel::kLevel, 1e-3) << rate;
            EXPECT_NEAR(wav.audio.getSample(c, wav.audio.getNumSamples() - 1), ToneKernel::kLevel, 1e-3) << rate;
            EXPECT_NEAR(wav.audio.getRMSLevel(c, 0, wav.audio.getNumSamples()), ToneKernel::kLevel, 1e-3) << rate;
        }
        ASSERT_FALSE(processor->progress.empty());
        EXPECT_EQ(processor->progress.front(), 0.0f);
        EXPECT_EQ(processor->progress.back(), 1.0f);
        EXPECT_TRUE(std::is_sorted(processor->progress.begin(), processor->progress.end()));
        EXPECT_FALSE(processor->isSuspended());
        EXPECT_FALSE(processor->IsExporting());
        EXPECT_TRUE(dialogs.alerts.empty());
        // Only the file itself is left in its folder.
        EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFiles | juce::File::ignoreHiddenFiles), 1);
        EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFiles), 1);
        processor.reset();
        folder.deleteRecursively();
    }
}

TEST_F(RenderTest, PreRollIsRenderedButNotWrittenAndTheTailRingsOutInWholeBlocks)
{
    Make();
    processor->Tone().ring = 22050;   // half a second after the pattern stops
    processor->SetParameter(ParamId::TailOn, 1.0f, ParameterChanges::kModelOnly);
    const juce::File target = Target("tail.wav");
    processor->ExportAudio(target.getFullPathName(), 0, 0, {});

    const WavContents wav = ReadWav(target);
    ASSERT_TRUE(wav.opened);
    // 88,200 pattern frames, then the tail up to the first silent block: 690 blocks of 32.
    EXPECT_EQ(wav.frames, 88200 + 690 * 32);
    EXPECT_NEAR(wav.audio.getSample(0, 0), ToneKernel::kLevel, 1e-3);
    EXPECT_NEAR(wav.audio.getSample(0, 88200 + 22049), ToneKernel::kLevel, 1e-3);
    EXPECT_EQ(wav.audio.getSample(0, 88200 + 22050), 0.0f);
    // The pre-roll (96,000 samples) and the pattern and the silent block that ended the tail.
    EXPECT_EQ(processor->Tone().renderedBlocks.load(), 3000 + 2757 + 691);

    // Progress: up to 0.5 over the pre-roll, to 0.8 over the pattern, in steps above 0.02.
    const auto& p = processor->progress;
    ASSERT_GT(p.size(), 20u);
    EXPECT_LT(p.size(), 60u);
    EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
    const auto half = std::find(p.begin(), p.end(), 0.5f);
    ASSERT_NE(half, p.end());
    EXPECT_GT(*std::prev(half), 0.45f);
    EXPECT_GT(p[p.size() - 2], 0.75f);
    EXPECT_LT(p[p.size() - 2], 0.99f);
    EXPECT_EQ(p.back(), 1.0f);

    // Without 3025 on, the tail adds nothing.
    processor->SetParameter(ParamId::TailOn, 0.0f, ParameterChanges::kModelOnly);
    processor->ExportAudio(target.getFullPathName(), 0, 0, { .preRoll = false, .tail = true });
    EXPECT_EQ(ReadWav(target).frames, 88200);
}

TEST_F(RenderTest, TheParametersItChangesGetTheirOldValuesBack)
{
    Make();
    const std::vector<std::pair<ParamId, float>> before { { ParamId::Quantise, 0.0f },
                                                      { ParamId::Bank, 1.0f },
                                                      { ParamId::Pattern, 5.0f },
                                                      { ParamId::PlayState, 2.0f } };
    for (const auto& [id, value] : before)
        processor->SetParameter(id, value, ParameterChanges::kModelOnly);
    processor->ExportAudio(Target("restore.wav").getFullPathName(), 0, 0, kPatternOnly);
    for (const auto& [id, value] : before)
        EXPECT_EQ(processor->GetParameter(id), value) << id;
    EXPECT_FALSE(processor->GetProductKernel()->IsExportMode());

    // A pattern of -1 writes an empty file and changes nothing either.
    processor->ExportAudio(Target("empty.wav").getFullPathName(), 0, -1, kPatternOnly);
    EXPECT_EQ(ReadWav(Target("empty.wav")).frames, 0);
    for (const auto& [id, value] : before)
        EXPECT_EQ(processor->GetParameter(id), value) << id;
}

TEST_F(RenderTest, ACancelledRenderLeavesTheOldFileAndEndsAtMinusOne)
{
    Make();
    const juce::File target = Target("kept.wav");
    ASSERT_TRUE(target.replaceWithText("the old file"));
    processor->cancelAt = 0.6f;
    processor->SetParameter(ParamId::PlayState, 2.0f, ParameterChanges::kModelOnly);
    {
        ZRKAudioExporter exporter(*processor, target, 0, 0);
        exporter.startThread();
        ASSERT_TRUE(exporter.waitForThreadToExit(60000));
    }
    EXPECT_EQ(target.loadFileAsString(), "the old file");
    EXPECT_EQ(processor->progress.back(), -1.0f);
    // Stopped within a block of the request: well before the pattern's end.
    EXPECT_LT(processor->Tone().renderedBlocks.load(), 3000 + 2757);
    EXPECT_EQ(processor->GetParameter(ParamId::PlayState), 2.0f);
    EXPECT_FALSE(processor->isSuspended());
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFiles), 1);
    EXPECT_TRUE(dialogs.alerts.empty());
}

TEST_F(RenderTest, AFailedWriteLeavesTheOldFileAndSaysSo)
{
    Make();
    const juce::File target = Target("failing.wav");
    ASSERT_TRUE(target.replaceWithText("the old file"));
    processor->failWritesAt = 100;
    processor->ExportAudio(target.getFullPathName(), 0, 0, kPatternOnly);
    EXPECT_EQ(target.loadFileAsString(), "the old file");
    EXPECT_EQ(processor->progress.back(), -1.0f);
    EXPECT_EQ(processor->Tone().renderedBlocks.load(), 100);
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0], "Error|Can not write file:\n" + target.getFullPathName());
    EXPECT_FALSE(processor->isSuspended());
    EXPECT_FALSE(processor->IsExporting());
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFiles), 1);
}

TEST_F(RenderTest, AFileThatCannotBeCreatedIsReportedAndSuspendsNothing)
{
    Make();
    const juce::File blocker = Target("not-a-folder");
    ASSERT_TRUE(blocker.replaceWithText("x"));
    const juce::File target = blocker.getChildFile("sub").getChildFile("x.wav");
    processor->ExportAudio(target.getFullPathName(), 0, 0, kPatternOnly);
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0], "Error|Can not open file:\n" + target.getFullPathName());
    EXPECT_TRUE(processor->progress.empty());
    EXPECT_EQ(processor->Tone().renderedBlocks.load(), 0);
    EXPECT_FALSE(processor->isSuspended());

    // A folder is no file to write either; without alerts allowed nothing is shown.
    processor->SetParameter(ParamId::AlertsEnabled, 0.0f, ParameterChanges::kEditorOnly);
    processor->ExportAudio(folder.getFullPathName(), 0, 0, kPatternOnly);
    EXPECT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_TRUE(folder.isDirectory());
}

TEST_F(RenderTest, TheHostHearsNothingOfTheRenderAndPlaysOnAfterIt)
{
    Make();
    juce::MidiBuffer midi;
    RunBlock(*processor, 100, midi);   // leaves samples of the host's stream waiting
    processor->ExportAudio(Target("host.wav").getFullPathName(), 0, 0, kPatternOnly);
    // The render started with a kernel block of its own: all of the file sounds.
    const WavContents wav = ReadWav(Target("host.wav"));
    EXPECT_NEAR(wav.audio.getSample(0, 0), ToneKernel::kLevel, 1e-3);
    const int blocks = processor->Tone().renderedBlocks.load();
    RunBlock(*processor, 64, midi);
    EXPECT_EQ(processor->Tone().renderedBlocks.load(), blocks + 2);
}

// The real kit, end to end through the processor's render: pattern A1 trigs pad 1 on every
// fourth step and pad 4 on step 6 (16 steps at four per beat, 120 bpm); the file sounds
// exactly on those steps and nowhere before the first.
TEST(KitRenderTest, ThePatternsTrigsSoundOnTheirStepsInTheFile)
{
    constexpr int kPadFourStep = 6;
    const juce::MemoryBlock chunk = KitChunk([](ZRKPresetChunkManager& model) {
        auto& patterns = model.GetPatternInfoReader();
        patterns.SetPatternLength(0, 0, 16);
        patterns.SetPatternResolution(0, 0, 5);
        for (int step = 0; step < 16; step += 4)
            patterns.SetStepTrigAndPosition(0, 0, step, 0, 100, 128);
        patterns.SetStepTrigAndPosition(0, 0, kPadFourStep, 3, 100, 128);
    });
    ASSERT_FALSE(chunk.isEmpty());
    const juce::File folder = GetTestRoot().getChildFile("renders").getNonexistentChildFile("kit", "");
    ASSERT_TRUE(folder.createDirectory());
    for (const float rate : Morvane::Testing::kTestRates)
    {
        auto processor = MakeKitProcessor(rate);
        std::string why;
        ASSERT_TRUE(RestoreKit(*processor, chunk, &why)) << rate << ": " << why;
        processor->GetProductKernel()->SetTempo(120.0f);
        const juce::File target = folder.getChildFile("kit.wav");
        processor->ExportAudio(target.getFullPathName(), 0, 0, kPatternOnly);

        const WavContents wav = ReadWav(target);
        ASSERT_TRUE(wav.opened) << rate;
        ASSERT_EQ(wav.frames, static_cast<juce::int64>(2 * rate)) << rate;
        const int step = static_cast<int>(rate / 8.0f);
        for (int c = 0; c < 2; ++c)
        {
            const float* x = wav.audio.getReadPointer(c);
            const std::vector<float> channel(x, x + wav.audio.getNumSamples());
            // 16-bit samples: one step of the format is about 3e-5.
            const std::vector<int> onsets = Morvane::Testing::Onsets(channel, 1e-3f, step / 4);
            const std::vector<int> steps { 0, 4, kPadFourStep, 8, 12 };
            ASSERT_EQ(onsets.size(), steps.size()) << rate << " channel " << c;
            for (std::size_t i = 0; i < steps.size(); ++i)
                EXPECT_NEAR(onsets[i], steps[i] * step, 64) << rate << " onset " << i;
        }
        processor.reset();
        target.deleteFile();
    }
    folder.deleteRecursively();
}


// A render that hangs in a write and ignores the cancel: the processor goes after the
// exporter's bound, and the render, once the write returns, touches nothing of it.
TEST_F(RenderTest, ARenderHangingInAWriteLetsTheProcessorGoWithinTheBoundAndNeverReachesItAgain)
{
    Make();
    Morvane::Testing::LogCapture log({ "internal" }, kLogWarning);
    const auto writes = std::make_shared<HangingWrites>();
    processor->hangingWrites = writes;
    const juce::File target = Target("hung.wav");
    ASSERT_TRUE(processor->GetUIEventManager()->StartAudioExporter(target, 0, 0));
    const auto until = juce::Time::getMillisecondCounter() + 60000;
    while (!writes->entered && juce::Time::getMillisecondCounter() < until)
        juce::Thread::sleep(1);
    ASSERT_TRUE(writes->entered);

    const auto started = std::chrono::steady_clock::now();
    processor.reset();
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, std::chrono::milliseconds(ZRKAudioExporter::kStopWaitMilliseconds));
    // The rest of the teardown is slack: under the sanitizers it takes a while of its own.
    EXPECT_LT(waited, std::chrono::milliseconds(ZRKAudioExporter::kStopWaitMilliseconds + 5000));
    EXPECT_NE(log.LineWith("The WAV render did not stop within 1000 ms: left to end by itself"), "");
    EXPECT_EQ(log.LineWith("did not leave the processor"), "");

    writes->released = true;
    const auto ended = juce::Time::getMillisecondCounter() + 60000;
    while (ZRKAudioExporter::CountAbandonedRenders() > 0 && juce::Time::getMillisecondCounter() < ended)
        juce::Thread::sleep(1);
    ASSERT_EQ(ZRKAudioExporter::CountAbandonedRenders(), 0);
    // The render's own file went with it; the target was never written.
    EXPECT_FALSE(target.exists());
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFiles), 0);
}

} // namespace UndoAndRenderTests
} // namespace Morvane::Kelto::Testing
