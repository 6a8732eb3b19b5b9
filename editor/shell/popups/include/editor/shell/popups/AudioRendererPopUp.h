#pragma once

// The progress pop-up of renders and loads (250 x 80, centred by its owner): a title bar, a
// message and a progress bar. It shows only while the progress lies strictly between 0 and 1,
// so the first report of a job shows it and the last one hides it. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

namespace Morvane::Kelto {

class AudioRendererPopUp : public juce::Component
{
public:
    static constexpr int kWidth = 250;
    static constexpr int kHeight = 80;
    static constexpr int kTitleBarHeight = 27;
    static constexpr const char* kProgressEmpty = "Resources/GUI/Images/library/ProgressEmpty.png";
    static constexpr const char* kProgressFull = "Resources/GUI/Images/library/ProgressFull.png";

    AudioRendererPopUp();

    // Keeps both texts and the value as progress; shown exactly when 0 < value < 1. Texts that
    // did not change are shared, so a report allocates nothing.
    void Show(const juce::String& title, const juce::String& message, float value);

    float GetProgress() const { return m_progress; }
    const juce::String& GetTitle() const { return m_title; }
    const juce::String& GetMessage() const { return m_message; }

    void paint(juce::Graphics& g) override;

private:
    float m_progress = 0.0f;
    juce::String m_title;
    juce::String m_message;
    juce::Image m_empty;
    juce::Image m_full;
    juce::DropShadower m_shadow { juce::DropShadow(juce::Colours::black.withAlpha(0.5f), 8, {}) };
};

} // namespace Morvane::Kelto
