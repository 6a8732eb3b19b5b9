/*
 * Plays a preview of the selected audio file and shows its details. SetFile only starts a delay
 * timer; LoadFile then fills the texts and queues a loader job, whose samples reach m_source
 * through handleAsyncUpdate. Play clicks also go through timers, and the change message that the
 * source sends on start and stop hands it to the kernel. The loader thread and the message thread
 * share the result under m_resultLock, and m_generation ties a result to the load that asked for
 * it. Once handed over, a source has to be taken back from the kernel before it is freed.
 */
#include "editor/views/previews/AudioSamplePreviewComponent.h"

#include "editor/views/browser/ZRKBrowserListener.h"
#include "editor/views/previews/SamplePreviewFile.h"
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
        // The stop callback is polled between slices, and a null result means the read was broken
        // off, so nothing is published.
        auto samples = ReadPreviewSamples(*m_reader, ZRKAudioSource::kMaxFrames, [this] { return shouldExit(); });
        if (samples == nullptr || shouldExit())
            return jobHasFinished;
        {
            // Samples and generation change under one lock, so the message thread can't pair new
            // samples with an old number.
            const std::lock_guard lock(m_owner.m_resultLock);
            m_owner.m_result = std::move(samples);
            m_owner.m_resultGeneration = m_generation;
        }
        // Posted after the lock is released, because handleAsyncUpdate takes the same lock.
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
    // The timers go first, since a load timer firing later would queue a new job.
    stopTimer(kLoadTimer);
    stopTimer(kStartTimer);
    stopTimer(kStopTimer);
    stopTimer(kEndWatchTimer);
    CancelLoad();
    // Cancelled after the loader, because a job that is still running can post one more update.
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
    // Asks a running job to exit and waits up to 2000 ms for it; jobs still queued are dropped.
    m_loader.removeAllJobs(true, 2000);
}

void AudioSamplePreviewComponent::UIRebuilt()
{
    PreviewComponent::UIRebuilt();
    if (SmartComponent* holder = Find("layer_selector"))
    {
        // The selector is a member and not part of the skin, so it has to be put back into its
        // holder after each rebuild.
        m_layers.setBounds(holder->getLocalBounds());
        holder->addAndMakeVisible(m_layers);
        m_layers.toFront(false);
    }
}

void AudioSamplePreviewComponent::SetFile(const juce::File& file, bool autoPlay)
{
    // Choosing the same file again does nothing until Stop has cleared m_file.
    if (file == m_file)
        return;
    m_file = file;
    m_autoPlay = autoPlay;
    // Starting a running timer restarts its delay, so stepping quickly through files A, B and C
    // loads just C.
    startTimer(kLoadTimer, kLoadDelayMs);
}

// Each load gets a new source, because SetSamples refuses to change one that the kernel still
// holds.
void AudioSamplePreviewComponent::ReplaceSource()
{
    m_source->removeChangeListener(this);
    if (m_handedOver)
    {
        // Taken back first, so that the token's hand-over comes before the new source's.
        auto old = std::move(m_source);
        // A timeout of 0 keeps the message thread from waiting; DeferRelease frees the source at
        // once if the kernel has already let go, and otherwise keeps it until then.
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
    // A finished job may have its update still pending here. If it carries generation 4 and this
    // load becomes 5, handleAsyncUpdate ignores it.
    ++m_generation;
    ++m_loadCount;

    // Null when the file is missing or refused; the whole preview is then hidden and no job is
    // queued.
    std::unique_ptr<juce::AudioFormatReader> reader = OpenPreviewReader(m_previewServices.GetAudioFormatManager(), m_file);
    if (reader == nullptr)
    {
        setVisible(false);
        return;
    }
    setVisible(true);
    const SamplePreviewDetails details = DescribePreviewFile(m_file, *reader);
    SetText("name_val", details.name);
    SetText("type_val", details.format);
    SetText("samplerate_val", details.sampleRate);
    SetText("bitdepth_val", details.bitDepth);
    SetText("duration_val", details.duration);

    // In-patch preview is started through the services straight away, while the component's own
    // source has to wait until its samples have arrived.
    if (m_autoPlay && m_previewServices.GetParameterValue(ParamId::SampleAutoPreviewEnabled) != 0.0f)
    {
        if (m_previewServices.GetParameterValue(ParamId::SampleInPatchPreview) != 0.0f)
            m_previewServices.PlaySamplePreview(true, 3);
        else
            m_playWhenLoaded = true;
    }
    // The details were read first because the job takes over the reader. The pool deletes the job
    // when it is done.
    m_loader.addJob(new LoadJob(*this, std::move(reader), m_generation), true);
}

void AudioSamplePreviewComponent::handleAsyncUpdate()
{
    std::unique_ptr<juce::AudioBuffer<float>> result;
    {
        const std::lock_guard lock(m_resultLock);
        if (m_resultGeneration != m_generation)
            return;
        // Moved out under the lock, so a repeated update finds null and leaves the source alone.
        result = std::move(m_result);
    }
    if (result == nullptr)
        return;
    // False when the kernel holds the source; playback is then not started.
    m_loaded = m_source->SetSamples(std::move(*result));
    if (m_loaded && m_playWhenLoaded)
        StartPlayback();
    m_playWhenLoaded = false;
}

void AudioSamplePreviewComponent::StartPlayback()
{
    m_source->Start();
}

void AudioSamplePreviewComponent::timerCallback(int id)
{
    // These timers repeat by nature, so each is stopped here to fire once; the end watch starts
    // itself again while it is needed.
    stopTimer(id);
    switch (id)
    {
    case kLoadTimer:
        LoadFile();
        break;
    case kStartTimer:
        // A click that comes before the samples is remembered, and handleAsyncUpdate starts
        // playback when they arrive.
        if (m_loaded)
            StartPlayback();
        else
            m_playWhenLoaded = true;
        break;
    case kStopTimer:
        m_source->Stop();
        break;
    case kEndWatchTimer:
        // Reaching the last frame makes IsPlaying false, but the kernel may still hold the source,
        // so both must be over before the button is reset.
        if (m_source->IsPlaying() || m_source->IsEngineHeld())
            startTimer(kEndWatchTimer, 50);
        else if (m_play != nullptr)
            m_play->SetButtonState(0); // played out: the kernel has let go, nothing to hand over
        break;
    default:
        break;
    }
    repaint();
}

void AudioSamplePreviewComponent::onSmartComponentClicked(SmartComponent* widget, const juce::MouseEvent& event)
{
    // The null check matters: m_play is null when the skin has no play button, and a null widget
    // would match it.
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

// Start and Stop both arrive here synchronously, so the source is handed over on either change,
// unless in-patch preview is on.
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
    // Item ids count from 1 and slots from 0, so choosing "Layer 3" stores 2.
    if (box == &m_layers)
        m_previewServices.SetParameterValue(ParamId::CurrentSampleSlot, static_cast<float>(m_layers.getSelectedId() - 1));
}

void AudioSamplePreviewComponent::FillLayerSelector(int pad)
{
    m_previewServices.RefreshLayerSamplePaths();
    // Cleared and refilled without notifications, so that filling the list doesn't write the
    // sample slot parameter.
    m_layers.clear(juce::dontSendNotification);
    for (int layer = 1; layer <= 6; ++layer)
    {
        const juce::String path = m_previewServices.GetLayerSamplePath(pad, layer - 1);
        // "Kits/Kick.wav" is listed as "Kick.wav"; a path without a slash gives -1 and is listed
        // whole.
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
    // Forgetting the file lets SetFile accept the same one again.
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
    // An element that is null or of another kind gives no state, and both parameters keep their
    // values.
    const std::optional<PreviewButtonState> state = ReadPreviewButtonState(element);
    if (!state)
        return;
    m_previewServices.SetParameterValue(ParamId::SampleAutoPreviewEnabled, state->autoPlay ? 1.0f : 0.0f);
    m_previewServices.SetParameterValue(ParamId::SampleInPatchPreview, state->inPatch ? 1.0f : 0.0f);
}

} // namespace Morvane::Kelto
