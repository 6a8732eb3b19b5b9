#include "ui/skin/UISingletons.h"

#include "ui/skin/Colour.h"
#include "ui/skin/Font.h"
#include "ui/skin/ImageManager.h"
#include "ui/skin/LookAndFeel.h"

namespace Morvane::JuceMorvaneLib {

void ReleaseUISingletons()
{
    // JUCE holds look-and-feels by weak references: one set as the default or on a component
    // that outlives it falls back to JUCE's own.
    ALookAndFeel::DestroyInstance();
    MorvaneImageManager::DestroyInstance();
    AFont::DestroyInstance();
    AColour::DestroyInstance();
}

} // namespace Morvane::JuceMorvaneLib
