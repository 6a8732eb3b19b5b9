/*
 * Takes the editor's requests and spreads them over four helpers: sample edits, editor commands,
 * program transfers and preset jobs. Each helper reaches the manager through a link object that
 * forwards to the manager's members and to other helpers, so their work meets in one model, one
 * kernel proxy, one busy flag and one set of timers. What stays here is the parameter path into
 * model and kernel, the grouping of undo transactions, the WAV render's thread and a cache of
 * layer sample paths. Timer ticks, sample head reports and browser messages arrive here and are
 * passed on to the helper concerned.
 */
#include "events/ZRKUIEventManager.h"

#include "base/core/Log.h"
#include "dsp/ProgramRecords.h"
#include "engine/modules/ModuleKind.h"
#include "engine/modules/ModuleSlotTable.h"
#include "engine/plumbing/AudioKernelProxy.h"
#include "engine/plumbing/KernelGlobals.h"
#include "engine/plumbing/KernelMessage.h"
#include "engine/plumbing/KernelProtocol.h"
#include "engine/product/ZRKKernelGlobals.h"
#include "events/ControllerText.h"
#include "events/display/DisplayValueText.h"
#include "engine/product/ParameterTranslation.h"
#include "events/display/ValueDisplayState.h"
#include "events/ui/EditorCommands.h"
#include "events/ui/PresetJobs.h"
#include "events/ui/ProgramTransfer.h"
#include "events/ui/SampleInstrumentEdits.h"
#include "model/ZRKParameterHandler.h"
#include "model/ZRKProgramPreset.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "model/jobs/ZRKPresetLoader.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "model/undo/ZRKPatternAction.h"
#include "model/undo/ZRKMemoryBlockAction.h"
#include "model/undo/ZRKUndoableAction.h"
#include "interface/ParameterIds.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace Morvane::Kelto {

namespace {

constexpr const char* kLogCategory = "preset";

// The message loop's pause through the seam; false, having waited not at all, without one.
bool PauseThrough(const std::function<void(int)>& pause, int milliseconds)
{
    if (!pause)
        return false;
    pause(milliseconds);
    return true;
}

} // namespace

// Lets SampleInstrumentEdits use the manager's private members through an interface. The members
// are read at the time of each call, so a dialog, file chooser or client number that is set after
// construction is still seen.
class ZRKUIEventManager::SamplesLink final : public SampleInstrumentEdits::Owner
{
public:
    explicit SamplesLink(ZRKUIEventManager& manager) : m_manager(manager) {}
    ZRKPresetChunkManager& Model() override { return m_manager.m_chunks; }
    ZRKParameterHandler& Parameters() override { return m_manager.m_parameters; }
    AudioKernelProxy& KernelProxy() override { return m_manager.m_proxy; }
    ZRKPresetFilterManager& Browser() override { return m_manager.m_browser; }
    UIEventManagerInterface& ActionHost() override { return m_manager; }
    int SampleServerClient() override { return m_manager.m_client; }
    ModelDialogInterface* Dialogs() override { return m_manager.m_dialogs; }
    EditorFileChooser* FileChooser() override { return m_manager.m_fileChooser; }
    float GetParameter(ParamId id) override { return m_manager.GetParameter(id); }
    void SetParameter(ParamId id, float value, const ParameterSetFlags& flags) override
    {
        m_manager.SetParameter(id, value, flags);
    }
    bool PerformUndoableAction(std::unique_ptr<ZRKUndoableAction> action) override
    {
        return m_manager.PerformUndoableAction(std::move(action));
    }
    int CurrentPad() override { return m_manager.CurrentPad(); }
    void TriggerPad(int pad, int velocity) override { m_manager.TriggerPad(pad, velocity); }
    void ReleasePad(int pad) override { m_manager.ReleasePad(pad); }
    void ChangePadInstrumentType(int pad, int type) override { m_manager.ChangePadInstrumentType(pad, type); }
    bool ReloadAllPrograms() override { return m_manager.ReloadAllPrograms(); }
    bool IsBusy() override { return m_manager.IsBusy(); }
    // The links for samples, transfers and jobs write this same flag, so one helper's busy state
    // holds for the others, and one helper's reset also ends a busy state that another has set.
    // The release order makes the work done before the store visible to a thread that reads the
    // flag with acquire.
    void SetBusy(bool busy) override { m_manager.m_busy.store(busy ? 1 : 0, std::memory_order_release); }
    int AddConnection(int instrument, int sourceSlot, int sourceOutput, int destinationSlot,
                      int destinationInput) override
    {
        return m_manager.AddConnection(instrument, sourceSlot, sourceOutput, destinationSlot, destinationInput);
    }
    int RemoveConnection(int instrument, int sourceSlot, int sourceOutput, int destinationSlot,
                         int destinationInput) override
    {
        return m_manager.RemoveConnection(instrument, sourceSlot, sourceOutput, destinationSlot, destinationInput);
    }
    void StartTimer(int timer, int milliseconds) override { m_manager.startTimer(timer, milliseconds); }
    void StopTimer(int timer) override { m_manager.stopTimer(timer); }
    // The queue deadline belongs to ProgramTransfer, which is built after SampleInstrumentEdits.
    // This call and the two below it therefore need a fully constructed manager.
    void StartQueueDeadline() override { m_manager.m_transfer->StartQueueDeadline(); }
    void TransferModule(int program, int programKind, int kind, int instance, bool asLoad, bool evenUnused) override
    {
        m_manager.m_transfer->TransferModule(program, programKind, kind, instance, asLoad, evenUnused);
    }
    void RefreshPadParameters(int pad) override { m_manager.m_transfer->RefreshPadParameters(pad); }

private:
    ZRKUIEventManager& m_manager;
};

// The link for EditorCommands. It works in a pair with TransferLink: the commands fetch a module's
// state bytes from ProgramTransfer here, and ProgramTransfer posts such bytes through the commands
// there. A change to the format of these bytes has to suit both directions.
class ZRKUIEventManager::CommandsLink final : public EditorCommands::Owner
{
public:
    explicit CommandsLink(ZRKUIEventManager& manager) : m_manager(manager) {}
    ZRKPresetChunkManager& Model() override { return m_manager.m_chunks; }
    AudioKernelProxy& KernelProxy() override { return m_manager.m_proxy; }
    ZRKPresetFilterManager& Browser() override { return m_manager.m_browser; }
    ZRKKernelGlobals* SetterContext() override { return m_manager.m_display.GetKernelContext(); }
    float GetParameter(ParamId id) override { return m_manager.GetParameter(id); }
    std::vector<std::uint8_t> BuildModuleState(int program, int programKind, int kind, int instance) override
    {
        return m_manager.m_transfer->BuildModuleState(program, programKind, kind, instance);
    }

private:
    ZRKUIEventManager& m_manager;
};

// The link for ProgramTransfer, which also needs the editor, the display state and the running
// preset job. The optional hooks of the manager are wrapped here so that the transfer can work
// with or without them.
class ZRKUIEventManager::TransferLink final : public ProgramTransfer::Owner
{
public:
    explicit TransferLink(ZRKUIEventManager& manager) : m_manager(manager) {}
    ZRKPresetChunkManager& Model() override { return m_manager.m_chunks; }
    ZRKParameterHandler& Parameters() override { return m_manager.m_parameters; }
    ValueDisplayState& Display() override { return m_manager.m_display; }
    AudioKernelProxy& KernelProxy() override { return m_manager.m_proxy; }
    // May be null, as the manager can be constructed without kernel globals; the caller has to
    // check.
    KernelGlobals* KernelContext() override { return m_manager.m_kernelGlobals; }
    ZRKPresetFilterManager& Browser() override { return m_manager.m_browser; }
    ZRKPresetFilterManager& Instruments() override { return m_manager.m_instruments; }
    TQGuiInterface* Editor() override { return m_manager.m_editor; }
    float GetParameter(ParamId id) override { return m_manager.GetParameter(id); }
    void SetParameter(ParamId id, float value, const ParameterSetFlags& flags) override
    {
        m_manager.SetParameter(id, value, flags);
    }
    bool PostModuleState(int program, int programKind, int kind, int instance, std::span<const std::uint8_t> state,
                         bool asLoad) override
    {
        return m_manager.m_commands->PostModuleState(program, programKind, kind, instance, state, asLoad);
    }
    void StartTimer(int timer, int milliseconds) override { m_manager.startTimer(timer, milliseconds); }
    void StopTimer(int timer) override { m_manager.stopTimer(timer); }
    int ReadyTimeout() override { return m_manager.m_readyTimeout; }
    bool IsBusy() override { return m_manager.IsBusy(); }
    void SetBusy(bool busy) override { m_manager.m_busy.store(busy ? 1 : 0, std::memory_order_release); }
    void RefreshEditorPreset(int pad) override { m_manager.RefreshEditorPreset(pad); }
    void ClearHistory() override { m_manager.ClearHistory(); }
    bool PauseThroughSeam(int milliseconds) override { return PauseThrough(m_manager.m_pause, milliseconds); }
    // False means that no driver is set and the kernel was not run, so the caller can tell this
    // from a completed call and wait in some other way.
    bool DriveKernel() override
    {
        if (!m_manager.m_kernelDriver)
            return false;
        m_manager.m_kernelDriver();
        return true;
    }
    bool HasTransferListener() override { return static_cast<bool>(m_manager.m_transferListener); }
    // Calls the hook without a check of its own, so HasTransferListener must have returned true
    // first. The same goes for IsTransferTaken and HasTransferTakenProbe, where a plain false
    // could not be told from a missing probe.
    void NotifyTransferListener() override { m_manager.m_transferListener(); }
    bool HasTransferTakenProbe() override { return static_cast<bool>(m_manager.m_transferTaken); }
    bool IsTransferTaken() override { return m_manager.m_transferTaken(); }
    // Unlike the two hooks above, this one checks for itself and does nothing when no refresh is
    // set, so it can be called without asking first.
    void RefreshController() override
    {
        if (m_manager.m_controllerRefresh)
            m_manager.m_controllerRefresh();
    }
    // The jobs are built last in the constructor, so m_jobs is still null while ProgramTransfer
    // itself is being constructed.
    ZRKPresetLoader* RunningJob() override { return m_manager.m_jobs->GetRunningJob(); }
    void FinishRunningJob() override { m_manager.m_jobs->FinishRunningJob(); }
    void CancelRunningJob() override { m_manager.m_jobs->CancelRunningJob(); }

private:
    ZRKUIEventManager& m_manager;
};

// The link for PresetJobs. It leads into ProgramTransfer as well: a job describes its load with
// SetPendingLoad and can have it carried out at once with ExecutePendingLoad, or start
// kPendingLoadTimer and let the timer callback do it.
class ZRKUIEventManager::JobsLink final : public PresetJobs::Owner
{
public:
    explicit JobsLink(ZRKUIEventManager& manager) : m_manager(manager) {}
    UIEventManagerInterface& JobHost() override { return m_manager; }
    MorvanePresetFilterManagerListener& FilterListener() override { return m_manager; }
    ZRKPresetFilterManager& Browser() override { return m_manager.m_browser; }
    ZRKPresetFilterManager& Instruments() override { return m_manager.m_instruments; }
    AudioKernelProxy& KernelProxy() override { return m_manager.m_proxy; }
    float GetParameter(ParamId id) override { return m_manager.GetParameter(id); }
    int CurrentPad() override { return m_manager.CurrentPad(); }
    bool IsBusy() override { return m_manager.IsBusy(); }
    void SetBusy(bool busy) override { m_manager.m_busy.store(busy ? 1 : 0, std::memory_order_release); }
    void StartTimer(int timer, int milliseconds) override { m_manager.startTimer(timer, milliseconds); }
    void StopTimer(int timer) override { m_manager.stopTimer(timer); }
    int ReadyTimeout() override { return m_manager.m_readyTimeout; }
    void RefreshEditorPreset(int pad) override { m_manager.RefreshEditorPreset(pad); }
    void ClearHistory() override { m_manager.ClearHistory(); }
    // The pointer alone is not enough: an exporter whose thread has ended stays owned until the
    // next start or stop, so the thread is asked as well.
    bool IsExporting() override { return m_manager.m_exporter != nullptr && m_manager.m_exporter->isThreadRunning(); }
    bool PauseThroughSeam(int milliseconds) override { return PauseThrough(m_manager.m_pause, milliseconds); }
    // Two results are kept apart: the return value tells whether a saver hook took the job, and
    // saved tells whether that save succeeded. On false, saved is left untouched and the caller
    // has to save by itself.
    bool SaveThroughSeam(MorvanePreset* preset, bool copySamples, bool loadAfter, bool& saved) override
    {
        if (!m_manager.m_presetSaver)
            return false;
        saved = m_manager.m_presetSaver(preset, copySamples, loadAfter);
        return true;
    }
    void SetPendingLoad(const PendingLoad& load) override { m_manager.m_transfer->SetPendingLoad(load); }
    void SetCancelSeen(bool seen) override { m_manager.m_transfer->SetCancelSeen(seen); }
    void OnReadyTimeout() override { m_manager.m_transfer->OnReadyTimeout(); }
    void ExecutePendingLoad() override { m_manager.m_transfer->ExecutePendingLoad(); }

private:
    ZRKUIEventManager& m_manager;
};

// The collaborators are held for the manager's whole life, and the destructor still uses the
// browser and the kernel globals, so these must outlive it. Of the arguments, kernelGlobals and
// undo may be null: without the first the client number is not published there, and without the
// second undoable actions are refused.
ZRKUIEventManager::ZRKUIEventManager(AudioKernelProxy& proxy, KernelGlobals* kernelGlobals, ValueDisplayState& display,
                                     ZRKParameterHandler& parameters, ZRKPresetChunkManager& chunks,
                                     ZRKPresetFilterManager& browser, ZRKPresetFilterManager& instruments,
                                     juce::UndoManager* undo)
    : m_proxy(proxy)
    , m_kernelGlobals(kernelGlobals)
    , m_display(display)
    , m_parameters(parameters)
    , m_chunks(chunks)
    , m_browser(browser)
    , m_instruments(instruments)
    , m_undo(undo)
{
    // Each link is made before the helper that takes it by reference. The links reach other
    // helpers through members that are filled in one by one here, so a helper's constructor must
    // not call its owner for something a later helper does.
    m_samplesLink = std::make_unique<SamplesLink>(*this);
    m_samples = std::make_unique<SampleInstrumentEdits>(*m_samplesLink);
    m_commandsLink = std::make_unique<CommandsLink>(*this);
    m_commands = std::make_unique<EditorCommands>(*m_commandsLink);
    m_transferLink = std::make_unique<TransferLink>(*this);
    m_transfer = std::make_unique<ProgramTransfer>(*m_transferLink);
    m_jobsLink = std::make_unique<JobsLink>(*this);
    m_jobs = std::make_unique<PresetJobs>(*m_jobsLink);
    // Registration comes after the helpers are built, because the callbacks it opens are passed
    // straight on to them. A negative number means that no client was free; it is still handed to
    // the globals and the chunk manager below, and the rest of the manager works on without sample
    // playback.
    m_client = StreamingService::RegisterClient(this);
    if (m_client < 0)
        MORVANE_LOG(kLogCategory, kLogError, "no sample server client is free: samples will not play");
    if (m_kernelGlobals != nullptr)
        m_kernelGlobals->sampleServerClient = m_client;
    m_chunks.SetSampleServerClient(m_client);
    m_browser.AddListener(this);
    // The remove-module command carries the slot's entry of the slot table.
    m_proxy.SetModuleSlotLookup(&LookupModuleSlot);
    // The format manager takes ownership of both objects. The flag makes WAV the default format,
    // and just one format should carry it.
    m_formats.registerFormat(new juce::WavAudioFormat(), true);
    m_formats.registerFormat(new juce::AiffAudioFormat(), false);
    m_lastFile = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
}

// Undoes the constructor's registrations while the members are still alive. The render is stopped
// first, since its thread works with objects from outside the manager, and the browser listener is
// removed before the helpers that its messages lead to are destroyed.
ZRKUIEventManager::~ZRKUIEventManager()
{
    StopAudioExporter();
    stopTimer(kPendingLoadTimer);
    m_browser.RemoveListener(this);
    m_pendingReloads.Clear();
    if (m_client >= 0)
        StreamingService::UnregisterClient(m_client);
    // Any negative value counts as no client, so the globals, which may outlive the manager, do
    // not keep a number that has been given back.
    if (m_kernelGlobals != nullptr)
        m_kernelGlobals->sampleServerClient = -1;
}

void ZRKUIEventManager::LogRefused(const char* operation) const
{
    MORVANE_LOG(kLogCategory, kLogNotice, operation, " is not available in this version: refused");
}

// --- parameters --------------------------------------------------------------------------

float ZRKUIEventManager::GetParameter(ParamId id)
{
    return m_parameters.GetParameter(id);
}

juce::String ZRKUIEventManager::GetParameterName(ParamId id)
{
    return m_parameters.GetParameterName(id);
}

// Runs in two stages, storing and posting, chosen by the flags. With postToEngine set and
// updateModel clear, the value goes to the kernel and nothing is stored. With both clear it is
// still stored, since the call would otherwise do nothing. Ids outside the translated range are
// dropped without a log entry.
void ZRKUIEventManager::SetParameter(ParamId id, float value, const ParameterSetFlags& flags)
{
    if (id < 0 || id >= kTranslatedParameterCount)
        return;
    // Read before anything is stored, because the undo hook further down needs the old value and
    // the handler will hold the new one by then. In a change from 0.25 to 0.5 the hook is given
    // 0.25.
    const float before = m_parameters.GetParameter(id);
    const bool stored = flags.updateModel || !flags.postToEngine;
    if (stored)
    {
        m_parameters.SetParameter(id, value);
        // The translation stores the display and gives the module writes the model takes.
        ModuleParamWrites writes;
        // The loop over the writes stops at the first invalid entry, so the translation has to
        // fill the list from the front without gaps; a valid write behind an invalid one would be
        // lost.
        ResetModuleParamWrites(writes);
        int displayEntry = 0;
        float displayValue = value;
        int unit = kDefaultDisplayUnit;
        MapParameterToModuleWrites(m_display, ParameterChange { id, value }, writes,
                                   displayEntry, displayValue, unit);
        // With kNone there is no resolved text value for this change, and no value is stored here
        // for the id.
        if (ResolveDisplayOfWrites(m_display, m_display.GetKernelContext(), writes, displayEntry, displayValue, unit) !=
            DisplayOutcome::kNone)
            m_display.StoreValue(id, displayValue, unit);
        // One parameter can lead to several module writes. A write that is neither a parameter
        // word nor a typed field sets a connection amount: it is skipped when the program has no
        // connection manager or the connection does not exist, as no connection is created here.
        for (const ModuleParamWrite& write : writes)
        {
            if (!write.IsValid())
                break;
            if (write.kind == kWriteParameterWord)
                m_chunks.SetRecordWord(write.program, write.slot, write.parameter, write.value);
            else if (write.kind == kWriteTypedField)
                SetTypedFieldFromParameter(write.program, write.slot, write.parameter, write.fieldValue);
            else if (ConnectionManager* connections = m_chunks.GetConnectionManager(write.program))
            {
                const int index = connections->FindConnection(write.slot, write.parameter, 0, write.destinationSlot,
                                                              write.destinationInput);
                if (index >= 0)
                    connections->SetConnectionAmount(index, write.value);
            }
        }
    }
    // Ids above kLastKernelParameter have no kernel counterpart to post to. They have been stored
    // by now if the flags asked for it, but they end here, before the undo hook too.
    if (!flags.postToEngine || id > kLastKernelParameter)
        return;
    // The hook runs after the model has taken the value and before the kernel hears of it. A
    // change that was not stored is left out, as there would be nothing in the model to take back.
    if (stored && (flags.trackUndo || flags.notifyHost) && m_editStarting)
        m_editStarting(id, before);
    // A full queue drops the command: the kernel keeps the value it had.
    m_proxy.PostParameterValue(id, value, CommandAudience(flags));
}

// Sends the pair as a SettleQuestion rather than as a plain parameter command. The stored
// parameter, the model and the undo history are not touched, so a caller who wants them changed
// has to use SetParameter. The result of the post is ignored, so a failed one goes unnoticed here.
void ZRKUIEventManager::PostCoalescedParameter(ParamId id, float value)
{
    KernelMessage message;
    message.Clear();
    Encode(SettleQuestion { id, value }, message.words);
    m_proxy.PostToKernel(message);
}

// --- operations of later versions ----------------------------------------------------------

bool ZRKUIEventManager::PerformUndoableAction(std::unique_ptr<ZRKUndoableAction> action)
{
    // A refused action is destroyed with its unique_ptr without having been performed, so on false
    // from here the caller's edit has not taken place.
    if (action == nullptr || m_undo == nullptr)
        return false;
    // While the sequencer records during playback, its pattern edits belong to the recording
    // pass's transaction and only a new pass opens one; anything else is not kept.
    // The sequencer records while RecordOn is on and the play state is exactly 1 (playing).
    const bool recording = GetParameter(ParamId::RecordOn) != 0.0f && GetParameter(ParamId::PlayState) == 1.0f;
    const bool passEntry = dynamic_cast<ZRKRecordAction*>(action.get()) != nullptr;
    if (recording)
    {
        // Performing without a name keeps the action in the transaction that is already open, so
        // the edits of one pass are undone together. The undo manager owns the action from here on
        // and deletes it even if it fails.
        if (dynamic_cast<ZRKPatternAction*>(action.get()) != nullptr)
            return m_undo->perform(action.release());
        if (!passEntry)
            return false;
    }
    // Copied before release, which leaves the pointer null; asking for the description within the
    // perform call could come too late.
    const juce::String name = action->GetDescription();
    // The first ZRKRecordAction after BeginRecordingPass joins the transaction opened there, and
    // the flag is used up. For example, of two such actions in a row, the first finds the flag
    // true and joins, while the second finds it false and opens a transaction of its own.
    if (passEntry && m_recordingPassOpen)
    {
        m_recordingPassOpen = false;
        return m_undo->perform(action.release(), name);
    }
    // Another kind of action ends the wait for the pass's entry, so that a record action coming
    // later cannot slip into this action's transaction.
    m_recordingPassOpen = false;
    // Must run before the new transaction begins: whatever the hook adds to the history then
    // belongs to the earlier step and is not undone together with this action.
    if (m_settleOpenChanges)
        m_settleOpenChanges();
    m_undo->beginNewTransaction(name);
    return m_undo->perform(action.release(), name);
}

// Opens the pass's transaction ahead of its first action. JUCE only notes the request here and
// creates the undo step with the next performed action, so a pass without edits leaves no empty
// step behind.
void ZRKUIEventManager::BeginRecordingPass()
{
    if (m_undo == nullptr)
        return;
    if (m_settleOpenChanges)
        m_settleOpenChanges();
    m_undo->beginNewTransaction(ZRKRecordAction::kDescription);
    m_recordingPassOpen = true;
}

void ZRKUIEventManager::ClearHistory()
{
    if (m_undo != nullptr)
        m_undo->clearUndoHistory();
    // The transaction the flag refers to is gone with the history, so a later record action must
    // open a new one. This and the hook below also run without an undo manager.
    m_recordingPassOpen = false;
    if (m_historyCleared)
        m_historyCleared();
}

// Performs the action as well as recording it, so the caller must not have applied the edit
// already unless the action can bear being applied twice.
bool ZRKUIEventManager::AddUndoAction(std::unique_ptr<ZRKUndoableAction> action)
{
    return PerformUndoableAction(std::move(action));
}

// The view points into the text's own buffer and carries the length in UTF-8 bytes, not in
// characters: a two-character text with one two-byte letter gives 3. It is valid for the length of
// this call.
void ZRKUIEventManager::SendTextToKernel(const juce::String& text, std::uint8_t a, std::uint8_t b, std::uint8_t c,
                                         std::uint8_t d)
{
    // A full queue drops the text, as it drops any command.
    PostControllerText(m_proxy, std::string_view(text.toRawUTF8(), text.getNumBytesAsUTF8()), a, b, c, d);
}

void ZRKUIEventManager::SaveCurrentProject()
{
    m_browser.SaveProject(m_browser.GetCurrentPreset(), this);
}

// --- the WAV render's thread -----------------------------------------------------------------

bool ZRKUIEventManager::StartAudioExporter(const juce::File& file, int bank, int pattern)
{
    // Comes before the checks, so a refused request has still stopped the previous render. A call
    // with bank -1 therefore acts as a plain stop and returns false.
    StopAudioExporter();
    if (bank == -1)
        return false;
    if (m_exportTarget == nullptr)
    {
        LogRefused("A WAV render without a processor");
        return false;
    }
    // One the last stop left running still renders the processor: one render at a time.
    if (m_exportTarget->GetExportGate()->IsRendering())
    {
        MORVANE_LOG(kLogCategory, kLogWarning, "A WAV render left running still renders: a new one is refused");
        return false;
    }
    // The editor pointer is copied into the exporter and may be null. SetEditorComponent keeps
    // that copy up to date while the exporter exists.
    m_exporter = std::make_unique<ZRKAudioExporter>(*m_exportTarget, file, bank, pattern, m_editor);
    m_exporter->startThread();
    return true;
}

// The manager and the exporter each hold a raw pointer, so both have to be changed together, and
// this must be called with null or a new editor before the old one is destroyed.
void ZRKUIEventManager::SetEditorComponent(TQGuiInterface* editor)
{
    m_editor = editor;
    if (m_exporter != nullptr)
        m_exporter->SetGuiInterface(editor);
}

void ZRKUIEventManager::StopAudioExporter()
{
    // The exporter cancels the render and waits for it, up to a second; one that has not
    // ended by then is left to end by itself (logged), no longer able to reach the processor
    // once the processor revokes its gate.
    m_exporter.reset();
}

void ZRKUIEventManager::PostMotionLaneRefresh(int track, int lane)
{
    m_commands->PostShortRequest(ShortRequest::RefreshMotionLane, track, lane);
}

void ZRKUIEventManager::PostLoadingFinished(int mode)
{
    m_commands->PostShortRequest(ShortRequest::LoadingFinished, mode, 0);
}

// --- the editor's edits and commands: EditorCommands ----------------------------------------

bool ZRKUIEventManager::SetModuleParameter(int instrument, int slot, int parameter, std::int16_t value, bool post)
{
    // EditorCommands works on this manager's chunk manager and proxy through CommandsLink, so
    // edits made here and those made by SetParameter meet in the same model.
    return m_commands->SetModuleParameter(instrument, slot, parameter, value, post);
}

bool ZRKUIEventManager::SetEffectParameter(int instrument, int effect, int parameter, std::int16_t value)
{
    return m_commands->SetEffectParameter(instrument, effect, parameter, value);
}

int ZRKUIEventManager::AddModule(int instrument, int slot, int placement, int x, int y)
{
    return m_commands->AddModule(instrument, slot, placement, x, y);
}

bool ZRKUIEventManager::RemoveModule(int instrument, int slot)
{
    return m_commands->RemoveModule(instrument, slot);
}

bool ZRKUIEventManager::PadNoteOn(int pad)
{
    return m_commands->PadNoteOn(pad);
}

void ZRKUIEventManager::PlayPad(int pad)
{
    m_commands->PlayPad(pad);
}

bool ZRKUIEventManager::SendPadAftertouch(int pad, int pressure)
{
    return m_commands->SendPadAftertouch(pad, pressure);
}

// Has callers on two sides: the editor, and SampleInstrumentEdits through its link. The same holds
// for ReleasePad and for adding and removing connections, so a change of their arguments or
// results affects the sample edits too.
void ZRKUIEventManager::TriggerPad(int pad, int velocity)
{
    m_commands->TriggerPad(pad, velocity);
}

void ZRKUIEventManager::ReleasePad(int pad, int velocity)
{
    m_commands->ReleasePad(pad, velocity);
}

void ZRKUIEventManager::SwapAllSamplePathLists()
{
    m_commands->SwapAllSamplePathLists();
}

void ZRKUIEventManager::SwapSamplePathList(int program)
{
    m_commands->SwapSamplePathList(program);
}

int ZRKUIEventManager::AddConnection(int instrument, int sourceSlot, int sourceOutput, int destinationSlot,
                                     int destinationInput)
{
    return m_commands->AddConnection(instrument, sourceSlot, sourceOutput, destinationSlot, destinationInput);
}

int ZRKUIEventManager::RemoveConnection(int instrument, int sourceSlot, int sourceOutput, int destinationSlot,
                                        int destinationInput)
{
    return m_commands->RemoveConnection(instrument, sourceSlot, sourceOutput, destinationSlot, destinationInput);
}

bool ZRKUIEventManager::SetConnectionAmount(int instrument, std::uint32_t key, std::int16_t amount)
{
    return m_commands->SetConnectionAmount(instrument, key, amount);
}

bool ZRKUIEventManager::SetConnectionMode(int instrument, std::uint32_t key, int mode)
{
    return m_commands->SetConnectionMode(instrument, key, mode);
}

int ZRKUIEventManager::GetConnectionAmount(int instrument, std::uint32_t key)
{
    return m_commands->GetConnectionAmount(instrument, key);
}

float ZRKUIEventManager::GetConnectionAmountNormalised(int instrument, std::uint32_t key)
{
    return m_commands->GetConnectionAmountNormalised(instrument, key);
}

int ZRKUIEventManager::GetConnectionMode(int instrument, std::uint32_t key)
{
    return m_commands->GetConnectionMode(instrument, key);
}

bool ZRKUIEventManager::RequestControllerConnection()
{
    return m_commands->RequestControllerConnection();
}

void ZRKUIEventManager::SetPresetFilterDirty(MorvanePreset* preset)
{
    m_commands->SetPresetFilterDirty(preset);
}

bool ZRKUIEventManager::ApplyFilterPreset(MorvanePreset* preset)
{
    return m_commands->ApplyFilterPreset(preset);
}

// --- sample and REX instrument edits: SampleInstrumentEdits ---------------------------------

int ZRKUIEventManager::AddSampleInstrumentItem(int type, const SampleInstrumentItem& item, int position)
{
    return m_samples->AddSampleInstrumentItem(type, item, position);
}

void ZRKUIEventManager::RemoveSampleInstrumentItem(int type, const SampleInstrumentItem& item)
{
    m_samples->RemoveSampleInstrumentItem(type, item);
}

// The array parameter is really a pointer and its size is not checked by the compiler, so the
// caller must see to it that two ints are there.
void ZRKUIEventManager::MoveSampleInstrumentItem(int level, const SampleInstrumentItem& source,
                                                 const int sourceChildren[2], const SampleInstrumentItem& destination,
                                                 int destinationChild)
{
    m_samples->MoveSampleInstrumentItem(level, source, sourceChildren, destination, destinationChild);
}

void ZRKUIEventManager::SetSampleInstrumentItemValue(int type, const SampleInstrumentItem& item, int index,
                                                     ModuleFieldValue& value)
{
    m_samples->SetSampleInstrumentItemValue(type, item, index, value);
}

// SetParameter comes here for typed fields. The model is written first whatever the field is,
// since that call is the first condition; just a result of 0, on a slot of kind Sample and for the
// direction field, goes on to the sample server.
void ZRKUIEventManager::SetTypedFieldFromParameter(int program, int slot, int parameter, const ModuleParamValue& value)
{
    // A layer's direction is played by the sample server, which takes it from here.
    if (m_chunks.SetModuleParamValue(program, slot, parameter, value) == 0 &&
        GetModuleSlotKind(slot) == ToInt(ModuleKind::Sample) && parameter == SampleTypedFields::kSampleDirection)
        m_samples->ApplySampleRange(program, slot);
}

int ZRKUIEventManager::LoadSampleIntoZone(const juce::File& file, int instrument, int zoneSlot, int position,
                                          bool redistribute)
{
    return m_samples->LoadSampleIntoZone(file, instrument, zoneSlot, position, redistribute);
}

void ZRKUIEventManager::RemoveSample(int instrument, int zoneSlot, int sampleSlot, int position, bool redistribute)
{
    m_samples->RemoveSample(instrument, zoneSlot, sampleSlot, position, redistribute);
}

bool ZRKUIEventManager::AssignSampleSlot(int pad, int layer, int kind, const juce::String& path, bool changeType,
                                         bool load)
{
    return m_samples->AssignSampleSlot(pad, layer, kind, path, changeType, load);
}

void ZRKUIEventManager::ClearSampleSlot(int pad, int layer)
{
    m_samples->ClearSampleSlot(pad, layer);
}

void ZRKUIEventManager::ClearZoneSamples(int pad, bool redistribute)
{
    m_samples->ClearZoneSamples(pad, redistribute);
}

void ZRKUIEventManager::PreviewSampleInSlot(const juce::File& file)
{
    m_samples->PreviewSampleInSlot(file);
}

void ZRKUIEventManager::RestoreSampleSlots()
{
    m_samples->RestoreSampleSlots();
}

void ZRKUIEventManager::OnBrowserSampleSelected(const juce::File& file, bool commit)
{
    m_samples->OnBrowserSampleSelected(file, commit);
}

void ZRKUIEventManager::PlaySamplePreview(bool start, int sourceType)
{
    m_samples->PlaySamplePreview(start, sourceType);
}

// The reference to an array fixes the size at 8 bytes at compile time; a plain pointer is not
// accepted here.
void ZRKUIEventManager::ReleaseSamplePreview(const std::uint8_t (&reference)[8])
{
    m_samples->ReleaseSamplePreview(reference);
}

// Fills the cache that GetLayerSamplePath reads, six layers to an instrument in one flat array:
// instrument 2, layer 3 is entry 2 * 6 + 3 = 15. Paths changed in the model do not show up in the
// getter until this has run again.
void ZRKUIEventManager::RefreshLayerSamplePaths()
{
    for (int instrument = 0; instrument < kProgramCount; ++instrument)
        for (int layer = 0; layer < 6; ++layer)
            m_layerSamplePaths[static_cast<std::size_t>(instrument * 6 + layer)] =
                m_samples->GetLayerSamplePath(instrument, layer);
}

// Returns a reference into the cache, so a caller who needs the text beyond the next refresh
// should copy it.
const juce::String& ZRKUIEventManager::GetLayerSamplePath(int instrument, int layer) const
{
    // Static, so that the reference returned for a bad index stays valid after the call.
    static const juce::String kNone;
    // Both indices are checked one by one, because a bad layer can still give an index inside the
    // array: instrument 0, layer 6 would be entry 6, which is layer 0 of instrument 1.
    if (instrument < 0 || instrument >= kProgramCount || layer < 0 || layer >= 6)
        return kNone;
    return m_layerSamplePaths[static_cast<std::size_t>(instrument * 6 + layer)];
}

bool ZRKUIEventManager::LoadDroppedSampleFile(const juce::File& file)
{
    return m_samples->LoadDroppedSampleFile(file);
}

bool ZRKUIEventManager::LoadRexFile(const juce::String& path)
{
    return m_samples->LoadRexFile(path);
}

bool ZRKUIEventManager::LoadSampleFilesIntoPads(const juce::StringArray& files)
{
    return m_samples->LoadSampleFilesIntoPads(files);
}

bool ZRKUIEventManager::IsSupportedSampleFile(const juce::File& file)
{
    return SampleInstrumentEdits::IsSupportedSampleFile(file);
}

int ZRKUIEventManager::ProbeSampleLengthMs(const juce::File& file)
{
    return SampleInstrumentEdits::ProbeSampleLengthMs(file);
}

void ZRKUIEventManager::RefreshLongestSample(int pad)
{
    m_samples->RefreshLongestSample(pad);
}

void ZRKUIEventManager::ApplySampleLengthToEnvelope(int pad, int milliseconds, int index)
{
    m_samples->ApplySampleLengthToEnvelope(pad, milliseconds, index);
}

int ZRKUIEventManager::AddKeyboardEnvelopeLink(int instrument)
{
    return m_samples->AddKeyboardEnvelopeLink(instrument);
}

int ZRKUIEventManager::RemoveKeyboardEnvelopeLink(int instrument)
{
    return m_samples->RemoveKeyboardEnvelopeLink(instrument);
}

// --- the loader and saver jobs: PresetJobs ----------------------------------------------------

int ZRKUIEventManager::CurrentPad()
{
    // The parameter is a fraction over 16 pads. Adding 0.5 before the cast rounds to the nearest
    // one: 0.2 gives 3.5 and so pad 3, and 1.0 gives 15.5 and so pad 15. The clamp catches values
    // outside 0 to 1.
    const int pad = static_cast<int>(GetParameter(ParamId::SelectedInstrument) * 15.0f + 0.5f);
    return std::clamp(pad, 0, kProgramCount - 1);
}

void ZRKUIEventManager::RefreshEditorPreset(int pad)
{
    if (m_editorLink != nullptr)
        m_editorLink->RefreshCurrentPreset(pad);
}

// A load passes through two helpers: PresetJobs runs the loader job, and the resulting pending
// load is carried out by ProgramTransfer, which can in turn ask for the running job, finish it or
// cancel it through its own link.
bool ZRKUIEventManager::LoadPreset(MorvanePreset* preset, ZRKPresetFilterManager* filterManager)
{
    return m_jobs->LoadPreset(preset, filterManager);
}

bool ZRKUIEventManager::LoadPresetByIndex(int mode, int index, ZRKPresetFilterManager* filterManager,
                                          bool resetPatterns)
{
    return m_jobs->LoadPresetByIndex(mode, index, filterManager, resetPatterns);
}

bool ZRKUIEventManager::LoadInstrumentPreset(MorvanePreset* preset, int source, int target)
{
    return m_jobs->LoadInstrumentPreset(preset, source, target);
}

bool ZRKUIEventManager::LoadInstrument(int index, int source, int target)
{
    return m_jobs->LoadInstrument(index, source, target);
}

bool ZRKUIEventManager::LoadInstrumentInto(int index, int target, ZRKPresetFilterManager* filterManager,
                                           bool playAfter)
{
    return m_jobs->LoadInstrumentInto(index, target, filterManager, playAfter);
}

bool ZRKUIEventManager::CopyInstrument(int source, int target)
{
    return m_jobs->CopyInstrument(source, target);
}

bool ZRKUIEventManager::MoveInstrument(int source, int target)
{
    return m_jobs->MoveInstrument(source, target);
}

bool ZRKUIEventManager::SwapInstruments(int source, int target)
{
    return m_jobs->SwapInstruments(source, target);
}

bool ZRKUIEventManager::PreviewInstrument(int index)
{
    return m_jobs->PreviewInstrument(index);
}

void ZRKUIEventManager::RestoreCurrentInstrument()
{
    m_jobs->RestoreCurrentInstrument();
}

bool ZRKUIEventManager::LoadUndoRedoState(int pad)
{
    return m_jobs->LoadUndoRedoState(pad);
}

bool ZRKUIEventManager::LoadKitUndoState()
{
    return m_jobs->LoadKitUndoState();
}

bool ZRKUIEventManager::StartPresetSaver(MorvanePreset* preset, bool copySamples, bool notCurrent)
{
    return m_jobs->SavePreset(preset, copySamples, notCurrent);
}

bool ZRKUIEventManager::SavePreset(MorvanePreset* preset, bool copySamples, bool loadAfter)
{
    return m_jobs->SavePreset(preset, copySamples, loadAfter);
}

void ZRKUIEventManager::OnBrowserPresetSelected(int type, int index, bool confirmed)
{
    m_jobs->OnBrowserPresetSelected(type, index, confirmed);
}

void ZRKUIEventManager::OnSampleHeadLoaded(std::uint16_t uid)
{
    // The transfer takes the uid first, so its account is up to date when the jobs, which are told
    // just that some head has arrived, turn to it for the pending load.
    m_transfer->OnSampleHeadReported(uid);
    m_jobs->OnSampleHeadLoaded();
}

// --- the program transfers: ProgramTransfer -----------------------------------------------------

void ZRKUIEventManager::timerCallback(int timerId)
{
    // The helpers start their timers through their links on this one object, so the ids share one
    // number space and must differ between helpers. A new timer needs its branch here, as an
    // unknown id is ignored.
    if (timerId == kPendingLoadTimer)
        m_transfer->ExecutePendingLoad();
    else if (timerId == kReadyTimeoutTimer)
        m_transfer->OnReadyTimeout();
    else if (timerId == kPreviewReleaseTimer)
        m_samples->OnPreviewReleaseTimer();
    else if (timerId == kTransferTakenTimer)
        m_transfer->OnTransferTakenTimer();
    else if (timerId == kRestorePollTimer)
        m_jobs->OnRestorePoll();
}

bool ZRKUIEventManager::ReloadAllPrograms()
{
    return m_transfer->ReloadAllPrograms();
}

bool ZRKUIEventManager::PrepareInstrumentTransfer(int pad)
{
    return m_transfer->PrepareInstrumentTransfer(pad);
}

// Also reached from SampleInstrumentEdits, whose edits may need another instrument type on the
// pad.
void ZRKUIEventManager::ChangePadInstrumentType(int pad, int type)
{
    m_transfer->ChangePadInstrumentType(pad, type);
}

void ZRKUIEventManager::OnProgramsReady(std::uint32_t mask)
{
    m_transfer->OnProgramsReady(mask);
}

void ZRKUIEventManager::SetAllProgramsReady(std::uint32_t mask)
{
    m_transfer->SetAllProgramsReady(mask);
}

int ZRKUIEventManager::GetWaitStage() const
{
    return m_transfer->GetWaitStage();
}

void ZRKUIEventManager::OnFilterManagerNotification(int type, int id, int value, void*)
{
    // The message carries its mask in a signed int. The cast keeps the bit pattern, so a mask with
    // the top bit set survives: -1 becomes 0xFFFFFFFF. Message types other than the two handled
    // here are ignored.
    if (type == MorvanePresetFilterManager::kMessageLoaded)
        m_transfer->OnNewProject(static_cast<std::uint32_t>(value));
    else if (type == ZRKPresetFilterManager::kMessagePadsChanged)
        m_transfer->OnPadsChanged(id, value);
}

bool ZRKUIEventManager::LoadStateChunk(juce::InputStream& stream)
{
    return m_transfer->LoadStateChunk(stream);
}

bool ZRKUIEventManager::IsRestoreInProgress()
{
    return m_transfer->IsRestoreInProgress();
}

bool ZRKUIEventManager::ChangeEffectSlot(int instrument, int effect, bool final, int newType)
{
    return m_transfer->ChangeEffectSlot(instrument, effect, final, newType);
}

} // namespace Morvane::Kelto
