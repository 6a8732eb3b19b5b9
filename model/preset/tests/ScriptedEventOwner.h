/*
 * Answers the requests that jobs and actions make and turns them into plain data a test can
 * compare. Parameter writes and reads share one map, while reloads, texts, pad hits and loading
 * signals go to separate lists, so order holds within a list but not between two of them. Several
 * requests just answer true or do nothing and leave no trace. The raw pointers are handed out as
 * the test set them, null until then, and are not owned.
 */
#pragma once

// A UI event manager as the model's jobs and actions see it: parameter values from a map,
// every request recorded in order, undo actions performed and kept, reloads accepted unless
// the owner is set busy.

#include "model/UIEventManagerInterface.h"
#include "model/undo/PendingReloadQueue.h"
#include "model/undo/ZRKUndoableAction.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Morvane::Kelto::Testing {

class ScriptedEventOwner : public UIEventManagerInterface
{
public:
    // A missing id is inserted with 0, so a parameter nobody set reads as 0.
    float GetParameter(ParamId id) override { return values[id]; }
    bool StartPresetSaver(MorvanePreset*, bool, bool) override { return true; }
    juce::String GetParameterName(ParamId id) override { return "P" + juce::String(id); }
    void SetParameter(ParamId id, float value, const ParameterSetFlags&) override { values[id] = value; }
    bool PerformUndoableAction(std::unique_ptr<ZRKUndoableAction> action) override
    {
        // Performed before the move, which leaves action empty. An action that fails is kept as
        // well, so the list counts attempts, not successes.
        const bool performed = action->perform();
        actions.push_back(std::move(action));
        return performed;
    }
    bool LoadUndoRedoState(int pad) override
    {
        if (busy)
            return false;
        reloads.push_back(pad);
        return true;
    }
    // Recorded as pad -1, and refused like a pad's reload while busy is set.
    bool LoadKitUndoState() override { return LoadUndoRedoState(-1); }
    PendingReloadQueue& GetPendingReloads() override { return pending; }
    void SendTextToKernel(const juce::String& text, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t) override
    {
        texts.push_back(text.toStdString());
    }
    void PostMotionLaneRefresh(int, int) override {}
    bool AssignSampleSlot(int, int, int, const juce::String&, bool, bool) override { return true; }
    void ClearSampleSlot(int, int) override {}
    void ClearZoneSamples(int, bool) override {}
    void ChangePadInstrumentType(int, int) override {}
    bool PrepareInstrumentTransfer(int) override { return true; }
    void RefreshLongestSample(int) override {}
    void RefreshCurrentPreset() override {}
    TQGuiInterface* GetGuiInterface() override { return editor; }
    ZRKPresetChunkManager* GetChunkManager() override { return model; }
    ZRKParameterHandler* GetParameterHandler() override { return parameters; }
    ZRKPresetFilterManager* GetProjectFilterManager() override { return filterManager; }
    void PostLoadingFinished(int mode) override { kernel.push_back("17 " + std::to_string(mode)); }
    void ClearBusy() override { kernel.push_back("clear busy"); }
    // The flag is written as a digit: "save 1" at the start, "save 0" at the end.
    void SetSaveInProgress(bool inProgress) override { kernel.push_back("save " + std::to_string(inProgress)); }
    void TriggerPad(int pad, int velocity) override
    {
        pads.push_back("on " + std::to_string(pad) + " " + std::to_string(velocity));
        // Called after the hit is recorded, so the callback already finds it in pads.
        if (onTrigger)
            onTrigger();
    }
    void ReleasePad(int pad) override { pads.push_back("off " + std::to_string(pad)); }

    std::map<int, float> values;
    bool busy = false;
    TQGuiInterface* editor = nullptr;
    ZRKPresetChunkManager* model = nullptr;
    ZRKParameterHandler* parameters = nullptr;
    ZRKPresetFilterManager* filterManager = nullptr;
    std::vector<std::unique_ptr<ZRKUndoableAction>> actions;
    std::vector<int> reloads;
    std::vector<std::string> texts;
    std::vector<std::string> kernel;
    std::vector<std::string> pads;
    std::function<void()> onTrigger; // what a test does the moment a pad sounds
    // Declared last, so it is built with this owner when the other members exist and is destroyed
    // before them.
    PendingReloadQueue pending { *this };
};

} // namespace Morvane::Kelto::Testing
