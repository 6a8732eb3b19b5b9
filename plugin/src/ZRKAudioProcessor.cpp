#include "plugin/ZRKAudioProcessor.h"

#include "base/core/Log.h"
#include "base/core/Resources.h"
#include "base/files/MorvaneFindFolder.h"
#include "engine/product/ZRKSoftwareKernel.h"
#include "platform/System.h"

#include <optional>
#include <string>

namespace Morvane::Kelto {

namespace {

// The REX library, loaded by the first instance and released by the last. Nothing loads
// it yet (the sample server brings the loader), so it stays null.
void* gRexDllHandle = nullptr;

juce::MidiMessage NoPendingNote()
{
    return juce::MidiMessage(0xF0, 0x00, 0x00);
}

} // namespace

ZRKAudioProcessor::BusesProperties ZRKAudioProcessor::MakeBuses()
{
    return BusesProperties()
        .withInput("Input", juce::AudioChannelSet::discreteChannels(kInputChannelCount), true)
        .withOutput("Output", juce::AudioChannelSet::discreteChannels(kOutputChannelCount), true);
}

float ZRKAudioProcessor::HostKindForWrapperType(WrapperType type)
{
    switch (type)
    {
        case wrapperType_VST:
        case wrapperType_VST3:
            return 3.0f;
        case wrapperType_AudioUnit:
        case wrapperType_AudioUnitv3:
            return 2.0f;
        case wrapperType_AAX:
            return 4.0f;
        case wrapperType_Standalone:
            return 1.0f;
        default:
            return 0.0f;
    }
}

ZRKAudioProcessor::ZRKAudioProcessor()
    : MorvaneAudioFilter(kHostParameterCount, MakeBuses())
{
    m_startCounter = Platform::QueryPerformanceCounter();
    m_counterFrequency = Platform::QueryPerformanceFrequency();

    if (GetLiveInstanceCount() == 1)
        RunOneTimeSetUp();
    else if (GetLiveInstanceCount() > kMaxLiveInstances)
        m_usable = false;

    m_pendingNotes.fill(NoPendingNote());

    // Host automation of the mutes (7-22), solos (23-38) and id 105 also drives the
    // hardware controller.
    for (int id = 7; id <= 38; ++id)
        m_controllerAutomation[static_cast<size_t>(id)] = 1;
    m_controllerAutomation[105] = 1;
}

ZRKAudioProcessor::~ZRKAudioProcessor()
{
    cancelPendingUpdate();
    if (m_usable && GetLiveInstanceCount() == 1)
        TearDownSharedServices();
}

void ZRKAudioProcessor::RunOneTimeSetUp()
{
    auto* resources = CSingleton<Resources>::GetInstance();
    resources->SetResourcesFolderPath(
        MorvaneFindFolder::GetInstance()->GetResourcesFolder().getFullPathName().toStdString());

    std::string logConf;
    if (!resources->FindFile("log.conf", logConf, true))
        logConf.clear();
    auto* log = CSingleton<CLog>::GetInstance();
    log->LoadConfig(logConf);

    if (gRexDllHandle == nullptr)
        log->LogArgs("bundle", kLogError, "gRexDllHandle == nullptr");
}

void ZRKAudioProcessor::TearDownSharedServices()
{
    // The REX loader frees its handle once it exists; nothing holds one yet.
    gRexDllHandle = nullptr;
    CSingleton<CLog>::DestroyInstance();
}

const juce::String ZRKAudioProcessor::getName() const
{
    return "Kelto";
}

void ZRKAudioProcessor::releaseResources() {}

void ZRKAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    if (m_kernel != nullptr)
        m_kernel->SetBlockSize(n);
    if (isSuspended())
    {
        // A suspended processor renders nothing; the host must not hear stale data.
        buffer.clear();
        midi.clear();
        return;
    }

    ++m_blockCounter;
    std::optional<RealTimeProducerScope> realTime;
    if (m_kernel != nullptr)
    {
        realTime.emplace(m_kernel->Proxy());
        m_kernel->SetHostBlockCounter(m_blockCounter);
    }
    m_audioThreadId.store(Platform::GetCurrentThreadId(), std::memory_order_relaxed);
    m_inBlock.store(true, std::memory_order_relaxed);

    UpdateTransport();

    if (m_usable)
    {
        MorvaneAudioFilter::processBlock(buffer, midi);
        if (m_kernel != nullptr)
        {
            m_loadAccumulatorMs += static_cast<float>(n) * m_kernel->GetMillisecondsPerSample();
            if (m_loadAccumulatorMs >= 1000.0f)
            {
                SetParameter(kParamDspLoad, GetDspLoad(), ParameterChanges::kEditorOnly);
                m_loadAccumulatorMs = 0.0f;
            }
        }
    }

    m_inBlock.store(false, std::memory_order_relaxed);
}

const juce::String ZRKAudioProcessor::getInputChannelName(int channelIndex) const
{
    return juce::String(channelIndex + 1);
}

const juce::String ZRKAudioProcessor::getOutputChannelName(int channelIndex) const
{
    return juce::String(channelIndex + 1);
}

bool ZRKAudioProcessor::isInputChannelStereoPair(int) const
{
    return true;
}

bool ZRKAudioProcessor::isOutputChannelStereoPair(int) const
{
    return true;
}

bool ZRKAudioProcessor::silenceInProducesSilenceOut() const
{
    return false;
}

double ZRKAudioProcessor::getTailLengthSeconds() const
{
    return 0.0;
}

bool ZRKAudioProcessor::acceptsMidi() const
{
    return true;
}

bool ZRKAudioProcessor::producesMidi() const
{
    return true;
}

juce::AudioProcessorEditor* ZRKAudioProcessor::createEditor()
{
    // The editor shell is not built yet; the host is told there is no editor.
    return nullptr;
}

bool ZRKAudioProcessor::hasEditor() const
{
    return false;
}

const juce::String ZRKAudioProcessor::getParameterName(int)
{
    // Names come from the parameter model, which is not built yet.
    return {};
}

float ZRKAudioProcessor::getParameter(int parameterIndex)
{
    return GetParameter(parameterIndex);
}

const juce::String ZRKAudioProcessor::getParameterText(int)
{
    return {};
}

void ZRKAudioProcessor::setParameter(int parameterIndex, float newValue)
{
    if (parameterIndex >= 0 && parameterIndex < kHostParameterCount)
    {
        if (juce::MessageManager::existsAndIsCurrentThread())
        {
            // On the message thread host automation goes through an open editor, which
            // updates its view and sets the parameter; without one it is ignored.
            return;
        }
        const bool editorOpen = m_kernel != nullptr && m_kernel->IsEditorOpen();
        SetParameter(parameterIndex, newValue,
                     ParameterChangeFlags::HostAutomation(editorOpen, IsControllerAutomated(parameterIndex)));
    }
    else if (parameterIndex == kParamHostKind || parameterIndex == kParamAlertsEnabled)
    {
        SetParameter(parameterIndex, newValue, ParameterChanges::kEditorOnly);
    }
}

int ZRKAudioProcessor::getNumPrograms()
{
    return 1;
}

int ZRKAudioProcessor::getCurrentProgram()
{
    return 0;
}

void ZRKAudioProcessor::setCurrentProgram(int) {}

const juce::String ZRKAudioProcessor::getProgramName(int)
{
    return {};
}

void ZRKAudioProcessor::changeProgramName(int, const juce::String&) {}

void ZRKAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    // The state is empty until the project model writes it: zero bytes.
    destData.setSize(0);
}

void ZRKAudioProcessor::setStateInformation(const void*, int)
{
    // Nothing to apply yet: an empty block, or any other, leaves the processor as it is.
}

bool ZRKAudioProcessor::HasValuePopup(int parameterId)
{
    return parameterId != kParamNoValuePopup;
}

std::unique_ptr<PluginSoftwareKernel> ZRKAudioProcessor::CreateKernel()
{
    return std::make_unique<ZRKSoftwareKernel>();
}

void ZRKAudioProcessor::SendMidiToKernel(const juce::MidiMessage& message, int sampleOffset)
{
    if (message.isAftertouch() || message.isChannelPressure())
    {
        if (auto* kernel = GetKernel())
            kernel->Proxy().PostHostMidi(MidiByte(message, 0), MidiByte(message, 1), MidiByte(message, 2));
        return;
    }
    MorvaneAudioFilter::SendMidiToKernel(message, sampleOffset);
}

void ZRKAudioProcessor::HandleMidiEvent(const juce::MidiMessage& message, int position, int blockStart)
{
    auto& midiManager = GetMidiManager();
    if (message.isController())
    {
        if (midiManager.GetMappingTables().GetControllerLearnTarget() == -1)
        {
            m_controllerLearnLatch = 0;
            midiManager.ApplyControllerMappings(*this, message.getControllerNumber(), message.getControllerValue());
        }
        else if (IsEditorOpen() && m_controllerLearnLatch == 0)
        {
            m_controllerLearnLatch = PostLearnEvent(0, message.getControllerNumber()) ? 1 : 0;
        }
    }
    else if (message.isNoteOnOrOff())
    {
        if (midiManager.GetMappingTables().GetNoteLearnTarget() == -1)
        {
            m_noteLearnLatch = 0;
            midiManager.ApplyNoteMappings(*this, message, position, blockStart);
        }
        else if (IsEditorOpen() && m_noteLearnLatch == 0)
        {
            m_noteLearnLatch = PostLearnEvent(1, message.getNoteNumber()) ? 1 : 0;
        }
    }

    const bool transport = message.isMidiStop() || message.isMidiContinue() || message.isMidiStart();
    if (transport || message.isChannelPressure() || message.isAftertouch())
    {
        SendMidiToKernel(message, position - blockStart);
        if (transport)
            EchoMidiToEditor(message);
    }
}

bool ZRKAudioProcessor::IsEditorOpen() const
{
    const auto* kernel = GetKernel();
    return kernel != nullptr && kernel->IsEditorOpen();
}

bool ZRKAudioProcessor::PostLearnEvent(std::uint8_t kind, int number)
{
    // Kernel event 83, kind 24: the editor learns the controller (kind 0) or note (kind 1).
    auto* kernel = GetKernel();
    return kernel != nullptr && kernel->Proxy().PostGuiEvent83(24, kind, static_cast<std::uint8_t>(number));
}

void ZRKAudioProcessor::FlushPendingNotes(int sampleOffset)
{
    for (size_t i = 0; i < m_pendingNotes.size(); ++i)
    {
        if (!m_pendingNotes[i].isNoteOff(true))
            continue;
        SendMidiToKernel(m_pendingNotes[i], sampleOffset);
        m_pendingNotes[i] = NoPendingNote();
        m_pendingNoteOffsets[i] = sampleOffset;
    }
}

void ZRKAudioProcessor::SetParameter(int id, float value, ParameterChangeFlags)
{
    // Only the value is kept for now; spreading the change to the model, the editor, the
    // controller, the kernel, the host and the undo history comes with those parties.
    if (id >= 0 && id < kParameterCount)
        m_values[static_cast<size_t>(id)].store(value, std::memory_order_relaxed);
}

void ZRKAudioProcessor::HandleControlEvent(int, std::uint8_t, std::uint8_t, std::uint8_t, int, int, int)
{
    // Pads, buttons and mapped notes act once the control-event handling exists.
}

float ZRKAudioProcessor::GetParameter(int id)
{
    if (id < 0 || id >= kParameterCount)
        return 0.0f;
    return m_values[static_cast<size_t>(id)].load(std::memory_order_relaxed);
}

bool ZRKAudioProcessor::IsControllerAutomated(int id) const
{
    return id >= 0 && id < kParameterCount && m_controllerAutomation[static_cast<size_t>(id)] != 0;
}

void ZRKAudioProcessor::OnTimer(int, int) {}

void ZRKAudioProcessor::handleAsyncUpdate() {}

//==============================================================================

FakeZRKProcessor::FakeZRKProcessor()
    : juce::AudioProcessor(ZRKAudioProcessor::MakeBuses())
{
}

FakeZRKProcessor::~FakeZRKProcessor() = default;

const juce::String FakeZRKProcessor::getName() const
{
    return "Morvane Kelto";
}

void FakeZRKProcessor::prepareToPlay(double, int) {}
void FakeZRKProcessor::releaseResources() {}
void FakeZRKProcessor::reset() {}

void FakeZRKProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    buffer.clear();
    // The host's MIDI must not come back out as if this instance produced it.
    midi.clear();
}

const juce::String FakeZRKProcessor::getInputChannelName(int) const { return {}; }
const juce::String FakeZRKProcessor::getOutputChannelName(int) const { return {}; }
bool FakeZRKProcessor::isInputChannelStereoPair(int) const { return false; }
bool FakeZRKProcessor::isOutputChannelStereoPair(int) const { return false; }
bool FakeZRKProcessor::silenceInProducesSilenceOut() const { return false; }
double FakeZRKProcessor::getTailLengthSeconds() const { return 0.0; }
bool FakeZRKProcessor::acceptsMidi() const { return false; }
bool FakeZRKProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* FakeZRKProcessor::createEditor()
{
    return new FakeZRKEditor(*this);
}

bool FakeZRKProcessor::hasEditor() const { return true; }
int FakeZRKProcessor::getNumPrograms() { return 0; }
int FakeZRKProcessor::getCurrentProgram() { return 0; }
void FakeZRKProcessor::setCurrentProgram(int) {}
const juce::String FakeZRKProcessor::getProgramName(int) { return {}; }
void FakeZRKProcessor::changeProgramName(int, const juce::String&) {}
void FakeZRKProcessor::getStateInformation(juce::MemoryBlock&) {}
void FakeZRKProcessor::setStateInformation(const void*, int) {}

//==============================================================================

FakeZRKEditor::FakeZRKEditor(juce::AudioProcessor& owner)
    : juce::AudioProcessorEditor(owner)
{
    setOpaque(true);
    setSize(kWidth, kHeight);
    setVisible(true);
}

FakeZRKEditor::~FakeZRKEditor() = default;

void FakeZRKEditor::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::black);
    g.setColour(juce::Colour(0xffff0000));
    g.drawText("Too many instances of Kelto", getLocalBounds(), juce::Justification::centred, true);
}

} // namespace Morvane::Kelto

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    using Morvane::Kelto::ZRKAudioProcessor;

    auto processor = std::make_unique<ZRKAudioProcessor>();
    if (!processor->IsUsable())
    {
        processor.reset();
        return new Morvane::Kelto::FakeZRKProcessor();
    }

    processor->Initialise();
    processor->setParameter(ZRKAudioProcessor::kParamAlertsEnabled, 1.0f);
    processor->SetParameter(ZRKAudioProcessor::kParamHostKind,
                            ZRKAudioProcessor::HostKindForWrapperType(processor->wrapperType),
                            Morvane::ParameterChanges::kStandardChange);
    return processor.release();
}
