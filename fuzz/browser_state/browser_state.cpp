// Random text as the three browser state elements, each restored into the view that saves
// it: the folder tree (favourites, openness), the file list (folder, file to select) and the
// sample preview's button state. Folder reads are awaited so that none pile up.

#include "editor/views/browser/FileList.h"
#include "editor/views/browser/FileTree.h"
#include "editor/views/previews/SamplePreviewFile.h"

#include "FuzzSupport.h"
#include "IgnoringBrowser.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Morvane::Kelto;
    Morvane::Fuzz::InitialiseJuce();
    static Morvane::Fuzz::IgnoringBrowser browser;
    // Made once: each holds a thread.
    static auto* tree = new ZRKFileTreeComponent(browser);
    static auto* list =
        new ZRKFileListComponent(browser, nullptr, Morvane::Fuzz::ToFile(Morvane::Fuzz::ScratchFolder()).getFullPathName());

    // JUCE's XML parser reads past the end of text that is not UTF-8: refused first, as the
    // preferences' reader must.
    const auto* bytes = reinterpret_cast<const char*>(data);
    if (size > 1 << 20 || !juce::CharPointer_UTF8::isValidString(bytes, static_cast<int>(size)))
        return 0;
    const auto text = juce::String::fromUTF8(bytes, static_cast<int>(size));
    const std::unique_ptr<juce::XmlElement> element = juce::parseXML(text);
    if (element == nullptr)
        return 0;
    tree->RestoreState(element.get());
    if (tree->GetFavorites().isEmpty() && element->getChildByName("Fav_Directories") == nullptr &&
        element->hasTagName("Tree_properties"))
        __builtin_trap();   // no favourites element gives the defaults
    list->RestoreState(element.get());
    (void)ReadPreviewButtonState(element.get());
    while (list->GetContents().isStillLoading())
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    Morvane::Fuzz::DeliverMessages();
    // Back to a small folder for the next input.
    list->SetDirectory(Morvane::Fuzz::ToFile(Morvane::Fuzz::ScratchFolder()).getFullPathName());
    return 0;
}
