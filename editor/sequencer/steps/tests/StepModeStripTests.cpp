/*
 * Tests the mode strip from both ends: clicks must write the right parameter value, and reported
 * values must light the right buttons. Lit() reads all four lights as one vector, so a button
 * wrongly left on fails a test as surely as one left dark. The fake interface stands between the
 * two, recording writes and passing values back to the strip.
 */
#include "editor/sequencer/steps/StepModeStrip.h"

#include "editor/shell/look/ZRKFonts.h"
#include "editor/testing/FakeGuiInterface.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/WidgetScopes.h"
#include "ui/widgets/Button.h"

#include <gtest/gtest.h>

#include <vector>

namespace Morvane::Kelto {
namespace {

using Strip = ZRKKeltoLESequencerStepButtons;

class StepModeStripTest : public ::testing::Test
{
protected:
    StepModeStripTest()
    {
        // Both pictures have to exist before the strip is made, because its constructor loads
        // them.
        m_resources.WritePng(Strip::kStepOff, 50, 20, juce::Colours::darkgrey);
        m_resources.WritePng(Strip::kStepOn, 50, 20, juce::Colours::orange);
        m_strip = std::make_unique<Strip>(m_gui);
        // Four places of 53 make 212; the last button starts at 159 and, 50 wide, ends at 209.
        m_strip->setBounds(0, 0, 212, 20);
        m_strip->setVisible(true);
    }

    // seq, bank, patt, tune: the order of the table the modes are known by.
    std::vector<int> Lit() const
    {
        std::vector<int> lit;
        for (Strip::Mode mode : { Strip::kSeq, Strip::kBank, Strip::kPatt, Strip::kTune })
            lit.push_back(m_strip->GetButton(mode).GetButtonState());
        return lit;
    }

    Morvane::Testing::ScopedSkinSingletons m_skin;
    Morvane::Testing::ScopedResourcesFolder m_resources;
    Morvane::Testing::FakeGuiInterface m_gui;
    // Declared last and so destroyed first: the strip's destructor still calls the interface to
    // remove its listener.
    std::unique_ptr<Strip> m_strip;
};

TEST_F(StepModeStripTest, StartsInSequencerModeWithTheButtonsInARow)
{
    EXPECT_EQ(m_strip->getName(), "ZRKKeltoLESequencerStepButtons");
    EXPECT_EQ(Lit(), (std::vector<int> { 1, 0, 0, 0 }));
    EXPECT_EQ(m_strip->GetButton(Strip::kBank).getPosition(), juce::Point<int>(0, 0));
    EXPECT_EQ(m_strip->GetButton(Strip::kPatt).getPosition(), juce::Point<int>(53, 0));
    EXPECT_EQ(m_strip->GetButton(Strip::kSeq).getPosition(), juce::Point<int>(106, 0));
    EXPECT_EQ(m_strip->GetButton(Strip::kTune).getPosition(), juce::Point<int>(159, 0));
    EXPECT_EQ(m_strip->GetButton(Strip::kPatt).GetText(), "Patt.");
    EXPECT_EQ(m_strip->GetButton(Strip::kPatt).GetFont(), ZRKFonts::GetInstance()->GetSecondFont());
}

TEST_F(StepModeStripTest, AClickWritesTheModeAndTheEchoLightsItsButton)
{
    Morvane::Testing::MouseDriver mouse(*m_strip);
    struct Case
    {
        Strip::Mode button;
        float mode;
        std::vector<int> lit;
    };
    // The values skip 3, which is Song and has no button, so Tune writes 4. The rows run on
    // without a reset, each starting from the lights of the one before.
    const std::vector<Case> cases {
        { Strip::kBank, 1.0f, { 0, 1, 0, 0 } },
        { Strip::kPatt, 2.0f, { 0, 0, 1, 0 } },
        { Strip::kTune, 4.0f, { 0, 0, 0, 1 } },
        { Strip::kSeq, 0.0f, { 1, 0, 0, 0 } },
        { Strip::kSeq, 0.0f, { 1, 0, 0, 0 } }, // a click on the lit one keeps it lit
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        m_gui.ClearWrites();
        mouse.Click(m_strip->GetButton(c.button).getBounds().getCentre());
        // Exactly one write for each click, including the last row, where the mode is already the
        // current one.
        ASSERT_EQ(m_gui.Writes().size(), 1u);
        EXPECT_EQ(m_gui.Writes()[0].id, 3898);
        EXPECT_EQ(m_gui.Writes()[0].value, c.mode);
        EXPECT_EQ(m_gui.Writes()[0].flags, 15);
        // The echo comes through the message loop; without this run the lights would still show
        // the previous mode.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        EXPECT_EQ(Lit(), c.lit);
    }
}

TEST_F(StepModeStripTest, SongModeLightsAllFourAndOtherValuesChangeNothing)
{
    m_gui.PostParameterValue(Kelto::ParamId{3898}, 3.0f, true);
    EXPECT_EQ(Lit(), (std::vector<int> { 1, 1, 1, 1 }));
    // Leaving Song has to put out the three other lights as well as keep Pattern's.
    m_gui.PostParameterValue(Kelto::ParamId{3898}, 2.0f, true);
    EXPECT_EQ(Lit(), (std::vector<int> { 0, 0, 1, 0 }));
    // Values on both sides of the range 0 to 4: 5 is the first above Tune, -1 lies below
    // Sequencer. Pattern stays lit from the value before.
    for (float value : { 5.0f, -1.0f, 12.0f })
    {
        m_gui.PostParameterValue(Kelto::ParamId{3898}, value, true);
        EXPECT_EQ(Lit(), (std::vector<int> { 0, 0, 1, 0 }));
    }
}

} // namespace
} // namespace Morvane::Kelto
