#pragma once

// The image buttons of the hardware-like panels: eight state images (off, off under the mouse,
// off pressed, off disabled, then the same four on), bound to one parameter, with an optional
// "shortcut" caption shown while another parameter is set. Message thread only.

#include "events/TQParameterMessenger.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstddef>
#include <memory>

namespace Morvane {

class TQGuiInterface;

// The caption of a button or knob, shown while the info overlay is on.
class ShortcutLabel : public juce::Label
{
public:
    explicit ShortcutLabel(const juce::String& text);

    static juce::Colour BlueColour() { return { 160, 218, 255 }; }
    static juce::Colour HighlightColour() { return { 255, 153, 0 }; }

    // Where the label goes for an owner at ownerBounds (in the label's parent): x -1 centres
    // it over the owner; y -1 puts it 12 pixels above, -2 right below. The computed place
    // replaces x and y, so an automatic place is worked out once and stays when the owner
    // moves.
    void Place(juce::Rectangle<int> ownerBounds, int& x, int& y);
};

// A ShortcutLabel with the text, added to the parent; none without a parent. The caller keeps
// it: a label goes out of its parent when deleted, and a parent deleted first lets it go.
std::unique_ptr<ShortcutLabel> MakeShortcutLabel(const juce::String& text, juce::Component* parent);

// The caption a button or knob keeps: its label in a parent, the parameter that shows it
// (listened to for the owner) and its place.
class ShortcutCaption
{
public:
    // Replaces the label (and the parameter listened to); shown while the parameter (-1:
    // none) is not 0, and then placed at once. A colour other than transparent replaces the
    // blue.
    void Set(TQGuiInterface* gui, TQParameterListener* owner, const juce::String& text, juce::Component* parent,
             Kelto::ParamId parameterId, int x, int y, juce::Colour colour, juce::Rectangle<int> ownerBounds);
    // Stops listening (the owner's destructor).
    void Release(TQGuiInterface* gui, TQParameterListener* owner);
    // True for the caption's parameter: the label shows while the value is not 0, placed again.
    bool ParameterChanged(Kelto::ParamId id, float value, juce::Rectangle<int> ownerBounds);
    void Place(juce::Rectangle<int> ownerBounds);
    ShortcutLabel* GetLabel() const { return m_label.get(); }

private:
    std::unique_ptr<ShortcutLabel> m_label;
    Kelto::ParamId m_parameterId;
    int m_x = -1;
    int m_y = -1;
};

// Sets a button's toggle state without telling its listeners.
void SetButtonToggleStateSilently(juce::Button& button, bool state);

class TQSwitchButton : public juce::Button, public juce::Button::Listener, public TQParameterListener
{
public:
    enum ImageIndex
    {
        kOff,
        kOffOver,
        kOffDown,
        kOffDisabled,
        kOn,
        kOnOver,
        kOnDown,
        kOnDisabled,
        kImageCount
    };
    using Images = std::array<juce::Image, kImageCount>;

    // Image bytes as the embedded resources hold them.
    struct ImageData
    {
        const void* data = nullptr;
        std::size_t size = 0;
    };
    using ImageDataSet = std::array<ImageData, kImageCount>;

    // Bound to the parameter (unless it is negative) and toggling only when the first image
    // is valid; without it the button only draws what a later SetImages gives.
    TQSwitchButton(TQGuiInterface* gui, Kelto::ParamId parameterId, const Images& images);
    // The same from image bytes; bytes that do not decode give empty images.
    TQSwitchButton(TQGuiInterface* gui, Kelto::ParamId parameterId, const ImageDataSet& images);
    ~TQSwitchButton() override;

    TQSwitchButton(const TQSwitchButton&) = delete;
    TQSwitchButton& operator=(const TQSwitchButton&) = delete;

    // Sized to the first image when it is valid.
    void SetImages(const Images& images);
    const Images& GetImages() const { return m_images; }

    // A new label as a child of the section, as ShortcutCaption::Set makes it; x and y as
    // ShortcutLabel::Place takes them.
    void SetShortcutLabel(const juce::String& caption, juce::Component* section,
                          Kelto::ParamId shortcutParameterId, int x, int y, juce::Colour colour = {});
    void SetShortcutLabelColour(bool highlight);
    ShortcutLabel* GetShortcutLabel() const { return m_caption.GetLabel(); }

    // The image the state asks for, by the button's own over and down state.
    const juce::Image& GetCurrentImage() const { return CurrentImage(isOver(), isDown()); }
    const juce::Image& CurrentImage(bool over, bool down) const;

    Kelto::ParamId GetParameterId() const { return m_parameterId; }

    void mouseDown(const juce::MouseEvent& event) override;
    bool hitTest(int x, int y) override;
    void resized() override;
    void paintButton(juce::Graphics& g, bool over, bool down) override;
    void buttonClicked(juce::Button* button) override;
    void ParameterChanged(Kelto::ParamId id, float value) override;

protected:
    // The image fills its own rectangle at the top left.
    bool HitsImageRectangle(int x, int y) const;
    bool HitsImageAlpha(int x, int y) const;

    TQGuiInterface* m_gui;

private:
    void Bind(Kelto::ParamId parameterId);
    void PaintImage(juce::Graphics& g, bool over, bool down);

    Kelto::ParamId m_parameterId;
    Images m_images;
    ShortcutCaption m_caption;
};

// A component that stretches a background image over itself.
class TQPanel : public juce::Component
{
public:
    TQPanel() = default;
    // With resize, sized to the image.
    void SetBackgroundImage(const juce::Image& image, bool resize);
    void paint(juce::Graphics& g) override;

private:
    juce::Image m_background;
};

namespace Kelto {

// A switch button whose whole image rectangle takes clicks.
class ZRKSwitchButton : public TQSwitchButton
{
public:
    using TQSwitchButton::TQSwitchButton;
    bool hitTest(int x, int y) override;
};

} // namespace Kelto

} // namespace Morvane
