#pragma once

namespace Morvane::Kelto {

// Gives the root content view the top-level panels of this library (the modular editor).
// Called once, before the first editor opens.
void RegisterInstrumentPanels();

} // namespace Morvane::Kelto
