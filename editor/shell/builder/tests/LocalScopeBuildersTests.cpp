// The effect and modular skin builders: parameter names in their local scope, the effect's
// own descriptions, and skins built through them.

#include "editor/shell/builder/FxUIBuilder.h"
#include "editor/shell/builder/ModularUIBuilder.h"
#include "editor/shell/widgets/ButtonMIDIAssignable.h"

#include "editor/testing/FakeGuiInterface.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/SkinErrors.h"
#include "ui/testing/SkinFragment.h"
#include "ui/testing/WidgetScopes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using Morvane::Kelto::ButtonMIDIAssignable;
using Morvane::Kelto::FxUIBuilder;
using Morvane::Kelto::KeltoParameterController;
using Morvane::Kelto::ModularUIBuilder;
using SmartComponent = Morvane::JuceMorvaneLib::DeclarativeUI::SmartComponent;
using ::testing::HasSubstr;

// Passed as the effect kind to each FxUIBuilder here, so names starting with "Chorus_" can resolve
// while "Phaser_rate" gives -1.
constexpr int kChorus = 24;
// Offset of dry_wet in an effect block of 12 ids, so the last one: slot 1 of track 0 starts at
// 527, which puts its dry_wet at 538.
constexpr int kDryWetIndex = 11;

// Reads a file that sits beside KELTO_PARAMETER_FILE, byte for byte. A file that cannot be opened
// gives an empty string.
std::string ShippedFile(const char* name)
{
    std::ifstream in(std::filesystem::path(KELTO_PARAMETER_FILE).parent_path() / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Passes "Node" as the node name, which the error test expects to find quoted in the message. The
// internal flag is dropped; -1 means the name has no id in this builder's scope.
int Resolve(Morvane::Kelto::KeltoUIBuilder& builder, const std::string& name)
{
    bool internal = false;
    return static_cast<int>(builder.GetParameterIdFromString("Node", name, internal));
}

// Members are destroyed in reverse order, so root goes first, while the GUI, the singletons and
// the folder still exist. Builders are locals of each test and go before all of them.
class LocalScopeBuildersTest : public ::testing::Test
{
protected:
    Morvane::Testing::ScopedResourcesFolder resources;
    Morvane::Testing::ScopedSkinSingletons singletons;
    Morvane::Testing::FakeGuiInterface gui;
    SmartComponent root { "Root" };
};

TEST_F(LocalScopeBuildersTest, EffectNamesResolveToTheSlotsBlocks)
{
    struct Case
    {
        int track;
        int slot;
        const char* name;
        int id;
    };
    // Expected ids add a block base, 12 per track and the parameter's offset: depth on track 3,
    // slot 0 is 335 + 3 x 12 + 1 = 372. "multi-param2" moves to a second range (3387 for slot 0),
    // while "1" or a non-digit such as X keeps the first. Track 16 leaves the pattern: its slot 1
    // starts at 731, not at 527 + 16 x 12 = 719, and "multi-param2" finds nothing there.
    const Case cases[] = {
        { 0, 1, "dry_wet", 527 + kDryWetIndex },
        { 0, 0, "Chorus_rate", 335 },
        { 3, 0, "Chorus_depth", 335 + 36 + 1 },
        { 3, 0, "multi-param2Chorus_depth", 3387 + 36 + 1 },
        { 3, 0, "multi-param1Chorus_depth", 335 + 36 + 1 },
        { 3, 1, "multi-paramXdry_wet", 527 + 36 + kDryWetIndex },
        { 16, 1, "Chorus_rate", 731 },
        { 17, 0, "multi-param2Chorus_rate", -1 },
        { 16, 0, "multi-param2dry_wet", -1 },
        { 3, 0, "Phaser_rate", -1 },
        { 3, 0, "Chorus_", -1 },
        { 19, 0, "dry_wet", -1 },
    };
    for (const Case& c : cases)
    {
        FxUIBuilder builder(gui, &root, c.track, c.slot, kChorus);
        EXPECT_EQ(Resolve(builder, c.name), c.id) << c.name << " on track " << c.track << ", slot " << c.slot;
    }

    FxUIBuilder builder(gui, &root, 3, 0, kChorus);
    // The prefix with no name after it raises a skin error instead of returning -1 as an unknown
    // name does.
    const std::string error = Morvane::Testing::SkinErrorMessage([&] { (void)Resolve(builder, "multi-param"); });
    EXPECT_THAT(error, HasSubstr("Node"));
}

TEST_F(LocalScopeBuildersTest, EffectDescriptionsComeFromTheEffectsFileAtTheSlotsIds)
{
    // 372 is the depth of track 3, slot 0. With no effect file in the folder, the controller falls
    // back to this name.
    gui.SetName(Morvane::Kelto::ParamId{372}, "From the processor");
    {
        FxUIBuilder builder(gui, &root, 3, 0, kChorus);
        EXPECT_TRUE(builder.GetDescriptions().empty());
        auto controller = builder.CreateParameterController(Morvane::Kelto::ParamId{372}, nullptr, nullptr);
        EXPECT_EQ(controller->GetName(), "From the processor");
        EXPECT_FLOAT_EQ(controller->GetDefaultValue(), 0.5f);
        EXPECT_EQ(controller->GetNbTexts(), 0);
        EXPECT_EQ(Resolve(builder, "Chorus_depth"), 372);
    }

    // Once the file exists, a new builder takes names from it: 372 becomes "Depth" although the
    // GUI still holds the other name.
    resources.Write("ChorusParameters.xml", ShippedFile("ChorusParameters.xml"));
    FxUIBuilder builder(gui, &root, 3, 0, kChorus);
    // Track 3's block runs from 371 to 382, so base + 12 below already lies outside it.
    const int base = 335 + 36;
    // Asserted because the first and last entries are dereferenced next. Eight descriptions spread
    // over offsets 0 to 11, so the block has gaps.
    ASSERT_EQ(builder.GetDescriptions().size(), 8u);
    EXPECT_EQ(builder.GetDescriptions().begin()->first, base);
    EXPECT_EQ(builder.GetDescriptions().rbegin()->first, base + kDryWetIndex);
    EXPECT_EQ(builder.CreateParameterController(Morvane::Kelto::ParamId{base + 1}, nullptr, nullptr)->GetName(), "Depth");
    EXPECT_EQ(builder.CreateParameterController(Morvane::Kelto::ParamId{base + kDryWetIndex}, nullptr, nullptr)->GetName(), "Dry Wet");
    // Another slot's id keeps the default description.
    EXPECT_EQ(builder.CreateParameterController(Morvane::Kelto::ParamId{base + 12}, nullptr, nullptr)->GetName(), "");

    // A broken file leaves the defaults, and names resolve all the same.
    resources.Write("ChorusParameters.xml", "<rootnode><param name=\"Rate\" paramid=");
    FxUIBuilder broken(gui, &root, 3, 0, kChorus);
    EXPECT_TRUE(broken.GetDescriptions().empty());
    EXPECT_EQ(Resolve(broken, "Chorus_rate"), base);
}

TEST_F(LocalScopeBuildersTest, SkinsBuiltThroughTheLocalBuildersBindTheLocalIds)
{
    const std::string skin = Morvane::Testing::SkinFragment::Skin(
        R"(<components x="0" y="0" w="300" h="200">
  <keltobutton title="A" x="0" y="0" w="10" h="10" bg-color="FF00FF00" param="multi-param2Chorus_rate"/>
  <keltobutton title="B" x="20" y="0" w="10" h="10" bg-color="FF00FF00" param="dry_wet"/>
</components>)");
    // Track 2 adds 24. A takes slot 1's second range, 3615 + 24 = 3639; B stays in the first, 527
    // + 24 + 11 = 562.
    FxUIBuilder fx(gui, &root, 2, 1, kChorus);
    ASSERT_TRUE(fx.BuildUI(resources.Write("fx.xml", skin).string()));
    EXPECT_EQ(dynamic_cast<ButtonMIDIAssignable*>(fx.GetComponent("A"))->GetParamIdAtIndex(0), 3615 + 24);
    EXPECT_EQ(dynamic_cast<ButtonMIDIAssignable*>(fx.GetComponent("B"))->GetParamIdAtIndex(0), 527 + 24 + kDryWetIndex);

    const std::string bad = Morvane::Testing::SkinFragment::Skin(
        R"(<components x="0" y="0" w="300" h="200">
  <keltobutton title="Broken" x="0" y="0" w="10" h="10" bg-color="FF00FF00" param="multi-param"/>
</components>)");
    // A separate root keeps the first skin's components out of the failing build. It is declared
    // before the builder that points to it, so it outlives it.
    SmartComponent otherRoot("Root");
    FxUIBuilder failing(gui, &otherRoot, 2, 1, kChorus);
    const std::string error = Morvane::Testing::SkinErrorMessage(
        [&] { (void)failing.BuildUI(resources.Write("bad.xml", bad).string()); });
    // The message must carry the title of the component whose param failed, so a skin's author can
    // find it.
    EXPECT_THAT(error, HasSubstr("Broken"));
}

TEST_F(LocalScopeBuildersTest, ModuleNamesResolveForTheModulesSlotOnly)
{
    ModularUIBuilder oscillator(gui, &root, 3);
    EXPECT_EQ(Resolve(oscillator, "Coarse"), 4639);
    EXPECT_EQ(Resolve(oscillator, "Cutoff"), -1);
    EXPECT_EQ(Resolve(oscillator, "MasterVolume"), -1);
    // Slot 60 has no id even for Coarse, which slot 3 resolves.
    ModularUIBuilder nowhere(gui, &root, 60);
    EXPECT_EQ(Resolve(nowhere, "Coarse"), -1);

    const std::string skin = Morvane::Testing::SkinFragment::Skin(
        R"(<components x="0" y="0" w="300" h="200">
  <keltobutton title="Coarse" x="0" y="0" w="10" h="10" bg-color="FF00FF00" param="Coarse"/>
</components>)");
    // GetComponent looks up the title and the binding comes from param; both happen to read Coarse
    // here.
    ASSERT_TRUE(oscillator.BuildUI(resources.Write("osc.xml", skin).string()));
    EXPECT_EQ(dynamic_cast<ButtonMIDIAssignable*>(oscillator.GetComponent("Coarse"))->GetParamIdAtIndex(0), 4639);
}

} // namespace
