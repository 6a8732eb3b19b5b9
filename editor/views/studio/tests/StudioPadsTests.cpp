// The studio's pads and instrument edit line on a fake GUI interface and a filter manager over
// an empty library: backgrounds and icon places, what a release, an icon click and a drop
// send, the drum chooser and the name.

#include "editor/views/studio/ZRKInstrumentEditView.h"
#include "editor/views/studio/ZRKMiniDrumView.h"

#include "../../browser/tests/ViewsTestSupport.h"

#include "editor/testing/FakeGuiInterface.h"
#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "ui/testing/KeyDriver.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/Painting.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/WidgetScopes.h"

#include "editor/testing/PendingMessages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace Morvane::Kelto {
namespace {

// Keeps a copy of each message's kind and integers, so the tests can compare them after the
// message itself is gone.
struct Received : TQGuiMessageListener
{
    void OnGuiMessage(int kind, TQGuiMessage* message) override
    {
        messages.push_back({ kind, message->m_ints });
    }
    std::vector<std::pair<int, std::vector<std::int32_t>>> messages;
};


// The pads built by the tests hold pointers into this fixture. m_received is declared after m_gui
// and so dies first, which is why the destructor has to take the listener off while both still
// exist.
class StudioPadsTest : public ::testing::Test
{
protected:
    // Kinds 6 and 17 are the two messages the pad tests look for: 6 carries a played pad with its
    // velocity, 17 a drop from one pad onto another.
    StudioPadsTest()
    {
        m_library.filters.SetCurrentPresetPtr(&m_preset);
        for (int kind : { 6, 17 })
            m_gui.AddGuiMessageListener(kind, &m_received);
    }
    ~StudioPadsTest() override
    {
        for (int kind : { 6, 17 })
            m_gui.RemoveGuiMessageListener(kind, &m_received);
    }

    // Returns a pad that has no preset yet; tests that need one call SetPreset themselves. The
    // size of 100 by 70 matters, because the expected icon places follow from it.
    std::unique_ptr<ZRKMiniDrumView> Pad(int pad)
    {
        auto view = std::make_unique<ZRKMiniDrumView>(m_gui, pad, &m_library.filters);
        view->setBounds(0, 0, 100, 70);
        view->setVisible(true);
        return view;
    }

    // Gives null when the parameter was not written since the last ClearWrites, which is how a
    // test shows that an action left it alone.
    const Morvane::Testing::FakeGuiInterface::Write* LastWrite(Morvane::Kelto::ParamId id) const { return m_gui.LastWrite(id); }

    Morvane::Testing::ScopedResourcesFolder m_resources;
    Morvane::Testing::ScopedSkinSingletons m_singletons;
    Morvane::Testing::LibraryFilterManager<ZRKPresetFilterManager> m_library { "Drum" };
    ZRKPreset m_preset { nullptr, juce::File(), "ZRKProject" };
    Morvane::Testing::FakeGuiInterface m_gui;
    Received m_received;
};

TEST_F(StudioPadsTest, PadsPlaceTheirIconsAndBackgroundsBySide)
{
    struct Case
    {
        int pad;
        juce::Rectangle<int> icon;
        const char* normal;
        const char* selected;
    };
    // Pads 0 to 7 lie on the left and 8 to 15 on the right, and the picture number is the pad
    // modulo 8 plus one: 12 gives 5Right.png. The selected picture differs only for the top and
    // bottom pads, and those between share one per side. The bottom icon sits 7 pixels lower, at
    // 22 instead of 15.
    const Case cases[] = {
        { 0, { 7, 15, 41, 41 }, "1Left.png", "TopLeftChannelSelected.png" },
        { 6, { 7, 15, 41, 41 }, "7Left.png", "LeftSelected.png" },
        { 7, { 7, 22, 41, 41 }, "8Left.png", "BottomLeftChannelSelected.png" },
        { 8, { 52, 15, 41, 41 }, "1Right.png", "TopRightChannelSelected.png" },
        { 12, { 52, 15, 41, 41 }, "5Right.png", "RightSelected.png" },
        { 15, { 52, 22, 41, 41 }, "8Right.png", "BottomRightChannelSelected.png" },
    };
    // The selection is stored as pad / 15, so 12 / 15 stands for pad 12. It is set before the pads
    // exist, so each must read it for itself rather than wait for a change.
    m_gui.SetStored(Morvane::Kelto::ParamId{3122}, 12.0f / 15.0f);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pad);
        auto view = Pad(c.pad);
        EXPECT_EQ(view->getName(), "ZRKMiniDrumView" + juce::String(c.pad));
        EXPECT_EQ(view->GetIcon().getBounds(), c.icon);
        const std::string folder = "Resources/GUI/Images/studio/";
        EXPECT_EQ(ZRKMiniDrumView::NormalBackground(c.pad), folder + c.normal);
        EXPECT_EQ(ZRKMiniDrumView::SelectedBackground(c.pad), folder + c.selected);
        view->SetPreset(&m_preset);
        EXPECT_EQ(view->IsSelected(), c.pad == 12);
        EXPECT_EQ(view->GetBackground().path, folder + (c.pad == 12 ? c.selected : c.normal));
    }
}

TEST_F(StudioPadsTest, AnInstrumentWithoutCategoryShowsItsPadsIcon)
{
    struct Case
    {
        float category;
        int shown;
    };
    // Category 0 falls back to the pad's own icon, pad index plus one, so pad 4 shows 5. Category
    // 9 is shown as it is. 40 and NaN are no usable category and fall back like 0.
    for (const Case& c : { Case { 0.0f, 5 }, Case { 9.0f, 9 }, Case { 40.0f, 5 }, Case { std::nanf(""), 5 } })
    {
        SCOPED_TRACE(c.category);
        m_gui.SetStored(Morvane::Kelto::ParamId{3086 + 4}, c.category);
        auto view = Pad(4);
        view->RefreshIcon(); // nothing without a preset
        view->SetPreset(&m_preset);
        EXPECT_EQ(view->GetIcon().GetTypeCode(), c.shown);
    }
}

TEST_F(StudioPadsTest, AReleaseSelectsThePadAndAnIconClickPlaysItByHeight)
{
    auto view = Pad(9);
    Morvane::Testing::MouseDriver mouse(*view);
    // Pad 9 is on the right, with its icon starting at x 52 and y 15, so this point hits the bare
    // background and selects the pad.
    mouse.Click({ 10, 5 });
    ASSERT_NE(LastWrite(Morvane::Kelto::ParamId{3122}), nullptr);
    EXPECT_FLOAT_EQ(LastWrite(Morvane::Kelto::ParamId{3122})->value, 9.0f / 15.0f);
    EXPECT_EQ(LastWrite(Morvane::Kelto::ParamId{3122})->flags, 15);

    // Forgets the selection written by the background click, so the null check at the end speaks
    // for the icon clicks alone.
    m_gui.ClearWrites();
    const juce::Rectangle<int> icon = view->GetIcon().getBounds();
    mouse.Click(icon.getPosition());
    // getBottomLeft lies one pixel past the icon, at y 56, so the click moves up to y 55, row 40
    // of 41. Velocity falls with the row: 127 * 41 / 41 is 127 at the top, and 127 * 1 / 41 cut to
    // a whole number is 3 here.
    mouse.Click(icon.getBottomLeft().translated(0, -1));
    ASSERT_EQ(m_received.messages.size(), 2u);
    EXPECT_EQ(m_received.messages[0], (std::pair<int, std::vector<std::int32_t>> { 6, { 9, 127 } }));
    // The last row: one pixel above the edge, where velocity 0 would be.
    EXPECT_EQ(m_received.messages[1], (std::pair<int, std::vector<std::int32_t>> { 6, { 9, 3 } }));
    // An icon click plays the pad but does not select it.
    EXPECT_EQ(LastWrite(Morvane::Kelto::ParamId{3122}), nullptr);
}

TEST_F(StudioPadsTest, DroppedIconsAskToCopyOrSwapAnotherPad)
{
    auto view = Pad(5);
    // The arguments are the target pad, the source pad and the drag mode.
    view->DrumsDropped(5, 3, 3);
    view->DrumsDropped(5, 3, 2);
    view->DrumsDropped(5, 5, 3);  // on itself
    view->DrumsDropped(5, 16, 2); // no pad
    view->DrumsDropped(5, 3, 7);  // no drag mode
    EXPECT_TRUE(m_received.messages.empty()); // queued
    Morvane::Testing::DeliverPendingMessages();
    using Message = std::pair<int, std::vector<std::int32_t>>;
    // The integers are the mode, a fixed 2, the source and the target. Comparing the whole list
    // also proves that the three refused drops queued nothing and that the order of the drops is
    // kept.
    EXPECT_EQ(m_received.messages, (std::vector<Message> { { 17, { 3, 2, 3, 5 } }, { 17, { 2, 2, 3, 5 } } }));
}

TEST_F(StudioPadsTest, AFilterNoticeWaitsForNoneButSkipsWhileTheStateIsLocked)
{
    m_gui.SetStored(Morvane::Kelto::ParamId{3086 + 2}, 0.0f);
    auto view = Pad(2);
    std::atomic<int> stage { 0 };
    // A second thread holds the lock, so the notice below comes from a thread that does not own
    // it. Stage 1 means the lock is held, and stage 2 asks for its release.
    std::thread holder([&] {
        m_library.filters.LockFilterState(true);
        stage = 1;
        while (stage != 2)
            std::this_thread::yield();
        m_library.filters.LockFilterState(false);
    });
    while (stage != 1)
        std::this_thread::yield();
    // If this call waited for the lock the test would hang, since stage 2 is set only after it
    // returns.
    view->OnFilterManagerNotification(2, 0, 0, nullptr);
    EXPECT_NE(view->GetIcon().GetTypeCode(), 3);
    stage = 2;
    holder.join();
    // After the join the lock is free, so the same notice now refreshes the icon. SetPreset was
    // not called on this pad, so the 3, pad 2 plus one for category 0, comes from the notice.
    view->OnFilterManagerNotification(2, 0, 0, nullptr);
    EXPECT_EQ(view->GetIcon().GetTypeCode(), 3);
}

// The line keeps pointers to the filter manager and the preset, so m_line is declared last and
// destroyed first. Its drums are added after it is built, and the tests call SetInstrument before
// they read the chooser.
class InstrumentEditLineTest : public StudioPadsTest
{
protected:
    InstrumentEditLineTest()
    {
        m_filters.InitWithPreset(nullptr, &m_catalogue, 1, &m_preset);
        // The order is mixed and two names start in lower case, so a list left unsorted or sorted
        // with regard to case would differ from the expected one.
        for (const char* drum : { "snare Drum", "Bass Drum", "Clap", "acid" })
            m_filters.AddAttributeValue("Drum", drum);
        m_line.setBounds(0, 0, 360, 15);
        m_line.setVisible(true);
    }

    // A product catalogue over the empty library, holding the known drums.
    ZRKPresetManager m_catalogue { MorvaneFindFolder::GetInstance() };
    ZRKPresetFilterManager m_filters;
    ZRKInstrumentEditView m_line { m_gui, &m_preset, nullptr, &m_filters };
};

TEST_F(InstrumentEditLineTest, ListsTheKnownDrumsIgnoringCaseThenANewOne)
{
    m_preset.SetInstrumentAttribute(6, "Drum_name", "Big Kick", false);
    m_line.SetInstrument(6);
    juce::ComboBox& box = m_line.GetDrumBox();
    juce::StringArray items;
    for (int i = 0; i < box.getNumItems(); ++i)
        items.add(box.getItemText(i) + "=" + juce::String(box.getItemId(i)));
    // Ids count from 1 in the sorted order, and the entry for a new drum follows the last known
    // one: four drums give it id 5.
    EXPECT_EQ(items.joinIntoString(","), "acid=1,Bass Drum=2,Clap=3,snare Drum=4,New Instrument=5");
    EXPECT_EQ(m_line.GetNameLabel().getText(), "Big Kick");
    EXPECT_EQ(box.getBounds(), juce::Rectangle<int>(256, 0, 92, 15));
    EXPECT_EQ(m_line.GetNameLabel().getBounds(), juce::Rectangle<int>(0, 0, 220, 15));
    // Instruments run from 0 to 15, so 16 is ignored and the line stays on 6.
    m_line.SetInstrument(16);
    EXPECT_EQ(m_line.GetInstrument(), 6);
}

TEST_F(InstrumentEditLineTest, APickStoresTheDrumAndItsCategory)
{
    m_line.SetInstrument(6);
    struct Case
    {
        const char* drum;
        float category;
    };
    // The category is written as a plain number, not as a fraction. The name acid gets 18, as does
    // the typed Tabla in the next test.
    for (const Case& c : { Case { "Bass Drum", 1.0f }, Case { "Clap", 9.0f }, Case { "acid", 18.0f } })
    {
        SCOPED_TRACE(c.drum);
        // The synchronous notification runs the line's handler inside this call, so the checks
        // need no message delivery.
        m_line.GetDrumBox().setText(c.drum, juce::sendNotificationSync);
        EXPECT_EQ(m_preset.GetInstrumentAttribute(6, "Drum"), c.drum);
        ASSERT_NE(LastWrite(Morvane::Kelto::ParamId{3086 + 6}), nullptr);
        EXPECT_EQ(LastWrite(Morvane::Kelto::ParamId{3086 + 6})->value, c.category);
        EXPECT_EQ(LastWrite(Morvane::Kelto::ParamId{3086 + 6})->flags, 15);
    }
}

TEST_F(InstrumentEditLineTest, ANewDrumIsTypedStoredAndListed)
{
    m_preset.SetInstrumentAttribute(6, "Drum", "Clap", false);
    m_line.SetInstrument(6);
    Morvane::Testing::DeliverPendingMessages();
    juce::ComboBox& box = m_line.GetDrumBox();
    // Id 5 is the entry for a new drum, as four drums are known. Picking it swaps the chooser for
    // the text editor.
    box.setSelectedId(5, juce::sendNotificationSync);
    EXPECT_FALSE(box.isVisible());
    juce::TextEditor& editor = m_line.GetNewDrumEditor();
    ASSERT_TRUE(editor.isVisible());

    // Escape gives the chooser back, showing the stored drum.
    m_line.textEditorEscapeKeyPressed(editor);
    Morvane::Testing::DeliverPendingMessages();
    EXPECT_TRUE(box.isVisible());
    EXPECT_EQ(box.getText(), "Clap");

    // A combo box reports only a changed selection. This second pick works because Escape put the
    // box back on Clap.
    box.setSelectedId(5, juce::sendNotificationSync);
    // Setting the text sends no notification, so the drum is stored by the Return key handled on
    // the next line.
    editor.setText("Tabla", false);
    m_line.textEditorReturnKeyPressed(editor);
    Morvane::Testing::DeliverPendingMessages();
    EXPECT_FALSE(editor.isVisible());
    EXPECT_TRUE(box.isVisible());
    EXPECT_EQ(m_preset.GetInstrumentAttribute(6, "Drum"), "Tabla");
    EXPECT_GE(box.indexOfItemId(5), 0);
    EXPECT_EQ(box.getItemText(box.getNumItems() - 1), "New Instrument");
    EXPECT_EQ(box.getText(), "Tabla");
    juce::StringArray known;
    m_filters.GetColumnValues("Drum", known);
    // The typed name must also join the filter manager's values, as the chooser's list is made
    // from the known drums.
    EXPECT_TRUE(known.contains("Tabla"));
    EXPECT_EQ(LastWrite(Morvane::Kelto::ParamId{3086 + 6})->value, 18.0f);
}

TEST_F(InstrumentEditLineTest, ARenamedLabelStoresTheInstrumentsName)
{
    m_line.SetInstrument(2);
    // The name goes into Drum_name, apart from the Drum attribute that the chooser writes.
    m_line.GetNameLabel().setText("Low Boom", juce::sendNotificationSync);
    EXPECT_EQ(m_preset.GetInstrumentAttribute(2, "Drum_name"), "Low Boom");
}

} // namespace
} // namespace Morvane::Kelto
