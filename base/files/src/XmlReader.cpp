// The XML reader for outside data: a single pass over the text without recursion that
// builds a RapidXml tree pointing into the text, as RapidXml's own in-place parser would.

#include "base/files/Utf8.h"
#include "base/files/XmlFile.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

namespace Morvane {

namespace {

using Node = rapidxml::xml_node<char>;
using Document = rapidxml::xml_document<char>;

constexpr std::size_t kMaxEntityLength = 32;   // "&" to ";" of an expanded reference, both included

inline unsigned char Byte(char c)
{
    return static_cast<unsigned char>(c);
}

// Names start with an ASCII letter, '_' or ':' and go on with those, digits, '-' and '.';
// bytes of multi-byte UTF-8 characters are taken as they are (the text is valid UTF-8).
constexpr std::array<bool, 256> MakeNameTable(bool start)
{
    std::array<bool, 256> table {};
    for (int c = 0; c < 256; ++c)
    {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
        const bool more = (c >= '0' && c <= '9') || c == '-' || c == '.';
        table[static_cast<std::size_t>(c)] = letter || (!start && more);
    }
    return table;
}
constexpr std::array<bool, 256> kNameStart = MakeNameTable(true);
constexpr std::array<bool, 256> kNameChar = MakeNameTable(false);

inline bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

char* EncodeUtf8(char* out, std::uint32_t code)
{
    if (code < 0x80)
    {
        *out++ = static_cast<char>(code);
    }
    else if (code < 0x800)
    {
        *out++ = static_cast<char>(0xC0 | (code >> 6));
        *out++ = static_cast<char>(0x80 | (code & 0x3F));
    }
    else if (code < 0x10000)
    {
        *out++ = static_cast<char>(0xE0 | (code >> 12));
        *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (code & 0x3F));
    }
    else
    {
        *out++ = static_cast<char>(0xF0 | (code >> 18));
        *out++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}

// The character a numeric reference ("#65" or "#x41", without "&" and ";") names, or 0
// when it names none (no digits, other characters, 0, a surrogate, beyond U+10FFFF).
std::uint32_t NumericReference(std::string_view reference)
{
    std::uint32_t base = 10;
    std::size_t at = 1;
    if (reference.size() > 1 && (reference[1] == 'x' || reference[1] == 'X'))
    {
        base = 16;
        at = 2;
    }
    if (at == reference.size())
        return 0;
    std::uint32_t code = 0;
    for (; at < reference.size(); ++at)
    {
        const char c = reference[at];
        std::uint32_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<std::uint32_t>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = static_cast<std::uint32_t>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        else
            return 0;
        code = code * base + digit;
        if (code > 0x10FFFF)
            return 0;
    }
    if (code >= 0xD800 && code <= 0xDFFF)
        return 0;
    return code;
}

class Parser
{
public:
    Parser(char* begin, char* end, Document& document) : m_begin(begin), m_p(begin), m_end(end), m_document(document)
    {
    }

    bool Run();
    const char* Error() const { return m_error; }
    std::size_t ErrorOffset() const { return static_cast<std::size_t>(m_errorAt - m_begin); }

private:
    bool Fail(const char* what)
    {
        m_error = what;
        m_errorAt = m_p;
        return false;
    }
    bool FailAtEnd()
    {
        m_p = m_end;
        return Fail("unexpected end of data");
    }

    void SkipBlanks()
    {
        while (m_p < m_end && IsBlank(*m_p))
            ++m_p;
    }
    bool StartsWith(std::string_view text) const
    {
        return static_cast<std::size_t>(m_end - m_p) >= text.size() && std::memcmp(m_p, text.data(), text.size()) == 0;
    }
    // Whether an attribute among the element's first few has the name: an element of a few
    // attributes compares each with those before it as it is read.
    static bool IsRepeated(const Node& element, std::string_view name)
    {
        for (auto* other = element.first_attribute(); other != nullptr; other = other->next_attribute())
            if (std::string_view(other->name(), other->name_size()) == name)
                return true;
        return false;
    }
    // Whether two of the element's attributes have the same name, once they are all read: their
    // names sorted, where comparing each with all before it would take half a million
    // comparisons for an element of kXmlMaxAttributes.
    bool HasRepeatedName(const Node& element)
    {
        m_attributeNames.clear();
        for (auto* attribute = element.first_attribute(); attribute != nullptr; attribute = attribute->next_attribute())
            m_attributeNames.emplace_back(attribute->name(), attribute->name_size());
        std::sort(m_attributeNames.begin(), m_attributeNames.end());
        return std::adjacent_find(m_attributeNames.begin(), m_attributeNames.end()) != m_attributeNames.end();
    }
    // Moves just past the next `terminator`; false at the end of the text.
    bool SkipPast(std::string_view terminator)
    {
        const std::size_t at = std::string_view(m_p, static_cast<std::size_t>(m_end - m_p)).find(terminator);
        if (at == std::string_view::npos)
            return FailAtEnd();
        m_p += at + terminator.size();
        return true;
    }
    char* ScanName()
    {
        if (m_p < m_end && kNameStart[Byte(*m_p)])
            while (++m_p < m_end && kNameChar[Byte(*m_p)])
            {
            }
        return m_p;
    }

    bool SkipMarkup(bool topLevel);
    bool SkipDoctype();
    bool ParseStartTag(Node*& element, bool& closed);
    bool Expand(char* begin, char* end, char*& newEnd);

    char* const m_begin;
    char* m_p;
    char* const m_end;
    Document& m_document;
    const char* m_error = "";
    char* m_errorAt = nullptr;
    // Elements of more attributes than this are checked for a repeated name once read whole.
    static constexpr std::size_t kComparedAsRead = 16;
    // HasRepeatedName's names, kept for the next element.
    std::vector<std::string_view> m_attributeNames;
};

// At the '?' or '!' after a '<': a processing instruction, a comment, or (at top level)
// a DOCTYPE.
bool Parser::SkipMarkup(bool topLevel)
{
    if (*m_p == '?')
    {
        ++m_p;
        return SkipPast("?>");
    }
    if (StartsWith("!--"))
    {
        m_p += 3;
        return SkipPast("-->");
    }
    if (topLevel && StartsWith("!DOCTYPE"))
    {
        m_p += 8;
        return SkipDoctype();
    }
    return Fail("unexpected markup");
}

// Past the '>' that ends the DOCTYPE, skipping its quoted texts, comments and the brackets
// of an internal subset.
bool Parser::SkipDoctype()
{
    int brackets = 0;
    while (m_p < m_end)
    {
        if (StartsWith("<!--"))
        {
            m_p += 4;
            if (!SkipPast("-->"))
                return false;
            continue;
        }
        const char c = *m_p++;
        if (c == '"' || c == '\'')
        {
            const void* close = std::memchr(m_p, c, static_cast<std::size_t>(m_end - m_p));
            if (close == nullptr)
                return FailAtEnd();
            m_p = static_cast<char*>(const_cast<void*>(close)) + 1;
        }
        else if (c == '[')
        {
            ++brackets;
        }
        else if (c == ']')
        {
            if (brackets == 0)
                return Fail("unexpected ]");
            --brackets;
        }
        else if (c == '>' && brackets == 0)
        {
            return true;
        }
    }
    return FailAtEnd();
}

// Expands the references in [begin, end) in place (the expansion is never longer than the
// reference) and gives the new end of the text.
bool Parser::Expand(char* begin, char* end, char*& newEnd)
{
    char* in = static_cast<char*>(std::memchr(begin, '&', static_cast<std::size_t>(end - begin)));
    if (in == nullptr)
    {
        newEnd = end;
        return true;
    }
    char* out = in;
    while (in < end)
    {
        if (*in != '&')
        {
            *out++ = *in++;
            continue;
        }
        const std::size_t window = std::min<std::size_t>(static_cast<std::size_t>(end - in), kMaxEntityLength);
        const auto* semicolon = static_cast<const char*>(std::memchr(in, ';', window));
        if (semicolon == nullptr)
        {
            *out++ = *in++;   // a bare '&' stays as it is
            continue;
        }
        const std::string_view name(in + 1, static_cast<std::size_t>(semicolon - in - 1));
        char replacement = 0;
        if (name == "lt")
            replacement = '<';
        else if (name == "gt")
            replacement = '>';
        else if (name == "amp")
            replacement = '&';
        else if (name == "quot")
            replacement = '"';
        else if (name == "apos")
            replacement = '\'';
        if (replacement != 0)
        {
            *out++ = replacement;
        }
        else if (!name.empty() && name[0] == '#')
        {
            const std::uint32_t code = NumericReference(name);
            if (code == 0)
            {
                m_p = in;
                return Fail("invalid character reference");
            }
            out = EncodeUtf8(out, code);
        }
        else
        {
            // Another entity is kept as written.
            const std::size_t length = name.size() + 2;
            std::memmove(out, in, length);
            out += length;
        }
        in = const_cast<char*>(semicolon) + 1;
    }
    newEnd = out;
    return true;
}

// At the name after a '<': the element's name and attributes, up to and including its '>'
// or "/>". `closed` tells whether the element ended there.
bool Parser::ParseStartTag(Node*& element, bool& closed)
{
    char* const name = m_p;
    const std::size_t nameSize = static_cast<std::size_t>(ScanName() - name);
    if (nameSize == 0)
        return m_p == m_end ? FailAtEnd() : Fail("expected element name");
    element = m_document.allocate_node(rapidxml::node_element);
    element->name(name, nameSize);

    std::size_t attributes = 0;
    for (;;)
    {
        if (m_p == m_end)
            return FailAtEnd();
        const bool blank = IsBlank(*m_p);
        SkipBlanks();
        if (m_p == m_end)
            return FailAtEnd();
        if (*m_p == '/')
        {
            if (++m_p == m_end)
                return FailAtEnd();
            if (*m_p != '>')
                return Fail("expected >");
            ++m_p;
            closed = true;
            break;
        }
        if (*m_p == '>')
        {
            ++m_p;
            closed = false;
            break;
        }
        if (!blank)
            return Fail("expected a blank, > or /> after a name or value");

        char* const attributeName = m_p;
        const std::size_t attributeNameSize = static_cast<std::size_t>(ScanName() - attributeName);
        if (attributeNameSize == 0)
            return Fail("expected attribute name");
        SkipBlanks();
        if (m_p == m_end)
            return FailAtEnd();
        if (*m_p != '=')
            return Fail("expected =");
        ++m_p;
        SkipBlanks();
        if (m_p == m_end)
            return FailAtEnd();
        if (*m_p != '"' && *m_p != '\'')
            return Fail("expected ' or \"");
        const char quote = *m_p++;
        char* const value = m_p;
        char* const close = static_cast<char*>(std::memchr(m_p, quote, static_cast<std::size_t>(m_end - m_p)));
        if (close == nullptr)
            return FailAtEnd();
        char* valueEnd = nullptr;
        if (!Expand(value, close, valueEnd))
            return false;
        m_p = close + 1;

        if (++attributes > kXmlMaxAttributes)
            return Fail("too many attributes");
        if (attributes <= kComparedAsRead && IsRepeated(*element, std::string_view(attributeName, attributeNameSize)))
            return Fail("attribute given twice");
        // The bytes after the name and the value ('=', a blank, the quote) have been read.
        attributeName[attributeNameSize] = '\0';
        *valueEnd = '\0';
        element->append_attribute(m_document.allocate_attribute(attributeName, value, attributeNameSize,
                                                                 static_cast<std::size_t>(valueEnd - value)));
    }
    if (attributes > kComparedAsRead && HasRepeatedName(*element))
        return Fail("attribute given twice");
    name[nameSize] = '\0';   // a blank, '/' or '>', all read
    return true;
}

bool Parser::Run()
{
    Node* current = nullptr;   // the innermost open element
    int depth = 0;             // open elements
    for (;;)
    {
        if (current == nullptr)
        {
            SkipBlanks();
            if (m_p == m_end)
                break;
            if (*m_p != '<')
                return Fail("expected <");
            if (++m_p == m_end)
                return FailAtEnd();
            if (*m_p == '?' || *m_p == '!')
            {
                if (!SkipMarkup(true))
                    return false;
                continue;
            }
            Node* element = nullptr;
            bool closed = false;
            if (!ParseStartTag(element, closed))
                return false;
            m_document.append_node(element);
            if (!closed)
            {
                current = element;
                depth = 1;
            }
            continue;
        }

        // Text up to the next tag.
        char* const text = m_p;
        char* const tag = static_cast<char*>(std::memchr(m_p, '<', static_cast<std::size_t>(m_end - m_p)));
        if (tag == nullptr)
            return FailAtEnd();
        char* firstNonBlank = text;
        while (firstNonBlank < tag && IsBlank(*firstNonBlank))
            ++firstNonBlank;
        if (firstNonBlank < tag)
        {
            char* textEnd = nullptr;
            if (!Expand(text, tag, textEnd))
                return false;
            *textEnd = '\0';   // at most the '<', which is read next
            const auto size = static_cast<std::size_t>(textEnd - text);
            Node* data = m_document.allocate_node(rapidxml::node_data);
            data->value(text, size);
            current->append_node(data);
            if (current->value_size() == 0)
                current->value(text, size);
        }
        m_p = tag + 1;
        if (m_p == m_end)
            return FailAtEnd();

        if (*m_p == '/')
        {
            ++m_p;
            const char* const name = m_p;
            const auto nameSize = static_cast<std::size_t>(ScanName() - name);
            if (nameSize != current->name_size() || std::memcmp(name, current->name(), nameSize) != 0)
            {
                m_p = const_cast<char*>(name);
                return Fail("end tag does not match the open element");
            }
            SkipBlanks();
            if (m_p == m_end)
                return FailAtEnd();
            if (*m_p != '>')
                return Fail("expected >");
            ++m_p;
            --depth;
            current = depth == 0 ? nullptr : current->parent();
            continue;
        }
        if (StartsWith("![CDATA["))
        {
            m_p += 8;
            char* const cdata = m_p;
            if (!SkipPast("]]>"))
                return false;
            char* const cdataEnd = m_p - 3;
            *cdataEnd = '\0';
            Node* node = m_document.allocate_node(rapidxml::node_cdata);
            node->value(cdata, static_cast<std::size_t>(cdataEnd - cdata));
            current->append_node(node);
            continue;
        }
        if (*m_p == '?' || *m_p == '!')
        {
            if (!SkipMarkup(false))
                return false;
            continue;
        }
        if (depth >= kXmlMaxDepth)
            return Fail("elements nested too deep");
        Node* element = nullptr;
        bool closed = false;
        if (!ParseStartTag(element, closed))
            return false;
        current->append_node(element);
        if (!closed)
        {
            current = element;
            ++depth;
        }
    }
    if (m_document.first_node() == nullptr)
        return Fail("no element");
    return true;
}

bool StartsWithByteOrderMark(std::string_view text)
{
    return text.size() >= 3 && Byte(text[0]) == 0xEF && Byte(text[1]) == 0xBB && Byte(text[2]) == 0xBF;
}

juce::String ToJuceString(const char* text, std::size_t size)
{
    return juce::String::fromUTF8(text, static_cast<int>(size));
}

// Depth is bounded by the parser's limit.
std::unique_ptr<juce::XmlElement> ToJuceElement(const Node& node)
{
    auto element = std::make_unique<juce::XmlElement>(ToJuceString(node.name(), node.name_size()));
    for (const auto* attribute = node.first_attribute(); attribute != nullptr; attribute = attribute->next_attribute())
        element->setAttribute(juce::Identifier(ToJuceString(attribute->name(), attribute->name_size())),
                              ToJuceString(attribute->value(), attribute->value_size()));
    // Prepending keeps building the child list linear (last_node needs a first one).
    const Node* last = node.first_node() != nullptr ? node.last_node() : nullptr;
    for (const Node* child = last; child != nullptr; child = child->previous_sibling())
    {
        if (child->type() == rapidxml::node_element)
            element->prependChildElement(ToJuceElement(*child).release());
        else
            element->prependChildElement(
                juce::XmlElement::createTextElement(ToJuceString(child->value(), child->value_size())));
    }
    return element;
}

} // namespace

bool ParseXml(std::string_view bytes, Document& document, std::string& text, std::string* error)
{
    document.clear();
    const auto refuse = [&](const std::string& reason) {
        document.clear();
        if (error != nullptr)
            *error = reason;
        return false;
    };
    if (bytes.size() > kXmlMaxBytes)
        return refuse("XML text longer than " + std::to_string(kXmlMaxBytes) + " bytes");
    if (bytes.find('\0') != std::string_view::npos)
        return refuse("0 byte in XML text");
    if (!IsValidUtf8(bytes))
        return refuse("XML text is not UTF-8");

    text.assign(bytes);
    const std::size_t skipped = StartsWithByteOrderMark(text) ? 3 : 0;
    Parser parser(text.data() + skipped, text.data() + text.size(), document);
    if (!parser.Run())
        return refuse(std::string(parser.Error()) + " at offset " + std::to_string(parser.ErrorOffset() + skipped));
    if (error != nullptr)
        error->clear();
    return true;
}

std::unique_ptr<juce::XmlElement> ParseXmlElement(std::string_view bytes, std::string* error)
{
    // A document holds its first 64 KB of nodes in itself: too big for some threads' stacks.
    const auto document = std::make_unique<Document>();
    std::string text;
    if (!ParseXml(bytes, *document, text, error))
        return nullptr;
    return ToJuceElement(*document->first_node());
}

} // namespace Morvane
