#include "ui/skin/Font.h"

#include "ui/skin/Drawable.h"
#include "ui/skin/ImageManager.h"

#include "base/core/Exception.h"
#include "base/core/Log.h"
#include "base/files/MorvanePresetFiles.h"
#include "base/files/Utf8.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace Morvane::JuceMorvaneLib {

namespace {

constexpr const char* kFontLog = "gui";
constexpr const char* kLoadSource = "Morvane::JuceMorvaneLib::AFont::LoadFont";

// A font name names one file of "fonts/", never a path leading elsewhere.
bool IsPlainFileName(const std::string& name)
{
    return !name.empty() && IsValidUtf8(name) && name.find_first_of("/\\") == std::string::npos &&
           name.find("..") == std::string::npos;
}

// JUCE takes a typeface from font bytes without looking at what FreeType made of them: bytes
// that are no font, or a face without character maps, make it read through a null pointer.
// Only a scalable face FreeType opens, with a character map, a line height and a family name,
// goes on.
bool IsUsableFontFace(const std::string& bytes)
{
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return false;
    FT_Face face = nullptr;
    bool usable = false;
    if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes.data()), FT_Long(bytes.size()), 0, &face) ==
        0)
    {
        // JUCE draws outlines only, scaled by the line height, and names the typeface by its
        // family.
        usable = FT_IS_SCALABLE(face) && face->num_charmaps > 0 && face->charmaps != nullptr &&
                 face->ascender > face->descender && face->family_name != nullptr && face->family_name[0] != '\0';
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return usable;
}

} // namespace

AFont::AFont()
{
    for (const juce::String& name : juce::Font::findAllTypefaceNames())
        m_systemTypefaces.insert(name.toStdString());
}

juce::Font AFont::GetFont(const std::string& name)
{
    if (IsSystemTypeface(name))
        return juce::Font(SkinTextToJuce(name), juce::Font().getHeight(), juce::Font::plain);
    CSingleton<CLog>::GetInstance()->LogArgs(kFontLog, kLogInfo, "Font ", name, " not available on the system");
    if (const auto cached = m_cache.find(name); cached != m_cache.end())
        return cached->second;
    juce::Font font = LoadFont(name);
    m_cache.emplace(name, font);
    return font;
}

juce::Font AFont::LoadFont(const std::string& name)
{
    const std::string notExisting = "Font " + name + " not existing on folder fonts/";
    if (!IsPlainFileName(name))
    {
        MORVANE_LOG(kFontLog, kLogError, "Font name refused, not a file name of fonts/ : ", name);
        throw CException(notExisting, kLoadSource, __LINE__);
    }
    const std::string path = FindResourceFile("fonts/" + name);
    if (path.empty())
        throw CException(notExisting, kLoadSource, __LINE__);
    std::string bytes;
    if (!PresetFiles::ReadFileBytes(juce::File(juce::String::fromUTF8(path.c_str())), bytes, kMaxFontFileBytes))
        throw CException("Failed to open file " + path, kLoadSource, __LINE__);
    if (!IsUsableFontFace(bytes))
        throw CException("Failed to load font from file " + path, kLoadSource, __LINE__);
    const juce::Typeface::Ptr typeface = juce::Typeface::createSystemTypefaceFor(bytes.data(), bytes.size());
    if (typeface == nullptr)
        throw CException("Failed to load font from file " + path, kLoadSource, __LINE__);
    return juce::Font(typeface);
}

} // namespace Morvane::JuceMorvaneLib
