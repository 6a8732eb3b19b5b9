/*
 * Runs LoadXmlFile on small files written to a temporary folder and checks its three outcomes: the
 * rootnode element, null, or a CException. The fixture writes the bytes unchanged, so that byte
 * order marks and CR LF line ends reach the loader as given. Each test declares the document and
 * the text itself, since the returned nodes point into that text.
 */
#include "base/Exception.h"
#include "base/XmlFile.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace Morvane {
namespace {

class XmlFileTest : public ::testing::Test
{
protected:
    // The path is the same on each call, so a later call replaces the earlier content.
    std::string Write(const std::string& bytes)
    {
        const auto path = (m_dir / "file.xml").string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    static std::string Attribute(rapidxml::xml_node<char>* node, const char* name)
    {
        auto* attribute = node->first_attribute(name);
        return attribute != nullptr ? std::string(attribute->value(), attribute->value_size()) : std::string("<none>");
    }

    Testing::ScopedTempFolder m_folder { "kelto-xml" };
    // Must stay below m_folder: members are initialised in declaration order, and this one reads
    // the other's path.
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
    // In the CR LF case, the space before id is what still separates it from the element name once
    // the line break is removed. The two near-miss names differ from rootnode in length.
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
            // Works on a plain C string because the parser, with its default flags, writes a zero
            // after each name.
            EXPECT_STREQ(root->name(), "rootnode");
            EXPECT_EQ(Attribute(root, "id"), c.expectedId);
        }
    }
}

TEST_F(XmlFileTest, JoinsLinesWithoutTheirBreaks)
{
    rapidxml::xml_document<char> document;
    std::string text;
    // One break lies inside the attribute value and vanishes without leaving a space; the other
    // lies between the value and the closing slash.
    auto* root = LoadXmlFile(Write("<rootnode text=\"first\nsecond\"\n/>\n"), document, text);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(Attribute(root, "text"), "firstsecond");
}

TEST_F(XmlFileTest, MissingFileLeavesDocumentAndTextUntouched)
{
    rapidxml::xml_document<char> document;
    std::string keep = "<rootnode/>";
    // Gives the document a tree to lose. It is parsed in place, so `keep` has to live as long as
    // the document is looked at.
    document.parse<0>(keep.data());
    std::string text = "caller's";
    EXPECT_EQ(LoadXmlFile((m_dir / "absent.xml").string(), document, text), nullptr);
    EXPECT_EQ(text, "caller's");
    EXPECT_NE(document.first_node("rootnode"), nullptr);
}

TEST_F(XmlFileTest, EmptyFileOrDirectoryGivesNullWithoutThrowing)
{
    for (const std::string& path : { Write(""), Write("\n\n"), m_dir.string() })
    {
        SCOPED_TRACE(path);
        rapidxml::xml_document<char> document;
        std::string text;
        // The inner check covers the result, the outer one the absence of an exception. A
        // directory may open or not depending on the platform, but it yields no text either way.
        EXPECT_NO_THROW(EXPECT_EQ(LoadXmlFile(path, document, text), nullptr));
    }
}

TEST_F(XmlFileTest, UnparsableTextThrowsCExceptionWithTheParserText)
{
    struct Case
    {
        const char* bytes;
        const char* message;
    };
    // Each input breaks off the parser at a different point: before the first tag, inside an open
    // element and inside an attribute value.
    const Case cases[] = {
        { "text before <rootnode/>", "expected <" },
        { "<rootnode><child>", "unexpected end of data" },
        { "<rootnode attr=\"unterminated/>", "expected ' or \"" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.bytes);
        rapidxml::xml_document<char> document;
        std::string text;
        try
        {
            LoadXmlFile(Write(c.bytes), document, text);
            // Reached only when nothing was thrown; without it such a case would pass unnoticed.
            ADD_FAILURE() << "no exception";
        }
        catch (const CException& exception)
        {
            // rfind with position 0 matches at the very start only, so this is a prefix test. The
            // path and offset that the loader appends may vary.
            EXPECT_EQ(std::string(exception.what()).rfind(c.message, 0), 0u) << exception.what();
        }
    }
}

} // namespace
} // namespace Morvane
