#pragma once

// Where the product editor (880 x 710, the factory demo loaded, pad 1 selected) shows what
// the window-driven tests click, in the editor's own coordinates: those tests reach the
// editor only through a host's window. The in-process editor test checks that each place
// still hits its component, so a layout change fails there by name.

namespace Morvane::Kelto::Testing::EditorPlaces {

struct Place
{
    int x = 0;
    int y = 0;
};

// The main page: the pad row's mute mode button and pad 1.
inline constexpr Place kMuteMode { 43, 254 };
inline constexpr Place kPadOne { 55, 512 };
// Pad n (0-15) of the main page: two rows of eight, 106 pixels apart, the rows 100 apart.
inline constexpr int kPadColumnStep = 106;
inline constexpr int kPadRowStep = 100;
constexpr Place PadPlace(int pad)
{
    return { kPadOne.x + kPadColumnStep * (pad % 8), kPadOne.y + kPadRowStep * (pad / 8) };
}
// The pattern page: a step of track 0 on which no track of the demo's A1 plays.
inline constexpr int kEmptyStep = 3;
inline constexpr Place kEmptyStepOfTrackOne { 324, 111 };
// The mixer page: the middle of pad 1's volume fader.
inline constexpr Place kPadOneFader { 26, 295 };
// The library page: the "INSTR." tab and the first row of its list; the rows below it.
inline constexpr Place kInstrumentTab { 461, 83 };
inline constexpr Place kFirstInstrument { 445, 123 };
inline constexpr int kInstrumentRowHeight = 23;

} // namespace Morvane::Kelto::Testing::EditorPlaces
