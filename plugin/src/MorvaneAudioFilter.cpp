#include "plugin/MorvaneAudioFilter.h"

#include "base/files/MorvaneFindFolder.h"
#include "engine/kernel/PluginSoftwareKernel.h"
#include "engine/product/ZRKSoftwareKernel.h"
#include "plugin/EditorDialogs.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace Morvane {

namespace {

// Instances are created and deleted on the host's message thread only.
int gLiveInstanceCount = 0;
// Set by the last instance when a thread left running may still use the folder finder.
bool gKeepFolderFinder = false;

constexpr std::uint8_t kActiveSensing = 0xFE;
constexpr int kAllNotesOff = 123;

// The kernels kept for threads left running (message thread only, as instances are); never
// destroyed.
std::vector<std::unique_ptr<PluginSoftwareKernel>>& KeptKernels()
{
    static auto* kept = new std::vector<std::unique_ptr<PluginSoftwareKernel>>;
    return *kept;
}

} // namespace

MorvaneAudioFilter::MorvaneAudioFilter(int hostParameterCount, const BusesProperties& buses)
    : juce::AudioProcessor(buses)
    , m_hostParameterCount(hostParameterCount)
{
    m_instanceNumber = ++gLiveInstanceCount;
    if (gLiveInstanceCount == 1)
    {
        MorvaneFindFolder::CreateInstance(juce::String());
        MorvaneFindFolder::GetInstance()->SetDialogs(&JuceLibraryFolderDialogs::Get());
    }
    ResetLastPosition(120.0);
}

MorvaneAudioFilter::~MorvaneAudioFilter()
{
    if (m_kernel != nullptr)
    {
        m_kernel->OnProgramChange();
        if (m_keepKernel)
            KeptKernels().push_back(std::move(m_kernel));
        m_kernel.reset();
    }
    // An instance that never read the file (one refused at creation) holds empty tables:
    // saving them would wipe the user's mappings. The file is shared: one that changed
    // nothing would write its older view over what another instance saved since.
    if (m_initialised && m_midiManager.HasUnsavedChanges())
        m_midiManager.SaveMapping(MorvaneFindFolder::GetInstance()->GetMidiPrefsFile());
    if (gLiveInstanceCount == 1 && !std::exchange(gKeepFolderFinder, false))
        MorvaneFindFolder::DestroyInstance();
    --gLiveInstanceCount;
}

void MorvaneAudioFilter::KeepFolderFinder()
{
    gKeepFolderFinder = true;
}

int MorvaneAudioFilter::GetLiveInstanceCount()
{
    return gLiveInstanceCount;
}

void MorvaneAudioFilter::ResetLastPosition(double bpm)
{
    m_lastPosition = {};
    m_lastPosition.frameRate = {};
    m_lastPosition.bpm = bpm;
    m_lastPosition.timeSigNumerator = 4;
    m_lastPosition.timeSigDenominator = 4;
}

bool MorvaneAudioFilter::IsUsableTempo(double bpm)
{
    return bpm > 0.0 && bpm <= static_cast<double>(std::numeric_limits<float>::max());
}

int MorvaneAudioFilter::getNumParameters()
{
    return m_hostParameterCount;
}

bool MorvaneAudioFilter::Initialise()
{
    m_initialised = true;
    // A missing or broken file gives the shipped note mapping: without one every pad is silent.
    const auto mapping = m_midiManager.LoadMappingOrDefault(MorvaneFindFolder::GetInstance()->GetMidiPrefsFile());
    if (mapping.outcome != MorvaneMidiManager::MappingFileOutcome::kLoaded)
        OnMidiMappingMissing();
    m_kernel = CreateKernel();
    m_sparseKernel = dynamic_cast<Kelto::ZRKSoftwareKernel*>(m_kernel.get());
    if (m_sparseKernel != nullptr)
        m_sparseKernel->SetSparseOutputs(true);
    if (m_kernel != nullptr)
        m_kernel->Init();
    return true;
}

void MorvaneAudioFilter::OnEditorClosed()
{
    if (m_kernel != nullptr)
        m_kernel->SetEditorOpen(false);
}

void MorvaneAudioFilter::OnMidiMappingMissing() {}

bool MorvaneAudioFilter::HasValuePopup(Kelto::ParamId)
{
    return true;
}

juce::String MorvaneAudioFilter::GetParameterDisplayName(Kelto::ParamId)
{
    return {};
}

juce::String MorvaneAudioFilter::GetParameterValueText(Kelto::ParamId, float)
{
    return {};
}

void MorvaneAudioFilter::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    setRateAndBufferSizeDetails(sampleRate, maximumExpectedSamplesPerBlock);
    if (m_kernel != nullptr)
        m_kernel->SetSampleRate(sampleRate, maximumExpectedSamplesPerBlock);
    m_leftoverCount = 0;
}

void MorvaneAudioFilter::DispatchMidiRange(const juce::MidiBuffer& midi, int start, int end)
{
    for (auto it = midi.findNextSamplePosition(start); it != midi.cend(); ++it)
    {
        const auto event = *it;
        if (event.samplePosition >= end)
            break;
        HandleMidiEvent(event.getMessage(), event.samplePosition, start);
    }
}

void MorvaneAudioFilter::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    if (m_kernel == nullptr)
    {
        // Not initialised: nothing can render.
        buffer.clear();
        midi.clear();
        return;
    }
    // This thread posts the host's MIDI and renders: it gets the kernel queues' own rings.
    const Kelto::RealTimeProducerScope realTime(m_kernel->Proxy());
    if (n <= 0)
    {
        // Nothing to render: no kernel block, no copy, no load figure (it would divide by
        // zero). The block's MIDI still reaches the kernel before its next block.
        DispatchMidiRange(midi, 0, std::numeric_limits<int>::max());
        midi.clear();
        return;
    }

    const juce::ScopedNoDenormals noDenormals;
    const double t0 = juce::Time::getMillisecondCounterHiRes();

    const int channels = std::min({ buffer.getNumChannels(), getTotalNumOutputChannels(), kMaxOutputChannels });
    float* const* out = buffer.getArrayOfWritePointers();

    // A channel a kernel block did not write is silent: the first such block clears the
    // host's channel from there to the end of the host block, later ones leave it.
    std::uint32_t cleared = 0;
    const auto deliver = [&](const float* block, std::uint32_t written, int at, int count) {
        for (int c = 0; c < channels; ++c)
        {
            const std::uint32_t bit = 1u << c;
            if ((written & bit) != 0)
                std::memcpy(out[c] + at, block + c * kKernelBlock, sizeof(float) * static_cast<size_t>(count));
            else if ((cleared & bit) == 0)
            {
                std::memset(out[c] + at, 0, sizeof(float) * static_cast<size_t>(n - at));
                cleared |= bit;
            }
        }
    };
    const std::uint32_t allChannels = channels >= 32 ? ~0u : (1u << channels) - 1u;
    const auto render = [&](float* block) {
        m_kernel->ProcessBlock(0, 0, channels, block, kKernelBlock);
        return m_sparseKernel != nullptr ? m_sparseKernel->WrittenOutputs() & allChannels : allChannels;
    };

    int h = 0;
    int remaining = n;
    bool renderMore = true;
    const int leftover = m_leftoverCount;
    if (leftover != 0)
    {
        h = leftover;
        if (n > leftover)
        {
            remaining = n - leftover;
        }
        else
        {
            h = n;
            renderMore = false;
        }
        deliver(&m_leftover[0][kKernelBlock - leftover], m_leftoverWritten, 0, h);
    }

    if (!renderMore)
    {
        DispatchMidiRange(midi, 0, remaining);
        m_leftoverCount -= n;
    }
    else
    {
        const int blocks = (remaining + kKernelBlock - 1) / kKernelBlock;
        if (h > 0)
            DispatchMidiRange(midi, 0, h);

        float scratch[kMaxOutputChannels * kKernelBlock];
        for (int b = 0; b < blocks - 1; ++b)
        {
            // Releases held back from the previous kernel block go first.
            FlushPendingNotes(0);
            DispatchMidiRange(midi, h, h + kKernelBlock);
            deliver(scratch, render(scratch), h, kKernelBlock);
            h += kKernelBlock;
        }

        FlushPendingNotes(0);
        DispatchMidiRange(midi, h, h + kKernelBlock);
        if (m_sparseKernel == nullptr)
            std::memset(m_leftover, 0, sizeof(float) * kKernelBlock * static_cast<size_t>(channels));
        m_leftoverCount = blocks * kKernelBlock - remaining;
        m_leftoverWritten = render(&m_leftover[0][0]);
        deliver(&m_leftover[0][0], m_leftoverWritten, h, kKernelBlock - m_leftoverCount);
    }

    midi.clear();
    m_activeSensingCounter = (m_activeSensingCounter + 1) % kActiveSensingPeriod;
    if (m_activeSensingCounter == 0)
        midi.addEvent(juce::MidiMessage(&kActiveSensing, 1), 0);

    const double t1 = juce::Time::getMillisecondCounterHiRes();
    m_dspLoad = static_cast<float>((t1 - t0) * 0.001 * getSampleRate() / n * 0.2 + m_dspLoad * 0.8);
}

std::uint8_t MorvaneAudioFilter::MidiByte(const juce::MidiMessage& message, int index)
{
    // System real-time messages are one byte and channel pressure two: the rest read as 0.
    return index < message.getRawDataSize() ? message.getRawData()[index] : 0;
}

void MorvaneAudioFilter::SendMidiToKernel(const juce::MidiMessage& message, int /*sampleOffset*/)
{
    if (m_kernel == nullptr)
        return;
    const std::uint8_t status = MidiByte(message, 0);
    const std::uint8_t data1 = MidiByte(message, 1);
    const std::uint8_t data2 = MidiByte(message, 2);
    if (message.isNoteOnOrOff())
    {
        // A full host-event queue drops the note, as every queue overflow does.
        m_kernel->Proxy().PostHostMidi(status, data1, data2);
    }
    else if (message.isPitchWheel())
    {
        m_kernel->OnPitchWheel(status, data1, data2);
    }
    else if (message.isController())
    {
        if (message.getControllerNumber() == kAllNotesOff)
            m_kernel->OnAllNotesOff();
    }
    else if (message.isMidiStart())
    {
        m_kernel->HaltSequencer(true);
        m_kernel->StartSequencer(0.0);
    }
    else if (message.isMidiContinue())
    {
        m_kernel->StartSequencer(-1.0);
    }
    else if (message.isMidiStop())
    {
        m_kernel->HaltSequencer(false);
    }
}

void MorvaneAudioFilter::EchoMidiToEditor(const juce::MidiMessage& message)
{
    if (m_kernel != nullptr && m_kernel->IsEditorOpen())
        m_kernel->Proxy().PostMidiActivity(MidiByte(message, 0), MidiByte(message, 1), MidiByte(message, 2));
}

std::int32_t MorvaneAudioFilter::UpdateTransport()
{
    if (m_kernel == nullptr)
        return 0;

    juce::AudioPlayHead::CurrentPositionInfo position;
    auto* host = getPlayHead();
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE("-Wdeprecated-declarations")
    const bool reported = host != nullptr && host->getCurrentPosition(position);
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    if (!reported)
    {
        // The play state followed last stays: a head back stopped halts the sequencer.
        const float bpm = m_kernel->GetTempo();
        const bool playing = m_lastPosition.isPlaying;
        ResetLastPosition(bpm);
        m_lastPosition.isPlaying = playing;
        m_kernel->SetTempo(bpm);
        return 0;
    }

    if (position != m_lastPosition)
    {
        if (position.isPlaying && !m_lastPosition.isPlaying)
            m_kernel->StartSequencer(position.ppqPosition);
        else if (!position.isPlaying && m_lastPosition.isPlaying)
            m_kernel->HaltSequencer(false);
        m_kernel->SetSongPosition(position.ppqPosition, 0);
        m_lastPosition = position;
    }

    if (IsUsableTempo(m_lastPosition.bpm))
        m_kernel->SetTempo(static_cast<float>(m_lastPosition.bpm));
    return 0;
}

} // namespace Morvane
