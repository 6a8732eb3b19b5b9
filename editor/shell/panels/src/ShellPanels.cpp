/*
 * Fills the About and Preferences slots of the creator table. Each creator runs later, when its
 * slot's panel is made, and passes on just what that panel takes from the context.
 */
#include "editor/shell/panels/ShellPanels.h"

#include "editor/shell/panels/ZRKAboutPanel.h"
#include "editor/shell/panels/ZRKContentPanel.h"
#include "editor/shell/panels/ZRKPreferencesPanel.h"

namespace Morvane::Kelto {

void RegisterShellPanels()
{
    RegisterContentPanelCreator(ContentSlot::About, [](const ContentPanelContext& c) { return std::make_unique<ZRKAboutPanel>(c.gui); });
    RegisterContentPanelCreator(ContentSlot::Preferences, [](const ContentPanelContext& c) { return std::make_unique<ZRKPreferencesPanel>(c.gui, c.clockSelector); });
}

} // namespace Morvane::Kelto
