#include "plugin/ZRKAudioProcessor.h"

#include "plugin/ControlEventOutlets.h"
#include "plugin/EditorDialogs.h"
#include "plugin/PresetDisplayText.h"

#include "base/core/Log.h"
#include "base/core/Resources.h"
#include "base/files/MorvaneFindFolder.h"
#include "engine/kernel/PartLifecycle.h"
#include "engine/plumbing/KernelGlobals.h"
#include "engine/plumbing/KernelMessage.h"
#include "engine/plumbing/KernelProtocol.h"
#include "dsp/DspModules.h"
#include "engine/product/ZRKSoftwareKernel.h"
#include "events/ZRKHWMapper.h"
#include "events/ZRKHWMsgManager.h"
#include "events/ZRKMidiInputs.h"
#include "base/messages/CmdSender.h"
#include "editor/shell/core/ZRKEditorComponent.h"
#include "events/ZRKUIEventManager.h"
#include "events/ui/ProgramTransfer.h"
#include "events/display/DisplayStateMachine.h"
#include "events/display/ModelEditRelay.h"
#include "engine/product/ParameterTranslation.h"
#include "events/display/ValueDisplayState.h"
#include "model/ModelDialogInterface.h"
#include "model/ParameterValueStore.h"
#include "model/ZRKParameterHandler.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "model/preset/ZRKPresetImporter.h"
#include "model/preset/ZRKPresetManager.h"
#include "platform/System.h"
#include "sampleserver/RexImport.h"
#include "sampleserver/SampleServer.h"
#include "interface/ParameterIds.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace Morvane::Kelto {

namespace {

// The REX library, loaded by the first instance and released by the last; null when it is
// missing (REX loops then cannot be imported, everything else runs).
void* gRexDllHandle = nullptr;

// The least gap between a host's blocks after which a load no longer waits for them.
constexpr juce::uint32 kHostBlockGapMilliseconds = 20;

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
    // Weak references to the processor are taken on other threads; the record they share is
    // made here, before any can, since its first making is not thread-safe.
    masterReference.getSharedPointer(this);
    m_startCounter = Platform::QueryPerformanceCounter();
    m_counterFrequency = Platform::QueryPerformanceFrequency();
    // A host rendering for comparison (kelto-host render --fixed-seeds) asks for fixed seeds.
    FixRandomSeedsFromEnvironment();

    if (GetLiveInstanceCount() == 1)
        RunOneTimeSetUp();
    else if (GetLiveInstanceCount() > kMaxLiveInstances)
        m_usable = false;

    m_pendingNotes.fill(NoPendingNote());
    for (auto& start : m_editStart)
        start.store(kNoEditStart, std::memory_order_relaxed);
    m_displayMachine = std::make_unique<DisplayStateMachine>(this);

    // Host automation of the mutes (7-22), solos (23-38) and LoopMode also drives the
    // hardware controller.
    for (int id = 7; id <= 38; ++id)
        m_controllerAutomation[static_cast<size_t>(id)] = 1;
    m_controllerAutomation[105] = 1;
}

ZRKAudioProcessor::~ZRKAudioProcessor()
{
    // Work queued for the message thread finds the processor gone from here on, even when a
    // step below runs the message loop.
    masterReference.clear();
    m_hostState.Detach();
    // A WAV render runs on the whole processor: it is cancelled (left to end by itself when it
    // does not within a second), then shut out of the processor before anything goes.
    if (m_uiEvents != nullptr)
        m_uiEvents->StopAudioExporter();
    if (!RevokeExports(kRenderLeaveMilliseconds))
    {
        // Inside one block all this time: it runs the processor's own code on its memory,
        // which freeing would corrupt under it, so it is waited for, however long.
        MORVANE_LOG("internal", kLogError, "The WAV render did not leave the processor within ",
                    kRenderLeaveMilliseconds, " ms: waiting for its block to end");
        RevokeExports(std::numeric_limits<int>::max());
    }
    cancelPendingUpdate();
    DisconnectControllerDisplay();
    m_presetDisplayText.reset();
    DestroyEventManagers();
    if (auto* kernel = GetProductKernel())
    {
        // The kernel outlives the model in the base: nothing of it may reach the model now.
        kernel->SetProcessor(nullptr);
        kernel->SetParameterReader(nullptr);
        kernel->SetPatternReader(nullptr);
        kernel->SetProcessorServices(nullptr);
        kernel->SetDisplayState(nullptr);
        kernel->SetTranslationContext(nullptr);
        kernel->ProductGlobals().sequencerEvents = nullptr;
        kernel->ProductGlobals().midiClockOut = nullptr;
        // A snapshot of the patterns that recording started may still be copying them: it is
        // abandoned before they go.
        kernel->PatternCopier().CloseSource();
    }
    if (m_filterManagers[0] != nullptr)
        SaveFilterState();
    if (m_parameters != nullptr)
        m_parameters->SetFilterManager(nullptr);
    m_filterManagers[1].reset();
    m_filterManagers[0].reset();
    m_chunkManager.reset();
    m_commands.reset();
    m_parameters.reset();
    m_displayState.reset();
    // Its consumers are gone; what it still keeps is logged before the log goes.
    m_dialogs = nullptr;
    m_ownDialogs.reset();
    if (m_usable && GetLiveInstanceCount() == 1)
        TearDownSharedServices();
}

void ZRKAudioProcessor::BuildModel()
{
    m_parameters = std::make_unique<ZRKParameterHandler>(GetInstanceNumber());
    m_chunkManager = std::make_unique<ZRKPresetChunkManager>(m_parameters.get());
    m_commands = std::make_unique<UIToUICmdSender>();
    for (auto& manager : m_filterManagers)
        manager = std::make_unique<ZRKPresetFilterManager>();
    m_filterManagers[0]->InitWithPreset(m_chunkManager.get(), ZRKPresetManager::GetInstance(), 0, nullptr);
    m_filterManagers[1]->InitWithPreset(m_chunkManager.get(), ZRKPresetManager::GetInstance(), 1, nullptr);
    m_filterManagers[0]->SetParameterReader(m_parameters.get());
    m_filterManagers[1]->SetParameterReader(m_parameters.get());
    m_parameters->SetFilterManager(m_filterManagers[0].get());
    m_presetDisplayText = std::make_unique<PresetDisplayText>([this] { return ComposePresetDisplayText(); });
}

void ZRKAudioProcessor::RestoreFilterState()
{
    if (m_filterManagers[0] == nullptr)
        return;
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = -1;
    m_settings = std::make_unique<juce::PropertiesFile>(MorvaneFindFolder::GetInstance()->GetLastPresetPrefsFile(),
                                                        options);
    juce::MemoryBlock stored;
    juce::String id;
    const juce::String text = m_settings->getValue(kFilterStateKey);
    if (text.isNotEmpty() && stored.fromBase64Encoding(text) && !stored.isEmpty())
    {
        // The id is the text up to its terminating zero; a block without one is damaged.
        const auto* bytes = static_cast<const char*>(stored.getData());
        if (const auto* end = static_cast<const char*>(std::memchr(bytes, 0, stored.getSize())))
            id = juce::String::fromUTF8(bytes, static_cast<int>(end - bytes));
    }
    // Something always loads (at worst the default project), so the instance plays what it
    // can and the host hears of a loaded state; what failed is told to the user.
    const ZRKPresetFilterManager::StartProject start = m_filterManagers[0]->ApplyStartProject(id);
    // A stand-in is not what the user chose: the next start tries (and tells) again.
    m_substituteStart = start.substitute ? m_filterManagers[0]->GetCurrentPreset() : nullptr;
    if (start.problem.isNotEmpty())
    {
        // No editor can show it this early: the log (the host's output unless "log.conf"
        // names a file) has it now, the first dialogs attached show it.
        MORVANE_LOG("preset", kLogError, start.problem.toStdString());
        m_startProblem = start.problem;
        ShowStartProblem();
    }
}

void ZRKAudioProcessor::SetDialogs(ModelDialogInterface* dialogs)
{
    m_dialogs = dialogs;
    if (m_chunkManager != nullptr)
        m_chunkManager->SetDialogs(dialogs);
    for (auto& manager : m_filterManagers)
        if (manager != nullptr)
            manager->SetDialogs(dialogs);
    if (m_uiEvents != nullptr)
        m_uiEvents->SetDialogs(dialogs);
    ShowStartProblem();
}

void ZRKAudioProcessor::ShowStartProblem()
{
    if (m_dialogs == nullptr || m_startProblem.isEmpty() || GetParameter(ParamId::AlertsEnabled) == 0.0f)
        return;
    const juce::String problem = std::exchange(m_startProblem, {});
    // The start runs before any editor: the alert waits for one.
    m_dialogs->ShowAlertWhenSeen(AlertIcon::Warning, "Error", problem);
}

void ZRKAudioProcessor::SaveFilterState()
{
    if (m_settings == nullptr)
        return;
    auto* preset = m_filterManagers[0]->GetCurrentPreset();
    if (preset != nullptr && preset != m_substituteStart)
    {
        const std::string id = preset->GetId().toStdString();
        const juce::MemoryBlock block(id.c_str(), id.size() + 1);
        m_settings->setValue(kFilterStateKey, block.toBase64Encoding());
    }
    m_settings->saveIfNeeded();
    m_settings.reset();
}

ZRKSoftwareKernel* ZRKAudioProcessor::GetProductKernel() const
{
    return dynamic_cast<ZRKSoftwareKernel*>(GetKernel());
}

void ZRKAudioProcessor::ConnectKernel()
{
    auto* kernel = GetProductKernel();
    if (kernel == nullptr)
        return;
    kernel->SetProcessor(this);
    kernel->SetParameterReader(m_parameters.get());
    kernel->SetPatternReader(&m_chunkManager->GetPatternInfoReader());
    kernel->SetProcessorServices(&m_services);
    kernel->SetDisplayState(m_displayMachine.get());
    m_recordManager.Bind(this, kernel);
    m_clockOutManager.Attach(this, &kernel->ProductGlobals());
    kernel->ProductGlobals().sequencerEvents = &m_recordManager;
    kernel->ProductGlobals().midiClockOut = &m_clockOutManager;
    ConnectTranslation();
}

bool ZRKAudioProcessor::Initialise()
{
    if (!m_usable)
        return false;
    BuildModel();
    MorvaneAudioFilter::Initialise();
    auto* kernel = GetProductKernel();
    m_displayState = std::make_unique<ValueDisplayState>(kernel != nullptr ? &kernel->ProductGlobals() : nullptr);
    m_displayState->SetModelLink(m_chunkManager.get(), m_parameters.get());
    ConnectKernel();
    CreateEventManagers();
    // The model's dialogs, shown on this instance's editor; attached before anything is
    // loaded (the start's project may miss a sample file).
    m_ownDialogs = std::make_unique<JuceModelDialogs>([this]() -> juce::Component* { return m_editor; });
    SetDialogs(m_ownDialogs.get());

    const float startMode = GetParameter(ParamId::StartMode);
    if (static_cast<int>(startMode) == 2)
        SetParameter(ParamId::StartMode, 1.0f, ParameterChanges::kEditorOnly);
    // Any value the preference file holds gives an edition the editor can build.
    SetParameter(ParamId::ControllerGui, ControllerGuiOfStartMode(startMode), ParameterChanges::kEditorOnly);
    ConnectControllerDisplay();
    m_startCounter = Platform::QueryPerformanceCounter();
    return true;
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

    RegisterDspModules();
    gRexDllHandle = StreamingService::LoadRexLibrary();
    if (gRexDllHandle == nullptr)
        log->LogArgs("bundle", kLogError, "gRexDllHandle == nullptr");
    ZRKPresetManager::CreateInstance();
    StreamingService::CreateServer();
    // The MIDI inputs every instance's controller subscribes to.
    ZRKMidiInputs::GetInstance();
    ZRKHWMapper::CreateInstance();
    SetUpEditorServices();
}

void ZRKAudioProcessor::TearDownSharedServices()
{
    StreamingService::UnloadRexLibrary(gRexDllHandle);
    gRexDllHandle = nullptr;
    if (const int left = ZRKHWMsgManager::CountThreadsLeftRunning(); left > 0)
    {
        // A controller thread held in a send to the controller comes back to the mapper: it
        // stays, with the MIDI inputs it listens to (an instance created later uses them).
        MORVANE_LOG("midi", kLogWarning, left, " controller thread(s) still running: the controller link and "
                    "the MIDI inputs are kept");
    }
    else
    {
        ZRKHWMapper::DeleteInstance();
        ZRKMidiInputs::DestroyInstance();
    }
    StreamingService::DestroyServer();
    TearDownEditorServices();
    if (const int left = ZRKPresetImporter::LeftRunning(); left > 0)
    {
        // A preset import held in a file read still uses the catalogue, the folder finder
        // and the log: they stay for the life of the process (an instance created later
        // uses them again).
        MORVANE_LOG("bundle", kLogWarning, left, " preset import thread(s) still running: the preset catalogue, "
                    "the folder finder and the log are kept");
        KeepFolderFinder();
        return;
    }
    ZRKPresetManager::DestroyInstance();
    CSingleton<CLog>::DestroyInstance();
}

const juce::String ZRKAudioProcessor::getName() const
{
    return "Kelto";
}

void ZRKAudioProcessor::releaseResources() {}

void ZRKAudioProcessor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // The rate first: a new one reloads the state, whose samples load at it.
    if (m_parameters != nullptr)
        m_parameters->SetParameter(ParamId::SampleRate, static_cast<float>(sampleRate));
    {
        const LoadBlockGate::Closed noLoadBlocks(m_loadBlockGate);
        MorvaneAudioFilter::prepareToPlay(sampleRate, maximumExpectedSamplesPerBlock);
    }
    m_preparedBefore = true;
}

void ZRKAudioProcessor::FinishSampleStreams()
{
    if (m_kernel != nullptr)
        (void)StreamingService::FinishStreamCommands(m_kernel->Globals()->sampleServerClient);
}

void ZRKAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    // A load the message thread waits for leaves the kernel to these blocks while they come.
    m_lastHostBlockMs.store(std::max<juce::uint32>(juce::Time::getMillisecondCounter(), 1), std::memory_order_relaxed);
    if (const double rate = getSampleRate(); rate > 0.0)
        m_hostBlockMs.store(static_cast<juce::uint32>(std::ceil(1000.0 * n / rate)), std::memory_order_relaxed);
    if (isSuspended())
    {
        // A suspended processor renders nothing and leaves the kernel alone (a render may
        // own it); the host must not hear stale data.
        buffer.clear();
        midi.clear();
        return;
    }
    if (m_kernel != nullptr)
        m_kernel->SetBlockSize(n);

    ++m_blockCounter;
    std::optional<RealTimeProducerScope> realTime;
    if (m_kernel != nullptr)
    {
        realTime.emplace(m_kernel->Proxy());
        m_kernel->SetHostBlockCounter(m_blockCounter);
    }
    m_audioThreadId.store(Platform::GetCurrentThreadId(), std::memory_order_relaxed);
    m_inBlock.store(true, std::memory_order_release);

    // Changes other threads made since the last block reach the kernel first.
    DrainParameterQueue();
    const std::int32_t t = UpdateTransport();
    const int leftover = m_leftoverCount;
    const std::int32_t kernelBlocks = m_kernel != nullptr ? m_kernel->Globals()->blockCounter : 0;
    const bool recordMidi = GetParameter(ParamId::RecordSequencer) != 0.0f || GetParameter(ParamId::RecordInput) != 0.0f;
    if (recordMidi)
        m_recordManager.UpdateFromTransport(t);

    if (m_usable)
    {
        if (isNonRealtime())
            FinishSampleStreams();
        MorvaneAudioFilter::processBlock(buffer, midi);
        if (m_kernel != nullptr)
        {
            PublishKernelSettling();
            m_loadAccumulatorMs += static_cast<float>(n) * m_kernel->GetMillisecondsPerSample();
            if (m_loadAccumulatorMs >= 1000.0f)
            {
                SetParameter(ParamId::CpuMeter, GetDspLoad(), ParameterChanges::kEditorOnly);
                m_loadAccumulatorMs = 0.0f;
            }
        }
    }
    m_clockOutManager.Wake();
    if (recordMidi && n > 0)
        m_recordManager.DrainToMidiBuffer(kernelBlocks, leftover, n, midi);

    m_inBlock.store(false, std::memory_order_release);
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

const juce::String ZRKAudioProcessor::getParameterName(int parameterIndex)
{
    return m_displayState != nullptr ? m_displayState->GetParameterName(ParamId{parameterIndex}) : juce::String();
}

juce::String ZRKAudioProcessor::GetParameterDisplayName(ParamId id)
{
    return m_parameters != nullptr ? m_parameters->GetParameterName(id) : juce::String();
}

juce::String ZRKAudioProcessor::GetParameterValueText(ParamId id, float value)
{
    return m_displayState != nullptr ? m_displayState->GetTextForValue(id, value) : juce::String();
}

float ZRKAudioProcessor::getParameter(int parameterIndex)
{
    return GetParameter(ParamId{parameterIndex});
}

const juce::String ZRKAudioProcessor::getParameterText(int parameterIndex)
{
    return m_displayState != nullptr ? m_displayState->GetParameterText(ParamId{parameterIndex}) : juce::String();
}

void ZRKAudioProcessor::setParameter(int parameterIndex, float newValue)
{
    // Hosts send normalised values: anything else is clamped, NaN dropped.
    if (std::isnan(newValue))
        return;
    newValue = std::clamp(newValue, 0.0f, 1.0f);
    if (parameterIndex >= 0 && parameterIndex < kHostParameterCount)
    {
        const ParamId id{parameterIndex};
        m_hostState.NoteHostValue(id, newValue);
        ApplyHostValue(id, newValue);
    }
    else if (parameterIndex == ParamId::HostKind || parameterIndex == ParamId::AlertsEnabled)
    {
        SetParameter(ParamId{parameterIndex}, newValue, ParameterChanges::kEditorOnly);
    }
}

void ZRKAudioProcessor::ApplyHostValue(ParamId id, float value)
{
    HostChangePlace place;
    place.editorOpen = IsEditorOpen();
    place.shownByEditor = place.editorOpen && m_editor != nullptr && m_uiEvents != nullptr && HostState::OnMessageThread();
    place.controllerFollows = IsControllerAutomated(id);
    // The message thread owns the model while the editor is open: the value goes into the
    // model's module records too, as an edit's does, so a project saved now holds it.
    if (place.shownByEditor)
        m_uiEvents->SetParameterInModel(id, value, ParameterSetFlags{.updateModel = true});
    SetParameter(id, value, HostAudience(place));
    // The views hear of it as they hear of a value the kernel reports, posted to the next
    // turn of the message loop; the kernel applies it from the next block.
    if (place.shownByEditor)
        GetMidiManager().NotifyParameterValue(id, value);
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
    m_hostState.Save(destData);
}

void ZRKAudioProcessor::BuildStateChunk(juce::MemoryBlock& destData)
{
    m_hostState.BuildChunk(destData);
}

void ZRKAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    m_hostState.Restore(data, sizeInBytes);
}

void ZRKAudioProcessor::handleAsyncUpdate()
{
    m_hostState.ApplyPendingRestore();
}

bool ZRKAudioProcessor::ApplyStateChunk(const void* data, int sizeInBytes)
{
    return m_hostState.ApplyChunk(data, sizeInBytes);
}

bool ZRKAudioProcessor::FinishRestore()
{
    return m_hostState.FinishRestore();
}

bool ZRKAudioProcessor::HostStateLink::HasModel()
{
    return m_owner.m_filterManagers[0] != nullptr;
}

void ZRKAudioProcessor::HostStateLink::WriteModelState(juce::OutputStream& out)
{
    m_owner.m_filterManagers[0]->WriteState(out);
}

bool ZRKAudioProcessor::HostStateLink::ReadModelState(juce::InputStream& in)
{
    // The reload of every program starts with the read; the announcement of the new project
    // then finds it handled.
    return m_owner.m_uiEvents != nullptr ? m_owner.m_uiEvents->LoadStateChunk(in)
                                         : m_owner.m_filterManagers[0]->ReadState(in);
}

bool ZRKAudioProcessor::HostStateLink::IsModelBusy()
{
    return m_owner.m_uiEvents != nullptr && m_owner.m_uiEvents->IsBusy();
}

void ZRKAudioProcessor::HostStateLink::SetHostValue(ParamId id, float value)
{
    // A value the host set while a restore waited wins over the restored one.
    const bool editorOpen = m_owner.IsEditorOpen();
    m_owner.SetParameter(id, value, ParameterChangeFlags::HostAutomation(editorOpen, m_owner.IsControllerAutomated(id)));
}

bool ZRKAudioProcessor::HostStateLink::CanFollowLoad()
{
    return m_owner.m_uiEvents != nullptr && m_owner.m_kernel != nullptr && m_owner.m_kernelEvents != nullptr;
}

void ZRKAudioProcessor::HostStateLink::HandleLoadEvents()
{
    m_owner.m_kernelEvents->HandleKernelMessages();
    m_owner.m_uiEvents->Transfer().RunPendingLoadIfFree();
}

bool ZRKAudioProcessor::HostStateLink::IsRestoreInProgress()
{
    return m_owner.m_uiEvents->IsRestoreInProgress();
}

void ZRKAudioProcessor::DriveKernelForLoad()
{
    if (m_kernelEvents != nullptr)
        m_kernelEvents->Wake();
    if (HostIsRendering() || !RunLoadBlock())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool ZRKAudioProcessor::HostIsRendering() const
{
    if (isSuspended())
        return false;
    const juce::uint32 last = m_lastHostBlockMs.load(std::memory_order_relaxed);
    if (last == 0)
        return false;
    // A host that renders in time starts a block every block length; one that stopped, or
    // renders only after the call it made returns, starts none.
    const juce::uint32 gap = std::max<juce::uint32>(kHostBlockGapMilliseconds,
                                                    3 * m_hostBlockMs.load(std::memory_order_relaxed));
    return juce::Time::getMillisecondCounter() - last <= gap;
}

bool ZRKAudioProcessor::RunLoadBlock()
{
    if (m_kernel == nullptr || m_exporting.load(std::memory_order_acquire))
        return false;
    const juce::ScopedTryLock lock(getCallbackLock());
    if (!lock.isLocked() || m_inBlock.load(std::memory_order_acquire) || !m_loadBlockGate.TryEnter())
        return false;
    // For this block this thread renders: changes it makes reach the kernel at once.
    const std::uint64_t previous =
        m_audioThreadId.exchange(Platform::GetCurrentThreadId(), std::memory_order_relaxed);
    m_inBlock.store(true, std::memory_order_release);
    {
        const RealTimeProducerScope realTime(m_kernel->Proxy());
        DrainParameterQueue();
        float block[kMaxOutputChannels * kKernelBlock];
        const int channels = std::clamp(getTotalNumOutputChannels(), 1, kMaxOutputChannels);
        m_kernel->ProcessBlock(0, 0, channels, block, kKernelBlock);
        PublishKernelSettling();
    }
    m_inBlock.store(false, std::memory_order_release);
    m_audioThreadId.store(previous, std::memory_order_relaxed);
    m_loadBlockGate.Leave();
    return true;
}

void ZRKAudioProcessor::RefreshHostParameterDisplays()
{
    if (m_displayState == nullptr || m_parameters == nullptr)
        return;
    // Every id of the state's parameter list, not only those the host sees.
    for (int index = 0; index < Morvane::Kelto::kHostParameterCount; ++index)
    {
        const ParamId id{index};
        m_displayState->RefreshDisplay(id, m_parameters->GetParameter(id));
    }
}

void ZRKAudioProcessor::PublishKernelSettling()
{
    // A part plays notes only once ready; one left loaded but inactive (its program refused)
    // never will, and holds nothing up.
    bool settling = m_kernel->IsLoadingAllParts();
    for (int p = 0; p < PartLifecycle::kPartCount && !settling; ++p)
    {
        const std::int32_t state = m_kernel->GetPartState(p);
        const bool refused = state == PartLifecycle::kPart_LOADED && !m_kernel->IsPartActive(p);
        settling = state != PartLifecycle::kPart_READY && state != PartLifecycle::kPart_EMPTY && !refused;
    }
    m_hostState.PublishKernelSettling(settling, m_kernel->Globals()->blockCounter);
}

void ZRKAudioProcessor::ReloadStateForSampleRate()
{
    suspendProcessing(true);
    while (m_inBlock.load(std::memory_order_acquire))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    juce::MemoryBlock state;
    getStateInformation(state);
    if (!state.isEmpty())
        setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    ++m_rateReloads;
    // Whatever the reload met, processing goes on.
    suspendProcessing(false);
}

bool ZRKAudioProcessor::HasValuePopup(ParamId id)
{
    return id != ParamId::PadMode;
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
        const MidiLearnState learn = midiManager.GetMappingTables().GetControllerLearn();
        if (learn.target == -1)
            midiManager.ApplyControllerMappings(*this, message.getControllerNumber(), message.getControllerValue());
        else if (IsEditorOpen() && m_controllerLearnLatch != learn.request &&
                 PostLearnEvent(0, message.getControllerNumber()))
            m_controllerLearnLatch = learn.request;
    }
    else if (message.isNoteOnOrOff())
    {
        const MidiLearnState learn = midiManager.GetMappingTables().GetNoteLearn();
        if (learn.target == -1)
            midiManager.ApplyNoteMappings(*this, message, position, blockStart);
        else if (IsEditorOpen() && m_noteLearnLatch != learn.request && PostLearnEvent(1, message.getNoteNumber()))
            m_noteLearnLatch = learn.request;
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
    // The editor learns the controller (kind 0) or note (kind 1).
    auto* kernel = GetKernel();
    return kernel != nullptr && kernel->Proxy().PostShortEvent(KernelShortEvent::LearnResult, kind,
                                                               static_cast<std::uint8_t>(number));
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

bool ZRKAudioProcessor::OnRenderingThread() const
{
    return m_inBlock.load(std::memory_order_acquire) &&
           m_audioThreadId.load(std::memory_order_relaxed) == Platform::GetCurrentThreadId();
}

void ZRKAudioProcessor::SetParameter(Kelto::ParamId id, float value, ParameterChangeFlags flags)
{
    if (id < 0 || id >= kParameterCount || std::isnan(value) || m_parameters == nullptr)
        return;
    // An editor edit was stored before it got here: it began at the value the editor replaced.
    // Every change takes what waits, so that none is left for a later change to begin at.
    const std::uint32_t editStart =
        m_editStart[static_cast<std::size_t>(id)].exchange(kNoEditStart, std::memory_order_acquire);
    // Copy selection: while copy mode is on, touching a grouped control picks it.
    if (flags.selectInCopyMode && GetParameter(ParamId::CopyMode) == 1.0f && IsParameterInGroupSet(id))
    {
        if (m_displayMachine != nullptr && OnRenderingThread())
            m_displayMachine->AddCopyEraseSelection(DisplayStateMachine::kAutomationSelection, id);
        return;
    }
    const float old = editStart != kNoEditStart ? std::bit_cast<float>(editStart) : GetParameter(id);
    const PendingParameterChange change { id, value, old, flags };
    m_parameters->SetParameter(id, value);
    // What the change shows: its translation's display, from the module that displays it.
    if (m_displayState != nullptr)
        m_displayState->RefreshDisplay(id, value);
    if (flags.updateController)
        UpdateController(id, value, flags.showOnDisplay);

    // The kernel, the outbox and motion recording belong to the thread that renders: other
    // threads hand these steps over to its next block.
    if (OnRenderingThread() || m_kernel == nullptr)
        ApplyOnRenderingThread(change);
    else
        m_parameterQueue.Push(change);
}

void ZRKAudioProcessor::DrainParameterQueue()
{
    PendingParameterChange change;
    while (m_parameterQueue.Pop(change))
        ApplyOnRenderingThread(change);
    PostOwedValueEvents();
}

void ZRKAudioProcessor::OweValueEvent(std::size_t index, std::uint8_t parties)
{
    // Listed once at most, so the list never outgrows the ids.
    if ((m_valueOwed[index] & kOwedListed) == 0)
        m_owedIds[m_owedCount++] = static_cast<std::uint16_t>(index);
    m_valueOwed[index] = static_cast<std::uint8_t>(m_valueOwed[index] | parties | kOwedListed);
}

void ZRKAudioProcessor::PostOwedValueEvents()
{
    auto* kernel = GetProductKernel();
    if (kernel == nullptr || m_owedCount == 0)
        return;
    const KernelGlobals& globals = *kernel->Globals();
    const auto n = static_cast<std::uint32_t>(globals.blockCounter);
    const auto limit = static_cast<std::uint32_t>(20.0f * globals.blocksPerMs);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_owedCount; ++i)
    {
        const std::uint16_t id = m_owedIds[i];
        const auto parties = static_cast<std::uint8_t>(m_valueOwed[id] & ~kOwedListed);
        if (parties == 0)
        {
            // Sent since it was owed.
            m_valueOwed[id] = 0;
            continue;
        }
        if (n > m_lastValueEventBlock[id] + limit)
        {
            m_lastValueEventBlock[id] = n;
            if (auto* event = static_cast<std::int32_t*>(kernel->AllocateOutgoingMessage(ParameterValueEvent::kBytes)))
            {
                // The value the parameter holds now: the last of the burst.
                Encode(ParameterValueEvent { ParamId{id}, parties, GetParameter(ParamId{id}) }, event);
                m_valueOwed[id] = 0;
                continue;
            }
        }
        m_owedIds[kept++] = id;
    }
    m_owedCount = kept;
}

void ZRKAudioProcessor::ApplyOnRenderingThread(const PendingParameterChange& change)
{
    auto* kernel = GetProductKernel();
    if (kernel == nullptr)
        return;
    const ParamId id = change.id;
    const auto index = static_cast<std::size_t>(id.value);
    const ParameterChangeFlags& flags = change.flags;
    if (flags.applyToKernel)
        kernel->OnParameterChanged(id, change.value, flags.mayRecordMotion);

    const bool host = flags.notifyHost && id < kHostParameterCount;
    if (m_pendingChange[index].load(std::memory_order_relaxed) == 0 &&
        (host || (flags.trackUndo && IsGuiNotifiedParameter(id))))
    {
        if (auto* event = static_cast<std::int32_t*>(kernel->AllocateOutgoingMessage(ChangeStartEvent::kBytes)))
        {
            m_pendingChange[index].store(1, std::memory_order_relaxed);
            Encode(ChangeStartEvent { id, change.old, change.value, host }, event);
        }
    }
    if (flags.notifyEditor || host)
    {
        const KernelGlobals& globals = *kernel->Globals();
        const auto n = static_cast<std::uint32_t>(globals.blockCounter);
        const auto limit = static_cast<std::uint32_t>(20.0f * globals.blocksPerMs);
        const auto parties = static_cast<std::uint8_t>((flags.notifyEditor ? ParameterValueEvent::kForMidiLearn : 0) |
                                                       (host ? ParameterValueEvent::kForHost : 0));
        if (flags.forceNotify || n > m_lastValueEventBlock[index] + limit)
        {
            m_lastValueEventBlock[index] = n;
            if (auto* event = static_cast<std::int32_t*>(kernel->AllocateOutgoingMessage(ParameterValueEvent::kBytes)))
            {
                Encode(ParameterValueEvent { id, parties, change.value }, event);
                // Sent: whatever was owed for the id is older (it stays listed until the
                // next drain drops it).
                m_valueOwed[index] = static_cast<std::uint8_t>(m_valueOwed[index] & kOwedListed);
            }
        }
        else
            OweValueEvent(index, parties);
    }
    if (flags.recordMotion)
        kernel->RecordParameterMotion(id, change.value);
}

void ZRKAudioProcessor::HandlePad(int p, std::uint8_t status, std::uint8_t velocity, int position, int blockStart,
                                  int source)
{
    const bool press = (status & 0xF0) == 0x90;
    const bool strictPress = press && velocity > 0;
    const bool anyRelease = (status & 0xF0) == 0x80 || (press && velocity == 0);
    const int copyMode = SaturatingInt(GetParameter(ParamId::CopyMode));
    const bool recording = GetParameter(ParamId::RecordOn) != 0.0f && SaturatingInt(GetParameter(ParamId::PlayState)) == 1;

    if (!recording && source != 0 && source != 3 && copyMode != 0)
    {
        if (strictPress && m_displayMachine != nullptr)
            m_displayMachine->AddCopyEraseSelection(DisplayStateMachine::kPadSelection, p);
        return;
    }

    p = ApplyPadTunePath(p, copyMode, source);
    const auto note = static_cast<std::uint8_t>(60 + p);
    const std::uint8_t channelStatus = static_cast<std::uint8_t>((status & 0xF0));
    const juce::MidiMessage message(channelStatus, note, velocity);
    const auto slot = static_cast<std::size_t>(p);
    // A release less than a kernel block after its press waits for the next block, so the
    // two never meet in one block.
    if (anyRelease && position - kKernelBlock <= m_pendingNoteOffsets[slot] && m_pendingNoteOffsets[slot] < position)
    {
        m_pendingNotes[slot] = message;
        m_pendingNoteOffsets[slot] = position;
        return;
    }
    if (strictPress)
    {
        m_pendingNotes[slot] = message;
        m_pendingNoteOffsets[slot] = position;
    }

    auto* kernel = GetKernel();
    switch (source)
    {
    case 0:
        if (kernel != nullptr)
            kernel->Proxy().PostProcessorPadNote(channelStatus, note, velocity);
        break;
    case 1:
    case 2:
    case 4:
        if (GetParameter(ParamId::RecordInput) != 0.0f)
            m_recordManager.RecordMidiEvent(channelStatus,
                                            static_cast<std::uint8_t>(GetMidiManager().GetNoteOf(ParamId::PadTrigger1 + p)),
                                            velocity);
        if (kernel != nullptr)
            kernel->Proxy().PostHostPadNote(channelStatus, note, velocity);
        break;
    default:
        SendMidiToKernel(message, position - blockStart);
        break;
    }
    if (m_outlets != nullptr)
        m_outlets->SetKeyState(note, strictPress);
    EchoMidiToEditor(message);
    LightPadLamp(p, strictPress, copyMode);
}

float ZRKAudioProcessor::GetParameter(Kelto::ParamId id)
{
    if (id < 0 || id >= kParameterCount || m_parameters == nullptr)
        return 0.0f;
    return m_parameters->GetParameter(id);
}

std::int32_t ZRKAudioProcessor::UpdateTransport()
{
    auto* kernel = GetProductKernel();
    if (kernel == nullptr)
        return 0;
    constexpr float kStandalone = 1.0f;
    std::int32_t t = 0;
    if (GetParameter(ParamId::HostKind) == kStandalone)
    {
        // Standalone: an outside MIDI clock, or the internal sequencer. A render to a file
        // follows no clock: what arrived meanwhile is dropped.
        if (kernel->IsExportMode())
        {
            if (m_clockIn != nullptr)
                m_clockIn->FlushClockEvents();
        }
        else if (GetParameter(ParamId::ClockSync) == 1.0f)
            t = FollowMidiClock(*kernel);
        else
            t = kernel->IsSequencerPlaying() ? 2 : 4;
        ResetLastPosition(kernel->GetTempo());
        kernel->SetHostTempoSupplied(true);
        return t;
    }

    juce::AudioPlayHead::CurrentPositionInfo position;
    auto* host = getPlayHead();
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE("-Wdeprecated-declarations")
    const bool reported = host != nullptr && host->getCurrentPosition(position);
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
    kernel->SetHostTempoSupplied(reported && IsUsableTempo(position.bpm));
    if (!reported)
    {
        // No play head: the kernel keeps its own tempo, and the play state it followed last
        // stays, so that a head back stopped halts it and one back playing goes on.
        ResetLastPosition(kernel->GetTempo());
    }
    else if (position != m_lastPosition)
    {
        bool playing = position.isPlaying;
        if (GetParameter(ParamId::HostSync) != 0.0f)
        {
            // A host in its pre-roll (playing before 0) counts as stopped.
            if (playing && position.ppqPosition < 0.0 && GetParameter(ParamId::BpmSync) != 0.0f)
                playing = false;
            const bool moved = position.ppqPosition != m_lastPosition.ppqPosition;
            if (playing)
            {
                if (!m_lastPlaying)
                {
                    kernel->StartSequencer(position.ppqPosition);
                    t = 2;
                }
            }
            else if (m_lastPlaying || (moved && position.ppqPosition == 0.0))
            {
                kernel->HaltSequencer(moved && position.ppqPosition == 0.0);
                t = 4;
            }
            if (!kernel->IsExportMode() && (playing != m_lastPlaying || GetParameter(ParamId::BpmSync) != 0.0f) &&
                (moved || playing))
                kernel->SetSongPosition(position.ppqPosition, 0);
        }
        m_lastPosition = position;
        m_lastPlaying = playing;
    }
    // Only a tempo the host reported is followed: without a play head the last position holds
    // the kernel's own tempo, and writing it back would undo a tempo the model set meanwhile
    // (a loaded project's) before the kernel took it.
    if (reported && !kernel->IsExportMode() && GetParameter(ParamId::BpmSync) != 0.0f &&
        IsUsableTempo(m_lastPosition.bpm))
    {
        const double bpm = m_lastPosition.bpm;
        if (GetParameter(ParamId::MasterTempo) * 290.0f + 10.0f != static_cast<float>(bpm))
            SetParameter(ParamId::MasterTempo, static_cast<float>((bpm - 10.0) / 290.0), ParameterChanges::kStandardChange);
        kernel->SetTempo(static_cast<float>(bpm));
    }
    return t;
}

std::int32_t ZRKAudioProcessor::FollowMidiClock(ZRKSoftwareKernel& kernel)
{
    constexpr std::uint32_t kClockBeatEvent = ShortEventWord(KernelShortEvent::ClockBeat); // for the editor
    std::int32_t t = 0;
    if (m_clockIn == nullptr)
        return t;
    std::int32_t kind = 0;
    // A continue carries no position of its own: it goes on from the last tick's.
    double position = m_clockPosition;
    double tempo = 0.0;
    bool beatStart = false;
    bool restart = false;
    while (m_clockIn->PopClockEvent(kind, position, tempo, beatStart, restart))
    {
        switch (kind)
        {
        case kClockInTick:
        {
            m_clockPosition = position;
            kernel.SetClockTempo(static_cast<float>(tempo));
            kernel.SetMidiClockFlags(beatStart ? 1 : 0, restart ? 1 : 0);
            kernel.SetSongPosition(position, beatStart ? 1 : 0);
            if (beatStart)
                kernel.Proxy().PostToGui(kClockBeatEvent, 0, nullptr);
            const float bpm = static_cast<float>(tempo);
            if (std::isfinite(bpm) && std::fabs(GetParameter(ParamId::MasterTempo) * 290.0f + 10.0f - bpm) > 0.5f)
                SetParameter(ParamId::MasterTempo, (bpm - 10.0f) / 290.0f, ParameterChanges::kEditorOnly);
            break;
        }
        case kClockInStart:
            m_lastPlaying = true;
            kernel.HaltSequencer(true);
            kernel.StartSequencer(-0.000001);
            t = 2;
            break;
        case kClockInStop:
            kernel.HaltSequencer(false);
            t = 4;
            break;
        case kClockInContinue:
            m_lastPlaying = true;
            kernel.StartSequencer(position);
            t = 2;
            break;
        default:
            break;
        }
    }
    return t;
}

void ZRKAudioProcessor::KernelServices::RunControllerWork()
{
    m_owner.ProcessControllerEvents();
}

void ZRKAudioProcessor::KernelServices::RequestReload(double)
{
    // The kernel asks from prepareToPlay; the reload suspends processing itself.
    if (m_owner.m_filterManagers[0] == nullptr || !m_owner.m_initialised)
        return;
    const LoadBlockGate::Opened reloadRendersLoadBlocks(m_owner.m_loadBlockGate);
    if (!HostState::OffMessageThread())
    {
        m_owner.ReloadStateForSampleRate();
        return;
    }
    const auto reload = [owner = juce::WeakReference<ZRKAudioProcessor>(&m_owner)] {
        if (auto* processor = owner.get())
            processor->ReloadStateForSampleRate();
    };
    // A host may prepare from its audio thread (an adapter whose host changes the rate in
    // its render callback): that thread must not wait for the message thread to build the
    // state, so the reload goes there, to a processor still there. A host that switches
    // the plug-in on for the first time, or prepares a running instance from a thread other
    // than the one rendering it, waits for the reload, so that its first blocks play.
    const std::uint64_t renderer = m_owner.m_audioThreadId.load(std::memory_order_relaxed);
    const bool rendering = m_owner.m_inBlock.load(std::memory_order_acquire) ||
                           (renderer != 0 && renderer == Platform::GetCurrentThreadId());
    const bool waits = !rendering && (!m_owner.m_preparedBefore || renderer != 0);
    if (waits)
        HostState::RunOnMessageThread(reload, m_owner.m_hostState.GetHostWait());
    else
        juce::MessageManager::callAsync(reload);
}

int ZRKAudioProcessor::KernelServices::GetPadNote(ParamId padId)
{
    return m_owner.GetMidiManager().GetNoteOf(padId);
}

void ZRKAudioProcessor::KernelServices::ClearPendingChange(ParamId id)
{
    if (id >= 0 && id < kParameterCount)
        m_owner.m_pendingChange[static_cast<std::size_t>(id.value)].store(0, std::memory_order_relaxed);
}

bool ZRKAudioProcessor::PostControllerEvent(std::int32_t kind, std::int32_t id, std::int32_t value, std::int32_t flags)
{
    // A WAV render owns the kernel: the controller waits until it ends.
    if (IsExporting())
        return false;
    const std::int32_t words[4] = { kind, id, value, flags };
    return m_controllerQueue.Push(words);
}

void ZRKAudioProcessor::DrainControllerEventQueue()
{
    std::int32_t r[4];
    while (m_controllerQueue.Pop(r))
    {
        const std::int32_t kind = r[0];
        if (kind < 0)
            continue;
        const ParameterAudience flags = ControllerEvent::DecodeParties(r[3]);
        switch (kind)
        {
        case 0:
        case 1:
        case 4:
        {
            float value = kind == 1 ? static_cast<float>(r[2]) : std::bit_cast<float>(r[2]);
            if (kind == 4)
                value = std::clamp(GetParameter(ParamId{r[1]}) + value, 0.0f, 1.0f);
            if (m_displayMachine != nullptr)
                m_displayMachine->Touch();
            SetParameter(ParamId{r[1]}, value, flags);
            break;
        }
        case 2:
            if (m_displayMachine != nullptr)
                m_displayMachine->Touch();
            HandleControlEvent(ParamId{r[1]}, static_cast<std::uint8_t>(r[2]), static_cast<std::uint8_t>(r[2] >> 8),
                               static_cast<std::uint8_t>(r[2] >> 16), 0, 0, 4);
            break;
        case 3:
        {
            if (r[1] < 0 || r[1] > 15)
                break;
            const auto note = static_cast<std::uint8_t>(r[1] + 60);
            const auto pressure = static_cast<std::uint8_t>(r[2] & 0x7F);
            m_recordManager.RecordMidiEvent(0xA0, note, pressure);
            if (GetParameter(ParamId::RollerBypass) == 0.0f)
                SendMidiToKernel(juce::MidiMessage::aftertouchChange(1, note, pressure), 0);
            break;
        }
        default:
            break;
        }
    }
}

void ZRKAudioProcessor::GetPresetDisplayText(char* buffer, int& length)
{
    if (m_presetDisplayText == nullptr)
    {
        length = 0;
        return;
    }
    m_presetDisplayText->Read(buffer, length);
}

void ZRKAudioProcessor::RefreshPresetDisplayText()
{
    if (m_presetDisplayText != nullptr)
        m_presetDisplayText->Refresh();
}

std::string ZRKAudioProcessor::ComposePresetDisplayText() const
{
    const auto* preset = m_filterManagers[0] != nullptr ? m_filterManagers[0]->GetCurrentPreset() : nullptr;
    if (preset == nullptr)
        return {};
    std::string text = preset->GetName().toStdString();
    for (const auto& [key, value] : preset->GetAttributes())
        if (key == "Kit")
        {
            if (value.isNotEmpty() && value != preset->GetName())
                text += "\nKit: " + value.toStdString();
            break;
        }
    return text;
}

bool ZRKAudioProcessor::IsControllerAutomated(ParamId id) const
{
    return id >= 0 && id < kParameterCount && m_controllerAutomation[static_cast<size_t>(id.value)] != 0;
}

void ZRKAudioProcessor::OnTimer(int, int) {}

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
    processor->setParameter(Morvane::Kelto::ParamId::AlertsEnabled, 1.0f);
    processor->RestoreFilterState();
    processor->SetParameter(Morvane::Kelto::ParamId::HostKind,
                            ZRKAudioProcessor::HostKindForWrapperType(processor->wrapperType),
                            Morvane::ParameterChanges::kStandardChange);
    return processor.release();
}
