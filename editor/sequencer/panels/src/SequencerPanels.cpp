#include "editor/sequencer/panels/SequencerPanels.h"

#include "editor/sequencer/song/SongView.h"
#include "editor/shell/panels/ZRKContentPanel.h"

#include "model/chunk/ZRKPresetChunkManager.h"

namespace Morvane::Kelto {

void RegisterSequencerPanels()
{
    RegisterContentPanelCreator(ContentSlot::Song, [](const ContentPanelContext& c) { ZRKPresetChunkManager* chunks = c.chunks; return std::make_unique<SongView>(c.gui, [chunks] { if (chunks != nullptr) chunks->GetPatternInfoReader().PublishSongImage(); }); });
}

} // namespace Morvane::Kelto
