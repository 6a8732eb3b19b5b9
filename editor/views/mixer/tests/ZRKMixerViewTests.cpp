// The mixer tab on its own skin over a fake GUI interface and a real model: strips, outputs,
// selection, the effect buttons' states and wash, the stand-alone application, and the creator
// this library registers.

#include "editor/views/mixer/ZRKMixerView.h"
#include "editor/testing/SkinText.h"

#include "editor/views/effects/FxAddress.h"
#include "editor/views/effects/ZRKFxPanel.h"
#include "editor/views/panels/ViewPanels.h"
#include "editor/shell/widgets/DrumSetIcon.h"
#include "editor/shell/look/ZRKFonts.h"

#include "../../browser/tests/ViewsTestSupport.h"
#include "LogCapture.h"
#include "../../effects/tests/EffectsTestSupport.h"

#include "interface/ParameterIds.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "ui/skin/UIBuilder.h"
#include "ui/testing/MouseDriver.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Morvane::Kelto {
namespace {

// Gives each test a skin folder holding the shipped mixer and effect skins, with m_chunks as the
// model beside the parameters in m_gui. A test that wants another mixer.xml writes it over this
// one before calling Make.
class MixerViewTest : public Morvane::Testing::EffectsFixture
{
protected:
    MixerViewTest()
    {
        m_resources.Write("Resources/GUI/mixer.xml", Morvane::Testing::ReadShippedSkin("mixer.xml"));
        for (const char* file : { "Bypass.xml", "Chorus.xml", "PlateReverb.xml", "Distortion.xml", "MDAFlanger.xml" })
            m_resources.Write(std::string("Resources/GUI/FX/") + file, Morvane::Testing::ReadShippedSkin(std::string("FX/") + file));
    }
    // Anything the view reads while it is built, such as stored parameters or an edited skin, has
    // to be in place before this call.
    std::unique_ptr<ZRKMixerView> Make()
    {
        auto mixer = std::make_unique<ZRKMixerView>(m_gui, &m_chunks, &m_generator);
        mixer->SetPreset(&m_project);
        mixer->setBounds(0, 0, 878, 649);
        mixer->OnSkinRebuilt();
        mixer->setVisible(true);
        return mixer;
    }
    // Kind and running state of a slot, in the model and its parameters.
    void SetSlot(int track, int slot, std::uint8_t kind, bool disabled)
    {
        // The address is dereferenced unchecked, so track and slot must name an existing effect
        // slot.
        const auto address = ResolveFxAddress(track, slot);
        std::int16_t* record = FindFxRecord(m_chunks, *address);
        // The kind is a single byte at byte offset 23, while record counts 16-bit words, so the
        // write goes through a byte pointer.
        std::memcpy(reinterpret_cast<std::uint8_t*>(record) + 23, &kind, 1);
        record[kFxBypassWord] = disabled ? 1 : 0;
        // The parameter counts kinds from 22, the empty slot: kind 24 is stored as 2.
        m_gui.SetStored(address->typeParameterId, static_cast<float>(kind - 22));
        m_gui.SetStored(address->mainBase + 10, disabled ? 1.0f : 0.0f);
    }
    // Works for instrument strips only: the reference cast throws std::bad_cast for a return.
    static juce::String OutputText(ZRKSlice& strip)
    {
        return juce::String(dynamic_cast<ZRKInstrumentSlice&>(strip).GetOutputButton().GetText());
    }

    ZRKPresetChunkManager m_chunks { nullptr };
};

// Strips are counted from 0 and placeholders from 1: strip 0 sits in slice1, strip 15 in slice16.
// The returns are strips 16 and 17, the master is 18.
TEST_F(MixerViewTest, StripsAndWindowGoIntoTheirPlaceholders)
{
    auto mixer = Make();
    auto* builder = mixer->GetHelper().GetBuilder();
    // Fatal, because the following lines dereference the builder.
    ASSERT_NE(builder, nullptr) << "mixer.xml built";
    EXPECT_EQ(mixer->GetStrip(0).getParentComponent(), builder->GetComponent("slice1"));
    EXPECT_EQ(mixer->GetStrip(15).getParentComponent(), builder->GetComponent("slice16"));
    EXPECT_EQ(mixer->GetStrip(17).getParentComponent(), builder->GetComponent("returnSlice2"));
    EXPECT_EQ(mixer->GetStrip(18).getParentComponent(), builder->GetComponent("masterSlice"));
    EXPECT_EQ(dynamic_cast<ZRKInstrumentSlice&>(mixer->GetStrip(4)).GetIcon().getParentComponent(),
              builder->GetComponent("icon5"));
    EXPECT_EQ(mixer->GetEditWindow().getParentComponent(), builder->GetComponent("FXWindow"));
    EXPECT_EQ(mixer->GetRoutingPanel().getParentComponent(), builder->GetComponent("RoutingComp"));
    EXPECT_EQ(mixer->GetStrip(3).getWidth(), builder->GetComponent("slice4")->getWidth());

    // A rebuild moves them into the new tree.
    mixer->OnSkinRebuilt();
    // The builder is fetched anew, since the rebuild may have replaced the one taken above.
    EXPECT_EQ(mixer->GetStrip(0).getParentComponent(), mixer->GetHelper().GetBuilder()->GetComponent("slice1"));
}

TEST_F(MixerViewTest, OutputsShowAndChooseTheirOutput)
{
    // Outputs are stored from 0 but shown from 1, with 0 itself shown as Master: 15 reads Out 16.
    m_gui.SetStored(ParamId::PartOutput1 + 3, 15.0f);
    auto mixer = Make();
    EXPECT_EQ(OutputText(mixer->GetStrip(3)), "Out 16");
    EXPECT_EQ(OutputText(mixer->GetStrip(2)), "Master");
    // The answer is queued before the click that opens the menu. Answer 2 stands for stored value
    // 1, shown as Out 2.
    m_runner.AnswerMenu(2);
    auto& output = dynamic_cast<ZRKInstrumentSlice&>(mixer->GetStrip(2)).GetOutputButton();
    Morvane::Testing::MouseDriver mouse(*mixer);
    // The driver works in the mixer's coordinates, so the button's centre is converted first.
    mouse.Click(mixer->getLocalPoint(&output, output.getLocalBounds().getCentre()));
    ASSERT_EQ(m_runner.Menus().size(), 1u);
    EXPECT_EQ(m_runner.Menus()[0].items.size(), 16u);
    // Strip 2 still has output 0, so the first item carries the tick.
    EXPECT_TRUE(m_runner.Menus()[0].items[0].ticked);
    ASSERT_NE(m_gui.LastWrite(ParamId::PartOutput1 + 2), nullptr);
    EXPECT_EQ(m_gui.LastWrite(ParamId::PartOutput1 + 2)->value, 1.0f);
    EXPECT_EQ(OutputText(mixer->GetStrip(2)), "Out 2");
}

// Zero and negative values both give an empty label, while 1 gives BD and 25 gives SY. A new mixer
// is made for each value, after the parameter is stored.
TEST_F(MixerViewTest, CategoryLabelsAreClampedAbbreviations)
{
    const std::pair<float, const char*> cases[] = { { 25.0f, "SY" }, { 1.0f, "BD" }, { 0.0f, "" }, { -4.0f, "" }, { 12.0f, "RD" } };
    for (const auto& [value, text] : cases)
    {
        m_gui.SetStored(ParamId::PadColour1 + 2, value);
        auto mixer = Make();
        EXPECT_EQ(mixer->GetStrip(2).GetLabel().GetText(), text) << value;
    }
}

// The returns' and the master's names are wider than their strips at the strips' font: each
// shows whole, narrowed rather than cut, while the short instrument labels keep the font.
TEST_F(MixerViewTest, EveryStripNameFitsItsLabel)
{
    // Value 1 gives strip 2 the short label BD, the case that must keep the base font.
    m_gui.SetStored(ParamId::PadColour1 + 2, 1.0f);
    auto mixer = Make();
    const juce::Font& base = ZRKFonts::GetInstance()->GetSecondFont();
    for (int track : { 2, 16, 17, 18 })
    {
        auto& label = mixer->GetStrip(track).GetLabel();
        const juce::String text = juce::String::fromUTF8(label.GetText().c_str());
        // Measured with the label's own font, so a narrowed font passes only if the whole text
        // fits.
        EXPECT_LE(label.GetFont().getStringWidthFloat(text), float(label.getWidth())) << text;
        // Fitting must not come from shrinking the text too far: the height may drop to three
        // quarters of the base at most.
        EXPECT_GE(label.GetFont().getHeight(), base.getHeight() * 0.75f) << text;
    }
    EXPECT_EQ(mixer->GetStrip(16).GetLabel().GetText(), "Return 1");
    EXPECT_EQ(mixer->GetStrip(18).GetLabel().GetText(), "Master");
    EXPECT_EQ(mixer->GetStrip(2).GetLabel().GetFont(), base);
}

// The parameter is normalised over the 16 instruments: 0.5 * 15 = 7.5, which selects strip 8. In
// the other direction, selecting track 4 writes 4 / 15.
TEST_F(MixerViewTest, SelectionFollowsTheSelectedInstrumentAndTheReturns)
{
    auto mixer = Make();
    EXPECT_TRUE(mixer->GetStrip(0).IsSelected());
    m_gui.SetParameterValue(ParamId::SelectedInstrument, 0.5f, TQGuiInterface::kRefresh);
    EXPECT_TRUE(mixer->GetStrip(8).IsSelected());
    EXPECT_FALSE(mixer->GetStrip(0).IsSelected());
    EXPECT_EQ(mixer->GetEditWindow().GetTrack(), 8);

    // Choosing a return marks both return strips, and the edit window shows the first of them,
    // track 16.
    mixer->SelectTrack(17);
    EXPECT_TRUE(mixer->GetStrip(16).IsSelected());
    EXPECT_TRUE(mixer->GetStrip(17).IsSelected());
    EXPECT_FALSE(mixer->GetStrip(8).IsSelected());
    EXPECT_EQ(mixer->GetEditWindow().GetTrack(), 16);

    mixer->SelectTrack(4);
    EXPECT_EQ(m_gui.LastWrite(ParamId::SelectedInstrument)->flags, 15);
    EXPECT_FLOAT_EQ(m_gui.LastWrite(ParamId::SelectedInstrument)->value, 4.0f / 15.0f);
}

TEST_F(MixerViewTest, EffectsOffTurnsEveryButtonOffAndBackOnlyRunningEffects)
{
    // Four cases: a running effect, an empty slot, a disabled effect, and a running effect on the
    // second return.
    SetSlot(0, 0, 24, false);
    SetSlot(0, 1, 22, false);
    SetSlot(1, 0, 89, true);
    SetSlot(17, 0, 89, false);
    auto mixer = Make();
    EXPECT_TRUE(mixer->GetStrip(0).GetFxButton(0).getToggleState());
    EXPECT_EQ(mixer->GetStrip(0).GetFxButton(0).getName(), "Chorus");
    EXPECT_EQ(mixer->GetStrip(17).GetFxButton(0).getName(), "Flanger") << "return 2's own record";

    // Setting SongMode to 1 is what switches the effects off here. The test writes no slot before
    // setting it back to 0, so the buttons that return show which slots were running.
    m_gui.SetParameterValue(ParamId::SongMode, 1.0f, TQGuiInterface::kRefresh);
    for (int track = 0; track < ZRKMixerView::kStripCount; ++track)
        for (int k = 0; k < mixer->GetStrip(track).GetFxButtonCount(); ++k)
            EXPECT_FALSE(mixer->GetStrip(track).GetFxButton(k).getToggleState()) << track << "," << k;
    m_gui.SetParameterValue(ParamId::SongMode, 0.0f, TQGuiInterface::kRefresh);
    EXPECT_TRUE(mixer->GetStrip(0).GetFxButton(0).getToggleState());
    EXPECT_FALSE(mixer->GetStrip(0).GetFxButton(1).getToggleState()) << "empty slot";
    EXPECT_FALSE(mixer->GetStrip(1).GetFxButton(0).getToggleState()) << "disabled slot";
    EXPECT_TRUE(mixer->GetStrip(17).GetFxButton(0).getToggleState());
}

// Strips 1 and 2 hold the same kind and differ only in the first main parameter, so the wash there
// depends on the mode and not on the kind alone.
TEST_F(MixerViewTest, KindsThatDoNotBelongAreWashedRed)
{
    SetSlot(0, 0, 30, false);
    SetSlot(1, 0, 32, false);
    SetSlot(2, 0, 32, false);
    // Mode 2 is stored scaled down by 16256.
    m_gui.SetStored(ResolveFxAddress(1, 0)->mainBase, 2.0f / 16256.0f);
    auto mixer = Make();
    EXPECT_TRUE(mixer->GetStrip(0).GetFxButton(0).IsWashed()) << "a plate on an instrument";
    EXPECT_TRUE(mixer->GetStrip(1).GetFxButton(0).IsWashed()) << "distortion in mode 2";
    EXPECT_FALSE(mixer->GetStrip(2).GetFxButton(0).IsWashed());

    auto& washed = mixer->GetStrip(0).GetFxButton(0);
    auto& plain = mixer->GetStrip(2).GetFxButton(0);
    const juce::Image a = washed.createComponentSnapshot(washed.getLocalBounds());
    const juce::Image b = plain.createComponentSnapshot(plain.getLocalBounds());
    // The wash is checked in the picture too: near its corner a washed button must have red above
    // blue by more than 60, while on a plain one the two differ by less than 60 either way.
    const juce::Colour corner = a.getPixelAt(1, 1);
    EXPECT_GT(corner.getRed(), corner.getBlue() + 60) << "red over the button";
    EXPECT_LT(std::abs(b.getPixelAt(1, 1).getRed() - b.getPixelAt(1, 1).getBlue()), 60);
}

TEST_F(MixerViewTest, StandaloneDisablesOutputsAndHidesTheRoutingChooser)
{
    // Stored before the mixer is made; 1 means stand-alone.
    m_gui.SetStored(ParamId::HostKind, 1.0f);
    auto mixer = Make();
    EXPECT_FALSE(dynamic_cast<ZRKInstrumentSlice&>(mixer->GetStrip(0)).GetOutputButton().isEnabled());
    EXPECT_FALSE(dynamic_cast<ZRKReturnSlice&>(mixer->GetStrip(16)).GetOutputButton().isEnabled());
    EXPECT_FALSE(mixer->GetHelper().GetBuilder()->GetComponent("RoutingComp")->isVisible());
    // An answer is queued so that a menu opened by mistake would choose an output and leave a
    // write behind.
    m_runner.AnswerMenu(3);
    // Called directly, so the check covers ChooseOutput itself and not just the button's disabled
    // state.
    dynamic_cast<ZRKInstrumentSlice&>(mixer->GetStrip(0)).GetOutputButton().ChooseOutput();
    EXPECT_TRUE(m_runner.Menus().empty());
    EXPECT_EQ(m_gui.LastWrite(ParamId::PartOutput1), nullptr);
}

TEST_F(MixerViewTest, BypassGoesToTheEditorAndRefreshesTheStrip)
{
    auto mixer = Make();
    // Created after the mixer, so messages sent while building are not recorded.
    Morvane::Testing::RecordingGuiMessages messages(m_gui, ToInt(Morvane::GuiMessageKind::EffectParameter));
    // A plain parameter change must send no message of this kind, while the bypass below sends
    // exactly one.
    mixer->OnFxParameterChanged(0, 0, 3, 1.0f);
    EXPECT_TRUE(messages.received.empty());
    // Filled after Make, so the strip has not seen this kind when the bypass is set.
    SetSlot(17, 0, 89, false);
    mixer->SetFxBypass(1.0f, 17, 0);
    EXPECT_EQ(messages.received, (std::vector<std::vector<std::int32_t>> { { 0, 3, 7, 1 } }));
    EXPECT_EQ(mixer->GetStrip(17).GetFxButton(0).getName(), "Flanger") << "the strip read its slot again";
}

TEST_F(MixerViewTest, TheCreatorMakesTheMixer)
{
    ScopedContentPanelCreator keep(ContentSlot::Mixer, {});
    RegisterViewPanels();
    ContentPanelContext context { m_gui };
    context.chunks = &m_chunks;
    auto panel = CreateContentPanel(ContentSlot::Mixer, context);
    // The pointer cast gives null both for a missing panel and for one of another type.
    EXPECT_NE(dynamic_cast<ZRKMixerView*>(panel.get()), nullptr);
}

// What a strip holds goes where the mixer skin says, as the user may have edited it: a
// changed value moves the child (the effect buttons through their array), a key the skin lacks
// keeps the shipped value with a message, and a skin from before the strips' section (none at
// all) keeps every shipped value.
class MixerSkinPlacesTest : public MixerViewTest
{
protected:
    // The strip's children as the shipped values place them in a 46 x 300 strip.
    static void ExpectShippedPlaces(ZRKMixerView& mixer)
    {
        auto& strip = dynamic_cast<ZRKInstrumentSlice&>(mixer.GetStrip(2));
        // The shipped width is PW-8, so a strip 46 wide gives 38.
        EXPECT_EQ(strip.GetLabel().getBounds(), juce::Rectangle<int>(4, 10, 38, 20));
        // Button 1 is slot 2, and the skin's 35+21*(SLOT-1) puts it at y = 56.
        EXPECT_EQ(strip.GetFxButton(1).getBounds(), juce::Rectangle<int>(8, 56, 39, 19));
        // The shipped y is PH-21, so a strip 300 high gives 279.
        EXPECT_EQ(strip.GetOutputButton().getBounds(), juce::Rectangle<int>(7, 279, 39, 19));
        EXPECT_EQ(mixer.GetStrip(16).GetLabel().getBounds(), juce::Rectangle<int>(2, 10, 42, 20));
        EXPECT_EQ(mixer.GetStrip(18).GetFxButton(1).getBounds(), juce::Rectangle<int>(10, 56, 39, 19));
    }
};

TEST_F(MixerSkinPlacesTest, EditedValuesMoveTheChildrenAndMissingKeysKeepTheShippedOnes)
{
    std::string skin = Morvane::Testing::ReadShippedSkin("mixer.xml");
    // With a strip 46 wide, PW-10 makes the label 36 wide.
    Morvane::Testing::ReplaceInSkin(skin, R"x(<place key="label" x="4" y="10" w="PW-8" h="20"/>)x", R"x(<place key="label" x="5" y="12" w="PW-10" h="18"/>)x");
    // Slot 1 lands at 40 + 22 * 0 = 40 and slot 2 at 40 + 22 * 1 = 62.
    Morvane::Testing::ReplaceInSkin(skin, R"x(<place key="fxSLOT" x="8" y="35+21*(SLOT-1)")x", R"x(<place key="fxSLOT" x="8" y="40+22*(SLOT-1)")x");
    // Dropping the whole key tests the fallback, which still places the output at 300 - 21 = 279.
    Morvane::Testing::ReplaceInSkin(skin, R"x(<place key="output" x="7" y="PH-21" w="39" h="19"/>)x", "");
    m_resources.Write("Resources/GUI/mixer.xml", skin);
    // Capturing starts before Make because the warning is logged while the mixer is built from the
    // skin.
    Morvane::Testing::LogCapture log({ "gui" }, kLogWarning);
    auto mixer = Make();
    auto& strip = dynamic_cast<ZRKInstrumentSlice&>(mixer->GetStrip(2));
    EXPECT_EQ(strip.GetLabel().getBounds(), juce::Rectangle<int>(5, 12, 36, 18));
    EXPECT_EQ(strip.GetFxButton(0).getBounds(), juce::Rectangle<int>(8, 40, 39, 19));
    EXPECT_EQ(strip.GetFxButton(1).getBounds(), juce::Rectangle<int>(8, 62, 39, 19));
    EXPECT_EQ(strip.GetOutputButton().getBounds(), juce::Rectangle<int>(7, 279, 39, 19)) << "the shipped place";
    EXPECT_NE(log.LineWith("has no place output: the shipped one is used"), "");
}

TEST_F(MixerSkinPlacesTest, ASkinWithoutTheStripsSectionKeepsTheShippedPlaces)
{
    std::string skin = Morvane::Testing::ReadShippedSkin("mixer.xml");
    const std::size_t from = skin.find("<places title=\"mixer-strip\">");
    // Finds the first closing tag in the skin, so the strips' section has to be the first places
    // section for the cut to match.
    const std::size_t to = skin.find("</places>");
    // Both asserts come before the erase, which would throw for a start of npos.
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    // The length runs to the end of the closing tag, so the skin stays well-formed.
    skin.erase(from, to + std::strlen("</places>") - from);
    m_resources.Write("Resources/GUI/mixer.xml", skin);
    Morvane::Testing::LogCapture log({ "gui" }, kLogWarning);
    auto mixer = Make();
    ExpectShippedPlaces(*mixer);
    EXPECT_NE(log.LineWith("has no places mixer-strip: the shipped ones are used"), "");
}

TEST_F(MixerSkinPlacesTest, TheCommittedSkinHasEveryPlaceAndPictureTheStripsAskFor)
{
    Morvane::Testing::LogCapture log({ "gui" }, kLogWarning);
    auto mixer = Make();
    ExpectShippedPlaces(*mixer);
    // Every strip's selected picture is asked for too.
    for (const int track : { 0, 5, 16, 18 })
        mixer->SelectTrack(track);
    // A single warning that mentions Places fails the test, and the line is printed.
    for (const std::string& line : log.Lines())
        EXPECT_EQ(line.find("Places"), std::string::npos) << line;
}

} // namespace
} // namespace Morvane::Kelto
