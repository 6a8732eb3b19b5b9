/*
 * Turns progress reports into a small box that appears, redraws and goes away by itself. The
 * constructor fetches both bar images once, Show stores a report and derives the visibility from
 * its value, and paint draws whatever was stored last. An image that did not load is left out,
 * while the texts still appear.
 */
#include "editor/shell/popups/AudioRendererPopUp.h"

#include "editor/shell/look/ZRKFonts.h"
#include "ui/skin/ImageManager.h"

#include <cmath>

namespace Morvane::Kelto {

AudioRendererPopUp::AudioRendererPopUp()
{
    setSize(kWidth, kHeight);
    setVisible(false);
    // The images are looked up once: a report only repaints.
    auto* images = JuceMorvaneLib::MorvaneImageManager::GetInstance();
    m_empty = images->GetImageByPath(kProgressEmpty, {});
    m_full = images->GetImageByPath(kProgressFull, {});
    m_shadow.setOwner(this);
}

void AudioRendererPopUp::Show(const juce::String& title, const juce::String& message, float value)
{
    m_title = title;
    m_message = message;
    m_progress = value;
    // NaN is neither above 0 nor below 1: hidden.
    setVisible(value > 0.0f && value < 1.0f);
    repaint();
}

void AudioRendererPopUp::paint(juce::Graphics& g)
{
    const int width = getWidth();
    g.fillAll(juce::Colour(47, 47, 47));
    g.setColour(juce::Colours::white);
    g.fillRect(0, 0, width, kTitleBarHeight);
    g.drawRect(getLocalBounds(), 1);
    g.setFont(ZRKFonts::GetInstance()->GetSecondFont());
    g.setColour(juce::Colours::black);
    g.drawText(m_title, 0, 0, width, kTitleBarHeight, juce::Justification::centred, true);
    g.setColour(juce::Colours::white);
    g.drawText(m_message, 0, 30, width, 20, juce::Justification::centred, true);
    if (m_empty.isValid())
        g.drawImageAt(m_empty, (width - m_empty.getWidth()) / 2, 50);
    if (m_full.isValid())
    {
        const int x = (width - m_full.getWidth()) / 2;
        // Source and destination share this width, so the full bar is cropped from the right and
        // not squeezed: 100 pixels at 0.5 show the first 50 over the empty bar.
        const int shown = static_cast<int>(std::lround(m_full.getWidth() * juce::jlimit(0.0f, 1.0f, m_progress)));
        g.drawImage(m_full, x, 50, shown, m_full.getHeight(), 0, 0, shown, m_full.getHeight());
    }
}

} // namespace Morvane::Kelto
