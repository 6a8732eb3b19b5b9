#pragma once

#include "base/core/Singleton.h"

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <map>
#include <set>
#include <string>

namespace Morvane::JuceMorvaneLib {

// Font files larger than this are refused like files that do not open.
constexpr std::size_t kMaxFontFileBytes = std::size_t(32) << 20;

// The process-wide font loader: a typeface of the system by name, or else a font file of the
// resources' "fonts/" folder, loaded once and cached by name. Message thread only.
class AFont : public CSingleton<AFont>
{
public:
    // Takes the list of the system's typeface names.
    AFont();
    ~AFont() override = default;

    AFont(const AFont&) = delete;
    AFont& operator=(const AFont&) = delete;

    // A font of the system typeface of that name; otherwise (logged on "gui" at level 1 "Font
    // " + name + " not available on the system") the cached font of the name, loaded by
    // LoadFont on the first request. LoadFont's errors pass through and nothing is cached.
    juce::Font GetFont(const std::string& name);

    // A font of the typeface in the resources' file "fonts/" + name. Throws CException "Font "
    // + name + " not existing on folder fonts/" when there is no such file (or the name holds
    // "/", "\" or "..", or is no UTF-8), "Failed to open file " + path when it cannot be read
    // or is larger than kMaxFontFileBytes, "Failed to load font from file " + path when the
    // bytes are no scalable font face FreeType opens (with a character map).
    juce::Font LoadFont(const std::string& name);

    bool IsSystemTypeface(const std::string& name) const { return m_systemTypefaces.contains(name); }

private:
    std::set<std::string> m_systemTypefaces;
    std::map<std::string, juce::Font> m_cache;
};

} // namespace Morvane::JuceMorvaneLib
