// Seeds: the three states as the views write them (a tree with extra favourites and opened
// branches, a list with a selected file, the preview's button state), and a few near misses.

#include "FuzzRegistry.h"
#include "editor/views/browser/FileList.h"
#include "editor/views/browser/FileTree.h"

#include "FuzzSupport.h"
#include "IgnoringBrowser.h"

static int WriteSeeds(int argc, char** argv)
{
    using namespace Morvane::Kelto;
    std::filesystem::path folder;
    if (!Morvane::Fuzz::SeedFolder(argc, argv, folder))
        return 1;
    Morvane::Fuzz::InitialiseJuce();
    Morvane::Fuzz::IgnoringBrowser browser;
    const juce::File scratch = Morvane::Fuzz::ToFile(Morvane::Fuzz::ScratchFolder());
    const juce::File samples = scratch.getChildFile("seed-samples");
    // Creates seed-samples along with sub, so the file below has a folder to go into.
    samples.getChildFile("sub").createDirectory();
    samples.getChildFile("kick.wav").replaceWithText("x");
    {
        // The views write these states themselves, so the seeds follow their format when it
        // changes. Each view lives in its own block and is gone before the samples are deleted.
        ZRKFileTreeComponent tree(browser);
        tree.AddFavorite(samples);
        tree.GetFavoritesItem().setOpen(true);
        Morvane::Fuzz::WriteBytes(folder / "tree.xml", tree.SaveState()->toString().toStdString());
    }
    {
        ZRKFileListComponent list(browser, nullptr, samples.getFullPathName());
        auto state = list.SaveState();
        // Put in by hand, as no file was selected in this list.
        state->setAttribute("last_selected_preset", samples.getChildFile("kick.wav").getFullPathName());
        Morvane::Fuzz::WriteBytes(folder / "list.xml", state->toString().toStdString());
    }
    Morvane::Fuzz::WriteBytes(folder / "preview.xml",
                              R"(<PreviewSampleButtonState auto_play_state="1" inPatch_state="0" volume="1"/>)");
    // One favourite that does not exist and one that is empty, under the numeric attribute names
    // that favourites use.
    Morvane::Fuzz::WriteBytes(folder / "tree-missing.xml",
                              R"(<Tree_properties><Fav_Directories 0="/nonexistent" 1=""/><OPEN id="root"/></Tree_properties>)");
    // Relative paths, where the list above was given a full one.
    Morvane::Fuzz::WriteBytes(folder / "list-relative.xml", R"(<DerivedList directory="rel" last_selected_preset="../x"/>)");
    // The seeds hold the paths as text, so the folder itself is no longer needed.
    samples.deleteRecursively();
    return 0;
}

KELTO_FUZZ_SEED_WRITER(browser_state, WriteSeeds);
