#pragma once

// The product's two fonts, loaded once through the UI library's font loader (the system's
// typeface of the name, else the resources' "fonts/" file). Users take them by copy. A font
// found nowhere is logged and replaced by the default sans-serif at the same size, so opening
// an editor never fails for want of a font. Message thread only.

#include "base/core/Singleton.h"

#include <juce_graphics/juce_graphics.h>

namespace Morvane::Kelto {

class ZRKFonts : public CSingleton<ZRKFonts>
{
public:
    static constexpr const char* kFirstFontName = "ericssonga628";
    static constexpr float kFirstFontPoints = 16.0f;
    static constexpr const char* kSecondFontName = "INTERSRC";
    static constexpr float kSecondFontPoints = 12.0f;

    ZRKFonts();

    ZRKFonts(const ZRKFonts&) = delete;
    ZRKFonts& operator=(const ZRKFonts&) = delete;

    // "ericssonga628" at 16 points: labels of names and numbers, the LCD.
    const juce::Font& GetFirstFont() const { return m_first; }
    // "INTERSRC" at 12 points: bubbles, captions, toolbar and small texts.
    const juce::Font& GetSecondFont() const { return m_second; }

private:
    juce::Font m_first;
    juce::Font m_second;
};

} // namespace Morvane::Kelto
