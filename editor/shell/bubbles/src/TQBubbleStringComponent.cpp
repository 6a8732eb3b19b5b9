/*
 * A bubble for a given text, which is laid out when set and only measured and drawn afterwards.
 */
#include "editor/shell/bubbles/TQBubbleStringComponent.h"

namespace Morvane {

TQBubbleStringComponent::TQBubbleStringComponent()
{
    setAllowedPlacement(juce::BubbleComponent::left | juce::BubbleComponent::right);
}

void TQBubbleStringComponent::SetText(const juce::String& text)
{
    // The tooltip text colour is looked up on every call, which lets lookAndFeelChanged refresh it
    // by setting the same text again.
    m_text.SetText(text, findColour(juce::TooltipWindow::textColourId));
    repaint();
}

void TQBubbleStringComponent::getContentSize(int& width, int& height)
{
    const auto size = m_text.GetContentSize();
    width = size.x;
    height = size.y;
}

void TQBubbleStringComponent::paintContent(juce::Graphics& g, int width, int height)
{
    m_text.Draw(g, juce::Rectangle<int>(width, height).toFloat());
}

void TQBubbleStringComponent::lookAndFeelChanged()
{
    SetText(m_text.GetText());
}

} // namespace Morvane
