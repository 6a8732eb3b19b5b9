/*
 * Lays a text out once in SetText, wrapped and centred, and then measures and draws that stored
 * layout. The colour becomes part of the layout, so a new colour needs another SetText.
 */
#include "editor/shell/bubbles/BubbleText.h"

#include "editor/shell/look/ZRKFonts.h"

namespace Morvane {

juce::Font BubbleText::GetFont()
{
    return Kelto::ZRKFonts::GetInstance()->GetSecondFont();
}

void BubbleText::SetText(const juce::String& text, juce::Colour colour)
{
    m_text = text;
    juce::AttributedString attributed;
    attributed.setJustification(juce::Justification::centred);
    attributed.append(text, GetFont(), colour);
    m_layout.createLayout(attributed, kWrapWidth);
}

juce::Point<int> BubbleText::GetContentSize() const
{
    // The casts drop the layout's fraction of a pixel before the padding is added.
    return { static_cast<int>(m_layout.getWidth()) + kPadWidth, static_cast<int>(m_layout.getHeight()) + kPadHeight };
}

void BubbleText::Draw(juce::Graphics& g, juce::Rectangle<float> area) const
{
    m_layout.draw(g, area);
}

} // namespace Morvane
