#pragma once

// What the library's browsers and previews tell the browser panel: selections, load requests
// and the preset to show in the preview. The panel turns them into calls of the UI event
// manager. Message thread only.

#include <juce_core/juce_core.h>

namespace Morvane {
class MorvanePreset;
}

namespace Morvane::Kelto {

class ZRKBrowserListener
{
public:
    virtual ~ZRKBrowserListener() = default;
    // The selection of the current browser changed (nothing is loaded).
    virtual void NotifySelection() = 0;
    // Loads what the current browser has selected.
    virtual void LoadSelected() = 0;
    // Loads the entry at the filtered index of the current browser.
    virtual void LoadIndex(int index) = 0;
    // A preset row was chosen; startPreview asks for the delayed instrument preview.
    virtual void PresetSelected(int index, const juce::String& name, bool startPreview) = 0;
    // The preset the preview shows (null: none); mode 0 project, 1 kit, 2 instrument.
    virtual void ShowPreset(MorvanePreset* preset, int mode) = 0;
};

} // namespace Morvane::Kelto
