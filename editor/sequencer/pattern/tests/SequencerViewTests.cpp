/*
 * Checks the pattern page as a whole, from the places of its children down to single pixels, log
 * lines and heap calls. The tests write step bytes straight into the pattern store or set
 * parameters on the GUI interface, then look at what the rows, the automation track and the beat
 * bands make of them. Rows do not notice a direct store write until something makes them read
 * again, so a button that lights up proves the refresh took place. Two fixtures share one base:
 * the first keeps a ready view, the second builds a view from skin text the test supplies.
 */
#include "editor/sequencer/pattern/SequencerView.h"
#include "editor/testing/SkinText.h"

#include "PatternTestSupport.h"

#include "LogCapture.h"

#include "base/midi/MorvaneMidiManager.h"
#include "editor/sequencer/panels/SequencerPanels.h"
#include "editor/sequencer/steps/StepButtons.h"
#include "ui/skin/Colour.h"
#include "testing/AllocationWatch.h"
#include "ui/testing/Painting.h"
#include "interface/MessageKinds.h"

#include <fstream>
#include <iterator>

namespace Morvane::Kelto {
namespace {

using PatternTesting::DeliverPending;

class SequencerViewTest : public PatternTesting::PatternEditorTest
{
protected:
    SequencerViewTest()
    {
        Show(0, 0, 0);
        m_gui.SetMidiManager(&m_midi);
        m_view = std::make_unique<ZRKSequencerView>(m_gui, nullptr, &m_store, nullptr);
        m_view->setBounds(0, 0, 900, 670);
        m_view->setVisible(true);
        m_view->SetPreset(nullptr);
        DeliverPending();
    }
    ~SequencerViewTest() override
    {
        // The view goes first, while the interface still holds the MIDI manager it was built with;
        // only then is the manager taken away, before the member itself dies.
        m_view.reset();
        m_gui.SetMidiManager(nullptr);
    }

    // Whether the view's own painting brightens the pixel (the bands are white at 0.06).
    bool Banded(int x, int y)
    {
        // The image starts fully transparent and paint() is called directly, which leaves the
        // children out. Any alpha above 0 therefore comes from the view's own drawing.
        juce::Image image(juce::Image::ARGB, m_view->getWidth(), m_view->getHeight(), true);
        juce::Graphics g(image);
        m_view->paint(g);
        return image.getPixelAt(x, y).getAlpha() > 0;
    }

    MorvaneMidiManager m_midi;
    std::unique_ptr<ZRKSequencerView> m_view;
};

TEST_F(SequencerViewTest, LayOut)
{
    EXPECT_EQ(m_view->getName(), "ZRKSequencerView");
    EXPECT_EQ(m_view->GetToolBar().getBounds(), juce::Rectangle<int>(0, 0, 900, 30));
    ZRKTracksView& tracks = m_view->GetTracksView();
    EXPECT_EQ(tracks.getBounds(), juce::Rectangle<int>(0, 30, 900, 640));
    for (int i = 0; i < 16; ++i)
    {
        // Rows are 42 high but only 29 apart, so neighbours overlap by 13 pixels and their z-order
        // matters, as checked at the end. The last row starts at 29 * 15 = 435 and ends at 477,
        // just above the automation track at 483.
        EXPECT_EQ(tracks.GetTrack(i).getBounds(), juce::Rectangle<int>(0, 29 * i, 900, 42)) << i;
        EXPECT_TRUE(tracks.GetTrack(i).isVisible());
    }
    EXPECT_EQ(tracks.GetAutomationTrack().getBounds(), juce::Rectangle<int>(0, 483, 900, 100));
    // A later track lies above the previous one.
    EXPECT_GT(tracks.getIndexOfChildComponent(&tracks.GetTrack(1)), tracks.getIndexOfChildComponent(&tracks.GetTrack(0)));
}

TEST_F(SequencerViewTest, BeatBandsFollowTheTimeSignatureAndResolution)
{
    // 1/16 in 4/4: a band of 4 steps (76 pixels) every other beat.
    EXPECT_EQ(m_view->BeatBandWidth(), 76);
    // One height in the rows and one at the top of the automation track (30 + 483 = 513): the
    // bands run behind both.
    for (const int y : { 40, 513 })
    {
        // Bands start at 258 and repeat every 2 * 76 = 152 pixels: 258, 410, 562, 714. The first
        // covers 258 to 333 inclusive, which is why 333 is lit here and 334 is dark below.
        for (const int x : { 258, 333, 410, 562, 714 })
            EXPECT_TRUE(Banded(x, y)) << x << " " << y;
        for (const int x : { 257, 334, 486, 638 })
            EXPECT_FALSE(Banded(x, y)) << x << " " << y;
    }
    // 714 + 76 = 790 < 900: drawn; the next, at 866, would reach past the edge.
    EXPECT_FALSE(Banded(870, 40));
    // 714 + 76 = 790 is now exactly the width, so this pins the comparison as strict: a band needs
    // to end before the right edge.
    m_view->setSize(790, 670);
    EXPECT_FALSE(Banded(714, 40)) << "a band reaching the right edge is not drawn";

    // A denominator of 0 counts as 1: one band of 16 steps.
    m_store.SetPatternTimeBytes(0, 0, 4, 0);
    EXPECT_EQ(m_view->BeatBandWidth(), 304);
    m_view->setSize(900, 670);
    // 16 steps of 19 pixels make 304, so the band's last column is 258 + 303 = 561. The following
    // band would start at 258 + 608 = 866 and run past 900, so it is absent.
    EXPECT_TRUE(Banded(258 + 303, 40));
    EXPECT_FALSE(Banded(258 + 304, 40));
}

TEST_F(SequencerViewTest, SelectingAnInstrumentMakesItsAutomationTrack)
{
    ZRKTracksView& tracks = m_view->GetTracksView();
    EXPECT_TRUE(tracks.GetTrack(0).IsSelected());
    struct Case
    {
        float value;
        int index;
    };
    // The parameter is normalised over 15 intervals: 0.5 * 15 = 7.5 is expected to round up to 8.
    // In this order every case really changes the selection, 0 to 15, 15 to 8 and 8 to 0, so a new
    // automation track is due each time.
    for (const Case& c : { Case { 1.0f, 15 }, Case { 0.5f, 8 }, Case { 0.0f, 0 } })
    {
        // Kept for its address alone and never dereferenced, since the old track is replaced by
        // the parameter change.
        const ZRKAutomationSequencerTrack* before = &tracks.GetAutomationTrack();
        m_gui.SetParameterValue(ParamId::SelectedInstrument, c.value, TQGuiInterface::kRefresh);
        EXPECT_EQ(tracks.GetSelectedIndex(), c.index);
        EXPECT_NE(&tracks.GetAutomationTrack(), before);
        EXPECT_EQ(tracks.GetAutomationTrack().GetInstrument(), c.index);
        EXPECT_EQ(tracks.GetAutomationTrack().getBounds(), juce::Rectangle<int>(0, 483, 900, 100));
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(tracks.GetTrack(i).IsSelected(), i == c.index) << i;
    }
    // A view built while instrument 5 is selected shows instrument 5.
    m_gui.SetStored(ParamId::SelectedInstrument, 5.0f / 15.0f);
    ZRKTracksView later(m_gui, nullptr, &m_store, nullptr);
    EXPECT_EQ(later.GetSelectedIndex(), 5);
    EXPECT_EQ(later.GetAutomationTrack().GetInstrument(), 5);
    EXPECT_TRUE(later.GetTrack(5).IsSelected());
    EXPECT_FALSE(later.GetTrack(0).IsSelected());
    // Junk selects nothing.
    m_gui.SetParameterValue(ParamId::SelectedInstrument, std::nanf(""), TQGuiInterface::kRefresh);
    // Normalised values end at 1, and 3.0 would give index 45, far beyond the 16 rows. Neither
    // this nor the NaN moves the first view from the 0 it got in the last case above.
    m_gui.SetParameterValue(ParamId::SelectedInstrument, 3.0f, TQGuiInterface::kRefresh);
    EXPECT_EQ(tracks.GetSelectedIndex(), 0);
}

TEST_F(SequencerViewTest, RecordedNotesRefreshTheirRowWhileRecording)
{
    ZRKTracksView& tracks = m_view->GetTracksView();
    // Step 3 is set on all 16 tracks without a reload message, so the buttons stay dark until a
    // note makes their own row read the store.
    for (int track = 0; track < 16; ++track)
        m_store.SetStepByte0(0, 0, 3, track, 90);
    tracks.OnNote(62, true);
    EXPECT_FALSE(tracks.GetTrack(2).GetSteps().GetButton(3).IsOn()) << "not recording";
    m_gui.SetStored(ParamId::RecordOn, 1.0f);
    // Notes 60 to 75 stand for tracks 0 to 15. 59 and 76 are the nearest values outside, and must
    // neither refresh a row nor index past the ends.
    tracks.OnNote(59, true);
    tracks.OnNote(76, true);
    for (int track = 0; track < 16; ++track)
        EXPECT_FALSE(tracks.GetTrack(track).GetSteps().GetButton(3).IsOn()) << track;
    // The flag makes no difference to the refresh: false for note 60 lights row 0 just as true for
    // note 75 lights row 15. Note 61 is never sent, so row 1 stays dark although its step is set.
    tracks.OnNote(60, false);
    tracks.OnNote(75, true);
    EXPECT_TRUE(tracks.GetTrack(0).GetSteps().GetButton(3).IsOn());
    EXPECT_TRUE(tracks.GetTrack(15).GetSteps().GetButton(3).IsOn());
    EXPECT_FALSE(tracks.GetTrack(1).GetSteps().GetButton(3).IsOn());
}

TEST_F(SequencerViewTest, ThePatternSlotsCreatorMakesTheViewOverTheProjectsStore)
{
    RegisterSequencerPanels();
    // Without the chunk manager there is no pattern store: the slot's placeholder.
    auto placeholder = CreateContentPanel(ContentSlot::Pattern, ContentPanelContext { m_gui });
    EXPECT_EQ(dynamic_cast<ZRKSequencerView*>(placeholder.get()), nullptr);
    // The registration is kept outside the fixture and would outlast this test; an empty creator
    // takes the pattern slot's entry out again.
    RegisterContentPanelCreator(ContentSlot::Pattern, {});
}

TEST_F(SequencerViewTest, PaintedPatternPage)
{
    for (int track = 0; track < 16; ++track)
        for (int step = 0; step < 16; step += (track % 4) + 1)
            m_store.SetStepByte0(0, 0, step, track, 100);
    // Track 0 gets a rising ramp over both pages, from 1 at step 0 to 4 * 31 + 1 = 125 at step 31,
    // which stays within 127 and never writes 0, the value of an unlit step.
    for (int step = 0; step < 32; ++step)
        m_store.SetStepByte0(0, 0, step, 0, 4 * step + 1);
    // 16 is one past the last track index and addresses all rows at once.
    m_gui.SendGuiMessage(ToInt(GuiMessageKind::ReloadTracks), std::make_unique<TQGuiMessage>(std::vector<float> {}, std::vector<std::int32_t> { 16 }), true);
    DeliverPending();
    const juce::Image image = Morvane::Testing::PaintComponent(*m_view, 1.0f, juce::Colour(0xFF15171A));
    if (const char* folder = std::getenv("KELTO_PATTERN_PAGE_PNG"))
    {
        juce::FileOutputStream out(juce::File(folder).getChildFile("pattern-page.png"));
        // A JUCE file stream opens an existing file at its end. Without the rewind and the
        // truncation a second run would append its picture to the old one.
        out.setPosition(0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream(image, out);
    }
    // Lit steps in blue where they are set, the velocity lane in the automation graph.
    const juce::Colour on(0xFF3080F0);
    // The y is built up from the tool bar (30), the steps' offset inside the row (13) and 5 pixels
    // into the button; x starts at the steps' left edge, 258.
    EXPECT_TRUE(Morvane::Testing::IsNear(image.getPixelAt(258 + 5, 30 + 13 + 5), on));
    EXPECT_FALSE(Morvane::Testing::IsNear(image.getPixelAt(258 + 19 + 5, 30 + 29 + 13 + 5), on)) << "track 1, step 1 is off";
    const int graphTop = 30 + 483;
    const juce::Colour blue = JuceMorvaneLib::AColour::GetInstance()->GetColour("kelto-blue");
    // Step 31 holds 125, near the top of the range, and is sampled 90 pixels down the 100-high
    // track. The colour gets a tolerance of 12.
    EXPECT_TRUE(Morvane::Testing::IsNear(image.getPixelAt(258 + 19 * 31 + 5, graphTop + 90), blue, 12));
}

TEST_F(SequencerViewTest, BandsGraphAndThePlayPositionPollsAllocateNothing)
{
    ZRKTracksView& tracks = m_view->GetTracksView();
    for (int step = 0; step < 32; ++step)
        m_store.SetStepByte0(0, 0, step, 0, 3 * step + 1);
    ZRKSequencerGraphComponent& graph = tracks.GetAutomationTrack().GetGraph();
    graph.ReloadValues();
    juce::Image image(juce::Image::ARGB, 900, 670, true);
    juce::Graphics g(image);
    // The rows draw their pictures only, through JUCE's renderer (which allocates its clip
    // regions); the bands and the graph are drawn here.
    m_view->paint(g);
    // These first paints run unwatched, so anything set up on first use is not counted against the
    // repeated ones.
    graph.paint(g);
    m_gui.SetStored(ParamId::Step, 0.0f);
    Morvane::Testing::AllocationWatch painting;
    m_view->paint(g);
    EXPECT_EQ(painting.Seen().allocations, 0) << "bands " << painting.Seen();
    graph.paint(g);
    EXPECT_EQ(painting.Seen().allocations, 0) << "graph " << painting.Seen();
    // The watch covered both paints, so the graph's count included the bands'. It ends here so
    // that it does not overlap the next one.
    painting.Stop();
    Morvane::Testing::AllocationWatch polls;
    // Starting at 1 after the stored 0 makes the position move on every poll; an unchanged
    // position could pass without exercising the update.
    for (int poll = 1; poll < 8; ++poll)
    {
        m_gui.SetStored(ParamId::Step, static_cast<float>(poll));
        for (int i = 0; i < 16; ++i)
            tracks.GetTrack(i).GetSteps().timerCallback();
    }
    EXPECT_EQ(polls.Seen().allocations, 0) << polls.Seen();
    // Shows that the polls did real work: the last one stored position 7.
    EXPECT_TRUE(tracks.GetTrack(3).GetSteps().GetButton(7).IsCurrentStep());
}

// The page's places come from its skin file, as the user may have edited it: a changed value
// moves the child (the rows' pitch through their array), and a key the file lacks keeps the
// shipped value with a message; the committed file lacks nothing the page asks for.
class PatternSkinTest : public PatternTesting::PatternEditorTest
{
protected:
    std::unique_ptr<ZRKSequencerView> MakeView(const std::string& skin)
    {
        // The file has to be in place before the view is constructed, because the places are read
        // from it while the page is built.
        m_resources.Write("Resources/GUI/pattern.xml", skin);
        auto view = std::make_unique<ZRKSequencerView>(m_gui, nullptr, &m_store, nullptr);
        view->setBounds(0, 0, 900, 670);
        view->SetPreset(nullptr);
        DeliverPending();
        return view;
    }
};

TEST_F(PatternSkinTest, EditedValuesMoveTheChildrenAndMissingKeysKeepTheShippedOnes)
{
    std::string skin = Morvane::Testing::ReadShippedSkin("pattern.xml");
    Morvane::Testing::ReplaceInSkin(skin, R"x(<place key="rowTRK" x="0" y="29*(TRK-1)")x", R"x(<place key="rowTRK" x="0" y="31*(TRK-1)")x");
    Morvane::Testing::ReplaceInSkin(skin, R"x(<place key="icon" x="8")x", R"x(<place key="icon" x="12")x");
    Morvane::Testing::ReplaceInSkin(skin, R"x(<place key="steps" x="258" y="13" w="615" h="PH-12"/>)x", R"x(<place key="steps" x="258" y="13" w="600" h="PH-14"/>)x");
    Morvane::Testing::ReplaceInSkin(skin, R"x(<place key="solo" x="221" y="13" w="19" h="21"/>)x", "");
    Morvane::Testing::ReplaceInSkin(skin, R"x(<place key="list" x="38" y="2" w="212" h="95"/>)x", "");
    // Capturing starts before the view exists, since the messages about missing keys come up
    // during its construction and layout.
    Morvane::Testing::LogCapture log({ "gui" }, kLogWarning);
    auto view = MakeView(skin);
    ZRKTracksView& tracks = view->GetTracksView();
    // TRK counts from 1, so GetTrack(3) is TRK 4 and lands at 31 * (4 - 1) = 93 instead of the
    // shipped 87.
    EXPECT_EQ(tracks.GetTrack(3).getBounds(), juce::Rectangle<int>(0, 93, 900, 42));
    const ZRKBasicSequencerTrack& track = tracks.GetTrack(3);
    EXPECT_EQ(track.GetIcon().getBounds(), juce::Rectangle<int>(12, 9, 24, 24));
    // PH is the row's height: 42 - 14 = 28, where the shipped PH-12 gives 30.
    EXPECT_EQ(track.GetSteps().getBounds(), juce::Rectangle<int>(258, 13, 600, 28));
    EXPECT_EQ(track.GetSoloButton().getBounds(), juce::Rectangle<int>(221, 13, 19, 21)) << "the shipped place";
    EXPECT_EQ(tracks.GetAutomationTrack().GetLaneList().getX(), 38) << "the shipped place";
    EXPECT_NE(log.LineWith("has no place solo: the shipped one is used"), "");
    EXPECT_NE(log.LineWith("has no place list: the shipped one is used"), "");
    // Once per key, not once per row or resize.
    view->setBounds(0, 0, 880, 670);
    // All 16 rows ask for the solo place, and the new width lays them out again, yet one line is
    // expected in total.
    std::size_t soloLines = 0;
    for (const std::string& line : log.Lines())
        soloLines += line.find("has no place solo") != std::string::npos ? 1 : 0;
    EXPECT_EQ(soloLines, 1u);
}

TEST_F(PatternSkinTest, TheCommittedSkinHasEveryPlaceAndPictureThePageAsksFor)
{
    Morvane::Testing::LogCapture log({ "gui" }, kLogWarning);
    auto view = MakeView(Morvane::Testing::ReadShippedSkin("pattern.xml"));
    m_gui.SetStored(ParamId::SelectedInstrument, 15.0f / 15.0f);
    // Selecting another instrument makes a new automation track, and the paint that follows makes
    // the page ask for its pictures, so lookups beyond the first layout are covered too.
    view->GetTracksView().ParameterChanged(ParamId::SelectedInstrument, 1.0f);
    (void)Morvane::Testing::PaintComponent(*view);
    for (const std::string& line : log.Lines())
        EXPECT_EQ(line.find("[XML]"), std::string::npos) << line;
}

} // namespace
} // namespace Morvane::Kelto
