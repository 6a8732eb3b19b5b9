/*
 * A bubble that shows a parameter's name above its value text. SetParameter registers it as a
 * listener, each matching change runs Refresh, and the new text is laid out before the repaint.
 * Sizing and painting only read that layout.
 */
#include "editor/shell/bubbles/TQBubbleParamComponent.h"

#include "base/messages/TQGuiInterface.h"

namespace Morvane {

TQBubbleParamComponent::TQBubbleParamComponent(TQGuiInterface& gui) : m_gui(gui)
{
    setAllowedPlacement(juce::BubbleComponent::left | juce::BubbleComponent::right);
}

TQBubbleParamComponent::~TQBubbleParamComponent()
{
    // A negative id means no parameter, and so no registration to undo.
    if (m_id >= 0)
        m_gui.RemoveParameterListener(m_id, this);
}

void TQBubbleParamComponent::SetParameter(Kelto::ParamId id)
{
    // The old id is needed to unregister, so this comes before m_id is overwritten.
    if (m_id >= 0)
        m_gui.RemoveParameterListener(m_id, this);
    m_id = id;
    if (m_id >= 0)
    {
        m_gui.AddParameterListener(m_id, this);
        Refresh();
    }
}

void TQBubbleParamComponent::SetText(const juce::String& text)
{
    m_text.SetText(text, findColour(juce::TooltipWindow::textColourId));
    repaint();
}

void TQBubbleParamComponent::Refresh()
{
    // The line break keeps name and value on separate lines however short they are.
    SetText(m_gui.GetParameterName(m_id) + " \n" + m_gui.GetParameterText(m_id));
}

void TQBubbleParamComponent::ParameterChanged(Kelto::ParamId id, float /*value*/)
{
    if (id == m_id)
        Refresh();
}

void TQBubbleParamComponent::getContentSize(int& width, int& height)
{
    const auto size = m_text.GetContentSize();
    width = size.x;
    height = size.y;
}

void TQBubbleParamComponent::paintContent(juce::Graphics& g, int width, int height)
{
    m_text.Draw(g, juce::Rectangle<int>(width, height).toFloat());
}

void TQBubbleParamComponent::lookAndFeelChanged()
{
    // The colour is stored in the laid-out text, so the same text is laid out again to pick up the
    // new one.
    SetText(m_text.GetText());
}

} // namespace Morvane
