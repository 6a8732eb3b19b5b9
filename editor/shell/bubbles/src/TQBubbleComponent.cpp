/*
 * A bubble component that owns one content child and draws itself around it. SetPosition asks
 * getContentSize for the size, lets PlaceBubble choose the side and keeps the result, which paint
 * and resized then read.
 */
#include "editor/shell/bubbles/TQBubbleComponent.h"

namespace Morvane {

namespace {

// The content component sits this far inside the content rectangle.
constexpr int kContentInset = 3;

} // namespace

TQBubbleComponent::TQBubbleComponent()
{
    setInterceptsMouseClicks(true, true);
}

TQBubbleComponent::~TQBubbleComponent() = default;

void TQBubbleComponent::SetContent(std::unique_ptr<juce::Component> child)
{
    // The old child is detached while its pointer is still valid, because the assignment below
    // destroys it.
    if (m_content != nullptr)
        removeChildComponent(m_content.get());
    m_content = std::move(child);
    if (m_content != nullptr)
        addAndMakeVisible(*m_content);
    resized();
}

void TQBubbleComponent::SetPosition(juce::Component& target)
{
    // The target must be in the same coordinates as the area used later: the parent's, or the
    // screen's without a parent.
    if (auto* parent = getParentComponent())
        SetPosition(parent->getLocalArea(&target, target.getLocalBounds()));
    else
        SetPosition(target.getScreenBounds());
}

void TQBubbleComponent::SetPosition(juce::Rectangle<int> target)
{
    // These defaults stand unless a subclass overrides getContentSize.
    int width = 150;
    int height = 30;
    getContentSize(width, height);
    juce::Rectangle<int> area;
    if (auto* parent = getParentComponent())
        area = parent->getLocalBounds();
    else
        area = getParentMonitorArea();
    m_placement = PlaceBubble(target, area, m_allowed, { width, height });
    setBounds(m_placement.bounds);
    // Same bounds, new inside: the content still moves.
    resized();
    repaint();
}

void TQBubbleComponent::getContentSize(int& width, int& height)
{
    (void)width;
    (void)height;
}

void TQBubbleComponent::paint(juce::Graphics& g)
{
    getLookAndFeel().drawBubble(g, *this, m_placement.tip, m_placement.content.toFloat());
}

void TQBubbleComponent::resized()
{
    if (m_content != nullptr)
        m_content->setBounds(m_placement.content.reduced(kContentInset));
}

} // namespace Morvane
