/*
 * Registers creators for the Song and Main content slots; each builds its panel from the context
 * it is handed, so registering creates no panel.
 */
#include "editor/sequencer/panels/SequencerPanels.h"

#include "editor/sequencer/song/SongView.h"
#include "editor/shell/panels/ZRKContentPanel.h"

#include "editor/sequencer/main/EditionFactory.h"
#include "editor/sequencer/main/MainPanel.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "model/preset/ZRKPresetFilterManager.h"

namespace Morvane::Kelto {

void RegisterSequencerPanels()
{
    RegisterContentPanelCreator(ContentSlot::Song, [](const ContentPanelContext& c) {
        // The callback keeps this pointer, not the context reference, which may be gone when it
        // runs; a non-null manager must outlive its last call.
        ZRKPresetChunkManager* chunks = c.chunks;
        return std::make_unique<SongView>(c.gui, [chunks] {
            if (chunks != nullptr)
                chunks->GetPatternInfoReader().PublishSongImage();
        });
    });
    RegisterContentPanelCreator(ContentSlot::Main, [](const ContentPanelContext& c) -> std::unique_ptr<ZRKContentPanel> {
        // The reader is reached through the chunk manager, so a null manager gives a null reader.
        return CreateMainPanel(c.gui, c.timer, nullptr, c.chunks != nullptr ? &c.chunks->GetPatternInfoReader() : nullptr,
                               nullptr, c.chunks, c.presets, c.filterManager, c.libraryFilterManager);
    });
}

} // namespace Morvane::Kelto
