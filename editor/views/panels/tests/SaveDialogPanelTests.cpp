// The save dialog's author-image panel on the product's own "save_as.xml", made through the
// creator this library registers, the file chooser answered by the scripted runner.

#include "editor/views/panels/SaveDialogPanel.h"
#include "editor/views/panels/ViewPanels.h"

#include "editor/testing/EditorFixture.h"
#include "ui/skin/Dialog.h"
#include "ui/skin/UIBuilder.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/Painting.h"
#include "ui/testing/ScriptedModalRunner.h"
#include "ui/testing/SkinFragment.h"
#include "ui/widgets/FileNavigator.h"

#include "../../browser/tests/ViewsTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace Morvane::Kelto {
namespace {

using JuceMorvaneLib::DeclarativeUI::SmartComponent;

class SaveDialogPanelTest : public Morvane::Testing::EditorFixture
{
protected:
    SaveDialogPanelTest()
    {
        m_resources.Write("Resources/GUI/save_as.xml", Morvane::Testing::ReadShippedSkin("save_as.xml"));
        m_image = juce::File(m_resources.WritePng("images/me.png", 8, 8, juce::Colours::red).string());
        // Registering returns the creator it replaces, so an empty one is registered just to get
        // hold of the earlier creator; RegisterViewPanels then installs the one under test.
        m_previous = RegisterSaveDialogContentCreator({});
        RegisterViewPanels();
    }
    ~SaveDialogPanelTest() override { RegisterSaveDialogContentCreator(std::move(m_previous)); }

    // Goes through the registered creator rather than the constructor, so the tests cover the
    // lambda in RegisterViewPanels as well.
    std::unique_ptr<SaveDialogContent> Make(bool newPreset, const juce::String& path)
    {
        SaveDialogContext context { m_editor, m_dialog, nullptr, newPreset, path };
        return CreateSaveDialogContent(context);
    }

    // Null when there is no builder, when the name is unknown or when the component is not a
    // SmartComponent. Content of another class than SaveDialogPanel makes the reference cast
    // throw.
    static SmartComponent* Find(SaveDialogContent& content, const std::string& name)
    {
        auto& panel = dynamic_cast<SaveDialogPanel&>(content);
        if (panel.GetHelper().GetBuilder() == nullptr)
            return nullptr;
        return dynamic_cast<SmartComponent*>(panel.GetHelper().GetBuilder()->GetComponent(name));
    }

    // The user clicks the path box and picks the file in the chooser.
    void ChooseThroughTheNavigator(SaveDialogContent& content, const juce::File& file)
    {
        // The answer must be scripted before the click that opens the chooser. An empty juce::File
        // stands for a cancelled one.
        m_runner.AnswerFile(file);
        SmartComponent* selector = Find(content, "file_selector");
        // A failure here returns from this helper alone; the calling test goes on to its own
        // checks.
        ASSERT_NE(selector, nullptr);
        // A parent for the mouse driver to click in. It does not own the content, which is taken
        // out again below so that a second call can place it in a new window.
        juce::Component window;
        window.setSize(content.getWidth(), content.getHeight());
        window.setVisible(true);
        window.addAndMakeVisible(content);
        Morvane::Testing::MouseDriver mouse(window);
        // The centre of the path box is converted from the box's own coordinates to the window's,
        // where the driver clicks.
        mouse.Click(window.getLocalPoint(selector, selector->getLocalBounds().getCentre()));
        window.removeChildComponent(&content);
    }

    Morvane::Testing::ScriptedModalRunner m_runner;
    JuceMorvaneLib::MorvaneDialog m_dialog { "Save Preset As", 360, 340, nullptr };
    juce::File m_image;
    SaveDialogContentCreator m_previous;
};

TEST_F(SaveDialogPanelTest, AChosenImageIsShownAndIsThePanelsPath)
{
    auto content = Make(false, {});
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->getName(), "SaveDialogPanel");
    // The size is that of the skin's root, taken over by setSize in UIRebuilt.
    EXPECT_EQ(content->getBounds(), juce::Rectangle<int>(0, 0, 340, 56));
    EXPECT_EQ(content->GetAuthorImagePath(), "");

    ChooseThroughTheNavigator(*content, m_image);
    // Exactly one chooser was opened, so the click reached the navigator and did so once.
    ASSERT_EQ(m_runner.FileChoices().size(), 1u);
    EXPECT_EQ(content->GetAuthorImagePath(), m_image.getFullPathName());
    EXPECT_EQ(Find(*content, "file_selector")->GetText(), m_image.getFullPathName().toStdString());

    // A cancelled chooser keeps the choice.
    ChooseThroughTheNavigator(*content, juce::File());
    EXPECT_EQ(content->GetAuthorImagePath(), m_image.getFullPathName());
}

TEST_F(SaveDialogPanelTest, ANewPresetStartsEmptyAnExistingOneWithItsImage)
{
    // Both panels get the same path, so only the new-preset flag can make the difference between
    // the empty result and the image.
    EXPECT_EQ(Make(true, m_image.getFullPathName())->GetAuthorImagePath(), "");
    auto existing = Make(false, m_image.getFullPathName());
    EXPECT_EQ(existing->GetAuthorImagePath(), m_image.getFullPathName());
    EXPECT_EQ(Find(*existing, "file_selector")->GetText(), m_image.getFullPathName().toStdString());
}

TEST_F(SaveDialogPanelTest, SkinsWithoutTheNavigatorOrThePathBoxStillKeepThePath)
{
    // No navigator: nothing to choose with, the initial path stays.
    m_resources.Write("Resources/GUI/save_as.xml",
                      Morvane::Testing::SkinFragment::Skin(R"(<components x="0" y="0" w="200" h="20">
                          <smartcomponent title="file_selector" x="0" y="0" w="100" h="20"/></components>)"));
    // The path comes from the constructor's call of SetFile, which needs no navigator; UIRebuilt
    // simply makes no connector here.
    auto withoutNavigator = Make(false, m_image.getFullPathName());
    EXPECT_EQ(withoutNavigator->GetAuthorImagePath(), m_image.getFullPathName());

    // No path box: the choice is stored, shown nowhere.
    m_resources.Write("Resources/GUI/save_as.xml", Morvane::Testing::SkinFragment::Skin(R"(<components x="0" y="0" w="200" h="20">
        <file_navigator title="FileNavigator" x="0" y="0" w="200" h="20" mode="0" wildcard="*.png">
          <smartcomponent title="file_selector" x="0" y="0" w="100" h="20"/>
        </file_navigator></components>)"));
    // Starts without a path, so the one found at the end can only have come through the navigator.
    auto panel = Make(false, {});
    auto* navigator = dynamic_cast<JuceMorvaneLib::FileNavigator*>(Find(*panel, "FileNavigator"));
    ASSERT_NE(navigator, nullptr);
    // Sets the file on the navigator directly, with no chooser involved; it reaches the panel over
    // the FileChanged connection made in UIRebuilt.
    navigator->SetCurrentFile(m_image.getFullPathName().toStdString(), true);
    EXPECT_EQ(panel->GetAuthorImagePath(), m_image.getFullPathName());
}

TEST_F(SaveDialogPanelTest, AnUnreadableSkinGivesAnEmptyPanelThatStillAnswers)
{
    // The XML breaks off inside a tag, so it cannot be parsed and no view is built.
    m_resources.Write("Resources/GUI/save_as.xml", "<rootnode><components");
    auto panel = Make(false, m_image.getFullPathName());
    ASSERT_NE(panel, nullptr);
    // The root is added as a child only in UIRebuilt, so no children means that no view was put
    // in. The path is still there because SetFile stores it before it asks for the builder.
    EXPECT_EQ(panel->getNumChildComponents(), 0);
    EXPECT_EQ(panel->GetAuthorImagePath(), m_image.getFullPathName());
}

} // namespace
} // namespace Morvane::Kelto
