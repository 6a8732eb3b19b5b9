#pragma once

// The preset widgets' factories for the skin builder's table.

namespace Morvane::JuceMorvaneLib::DeclarativeUI {

// Fills in the table's rows of the preset and MIDI toolbars, the preset loaders and live map
// and the modulation destination panel, the action "view_linked", and the shared MIDI assign
// dialog and modulation caches.
void RegisterPresetWidgetFactories();

} // namespace Morvane::JuceMorvaneLib::DeclarativeUI
