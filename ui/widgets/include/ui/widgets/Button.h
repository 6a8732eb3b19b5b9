#pragma once

// The image button: four images (on, hover on, off, hover off), a state of one byte, and
// either a toggle (a release inside it flips the state) or a momentary button (off again at
// the release). Every state change is emitted as "ToggleStateChanged" and told to the
// listeners. Message thread only.

#include "ui/skin/SmartComponent.h"

#include <cstdint>
#include <string>

namespace Morvane::JuceMorvaneLib {

class Button : public DeclarativeUI::SmartComponent
{
public:
    // Sized to the on image.
    Button(const std::string& name, const juce::Image& onImage, const juce::Image& hoverOnImage,
           const juce::Image& offImage, const juce::Image& hoverOffImage, bool isToggle);

    // Stores the state, emits "ToggleStateChanged" with it, tells every listener
    // (onSmartComponentStateChanged) and repaints; the same state again still emits.
    virtual void SetButtonState(std::uint8_t state);
    std::uint8_t GetButtonState() const { return m_state; }
    bool IsToggle() const { return m_isToggle; }

    // The on or off image by the state.
    const juce::Image& GetCurrentImage() const;

    void mouseUp(const juce::MouseEvent& event) override;
    void PaintComponent(juce::Graphics& g) override;

    DeclarativeUI::Signal<void(int)> m_toggleStateChanged;

private:
    enum ImageIndex
    {
        kOn,
        kHoverOn,
        kOff,
        kHoverOff,
    };

    bool m_isToggle;
    std::uint8_t m_state = 0;
    juce::Image m_images[4];
};

} // namespace Morvane::JuceMorvaneLib
