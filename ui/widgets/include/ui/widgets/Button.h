#pragma once

// The image button: four images (on, hover on, off, hover off), a state of one byte, and
// either a toggle (a release inside it flips the state) or a momentary button (off again at
// the release). Every state change is emitted as "ToggleStateChanged" and told to the
// listeners; the slots "SwitchOn", "SwitchOff" and "ChangeToggleState" let skins switch it.
// Message thread only.

#include "ui/skin/BuildContext.h"
#include "ui/skin/SmartComponent.h"
#include "ui/skin/WidgetRoles.h"

#include <array>
#include <cstdint>
#include <string>

namespace Morvane::JuceMorvaneLib {

namespace DeclarativeUI {
class UIBuilder;
}

// An image of the button and the path it was loaded from (empty, or a colour text for a plain
// colour image).
struct ImageSlot
{
    std::string path;
    juce::Image image;
};

class Button : public DeclarativeUI::SmartComponent, public DeclarativeUI::IToggleButton
{
public:
    enum ImageIndex
    {
        kOn,
        kHoverOn,
        kOff,
        kHoverOff,
    };

    // What a "button" node says of its images and behaviour.
    struct ToggleAttributes
    {
        std::array<ImageSlot, 4> images; // by ImageIndex
        bool isToggle = true;
        bool triggerOnMouseDown = false;
        juce::Colour activeTextColour { DeclarativeUI::SmartComponent::kNoColour };
    };

    // Sized to the on image.
    Button(const std::string& name, const ImageSlot& on, const ImageSlot& hoverOn, const ImageSlot& off,
           const ImageSlot& hoverOff, bool isToggle);
    Button(const std::string& name, const juce::Image& onImage, const juce::Image& hoverOnImage,
           const juce::Image& offImage, const juce::Image& hoverOffImage, bool isToggle);
    // A toggle with null hover images.
    Button(const std::string& name, const juce::Image& offImage, const juce::Image& onImage);

    // The factory of the "button" node.
    static std::unique_ptr<DeclarativeUI::SmartComponent> Create(DeclarativeUI::XmlNode* node, const std::string& name,
                                                                 DeclarativeUI::UIBuilder& builder);
    // Reads the button attributes of the node (then of its predefined style), in table order.
    // "bg-color" or "bg-active-color" without "w" or "h" and a transparent-white
    // "text-color-active" throw CException.
    static ToggleAttributes GetToggleAttribute(const DeclarativeUI::XmlNode* node,
                                               const DeclarativeUI::UIBuildContext& context);

    // Stores the state, emits "ToggleStateChanged" with it, tells every listener
    // (onSmartComponentStateChanged) and repaints; the same state again still emits.
    virtual void SetButtonState(std::uint8_t state);
    virtual bool IsHovered() const;
    std::uint8_t GetButtonState() const { return m_state; }
    bool IsToggledOn() const override { return m_state != 0; }
    bool IsToggle() const { return m_isToggle; }

    // The image painting draws now.
    const juce::Image& GetCurrentImage() const;
    const ImageSlot& GetImageSlot(ImageIndex index) const { return m_images[index]; }
    const juce::Image& GetFallbackImage() const { return m_fallbackImage; }
    void SetUseTextColours(bool use) { m_useTextColours = use; }
    void SetActiveTextColour(juce::Colour colour) { m_textColours[1] = colour; }
    // Replaces the on and off images (scaled to the widget); hover slots that showed the old
    // image follow.
    void SetOnOffImages(const ImageSlot& on, const ImageSlot& off);
    // The colour painted over the image's shape while hovered (transparent: none).
    void SetHoverTint(juce::Colour colour) { m_hoverColour = colour; }

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    bool hitTest(int x, int y) override;
    void UpdateAfterChildrenLoading() override;
    // The look without images: a rounded face in the look-and-feel's button colours.
    void PaintPlainLook(juce::Graphics& g) const;
    void PaintComponent(juce::Graphics& g) override;
    void ReloadCache() override;
    void ReloadSkin(const std::string& skin) override;

    DeclarativeUI::Signal<void(int)> m_toggleStateChanged;

protected:
    // Draws the image over the whole widget with its alpha filled with g's current colour; a
    // wholly transparent image fills the rectangle instead.
    void FillImageShape(juce::Graphics& g, const juce::Image& image) const;
    std::uint8_t m_state = 0;

private:
    void RegisterButtonSignalAndSlots();

    bool m_isToggle;
    bool m_useTextColours = false;
    juce::Colour m_textColours[2] { juce::Colour(DeclarativeUI::SmartComponent::kNoColour),
                                    juce::Colour(DeclarativeUI::SmartComponent::kNoColour) };
    std::array<ImageSlot, 4> m_images;
    std::array<ImageSlot, 4> m_sourceImages;
    juce::Image m_fallbackImage;
};

} // namespace Morvane::JuceMorvaneLib
