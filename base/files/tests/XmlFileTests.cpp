/*
 * Feeds XML text, from strings and from files, to a reader that fills a rapidxml tree, and to its
 * JUCE counterpart. Accepted text is checked by flattening the tree into one short line. Refused
 * text has to give a reason with a known beginning and leave an empty document. The file tests add
 * how line breaks are joined, how the rootnode element is found, and how a missing file differs
 * from an unusable one. The tests keep the document and its text buffer in one scope while they
 * look at nodes, because rapidxml nodes point into text they do not own.
 */
#include "base/files/XmlFile.h"
#include "testing/TestEnvironment.h"

#include <juce_core/juce_core.h>
#include <gtest/gtest.h>

#include <chrono>

#include <filesystem>
#include <fstream>
#include <string>

namespace Morvane {
namespace {

using Node = rapidxml::xml_node<char>;

// Copies by size rather than up to a 0 byte, so a wrong size shows up in the comparison.
std::string Value(const char* text, std::size_t size)
{
    return std::string(text, size);
}

std::string Attribute(const Node* node, const char* name)
{
    const auto* attribute = node->first_attribute(name);
    return attribute != nullptr ? Value(attribute->value(), attribute->value_size()) : std::string("<none>");
}

// The tree as one line: elements as name(attributes)[children], data as "text", cdata as {text}.
std::string Describe(const Node* node)
{
    std::string out;
    // Text and cdata have no name or children, so they return before the name checks below.
    switch (node->type())
    {
    case rapidxml::node_data:
        return '"' + Value(node->value(), node->value_size()) + '"';
    case rapidxml::node_cdata:
        return '{' + Value(node->value(), node->value_size()) + '}';
    default:
        break;
    }
    out = Value(node->name(), node->name_size());
    // Every name and value also ends with a 0 byte where its size says.
    EXPECT_EQ(node->name()[node->name_size()], '\0');
    if (node->first_attribute() != nullptr)
    {
        out += '(';
        for (const auto* a = node->first_attribute(); a != nullptr; a = a->next_attribute())
        {
            EXPECT_EQ(a->value()[a->value_size()], '\0');
            out += Value(a->name(), a->name_size()) + "=" + Value(a->value(), a->value_size())
                   + (a->next_attribute() != nullptr ? " " : "");
        }
        out += ')';
    }
    if (node->first_node() != nullptr)
    {
        out += '[';
        // Goes down one call per level: <r><a>x</a><b/></r> gives r[a["x"],b].
        for (const Node* child = node->first_node(); child != nullptr; child = child->next_sibling())
            out += Describe(child) + (child->next_sibling() != nullptr ? "," : "");
        out += ']';
    }
    return out;
}

// Walks the siblings at the top, since the reader accepts more than one top-level element; they
// are joined by a blank.
std::string DescribeDocument(const rapidxml::xml_document<char>& document)
{
    std::string out;
    for (const Node* node = document.first_node(); node != nullptr; node = node->next_sibling())
    {
        if (!out.empty())
            out += ' ';
        out += Describe(node);
    }
    return out;
}

// The inner text sits one level below the last <a>: Nested(2, "<b/>") gives <a><a><b/></a></a>, so
// <b/> is at depth 3.
std::string Nested(int depth, const std::string& inner = "")
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    text += inner;
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    return text;
}

TEST(XmlReader, ReadsWellFormedTextIntoTheTree)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        // A null tree means that only acceptance is checked.
        const char* tree;
    };
    // An unknown entity and an &amp without its semicolon stay as written, while numeric
    // references become UTF-8: &#xe9; gives the bytes C3 A9. Text made only of blanks is dropped,
    // but "  x " keeps its blanks. The doctype row hides ] and > in a comment, which must not end
    // the doctype early.
    const Case cases[] = {
        { "declaration, doctype, comments and instructions skipped",
          "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!DOCTYPE r [ <!ELEMENT r ANY> <!-- ] > --> ]>\n<!-- c -->"
          "<r a=\"1\" b='2'><?pi x?><!-- <x> --><c/></r>",
          "r(a=1 b=2)[c]" },
        { "entities and numeric references",
          "<r v=\"&lt;&gt;&amp;&quot;&apos;&#65;&#x42;&#xe9;&#x20AC;&#x1F600;&unknown;&amp\">a &amp; b</r>",
          "r(v=<>&\"'AB\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80&unknown;&amp)[\"a & b\"]" },
        { "blank text dropped, other text and cdata kept",
          "<r>\n  <a>  x </a>\n<b><![CDATA[<not> & markup]]></b>tail</r>",
          "r[a[\"  x \"],b[{<not> & markup}],\"tail\"]" },
        { "several top-level elements", "<a/> <rootnode id=\"x\"/>", "a rootnode(id=x)" },
        { "blanks around = and before />", "<r  a = \"1\"\t/>", "r(a=1)" },
        { "non-ASCII names and values", "<r\xC3\xA9 n\xC3\xA9=\"\xE2\x82\xAC\"/>", "r\xC3\xA9(n\xC3\xA9=\xE2\x82\xAC)" },
        { "deepest nesting allowed", Nested(kXmlMaxDepth), nullptr },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        rapidxml::xml_document<char> document;
        std::string text;
        // Starts with some text, so the check below shows that success empties it.
        std::string error = "unchanged";
        const bool parsed = ParseXml(c.bytes, document, text, &error);
        ASSERT_TRUE(parsed) << error;
        EXPECT_EQ(error, "");
        if (c.tree != nullptr)
        {
            EXPECT_EQ(DescribeDocument(document), c.tree);
        }
    }
}

TEST(XmlReader, ElementValueIsItsFirstText)
{
    rapidxml::xml_document<char> document;
    std::string text;
    ASSERT_TRUE(ParseXml("<r>one<b/>two</r>", document, text));
    // The text comes in two pieces around <b/>; the element's own value is the first, not both
    // joined.
    EXPECT_EQ(Value(document.first_node()->value(), document.first_node()->value_size()), "one");
}

// Whatever the reason, the answer is an error and an empty document, never part of a tree.
TEST(XmlReader, RefusesMalformedTextAndKeepsNoPartialTree)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        const char* error;   // the start of the reason
    };
    // The backslash in <?\?> keeps the compiler from seeing a trigraph. The 0 byte row passes its
    // length, 8, because a string built from the bare literal would end at the 0. The depth rows
    // show that a self-closing element counts as a level like any other, so it is refused below
    // kXmlMaxDepth open elements.
    const Case cases[] = {
        { "processing instruction in content (once looped for ever)", "<g h=\"\"><?\?>>", "unexpected end of data" },
        { "text ends inside a UTF-8 sequence", std::string("<r name=\"\xD3"), "XML text is not UTF-8" },
        { "0 byte", std::string("<r>\0</r>", 8), "0 byte" },
        { "overlong UTF-8", "<r v=\"\xC0\xAF\"/>", "XML text is not UTF-8" },
        { "UTF-8 surrogate", "<r v=\"\xED\xA0\x80\"/>", "XML text is not UTF-8" },
        { "Latin-1 byte", "<r v=\"caf\xE9\"/>", "XML text is not UTF-8" },
        { "one level too deep", Nested(kXmlMaxDepth + 1), "elements nested too deep" },
        { "self-closing element one level too deep", Nested(kXmlMaxDepth, "<b/>"), "elements nested too deep" },
        { "100000 nested elements", Nested(100000), "elements nested too deep" },
        { "text before the element", "text before <rootnode/>", "expected <" },
        { "unclosed element", "<rootnode><child>", "unexpected end of data" },
        { "unterminated attribute", "<rootnode attr=\"unterminated/>", "unexpected end of data" },
        { "unquoted attribute", "<r a=1/>", "expected ' or \"" },
        { "attribute without =", "<r a/>", "expected =" },
        { "blank inside />", "<r/ >", "expected >" },
        { "attribute given twice", "<r a=\"1\" a=\"2\"/>", "attribute given twice" },
        { "attributes without a blank between", "<r a=\"1\"b=\"2\"/>", "expected a blank" },
        { "mismatched end tag", "<a><b></a></b>", "end tag does not match" },
        { "end tag without element", "</a>", "expected element name" },
        { "name starting with a digit", "<1a/>", "expected element name" },
        { "reference to 0", "<r v=\"&#0;\"/>", "invalid character reference" },
        { "reference to a surrogate", "<r>&#xD800;</r>", "invalid character reference" },
        { "reference beyond Unicode", "<r>&#x110000;</r>", "invalid character reference" },
        { "reference without digits", "<r>&#x;</r>", "invalid character reference" },
        { "decimal reference with a letter", "<r>&#6a;</r>", "invalid character reference" },
        { "unterminated comment", "<r><!-- x</r>", "unexpected end of data" },
        { "unterminated cdata", "<r><![CDATA[x</r>", "unexpected end of data" },
        { "doctype inside an element", "<r><!DOCTYPE r></r>", "unexpected markup" },
        { "unterminated doctype", "<!DOCTYPE r [ <!ELEMENT r ANY> ", "unexpected end of data" },
        { "only a declaration", "<?xml version=\"1.0\"?>", "no element" },
        { "empty", "", "no element" },
        { "lone <", "<", "unexpected end of data" },
        { "too long", std::string(kXmlMaxBytes + 1, ' '), "XML text longer than" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        rapidxml::xml_document<char> document;
        // Gives the document an old tree first, so that the check for an empty document proves it
        // was cleared. rapidxml parses in place, so this string has to be writable and to outlive
        // the tree.
        std::string keep = "<old/>";
        document.parse<0>(keep.data());
        std::string text;
        std::string error;
        EXPECT_FALSE(ParseXml(c.bytes, document, text, &error));
        // Finding the reason at position 0 means that the error begins with it; what follows is
        // left open.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        EXPECT_EQ(document.first_node(), nullptr);
        EXPECT_EQ(ParseXmlElement(c.bytes), nullptr);
    }
}

TEST(XmlReader, AttributesAreCountedAndNamedOnce)
{
    // Builds one element with distinct names: element(2) gives <r a0="" a1=""/>.
    const auto element = [](std::size_t count) {
        std::string text = "<r";
        for (std::size_t i = 0; i < count; ++i)
            text += " a" + std::to_string(i) + "=\"\"";
        return text + "/>";
    };
    rapidxml::xml_document<char> document;
    std::string text;
    // The limit itself is accepted; one attribute more is refused.
    EXPECT_TRUE(ParseXml(element(kXmlMaxAttributes), document, text));
    std::string error;
    EXPECT_FALSE(ParseXml(element(kXmlMaxAttributes + 1), document, text, &error));
    EXPECT_EQ(error.rfind("too many attributes", 0), 0u) << error;

    // A name given twice is found among few attributes and among many, at any distance.
    for (const std::size_t count : { 2, 16, 17, 18, 1000 })
        for (const std::size_t repeated : { std::size_t(0), count - 2 })
        {
            const std::string twice = element(count - 1);
            // Cuts off the closing "/>" and adds a name already used, which makes count attributes
            // in all. With count 2 this gives <r a0="" a0="x"/>. The repeated name is once the
            // first one and once the one just before.
            const std::string bytes =
                twice.substr(0, twice.size() - 2) + " a" + std::to_string(repeated) + "=\"x\"/>";
            EXPECT_FALSE(ParseXml(bytes, document, text, &error)) << count << " " << repeated;
            EXPECT_EQ(error.rfind("attribute given twice", 0), 0u) << error;
        }

    // Text of elements of the most attributes reads in about the time as much text of small
    // elements takes (comparing every name with those before it took three times as long).
    const auto timed = [&](std::size_t attributes) {
        // Fills just under 2 MiB whatever the attribute count, so both timings cover about the
        // same amount of text.
        std::string many = "<r>";
        const std::string one = element(attributes);
        while (many.size() + one.size() < (std::size_t(2) << 20))
            many += one;
        many += "</r>";
        // The clock starts after the text is built, so that only the parsing is timed.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(ParseXml(many, document, text)) << attributes;
        return std::chrono::steady_clock::now() - start;
    };
    const auto small = timed(8);
    const auto largest = timed(kXmlMaxAttributes);
    // The factor and the fixed 100 ms leave room for noise: if the small elements take 50 ms, the
    // large ones must stay under 200 ms.
    EXPECT_LT(largest, 2 * small + std::chrono::milliseconds(100));
}

TEST(XmlReader, JuceElementCarriesNamesAttributesChildrenAndTexts)
{
    // The second top-level element, Other, is left out: the result is the first one.
    const auto element =
        ParseXmlElement("<?xml version=\"1.0\"?><Preset n=\"\xC3\xA9&amp;\" v=\"3\"><A x=\"1\"/>t&lt;<B/><![CDATA[c]]></Preset><Other/>");
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->getTagName(), "Preset");
    EXPECT_EQ(element->getStringAttribute("n"), juce::String::fromUTF8("\xC3\xA9&"));
    EXPECT_EQ(element->getIntAttribute("v"), 3);
    // Texts count as children beside A and B, so the number is 4. The assertion stops the test
    // before a missing child would be used.
    ASSERT_EQ(element->getNumChildElements(), 4);
    EXPECT_EQ(element->getChildElement(0)->getTagName(), "A");
    EXPECT_EQ(element->getChildElement(0)->getStringAttribute("x"), "1");
    EXPECT_EQ(element->getChildElement(1)->getText(), "t<");
    EXPECT_EQ(element->getChildElement(2)->getTagName(), "B");
    EXPECT_EQ(element->getChildElement(3)->getText(), "c");

    // What JUCE writes, we read back the same.
    juce::XmlElement written("Root");
    // JUCE writes the control characters in an attribute as numeric references, so the reader has
    // to accept a reference to 1 although it refuses one to 0.
    written.setAttribute("text", juce::String::fromUTF8("<\"\xE2\x82\xAC\"> & \x01 \t line\nbreak"));
    written.createNewChildElement("Child")->addTextElement("a & b < c");
    const auto reread = ParseXmlElement(written.toString().toStdString());
    ASSERT_NE(reread, nullptr);
    // With false the order of the attributes counts too.
    EXPECT_TRUE(reread->isEquivalentTo(&written, false)) << reread->toString();
}

class XmlFileTest : public ::testing::Test
{
protected:
    // Binary mode keeps CR and LF bytes as given. The stream is a temporary, closed at the end of
    // its statement, so the file is complete when the path is returned. A name used twice
    // overwrites the earlier file.
    std::string Write(const std::string& bytes, const std::string& name = "file.xml")
    {
        const auto path = (m_dir / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Comes before m_dir, which is initialised from its path.
    Testing::ScopedTempFolder m_folder { "kelto-xml" };
    const std::filesystem::path m_dir = m_folder.Path();
};

TEST_F(XmlFileTest, FindsTheRootnodeElement)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        std::string expectedId; // "" = no rootnode expected
    };
    // The longer and shorter names catch a comparison by prefix alone. In the crlf row the blank
    // before id matters: line breaks are dropped without a replacement, so it alone separates the
    // name from the attribute.
    const Case cases[] = {
        { "bom and declaration", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rootnode id=\"a\"/>\n", "a" },
        { "second top-level element", "<other id=\"x\"/>\n<rootnode id=\"b\"><child/></rootnode>", "b" },
        { "comment and doctype skipped", "<!-- note -->\n<!DOCTYPE rootnode>\n<rootnode id=\"c\"/>", "c" },
        { "crlf line ends", "<?xml version=\"1.0\"?>\r\n<rootnode\r\n id=\"d\"/>\r\n", "d" },
        { "no rootnode", "<other/>", "" },
        { "name longer than rootnode", "<rootnodes id=\"e\"/>", "" },
        { "name shorter than rootnode", "<root id=\"f\"/>", "" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        rapidxml::xml_document<char> document;
        std::string text;
        auto* root = LoadXmlFile(Write(c.bytes), document, text);
        if (c.expectedId.empty())
        {
            EXPECT_EQ(root, nullptr);
        }
        else
        {
            ASSERT_NE(root, nullptr);
            EXPECT_STREQ(root->name(), "rootnode");
            EXPECT_EQ(Attribute(root, "id"), c.expectedId);
        }
    }
}

TEST_F(XmlFileTest, JoinsLinesWithoutTheirBreaks)
{
    rapidxml::xml_document<char> document;
    std::string text;
    // LF and CR LF vanish with nothing put in their place, while a CR on its own stays in the
    // value. So "first", LF, "second", CR LF, "third" become "firstsecondthird".
    auto* root = LoadXmlFile(Write("<rootnode text=\"first\nsecond\r\nthird\rfourth\"\n/>\r"), document, text);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(Attribute(root, "text"), "firstsecondthird\rfourth");
}

TEST_F(XmlFileTest, MissingFileLeavesDocumentAndTextUntouched)
{
    rapidxml::xml_document<char> document;
    std::string keep = "<rootnode/>";
    // Puts a tree in place so that an unwanted clearing would be noticed. A file that cannot be
    // found leaves both outputs alone, unlike an unusable one, which empties the document.
    document.parse<0>(keep.data());
    std::string text = "caller's";
    EXPECT_EQ(LoadXmlFile((m_dir / "absent.xml").string(), document, text), nullptr);
    EXPECT_EQ(text, "caller's");
    EXPECT_NE(document.first_node("rootnode"), nullptr);
}

TEST_F(XmlFileTest, UnusableFilesGiveNullWithTheReason)
{
    struct Case
    {
        const char* name;
        std::string path;
        const char* error;
    };
    // The files are written while the table is built, before the first one is loaded, so each
    // needs its own name or the last content would replace the others. Line breaks alone count as
    // empty because they are dropped, and a folder gives the same reason.
    const Case cases[] = {
        { "empty file", Write("", "1.xml"), "empty file" },
        { "only line breaks", Write("\n\r\n", "2.xml"), "empty file" },
        { "a folder", m_dir.string(), "empty file" },
        { "malformed", Write("<rootnode><child></rootnode>", "3.xml"), "end tag does not match" },
        { "processing instruction in content", Write("<rootnode h=\"\"><?\?>>", "4.xml"), "unexpected end of data" },
        { "too deep", Write(Nested(kXmlMaxDepth, "<rootnode/>"), "5.xml"), "elements nested too deep" },
        { "too long", Write(std::string(kXmlMaxBytes + 1, ' '), "6.xml"), "file longer than" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        rapidxml::xml_document<char> document;
        std::string keep = "<rootnode/>";
        // An old tree again, so that the null check at the end shows that failure cleared it.
        document.parse<0>(keep.data());
        std::string text;
        std::string error;
        EXPECT_EQ(LoadXmlFile(c.path, document, text, &error), nullptr);
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        EXPECT_EQ(document.first_node(), nullptr);
    }
}

} // namespace
} // namespace Morvane
