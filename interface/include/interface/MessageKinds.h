#pragma once

// The kinds of the small messages the plug-in's parts send each other, named once for every
// side: the GUI message kinds (the views, the editor, the model's jobs and the event managers
// post them to the editor's listeners through TQGuiInterface) and the kernel's short events
// (byte 1 of event 83: what the kernel and the processor tell the kernel event dispatcher and,
// through it, the editor's views). The numbers travel in messages and are fixed.

#include <cstdint>

namespace Morvane {

// The Reserved kinds are ones the editor registers for and ignores, as it always has: nobody
// sends them and nothing records what they once carried. They keep their numbers so that no
// new kind takes one and reaches the editor by accident.
enum class GuiMessageKind : int
{
    ReloadTracks = 0,           // the pattern views reload one track, or all (16)
    ChoosePattern = 2,          // a pattern of a bank chosen (pattern, bank)
    CurrentPattern = 3,         // the pattern recall shows the current pattern
    LoadSample = 4,             // a sample file dropped on a pad layer (TQGuiMessageWithFile)
    SamplePackFolder = 5,       // a folder dropped on a pad (TQGuiMessageWithFile; pad)
    PlayPad = 6,                // play a pad (pad, velocity)
    EffectSlot = 7,             // an effect kind chosen for a slot (part, slot, effect kind)
    EffectParameter = 8,        // an effect parameter written (program, slot, parameter, value)
    ModuleParameter = 9,        // a module parameter written (program, position, parameter, value)
    ReservedA = 10,             // reserved: see below
    InstrumentEdit = 11,        // an instrument's editor asked for from its menu (pad)
    ReservedB = 12,             // reserved: see below
    ReservedC = 15,             // reserved: see below
    LoadInstrument = 16,        // an instrument of a preset loaded into a pad (source, pad, slot)
    MoveCopySwap = 17,          // move, copy or swap (operation, kind, source, destination)
    MidiImported = 18,          // a MIDI file's import result
    ConnectionsChanged = 20,    // the modular graph's connections changed
    ReleasePad = 21,            // a pad released (pad)
    PadPressure = 23,           // a pad's pressure (pad, pressure)
    Refresh = 24,               // the pattern tool bar and the display refresh
    SampleKit = 26,             // sample files dropped as a kit (TQGuiMessageWithMultipleString)
    DisplayText = 27,           // a line for the display (TQGuiMessageWithMultipleString)
    PhysicalValue = 29,         // a physical model's value changed
    Reset = 30,                 // reset a pattern, track or lane (reset kind, track, bank, pattern, lane)
    MotionMenu = 31,            // a motion switch from a knob's menu (action, parameter id, was on)
    EffectSlotCleared = 32,     // an instrument's effect slot emptied from its menu (pad, slot)
    StatusText = 33,            // one status line (TQGuiMessageWithMultipleString)
    ReservedD = 34,             // reserved: see below
    LongPress = 35,             // the pattern recall's long press
    StatusProgress = 39,        // one status line and a progress (TQGuiMessageWithMultipleString)
    AudioExport = 40,           // render a pattern to a file, or stop (TQGuiMessageWithMultipleFilename)
    PadRouting = 42,            // a pad's layer routing changed (pad, mode)
    RefreshLongestSample = 43,  // a pad's longest sample measured again (pad)
};

constexpr int ToInt(GuiMessageKind kind)
{
    return static_cast<int>(kind);
}

namespace Kelto {

// Byte 1 of a short event (event 83): what the kernel and the processor tell the message
// thread. The dispatcher acts on some; the editor's views hear of every one but LearnResult.
enum class KernelShortEvent : std::uint8_t
{
    ControllerValue = 2,    // a controller element's value, for the views
    DisplayText = 3,        // the controller display's text, for the views
    PatternSelected = 11,   // a pattern pad pressed (pattern, bank)
    BankSelected = 12,      // a bank pad pressed
    LoadCancelSeen = 13,    // the kernel saw the sample loads cancelled
    ReloadAllPrograms = 20, // every program is sent again
    Meters = 23,            // the mixer's meters and the output peaks
    LearnResult = 24,       // a learned controller (byte 2 = 0) or note (1), number in byte 3
    XyPosition = 25,        // an effect's XY pad moved (track + 1 or 0 and slot; X, Y), for its view
    ChangeStarted = 34,     // a kernel-made change began (or moved on while it was asked)
    ChangeEnded = 35,       // the change settled
    DisplayLines = 36,      // the controller display's lines
    ControllerUndo = 38,    // the controller's undo or redo button
    StepToggled = 39,       // a pattern step edit, as an undo entry
    Erase = 40,             // the controller's erase, as an undo entry
    Copy = 41,              // the controller's copy, as an undo entry
    RecordingStarted = 42,  // a recording pass began
    SaveProject = 43,       // the controller's save button
    ClockBeat = 46,         // a beat of the outside MIDI clock
    EngineStopped = 47,     // a broken invariant silenced the kernel: its two codes
};

constexpr int ToInt(KernelShortEvent kind)
{
    return static_cast<int>(kind);
}

} // namespace Kelto

} // namespace Morvane
