// The studio tab on its own skin over a fake GUI interface and a real model: what goes into which
// placeholder, how the selected instrument (ParamId::SelectedInstrument) reaches pads, strip, name line, preset rows
// and effect panel, the highlighted next and previous buttons, a skin without the preset rows,
// the effect messages, and the creator this library registers.

#include "editor/views/studio/ZRKStudioView.h"

#include "editor/instrument/assign/ZRKParamAssignComp.h"
#include "editor/instrument/kinds/ZRKInstrumentPart.h"
#include "editor/instrument/layers/ZRKLayerPart.h"
#include "editor/instrument/physical/ZRKPhysicalPart.h"
#include "editor/instrument/strip/ZRKAnalogPart.h"
#include "editor/views/effects/FxAddress.h"
#include "editor/views/effects/ZRKFxEditWindow.h"
#include "editor/views/panels/ViewPanels.h"
#include "editor/views/studio/ZRKInstrumentEditView.h"
#include "editor/views/studio/ZRKMiniDrumView.h"

#include "../../browser/tests/ViewsTestSupport.h"
#include "../../effects/tests/EffectsTestSupport.h"
#include "LogCapture.h"

#include "editor/testing/SkinText.h"
#include "editor/testing/PendingMessages.h"
#include "interface/ParameterIds.h"
#include "model/FxSlotCatalogue.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "model/preset/ZRKPresetManager.h"
#include "ui/skin/Colour.h"
#include "ui/skin/UIBuilder.h"
#include "ui/testing/MouseDriver.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/ButtonControlled.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

namespace Morvane::Kelto {
namespace {

using JuceMorvaneLib::AColour;
using JuceMorvaneLib::Button;

// Distinct flat colours for the plain and the selected arrows, so a painted pixel tells which
// image a button holds.
const juce::Colour kPlainOn = juce::Colour(0xFF103050);
const juce::Colour kPlainOff = juce::Colour(0xFF204060);
const juce::Colour kSelectedOn = juce::Colour(0xFFC08020);
const juce::Colour kSelectedOff = juce::Colour(0xFFD09030);

// Adds the studio skin, the arrow pictures and a filter manager to the effects fixture. The views
// made here hold pointers to these members, and as locals of a test they go before the fixture
// does.
class StudioViewTest : public Morvane::Testing::EffectsFixture
{
protected:
    // The skins and pictures must be in the resources folder before Make, because building the
    // view reads them. A test that wants another skin overwrites studio.xml first.
    StudioViewTest()
    {
        m_resources.Write("Resources/GUI/studio.xml", Morvane::Testing::ReadShippedSkin("studio.xml"));
        m_resources.Write("Resources/GUI/FX/Bypass.xml", Morvane::Testing::ReadShippedSkin("FX/Bypass.xml"));
        m_resources.Write("Resources/GUI/FX/Chorus.xml", Morvane::Testing::ReadShippedSkin("FX/Chorus.xml"));
        for (const auto& [side, dummy] : { std::pair { "Left", 0 }, { "Right", 0 } })
        {
            const std::string folder = "Resources/GUI/Images/studio/";
            m_resources.WritePng(folder + "Studio" + side + "On.png", 16, 16, kPlainOn);
            m_resources.WritePng(folder + "Studio" + side + "Off.png", 16, 16, kPlainOff);
            m_resources.WritePng(folder + "StudioSelected" + side + "On.png", 16, 16, kSelectedOn);
            m_resources.WritePng(folder + "StudioSelected" + side + "Off.png", 16, 16, kSelectedOff);
        }
        m_filters.InitWithPreset(nullptr, &m_catalogue, 1, &m_project);
    }
    // The preset and the size are set before the skin is built. With build false the view stays as
    // it is before its first OnSkinRebuilt, with no builder.
    std::unique_ptr<ZRKStudioView> Make(bool build = true)
    {
        auto studio = std::make_unique<ZRKStudioView>(m_gui, &m_filters, &m_chunks, &m_generator);
        studio->SetPreset(&m_project);
        studio->setBounds(0, 0, 878, 649);
        if (build)
            studio->OnSkinRebuilt();
        studio->setVisible(true);
        return studio;
    }
    // Stores the instrument as a fraction of 15, so 5 becomes 5 / 15. Views that exist already
    // follow within the call, so no pending messages have to be delivered afterwards.
    void Select(int instrument)
    {
        m_gui.SetParameterValue(ParamId::SelectedInstrument, static_cast<float>(instrument) / 15.0f, TQGuiInterface::kRefresh);
    }
    // Counts from 1 like the skin, so instrument 2 has arrow 3. Call it only on a built view,
    // since the builder is used unchecked. The result is null when the component is missing or is
    // not a Button.
    static Button* Arrow(ZRKStudioView& studio, const char* side, int n)
    {
        return dynamic_cast<Button*>(
            studio.GetHelper().GetBuilder()->GetComponent(std::string("PresetMultiLoader_Button_") + side + std::to_string(n)));
    }
    // Puts an effect straight into the chunk record, as a loaded project would have it. The track
    // and slot must resolve to an address, because it is dereferenced without a check. A failed
    // assertion here leaves only this helper, and the calling test runs on.
    void SetSlotKind(int track, int slot, std::uint8_t kind, bool bypassed)
    {
        const auto address = ResolveFxAddress(track, slot);
        std::int16_t* record = FindFxRecord(m_chunks, *address);
        ASSERT_NE(record, nullptr);
        // The kind is a single byte at an odd offset, so it is copied as a byte and not through
        // the record's 16-bit words.
        std::memcpy(reinterpret_cast<std::uint8_t*>(record) + 23, &kind, 1);
        record[kFxBypassWord] = bypassed ? 1 : 0;
        // The type parameter counts from kind 22, so kind 24 is stored as 2. It is set along with
        // the record so that both name the same effect.
        m_gui.SetStored(address->typeParameterId, static_cast<float>(kind - 22));
    }

    // A product catalogue over the fixture's empty library.
    ZRKPresetManager m_catalogue { MorvaneFindFolder::GetInstance() };
    ZRKPresetFilterManager m_filters;
    ZRKPresetChunkManager m_chunks { nullptr };
};

TEST_F(StudioViewTest, PadsPartsAndPanelsGoIntoTheirPlaceholders)
{
    auto studio = Make();
    auto* builder = studio->GetHelper().GetBuilder();
    ASSERT_NE(builder, nullptr) << "studio.xml built";
    EXPECT_EQ(studio->getWidth(), 878);
    // Placeholders count from 1 and pads from 0: instrument9 holds pad 8, the first on the right
    // side.
    for (int n : { 1, 9, 16 })
    {
        juce::Component* holder = builder->GetComponent("instrument" + std::to_string(n));
        ASSERT_NE(holder, nullptr) << n;
        EXPECT_EQ(studio->GetPad(n - 1).getParentComponent(), holder) << n;
        EXPECT_EQ(studio->GetPad(n - 1).getBounds(), holder->getLocalBounds()) << n;
    }
    EXPECT_EQ(studio->GetStrip().getParentComponent(), builder->GetComponent("Analog_panel"));
    EXPECT_EQ(studio->GetKindArea().getParentComponent(), builder->GetComponent("Engine_panel"));
    EXPECT_EQ(studio->GetFxPanel().getParentComponent(), builder->GetComponent("Effect_panel"));
    EXPECT_EQ(studio->GetEditView().getParentComponent(), builder->GetComponent("instrument_edit_view"));
    ASSERT_EQ(studio->GetPresetSingles().size(), 16u);
    for (auto* single : studio->GetPresetSingles())
        EXPECT_NE(single, nullptr);
    // The loader row lies over the page without taking the pads' clicks.
    auto* loader = builder->GetComponent("PresetMultiLoader");
    ASSERT_NE(loader, nullptr);
    // In JUCE the last child lies in front and is offered a click first. This proves that the
    // loader really covers the pads, so the click below must pass through it.
    EXPECT_EQ(loader->getParentComponent()->getIndexOfChildComponent(loader),
              loader->getParentComponent()->getNumChildComponents() - 1);
    Morvane::Testing::MouseDriver mouse(*studio);
    auto& pad = studio->GetPad(5);
    // Ten pixels from the right edge keeps the click off the icon, which sits on the left for pad
    // 5. An icon click would play the pad and write no selection.
    mouse.Click(studio->getLocalPoint(&pad, juce::Point<int>(pad.getWidth() - 10, 8)));
    ASSERT_NE(m_gui.LastWrite(ParamId::SelectedInstrument), nullptr) << "a click on pad 6 reaches it";
    EXPECT_FLOAT_EQ(m_gui.LastWrite(ParamId::SelectedInstrument)->value, 5.0f / 15.0f);

    // A rebuild moves every child into the new tree.
    studio->OnSkinRebuilt();
    // The rebuild makes a new tree, so the builder is fetched again before its components are
    // compared.
    builder = studio->GetHelper().GetBuilder();
    EXPECT_EQ(studio->GetPad(0).getParentComponent(), builder->GetComponent("instrument1"));
    EXPECT_EQ(studio->GetStrip().getParentComponent(), builder->GetComponent("Analog_panel"));
    // The preset rows belong to the skin and not to the view, so the list has to point at the new
    // tree's components after a rebuild.
    EXPECT_EQ(studio->GetPresetSingles()[3], builder->GetComponent("PresetMultiLoader_Preset_Single4"));
}

TEST_F(StudioViewTest, TheSelectedInstrumentReachesEveryPartAndItsPresetRow)
{
    auto studio = Make();
    const juce::Colour blue = AColour::GetInstance()->GetColour("kelto-blue");
    const juce::Colour grey = AColour::GetInstance()->GetColour("kelto-darkgrey");
    // The value times 15 is rounded, not cut: 0.5 gives 7.5 and so instrument 8. The ends of the
    // range give 15 and 0.
    const std::pair<float, int> cases[] = { { 1.0f, 15 }, { 0.5f, 8 }, { 0.0f, 0 }, { 4.0f / 15.0f, 4 } };
    for (const auto& [value, instrument] : cases)
    {
        m_gui.SetParameterValue(ParamId::SelectedInstrument, value, TQGuiInterface::kRefresh);
        EXPECT_EQ(studio->GetSelectedInstrument(), instrument) << value;
        EXPECT_EQ(studio->GetStrip().GetShownInstrument(), instrument) << value;
        EXPECT_EQ(studio->GetFxPanel().GetTrack(), instrument) << value;
        // Going through all sixteen also proves that the pad and row of the previous case were set
        // back.
        for (int k = 0; k < 16; ++k)
        {
            EXPECT_EQ(studio->GetPad(k).IsSelected(), k == instrument) << value << " pad " << k;
            EXPECT_EQ(studio->GetPresetSingles()[static_cast<std::size_t>(k)]->GetTextColour(),
                      k == instrument ? blue : grey)
                << value << " row " << k;
        }
    }
}

TEST_F(StudioViewTest, TheKindAreaFollowsTheInstrumentsKindAndTheSelectedLayer)
{
    // A type of 3 makes instrument 4 a sample instrument, and 1 makes instrument 5 a modular one.
    // Both are stored before the view exists, so it reads them when the instrument is selected.
    m_gui.SetStored(ParamId::PadType1 + 4, 3.0f);
    m_gui.SetStored(ParamId::PadType1 + 5, 1.0f);
    auto studio = Make();
    ZRKInstrumentPart& area = studio->GetKindArea();
    Select(4);
    EXPECT_EQ(area.GetInstrument(), 4);
    EXPECT_EQ(area.GetKind(), ZRKInstrumentPart::kSample);
    EXPECT_TRUE(area.GetLayerMode().isVisible());
    // The sample slot is a plain index and not a fraction: 2.0 selects layer 2.
    m_gui.SetParameterValue(ParamId::CurrentSampleSlot, 2.0f, TQGuiInterface::kRefresh);
    EXPECT_EQ(area.GetSelectedLayer(), 2);
    EXPECT_TRUE(area.GetLayerEditor(2).isVisible());
    EXPECT_FALSE(area.GetLayerEditor(0).isVisible());

    Select(5);
    EXPECT_EQ(area.GetKind(), ZRKInstrumentPart::kModular);
    EXPECT_FALSE(area.GetLayerMode().isVisible());
    // A slot change arriving while a modular instrument is shown must not bring a layer editor
    // into view.
    m_gui.SetParameterValue(ParamId::CurrentSampleSlot, 4.0f, TQGuiInterface::kRefresh);
    for (int layer = 0; layer < ZRKInstrumentPart::kLayers; ++layer)
        EXPECT_FALSE(area.GetLayerEditor(layer).isVisible()) << "a modular instrument shows no layer " << layer;
}

TEST_F(StudioViewTest, SwitchingInstrumentsMovesTheHighlightedArrows)
{
    // Selected before the view exists, so the first highlight comes from the build and not from a
    // change of the parameter.
    Select(2);
    auto studio = Make();
    ASSERT_NE(Arrow(*studio, "next", 3), nullptr);
    EXPECT_EQ(studio->GetHighlightedNext(), Arrow(*studio, "next", 3));
    Select(5);
    for (const char* side : { "next", "previous" })
    {
        // Instrument 2 was selected and 5 is now, which makes arrows 3 and 6. The old pair must
        // get back its plain pictures and white hover colour, or two arrows per side would look
        // selected.
        Button* old = Arrow(*studio, side, 3);
        Button* now = Arrow(*studio, side, 6);
        EXPECT_EQ(old->GetImageSlot(Button::kOff).image.getPixelAt(8, 8), kPlainOff) << side;
        EXPECT_EQ(old->GetImageSlot(Button::kOn).image.getPixelAt(8, 8), kPlainOn) << side;
        EXPECT_EQ(old->GetHoverColour(), juce::Colours::white.withAlpha(std::uint8_t { 127 })) << side;
        EXPECT_EQ(now->GetImageSlot(Button::kOff).image.getPixelAt(8, 8), kSelectedOff) << side;
        EXPECT_EQ(now->GetImageSlot(Button::kOn).image.getPixelAt(8, 8), kSelectedOn) << side;
        // A hover shows the selected image too: the hover slot followed the plain one.
        EXPECT_EQ(now->GetImageSlot(Button::kHoverOff).image.getPixelAt(8, 8), kSelectedOff) << side;
        EXPECT_EQ(now->GetHoverColour(), juce::Colours::black.withAlpha(std::uint8_t { 127 })) << side;
    }
    EXPECT_EQ(studio->GetHighlightedPrevious(), Arrow(*studio, "previous", 6));

    // A rebuild forgets the old tree's buttons and highlights the new tree's.
    studio->OnSkinRebuilt();
    // The selection did not change, so the rebuild itself has to set the highlight, or the new
    // tree would show only plain arrows.
    EXPECT_EQ(studio->GetHighlightedNext(), Arrow(*studio, "next", 6));
    EXPECT_EQ(Arrow(*studio, "next", 6)->GetImageSlot(Button::kOff).image.getPixelAt(8, 8), kSelectedOff);
}

TEST_F(StudioViewTest, BeforeTheFirstBuildAndWithoutPresetRowsNothingIsTouched)
{
    // With no tree there are no arrows to recolour, so the selection must leave the highlights
    // null. The strip is a part of the view itself and follows even so.
    Select(3);
    auto unbuilt = Make(false);
    unbuilt->SetPreset(&m_project);
    EXPECT_EQ(unbuilt->GetHighlightedNext(), nullptr);
    EXPECT_EQ(unbuilt->GetHighlightedPrevious(), nullptr);
    EXPECT_TRUE(unbuilt->GetPresetSingles().empty());
    EXPECT_EQ(unbuilt->GetStrip().GetShownInstrument(), 3);

    // A skin with the placeholders but no loader rows: sixteen empty rows, nothing recoloured.
    m_resources.Write("Resources/GUI/studio.xml",
                      R"(<rootnode><components title="studio" x="0" y="0" w="600" h="400">)"
                      R"(<smartcomponent title="instrument1" x="0" y="0" w="100" h="60"/>)"
                      R"(<smartcomponent title="Analog_panel" x="100" y="0" w="420" h="140"/>)"
                      R"(</components></rootnode>)");
    // The unbuilt view is still alive here, so the next Select reaches both views.
    auto bare = Make();
    ASSERT_NE(bare->GetHelper().GetBuilder(), nullptr);
    // Missing rows stay in the list as null, which keeps each index equal to its instrument. Code
    // that uses a row has to check it first.
    ASSERT_EQ(bare->GetPresetSingles().size(), 16u);
    for (auto* single : bare->GetPresetSingles())
        EXPECT_EQ(single, nullptr);
    Select(7);
    EXPECT_EQ(bare->GetHighlightedNext(), nullptr);
    EXPECT_EQ(bare->GetStrip().GetShownInstrument(), 7);
    // Pad 1 belongs into instrument2, which this skin lacks, so the pad has no parent while the
    // view goes on working.
    EXPECT_EQ(bare->GetPad(1).getParentComponent(), nullptr) << "no placeholder: left out";
    EXPECT_EQ(bare->GetFxPanel().getParentComponent(), nullptr);
}

TEST_F(StudioViewTest, EffectMessagesFollowTheEffectAddresses)
{
    auto studio = Make();
    Morvane::Testing::RecordingGuiMessages bypasses(m_gui, ToInt(Morvane::GuiMessageKind::EffectParameter));
    struct Case
    {
        int track, slot, parameter;
        float value;
        std::optional<std::vector<std::int32_t>> sent;
    };
    // The integers sent are an owner, its record, the parameter and the value. An instrument's
    // owner is its track plus one, so track 3 gives 4, while the tracks from 16 up belong to owner
    // 0. Only parameter 7, the bypass, sends this message, and an address without a slot, such as
    // 17 with 1, sends none.
    const Case cases[] = {
        { 3, 1, 7, 1.0f, std::vector<std::int32_t> { 4, 1, 7, 1 } },
        { 16, 0, 7, 1.0f, std::vector<std::int32_t> { 0, 2, 7, 1 } },
        // Return 2 is the project's record 3, never return 1's slot.
        { 17, 0, 7, 1.0f, std::vector<std::int32_t> { 0, 3, 7, 1 } },
        { 17, 1, 7, 1.0f, std::nullopt },
        { 18, 1, 7, 0.0f, std::vector<std::int32_t> { 0, 1, 7, 0 } },
        { 20, 0, 7, 1.0f, std::vector<std::int32_t> { 0, 0, 7, 1 } },
        { 3, 0, 6, 1.0f, std::nullopt },
    };
    for (const Case& c : cases)
    {
        // Emptied for each case, so the count below covers this call alone.
        bypasses.received.clear();
        studio->OnFxParameterChanged(c.track, c.slot, c.parameter, c.value);
        if (c.sent)
        {
            ASSERT_EQ(bypasses.received.size(), 1u) << c.track << "," << c.slot;
            EXPECT_EQ(bypasses.received[0], *c.sent) << c.track << "," << c.slot;
        }
        else
            EXPECT_TRUE(bypasses.received.empty()) << c.track << "," << c.slot << " parameter " << c.parameter;
    }
    bypasses.received.clear();
    // Takes the value first and then track and slot. It must send what parameter 7 sends for the
    // same address: track 18, slot 1 is record 1 of owner 0.
    studio->SetFxBypass(1.0f, 18, 1);
    ASSERT_EQ(bypasses.received.size(), 1u);
    EXPECT_EQ(bypasses.received[0], (std::vector<std::int32_t> { 0, 1, 7, 1 }));

    Morvane::Testing::RecordingGuiMessages kinds(m_gui, ToInt(Morvane::GuiMessageKind::EffectSlot));
    // Unlike the bypass, which arrives within the call, a chosen type is queued and arrives once
    // the pending messages are delivered.
    studio->OnFxTypeChosen(18, 0, 30);
    EXPECT_TRUE(kinds.received.empty()) << "queued";
    Morvane::Testing::DeliverPendingMessages();
    ASSERT_EQ(kinds.received.size(), 1u);
}

TEST_F(StudioViewTest, EffectSlotsAreReadFromTheirRecordsAndTheReturnsShowTogether)
{
    SetSlotKind(2, 1, 24, false);
    // A bypassed effect keeps its kind, so its name can still be read while IsFxActive is false.
    SetSlotKind(17, 0, 24, true);
    auto studio = Make();
    EXPECT_EQ(studio->GetFxName(2, 1), GetFxShortName(24));
    EXPECT_TRUE(studio->IsFxActive(2, 1));
    EXPECT_EQ(studio->GetFxType(2, 1), 24);
    EXPECT_FALSE(studio->IsFxActive(17, 0)) << "bypassed";
    EXPECT_EQ(studio->GetFxName(17, 0), GetFxShortName(24));
    EXPECT_EQ(studio->GetFxType(17, 1), kEmptyFxType) << "names no slot";

    for (int track : { 16, 17 })
    {
        // Moving to track 2 first makes the next check meaningful: without it, the panel could
        // still show 16 from the round before. Tracks 16 and 17 share one page, which is known by
        // 16.
        studio->SelectTrack(2);
        studio->SelectTrack(track);
        EXPECT_EQ(studio->GetFxPanel().GetTrack(), 16) << track;
    }
    // A track number this high does not stay as it is: the panel shows the master track.
    studio->SelectTrack(25);
    EXPECT_EQ(studio->GetFxPanel().GetTrack(), kFxMasterTrack);
}

TEST_F(StudioViewTest, TheStudioSlotMakesTheStudioView)
{
    // The creators have to be registered before CreateContentPanel is asked for the studio slot.
    RegisterViewPanels();
    ContentPanelContext context { m_gui };
    context.chunks = &m_chunks;
    context.filterManager = &m_filters;
    auto panel = CreateContentPanel(ContentSlot::Studio, context);
    // The pointer is only borrowed, and panel keeps the ownership. The cast gives null if the slot
    // made another kind of view.
    auto* studio = dynamic_cast<ZRKStudioView*>(panel.get());
    ASSERT_NE(studio, nullptr);
    panel->OnSkinRebuilt();
    EXPECT_NE(studio->GetHelper().GetBuilder(), nullptr);
    EXPECT_EQ(studio->GetStrip().getParentComponent(), studio->GetHelper().GetBuilder()->GetComponent("Analog_panel"));
}

// The strip's children go where the studio skin says: an edited value moves its child, a
// removed key keeps the shipped value with a message, and the committed skin lacks nothing.
TEST_F(StudioViewTest, TheStripsChildrenFollowTheStudioSkinsPlaces)
{
    {
        // The block ends this capture and this view before the skin is changed, so the second
        // capture holds only messages from the edited skin.
        Morvane::Testing::LogCapture log({ "gui" }, kLogWarning);
        auto studio = Make();
        EXPECT_EQ(studio->GetStrip().GetMute().getBounds(), juce::Rectangle<int>(27, 38, 21, 22));
        for (const std::string& line : log.Lines())
            EXPECT_EQ(line.find("Places"), std::string::npos) << line;
    }
    std::string skin = Morvane::Testing::ReadShippedSkin("studio.xml");
    Morvane::Testing::ReplaceInSkin(skin, R"x(<place key="mute" x="27")x", R"x(<place key="mute" x="29")x");
    // Skin keys count from 1, so macro6 is knob 5. The removed entry has the numbers the knob is
    // expected to keep, 359, 83, 50 and 49.
    Morvane::Testing::ReplaceInSkin(skin, R"x(<place key="macro6" x="359" y="83" w="50" h="49"/>)x", "");
    m_resources.Write("Resources/GUI/studio.xml", skin);
    // The capture starts before Make because the missing place is reported while the view is being
    // made.
    Morvane::Testing::LogCapture log({ "gui" }, kLogWarning);
    auto studio = Make();
    EXPECT_EQ(studio->GetStrip().GetMute().getBounds(), juce::Rectangle<int>(29, 38, 21, 22));
    EXPECT_EQ(studio->GetStrip().GetMacroKnob(5).getBounds(), juce::Rectangle<int>(359, 83, 50, 49));
    EXPECT_NE(log.LineWith("has no place macro6: the shipped one is used"), "");
}

// The pads' icons and backgrounds and the instrument line's children come from the studio skin
// too: an edited value moves a child or changes a picture, a removed key keeps the shipped one.
TEST_F(StudioViewTest, ThePadsAndTheInstrumentLineFollowTheStudioSkinsPlaces)
{
    using R = juce::Rectangle<int>;
    {
        auto studio = Make();
        // The places are formulas over the pad's width PW and height PH. The first icon's y is
        // PH-55 and gives 5, so the pad is 60 high. The last one's x is PW-48 and gives 60, so the
        // pad is 108 wide.
        EXPECT_EQ(studio->GetPad(0).GetIcon().getBounds(), R(7, 5, 41, 41));
        EXPECT_EQ(studio->GetPad(15).GetIcon().getBounds(), R(60, 12, 41, 41));
        EXPECT_EQ(studio->GetEditView().GetNameLabel().getBounds(), R(0, 0, 220, 15));
        EXPECT_EQ(studio->GetEditView().GetDrumBox().getBounds(), R(256, 0, 92, 15));
    }
    std::string skin = Morvane::Testing::ReadShippedSkin("studio.xml");
    // iconPAD is one entry for several pads, so this edit moves pads 0 and 6 alike. Pad 7 has its
    // own key and stays at x 7.
    Morvane::Testing::ReplaceInSkin(skin, R"x(<place key="iconPAD" x="7" y="PH-55")x", R"x(<place key="iconPAD" x="5" y="PH-55")x");
    // With a pad of 108 by 60 the new formulas give 108 - 50 = 58 and 60 - 45 = 15.
    Morvane::Testing::ReplaceInSkin(skin, R"x(<place key="icon16" x="PW-48" y="PH-48")x", R"x(<place key="icon16" x="PW-50" y="PH-45")x");
    Morvane::Testing::ReplaceInSkin(skin, R"x(<image key="selected16" path="Resources/GUI/Images/studio/BottomRightChannelSelected.png"/>)x",
                                    R"x(<image key="selected16" path="Resources/GUI/Images/studio/RightSelected.png"/>)x");
    Morvane::Testing::ReplaceInSkin(skin, R"x(<place key="name" x="0" y="0" w="220")x", R"x(<place key="name" x="4" y="0" w="200")x");
    Morvane::Testing::ReplaceInSkin(skin, R"x(<place key="drum" x="256" y="0" w="92" h="15"/>)x", "");
    // The text holds a closing bracket followed by a quote, which would end a plain raw string too
    // early, so these strings carry the delimiter x.
    Morvane::Testing::ReplaceInSkin(skin, R"x(<place key="layerLAYER" x="129+18*(LAYER-1)")x", R"x(<place key="layerLAYER" x="130+20*(LAYER-1)")x");
    Morvane::Testing::ReplaceInSkin(skin, R"x(<place key="layer-mode" x="349" y="60")x", R"x(<place key="layer-mode" x="340" y="62")x");
    Morvane::Testing::ReplaceInSkin(skin, R"x(<place key="second-valueVALUE" x="61*(VALUE-4)" y="89")x",
                                    R"x(<place key="second-valueVALUE" x="62*(VALUE-4)" y="90")x");
    m_resources.Write("Resources/GUI/studio.xml", skin);
    Morvane::Testing::LogCapture log({ "gui" }, kLogWarning);
    auto studio = Make();
    EXPECT_EQ(studio->GetPad(0).GetIcon().getBounds(), R(5, 5, 41, 41));
    EXPECT_EQ(studio->GetPad(6).GetIcon().getBounds(), R(5, 5, 41, 41));
    EXPECT_EQ(studio->GetPad(7).GetIcon().getBounds(), R(7, 12, 41, 41)) << "a key of its own";
    EXPECT_EQ(studio->GetPad(15).GetIcon().getBounds(), R(58, 15, 41, 41));
    // The edited picture is the selected one, so pad 15 must be selected before its background can
    // show it. Pad 14 then still has its normal picture.
    Select(15);
    EXPECT_EQ(studio->GetPad(15).GetBackground().path, "Resources/GUI/Images/studio/RightSelected.png");
    EXPECT_EQ(studio->GetPad(14).GetBackground().path, "Resources/GUI/Images/studio/7Right.png");
    EXPECT_EQ(studio->GetEditView().GetNameLabel().getBounds(), R(4, 0, 200, 15));
    EXPECT_EQ(studio->GetEditView().GetDrumBox().getBounds(), R(256, 0, 92, 15));
    EXPECT_NE(log.LineWith("has no place drum: the shipped one is used"), "");
    // Button 2 is LAYER 3 in the skin, so x is 130 + 20 * 2 = 170.
    EXPECT_EQ(studio->GetKindArea().GetLayerButton(2).getPosition(), juce::Point<int>(170, 1));
    EXPECT_EQ(studio->GetKindArea().GetLayerMode().getBounds(), R(340, 62, 56, 15));
    // Slider 5 is VALUE 6, so x is 62 * (6 - 4) = 124 and y is the new 90. Slider 2 is not placed
    // by the edited key and keeps its shipped place.
    EXPECT_EQ(studio->GetKindArea().GetPhysicalPart().GetValueSlider(1, 5).getBounds(), R(124, 90, 60, 13));
    EXPECT_EQ(studio->GetKindArea().GetPhysicalPart().GetValueSlider(1, 2).getBounds(), R(122, 76, 60, 13));
}

} // namespace
} // namespace Morvane::Kelto
