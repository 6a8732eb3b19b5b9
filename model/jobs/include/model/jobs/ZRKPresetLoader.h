#pragma once

// The jobs of the UI event manager that load presets into the model, save them, or carry an
// undo's reload: the job changes the model at once (Start), then counts what reaches the
// engine (one step per program handed over, one per sample the sample server or the
// background loader reports) and completes once the owner asked it to finish and nothing is
// left to count. Progress shows 0.2 + 0.8 x (total - pending) / total.
//
// Threads: Start, AddPendingSamples, OnSampleLoaded, FinishLoading, FinishNow and the counting
// of samples that never arrive run on the message thread; OnSampleDone and OnLoadingCancelled
// on the sample server's or the loader's thread. The counters are kept under the job's lock,
// and completion is decided under it exactly once; what the job then tells (progress and
// status messages, ProgressBarValue, the kernel, a kit's undo action, OnFinished) runs on the
// message thread without the lock: at once when the count came from it, else posted. A job
// deleted before such a message is delivered is told nothing, and an editor that closed
// meanwhile gets nothing.

#include "sampleserver/SampleLoader.h"
#include "interface/ParameterIds.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <mutex>

namespace Morvane {
class MorvanePreset;
}

namespace Morvane::Kelto {

class UIEventManagerInterface;
class ZRKPreset;
class ZRKPresetFilterManager;
class ZRKUndoableAction;

class ZRKPresetLoader : public ::StreamingService::SampleLoaderListener
{
public:
    enum Mode
    {
        kModeSave = 0,
        kModeProject = 1,
        kModeKit = 2,
        kModeInstrument = 3,
        kModePatterns = 4,
    };
    static constexpr ParamId kLoadingParameter = ParamId::ProgressBarValue;
    static constexpr int kProgramSteps = 16;

    // index >= 0: that preset of the filter manager's list; -1 its current preset; -2 its
    // pending preview.
    ZRKPresetLoader(UIEventManagerInterface* owner, int mode, ZRKPresetFilterManager* filterManager, int index,
                    const juce::String& statusText, bool resetPatterns);
    // Loads the preset as a project.
    ZRKPresetLoader(UIEventManagerInterface* owner, ZRKPresetFilterManager* filterManager, MorvanePreset* preset);
    ~ZRKPresetLoader() override;

    ZRKPresetLoader(const ZRKPresetLoader&) = delete;
    ZRKPresetLoader& operator=(const ZRKPresetLoader&) = delete;

    // Parameter 4582 = 1 while an editor is open, then the job's change of the model.
    void Start();
    void AddPendingSamples(int count);
    // One program handed to the engine.
    void OnSampleLoaded();
    // Samples that will never arrive (not found, failed or refused): counted as done.
    void CountSamplesAsDone(int count);
    void FinishLoading();
    // The owner replaces the job: it completes now, on the message thread, whatever is still
    // pending (what arrives later is not counted). Its undo action is handed over here, so
    // that it comes before the next job's and is never lost with the job.
    void FinishNow();
    bool IsLoading() const;

    // SampleLoaderListener: one sample in memory / the loader dropped what was left.
    void OnSampleDone() override;
    void OnLoadingCancelled() override;

    void SetProgress(double fraction);
    void SetStatusText(const juce::String& text);

    int GetMode() const { return m_mode; }
    MorvanePreset* GetPreset() const { return m_preset; }
    const juce::String& GetStatusText() const { return m_statusText; }
    // The value last shown (0.2 + 0.8 x fraction).
    double GetProgressValue() const;
    double GetPending() const;
    double GetTotal() const;
    bool IsComplete() const;

protected:
    // The change of the model (projects, kits, patterns).
    virtual void LoadPreset();
    // After completion, on the message thread.
    virtual void OnFinished() {}

    void SetStepCount(double steps) { m_stepCount = steps; }
    // The entry made once the job completes (a kit: the new project's history starts then).
    void SetUndoAction(std::unique_ptr<ZRKUndoableAction> action);
    // The entry handed to the owner's history now.
    void AddUndoEntry(std::unique_ptr<ZRKUndoableAction> action);
    void SetFinishing();
    void SetStatusTextOnly(const juce::String& text) { m_statusText = text; }
    UIEventManagerInterface* GetOwner() const { return m_owner; }
    ZRKPresetFilterManager* GetFilterManager() const { return m_filterManager; }

private:
    // What a count leads to, decided under the lock and done after it.
    struct Outcome
    {
        bool report = false;
        bool complete = false;
    };
    Outcome CountDone(double steps);
    void Apply(const Outcome& outcome);
    double CurrentFraction() const;
    void ShowProgress(double value);
    void Complete();
    // At once on the message thread, else posted there (dropped once the job is gone).
    void OnMessageThread(std::function<void()> work);

    UIEventManagerInterface* m_owner;
    ZRKPresetFilterManager* m_filterManager;
    MorvanePreset* m_preset = nullptr;
    int m_mode;
    bool m_finishing = false;
    double m_total = kProgramSteps;
    double m_pending = 0.0;
    double m_stepCount = kProgramSteps;
    juce::String m_statusText;
    bool m_resetPatterns = false;
    bool m_cancelled = false;
    bool m_completed = false;
    // The completion was told (message thread only): a posted one and FinishNow's run once.
    bool m_told = false;
    double m_shown = 0.2;
    std::unique_ptr<ZRKUndoableAction> m_undoAction;
    mutable std::mutex m_lock;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

// Loads one instrument into a pad, or copies, moves or exchanges pads; with play-after the
// target pad sounds 50 ms after completion for 50 ms. A copy or an exchange makes its undo
// entry in Start, once the model changed.
class ZRKInstrumentLoader : public ZRKPresetLoader, private juce::MultiTimer
{
public:
    enum InstrumentMode
    {
        kLoadInstrument = 1,
        kCopyInstrument = 2,
        kMoveInstrument = 3,
        kSwapInstruments = 4,
    };
    static constexpr ParamId kPlayVelocityParameter = ParamId::InstrSliderValue;
    static constexpr int kPlayDelayMilliseconds = 50;

    ZRKInstrumentLoader(UIEventManagerInterface* owner, ZRKPresetFilterManager* filterManager, int index, int source,
                        int target, int instrumentMode, bool playAfter);
    ZRKInstrumentLoader(UIEventManagerInterface* owner, ZRKPresetFilterManager* filterManager, MorvanePreset* preset,
                        int source, int target);
    ~ZRKInstrumentLoader() override;

    int GetInstrumentMode() const { return m_instrumentMode; }

protected:
    void LoadPreset() override;
    void OnFinished() override;

private:
    void timerCallback(int id) override;

    int m_source;
    int m_target;
    int m_instrumentMode;
    bool m_playAfter;
};

// Saves a preset: the project attributes, the samples copied into its folder when asked, its
// header and file; with load-after it then becomes the current project.
class ZRKPresetSaver : public ZRKPresetLoader
{
public:
    static constexpr ParamId kAllSamplesParameter = ParamId::AllSamples;

    ZRKPresetSaver(UIEventManagerInterface* owner, ZRKPresetFilterManager* filterManager, MorvanePreset* preset,
                   bool copySamples, bool loadAfter);

protected:
    void LoadPreset() override;

private:
    void CopySamples(ZRKPreset& preset, bool all);

    MorvanePreset* m_toSave;
    bool m_copySamples;
    bool m_loadAfter;
};

// Only counts what an undo or redo reloads; the action restored the model already.
class ZRKUndoRedoPresetLoader : public ZRKPresetLoader
{
public:
    // programSteps: the programs the reload hands over (1 for a pad, 16 for the kit).
    ZRKUndoRedoPresetLoader(UIEventManagerInterface* owner, ZRKPresetFilterManager* filterManager,
                            int programSteps = kProgramSteps);

protected:
    void LoadPreset() override {}
};

} // namespace Morvane::Kelto
