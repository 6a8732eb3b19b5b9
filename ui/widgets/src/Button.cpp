#include "ui/widgets/Button.h"

namespace Morvane::JuceMorvaneLib {

Button::Button(const std::string& name, const juce::Image& onImage, const juce::Image& hoverOnImage,
               const juce::Image& offImage, const juce::Image& hoverOffImage, bool isToggle)
    : SmartComponent(name), m_isToggle(isToggle), m_images { onImage, hoverOnImage, offImage, hoverOffImage }
{
    setRepaintsOnMouseActivity(true);
    if (onImage.isValid())
        setSize(onImage.getWidth(), onImage.getHeight());
    RegisterSignal<void(int)>("ToggleStateChanged", DeclarativeUI::kSignalInt, &m_toggleStateChanged);
}

void Button::SetButtonState(std::uint8_t state)
{
    m_state = state;
    const juce::Component::SafePointer<juce::Component> alive(this);
    m_toggleStateChanged(state);
    if (alive == nullptr || !NotifyListeners([this](DeclarativeUI::ISmartComponentListener& listener) {
            listener.onSmartComponentStateChanged(this);
        }))
        return;
    repaint();
}

const juce::Image& Button::GetCurrentImage() const
{
    return m_images[m_state != 0 ? kOn : kOff];
}

void Button::mouseUp(const juce::MouseEvent& event)
{
    if (!isEnabled())
        return;
    const juce::Component::SafePointer<juce::Component> alive(this);
    RunGuarded("mouseUp", [&] {
        if (!m_isToggle)
            SetButtonState(0);
        // A release outside the button neither toggles nor clicks.
        if (alive == nullptr || !getLocalBounds().contains(event.getPosition()))
            return;
        if (m_isToggle && !IsClickOnMouseDown())
            SetButtonState(m_state != 0 ? 0 : 1);
        if (alive != nullptr)
            SmartComponent::mouseUp(event);
    });
}

void Button::PaintComponent(juce::Graphics& g)
{
    const juce::Image& image = GetCurrentImage();
    if (image.isValid())
        g.drawImage(image, 0, 0, getWidth(), getHeight(), 0, 0, image.getWidth(), image.getHeight());
    SmartComponent::PaintComponent(g);
}

} // namespace Morvane::JuceMorvaneLib
