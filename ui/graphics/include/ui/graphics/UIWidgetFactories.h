#pragma once

// The skin builder's table filled with the widgets of every part of the library.

namespace Morvane::JuceMorvaneLib::DeclarativeUI {

// Fills in the table's rows of the graphic editors: XY pads, joystick, envelope mixer,
// ribbon, double slider, curve and envelope editors, EQ, step sequencer, effect screens,
// patch bay and toggle matrix, and the action "groupvoicemanager".
void RegisterGraphicWidgetFactories();

// Every widget of the library into the table: called once where skins are first built (the
// plug-in's editor set-up, the UI test kit); again is harmless.
void RegisterUIWidgetFactories();

} // namespace Morvane::JuceMorvaneLib::DeclarativeUI
