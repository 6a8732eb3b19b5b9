/*
 * Each test builds a small tree of named widgets, has its root write the tree to an XML file in a
 * temporary folder and compares the file's text with what is expected. Other cases make the write
 * fail, feed properties back into a widget, or inspect the bare XML document that such a file
 * starts from. The fixture keeps JUCE, the skin singletons and the folder alive around each body,
 * so widgets local to a test are gone before them.
 */
#include "ui/skin/XmlDocumentRoot.h"
#include "ui/skin/SmartComponent.h"
#include "ui/testing/WidgetScopes.h"

#include "LogCapture.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace UIStateTests {

using namespace Morvane::JuceMorvaneLib;
using namespace Morvane::JuceMorvaneLib::DeclarativeUI;
using Morvane::Testing::LogCapture;

// Opened as binary so that line ends are compared as they were written. A file that can't be
// opened gives an empty string, not an error.
std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class UIStateTest : public ::testing::Test
{
protected:
    // The parent takes ownership, so the returned pointer is valid only while the parent keeps the
    // child. It is fetched before the move, which leaves the unique_ptr empty.
    SmartComponent* AddChild(SmartComponent& parent, const std::string& name)
    {
        auto child = std::make_unique<SmartComponent>(name);
        parent.addAndMakeVisible(child.get());
        SmartComponent* raw = child.get();
        EXPECT_EQ(parent.AddChildComponent(std::move(child)), nullptr);
        return raw;
    }

    // Members are destroyed in reverse order, so JUCE goes last, after the singletons and the
    // folder.
    juce::ScopedJuceInitialiser_GUI m_juce;
    Morvane::Testing::ScopedSkinSingletons m_singletons;
    Morvane::Testing::ScopedTempFolder m_folder { "kelto-uistate" };
};

TEST_F(UIStateTest, TheTreeIsWrittenByNameAndReplacesTheFile)
{
    SmartComponent root("RootWindow");
    AddChild(root, "Pad");
    const std::filesystem::path path = m_folder.MakeFolder("tmp") / "uistate.xml";
    ASSERT_TRUE(root.WriteStateToFile(path.string()));
    EXPECT_EQ(ReadText(path), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                              "<rootnode>\n"
                              "\t<smartcomponent name=\"RootWindow\">\n"
                              "\t\t<smartcomponent name=\"Pad\"/>\n"
                              "\t</smartcomponent>\n"
                              "</rootnode>\n\n");

    // Children by name, whatever the order they came in; a second write replaces the first.
    SmartComponent* zed = AddChild(root, "Zed");
    // A name holding a double quote is written between apostrophes, which lets that quote stand as
    // it is while & and < are still escaped.
    AddChild(*zed, "b&<\"");
    AddChild(root, "Alpha");
    ASSERT_TRUE(root.WriteStateToFile(path.string()));
    EXPECT_EQ(ReadText(path), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                              "<rootnode>\n"
                              "\t<smartcomponent name=\"RootWindow\">\n"
                              "\t\t<smartcomponent name=\"Alpha\"/>\n"
                              "\t\t<smartcomponent name=\"Pad\"/>\n"
                              "\t\t<smartcomponent name=\"Zed\">\n"
                              "\t\t\t<smartcomponent name='b&amp;&lt;\"'/>\n" // the printer's quotes
                              "\t\t</smartcomponent>\n"
                              "\t</smartcomponent>\n"
                              "</rootnode>\n\n");
}

// A widget with more to say: its properties are written in key order.
struct Slider : SmartComponent
{
    using SmartComponent::SmartComponent;
    // Starts from the base state, which supplies "name". The keys are added out of order on
    // purpose: the file must show a, name, slidervalue.
    Properties GetState() override
    {
        Properties state = SmartComponent::GetState();
        state["slidervalue"] = "0.5";
        state["a"] = "first";
        return state;
    }
};

TEST_F(UIStateTest, WidgetsAddTheirOwnProperties)
{
    SmartComponent root("RootWindow");
    auto slider = std::make_unique<Slider>("Volume");
    // Done before the move below, after which slider.get() would be null.
    root.addAndMakeVisible(slider.get());
    (void)root.AddChildComponent(std::move(slider));
    const std::filesystem::path path = m_folder.Path() / "state.xml";
    ASSERT_TRUE(root.WriteStateToFile(path.string()));
    EXPECT_NE(ReadText(path).find("<smartcomponent a=\"first\" name=\"Volume\" slidervalue=\"0.5\"/>"),
              std::string::npos);
}

TEST_F(UIStateTest, AFailedWriteKeepsThePreviousFileAndSaysSo)
{
    SmartComponent root("RootWindow");
    AddChild(root, "Pad");
    const std::filesystem::path path = m_folder.Path() / "uistate.xml";
    ASSERT_TRUE(root.WriteStateToFile(path.string()));
    const std::string before = ReadText(path);

    // Makes the new text differ from the old, so an unchanged file proves that the failed write
    // left it alone.
    AddChild(root, "Another");
    LogCapture log({ "midi" });
    {
        // The limit of 16 bytes is shorter than the XML declaration alone, so the write can't
        // finish. The scope lifts it again before the rest of the test.
        Morvane::Testing::ScopedFileSizeLimit limit(16);
        EXPECT_FALSE(root.WriteStateToFile(path.string()));
    }
    EXPECT_EQ(ReadText(path), before);
    EXPECT_NE(log.LineWith(" Failed to save xml on file " + path.string()), "");

    // A folder where the file should be.
    std::filesystem::create_directories(m_folder.Path() / "folder.xml");
    // No size limit applies here: the write must fail because the path is a directory.
    EXPECT_FALSE(root.WriteStateToFile((m_folder.Path() / "folder.xml").string()));
}

TEST_F(UIStateTest, SetStateRenamesFromTheName)
{
    SmartComponent widget("Pad");
    EXPECT_EQ(widget.GetState(), (SmartComponent::Properties { { "name", "Pad" } }));
    EXPECT_TRUE(widget.SetState({ { "name", "Pad 2" }, { "slidervalue", "1" } }));
    EXPECT_EQ(widget.getName(), "Pad 2");

    LogCapture log({ "description" });
    // Without a "name" key the call is refused and the widget keeps the name it had.
    EXPECT_FALSE(widget.SetState({ { "slidervalue", "1" } }));
    EXPECT_EQ(widget.getName(), "Pad 2");
    EXPECT_NE(log.LineWith("could not find smart component's name in properties"), "");
}

TEST(XmlDocumentRoot, DeclarationAndRootnode)
{
    EXPECT_EQ(CreateXmlDocumentRoot(nullptr), nullptr);
    rapidxml::xml_document<char> document;
    rapidxml::xml_node<char>* root = CreateXmlDocumentRoot(&document);
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->name(), "rootnode");
    // The declaration has to be the document's first node with the root right after it, since
    // nodes are printed in that order.
    const rapidxml::xml_node<char>* declaration = document.first_node();
    ASSERT_EQ(declaration->type(), rapidxml::node_declaration);
    EXPECT_STREQ(declaration->first_attribute("version")->value(), "1.0");
    EXPECT_STREQ(declaration->first_attribute("encoding")->value(), "utf-8");
    EXPECT_EQ(declaration->next_sibling(), root);
}

} // namespace UIStateTests
