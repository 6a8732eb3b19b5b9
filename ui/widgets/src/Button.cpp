/*
 * Draws a two-state button from four images (on, off and a hover variant of each) and turns mouse
 * input into state changes and clicks. Create reads the skin attributes into image slots,
 * UpdateAfterChildrenLoading fills the gaps, and painting picks an image by state and hover. State
 * changes go through SetButtonState, which runs outside handlers; these may delete the button, so
 * callers check a SafePointer before touching it again. The images are held twice, as displayed
 * and as source, so that ReloadCache can scale from the source.
 */
#include "ui/widgets/Button.h"

#include "ui/skin/Colour.h"
#include "ui/skin/ImageManager.h"
#include "ui/skin/NodeExpansion.h"
#include "ui/skin/UIBuilder.h"

#include "base/core/Exception.h"
#include "base/core/Log.h"

namespace Morvane::JuceMorvaneLib {

using namespace DeclarativeUI;

namespace {

constexpr const char* kButtonSource = "jucemorvanelib/src/button";
// Pixels of less alpha let clicks through to the widgets behind.
constexpr int kHitAlpha = 64;

juce::Image ColourImage(juce::Colour colour)
{
    // A solid tile that drawing stretches over the widget. When it fills the on slot, the
    // constructor takes 10 x 10 as the button's first size.
    juce::Image image(juce::Image::ARGB, 10, 10, true);
    image.clear(image.getBounds(), colour);
    return image;
}

void LogImagesNull(int level, const char* first, const Button& button, const ImageSlot& on)
{
    MORVANE_LOG("description", level, first, "\n[LOG] ## getName().toStdString() = ", button.GetNameUtf8(),
                "\n[LOG] ## mOn.first = ", on.path);
}

} // namespace

Button::Button(const std::string& name, const ImageSlot& on, const ImageSlot& hoverOn, const ImageSlot& off,
               const ImageSlot& hoverOff, bool isToggle)
    : SmartComponent(name), m_isToggle(isToggle), m_images { on, hoverOn, off, hoverOff },
      m_sourceImages { on, hoverOn, off, hoverOff }
{
    // The image depends on whether the mouse is over the button, so JUCE has to repaint it when
    // the mouse enters or leaves.
    setRepaintsOnMouseActivity(true);
    // Without an on image the button has no size until someone sets one.
    if (on.image.isValid())
        setSize(on.image.getWidth(), on.image.getHeight());
    RegisterButtonSignalAndSlots();
}

// Slots made here have empty paths, so ReloadSkin passes over them and the images survive a skin
// change.
Button::Button(const std::string& name, const juce::Image& onImage, const juce::Image& hoverOnImage,
               const juce::Image& offImage, const juce::Image& hoverOffImage, bool isToggle)
    : Button(name, ImageSlot { {}, onImage }, ImageSlot { {}, hoverOnImage }, ImageSlot { {}, offImage },
             ImageSlot { {}, hoverOffImage }, isToggle)
{
}

// The off image comes first here, unlike in the other constructors. The empty hover slots are
// filled from the plain ones in UpdateAfterChildrenLoading.
Button::Button(const std::string& name, const juce::Image& offImage, const juce::Image& onImage)
    : Button(name, onImage, juce::Image(), offImage, juce::Image(), true)
{
}

void Button::RegisterButtonSignalAndSlots()
{
    RegisterSignal<void(int)>("ToggleStateChanged", kSignalInt, &m_toggleStateChanged);
    // The slots do not compare with the current state: SwitchOn on a button that is already on
    // still emits the signal and notifies the listeners.
    RegisterSlot<void()>("SwitchOn", kSignalVoid, [this] { RunGuarded("SwitchOn", [this] { SetButtonState(1); }); });
    RegisterSlot<void()>("SwitchOff", kSignalVoid, [this] { RunGuarded("SwitchOff", [this] { SetButtonState(0); }); });
    // Any non-zero value means on, so 5 and -1 both give state 1.
    RegisterSlot<void(int)>("ChangeToggleState", kSignalInt, [this](int value) {
        RunGuarded("ChangeToggleState", [this, value] { SetButtonState(value != 0 ? 1 : 0); });
    });
}

std::unique_ptr<SmartComponent> Button::Create(XmlNode* node, const std::string& name, UIBuilder& builder)
{
    const ToggleAttributes attributes = GetToggleAttribute(node, builder.GetContext());
    const auto& images = attributes.images;
    auto button = std::make_unique<Button>(name, images[kOn], images[kHoverOn], images[kOff], images[kHoverOff],
                                           attributes.isToggle);
    button->SetClickOnMouseDown(attributes.triggerOnMouseDown);
    // Set here and not in the constructors, so a button made directly in code keeps its text
    // colour when its state changes. Entry 0 is filled in by UpdateAfterChildrenLoading.
    button->m_useTextColours = true;
    button->m_textColours[1] = attributes.activeTextColour;
    return button;
}

Button::ToggleAttributes Button::GetToggleAttribute(const XmlNode* node, const UIBuildContext& context)
{
    // The order of the reads below sets the precedence, since later attributes overwrite slots
    // filled by earlier ones: colours, then "img-path", then the single images. A node with both
    // "bg-color" and "img-off" shows the image.
    ToggleAttributes result;
    auto& images = result.images;
    const XmlNode* style = GetPredefinedStyle(GetAttribute("predefined-style", node, nullptr), context.predefinedStyles);
    const auto attribute = [&](const char* name) { return GetAttribute(name, node, style); };
    // Looked up without the style, as a title belongs to one node; it serves the error messages
    // here.
    const std::string title = AttributeValue(GetAttribute("title", node, nullptr));
    // Needs a non-null attribute because it reads its name; both callers test for that first.
    const auto path = [&](const XmlAttribute* value) {
        return SubstituteSkinConstants(AttributeValue(value), context.stringConstants,
                                       std::string("Attribute (") + value->name() + ") of component " + title);
    };
    const auto load = [&](const std::string& imagePath) {
        return MorvaneImageManager::GetInstance()->GetImageByPath(imagePath, context.currentSkin);
    };
    // A colour has no natural size as an image has, so both "w" and "h" must be given: a
    // "bg-color" with only "w" throws for "h".
    const auto requireSize = [&] {
        for (const char* side : { "w", "h" })
            if (attribute(side) == nullptr)
                throw CException(std::string("Attribute (") + side + ") required not defined", kButtonSource, __LINE__);
    };
    const auto colourSlot = [&](const char* name, ImageSlot& slot) {
        if (const XmlAttribute* colour = attribute(name))
        {
            requireSize();
            slot = { AttributeValue(colour), ColourImage(AColour::ParseColour(colour)) };
        }
    };
    colourSlot("bg-color", images[kOff]);
    colourSlot("bg-active-color", images[kOn]);
    if (const XmlAttribute* prefixAttribute = attribute("img-path"))
    {
        // A prefix "play" loads "playOn.png", "playOff.png", "playHoverOn.png" and
        // "playHoverOff.png". With "no-hover-img" true the hover slots load "playOn.png" and
        // "playOff.png".
        const std::string prefix = path(prefixAttribute);
        const XmlAttribute* noHover = attribute("no-hover-img");
        const std::string hover = noHover != nullptr && GetBoolAttribute(noHover, title) ? "" : "Hover";
        images[kOn] = { prefix + "On.png", load(prefix + "On.png") };
        images[kOff] = { prefix + "Off.png", load(prefix + "Off.png") };
        images[kHoverOn] = { prefix + "HoverOn.png", load(prefix + hover + "On.png") };
        images[kHoverOff] = { prefix + "HoverOff.png", load(prefix + hover + "Off.png") };
    }
    const auto imageAttribute = [&](const char* name, std::initializer_list<ImageIndex> slots) {
        if (const XmlAttribute* value = attribute(name))
        {
            const std::string imagePath = path(value);
            const juce::Image image = load(imagePath);
            for (ImageIndex index : slots)
                images[index] = { imagePath, image };
        }
    };
    // The plain images also fill their hover slots, so they must be read before the two hover
    // attributes, which would otherwise be overwritten.
    imageAttribute("img-on", { kOn, kHoverOn });
    imageAttribute("img-off", { kOff, kHoverOff });
    imageAttribute("img-hover-off", { kHoverOff });
    imageAttribute("img-hover-on", { kHoverOn });
    if (const XmlAttribute* monostable = attribute("monostable"); monostable != nullptr && GetBoolAttribute(monostable, title))
    {
        result.isToggle = false;
        result.triggerOnMouseDown = true;
    }
    // Read after "monostable" so that an explicit value replaces the true set there.
    if (const XmlAttribute* onDown = attribute("istrigonmousedown"))
        result.triggerOnMouseDown = GetBoolAttribute(onDown, title);
    if (const XmlAttribute* active = attribute("text-color-active"))
    {
        result.activeTextColour = AColour::ParseColour(active);
        // This colour marks "not given": UpdateAfterChildrenLoading would replace it with the
        // normal text colour, so it is refused here instead of being silently lost.
        if (result.activeTextColour == juce::Colour(ADrawable::kNoColour))
            throw CException("Cannot use transparentwhite colour for attribute text-color-active on component " + title +
                                 "as it is the default value",
                             kButtonSource, __LINE__);
    }
    return result;
}

void Button::SetButtonState(std::uint8_t state)
{
    if (m_useTextColours)
        SetTextColour(m_textColours[state != 0 ? 1 : 0]);
    // The state is stored before anyone is told, so handlers that read it see the new value.
    m_state = state;
    // A handler of the signal or a listener may delete the button. The test after the signal keeps
    // the rest of the method, repaint included, from touching a dead object.
    const juce::Component::SafePointer<juce::Component> alive(this);
    m_toggleStateChanged(state);
    if (alive == nullptr || !NotifyListeners([this](ISmartComponentListener& listener) {
            listener.onSmartComponentStateChanged(this);
        }))
        return;
    repaint();
}

bool Button::IsHovered() const
{
    // With false, the mouse being over a child does not count as hovering.
    return isMouseOver(false);
}

const juce::Image& Button::GetCurrentImage() const
{
    const bool on = m_state != 0;
    const ImageSlot& hover = m_images[on ? kHoverOn : kHoverOff];
    const ImageSlot& plain = m_images[on ? kOn : kOff];
    // A missing hover image falls back to the plain one. The result is a reference to a member,
    // not a copy, because PaintComponent compares its address with the fallback image's; it may
    // still be an invalid image.
    if (IsHovered())
        return hover.image.isValid() ? hover.image : plain.image;
    return plain.image.isValid() ? plain.image : m_fallbackImage;
}

void Button::mouseDown(const juce::MouseEvent& event)
{
    if (!isEnabled())
        return;
    const juce::Component::SafePointer<juce::Component> alive(this);
    RunGuarded("mouseDown", [&] {
        // With click-on-press the state flips here. A non-toggle button goes from 0 to 1 and
        // mouseUp returns it to 0; a toggle keeps the new state.
        if (IsClickOnMouseDown())
            SetButtonState(m_state != 0 ? 0 : 1);
        // The base comes after the state change, so what it triggers sees the new state, and it is
        // skipped if a handler deleted the button.
        if (alive != nullptr)
            SmartComponent::mouseDown(event);
    });
}

void Button::mouseUp(const juce::MouseEvent& event)
{
    if (!isEnabled())
        return;
    const juce::Component::SafePointer<juce::Component> alive(this);
    RunGuarded("mouseUp", [&] {
        // Done before the bounds check, so a non-toggle button does not stay on when the mouse is
        // dragged off it and released.
        if (!m_isToggle)
            SetButtonState(0);
        // A release outside the button neither toggles nor clicks.
        if (alive == nullptr || !getLocalBounds().contains(event.getPosition()))
            return;
        // A toggle that acts on the press has already flipped in mouseDown; flipping again here
        // would undo it.
        if (m_isToggle && !IsClickOnMouseDown())
            SetButtonState(m_state != 0 ? 0 : 1);
        if (alive != nullptr)
            SmartComponent::mouseUp(event);
    });
}

bool Button::hitTest(int x, int y)
{
    if (IsAlphaHitTestOff())
        return true;
    // The off image decides in both states, so the clickable shape does not change when the button
    // is switched.
    const juce::Image& image = m_images[kOff].image.isValid() ? m_images[kOff].image : m_fallbackImage;
    if (!image.isValid() || getWidth() <= 0 || getHeight() <= 0)
        return false;
    // Maps the point from widget to image pixels: an image 100 wide on a button 50 wide turns x =
    // 20 into 40. The zero sizes rejected above would make this divide by zero.
    const int px = static_cast<int>(static_cast<double>(image.getWidth()) / getWidth() * x);
    const int py = static_cast<int>(static_cast<double>(image.getHeight()) / getHeight() * y);
    if (px < 0 || py < 0 || px >= image.getWidth() || py >= image.getHeight())
        return false;
    return image.getPixelAt(px, py).getAlpha() >= kHitAlpha;
}

void Button::UpdateAfterChildrenLoading()
{
    const auto isNull = [this](ImageIndex index) { return !m_images[index].image.isValid(); };
    if (isNull(kOn) && isNull(kOff) && isNull(kHoverOn) && isNull(kHoverOff))
        LogImagesNull(kLogError, "ALL the 4 images are null!!!!!!!!!", *this, m_images[kOn]);
    if (isNull(kOn) || isNull(kOff))
    {
        LogImagesNull(kLogWarning, "One of the images On or Off are null, set a red button", *this, m_images[kOn]);
        // The fallback is a square as wide as the button, and at least 1 so that an image can be
        // created before the button has a size. Being RGB it is opaque, so hitTest accepts the
        // whole button when the off image is missing.
        const int side = std::max(getWidth(), 1);
        m_fallbackImage = juce::Image(juce::Image::RGB, side, side, true);
        m_fallbackImage.clear(m_fallbackImage.getBounds(), GetBackgroundColour());
    }
    if (isNull(kHoverOn))
    {
        MORVANE_LOG("description", kLogInfo, "Hover On image is null, set it to On Image for component ", GetNameUtf8());
        // The path is copied with the image, which is how SetOnOffImages recognises a hover slot
        // that merely mirrors its plain one.
        m_images[kHoverOn] = m_images[kOn];
    }
    if (isNull(kHoverOff))
    {
        MORVANE_LOG("description", kLogInfo, "Hover Off image is null, set it to Off Image for component ", GetNameUtf8());
        m_images[kHoverOff] = m_images[kOff];
    }
    // Captures the colour the skin gave. For buttons from Create, SetButtonState applies these two
    // entries on every change, replacing a text colour set in between.
    m_textColours[0] = GetTextColour();
    if (m_textColours[1] == juce::Colour(kNoColour))
        m_textColours[1] = GetTextColour();
}

void Button::FillImageShape(juce::Graphics& g, const juce::Image& image) const
{
    // Looks for one pixel that is not fully transparent; with it the image serves as a mask for
    // the colour the caller has set. An empty or wholly transparent image would show nothing, so
    // the full rectangle is filled instead.
    for (int x = 0; x < image.getWidth(); ++x)
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt(x, y).getAlpha() != 0)
            {
                g.drawImage(image, 0, 0, getWidth(), getHeight(), 0, 0, image.getWidth(), image.getHeight(), true);
                return;
            }
    g.fillRect(getLocalBounds());
}

void Button::PaintPlainLook(juce::Graphics& g) const
{
    // A button whose images are missing still shows where it is and whether it is on.
    const auto& look = getLookAndFeel();
    // Half a pixel less on each side keeps the one-pixel outline inside the widget. A 41 x 21
    // button gives 40 x 20 and a corner radius of 4.
    const juce::Rectangle<float> area = getLocalBounds().toFloat().reduced(0.5f);
    const float corner = std::min(area.getWidth(), area.getHeight()) * 0.2f;
    g.setColour(look.findColour(m_state != 0 ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId));
    g.fillRoundedRectangle(area, corner);
    g.setColour(look.findColour(juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle(area, corner, 1.0f);
}

void Button::PaintComponent(juce::Graphics& g)
{
    const juce::Image& image = GetCurrentImage();
    // The address comparison singles out the fallback image: it serves hit testing, but the plain
    // look is painted in its place.
    if (image.isValid() && &image != &m_fallbackImage)
        g.drawImage(image, 0, 0, getWidth(), getHeight(), 0, 0, image.getWidth(), image.getHeight());
    else
        PaintPlainLook(g);
    // The hover tint is left out while a mouse button is held, so a press shows the untinted
    // image.
    if (IsHovered() && !juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown() && GetHoverColour().getAlpha() > 0)
    {
        g.setColour(GetHoverColour());
        FillImageShape(g, image);
    }
    if (!isEnabled())
    {
        g.setColour(GetDisabledColour());
        FillImageShape(g, image);
    }
    // The base paints last, so whatever it draws lies above the image and the tints.
    SmartComponent::PaintComponent(g);
}

void Button::SetOnOffImages(const ImageSlot& on, const ImageSlot& off)
{
    const auto place = [this](ImageIndex plain, ImageIndex hover, const ImageSlot& slot) {
        ImageSlot scaled = slot;
        // Rescales only when the sizes differ and the button has a size; the unscaled image goes
        // to the source slot.
        if (scaled.image.isValid() && getWidth() > 0 && getHeight() > 0
            && (scaled.image.getWidth() != getWidth() || scaled.image.getHeight() != getHeight()))
            scaled.image = scaled.image.rescaled(getWidth(), getHeight(), juce::Graphics::highResamplingQuality);
        // Equal paths mean the hover slot mirrors the plain one, so both change together; a hover
        // image of its own is kept. The test must come before the plain slot is overwritten below.
        if (m_images[hover].path == m_images[plain].path)
        {
            m_images[hover] = scaled;
            m_sourceImages[hover] = slot;
        }
        m_images[plain] = scaled;
        m_sourceImages[plain] = slot;
    };
    place(kOn, kHoverOn, on);
    place(kOff, kHoverOff, off);
    repaint();
}

void Button::ReloadCache()
{
    SmartComponent::ReloadCache();
    if (getWidth() <= 0 || getHeight() <= 0)
        return;
    // Scales from the source, not from the displayed image, so repeated resizes do not add up
    // their blur: shrinking to 20 and growing to 200 still starts from the full image.
    for (std::size_t i = 0; i < m_images.size(); ++i)
        if (m_sourceImages[i].image.isValid())
            m_images[i].image =
                m_sourceImages[i].image.rescaled(getWidth(), getHeight(), juce::Graphics::highResamplingQuality);
}

void Button::ReloadSkin(const std::string& skin)
{
    for (ImageIndex index : { kOn, kOff, kHoverOn, kHoverOff })
    {
        ImageSlot& slot = m_images[index];
        if (slot.path.empty())
            continue;
        // A colour slot's path is no file: nothing loads, and its image stays.
        const juce::Image loaded = MorvaneImageManager::GetInstance()->GetImageByPath(slot.path, skin);
        // A skin that lacks this image leaves the button with the one it had.
        if (!loaded.isValid())
            continue;
        // The new image takes the size of the one it replaces, so a skin with files of other
        // dimensions does not change the displayed size.
        slot.image = slot.image.isValid()
                         ? loaded.rescaled(slot.image.getWidth(), slot.image.getHeight(), juce::Graphics::highResamplingQuality)
                         : loaded;
    }
    SmartComponent::ReloadSkin(skin);
}

} // namespace Morvane::JuceMorvaneLib
