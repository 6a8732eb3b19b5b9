/*
 * Takes the place of the application around the model, so that a test can check as plain strings
 * which calls an action makes and in what order. Calls that would have an outside effect append a
 * line to one shared list, GetGuiInterface ties the attached editor to that same list, and
 * TakeCalls hands the lines over and starts afresh. Undo and redo run for real through
 * juce::UndoManager, while reloads are only recorded and can be refused a set number of times,
 * which leaves them to the PendingReloadQueue held here. The model, handler, filter and editor
 * pointers are borrowed and may be null.
 */
#pragma once

// A UI event manager for model tests: it records every call the model makes of it as one
// line, reaches the real model parts it is given, and performs undoable actions through an
// undo manager of 100 units and at least 10 transactions, each in a transaction named by the
// action's description, as the processor does.

#include "model/UIEventManagerInterface.h"
#include "model/ZRKParameterHandler.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "model/undo/PendingReloadQueue.h"
#include "model/undo/ZRKUndoableAction.h"

#include "base/messages/TQGuiInterface.h"

#include <juce_data_structures/juce_data_structures.h>

#include <map>
#include <string>
#include <vector>

namespace Morvane::Kelto::Testing {

// An editor that keeps the GUI messages posted to it: kind and the integers.
class RecordingEditor : public TQGuiInterface
{
public:
    // The message is read without a null check, so it must hold an object. Kind 0 with the single
    // integer 16 becomes "Gui 0 16"; the last argument leaves no trace in the line.
    void SendGuiMessage(int kind, std::unique_ptr<TQGuiMessage> message, bool) override
    {
        std::string line = "Gui ";
        line += std::to_string(kind);
        for (const std::int32_t value : message->m_ints)
        {
            line += ' ';
            line += std::to_string(value);
        }
        messages.push_back(line);
        // GetGuiInterface sets this pointer, so a line sent to an editor that was not fetched
        // through the owner stays in messages alone.
        if (calls != nullptr)
            calls->push_back(line);
    }
    void SetParameterValue(ParamId, float, int) override {}
    float GetParameterValue(ParamId) override { return 0.0f; }

    std::vector<std::string> messages;
    // Where the messages are also recorded, in order with the owner's other calls.
    std::vector<std::string>* calls = nullptr;
};

class RecordingUIEvents : public UIEventManagerInterface
{
public:
    RecordingUIEvents() = default;
    RecordingUIEvents(ZRKPresetChunkManager* model, ZRKParameterHandler* parameters, ZRKPresetFilterManager* filters)
        : chunkManager(model), parameterHandler(parameters), filterManager(filters)
    {
    }

    float GetParameter(ParamId id) override
    {
        // With no handler the last value set comes back; an id never set is added to the map as
        // 0.0 by operator[].
        return parameterHandler != nullptr ? parameterHandler->GetParameter(id) : values[id];
    }
    bool StartPresetSaver(MorvanePreset*, bool, bool) override { return true; }

    juce::String GetParameterName(ParamId id) override
    {
        // The count comes first so that asking for an unknown name does not add an empty one. Id
        // 39 without an entry gives "Parameter 39".
        return names.count(id) != 0 ? juce::String(names[id]) : "Parameter " + juce::String(id);
    }
    void SetParameter(ParamId id, float value, const ParameterSetFlags& flags) override
    {
        // Kept besides the text line because that line leaves the flags out.
        setParameters.push_back({ id, value, flags });
        calls.push_back("SetParameter " + std::to_string(id) + " " + juce::String(value).toStdString());
        // The handler is passed over in one case alone: the flags post to the engine and do not
        // update the model. The map below takes the value in either case.
        if (parameterHandler != nullptr && (flags.updateModel || !flags.postToEngine))
            parameterHandler->SetParameter(id, value);
        values[id] = value;
    }

    bool PerformUndoableAction(std::unique_ptr<ZRKUndoableAction> action) override
    {
        // The action must not be null. Its description is read here, while it is still owned, so a
        // description has to be set before the action is performed.
        undoManager.beginNewTransaction(action->GetDescription());
        // The undo manager takes ownership even if the action fails, and its result is the
        // action's own perform result.
        return undoManager.perform(action.release());
    }
    bool LoadUndoRedoState(int pad) override
    {
        // Recorded before Accept decides, so refused attempts are in the list too and a test can
        // count the retries.
        calls.push_back("LoadUndoRedoState " + std::to_string(pad));
        return Accept();
    }
    bool LoadKitUndoState() override
    {
        calls.push_back("LoadKitUndoState");
        return Accept();
    }
    PendingReloadQueue& GetPendingReloads() override { return pendingReloads; }

    void SendTextToKernel(const juce::String& text, std::uint8_t a, std::uint8_t b, std::uint8_t c,
                          std::uint8_t d) override
    {
        texts.push_back(text.toStdString());
        // The four numbers are joined without spaces: 1, 1, 0, 0 ends the line with "1100".
        calls.push_back("Text " + text.toStdString() + " " + std::to_string(a) + std::to_string(b) + std::to_string(c)
                        + std::to_string(d));
    }
    void PostMotionLaneRefresh(int a, int b) override
    {
        calls.push_back("Short83 " + std::to_string(a) + " " + std::to_string(b));
    }

    bool AssignSampleSlot(int pad, int layer, int kind, const juce::String& path, bool changeType, bool load) override
    {
        calls.push_back("AssignSampleSlot " + std::to_string(pad) + " " + std::to_string(layer) + " "
                        + std::to_string(kind) + " " + path.toStdString() + " " + std::to_string(changeType) + " "
                        + std::to_string(load));
        // What the load leaves in the model: the layer's entry in the pad's active list.
        if (chunkManager != nullptr)
            if (ZRKProgramPreset* program = chunkManager->GetProgramAt(pad))
            {
                // No range check on the layer is made here; the caller has to pass one that fits
                // the list. The entry goes into whichever list the program's selector names at
                // this moment.
                SamplePathEntry entry;
                entry.path = path;
                entry.found = 1;
                program->GetSamplePathList(program->GetSamplePathSelector())[kFirstSampleSlot + layer] = entry;
            }
        return true;
    }
    void ClearSampleSlot(int pad, int layer) override
    {
        calls.push_back("ClearSampleSlot " + std::to_string(pad) + " " + std::to_string(layer));
    }
    void ClearZoneSamples(int pad, bool redistribute) override
    {
        calls.push_back("ClearZoneSamples " + std::to_string(pad) + " " + std::to_string(redistribute));
    }
    void ChangePadInstrumentType(int pad, int type) override
    {
        calls.push_back("ChangePadInstrumentType " + std::to_string(pad) + " " + std::to_string(type));
    }
    bool PrepareInstrumentTransfer(int pad) override
    {
        calls.push_back("PrepareInstrumentTransfer " + std::to_string(pad));
        return true;
    }
    void RefreshLongestSample(int pad) override { calls.push_back("RefreshLongestSample " + std::to_string(pad)); }

    void RefreshCurrentPreset() override { calls.push_back("RefreshCurrentPreset"); }
    void PostLoadingFinished(int mode) override { calls.push_back("SubCommand17 " + std::to_string(mode)); }
    void ClearBusy() override { calls.push_back("ClearBusy"); }
    void SetSaveInProgress(bool inProgress) override { calls.push_back("SaveInProgress " + std::to_string(inProgress)); }
    void TriggerPad(int pad, int velocity) override
    {
        calls.push_back("TriggerPad " + std::to_string(pad) + " " + std::to_string(velocity));
    }
    void ReleasePad(int pad) override { calls.push_back("ReleasePad " + std::to_string(pad)); }
    TQGuiInterface* GetGuiInterface() override
    {
        // The editor is tied to the list at each request, so a test may attach or remove it at any
        // time by setting the pointer.
        if (editor != nullptr)
            editor->calls = &calls;
        return editor;
    }
    ZRKPresetChunkManager* GetChunkManager() override { return chunkManager; }
    ZRKParameterHandler* GetParameterHandler() override { return parameterHandler; }
    ZRKPresetFilterManager* GetProjectFilterManager() override { return filterManager; }

    // The lines recorded since the last call, and the texts.
    std::vector<std::string> TakeCalls()
    {
        std::vector<std::string> taken;
        // The swap empties the list but keeps the object, so the editor's pointer to it stays
        // valid. The entries in setParameters and the editor's own messages are not cleared.
        taken.swap(calls);
        texts.clear();
        return taken;
    }

    struct SetCall
    {
        int id;
        float value;
        ParameterSetFlags flags;
    };

    ZRKPresetChunkManager* chunkManager = nullptr;
    ZRKParameterHandler* parameterHandler = nullptr;
    ZRKPresetFilterManager* filterManager = nullptr;
    // The open editor; its messages join the calls.
    RecordingEditor* editor = nullptr;
    std::map<int, float> values;
    std::map<int, std::string> names;
    // Reloads refused before the next one is accepted.
    int refuseReloads = 0;

    std::vector<std::string> calls;
    std::vector<std::string> texts;
    std::vector<SetCall> setParameters;
    juce::UndoManager undoManager { 100, 10 };
    // Gets a reference to an object still under construction. Declared last, it is built after the
    // lists and counters its calls reach, and destroyed before them.
    PendingReloadQueue pendingReloads { *this };

private:
    bool Accept()
    {
        // Counts down per request: 2 refuses two reloads and accepts the third and those after it,
        // until a test sets the count again.
        if (refuseReloads == 0)
            return true;
        --refuseReloads;
        return false;
    }
};

} // namespace Morvane::Kelto::Testing
