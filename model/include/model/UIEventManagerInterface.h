#pragma once

// What the model asks of the UI event manager: the parameter values it holds and the jobs it
// runs. The UI event manager implements it; the model holds it only as this interface.

#include "interface/ParameterChange.h"
#include "interface/ParameterIds.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

namespace Morvane {
class MorvanePreset;
class TQGuiInterface;
}

namespace Morvane::Kelto {

class PendingReloadQueue;
class ZRKParameterHandler;
class ZRKPresetChunkManager;
class ZRKPresetFilterManager;
class ZRKUndoableAction;

// Who hears of a parameter set through the UI event manager. The engine-side flags travel in
// the parameter command as the audience CommandAudience gives, and mean there what
// ParameterAudience's fields of the same names mean for the processor.
struct ParameterSetFlags
{
    // Send the value to the engine as a parameter command.
    bool postToEngine = false;
    // The engine hands the change to the hardware controller.
    bool updateController = false;
    // Store the value in the parameter handler and the module records it is mapped to (a
    // value that is not posted is always stored).
    bool updateModel = false;
    // The engine reports the change to the host.
    bool notifyHost = false;
    // The engine may record the change as motion.
    bool mayRecordMotion = false;
    // The engine posts the value event the editor listens to.
    bool notifyEditor = false;
    // The engine posts the change event that undo tracking follows.
    bool trackUndo = false;

    friend constexpr bool operator==(const ParameterSetFlags&, const ParameterSetFlags&) = default;
};

// The audience a posted value's parameter command carries to the kernel.
constexpr ParameterAudience CommandAudience(const ParameterSetFlags& flags)
{
    ParameterAudience out;
    out.applyToKernel = true;
    out.updateController = flags.updateController;
    out.notifyHost = flags.notifyHost;
    out.mayRecordMotion = flags.mayRecordMotion;
    out.notifyEditor = flags.notifyEditor;
    out.trackUndo = flags.trackUndo;
    return out;
}

namespace ParameterSets {
// A value put back by undo or redo: stored, sent, and shown by the editor.
inline constexpr ParameterSetFlags kUndoRedo{.postToEngine = true, .updateModel = true, .notifyEditor = true};
} // namespace ParameterSets

class UIEventManagerInterface
{
public:
    virtual ~UIEventManagerInterface() = default;
    virtual float GetParameter(ParamId id) = 0;
    // Starts the save job of the preset: with copySamples its samples are copied beside it;
    // notCurrent tells that the preset is not the current project. Refused (false) while
    // another job runs.
    virtual bool StartPresetSaver(MorvanePreset* preset, bool copySamples, bool notCurrent) = 0;

    // --- parameters ---
    virtual juce::String GetParameterName(ParamId id) = 0;
    virtual void SetParameter(ParamId id, float value, const ParameterSetFlags& flags) = 0;

    // --- undo ---
    // Hands the action to the processor's undo manager, which performs it in a transaction
    // named by its description (or drops it while a recording runs). True when performed.
    virtual bool PerformUndoableAction(std::unique_ptr<ZRKUndoableAction> action) = 0;
    // Starts the job that reloads pad 0-15 / the whole kit into the engine after an undo or
    // redo changed the model; false, nothing started, while another job is busy.
    virtual bool LoadUndoRedoState(int pad) = 0;
    virtual bool LoadKitUndoState() = 0;
    // Where undo and redo leave the reloads the manager refused for now.
    virtual PendingReloadQueue& GetPendingReloads() = 0;

    // --- the engine ---
    // A text for the engine's display, with its four bytes.
    virtual void SendTextToKernel(const juce::String& text, std::uint8_t a, std::uint8_t b, std::uint8_t c,
                                  std::uint8_t d) = 0;
    // Tells the engine a part of the patterns changed: a track and the lane, or 16 and 39 for
    // the whole pattern area.
    virtual void PostMotionLaneRefresh(int track, int lane) = 0;

    // --- pads ---
    // Loads the file into layer (0-5) of the pad's zone as kind 3 (a sample) or 4 (a REX
    // slice); with changeType the pad's instrument type becomes that kind first; without
    // load nothing more happens.
    virtual bool AssignSampleSlot(int pad, int layer, int kind, const juce::String& path, bool changeType,
                                  bool load) = 0;
    virtual void ClearSampleSlot(int pad, int layer) = 0;
    // Removes every sample of the pad's zone; with redistribute the velocity splits of the
    // layers left are spread again.
    virtual void ClearZoneSamples(int pad, bool redistribute) = 0;
    virtual void ChangePadInstrumentType(int pad, int type) = 0;
    // Asks the engine to take the pad's program anew; false when it has to wait.
    virtual bool PrepareInstrumentTransfer(int pad) = 0;
    virtual void RefreshLongestSample(int pad) = 0;

    // --- the editor and the model ---
    // The editor re-reads the current preset (only while it is open).
    virtual void RefreshCurrentPreset() = 0;
    // Null while no editor is open.
    virtual TQGuiInterface* GetGuiInterface() = 0;
    virtual ZRKPresetChunkManager* GetChunkManager() = 0;
    virtual ZRKParameterHandler* GetParameterHandler() = 0;
    virtual ZRKPresetFilterManager* GetProjectFilterManager() = 0;

    // --- loader and saver jobs ---
    // A job's change of the model is complete (mode 0 save, 1 project, 2 kit, 3 instrument,
    // 4 patterns): the engine is told.
    virtual void PostLoadingFinished(int mode) = 0;
    // The saver is done with the manager: new jobs are taken again.
    virtual void ClearBusy() = 0;
    virtual void SetSaveInProgress(bool inProgress) = 0;
    // Plays pad 0-15 with the velocity (1-127); ReleasePad ends its note (velocity 0).
    virtual void TriggerPad(int pad, int velocity) = 0;
    virtual void ReleasePad(int pad) = 0;
};

} // namespace Morvane::Kelto
