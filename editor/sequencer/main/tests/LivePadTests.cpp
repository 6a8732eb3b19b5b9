// The live pad as a user plays it: what the pad writes in each mode, how the effect buttons
// select, advance and latch, the type choice while a button is held, the record that moves a
// mode's family, and the trail's fading.

#include "editor/sequencer/main/LivePad.h"

#include "MainFixture.h"

#include "ui/testing/MouseDriver.h"
#include "ui/testing/Painting.h"

#include <cstring>

namespace Morvane::Kelto {
namespace {

using Morvane::Testing::MouseDriver;

// Drives the live pad with mouse presses, button clicks and parameter values, and reads the result
// from the parameter writes, the section's state, the record bytes and painted pixels. The
// selected mode decides what a pad position writes, while a held effect button turns the same
// position into a choice of effect type. Button clicks take effect once messages are delivered, so
// Deliver comes before the state is read. Stored values are set by hand where a click depends on
// them. A record, when given, is the test's own vector, which the section reads and writes in
// place.
constexpr ParamId kButtonMode = ParamId::PerformanceValue1;

// The full edition with a live-pad record of our own (none: no record).
class RecordedLivePad : public ZRKKeltoLivePadSection
{
public:
    RecordedLivePad(TQGuiInterface* gui, std::vector<std::uint8_t>* record)
        : ZRKKeltoLivePadSection(gui, nullptr, nullptr, nullptr), m_record(record)
    {
    }
    // Hands out a pointer into the test's vector, so what the section writes can be checked there;
    // the vector must outlive the section and keep its size. While the base constructor runs this
    // override is not yet in effect, so the record can only be reached after construction.
    RecordBytes GetRecordBytes() const override
    {
        if (m_record == nullptr)
            return {};
        return { m_record->data(), static_cast<int>(m_record->size()) };
    }

private:
    std::vector<std::uint8_t>* m_record;
};

class LivePadTest : public Morvane::Testing::MainFixture
{
protected:
    // -1 means that no button is held. It has to be stored before a section is made, since 0 would
    // be button 0.
    LivePadTest() { m_gui.SetStored(ParamId::HeldEffectButton, -1.0f); }

    std::unique_ptr<ZRKLivePadSection> Make(int edition, std::vector<std::uint8_t>* record = nullptr)
    {
        // Stored first so that the section finds its own edition when it is constructed. The
        // record is used by edition 0 alone.
        m_gui.SetStored(MainWindow::kEditionParameter, static_cast<float>(edition));
        std::unique_ptr<ZRKLivePadSection> section;
        if (edition == 0)
            section = std::make_unique<RecordedLivePad>(&m_gui, record);
        else
            section = std::make_unique<ZRKKeltoLELivePadSection>(&m_gui, nullptr, nullptr, nullptr);
        section->setBounds(0, 0, edition == 0 ? 287 : 366, edition == 0 ? 115 : 155);
        section->setVisible(true);
        return section;
    }

    // A point of the pad at normalised x, y, in the section's coordinates.
    static juce::Point<int> PadPoint(ZRKLivePadSection& s, float x, float y)
    {
        const auto& pad = s.GetPad();
        // Rounded to whole pixels, which is why values read back from a position are compared with
        // a tolerance. An x or y above 1 gives a point outside the pad.
        return pad.getPosition() + juce::Point<int>(juce::roundToInt(x * static_cast<float>(pad.getWidth())),
                                                    juce::roundToInt(y * static_cast<float>(pad.getHeight())));
    }

    void Select(ZRKLivePadSection& s, int button)
    {
        m_gui.SetStored(ParamId::PerformanceMode, static_cast<float>(button));
        // Makes the section take up the mode just stored, without a button click and its side
        // effects.
        s.SetPreset(nullptr);
    }
};

TEST_F(LivePadTest, TheSlicersRowsReadLeftToRightAsItsStepSizes)
{
    const auto section = Make(0);
    Select(*section, 1);
    ASSERT_EQ(section->GetMode(), 1);
    MouseDriver mouse(*section);
    std::vector<float> sizes;
    // The lower row comes first. The x values are the centres of three equal columns, so rounding
    // to a pixel cannot move a click into the next cell.
    for (const float y : { 0.75f, 0.25f })
        for (const float x : { 1.0f / 6, 0.5f, 5.0f / 6 })
        {
            m_gui.ClearWrites();
            mouse.Click(PadPoint(*section, x, y));
            sizes.push_back(m_gui.LastWrite(ParamId::SlicerSize)->value);
        }
    // The lower row falls from 1.0 to 0.6 and the upper one rises from 0.0 to 0.4, so the six
    // cells cover the sizes in steps of 0.2.
    const std::vector<float> expected { 1.0f, 0.8f, 0.6f, 0.0f, 0.2f, 0.4f };
    ASSERT_EQ(sizes.size(), expected.size());
    for (std::size_t k = 0; k < sizes.size(); ++k)
        EXPECT_NEAR(sizes[k], expected[k], 1e-6) << k;
    // The slicer is on while touched and off at the release (Touch).
    EXPECT_EQ(m_gui.LastWrite(ParamId::SlicerBypass)->value, 1.0f);
}

TEST_F(LivePadTest, TheRollerTakesOnlyItsFourRatesAndTheInstrumentPairsByVariant)
{
    const auto section = Make(0);
    Select(*section, 2);
    MouseDriver mouse(*section);
    std::vector<float> rates;
    // One position in each quarter of the width: 0.3 lies in the second, giving rate 2, and 0.8 in
    // the fourth, giving 8.
    for (const float x : { 0.0f, 0.3f, 0.6f, 0.8f })
    {
        m_gui.ClearWrites();
        mouse.Click(PadPoint(*section, x, 0.5f));
        ASSERT_NE(m_gui.LastWrite(ParamId::Roller), nullptr) << x;
        rates.push_back(m_gui.LastWrite(ParamId::Roller)->value);
    }
    // Released past the right edge: x is 1.
    mouse.Down(PadPoint(*section, 0.5f, 0.5f));
    mouse.DragTo(PadPoint(*section, 1.2f, 0.5f));
    mouse.Up(PadPoint(*section, 1.2f, 0.5f));
    // A drag past the edge is held at 1, which must still count as the fourth quarter and not as a
    // fifth.
    EXPECT_EQ(section->GetPad().GetX(), 1.0f);
    rates.push_back(m_gui.LastWrite(ParamId::Roller)->value);
    EXPECT_EQ(rates, (std::vector<float> { 1, 2, 4, 8, 8 }));

    // Variant 3 (n = 3): pan and volume of the selected instrument, the volume upside down.
    m_gui.SetStored(MainWindow::kSelectedInstrument, 4.0f / 15.0f);
    // 4/15 stands for instrument 4, hence the + 4 on the parameters below.
    m_gui.SetParameterValue(MainWindow::kSelectedInstrument, 4.0f / 15.0f, TQGuiInterface::kRefresh);
    m_gui.SetStored(ParamId::RollerEffect, 1.0f);
    m_gui.ClearWrites();
    mouse.Click(PadPoint(*section, 0.25f, 0.75f));
    EXPECT_NEAR(m_gui.LastWrite(ParamId::MixerInstTrack1Pan1 + 4)->value, 0.25f, 0.01f);
    // Y grows downwards and the volume upwards: 1 - 0.75 = 0.25.
    EXPECT_NEAR(m_gui.LastWrite(ParamId::MixerInstTrack1Volume1 + 4)->value, 0.25f, 0.01f);
    EXPECT_TRUE(WritesOf(ParamId::Roller).empty());
}

TEST_F(LivePadTest, ButtonsSelectThenAdvanceTheirTypeAndShiftLatches)
{
    const auto section = Make(0);
    auto& slicer = *section->GetFxButton(1);
    // The first click must only select the slicer; the type advances from the second click on.
    m_gui.SetStored(ParamId::SlicerEffect, 0.0f);
    slicer.triggerClick();
    Deliver();
    EXPECT_EQ(section->GetMode(), 1);
    EXPECT_TRUE(section->IsFxEngaged(1));
    EXPECT_TRUE(slicer.getToggleState());
    EXPECT_FALSE(section->GetFxButton(0)->getToggleState());
    EXPECT_EQ(m_gui.LastWrite(ParamId::PerformanceMode)->value, 1.0f);
    m_gui.ClearWrites();

    // Engaged: the next click advances the slicer effect, 0 -> 1 -> 2 -> 4 ... 32 -> 0.
    float code = 0.0f;
    for (const float next : { 1.0f, 2.0f, 4.0f })
    {
        // The parameter holds the code divided by 32. It is stored before each click so that the
        // step starts from a known code: 2/32 leads to 4/32. Powers of two divide exactly, which
        // permits the exact comparison.
        m_gui.SetStored(ParamId::SlicerEffect, code / 32.0f);
        slicer.triggerClick();
        Deliver();
        EXPECT_EQ(m_gui.LastWrite(ParamId::SlicerEffect)->value, next / 32.0f);
        code = next;
    }
    // 32/32 is the last code, and the next click wraps to 0.
    m_gui.SetStored(ParamId::SlicerEffect, 1.0f);
    slicer.triggerClick();
    Deliver();
    EXPECT_EQ(m_gui.LastWrite(ParamId::SlicerEffect)->value, 0.0f);
    EXPECT_EQ(section->GetMode(), 1);

    // Shift-click on the filter: latched, not selected.
    m_gui.ClearWrites();
    // Stands for the shift key. It is set back once the click has been delivered, or the plain
    // click further down would latch again.
    m_gui.SetStored(MainWindow::kPadMode, 1.0f);
    section->GetFxButton(0)->triggerClick();
    Deliver();
    m_gui.SetStored(MainWindow::kPadMode, 0.0f);
    // Button k keeps its Touch or Latch state in kButtonMode + k, with 1 for latched. The filter
    // is button 0.
    EXPECT_EQ(WritesOf(kButtonMode), std::vector<float> { 1.0f });
    EXPECT_EQ(section->GetMode(), 1);
    // A plain click on the latched one returns it to Touch and selects it.
    m_gui.SetStored(kButtonMode, 1.0f);
    section->GetFxButton(0)->triggerClick();
    Deliver();
    EXPECT_EQ(m_gui.LastWrite(kButtonMode)->value, 0.0f);
    EXPECT_EQ(section->GetMode(), 0);
}

TEST_F(LivePadTest, WithOneLedModeTheRollerHasOneUnnamedVariant)
{
    // Set before the section is made, so that it applies from the first click.
    m_gui.SetControllerLedMode(1);
    const auto section = Make(0);
    auto& roller = *section->GetFxButton(2);
    roller.triggerClick();
    Deliver();
    ASSERT_TRUE(section->IsFxEngaged(2));
    for (int k = 0; k < 3; ++k)
    {
        // The roller is already engaged, so these clicks would advance its variant; with a single
        // variant each one comes back to 0.
        roller.triggerClick();
        Deliver();
        EXPECT_EQ(m_gui.LastWrite(ParamId::RollerEffect)->value, 0.0f);
    }
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(GetEffectTypeName(2, i, false, 1), "") << i;
}

TEST_F(LivePadTest, HoldingAButtonAndTouchingThePadChoosesATypeOfTheRecordsFamily)
{
    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> record; // empty: none
        float filter;                     // parameter 5 written (-1: none)
        float roller;                     // ParamId::RollerEffect written (-1: none)
    };
    std::vector<std::uint8_t> family0(50, 0);
    std::vector<std::uint8_t> family2(50, 0);
    // The entry of mode 0 starts at byte 12, and its byte 2 holds the family the mode shows.
    family2[12 + 2] = 2;
    const Case cases[] = {
        { "no record", {}, 5.0f / 7.0f, -1.0f },
        { "family 0", family0, 5.0f / 7.0f, -1.0f },
        { "short record", std::vector<std::uint8_t>(14, 2), 5.0f / 7.0f, -1.0f },
        // Mode 0 showing the roller family: the held filter button is not that family.
        { "family 2", family2, -1.0f, -1.0f },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A copy, because the section may write into it. It is declared before the section, which
        // keeps a pointer to it.
        std::vector<std::uint8_t> record = c.record;
        const auto section = Make(0, c.record.empty() ? nullptr : &record);
        m_gui.ClearWrites();
        MouseDriver mouse(*section);
        auto& filter = *section->GetFxButton(0);
        mouse.Down(HitPoint(filter));
        EXPECT_EQ(WritesOf(ParamId::HeldEffectButton), std::vector<float> { 0.0f });
        Deliver();
        // Checked before the drag, since the pad chooses a type only while a button counts as
        // held.
        ASSERT_EQ(section->GetHeldButton(), 0);
        mouse.DragTo(PadPoint(*section, 0.4f, 0.75f)); // cell 1 of the lower row: type 5
        const auto types = WritesOf(ParamId::MasterFilterType);
        if (c.filter < 0.0f)
            EXPECT_TRUE(types.empty());
        else
        {
            // A single drag step must write the type once.
            ASSERT_EQ(types.size(), 1u);
            // Four columns and two rows: x 0.4 x 4 = 1.6 is column 1, and the lower row adds 4, so
            // type 5. With types 0 to 7 the value written is 5/7.
            EXPECT_NEAR(types[0], c.filter, 1e-6);
            EXPECT_EQ(WritesOf(ParamId::StripSelection), std::vector<float> { 5.0f });
        }
        mouse.Up(PadPoint(*section, 0.4f, 0.75f));
        // The button's release is seen even though the mouse goes up over the pad, and the drag
        // must not leave the pad touched.
        EXPECT_EQ(m_gui.LastWrite(ParamId::HeldEffectButton)->value, -1.0f);
        Deliver();
        EXPECT_FALSE(section->IsTouching());
        // Nothing was written into a record too short for its entries.
        if (c.what == std::string("short record"))
            EXPECT_EQ(record, std::vector<std::uint8_t>(14, 2));
    }
}

TEST_F(LivePadTest, SelectingAModeWritesThePreviousModeBackIntoALongEnoughRecord)
{
    std::vector<std::uint8_t> record(50, 0);
    // Two marker bytes in the live block, which starts at byte 24. Leaving mode 0 must copy them
    // to the same offsets in that mode's own block at byte 12.
    record[24 + 4] = 0x11;
    record[24 + 7] = 0x44;
    const auto section = Make(0, &record);
    section->GetFxButton(1)->triggerClick();
    Deliver();
    EXPECT_EQ(section->GetMode(), 1);
    EXPECT_EQ(record[10], 0); // the previous mode, 0
    EXPECT_EQ(record[12 + 4], 0x11);
    EXPECT_EQ(record[12 + 7], 0x44);
}

TEST_F(LivePadTest, TheTrailFadesByATickAndIsClearedOnTheTwelfth)
{
    const auto section = Make(0);
    auto& pad = section->GetPad();
    // Ticks must come from the calls below alone; one from the running timer would fade the trail
    // once too often.
    pad.stopTimer();
    pad.SetPositionFromMouse({ 10, 10 });
    pad.SetPositionFromMouse({ 100, 60 });
    // The middle of the stroke: (10 + 100) / 2 and (10 + 60) / 2. It is far from the end point,
    // where the dot is drawn.
    const juce::Point<int> onLine(55, 35);
    const auto alphaAt = [&] { return pad.GetTrail().getPixelAt(onLine.x, onLine.y).getAlpha(); };
    const int start = alphaAt();
    ASSERT_GT(start, 100);
    pad.timerCallback();
    // Each tick keeps 0.8 of the alpha; the tolerance covers rounding to whole alpha values.
    EXPECT_NEAR(alphaAt(), start * 0.8, 3.0);
    EXPECT_NEAR(pad.GetFade(), 0.8f, 1e-6);
    for (int tick = 2; tick <= 11; ++tick)
        pad.timerCallback();
    // After eleven ticks the fade is 0.8 to the power 11, about 0.086. The twelfth would bring it
    // to about 0.069, and there the trail is cleared outright, so no faint remains are left.
    EXPECT_GT(pad.GetFade(), 0.08f);
    pad.timerCallback();
    EXPECT_EQ(alphaAt(), 0);
    // The dot stays where the pad is.
    EXPECT_GT(pad.GetTrail().getPixelAt(100, 60).getAlpha(), 0);
    pad.stopTimer();
}

TEST_F(LivePadTest, EffectTypeNamesAndUnknownTypes)
{
    // One row per family: filter, slicer, roller. Empty pairs are indices without a type, which
    // must give an empty name in both lengths.
    const std::vector<std::vector<std::pair<const char*, const char*>>> names {
        { { "Low pass", "LPF" }, { "Band pass", "BPF" }, { "High pass", "HPF" }, { "OB LPF", "OB-L" },
          { "OB BPF", "OB-B" }, { "OB HPF", "OB-H" }, { "OB MMF1", "MMF1" }, { "OB MMF2", "MMF2" } },
        { { "Repeat", "Rpeat" }, { "Tape", "Tape" }, { "Reverse", "Rev" }, { "Strobe", "Strb" }, { "Pan", "Pan" },
          { "Repeat Mix", "Mix" }, { "BitCrusher", "Bit" }, { "", "" } },
        { { "Roller", "Roll" }, { "Cut/Res", "MP1" }, { "Aux1/Aux2", "MP2" }, { "Vol/Pan", "MP3" }, { "", "" },
          { "", "" }, { "", "" }, { "", "" } },
    };
    for (int family = 0; family < 3; ++family)
        for (int i = 0; i < 8; ++i)
        {
            const auto& [longName, shortName] = names[static_cast<std::size_t>(family)][static_cast<std::size_t>(i)];
            EXPECT_EQ(GetEffectTypeName(family, i, false, 3), longName) << family << " " << i;
            EXPECT_EQ(GetEffectTypeName(family, i, true, 3), shortName) << family << " " << i;
        }
    // Family and index are each tried above and below their range.
    for (const auto& [family, index] : std::vector<std::pair<int, int>> { { 3, 0 }, { 0, 8 }, { 1, -1 }, { -1, 2 } })
        EXPECT_EQ(GetEffectTypeName(family, index, false, 3), "");
    // Slicer codes after 0 are single bits, so the index is the bit's place plus one: code 8 is
    // bit 3 and index 4.
    const std::vector<std::pair<int, const char*>> slicer { { 0, "Repeat" }, { 1, "Tape" }, { 2, "Reverse" },
                                                            { 4, "Strobe" }, { 8, "Pan" }, { 16, "Repeat mixed" },
                                                            { 32, "Bit Crusher" } };
    for (std::size_t k = 0; k < slicer.size(); ++k)
    {
        EXPECT_EQ(GetSlicerEffect(slicer[k].first).index, static_cast<int>(k));
        EXPECT_EQ(GetSlicerEffect(slicer[k].first).name, slicer[k].second);
    }
    // 3 has two bits set and so names no effect.
    EXPECT_EQ(GetSlicerEffect(3).name, "");

    // Types beyond the tables give no colour: the pad paints and ticks without one.
    const auto section = Make(0);
    // The values go past what each parameter normally holds, as a slicer code of 40 times 32. The
    // loop below has no expectation of its own: it passes if ticking and painting come through in
    // each mode.
    for (const auto& [id, value] : std::vector<std::pair<int, float>> { { ParamId::MasterFilterType, 9.0f },
                                                                         { ParamId::SlicerEffect, 40.0f },
                                                                         { ParamId::RollerEffect, 1.0e9f } })
        m_gui.SetParameterValue(ParamId{id}, value, TQGuiInterface::kRefresh);
    for (const int mode : { 0, 1, 2 })
    {
        Select(*section, mode);
        section->GetPad().timerCallback();
        Morvane::Testing::PaintComponent(*section);
    }
    section->GetPad().stopTimer();
}

// On a panel with nothing drawn behind it the pad still shows where it is: a shaded surface
// with a blue edge, in both editions.
TEST_F(LivePadTest, ThePadsSurfaceShowsOnABareBackground)
{
    for (const int edition : { 0, 1 })
    {
        SCOPED_TRACE(edition);
        const auto section = Make(edition);
        const juce::Image image = Morvane::Testing::PaintComponent(*section);
        const juce::Rectangle<int> pad = section->GetPad().getBounds();
        EXPECT_GT(image.getPixelAt(pad.getCentreX(), pad.getCentreY()).getAlpha(), 20);
        const juce::Colour edge = image.getPixelAt(pad.getCentreX(), pad.getY());
        // The top row of the pad, where the edge line runs. Blue must exceed red by more than 60,
        // so a grey edge would not pass.
        EXPECT_GT(edge.getAlpha(), 100);
        EXPECT_GT(edge.getBlue(), edge.getRed() + 60) << edge.toDisplayString(true);
        EXPECT_EQ(image.getPixelAt(pad.getX() - 3, pad.getCentreY()).getAlpha(), 0) << "nothing outside it";
    }
}

TEST_F(LivePadTest, TheKeltoLESectionHasSixButtonsAndDrivesTheInstrumentInItsOwnModes)
{
    const auto section = Make(1);
    ASSERT_EQ(section->GetFxButtonCount(), 6);
    EXPECT_EQ(section->GetFxButton(4)->getBounds(), juce::Rectangle<int>(297, 60, 53, 43));
    EXPECT_EQ(section->GetPad().getBounds(), juce::Rectangle<int>(31, 12, 195, 122));
    // A click on Touch button 4 asks for its mode through ParamId::PerformanceMode and the Touch/Latch values.
    section->GetFxButton(4)->triggerClick();
    Deliver();
    EXPECT_EQ(m_gui.LastWrite(ParamId::PerformanceMode)->value, 4.0f);
    // The click also writes the button's own mode as 0, which is Touch.
    EXPECT_EQ(m_gui.LastWrite(kButtonMode + 4)->value, 0.0f);
    EXPECT_EQ(section->GetMode(), 4);
    m_gui.ClearWrites();
    MouseDriver mouse(*section);
    mouse.Click(PadPoint(*section, 0.5f, 0.25f));
    // X drives the first send directly and y the second upside down: 1 - 0.25 = 0.75. No
    // instrument was selected here, so the first track receives both.
    EXPECT_NEAR(m_gui.LastWrite(ParamId::MixerInstTrack1Send1Amount1)->value, 0.5f, 0.01f);
    EXPECT_NEAR(m_gui.LastWrite(ParamId::MixerInstTrack1Send2Amount1)->value, 0.75f, 0.01f);
    // The controller's lights of buttons 3-5.
    Led(93, true);
    EXPECT_TRUE(section->GetFxButton(4)->getToggleState());
}

} // namespace
} // namespace Morvane::Kelto
