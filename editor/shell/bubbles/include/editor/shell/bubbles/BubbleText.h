#pragma once

// The laid-out text of the text and parameter bubbles: made when the text changes (never in
// paint), centred, wrapped at 256 pixels, in the bubbles' font and the look-and-feel's tooltip
// text colour.

#include <juce_gui_basics/juce_gui_basics.h>

namespace Morvane {

class BubbleText
{
public:
    static constexpr float kWrapWidth = 256.0f;
    // Room around the text inside the bubble's content.
    static constexpr int kPadWidth = 26;
    static constexpr int kPadHeight = 16;

    // The small font of the editor's texts.
    static juce::Font GetFont();

    // Lays the text out in the colour (the tooltip text colour of the bubble's look).
    void SetText(const juce::String& text, juce::Colour colour);
    const juce::String& GetText() const { return m_text; }
    // Layout width + 26 by layout height + 16.
    juce::Point<int> GetContentSize() const;
    void Draw(juce::Graphics& g, juce::Rectangle<float> area) const;
    const juce::TextLayout& GetLayout() const { return m_layout; }

private:
    juce::String m_text;
    juce::TextLayout m_layout;
};

} // namespace Morvane
