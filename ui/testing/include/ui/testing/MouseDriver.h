#pragma once

// Synthetic mouse events for headless widget tests, delivered the way JUCE's mouse source
// does: to the component under the mouse (found through getComponentAt, so hit tests and
// "intercepts mouse clicks" apply), with exit and enter notices when that component changes,
// and drags and the release to the component that took the press.

#include <juce_gui_basics/juce_gui_basics.h>

namespace Morvane::Testing {

class MouseDriver
{
public:
    // Positions are in the root's coordinates.
    explicit MouseDriver(juce::Component& root);

    MouseDriver(const MouseDriver&) = delete;
    MouseDriver& operator=(const MouseDriver&) = delete;

    // Moves the mouse: exit to the component left, enter to the one reached, then a move.
    // Returns the component under the mouse (null over nothing that takes the mouse).
    juce::Component* MoveTo(juce::Point<int> position);
    // Moves there, then presses on the component under the mouse.
    juce::Component* Down(juce::Point<int> position, juce::ModifierKeys modifiers = juce::ModifierKeys::leftButtonModifier);
    // Drags the pressed component to the position.
    void DragTo(juce::Point<int> position);
    // Releases over the position: the pressed component gets the release, then the mouse
    // moves on to what is under it.
    void Up(juce::Point<int> position);
    // Down and up at one place.
    void Click(juce::Point<int> position, juce::ModifierKeys modifiers = juce::ModifierKeys::leftButtonModifier);
    // The mouse leaves the root: exit to the component under it.
    void Leave();

    juce::Component* UnderMouse() const { return m_underMouse.getComponent(); }

    // An event for the target at a position of the root.
    juce::MouseEvent MakeEvent(juce::Component& target, juce::Point<int> rootPosition, juce::ModifierKeys modifiers,
                               bool dragged = false) const;

private:
    juce::Component& m_root;
    juce::Component::SafePointer<juce::Component> m_underMouse;
    juce::Component::SafePointer<juce::Component> m_pressed;
    juce::Point<int> m_position;
    juce::Point<int> m_downPosition;
    juce::ModifierKeys m_buttons;
    juce::Time m_downTime;
};

} // namespace Morvane::Testing
