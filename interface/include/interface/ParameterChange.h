#pragma once

// Who hears of a parameter change, in one vocabulary on its whole way through the plug-in.
// AudioProcessorInterface::SetParameter spreads a change to its audience; the relays between
// layers (the kernel's parameter command byte, the controller's queued records) carry part of
// an audience in their own bytes, each through an encode/decode pair beside those bytes.

namespace Morvane {

// Who hears of a change: one flag per party, and the manner some of them hear it in. Callers
// name the flags they set, or take one of the named combinations below.
struct ParameterAudience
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

    friend constexpr bool operator==(const ParameterAudience&, const ParameterAudience&) = default;

    // The audience of a change of `id` the host makes by automation: the kernel applies it,
    // the editor hears of it while it is open, the controller for the parameters it follows.
    static constexpr ParameterAudience HostAutomation(bool editorOpen, bool controllerFollows);
};

namespace ParameterChanges {

// What every change made inside the plug-in passes on besides the parties it names.
inline constexpr ParameterAudience kModelOnly{.selectInCopyMode = true, .mayRecordMotion = true,
                                              .trackUndo = true, .showOnDisplay = true};

// A change the editor shows and nothing else acts on (loads, progress, status values).
inline constexpr ParameterAudience kEditorOnly{.notifyEditor = true, .selectInCopyMode = true,
                                               .mayRecordMotion = true, .trackUndo = true, .showOnDisplay = true};

// A change the kernel applies without telling the editor or the controller.
inline constexpr ParameterAudience kKernelOnly{.applyToKernel = true, .selectInCopyMode = true,
                                               .mayRecordMotion = true, .trackUndo = true, .showOnDisplay = true};

// The usual change of a pad, a button or the kernel's transport: editor, kernel and controller.
inline constexpr ParameterAudience kStandardChange{.notifyEditor = true, .applyToKernel = true,
                                                 .updateController = true, .selectInCopyMode = true,
                                                 .mayRecordMotion = true, .trackUndo = true, .showOnDisplay = true};

// The kernel's own changes take the standard set.
inline constexpr ParameterAudience kKernelChange = kStandardChange;

// A standard change the host hears of too.
inline constexpr ParameterAudience kStandardChangeWithHost{
    .notifyEditor = true, .applyToKernel = true, .updateController = true, .notifyHost = true,
    .selectInCopyMode = true, .mayRecordMotion = true, .trackUndo = true, .showOnDisplay = true};

// A momentary button: a standard change whose value event is never held back.
inline constexpr ParameterAudience kMomentaryChange{
    .notifyEditor = true, .applyToKernel = true, .updateController = true, .forceNotify = true,
    .selectInCopyMode = true, .mayRecordMotion = true, .trackUndo = true, .showOnDisplay = true};

// A MIDI controller mapped to the parameter: everyone hears of it and motion is recorded.
inline constexpr ParameterAudience kMappedMidiController{
    .notifyEditor = true, .applyToKernel = true, .updateController = true, .notifyHost = true,
    .recordMotion = true, .selectInCopyMode = true, .mayRecordMotion = true, .trackUndo = true,
    .showOnDisplay = true};

} // namespace ParameterChanges

constexpr ParameterAudience ParameterAudience::HostAutomation(bool editorOpen, bool controllerFollows)
{
    ParameterAudience flags = ParameterChanges::kKernelOnly;
    flags.notifyEditor = editorOpen;
    flags.updateController = controllerFollows;
    return flags;
}

// What a parameter command from the editor side reaches once the kernel executes it: the
// parties its byte carried, and the kernel applies it and records its motion (its value event
// is never forced).
constexpr ParameterAudience EditorCommandAudience(ParameterAudience carried)
{
    carried.applyToKernel = true;
    carried.recordMotion = true;
    carried.forceNotify = false;
    carried.selectInCopyMode = true;
    carried.showOnDisplay = true;
    return carried;
}

// Where a host's change arrives decides who else hears of it.
struct HostChangePlace
{
    // The editor is open (the kernel's editor-open flag).
    bool editorOpen = false;
    // The change arrives on the message thread with the editor open: the views are told
    // there and then, and the model's records take the value as they take an edit's.
    bool shownByEditor = false;
    // The hardware controller follows this parameter's host automation.
    bool controllerFollows = false;
};

// The audience of a host's change. Shown by the editor it is what a view's plain write of
// the value reaches (EditorCommandAudience of nothing carried: no controller, no echo to the
// host, no undo entry); anywhere else it is HostAutomation's.
constexpr ParameterAudience HostAudience(const HostChangePlace& place)
{
    if (place.shownByEditor)
        return EditorCommandAudience({});
    return ParameterAudience::HostAutomation(place.editorOpen, place.controllerFollows);
}

} // namespace Morvane
