// The library tab of the product editor on the real processor (factory library installed, the
// demo loaded), used with the mouse: an instrument double-clicked on "INSTR." plays on pad 1
// and leaves the undo history as it was; one only selected plays there until another tab is
// chosen, which puts pad 1's own back; a double-click on "KIT" loads only the kit (the demo
// stays the current project) and on "PROJECT" the whole project. On "DISK" at 48 kHz, a WAV
// file's preview plays its first channel on the preview pair, exactly, from memory.

#include "EditorOnProcessor.h"

#include "content/FactoryLibrary.h"
#include "editor/views/library/BrowserPanel.h"
#include "editor/views/library/PresetBrowser.h"
#include "editor/views/library/SampleBrowser.h"
#include "interface/ParameterIds.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "testing/AllocationWatch.h"
#include "testing/TestEnvironment.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/ScriptedModalRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace Morvane::Kelto::Testing {
namespace LibraryEndToEndTests {

constexpr int kLibraryPage = 6;
constexpr int kPages = 8;

ZRKBrowserPanel* FindBrowserPanel(juce::Component& component)
{
    if (auto* panel = dynamic_cast<ZRKBrowserPanel*>(&component))
        return panel;
    for (auto* child : component.getChildren())
        if (auto* found = FindBrowserPanel(*child))
            return found;
    return nullptr;
}

// How far one render is from another, as a share of the first's energy (0: the same sound).
double Distance(const std::vector<float>& from, const std::vector<float>& to)
{
    double difference = 0.0;
    double energy = 0.0;
    for (std::size_t i = 0; i < std::min(from.size(), to.size()); ++i)
    {
        difference += double(from[i] - to[i]) * (from[i] - to[i]);
        energy += double(from[i]) * from[i];
    }
    return energy > 0.0 ? difference / energy : (difference > 0.0 ? 1.0 : 0.0);
}

class LibraryEndToEnd : public EditorOnProcessorTest
{
protected:
    void SetUp() override
    {
        EditorOnProcessorTest::SetUp();
        if (HasFatalFailure())
            return;
        // No controller is looked for as the editor opens (its pop-up would take the mouse).
        m_processor->GetUIEventManager()->SetParameter(ParamId::ShowStartScreen, 0.0f, {});
        ASSERT_TRUE(RunUntil([&] { return m_processor->GetParameter(ParamId::ShowStartScreen) == 0.0f; }));
        m_editor.reset(m_processor->createEditorIfNeeded());
        ASSERT_NE(m_editor, nullptr);
        m_editor->setVisible(true);
        dynamic_cast<TQGuiInterface&>(*m_editor)
            .SetParameterValue(ParamId::SelectedPanel, static_cast<float>(kLibraryPage) / (kPages - 1),
                               TQGuiInterface::kUserEdit);
        ASSERT_TRUE(RunUntil([&] {
            m_panel = FindBrowserPanel(*m_editor);
            return m_panel != nullptr && m_panel->IsShown();
        }));
        m_mouse = std::make_unique<Morvane::Testing::MouseDriver>(*m_editor);
    }

    void TearDown() override
    {
        m_mouse.reset();
        m_editor.reset();
        EditorOnProcessorTest::TearDown();
    }

    juce::Point<int> CentreOf(juce::Component& component, juce::Rectangle<int> area)
    {
        return m_editor->getLocalArea(&component, area).getCentre();
    }

    void ChooseTab(int tab)
    {
        ZRKBrowserButton& button = m_panel->GetSelector().GetButton(tab);
        m_mouse->Click(CentreOf(button, button.getLocalBounds()));
        ASSERT_TRUE(RunUntil([&] { return m_panel->GetTab() == tab; })) << "tab " << tab;
    }

    ZRKProjectPresetBrowserList& ListOfTab(int tab)
    {
        return tab == ZRKBrowserPanel::kInstrumentTab ? m_panel->GetInstrumentBrowser().GetList()
                                                      : m_panel->GetProjectBrowser().GetList();
    }

    // A click on the named row of the current tab's list (a second click in time makes it a
    // double-click).
    void ClickRow(const juce::String& name, bool twice)
    {
        ZRKProjectPresetBrowserList& list = ListOfTab(m_panel->GetTab());
        const int row = list.GetNames().indexOf(name);
        ASSERT_GE(row, 0) << name << " is not listed: " << list.GetNames().joinIntoString(", ");
        juce::ListBox& box = list.GetListBox();
        box.scrollToEnsureRowIsOnscreen(row);
        const juce::Point<int> at = CentreOf(box, box.getRowPosition(row, true));
        m_mouse->Click(at);
        if (twice)
        {
            juce::Component* under = m_mouse->UnderMouse();
            ASSERT_NE(under, nullptr);
            under->mouseDoubleClick(m_mouse->MakeEvent(*under, at, juce::ModifierKeys::leftButtonModifier));
        }
    }

    // Pad 1 hit twice: the second hit's render (the first after a load may still differ,
    // as the kit's voices settle).
    std::vector<float> SteadyPadOneRender()
    {
        PadOneRender();
        return PadOneRender();
    }

    // The message thread and the kernel run until a load is through.
    void Settle()
    {
        ASSERT_TRUE(RunUntil([&] { return m_processor->GetUIEventManager()->IsBusy(); }) ||
                    AllKitPartsReady(*m_processor));
        std::string why;
        ASSERT_TRUE(SettleKit(*m_processor, &why)) << why;
    }

    std::unique_ptr<juce::AudioProcessorEditor> m_editor;
    ZRKBrowserPanel* m_panel = nullptr;
    std::unique_ptr<Morvane::Testing::MouseDriver> m_mouse;
    Morvane::Testing::ScriptedModalRunner m_runner;
};

// Instruments of the factory library other than the demo's pad 1 (which the type filter
// lists first: the list starts selected on its first row, so a click on it changes nothing).
constexpr const char* kOtherKick = "Analog Kick (Modelled Kit)";
constexpr const char* kPreviewedKick = "Sub Kick (Generated Kit)";

TEST_F(LibraryEndToEnd, AnInstrumentDoubleClickedLoadsIntoPadOneWithoutAnUndoEntry)
{
    ChooseTab(ZRKBrowserPanel::kInstrumentTab);
    const std::vector<float> before = SteadyPadOneRender();
    ASSERT_GT(Morvane::Testing::Rms(before), 1e-3) << "pad 1 of the demo sounds";
    juce::UndoManager& undo = m_processor->GetUndoManager();
    const juce::StringArray history = undo.getUndoDescriptions();

    ClickRow(kOtherKick, true);
    Settle();
    const std::vector<float> after = SteadyPadOneRender();
    EXPECT_GT(Distance(before, after), 0.1) << "pad 1 plays the loaded instrument";
    EXPECT_GT(Morvane::Testing::Rms(after), 1e-3);
    EXPECT_EQ(undo.getUndoDescriptions(), history) << "a plain instrument load is no undo entry";

    // Loaded, it stays when another tab is chosen (nothing previewed to put back).
    ChooseTab(ZRKBrowserPanel::kKitTab);
    Settle();
    EXPECT_LT(Distance(after, SteadyPadOneRender()), 1e-3);
}

TEST_F(LibraryEndToEnd, APreviewPlaysOnPadOneUntilAnotherTabPutsItsOwnInstrumentBack)
{
    ChooseTab(ZRKBrowserPanel::kInstrumentTab);
    const std::vector<float> own = SteadyPadOneRender();
    ASSERT_LT(Distance(own, SteadyPadOneRender()), 1e-3) << "pad 1 renders the same each time";

    ClickRow(kPreviewedKick, false);
    // The preview starts 500 ms after the selection and loads like any instrument.
    bool previewed = false;
    for (int i = 0; i < 30 && !previewed; ++i)
    {
        for (int b = 0; b < 20; ++b)
        {
            RenderSilentKitBlock(*m_processor);
            juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        }
        Settle();
        previewed = Distance(own, SteadyPadOneRender()) > 0.1;
    }
    EXPECT_TRUE(previewed) << "pad 1 plays the previewed instrument";

    ChooseTab(ZRKBrowserPanel::kDiskTab);
    ASSERT_TRUE(RunUntil([&] { return !m_panel->IsRestoring() && !m_panel->IsInstrumentPreviewRunning(); }));
    Settle();
    EXPECT_LT(Distance(own, SteadyPadOneRender()), 1e-3) << "pad 1's own instrument is back";
}

TEST_F(LibraryEndToEnd, KitLoadsOnlyTheKitAndProjectLoadsTheWholeProject)
{
    const auto currentProject = [&] {
        MorvanePreset* current = m_processor->GetUIEventManager()->GetProjectFilterManager()->GetCurrentPreset();
        return current != nullptr ? current->GetName() : juce::String();
    };
    ASSERT_EQ(currentProject(), Content::kDemoName);
    const std::vector<float> demo = SteadyPadOneRender();

    // The kit-only job: the kit's instruments in the demo project.
    ChooseTab(ZRKBrowserPanel::kKitTab);
    ClickRow(Content::kModelKitName, true);
    Settle();
    EXPECT_GT(Distance(demo, SteadyPadOneRender()), 0.1) << "pad 1 plays the kit's instrument";
    EXPECT_EQ(currentProject(), Content::kDemoName) << "a kit leaves the project";

    // The whole-project job: the project becomes the current one.
    ChooseTab(ZRKBrowserPanel::kProjectTab);
    ClickRow(Content::kSampleKitName, true);
    Settle();
    EXPECT_EQ(currentProject(), Content::kSampleKitName) << "a project load makes it the current project";
    EXPECT_TRUE(m_runner.Unanswered().empty()) << "no question was left unanswered";
}

// The project's tempo, as it was saved (the demo's is another).
float SampleKitTempo()
{
    const auto& presets = Content::GetFactoryPresets();
    const auto loaded = std::find_if(presets.begin(), presets.end(),
                                     [](const Content::FactoryPreset& p) { return p.name == Content::kSampleKitName; });
    return loaded != presets.end() ? static_cast<float>(loaded->tempo) : 0.0f;
}

// Without a play head (as here) host sync has no tempo to follow: the loaded project's stays.
TEST_F(LibraryEndToEnd, AProjectLoadKeepsItsTempoWithoutAPlayHead)
{
    const float tempo = SampleKitTempo();
    ASSERT_NE(tempo, static_cast<float>(Content::kDemoTempo));
    ASSERT_NE(m_processor->GetParameter(ParamId::BpmSync), 0.0f);
    ChooseTab(ZRKBrowserPanel::kProjectTab);
    ClickRow(Content::kSampleKitName, true);
    Settle();
    for (int b = 0; b < 50; ++b)
        RenderSilentKitBlock(*m_processor);
    EXPECT_NEAR(m_processor->GetParameter(ParamId::MasterTempo) * 290.0f + 10.0f, tempo, 0.01f);
}

// Host sync is on but no host supplies a tempo: the kernel plays the loaded project's.
TEST_F(LibraryEndToEnd, AProjectLoadBringsItsTempoToTheKernel)
{
    ChooseTab(ZRKBrowserPanel::kProjectTab);
    ClickRow(Content::kSampleKitName, true);
    Settle();
    const float tempo = SampleKitTempo();
    EXPECT_TRUE(RunUntil([&] { return std::fabs(m_processor->GetProductKernel()->GetTempo() - tempo) < 0.01f; }))
        << "the kernel plays at " << m_processor->GetProductKernel()->GetTempo();
}

TEST_F(LibraryEndToEnd, AKitLoadIsOneUndoEntry)
{
    juce::UndoManager& undo = m_processor->GetUndoManager();
    const int entries = undo.getUndoDescriptions().size();
    ChooseTab(ZRKBrowserPanel::kKitTab);
    ClickRow(Content::kModelKitName, true);
    Settle();
    // The job hands its undo action over when it completes, after the kernel's last answer.
    EXPECT_TRUE(RunUntil([&] { return undo.getUndoDescriptions().size() == entries + 1; }))
        << undo.getUndoDescriptions().joinIntoString(", ");
    EXPECT_EQ(undo.getUndoDescription(), "Load Kit");
}

// The sample preview's file reads, told apart by thread: the test's thread renders the
// processor and runs the message loop, so any read there is one the kernel or the message
// thread made.
struct ReadLog
{
    const std::thread::id testThread = std::this_thread::get_id();
    std::atomic<int> onTestThread { 0 };
    std::atomic<int> elsewhere { 0 };
};

class RecordingReader final : public juce::AudioFormatReader
{
public:
    RecordingReader(std::unique_ptr<juce::AudioFormatReader> reader, ReadLog& log)
        : juce::AudioFormatReader(nullptr, reader->getFormatName()), m_reader(std::move(reader)), m_log(log)
    {
        sampleRate = m_reader->sampleRate;
        bitsPerSample = m_reader->bitsPerSample;
        lengthInSamples = m_reader->lengthInSamples;
        numChannels = m_reader->numChannels;
        usesFloatingPointData = m_reader->usesFloatingPointData;
    }

    bool readSamples(int* const* destination, int channels, int offset, juce::int64 start, int frames) override
    {
        ++(std::this_thread::get_id() == m_log.testThread ? m_log.onTestThread : m_log.elsewhere);
        return m_reader->readSamples(destination, channels, offset, start, frames);
    }

private:
    std::unique_ptr<juce::AudioFormatReader> m_reader;
    ReadLog& m_log;
};

class RecordingWavFormat final : public juce::WavAudioFormat
{
public:
    explicit RecordingWavFormat(ReadLog& log) : m_log(log) {}
    juce::AudioFormatReader* createReaderFor(juce::InputStream* in, bool deleteStreamIfOpeningFails) override
    {
        std::unique_ptr<juce::AudioFormatReader> reader(juce::WavAudioFormat::createReaderFor(in, deleteStreamIfOpeningFails));
        return reader != nullptr ? new RecordingReader(std::move(reader), m_log) : nullptr;
    }

private:
    ReadLog& m_log;
};

// The sample preview of "DISK" on the processor at 48 kHz: a stereo file whose channels
// differ, listed in a folder of the test's own.
class LibrarySamplePreview : public LibraryEndToEnd
{
protected:
    // 1.5 s and a part of a block: the file ends inside a kernel block.
    static constexpr int kFrames = 72013;
    static constexpr int kKernelBlock = 32;
    static constexpr int kPreviewPair = 2;

    LibrarySamplePreview() { m_rate = 48000.0; }

    void SetUp() override
    {
        LibraryEndToEnd::SetUp();
        if (HasFatalFailure())
            return;
        juce::AudioFormatManager& formats = m_processor->GetUIEventManager()->GetAudioFormatManager();
        formats.clearFormats();
        formats.registerFormat(new RecordingWavFormat(m_reads), true);
        formats.registerFormat(new juce::AiffAudioFormat(), false);

        m_file = juce::File(juce::String((m_folder.Path() / "stereo.wav").string()));
        WriteStereoFile();
        SetValue(ParamId::SampleAutoPreviewEnabled, 1.0f);
        SetValue(ParamId::SampleInPatchPreview, 0.0f);
        SetValue(ParamId::SampleSliderValue, 0.5f);
        SetValue(ParamId::ClickOutput, 0.0f);

        ChooseTab(ZRKBrowserPanel::kDiskTab);
        ZRKFileListComponent& list = m_panel->GetSampleBrowser().GetList();
        list.SetDirectory(m_file.getParentDirectory().getFullPathName());
        ASSERT_TRUE(RunUntil([&] {
            return !list.GetContents().IsStillLoading() && list.GetContents().IndexOf(m_file) >= 0;
        }));
        m_block.setSize(ZRKAudioProcessor::kOutputChannelCount, kKitBlock);
        m_midi.ensureSize(1024);
    }

    void TearDown() override
    {
        // The host's audio thread goes on while the editor closes: the kernel gives the
        // preview back meanwhile.
        std::atomic<bool> closing { true };
        std::thread audio([&] {
            juce::AudioBuffer<float> block(ZRKAudioProcessor::kOutputChannelCount, kKitBlock);
            juce::MidiBuffer none;
            while (closing.load())
            {
                block.clear();
                m_processor->processBlock(block, none);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        m_mouse.reset();
        m_editor.reset();
        closing.store(false);
        audio.join();
        LibraryEndToEnd::TearDown();
    }

    void WriteStereoFile()
    {
        juce::AudioBuffer<float> samples(2, kFrames);
        for (int i = 0; i < kFrames; ++i)
        {
            samples.setSample(0, i, 0.3f + 0.2f * std::sin(0.061f * static_cast<float>(i)));
            samples.setSample(1, i, -0.6f + 0.1f * std::cos(0.023f * static_cast<float>(i)));
        }
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer(
                wav.createWriterFor(new juce::FileOutputStream(m_file), 48000.0, 2, 24, {}, 0));
            ASSERT_NE(writer, nullptr);
            ASSERT_TRUE(writer->writeFromAudioSampleBuffer(samples, 0, kFrames));
        }
        // The left channel as a reader decodes it, the preview's level applied.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(m_file.createInputStream().release(), true));
        ASSERT_NE(reader, nullptr);
        juce::AudioBuffer<float> decoded(2, kFrames);
        ASSERT_TRUE(reader->read(&decoded, 0, kFrames, 0, true, true));
        m_expected.resize(kFrames);
        for (int i = 0; i < kFrames; ++i)
            m_expected[static_cast<std::size_t>(i)] = decoded.getSample(0, i) * 0.5f;
        ASSERT_NE(decoded.getSample(0, 0), decoded.getSample(1, 0));
    }

    void SetValue(int id, float value)
    {
        static constexpr ParameterSetFlags kSent { .postToEngine = true, .updateModel = true, .notifyEditor = true };
        m_processor->GetUIEventManager()->SetParameter(ParamId{id}, value, kSent);
        ASSERT_TRUE(RunUntil([&] { return m_processor->GetParameter(ParamId{id}) == value; })) << id;
    }

    AudioSamplePreviewComponent& Preview() { return m_panel->GetSamplePreview(); }

    void ClickPlay()
    {
        JuceMorvaneLib::DeclarativeUI::SmartComponent* play = Preview().Find("preview_play");
        ASSERT_NE(play, nullptr);
        ASSERT_TRUE(play->isVisible() && Preview().isVisible());
        m_mouse->Click(CentreOf(*play, play->getLocalBounds()));
    }

    // One silent host block, the processor watched for allocations, locks and opens; its
    // output channels appended to `out`.
    void RenderWatched(std::vector<std::vector<float>>& out)
    {
        m_block.clear();
        // As a host's, the MIDI buffer has its room already (the processor may add to it).
        m_midi.clear();
        juce::MidiBuffer& none = m_midi;
        // Every block renders (the kernel takes the hand-over only in one); the watch counts
        // those that begin with the preview held.
        if (Preview().GetSource()->IsEngineHeld())
        {
            Morvane::Testing::AllocationWatch watch;
            m_processor->processBlock(m_block, none);
            watch.Stop();
            m_seen += watch.Seen();
        }
        else
            m_processor->processBlock(m_block, none);
        out.resize(static_cast<std::size_t>(m_block.getNumChannels()));
        for (int c = 0; c < m_block.getNumChannels(); ++c)
            out[static_cast<std::size_t>(c)].insert(out[static_cast<std::size_t>(c)].end(), m_block.getReadPointer(c),
                                                    m_block.getReadPointer(c) + kKitBlock);
    }

    // Renders, the message thread running, until the kernel took the preview and let it go
    // again (or 20 s of blocks); every output channel from the first block on.
    std::vector<std::vector<float>> PlayOut()
    {
        std::vector<std::vector<float>> out;
        bool held = false;
        for (int b = 0; b < 2000; ++b)
        {
            RenderWatched(out);
            juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
            const bool nowHeld = Preview().GetSource()->IsEngineHeld();
            if (held && !nowHeld)
                break;
            held = held || nowHeld;
        }
        EXPECT_TRUE(held) << "the kernel took the preview";
        EXPECT_FALSE(Preview().GetSource()->IsEngineHeld()) << "and let it go";
        for (int b = 0; b < 4; ++b)
            RenderWatched(out);
        return out;
    }

    // Expects the preview on the pair's two channels, sample for sample from a kernel block's
    // start to the file's end, then silence; every other channel silent.
    void ExpectPreviewOn(const std::vector<std::vector<float>>& out, int pair)
    {
        const std::vector<float>& left = out[static_cast<std::size_t>(2 * pair)];
        const auto first = std::find_if(left.begin(), left.end(), [](float v) { return v != 0.0f; });
        ASSERT_NE(first, left.end()) << "the preview sounds on pair " << pair;
        const auto start = static_cast<std::size_t>(first - left.begin());
        EXPECT_EQ(start % kKernelBlock, 0u) << "it starts with a kernel block";
        ASSERT_GE(left.size(), start + kFrames + kKernelBlock) << "rendered past the file's end";
        for (std::size_t c = 0; c < out.size(); ++c)
        {
            const bool onPair = c == static_cast<std::size_t>(2 * pair) || c == static_cast<std::size_t>(2 * pair + 1);
            int wrong = 0;
            std::size_t firstWrong = 0;
            for (std::size_t i = 0; i < out[c].size(); ++i)
            {
                const bool inFile = i >= start && i < start + kFrames;
                const float expected = onPair && inFile ? m_expected[i - start] : 0.0f;
                if (out[c][i] != expected && wrong++ == 0)
                    firstWrong = i;
            }
            EXPECT_EQ(wrong, 0) << "channel " << c << ", first at frame " << firstWrong << " (preview from " << start
                                << "): " << out[c][firstWrong];
        }
    }

    Morvane::Testing::ScopedTempFolder m_folder { "kelto-preview" };
    juce::File m_file;
    std::vector<float> m_expected;
    ReadLog m_reads;
    juce::AudioBuffer<float> m_block;
    juce::MidiBuffer m_midi;
    Morvane::Testing::WatchCounts m_seen;
};

TEST_F(LibrarySamplePreview, PlaysTheFirstChannelExactlyOnThePreviewPairFromMemoryAndStopsOnASecondClick)
{
    // Chosen by a click, the file plays by itself (ParamId::SampleAutoPreviewEnabled): on the main pair at
// ParamId::ClickOutput = 0.
    ZRKFileListComponent& list = m_panel->GetSampleBrowser().GetList();
    juce::ListBox& box = list.GetList();
    const int row = list.GetContents().IndexOf(m_file);
    m_mouse->Click(CentreOf(box, box.getRowPosition(row, true)));
    m_seen = {};
    const auto mainPair = PlayOut();
    ExpectPreviewOn(mainPair, 0);
    EXPECT_EQ(m_seen.Total(), 0) << "rendering with the preview: " << m_seen;
    EXPECT_GT(m_reads.elsewhere.load(), 0) << "the loader read the file";
    EXPECT_EQ(m_reads.onTestThread.load(), 0) << "no read on the rendering (and message) thread";

    // ParamId::ClickOutput = 2: channels 4 and 5.
    SetValue(ParamId::ClickOutput, 2.0f);
    ClickPlay();
    ExpectPreviewOn(PlayOut(), kPreviewPair);

    // At level 0 it plays unheard.
    SetValue(ParamId::SampleSliderValue, 0.0f);
    ClickPlay();
    for (const std::vector<float>& channel : PlayOut())
        EXPECT_EQ(Morvane::Testing::Rms(channel), 0.0);
    EXPECT_EQ(m_reads.onTestThread.load(), 0);

    // A second click while it plays stops it 50 ms later, before the file's end.
    SetValue(ParamId::SampleSliderValue, 0.5f);
    SetValue(ParamId::ClickOutput, 0.0f);
    ClickPlay();
    std::vector<std::vector<float>> out;
    ASSERT_TRUE(RunUntil([&] {
        RenderWatched(out);
        return out[0].back() != 0.0f;
    })) << "sounding";
    // The stop waits for its 50 ms timer (not measured by the clock here: JUCE's timer thread
    // may count time from before the timer started, so a wall-clock bound would be flaky).
    ClickPlay();
    EXPECT_EQ(Preview().getTimerInterval(AudioSamplePreviewComponent::kStopTimer), 50);
    out.clear();
    RenderWatched(out);
    EXPECT_NE(out[0].back(), 0.0f) << "still sounding at once";
    ASSERT_TRUE(RunUntil([&] { return !Preview().GetSource()->IsPlaying(); }));
    ASSERT_TRUE(RunUntil([&] { return !Preview().GetSource()->IsEngineHeld(); }));
    out.clear();
    RenderWatched(out);
    EXPECT_EQ(Morvane::Testing::Rms(out[0]), 0.0) << "silent";
    EXPECT_LT(Preview().GetSource()->GetNextReadPosition(), kFrames) << "stopped before the file's end";
}

} // namespace LibraryEndToEndTests
} // namespace Morvane::Kelto::Testing
