/*
 * Gives a skin widget its behaviour on top of juce::Component and ADrawable: it owns named
 * children, paints images, text and extra drawables, and turns JUCE callbacks into signals and
 * listener calls. Mouse, resize and paint callbacks run through Guarded, which logs an exception
 * instead of letting it unwind into JUCE. A size change goes from resized() to the shadow, then to
 * the children through their recorded fractions, then to the listeners. ReloadSkin refreshes the
 * images that PaintComponent draws, unless a cache image stands in for the whole painting.
 * Handlers may delete the widget, so several methods check that it still exists before going on.
 */
#include "ui/skin/SmartComponent.h"

#include "ui/skin/Colour.h"
#include "ui/skin/ImageDecoding.h"
#include "ui/skin/ImageManager.h"

#include "base/core/Log.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <string_view>

namespace Morvane::JuceMorvaneLib::DeclarativeUI {

namespace {

constexpr const char* kComponentLog = "gui";
constexpr const char* kEventCategory = "gui_event";

// One launcher serves the whole program. As a static inside a function it is built on first use,
// whatever order globals are initialised in, and the returned reference lets SetUrlLauncher
// replace it in place.
SmartComponent::UrlLauncher& CurrentUrlLauncher()
{
    static SmartComponent::UrlLauncher launcher = [](const std::string& url) {
        juce::URL(SkinTextToJuce(url)).launchInDefaultBrowser();
    };
    return launcher;
}

// An image of the size is one JUCE should make: not empty, no larger than a decoded skin image.
bool ImageFits(int width, int height)
{
    // The product is taken in 64 bits, so two large sides cannot overflow int on the way to the
    // pixel limit.
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
           std::int64_t(width) * height <= kMaxImagePixels;
}

// The source rescaled to the size (medium quality, as the widgets resample); the source itself
// when that is no image to make.
juce::Image Rescaled(const juce::Image& source, int width, int height)
{
    if (source.isNull() || !ImageFits(width, height))
        return source;
    return source.rescaled(width, height, juce::Graphics::mediumResamplingQuality);
}

// The image of the pair loaded again for the skin, at the size the pair's image had (its
// natural size when it had none); no path: the current image for a skin, else none.
juce::Image ReloadSkinImage(const SkinImage& pair, const std::string& skin)
{
    if (pair.path.empty())
        return skin.empty() ? juce::Image() : pair.image;
    // An image already held fixes the size: with 120 x 40 in the pair and 240 x 80 in the new
    // skin, the result is 120 x 40. If the load gives a null image, Rescaled hands that null image
    // back.
    const bool sized = pair.image.isValid();
    const juce::Image loaded = MorvaneImageManager::GetInstance()->GetImageByPath(pair.path, skin);
    return sized ? Rescaled(loaded, pair.image.getWidth(), pair.image.getHeight()) : loaded;
}

} // namespace

SmartComponent::SmartComponent(const std::string& name)
    : juce::Component(SkinTextToJuce(name)),
      ADrawable(name),
      m_hoverColour(AColour::GetInstance()->GetColour("sc-hover"))
{
    m_shadow.setShadowProperties(juce::DropShadow(juce::Colour(kShadowColour), kShadowRadius, { 0, 0 }));
    RegisterSignalsAndSlots();
    // JUCE then repaints when the mouse enters or leaves, which is what makes the hover image
    // appear and go; mouseEnter and mouseExit just change the flag that PaintComponent reads.
    setRepaintsOnMouseActivity(true);
}

// The order matters. Listeners hear of the deletion first, while the children and images still
// exist. The relative bounds hold raw child pointers, so they are dropped before the children are
// destroyed.
SmartComponent::~SmartComponent()
{
    Guarded("destructor", [this] {
        NotifyListeners([this](ISmartComponentListener& listener) { listener.onSmartComponentDeleted(this); });
    });
    m_listeners.clear();
    m_relativeBounds.clear();
    m_lastChildName.clear();
    // In name order, each taken out of the map before it goes (and leaves this widget's JUCE
    // children as it goes).
    while (!m_children.empty())
        m_children.extract(m_children.begin()).mapped().reset();
    m_extraDrawables.clear();
    DeleteCacheImage();
    // The JUCE base is destroyed after the m_shadow member and holds a raw pointer to it, so the
    // effect is detached here.
    setComponentEffect(nullptr);
}

void SmartComponent::RegisterSignalsAndSlots()
{
    RegisterSignal<void(const std::string&)>("ComponentChanged", kSignalString, &m_componentChanged);
    RegisterSignal<void(const std::string&)>("MouseDown", kSignalString, &m_mouseDownSignal);
    RegisterSignal<void()>("MouseDownVoid", kSignalVoid, &m_mouseDownVoidSignal);

    // The slots reach the virtual operations, so subclasses' overrides run; a slot's
    // exception stops in the slot.
    const auto textSlot = [this](const char* name, void (SmartComponent::*operation)(const std::string&)) {
        RegisterSlot<void(const std::string&)>(name, kSignalString, [this, name, operation](const std::string& text) {
            Guarded(name, [&] { (this->*operation)(text); });
        });
    };
    const auto voidSlot = [this](const char* name, std::function<void()> operation) {
        RegisterSlot<void()>(name, kSignalVoid, [this, name, operation] { Guarded(name, operation); });
    };
    const auto intSlot = [this](const char* name, void (SmartComponent::*operation)(int)) {
        RegisterSlot<void(int)>(name, kSignalInt, [this, name, operation](int value) {
            Guarded(name, [&] { (this->*operation)(value); });
        });
    };
    RegisterSlot<void(const std::string&)>("ReloadSkin", kSignalString, [this](const std::string& skin) {
        Guarded("ReloadSkin", [&] { static_cast<ADrawable*>(this)->ReloadSkin(skin); });
    });
    voidSlot("UpdateOnColorChanged", [this] { UpdateOnColorChanged(); });
    RegisterSlot<void(const std::string&)>("SetText", kSignalString,
                                           [this](const std::string& text) { ADrawable::SetText(text); });
    textSlot("OpenComponent", &SmartComponent::OpenComponent);
    textSlot("CloseComponent", &SmartComponent::CloseComponent);
    // The void forms pass an empty string. The versions here ignore the argument, but an override
    // may read it.
    voidSlot("OpenComponentVoid", [this] { OpenComponent(std::string()); });
    voidSlot("CloseComponentVoid", [this] { CloseComponent(std::string()); });
    intSlot("OpenOrClose", &SmartComponent::OpenOrClose);
    intSlot("CloseOrOpen", &SmartComponent::CloseOrOpen);
}

// Runs the body and logs what it throws, whether or not it is a std::exception. The SafePointer
// turns null if the body deletes the component, and the report then writes "(deleted)" instead of
// asking a destroyed object for its name.
template <class Body>
void SmartComponent::Guarded(const char* callback, Body&& body) noexcept
{
    const juce::Component::SafePointer<juce::Component> alive(this);
    const auto report = [&](const char* what) {
        const std::string name = alive != nullptr ? GetNameUtf8() : std::string("(deleted)");
        MORVANE_LOG(kComponentLog, kLogError, "Exception in ", callback, " of component ", name, " : ", what);
    };
    try
    {
        body();
    }
    catch (const std::exception& error)
    {
        report(error.what());
    }
    catch (...)
    {
        report("unknown exception");
    }
}

// Guarded is a template defined in this source, so other sources cannot instantiate it; this form
// gives them the same handling through a std::function. An empty function throws when called and
// ends up in the log too.
void SmartComponent::RunGuarded(const char* callback, const std::function<void()>& body) noexcept
{
    Guarded(callback, body);
}

// --- Children ---

std::unique_ptr<SmartComponent> SmartComponent::AddChildComponent(std::unique_ptr<SmartComponent> child)
{
    // Null comes back both for a null child and after a successful add. A non-null result is a
    // refused child, which the caller owns again.
    if (child == nullptr)
        return nullptr;
    std::string name = child->GetNameUtf8();
    // Names have to be unique among the direct children only; a grandchild may repeat one.
    if (m_children.contains(name))
    {
        MORVANE_LOG(kComponentLog, kLogError, "Child ", name, " refused by component ", GetNameUtf8(),
                    ": a child of that name is already there");
        // The child may already be linked to this widget as a JUCE child. The link is undone, so
        // that a refused child does not stay on screen.
        if (child->getParentComponent() == this)
            removeChildComponent(child.get());
        return child;
    }
    // Single-precision reciprocals of the parent's size; a parent of no size records 0.
    const auto quotient = [](int value, int size) {
        // A child at x 50 in a parent 200 wide records about 0.25, which ResizeChildren multiplies
        // by the later width.
        return size == 0 ? 0.0 : double((1.0f / float(size)) * float(value));
    };
    const int width = getWidth();
    const int height = getHeight();
    // The raw pointer is taken before the child is moved into the map, after which the local one
    // is null. The record stays valid for as long as m_children owns the child.
    m_relativeBounds.push_back(RelativeBounds { child.get(), quotient(child->getX(), width),
                                                quotient(child->getY(), height), quotient(child->getWidth(), width),
                                                quotient(child->getHeight(), height) });
    // GetSmartComponentAttribute looks this name up to find the widget that the next one is placed
    // after.
    m_lastChildName = name;
    m_children.emplace(std::move(name), std::move(child));
    return nullptr;
}

// Direct children are tried first, then each child's subtree in turn, so a direct child wins over
// a deeper one of the same name. The counter is the depth of the search: a caller starts at 0, and
// just that outermost call logs a miss, or each subtree searched in vain would log its own.
SmartComponent* SmartComponent::GetChild(const std::string& name, bool recursive, int counter)
{
    if (const auto found = m_children.find(name); found != m_children.end())
        return found->second.get();
    if (recursive)
        for (const auto& [childName, child] : m_children)
            if (SmartComponent* found = child->GetChild(name, true, counter + 1))
                return found;
    if (counter == 0)
        CSingleton<CLog>::GetInstance()->LogArgs(kComponentLog, kLogInfo, "Child ", name, " not found for component ",
                                                 GetNameUtf8(), " - recursive search : ", recursive ? 1 : 0);
    return nullptr;
}

// Replaces the recorded fractions without moving the child; they take effect at the next
// ResizeChildren. A child that has no record changes nothing.
void SmartComponent::SetChildRelativeBounds(SmartComponent* child, int x, int y, int w, int h)
{
    // ResizeChildren sets these bounds to the widget's own size, so the fractions refer to the
    // area the children lie in. For a width of 120, an x of 30 becomes 0.25.
    const int width = GetParentBounds().getWidth();
    const int height = GetParentBounds().getHeight();
    const auto quotient = [](int value, int size) { return size == 0 ? 0.0 : double(float(value) / float(size)); };
    for (RelativeBounds& record : m_relativeBounds)
        if (record.child == child)
            record = RelativeBounds { child, quotient(x, width), quotient(y, height), quotient(w, width),
                                      quotient(h, height) };
}

void SmartComponent::ResizeChildren()
{
    const double width = getWidth();
    const double height = getHeight();
    // A child that is not resizing keeps its bounds, though its record stays in the list. The 0.5
    // added before truncation rounds to the nearest pixel: a fraction of 0.25 gives 75 at a width
    // of 301 (75.25) and 76 at 303 (75.75).
    for (const RelativeBounds& record : m_relativeBounds)
        if (record.child->m_resizing)
            record.child->setBounds(TruncateToPixels(width * record.x + 0.5), TruncateToPixels(height * record.y + 0.5),
                                    TruncateToPixels(width * record.w + 0.5), TruncateToPixels(height * record.h + 0.5));
    // For the ADrawable side, the parent is the widget itself: text, border and extra drawables
    // are laid out inside its area.
    SetParentBounds(getWidth(), getHeight());
    for (const auto& drawable : m_extraDrawables)
        drawable->SetParentBounds(getWidth(), getHeight());
}

// --- Listeners ---

void SmartComponent::AddListener(ISmartComponentListener* listener)
{
    if (listener == nullptr)
        return;
    CSingleton<CLog>::GetInstance()->LogArgs(kComponentLog, kLogDebug, "Add Listeners for widget ", GetNameUtf8(), " : ",
                                             listener->GetListenerName());
    // The widget keeps a raw pointer and does not own the listener, which has to be removed before
    // it is destroyed.
    m_listeners.insert(listener);
}

void SmartComponent::RemoveListener(ISmartComponentListener* listener)
{
    // The pointer is looked up before it is used, so one that was not registered is not
    // dereferenced for the log.
    const auto found = m_listeners.find(listener);
    if (found == m_listeners.end())
        return;
    CSingleton<CLog>::GetInstance()->LogArgs(kComponentLog, kLogDebug, "Remove Listeners for widget ", GetNameUtf8(), " : ",
                                             listener->GetListenerName());
    m_listeners.erase(found);
}

// --- Visibility ---

void SmartComponent::setVisible(bool visible)
{
    // Recorded before the listeners are asked, so a refused request is remembered and
    // ApplyRequestedVisibility can carry it out later.
    m_requestedVisible = visible;
    bool allowed = true;
    // One refusal is enough to block the change. It just sets a local flag, so it does not cut the
    // round of listeners short. If a listener deleted the widget, no member may be touched
    // afterwards.
    const bool alive = NotifyListeners([&](ISmartComponentListener& listener) {
        if (!listener.onSmartComponentVisibilityRequest(this, visible))
            allowed = false;
    });
    if (!alive || !allowed)
        return;
    juce::Component::setVisible(visible);
    repaint();
}

// Carries out the last request without asking the listeners again, so a listener that refused it,
// for instance to finish something first, is not consulted a second time.
void SmartComponent::ApplyRequestedVisibility()
{
    juce::Component::setVisible(m_requestedVisible);
    repaint();
}

void SmartComponent::OpenComponent(const std::string&)
{
    // The qualified call runs this class's setVisible, with its listener vote, even when a
    // subclass overrides setVisible.
    SmartComponent::setVisible(true);
}

void SmartComponent::CloseComponent(const std::string&)
{
    SmartComponent::setVisible(false);
}

// Zero and negative values close here, while in CloseOrOpen they open. Both go through the virtual
// operations, so overrides take part.
void SmartComponent::OpenOrClose(int value)
{
    if (value > 0)
        OpenComponent(std::string());
    else
        CloseComponent(std::string());
}

void SmartComponent::CloseOrOpen(int value)
{
    if (value > 0)
        CloseComponent(std::string());
    else
        OpenComponent(std::string());
}

// --- Mouse ---

void SmartComponent::LogMouse(const char* verb, const juce::MouseEvent& event, bool withImage) const
{
    auto* log = CSingleton<CLog>::GetInstance();
    // Tested first, so that the description strings are not built for each mouse move when nobody
    // logs them.
    if (!log->IsLogged(kEventCategory, kLogInfo))
        return;
    const std::string where = GetBoundsDescription(event.x, event.y);
    if (withImage)
        log->LogArgs(kEventCategory, kLogInfo, verb, where, " on component ", GetNameUtf8(), " - BgImage = ",
                     m_background.path);
    else
        log->LogArgs(kEventCategory, kLogInfo, verb, where, " on component ", GetNameUtf8());
}

void SmartComponent::mouseMove(const juce::MouseEvent& event)
{
    Guarded("mouseMove", [&] { LogMouse("Move ", event, false); });
}

void SmartComponent::mouseEnter(const juce::MouseEvent& event)
{
    Guarded("mouseEnter", [&] {
        // JUCE also delivers events of other components when this widget listens to them. Those
        // still reach the listeners below but must not switch on the hover image.
        if (event.eventComponent == this)
            m_mouseOverItself = true;
        LogMouse("Enter ", event, false);
        NotifyListeners([&](ISmartComponentListener& listener) { listener.onSmartComponentEntered(this, event); });
    });
}

void SmartComponent::mouseExit(const juce::MouseEvent& event)
{
    Guarded("mouseExit", [&] {
        if (event.eventComponent == this)
            m_mouseOverItself = false;
        LogMouse("Exit ", event, false);
        NotifyListeners([&](ISmartComponentListener& listener) { listener.onSmartComponentExited(this, event); });
    });
}

void SmartComponent::mouseDown(const juce::MouseEvent& event)
{
    Guarded("mouseDown", [&] {
        const juce::Component::SafePointer<juce::Component> alive(this);
        // Both signals fire before the enabled check, so a disabled widget emits them as well. A
        // handler may delete the widget, hence the test after each one.
        m_mouseDownSignal(GetNameUtf8());
        if (alive == nullptr)
            return;
        m_mouseDownVoidSignal();
        if (alive == nullptr)
            return;
        LogMouse("Down ", event, true);
        if (!isEnabled())
            return;
        // The link opens on the press, whatever m_clickOnMouseDown says; that flag decides only
        // whether the click is reported now or in mouseUp.
        OpenUrl();
        if (m_clickOnMouseDown)
            NotifyListeners([&](ISmartComponentListener& listener) { listener.onSmartComponentClicked(this, event); });
    });
}

void SmartComponent::mouseDrag(const juce::MouseEvent& event)
{
    Guarded("mouseDrag", [&] {
        LogMouse("Drag ", event, false);
        if (isEnabled())
            NotifyListeners([&](ISmartComponentListener& listener) { listener.onSmartComponentDragged(this, event); });
    });
}

void SmartComponent::mouseUp(const juce::MouseEvent& event)
{
    Guarded("mouseUp", [&] {
        LogMouse("Up ", event, false);
        if (!isEnabled())
            return;
        // The click comes before the release, unless mouseDown has already reported it. A click
        // listener may delete the widget, in which case the release is not sent.
        if (!m_clickOnMouseDown &&
            !NotifyListeners([&](ISmartComponentListener& listener) { listener.onSmartComponentClicked(this, event); }))
            return;
        NotifyListeners([&](ISmartComponentListener& listener) { listener.onSmartComponentReleased(this, event); });
    });
}

bool SmartComponent::IsOpenableUrl(const std::string& url)
{
    const auto startsWith = [&](std::string_view scheme) {
        if (url.size() <= scheme.size())
            return false;
        for (std::size_t i = 0; i < scheme.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i])
                return false;
        return true;
    };
    if (!startsWith("http://") && !startsWith("https://"))
        return false;
    // JUCE hands the link to a shell between double quotes: nothing the shell reads there.
    for (const char c : url)
    {
        // The cast makes bytes above 127 compare as positive values. Spaces, control characters
        // and non-ASCII bytes are refused, so such characters must be percent-encoded in the skin.
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= ' ' || byte >= 0x7F || c == '"' || c == '$' || c == '`' || c == '\\')
            return false;
    }
    return true;
}

void SmartComponent::OpenUrl()
{
    if (m_url.empty())
        return;
    if (!IsOpenableUrl(m_url))
    {
        MORVANE_LOG(kComponentLog, kLogWarning, "Link of component ", GetNameUtf8(),
                    " ignored, not an http:// or https:// URL: ", m_url);
        return;
    }
    // An empty launcher is allowed and means that links do nothing.
    if (const UrlLauncher& launcher = CurrentUrlLauncher())
        launcher(m_url);
}

// Returns the launcher it replaces, so a caller can put it back afterwards.
SmartComponent::UrlLauncher SmartComponent::SetUrlLauncher(UrlLauncher launcher)
{
    UrlLauncher previous = std::move(CurrentUrlLauncher());
    CurrentUrlLauncher() = std::move(launcher);
    return previous;
}

bool SmartComponent::IsSvgPath(const std::string& path)
{
    // Case counts: "a.svg" passes, while "a.SVG" is treated as an ordinary image.
    return path.size() >= 4 && path.compare(path.size() - 4, 4, ".svg") == 0;
}

std::string SmartComponent::GetBoundsDescription(int x, int y) const
{
    std::string text = "Component " + GetNameUtf8() + " (x:" + std::to_string(x) + ",y:" + std::to_string(y) +
                       ")(w:" + std::to_string(getWidth()) + ",h:" + std::to_string(getHeight()) + ")";
    if (const juce::Component* parent = getParentComponent())
        text += " Parent " + parent->getName().toStdString() + " (w:" + std::to_string(parent->getWidth()) +
                ",h:" + std::to_string(parent->getHeight()) + ")";
    return text;
}

// --- Resizing and painting ---

void SmartComponent::resized()
{
    Guarded("resized", [this] {
        // Listeners come last, so they find the children already at their new bounds.
        UpdateShadow();
        ResizeChildren();
        NotifyListeners([this](ISmartComponentListener& listener) { listener.onSmartComponentResized(this); });
    });
}

void SmartComponent::paint(juce::Graphics& g)
{
    Guarded("paint", [&] { PaintComponent(g); });
}

void SmartComponent::paintOverChildren(juce::Graphics& g)
{
    Guarded("paintOverChildren", [&] { PaintOverChildren(g); });
}

void SmartComponent::DrawImageFilling(juce::Graphics& g, const juce::Image& image, ScaledImage& scaled)
{
    const int width = getWidth();
    const int height = getHeight();
    const juce::Image* drawn = &image;
    // An image of exactly the widget's size is drawn as it is. Otherwise the copy is reused until
    // the source or the size changes; comparing juce::Image objects compares the pixel data they
    // share, not the pixels, so the test is cheap.
    if (image.getWidth() != width || image.getHeight() != height)
    {
        // Rescaled once per image and size, not on every paint.
        if (scaled.source != image || scaled.scaled.getWidth() != width || scaled.scaled.getHeight() != height)
        {
            scaled.source = image;
            scaled.scaled = Rescaled(image, width, height);
        }
        drawn = &scaled.scaled;
    }
    g.drawImage(*drawn, 0, 0, width, height, 0, 0, drawn->getWidth(), drawn->getHeight());
}

void SmartComponent::PaintComponent(juce::Graphics& g)
{
    const int width = getWidth();
    const int height = getHeight();
    // The cache replaces the entire painting, including border, text, extra drawables and
    // foreground colour. It stays in use until DeleteCacheImage or the next CreateCacheImage.
    if (m_cacheImage != nullptr && m_cacheImage->isValid())
    {
        g.drawImage(*m_cacheImage, 0, 0, width, height, 0, 0, width, height, false);
        return;
    }
    FillBackground(g, juce::Colour(kNoColour));
    // An SVG is drawn at the current size from the manager's drawable, so it needs no scaled copy,
    // and the hover image is not considered. Without a drawable, border and text are still
    // painted.
    if (IsSvgPath(m_background.path))
    {
        if (juce::Drawable* drawable = MorvaneImageManager::GetInstance()->GetDrawable(m_background.path))
            drawable->drawWithin(g, juce::Rectangle<float>(0.0f, 0.0f, float(width), float(height)),
                                 juce::RectanglePlacement::centred, 1.0f);
    }
    else if (m_mouseOverItself && m_hover.image.isValid())
        DrawImageFilling(g, m_hover.image, m_scaledHover);
    else if (m_background.image.isValid())
        DrawImageFilling(g, m_background.image, m_scaledBackground);
    DrawBorder(g);
    DrawText(g);
    for (const auto& drawable : m_extraDrawables)
        drawable->Paint(g);
    // Painted last, so that it tints everything drawn before it.
    if (m_foregroundColour.getARGB() != kNoColour)
        FillBackground(g, m_foregroundColour);
}

juce::String SmartComponent::getTooltip()
{
    // The full text is offered only where it is displayed cut and no tooltip text is set;
    // otherwise JUCE gets an empty string and shows nothing.
    if (!GetTooltipText().empty() || !IsTextDisplayed() || !IsTextCut())
        return {};
    return juce::String::fromUTF8(GetText().c_str());
}

void SmartComponent::ReloadCache()
{
    // Scaling starts from the kept copy, not from the last result, so repeated calls do not blur
    // the image further. The call then goes down the tree through the child records.
    m_background.image = Rescaled(m_unscaledBackground, getWidth(), getHeight());
    for (const RelativeBounds& record : m_relativeBounds)
        record.child->ReloadCache();
}

void SmartComponent::ReloadSkin(const std::string& skin)
{
    ADrawable::ReloadSkin(skin);
    m_background.image = ReloadSkinImage(m_background, skin);
    m_hover.image = ReloadSkinImage(m_hover, skin);
    // Keeps the copy that ReloadCache scales from in step with the new skin.
    m_unscaledBackground = m_background.image;
    repaint();
    for (const auto& drawable : m_extraDrawables)
        drawable->ReloadSkin(skin);
}

// --- Paint cache ---

void SmartComponent::CreateCacheImage()
{
    // The old cache goes first, so after a refused size there is none and PaintComponent paints
    // normally.
    DeleteCacheImage();
    if (!ImageFits(getWidth(), getHeight()))
    {
        MORVANE_LOG(kComponentLog, kLogError, "No cache image of ", getWidth(), " x ", getHeight(), " pixels for component ",
                    GetNameUtf8());
        return;
    }
    m_cacheImage = std::make_unique<juce::Image>(juce::Image::ARGB, getWidth(), getHeight(), true);
    m_cacheGraphics = std::make_unique<juce::Graphics>(*m_cacheImage);
}

// Returns null when the size allows no cache image. The widget owns the result, which dies with
// the next CreateCacheImage or DeleteCacheImage.
juce::Graphics* SmartComponent::CreateCacheGraphics()
{
    CreateCacheImage();
    return m_cacheGraphics.get();
}

void SmartComponent::SetDropShadow(bool on)
{
    m_dropShadow = on;
    UpdateShadow();
}

void SmartComponent::UpdateShadow()
{
    if (!m_dropShadow)
        return;
    // JUCE draws a component with an effect into an image of its size first, and its blur
    // writes past the end of an image less than 3 pixels wide or high: room is left for a
    // paint at a quarter of the size.
    constexpr int kMinShadowSide = 12;
    // A quarter of 12 is the 3 pixels the blur needs. A widget of 40 x 10 gets no effect, but
    // m_dropShadow stays set, so resized() brings the shadow back once it has grown enough.
    const bool fits = ImageFits(getWidth(), getHeight()) && getWidth() >= kMinShadowSide && getHeight() >= kMinShadowSide;
    juce::ImageEffectFilter* wanted = fits ? &m_shadow : nullptr;
    if (getComponentEffect() != wanted)
        setComponentEffect(wanted);
}

void SmartComponent::DeleteCacheImage()
{
    // The graphics context draws into the image, so it is released first.
    m_cacheGraphics.reset();
    m_cacheImage.reset();
}

} // namespace Morvane::JuceMorvaneLib::DeclarativeUI
