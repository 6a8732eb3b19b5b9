#pragma once

// The processor as the editor sees it: the operations of the plug-in processor the editor
// calls, so that nothing of the editor includes plugin/. The processor implements it; tests
// put a fake behind it.

#include "interface/ParameterIds.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <memory>

namespace juce {
class AudioProcessor;
}

namespace Morvane::Kelto {

class MidiClockSelectorListener;
class ZRKUndoableAction;

class EditorProcessorInterface
{
public:
    virtual ~EditorProcessorInterface() = default;

    // The processor the editor window belongs to.
    virtual juce::AudioProcessor& GetAudioProcessor() = 0;
    // False for an instance past the instance limit: its editor shows only a notice.
    virtual bool IsUsable() const = 0;
    // Plug-in processors alive in the process.
    virtual int GetLiveInstanceCount() const = 0;

    // --- Parameters, answered from the same store the UI event manager reads ---
    virtual float GetParameterValue(ParamId id) = 0;
    virtual juce::String GetParameterName(ParamId id) = 0;
    // The value with its unit; empty when the id has no value mapping.
    virtual juce::String GetParameterValueText(ParamId id, float value) = 0;
    // Stores a value the editor writes when it has no UI event manager to write through.
    virtual void StoreParameterValue(ParamId /*id*/, float /*value*/) {}
    // The value last stored for the id, as text.
    virtual juce::String GetParameterText(ParamId id) = 0;
    // False only for the pad mode, which doubles as the Shift modifier.
    virtual bool IsParameterMidiAssignable(ParamId id) { return id != ParamId::PadMode; }
    virtual bool IsParameterTracked(ParamId /*id*/) { return true; }

    // --- Controller and motion ---
    // 1 when the KeltoLE controller's LEDs are in use, else 3.
    virtual int GetControllerLedMode() = 0;
    // The motion (automation lane) of the id's mixer or pad parameter is on.
    virtual bool IsControlOn(ParamId id) = 0;
    virtual void SetControlState(ParamId id, bool on) = 0;
    virtual void RefreshControlParameter(int pad, int type) = 0;
    virtual void RefreshControllerOutputs() = 0;
    virtual void StartControllerFirmwareUpdate() = 0;
    // The follower of an outside MIDI clock the preferences page chooses the port of; null
    // where the processor follows none.
    virtual MidiClockSelectorListener* GetMidiClockSelector() { return nullptr; }

    // --- Undo ---
    // One transaction named by the action; while recording on a playing transport only
    // pattern and record actions are taken.
    virtual void PerformUndoableAction(std::unique_ptr<ZRKUndoableAction> action) = 0;

    // --- The editor window ---
    // The size the last editor had, kept for the next opening.
    virtual juce::Point<int> GetEditorSize() const = 0;
    virtual void SetEditorSize(juce::Point<int> size) = 0;
    // The editor's destructor: the kernel stops echoing MIDI activity to the views.
    virtual void EditorClosed() = 0;
    virtual std::uint64_t GetEditorStateWord() const = 0;
};

} // namespace Morvane::Kelto
