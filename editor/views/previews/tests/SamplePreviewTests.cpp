// The sample preview: its source as the kernel pulls and lets go of it, and the preview panel
// on the product's "disk_preview.xml" over fake services with a stand-in for the kernel's
// hand-over rule (a ready source is marked and rewound, any other unmarked and dropped; a
// source played out is dropped at the next block).

#include "editor/views/previews/AudioSamplePreviewComponent.h"
#include "editor/views/previews/SamplePreviewFile.h"
#include "editor/views/previews/SamplePreviewServices.h"
#include "editor/views/previews/ZRKAudioSource.h"

#include "editor/testing/EditorFixture.h"
#include "editor/views/browser/ZRKBrowserListener.h"
#include "interface/ParameterIds.h"
#include "testing/AllocationWatch.h"
#include "ui/testing/MouseDriver.h"

#include "../../browser/tests/ViewsTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <map>
#include <sstream>

namespace Morvane::Kelto {
namespace {

// The kernel's side of the hand-over: commands queue until Process, blocks pull 32 frames.
class FakeKernel
{
public:
    void Post(SamplePreviewSource* source) { m_queue.push_back(source); }
    void Process()
    {
        while (!m_queue.empty())
        {
            SamplePreviewSource* source = m_queue.front();
            m_queue.pop_front();
            if (source != nullptr && source->IsReady())
            {
                source->SetPlaying(true);
                source->SetNextReadPosition(0);
            }
            else if (source != nullptr)
            {
                source->SetPlaying(false);
                source = nullptr;
            }
            m_held = source;
        }
    }
    // One block: the samples pulled, empty when nothing played.
    std::vector<float> Render()
    {
        Process();
        if (m_held == nullptr)
            return {};
        if (!m_held->IsReady() || m_held->GetNextReadPosition() >= m_held->GetTotalLength())
        {
            m_held->SetPlaying(false);
            m_held = nullptr;
            return {};
        }
        std::vector<float> block(32);
        m_held->GetNextBlock(block.data(), 32);
        return block;
    }
    SamplePreviewSource* Held() const { return m_held; }
    int Pending() const { return static_cast<int>(m_queue.size()); }

private:
    std::deque<SamplePreviewSource*> m_queue;
    SamplePreviewSource* m_held = nullptr;
};

class FakePreviewServices : public SamplePreviewServices
{
public:
    FakePreviewServices() { formats.registerBasicFormats(); }
    juce::AudioFormatManager& GetAudioFormatManager() override { return formats; }
    float GetParameterValue(int id) override { return values[id]; }
    void SetParameterValue(int id, float value) override
    {
        values[id] = value;
        writes.emplace_back(id, value);
    }
    void PlaySamplePreview(bool start, int mode) override { plays.emplace_back(start, mode); }
    void HandOverPreviewSource(SamplePreviewSource* source) override
    {
        kernel.Post(source);
        if (kernelRunning)
            kernel.Process();
    }
    void RefreshLayerSamplePaths() override { ++refreshes; }
    juce::String GetLayerSamplePath(int instrument, int layer) override
    {
        return refreshes > 0 ? layerPaths[instrument * 6 + layer] : juce::String();
    }

    juce::AudioFormatManager formats;
    std::map<int, float> values;
    std::vector<std::pair<int, float>> writes;
    std::vector<std::pair<bool, int>> plays;
    std::map<int, juce::String> layerPaths;
    int refreshes = 0;
    FakeKernel kernel;
    // The kernel takes hand-overs at once, as a rendering one does within a block.
    bool kernelRunning = false;
};

juce::AudioBuffer<float> Ramp(int frames)
{
    juce::AudioBuffer<float> samples(1, frames);
    for (int i = 0; i < frames; ++i)
        samples.setSample(0, i, static_cast<float>(i + 1));
    return samples;
}

TEST(ZRKAudioSourceTest, PullsCopyTheFirstChannelZeroPastTheEndAndTouchNothingElse)
{
    ZRKAudioSource source;
    ASSERT_TRUE(source.SetSamples(Ramp(40)));
    source.Start();
    EXPECT_TRUE(source.IsReady());
    source.SetPlaying(true);
    source.SetNextReadPosition(0);

    float block[32];
    Morvane::Testing::AllocationWatch watch;
    source.GetNextBlock(block, 32);
    const float first = block[0], last = block[31];
    source.GetNextBlock(block, 32);
    const int touched = watch.Stop();
    EXPECT_EQ(touched, 0) << watch.Seen();
    EXPECT_EQ(first, 1.0f);
    EXPECT_EQ(last, 32.0f);
    EXPECT_EQ(block[7], 40.0f);
    EXPECT_EQ(block[8], 0.0f);
    EXPECT_EQ(block[31], 0.0f);
    EXPECT_EQ(source.GetNextReadPosition(), 40);
    EXPECT_FALSE(source.IsPlaying());

    // While the kernel holds it, the samples stay as they are.
    EXPECT_FALSE(source.SetSamples(Ramp(4)));
    EXPECT_EQ(source.GetTotalLength(), 40);
}

TEST(ZRKAudioSourceTest, ReleaseWaitsBoundedAndADeferredSourceGoesOnlyOnceTheKernelLetGo)
{
    FakeKernel kernel;
    auto source = std::make_unique<ZRKAudioSource>();
    ASSERT_TRUE(source->SetSamples(Ramp(1000)));
    source->Start();
    kernel.Post(source.get());
    ASSERT_EQ(kernel.Render().size(), 32u);
    EXPECT_TRUE(source->IsEngineHeld());

    // The kernel does not render (the host stopped): the wait ends at its bound. It sleeps at
    // least that long; how much longer depends on the machine's load, so the upper bound only
    // tells an ended wait from one that never ends.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(source->ReleaseFromKernel([&](SamplePreviewSource* s) { kernel.Post(s); }, 100));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(100));
    EXPECT_LT(waited, std::chrono::seconds(10));

    // Runs the message loop until a check of the kept sources has run after the call.
    const auto awaitNextCheck = [] {
        const int checks = ZRKAudioSource::DeferredChecks();
        const auto deadline = juce::Time::getMillisecondCounter() + 30000;
        while (ZRKAudioSource::DeferredChecks() == checks && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        return ZRKAudioSource::DeferredChecks() != checks;
    };
    ZRKAudioSource* kept = source.get();
    const int before = ZRKAudioSource::DeferredCount();
    ZRKAudioSource::DeferRelease(std::move(source));
    EXPECT_EQ(ZRKAudioSource::DeferredCount(), before + 1);
    ASSERT_TRUE(awaitNextCheck());
    EXPECT_EQ(ZRKAudioSource::DeferredCount(), before + 1) << "still held: kept";

    // The kernel renders again: it forgets the source and takes the token; the next check
    // frees the source (AddressSanitizer sees any later read).
    kernel.Render();
    EXPECT_EQ(kernel.Held(), nullptr);
    EXPECT_TRUE(kept->IsReleased());
    ASSERT_TRUE(awaitNextCheck());
    EXPECT_EQ(ZRKAudioSource::DeferredCount(), before);
}

class SamplePreviewTest : public Morvane::Testing::EditorFixture
{
protected:
    using SmartComponent = JuceMorvaneLib::DeclarativeUI::SmartComponent;
    SamplePreviewTest()
    {
        m_resources.Write("Resources/GUI/disk_preview.xml", Morvane::Testing::ReadShippedSkin("disk_preview.xml"));
        m_preview = std::make_unique<AudioSamplePreviewComponent>(m_editor, m_browser, m_services);
        EXPECT_TRUE(m_preview->BuildUI());
        m_preview->setVisible(true);
    }
    ~SamplePreviewTest() override
    {
        m_services.kernelRunning = true;
        m_preview.reset();
        m_services.kernel.Process();
        while (ZRKAudioSource::DeferredCount() > 0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    }

    juce::File WriteWav(const std::string& name, double seconds, double rate = 48000.0, int bits = 24)
    {
        const juce::File file(m_resources.Write("audio/" + name, "").string());
        file.deleteFile();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(new juce::FileOutputStream(file), rate, 2, bits, {}, 0));
        const int frames = static_cast<int>(seconds * rate);
        juce::AudioBuffer<float> buffer(2, std::max(frames, 1));
        for (int i = 0; i < frames; ++i)
        {
            buffer.setSample(0, i, 0.25f);
            buffer.setSample(1, i, -0.5f);
        }
        writer->writeFromAudioSampleBuffer(buffer, 0, frames);
        return file;
    }

    std::string Text(const std::string& name) { return m_preview->Find(name)->GetText(); }

    void ClickPlay()
    {
        SmartComponent* play = m_preview->Find("preview_play");
        ASSERT_NE(play, nullptr);
        Morvane::Testing::MouseDriver mouse(*m_preview);
        mouse.Click(m_preview->getLocalPoint(play, play->getLocalBounds().getCentre()));
    }

    // Until the load timer has run and the worker's samples are in.
    void AwaitLoad()
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 5000;
        while (m_preview->isTimerRunning(AudioSamplePreviewComponent::kLoadTimer) &&
               juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        while (!m_preview->IsLoaded() && m_preview->isVisible() && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }

    FakePreviewServices m_services;
    Morvane::Testing::CountingBrowserListener m_browser;
    std::unique_ptr<AudioSamplePreviewComponent> m_preview;
};

TEST_F(SamplePreviewTest, QuickSelectionsLoadOnlyTheLastAndItsDetailsAreShown)
{
    const juce::File a = WriteWav("a.wav", 0.1), b = WriteWav("b.wav", 0.1), c = WriteWav("c.wav", 90.0);
    m_preview->SetFile(a, false);
    m_preview->SetFile(b, false);
    m_preview->SetFile(c, false);
    AwaitLoad();
    EXPECT_EQ(m_preview->GetLoadCount(), 1);
    EXPECT_TRUE(m_preview->isVisible());
    EXPECT_EQ(Text("name_val"), "c.wav");
    EXPECT_EQ(Text("type_val"), "WAV file");
    EXPECT_EQ(Text("duration_val"), "01:30");
    EXPECT_EQ(Text("bitdepth_val"), "24 bits");
    EXPECT_EQ(Text("samplerate_val"), "48.0 kHz");
    EXPECT_EQ(m_preview->GetSource()->GetTotalLength(), 90 * 48000);
}

TEST(SamplePreviewTextTest, DurationsAndRates)
{
    struct Row
    {
        juce::int64 frames;
        double rate;
        const char* duration;
        const char* rateText;
    };
    for (const Row& row : { Row { 4320000, 48000.0, "01:30", "48.0 kHz" }, Row { 22050, 44100.0, "00:00", "44.1 kHz" },
                            Row { 100, 0.0, "--:--", "" }, Row { 100, -5.0, "--:--", "" },
                            Row { 3600LL * 96000, 96000.0, "60:00", "96.0 kHz" } })
    {
        EXPECT_EQ(FormatPreviewDuration(row.frames, row.rate), row.duration) << row.frames;
        EXPECT_EQ(FormatPreviewSampleRate(row.rate), row.rateText) << row.rate;
    }
}

TEST_F(SamplePreviewTest, OnlyFilesTheSampleServerTakesAreOpened)
{
    // Inputs that once broke the reader (the fuzz target's first byte picks the extension):
    // an AIFF claiming 61248 bits per sample, whose JUCE reader reads nothing in frames of
    // kilobytes, and a WAV whose extensible header claims 12286 channels.
    for (const auto& [input, name] : { std::pair { "aiff-huge-depth", "odd.aif" }, { "wav-many-channels", "many.wav" } })
    {
        std::ifstream in(std::string(KELTO_SOURCE_DIR) + "/fuzz/sample_preview/corpus/" + input, std::ios::binary);
        const std::string bytes { std::istreambuf_iterator<char>(in), {} };
        ASSERT_FALSE(bytes.empty()) << input;
        const juce::File file(m_resources.Write(std::string("audio/") + name, bytes.substr(1)).string());
        EXPECT_EQ(OpenPreviewReader(m_services.formats, file), nullptr) << input;
    }
    // The depths the sample server plays.
    for (const auto& [bits, opened] : { std::pair { 8, false }, { 16, true }, { 24, true }, { 32, true } })
        EXPECT_EQ(OpenPreviewReader(m_services.formats, WriteWav("b" + std::to_string(bits) + ".wav", 0.01, 44100.0, bits)) !=
                      nullptr,
                  opened)
            << bits;
}

TEST_F(SamplePreviewTest, AnUnreadableFileHidesThePanelAndAReadableOneShowsItAgain)
{
    const juce::File junk(m_resources.Write("audio/junk.wav", "RIFF....WAVEnot really").string());
    m_preview->SetFile(junk, true);
    AwaitLoad();
    EXPECT_FALSE(m_preview->isVisible());
    m_preview->SetFile(WriteWav("ok.wav", 0.2), false);
    AwaitLoad();
    EXPECT_TRUE(m_preview->isVisible());
}

TEST_F(SamplePreviewTest, AutoPlayHandsAPlayingSourceToTheKernelAndASecondClickStopsIt)
{
    m_services.values[ParamId::SampleAutoPreviewEnabled] = 1.0f;
    m_preview->SetFile(WriteWav("kick.wav", 1.0), true);
    AwaitLoad();
    ZRKAudioSource* source = m_preview->GetSource();
    EXPECT_TRUE(source->IsPlaying());
    std::vector<float> block = m_services.kernel.Render();
    ASSERT_EQ(block.size(), 32u);
    EXPECT_EQ(block[0], 0.25f) << "the first channel";
    EXPECT_TRUE(source->IsEngineHeld());

    // A click while it plays stops it 50 ms later; the kernel drops it at its next block.
    ClickPlay();
    EXPECT_TRUE(source->IsPlaying());
    juce::MessageManager::getInstance()->runDispatchLoopUntil(120);
    EXPECT_FALSE(source->IsPlaying());
    EXPECT_TRUE(m_services.kernel.Render().empty());
    EXPECT_FALSE(source->IsEngineHeld());

    // In-patch audition plays the pad instead.
    m_services.values[ParamId::SampleInPatchPreview] = 1.0f;
    ClickPlay();
    EXPECT_EQ(m_services.plays, (std::vector<std::pair<bool, int>> { { true, 3 } }));
}

TEST_F(SamplePreviewTest, DestroyingWhileTheKernelHoldsTheSourceNeverFreesWhatItMayRead)
{
    m_services.values[ParamId::SampleAutoPreviewEnabled] = 1.0f;
    m_preview->SetFile(WriteWav("long.wav", 2.0), true);
    AwaitLoad();
    ASSERT_EQ(m_services.kernel.Render().size(), 32u);
    const int deferred = ZRKAudioSource::DeferredCount();

    // The kernel is not rendering: the preview waits its bound, then leaves the source.
    // (The bound is half a second; a loaded machine may stretch it, never into a hang.)
    const auto start = std::chrono::steady_clock::now();
    m_preview.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(ZRKAudioSource::DeferredCount(), deferred + 1);
    // Rendering resumes: the kernel reads the held source, then takes the token.
    m_services.kernel.Render();
    EXPECT_EQ(m_services.kernel.Held(), nullptr);
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;
    while (ZRKAudioSource::DeferredCount() != deferred && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    EXPECT_EQ(ZRKAudioSource::DeferredCount(), deferred);
}

TEST_F(SamplePreviewTest, LayerChooserAndSavedButtonState)
{
    m_services.layerPaths[3 * 6 + 0] = "/samples/kicks/Kick 1.wav";
    m_services.layerPaths[3 * 6 + 2] = "NoSlash.wav";
    m_preview->FillLayerSelector(3);
    juce::ComboBox& layers = m_preview->GetLayerSelector();
    ASSERT_EQ(layers.getNumItems(), 6);
    EXPECT_EQ(layers.getItemText(0), "Layer 1: Kick 1.wav");
    EXPECT_EQ(layers.getItemText(1), "Layer 2: ");
    EXPECT_EQ(layers.getItemText(2), "Layer 3: NoSlash.wav");
    EXPECT_EQ(layers.getSelectedId(), 1);
    EXPECT_TRUE(m_services.writes.empty());
    layers.setSelectedId(5, juce::sendNotificationSync);
    EXPECT_EQ(m_services.writes.back(), (std::pair<int, float> { ParamId::CurrentSampleSlot, 4.0f }));

    m_services.values[ParamId::SampleAutoPreviewEnabled] = 1.0f;
    m_services.values[ParamId::SampleSliderValue] = 1.0f;
    auto state = m_preview->SaveState();
    EXPECT_EQ(state->toString(juce::XmlElement::TextFormat().singleLine().withoutHeader()),
              R"(<PreviewSampleButtonState auto_play_state="1" inPatch_state="0" volume="1"/>)");

    m_services.writes.clear();
    m_preview->RestoreState(juce::parseXML(R"(<PreviewSampleButtonState auto_play_state="0" inPatch_state="1" volume="0"/>)").get());
    EXPECT_EQ(m_services.writes, (std::vector<std::pair<int, float>> { { ParamId::SampleAutoPreviewEnabled, 0.0f },
                                                                        { ParamId::SampleInPatchPreview, 1.0f } }));
    // Other elements and bare ones leave the parameters.
    m_services.writes.clear();
    for (const char* xml : { "<Other auto_play_state=\"1\"/>", "<PreviewSampleButtonState/>" })
        m_preview->RestoreState(juce::parseXML(xml).get());
    m_preview->RestoreState(nullptr);
    EXPECT_TRUE(m_services.writes.empty());
}

} // namespace
} // namespace Morvane::Kelto
