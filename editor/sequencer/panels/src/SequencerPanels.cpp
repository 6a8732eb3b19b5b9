#include "editor/sequencer/panels/SequencerPanels.h"

#include "editor/sequencer/pattern/SequencerView.h"
#include "editor/shell/panels/ZRKContentPanel.h"
#include "model/chunk/ZRKPresetChunkManager.h"

namespace Morvane::Kelto {

void RegisterSequencerPanels()
{
    // The pattern editor shows the project's pattern store, which the chunk manager holds.
    RegisterContentPanelCreator(ContentSlot::Pattern, [](const ContentPanelContext& c) -> std::unique_ptr<ZRKContentPanel> {
        if (c.chunks == nullptr)
            return nullptr;
        return std::make_unique<ZRKSequencerView>(c.gui, c.timer, &c.chunks->GetPatternInfoReader(), c.filterManager);
    });
}

} // namespace Morvane::Kelto
