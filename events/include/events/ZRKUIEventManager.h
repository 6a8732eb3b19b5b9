#pragma once

// The one object through which the editor side changes the instance: parameter values go
// to the parameter handler, the model and, as commands, to the kernel; after a project is
// loaded or restored it moves every program of the model into the kernel through the
// prepare / ready / transfer / finish handshake. Everything runs on the message thread,
// except IsBusy, which any thread may ask.
//
// The editor's edits (module words, modules, connections, pads, texts) are EditorCommands':
// each changes the model first, then posts its command; a full
// queue drops the command, nothing waits for the kernel. The loader and saver jobs are
// PresetJobs': a job changes the model, and is refused while another runs; the program
// transfers they lead to are ProgramTransfer's: the changed programs reach the kernel through
// the handshake. The sample and REX instrument edits are SampleInstrumentEdits'. Beside them:
// the busy mark and the WAV render's thread.

#include "base/edits/SampleEditorListener.h"
#include "base/presets/MorvanePresetFilterManager.h"
#include "events/ZRKAudioExporter.h"
#include "events/ui/EditorSeams.h"
#include "model/ModelDialogInterface.h"
#include "model/SamplePathList.h"
#include "model/UIEventManagerInterface.h"
#include "model/undo/PendingReloadQueue.h"
#include "sampleserver/SampleServer.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace Morvane::Kelto {

class AudioKernelProxy;
class UIToUICmdSender;
class KernelGlobals;
class ModelDialogInterface;
class ValueDisplayState;
class ZRKParameterHandler;
class ZRKPresetChunkManager;
class ZRKPresetFilterManager;
class ZRKPresetLoader;
class SampleInstrumentEdits;
class EditorCommands;
class PresetJobs;
class ProgramTransfer;

class ZRKUIEventManager : public UIEventManagerInterface,
                          public MorvanePresetFilterManagerListener,
                          public StreamingService::SampleServerListener,
                          public SampleEditorListener,
                          private juce::MultiTimer
{
public:
    static constexpr int kProgramCount = 16;
    // Parameter ids beyond this one never reach the kernel: its command carries 16 bits.
    static constexpr int kLastKernelParameter = 0xFFFF;
    // Retry timer of a load that waits for the kernel.
    static constexpr int kPendingLoadTimer = 1;
    static constexpr int kPendingLoadMilliseconds = 50;
    // The timer that ends a sample preview's note.
    static constexpr int kPreviewReleaseTimer = 2;
    // How long a transfer waits for room in the kernel's command queue before it gives up.
    static constexpr int kQueueWaitMilliseconds = 3000;
    // A program's connection table holds 80; the commands carry the index in one byte.
    static constexpr int kMaxConnectionIndex = 79;
    // The pads answer notes 60-75.
    static constexpr int kFirstPadNote = 60;
    // A connection's amount at full (1.0), and the quarter a new one into a level input gets.
    static constexpr std::int16_t kFullConnectionAmount = 16256;
    static constexpr std::int16_t kQuarterConnectionAmount = 4064;

    // The flag sets this subsystem's callers send a parameter with (the command byte in the
    // comment: k0 controller, k1 host, k2 editor, k3 motion, k4 undo).
    // A pad's instrument type changes (0x19).
    static constexpr ParameterSetFlags kPadTypeChange { .postToEngine = true, .updateController = true,
                                                        .updateModel = true, .mayRecordMotion = true,
                                                        .trackUndo = true };
    // The assignment parameters of a pad type change; a new project's erase and copy modes (0x18).
    static constexpr ParameterSetFlags kPadTypeAssignment { .postToEngine = true, .updateModel = true,
                                                            .mayRecordMotion = true, .trackUndo = true };
    // A pad's parameters sent again after its program was transferred (0x10).
    static constexpr ParameterSetFlags kPadResend { .postToEngine = true, .updateModel = true, .trackUndo = true };
    // A kernel that stays silent this long after a prepare ends the wait (logged, busy cleared).
    static constexpr int kReadyTimeoutTimer = 3;
    static constexpr int kReadyTimeoutMilliseconds = 4000;
    // The pause before each program of a whole-project transfer, in which the message loop
    // runs (kernel events, a cancel).
    static constexpr int kTransferPauseMilliseconds = 20;

    // Wait stages of a transfer: which one waits for the kernel's ready event.
    enum WaitStage : int
    {
        kNoWait = 0,
        kWaitAllPrograms = 1,
        kWaitOneProgram = 2,
        kWaitTwoPrograms = 3,
        kWaitTypeChange = 4,
        kWaitInOrder = 5,
    };

    // Everything is borrowed and must outlive the manager. The manager registers with the
    // sample server and hands the client number to the kernel's globals and the model, and
    // listens to the browser's filter manager for new projects.
    ZRKUIEventManager(AudioKernelProxy& proxy, KernelGlobals* kernelGlobals, ValueDisplayState& display,
                      ZRKParameterHandler& parameters, ZRKPresetChunkManager& chunks,
                      ZRKPresetFilterManager& browser, ZRKPresetFilterManager& instruments,
                      juce::UndoManager* undo);
    ~ZRKUIEventManager() override;

    ZRKUIEventManager(const ZRKUIEventManager&) = delete;
    ZRKUIEventManager& operator=(const ZRKUIEventManager&) = delete;

    // Stands in for the saver job when set (tests that only watch what is saved).
    using PresetSaver = std::function<bool(MorvanePreset*, bool, bool)>;
    void SetPresetSaver(PresetSaver saver) { m_presetSaver = std::move(saver); }

    // What a WAV render runs on (the processor; not owned; null: exports refuse).
    void SetExportTarget(AudioExportTarget* target) { m_exportTarget = target; }

    // Called once a whole-project transfer is through (the processor tells the host the
    // parameters changed). With a probe set, only once the probe says the kernel has taken
    // it (polled on the message thread; transfers that end meanwhile share the one call), or
    // the ready time-out passed without it (logged).
    void SetTransferListener(std::function<void()> listener) { m_transferListener = std::move(listener); }
    void SetTransferTakenProbe(std::function<bool()> probe) { m_transferTaken = std::move(probe); }
    // Called before a new undo entry opens its transaction, so that changes still settling
    // make their entries first: the history keeps the order the user made the edits in,
    // however long a change takes to settle (null: none).
    void SetOpenChangeSettler(std::function<void()> settler) { m_settleOpenChanges = std::move(settler); }
    // Called when a new project clears the history: what still waits to become an entry
    // (a change settling, a recording pass waiting for its image) belongs to the project
    // before and must make none (null: none).
    void SetHistoryClearedListener(std::function<void()> listener) { m_historyCleared = std::move(listener); }
    // Called with the value an edit replaces in the store, just before the edit goes to the
    // kernel asking for undo tracking or the host's notice: the store holds the new value
    // before the kernel takes it, so whoever tracks the change hears here where it started
    // (null: none).
    void SetEditStartListener(std::function<void(ParamId id, float before)> listener)
    {
        m_editStarting = std::move(listener);
    }
    // Called after a program transfer while no editor is open: the processor brings the
    // controller's outputs in step with the parameters the programs brought (null: none).
    void SetControllerRefresh(std::function<void()> refresh) { m_controllerRefresh = std::move(refresh); }
    // A recording pass begins: its transaction opens now, so that the hits recorded before
    // the pass's own entry (made once the kernel's image of the patterns is there) join it
    // and no older one; that entry joins it too while nothing else came between.
    void BeginRecordingPass();
    // The poll of the probe.
    static constexpr int kTransferTakenTimer = 4;
    static constexpr int kTransferTakenMilliseconds = 2;
    // The poll of a restore that does not hold the message thread.
    static constexpr int kRestorePollTimer = 5;

    // The editor shell's seams while an editor is open (null: none); not owned.
    void SetEditorLink(EditorLink* link) { m_editorLink = link; }
    EditorLink* GetEditorLink() const { return m_editorLink; }
    void SetFileChooser(EditorFileChooser* chooser) { m_fileChooser = chooser; }
    EditorFileChooser* GetFileChooser() const { return m_fileChooser; }
    // Alerts, shown only while AlertsEnabled is not 0 (null: logged).
    void SetDialogs(ModelDialogInterface* dialogs) { m_dialogs = dialogs; }
    ModelDialogInterface* GetDialogs() const { return m_dialogs; }
    // The processor's bus between user-interface parts (not owned).
    void SetCmdSender(UIToUICmdSender* commands) { m_cmdSender = commands; }
    UIToUICmdSender* GetCmdSender() const { return m_cmdSender; }
    // How the message loop runs while a restore waits (milliseconds; by default JUCE's loop
    // on the message thread) and during a whole-project transfer's pauses (by default none:
    // the transfer never re-enters the message loop). Benchmarks and tests replace it.
    void SetMessageLoopPause(std::function<void(int)> pause) { m_pause = std::move(pause); }
    void SetReadyTimeout(int milliseconds) { m_readyTimeout = milliseconds; }
    // While a transfer waits for room in the kernel's command queue: one step of the kernel
    // (the processor renders a kernel block itself when the host renders none, else waits
    // briefly for the host's). Null: a millisecond's sleep.
    void SetKernelDriver(std::function<void()> driver) { m_kernelDriver = std::move(driver); }

    // --- a restored state (message thread) ---
    // Filter manager 0 reads the state; the reload of every program starts at once, without
    // waiting for the "loaded" announcement (which then finds the project handled). False,
    // with nothing changed, when the state is refused.
    bool LoadStateChunk(juce::InputStream& stream);
    // Whether the project the last LoadStateChunk read is still on its way: its transfer has
    // not been sent whole, or the heads of the samples it handed the sample server are not
    // all loaded yet.
    bool IsRestoreInProgress();

    // --- UIEventManagerInterface ---
    float GetParameter(ParamId id) override;
    bool StartPresetSaver(MorvanePreset* preset, bool copySamples, bool notCurrent) override;
    juce::String GetParameterName(ParamId id) override;
    void SetParameter(ParamId id, float value, const ParameterSetFlags& flags) override;
    bool PerformUndoableAction(std::unique_ptr<ZRKUndoableAction> action) override;
    bool LoadUndoRedoState(int pad) override;
    bool LoadKitUndoState() override;
    PendingReloadQueue& GetPendingReloads() override { return m_pendingReloads; }
    void SendTextToKernel(const juce::String& text, std::uint8_t a, std::uint8_t b, std::uint8_t c,
                          std::uint8_t d) override;
    void PostMotionLaneRefresh(int track, int lane) override;
    bool AssignSampleSlot(int pad, int layer, int kind, const juce::String& path, bool changeType,
                          bool load) override;
    void ClearSampleSlot(int pad, int layer) override;
    void ClearZoneSamples(int pad, bool redistribute) override;
    void ChangePadInstrumentType(int pad, int type) override;
    bool PrepareInstrumentTransfer(int pad) override;
    void RefreshLongestSample(int pad) override;
    void RefreshCurrentPreset() override { RefreshEditorPreset(-1); }
    TQGuiInterface* GetGuiInterface() override { return m_editor; }
    ZRKPresetChunkManager* GetChunkManager() override { return &m_chunks; }
    ZRKParameterHandler* GetParameterHandler() override { return &m_parameters; }
    ZRKPresetFilterManager* GetProjectFilterManager() override { return &m_browser; }
    void PostLoadingFinished(int mode) override;
    void ClearBusy() override { m_busy.store(0, std::memory_order_release); }
    void SetSaveInProgress(bool) override {}
    void TriggerPad(int pad, int velocity) override;
    void ReleasePad(int pad) override { ReleasePad(pad, 0); }

    // --- edits and commands (all on the message thread) ---
    // Other names the editor's code uses for the same operations.
    void SetParameterInModel(ParamId id, float value, const ParameterSetFlags& flags) { SetParameter(id, value, flags); }
    void SetParameterValue(ParamId id, float value, const ParameterSetFlags& flags) { SetParameter(id, value, flags); }
    float GetParameterValue(ParamId id) { return GetParameter(id); }
    bool AddUndoAction(std::unique_ptr<ZRKUndoableAction> action);

    // Parameter `parameter` (its stored word) of the module in `slot` of program `instrument`
    // (0 the project) becomes `value`: the kind's setter gives the module words that change,
    // the model stores both and re-reads the assignable controls; with post the words go to
    // the kernel. The two amplifiers (slots 20, 21) are one setting: both are sent. A slot
    // beyond the command's slot byte (the project's effects) goes as its whole module state.
    // False when there is no such module or a command was dropped.
    bool SetModuleParameter(int instrument, int slot, int parameter, std::int16_t value, bool post);
    bool WriteModuleParameter(int instrument, int slot, int parameter, std::int16_t value, bool post)
    {
        return SetModuleParameter(instrument, slot, parameter, value, post);
    }
    // The same for effect slot `effect` of program `instrument` (0-1) or of the project (0-3).
    bool SetEffectParameter(int instrument, int effect, int parameter, std::int16_t value);
    bool WriteEffectParameter(int instrument, int effect, int parameter, std::int16_t value)
    {
        return SetEffectParameter(instrument, effect, parameter, value);
    }

    // Pads 0-15 as the editor plays them, by MIDI into the kernel: note 60 + pad. The
    // velocity is 64, or 1 + 126 x PadVelocity while PadVelocityOn is on. PlayPad sends
    // the note-on, sleeps 10 ms, then the note-off.
    void PlayPad(int pad);
    bool PadNoteOn(int pad);
    bool SendPadAftertouch(int pad, int pressure);
    bool SendPadPressure(int pad, int pressure) { return SendPadAftertouch(pad, pressure); }
    // The kernel's pad release (short command 83/32); velocity 0 only releases.
    void ReleasePad(int pad, int velocity);

    // Every program (or program 1-16) switches to its other sample-path list.
    void SwapAllSamplePathLists();
    void SwapSamplePathList(int program);

    // Places the slot's module in program 1-16 and sends its module state; the index the
    // program gave, or -1 (nothing sent) when it refused.
    int AddModule(int instrument, int slot, int placement, int x, int y);
    // Takes the module out; the kernel hears of it only when the program had it.
    bool RemoveModule(int instrument, int slot);

    // Connections of program 1-16, named by their ends. A new one's amount is 1.0, or 0.25
    // into input 1 of an amplifier's level (kind 4) or input 2 of kind 74. The connection's
    // index (0-79), or the program's negative result, when nothing is sent.
    int AddConnection(int instrument, int sourceSlot, int sourceOutput, int destinationSlot, int destinationInput);
    int RemoveConnection(int instrument, int sourceSlot, int sourceOutput, int destinationSlot,
                         int destinationInput);
    // By connection key (ConnectionKeyOf): false when the program has no such connection or
    // the command was dropped.
    bool SetConnectionAmount(int instrument, std::uint32_t key, std::int16_t amount);
    bool SetConnectionMode(int instrument, std::uint32_t key, int mode);
    // 0 for a connection that does not exist.
    int GetConnectionAmount(int instrument, std::uint32_t key);
    float GetConnectionAmountNormalised(int instrument, std::uint32_t key);
    float GetConnectionAmountNormalized(int instrument, std::uint32_t key)
    {
        return GetConnectionAmountNormalised(instrument, key);
    }
    // The mode in bits 0-1, bit 31 of the connection word in bit 16.
    int GetConnectionMode(int instrument, std::uint32_t key);

    // The text on the kernel's display, by its other names.
    void SendControllerDisplayText(const juce::String& text, std::uint8_t a, std::uint8_t b, std::uint8_t c,
                                   std::uint8_t d)
    {
        SendTextToKernel(text, a, b, c, d);
    }
    void SendTextCommand(const juce::String& text, std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d)
    {
        SendTextToKernel(text, a, b, c, d);
    }
    void PostDisplayText(const juce::String& text, std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d)
    {
        SendTextToKernel(text, a, b, c, d);
    }
    // A short request: the kernel asks the controller link for its connection.
    bool RequestControllerConnection();

    // The browser's filter manager makes the preset current (loading it), or applies it.
    void SetPresetFilterDirty(MorvanePreset* preset);
    bool ApplyFilterPreset(MorvanePreset* preset);

    // WAV, then AIFF.
    juce::AudioFormatManager& GetAudioFormatManager() { return m_formats; }
    // The last folder or file a file dialog used; the user's documents at first.
    void SetLastFile(const juce::File& file) { m_lastFile = file; }
    const juce::File& GetLastFile() const { return m_lastFile; }

    // --- MorvanePresetFilterManagerListener ---
    void OnFilterManagerNotification(int type, int id, int value, void* data) override;

    // --- StreamingService::SampleServerListener: a finished sample counts for the job ---
    void OnSampleHeadLoaded(std::uint16_t uid) override;
    void OnSampleFileReplaced(std::uint16_t) override {}
    void OnSampleBuffersFreed(std::uint16_t) override {}

    // A transfer or job runs: the state save then gives the last chunk. Any thread.
    bool IsBusy() const { return m_busy.load(std::memory_order_acquire) > 0; }
    int GetSampleServerClient() const { return m_client; }
    int GetWaitStage() const;

    // --- loader and saver jobs: false (nothing changed) while another job runs ---
    bool LoadPreset(MorvanePreset* preset, ZRKPresetFilterManager* filterManager);
    // mode 1 project, 2 kit, 4 patterns only; null filter manager: the browser's; with
    // resetPatterns a kit load also empties the patterns.
    bool LoadPresetByIndex(int mode, int index, ZRKPresetFilterManager* filterManager, bool resetPatterns);
    bool LoadInstrumentPreset(MorvanePreset* preset, int source, int target);
    bool LoadInstrument(int index, int source, int target);
    // The listed instrument `index` of the filter manager (null: the browser's) into pad
    // target; with playAfter the pad sounds once loaded.
    bool LoadInstrumentInto(int index, int target, ZRKPresetFilterManager* filterManager, bool playAfter);
    bool CopyInstrument(int source, int target);
    bool MoveInstrument(int source, int target);
    bool SwapInstruments(int source, int target);
    // The listed instrument into the current pad, keeping what it replaces for a restore.
    bool PreviewInstrument(int index);
    // Puts back what a preview replaced, waiting (at most a few seconds) for the jobs.
    void RestoreCurrentInstrument();
    // The same without holding the message thread: Jobs().StartRestoreCurrentInstrument.
    // False while busy: nothing is saved then.
    bool SavePreset(MorvanePreset* preset, bool copySamples, bool loadAfter);
    // The browser's selection: type 0 project, 1 kit, 2 instrument; `confirmed` loads it.
    void OnBrowserPresetSelected(int type, int index, bool confirmed);
    // Effect `effect` of instrument 0-15, or of the project (instrument -1, effect 0-3), takes
    // its record's type (or newType when not -1) into its host parameters and the kernel.
    bool ChangeEffectSlot(int instrument, int effect, bool final, int newType = -1);

    // The names other parts of the plug-in know these operations by.
    bool PreviewInstrumentPreset(int index) { return PreviewInstrument(index); }
    bool LoadInstrumentFromSource(int index, int target, ZRKPresetFilterManager* filterManager, bool playAfter)
    {
        return LoadInstrumentInto(index, target, filterManager, playAfter);
    }
    bool StartPadRefresh(int pad) { return PrepareInstrumentTransfer(pad); }
    void SetupPadParameterAssignments(int pad, int type) { ChangePadInstrumentType(pad, type); }

    // Asks the kernel to take every program anew (prepare all); the transfer follows the
    // kernel's ready event. False when it has to wait for a transfer under way.
    bool ReloadAllPrograms();

    // From the kernel event dispatcher.
    void OnProgramsReady(std::uint32_t mask);
    void SetAllProgramsReady(std::uint32_t mask);
    // The controller's save button: the browser's current project goes to the filter
    // manager's save, which hands it on to the preset saver.
    void SaveCurrentProject();

    // A text on the controller's display (the same command as SendTextToKernel).
    void ShowControllerText(const juce::String& text, std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d)
    {
        SendTextToKernel(text, a, b, c, d);
    }

    // The WAV render of pattern (bank, pattern) into the file on a thread of its own. A render
    // still running is cancelled first (waiting up to a second); a bank of -1 starts nothing,
    // which is how a render is cancelled. False when nothing was started.
    bool StartAudioExporter(const juce::File& file, int bank, int pattern);
    // Cancels a running render and lets its thread go.
    void StopAudioExporter();
    // The exporter of the last render, running or ended (null: none since the last stop).
    ZRKAudioExporter* GetAudioExporter() const { return m_exporter.get(); }
    // The editor opened (its interface, not owned) or closed (null): a running render carries
    // on either way and only learns which editor is there.
    void SetEditorComponent(TQGuiInterface* editor);
    TQGuiInterface* GetEditorInterface() const { return m_editor; }

    // --- sample and REX instrument edits (SampleInstrumentEdits.h) ---
    // Kinds of item AddSampleInstrumentItem takes (RemoveSampleInstrumentItem and
    // SetSampleInstrumentItemValue take SampleItemType).
    enum NewSampleItem : int
    {
        kNewGroup = 1,
        kNewZone = 2,
        kNewSample = 3,
    };
    // The new slot, or -1 (nothing changed).
    int AddSampleInstrumentItem(int type, const SampleInstrumentItem& item, int position);
    void RemoveSampleInstrumentItem(int type, const SampleInstrumentItem& item);
    // Reorders nothing yet: prints the request.
    void MoveSampleInstrumentItem(int level, const SampleInstrumentItem& source, const int sourceChildren[2],
                                  const SampleInstrumentItem& destination, int destinationChild);
    void SetSampleInstrumentItemValue(int type, const SampleInstrumentItem& item, int index,
                                      ModuleFieldValue& value) override;
    // The typed field into the model's record only (the kernel wrote it); a layer's
    // direction also reaches the sample server, which plays it. SetParameter writes its own
    // typed fields the same way.
    void SetTypedFieldFromParameter(int program, int slot, int parameter, const ModuleParamValue& value) override;
    // The file into entry `position` of zone `zoneSlot` of instrument 1-16: the sample slot,
    // or a negative result with nothing changed.
    int LoadSampleIntoZone(const juce::File& file, int instrument, int zoneSlot, int position, bool redistribute);
    void RemoveSample(int instrument, int zoneSlot, int sampleSlot, int position, bool redistribute);
    // A browsed file tried in the current pad's current slot; RestoreSampleSlots puts back
    // what every tried slot held before its first try.
    void PreviewSampleInSlot(const juce::File& file);
    void RestoreSampleSlots();
    void OnBrowserSampleSelected(const juce::File& file, bool commit);
    // Undoable loads into the current pad. False when the file is refused.
    bool LoadDroppedSampleFile(const juce::File& file);
    bool LoadRexFile(const juce::String& path);
    // Up to six files per pad from pad 1 on; false (nothing changed) while busy.
    bool LoadSampleFilesIntoPads(const juce::StringArray& files);
    // The pad's amp envelope follows its longest sample (ms; index among the counted
    // entries, -1 for none).
    void ApplySampleLengthToEnvelope(int pad, int milliseconds, int index);
    void PlaySamplePreview(bool start, int sourceType);
    void ReleaseSamplePreview(const std::uint8_t (&reference)[8]);
    // The sample paths of the 16 instruments' six layers read again from the programs; until
    // the next refresh GetLayerSamplePath answers them (empty for an empty layer or outside).
    void RefreshLayerSamplePaths();
    const juce::String& GetLayerSamplePath(int instrument, int layer) const;
    // The keyboard's velocity (output 5) into input 5 of the envelope that shapes instrument
    // 0-15's level, or taken out again: the connection's index, or negative (no such envelope,
    // or refused).
    int AddKeyboardEnvelopeLink(int instrument);
    int RemoveKeyboardEnvelopeLink(int instrument);
    // The format check of a dropped file: WAV or AIFF that can be read, uncompressed.
    static bool IsSupportedSampleFile(const juce::File& file);
    // A sample file's length in whole milliseconds: -1 for a file that cannot be read, 0 for
    // one that holds no samples or no rate.
    static int ProbeSampleLengthMs(const juce::File& file);
    // Asks the kernel whether the parameter settled on the value seen (it answers with the
    // end of the change, or a new start when it moved on).
    void PostCoalescedParameter(ParamId id, float value);

    // The parts behind the entry points above, for callers that need one of them alone (the
    // parts' headers in events/ui say what each does).
    EditorCommands& Commands() { return *m_commands; }
    SampleInstrumentEdits& Samples() { return *m_samples; }
    ProgramTransfer& Transfer() { return *m_transfer; }
    PresetJobs& Jobs() { return *m_jobs; }

private:
    void timerCallback(int timerId) override;
    // The undo history goes with what waits to join it (the patterns or the project it was
    // made on were replaced).
    void ClearHistory();
    void RefreshEditorPreset(int pad);
    int CurrentPad();
    void LogRefused(const char* operation) const;

    AudioKernelProxy& m_proxy;
    KernelGlobals* m_kernelGlobals;
    ValueDisplayState& m_display;
    ZRKParameterHandler& m_parameters;
    ZRKPresetChunkManager& m_chunks;
    ZRKPresetFilterManager& m_browser;
    ZRKPresetFilterManager& m_instruments;
    juce::UndoManager* m_undo;
    PendingReloadQueue m_pendingReloads { *this };
    std::function<void()> m_transferListener;
    std::function<void()> m_controllerRefresh;
    std::function<bool()> m_transferTaken;
    std::function<void()> m_settleOpenChanges;
    std::function<void()> m_historyCleared;
    std::function<void(ParamId, float)> m_editStarting;
    // The transaction BeginRecordingPass opened is the newest one.
    bool m_recordingPassOpen = false;
    std::function<void()> m_kernelDriver;
    PresetSaver m_presetSaver;
    AudioExportTarget* m_exportTarget = nullptr;
    std::unique_ptr<ZRKAudioExporter> m_exporter;
    TQGuiInterface* m_editor = nullptr;
    juce::AudioFormatManager m_formats;
    juce::File m_lastFile;
    // What the parts ask of the manager (their Owner interfaces), each answered by a link of
    // its own; built before the parts and gone after them.
    class SamplesLink;
    std::unique_ptr<SamplesLink> m_samplesLink;
    class CommandsLink;
    std::unique_ptr<CommandsLink> m_commandsLink;
    class TransferLink;
    std::unique_ptr<TransferLink> m_transferLink;
    class JobsLink;
    std::unique_ptr<JobsLink> m_jobsLink;
    // The sample and REX instrument edits.
    std::unique_ptr<SampleInstrumentEdits> m_samples;
    // The layer sample paths as RefreshLayerSamplePaths read them (instrument x 6 + layer).
    std::array<juce::String, kProgramCount * 6> m_layerSamplePaths;
    // The editor's edits and commands.
    std::unique_ptr<EditorCommands> m_commands;
    EditorLink* m_editorLink = nullptr;
    EditorFileChooser* m_fileChooser = nullptr;
    ModelDialogInterface* m_dialogs = nullptr;
    UIToUICmdSender* m_cmdSender = nullptr;
    std::function<void(int)> m_pause;
    int m_readyTimeout = kReadyTimeoutMilliseconds;

    std::atomic<int> m_busy { 0 };
    int m_client = -1;
    // The program transfers and the jobs that lead to them (the jobs last, so that a job ends
    // before the transfer it counts on).
    std::unique_ptr<ProgramTransfer> m_transfer;
    std::unique_ptr<PresetJobs> m_jobs;
};

} // namespace Morvane::Kelto
