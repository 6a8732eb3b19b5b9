#pragma once

// Who hears of a parameter change: one flag per party that AudioProcessorInterface::SetParameter
// can spread the change to. Callers name the flags they set, or take one of the named
// combinations below.

namespace Morvane {

struct ParameterChangeFlags
{
    // Post the value event the editor side listens to.
    bool notifyEditor = false;
    // Apply the change in the kernel before SetParameter returns.
    bool applyToKernel = false;
    // Hand the change to the hardware controller's message manager.
    bool updateController = false;
    // Report the change of a host parameter to the host (automation and gesture).
    bool notifyHost = false;
    // Pass the change to the kernel's motion recording.
    bool recordMotion = false;
    // Post the value event even inside its rate limit.
    bool forceNotify = false;
    // While copy mode is on, a change of a grouped parameter becomes a copy selection.
    bool selectInCopyMode = false;
    // Tells the kernel the change may be recorded as motion.
    bool mayRecordMotion = false;
    // Post the change event that undo tracking follows.
    bool trackUndo = false;
    // Together with updateController: show the parameter on the controller's display.
    bool showOnDisplay = false;

    friend constexpr bool operator==(const ParameterChangeFlags&, const ParameterChangeFlags&) = default;

    // The flags of a change of `id` the host makes by automation: the kernel applies it,
    // the editor hears of it while it is open, the controller for the parameters it follows.
    static constexpr ParameterChangeFlags HostAutomation(bool editorOpen, bool controllerFollows);
};

namespace ParameterChanges {

// What every change made inside the plug-in passes on besides the parties it names.
inline constexpr ParameterChangeFlags kModelOnly{.selectInCopyMode = true, .mayRecordMotion = true,
                                                 .trackUndo = true, .showOnDisplay = true};

// A change the editor shows and nothing else acts on (loads, progress, status values).
inline constexpr ParameterChangeFlags kEditorOnly{.notifyEditor = true, .selectInCopyMode = true,
                                                  .mayRecordMotion = true, .trackUndo = true, .showOnDisplay = true};

// A change the kernel applies without telling the editor or the controller.
inline constexpr ParameterChangeFlags kKernelOnly{.applyToKernel = true, .selectInCopyMode = true,
                                                  .mayRecordMotion = true, .trackUndo = true, .showOnDisplay = true};

// The usual change of a pad, a button or the kernel's transport: editor, kernel and controller.
inline constexpr ParameterChangeFlags kStandardChange{.notifyEditor = true, .applyToKernel = true,
                                                    .updateController = true, .selectInCopyMode = true,
                                                    .mayRecordMotion = true, .trackUndo = true, .showOnDisplay = true};

// The kernel's own changes take the standard set.
inline constexpr ParameterChangeFlags kKernelChange = kStandardChange;

// A standard change the host hears of too.
inline constexpr ParameterChangeFlags kStandardChangeWithHost{
    .notifyEditor = true, .applyToKernel = true, .updateController = true, .notifyHost = true,
    .selectInCopyMode = true, .mayRecordMotion = true, .trackUndo = true, .showOnDisplay = true};

// A momentary button: a standard change whose value event is never held back.
inline constexpr ParameterChangeFlags kMomentaryChange{
    .notifyEditor = true, .applyToKernel = true, .updateController = true, .forceNotify = true,
    .selectInCopyMode = true, .mayRecordMotion = true, .trackUndo = true, .showOnDisplay = true};

// A MIDI controller mapped to the parameter: everyone hears of it and motion is recorded.
inline constexpr ParameterChangeFlags kMappedMidiController{
    .notifyEditor = true, .applyToKernel = true, .updateController = true, .notifyHost = true,
    .recordMotion = true, .selectInCopyMode = true, .mayRecordMotion = true, .trackUndo = true,
    .showOnDisplay = true};

} // namespace ParameterChanges

constexpr ParameterChangeFlags ParameterChangeFlags::HostAutomation(bool editorOpen, bool controllerFollows)
{
    ParameterChangeFlags flags = ParameterChanges::kKernelOnly;
    flags.notifyEditor = editorOpen;
    flags.updateController = controllerFollows;
    return flags;
}

} // namespace Morvane
