#pragma once

// What the look-and-feel tests share: the UI library's singletons and a resources folder of
// the test's own, folder icons written into it, and the dialog button images registered as
// embedded images of plain colours (caps and tile told apart) or the product's own.

#include "ui/skin/EmbeddedResources.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/WidgetScopes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <span>

namespace Morvane::Testing {

// Colours as numbers: JUCE's named ones may not be made yet when these are.
// Normal image: left cap red, tile green, the middle yellow (never drawn), right cap blue;
// the mouse-over image all cyan, the pressed one all magenta. 80 x 31 as the product's.
inline const juce::Colour kLeftCap = juce::Colour(0xFFFF0000u);
inline const juce::Colour kTile = juce::Colour(0xFF00FF00u);
inline const juce::Colour kMiddle = juce::Colour(0xFFFFFF00u);
inline const juce::Colour kRightCap = juce::Colour(0xFF0000FFu);
inline const juce::Colour kOverImage = juce::Colour(0xFF00FFFFu);
inline const juce::Colour kDownImage = juce::Colour(0xFFFF00FFu);
inline const juce::Colour kFolderIcon = juce::Colour(0xFFFF8000u);
inline const juce::Colour kSelectedFolderIcon = juce::Colour(0xFF8000FFu);

// The dialog button images of plain colours above, as the registry's list.
std::span<const JuceMorvaneLib::EmbeddedResourceRegistration> ColouredButtonImages();

class LookFixture
{
public:
    // The registry filled from the list (none: no images at all).
    explicit LookFixture(std::span<const JuceMorvaneLib::EmbeddedResourceRegistration> images);
    ~LookFixture();

    LookFixture(const LookFixture&) = delete;
    LookFixture& operator=(const LookFixture&) = delete;

private:
    juce::ScopedJuceInitialiser_GUI m_juce;
    ScopedResourcesFolder m_resources;
    ScopedSkinSingletons m_singletons;
};

} // namespace Morvane::Testing
