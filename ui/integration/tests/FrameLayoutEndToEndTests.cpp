// The editor window's frame skin, "Resources/GUI/layout.xml" as the build ships it, built over
// the model's parameter store with the product's parameter names and the images tools/kelto-look
// drew: the toolbar, transport and tab buttons inside the window, the tabs bound to the
// selected panel (parameter 3123) and the toolbar's art painted where the skin puts it.

#include "ui/skin/UIBuilder.h"
#include "ui/skin/ImageDecoding.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/Painting.h"
#include "ui/testing/TestSkinBuilder.h"

#include "model/ParameterMaps.h"
#include "model/ZRKParameterHandler.h"

#include "StoreViewFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

namespace {

using namespace Morvane::JuceMorvaneLib;
using namespace Morvane::JuceMorvaneLib::DeclarativeUI;

// The build's output root, which has its own "Resources" folder, so the paths below it start with
// "Resources/GUI/".
const std::string kResources = std::string(KELTO_BINARY_DIR) + "/resources";
constexpr int kSelectedPanel = 3123;
// The order matters: the selected panel is stored as index / 7, so entry 0 is 0, "SONG_PANEL"
// (entry 2) is 2/7 and "LIBRARY_PANEL" (entry 6) is 6/7.
const char* const kPanels[] = { "MAIN_PANEL",    "PATTERN_PANEL", "SONG_PANEL",    "MIXER_PANEL",
                                "STUDIO_PANEL",  "MODULAR_PANEL", "LIBRARY_PANEL", "PREFS_PANEL" };

// A row listed with a null factory counts as absent, so a name that is known but cannot be built
// yet also gives false.
bool HasFactory(const char* element)
{
    const auto rows = UIBuilder::GetComponentFactories();
    return std::any_of(rows.begin(), rows.end(), [&](const ComponentFactoryRow& row) {
        return std::strcmp(row.name, element) == 0 && row.factory != nullptr;
    });
}

juce::Image BuiltImage(const std::string& relative)
{
    // Binary mode keeps the PNG bytes as they are on platforms that translate line ends.
    std::ifstream in(kResources + "/" + relative, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return DecodeImage(bytes.data(), bytes.size());
}

class FrameLayout : public Morvane::Testing::StoreViewFixture
{
protected:
    // A skip or a failed ASSERT in here also keeps the test body from running, so the tests can
    // take a built view for granted.
    void SetUp() override
    {
        if (!HasFactory("toolbar_preset"))
            GTEST_SKIP() << "the preset toolbar is not part of the library yet";
        Morvane::Resources::GetInstance()->SetResourcesFolderPath(kResources);
        m_controllers.SetDefinitions(Morvane::Testing::ProductParameterDefinitions());
        // The base fixture leaves the root at 400 x 200; the frame is checked against 880 x 710.
        m_root.setSize(880, 710);
        m_builder.SetWriteUIState(false);
        // Set before BuildUI, since the names in the skin are resolved to ids while it is being
        // built.
        m_builder.SetNameLookup([](const std::string& name) {
            return static_cast<unsigned>(Morvane::Kelto::GetParameterIdByName(name));
        });
        ASSERT_TRUE(m_builder.BuildUI(kResources + "/Resources/GUI/layout.xml"));
    }

    // A widget's own position is relative to its parent, so its local bounds are converted to root
    // coordinates, whatever its nesting. A missing widget is recorded as a failure and gives an
    // empty rectangle, letting the caller's loop go on to the other names.
    juce::Rectangle<int> InWindow(const char* name)
    {
        juce::Component* widget = m_builder.GetComponent(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget == nullptr ? juce::Rectangle<int>() : m_root.getLocalArea(widget, widget->getLocalBounds());
    }

    // Joins the names of all visible panels with spaces, so comparing with a single name also
    // proves that the others are hidden: two visible panels would give "MAIN_PANEL SONG_PANEL".
    std::string Shown()
    {
        std::string shown;
        for (const char* panel : kPanels)
            if (m_builder.GetComponent(panel)->isVisible())
                shown += std::string(shown.empty() ? "" : " ") + panel;
        return shown;
    }

    // Declared in the derived class, so it is built after the root, controllers and MIDI stub it
    // is given, and destroyed before them.
    Morvane::Testing::TestSkinBuilder m_builder { &m_root, m_controllers, &m_midi };
};

TEST_F(FrameLayout, EveryPartLiesInsideTheWindow)
{
    EXPECT_EQ(m_root.getBounds(), juce::Rectangle<int>(0, 0, 880, 710));
    const juce::Rectangle<int> window(0, 0, 880, 710);
    for (const char* name : { "Toolbar", "Toolbar_Preset_Bank", "Toolbar_Preset_Type", "Toolbar_Preset_Preset",
                              "Toolbar_Preset_New", "Toolbar_Preset_Save", "Toolbar_Preset_SaveAs",
                              "Toolbar_Preset_Import", "Toolbar_Preset_Export", "Toolbar_Preset_Previous",
                              "Toolbar_Preset_Next", "ABOUT_BUTTON", "CONNECT_BUTTON", "START_BUTTON", "STOP_BUTTON",
                              "HOST_TRANSPORT_SYNC", "BPM_SYNC", "MAIN_TAB", "PREFS_TAB" })
    {
        // The empty check is needed as well: an empty rectangle at the origin would pass the
        // containment check below.
        const auto bounds = InWindow(name);
        EXPECT_FALSE(bounds.isEmpty()) << name;
        EXPECT_TRUE(window.contains(bounds)) << name << " " << bounds.toString();
    }
    // The panels share one area, which leaves a one-pixel border: 1 + 878 = 879 of 880 across and
    // 60 + 649 = 709 of 710 down.
    for (const char* panel : kPanels)
        EXPECT_EQ(InWindow(panel), juce::Rectangle<int>(1, 60, 878, 649)) << panel;
    EXPECT_NE(m_builder.GetAction("TabbedComponent"), nullptr);
}

TEST_F(FrameLayout, TabsFollowAndWriteTheSelectedPanel)
{
    EXPECT_EQ(Shown(), "MAIN_PANEL");
    Morvane::Testing::MouseDriver mouse(m_root);
    mouse.Click(InWindow("LIBRARY_TAB").getCentre());
    EXPECT_FLOAT_EQ(m_controllers.Handler().GetParameter(Morvane::Kelto::ParamId{kSelectedPanel}), 6.0f / 7.0f);
    EXPECT_EQ(Shown(), "LIBRARY_PANEL");

    // Written through the controllers, which tell the bound views after storing; the tabs have to
    // follow a change that no click made.
    m_controllers.Write(kSelectedPanel, 2.0f / 7.0f);
    EXPECT_EQ(Shown(), "SONG_PANEL");
}

TEST_F(FrameLayout, TheToolbarShowsItsArtWhereTheSkinPutsIt)
{
    const juce::Image painted = Morvane::Testing::PaintComponent(m_root);
    for (const auto& [name, art] : { std::pair { "Toolbar_Preset_New", "toolbar/NewOff.png" },
                                     { "Toolbar_Preset_Export", "toolbar/ExportOff.png" },
                                     { "START_BUTTON", "toolbar/StartOff.png" } })
    {
        const juce::Image image = BuiltImage(std::string("Resources/GUI/Images/") + art);
        ASSERT_TRUE(image.isValid()) << art;
        const auto at = InWindow(name);
        // The probes use image coordinates as offsets into the button, which only match pixel for
        // pixel when the art is drawn unscaled.
        ASSERT_EQ(at.getWidth(), image.getWidth()) << name;
        // The caption's middle row and the button's left edge, as drawn.
        for (const juce::Point<int> probe : { juce::Point<int> { image.getWidth() / 2, image.getHeight() / 2 },
                                              juce::Point<int> { 3, image.getHeight() / 2 } })
            EXPECT_TRUE(Morvane::Testing::IsNear(painted.getPixelAt(at.getX() + probe.x, at.getY() + probe.y),
                                                 image.getPixelAt(probe.x, probe.y), 8))
                << name << " at " << probe.toString();
    }
}

} // namespace
