// Seeds: "sample_browser.prefs" as the library panel writes it when the editor closes, after
// filters were ticked in both preset browsers and a folder chosen on the disk tab, and a
// few near misses.

#include "FuzzRegistry.h"
#include "LibraryWorld.h"

static int WriteSeeds(int argc, char** argv)
{
    using namespace Morvane::Kelto;
    std::filesystem::path folder;
    if (!Morvane::Fuzz::SeedFolder(argc, argv, folder))
        return 1;
    Morvane::Fuzz::LibraryWorld world;
    const juce::File scratch = Morvane::Fuzz::ToFile(Morvane::Fuzz::ScratchFolder());
    const juce::File samples = scratch.getChildFile("seed-samples");
    // One subfolder and one file, so the listing has an entry of each kind.
    samples.getChildFile("sub").createDirectory();
    samples.getChildFile("kick.wav").replaceWithText("x");
    const juce::File prefs = scratch.getChildFile("seed.prefs");
    // Removes the file a previous run may have left, so the panel starts without saved state.
    prefs.deleteFile();
    {
        // The block ends the panel's life before the file is read: the panel writes its state when
        // it closes, so reading inside the block would miss it.
        ZRKBrowserPanel panel(world.projects, world.instruments, world.gui, world.services, 0, 0, prefs);
        panel.setBounds(0, 0, 880, 620);
        panel.SetShown(true);
        panel.GetProjectBrowser().GetColumn(ZRKPresetBrowserComponent::kSixthColumn)->SelectAll(true, true);
        panel.GetProjectBrowser().GetButton(ZRKPresetBrowserComponent::kFactoryAll)->setToggleState(
            true, juce::sendNotificationSync);
        panel.GetProjectBrowser().GetList().GetListBox().selectRow(0);
        // Each browser is worked on with its own tab selected, as in the editor: 2 for
        // instruments, 3 for the disk.
        panel.SelectTab(2);
        panel.GetInstrumentBrowser().GetColumn(ZRKPresetBrowserComponent::kFifthColumn)->SelectAll(true, true);
        panel.SelectTab(3);
        panel.GetSampleBrowser().GetTree().AddFavorite(samples);
        panel.GetSampleBrowser().GetList().SetDirectory(samples.getFullPathName());
        // The folder listing finishes in the background, so messages are run in 1 ms steps until
        // it is done and the panel can close.
        while (panel.GetSampleBrowser().GetList().GetContents().IsStillLoading())
            juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    }
    const juce::String saved = prefs.loadFileAsString();
    Morvane::Fuzz::WriteBytes(folder / "saved.prefs", saved.toStdString());
    Morvane::Fuzz::WriteBytes(folder / "no-state.prefs", R"(<PROPERTIES><VALUE name="x" val="1"/></PROPERTIES>)");
    // Half of the text leaves the markup unclosed, which exercises the parser's failure path.
    Morvane::Fuzz::WriteBytes(folder / "state-cut.prefs", saved.substring(0, saved.length() / 2).toStdString());
    // Well-formed outside, with the state escaped inside the val attribute. No preset in the world
    // is called Gone, so restoring the selection has to cope with a missing name.
    Morvane::Fuzz::WriteBytes(
        folder / "unknown-values.prefs",
        R"(<PROPERTIES><VALUE name="Browser Properties" val="&lt;all_browser_properties&gt;&lt;project_properties&gt;&lt;active_buttons&gt;&lt;0&gt;&lt;0 name=&quot;Nope&quot;/&gt;&lt;/0&gt;&lt;/active_buttons&gt;&lt;last_selected_preset name=&quot;Gone&quot;/&gt;&lt;/project_properties&gt;&lt;/all_browser_properties&gt;"/></PROPERTIES>)");
    samples.deleteRecursively();
    return 0;
}

KELTO_FUZZ_SEED_WRITER(library_state, WriteSeeds);
