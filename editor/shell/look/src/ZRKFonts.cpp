/*
 * Loads the two product fonts by name when a ZRKFonts object is built, and puts the default
 * sans-serif font at the same point size in place of one whose loading throws a CException.
 */
#include "editor/shell/look/ZRKFonts.h"

#include "base/core/Exception.h"
#include "base/core/Log.h"
#include "ui/skin/Font.h"

namespace Morvane::Kelto {

namespace {

juce::Font LoadAtPoints(const char* name, float points)
{
    try
    {
        return JuceMorvaneLib::AFont::GetInstance()->GetFont(name).withPointHeight(points);
    }
    catch (const CException& error)
    {
        MORVANE_LOG("gui", kLogError, error.what(), " ; using the default sans-serif font");
        // The height of 1 has no effect, as withPointHeight replaces it.
        return juce::Font(juce::Font::getDefaultSansSerifFontName(), 1.0f, juce::Font::plain).withPointHeight(points);
    }
}

} // namespace

ZRKFonts::ZRKFonts()
    : m_first(LoadAtPoints(kFirstFontName, kFirstFontPoints)), m_second(LoadAtPoints(kSecondFontName, kSecondFontPoints))
{
}

} // namespace Morvane::Kelto
