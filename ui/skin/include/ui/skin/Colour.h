#pragma once

#include "ui/skin/BuildContext.h"

#include "base/core/Singleton.h"

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <string>
#include <string_view>

namespace Morvane::JuceMorvaneLib {

// The process-wide table of named colours: a closed set of names with defaults that a skin's
// look-and-feel may change but never extend, the per-skin style colours drawables use for
// their texts, and the reader of colour texts in skins. Message thread only.
class AColour : public CSingleton<AColour>
{
public:
    AColour();
    ~AColour() override = default;

    AColour(const AColour&) = delete;
    AColour& operator=(const AColour&) = delete;

    // The colour of the name; an unknown name logs "Colour " + name + " not found." (every
    // call) and gives opaque red.
    juce::Colour GetColour(const std::string& name) const;

    // Replaces the colour of a known name; an unknown name throws CException "Colour " + name
    // + " not defined." and changes nothing.
    void SetColour(const std::string& name, juce::Colour colour);

    // A colour attribute of a skin (null: CException): a JUCE colour name (any case, blanks
    // around allowed; white only as "white"), else hexadecimal ARGB, alpha first, read as
    // std::stoul reads base 16 into 32 bits ("0x" allowed, stopping at the first other
    // character). No hexadecimal digit: std::invalid_argument "invalid stoul argument"; more
    // than 32 bits: std::out_of_range "stoul argument out of range". The table's own names
    // are not colour texts.
    static juce::Colour ParseColour(const DeclarativeUI::XmlAttribute* attribute);
    static juce::Colour ParseColourText(std::string_view text);

    // Reads the styles of a look-and-feel "skin" node: from its first "style" child on, that
    // child and every later element, each "name" (required) with "color". Every entry is
    // read before any is stored, so a bad one leaves the table as it was. A skin or style met
    // again is overwritten; a skin read twice merges.
    void LoadSkin(const DeclarativeUI::XmlNode& skin);

    // The colour of a style of a skin: an unknown skin raises std::out_of_range "invalid
    // map<K, T> key", an unknown style CException "This font style doesn't exist".
    juce::Colour GetSkinColour(const std::string& skin, const std::string& style) const;

    const std::map<std::string, juce::Colour>& GetColours() const { return m_colours; }

private:
    std::map<std::string, juce::Colour> m_colours;
    std::map<std::string, std::map<std::string, juce::Colour>> m_skins;
};

} // namespace Morvane::JuceMorvaneLib
