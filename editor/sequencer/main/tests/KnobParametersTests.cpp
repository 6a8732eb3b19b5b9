// The user-assigned knobs: the assignment menu, what a choice binds through the section's echo,
// the editions' blocks, and the knob names.

#include "editor/sequencer/main/InstrumentSelectSection.h"
#include "editor/sequencer/main/KnobParameters.h"

#include "MainFixture.h"

#include "editor/shell/widgets/Knob.h"
#include "model/FxSlotCatalogue.h"
#include "ui/skin/Drawable.h"
#include "ui/testing/Painting.h"

namespace Morvane::Kelto {
namespace {

// Checks how a knob of the instrument section gets bound to a parameter. A choice in a block's
// menu is written as a base value to that knob's selection, and the binding is then read from the
// encoder once messages are delivered. The selection of knob k for instrument i is parameter 770 +
// 16 x k + i; the bound parameter is the base plus i, or plus 12 x i for an effect parameter.
// Values a section starts from are stored before it is built, and later ones need a refresh. The
// last two tests exercise the name button and the popup list on their own.
class KnobParametersTest : public Morvane::Testing::MainFixture
{
protected:
    // A section of the edition (its knob blocks hear the selections' echoes).
    std::unique_ptr<ZRKInstrumentSelectSection> Section(int edition) { return MakeSelectSection(edition); }

    // Usable with edition 0: the cast is to a reference, so a section of the other edition throws
    // std::bad_cast. The column is a place in the shown bank, not an instrument number; column 3
    // is instrument 11 when the bank is 1.
    ZRKKnobParameterMonoComp& Block(ZRKInstrumentSelectSection& section, int column)
    {
        return dynamic_cast<ZRKKeltoKnobParameterComp&>(section.GetKnobParameters()).GetBlock(column);
    }

    void Choose(ZRKKnobParameterMonoComp& block, int knob, int item)
    {
        // The answer has to be in place before RunAssignmentMenu opens the menu it is meant for.
        m_menus.AnswerMenu(item);
        block.RunAssignmentMenu(knob);
        // The encoder is bound by the echo of the write, so a check made before this delivery
        // could still see the old binding.
        Deliver();
    }
};

TEST_F(KnobParametersTest, AChoiceWritesTheSelectionAndTheEchoBindsTheKnob)
{
    const auto section = Section(0);
    auto& block = Block(*section, 3);
    ASSERT_EQ(block.GetInstrument(), 3);

    Choose(block, 1, 9); // "Aux1"
    // Knob 1 of instrument 3 has its selection at 770 + 16 x 1 + 3 = 789. The value written is the
    // bare base, without the instrument added.
    EXPECT_EQ(WritesOf(789), std::vector<float> { 73.0f });
    auto& encoder = block.GetEncoder(1);
    // The instrument is added when the encoder is bound: 73 + 3 = 76.
    EXPECT_EQ(encoder.GetParameterId(), 76);
    EXPECT_EQ(encoder.GetMotionParameterId(), 3262);
    // 0.3f widened to double differs from the double 0.3 by far more than EXPECT_DOUBLE_EQ
    // tolerates, hence the cast of the float.
    EXPECT_DOUBLE_EQ(encoder.GetExponent(), static_cast<double>(0.3f));

    struct Case
    {
        int item;
        // The value the selection must receive, before the instrument is added.
        int base;
        // The base moved to instrument 3: 143 + 3 = 146, but 527 + 12 x 3 = 563, as effect
        // parameters lie twelve apart from one instrument to the next.
        int parameter;
        // Given for each row because the distance from the parameter is not constant: 3294 - 146 =
        // 3148, while 3358 - 306 = 3052.
        int motion;
    };
    // Instrument 3: assignable 1 and 5, volume, the second effect's parameter 0.
    for (const Case c : { Case { 1, 143, 146, 3294 }, Case { 5, 303, 306, 3358 }, Case { 12, 39, 42, 3230 },
                          Case { 201, 527, 563, 3651 } })
    {
        SCOPED_TRACE(c.item);
        // Knob 0 is reused for each row, and WritesOf would otherwise return the earlier rows'
        // values too.
        m_gui.ClearWrites();
        Choose(block, 0, c.item);
        EXPECT_EQ(WritesOf(770 + 3), std::vector<float> { static_cast<float>(c.base) });
        EXPECT_EQ(block.GetEncoder(0).GetParameterId(), c.parameter);
        EXPECT_EQ(block.GetEncoder(0).GetMotionParameterId(), c.motion);
    }
}

TEST_F(KnobParametersTest, AParameterAlreadyOnAnotherKnobLeavesIt)
{
    const auto section = Section(0);
    auto& block = Block(*section, 0);
    Choose(block, 2, 7); // knob 2: Cutoff
    ASSERT_EQ(block.GetEncoder(2).GetParameterId(), 191);
    m_gui.ClearWrites();
    Choose(block, 0, 7); // knob 0: Cutoff too
    EXPECT_EQ(WritesOf(770), std::vector<float> { 191.0f });
    // Knob 2's selection is 770 + 16 x 2 = 802. The -1 for no parameter must be written as well as
    // shown, or the stored selection would still claim Cutoff.
    EXPECT_EQ(WritesOf(802), std::vector<float> { -1.0f });
    EXPECT_EQ(block.GetEncoder(2).GetParameterId(), -1);
    EXPECT_EQ(block.GetEncoder(2).GetMotionParameterId(), -1);
    EXPECT_EQ(block.GetNameButton(2).GetText(), "--");
    EXPECT_EQ(block.GetEncoder(0).GetParameterId(), 191);
}

TEST_F(KnobParametersTest, TheMenuTicksTheChoiceAndOffersTheEffectsAutomatableParameters)
{
    // An effect type with a parameter that cannot be automated.
    int type = -1;
    int fixed = -1;
    // The break below leaves just the parameter loop; the test of type here ends the outer one, so
    // the first match is kept.
    for (int t = 23; t < 200 && type < 0; ++t)
    {
        const int count = GetFxParameterCount(t, true);
        for (int j = 0; j < count; ++j)
            if (!IsFxParameterAutomatable(t, j))
            {
                type = t;
                fixed = j;
                break;
            }
    }
    ASSERT_GE(type, 0);
    const auto section = Section(0);
    auto& block = Block(*section, 2);
    // The slot holds the type less 22, so type 23 is stored as 1 and 0 is left for an empty slot.
    m_gui.SetStored(ParamId{838 + 2}, static_cast<float>(type - 22));
    m_gui.SetStored(ParamId{854 + 2}, 0.0f); // the empty slot: no "FX 2"
    // The base that item 9 writes, stored directly, so the tick must come from the selection and
    // not from an earlier choice.
    m_gui.SetStored(ParamId{770 + 16 + 2}, 73.0f);
    // The offset is 12 x 2, for instrument 2 of this block.
    m_gui.SetName(ParamId{346 + 24}, "Dry/Wet");
    m_menus.AnswerMenu(0);
    block.RunAssignmentMenu(1);
    ASSERT_EQ(m_menus.Menus().size(), 1u);
    const auto& items = m_menus.Menus()[0].items;
    std::vector<int> ids;
    for (const auto& item : items)
    {
        ids.push_back(item.id);
        EXPECT_EQ(item.ticked, item.id == 9) << item.id;
    }
    const auto first = std::find(ids.begin(), ids.end(), 112);
    ASSERT_NE(first, ids.end());
    EXPECT_EQ(first - ids.begin(), 12); // right after the twelve fixed items
    EXPECT_EQ(items[12].text, "Dry/Wet");
    // The first effect's items are numbered 101 plus the parameter index, so item 112 is index 11
    // and the fixed parameter's number must be absent.
    EXPECT_EQ(std::find(ids.begin(), ids.end(), 101 + fixed), ids.end());
    EXPECT_EQ(std::count_if(ids.begin(), ids.end(), [](int id) { return id >= 200; }), 0);
    // Dismissed: nothing written, the name button no longer marked open.
    EXPECT_TRUE(WritesOf(770 + 16 + 2).empty());
    EXPECT_FALSE(block.GetNameButton(1).IsMenuOpen());
}

TEST_F(KnobParametersTest, TheFullEditionAssignsOnlyInstrumentsOfTheShownBank)
{
    m_gui.SetStored(MainWindow::kBank, 1.0f);
    const auto section = Section(0);
    auto& comp = section->GetKnobParameters();
    // Bank 1 starts at instrument 8, so column 3 shows 8 + 3 = 11.
    EXPECT_EQ(Block(*section, 3).GetInstrument(), 11);
    comp.AssignKnob(3, 0, 191);
    // Instrument 3 is in the hidden bank. Matching by column alone would bind 191 + 3 = 194 here.
    EXPECT_NE(Block(*section, 3).GetEncoder(0).GetParameterId(), 194);
    comp.AssignKnob(11, 0, 191);
    EXPECT_EQ(Block(*section, 3).GetEncoder(0).GetParameterId(), 202);
    // Indices of no instrument change nothing.
    for (const int wrong : { -1, 16, 99 })
        comp.AssignKnob(wrong, 0, 39);
    EXPECT_EQ(Block(*section, 3).GetEncoder(0).GetParameterId(), 202);
    // The second effect's parameter 0 of instrument 13: ParamId::Instrument1Effect2Param1 + 12 x 13,
    // motion ParamId::Instrument1Effect2Param1Motion + 12 x 13.
    comp.AssignKnob(13, 1, 527);
    // Instrument 13 sits in column 13 - 8 = 5, and 527 + 12 x 13 = 683.
    EXPECT_EQ(Block(*section, 5).GetEncoder(1).GetParameterId(), 683);
    EXPECT_EQ(Block(*section, 5).GetEncoder(1).GetMotionParameterId(), 3771);
}

TEST_F(KnobParametersTest, InstrumentFivesSecondEffectParameterBindsTwelveAStep)
{
    const auto section = Section(0);
    auto& block = Block(*section, 5);
    block.AssignKnob(0, 527);
    // 527 + 12 x 5 = 587; a step of one per instrument would give 532.
    EXPECT_EQ(block.GetEncoder(0).GetParameterId(), 587);
    EXPECT_EQ(block.GetEncoder(0).GetMotionParameterId(), 3675);
    // A selection read back binds the same way.
    m_gui.SetStored(ParamId{770 + 5}, 527.0f);
    block.Refresh();
    EXPECT_EQ(block.GetEncoder(0).GetParameterId(), 587);
}

TEST_F(KnobParametersTest, TheKeltoLEBlockShowsTheControllersKnobBankOnItsFirstTwoKnobs)
{
    m_gui.SetStored(MainWindow::kSelectedInstrument, 6 * MainWindow::kInstrumentStep);
    m_gui.SetStored(ParamId{770 + 32 + 6}, 287.0f);
    const auto section = Section(1);
    auto& comp = dynamic_cast<ZRKKeltoLEKnobParameterComp&>(section->GetKnobParameters());
    auto& block = comp.GetBlock();
    EXPECT_EQ(block.GetInstrument(), 6);
    // Stored before 3903 is refreshed, so that the value is there when the block reacts to the
    // switch.
    m_gui.SetStored(ParamId{3917}, 5.0f);
    m_gui.SetParameterValue(ParamId{3903}, 1.0f, TQGuiInterface::kRefresh);
    EXPECT_EQ(block.GetEncoder(0).GetParameterId(), 39 + 6);
    EXPECT_EQ(block.GetEncoder(1).GetParameterId(), 57 + 6);
    // The third knob is outside the bank and keeps its stored assignment, 287.
    EXPECT_EQ(block.GetEncoder(2).GetParameterId(), 287 + 6);
    // The switch off: the assignments again.
    m_gui.SetStored(ParamId{770 + 6}, 207.0f);
    m_gui.SetParameterValue(ParamId{3903}, 0.0f, TQGuiInterface::kRefresh);
    EXPECT_EQ(block.GetEncoder(0).GetParameterId(), 207 + 6);
    // The block follows the selected instrument.
    m_gui.SetParameterValue(MainWindow::kSelectedInstrument, 9 * MainWindow::kInstrumentStep, TQGuiInterface::kRefresh);
    EXPECT_EQ(block.GetInstrument(), 9);
}

// The names a kit gives its assignable parameters, and the default ones, show whole beside the
// arrow (no ellipsis, no tooltip needed); a name longer than the button ends in an ellipsis and
// the whole name is the tooltip.
TEST_F(KnobParametersTest, AssignedNamesShowWholeAndALongerOneHasItsWholeNameAsTooltip)
{
    for (const char* name : { "Parameter 1", "Parameter 6", "Pitch", "Attack", "Decay", "Freq Shift", "Shift Rate",
                              "Shift Range", "Resonance", "Cutoff", "Volume", "Panning", "--" })
    {
        SCOPED_TRACE(name);
        ZRKParameterNameButton button(0, 0, name, &m_gui);
        button.SetText(name);
        EXPECT_TRUE(JuceMorvaneLib::ShowsWhole(ZRKParameterNameButton::NameFont(), name,
                                               static_cast<float>(button.NameRoom())));
        EXPECT_TRUE(button.getTooltip().isEmpty());
        // Drawn inside the button, the arrow included.
        const juce::Image image = Morvane::Testing::PaintComponent(button, 1.0f, juce::Colours::transparentBlack);
        EXPECT_GT(Morvane::Testing::CountPixels(image, image.getBounds(),
                                                [](juce::Colour c) { return c.getAlpha() > 0; }),
                  0);
    }
    const juce::String longName = "Resonance of the second filter";
    ZRKParameterNameButton button(0, 0, longName, &m_gui);
    button.SetText(longName.toStdString());
    EXPECT_EQ(button.getTooltip(), longName);
}

TEST_F(KnobParametersTest, ThePopupHelperPaintsEightRowsAroundTheSelectedItem)
{
    ZRKPopupHelper popup;
    std::vector<ZRKPopupHelper::Item> items;
    for (int id = 1; id <= 12; ++id)
        items.push_back({ id, "Item " + juce::String(id), {} });
    popup.SetItems(items);
    struct Case
    {
        int selected;
        int first;
    };
    // The list starts two rows above the selected item, held between 0 and 5. Item 6 has index 5
    // and gives 3; item 9 has index 8, and 6 is held to 5. An id that is not in the list gives 0.
    for (const Case c : { Case { 1, 0 }, Case { 5, 2 }, Case { 6, 3 }, Case { 9, 5 }, Case { 12, 5 }, Case { 99, 0 } })
    {
        popup.SetSelectedId(c.selected);
        EXPECT_EQ(popup.FirstRow(), c.first) << c.selected;
    }
    popup.setSize(85, 8 * ZRKPopupHelper::kRowHeight);
    const auto image = Morvane::Testing::PaintComponent(popup);
    EXPECT_GT(Morvane::Testing::CountPixels(image, image.getBounds(), [](juce::Colour c) { return c.getAlpha() > 0; }), 0);
}

} // namespace
} // namespace Morvane::Kelto
