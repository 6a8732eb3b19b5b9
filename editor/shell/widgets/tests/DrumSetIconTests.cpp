/*
 * Exercises a drum pad's icon from four sides: finding its picture, lighting with MIDI notes,
 * dragging, and the right-click menu. The fixtures point the folder-finder singleton at a
 * temporary folder and give a fake GUI a kit named "Acid" and a MIDI manager. Finding a picture
 * also writes its name into the kit's pad attribute, so tests check both the returned path and the
 * kit afterwards. Drags and menus run without real windows: a recorder stands in as drag starter,
 * and a scripted runner holds answers that must be queued before the click that asks for them.
 */
#include "editor/shell/widgets/DrumSetIcon.h"
#include "editor/shell/widgets/WidgetDrag.h"

#include "base/files/MorvaneFindFolder.h"
#include "base/midi/MorvaneMidiManager.h"
#include "editor/testing/FakeGuiInterface.h"
#include "events/TQParameterMessenger.h"
#include "interface/ParameterIds.h"
#include "model/preset/ZRKPreset.h"
#include "testing/TestEnvironment.h"
#include "ui/testing/ImageFixtures.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/Painting.h"
#include "ui/testing/ScriptedModalRunner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace Morvane::Kelto {
namespace {

using Morvane::Testing::FakeGuiInterface;

// The resources' "Icons" folder of a private folder finder, with pictures written on demand.
class IconsFolder
{
public:
    IconsFolder()
    {
        // The finder is a singleton, so an instance from before must go first for the new base
        // path to take effect. The base lies one level below the temporary folder, which leaves
        // room for files outside it.
        MorvaneFindFolder::DestroyInstance();
        MorvaneFindFolder::CreateInstance(juce::String((m_temp.Path() / "base").string()));
    }
    // The body runs before m_temp is destroyed, so the finder is gone before the folder object it
    // was pointed at.
    ~IconsFolder() { MorvaneFindFolder::DestroyInstance(); }

    std::filesystem::path Icons() const { return m_temp.Path() / "base" / "Resources" / "Icons"; }
    std::filesystem::path Outside() const { return m_temp.Path(); }

    // An icon of one colour under the name (slashes between folders).
    std::filesystem::path Write(const std::string& name, juce::Colour colour) const
    {
        // The size suffix belongs to the file and not to the icon's name: "Acid/BD" is written as
        // Acid/BD_125x125.png, and the kit later holds "Acid\BD".
        return WriteBytes(Icons() / (name + "_125x125.png"), Morvane::Testing::PngBytes(8, 8, colour));
    }

    // Takes a full path and raw bytes, so a test can also plant files outside the icons or files
    // that are no pictures.
    static std::filesystem::path WriteBytes(const std::filesystem::path& path, const std::string& bytes)
    {
        std::filesystem::create_directories(path.parent_path());
        // Binary mode keeps Windows from altering newline bytes inside a PNG. The unnamed stream
        // is closed at the end of this statement, so the file is complete before the path is
        // returned.
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

private:
    Morvane::Testing::ScopedTempFolder m_temp { "kelto-icons" };
};

juce::String PathOf(const std::filesystem::path& path)
{
    return juce::String(path.string());
}

// The member order matters: m_icons comes first, so the finder is set up before the rest and
// outlives it. m_gui comes last, so it is destroyed while the kit and MIDI manager it points to
// still exist.
class DrumSetIconTest : public ::testing::Test
{
protected:
    DrumSetIconTest()
    {
        // The kit's name is also the icon folder looked in, hence the "Acid/..." pictures in the
        // tests.
        m_kit.SetAttribute(ZRKPreset::kKit, "Acid", false);
        m_gui.SetCurrentPreset(&m_kit);
        m_gui.SetMidiManager(&m_midi);
    }

    // Reads back what the code under test left in the kit; an empty string means the pad has no
    // icon name.
    juce::String DrumIcon(int pad) const { return m_kit.GetInstrumentAttribute(pad, DrumIcons::kAttribute); }

    IconsFolder m_icons;
    ZRKPreset m_kit { nullptr, juce::File(), "ZRKProject" };
    MorvaneMidiManager m_midi;
    FakeGuiInterface m_gui;
};

TEST_F(DrumSetIconTest, ResolvesThroughTheKitTheKitWidePictureAndTheDefaults)
{
    const auto acidBd = m_icons.Write("Acid/BD", juce::Colours::red);
    const auto acidSd = m_icons.Write("Acid/SD", juce::Colours::green);
    const auto acidWide = m_icons.Write("Acid", juce::Colours::blue);
    const auto defaultSd = m_icons.Write("default/SD", juce::Colours::yellow);
    const auto acidFx = m_icons.Write("Acid/FX", juce::Colours::white);
    const auto defaultHt = m_icons.Write("default/HT", juce::Colours::grey);
    const auto mine = m_icons.Write("Custom/Mine", juce::Colours::pink);
    // The file exists but cannot be decoded, which tells a failed load apart from a missing file.
    IconsFolder::WriteBytes(m_icons.Icons() / "Acid" / "CH_125x125.png", "not a picture");
    const auto defaultCh = m_icons.Write("default/CH", juce::Colours::orange);
    // A valid picture at the very place the escaping names lead to, so their refusal cannot be put
    // down to a missing file. From Icons, "..\..\..\" climbs over Resources and base to the
    // temporary folder.
    IconsFolder::WriteBytes(m_icons.Outside() / "Evil_125x125.png",
                                                 Morvane::Testing::PngBytes(8, 8, juce::Colours::black));
    // Kept in a named string because the table stores only its c_str() pointer, which must stay
    // valid through the loop.
    const std::string outsideName = (m_icons.Outside() / "Evil").string();

    // One lookup: type, genre and drumIcon go in, expected is the path returned, and written is
    // the pad's attribute after the call.
    struct Case
    {
        const char* what;
        int type;
        const char* genre;
        const char* drumIcon;
        std::filesystem::path expected;
        const char* written;
    };
    // All the pictures are present for each row, so a row shows which one wins. With "EDM", type 2
    // passes over both Acid/SD and the kit-wide Acid and takes default/SD. The undecodable Acid\CH
    // likewise ends at default/CH and not at the kit-wide picture, while its stored name stays.
    const std::vector<Case> cases {
        { "the kit's own picture, named once loaded", 1, "", "", acidBd, "Acid\\BD" },
        { "the kit's snare", 2, "", "", acidSd, "Acid\\SD" },
        { "a genre kit takes the default snare", 2, "EDM", "", defaultSd, "default\\SD" },
        { "as does a DUB kit", 2, "DUB", "", defaultSd, "default\\SD" },
        { "type 0 counts as FX", 0, "", "", acidFx, "Acid\\FX" },
        { "as does type 18", 18, "", "", acidFx, "Acid\\FX" },
        { "the kit-wide picture before the default", 5, "", "", acidWide, "Acid" },
        { "an undecodable picture falls through", 3, "", "Acid\\CH", defaultCh, "Acid\\CH" },
        { "the instrument's own name, kept", 1, "", "Custom\\Mine", mine, "Custom\\Mine" },
        { "\"default\" counts as no name", 1, "", "default", acidBd, "Acid\\BD" },
        { "a name leading out of the icons counts as none", 1, "", "..\\..\\..\\Evil", acidBd, "Acid\\BD" },
        { "as does an absolute one", 1, "", outsideName.c_str(), acidBd, "Acid\\BD" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Genre and icon name are set anew for each row, because a lookup writes a name into the
        // kit and would otherwise feed the next row.
        m_kit.SetAttribute(ZRKPreset::kByGenreVersion, c.genre, false);
        m_kit.SetInstrumentAttribute(4, DrumIcons::kAttribute, c.drumIcon, false);
        // The third argument is the pad whose attribute is read and written, the same 4 as in the
        // lines around it.
        EXPECT_EQ(ResolveDrumIconPath(c.type, 7, 4, &m_kit), PathOf(c.expected));
        EXPECT_EQ(DrumIcon(4), juce::String(c.written));
    }

    // Without a kit only the defaults serve; an unknown type finds nothing.
    EXPECT_EQ(ResolveDrumIconPath(2, 0, 0, nullptr), PathOf(defaultSd));
    // Type 18 still counted as FX, but 19 gives an empty path even though the kit-wide picture
    // exists, so that picture does not catch unknown types.
    EXPECT_EQ(ResolveDrumIconPath(19, 0, 0, &m_kit), juce::String());
}

// A lookup that finds nothing returns an empty path and must not touch the attribute. Pad 1 keeps
// a name whose file is missing, and pad 2, which has no name, does not gain one.
TEST_F(DrumSetIconTest, AKitWithoutPicturesIsLeftAsItWas)
{
    m_kit.SetInstrumentAttribute(1, DrumIcons::kAttribute, "Gone\\BD", false);
    EXPECT_EQ(ResolveDrumIconPath(1, 0, 1, &m_kit), juce::String());
    EXPECT_EQ(DrumIcon(1), "Gone\\BD");
    EXPECT_EQ(ResolveDrumIconPath(1, 0, 2, &m_kit), juce::String());
    EXPECT_EQ(DrumIcon(2), juce::String());
}

TEST_F(DrumSetIconTest, ShowsThePictureAndKeepsItWhenNoneIsFound)
{
    m_icons.Write("Acid/BD", juce::Colours::red);
    DrumSetIcon icon(m_gui, 0, "icon", 0, 1, nullptr, false);
    icon.setSize(16, 16);
    icon.UpdateIcon(1, 0, 1.0f);
    // The picture is a single colour, so every pixel must be red after the 8x8 image is stretched
    // over the 16x16 icon.
    EXPECT_TRUE(Morvane::Testing::AllPixelsNear(Morvane::Testing::PaintComponent(icon), icon.getLocalBounds(), juce::Colours::red));

    icon.UpdateIcon(4, 0, 1.0f); // no open hi-hat anywhere
    EXPECT_TRUE(Morvane::Testing::AllPixelsNear(Morvane::Testing::PaintComponent(icon), icon.getLocalBounds(), juce::Colours::red));
    // The type code moves on to 4 although the red picture of type 1 is still shown, so the two
    // can differ.
    EXPECT_EQ(icon.GetTypeCode(), 4);
}

// A pad listens to note 60 plus its index: pad 2 hears 62 and, once moved, pad 5 hears 65.
TEST_F(DrumSetIconTest, LightsWhileItsPadsNotePlays)
{
    DrumSetIcon icon(m_gui, 2, "icon", 0, 1, nullptr, false);
    m_midi.NotifyNote(62, true);
    EXPECT_TRUE(icon.getToggleState());
    // Another pad's note-off must not put the light out.
    m_midi.NotifyNote(61, false);
    EXPECT_TRUE(icon.getToggleState());
    m_midi.NotifyNote(62, false);
    EXPECT_FALSE(icon.getToggleState());

    // From the MIDI manager's own thread the light waits for the message thread.
    std::thread([this] { m_midi.NotifyNote(62, true); }).join();
    // The thread has been joined, so the note was delivered, yet the toggle state may change only
    // when the message loop runs.
    EXPECT_FALSE(icon.getToggleState());
    // Runs the loop for 20 ms, so the update queued by the other thread is carried out.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_TRUE(icon.getToggleState());

    // The timer is started by hand so that the later check can show the callback stops it; calling
    // the callback directly avoids waiting.
    icon.startTimer(1);
    icon.timerCallback();
    EXPECT_FALSE(icon.getToggleState());
    EXPECT_FALSE(icon.isTimerRunning());

    // Moving to pad 5 must end the listening to note 62. The ignored 16 must leave 65 working,
    // which the last two checks confirm.
    icon.SetPadIndex(5);
    icon.SetPadIndex(16); // not a pad: ignored
    m_midi.NotifyNote(62, true);
    EXPECT_FALSE(icon.getToggleState());
    m_midi.NotifyNote(65, true);
    EXPECT_TRUE(icon.getToggleState());
}

TEST_F(DrumSetIconTest, AnIconGoneHearsNoMoreNotes)
{
    {
        DrumSetIcon icon(m_gui, 3, "icon", 0, 1, nullptr, false);
        // The icon has now listened to two notes, 63 from construction and 64 after the move, so
        // both are played once it is gone.
        icon.SetPadIndex(4);
    }
    m_midi.NotifyNote(63, true);
    m_midi.NotifyNote(64, true);
    SUCCEED(); // a listener left behind would be called after its deletion
}

// Plays two roles, the icons' listener and the starter of their drags, and keeps what it was told
// in call order for the checks.
struct DropRecorder : ZRKDrumsDroppedListener, WidgetDragStarter
{
    struct Drop
    {
        int target;
        int source;
        int mode;
    };

    void DrumsDropped(int target, int source, int mode) override { drops.push_back({ target, source, mode }); }
    void KitDropped() override { ++kitDrops; }
    void DragStarted(bool instrument) override { started.push_back(instrument); }
    // Packs both arguments into one number: kind 1 over target 7 is stored as 107.
    void DragEntered(int kind, int target) override { entered.push_back(kind * 100 + target); }
    void KitDoubleClicked() override { ++kitDoubleClicks; }
    void PadDoubleClicked(int pad) override { padDoubleClicks.push_back(pad); }

    // Records the drag and reports success without running a JUCE drag, so tests must call the
    // target's enter, exit and drop methods themselves.
    bool StartDrag(juce::Component& source, const juce::var& description) override
    {
        dragged.push_back({ &source, description.toString() });
        return true;
    }

    std::vector<Drop> drops;
    int kitDrops = 0;
    std::vector<bool> started;
    std::vector<int> entered;
    int kitDoubleClicks = 0;
    std::vector<int> padDoubleClicks;
    std::vector<std::pair<juce::Component*, juce::String>> dragged;
};

// Puts a starter in place for the length of a scope and then restores the one Install returned, so
// no pointer to a destroyed recorder stays behind.
struct ScopedDragStarter
{
    explicit ScopedDragStarter(WidgetDragStarter& starter) : previous(WidgetDragStarter::Install(&starter)) {}
    ~ScopedDragStarter() { WidgetDragStarter::Install(previous); }
    WidgetDragStarter* previous;
};

// The recorder is declared before the starter scope and the icons, so it outlives both. m_root
// comes before its children, so they are destroyed, and leave it, first.
class DrumSetIconDragTest : public DrumSetIconTest
{
protected:
    DrumSetIconDragTest()
    {
        m_root.setSize(200, 100);
        m_root.setVisible(true);
        m_source.setBounds(0, 0, 40, 40);
        m_target.setBounds(100, 0, 40, 40);
        m_kitTarget.setBounds(150, 0, 40, 40);
        m_root.addAndMakeVisible(m_source);
        m_root.addAndMakeVisible(m_target);
        m_root.addAndMakeVisible(m_kitTarget);
    }

    // A drag from the source with the modifiers of each drag event, then a drop on the target.
    void DragAndDrop(std::initializer_list<juce::ModifierKeys> events)
    {
        m_mouse.Down({ 10, 10 });
        int x = 14;
        // Calls the handler directly because each event needs its own modifiers. x grows before
        // use, so the events fall at 18, 22 and so on, moving away from the press at 10.
        for (const juce::ModifierKeys& mods : events)
            m_source.mouseDrag(m_mouse.MakeEvent(m_source, { x += 4, 10 }, mods, true));
        // Uses the description the source itself passed to StartDrag. back() needs a recorded
        // drag, so the list of events must not be empty.
        const juce::DragAndDropTarget::SourceDetails details(m_recorder.dragged.back().second, &m_source, { 5, 5 });
        ASSERT_TRUE(m_target.isInterestedInDragSource(details));
        m_target.itemDragEnter(details);
        m_target.itemDropped(details);
        // The release follows the drop, so the drop reads the mode while the gesture is still
        // open.
        m_mouse.Up({ x, 10 });
    }

    // Both parent and drag container, since JUCE looks for the container among a component's
    // parents.
    struct Root : juce::Component, juce::DragAndDropContainer
    {
    };

    DropRecorder m_recorder;
    ScopedDragStarter m_starter { m_recorder };
    Root m_root;
    // The last argument is true for the icons the tests drag and false for the others.
    DrumSetIcon m_source { m_gui, 3, "source", 0, 1, &m_recorder, true };
    DrumSetIconDropTarget m_target { m_gui, 7, "target", 0, 2, &m_recorder, false };
    DrumSetIconDropTarget m_kitTarget { m_gui, 0, "kit", 0, DrumIcons::kKitType, &m_recorder, false };
    Morvane::Testing::MouseDriver m_mouse { m_root };
};

// Ctrl means copy and no Ctrl means move, judged by the last event alone. The third gesture gains
// Ctrl on the way and ends as a copy; the fourth loses it and ends as a move.
TEST_F(DrumSetIconDragTest, TheDropTakesTheModeOfTheLastDragEvent)
{
    const juce::ModifierKeys plain = juce::ModifierKeys::leftButtonModifier;
    const juce::ModifierKeys ctrl = plain.withFlags(juce::ModifierKeys::ctrlModifier);

    DragAndDrop({ ctrl });
    DragAndDrop({ plain });
    DragAndDrop({ plain, ctrl, ctrl });
    DragAndDrop({ ctrl, plain });
    ASSERT_EQ(m_recorder.drops.size(), 4u);
    const int expected[] = { DrumIcons::kDragCopy, DrumIcons::kDragMove, DrumIcons::kDragCopy, DrumIcons::kDragMove };
    for (std::size_t k = 0; k < 4; ++k)
    {
        EXPECT_EQ(m_recorder.drops[k].target, 7);
        EXPECT_EQ(m_recorder.drops[k].source, 3);
        EXPECT_EQ(m_recorder.drops[k].mode, expected[k]) << k;
    }
    // One drag per gesture, started as an instrument drag.
    ASSERT_EQ(m_recorder.dragged.size(), 4u);
    EXPECT_EQ(m_recorder.dragged[0].first, &m_source);
    EXPECT_EQ(m_recorder.dragged[0].second, "ZRK_DRUMS");
    EXPECT_EQ(m_recorder.started, std::vector<bool>(4, true));
    EXPECT_EQ(m_recorder.entered, std::vector<int>(4, 107));
    // The drop must clear the highlight by itself, as no itemDragExit is sent.
    EXPECT_FALSE(m_target.IsDragOver());
}

// Two things must fit: the description must match the target's own kind, and the source must be a
// drum icon and not a plain or null component.
TEST_F(DrumSetIconDragTest, EachIconTakesOnlyItsOwnKindOfDragAndNothingForeign)
{
    juce::Component foreign;
    using Details = juce::DragAndDropTarget::SourceDetails;
    EXPECT_TRUE(m_target.isInterestedInDragSource(Details("ZRK_DRUMS", &m_source, {})));
    EXPECT_FALSE(m_target.isInterestedInDragSource(Details("ZRK_KIT", &m_source, {})));
    EXPECT_TRUE(m_kitTarget.isInterestedInDragSource(Details("ZRK_KIT", &m_source, {})));
    EXPECT_FALSE(m_kitTarget.isInterestedInDragSource(Details("ZRK_DRUMS", &m_source, {})));
    EXPECT_FALSE(m_target.isInterestedInDragSource(Details("ZRK_DRUMS", &foreign, {})));
    EXPECT_FALSE(m_target.isInterestedInDragSource(Details("ZRK_DRUMS", nullptr, {})));

    // Called without asking isInterestedInDragSource first, so the drop has to check the source
    // again itself.
    m_target.itemDropped(Details("ZRK_DRUMS", &foreign, {}));
    EXPECT_TRUE(m_recorder.drops.empty());
    m_kitTarget.itemDropped(Details("ZRK_KIT", &m_source, {}));
    EXPECT_EQ(m_recorder.kitDrops, 1);
}

TEST_F(DrumSetIconDragTest, AKitIconDragsAsAKitAndADisabledOneNotAtAll)
{
    DrumSetIcon kit(m_gui, 0, "kit", 0, DrumIcons::kKitType, &m_recorder, true);
    kit.setBounds(0, 50, 40, 40);
    m_root.addAndMakeVisible(kit);
    m_mouse.Down({ 10, 60 });
    m_mouse.DragTo({ 20, 60 });
    m_mouse.Up({ 20, 60 });
    ASSERT_EQ(m_recorder.dragged.size(), 1u);
    EXPECT_EQ(m_recorder.dragged[0].second, "ZRK_KIT");
    // False marks a kit drag, where a pad's drag reports true.
    EXPECT_EQ(m_recorder.started, std::vector<bool> { false });

    m_source.setEnabled(false);
    // The events go straight to the handlers, so it is the disabled icon itself that must ignore
    // them; the count stays at the one kit drag.
    m_source.mouseDown(m_mouse.MakeEvent(m_source, { 10, 10 }, juce::ModifierKeys::leftButtonModifier));
    m_source.mouseDrag(m_mouse.MakeEvent(m_source, { 30, 10 }, juce::ModifierKeys::leftButtonModifier, true));
    EXPECT_EQ(m_recorder.dragged.size(), 1u);
}

TEST_F(DrumSetIconDragTest, ADragOverPaintsTheTargetOrange)
{
    const juce::DragAndDropTarget::SourceDetails details("ZRK_DRUMS", &m_source, {});
    m_target.itemDragEnter(details);
    const juce::Image over = Morvane::Testing::PaintComponent(m_target);
    // Samples the centre of the 40x40 target. The tolerance of 3 allows for rounding of the 0.4
    // alpha, which is 102 of 255.
    EXPECT_TRUE(Morvane::Testing::IsNear(over.getPixelAt(20, 20), juce::Colour(0xFFFFA500u).withAlpha(0.4f), 3));
    m_target.itemDragExit(details);
    // With no drag over it and no picture set, the target paints nothing, so the pixel is fully
    // transparent.
    EXPECT_EQ(Morvane::Testing::PaintComponent(m_target).getPixelAt(20, 20).getAlpha(), 0);
}

TEST_F(DrumSetIconDragTest, DoubleClicksAndReleases)
{
    struct Released : TQGuiMessageListener
    {
        void OnGuiMessage(int, TQGuiMessage* message) override { pads.push_back(message->m_ints.at(0)); }
        std::vector<int> pads;
    } released;
    m_gui.AddGuiMessageListener(ToInt(Morvane::GuiMessageKind::ReleasePad), &released);

    const auto event = m_mouse.MakeEvent(m_source, { 5, 5 }, juce::ModifierKeys::leftButtonModifier);
    m_source.mouseDoubleClick(event);
    m_target.mouseDoubleClick(event);
    // Just the source's pad 3 is reported; a double-click on the drop target, pad 7, stays silent.
    EXPECT_EQ(m_recorder.padDoubleClicks, std::vector<int> { 3 });

    // Lit without notifying, so the ReleasePad message can come only from the click, which also
    // puts the light out.
    m_source.setToggleState(true, juce::dontSendNotification);
    m_mouse.Click({ 10, 10 });
    EXPECT_EQ(released.pads, std::vector<int> { 3 });
    EXPECT_FALSE(m_source.getToggleState());
    // The listener is a local while m_gui belongs to the fixture, so it has to be taken off before
    // the test returns.
    m_gui.RemoveGuiMessageListener(ToInt(Morvane::GuiMessageKind::ReleasePad), &released);
}

class DrumSetIconMenuTest : public DrumSetIconTest
{
protected:
    DrumSetIconMenuTest()
    {
        // This stored value unlocks the menu; at 0 a right click opens nothing.
        m_gui.SetStored(ParamId::AllSamples, 1.0f);
        m_icon.setSize(40, 40);
        m_icon.SetPreset(&m_kit);
    }

    // Hands the icon a right-button press directly. The menu is answered from m_runner during the
    // call, so its effects can be checked on return.
    void RightClick()
    {
        m_icon.mouseDown(Morvane::Testing::MouseDriver(m_icon).MakeEvent(m_icon, { 5, 5 },
                                                               juce::ModifierKeys::rightButtonModifier));
    }

    Morvane::Testing::ScriptedModalRunner m_runner;
    DrumSetIcon m_icon { m_gui, 6, "icon", 0, 1, nullptr, false };
};

TEST_F(DrumSetIconMenuTest, TheFirstListedPictureBecomesTheInstrumentsIcon)
{
    m_icons.Write("Acid/BD", juce::Colours::red);
    m_icons.Write("Acid/SD", juce::Colours::green);
    IconsFolder::WriteBytes(m_icons.Icons() / "readme.txt", "not a picture");
    // Ids 1 and 2 are "From file" and "Reset", so pictures count from 3: here 3 is Acid\BD and 4
    // is Acid\SD. The text file gets no entry.
    m_runner.AnswerMenu(3);
    RightClick();
    ASSERT_EQ(m_runner.Menus().size(), 1u);
    // Two pictures, then "From file" and "Reset".
    const auto& items = m_runner.Menus()[0].items;
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].id, 3);
    EXPECT_EQ(items[1].id, 4);
    EXPECT_EQ(DrumIcon(6), "Acid\\BD");

    m_icon.UpdateIcon(1, 0, 1.0f);
    EXPECT_TRUE(Morvane::Testing::AllPixelsNear(Morvane::Testing::PaintComponent(m_icon), m_icon.getLocalBounds(), juce::Colours::red));

    m_runner.AnswerMenu(2);
    RightClick();
    // Reset empties the attribute and does not bring back an earlier name.
    EXPECT_EQ(DrumIcon(6), juce::String());
}

TEST_F(DrumSetIconMenuTest, AChosenFileKeepsItsNameInsideTheIconsOrWhenItIsAPicture)
{
    const auto inside = m_icons.Write("Kits/Mine", juce::Colours::red);
    const auto picture = IconsFolder::WriteBytes(m_icons.Outside() / "Pic_125x125.png",
                                                 Morvane::Testing::PngBytes(4, 4, juce::Colours::blue));
    const auto text = IconsFolder::WriteBytes(m_icons.Outside() / "Text.png", "not a picture");
    struct Case
    {
        std::filesystem::path chosen;
        juce::String expected;
    };
    // The rows share one pad and their order counts: the last three expect the name set by the
    // second. A file inside the icons is stored relative, without suffix and with backslashes; a
    // picture elsewhere keeps its full path.
    const std::vector<Case> cases {
        { inside, "Kits\\Mine" },
        { picture, PathOf(picture) },
        { text, PathOf(picture) },                        // refused: the previous name stays
        { m_icons.Outside() / "missing.png", PathOf(picture) }, // refused
        { {}, PathOf(picture) },                          // cancelled
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.chosen.string());
        m_runner.AnswerMenu(1);
        // An empty path becomes a default juce::File, which stands for a cancelled chooser.
        m_runner.AnswerFile(c.chosen.empty() ? juce::File() : juce::File(PathOf(c.chosen)));
        RightClick();
        EXPECT_EQ(DrumIcon(6), c.expected);
    }
    EXPECT_EQ(m_runner.FileChoices().at(0).title, "PleaseChoose icon file");
    EXPECT_TRUE(m_runner.Unanswered().empty());
}

TEST_F(DrumSetIconMenuTest, OnlyTheSoundDesignerGetsTheMenu)
{
    m_gui.SetStored(ParamId::AllSamples, 0.0f);
    RightClick();
    EXPECT_TRUE(m_runner.Menus().empty());

    // Without an "Icons" folder the menu still offers the file and the reset.
    m_gui.SetStored(ParamId::AllSamples, 1.0f);
    // An answer of 0 closes the menu without a choice.
    m_runner.AnswerMenu(0);
    RightClick();
    ASSERT_EQ(m_runner.Menus().size(), 1u);
    EXPECT_EQ(m_runner.Menus()[0].items.size(), 2u);
}

} // namespace
} // namespace Morvane::Kelto
