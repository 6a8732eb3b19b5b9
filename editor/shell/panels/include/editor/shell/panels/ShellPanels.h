#pragma once

namespace Morvane::Kelto {

// Gives the root content view the top-level panels the shell makes itself (one creator per
// slot). Called once, before the first editor opens.
void RegisterShellPanels();

} // namespace Morvane::Kelto
