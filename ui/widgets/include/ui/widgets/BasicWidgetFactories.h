#pragma once

// The basic widgets' factories for the skin builder's table.

namespace Morvane::JuceMorvaneLib::DeclarativeUI {

// Fills in the table's rows of the buttons, choices, knobs and faders, keyboard, file and
// waveform views, lists, windows and the about panel, the actions' rows of the tabbed groups
// and the click-and-drag selector, and the shared error panel (RegisterUIWidgetFactories does
// it for every part of the library).
void RegisterBasicWidgetFactories();

} // namespace Morvane::JuceMorvaneLib::DeclarativeUI
