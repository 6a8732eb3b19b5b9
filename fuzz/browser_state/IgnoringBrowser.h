#pragma once

// The disk browser as the target and its seed program need it: hearing nothing.

#include "editor/views/browser/ZRKFileBrowserListener.h"

namespace Morvane::Fuzz {

class IgnoringBrowser final : public Kelto::ZRKFileBrowserListener
{
public:
    void SelectionChanged(const juce::File&, juce::Component*, bool, bool) override {}
    void FileClicked(const juce::File&, juce::Component*) override {}
    void FileDoubleClicked(const juce::File&, juce::Component*) override {}
    void AddToFavorites(const juce::File&) override {}
};

} // namespace Morvane::Fuzz
