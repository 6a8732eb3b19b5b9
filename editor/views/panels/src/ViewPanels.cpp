/*
 * Fills the Library, Mixer and Studio slots and the save dialog's content with creators.
 * Registration builds no panel; each creator makes one from the context it is called with and
 * passes ownership to the caller.
 */
#include "editor/views/panels/ViewPanels.h"

#include "editor/shell/builder/KeltoUIBuilder.h"
#include "editor/shell/panels/ZRKContentPanel.h"
#include "editor/views/library/BrowserPanel.h"
#include "editor/views/mixer/ZRKMixerView.h"
#include "editor/views/panels/SaveDialogPanel.h"
#include "editor/views/studio/ZRKStudioView.h"

namespace Morvane::Kelto {

void RegisterViewPanels()
{
    RegisterContentPanelCreator(ContentSlot::Library, CreateLibraryPanel);
    RegisterSaveDialogContentCreator([](const SaveDialogContext& context) -> std::unique_ptr<SaveDialogContent> {
        return std::make_unique<SaveDialogPanel>(context.gui, context.isNewPreset, context.authorImagePath);
    });
    RegisterContentPanelCreator(ContentSlot::Mixer, [](const ContentPanelContext& c) -> std::unique_ptr<ZRKContentPanel> {
        auto mixer = std::make_unique<ZRKMixerView>(c.gui, c.chunks, c.uiBuilder);
        // The current preset is asked for when the creator runs, not at registration, so the view
        // starts with the preset of that moment.
        mixer->SetPreset(c.gui.GetCurrentPreset());
        return mixer;
    });
    RegisterContentPanelCreator(ContentSlot::Studio, [](const ContentPanelContext& c) -> std::unique_ptr<ZRKContentPanel> {
        auto studio = std::make_unique<ZRKStudioView>(c.gui, c.filterManager, c.chunks, c.uiBuilder);
        studio->SetPreset(c.gui.GetCurrentPreset());
        return studio;
    });
}

} // namespace Morvane::Kelto
