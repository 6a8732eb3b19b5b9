// The knob assignment rows and windows over a real program: what a choice writes into the
// stored table and the window parameters, what the choosers offer, the range conversions, the
// pitch flag, and what a short table or a vanished cable does.

#include "editor/instrument/assign/KnobAssignmentTable.h"
#include "editor/instrument/assign/ZRKParameterAssignPanel.h"
#include "editor/instrument/assign/ZRKParameterAssignSlide.h"

#include "support/InstrumentViewsFixture.h"

#include "editor/testing/PendingMessages.h"

#include "interface/ModuleKind.h"
#include "model/ParameterMaps.h"
#include "ui/skin/Colour.h"
#include "ui/testing/Painting.h"
#include "ui/widgets/Slider.h"

#include <juce_events/juce_events.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <string>

namespace Morvane::Kelto {
namespace {

using namespace KnobAssign;

class KnobAssignmentTest : public Testing::InstrumentViewsFixture
{
protected:
    std::unique_ptr<ZRKParameterAssignSlide> Row(int knob, int destination,
                                                 JuceMorvaneLib::DeclarativeUI::IParameterControllerGenerator* controllers = nullptr)
    {
        auto row = std::make_unique<ZRKParameterAssignSlide>(&m_gui, m_chunks.get(), controllers, kInstrument, knob,
                                                             destination);
        row->setBounds(9, 24, 452, 18);
        return row;
    }

    static void Pick(juce::ComboBox& box, int id) { box.setSelectedId(id, juce::sendNotificationSync); }

    static juce::StringArray Items(juce::ComboBox& box)
    {
        juce::StringArray items;
        for (int i = 0; i < box.getNumItems(); ++i)
            items.add(box.getItemText(i));
        return items;
    }


    int EnvelopeCableId() { return CableItemId(Testing::kEnvelopeSlot, 0, Testing::kFilterSlot, m_filterModulation); }
};

TEST_F(KnobAssignmentTest, ChoosingACableWritesTheEntryAndTheTargetAndNoneClearsIt)
{
    auto row = Row(1, 3); // knob 2, destination 3: entry 7, at byte 218
    Table()[3] = 99;
    Pick(row->GetModuleBox(), Testing::kEnvelopeSlot + 1);
    Pick(row->GetParamBox(), EnvelopeCableId());

    EXPECT_EQ(EntryWord(7, 0), 2);
    EXPECT_EQ(EntryWord(7, 1), kInstrument + 1);
    EXPECT_EQ(EntryWord(7, 3), 6); // the Envelope
    EXPECT_EQ(EntryWord(7, 7), -16256);
    EXPECT_EQ(EntryWord(7, 8), 16256);
    EXPECT_EQ(EntryWord(7, 10), 4); // the Filter
    EXPECT_EQ(EntryWord(7, 13), m_filterModulation);
    EXPECT_EQ(Table()[3], 0);
    const int index = ConnectionIndex(Testing::kEnvelopeSlot, 0, Testing::kFilterSlot, m_filterModulation);
    ASSERT_NE(LastWrite(Morvane::Kelto::ParamId{5315}), nullptr);
    EXPECT_EQ(LastWrite(Morvane::Kelto::ParamId{5315})->value, 5227.0f + index);
    EXPECT_EQ(LastWrite(Morvane::Kelto::ParamId{5315})->flags, 1);
    EXPECT_EQ(row->GetMinSlider().getValue(), 0.0);
    EXPECT_EQ(row->GetMaxSlider().getValue(), 1.0);

    Pick(row->GetModuleBox(), kNoneId);
    for (int w = 0; w < 15; ++w)
        EXPECT_EQ(EntryWord(7, w), w == 8 ? 16256 : 0) << w;
    EXPECT_EQ(LastWrite(Morvane::Kelto::ParamId{5315})->value, -1.0f);
    EXPECT_FALSE(row->GetMinSlider().isEnabled());
}

TEST_F(KnobAssignmentTest, NumberViewsShowCableRangesOverMinusOneToOne)
{
    auto row = Row(1, 3, &m_controllers);
    ASSERT_NE(row->GetMinText(), nullptr);
    EXPECT_EQ(row->GetMinText()->GetMapping().GetMin(), 0.0f);
    Pick(row->GetModuleBox(), Testing::kEnvelopeSlot + 1);
    Pick(row->GetParamBox(), EnvelopeCableId());
    EXPECT_EQ(row->GetMinText()->GetMapping().GetMin(), -1.0f);
    EXPECT_EQ(row->GetMaxText()->GetMapping().GetMax(), 1.0f);
    EXPECT_EQ(row->GetMinText()->GetParamIdAtIndex(0), 5333 + 7);
    EXPECT_EQ(row->GetMaxText()->getBounds(), juce::Rectangle<int>(417, 3, 35, 12));
    EXPECT_EQ(row->GetMinSlider().getBounds(), juce::Rectangle<int>(257, 3, 60, 14));
}

TEST_F(KnobAssignmentTest, ChoosersOfferWhatEachModuleKindTakes)
{
    auto row = Row(0, 0);
    // Every placed module but none of the sample oscillator or server kinds, by instance name.
    const juce::StringArray modules = Items(row->GetModuleBox());
    EXPECT_EQ(modules[0], "None");
    EXPECT_TRUE(modules.contains("Filter 1"));
    EXPECT_TRUE(modules.contains("Sampler"));
    EXPECT_EQ(row->GetModuleBox().getItemId(modules.indexOf("Filter 1")), Testing::kFilterSlot + 1);

    Pick(row->GetModuleBox(), Testing::kFilterSlot + 1);
    juce::ComboBox& param = row->GetParamBox();
    EXPECT_EQ(param.getItemText(param.indexOfItemId(7)), "Cutoff");
    EXPECT_EQ(param.getItemText(param.indexOfItemId(8)), "Resonance");
    const int envelope = param.indexOfItemId(EnvelopeCableId());
    ASSERT_GE(envelope, 0);
    EXPECT_TRUE(param.getItemText(envelope).contains(" input from Envelope 1 "));
    // The audio cable into the filter carries no amount a knob scales; the one out of it
    // neither.
    EXPECT_EQ(param.getNumItems(), 4);

    struct Case
    {
        int slot;
        bool parameters;
        juce::String cable; // the cable text all items other than "None" hold
    };
    for (const Case& c : { Case { Testing::kOutputSlot, false, " input from " },
                           Case { Testing::kKeyboardSlot, false, " output to " } })
    {
        SCOPED_TRACE(c.slot);
        Pick(row->GetModuleBox(), c.slot + 1);
        ASSERT_GT(param.getNumItems(), 1);
        for (int i = 1; i < param.getNumItems(); ++i)
            EXPECT_TRUE(param.getItemText(i).contains(c.cable)) << param.getItemText(i);
        EXPECT_TRUE(IsCableItem(param.getItemId(1)));
        EXPECT_TRUE(param.isEnabled());
    }

    // No assignable parameter and no cable: the chooser is off.
    Pick(row->GetModuleBox(), Testing::kRexSlot + 1);
    EXPECT_FALSE(param.isEnabled());
}

TEST_F(KnobAssignmentTest, TakenTargetsAreGreyedAndSampleGroupsAreListed)
{
    // Another destination holds the filter's cutoff, a third the envelope cable.
    m_gui.SetStored(Morvane::Kelto::ParamId{5308 + 5}, static_cast<float>(GetModuleParameterIndex(Testing::kFilterSlot, 7)));
    const int index = ConnectionIndex(Testing::kEnvelopeSlot, 0, Testing::kFilterSlot, m_filterModulation);
    m_gui.SetStored(Morvane::Kelto::ParamId{5308 + 9}, 5227.0f + index);
    m_gui.SetStored(Morvane::Kelto::ParamId{5308 + 10}, 5227.0f + 80.0f); // beyond the connections: ignored

    int words = 0;
    std::int16_t* group = Program().GetRecord(1145 + 2, &words);
    ASSERT_NE(group, nullptr);
    group[1] = static_cast<std::int16_t>(group[1] | 0x8000); // in use

    auto row = Row(1, 0);
    const int groupItem = row->GetModuleBox().indexOfItemId(1146 + 2);
    ASSERT_GE(groupItem, 0);
    EXPECT_EQ(row->GetModuleBox().getItemText(groupItem), "SampleGroup 2");

    Pick(row->GetModuleBox(), Testing::kFilterSlot + 1);
    juce::ComboBox& param = row->GetParamBox();
    EXPECT_FALSE(param.isItemEnabled(7));
    EXPECT_TRUE(param.isItemEnabled(8));
    EXPECT_FALSE(param.isItemEnabled(EnvelopeCableId()));
}

TEST_F(KnobAssignmentTest, RangesConvertBetweenStoredWordsAndSliders)
{
    struct Case
    {
        bool cable;
        int stored;
        double slider;
    };
    for (const Case& c : { Case { true, -16256, 0.0 }, Case { true, 16256, 32512.0 / 32513.0 }, Case { true, 0, 16256.0 / 32513.0 },
                           Case { false, 0, 0.0 }, Case { false, 16256, 1.0 }, Case { false, 8128, 0.5 } })
    {
        SCOPED_TRACE(c.stored);
        EXPECT_DOUBLE_EQ(c.cable ? CableToSlider(c.stored) : ModuleToSlider(c.stored), c.slider);
    }
    EXPECT_EQ(SliderToCable(1.0), 16256);
    EXPECT_EQ(SliderToCable(0.5), 0);
    EXPECT_EQ(SliderToCable(0.0), -16256);
    EXPECT_EQ(SliderToModule(0.5), 8128);
    EXPECT_EQ(SliderToModule(0.25), 4064);
    // Values from outside are held to the range.
    EXPECT_EQ(SliderToModule(std::nan("")), 0);
    EXPECT_EQ(SliderToCable(7.0), 16256);
}

TEST_F(KnobAssignmentTest, MovingARangeSliderWritesItsParameterAndTheWordFollowsAtOnce)
{
    auto row = Row(1, 2); // entry 6
    Pick(row->GetModuleBox(), Testing::kFilterSlot + 1);
    Pick(row->GetParamBox(), 7);
    EXPECT_EQ(EntryWord(6, 5), 7);
    EXPECT_EQ(EntryWord(6, 8), 16256);
    m_gui.ClearWrites();

    row->GetMinSlider().setValue(0.25, juce::sendNotificationSync);
    ASSERT_NE(LastWrite(Morvane::Kelto::ParamId{5333 + 6}), nullptr);
    EXPECT_EQ(LastWrite(Morvane::Kelto::ParamId{5333 + 6})->flags, 17);
    EXPECT_EQ(EntryWord(6, 7), 4064);
    row->GetMaxSlider().setValue(0.5, juce::sendNotificationSync);
    EXPECT_EQ(EntryWord(6, 8), 8128);

    // Showing the entry again keeps the words as they are.
    m_gui.ClearWrites();
    Table()[4 + 15 * 6 + 7] = 1001; // not a slider step
    row->LoadAssignment(kInstrument, 1, 2);
    EXPECT_EQ(EntryWord(6, 7), 1001);
    EXPECT_NEAR(LastWrite(Morvane::Kelto::ParamId{5333 + 6})->value, 1001.0f / 16256.0f, 1e-6);
}

TEST_F(KnobAssignmentTest, SampleParametersOfTheSampleOscillatorKeepAFixedHiddenRange)
{
    ASSERT_EQ(Program().AddModule(41, 9, 10, 10), 0);
    auto row = Row(0, 1);
    // The module list leaves the sample oscillator out; its entry is made by a stored table.
    std::int16_t* e = Table() + 4 + 15 * 1;
    e[1] = kInstrument + 1;
    e[2] = 0;
    e[3] = 75;
    e[4] = 0;
    row->SelectTarget(13, false);
    EXPECT_EQ(e[0], 1);
    EXPECT_EQ(e[7], 0);
    EXPECT_EQ(e[8], 5);
    EXPECT_FALSE(row->GetMinSlider().isVisible());
    row->LoadAssignment(kInstrument, 0, 1);
    EXPECT_FALSE(row->GetMaxSlider().isVisible());
}

TEST_F(KnobAssignmentTest, PitchFlagOfKnobOneFollowsItsDestinations)
{
    auto first = Row(0, 0);
    auto second = Row(0, 1);
    auto third = Row(0, 2);
    const int pitchId = 3179 + kInstrument;

    Pick(first->GetModuleBox(), Testing::kOscillatorSlot + 1);
    Pick(first->GetParamBox(), 10);
    EXPECT_EQ(LastWrite(Morvane::Kelto::ParamId{pitchId})->value, 1.0f);
    // The sample pitch first, the coarse tuning beside it: destination 0 decides.
    Pick(first->GetModuleBox(), Testing::kSamplerSlot + 1);
    Pick(first->GetParamBox(), 5);
    Pick(second->GetModuleBox(), Testing::kOscillatorSlot + 1);
    Pick(second->GetParamBox(), 10);
    EXPECT_EQ(LastWrite(Morvane::Kelto::ParamId{pitchId})->value, 2.0f);
    EXPECT_EQ(LastWrite(Morvane::Kelto::ParamId{pitchId})->flags, 1);
    Pick(third->GetModuleBox(), Testing::kEnvelopeSlot + 1);
    Pick(third->GetParamBox(), 8);
    EXPECT_EQ(LastWrite(Morvane::Kelto::ParamId{pitchId})->value, 0.0f);

    // Other knobs leave the flag alone.
    m_gui.ClearWrites();
    auto other = Row(3, 0);
    Pick(other->GetModuleBox(), Testing::kSamplerSlot + 1);
    Pick(other->GetParamBox(), 5);
    EXPECT_EQ(LastWrite(Morvane::Kelto::ParamId{pitchId}), nullptr);
}

TEST_F(KnobAssignmentTest, AShortTableReadsEmptyAndTakesNoChoice)
{
    Table()[2] = 363; // one word short of a whole table
    Table()[4] = 2;   // a cable entry, if it were read
    auto row = Row(0, 0);
    EXPECT_EQ(row->GetModuleBox().getSelectedId(), 0);
    EXPECT_EQ(row->GetParamBox().getNumItems(), 0);
    m_gui.ClearWrites();
    Pick(row->GetModuleBox(), Testing::kFilterSlot + 1);
    Pick(row->GetParamBox(), 7);
    row->SelectTarget(EnvelopeCableId() & ~kCableMark, true);
    EXPECT_TRUE(m_gui.Writes().empty());
    EXPECT_EQ(Table()[4], 2);
    EXPECT_EQ(Table()[4 + 5], 0);
}

TEST_F(KnobAssignmentTest, ACableTheProgramDoesNotHoldTargetsNothing)
{
    auto row = Row(0, 3);
    // Envelope output 0 into the filter's cutoff input exists; into the Output's does not.
    row->SelectTarget(CableItemId(Testing::kEnvelopeSlot, 0, Testing::kOutputSlot, m_outputModulation) & ~kCableMark,
                      true);
    ASSERT_NE(LastWrite(Morvane::Kelto::ParamId{5308 + 3}), nullptr);
    EXPECT_EQ(LastWrite(Morvane::Kelto::ParamId{5308 + 3})->value, -1.0f);
}

TEST_F(KnobAssignmentTest, ACableRemovedElsewhereEmptiesItsRowAfterTheNotice)
{
    auto cable = Row(2, 0);
    auto parameter = Row(2, 1);
    Pick(cable->GetModuleBox(), Testing::kEnvelopeSlot + 1);
    Pick(cable->GetParamBox(), EnvelopeCableId());
    Pick(parameter->GetModuleBox(), Testing::kFilterSlot + 1);
    Pick(parameter->GetParamBox(), 8);
    parameter->GetMinSlider().setValue(0.5, juce::sendNotificationSync);
    ASSERT_EQ(EntryWord(9, 7), 8128);

    ASSERT_GE(Program().RemoveConnection(Testing::kEnvelopeSlot, 0, Testing::kFilterSlot, m_filterModulation), 0);
    m_gui.SendGuiMessage(ToInt(Morvane::GuiMessageKind::ConnectionsChanged), std::make_unique<TQGuiMessage>(), true);
    Morvane::Testing::DeliverPendingMessages();

    EXPECT_EQ(cable->GetParamBox().getSelectedId(), kNoneId);
    EXPECT_EQ(EntryWord(8, 0), 0);
    EXPECT_EQ(LastWrite(Morvane::Kelto::ParamId{5308 + 8})->value, -1.0f);
    // The other row keeps its target and its range.
    EXPECT_EQ(parameter->GetParamBox().getSelectedId(), 8);
    EXPECT_EQ(EntryWord(9, 7), 8128);
}

TEST_F(KnobAssignmentTest, WindowNamesPlacesAndHidesItsRowsAndChoosesTheUnit)
{
    m_gui.SetStored(Morvane::Kelto::ParamId{1638 + 6 * kInstrument + 2}, 1.0f);
    ZRKParameterAssignPanel panel(&m_gui, m_chunks.get(), nullptr, kInstrument, 2);
    EXPECT_EQ(panel.getName(), "Assign Instrument 5 Parameter 3");
    EXPECT_EQ(panel.getBounds(), juce::Rectangle<int>(0, 0, 500, 200));
    EXPECT_TRUE(panel.GetUnitButton(1).getToggleState());
    for (int d = 0; d < 4; ++d)
        EXPECT_EQ(panel.GetRow(d).getBounds(), juce::Rectangle<int>(9, 24 + 19 * d, 452, 18));

    m_gui.SetStored(Morvane::Kelto::ParamId{3102 + kInstrument}, 2.0f);
    panel.SetInstrument(kInstrument, 2);
    for (int d = 0; d < 4; ++d)
        EXPECT_FALSE(panel.GetRow(d).isVisible());
    EXPECT_EQ(panel.GetBackground().path, "Resources/GUI/Images/modular/Macro3Group.png");
    m_gui.SetStored(Morvane::Kelto::ParamId{3102 + kInstrument}, 1.0f);
    panel.SetInstrument(kInstrument, 2);
    EXPECT_TRUE(panel.GetRow(3).isVisible());

    // The unit is written for the selected instrument (7 here).
    m_gui.SetStored(Morvane::Kelto::ParamId{3122}, 7.0f / 15.0f);
    panel.GetUnitButton(3).setToggleState(true, juce::sendNotificationSync);
    ASSERT_NE(LastWrite(Morvane::Kelto::ParamId{1638 + 6 * 7 + 2}), nullptr);
    EXPECT_EQ(LastWrite(Morvane::Kelto::ParamId{1638 + 6 * 7 + 2})->value, 3.0f);
    EXPECT_EQ(LastWrite(Morvane::Kelto::ParamId{1638 + 6 * 7 + 2})->flags, 1);
}

// What the parameter chooser offers for every kind: "name:word" in menu order.
TEST(KnobAssignmentItems, EveryKindOffersTheParametersOfItsRowAndNoOtherKindOffersAny)
{
    using K = ModuleKind;
    const std::map<ModuleKind, std::string> expected = {
        {K::Oscillator, "Coarse:10 Fine:9 Width:8"},
        {K::Filter, "Cutoff:7 Resonance:8"},
        {K::Envelope, "Delay:17 Attack:8 Decay Time:9 Decay Level:11 Release:10 Predecay Time:14 Predecay Level:13 "
                      "Attack Slope:12 Decay Slope:19 Release Slope:16"},
        {K::Lfo, "Rate:8 Width:10 Delay:13 Fade In:14"},
        {K::MiniMixer, "Gain 1:7 Gain 2:8 Gain 3:9 Gain 4:10 Gain 5:11"},
        {K::RingMod, "Depth:7 Rate:13"},
        {K::BodShift, "Shift Amount:10 Mixture:11"},
        {K::CVModulator, "Gain:7 AM Offset:9 DC Offset:8"},
        {K::StereoFilter, "Cutoff:7 Resonance:8"},
        {K::SampleOscillator, "Pitch:7 Sample Param1:13 Sample Param2:14"},
        {K::KarplusStrong, "Damping:7 Frequency:9 Noise:8"},
        {K::SpringMass, "Global Damping:11 Global Mass:9 Global Stiffness:10"},
        {K::SampleZoneGroup, "Matrix X:1 Matrix Y:2"},
        {K::SamplePlayer, "Pitch:5"},
    };
    const auto offered = [](int kind) {
        std::string text;
        for (const ParameterItem& item : GetParameterItems(kind))
            text += (text.empty() ? "" : " ") + std::string(item.name) + ":" + std::to_string(item.word);
        return text;
    };
    for (int kind = 0; kind <= ToInt(ModuleKind::RexPlayer); ++kind)
    {
        const auto row = expected.find(static_cast<ModuleKind>(kind));
        EXPECT_EQ(offered(kind), row != expected.end() ? row->second : "") << "kind " << kind;
    }
    for (int kind : {-1, ToInt(ModuleKind::RexPlayer) + 1, 256, INT_MIN, INT_MAX})
        EXPECT_EQ(offered(kind), "") << "kind " << kind;
}

} // namespace
} // namespace Morvane::Kelto

namespace Morvane::Kelto {
namespace {

TEST_F(KnobAssignmentTest, AWindowPaintsItsBackgroundAndRangeBars)
{
    m_resources.WritePng("Resources/GUI/Images/modular/Macro2Group.png", 500, 200, juce::Colour(0xFF303030));
    ZRKParameterAssignPanel panel(&m_gui, m_chunks.get(), &m_controllers, kInstrument, 1);
    panel.setVisible(true);
    panel.SetInstrument(kInstrument, 1);
    ZRKParameterAssignSlide& row = panel.GetRow(0);
    Pick(row.GetModuleBox(), Testing::kFilterSlot + 1);
    Pick(row.GetParamBox(), 7);
    row.GetMaxSlider().setValue(0.5, juce::sendNotificationSync);

    const juce::Image image = Morvane::Testing::PaintComponent(panel);
    EXPECT_TRUE(Morvane::Testing::IsNear(image.getPixelAt(480, 190), juce::Colour(0xFF303030)));
    // The maximum's bar (at 9 + 357 = 366 in the window, row 0 at y 24 + 3): blue over its
    // left half only.
    const juce::Colour blue = JuceMorvaneLib::AColour::GetInstance()->GetColour("kelto-blue");
    const auto isBlue = [blue](juce::Colour c) { return Morvane::Testing::IsNear(c, blue, 24); };
    EXPECT_GT(Morvane::Testing::CountPixels(image, { 368, 29, 26, 10 }, isBlue), 100);
    EXPECT_EQ(Morvane::Testing::CountPixels(image, { 398, 29, 26, 10 }, isBlue), 0);
    if (const char* out = std::getenv("KELTO_SAVE_PICTURES"))
    {
        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream(image, png);
        juce::File(juce::String(out)).getChildFile("assign_window.png").replaceWithData(png.getData(), png.getDataSize());
    }
}

} // namespace
} // namespace Morvane::Kelto
