/*
 * Draws a two-state button from a set of partly optional images, ties it to one parameter and can
 * add a shortcut caption whose visibility follows a second one. A click flips the toggle first and
 * then writes 1 or 0 as a user edit; a change arriving from the parameter sets the toggle without
 * notification, so it isn't written back. The button is the registered listener for both ids, and
 * ParameterChanged offers a notice to the caption before applying it to the toggle.
 */
#include "editor/shell/widgets/SwitchButton.h"

#include "base/messages/TQGuiInterface.h"
#include "ui/skin/Colour.h"
#include "ui/skin/ImageDecoding.h"

#include "Guarded.h"

namespace Morvane {

namespace {

// Lowest alpha, out of 255, at which a pixel counts as part of the button: about a quarter opaque.
constexpr int kSwitchHitAlpha = 64;

juce::Colour HoverTint()
{
    return JuceMorvaneLib::AColour::GetInstance()->GetColour("sc-hover");
}

TQSwitchButton::Images Decoded(const TQSwitchButton::ImageDataSet& data)
{
    TQSwitchButton::Images images;
    // Entries without data keep a null image at their index, which the isValid checks in
    // CurrentImage and PaintImage then pass over.
    for (std::size_t i = 0; i < data.size(); ++i)
        if (data[i].data != nullptr && data[i].size > 0)
            images[i] = JuceMorvaneLib::DecodeImage(data[i].data, data[i].size);
    return images;
}

} // namespace

ShortcutLabel::ShortcutLabel(const juce::String& text) : juce::Label("shortcut", text)
{
    setFont(juce::Font(10.0f, juce::Font::bold).withExtraKerningFactor(-0.03f));
    setColour(juce::Label::textColourId, BlueColour());
    setJustificationType(juce::Justification::centred);
    setSize(200, 40);
}

void ShortcutLabel::Place(juce::Rectangle<int> ownerBounds, int& x, int& y)
{
    // Here -1 means centred on the owner: an owner at x 100 and 40 wide gives 100 + (40 - 200) / 2
    // = 20 for a label 200 wide. For y, -1 means above the owner and -2 below it. The results go
    // back to the caller through the references.
    if (x == -1)
        x = ownerBounds.getX() + (ownerBounds.getWidth() - getWidth()) / 2;
    if (y == -1)
        y = ownerBounds.getY() - 12;
    else if (y == -2)
        y = ownerBounds.getBottom();
    setBounds(x, y, 200, 20);
}

void ShortcutCaption::Set(TQGuiInterface* gui, TQParameterListener* owner, const juce::String& text,
                          juce::Component* parent, Kelto::ParamId parameterId, int x, int y, juce::Colour colour,
                          juce::Rectangle<int> ownerBounds)
{
    // The old listener has to go while m_parameterId still holds its id; once overwritten, that
    // registration could no longer be found.
    Release(gui, owner);
    m_parameterId = parameterId;
    m_label = MakeShortcutLabel(text, parent);
    m_x = x;
    m_y = y;
    // Without a GUI or a parameter nothing can switch the caption on, so the label is created but
    // stays hidden.
    const bool listens = gui != nullptr && parameterId != -1;
    if (listens)
        gui->AddParameterListener(m_parameterId, owner);
    if (m_label == nullptr)
        return;
    if (!colour.isTransparent())
        m_label->setColour(juce::Label::textColourId, colour);
    m_label->setVisible(listens && gui->GetParameterValue(m_parameterId) != 0.0f);
    // A label shown at once is placed at once, not left at its parent's corner until the
    // owner moves.
    if (m_label->isVisible())
        Place(ownerBounds);
}

void ShortcutCaption::Release(TQGuiInterface* gui, TQParameterListener* owner)
{
    if (gui != nullptr && m_parameterId != -1)
        gui->RemoveParameterListener(m_parameterId, owner);
    m_parameterId = Kelto::ParamId();
}

bool ShortcutCaption::ParameterChanged(Kelto::ParamId id, float value, juce::Rectangle<int> ownerBounds)
{
    // False tells the owner that the notice isn't for the caption and is its own to handle.
    if (id != m_parameterId || id == -1)
        return false;
    if (m_label != nullptr)
    {
        m_label->setVisible(value != 0.0f);
        Place(ownerBounds);
    }
    return true;
}

void ShortcutCaption::Place(juce::Rectangle<int> ownerBounds)
{
    if (m_label != nullptr)
        m_label->Place(ownerBounds, m_x, m_y);
}

std::unique_ptr<ShortcutLabel> MakeShortcutLabel(const juce::String& text, juce::Component* parent)
{
    if (parent == nullptr)
        return nullptr;
    auto label = std::make_unique<ShortcutLabel>(text);
    // The parent only refers to the label; the returned pointer owns it, and destroying the label
    // takes it out of the parent.
    parent->addAndMakeVisible(*label);
    return label;
}

void SetButtonToggleStateSilently(juce::Button& button, bool state)
{
    button.setToggleState(state, juce::dontSendNotification);
}

TQSwitchButton::TQSwitchButton(TQGuiInterface* gui, Kelto::ParamId parameterId, const Images& images)
    : juce::Button("TQSwitchButton"), m_gui(gui)
{
    if (images[kOff].isValid())
    {
        SetImages(images);
        Bind(parameterId);
    }
}

TQSwitchButton::TQSwitchButton(TQGuiInterface* gui, Kelto::ParamId parameterId, const ImageDataSet& images)
    : juce::Button("TQSwitchButton"), m_gui(gui)
{
    if (images[kOff].data != nullptr)
    {
        SetImages(Decoded(images));
        Bind(parameterId);
    }
}

TQSwitchButton::~TQSwitchButton()
{
    // The GUI holds plain pointers to this button, so its own registration and the one made for
    // the caption must both end here.
    removeListener(this);
    if (m_gui != nullptr && m_parameterId >= 0)
        m_gui->RemoveParameterListener(m_parameterId, this);
    m_caption.Release(m_gui, this);
}

void TQSwitchButton::Bind(Kelto::ParamId parameterId)
{
    // Set before the early return, so a button without a parameter still toggles when clicked.
    setClickingTogglesState(true);
    if (parameterId < 0 || m_gui == nullptr)
        return;
    m_parameterId = parameterId;
    // Takes over the current value before listening for clicks, so the button starts in step with
    // its parameter.
    ParameterChanged(m_parameterId, m_gui->GetParameterValue(m_parameterId));
    m_gui->AddParameterListener(m_parameterId, this);
    addListener(this);
}

void TQSwitchButton::SetImages(const Images& images)
{
    m_images = images;
    if (m_images[kOff].isValid())
        setSize(m_images[kOff].getWidth(), m_images[kOff].getHeight());
}

const juce::Image& TQSwitchButton::CurrentImage(bool over, bool down) const
{
    // Missing images fall back to the nearest present one. With just kOff and kOn, a pressed
    // button that is on gets kOn through the loop; one that is off finds no kOffDown, is treated
    // as hovered, finds no kOffOver and ends at kOff.
    const bool on = getToggleState();
    const auto present = [this](ImageIndex index) { return m_images[index].isValid(); };
    if (down)
    {
        if (on)
            for (const ImageIndex index : { kOnDown, kOnOver, kOn })
                if (present(index))
                    return m_images[index];
        if (present(kOffDown))
            return m_images[kOffDown];
        over = true;
    }
    if (over)
    {
        if (on && present(kOnOver))
            return m_images[kOnOver];
        if (on && present(kOn))
            return m_images[kOn];
        return present(kOffOver) ? m_images[kOffOver] : m_images[kOff];
    }
    return on && present(kOn) ? m_images[kOn] : m_images[kOff];
}

void TQSwitchButton::SetShortcutLabel(const juce::String& caption, juce::Component* section,
                                      Kelto::ParamId shortcutParameterId, int x, int y, juce::Colour colour)
{
    m_caption.Set(m_gui, this, caption, section, shortcutParameterId, x, y, colour, getBounds());
}

void TQSwitchButton::SetShortcutLabelColour(bool highlight)
{
    if (ShortcutLabel* label = m_caption.GetLabel())
        label->setColour(juce::Label::textColourId,
                         highlight ? ShortcutLabel::HighlightColour() : ShortcutLabel::BlueColour());
}

void TQSwitchButton::mouseDown(const juce::MouseEvent& event)
{
    if (event.mods.isCommandDown() && m_gui != nullptr && m_parameterId > 0)
    {
        // Skipping the base mouseDown keeps the button from going down, so the release that
        // follows isn't a click and the toggle stays as it was.
        EditorWidgets::Guarded("learn bubble", [this] { m_gui->ShowMidiCcBubble(m_parameterId, this); });
        return;
    }
    juce::Button::mouseDown(event);
}

bool TQSwitchButton::HitsImageAlpha(int x, int y) const
{
    const juce::Image& image = GetCurrentImage();
    // Without an image the whole component takes the mouse.
    if (!image.isValid())
        return true;
    if (x < 0 || y < 0 || x >= image.getWidth() || y >= image.getHeight())
        return false;
    return image.getPixelAt(x, y).getAlpha() >= kSwitchHitAlpha;
}

bool TQSwitchButton::HitsImageRectangle(int x, int y) const
{
    const juce::Image& image = GetCurrentImage();
    if (!image.isValid())
        return true;
    return x >= 0 && y >= 0 && x < image.getWidth() && y < image.getHeight();
}

bool TQSwitchButton::hitTest(int x, int y)
{
    return HitsImageAlpha(x, y);
}

void TQSwitchButton::resized()
{
    m_caption.Place(getBounds());
}

void TQSwitchButton::paintButton(juce::Graphics& g, bool over, bool down)
{
    EditorWidgets::Guarded("paintButton", [&] { PaintImage(g, over, down); });
}

void TQSwitchButton::PaintImage(juce::Graphics& g, bool over, bool down)
{
    const bool on = getToggleState();
    const juce::Image* image = &CurrentImage(over, down);
    float opacity = 1.0f;
    if (!isEnabled())
    {
        image = &m_images[on ? kOnDisabled : kOffDisabled];
        // Without a disabled image the normal one is drawn at half opacity, still showing on or
        // off.
        if (!image->isValid())
        {
            opacity = 0.5f;
            image = &m_images[on && m_images[kOn].isValid() ? kOn : kOff];
        }
    }
    if (!image->isValid())
        return;
    const int x = (getWidth() - image->getWidth()) / 2;
    const int y = (getHeight() - image->getHeight()) / 2;
    g.setOpacity(opacity);
    g.drawImageAt(*image, x, y);
    if (over && !on)
    {
        g.setColour(HoverTint());
        // The last argument fills the image's shape with the current colour, so the tint covers
        // the opaque pixels and not the whole rectangle.
        g.drawImageAt(*image, x, y, true);
    }
}

void TQSwitchButton::buttonClicked(juce::Button* /*button*/)
{
    if (m_parameterId >= 0 && m_gui != nullptr)
        EditorWidgets::Guarded("buttonClicked", [this] {
            // JUCE flips the toggle before it calls listeners, so getToggleState already gives the
            // new state.
            m_gui->SetParameterValue(m_parameterId, getToggleState() ? 1.0f : 0.0f, TQGuiInterface::kUserEdit);
        });
}

void TQSwitchButton::ParameterChanged(Kelto::ParamId id, float value)
{
    // The caption shows for any value but 0, while the toggle needs more than 0.5: a value of 0.3
    // would show a caption but leave a button off.
    if (!m_caption.ParameterChanged(id, value, getBounds()))
        SetButtonToggleStateSilently(*this, value > 0.5f);
}

void TQPanel::SetBackgroundImage(const juce::Image& image, bool resize)
{
    m_background = image;
    if (resize && image.isValid())
        setSize(image.getWidth(), image.getHeight());
}

void TQPanel::paint(juce::Graphics& g)
{
    if (!m_background.isValid())
        return;
    // Stretches the image to the panel, so a panel not sized to its image scales it.
    g.drawImage(m_background, getLocalBounds().toFloat());
}

namespace Kelto {

bool ZRKSwitchButton::hitTest(int x, int y)
{
    // Counts transparent pixels inside the image as hits, unlike the base class.
    return HitsImageRectangle(x, y);
}

} // namespace Kelto

} // namespace Morvane
