// Dragging a pattern, bank or other item button onto a sibling of its kind: the request the
// editor gets (copy or swap by the Ctrl key at the last drag event), the target's flash, and
// the drops refused.

#include "editor/shell/widgets/DraggableImageButton.h"
#include "editor/shell/widgets/WidgetDrag.h"
#include "testing/AllocationWatch.h"
#include "ui/testing/ImageFixtures.h"
#include "ui/testing/ModalRuns.h"
#include "ui/testing/MouseDriver.h"

#include "WidgetsFixture.h"

#include <memory>

namespace DraggableImageButtonTests {

using Morvane::TQSwitchButton;
using Morvane::Kelto::ZRKDraggableImageButton;
using Morvane::Kelto::ZRKPatternDraggableImageButton;
using Morvane::Kelto::ZRKPatternRecallDraggableImageButton;
using Details = juce::DragAndDropTarget::SourceDetails;

// Records each drag start in place of JUCE's container, which starts none outside a real
// mouse gesture.
struct RecordingStarter : Morvane::Kelto::WidgetDragStarter
{
    RecordingStarter() : previous(Install(this)) {}
    ~RecordingStarter() override { Install(previous); }
    bool StartDrag(juce::Component& source, const juce::var& description) override
    {
        started.push_back({ &source, description.toString() });
        return true;
    }
    Morvane::Kelto::WidgetDragStarter* previous;
    std::vector<std::pair<juce::Component*, juce::String>> started;
};

constexpr int kSide = 20;

template <class Body>
int HeapCalls(Body&& body)
{
    Morvane::Testing::AllocationWatch watch;
    body();
    const Morvane::Testing::WatchCounts seen = watch.Seen();
    return seen.allocations + seen.releases;
}

TQSwitchButton::Images Images()
{
    TQSwitchButton::Images images;
    images[TQSwitchButton::kOff] = Morvane::Testing::SolidImage(kSide, kSide, juce::Colours::darkgrey);
    images[TQSwitchButton::kOn] = Morvane::Testing::SolidImage(kSide, kSide, juce::Colours::orange);
    return images;
}

class DraggableButtons : public Morvane::Testing::WidgetsFixture
{
protected:
    DraggableButtons()
    {
        for (int i = 0; i < 4; ++i)
            m_patterns.push_back(std::make_unique<ZRKPatternDraggableImageButton>(
                &m_gui, Morvane::Kelto::kDragPattern, i, "Pattern" + juce::String(i), Images(), &m_section));
        for (int i = 0; i < 4; ++i)
            Place(*m_patterns[std::size_t(i)], i * 30, 0);
        Place(m_bank, 0, 40);
        m_other.addAndMakeVisible(m_otherPattern);
    }

    // Pressed on the source, dragged once without Ctrl, then once more with or without it.
    void DragWith(ZRKDraggableImageButton& source, bool ctrlAtLast)
    {
        Morvane::Testing::MouseDriver mouse(m_section);
        const juce::Point<int> start = source.getBounds().getCentre();
        ASSERT_EQ(mouse.Down(start), &source);
        const juce::ModifierKeys plain(juce::ModifierKeys::leftButtonModifier);
        const juce::ModifierKeys ctrl(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::commandModifier);
        source.mouseDrag(mouse.MakeEvent(source, start + juce::Point<int>(10, 0), ctrlAtLast ? plain : ctrl, true));
        source.mouseDrag(mouse.MakeEvent(source, start + juce::Point<int>(40, 0), ctrlAtLast ? ctrl : plain, true));
    }

    ZRKDraggableImageButton& Pattern(int i) { return *m_patterns[std::size_t(i)]; }

    std::vector<std::unique_ptr<ZRKPatternDraggableImageButton>> m_patterns;
    ZRKPatternRecallDraggableImageButton m_bank { &m_gui, Morvane::Kelto::kDragBank, 0, "Bank0", Images() };
    juce::Component m_other;
    ZRKPatternRecallDraggableImageButton m_otherPattern { &m_gui, Morvane::Kelto::kDragPattern, 3, "Other", Images() };
};

TEST_F(DraggableButtons, ADropQueuesTheRequestByTheLastCtrlStateAndFlashesTheTarget)
{
    Morvane::Testing::RecordingGuiMessages messages(m_gui, { ToInt(Morvane::GuiMessageKind::MoveCopySwap) });
    RecordingStarter starter;
    const struct
    {
        bool ctrl;
        int mode;
    } rounds[] = { { true, 3 }, { false, 2 } };
    for (std::size_t round = 0; round < std::size(rounds); ++round)
    {
        const bool ctrl = rounds[round].ctrl;
        const int mode = rounds[round].mode;
        const std::size_t sent = round + 1;
        DragWith(Pattern(0), ctrl);
        EXPECT_TRUE(Pattern(0).IsDragging());
        EXPECT_EQ(Pattern(0).GetDragMode(), mode);
        // One drag per gesture, of the pressed button, with its kind's description.
        ASSERT_EQ(starter.started.size(), sent);
        EXPECT_EQ(starter.started.back().first, &Pattern(0));
        EXPECT_EQ(starter.started.back().second, "PatternButton");

        ZRKDraggableImageButton& target = Pattern(2);
        const Details details("PatternButton", &Pattern(0), { 5, 5 });
        ASSERT_TRUE(target.isInterestedInDragSource(details));
        target.itemDragEnter(details);
        EXPECT_TRUE(target.getToggleState());
        target.itemDropped(details);
        EXPECT_TRUE(target.getToggleState());
        EXPECT_TRUE(target.isTimerRunning());
        EXPECT_EQ(target.getTimerInterval(), 500);
        EXPECT_EQ(messages.All().size(), sent - 1) << "queued, not sent at once";
        ASSERT_TRUE(Morvane::Testing::DispatchMessagesUntil([&] { return messages.All().size() == sent; }));
        EXPECT_EQ(messages.All().back().ints, (std::vector<std::int32_t> { mode, 0, 0, 2 }));

        // The flash's end allocates nothing of ours. JUCE's message queue frees its storage
        // once drained and takes it again for the next notice (a toggle posts one): a notice
        // kept pending holds that storage, so what is counted is ours.
        juce::ToggleButton pending;
        pending.setToggleState(true, juce::dontSendNotification);
        EXPECT_EQ(HeapCalls([&] { target.timerCallback(); }), 0);
        EXPECT_FALSE(target.getToggleState()) << "the flash ends at the tick";
        EXPECT_FALSE(target.isTimerRunning());
        EXPECT_TRUE(m_gui.Writes().empty()) << "the buttons stand for items, not parameters";
    }
}

TEST_F(DraggableButtons, DropsOntoItselfAnotherKindAnotherSectionOrFromElsewhereAreRefused)
{
    ZRKDraggableImageButton& source = Pattern(1);
    juce::Component stranger;
    const struct
    {
        ZRKDraggableImageButton* target;
        juce::Component* source;
        const char* why;
    } refused[] = {
        { &Pattern(1), &source, "itself" },
        { &m_bank, &source, "a bank button" },
        { &m_otherPattern, &source, "another section's pattern button" },
        { &Pattern(2), &stranger, "a component that is no item button" },
    };
    for (const auto& row : refused)
        EXPECT_FALSE(row.target->isInterestedInDragSource(Details("PatternButton", row.source, { 1, 1 }))) << row.why;
    EXPECT_TRUE(Pattern(3).isInterestedInDragSource(Details("PatternButton", &source, { 1, 1 })));

    // A drop from a foreign component changes nothing and asks nothing.
    Morvane::Testing::RecordingGuiMessages messages(m_gui, { ToInt(Morvane::GuiMessageKind::MoveCopySwap) });
    Pattern(2).itemDropped(Details("PatternButton", &stranger, { 1, 1 }));
    Morvane::Testing::DispatchMessages(20);
    EXPECT_TRUE(messages.All().empty());
    EXPECT_FALSE(Pattern(2).getToggleState());

    // Entering shows the target on, leaving turns it off again.
    Pattern(3).itemDragEnter(Details("PatternButton", &source, { 1, 1 }));
    EXPECT_TRUE(Pattern(3).getToggleState());
    Pattern(3).itemDragExit(Details("PatternButton", &source, { 1, 1 }));
    EXPECT_FALSE(Pattern(3).getToggleState());
}

TEST_F(DraggableButtons, CtrlPressOnPatternAndBankButtonsLearnsTheirSelectNotes)
{
    Morvane::Testing::MouseDriver mouse(m_section);
    const juce::ModifierKeys ctrl(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::commandModifier);
    mouse.Click(Pattern(2).getBounds().getCentre(), ctrl);
    mouse.Click(m_bank.getBounds().getCentre(), ctrl);
    ASSERT_EQ(m_gui.Bubbles().size(), 2u);
    EXPECT_EQ(m_gui.Bubbles()[0].what, "ShowMidiNote");
    EXPECT_EQ(m_gui.Bubbles()[0].id, 3066 + 2);
    EXPECT_EQ(m_gui.Bubbles()[1].id, 3062 + 0);
    EXPECT_FALSE(Pattern(2).getToggleState());

    // A plain press and release is a click: the button toggles, no drag started.
    RecordingStarter starter;
    mouse.Click(Pattern(2).getBounds().getCentre());
    EXPECT_TRUE(starter.started.empty());
    EXPECT_TRUE(Pattern(2).getToggleState());
    EXPECT_FALSE(Pattern(2).IsDragging());
    EXPECT_EQ(Pattern(2).GetDragMode(), 0);
}

TEST_F(DraggableButtons, DragDescriptionsNameTheKinds)
{
    const char* names[] = { "PatternButton", "BankButton",     "InstrButton", "SeqPosButton",
                            "FxPosButton",   "TrackPosButton", "StepButton" };
    for (int kind = 0; kind < 7; ++kind)
    {
        EXPECT_EQ(Morvane::Kelto::GetDragKindIndex(names[kind]), kind);
        EXPECT_EQ(Morvane::Kelto::GetDragDescription(kind), names[kind]);
    }
    EXPECT_EQ(Morvane::Kelto::GetDragKindIndex("patternbutton"), -1);
    EXPECT_EQ(Morvane::Kelto::GetDragKindIndex(""), -1);
    EXPECT_TRUE(Morvane::Kelto::GetDragDescription(7).isEmpty());

    // Pattern and bank buttons let clicks through their transparent pixels, the others not.
    TQSwitchButton::Images images;
    images[0] = juce::Image(juce::Image::ARGB, kSide, kSide, true);
    ZRKDraggableImageButton pattern(&m_gui, Morvane::Kelto::kDragPattern, 0, "P", images);
    ZRKDraggableImageButton track(&m_gui, Morvane::Kelto::kDragTrack, 0, "T", images);
    EXPECT_FALSE(pattern.hitTest(3, 3));
    EXPECT_TRUE(track.hitTest(3, 3));
}

} // namespace DraggableImageButtonTests
