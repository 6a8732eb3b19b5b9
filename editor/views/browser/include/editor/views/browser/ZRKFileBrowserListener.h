#pragma once

// What the disk browser's folder tree and file list tell the disk browser, with the
// reporting component as source. Message thread only.

#include <juce_core/juce_core.h>

namespace juce {
class Component;
}

namespace Morvane::Kelto {

class ZRKFileBrowserListener
{
public:
    virtual ~ZRKFileBrowserListener() = default;
    // The selection changed: the file (or folder) selected, whether a row is selected, and
    // whether the change is the user's (false while a restored selection is put back).
    virtual void SelectionChanged(const juce::File& file, juce::Component* source, bool rowSelected, bool byUser) = 0;
    // A plain click on an entry.
    virtual void FileClicked(const juce::File& file, juce::Component* source) = 0;
    virtual void FileDoubleClicked(const juce::File& file, juce::Component* source) = 0;
    // "add to Favorites" was chosen on the entry; the browser passes it to the tree.
    virtual void AddToFavorites(const juce::File& folder) = 0;
};

} // namespace Morvane::Kelto
