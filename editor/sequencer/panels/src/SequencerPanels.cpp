#include "editor/sequencer/panels/SequencerPanels.h"

#include "editor/sequencer/pattern/SequencerView.h"
#include "editor/sequencer/song/SongView.h"
#include "editor/shell/panels/ZRKContentPanel.h"
#include "model/chunk/ZRKPresetChunkManager.h"

namespace Morvane::Kelto {

void RegisterSequencerPanels()
{
    RegisterContentPanelCreator(ContentSlot::Pattern, [](const ContentPanelContext& c) -> std::unique_ptr<ZRKContentPanel> { return c.chunks != nullptr ? std::make_unique<ZRKSequencerView>(c.gui, c.timer, &c.chunks->GetPatternInfoReader(), c.filterManager) : nullptr; });
    RegisterContentPanelCreator(ContentSlot::Song, [](const ContentPanelContext& c) { ZRKPresetChunkManager* chunks = c.chunks; return std::make_unique<SongView>(c.gui, [chunks] { if (chunks != nullptr) chunks->GetPatternInfoReader().PublishSongImage(); }); });
}

} // namespace Morvane::Kelto
