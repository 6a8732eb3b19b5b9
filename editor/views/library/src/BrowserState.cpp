/*
 * Reads the browsers' stored state, whose element and attribute names may start with a digit,
 * which XML does not allow. The text is first rewritten with a prefix before each such name, then
 * parsed, and the prefix is taken off again throughout the tree. Callers therefore see the names
 * as they were stored, or null if the text does not parse.
 */
#include "editor/views/library/BrowserState.h"

#include "base/files/XmlFile.h"

#include <string>

namespace Morvane::Kelto {

namespace {

// No name the browsers write starts so.
constexpr std::string_view kDigitPrefix = "zrk_d";

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Copies text[i..] up to and including the terminator (or to the end); returns the index after.
std::size_t CopyThrough(std::string_view text, std::size_t i, std::string_view terminator, std::string& out)
{
    const std::size_t at = text.find(terminator, i);
    // Without a terminator the rest of the text is copied, which ends the caller's loop and leaves
    // the verdict to the parser.
    const std::size_t end = at == std::string_view::npos ? text.size() : at + terminator.size();
    out.append(text.substr(i, end - i));
    return end;
}

// The text with the prefix before every element or attribute name that starts with a digit.
std::string PrefixDigitNames(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    std::size_t i = 0;
    while (i < text.size())
    {
        if (text[i] != '<')
        {
            out += text[i++];
            continue;
        }
        const std::string_view rest = text.substr(i);
        if (rest.starts_with("<!--"))
        {
            i = CopyThrough(text, i, "-->", out);
            continue;
        }
        if (rest.starts_with("<![CDATA["))
        {
            i = CopyThrough(text, i, "]]>", out);
            continue;
        }
        // Tested after comments and CDATA, which also start with "<!" but may contain a '>' before
        // their end.
        if (rest.starts_with("<?") || rest.starts_with("<!"))
        {
            i = CopyThrough(text, i, ">", out);
            continue;
        }
        out += '<';
        ++i;
        // The slash is copied first so that an end tag gets the same prefix as its start tag:
        // <7></7> becomes <zrk_d7></zrk_d7>.
        if (i < text.size() && text[i] == '/')
            out += text[i++];
        if (i < text.size() && IsDigit(text[i]))
            out += kDigitPrefix;
        // The rest of the tag: attribute names after blanks, values copied as they are.
        while (i < text.size() && text[i] != '>')
        {
            const char c = text[i];
            // Quoted values are copied whole. In "a > 5" the '>' would otherwise end the tag and
            // the 5 would get a prefix.
            if (c == '"' || c == '\'')
            {
                const std::size_t close = text.find(c, i + 1);
                const std::size_t end = close == std::string_view::npos ? text.size() : close + 1;
                out.append(text.substr(i, end - i));
                i = end;
                continue;
            }
            out += c;
            ++i;
            if (IsBlank(c) && i < text.size() && IsDigit(text[i]))
                out += kDigitPrefix;
        }
        if (i < text.size())
            out += text[i++];
    }
    return out;
}

// Strips the prefix only when a digit follows: "zrk_d7" becomes "7", while "zrk_data" and a bare
// "zrk_d" stay as they are.
juce::String Unprefixed(const juce::String& name)
{
    const juce::String prefix(kDigitPrefix.data(), kDigitPrefix.size());
    if (name.startsWith(prefix) && name.length() > prefix.length() && IsDigit(static_cast<char>(name[prefix.length()])))
        return name.substring(prefix.length());
    return name;
}

// Depth is bounded by the safe reader.
void RestoreNames(juce::XmlElement& element)
{
    if (element.isTextElement())
        return;
    element.setTagName(Unprefixed(element.getTagName()));
    bool renamed = false;
    for (int a = 0; a < element.getNumAttributes() && !renamed; ++a)
        renamed = Unprefixed(element.getAttributeName(a)) != element.getAttributeName(a);
    if (renamed)
    {
        // The attributes are rebuilt rather than renamed in place. Names and values are collected
        // before the removal, and the separate list keeps their order.
        juce::StringPairArray attributes;
        juce::StringArray order;
        for (int a = 0; a < element.getNumAttributes(); ++a)
            order.add(element.getAttributeName(a)), attributes.set(element.getAttributeName(a), element.getAttributeValue(a));
        element.removeAllAttributes();
        for (const juce::String& name : order)
            element.setAttribute(Unprefixed(name), attributes[name]);
    }
    for (auto* child : element.getChildIterator())
        RestoreNames(*child);
}

} // namespace

std::unique_ptr<juce::XmlElement> ParseBrowserState(std::string_view text)
{
    auto root = ParseXmlElement(PrefixDigitNames(text));
    if (root != nullptr)
        RestoreNames(*root);
    return root;
}

} // namespace Morvane::Kelto
