#include "editor/views/previews/AudioSamplePreviewComponent.h"

#include "editor/views/browser/ZRKBrowserListener.h"
#include "editor/views/previews/SamplePreviewServices.h"
#include "interface/ParameterIds.h"
#include "ui/widgets/Button.h"

#include <algorithm>

namespace Morvane::Kelto {

// Reads the first channel of the file on the loader thread, in slices so that a new
// selection or the preview's end stops it quickly.
struct AudioSamplePreviewComponent::LoadJob final : juce::ThreadPoolJob
{
    LoadJob(AudioSamplePreviewComponent& owner, std::unique_ptr<juce::AudioFormatReader> reader, int generation)
        : juce::ThreadPoolJob("sample preview load"), m_owner(owner), m_reader(std::move(reader)),
          m_generation(generation)
    {
    }

    JobStatus runJob() override
    {
        constexpr int kSlice = 1 << 16;
        const auto frames =
            static_cast<int>(std::clamp<juce::int64>(m_reader->lengthInSamples, 0, ZRKAudioSource::kMaxFrames));
        auto samples = std::make_unique<juce::AudioBuffer<float>>(1, std::max(frames, 1));
        samples->clear();
        for (int start = 0; start < frames; start += kSlice)
        {
            if (shouldExit())
                return jobHasFinished;
            const int count = std::min(kSlice, frames - start);
            // Only the first channel is read; a failed read leaves silence.
            float* destination = samples->getWritePointer(0, start);
            float* channels[] = { destination };
            m_reader->read(channels, 1, start, count);
        }
        samples->setSize(1, frames, true, false, true);
        {
            const std::lock_guard lock(m_owner.m_resultLock);
            m_owner.m_result = std::move(samples);
            m_owner.m_resultGeneration = m_generation;
        }
        m_owner.triggerAsyncUpdate();
        return jobHasFinished;
    }

    AudioSamplePreviewComponent& m_owner;
    std::unique_ptr<juce::AudioFormatReader> m_reader;
    int m_generation;
};

AudioSamplePreviewComponent::AudioSamplePreviewComponent(TQGuiInterface& gui, ZRKBrowserListener& browser,
                                                         SamplePreviewServices& services,
                                                         KeltoUIBuilderHelper::BuilderFactory factory)
    : PreviewComponent(gui, browser, &services, kSkinFile, std::move(factory)), m_previewServices(services),
      m_source(std::make_unique<ZRKAudioSource>())
{
    m_layers.addListener(this);
    m_source->addChangeListener(this);
}

AudioSamplePreviewComponent::~AudioSamplePreviewComponent()
{
    stopTimer(kLoadTimer);
    stopTimer(kStartTimer);
    stopTimer(kStopTimer);
    stopTimer(kEndWatchTimer);
    CancelLoad();
    cancelPendingUpdate();
    m_source->removeChangeListener(this);
    if (m_handedOver)
    {
        // The kernel may read the source until it has taken the release token: wait a while,
        // then leave the source to be freed once it has.
        auto handOver = [this](SamplePreviewSource* s) { m_previewServices.HandOverPreviewSource(s); };
        if (!m_source->ReleaseFromKernel(handOver, kReleaseWaitMs))
            ZRKAudioSource::DeferRelease(std::move(m_source));
    }
    m_layers.removeListener(this);
}

void AudioSamplePreviewComponent::CancelLoad()
{
    m_loader.removeAllJobs(true, 2000);
}

void AudioSamplePreviewComponent::UIRebuilt()
{
    PreviewComponent::UIRebuilt();
    if (SmartComponent* holder = Find("layer_selector"))
    {
        m_layers.setBounds(holder->getLocalBounds());
        holder->addAndMakeVisible(m_layers);
        m_layers.toFront(false);
    }
}

void AudioSamplePreviewComponent::SetFile(const juce::File& file, bool autoPlay)
{
    if (file == m_file)
        return;
    m_file = file;
    m_autoPlay = autoPlay;
    startTimer(kLoadTimer, kLoadDelayMs);
}

void AudioSamplePreviewComponent::ReplaceSource()
{
    m_source->removeChangeListener(this);
    if (m_handedOver)
    {
        // Taken back first, so that the token's hand-over comes before the new source's.
        auto old = std::move(m_source);
        old->ReleaseFromKernel([this](SamplePreviewSource* s) { m_previewServices.HandOverPreviewSource(s); }, 0);
        ZRKAudioSource::DeferRelease(std::move(old));
    }
    m_source = std::make_unique<ZRKAudioSource>();
    m_source->addChangeListener(this);
    m_handedOver = false;
}

void AudioSamplePreviewComponent::LoadFile()
{
    stopTimer(kEndWatchTimer);
    CancelLoad();
    ReplaceSource();
    m_loaded = false;
    m_playWhenLoaded = false;
    ++m_generation;
    ++m_loadCount;

    std::unique_ptr<juce::AudioFormatReader> reader;
    if (m_file.existsAsFile())
        reader.reset(m_previewServices.GetAudioFormatManager().createReaderFor(m_file));
    if (reader == nullptr || reader->numChannels == 0 || reader->lengthInSamples < 0)
    {
        setVisible(false);
        return;
    }
    setVisible(true);
    SetText("name_val", m_file.getFileName());
    SetText("type_val", reader->getFormatName());
    SetText("samplerate_val", FormatSampleRate(reader->sampleRate));
    SetText("bitdepth_val", juce::String(static_cast<int>(reader->bitsPerSample)) + " bits");
    SetText("duration_val", FormatDuration(reader->lengthInSamples, reader->sampleRate));

    if (m_autoPlay && m_previewServices.GetParameterValue(ParamId::SampleAutoPreviewEnabled) != 0.0f)
    {
        if (m_previewServices.GetParameterValue(ParamId::SampleInPatchPreview) != 0.0f)
            m_previewServices.PlaySamplePreview(true, 3);
        else
            m_playWhenLoaded = true;
    }
    m_loader.addJob(new LoadJob(*this, std::move(reader), m_generation), true);
}

void AudioSamplePreviewComponent::handleAsyncUpdate()
{
    std::unique_ptr<juce::AudioBuffer<float>> result;
    {
        const std::lock_guard lock(m_resultLock);
        if (m_resultGeneration != m_generation)
            return;
        result = std::move(m_result);
    }
    if (result == nullptr)
        return;
    m_loaded = m_source->SetSamples(std::move(*result));
    if (m_loaded && m_playWhenLoaded)
        StartPlayback();
    m_playWhenLoaded = false;
}

void AudioSamplePreviewComponent::StartPlayback()
{
    m_source->Start();
}

juce::String AudioSamplePreviewComponent::FormatDuration(juce::int64 frames, double sampleRate)
{
    if (!(sampleRate > 0.0) || frames < 0)
        return "--:--";
    const auto seconds = static_cast<juce::int64>(static_cast<double>(frames) / sampleRate);
    return juce::String::formatted("%02i:%02i", static_cast<int>(seconds / 60), static_cast<int>(seconds % 60));
}

juce::String AudioSamplePreviewComponent::FormatSampleRate(double sampleRate)
{
    if (!(sampleRate > 0.0))
        return {};
    return juce::String(sampleRate / 1000.0, 1) + " kHz";
}

void AudioSamplePreviewComponent::timerCallback(int id)
{
    stopTimer(id);
    switch (id)
    {
    case kLoadTimer:
        LoadFile();
        break;
    case kStartTimer:
        if (m_loaded)
            StartPlayback();
        else
            m_playWhenLoaded = true;
        break;
    case kStopTimer:
        m_source->Stop();
        break;
    case kEndWatchTimer:
        if (m_source->IsPlaying() || m_source->IsEngineHeld())
            startTimer(kEndWatchTimer, 50);
        else
            changeListenerCallback(m_source.get());
        break;
    default:
        break;
    }
    repaint();
}

void AudioSamplePreviewComponent::onSmartComponentClicked(SmartComponent* widget, const juce::MouseEvent& event)
{
    if (widget != nullptr && widget == m_play)
    {
        if (m_previewServices.GetParameterValue(ParamId::SampleInPatchPreview) != 0.0f)
            m_previewServices.PlaySamplePreview(true, 3);
        else if (m_source->IsPlaying())
            startTimer(kStopTimer, 50);
        else
            startTimer(kStartTimer, 10);
        return;
    }
    PreviewComponent::onSmartComponentClicked(widget, event);
}

void AudioSamplePreviewComponent::changeListenerCallback(juce::ChangeBroadcaster*)
{
    const bool playing = m_source->IsPlaying();
    if (!playing && m_play != nullptr)
        m_play->SetButtonState(0);
    if (m_previewServices.GetParameterValue(ParamId::SampleInPatchPreview) == 0.0f)
    {
        m_previewServices.HandOverPreviewSource(m_source.get());
        m_handedOver = true;
    }
    if (playing)
        startTimer(kEndWatchTimer, 50);
}

void AudioSamplePreviewComponent::comboBoxChanged(juce::ComboBox* box)
{
    if (box == &m_layers)
        m_previewServices.SetParameterValue(ParamId::CurrentSampleSlot, static_cast<float>(m_layers.getSelectedId() - 1));
}

void AudioSamplePreviewComponent::FillLayerSelector(int pad)
{
    m_previewServices.RefreshLayerSamplePaths();
    m_layers.clear(juce::dontSendNotification);
    for (int layer = 1; layer <= 6; ++layer)
    {
        const juce::String path = m_previewServices.GetLayerSamplePath(pad, layer - 1);
        const int slash = path.lastIndexOfChar('/');
        m_layers.addItem("Layer " + juce::String(layer) + ": " + (slash >= 0 ? path.substring(slash + 1) : path),
                         layer);
    }
    m_layers.setSelectedId(1, juce::dontSendNotification);
}

void AudioSamplePreviewComponent::Stop()
{
    if (m_source->IsPlaying())
        m_source->Stop();
    m_file = juce::File();
}

std::unique_ptr<juce::XmlElement> AudioSamplePreviewComponent::SaveState()
{
    auto state = std::make_unique<juce::XmlElement>("PreviewSampleButtonState");
    state->setAttribute("auto_play_state",
                        static_cast<int>(m_previewServices.GetParameterValue(ParamId::SampleAutoPreviewEnabled)));
    state->setAttribute("inPatch_state",
                        static_cast<int>(m_previewServices.GetParameterValue(ParamId::SampleInPatchPreview)));
    state->setAttribute("volume", static_cast<int>(m_previewServices.GetParameterValue(ParamId::SampleSliderValue)));
    return state;
}

void AudioSamplePreviewComponent::RestoreState(const juce::XmlElement* element)
{
    if (element == nullptr || !element->hasTagName("PreviewSampleButtonState") || element->getNumAttributes() == 0)
        return;
    const auto flag = [&](const char* name) {
        return element->getIntAttribute(name, 0) != 0 ? 1.0f : 0.0f;
    };
    m_previewServices.SetParameterValue(ParamId::SampleAutoPreviewEnabled, flag("auto_play_state"));
    m_previewServices.SetParameterValue(ParamId::SampleInPatchPreview, flag("inPatch_state"));
}

} // namespace Morvane::Kelto
