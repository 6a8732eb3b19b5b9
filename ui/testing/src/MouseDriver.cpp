/*
 * Calls the mouse handlers of components directly with events made here, without moving the real
 * pointer. Positions are given in the root's coordinates and converted for each target. The
 * hovered component, the pressed one, the buttons and the press point carry over between calls, so
 * Down has to come before DragTo and Up.
 */
#include "ui/testing/MouseDriver.h"

namespace Morvane::Testing {

MouseDriver::MouseDriver(juce::Component& root) : m_root(root)
{
}

// With a target at (30, 10) in the root, the root position (35, 12) arrives as (5, 2). The press
// point is converted the same way.
juce::MouseEvent MouseDriver::MakeEvent(juce::Component& target, juce::Point<int> rootPosition,
                                        juce::ModifierKeys modifiers, bool dragged) const
{
    const juce::Point<float> local = target.getLocalPoint(&m_root, rootPosition).toFloat();
    const juce::Point<float> down = target.getLocalPoint(&m_root, m_downPosition).toFloat();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), local, modifiers,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                            juce::MouseInputSource::defaultTiltY, &target, &target, juce::Time::getCurrentTime(),
                            down, m_downTime, 1, dragged);
}

juce::Component* MouseDriver::MoveTo(juce::Point<int> position)
{
    m_position = position;
    juce::Component* under = m_root.getComponentAt(position);
    if (under != m_underMouse.getComponent())
    {
        if (juce::Component* left = m_underMouse.getComponent())
            left->mouseExit(MakeEvent(*left, position, m_buttons));
        m_underMouse = under;
        if (under != nullptr)
            under->mouseEnter(MakeEvent(*under, position, m_buttons));
    }
    // Looked up again because mouseEnter may have deleted the component; then no move is sent.
    if (juce::Component* current = m_underMouse.getComponent())
        current->mouseMove(MakeEvent(*current, position, m_buttons));
    return m_underMouse.getComponent();
}

juce::Component* MouseDriver::Down(juce::Point<int> position, juce::ModifierKeys modifiers)
{
    // Hover is settled before the new buttons are stored, so its events still carry the earlier
    // ones.
    MoveTo(position);
    m_buttons = modifiers;
    m_downPosition = position;
    m_downTime = juce::Time::getCurrentTime();
    m_pressed = m_underMouse.getComponent();
    if (juce::Component* pressed = m_pressed.getComponent())
        pressed->mouseDown(MakeEvent(*pressed, position, modifiers));
    return m_pressed.getComponent();
}

void MouseDriver::DragTo(juce::Point<int> position)
{
    // The drag goes to the component that took the press, wherever the pointer is now, and hover
    // stays as it was.
    if (juce::Component* pressed = m_pressed.getComponent())
        pressed->mouseDrag(MakeEvent(*pressed, position, m_buttons, true));
}

void MouseDriver::Up(juce::Point<int> position)
{
    if (juce::Component* pressed = m_pressed.getComponent())
        pressed->mouseUp(MakeEvent(*pressed, position, m_buttons, position != m_downPosition));
    // Press and buttons are cleared before the last move, so its hover events carry no buttons.
    m_pressed = nullptr;
    m_buttons = juce::ModifierKeys();
    MoveTo(position);
}

void MouseDriver::Click(juce::Point<int> position, juce::ModifierKeys modifiers)
{
    Down(position, modifiers);
    Up(position);
}

void MouseDriver::Leave()
{
    if (juce::Component* left = m_underMouse.getComponent())
        left->mouseExit(MakeEvent(*left, m_position, m_buttons));
    m_underMouse = nullptr;
}

} // namespace Morvane::Testing
