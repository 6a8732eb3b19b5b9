// The studio strip over the editor's own parameter controllers and a fake GUI interface:
// which knobs exist and show, what its switches, choosers and icon write or send, where its
// children sit, and how it looks.

#include "editor/instrument/strip/ZRKAnalogPart.h"

#include "editor/instrument/assign/ZRKParamAssignComp.h"
#include "editor/instrument/label/ZRKLabel.h"

#include "../../assign/tests/support/InstrumentViewsFixture.h"

#include "editor/shell/builder/KeltoUIBuilder.h"
#include "editor/shell/builder/SelectedParameterKnobHighLighter.h"
#include "editor/shell/widgets/DrumSetIcon.h"
#include "editor/shell/widgets/SliderAutomatableAndMIDIAssinable.h"
#include "editor/shell/widgets/ZRKAssignedParameterKnob.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/Painting.h"
#include "ui/widgets/ButtonControlled.h"

#include <cstdlib>

namespace Morvane::Kelto {
namespace {

// Keeps the integer arguments of the pad messages in order of arrival, so a test can check both
// how many were sent and what each held.
struct PlayedPads : TQGuiMessageListener
{
    void OnGuiMessage(int, TQGuiMessage* message) override { played.push_back(message->m_ints); }
    std::vector<std::vector<std::int32_t>> played;
};

class AnalogPartTest : public Testing::InstrumentViewsFixture
{
protected:
    AnalogPartTest()
    {
        // The pictures are written before the strip is built. On and off differ in colour, so that
        // a pixel of the painted strip tells which state a switch shows.
        for (const char* image : { "MuteOn", "SoloOn" })
            m_resources.WritePng(std::string("Resources/GUI/Images/studio/") + image + ".png", 21, 22,
                                 juce::Colours::orange);
        for (const char* image : { "MuteOff", "SoloOff" })
            m_resources.WritePng(std::string("Resources/GUI/Images/studio/") + image + ".png", 21, 22,
                                 juce::Colours::darkgrey);
        m_strip = std::make_unique<ZRKAnalogPart>(&m_gui, 0, &m_preset, m_chunks.get(), &m_filters, &m_builder);
        m_strip->setBounds(0, 0, 420, 140);
        m_strip->setVisible(true);
        m_gui.AddGuiMessageListener(ToInt(Morvane::GuiMessageKind::PlayPad), &m_played);
    }
    // The body runs before the members are destroyed, so the listener is taken off the interface
    // while m_played still exists.
    ~AnalogPartTest() override { m_gui.RemoveGuiMessageListener(ToInt(Morvane::GuiMessageKind::PlayPad), &m_played); }

    // Collects by instrument first and column second, so the knobs of one instrument come out in
    // column order. isVisible() reads the knob's own flag and not its parents', so the strip needs
    // no window.
    std::vector<std::string> VisibleKnobs() const
    {
        std::vector<std::string> names;
        for (int i = 0; i < ZRKAnalogPart::kInstruments; ++i)
            for (int c = 0; c < ZRKAnalogPart::kColumns; ++c)
                if (m_strip->GetKnob(c, i).isVisible())
                    names.push_back(m_strip->GetKnob(c, i).getName().toStdString());
        return names;
    }

    JuceMorvaneLib::DeclarativeUI::SmartComponent m_root { "Root" };
    KeltoUIBuilder m_builder { m_gui, &m_root };
    // Declared after the root and the builder, and so destroyed before them: the strip was given a
    // pointer to the builder.
    std::unique_ptr<ZRKAnalogPart> m_strip;
    PlayedPads m_played;
};

TEST_F(AnalogPartTest, MakesSixKnobsForEveryInstrumentAndShowsOnlyTheSelectedOnes)
{
    // The two parameter ids are those of instrument 0, and the other instruments follow one by
    // one. For example, the volume knob of instrument 7 has 39 + 7 = 46 and 3227 + 7 = 3234.
    struct Column
    {
        const char* prefix;
        int first;
        int second;
    };
    const Column columns[] = { { "studio_volume", 39, 3227 }, { "studio_pan", 57, 3243 },
                               { "studio_cutoff", 191, 3195 }, { "studio_res", 207, 3211 },
                               { "studio_auxx1", 73, 3259 }, { "studio_aux2", 89, 3275 } };
    for (int c = 0; c < 6; ++c)
        for (int i = 0; i < 16; ++i)
        {
            const auto& knob = m_strip->GetKnob(c, i);
            EXPECT_EQ(knob.getName(), columns[c].prefix + juce::String(i));
            EXPECT_EQ(knob.GetParamIdAtIndex(0), columns[c].first + i);
            EXPECT_EQ(knob.GetParamIdAtIndex(1), columns[c].second + i);
        }
    // No knob shows until an instrument has been selected.
    EXPECT_TRUE(VisibleKnobs().empty());

    // Two selections in a row: the second must also hide the knobs that the first one showed.
    m_strip->ShowInstrument(3);
    m_strip->ShowInstrument(7);
    // The instrument number follows the prefix directly, so "studio_auxx17" is "studio_auxx1" for
    // instrument 7, not a knob of instrument 17.
    const std::vector<std::string> seven { "studio_volume7", "studio_pan7", "studio_cutoff7",
                                           "studio_res7",    "studio_auxx17", "studio_aux27" };
    EXPECT_EQ(VisibleKnobs(), seven);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(m_strip->GetMacroKnob(k).GetInstrument(), 7);

    // Indices of no instrument are refused.
    m_strip->ShowInstrument(16);
    m_strip->ShowInstrument(-1);
    // A refused index leaves the previous selection in place instead of emptying the strip.
    EXPECT_EQ(m_strip->GetShownInstrument(), 7);
    EXPECT_EQ(VisibleKnobs(), seven);
}

TEST_F(AnalogPartTest, MuteAndSoloWriteTheShownInstrumentsParameters)
{
    m_strip->ShowInstrument(7);
    Morvane::Testing::MouseDriver mouse(*m_strip);
    mouse.Click({ 30, 45 }); // mute, left of where solo overlaps it
    mouse.Click({ 60, 45 });
    // ASSERT and not EXPECT, because the next line dereferences the write and there is none if the
    // click missed the switch.
    ASSERT_NE(LastWrite(ParamId{14}), nullptr);
    EXPECT_EQ(LastWrite(ParamId{14})->value, 1.0f);
    ASSERT_NE(LastWrite(ParamId{30}), nullptr);
    EXPECT_EQ(LastWrite(ParamId{30})->value, 1.0f);
}

TEST_F(AnalogPartTest, ChoosersShowAndWriteFilterTypeAndChokeGroup)
{
    struct Case
    {
        float filter;
        int filterId;
        float choke;
        int chokeId;
    };
    // Filter values 0, 0.5 and 1 select ids 1, 2 and 3, which is 2 * value + 1. A choke group of 3
    // selects its own number, while 0, the too large 12 and NaN all select entry 9. A JUCE combo
    // box reserves id 0 for "nothing selected", so the stored 0 needs another id.
    for (const Case& c : { Case { 0.0f, 1, 3.0f, 3 }, Case { 0.5f, 2, 0.0f, 9 }, Case { 1.0f, 3, 12.0f, 9 },
                           Case { 1.0f, 3, std::nanf(""), 9 } })
    {
        SCOPED_TRACE(c.filter);
        m_gui.SetStored(ParamId{223 + 5}, c.filter);
        m_gui.SetStored(ParamId{2375 + 5}, c.choke);
        // Instrument 5 is shown again on each pass, so the choosers have to follow the stored
        // values even when the selection stays the same.
        m_strip->ShowInstrument(5);
        EXPECT_EQ(m_strip->GetFilterType().getSelectedId(), c.filterId);
        EXPECT_EQ(m_strip->GetChokeGroup().getSelectedId(), c.chokeId);
    }
    EXPECT_EQ(m_strip->GetFilterType().getText(), "HP");

    // The synchronous notification runs the change handler inside this call, so the write can be
    // checked on the next line. Id 2 goes back to (2 - 1) / 2 = 0.5.
    m_strip->GetFilterType().setSelectedId(2, juce::sendNotificationSync);
    EXPECT_EQ(LastWrite(ParamId{223 + 5})->value, 0.5f);
    EXPECT_EQ(LastWrite(ParamId{223 + 5})->flags, 15);
    m_strip->GetChokeGroup().setSelectedId(4, juce::sendNotificationSync);
    EXPECT_EQ(LastWrite(ParamId{2375 + 5})->value, 4.0f);
    // The reverse of the reading above: entry 9 is written as 0, not as 9.
    m_strip->GetChokeGroup().setSelectedId(9, juce::sendNotificationSync);
    EXPECT_EQ(LastWrite(ParamId{2375 + 5})->value, 0.0f);
}

TEST_F(AnalogPartTest, AClickOnTheIconPlaysThePadWithTheVelocityOfItsHeight)
{
    m_strip->ShowInstrument(2);
    Morvane::Testing::MouseDriver mouse(*m_strip);
    // The icon covers rows 62 to 125 of the strip, so these clicks hit its rows 0, 63 and 32.
    // Velocity falls from 127 at the top to 63 in the middle, and the bottom row still gives 1,
    // not 0.
    mouse.Click({ 60, 62 });      // the top row
    mouse.Click({ 60, 62 + 63 }); // the bottom row
    mouse.Click({ 60, 62 + 32 });
    // One message per click; the assertion also guards the indexing below.
    ASSERT_EQ(m_played.played.size(), 3u);
    EXPECT_EQ(m_played.played[0], (std::vector<std::int32_t> { 2, 127 }));
    EXPECT_EQ(m_played.played[1], (std::vector<std::int32_t> { 2, 1 }));
    EXPECT_EQ(m_played.played[2], (std::vector<std::int32_t> { 2, 63 }));
}

TEST_F(AnalogPartTest, EverySwitchResetsTheHighlightRequestAndItsNoticeMovesTheFrames)
{
    // Drops the writes made so far, so that the check below can only be met by the switch to
    // instrument 9.
    m_gui.ClearWrites();
    m_strip->ShowInstrument(9);
    ASSERT_NE(LastWrite(ParamId{4579}), nullptr);
    EXPECT_EQ(LastWrite(ParamId{4579})->value, 0.0f);
    EXPECT_EQ(LastWrite(ParamId{4579})->flags, 15);
    EXPECT_EQ(m_strip->GetHighlighter().GetPadIndex(), 9);

    // Pad 9's first selected parameter is its knob 2 (ParamId::Instrument1Param2 + 9, stored less the pad).
    m_gui.SetStored(ParamId{770 + 9}, 159.0f);
    // The selected parameter is already stored, yet a notice of -2 leaves the frame hidden; the
    // notice of 0 below brings it up.
    m_strip->ParameterChanged(ParamId::LastSelectedParameter, -2.0f);
    EXPECT_FALSE(m_strip->GetHighlighter().GetBox(0).isVisible());
    m_strip->ParameterChanged(ParamId::LastSelectedParameter, 0.0f);
    EXPECT_TRUE(m_strip->GetHighlighter().GetBox(0).isVisible());
    // Nothing is expected after this call: it checks that a notice that is not a number can be
    // handled at all.
    m_strip->ParameterChanged(ParamId::LastSelectedParameter, std::nanf(""));
}

TEST_F(AnalogPartTest, ChildrenSitWhereTheStripPlacesThem)
{
    m_strip->ShowInstrument(0);
    EXPECT_EQ(m_strip->GetMute().getBounds(), juce::Rectangle<int>(27, 38, 21, 22));
    // Solo starts at x = 45 while mute reaches to x = 47, so the two overlap by three pixels.
    EXPECT_EQ(m_strip->GetSolo().getBounds(), juce::Rectangle<int>(45, 38, 21, 22));
    EXPECT_EQ(m_strip->GetChokeGroup().getBounds(), juce::Rectangle<int>(67, 38, 31, 16));
    EXPECT_EQ(m_strip->GetFilterType().getBounds(), juce::Rectangle<int>(238, 12, 35, 15));
    EXPECT_EQ(m_strip->GetIcon().getBounds(), juce::Rectangle<int>(33, 62, 64, 64));
    // The steps between columns alternate between 50 and 51 pixels. The wider macro knobs start 4
    // pixels left of their column.
    const int columns[] = { 111, 161, 212, 262, 313, 363 };
    const int macros[] = { 107, 157, 208, 258, 309, 359 };
    for (int c = 0; c < 6; ++c)
    {
        // Instrument 11 is not the one shown: hidden knobs have the same places as the visible
        // ones, so a switch need not move them.
        EXPECT_EQ(m_strip->GetKnob(c, 11).getBounds(), juce::Rectangle<int>(columns[c], 30, 39, 49));
        EXPECT_EQ(m_strip->GetCaption(c).getBounds(), juce::Rectangle<int>(columns[c], 60, 39, 15));
        EXPECT_EQ(m_strip->GetMacroKnob(c).getBounds(), juce::Rectangle<int>(macros[c], 83, 50, 49));
    }
    // Captions are worded separately from the knob names, and the macro labels count from 1, so
    // index 2 reads "Parameter 3".
    EXPECT_EQ(m_strip->GetCaption(4).getText(), "Aux 1");
    EXPECT_EQ(m_strip->GetMacroKnob(2).GetLabel().getText(), "Parameter 3");
}

TEST_F(AnalogPartTest, PaintsTheShownInstrumentsControls)
{
    m_strip->ShowInstrument(4);
    // Painted at scale 1, so image pixels and strip coordinates are the same.
    const juce::Image image = Morvane::Testing::PaintComponent(*m_strip, 1.0f, juce::Colour(0xFF202020));
    // The white dial film of the shown knobs, the mute switch's off picture.
    EXPECT_TRUE(Morvane::Testing::IsNear(image.getPixelAt(111 + 19, 30 + 17), juce::Colours::white));
    EXPECT_TRUE(Morvane::Testing::IsNear(image.getPixelAt(30, 45), juce::Colours::darkgrey));
    // With this environment variable set to a folder, the painted strip is also saved there as
    // strip.png for viewing; the checks above do not depend on it.
    if (const char* out = std::getenv("KELTO_SAVE_PICTURES"))
    {
        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream(image, png);
        juce::File(juce::String(out)).getChildFile("strip.png").replaceWithData(png.getData(), png.getDataSize());
    }
}

} // namespace
} // namespace Morvane::Kelto
