#include "editor/shell/panels/ShellPanels.h"

#include "editor/shell/panels/ZRKContentPanel.h"

namespace Morvane::Kelto {

void RegisterShellPanels()
{
}

} // namespace Morvane::Kelto
