#pragma once

// The editor's text bubble: a given text next to the widget that shows it. Placed left or
// right of its target by juce::BubbleComponent's placement.

#include "editor/shell/bubbles/BubbleText.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Morvane {

class TQBubbleStringComponent : public juce::BubbleComponent
{
public:
    TQBubbleStringComponent();

    void SetText(const juce::String& text);
    const juce::String& GetText() const { return m_text.GetText(); }
    const BubbleText& GetLaidOutText() const { return m_text; }

    void getContentSize(int& width, int& height) override;
    void paintContent(juce::Graphics& g, int width, int height) override;
    void lookAndFeelChanged() override;

private:
    BubbleText m_text;
};

} // namespace Morvane
