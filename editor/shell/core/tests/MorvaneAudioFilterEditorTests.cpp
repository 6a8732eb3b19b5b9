// The editor base as the views reach it: parameter writes and their echo, the listener
// tables, the bubbles' show rules, preferences and paint.

#include "editor/testing/EditorFixture.h"

#include "ui/testing/Painting.h"
#include "interface/MessageKinds.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Morvane::Testing {
namespace {

using ::testing::ElementsAre;
using Kelto::ParamId;
using ::testing::IsEmpty;

// Stands in for a view on three channels at once: parameter values, GUI messages and kernel
// records. All of them append to one list, so a test can compare the order of calls across
// channels as well as their content.
class RecordingView : public TQParameterListener, public TQGuiMessageListener, public TQKernelListener
{
public:
    void ParameterChanged(Morvane::Kelto::ParamId id, float value) override { calls.push_back("value " + Describe(id, value)); }
    void SecondaryParameterChanged(Morvane::Kelto::ParamId id, float value) override
    {
        calls.push_back("secondary " + Describe(id, value));
    }
    void OnGuiMessage(int kind, TQGuiMessage* message) override
    {
        calls.push_back("gui " + std::to_string(kind) + " " + std::to_string(message->m_int));
    }
    void OnKernelMessage(int kind, const std::int32_t* words, int count) override
    {
        // An empty record is written as -1, so words is not read when count is 0.
        calls.push_back("kernel " + std::to_string(kind) + " " + std::to_string(count > 0 ? words[0] : -1));
    }

    std::vector<std::string> calls;

private:
    // juce::String keeps the number short: id 39 at 0.75 becomes "39 0.75", where std::to_string
    // would write six decimals and the expected strings would not match.
    static std::string Describe(int id, float value)
    {
        return std::to_string(id) + " " + juce::String(value).toStdString();
    }
};

using EditorBase = EditorFixture;

TEST_F(EditorBase, AfterConstructionTheFourBubblesAreHiddenChildrenAndNothingIsPainted)
{
    for (juce::Component* bubble : std::vector<juce::Component*>{ &m_editor.GetParameterBubble(),
                                                                  &m_editor.GetMidiCcBubble(),
                                                                  &m_editor.GetMidiNoteBubble(),
                                                                  &m_editor.GetValueBubble() })
    {
        EXPECT_EQ(bubble->getParentComponent(), &m_editor);
        EXPECT_FALSE(bubble->isVisible());
    }
    // Creation order: parameter, CC, note, text (the last one on top).
    EXPECT_EQ(m_editor.getChildComponent(0), &m_editor.GetParameterBubble());
    EXPECT_EQ(m_editor.getChildComponent(3), &m_editor.GetValueBubble());
    EXPECT_EQ(m_editor.GetMidiNoteBubble().GetSettings().GetLearnButton().getButtonText(), "Learn");

    const juce::Image painted = PaintComponent(m_editor);
    // Counts pixels with any alpha at all, so even a faint background or a bubble drawn by mistake
    // would fail.
    EXPECT_EQ(CountPixels(painted, painted.getBounds(), [](juce::Colour c) { return c.getAlpha() != 0; }), 0);
}

TEST_F(EditorBase, ARefreshReachesTheViewsBeforeItReturnsAndSendsNothingToTheEngine)
{
    RecordingView view;
    m_editor.AddParameterListener(ParamId{39}, &view);
    m_editor.SetParameterValue(ParamId{39}, 0.75f, TQGuiInterface::kRefresh);
    // Checked without running the message loop first: a refresh calls the listeners inside
    // SetParameterValue.
    EXPECT_THAT(view.calls, ElementsAre("value 39 0.75"));
    EXPECT_THAT(m_editor.EngineCommands(), IsEmpty());
    ASSERT_EQ(m_editor.Writes().size(), 1u);
    EXPECT_EQ(m_editor.GetParameterValue(ParamId{39}), 0.75f); // stored all the same
    // The view is a local and dies before the fixture's editor, so it has to leave the listener
    // table here or a dangling pointer would stay behind.
    m_editor.RemoveParameterListener(ParamId{39}, &view);
}

TEST_F(EditorBase, AUserEditSendsOneCommandWithBothOptionsAndReachesTheViewsOnceTheLoopRan)
{
    RecordingView view;
    m_editor.AddParameterListener(ParamId{39}, &view);
    m_editor.SetParameterValue(ParamId{39}, 0.5f, TQGuiInterface::kUserEdit);
    // Still empty because the echo of a user edit is posted. It arrives only once DeliverPending
    // has run the loop, unlike the refresh above.
    EXPECT_THAT(view.calls, IsEmpty());
    // The engine's command is already there at this point, ahead of the echo to the views.
    EXPECT_THAT(m_editor.EngineCommands(), ElementsAre(TestEditor::UIEventWrite{ 39, 0.5f, true, true, true }));
    DeliverPending();
    EXPECT_THAT(view.calls, ElementsAre("value 39 0.5"));

    // Without the echo bit nothing reaches the views, posted or not.
    view.calls.clear();
    m_editor.SetParameterValue(ParamId{39}, 0.25f, TQGuiInterface::kSendToEngine);
    DeliverPending();
    EXPECT_THAT(view.calls, IsEmpty());
    // The list is not cleared between the edits, so two means one command for each: the write
    // without an echo still went to the engine.
    EXPECT_EQ(m_editor.EngineCommands().size(), 2u);
    m_editor.RemoveParameterListener(ParamId{39}, &view);
}

TEST_F(EditorBase, AValueForTheShiftedIdReachesThePlainIdsViewsAsSecondaryOnly)
{
    RecordingView view;
    m_editor.AddParameterListener(ParamId{39}, &view);
    // Posted once with each value of the last argument. Both arrive as secondary calls under the
    // plain id 39, in the order they were posted, and no "value" entry appears.
    m_editor.PostShiftedParameterValue(ParamId{39}, 0.5f, true);
    m_editor.PostShiftedParameterValue(ParamId{39}, 0.25f, false);
    DeliverPending();
    EXPECT_THAT(view.calls, ElementsAre("secondary 39 0.5", "secondary 39 0.25"));
    m_editor.RemoveParameterListener(ParamId{39}, &view);
}

TEST_F(EditorBase, MessagesAndKernelRecordsGoThroughTheEditorsOwnTables)
{
    RecordingView view;
    // Registered twice on purpose. The message is still heard once, the count below is 2 (one GUI
    // entry and one kernel entry), and a single removal brings it back to 0.
    m_editor.AddGuiMessageListener(7, &view);
    m_editor.AddGuiMessageListener(7, &view);
    m_editor.AddKernelListener(2, &view);
    auto message = std::make_unique<TQGuiMessage>();
    message->m_int = 5;
    // The listener was added under the bare number 7 and the message goes out under the named
    // kind, so this also pins EffectSlot to 7. Ownership of the message moves into the call.
    m_editor.SendGuiMessage(ToInt(GuiMessageKind::EffectSlot), std::move(message), true);
    TQGuiMessage record;
    record.m_ints = { 42 };
    // The integers of the record become the words the kernel listener gets, so 42 arrives as
    // words[0].
    m_editor.DispatchKernelMessage(2, record);
    EXPECT_THAT(view.calls, ElementsAre("gui 7 5", "kernel 2 42"));
    EXPECT_EQ(m_editor.GetMessenger().GetListenerCount(), 2);
    m_editor.RemoveGuiMessageListener(7, &view);
    m_editor.RemoveKernelListener(2, &view);
    EXPECT_EQ(m_editor.GetMessenger().GetListenerCount(), 0);
}

TEST_F(EditorBase, WithoutPreferencesTheGettersAnswerTheirDefault)
{
    // With no preferences behind the editor both writes are dropped. The getters then return the
    // default they are handed: 7 and not the 3 written, "500" and not "900".
    m_editor.SetPreferenceInt("any", 3);
    m_editor.SetPreference("MrvPopupDelayTime", "900");
    EXPECT_EQ(m_editor.GetPreferenceInt("any", 7), 7);
    EXPECT_EQ(m_editor.GetPreference("MrvPopupDelayTime", "500"), "500");
}

// Adds a visible knob for the bubbles to attach to, and gives parameter 39 both a name and a value
// text. Other ids have neither until a test sets them.
class EditorBubbles : public EditorFixture
{
protected:
    EditorBubbles()
    {
        m_knob.setBounds(100, 100, 40, 40);
        m_editor.addAndMakeVisible(m_knob);
        m_processor.SetName(ParamId{39}, "Volume 1");
        m_processor.SetText(ParamId{39}, "-6.0 dB");
    }

    juce::Component m_knob;
};

TEST_F(EditorBubbles, WhileALearnBubbleShowsTheValueAndParameterBubblesStayAway)
{
    // The learn bubble has to be open first: the rule under test is that later calls for the value
    // and parameter bubbles give way to it.
    m_editor.ShowMidiCcBubble(ParamId{39}, &m_knob);
    ASSERT_TRUE(m_editor.GetMidiCcBubble().isVisible());
    m_editor.ShowValueBubble("0.5", &m_knob);
    m_editor.ShowParameterBubble(ParamId{39}, &m_knob);
    EXPECT_FALSE(m_editor.GetValueBubble().isVisible());
    EXPECT_FALSE(m_editor.GetParameterBubble().isVisible());
    // -1 means attached to no parameter. The refused call leaves the bubble unattached, not just
    // invisible.
    EXPECT_EQ(m_editor.GetParameterBubble().GetParameter(), -1);
    EXPECT_TRUE(m_editor.GetMidiCcBubble().isVisible());

    m_editor.HideMidiCcBubble();
    m_editor.ShowValueBubble("0.5", &m_knob);
    EXPECT_TRUE(m_editor.GetValueBubble().isVisible());
    EXPECT_EQ(m_editor.GetValueBubble().GetText(), "0.5");
    m_editor.HideValueBubble();
    EXPECT_FALSE(m_editor.GetValueBubble().isVisible());
    // Hiding also empties the text, so nothing old is left for the next time it shows.
    EXPECT_EQ(m_editor.GetValueBubble().GetText(), "");
}

TEST_F(EditorBubbles, AParameterBubbleWithoutNameOrValueTextStaysAttachedButHidden)
{
    // Each id has one half of what the bubble needs: 40 a name without value text, 41 value text
    // without a name. Either gap keeps the bubble hidden, though it still takes the id.
    m_processor.SetName(ParamId{40}, "Volume 2");
    m_processor.SetText(ParamId{41}, "0.0 dB");
    for (const int id : { 40, 41 })
    {
        m_editor.ShowParameterBubble(ParamId{id}, &m_knob);
        EXPECT_EQ(m_editor.GetParameterBubble().GetParameter(), id);
        EXPECT_FALSE(m_editor.GetParameterBubble().isVisible()) << id;
    }
    m_editor.ShowParameterBubble(ParamId{39}, &m_knob);
    EXPECT_TRUE(m_editor.GetParameterBubble().isVisible());
    // The line is built as the name, a space, a line break and the value text, so the space before
    // the break belongs to the expected string.
    EXPECT_EQ(m_editor.GetParameterBubble().GetText(), "Volume 1 \n-6.0 dB");
    m_editor.HideParameterBubble();
    EXPECT_EQ(m_editor.GetParameterBubble().GetParameter(), -1);
    EXPECT_FALSE(m_editor.GetParameterBubble().isVisible());
    // The bubble was attached to 40, 41 and 39 in turn, so zero shows that neither switching nor
    // hiding leaves a registration behind.
    EXPECT_EQ(m_editor.GetMessenger().GetListenerCount(), 0);
}

TEST_F(EditorBubbles, TheLearnBubblesRefuseThePadModeAndANegativeIdOnlyHidesTheOthers)
{
    m_editor.ShowParameterBubble(ParamId{39}, &m_knob);
    // Id 3131 is turned down before anything else is touched, which is why the parameter bubble
    // opened above survives both calls.
    m_editor.ShowMidiCcBubble(ParamId{3131}, &m_knob);
    m_editor.ShowMidiNoteBubble(ParamId{3131}, &m_knob);
    EXPECT_TRUE(m_editor.GetParameterBubble().isVisible()); // nothing happened
    EXPECT_FALSE(m_editor.GetMidiCcBubble().isVisible());
    EXPECT_FALSE(m_editor.GetMidiNoteBubble().isVisible());

    m_editor.ShowMidiNoteBubble(ParamId{39}, &m_knob);
    ASSERT_TRUE(m_editor.GetMidiNoteBubble().isVisible());
    // A default ParamId is negative. This call gets as far as closing the other bubbles and then
    // stops before opening its own, so it serves as a way to close them.
    m_editor.ShowMidiCcBubble(ParamId(), &m_knob);
    EXPECT_FALSE(m_editor.GetMidiNoteBubble().isVisible());
    EXPECT_FALSE(m_editor.GetMidiCcBubble().isVisible());
    EXPECT_FALSE(m_editor.GetParameterBubble().isVisible());

    // The product's context-menu slot opens the CC pop-up.
    m_editor.OpenParameterContextMenu(ParamId{39}, &m_knob);
    EXPECT_TRUE(m_editor.GetMidiCcBubble().isVisible());
    EXPECT_EQ(m_editor.GetMidiCcBubble().GetSettings().GetParameter(), 39);
}

TEST_F(EditorBubbles, TheParameterBubbleFollowsItsParameterUntilDetached)
{
    m_editor.ShowParameterBubble(ParamId{39}, &m_knob);
    // The text changes before the value because the bubble reads it again when the value arrives.
    // Changing the text alone gives it no notice.
    m_processor.SetText(ParamId{39}, "-3.0 dB");
    m_editor.SetParameterValue(ParamId{39}, 0.8f, TQGuiInterface::kRefresh);
    EXPECT_EQ(m_editor.GetParameterBubble().GetText(), "Volume 1 \n-3.0 dB");
    // An empty id detaches the bubble. The refresh after it no longer reaches the bubble, which
    // keeps "-3.0 dB" instead of taking the new text.
    m_editor.GetParameterBubble().SetParameter(Kelto::ParamId{});
    m_processor.SetText(ParamId{39}, "0.0 dB");
    m_editor.SetParameterValue(ParamId{39}, 0.9f, TQGuiInterface::kRefresh);
    EXPECT_EQ(m_editor.GetParameterBubble().GetText(), "Volume 1 \n-3.0 dB");
}

} // namespace
} // namespace Morvane::Testing
