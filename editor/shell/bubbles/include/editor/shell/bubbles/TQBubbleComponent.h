#pragma once

// A bubble that holds one content component and places itself next to a target by
// PlaceBubble. Unlike the text bubbles it takes clicks: its content is interactive.

#include "editor/shell/bubbles/BubblePlace.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Morvane {

class TQBubbleComponent : public juce::BubbleComponent
{
public:
    TQBubbleComponent();
    ~TQBubbleComponent() override;

    // The bubble's only child, owned.
    void SetContent(std::unique_ptr<juce::Component> child);
    juce::Component* GetContent() const { return m_content.get(); }
    // BubblePlace::Allowed bits.
    void SetAllowedPlacements(int allowed) { m_allowed = allowed; }
    // Next to the target, in the parent's coordinates (the screen's without a parent).
    void SetPosition(juce::Component& target);
    void SetPosition(juce::Rectangle<int> target);

    const BubblePlace& GetPlacement() const { return m_placement; }

    void getContentSize(int& width, int& height) override;
    void paintContent(juce::Graphics&, int, int) override {}
    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    std::unique_ptr<juce::Component> m_content;
    int m_allowed = BubblePlace::kAllowAll;
    BubblePlace m_placement;
};

} // namespace Morvane
