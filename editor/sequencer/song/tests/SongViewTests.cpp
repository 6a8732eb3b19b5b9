// The song page built from its skin over a song: drops of bank buttons and slots (the drag
// callbacks called directly), the selection, deletion, chain colours by pixel, the group
// buttons and the lit slot, bad drag descriptions and skin rebuilds.

#include "editor/sequencer/panels/SequencerPanels.h"
#include "editor/sequencer/song/SongView.h"

#include "editor/testing/FakeGuiInterface.h"
#include "ui/testing/ImageFixtures.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/WidgetScopes.h"
#include "ui/widgets/Button.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <fstream>
#include <sstream>

namespace Morvane::Kelto {
namespace SongViewTests {

using Group = std::vector<std::int32_t>;

// Reads the real skin from the path in KELTO_SONG_SKIN, so the tests see its actual component
// names and sizes. A file that can't be opened gives an empty text.
std::string ShippedSkin()
{
    std::ifstream in(KELTO_SONG_SKIN, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A GUI interface handing out one song, as the editor hands out the pattern store's.
class SongGui : public Morvane::Testing::FakeGuiInterface
{
public:
    // The view keeps this pointer; gui belongs to the fixture and outlives the views made in the
    // tests.
    Song* GetSong() override { return &song; }
    Song song;
};

// One recorded call of the drag starter. The source is there to be compared, not used, since a
// slot can be gone after a drop.
struct Drag
{
    juce::String description;
    juce::Component* source = nullptr;
    bool withImage = false;
};

// Writes the skin into the resources folder before a view is made, and hands out views over
// gui.song. Members are destroyed in reverse order, so the folder goes last.
class SongViewTest : public ::testing::Test
{
protected:
    SongViewTest() { resources.Write(SongView::kSkinFile, ShippedSkin()); }

    // Replaces whole groups in the song only. A view reads them when it is made, so tests fill
    // first and call Make afterwards.
    void Fill(std::initializer_list<std::pair<int, Group>> groups)
    {
        for (const auto& [g, patterns] : groups)
            gui.song.SetGroupPatterns(g, patterns);
    }
    std::unique_ptr<SongView> Make()
    {
        auto view = std::make_unique<SongView>(gui, [this] { ++published; });
        // Takes the place of the starter set in the constructor, so drags are recorded and no real
        // JUCE drag begins.
        view->SetDragStarter([this](const juce::var& description, juce::Component& source, const juce::Image& image) {
            drags.push_back({ description.toString(), &source, image.isValid() });
        });
        return view;
    }
    // Builds a left-button event at 5, 5 inside the target, converted to the view's coordinates,
    // with mods adding keys such as Shift.
    juce::MouseEvent Event(SongView& view, juce::Component& target, juce::ModifierKeys mods = {})
    {
        Morvane::Testing::MouseDriver mouse(view);
        return mouse.MakeEvent(target, view.getLocalPoint(&target, juce::Point<int>(5, 5)),
                               mods.withFlags(juce::ModifierKeys::leftButtonModifier), true);
    }
    // The reference is good only while the slot lives; a move destroys the slot and makes a new
    // one in the target.
    PatternItem& Slot(SongView& view, int group, int index)
    {
        PatternItem* item = view.GetGroup(group)->GetItem(index);
        EXPECT_NE(item, nullptr) << group << ":" << index;
        return *item;
    }
    // Drags the slot (its selection with it) and drops the drag on the group at y.
    void DragTo(SongView& view, PatternItem& slot, int group, int y, bool copy = false)
    {
        // Earlier drags are dropped so that exactly one is expected. The copy argument stands for
        // the Alt key, which itemDropped reads from the keyboard.
        drags.clear();
        view.onSmartComponentDragged(&slot, Event(view, slot));
        ASSERT_EQ(drags.size(), 1u);
        view.GetGroup(group)->Drop(drags[0].description, { 10, y }, copy);
    }
    // Calls the listener only and leaves a button's state alone; tests set that state first where
    // the view reads it.
    void Click(SongView& view, JuceMorvaneLib::DeclarativeUI::SmartComponent& target, juce::ModifierKeys mods = {})
    {
        view.onSmartComponentClicked(&target, Event(view, target, mods));
    }
    // Five pixels below the top of the place that follows the given number of slots, so a drop
    // there appends in a group of that size.
    static int Bottom(int slots) { return PatternGroupView::kFirstSlotY + PatternGroupView::kSlotPitch * slots + 5; }

    Morvane::Testing::ScopedResourcesFolder resources;
    Morvane::Testing::ScopedSkinSingletons singletons;
    SongGui gui;
    int published = 0;
    std::vector<Drag> drags;
};

TEST_F(SongViewTest, ABankButtonDroppedIntoAGroupAddsItsPatternAndSlotsMakeTokens)
{
    Fill({ { 4, { 1, 5, 37 } } });
    auto view = Make();
    ASSERT_NE(view->GetBuilder().GetRoot(), nullptr) << "song.xml built";
    // Button 21 stands for pattern 20, the fifth of the second bank: hence text 5 here and label
    // B5 after the drop.
    auto* bank = dynamic_cast<JuceMorvaneLib::Button*>(view->GetBuilder().GetBuilder()->GetComponent("pattern_21"));
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->GetText(), "5");

    view->onSmartComponentDragged(bank, Event(*view, *bank));
    ASSERT_EQ(drags.size(), 1u);
    EXPECT_EQ(drags[0].description, "ToolbarPattern_20");
    EXPECT_EQ(drags[0].source, bank);
    EXPECT_EQ(view->GetDragSources().at(bank), -1);
    published = 0;
    view->GetGroup(0)->Drop(drags[0].description, { 10, 10 }, false);
    EXPECT_EQ(gui.song.GetGroupPatterns(0), Group({ 20 }));
    EXPECT_EQ(Slot(*view, 0, 0).GetLabel(), "B5");
    EXPECT_GT(published, 0) << "the engine hears of the change";
    EXPECT_TRUE(view->GetDragSources().empty());

    // Pattern 37 sits in group 4 at position 2. A bank button lies in no group and so makes no
    // token, like null.
    EXPECT_EQ(view->MakeToken(&Slot(*view, 4, 2)), "_37-4-2");
    EXPECT_EQ(view->MakeToken(bank), "");
    EXPECT_EQ(view->MakeToken(nullptr), "");
    // These are the edges of the banks: 63 / 16 = 3 gives D and 63 % 16 + 1 gives 16, while 64 and
    // -1 lie outside the patterns and show as numbers.
    const struct
    {
        int pattern;
        const char* label;
    } labels[] = { { 0, "A1" }, { 15, "A16" }, { 37, "C6" }, { 63, "D16" }, { 64, "64" }, { -1, "-1" } };
    for (const auto& c : labels)
        EXPECT_EQ(PatternItem::LabelOf(c.pattern), c.label) << c.pattern;
}

TEST_F(SongViewTest, APlainDragMovesAltCopiesAndADropIntoTheOwnGroupReorders)
{
    struct Case
    {
        const char* name;
        int fromGroup;
        int fromIndex;
        int toGroup;
        int y;
        bool copy;
        Group group0;
        Group group1;
    };
    // Bottom(1) lies below the 9, so the 2 is appended; y = 0 lies above it, so the copy comes
    // first. In the third case slot 2 is removed before it is inserted again at the front, which
    // leaves three slots and not four.
    const Case cases[] = {
        { "move to another group", 0, 1, 1, Bottom(1), false, { 1, 3 }, { 9, 2 } },
        { "copy to another group", 0, 1, 1, 0, true, { 1, 2, 3 }, { 2, 9 } },
        { "move within the group", 0, 2, 0, 0, false, { 3, 1, 2 }, { 9 } },
        { "copy within the group", 0, 0, 0, Bottom(3), true, { 1, 2, 3, 1 }, { 9 } },
    };
    for (const Case& c : cases)
    {
        Fill({ { 0, { 1, 2, 3 } }, { 1, { 9 } } });
        auto view = Make();
        DragTo(*view, Slot(*view, c.fromGroup, c.fromIndex), c.toGroup, c.y, c.copy);
        EXPECT_EQ(gui.song.GetGroupPatterns(0), c.group0) << c.name;
        EXPECT_EQ(gui.song.GetGroupPatterns(1), c.group1) << c.name;
        EXPECT_TRUE(view->GetSelection().empty()) << c.name;
        EXPECT_EQ(view->GetGroup(0)->GetItems().size(), c.group0.size()) << c.name;
    }
}

TEST_F(SongViewTest, AFullGroupKeepsEightAndAMoveNeverLosesAPattern)
{
    const Group full { 0, 1, 2, 3, 4, 5, 6, 7 };
    // Five pixels above the top of slot 7, which is thus the first slot below the pointer: the new
    // one takes index 7, and the old slot 7 becomes the ninth and is cut.
    const int aboveLast = PatternGroupView::kFirstSlotY + PatternGroupView::kSlotPitch * 7 - 5;

    // A bank button: above the last slot the last one goes, below all the new one goes.
    Fill({ { 0, full } });
    auto view = Make();
    view->GetGroup(0)->Drop("ToolbarPattern_40", { 10, aboveLast }, false);
    EXPECT_EQ(gui.song.GetGroupPatterns(0), Group({ 0, 1, 2, 3, 4, 5, 6, 40 }));
    // No slot starts below 1000, so 41 lands ninth and is cut at once.
    view->GetGroup(0)->Drop("ToolbarPattern_41", { 10, 1000 }, false);
    EXPECT_EQ(gui.song.GetGroupPatterns(0), Group({ 0, 1, 2, 3, 4, 5, 6, 40 }));

    // A copy cuts the same way.
    Fill({ { 0, full }, { 1, { 50 } } });
    view = Make();
    DragTo(*view, Slot(*view, 1, 0), 0, aboveLast, true);
    EXPECT_EQ(gui.song.GetGroupPatterns(0), Group({ 0, 1, 2, 3, 4, 5, 6, 50 }));
    EXPECT_EQ(gui.song.GetGroupPatterns(1), Group({ 50 }));

    // A move: what does not fit stays in its group, nothing of the target goes.
    Fill({ { 0, { 0, 1, 2, 3, 4, 5, 6 } }, { 1, { 50, 51, 52 } } });
    view = Make();
    Click(*view, Slot(*view, 1, 0));
    Click(*view, Slot(*view, 1, 2), juce::ModifierKeys::shiftModifier);
    ASSERT_EQ(view->GetSelection().size(), 3u);
    // Seven slots leave room for one: min(3, 8 - 7) = 1, so only 50 moves, and it goes to the
    // front because y is 0.
    DragTo(*view, Slot(*view, 1, 0), 0, 0);
    EXPECT_EQ(gui.song.GetGroupPatterns(0), Group({ 50, 0, 1, 2, 3, 4, 5, 6 }));
    EXPECT_EQ(gui.song.GetGroupPatterns(1), Group({ 51, 52 }));
    for (int g = 0; g < 2; ++g)
        EXPECT_LE(gui.song.GetGroupPatterns(g).size(), 8u);
}

TEST_F(SongViewTest, ShiftSelectsARangeOnlyWithinOneGroupAndDeleteTakesTheSelectionAtOnce)
{
    Fill({ { 0, { 10, 11, 12, 13, 14 } }, { 1, { 20, 21 } } });
    auto view = Make();
    Click(*view, Slot(*view, 0, 1));
    Click(*view, Slot(*view, 0, 4), juce::ModifierKeys::shiftModifier);
    EXPECT_EQ(view->GetSelection().size(), 4u) << "1, 4 and the two between";
    for (int i = 1; i <= 4; ++i)
        EXPECT_TRUE(Slot(*view, 0, i).IsSelected()) << i;
    // The slot selected last lies in group 0, so no range is formed and slot 0 of group 1 stays
    // unselected.
    Click(*view, Slot(*view, 1, 1), juce::ModifierKeys::shiftModifier);
    EXPECT_EQ(view->GetSelection().size(), 5u) << "another group: the slot alone";
    EXPECT_FALSE(Slot(*view, 1, 0).IsSelected());

    // Delete from a slot removes them all; from elsewhere nothing.
    EXPECT_FALSE(view->keyPressed(juce::KeyPress(juce::KeyPress::deleteKey), view.get()));
    EXPECT_EQ(gui.song.GetGroupPatterns(0).size(), 5u);
    // The origin need not be selected: slot 0 of group 0 is not, and it is the one that remains.
    EXPECT_TRUE(view->keyPressed(juce::KeyPress(juce::KeyPress::deleteKey), &Slot(*view, 0, 0)));
    EXPECT_EQ(gui.song.GetGroupPatterns(0), Group({ 10 }));
    EXPECT_EQ(gui.song.GetGroupPatterns(1), Group({ 20 }));
    EXPECT_TRUE(view->GetSelection().empty());

    // A plain click on a selected slot clears the selection, itself included.
    Click(*view, Slot(*view, 0, 0));
    // The first click selects the slot; this one toggles it off before the rest is cleared.
    Click(*view, Slot(*view, 0, 0));
    EXPECT_TRUE(view->GetSelection().empty());
    EXPECT_FALSE(Slot(*view, 0, 0).IsSelected());
}

TEST_F(SongViewTest, ChainsAreColouredAlternatelyAndPlayNextFollowsWhatCanContinue)
{
    Fill({ { 0, { 1 } }, { 1, { 2 } }, { 3, { 4 } }, { 4, { 6 } } });
    // Flag 0 lets group 0 run on into group 1. Groups 0 to 4 then form the chains {0, 1}, {2}, {3}
    // and {4}, which take grey, blue, grey and blue in turn; the empty group 2 shows dark grey in
    // place of its blue.
    gui.song.SetGroupFlag(0, 0);
    auto view = Make();
    view->setSize(878, 649);
    juce::Image image(juce::Image::ARGB, 878, 649, true);
    {
        juce::Graphics g(image);
        view->paintEntireComponent(g, false);
    }
    // To look at it: KELTO_DUMP_IMAGES=<folder>.
    if (const char* dump = std::getenv("KELTO_DUMP_IMAGES"))
        std::ofstream(std::filesystem::path(dump) / "song.png", std::ios::binary) << Morvane::Testing::PngBytes(image);
    const auto probe = [&](int g) {
        // The probe sits 20 pixels above the bottom edge of the group, where the background shows
        // and its single slot doesn't cover it.
        const auto area = view->getLocalArea(view->GetGroup(g), view->GetGroup(g)->getLocalBounds());
        return image.getPixelAt(area.getCentreX(), area.getBottom() - 20);
    };
    const juce::Colour grey(0xFFD1D1D1), darkGrey(0xFF1A1A1A), blue(0xFF008FF7);
    EXPECT_EQ(probe(0), grey);
    EXPECT_EQ(probe(1), grey);
    EXPECT_EQ(probe(2), darkGrey);
    EXPECT_EQ(probe(3), grey) << "a chain after one empty group shares the colour";
    EXPECT_EQ(probe(4), blue) << "empty groups count as chains of their own";
    EXPECT_EQ(view->GetPlayNextButton(0)->GetButtonState(), 1);
    EXPECT_EQ(view->GetPlayNextButton(1)->GetButtonState(), 0);

    // Play next on the last group before an empty one: stored, but the light goes off again.
    auto* next = view->GetPlayNextButton(4);
    next->SetButtonState(1);
    Click(*view, *next);
    EXPECT_EQ(gui.song.GetGroupFlag(4), 0);
    EXPECT_EQ(next->GetButtonState(), 0);
    // Off again: the group ends its chain.
    auto* first = view->GetPlayNextButton(0);
    first->SetButtonState(0);
    Click(*view, *first);
    EXPECT_EQ(gui.song.GetGroupFlag(0), 1);
}

TEST_F(SongViewTest, SelectButtonsChooseTheGroupAndThePlayingSlotIsLit)
{
    Fill({ { 0, { 1, 2, 3 } }, { 1, { 4 } } });
    auto view = Make();
    gui.ClearWrites();
    Click(*view, *view->GetSelectButton(2));
    EXPECT_TRUE(gui.Writes().empty()) << "an empty group";
    Click(*view, *view->GetSelectButton(1));
    ASSERT_EQ(gui.Writes().size(), 2u);
    EXPECT_EQ(gui.Writes()[0].id, 3153);
    EXPECT_EQ(gui.Writes()[0].value, 1.0f);
    EXPECT_EQ(gui.Writes()[1].id, 3152);
    EXPECT_EQ(gui.Writes()[1].value, 0.0f);
    EXPECT_EQ(gui.Writes()[1].flags, TQGuiInterface::kUserEdit);

    // Running: the position counts from 1.
    gui.SetStored(ParamId{3155}, 1.0f);
    // The group is reported first, because SongEntry lights a slot in the group last received.
    // Position 2 then means slot 1.
    view->ParameterChanged(ParamId::SongGroup, 0.0f);
    view->ParameterChanged(ParamId::SongEntry, 2.0f);
    ASSERT_NE(view->GetCurrentItem(), nullptr);
    EXPECT_EQ(view->GetCurrentItem(), &Slot(*view, 0, 1));
    EXPECT_TRUE(Slot(*view, 0, 1).IsCurrent());
    view->ParameterChanged(ParamId::SongEntry, 3.0f);
    EXPECT_FALSE(Slot(*view, 0, 1).IsCurrent());
    EXPECT_EQ(view->GetCurrentItem(), &Slot(*view, 0, 2));

    // 16 has no group, -1 is negative, and 1.0e12 and NaN become -1 in ToIndex. Each time the old
    // light must go and no other may replace it.
    for (float group : { 16.0f, -1.0f, 1.0e12f, std::numeric_limits<float>::quiet_NaN() })
    {
        view->ParameterChanged(ParamId::SongGroup, group);
        view->ParameterChanged(ParamId::SongEntry, 1.0f);
        EXPECT_EQ(view->GetCurrentItem(), nullptr) << group;
    }

    // Stopped: song mode on lights the slot at the position of the current group.
    gui.SetStored(ParamId{3155}, 0.0f);
    // A SongOnOff change carries neither position nor group, so the view reads these stored
    // values. The entry counts from 0 here and lights slot 0.
    gui.SetStored(ParamId{3152}, 0.0f);
    gui.SetStored(ParamId{3153}, 1.0f);
    view->ParameterChanged(ParamId::SongOnOff, 1.0f);
    EXPECT_EQ(view->GetCurrentItem(), &Slot(*view, 1, 0));
    EXPECT_EQ(view->GetSelectButton(1)->GetButtonState(), 1);
    EXPECT_EQ(view->GetSelectButton(0)->GetButtonState(), 0);
}

TEST_F(SongViewTest, DescriptionsThatNameNoPatternInsertNothingAndTheDropEndsCleanly)
{
    Fill({ { 0, { 1 } } });
    auto view = Make();
    // 64 and 70 are past the limit, -1 leaves nothing before its dash, the long number overflows
    // int, 12abc has trailing letters, and the double underscore splits into two tokens without a
    // number.
    const char* bad[] = { "ToolbarPattern_64",       "ToolbarPattern_-1",  "ToolbarPattern_99999999999",
                          "ToolbarPattern_",         "ToolbarPattern",     "GroupPattern_x-1-1",
                          "GroupPattern_12abc-0-0", "GroupPattern_70-0-0", "GroupPattern__" };
    for (const char* description : bad)
    {
        auto* bank = dynamic_cast<JuceMorvaneLib::Button*>(view->GetBuilder().GetBuilder()->GetComponent("pattern_1"));
        // A drag is started first, so that there is a source for the drop to clear.
        view->onSmartComponentDragged(bank, Event(*view, *bank));
        view->GetGroup(0)->Drop(description, { 10, 0 }, false);
        EXPECT_EQ(gui.song.GetGroupPatterns(0), Group({ 1 })) << description;
        EXPECT_TRUE(view->GetDragSources().empty()) << description;
    }
    // A stored slot outside the patterns shows its number.
    gui.song.SetGroupPatterns(2, { 77 });
    // The song was changed behind the view's back, so the slots must be made anew before 77 can
    // show.
    view->RebuildPatternGroups();
    EXPECT_EQ(Slot(*view, 2, 0).GetLabel(), "77");
}

TEST_F(SongViewTest, RebuildsAndEndedDragsLeaveNothingStaleBehind)
{
    Fill({ { 0, { 1, 2 } } });
    auto view = Make();
    view->onSmartComponentDragged(&Slot(*view, 0, 0), Event(*view, Slot(*view, 0, 0)));
    EXPECT_FALSE(view->GetDragSources().empty());
    // Ends the drag without a drop; the slot has to be a child of its group afterwards.
    view->dragOperationEnded({ {}, nullptr, {} });
    EXPECT_TRUE(view->GetDragSources().empty());
    EXPECT_EQ(Slot(*view, 0, 0).getParentComponent(), view->GetGroup(0));

    view->onSmartComponentDragged(&Slot(*view, 0, 1), Event(*view, Slot(*view, 0, 1)));
    // The song changes in the middle of a drag. The rebuild destroys the dragged slot, so neither
    // the sources nor the selection may still point to it.
    gui.song.SetGroupPatterns(0, { 5 });
    view->RebuildPatternGroups();
    EXPECT_TRUE(view->GetDragSources().empty());
    EXPECT_TRUE(view->GetSelection().empty());
    EXPECT_EQ(Slot(*view, 0, 0).GetLabel(), "A6");

    // A skin that does not build leaves the old tree and its buttons.
    auto* next = view->GetPlayNextButton(0);
    // The text breaks off inside a tag, so it can't be parsed and no new tree replaces the old
    // one.
    resources.Write(SongView::kSkinFile, "<rootnode><components");
    EXPECT_FALSE(view->BuildUI());
    EXPECT_EQ(view->GetPlayNextButton(0), next);
    EXPECT_EQ(view->GetGroup(0)->getParentComponent()->getName(), "g1_pattern_array");
    // A skin with parts missing: the view works with the rest.
    resources.Write(SongView::kSkinFile, R"(<rootnode><components title="S" x="0" y="0" w="300" h="400">
  <smartcomponent title="g1_pattern_array" x="0" y="0" w="51" h="342"/>
</components></rootnode>)");
    ASSERT_TRUE(view->BuildUI());
    EXPECT_EQ(view->GetPlayNextButton(0), nullptr);
    EXPECT_EQ(view->GetDeleteButton(), nullptr);
    // With no play next buttons in this skin, RefreshChains has to pass over null ones. The one
    // slot starts above y = 100, so 3 is appended.
    view->GetGroup(0)->Drop("ToolbarPattern_3", { 10, 100 }, false);
    EXPECT_EQ(gui.song.GetGroupPatterns(0), Group({ 5, 3 }));
}

TEST_F(SongViewTest, TheSequencerLibraryRegistersTheSongPage)
{
    ScopedContentPanelCreator song(ContentSlot::Song, {});
    RegisterSequencerPanels();
    // The created panel is a temporary that lives to the end of the statement, so the raw pointer
    // is valid during the cast.
    EXPECT_NE(dynamic_cast<SongView*>(CreateContentPanel(ContentSlot::Song, ContentPanelContext { gui }).get()), nullptr);
}

} // namespace SongViewTests
} // namespace Morvane::Kelto
