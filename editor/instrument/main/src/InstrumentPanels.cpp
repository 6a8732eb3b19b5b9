/*
 * Registers the creator that makes the modular editor's page for its content slot. The page starts
 * on instrument 0 until SetInstrument() moves it.
 */
#include "editor/instrument/main/InstrumentPanels.h"

#include "editor/instrument/main/ZRKModularMainPanel.h"
#include "editor/shell/panels/ZRKContentPanel.h"

namespace Morvane::Kelto {

void RegisterInstrumentPanels()
{
    RegisterContentPanelCreator(ContentSlot::Modular, [](const ContentPanelContext& c) -> std::unique_ptr<ZRKContentPanel> {
        return std::make_unique<ZRKModularMainPanel>(c.gui, c.filterManager, c.chunks, c.presets, c.uiEvents, 0);
    });
}

} // namespace Morvane::Kelto
