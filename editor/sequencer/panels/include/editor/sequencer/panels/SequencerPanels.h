#pragma once

namespace Morvane::Kelto {

// Gives the root content view the top-level panels of this library (one creator per slot).
// Called once, before the first editor opens.
void RegisterSequencerPanels();

} // namespace Morvane::Kelto
