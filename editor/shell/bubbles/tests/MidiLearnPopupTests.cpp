// The MIDI-learn pop-ups in the editor with the real MIDI manager: what they show, learning,
// closing, the menu of values, and where they go.

#include "editor/shell/bubbles/RunnerMenu.h"

#include "editor/testing/EditorFixture.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/Painting.h"
#include "ui/testing/ScriptedModalRunner.h"
#include "ui/widgets/Button.h"

#include <gtest/gtest.h>

#include <thread>

namespace Morvane::Testing {
namespace {

// Puts a knob in the editor as the target and names parameter 39. The tests click through the
// editor, so the clicks take the normal route to the pop-up's children.
class MidiLearnPopup : public EditorFixture
{
protected:
    MidiLearnPopup()
    {
        // The knob's left edge at 330 is what the placement test counts from.
        m_knob.setBounds(330, 100, 40, 40);
        m_editor.addAndMakeVisible(m_knob);
        m_processor.SetName(Kelto::ParamId{39}, "Volume 1");
    }

    TQBubbleMidiSettings::MidiSettings& Cc() { return m_editor.GetMidiCcBubble().GetSettings(); }
    TQBubbleMidiSettings::MidiSettings& Note() { return m_editor.GetMidiNoteBubble().GetSettings(); }
    // A point of a pop-up's child in the editor's coordinates.
    juce::Point<int> Centre(juce::Component& child)
    {
        // The mouse driver works on the editor, so a child's centre has to be converted from the
        // child's own coordinates.
        return m_editor.getLocalPoint(&child, child.getLocalBounds().getCentre());
    }

    juce::Component m_knob;
    // Receives the menus the code opens, with answers set beforehand by AnswerMenu, so no real
    // menu waits for a user.
    ScriptedModalRunner m_runner;
};

TEST_F(MidiLearnPopup, AnUnassignedParameterShowsNoneAndLearningShowsTheControllerInBothPopups)
{
    // Both pop-ups are shown for the same parameter, so one learned controller can be checked in
    // each.
    m_editor.ShowMidiNoteBubble(Kelto::ParamId{39}, &m_knob);
    m_editor.ShowMidiCcBubble(Kelto::ParamId{39}, &m_knob);
    EXPECT_EQ(Cc().GetNameLabel().getText(), "Volume 1");
    EXPECT_EQ(Cc().GetValueSelect().getText(), "none");
    EXPECT_EQ(Note().GetValueSelect().getText(), "none");

    MouseDriver mouse(m_editor);
    mouse.Click(Centre(Cc().GetLearnButton()));
    EXPECT_EQ(Cc().GetLearnButton().getButtonText(), "Learning ...");
    // Stands for an incoming controller: the manager gives it to the learn target set by the
    // click.
    m_midi.LearnController(64);
    EXPECT_EQ(m_midi.GetControllerOf(39), 64);
    EXPECT_EQ(Cc().GetValueSelect().getText(), "64");
    // The note pop-up listens to controller mappings too and shows the number without regard to
    // its mode.
    EXPECT_EQ(Note().GetValueSelect().getText(), "64");
    EXPECT_EQ(Cc().GetLearnButton().getButtonText(), "Learn");
    EXPECT_FALSE(Cc().GetLearnButton().getToggleState());

    // Shown again, the pop-up reads the assignment back; another parameter's is not its own.
    m_editor.ShowMidiCcBubble(Kelto::ParamId{39}, &m_knob);
    EXPECT_EQ(Cc().GetValueSelect().getText(), "64");
    // Parameter 40 gets controller 70. The pop-up is told, but 40 is not its parameter 39, so its
    // label keeps 64.
    m_midi.SetControllerMapping(70, 40);
    m_midi.NotifyControllerMappingChanged(40, 70);
    EXPECT_EQ(Cc().GetValueSelect().getText(), "64");
}

TEST_F(MidiLearnPopup, ASecondClickOnLearnStopsLearning)
{
    m_editor.ShowMidiNoteBubble(Kelto::ParamId{39}, &m_knob);
    MouseDriver mouse(m_editor);
    mouse.Click(Centre(Note().GetLearnButton()));
    EXPECT_EQ(Note().GetLearnButton().getButtonText(), "Learning ...");
    mouse.Click(Centre(Note().GetLearnButton()));
    EXPECT_EQ(Note().GetLearnButton().getButtonText(), "Learn");
    // The second click cleared the learn target, so note 36 is assigned to nothing and the lookup
    // still gives -1.
    m_midi.LearnNote(36);
    EXPECT_EQ(m_midi.GetNoteOf(39), -1);
}

TEST_F(MidiLearnPopup, ClosingWhileLearningStopsLearningBeforeThePopupHides)
{
    m_editor.ShowMidiCcBubble(Kelto::ParamId{39}, &m_knob);
    MouseDriver mouse(m_editor);
    mouse.Click(Centre(Cc().GetLearnButton()));
    ASSERT_EQ(Cc().GetLearnButton().getButtonText(), "Learning ...");
    // The close button is clicked with learning still on, so the handler has to end it itself.
    mouse.Click(Centre(Cc().GetCloseButton()));
    EXPECT_FALSE(m_editor.GetMidiCcBubble().isVisible());
    // The panel's own flag is checked as well as the bubble's, since visibilityChanged must pass
    // it on.
    EXPECT_FALSE(Cc().isVisible());
    EXPECT_EQ(Cc().GetLearnButton().getButtonText(), "Learn");
    // A controller arriving after the close must find no target left.
    m_midi.LearnController(64);
    EXPECT_EQ(m_midi.GetControllerOf(39), -1);
}

TEST_F(MidiLearnPopup, AValueChosenInTheMenuIsAssignedAndShown)
{
    m_editor.ShowMidiCcBubble(Kelto::ParamId{39}, &m_knob);
    MouseDriver mouse(m_editor);
    // Item id 1 is "none" and value n has id n + 2, so 14 picks controller 12.
    m_runner.AnswerMenu(2 + 12);
    mouse.Click(Centre(Cc().GetValueSelect()));
    ASSERT_EQ(m_runner.Menus().size(), 1u);
    const auto& menu = m_runner.Menus()[0];
    // One item for "none" and 128 for the MIDI values 0 to 127.
    ASSERT_EQ(menu.items.size(), 129u);
    EXPECT_EQ(menu.items[0].text, "none");
    EXPECT_TRUE(menu.items[0].ticked);
    // The menu is attached to the value field because mouseDown passes itself to MenuOnRunner.
    EXPECT_EQ(menu.target, &Cc().GetValueSelect());
    EXPECT_EQ(m_midi.GetControllerOf(39), 12);
    EXPECT_EQ(Cc().GetValueSelect().getText(), "12");

    // "none" removes it; a dismissed menu changes nothing.
    m_runner.AnswerMenu(1);
    mouse.Click(Centre(Cc().GetValueSelect()));
    EXPECT_EQ(m_midi.GetControllerOf(39), -1);
    EXPECT_EQ(Cc().GetValueSelect().getText(), "none");
    // JUCE reports a dismissed menu as 0, which is why item ids start at 1.
    m_runner.AnswerMenu(0);
    mouse.Click(Centre(Cc().GetValueSelect()));
    EXPECT_EQ(Cc().GetValueSelect().getText(), "none");
    EXPECT_TRUE(m_runner.Unanswered().empty());
}

TEST_F(MidiLearnPopup, ThePopupGoesLeftOfATargetByTheRightEdgeAndPaintsItsPanel)
{
    m_editor.ShowMidiCcBubble(Kelto::ParamId{39}, &m_knob);
    const TQBubbleMidiSettings& bubble = m_editor.GetMidiCcBubble();
    // The 180 by 100 content plus the frame of 30 makes 210 by 130. Left of the knob that gives x
    // = 330 - 210 = 120, and centred on it y = 100 + (40 - 130) / 2 = 55.
    EXPECT_EQ(bubble.getBounds(), juce::Rectangle<int>(120, 55, 210, 130));
    EXPECT_EQ(bubble.GetPlacement().side, BubblePlace::kLeft);
    EXPECT_EQ(bubble.GetPlacement().tip, juce::Point<float>(208.0f, 65.0f));
    // The pop-up fills its content rectangle less 3 px each side.
    EXPECT_EQ(Cc().getBounds(), juce::Rectangle<int>(23, 18, 174, 94));
    // The width is 174 - 30 = 144.
    EXPECT_EQ(Cc().GetLearnButton().getBounds(), juce::Rectangle<int>(15, 67, 144, 18));

    const juce::Image painted = PaintComponent(m_editor);
    // Between the value row and the learn button: the panel's grey.
    const juce::Point<int> panel = m_editor.getLocalPoint(&Cc(), juce::Point<int>(5, 62));
    // The value row ends at y 60 and the button starts at 67, so y 62 hits bare panel. The
    // tolerance of 3 allows for small rounding in the painting.
    EXPECT_TRUE(IsNear(painted.getPixelAt(panel.x, panel.y), juce::Colour(85, 85, 85), 3));
}

TEST_F(MidiLearnPopup, AnAssignmentToldFromAnotherThreadReachesThePopupOnTheMessageThread)
{
    m_editor.ShowMidiCcBubble(Kelto::ParamId{39}, &m_knob);
    // The engine side learns a controller: it posts to the manager, which tells its listeners
    // from its own message handling.
    std::thread engine([this] {
        m_midi.postMessage(new TQMessage(MorvaneMidiManager::kMessageControllerMappingChanged, 39, 64, nullptr));
    });
    // Joining first makes sure the message has been posted before the checks.
    engine.join();
    // Nothing has run the message loop yet, so the label must be unchanged; this shows the other
    // thread did not touch it directly.
    EXPECT_EQ(Cc().GetValueSelect().getText(), "none");
    DeliverPending();
    EXPECT_EQ(Cc().GetValueSelect().getText(), "64");
}

} // namespace
} // namespace Morvane::Testing
