// Random bytes as "sample_browser.prefs": the properties layout read as the panel reads it,
// then its "Browser Properties" through the browsers' state reader into the disk, instrument
// and project browsers, which then save again. Folders named outside the scratch folder are
// skipped (a listing of a large system folder is slow, not a fault looked for here).

#include "FuzzRegistry.h"
#include "editor/views/library/BrowserState.h"

#include "base/files/XmlPropertiesFile.h"

#include "LibraryWorld.h"

#include <cstdint>

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Morvane::Kelto;
    static auto* world = new Morvane::Fuzz::LibraryWorld();
    static auto* panel = new ZRKBrowserPanel(world->projects, world->instruments, world->gui, world->services, 0, 0,
                                             Morvane::Fuzz::ToFile(Morvane::Fuzz::ScratchFolder())
                                                 .getChildFile("panel.prefs"));

    juce::StringPairArray values;
    if (!Morvane::XmlPropertiesFile::ParseProperties(Morvane::Fuzz::AsText(data, size), values))
        return 0;
    const std::unique_ptr<juce::XmlElement> root =
        ParseBrowserState(values[ZRKBrowserPanel::kStateKey].toStdString());
    if (root == nullptr || Morvane::Fuzz::NamesAFolderOutside(*root, Morvane::Fuzz::ToFile(Morvane::Fuzz::ScratchFolder())))
        return 0;

    panel->GetSampleBrowser().RestoreState(root.get());
    panel->GetInstrumentBrowser().RestoreState(root.get());
    panel->GetProjectBrowser().RestoreState(root.get());
    panel->GetProjectBrowser().GetList().Refresh();
    panel->GetInstrumentBrowser().GetList().Refresh();
    (void)panel->SaveState();
    while (panel->GetSampleBrowser().GetList().GetContents().IsStillLoading())
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    Morvane::Fuzz::DeliverMessages();

    // Back to no filter and a small folder for the next input.
    for (int column = 0; column < 5; ++column)
    {
        world->projects.UpdateFilterValue(column, {}, true);
        world->instruments.UpdateFilterValue(column, {}, true);
    }
    panel->GetSampleBrowser().GetList().SetDirectory(Morvane::Fuzz::ToFile(Morvane::Fuzz::ScratchFolder()).getFullPathName());
    return 0;
}

KELTO_FUZZ_TARGET(library_state, TestOneInput);
