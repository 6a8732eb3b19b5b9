// The slider's drawing, one per style: film strips, fader cursors and bars, horizontal bars and
// draggable numbers; the learn overlay and hover tint over them, the knob's pixel hit test and
// the strip rescaled when the cache is rebuilt.

#include "ui/widgets/Slider.h"

#include "ui/skin/ImageDecoding.h"

#include <algorithm>
#include <cstdint>

namespace Morvane::JuceMorvaneLib {

using namespace DeclarativeUI;

namespace {

// Pixels of less alpha let clicks through a knob to the widgets behind.
constexpr int kSliderHitAlpha = 63;

} // namespace

bool Slider::PaintLearnOverlay(juce::Graphics& g)
{
    const MidiAssignable* learn = GetMidiAssignable(GetParamIdAtIndex(0));
    return learn != nullptr && learn->PaintLearnOverlay(g);
}

bool Slider::ShowsHoverTint() const
{
    return isEnabled() && IsMouseOverItself() && GetHoverColour().getAlpha() != 0;
}

void Slider::PaintComponent(juce::Graphics& g)
{
    const float position = DrawnPosition();
    const bool stripStyle = m_style == kRotaryKnob ||
                            ((m_style == kVerticalFader || m_style == kHorizontalFader) && m_strip.GetFrameCount() > 0);
    if (stripStyle)
    {
        if (!m_strip.HasFrames())
            return;
        const juce::Rectangle<int> area = m_strip.FittedBounds(getWidth(), getHeight());
        const int frame = m_strip.FrameIndex(position);
        m_strip.DrawFrame(g, frame, area, false);
        if (PaintLearnOverlay(g))
            m_strip.DrawFrame(g, frame, getLocalBounds(), true);
        if (ShowsHoverTint())
        {
            g.setColour(GetHoverColour());
            m_strip.DrawFrame(g, frame, area, true);
        }
        // The default transparent colour shows nothing: no need to draw it.
        if (GetForegroundColour().getAlpha() != 0)
        {
            g.setColour(GetForegroundColour());
            m_strip.DrawFrame(g, frame, area, true);
        }
        return;
    }
    switch (m_style)
    {
    case kVerticalFader:
        if (m_strip.GetImage().isValid())
            PaintCursor(g, position);
        else
            PaintImagelessFader(g, position);
        return;
    case kHorizontalFader:
        if (m_strip.GetImage().isValid())
            PaintCursor(g, position);
        return;
    case kHorizontalBar:
        PaintBar(g, position);
        return;
    case kDraggableText:
        PaintDraggableText(g);
        return;
    default:
    {
        const int width = getWidth();
        const int height = getHeight();
        g.setColour(juce::Colours::blue);
        g.fillRect(width / 4, 0, width / 2, height);
        g.setColour(juce::Colours::red);
        const int top = static_cast<int>((1.0f - position) * static_cast<float>(height));
        g.fillRect(width / 4, top, width / 2, height - top);
        return;
    }
    }
}

void Slider::PaintCursor(juce::Graphics& g, float position)
{
    const juce::Image& image = m_strip.GetImage();
    const int width = getWidth();
    const int height = getHeight();
    if (image.getWidth() <= 0 || image.getHeight() <= 0)
        return;
    // A cursor of an extreme aspect is held where JUCE's renderer still draws it.
    constexpr double kLargest = kMaxSkinPixels;
    juce::Rectangle<int> place;
    if (m_style == kVerticalFader)
    {
        const int side = static_cast<int>(std::min(static_cast<double>(image.getHeight()) * width / image.getWidth(), kLargest));
        place = { 0, static_cast<int>(static_cast<float>(height - side) * (1.0f - position)), width, side };
    }
    else
    {
        const int side = static_cast<int>(std::min(static_cast<double>(image.getWidth()) * height / image.getHeight(), kLargest));
        place = { static_cast<int>(static_cast<float>(width - side) * position), 0, side, height };
    }
    if (place.isEmpty())
        return;
    const auto draw = [&](bool fillAlpha) {
        g.drawImage(image, place.getX(), place.getY(), place.getWidth(), place.getHeight(), 0, 0, image.getWidth(),
                    image.getHeight(), fillAlpha);
    };
    draw(false);
    if (PaintLearnOverlay(g))
        draw(true);
    if (ShowsHoverTint())
    {
        g.setColour(GetHoverColour());
        draw(true);
    }
}

void Slider::PaintImagelessFader(juce::Graphics& g, float position)
{
    const int height = getHeight();
    const int level = static_cast<int>(static_cast<float>(height) * (1.0f - position));
    // Rows beyond the widget show nothing: an origin far outside draws as one just outside.
    const int origin = std::clamp(m_origin, -1, height + 1);
    const int top = std::min(origin, level);
    const int extent = std::max(std::abs(origin - level), 1);
    g.setColour(GetBackgroundColour());
    g.fillRect(0, top, getWidth(), extent);
    DrawBorder(g);
}

void Slider::PaintBar(juce::Graphics& g, float position)
{
    const int width = getWidth();
    const int height = getHeight();
    const int filled = static_cast<int>(static_cast<float>(width) * position);
    g.setColour(GetBackgroundColour());
    g.fillRect(getLocalBounds());
    const juce::Image& image = m_strip.GetImage();
    if (image.isValid())
    {
        g.drawImage(image, 0, 0, filled, height, 0, 0, image.getWidth(), image.getHeight());
        if (PaintLearnOverlay(g))
            g.drawImage(image, 0, 0, width, height, 0, 0, image.getWidth(), image.getHeight(), true);
        return;
    }
    g.setColour(GetForegroundColour());
    g.fillRect(0, 0, filled, height);
    if (PaintLearnOverlay(g))
        g.fillRect(0, 0, filled, height);
}

void Slider::PaintDraggableText(juce::Graphics& g)
{
    g.setColour(GetBackgroundColour());
    g.fillRect(getLocalBounds());
    const std::string text = m_itemCount > 0.0f ? GetText() : GetDisplayText(0);
    g.setColour(GetTextColour());
    g.setFont(GetFont());
    g.drawText(juce::String::fromUTF8(text.c_str()), getLocalBounds(), juce::Justification::centred, true);
    if (PaintLearnOverlay(g))
        g.fillRect(getLocalBounds());
}

bool Slider::hitTest(int x, int y)
{
    if (IsAlphaHitTestOff() || m_style != kRotaryKnob || !m_strip.HasFrames())
        return true;
    // One reference beside this: the guard's std::function holds it without allocating.
    struct Probe
    {
        int x;
        int y;
        bool hit;
    } probe { x, y, true };
    RunGuarded("hitTest", [this, &probe] {
        probe.hit =
            m_strip.AlphaAt(static_cast<double>(GetPosition()), probe.x, probe.y, getWidth(), getHeight()) > kSliderHitAlpha;
    });
    return probe.hit;
}

void Slider::ReloadCache()
{
    SmartComponent::ReloadCache();
    // A strip too large to hold rescaled is drawn from the source, scaled as it is drawn.
    if (m_sourceStripImage.isValid() && getWidth() > 0 && getHeight() > 0)
        m_strip.SetImage(
            FilmStrip::RescaledToView(m_sourceStripImage, m_strip.GetFrameCount(), getWidth(), getHeight()));
}

} // namespace Morvane::JuceMorvaneLib
