/*
 * Runs preset loads, pad edits, saves and undo reloads as jobs that share one counter of
 * outstanding steps. Start calls the virtual LoadPreset, which changes the model through the
 * filter manager; AddPendingSamples raises m_pending, and the counting calls lower it through
 * CountDone. Each count yields an Outcome decided under m_lock, and Apply carries it to the
 * message thread, where SetProgress and Complete tell the editor and the owner. FinishLoading has
 * to follow the last AddPendingSamples, because a job with nothing pending completes at once and
 * ignores later batches. The derived jobs replace LoadPreset, set the steps a batch adds, or act
 * after completion.
 */
#include "model/jobs/ZRKPresetLoader.h"

#include "base/core/Log.h"
#include "base/messages/TQGuiInterface.h"
#include "base/messages/TQMessage.h"
#include "model/ParameterValueStore.h"
#include "model/UIEventManagerInterface.h"
#include "model/ZRKParameterHandler.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "model/preset/PresetStoreAttributes.h"
#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "model/undo/ZRKInstrumentPairAction.h"
#include "model/undo/ZRKLoadKitAction.h"

#include <algorithm>

namespace Morvane::Kelto {

namespace {

bool IsMessageThread()
{
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    // Without a message manager there is no queue to post to, so the caller's thread counts as the
    // message thread and work runs inline.
    return messages == nullptr || messages->isThisTheMessageThread();
}

// Asked again at each use and not kept by the job, since the editor may close while samples are
// still awaited. Callers skip their messages on null.
TQGuiInterface* EditorOf(UIEventManagerInterface* owner)
{
    return owner != nullptr ? owner->GetGuiInterface() : nullptr;
}

MorvanePreset* PresetByIndex(ZRKPresetFilterManager* filterManager, int index)
{
    if (filterManager == nullptr)
        return nullptr;
    // An index at or past the end of the list gives null, as a missing filter manager does.
    if (index >= 0)
        return index < filterManager->GetCount() ? filterManager->GetPresetAt(index) : nullptr;
    if (index == -1)
        return filterManager->GetCurrentPreset();
    if (index == -2)
        return filterManager->GetPreviewSnapshot();
    // Other negative values mean no preset: the saver and the undo loader pass -3 and so have a
    // null m_preset.
    return nullptr;
}

} // namespace

// --- ZRKPresetLoader ------------------------------------------------------------------------

ZRKPresetLoader::ZRKPresetLoader(UIEventManagerInterface* owner, int mode, ZRKPresetFilterManager* filterManager,
                                 int index, const juce::String& statusText, bool resetPatterns)
    : m_owner(owner), m_filterManager(filterManager), m_preset(PresetByIndex(filterManager, index)), m_mode(mode),
      m_statusText(statusText), m_resetPatterns(resetPatterns)
{
    // A new job shows 20 % once started; the editor hears nothing before.
}

ZRKPresetLoader::ZRKPresetLoader(UIEventManagerInterface* owner, ZRKPresetFilterManager* filterManager,
                                 MorvanePreset* preset)
    : m_owner(owner), m_filterManager(filterManager), m_preset(preset), m_mode(kModeProject),
      m_statusText("Loading ...")
{
}

// Defined here because the header only forward-declares ZRKUndoableAction, and the unique_ptr
// member needs the whole type to delete it.
ZRKPresetLoader::~ZRKPresetLoader() = default;

void ZRKPresetLoader::OnMessageThread(std::function<void()> work)
{
    if (IsMessageThread())
    {
        work();
        return;
    }
    // The weak pointer expires with the job's m_alive, so `this` inside the work is not touched
    // afterwards. The test and the work run on the message thread, so the job must be deleted
    // there too; a deletion on another thread could fall between them.
    juce::MessageManager::callAsync([alive = std::weak_ptr<int>(m_alive), work = std::move(work)] {
        if (alive.lock() != nullptr)
            work();
    });
}

// The change is made here and not during construction, where a virtual call would not reach the
// LoadPreset of a derived job.
void ZRKPresetLoader::Start()
{
    if (TQGuiInterface* editor = EditorOf(m_owner))
        editor->SetParameterValue(kLoadingParameter, 1.0f, TQGuiInterface::kEchoToViews);
    LoadPreset();
}

void ZRKPresetLoader::LoadPreset()
{
    if (m_preset == nullptr || m_filterManager == nullptr)
        return;
    const juce::String name = m_preset->GetName().isEmpty() ? juce::String("New Project") : m_preset->GetName();
    MORVANE_LOG("preset", kLogNotice, "Morvane::Kelto::ZRKPresetLoader::LoadPreset ", name);
    // Another preset's pending preview is dropped before the load. When the preview is itself the
    // preset to load, it has to stay, as the switch below still reads it.
    if (m_filterManager->GetPreviewSnapshot() != nullptr && m_filterManager->GetPreviewSnapshot() != m_preset)
        m_filterManager->DiscardPendingPreset();
    switch (m_mode)
    {
    case kModeProject:
        SetStatusText("Loading\n" + name);
        m_filterManager->SetCurrentPreset(m_preset);
        break;
    case kModeKit:
        // Built before LoadKit, while the model still holds the old kit; Complete hands it to the
        // history later.
        SetUndoAction(std::make_unique<ZRKLoadKitAction>(m_owner));
        SetStatusText("Loading Kit from\n" + name);
        // A kit the model refused changed nothing: no entry to undo it.
        if (!m_filterManager->LoadKit(m_preset, m_resetPatterns))
            m_undoAction.reset();
        break;
    case kModePatterns:
        SetStatusText("Loading Patterns from " + name);
        m_filterManager->LoadPatterns(m_preset);
        break;
    // Saving and instrument jobs do their work in their own LoadPreset and have no case here.
    default: break;
    }
    SetProgress(0.0);
}

// m_undoAction is not covered by the lock: it is set and handed over on the message thread.
void ZRKPresetLoader::SetUndoAction(std::unique_ptr<ZRKUndoableAction> action)
{
    m_undoAction = std::move(action);
}

void ZRKPresetLoader::AddUndoEntry(std::unique_ptr<ZRKUndoableAction> action)
{
    if (action != nullptr && m_owner != nullptr)
        m_owner->PerformUndoableAction(std::move(action));
}

// Sets the flag without looking at m_pending, so it completes nothing by itself. IsLoading stays
// true until a count that leaves nothing pending, a cancel, FinishLoading or FinishNow ends the
// job.
void ZRKPresetLoader::SetFinishing()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_finishing = true;
}

// Opens a batch of `count` samples plus the job's program steps. A count of 0 is valid and still
// adds the program steps; a negative one is ignored.
void ZRKPresetLoader::AddPendingSamples(int count)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // A job completes once: a transfer that comes after it (a late answer of the kernel
    // after a time-out ended the job) counts nothing more.
    if (m_cancelled || m_completed || count < 0)
        return;
    // Added to what is still awaited: a job that hands over its programs one at a time (two
    // pads) completes only once the samples of both are in. Counts that came before any
    // were awaited (a sample of an earlier load) are not held against this batch.
    m_pending = std::max(m_pending, 0.0) + count + m_stepCount;
    // The total already starts at 16 for the programs, so only samples are added. A kit with 24
    // samples has 0 + 24 + 16 = 40 pending of 16 + 24 = 40, fraction 0; after 10 counts it is (40
    // - 30) / 40 = 0.25, shown as 0.2 + 0.8 x 0.25 = 0.4.
    m_total += count;
}

ZRKPresetLoader::Outcome ZRKPresetLoader::CountDone(double steps)
{
    std::lock_guard<std::mutex> lock(m_lock);
    Outcome outcome;
    // May go below zero when counts arrive before their batch or after completion; the tests for
    // <= 0 and the max in AddPendingSamples allow for that.
    m_pending -= steps;
    outcome.report = true;
    if (m_pending <= 0.0 && m_finishing && !m_completed)
    {
        // Set together with clearing m_finishing under one lock, so of two threads counting the
        // last steps just one gets `complete`.
        m_completed = true;
        m_finishing = false;
        outcome.complete = true;
    }
    return outcome;
}

void ZRKPresetLoader::Apply(const Outcome& outcome)
{
    // FinishLoading comes here with an empty outcome while samples are still pending; nothing
    // needs posting then.
    if (!outcome.report && !outcome.complete)
        return;
    // The outcome is captured by value, because the caller's local is gone by the time a posted
    // message is delivered.
    OnMessageThread([this, outcome] {
        // The count as it is at delivery: messages posted by two threads may arrive in
        // either order, and the progress never goes back.
        if (outcome.report)
            SetProgress(CurrentFraction());
        // Completion comes after the progress: it takes the bar down, and a progress message sent
        // later would bring it up again.
        if (outcome.complete)
            Complete();
    });
}

// A program weighs as much as a sample, one step, which balances the m_stepCount added with each
// batch.
void ZRKPresetLoader::OnSampleLoaded()
{
    Apply(CountDone(1.0));
}

void ZRKPresetLoader::OnSampleDone()
{
    Apply(CountDone(1.0));
}

// Takes the whole group off in one step, so the editor gets one progress update instead of `count`
// of them.
void ZRKPresetLoader::CountSamplesAsDone(int count)
{
    if (count > 0)
        Apply(CountDone(count));
}

void ZRKPresetLoader::OnLoadingCancelled()
{
    Outcome outcome;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Nothing clears this again: later batches are refused for the rest of the job's life.
        m_cancelled = true;
        m_pending = 0.0;
        // Asked to finish already, the job would otherwise wait for counts that never come.
        if (m_finishing && !m_completed)
        {
            m_completed = true;
            m_finishing = false;
            outcome.complete = true;
        }
    }
    // The bar goes to full even if nobody has asked the job to finish yet. In that case it stays
    // incomplete until FinishLoading finds nothing pending.
    OnMessageThread([this, outcome] {
        SetProgress(1.0);
        if (outcome.complete)
            Complete();
    });
}

void ZRKPresetLoader::FinishLoading()
{
    Outcome outcome;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Finishing a completed job again would leave it "loading" for good.
        if (m_completed)
            return;
        m_finishing = true;
        // Covers a job that never had a batch as well as one whose samples all arrived before this
        // call. Otherwise the count that brings m_pending to 0 completes it.
        if (m_pending <= 0.0)
        {
            m_completed = true;
            m_finishing = false;
            outcome.complete = true;
        }
    }
    Apply(outcome);
}

void ZRKPresetLoader::FinishNow()
{
    {
        // The lock ends before Complete, which calls the owner and OnFinished: std::mutex is not
        // recursive, so a call from there back into IsLoading or a count would otherwise block for
        // good.
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_completed)
        {
            m_completed = true;
            m_finishing = false;
            m_pending = 0.0;
        }
    }
    // The owner deletes the job next, and a completion a sample thread posted meanwhile would
    // be dropped with it: it runs here, once.
    Complete();
}

// Takes the lock itself, so it must not be called with m_lock held.
double ZRKPresetLoader::CurrentFraction() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    // The clamp handles both ends. Two batches of 10 samples at 16 steps each leave 52 pending of
    // 36, (36 - 52) / 36 = -0.44, taken as 0; one early count gives (16 + 1) / 16 = 1.06, taken as
    // 1.
    return std::clamp(m_total > 0.0 ? (m_total - m_pending) / m_total : 1.0, 0.0, 1.0);
}

// True while steps are pending, even before anyone asked the job to finish; false for a new job
// without a batch.
bool ZRKPresetLoader::IsLoading() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_finishing || m_pending > 0.0;
}

double ZRKPresetLoader::GetPending() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_pending;
}

double ZRKPresetLoader::GetTotal() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_total;
}

// Turns true when completion is decided, which may be before the posted Complete has told the
// editor.
bool ZRKPresetLoader::IsComplete() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_completed;
}

// The last value given to SetProgress; Complete resets the editor's parameter to 0 but leaves this
// one as it was.
double ZRKPresetLoader::GetProgressValue() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_shown;
}

void ZRKPresetLoader::SetProgress(double fraction)
{
    // Fractions 0, 0.5 and 1 give 0.2, 0.6 and 1.0. The input is not clamped here, so callers pass
    // 0 to 1.
    const double value = 0.2 + 0.8 * fraction;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_shown = value;
    }
    ShowProgress(value);
    // Runs each time the value reaches 1.0, so the owner can be told more than once per job, for
    // instance at the end of an instrument's LoadPreset and again at its last count.
    if (value >= 1.0 && m_owner != nullptr)
        m_owner->PostLoadingFinished(m_mode);
}

// Reads m_statusText without the lock, so it belongs to the message thread. The editor gets the
// value twice: with the text as a status message, and alone as a parameter.
void ZRKPresetLoader::ShowProgress(double value)
{
    TQGuiInterface* editor = EditorOf(m_owner);
    if (editor == nullptr)
        return;
    editor->SendGuiMessage(ToInt(GuiMessageKind::StatusProgress), MakeStatusMessage(ToInt(GuiMessageKind::StatusProgress), m_statusText, value),
                           false);
    editor->SetParameterValue(kLoadingParameter, static_cast<float>(value), TQGuiInterface::kEchoToViews);
}

void ZRKPresetLoader::SetStatusText(const juce::String& text)
{
    // Kept because later progress messages repeat it. The kernel receives the text even when no
    // editor is open.
    m_statusText = text;
    if (TQGuiInterface* editor = EditorOf(m_owner))
        editor->SendGuiMessage(ToInt(GuiMessageKind::StatusText), MakeStatusMessage(ToInt(GuiMessageKind::StatusText), text), false);
    if (m_owner != nullptr)
        m_owner->SendTextToKernel(text, 0, 0, 0, 0);
}

void ZRKPresetLoader::Complete()
{
    if (m_told)
        return;
    // Set before any call out, so that a FinishNow reached from one of them does not run the
    // completion a second time.
    m_told = true;
    if (TQGuiInterface* editor = EditorOf(m_owner))
    {
        // -1.0 lies outside the 0.2 to 1.0 that progress takes, so it cannot be mistaken for a
        // step of the load.
        editor->SendGuiMessage(ToInt(GuiMessageKind::StatusProgress), MakeStatusMessage(ToInt(GuiMessageKind::StatusProgress), m_statusText, -1.0),
                               false);
        editor->SetParameterValue(kLoadingParameter, 0.0f, TQGuiInterface::kEchoToViews);
    }
    // The entry is in the history before OnFinished runs. It is null for a kit the model refused
    // and for jobs that add their entry directly.
    if (m_undoAction != nullptr && m_owner != nullptr)
        m_owner->PerformUndoableAction(std::move(m_undoAction));
    OnFinished();
}

// --- ZRKInstrumentLoader --------------------------------------------------------------------

ZRKInstrumentLoader::ZRKInstrumentLoader(UIEventManagerInterface* owner, ZRKPresetFilterManager* filterManager,
                                         int index, int source, int target, int instrumentMode, bool playAfter)
    : ZRKPresetLoader(owner, kModeInstrument, filterManager, index, "Loading Drum", false), m_source(source),
      m_target(target), m_instrumentMode(instrumentMode), m_playAfter(playAfter)
{
    // One program per batch: a pad with five samples awaits 5 + 1 = 6 counts.
    SetStepCount(1.0);
}

ZRKInstrumentLoader::ZRKInstrumentLoader(UIEventManagerInterface* owner, ZRKPresetFilterManager* filterManager,
                                         MorvanePreset* preset, int source, int target)
    : ZRKPresetLoader(owner, filterManager, preset), m_source(source), m_target(target),
      m_instrumentMode(kLoadInstrument), m_playAfter(false)
{
    SetStepCount(1.0);
    // Replaces the base constructor's text without sending it, as nothing goes to the editor
    // before Start.
    SetStatusTextOnly("Loading Drum");
}

ZRKInstrumentLoader::~ZRKInstrumentLoader()
{
    // Timer 0 is the pending trigger and timer 1 the pending release; neither may fire into a job
    // that is being destroyed.
    stopTimer(0);
    stopTimer(1);
}

void ZRKInstrumentLoader::LoadPreset()
{
    ZRKPresetFilterManager* filterManager = GetFilterManager();
    if (filterManager != nullptr)
    {
        switch (m_instrumentMode)
        {
        case kLoadInstrument:
            if (GetPreset() != nullptr)
            {
                filterManager->LoadInstrumentOf(GetPreset(), m_source, m_target, true);
                // The preview is discarded only after its instrument has been loaded from it.
                if (GetPreset() == filterManager->GetPreviewSnapshot())
                    filterManager->DiscardPendingPreset();
            }
            break;
        // The pads' entry goes into the history as soon as the model changed, not once the
        // samples are in: an undo while they load takes back this edit, never an older one
        // under it, and an edit made meanwhile comes after it.
        case kCopyInstrument:
        {
            // Created while the target pad still holds its old instrument, and handed over once
            // the copy is made. The exchange below keeps the same order, with both pads in its
            // action.
            std::unique_ptr<ZRKUndoableAction> action = ZRKLoadInstrumentAction<1>::Create(GetOwner(), m_target);
            filterManager->CopyInstrument(m_source, m_target, true);
            AddUndoEntry(std::move(action));
            break;
        }
        case kMoveInstrument:
            filterManager->MoveInstrument(m_source, m_target);
            break;
        case kSwapInstruments:
        {
            std::unique_ptr<ZRKUndoableAction> action =
                ZRKLoadInstrumentAction<2>::Create(GetOwner(), m_source, m_target);
            filterManager->SwapInstruments(m_source, m_target);
            AddUndoEntry(std::move(action));
            break;
        }
        default: break;
        }
    }
    // Reached for each mode, and without a filter manager too. It shows a full bar and posts the
    // end of the load, but leaves m_pending alone, so samples already announced are still awaited.
    SetProgress(1.0);
}

void ZRKInstrumentLoader::OnFinished()
{
    if (m_playAfter)
        startTimer(0, kPlayDelayMilliseconds);
}

void ZRKInstrumentLoader::timerCallback(int id)
{
    // JUCE timers repeat until stopped; this makes each of the two fire once.
    stopTimer(id);
    UIEventManagerInterface* owner = GetOwner();
    if (owner == nullptr)
        return;
    if (id == 0)
    {
        // Scales the parameter to a velocity and cuts the fraction: 0.5 x 127 = 63.5 gives 63.
        owner->TriggerPad(m_target, static_cast<int>(owner->GetParameter(kPlayVelocityParameter) * 127.0f));
        startTimer(1, kPlayDelayMilliseconds);
    }
    else
    {
        owner->ReleasePad(m_target);
    }
}

// --- ZRKPresetSaver -------------------------------------------------------------------------

ZRKPresetSaver::ZRKPresetSaver(UIEventManagerInterface* owner, ZRKPresetFilterManager* filterManager,
                               MorvanePreset* preset, bool copySamples, bool loadAfter)
    : ZRKPresetLoader(owner, kModeSave, filterManager, -3, "Saving ...", false), m_toSave(preset),
      m_copySamples(copySamples), m_loadAfter(loadAfter)
{
}

// Works on the programs' own path lists, so each copied entry is rewritten to point at its copy.
// It therefore has to run before the header and the file are written.
void ZRKPresetSaver::CopySamples(ZRKPreset& preset, bool all)
{
    UIEventManagerInterface* owner = GetOwner();
    ZRKPresetChunkManager* model = owner != nullptr ? owner->GetChunkManager() : nullptr;
    ZRKPresetFilterManager* filterManager = GetFilterManager();
    if (model == nullptr || filterManager == nullptr)
        return;
    const std::uint8_t factory = preset.GetAttribute(MorvanePreset::kFactUser) == MorvanePreset::kFactory ? 1 : 0;
    for (int pad = 0; pad < ZRKPreset::kInstrumentCount; ++pad)
    {
        ZRKProgramPreset* program = model->GetProgramAt(pad);
        if (program == nullptr)
            continue;
        SamplePathList& list = program->GetSamplePathList(program->GetSamplePathSelector());
        const juce::String kind = preset.GetInstrumentAttribute(pad, ZRKPreset::kGenerator);
        const auto take = [&](SamplePathEntry& entry, int layer) {
            // A path that is not absolute is taken from the preset's folder.
            const juce::File source = juce::File::isAbsolutePath(entry.path)
                                          ? juce::File(entry.path)
                                          : preset.GetFolder().getChildFile(entry.path);
            if (!source.existsAsFile())
                return;
            // A missing source or an empty File from the copy leaves the entry untouched, so it
            // keeps pointing where it did.
            const juce::File copy = filterManager->CopySampleIntoPreset(&preset, source, pad, layer, kind);
            if (copy == juce::File())
                return;
            // The full name is stored even though `relative` is set; the absolute-path test above
            // takes such an entry as it stands.
            entry.path = copy.getFullPathName();
            entry.relative = 1;
            entry.found = 1;
            entry.factory = factory;
        };
        if (kind == "Sample")
        {
            int layer = 0;
            for (auto& [slot, entry] : list)
            {
                // At most the first six entries are considered. `layer` is the position in the
                // list, not the slot key, and advances for skipped entries too, so a copy keeps
                // its layer number.
                if (layer >= 6)
                    break;
                // Unless all samples are wanted, an entry flagged both relative and factory stays
                // where it is.
                if (all || entry.relative == 0 || entry.factory == 0)
                    take(entry, layer);
                ++layer;
            }
        }
        else if (kind == "Rex")
        {
            // Has to come before the loop, which walks the same list this call is given. The limit
            // of six does not apply to slices.
            filterManager->CollectRexSlices(&preset, pad, list);
            int layer = 0;
            for (auto& [slot, entry] : list)
            {
                if (entry.relative == 0 || entry.factory == 0)
                    take(entry, layer);
                ++layer;
            }
        }
    }
}

void ZRKPresetSaver::LoadPreset()
{
    UIEventManagerInterface* owner = GetOwner();
    ZRKPresetFilterManager* filterManager = GetFilterManager();
    // The cast also turns a null preset into null, so one test covers a missing preset and one of
    // another type.
    auto* preset = dynamic_cast<ZRKPreset*>(m_toSave);
    if (owner == nullptr || filterManager == nullptr || preset == nullptr)
        return;
    const bool all = owner->GetParameter(kAllSamplesParameter) != 0.0f;
    // The attributes go into the preset first, so that the header and file written below include
    // them.
    if (ZRKParameterHandler* parameters = owner->GetParameterHandler())
        WriteProjectAttributes(parameters->GetStore(), *preset);
    if (m_copySamples)
        CopySamples(*preset, all);
    if (!all)
        filterManager->SetByGenreVersion(preset, "HJB", true);
    SetProgress(0.3);
    filterManager->RewritePresetHeader(preset);
    const bool saved = filterManager->SavePreset(preset, !m_loadAfter);
    owner->ClearBusy();
    // Loading a preset whose save failed would put what its file held before over the edits.
    if (m_loadAfter && saved)
    {
        // Returns without marking the job as finishing; it completes through the counts and
        // FinishLoading like a project load. A failed save goes on to the plain ending below.
        filterManager->SetCurrentPreset(preset);
        return;
    }
    owner->SetSaveInProgress(false);
    SetProgress(1.0);
    // The flag follows the last progress; with nothing pending, FinishLoading then completes the
    // job.
    SetFinishing();
}

// --- ZRKUndoRedoPresetLoader ----------------------------------------------------------------

ZRKUndoRedoPresetLoader::ZRKUndoRedoPresetLoader(UIEventManagerInterface* owner, ZRKPresetFilterManager* filterManager,
                                                 int programSteps)
    : ZRKPresetLoader(owner, kModeSave, filterManager, -3, "Undo...", false)
{
    // Must match the programs the reload hands over: one pad with four samples awaits 4 + 1 = 5
    // counts, and a higher number would leave the job waiting.
    SetStepCount(programSteps);
}

} // namespace Morvane::Kelto
