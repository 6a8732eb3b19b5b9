// Random text as the three browser state elements, each restored into the view that saves
// it: the folder tree (favourites, openness), the file list (folder, file to select) and the
// sample preview's button state. Folder reads are awaited so that none pile up.

#include "FuzzRegistry.h"
#include "editor/views/browser/FileList.h"
#include "editor/views/browser/FileTree.h"
#include "editor/views/previews/SamplePreviewFile.h"
#include "editor/views/library/BrowserState.h"

#include "FuzzSupport.h"
#include "IgnoringBrowser.h"

#include <cstdint>
#include <string_view>

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Morvane::Kelto;
    Morvane::Fuzz::InitialiseJuce();
    static Morvane::Fuzz::IgnoringBrowser browser;
    // Made once: each holds a thread.
    static auto* tree = new ZRKFileTreeComponent(browser);
    static auto* list =
        new ZRKFileListComponent(browser, nullptr, Morvane::Fuzz::ToFile(Morvane::Fuzz::ScratchFolder()).getFullPathName());

    // Read as the library reads its state: through the safe reader (JUCE's own parser reads
    // past the end of text that is not UTF-8 and loops on some malformed text), keeping the
    // favourites' numeric attribute names.
    const std::unique_ptr<juce::XmlElement> element =
        ParseBrowserState(std::string_view(reinterpret_cast<const char*>(data), size));
    if (element == nullptr)
        return 0;
    // The views list and open whatever folders the text names; a system folder of thousands of
    // entries is a slow read, not a fault this target looks for: only folders inside the
    // scratch folder are taken.
    if (Morvane::Fuzz::NamesAFolderOutside(*element, Morvane::Fuzz::ToFile(Morvane::Fuzz::ScratchFolder())))
        return 0;
    tree->RestoreState(element.get());
    if (tree->GetFavorites().isEmpty() && element->getChildByName("Fav_Directories") == nullptr &&
        element->hasTagName("Tree_properties"))
        __builtin_trap();   // no favourites element gives the defaults
    list->RestoreState(element.get());
    (void)ReadPreviewButtonState(element.get());
    while (list->GetContents().IsStillLoading())
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    Morvane::Fuzz::DeliverMessages();
    // Back to a small folder for the next input.
    list->SetDirectory(Morvane::Fuzz::ToFile(Morvane::Fuzz::ScratchFolder()).getFullPathName());
    return 0;
}

KELTO_FUZZ_TARGET(browser_state, TestOneInput);
