#pragma once

// The product's information overlay: the skin's background picture, the product name,
// version, build, revision, a connected controller's firmware version and the build date,
// over an endlessly scrolling credits text. A click anywhere hides it. Message thread only.

#include "editor/shell/panels/ZRKContentPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Morvane::Kelto {

class ZRKAboutPanel : public ZRKContentPanel
{
public:
    static constexpr int kEmbeddedBackgroundImage = 17;
    static constexpr int kTickMilliseconds = 40;

    // The credits: a heading and its names (one paragraph, the names after the first begin
    // with ", "), and the text image the scroll reads, built once per size.
    class CScrollableText : public juce::Component, public juce::Timer
    {
    public:
        // The ring's cycle: it grows from the centre and fades out once every 1.6 s.
        static constexpr int kPulseTicks = 40;

        CScrollableText();

        void resized() override;
        void paint(juce::Graphics& g) override;
        void timerCallback() override;
        void mouseDown(const juce::MouseEvent& event) override;

        int GetScrollOffset() const { return m_scrollOffset; }
        int GetScrollLength() const { return m_scrollLength; }
        float GetPulse() const { return m_pulse; }
        const juce::Image& GetTextImage() const { return m_textImage; }
        // Back to the first row (the panel shows it again).
        void Restart() { m_scrollOffset = 0; }

    private:
        juce::Image m_textImage;
        int m_scrollOffset = 0;
        int m_scrollLength = 0;
        float m_pulse = 1.0f;
        int m_pulseTick = 0;
        juce::TextLayout m_layout;
        juce::Colour m_circleColour;
    };

    explicit ZRKAboutPanel(TQGuiInterface& gui);
    ~ZRKAboutPanel() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& event) override;
    void visibilityChanged() override;
    // A new skin or edition: the background of that one.
    void OnSkinRebuilt() override;

    // The info text as paint draws it, made from the parameters now.
    juce::String GetInfoText() const;
    CScrollableText& GetCredits() { return m_credits; }
    const juce::Image& GetBackground() const { return m_background; }

private:
    void LoadBackground();
    juce::Point<int> BackgroundOrigin() const;

    TQGuiInterface& m_gui;
    juce::Image m_background;
    CScrollableText m_credits;
};

} // namespace Morvane::Kelto
