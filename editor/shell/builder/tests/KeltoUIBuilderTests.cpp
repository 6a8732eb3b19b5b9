// The product's skin builder building whole skins: its widget names, parameter names, the
// parameter tooltips, its MIDI-learn manager and the files it does not write.

#include "editor/shell/builder/DummyMidiAssignmentManager.h"
#include "editor/shell/builder/KeltoUIBuilder.h"
#include "editor/shell/look/ZRKLookAndFeel.h"
#include "editor/shell/widgets/ButtonMIDIAssignable.h"
#include "editor/shell/widgets/SliderAutomatableAndMIDIAssinable.h"
#include "editor/shell/widgets/VocalFilterComponentXY.h"

#include "../../widgets/tests/support/ProductSkin.h"

#include "LogCapture.h"

#include "editor/testing/FakeGuiInterface.h"
#include "ui/skin/Tooltip.h"
#include "ui/testing/WidgetScopes.h"

#include "base/core/Resources.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using Morvane::Kelto::ButtonMIDIAssignable;
using Morvane::Kelto::DummyMidiAssignmentManager;
using Morvane::Kelto::KeltoUIBuilder;
using Morvane::Kelto::SliderAutomatableAndMIDIAssinable;
using Morvane::Kelto::VocalFilterComponentXY;
using ::testing::HasSubstr;
using ::testing::Not;

class KeltoUIBuilderTest : public ::testing::Test
{
protected:
    // Declared ahead of skin, which is constructed from resources and gui and, as the last member,
    // is destroyed before them.
    Morvane::Testing::ScopedResourcesFolder resources;
    Morvane::Testing::ScopedSkinSingletons singletons;
    Morvane::Testing::FakeGuiInterface gui;
    Morvane::Testing::ProductSkin skin { resources, gui };
};

// One of each product widget. The slider takes its two parameters from child elements, the button
// takes one from an attribute, and the pad names none.
constexpr const char* kProductWidgets = R"(<components x="0" y="0" w="300" h="200">
  <keltoslider title="Volume" x="0" y="0" w="40" h="40"><multiple_params param="39"/><multiple_params param="3227"/></keltoslider>
  <keltobutton title="Mute" x="50" y="0" w="16" h="16" bg-color="FF00FF00" param="7"/>
  <vocalfilterxy title="Pad" x="100" y="0" w="135" h="99"/>
</components>)";

TEST_F(KeltoUIBuilderTest, BuildsTheProductWidgetsAndReportsEveryOtherUnknownName)
{
    ASSERT_TRUE(skin.Build(kProductWidgets));
    auto* slider = skin.Widget<SliderAutomatableAndMIDIAssinable>("Volume");
    ASSERT_NE(slider, nullptr);
    // Index 1 is the second multiple_params element, so the bindings keep the order of the skin:
    // 39 first, then 3227.
    EXPECT_EQ(slider->GetParamIdAtIndex(1), 3227);
    auto* button = skin.Widget<ButtonMIDIAssignable>("Mute");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->GetParamIdAtIndex(0), 7);
    EXPECT_NE(skin.Widget<VocalFilterComponentXY>("Pad"), nullptr);

    // Element names match by exact spelling, case included: "KeltoSlider" is unknown although
    // "keltoslider" builds. The error has to carry both the element name and its title, so that
    // the node can be found in a large skin.
    for (const char* name : { "KeltoSlider", "keltoknob", "vocalfilterXY" })
    {
        const std::string error =
            skin.BuildError(std::string("<components @><") + name + R"( title="Odd" @ param="7"/></components>)");
        EXPECT_THAT(error, HasSubstr("[XML] ")) << name;
        EXPECT_THAT(error, HasSubstr(std::string("Node not existing ") + name + " title = Odd")) << name;
    }
}

TEST_F(KeltoUIBuilderTest, ParameterNamesResolveThroughTheProductTableThenAsNumbersUnlessStrict)
{
    // The two skins differ in the param attribute only: a name from the product table against a
    // plain number.
    const std::string named = R"(<components @><keltobutton title="B" @ bg-color="FF00FF00" param="SelectedPanel"/></components>)";
    const std::string numbered = R"(<components @><keltobutton title="B" @ bg-color="FF00FF00" param="1751"/></components>)";
    ASSERT_TRUE(skin.Build(named));
    EXPECT_EQ(skin.Widget<ButtonMIDIAssignable>("B")->GetParamIdAtIndex(0), 3123);
    ASSERT_TRUE(skin.Build(numbered));
    EXPECT_EQ(skin.Widget<ButtonMIDIAssignable>("B")->GetParamIdAtIndex(0), 1751);

    bool internal = false;
    EXPECT_EQ(skin.Builder().GetParameterIdFromString("T", "SelectedPanel", internal), 3123u);
    // The lookup itself does not read numbers: "1751" gives -1 here, although the button above was
    // bound to 1751. The numeric reading is a separate step of the build. The result is unsigned,
    // hence the cast.
    EXPECT_EQ(static_cast<int>(skin.Builder().GetParameterIdFromString("T", "1751", internal)), -1);

    // Strict mode takes away the numeric step, so the skin that built a moment ago now fails,
    // while the named one still builds.
    skin.SetStrictParameterNames(true);
    EXPECT_EQ(skin.BuildError(numbered), "Param id not found 1751");
    EXPECT_TRUE(skin.Build(named));
}

TEST_F(KeltoUIBuilderTest, ParamTooltipZeroOnAStyleKeepsItsWidgetsOutUnlessTheNodeSetsOne)
{
    // The style applies where the binding is read from the node itself ("param", "multi-param").
    ASSERT_TRUE(skin.Build(R"(<constants><string name="PARAM_IDX" value="0"/></constants>
<sharedcomponents><param_tooltip/><predefined-style title="Quiet" param-tooltip="0"/></sharedcomponents>
<components x="0" y="0" w="300" h="200">
  <keltobutton title="Styled" @ bg-color="FF00FF00" param="7" predefined-style="Quiet"/>
  <keltobutton title="Loud" @ bg-color="FF00FF00" param="8" predefined-style="Quiet" param-tooltip="1"/>
  <keltobutton title="Plain" @ bg-color="FF00FF00" param="9"/>
  <keltoslider title="QuietSlider" x="20" y="0" w="20" h="20" predefined-style="Quiet" multi-param="PARAM_IDX"
               param-idx-min="39" param-idx-max="40"/>
  <keltoslider title="Slider" x="40" y="0" w="20" h="20"><multiple_params param="40"/><multiple_params param="3228"/></keltoslider>
</components>)"));
    // Five widgets are built and two stay out. "Styled" and "QuietSlider" take the 0 from their
    // style, "Loud" sets 1 on its own node and wins over the style, and "Plain" and "Slider" have
    // no style. That leaves the three counted at the end.
    auto* tooltips = skin.Builder().GetParamTooltipManager();
    ASSERT_NE(tooltips, nullptr);
    EXPECT_FALSE(tooltips->IsRegistered(skin.Widget("Styled")));
    EXPECT_TRUE(tooltips->IsRegistered(skin.Widget("Loud")));
    EXPECT_TRUE(tooltips->IsRegistered(skin.Widget("Plain")));
    EXPECT_FALSE(tooltips->IsRegistered(skin.Widget("QuietSlider")));
    EXPECT_TRUE(tooltips->IsRegistered(skin.Widget("Slider")));
    EXPECT_EQ(tooltips->GetRegisteredCount(), 3u);
}

TEST_F(KeltoUIBuilderTest, MadeWithTooltipManagersThatASkinWithoutItsOwnDropsAndNeverWritesTheUIState)
{
    // The root is declared before the builder that points to it, so it is destroyed after it.
    Morvane::JuceMorvaneLib::DeclarativeUI::SmartComponent root("Root");
    KeltoUIBuilder builder(gui, &root);
    EXPECT_NE(builder.GetParamTooltipManager(), nullptr);
    EXPECT_EQ(builder.GetContext().paramTooltipManager, builder.GetParamTooltipManager());
    EXPECT_NE(builder.GetTextTooltipManager(), nullptr);
    EXPECT_FALSE(builder.IsWritingUIState());

    ASSERT_TRUE(skin.Build(kProductWidgets));
    // kProductWidgets has no param_tooltip element, so the manager a new builder starts with is
    // gone after the build. Code that uses the manager after a build has to expect null.
    EXPECT_EQ(skin.Builder().GetParamTooltipManager(), nullptr);
    // The tmp folder is taken as a sibling of the resources folder. The check comes after a whole
    // build, when a state file would already have been written.
    const auto tmp = std::filesystem::path(resources.Resources()).parent_path() / "tmp";
    EXPECT_FALSE(std::filesystem::exists(tmp / "uistate.xml"));
}

TEST_F(KeltoUIBuilderTest, TheSkinsLookAndFeelNodeGoesToTheProductLook)
{
    constexpr const char* kLook = R"(<lookandfeel><constants name="combo-roundedcorner" value="9"/></lookandfeel>
<components @/>)";
    using Morvane::JuceMorvaneLib::ALookAndFeel;
    // The product look must exist before the build, as the lookandfeel node is applied to it.
    Morvane::Kelto::CreateZRKLookAndFeel();
    // A failed ASSERT returns from the test at once. This local's destructor deletes the look on
    // that path too, so it does not leak into later tests.
    struct DeleteLook
    {
        ~DeleteLook() { Morvane::Kelto::DeleteZRKLookAndFeel(); }
    } deleteLook;
    ASSERT_TRUE(skin.Build(kLook));
    EXPECT_EQ(Morvane::Kelto::GetZRKLookAndFeel()->GetConstant(ALookAndFeel::kComboRoundedCorner), 9.0f);
    // The common look keeps 5 while the product look has taken 9, so the skin's constant reaches
    // one of the two only.
    EXPECT_EQ(ALookAndFeel::GetInstance()->GetConstant(ALookAndFeel::kComboRoundedCorner), 5.0f);
}

TEST_F(KeltoUIBuilderTest, EveryBuildSharesTheOneDummyMidiManagerThatAssignsNothing)
{
    ASSERT_TRUE(skin.Build(kProductWidgets));
    auto* first = skin.Builder().GetMidiAssignmentManager();
    // The pointer from the first build is compared with the second build's, so a manager made per
    // build would show up here. Both must also be the singleton.
    ASSERT_TRUE(skin.Build(kProductWidgets));
    EXPECT_EQ(skin.Builder().GetMidiAssignmentManager(), first);
    EXPECT_EQ(first, DummyMidiAssignmentManager::GetInstance());

    auto& manager = *DummyMidiAssignmentManager::GetInstance();
    // Sizes of 16 by 130 are accepted, which leaves room for the indexes 128 and 129 asked about
    // next, yet neither is treated as aftertouch or pitch bend.
    EXPECT_TRUE(manager.CheckConfigDimensions(16, 130));
    EXPECT_FALSE(manager.IsAftertouch(128));
    EXPECT_FALSE(manager.IsPitchBend(129));
    EXPECT_FALSE(manager.IsLearning());
    EXPECT_EQ(manager.GetLearnModeParamId(), -1);
    EXPECT_EQ(manager.GetAssignmentNotifierParamId(), -1);
    EXPECT_EQ(manager.GetParamName(Morvane::Kelto::ParamId{39}), "");
    EXPECT_EQ(manager.GetMidiConfigNb(), 0u);
    // The manager counts no configurations but still hands out a current one that can be read,
    // with its first assignment unset.
    EXPECT_FALSE(manager.GetCurrentConfig().assignments[0].assigned);
}

TEST_F(KeltoUIBuilderTest, AKeltosliderOfFewerThanTwoParametersIsASkinError)
{
    // Only multiple_params children count towards the two. The param attribute does not, so a
    // slider with param="39" is reported with 0 given, and one with a single child with 1 given.
    EXPECT_EQ(skin.BuildError(R"(<components @><keltoslider title="S" @ param="39"/></components>)"),
              "keltoslider S needs 2 parameters, 0 given");
    EXPECT_EQ(skin.BuildError(R"(<components @><keltoslider title="S" @><multiple_params param="39"/></keltoslider></components>)"),
              "keltoslider S needs 2 parameters, 1 given");
    // The builder is usable again afterwards.
    EXPECT_TRUE(skin.Build(kProductWidgets));
}

} // namespace

// The widgets come from their parts' registrations (the test kit makes them as the plug-in's
// editor does at its start): a skin element left without its factory would end the build of
// every view using it. Every skin of the product builds whole, and none names an element the
// builders do not know, in its components or its actions.
TEST_F(KeltoUIBuilderTest, EverySkinOfTheProductBuildsAndNamesOnlyElementsTheBuildersKnow)
{
    // The skins are looked for in the GUI folder beside the product's parameter file, and paths
    // are taken relative to that file's folder, so they begin with GUI.
    const std::filesystem::path sources = std::filesystem::path(KELTO_PARAMETER_FILE).parent_path();
    std::vector<std::filesystem::path> skins;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(sources / "GUI"))
    {
        if (!entry.is_regular_file())
            continue;
        // Files of every type are copied, because skins refer to others by path. Only those ending
        // in .xml are built later.
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto relative = std::filesystem::relative(entry.path(), sources);
        // The skins name their sub-files below the resources folder as the product installs them.
        resources.Write(relative.string(), bytes);
        // The second copy lies under an extra Resources folder, so a path that starts with
        // Resources/GUI resolves as well as one that starts with GUI.
        resources.Write((std::filesystem::path("Resources") / relative).string(), bytes);
        if (entry.path().extension() == ".xml")
            skins.push_back(resources.Resources() / relative);
    }
    // The loop below would pass without checking anything if the folder held no skins. This floor
    // turns that into a failure.
    ASSERT_GE(skins.size(), 40u) << "the product's skins are found";

    for (const auto& path : skins)
    {
        // A new capture for each skin ties the lines to the path shown in the failure message.
        Morvane::Testing::LogCapture log({ "gui", "internal" });
        // Parent, root and builder are new for each skin, so nothing carries over. The root is
        // declared after its parent and so is destroyed first, and the builder ends inside the
        // lambda, before both.
        juce::Component parent;
        parent.setSize(2000, 2000);
        Morvane::JuceMorvaneLib::DeclarativeUI::SmartComponent root("Root");
        root.setSize(2000, 2000);
        parent.addChildComponent(root);
        bool built = false;
        // SkinErrorMessage answers "nothing thrown" when the lambda completes. If it throws, built
        // keeps its false, so both checks below fail for that skin.
        const std::string error = Morvane::Testing::SkinErrorMessage([&] {
            KeltoUIBuilder builder(gui, &root);
            built = builder.BuildUI(path.string());
        });
        EXPECT_EQ(error, "nothing thrown") << path;
        EXPECT_TRUE(built) << path;
        // The log is searched apart from the thrown error and the result, so an unknown element
        // that is only logged still fails the test.
        for (const std::string& line : log.Lines())
            EXPECT_THAT(line, Not(HasSubstr("Node not existing"))) << path;
    }
}
