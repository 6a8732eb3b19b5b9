// Kelto's editor in kelto-host's X11 window, every page real, used only as a user uses it:
// clicks, double-clicks and drags through the X server at the places of its components. Each
// tab button shows its page as its picture and each pad clicked shows itself selected, in one
// editor and in one opened after it was closed; START plays the factory demo; on the main page a
// mute takes pad 1's onsets out; on the pattern page a click on an empty step adds one; on the
// mixer page a fader drag changes pad 1's level; in the library a double-clicked instrument
// plays on pad 1; the About button shows the about panel and a click hides it. An editor
// opened after the first was closed does the same. Each check is a test of its own, once in
// the first editor and once in one opened again, so that none runs long under the sanitizers.
// The editor answers a click when its message thread gets to it (a page is built on its first
// showing): what a click should show is waited for, within a generous bound.

#include "EditorPlaces.h"
#include "InstalledContent.h"

#include "content/FactoryLibrary.h"
#include "kelto-host/PluginHost.h"
#include "kelto-host/Render.h"
#include "model/ZRKParameterHandler.h"
#include "testing/SignalAnalysis.h"
#include "interface/ParameterIds.h"
#include "ui/testing/Painting.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

// Last: it brings Xlib, whose macros would clash with the names above.
#include "HostWindow.h"

namespace KeltoVstEndStateTests {

using namespace Morvane::Kelto;
using namespace Morvane::Kelto::Testing;
using Morvane::KeltoHost::PluginHost;
namespace Places = EditorPlaces;

constexpr int kWidth = 880;
constexpr int kHeight = 710;
// Below the tab bar: what a page draws.
constexpr int kPageTop = 60;
const juce::Colour kPlaceholderGrey(0xFF303030u);

// How long the editor may take to show what a click asks for (a page built on a loaded
// machine under the sanitizers takes seconds).
constexpr auto kShowBound = std::chrono::seconds(20);

// The tab bar's buttons in its order and the picture of each page (the in-process look
// test's: re-blessed there, never from here).
constexpr struct
{
    const char* tab;
    const char* picture;
} kPages[] = {
    { "MAIN_TAB", "editor-main.png" },       { "PATTERN_TAB", "editor-pattern.png" },
    { "SONG_TAB", "editor-song.png" },       { "MIXER_TAB", "editor-mixer.png" },
    { "STUDIO_TAB", "editor-studio.png" },   { "MODULAR_TAB", "editor-modular.png" },
    { "LIBRARY_TAB", "editor-library.png" }, { "PREFS_TAB", "editor-prefs.png" },
};
constexpr int kMainPage = 0;
constexpr int kPatternPage = 1;
constexpr int kMixerPage = 3;
constexpr int kLibraryPage = 6;

// A page left to its placeholder is the placeholder's grey but for its name.
bool LooksLikePlaceholder(const juce::Image& page)
{
    const juce::Rectangle<int> area(0, kPageTop, page.getWidth(), page.getHeight() - kPageTop);
    const int grey = Morvane::Testing::CountPixels(page, area, [](juce::Colour c) {
        return Morvane::Testing::IsNear(c, kPlaceholderGrey, 0);
    });
    return grey > area.getWidth() * area.getHeight() * 9 / 10;
}

// Pixels of two grabs of the same size unlike by more than the tolerance.
int CountPixelsUnlike(const juce::Image& a, const juce::Image& b, int tolerance)
{
    // Read through one view of each image (a pixel read through the image makes a view each
    // time, slow under the sanitizers).
    const juce::Image::BitmapData first(a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData second(b, juce::Image::BitmapData::readOnly);
    int unlike = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            unlike += Morvane::Testing::IsNear(first.getPixelColour(x, y), second.getPixelColour(x, y), tolerance) ? 0 : 1;
    return unlike;
}

// A page's picture; invalid when it cannot be read.
juce::Image Reference(const char* picture)
{
    return juce::ImageFileFormat::loadFrom(
        juce::File(KELTO_SOURCE_DIR).getChildFile("editor/integration/tests/reference").getChildFile(picture));
}

// How far one render is from another, as a share of the first's energy (0: the same sound).
double Distance(const std::vector<float>& from, const std::vector<float>& to)
{
    double difference = 0.0;
    double energy = 0.0;
    for (std::size_t i = 0; i < std::min(from.size(), to.size()); ++i)
    {
        difference += double(from[i] - to[i]) * (from[i] - to[i]);
        energy += double(from[i]) * from[i];
    }
    return energy > 0.0 ? difference / energy : 1.0;
}

// The steps of pattern A1 that hold a trig on any track.
std::set<int> DemoSteps()
{
    std::set<int> steps;
    for (int track = 0; track < kPads; ++track)
        for (int step : Content::GetDemoTrigSteps(track))
            steps.insert(step);
    return steps;
}

// Steps on which only track 0 (pad 1) plays.
std::set<int> PadOneOnlySteps()
{
    std::set<int> steps;
    for (int step : Content::GetDemoTrigSteps(0))
    {
        bool alone = true;
        for (int track = 1; track < kPads; ++track)
        {
            const std::vector<int> others = Content::GetDemoTrigSteps(track);
            alone = alone && std::find(others.begin(), others.end(), step) == others.end();
        }
        if (alone)
            steps.insert(step);
    }
    return steps;
}

class KeltoVstEndState : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!m_window.Available())
            GTEST_SKIP() << "no X display (run under xvfb-run)";
        InstallContent();
        {
            // No controller is looked for (the search covers the editor with its pop-up).
            // The sequencer follows the host's transport, as the pictures were made, unless
            // the test plays it on its own while the host's transport stands still. Written
            // each time: in a run of several tests the preferences outlive each.
            ZRKParameterHandler preferences(0);
            preferences.SetParameter(ParamId::ShowStartScreen, 0.0f);
            preferences.SetParameter(ParamId::HostSync, SequencerOnItsOwn() ? 0.0f : 1.0f);
        }
        m_host = std::make_unique<PluginHost>(KELTO_VST_LIBRARY);
        Morvane::KeltoHost::StartStopped(*m_host, kRate, kHostBlock, Content::kDemoTempo);
        ASSERT_TRUE(Morvane::KeltoHost::SettlePlugin(*m_host, kSettleSeconds));
        Open();
    }

    virtual bool SequencerOnItsOwn() const { return false; }

    void TearDown() override
    {
        if (m_host != nullptr)
            m_host->CloseEditor();
        m_host.reset();
    }

    void Open()
    {
        ASSERT_TRUE(m_host->OpenEditor(m_window.Id()));
        ASSERT_EQ(m_window.WaitForChildren(1), 1u);
        Render(0.5);
    }

    void CloseAndOpen()
    {
        m_host->CloseEditor();
        ASSERT_EQ(m_window.WaitForChildren(0), 0u);
        Open();
    }

    std::vector<float> Render(double seconds, const std::vector<MidiEvent>& events = {})
    {
        return RenderStopped(*m_host, seconds, events);
    }

    void Click(Places::Place place)
    {
        ASSERT_TRUE(m_window.ClickInChild(place.x, place.y));
        Render(0.3);
    }

    void ClickSkin(const char* title)
    {
        const auto place = SkinPlace(title);
        ASSERT_TRUE(place.has_value()) << title;
        Click({ place->CentreX(), place->CentreY() });
    }

    void ShowPage(int page) { ClickSkin(kPages[page].tab); }

    // The editor as the screen shows it, the pointer elsewhere.
    juce::Image Grab()
    {
        m_window.MoveAway();
        Render(0.3);
        return m_window.Grab(kWidth, kHeight);
    }

    // Grabs until one shows what `shown` looks for, or the bound passed (the last grab then).
    template <typename Shown>
    juce::Image GrabOnce(Shown shown)
    {
        const auto deadline = std::chrono::steady_clock::now() + kShowBound;
        juce::Image seen = Grab();
        while (!(seen.isValid() && shown(seen)) && std::chrono::steady_clock::now() < deadline)
            seen = Grab();
        return seen;
    }

    // Pad 1 hit by its note (60 on channel 1): the first 300 ms of the main pair's left
    // channel, then the note released and rung out.
    std::vector<float> PadOneRender()
    {
        std::vector<float> hit = Render(0.3, { { 0, { 0x90, kFirstNote, 100 } } });
        Render(0.5, { { 0, { 0x80, kFirstNote, 0 } } });
        return hit;
    }

    // The steps heard over a bar of the running pattern, counted from its first onset.
    std::set<int> StepsOfABar()
    {
        const std::vector<float> left = Render(2.6);
        const std::vector<int> onsets = Morvane::Testing::AttackOnsets(left, static_cast<int>(kRate));
        if (onsets.empty())
            return {};
        return Morvane::Testing::StepsHeard(left, static_cast<int>(kRate), Content::kDemoTempo, onsets.front());
    }

    // Whether the running pattern comes to play on `expected` steps (a click lands when the
    // editor's message thread gets to it) within the bound.
    bool HeardSoon(const std::set<int>& expected)
    {
        const auto deadline = std::chrono::steady_clock::now() + kShowBound;
        bool heard = Morvane::Testing::SameUpToRotation(StepsOfABar(), expected);
        while (!heard && std::chrono::steady_clock::now() < deadline)
            heard = Morvane::Testing::SameUpToRotation(StepsOfABar(), expected);
        return heard;
    }

    // Each page of [first, end) shown by its tab button, looking as its picture and not as a
    // placeholder.
    void ExpectPagesAsTheirPictures(int first, int end)
    {
        // The same tolerance as the in-process pictures: text and anti-aliased edges may move
        // by a pixel between the window's renderer and an image's.
        constexpr int kTolerance = 24;
        constexpr int kMostUnlike = kWidth * kHeight / 50;
        for (int page = first; page < end; ++page)
        {
            SCOPED_TRACE(kPages[page].tab);
            const juce::Image reference = Reference(kPages[page].picture);
            ASSERT_TRUE(reference.isValid() && reference.getWidth() == kWidth && reference.getHeight() == kHeight);
            ShowPage(page);
            const juce::Image seen = GrabOnce([&](const juce::Image& grab) {
                return CountPixelsUnlike(grab, reference, kTolerance) <= kMostUnlike;
            });
            ASSERT_TRUE(seen.isValid());
            EXPECT_FALSE(LooksLikePlaceholder(seen));
            const int unlike = CountPixelsUnlike(seen, reference, kTolerance);
            if (unlike > kMostUnlike)
            {
                // Kept in the build tree to be looked at: the test's own folders go with it.
                const juce::File written = juce::File(KELTO_BUILD_LIBRARY_DIR)
                                               .getSiblingFile("test-grabs")
                                               .getChildFile(juce::String("window-") + kPages[page].picture);
                written.getParentDirectory().createDirectory();
                written.deleteFile();
                juce::FileOutputStream out(written);
                juce::PNGImageFormat().writeImageToStream(seen, out);
                ADD_FAILURE() << unlike << " pixels unlike the picture (at most " << kMostUnlike << "), grabbed into "
                              << written.getFullPathName();
            }
        }
        ShowPage(kMainPage);
    }

    // Each pad of the main page clicked shows itself selected: its place no longer looks as in
    // the picture (pad 1 selected); pad 1 clicked last brings the picture back.
    void ExpectEachPadClickedShowsItselfSelected()
    {
        const juce::Image main = Reference(kPages[kMainPage].picture);
        ASSERT_TRUE(main.isValid());
        constexpr int kPadSide = 80;
        for (int pad = 1; pad <= kPads; ++pad)
        {
            const int shown = pad % kPads;
            SCOPED_TRACE("pad " + std::to_string(shown + 1));
            const auto place = Places::PadPlace(shown);
            const juce::Rectangle<int> area(place.x - kPadSide / 2, place.y - kPadSide / 2, kPadSide, kPadSide);
            Click(place);
            const auto selected = [&](const juce::Image& grab) {
                const int unlike = CountPixelsUnlike(grab.getClippedImage(area), main.getClippedImage(area), 24);
                // Pad 1 is the picture's selected pad: clicked, its place looks as there.
                return shown == 0 ? unlike < kPadSide * kPadSide / 50 : unlike > kPadSide * kPadSide / 10;
            };
            EXPECT_TRUE(selected(GrabOnce(selected))) << "the clicked pad does not show itself selected";
        }
        ExpectPagesAsTheirPictures(kMainPage, kMainPage + 1);
    }

    // The whole tour in one editor, then again in one opened after it was closed: every tab
    // shows its page as its picture, every pad answers its click.
    void ExpectTheTour()
    {
        for (int round = 0; round < 2; ++round)
        {
            SCOPED_TRACE(round == 0 ? "the first editor" : "an editor opened again");
            if (round == 1)
                ASSERT_NO_FATAL_FAILURE(CloseAndOpen());
            ExpectPagesAsTheirPictures(0, static_cast<int>(std::size(kPages)));
            ExpectEachPadClickedShowsItselfSelected();
        }
    }

    void ExpectAboutShowsAndHides()
    {
        ShowPage(kMainPage);
        const juce::Image main = Reference(kPages[kMainPage].picture);
        const juce::Image before =
            GrabOnce([&](const juce::Image& grab) { return CountPixelsUnlike(grab, main, 24) <= kWidth * kHeight / 50; });
        ClickSkin("ABOUT_BUTTON");
        const auto shown = [&](const juce::Image& grab) {
            return CountPixelsUnlike(grab, before, 24) > kWidth * kHeight / 10;
        };
        EXPECT_TRUE(shown(GrabOnce(shown))) << "the about panel shows";
        Click({ kWidth / 2, kHeight / 2 });
        const auto hidden = [&](const juce::Image& grab) {
            return CountPixelsUnlike(grab, before, 24) < kWidth * kHeight / 100;
        };
        const juce::Image after = GrabOnce(hidden);
        EXPECT_TRUE(hidden(after)) << "a click hides it";
        // Too small for the page's share: the About button's own look, not left lit.
        const auto button = SkinPlace("ABOUT_BUTTON");
        ASSERT_TRUE(button.has_value());
        const juce::Rectangle<int> area(button->x, button->y, button->w, button->h);
        EXPECT_EQ(CountPixelsUnlike(after.getClippedImage(area), before.getClippedImage(area), 24), 0)
            << "the About button looks as before the panel showed";
    }

    // Sets up what the audible checks compare: START pressed, the demo heard.
    void ExpectStartPlaysTheDemo()
    {
        ShowPage(kMainPage);
        EXPECT_TRUE(Morvane::Testing::AttackOnsets(Render(0.5), static_cast<int>(kRate)).empty()) << "silent before START";
        ClickSkin("START_BUTTON");
        // Its first onset waited for in short renders: a bar's render started before the
        // click landed would miss the bar's end.
        const std::vector<float> started = RenderUntilOnsets(*m_host, 1, kShowBound);
        ASSERT_FALSE(Morvane::Testing::AttackOnsets(started, static_cast<int>(kRate)).empty()) << "START plays";
        EXPECT_TRUE(HeardSoon(DemoSteps())) << "START plays the demo's A1";
    }

    // Mute mode, pad 1 muted; then unmuted and out of the mode again.
    void ExpectAMuteTakesPadOneOut()
    {
        const std::set<int> demo = DemoSteps();
        std::set<int> muted = demo;
        for (int step : PadOneOnlySteps())
            muted.erase(step);
        ASSERT_LT(muted.size(), demo.size()) << "pad 1 plays alone on some step";
        ASSERT_NO_FATAL_FAILURE(ExpectStartPlaysTheDemo());
        Click(Places::kMuteMode);
        Click(Places::kPadOne);
        EXPECT_TRUE(HeardSoon(muted)) << "pad 1's onsets are out";
        Click(Places::kPadOne);
        Click(Places::kMuteMode);
        EXPECT_TRUE(HeardSoon(demo));
    }

    // A step of track 0 where nothing played, set and then cleared.
    void ExpectAClickedStepIsHeard()
    {
        const std::set<int> demo = DemoSteps();
        ASSERT_EQ(demo.count(Places::kEmptyStep), 0u);
        std::set<int> added = demo;
        added.insert(Places::kEmptyStep);
        ASSERT_NO_FATAL_FAILURE(ExpectStartPlaysTheDemo());
        ShowPage(kPatternPage);
        Click(Places::kEmptyStepOfTrackOne);
        EXPECT_TRUE(HeardSoon(added)) << "the clicked step is heard";
        Click(Places::kEmptyStepOfTrackOne);
        EXPECT_TRUE(HeardSoon(demo));
    }

    void ExpectAFaderDragChangesPadOnesLevel()
    {
        const std::vector<float> before = PadOneRender();
        ASSERT_GT(Morvane::Testing::Rms(before), 1e-3) << "pad 1 sounds";
        ShowPage(kMixerPage);
        ASSERT_TRUE(m_window.DragInChild(Places::kPadOneFader.x, Places::kPadOneFader.y, 0, 30));
        Render(0.3);
        const std::vector<float> lowered = PadOneRender();
        EXPECT_LT(Morvane::Testing::Rms(lowered), 0.8 * Morvane::Testing::Rms(before)) << "the fader lowers pad 1";
    }

    // The first row of the instrument list, double-clicked, loads on pad 1.
    void ExpectADoubleClickedInstrumentPlaysOnPadOne()
    {
        ShowPage(kLibraryPage);
        Click(Places::kInstrumentTab);
        const std::vector<float> own = PadOneRender();
        ASSERT_GT(Morvane::Testing::Rms(own), 1e-3) << "pad 1 sounds";
        ASSERT_TRUE(m_window.DoubleClickInChild(Places::kFirstInstrument.x, Places::kFirstInstrument.y));
        // The load takes the kernel a moment.
        bool changed = false;
        for (int i = 0; i < 20 && !changed; ++i)
        {
            Render(0.5);
            changed = Distance(own, PadOneRender()) > 0.1;
        }
        EXPECT_TRUE(changed) << "pad 1 plays the loaded instrument";
    }

    HostWindow m_window;
    std::unique_ptr<PluginHost> m_host;
};

// The checks that play the demo: the sequencer runs on its own (the host's transport stands
// still while the test renders).
class KeltoVstEndStatePlaying : public KeltoVstEndState
{
protected:
    bool SequencerOnItsOwn() const override { return true; }
};

// Each check once in the first editor and once in one opened after the first was closed.
#define KELTO_IN_EACH_EDITOR(fixture, name, check)                                              \
    TEST_F(fixture, name) { check(); }                                                          \
    TEST_F(fixture, name##InAnEditorOpenedAgain)                                                \
    {                                                                                           \
        CloseAndOpen();                                                                         \
        if (!HasFatalFailure())                                                                 \
            check();                                                                            \
    }

// One opening for the tour of every tab and pad, closed and opened again in the same test.
TEST_F(KeltoVstEndState, EveryTabShowsItsPageAsItsPictureAndEveryPadAnswersInAnEditorOpenedTwice) { ExpectTheTour(); }
KELTO_IN_EACH_EDITOR(KeltoVstEndState, TheAboutButtonShowsTheAboutPanelAndAClickHidesIt, ExpectAboutShowsAndHides)
KELTO_IN_EACH_EDITOR(KeltoVstEndStatePlaying, StartPlaysTheDemoAndAMuteTakesPadOneOut, ExpectAMuteTakesPadOneOut)
KELTO_IN_EACH_EDITOR(KeltoVstEndStatePlaying, AStepClickedOnThePatternPageIsHeard, ExpectAClickedStepIsHeard)
KELTO_IN_EACH_EDITOR(KeltoVstEndState, AFaderDragOnTheMixerPageChangesPadOnesLevel, ExpectAFaderDragChangesPadOnesLevel)
KELTO_IN_EACH_EDITOR(KeltoVstEndState, AnInstrumentDoubleClickedInTheLibraryPlaysOnPadOne,
                     ExpectADoubleClickedInstrumentPlaysOnPadOne)

} // namespace KeltoVstEndStateTests
