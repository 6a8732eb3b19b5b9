// The about panel made from a skin fragment as the builder will make it.

#include "ui/testing/MouseDriver.h"
#include "ui/testing/SkinErrors.h"
#include "ui/testing/SkinText.h"
#include "ui/testing/WidgetScopes.h"
#include "ui/testing/WidgetTree.h"
#include "ui/widgets/AboutPanel.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>

namespace {

using namespace Morvane::JuceMorvaneLib;
using namespace Morvane::JuceMorvaneLib::DeclarativeUI;
using Morvane::Testing::ParsedSkin;

// Gives each test its own root, build context and skin. The members are destroyed in reverse
// order, so JUCE, initialised first, outlasts the components.
class AboutPanelTest : public ::testing::Test
{
protected:
    // The panel of the node built into a 400 x 300 root as the builder builds it.
    AboutPanel* Build(const char* xml)
    {
        // Kept in a member because the nodes handed to the builder belong to the parsed skin.
        m_skin = std::make_unique<ParsedSkin>(xml);
        m_root.setSize(400, 300);
        ResetMacros(m_context);
        // The child handed in is an AboutPanel, so the static cast of the returned pointer holds.
        auto* panel = static_cast<AboutPanel*>(Morvane::Testing::AddConfiguredChild(
            m_root, std::make_unique<AboutPanel>("Help", nullptr), m_skin->Root(), m_context));
        Morvane::Testing::BuildChildren(*panel, m_skin->Root(), m_context);
        // Must come after the children are built, as the panel looks for its labels here.
        panel->UpdateAfterChildrenLoading();
        return panel;
    }

    juce::ScopedJuceInitialiser_GUI m_juce;
    Morvane::Testing::ScopedSkinSingletons m_singletons;
    SmartComponent m_root { "Root" };
    UIBuildContext m_context;
    std::unique_ptr<ParsedSkin> m_skin;
};

// One label is a direct child and one is nested, which shows that the panel searches at any depth;
// the test needs the recursive GetChild to reach the second.
TEST_F(AboutPanelTest, FillsTheLabelsItHasAndSkipsTheOthers)
{
    AboutPanel* panel = Build(R"(<aboutpanel x="0" y="0" w="200" h="100">
        <label title="Help_Version" x="0" y="0" w="100" h="20"/>
        <label title="Box" x="0" y="20" w="100" h="40"><label title="Help_Name" x="0" y="0" w="100" h="20"/></label>
      </aboutpanel>)");
    EXPECT_EQ(panel->GetChild("Help_Version")->GetText(), "PRODUCT_VERSION_... not defined");
    EXPECT_EQ(panel->GetChild("Help_Name", true)->GetText(), "UNDEFINED");
    // The skin has no Help_Build label, so there is nothing to return.
    EXPECT_EQ(panel->GetBuildLabel(), nullptr);
    // Centred in its parent, its transparent panel on top of the parent's children, hidden.
    EXPECT_EQ(panel->getBounds(), juce::Rectangle<int>(100, 100, 200, 100));
    EXPECT_EQ(panel->GetParentView(), &m_root);
    // JUCE draws its last child on top.
    EXPECT_EQ(m_root.getChildren().getLast(), &panel->GetTransparentPanel());
    EXPECT_FALSE(panel->GetTransparentPanel().isVisible());
}

TEST_F(AboutPanelTest, BuildLabels)
{
    AboutPanel* panel = Build(R"(<aboutpanel x="0" y="0" w="200" h="100">
        <label title="Help_Build" x="0" y="0" w="100" h="20"/>
        <label title="Help_BuildArch" x="0" y="20" w="100" h="20"/>
        <label title="Help_BuildTime" x="0" y="40" w="100" h="20"/>
      </aboutpanel>)");
    const std::string build = panel->GetChild("Help_Build")->GetText();
    // The text differs from build to build, so only its form is checked: seven lower-case
    // hexadecimal digits.
    EXPECT_TRUE(std::regex_match(build, std::regex("[0-9a-f]{7}"))) << build;
    EXPECT_EQ(panel->GetBuildText(), build);
    EXPECT_EQ(panel->GetBuildLabel(), panel->GetChild("Help_Build"));
    EXPECT_EQ(panel->GetChild("Help_BuildArch")->GetText(), "64");
    EXPECT_EQ(panel->GetChild("Help_BuildTime")->GetText(), "BUILD_TIME not defined");
}

TEST_F(AboutPanelTest, AClickClosesIt)
{
    AboutPanel* panel = Build(R"(<aboutpanel x="0" y="0" w="200" h="100"/>)");
    m_root.setVisible(true);
    // Shown and sized by hand, as the test does not go through the panel's own way of opening. The
    // panel is then raised above the veil, or the second click would hit the veil instead.
    SmartComponent& veil = panel->GetTransparentPanel();
    veil.setBounds(m_root.getLocalBounds());
    veil.setVisible(true);
    veil.toFront(false);
    panel->toFront(false);
    Morvane::Testing::MouseDriver mouse(m_root);
    mouse.Down({ 10, 10 }); // outside the panel: its veil tells at the press
    EXPECT_FALSE(panel->isVisible());
    mouse.Up({ 10, 10 });

    panel->setVisible(true);
    // The panel covers 100 to 300 across and 100 to 200 down, so this point lies on it while 10,
    // 10 lies on the veil.
    mouse.Click({ 150, 150 }); // on the panel itself: not a notice it listens to
    EXPECT_TRUE(panel->isVisible());
}

// The parent is a plain JUCE component, which the panel refuses with a message naming itself.
TEST_F(AboutPanelTest, APanelOutsideASmartComponentIsRefused)
{
    juce::Component plain;
    AboutPanel panel("Help", nullptr);
    plain.addAndMakeVisible(panel);
    EXPECT_EQ(Morvane::Testing::SkinErrorMessage([&] { panel.UpdateAfterChildrenLoading(); }),
              "The parent component of toplevel Help should be a smartcomponent");
}

} // namespace
