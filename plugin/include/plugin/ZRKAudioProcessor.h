#pragma once

#include "editor/shell/core/EditorProcessorInterface.h"
#include "engine/product/ControlParameterMap.h"
#include "engine/product/KernelSeams.h"
#include "events/CALockFreeQueueExt.h"
#include "events/ControllerSurfaceServices.h"
#include "events/ZRKAudioExporter.h"
#include "events/ZRKHWMsgManager.h"
#include "events/ZRKKernelEventDispatcher.h"
#include "events/ZRKMidiClockInManager.h"
#include "events/ZRKMidiClockOutManager.h"
#include "events/ZRKMidiRecordManager.h"
#include "events/ZRKTimer.h"
#include "events/ZRKTimerListener.h"
#include "events/display/ControllerDisplayServices.h"
#include "interface/AudioProcessorInterface.h"
#include "plugin/ControlEventOutlets.h"
#include "plugin/HostState.h"
#include "plugin/LoadBlockGate.h"
#include "plugin/MorvaneAudioFilter.h"
#include "platform/vst2/VendorHooks.h"
#include "plugin/NKSHostNotifier.h"
#include "plugin/ParameterChangeQueue.h"
#include "plugin/WavExportFile.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace Morvane {
class MorvanePreset;
}

namespace Morvane::Kelto {

class DisplayStateMachine;
class JuceModelDialogs;
class ModelEditRelay;
class UIToUICmdSender;
class ZRKEditorComponent;
class ModelDialogInterface;
class ValueDisplayState;
class ZRKUndoableAction;
class ZRKParameterHandler;
class ZRKPresetChunkManager;
class ZRKPresetFilterManager;
class PresetDisplayText;
class ZRKSoftwareKernel;
class ZRKUIEventManager;

// The plug-in processor the host reaches: identity, buses and parameters as the host
// sees them, the instance limit, the one-time set-up of the process-wide services and
// their tear-down with the last instance; the model of the instance (parameters, project,
// presets), the kernel it drives, the host's transport and MIDI, and the state chunk.
class ZRKAudioProcessor : public MorvaneAudioFilter,
                          public AudioProcessorInterface,
                          public ZRKTimerListener,
                          public ControllerDisplayServices,
                          public ControllerSurfaceServices,
                          public KernelEventHost,
                          public juce::AsyncUpdater,
                          public Vst2::IVendorSpecificHandler,
                          public AudioExportTarget,
                          public EditorProcessorInterface
{
public:
    static constexpr int kHostParameterCount = HostState::kHostParameterCount;
    static constexpr int kParameterCount = 5384;
    static constexpr int kMaxLiveInstances = 4;
    static constexpr int kInputChannelCount = 2;
    static constexpr int kOutputChannelCount = 32;
    static constexpr int kPendingNoteCount = 16;

    static constexpr int kControllerQueueWords = 1024;
    static constexpr int kParameterQueueSize = 1024;
    // The waits of a save and a restore (HostState.h). Tests shorten them (milliseconds); set
    // before any other thread saves.
    static constexpr int kSaveWaitMilliseconds = HostState::kSaveWaitMilliseconds;
    void SetSaveWait(int milliseconds) { m_hostState.SetSaveWait(milliseconds); }
    static constexpr int kRestoreWaitMilliseconds = HostState::kRestoreWaitMilliseconds;
    void SetRestoreWait(int milliseconds) { m_hostState.SetRestoreWait(milliseconds); }

    ZRKAudioProcessor();
    ~ZRKAudioProcessor() override;

    // The two buses every Kelto processor declares: 2 inputs, 32 outputs.
    static BusesProperties MakeBuses();
    // The value of the host-kind parameter for the wrapper the processor runs in.
    static float HostKindForWrapperType(WrapperType type);

    // juce::AudioProcessor
    const juce::String getName() const override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using MorvaneAudioFilter::processBlock;
    const juce::String getInputChannelName(int channelIndex) const override;
    const juce::String getOutputChannelName(int channelIndex) const override;
    bool isInputChannelStereoPair(int index) const override;
    bool isOutputChannelStereoPair(int index) const override;
    bool silenceInProducesSilenceOut() const override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    const juce::String getParameterName(int parameterIndex) override;
    float getParameter(int parameterIndex) override;
    const juce::String getParameterText(int parameterIndex) override;
    void setParameter(int parameterIndex, float newValue) override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;

    // MorvaneAudioFilter
    bool Initialise() override;
    std::int32_t UpdateTransport() override;
    // Standalone with MIDI clock sync: what the clock follower queued moves the sequencer.
    std::int32_t FollowMidiClock(ZRKSoftwareKernel& kernel);
    juce::String GetParameterDisplayName(ParamId id) override;
    juce::String GetParameterValueText(ParamId id, float value) override;
    bool HasValuePopup(ParamId id) override;
    std::unique_ptr<PluginSoftwareKernel> CreateKernel() override;
    void SendMidiToKernel(const juce::MidiMessage& message, int sampleOffset) override;
    void HandleMidiEvent(const juce::MidiMessage& message, int position, int blockStart) override;
    void FlushPendingNotes(int sampleOffset) override;

    // AudioProcessorInterface
    void SetParameter(Kelto::ParamId id, float value, ParameterChangeFlags flags) override;
    void HandleControlEvent(Kelto::ParamId id, std::uint8_t status, std::uint8_t note, std::uint8_t velocity, int position,
                            int blockStart, int source) override;
    float GetParameter(Kelto::ParamId id) override;

    // ZRKTimerListener
    void OnTimer(int id, int value) override;

    // juce::AsyncUpdater
    void handleAsyncUpdate() override;

    // KernelEventHost
    float GetParameterValue(ParamId id) override;
    void NotifyHostOfParameter(ParamId id, float value) override;
    void BeginHostGesture(ParamId id) override;
    void EndHostGesture(ParamId id) override;
    const std::uint8_t* TryGetPatternSnapshot() override;
    void ReleasePatternSnapshot() override;

    // The UI event manager and the kernel event dispatcher (null before Initialise, and for
    // an instance over the limit).
    ZRKUIEventManager* GetUIEventManager() { return m_uiEvents.get(); }
    // The display state's model-edit sink (null before the event managers exist).
    ModelEditRelay* GetModelEditRelay() { return m_modelEdits.get(); }
    ZRKKernelEventDispatcher* GetKernelEventDispatcher() { return m_kernelEvents.get(); }
    // The views' blink timer (null when the event managers are).
    ZRKTimer* GetTimer() { return m_timer.get(); }

    // The project selected when the last instance closed ("filterState" in the last-preset
    // settings), or the launch preset, or the default project when neither loads (the user
    // is told why); kept back when the instance closes.
    static constexpr const char* kFilterStateKey = "filterState";
    void RestoreFilterState();
    void SaveFilterState();

    // The state chunk: built and applied on the message thread, by the host state.
    HostState& GetHostState() { return m_hostState; }
    void BuildStateChunk(juce::MemoryBlock& destData);
    bool ApplyStateChunk(const void* data, int sizeInBytes);
    // The display of every parameter of the state from its value, after a restore.
    void RefreshHostParameterDisplays();
    // Saves the state and applies it again with processing suspended (a new sample rate).
    void ReloadStateForSampleRate();
    // The kernel's load state after a block (rendering thread).
    void PublishKernelSettling();
    // Message thread, after a restored state was read: drives the kernel and hands its events
    // over until the restored project plays (sent whole, taken by the kernel, every part
    // ready, its samples' heads loaded), or the restore wait has passed (logged; the load goes
    // on). False then.
    bool FinishRestore();

    // Any thread: a controller event record (kind 0-4, id, value word, flag bits); lost on a
    // full queue. Drained on the audio thread once per kernel block.
    bool PostControllerEvent(std::int32_t kind, std::int32_t id, std::int32_t value, std::int32_t flags) override;
    void DrainControllerEventQueue();
    // Any thread: the current preset's name, and "\nKit: " with its kit when that differs, as
    // the message thread last composed it; at most `length` characters, `length` lowered to
    // the text's length.
    void GetPresetDisplayText(char* buffer, int& length) override;
    // Message thread: that text composed again now (a rename or load shows within a quarter of
    // a second without it).
    void RefreshPresetDisplayText();

    // The controller's display and lamps (ProcessorDisplayServices.cpp). Safe on the audio
    // thread: texts and values are queued for the controller thread and posted to the editor.
    void SendDisplayText(const char* text, int length, bool post, bool touch) override;
    void SendDisplayText(const char* text, int length, const KernelProcessorServices::DisplayTextOptions& options);
    void SendControllerValue(int element, int value, bool post) override;
    void SendControllerValue(int element, int value, bool post, bool wake) override;
    // "<kind> Loaded" for kinds 1-6; other kinds show nothing.
    void ShowLoadedMessage(int kind);
    // A pad in step mode sets or clears (accent mode: accents) the step it stands for in
    // the current pattern of the selected instrument; with setOnly a set step stays set.
    void ToggleStepFromPad(int pad, bool setOnly);
    // Once per kernel block: the controller events, the controller thread's tick and the
    // shown display lines handed on to the editor.
    void ProcessControllerEvents();
    // Brings the controller back in step: ends a controller link that is not active, else
    // asks for a full refresh.
    void ResyncController();
    void FlashClipIndicator();
    // The controller's firmware update, asked for from the editor (message thread): the
    // newest file of the resources folder's "update" folder, else one the user chooses, sent
    // once the user agreed, through the instance's dialogs; true when it ran and succeeded.
    bool UpdateControllerFirmware();
    ZRKHWMsgManager* GetControllerMessages() { return m_hwMessages.get(); }

    // --- instrument controls (host id, flag id, mirror id) ---
    // The ids of a mapped host id, 3124-3129 for the selected instrument (3122); false for
    // ids the map does not hold.
    bool GetControlParameterIds(ParamId hostId, ControlParameterIds& ids);
    bool IsControlOn(ParamId hostId) override;
    void SetControlState(ParamId hostId, bool on) override;
    // Switches a control's flag off and has the pattern player resend the control; false
    // when the flag was off.
    bool ClearControl(ParamId hostId);
    // Resends the control's current value (kinds above 35 do nothing).
    void RefreshControlParameter(int instrument, int kind) override;
    int GetControllerLedMode() override;
    // ControllerSurfaceServices: the project's pattern store; controller events refused
    // while a WAV render runs.
    ZRKPatternRecallInfoReader* GetPatternStore() override;
    bool AreControllerEventsBlocked() override { return IsExporting(); }
    // A parameter went onto the controller's display: the display's message time starts.
    void OnParameterDisplayed() override;
    // Whether the lane bit is set at the current step of the track in the playing pattern.
    bool IsStepBitSet(int track, int bit);
    int GetCurrentPatternLength();
    // Where control events light lamps, show controller texts and send NKS key states: the
    // instance's own controller link, kernel and notifier unless a test puts others in (not
    // owned; null: none).
    void SetControlEventOutlets(ControlEventOutlets* outlets) { m_outlets = outlets; }
    // Leaves the kernel's events in its queue for whoever reads it: the dispatcher that moves
    // them to the message thread stops (for a reader of the queue such as a test).
    void StopKernelEventDispatch();

    // The model and managers of the instance (null for an instance over the limit).
    ZRKParameterHandler* GetParameterHandler() { return m_parameters.get(); }
    ZRKPresetChunkManager* GetChunkManager() { return m_chunkManager.get(); }
    ZRKPresetFilterManager* GetFilterManager(int type) { return m_filterManagers[static_cast<std::size_t>(type & 1)].get(); }
    ValueDisplayState* GetValueDisplayState() { return m_displayState.get(); }
    DisplayStateMachine* GetDisplayStateMachine() { return m_displayMachine.get(); }
    ZRKMidiRecordManager& GetMidiRecordManager() { return m_recordManager; }
    ZRKMidiClockOutManager& GetMidiClockOutManager() { return m_clockOutManager; }
    // The follower of an outside MIDI clock (null before the managers are built).
    ZRKMidiClockInManager* GetMidiClockInManager() { return m_clockIn.get(); }
    ZRKSoftwareKernel* GetProductKernel() const;
    // Changes from other threads that a full queue dropped.
    std::uint64_t GetDroppedParameterChanges() const { return m_parameterQueue.GetDropped(); }
    // How many times the state was applied again for a new rate.
    int GetRateReloadCount() const { return m_rateReloads; }

    // False when the instance limit was exceeded: the factory replaces such a processor.
    bool IsUsable() const override { return m_usable; }
    bool IsInBlock() const { return m_inBlock.load(std::memory_order_relaxed); }
    std::uint64_t GetAudioThreadId() const { return m_audioThreadId.load(std::memory_order_relaxed); }
    std::int32_t GetBlockCounter() const { return m_blockCounter; }
    // Whether host automation of the id also updates the hardware controller.
    bool IsControllerAutomated(ParamId id) const;
    // A host parameter's new value, from whichever thread the host automates on: stored,
    // handed to the kernel and shown by an open editor, never echoed to the host.
    void ApplyHostValue(ParamId id, float value);
    juce::UndoManager& GetUndoManager() { return m_undoManager; }

    // --- Undo and redo (message thread) ---
    // Takes the action into the history, each in a transaction of its own; while the
    // sequencer records, pattern edits join the open transaction, a recording pass opens one
    // and any other action is dropped.
    void PerformUndoableAction(std::unique_ptr<ZRKUndoableAction> action) override;
    // Undoes or redoes the last transaction; with nothing to do, says so on the controller's
    // display.
    void Undo() override;
    void Redo() override;
    // A text on the controller's display, through the kernel (command 83, sub-kind 3).
    void ShowControllerText(std::string_view text, std::uint8_t a, std::uint8_t b, std::uint8_t c,
                            std::uint8_t d);

    // --- WAV render (the exporter thread) ---
    static constexpr int kPreRollSamples = 96000;
    static constexpr int kMaxTailSeconds = 20;
    static constexpr float kTailSilence = 0.0001f;
    // How long the processor, as it goes, waits for a render it cancelled to leave it: the
    // render looks between blocks, and a block takes milliseconds.
    static constexpr int kRenderLeaveMilliseconds = 2000;
    struct ExportOptions
    {
        bool preRoll = true;
        // A tail as long as the sound lasts (at most 20 s) when TailOn is on.
        bool tail = true;
    };
    // Renders the pattern (bank 0-3, pattern 0-15; -1: an empty file) offline into a 16-bit
    // stereo WAV file, with the processor suspended; progress in 3878 (1.0 at the end, -1.0
    // when cancelled or failed). The file is replaced only when the render ends normally.
    void ExportAudio(const juce::String& path, int bank, int pattern) override;
    void ExportAudio(const juce::String& path, int bank, int pattern, ExportOptions options);
    // The file a render writes; null (after the "Error" alert) when it cannot be created.
    virtual std::unique_ptr<WavExportFile> CreateWavWriter(const juce::String& path);
    // False when the writer failed; stops early when the exporter thread is asked to stop.
    // Writes outside the processor's export gate; returns at once, touching nothing more of
    // the processor, once the gate is revoked.
    bool RenderToWriter(juce::AudioFormatWriter& writer, int bank, int pattern, ExportOptions options);
    bool IsExporting() const { return m_exporting.load(std::memory_order_acquire); }
    // Where the model's alerts, questions and file choosers go (not owned; none: alerts are
    // logged, questions get their cautious answers): to the chunk manager, both filter
    // managers, the UI event manager and the controller's firmware update. The instance's own
    // (JuceModelDialogs, on its editor) are attached as it is initialised; tests put others
    // in. The dialogs show what the start could not load once someone can see it.
    void SetDialogs(ModelDialogInterface* dialogs);
    ModelDialogInterface* GetDialogs() const { return m_dialogs; }
    // The instance's own dialogs (null before Initialise).
    JuceModelDialogs* GetOwnDialogs() const { return m_ownDialogs.get(); }
    // What the start could not load, until dialogs showed it (empty: nothing failed).
    const juce::String& GetStartProblem() const { return m_startProblem; }

    // --- Keyboard hosts with light guides ---
    // Vst2::IVendorSpecificHandler
    void AttachHost(Vst2::IHostAccess* host) override;
    Vst2::VstIntPtr HandleCanDo(const char* capability) override;
    Vst2::VstIntPtr HandleVendorSpecific(Vst2::VstInt32 index, Vst2::VstIntPtr value, void* ptr, float opt) override;
    // Keeps the notifier (not owned; null: none), repaints the keys on every change of a note
    // mapping and once now.
    void SetNksNotifier(NKSHostNotifier* notifier);
    // The hardware controller's lamps and display brought in step with the parameters; for
    // the keyboard host every key unlit, then the pads' notes in their colours, the banks'
    // and patterns' notes.
    void RefreshControllerOutputs() override;
    // A pad's key pressed or released, on the thread of the pad event.
    void NotifyPadKeyState(int key, bool pressed);

    // --- The editor (ProcessorEditor.cpp) ---
    // EditorProcessorInterface
    juce::AudioProcessor& GetAudioProcessor() override { return *this; }
    int GetLiveInstanceCount() const override { return MorvaneAudioFilter::GetLiveInstanceCount(); }
    juce::String GetParameterName(ParamId id) override;
    juce::String GetParameterText(ParamId id) override;
    void StartControllerFirmwareUpdate() override { (void)UpdateControllerFirmware(); }
    MidiClockSelectorListener* GetMidiClockSelector() override { return m_clockIn.get(); }
    juce::Point<int> GetEditorSize() const override { return m_editorSize; }
    void SetEditorSize(juce::Point<int> size) override { m_editorSize = size; }
    void EditorClosed() override { OnEditorClosed(); }
    // 0 in the low word, 1 in the high word: handed to each new editor.
    std::uint64_t GetEditorStateWord() const override { return std::uint64_t { 1 } << 32; }
    // The editor is gone: the kernel stops echoing to it, and the next createEditor builds
    // a new one.
    void OnEditorClosed() override;
    // The open editor (null: none).
    ZRKEditorComponent* GetEditor() const { return m_editor; }
    // The bus between user-interface parts (null for an instance over the limit).
    UIToUICmdSender* GetCmdSender() const { return m_commands.get(); }

private:
    // Shows what the start could not load through the dialogs, once, when there are some.
    void ShowStartProblem();

    // What the kernel asks of the processor while it renders.
    class KernelServices : public KernelProcessorServices
    {
    public:
        explicit KernelServices(ZRKAudioProcessor& owner) : m_owner(owner) {}
        void SetBeatFlag() override {}
        void RunControllerWork() override;
        void RequestReload(double sampleRate) override;
        int GetPadNote(ParamId padId) override;
        void ClearPendingChange(ParamId id) override;
        void SendControllerValue(int element, int value, bool post, bool wake) override;
        void SendDisplayText(const char* text, int length, const DisplayTextOptions& options) override;
        void ShowLoadedMessage(int kind) override;
        void RefreshControllerDisplay() override;

    private:
        ZRKAudioProcessor& m_owner;
    };

    // The instance's own outlets: the controller thread's lamp queue, the kernel's controller
    // text command and the NKS notifier.
    class OwnOutlets : public ControlEventOutlets
    {
    public:
        explicit OwnOutlets(ZRKAudioProcessor& owner) : m_owner(owner) {}
        void PostControllerValue(int element, int value) override
        {
            m_owner.SendControllerValue(element, value, false, true);
        }
        void ShowControllerText(const char* text) override { m_owner.ShowControllerText(text, 1, 0, 0, 0); }
        void SetKeyState(int key, bool pressed) override { m_owner.NotifyPadKeyState(key, pressed); }

    private:
        ZRKAudioProcessor& m_owner;
    };

    // What the host state asks of the processor.
    class HostStateLink : public HostState::Owner
    {
    public:
        explicit HostStateLink(ZRKAudioProcessor& owner) : m_owner(owner) {}
        bool HasModel() override;
        void WriteModelState(juce::OutputStream& out) override;
        bool ReadModelState(juce::InputStream& in) override;
        bool IsModelBusy() override;
        bool IsRenderingThread() override { return m_owner.OnRenderingThread(); }
        void QueueRestore() override { m_owner.triggerAsyncUpdate(); }
        void SetHostValue(ParamId id, float value) override;
        void RefreshHostDisplays() override { m_owner.RefreshHostParameterDisplays(); }
        bool CanFollowLoad() override;
        void HandleLoadEvents() override;
        bool IsRestoreInProgress() override;
        void DriveKernelForLoad() override { m_owner.DriveKernelForLoad(); }

    private:
        ZRKAudioProcessor& m_owner;
    };

    bool IsEditorOpen() const;
    bool PostLearnEvent(std::uint8_t kind, int number);
    void RunOneTimeSetUp();
    void TearDownSharedServices();
    // The managers between the model and the kernel: built after the kernel, gone before it.
    void CreateEventManagers();
    void DestroyEventManagers();
    void BuildModel();
    void ConnectKernel();
    bool OnRenderingThread() const;
    // Steps of a change that only the rendering thread takes: the kernel, the outbox and the
    // motion recording.
    void ApplyOnRenderingThread(const PendingParameterChange& change);
    // Then the value events the rate limit held back, once it lets them go.
    void DrainParameterQueue();
    void OweValueEvent(std::size_t index, std::uint8_t parties);
    void PostOwedValueEvents();
    // Renders faster than real time only (it waits): the sample server has run every stream
    // command of the kernel's client, so the blocks long samples asked for are in before they
    // are played, whatever the thread timing.
    void FinishSampleStreams();
    void HandlePad(int pad, std::uint8_t status, std::uint8_t velocity, int position, int blockStart, int source);
    // The pad of the selected instrument, retuned, when the tune path is on; else p.
    int ApplyPadTunePath(int p, int copyMode, int source);
    void LightPadLamp(int p, bool lit, int copyMode);
    // The families of control events besides the pads.
    void HandlePatternOrBank(ParamId id, std::uint8_t status, std::uint8_t velocity, int source);
    bool HandleSingleControl(ParamId id, std::uint8_t status, std::uint8_t note, std::uint8_t velocity);
    void HandleStepButton(std::uint8_t status, int button);
    void RunFunctionButton(int button);
    void PlayKeyboardStep(std::uint8_t status, int button);
    void HandleHeldStep(std::uint8_t status, int button);
    void HandleEffectButton(std::uint8_t status, int button);
    void ReleaseEffectButton(int button);
    void ConnectTranslation();
    // One step of a load the message thread waits for: a kernel block of its own while the
    // host renders none (none yet, processing suspended, or its blocks stopped coming), else a
    // moment for the host's next block.
    void DriveKernelForLoad();
    bool HostIsRendering() const;
    // A kernel block for a load, output dropped, on the calling thread while it holds the
    // callback lock; false when a host block or a WAV render has the kernel.
    bool RunLoadBlock();
    void ConnectControllerDisplay();
    void DisconnectControllerDisplay();
    // The controller's step of a parameter change: its lamps follow, and with show the
    // parameter goes on its display (unless the display is locked or the id is one the
    // display leaves out; the controller thread shows nothing for a parameter without a
    // name, so no name is looked up here, on the audio thread).
    void UpdateController(ParamId id, float value, bool show);
    // Every lamp of the hardware controller at its next tick, and the display's resting text
    // unless a message is shown.
    void RefreshControllerState();
    // Message thread: the display's resting text from the current preset.
    std::string ComposePresetDisplayText() const;

    // One learn event is posted to the editor per learn request, for controllers and notes:
    // the request last answered (requests count from 1).
    std::uint32_t m_controllerLearnLatch = 0;
    std::uint32_t m_noteLearnLatch = 0;
    // A pending note is 0xF0 0x00 0x00 when there is none.
    std::array<juce::MidiMessage, kPendingNoteCount> m_pendingNotes;
    std::array<std::int32_t, kPendingNoteCount> m_pendingNoteOffsets {};
    std::atomic<bool> m_inBlock { false };
    LoadBlockGate m_loadBlockGate;
    std::atomic<std::uint64_t> m_audioThreadId { 0 };
    // When the host's last block began (millisecond counter, 0: none yet) and how long its
    // blocks last.
    std::atomic<juce::uint32> m_lastHostBlockMs { 0 };
    std::atomic<juce::uint32> m_hostBlockMs { 0 };

    // Per parameter id: the block of the last value event, the pending change mark (both
    // touched by the rendering thread only) and whether host automation also updates the
    // controller.
    std::array<std::uint32_t, kParameterCount> m_lastValueEventBlock {};
    std::array<std::atomic<std::uint8_t>, kParameterCount> m_pendingChange {};
    // The value events the 20 ms limit held back, owed once it lets them go (the parties of
    // each, by id; the ids owed, in order): the last value of a burst always reaches the
    // editor and the host (a transport stopped right after it started). Rendering thread only.
    // kOwedListed: the id is in m_owedIds.
    static constexpr std::uint8_t kOwedListed = 1u << 7;
    std::array<std::uint8_t, kParameterCount> m_valueOwed {};
    std::array<std::uint16_t, kParameterCount> m_owedIds {};
    std::size_t m_owedCount = 0;
    // Per parameter id: the value an editor edit replaced in the store before the kernel took
    // the edit (kNoEditStart: none). The first of them not yet taken is where the change the
    // edit starts began; the next change of the id takes it (message thread writes, any
    // thread that changes the parameter takes).
    static constexpr std::uint32_t kNoEditStart = 0xFFFFFFFFu;
    std::array<std::atomic<std::uint32_t>, kParameterCount> m_editStart;
    std::array<std::int32_t, kParameterCount> m_controllerAutomation {};

    // The model of the instance, in the order each needs the one before.
    std::unique_ptr<ValueDisplayState> m_displayState;
    OwnOutlets m_ownOutlets { *this };
    ControlEventOutlets* m_outlets = &m_ownOutlets;
    std::unique_ptr<DisplayStateMachine> m_displayMachine;
    std::unique_ptr<ZRKParameterHandler> m_parameters;
    std::unique_ptr<ZRKPresetChunkManager> m_chunkManager;
    std::unique_ptr<UIToUICmdSender> m_commands;
    std::array<std::unique_ptr<ZRKPresetFilterManager>, 2> m_filterManagers;
    // The controller display's resting text, composed from the current preset.
    std::unique_ptr<PresetDisplayText> m_presetDisplayText;
    ZRKMidiRecordManager m_recordManager;
    ZRKMidiClockOutManager m_clockOutManager;
    KernelServices m_services { *this };
    std::unique_ptr<ZRKUIEventManager> m_uiEvents;
    // The translation's record field edits on their way to the UI event manager.
    std::unique_ptr<ModelEditRelay> m_modelEdits;
    std::unique_ptr<ZRKKernelEventDispatcher> m_kernelEvents;
    std::unique_ptr<ZRKTimer> m_timer;
    std::unique_ptr<ZRKMidiClockInManager> m_clockIn;
    ParameterChangeQueue m_parameterQueue { kParameterQueueSize };
    CALockFreeQueueExt m_controllerQueue { kControllerQueueWords, 4, -1 };
    std::unique_ptr<ZRKHWMsgManager> m_hwMessages;

    // The state chunk: what the host saves and restores, and the waits on a restore.
    HostStateLink m_hostStateLink { *this };
    HostState m_hostState { m_hostStateLink };
    std::atomic<int> m_rateReloads { 0 };
    // Whether the host prepared the processor before (a first prepare at a new rate waits
    // for its reload).
    std::atomic<bool> m_preparedBefore { false };
    std::unique_ptr<juce::PropertiesFile> m_settings;
    bool m_lastPlaying = false;
    // The beat position of the last MIDI clock tick followed.
    double m_clockPosition = 0.0;

    juce::UndoManager m_undoManager { 100, 10 };

    // Set while a WAV render runs: the controller queue takes nothing meanwhile.
    std::atomic<bool> m_exporting { false };
    std::unique_ptr<JuceModelDialogs> m_ownDialogs;
    ModelDialogInterface* m_dialogs = nullptr;
    juce::String m_startProblem;
    // The project that started in place of one that could not be loaded, while it is current.
    MorvanePreset* m_substituteStart = nullptr;
    std::unique_ptr<NKSHostNotifier> m_ownNksNotifier;
    std::atomic<NKSHostNotifier*> m_nksNotifier { nullptr };
    std::int32_t m_blockCounter = 0;
    std::int64_t m_startCounter = 0;
    std::int64_t m_counterFrequency = 1;
    float m_loadAccumulatorMs = 0.0f;
    bool m_usable = true;
    // The editor createEditor made, until it closes (the host owns it).
    ZRKEditorComponent* m_editor = nullptr;
    juce::Point<int> m_editorSize;

    // Work queued for the message thread holds the processor weakly: it may be deleted first.
    JUCE_DECLARE_WEAK_REFERENCEABLE(ZRKAudioProcessor)
};

// Stand-by processor for an instance beyond the limit: silent, no MIDI, no parameters,
// and an editor that only shows a notice.
class FakeZRKProcessor : public juce::AudioProcessor
{
public:
    FakeZRKProcessor();
    ~FakeZRKProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void reset() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    const juce::String getInputChannelName(int channelIndex) const override;
    const juce::String getOutputChannelName(int channelIndex) const override;
    bool isInputChannelStereoPair(int index) const override;
    bool isOutputChannelStereoPair(int index) const override;
    bool silenceInProducesSilenceOut() const override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
};

// The stand-by processor's editor: "Too many instances of Kelto" in red on black.
class FakeZRKEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int kWidth = 300;
    static constexpr int kHeight = 200;

    explicit FakeZRKEditor(juce::AudioProcessor& processor);
    ~FakeZRKEditor() override;

    void paint(juce::Graphics& g) override;
};

// The editor's process-wide services, made by the first instance and ended with the last.
void SetUpEditorServices();
void TearDownEditorServices();

} // namespace Morvane::Kelto

// The factory the VST2 client calls once per plug-in instance.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();
