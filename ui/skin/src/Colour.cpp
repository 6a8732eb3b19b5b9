/*
 * Keeps the interface's named colours in two tables: m_colours, built-in names whose values
 * SetColour() can change but not extend, and m_skins, style colours grouped by skin and filled by
 * LoadSkin(). Colour attributes go through ParseColour() to ParseColourText(), which tries JUCE's
 * colour names first and hexadecimal ARGB second. The look-ups treat a miss differently:
 * GetColour() logs it and gives red, while GetSkinColour() throws.
 */
#include "ui/skin/Colour.h"

#include "base/core/Exception.h"
#include "base/core/Log.h"
#include "base/files/Utf8.h"

#include <cstdint>
#include <stdexcept>

namespace Morvane::JuceMorvaneLib {

namespace {

constexpr const char* kColourSource = "jucemorvanelib/src/declarativeui/acolour";
constexpr const char* kSetColourSource = "Morvane::JuceMorvaneLib::AColour::SetColour";

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The -1 for other characters serves ReadHexLikeStoul both to reject a text without digits and to
// find the end of the number.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// std::stoul(text, nullptr, 16) where unsigned long has 32 bits, with its exception texts.
std::uint32_t ReadHexLikeStoul(std::string_view text)
{
    std::size_t position = 0;
    while (position < text.size() && IsBlank(text[position]))
        ++position;
    bool negative = false;
    if (position < text.size() && (text[position] == '+' || text[position] == '-'))
        negative = text[position++] == '-';
    // The prefix is skipped when a hex digit follows it. In "0x" alone the 0 is read as the number
    // and the scan stops at the x, which gives 0.
    if (position + 2 < text.size() && text[position] == '0' && (text[position + 1] == 'x' || text[position + 1] == 'X') &&
        HexDigit(text[position + 2]) >= 0)
        position += 2;
    if (position >= text.size() || HexDigit(text[position]) < 0)
        throw std::invalid_argument("invalid stoul argument");
    std::uint64_t value = 0;
    bool overflow = false;
    // Text behind the digits is ignored: "ff00zz" reads as 0xff00.
    for (; position < text.size() && HexDigit(text[position]) >= 0; ++position)
    {
        value = value * 16 + static_cast<std::uint64_t>(HexDigit(text[position]));
        // Pinning the value to the 32-bit maximum keeps the 64-bit arithmetic from wrapping
        // however long the text is, as the next pass reaches at most 0xFFFFFFFF * 16 + 15. The
        // flag holds the overflow until the scan is over.
        if (value > 0xFFFFFFFFull)
        {
            overflow = true;
            value = 0xFFFFFFFFull;
        }
    }
    if (overflow)
        throw std::out_of_range("stoul argument out of range");
    // As strtoul does: a minus sign negates in the unsigned type.
    return negative ? static_cast<std::uint32_t>(0u - static_cast<std::uint32_t>(value)) : static_cast<std::uint32_t>(value);
}

} // namespace

AColour::AColour()
{
    // Values are ARGB with alpha in the top byte, so sc-hover with 0x00 is fully transparent.
    // SetColour() accepts no name that is absent from the table, so a new colour has to be added
    // here first.
    m_colours = {
        { "combobox-text", juce::Colour(0xFFFFFFFFu) },
        { "combobox-bg", juce::Colour(0xFF050505u) },
        { "popupmenu-bg", juce::Colour(0xFF2A2F39u) },
        { "popupmenu-text", juce::Colour(0xFFD3D3D3u) },
        { "label-passive", juce::Colour(0xFF7AACDEu) },
        { "label-active-blue", juce::Colour(0xFFBFDFFFu) },
        { "label-active-orange", juce::Colour(0xFFFF9900u) },
        { "bg-darkblue", juce::Colour(0xFF0F1D2Au) },
        { "kelto-darkgrey", juce::Colour(0xFF1A1A1Au) },
        { "kelto-grey", juce::Colour(0xFFD1D1D1u) },
        { "kelto-blue", juce::Colour(0xFF008FF7u) },
        { "sc-default-text", juce::Colour(0xFF000000u) },
        { "sc-hover", juce::Colour(0x00FFFFFFu) },
        { "window-bg", juce::Colour(0xE6808080u) }, // grey at alpha 0.9
        { "window-title-text", juce::Colour(0xFF000000u) },
        { "window-title-text-inactive", juce::Colour(0xFF000000u) },
        { "window-title-bg", juce::Colour(0x01005700u) },
    };
}

juce::Colour AColour::GetColour(const std::string& name) const
{
    const auto found = m_colours.find(name);
    if (found == m_colours.end())
    {
        CSingleton<CLog>::GetInstance()->LogArgs("gui", kLogError, "Colour ", name, " not found.");
        // The caller gets opaque red instead of an exception, so painting goes on and a mistyped
        // name shows on screen.
        return juce::Colour(0xFFFF0000u);
    }
    return found->second;
}

void AColour::SetColour(const std::string& name, juce::Colour colour)
{
    const auto found = m_colours.find(name);
    // Throwing here keeps a mistyped name from creating an entry that GetColour() would then find.
    if (found == m_colours.end())
        throw CException("Colour " + name + " not defined.", kSetColourSource, __LINE__);
    found->second = colour;
}

juce::Colour AColour::ParseColour(const DeclarativeUI::XmlAttribute* attribute)
{
    if (attribute == nullptr)
        throw CException("Attribute color empty - should be tested before calling function", kColourSource, __LINE__);
    return ParseColourText(std::string_view(attribute->value(), attribute->value_size()));
}

juce::Colour AColour::ParseColourText(std::string_view text)
{
    // Texts from a parsed skin are UTF-8; other bytes name no colour.
    if (Morvane::IsValidUtf8(text))
    {
        const juce::String name = juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
        const juce::Colour named = juce::Colours::findColourForName(name, juce::Colours::white);
        // White is also the answer for an unknown name, so the text itself has to settle whether
        // white was meant. A text such as "FF102030" names no colour and goes on to the hex
        // reader.
        if (named != juce::Colours::white || text == "white")
            return named;
    }
    // Eight digits carry the alpha, as in "FF102030". Six digits, as in "102030", leave alpha at
    // 0, which is fully transparent.
    return juce::Colour(ReadHexLikeStoul(text));
}

void AColour::LoadSkin(const DeclarativeUI::XmlNode& skin)
{
    const DeclarativeUI::XmlAttribute* skinName = skin.first_attribute("name");
    ThrowAttributeRequired(skinName, kColourSource, __LINE__, "name");
    const DeclarativeUI::XmlNode* entry = skin.first_node("style");

    // Collecting the styles in a local map first means that an exception at a later entry leaves
    // m_skins as it was.
    std::map<std::string, juce::Colour> styles;
    // The walk starts at the first style child and then takes in each later sibling element
    // whatever its tag, so these need a name and a color too.
    for (; entry != nullptr; entry = entry->next_sibling())
    {
        if (entry->type() != rapidxml::node_element)
            continue;
        const DeclarativeUI::XmlAttribute* name = entry->first_attribute("name");
        ThrowAttributeRequired(name, kColourSource, __LINE__, "name");
        // When a name occurs twice in the skin, the later entry wins.
        styles[std::string(name->value(), name->value_size())] = ParseColour(entry->first_attribute("color"));
    }
    // Without this return the line below would create an empty table for the skin.
    if (styles.empty())
        return;
    auto& table = m_skins[std::string(skinName->value(), skinName->value_size())];
    // Loading a skin of the same name again merges: styles in both take the new colour, the others
    // stay.
    for (auto& [style, colour] : styles)
        table[style] = colour;
}

// A missing skin gives std::out_of_range, while a missing style gives CException.
juce::Colour AColour::GetSkinColour(const std::string& skin, const std::string& style) const
{
    const auto found = m_skins.find(skin);
    if (found == m_skins.end())
        throw std::out_of_range("invalid map<K, T> key");
    if (found->second.empty())
        throw CException("This skin doesn't exist", kColourSource, __LINE__);
    const auto colour = found->second.find(style);
    if (colour == found->second.end())
        throw CException("This font style doesn't exist", kColourSource, __LINE__);
    return colour->second;
}

} // namespace Morvane::JuceMorvaneLib
