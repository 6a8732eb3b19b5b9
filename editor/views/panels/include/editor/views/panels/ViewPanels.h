#pragma once

namespace Morvane::Kelto {

// Gives the root content view the top-level panels of this library and the save dialog its
// author-image panel. Called once, before the first editor opens.
void RegisterViewPanels();

} // namespace Morvane::Kelto
