#pragma once

// The base of every widget and view a skin builds: a JUCE component that owns a child tree
// addressed by name (each child's bounds kept relative to the parent's size, so a resize
// rescales the tree), tells its listeners of mouse activity, resizes and deletion and asks
// them before it is shown or hidden, paints its drawable part (background, border, text),
// background and hover images and the extra drawables of its skin node, offers named signals
// and slots to the skin's "connect" actions, and describes its state for the UI state file.
// Message thread only.

#include "ui/skin/BuildContext.h"
#include "ui/skin/Drawable.h"
#include "ui/skin/SignalsSlots.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Morvane::JuceMorvaneLib::DeclarativeUI {

class SmartComponent;

// Told of what happens to the widgets it listens to; also the base of every skin action.
// Never owned by what it listens to.
class ISmartComponentListener
{
public:
    explicit ISmartComponentListener(std::string name = {}) : m_listenerName(std::move(name)) {}
    virtual ~ISmartComponentListener() = default;

    // Mouse up on an enabled widget, or mouse down when the widget clicks on mouse down.
    virtual void onSmartComponentClicked(SmartComponent* widget, const juce::MouseEvent& event) = 0;
    virtual void onSmartComponentEntered(SmartComponent*, const juce::MouseEvent&) {}
    virtual void onSmartComponentExited(SmartComponent*, const juce::MouseEvent&) {}
    // Mouse up on an enabled widget, after the click.
    virtual void onSmartComponentReleased(SmartComponent*, const juce::MouseEvent&) {}
    virtual void onSmartComponentDragged(SmartComponent*, const juce::MouseEvent&) {}
    // Sent by widgets that forward mouse moves, not by the base.
    virtual void onSmartComponentMoved(SmartComponent*, const juce::MouseEvent&) {}
    virtual void onSmartComponentStateChanged(SmartComponent*) {}
    virtual void onSmartComponentResized(SmartComponent*) {}
    // Asked before the widget is shown or hidden; false refuses.
    virtual bool onSmartComponentVisibilityRequest(SmartComponent*, bool) { return true; }
    // The widget is being destroyed: stop using it.
    virtual void onSmartComponentDeleted(SmartComponent*) {}
    // Once on every action after the whole view is built.
    virtual void onAllGUILoaded() {}

    const std::string& GetListenerName() const { return m_listenerName; }
    void SetListenerName(const std::string& name) { m_listenerName = name; }

protected:
    std::string m_listenerName;
};

// Where a child sits as fractions of its parent's size when the record was made (or last set
// by SetChildRelativeBounds). The child is owned by the parent's children map.
struct RelativeBounds
{
    SmartComponent* child = nullptr;
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
};

// An image of the skin by path, as loaded for the current skin.
struct SkinImage
{
    std::string path;
    juce::Image image;
};

class SmartComponent : public juce::Component, public ADrawable, public Slots, public Signals, public juce::TooltipClient
{
public:
    using Properties = std::map<std::string, std::string>;
    using Children = std::map<std::string, std::unique_ptr<SmartComponent>>;
    // Opens a link. The default hands it to JUCE's browser call; tests put their own.
    using UrlLauncher = std::function<void(const std::string& url)>;

    static constexpr juce::uint32 kDefaultDisabledColour = 0xD4555555u;
    static constexpr juce::uint32 kShadowColour = 0x90000000u;
    static constexpr int kShadowRadius = 4;

    explicit SmartComponent(const std::string& name);
    ~SmartComponent() override;

    // The whole text while the drawn one is cut short with an ellipsis (a skin's own tooltip
    // is shown by its tooltip manager instead); empty otherwise. The editor's tooltip window
    // asks for it.
    juce::String getTooltip() override;

    // Reads the attributes every widget understands from its skin node (position and size,
    // images, colours, flags, link, tooltip, shadow, its drawable part and the extra drawables
    // of a "graphics" child). Throws CException; the widget is then partly configured.
    static void GetSmartComponentAttribute(const XmlNode* node, SmartComponent* widget, const UIBuildContext& context);

    // --- The child tree ---
    // Takes the child under its name, recording its bounds relative to this widget's size,
    // and makes it the last child. A name already held is refused: the first stays, nothing
    // is recorded, the child leaves this widget's JUCE children and comes back to the caller
    // (with a log line). Returns null when the child was taken. The caller has made the
    // child a JUCE child already (addAndMakeVisible).
    [[nodiscard]] std::unique_ptr<SmartComponent> AddChildComponent(std::unique_ptr<SmartComponent> child);
    // The child of the name, searched in the whole tree (children in name order, depth first)
    // when recursive. A failed search logs "Child " + name + " not found for component " +
    // this name + " - recursive search : " + 0 or 1 once, from the call whose counter is 0.
    SmartComponent* GetChild(const std::string& name, bool recursive = false, int counter = 0);
    // Records new bounds of the child relative to the size last given to the drawable part.
    void SetChildRelativeBounds(SmartComponent* child, int x, int y, int w, int h);
    const Children& GetChildren() const { return m_children; }
    const std::vector<RelativeBounds>& GetRelativeBoundsList() const { return m_relativeBounds; }
    const std::string& GetLastChildName() const { return m_lastChildName; }

    // --- Listeners (not owned; each once) ---
    void AddListener(ISmartComponentListener* listener);
    void RemoveListener(ISmartComponentListener* listener);
    bool HasListener(ISmartComponentListener* listener) const { return m_listeners.contains(listener); }

    // --- Visibility ---
    // Records the request, asks every listener; any refusal leaves the JUCE visibility as it
    // was.
    void setVisible(bool visible) override;
    // Applies the last request without asking, then repaints.
    void ApplyRequestedVisibility();
    bool IsRequestedVisible() const { return m_requestedVisible; }

    // --- JUCE callbacks. Overrides of the mouse handlers call these first. No exception
    // leaves them: it is logged on "gui" at level 4. ---
    void mouseMove(const juce::MouseEvent& event) override;
    void mouseEnter(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;

    // --- What widgets override ---
    virtual void UpdateAfterChildrenLoading() {}
    virtual void InitAfterAllGUILoaded() {}
    virtual void InitAsynchronouslyAtTheEnd() {}
    // The cache image if any; else background, background or hover image, border, text,
    // extra drawables and the foreground colour.
    virtual void PaintComponent(juce::Graphics& g);
    virtual void PaintOverChildren(juce::Graphics&) {}
    // Puts every child whose resizing flag is set at its recorded relative place, and gives
    // the drawables the new size.
    virtual void ResizeChildren();
    virtual void SetResizing(bool resizing) { m_resizing = resizing; }
    // The background rescaled to the widget's size from the image the last ReloadSkin
    // loaded, then the same on every recorded child.
    virtual void ReloadCache();
    virtual void UpdateOnColorChanged() {}
    virtual void OpenComponent(const std::string& text);
    virtual void CloseComponent(const std::string& text);
    virtual void OpenOrClose(int value);
    virtual void CloseOrOpen(int value);
    // { "name": the widget's name }.
    virtual Properties GetState();
    // Renames the widget from "name" (true); without it logs and answers false.
    virtual bool SetState(const Properties& state);

    // Reloads the drawable's colours, the background and hover images for the skin (each at
    // the size it had) and the extra drawables' colours.
    void ReloadSkin(const std::string& skin) override;

    // --- Paint cache: while an image is there, paint draws it and nothing else ---
    // A widget larger than a skin image may be (kMaxImageSide, kMaxImagePixels) gets none
    // (logged): CreateCacheGraphics then answers null.
    void CreateCacheImage();
    juce::Graphics* CreateCacheGraphics();
    void DeleteCacheImage();
    const juce::Image* GetCacheImage() const { return m_cacheImage.get(); }

    // --- UI state file ---
    // Writes the tree under this widget as "smartcomponent" elements into an XML file,
    // replacing it atomically; false (logged) when it cannot be written.
    bool WriteStateToFile(const std::string& path);
    static bool WriteStateToNode(SmartComponent* widget, XmlNode* parent);

    // "Component " + name + " (x:X,y:Y)(w:W,h:H)" and, with a parent, " Parent " + its name
    // + " (w:W,h:H)".
    std::string GetBoundsDescription(int x, int y) const;
    std::string GetNameUtf8() const { return getName().toStdString(); }

    // Runs the body of a slot or callback that others register on this widget (a view's
    // parameter binding): an exception is logged on "gui" at level 4 and goes no further.
    void RunGuarded(const char* callback, const std::function<void()>& body) noexcept;

    // A background path drawn as a vector drawable: one ending in ".svg" (in small letters).
    static bool IsSvgPath(const std::string& path);

    // Replaces the process's link opener; returns the previous one.
    static UrlLauncher SetUrlLauncher(UrlLauncher launcher);
    // Links the widgets open: http:// and https:// URLs of printable ASCII without blanks,
    // quotes, '$', '`' or '\'.
    static bool IsOpenableUrl(const std::string& url);

    // --- Attributes ---
    const SkinImage& GetBackground() const { return m_background; }
    const SkinImage& GetHover() const { return m_hover; }
    const juce::Image& GetUnscaledBackground() const { return m_unscaledBackground; }
    // Set the paths only; ReloadSkin loads them.
    void SetBackgroundImagePath(const std::string& path) { m_background.path = path; }
    void SetHoverImagePath(const std::string& path) { m_hover.path = path; }
    juce::Colour GetDisabledColour() const { return m_disabledColour; }
    juce::Colour GetForegroundColour() const { return m_foregroundColour; }
    void SetForegroundColour(juce::Colour colour) { m_foregroundColour = colour; }
    juce::Colour GetHoverColour() const { return m_hoverColour; }
    const std::string& GetUrl() const { return m_url; }
    bool IsCheckingBounds() const { return m_checkBounds; }
    bool IsResizing() const { return m_resizing; }
    bool IsAlphaHitTestOff() const { return m_alphaHitTestOff; }
    bool IsClickOnMouseDown() const { return m_clickOnMouseDown; }
    void SetClickOnMouseDown(bool onDown) { m_clickOnMouseDown = onDown; }
    juce::DropShadowEffect& GetShadow() { return m_shadow; }
    // Installs the shadow as the component effect while the widget is no larger than a skin
    // image may be (JUCE draws a widget with an effect into an image of its size first) and at
    // least 12 pixels wide and high (JUCE's blur writes past the end of an image under 3).
    void SetDropShadow(bool on);
    bool HasDropShadow() const { return m_dropShadow; }
    const std::vector<std::unique_ptr<IDrawable>>& GetExtraDrawables() const { return m_extraDrawables; }
    // True between the mouse entering this widget itself and leaving it (or entering a child).
    bool IsMouseOverItself() const { return m_mouseOverItself; }

    Signal<void(const std::string&)> m_componentChanged;
    Signal<void(const std::string&)> m_mouseDownSignal;
    Signal<void()> m_mouseDownVoidSignal;

protected:
    // Sends a notice to a snapshot of the listeners, skipping those removed meanwhile; false
    // when the widget was deleted by one of them (the caller then touches nothing).
    template <class Notice>
    bool NotifyListeners(Notice&& notice);
    // Runs a callback's body; an exception is logged on "gui" at level 4 and goes no further.
    template <class Body>
    void Guarded(const char* callback, Body&& body) noexcept;

    juce::Colour m_disabledColour { kDefaultDisabledColour };
    juce::Colour m_foregroundColour { kNoColour };
    juce::Colour m_hoverColour;
    std::string m_url;
    bool m_checkBounds = true;
    bool m_requestedVisible = true;
    bool m_alphaHitTestOff = false;
    juce::DropShadowEffect m_shadow;
    bool m_dropShadow = false;
    SkinImage m_background;
    SkinImage m_hover;
    juce::Image m_unscaledBackground;
    std::unique_ptr<juce::Image> m_cacheImage;
    std::unique_ptr<juce::Graphics> m_cacheGraphics;
    std::vector<std::unique_ptr<IDrawable>> m_extraDrawables;
    bool m_clickOnMouseDown = false;

private:
    // An image drawn at a size other than its own, rescaled once for that size.
    struct ScaledImage
    {
        juce::Image source;
        juce::Image scaled;
    };

    void RegisterSignalsAndSlots();
    void LogMouse(const char* verb, const juce::MouseEvent& event, bool withImage) const;
    void DrawImageFilling(juce::Graphics& g, const juce::Image& image, ScaledImage& scaled);
    void OpenUrl();
    void UpdateShadow();

    std::set<ISmartComponentListener*> m_listeners;
    Children m_children;
    bool m_resizing = true;
    std::vector<RelativeBounds> m_relativeBounds;
    std::string m_lastChildName;
    bool m_mouseOverItself = false;
    ScaledImage m_scaledBackground;
    ScaledImage m_scaledHover;
};

// Here so that widgets deriving from the base send their own notices.
template <class Notice>
bool SmartComponent::NotifyListeners(Notice&& notice)
{
    if (m_listeners.empty())
        return true;
    const std::vector<ISmartComponentListener*> snapshot(m_listeners.begin(), m_listeners.end());
    const juce::Component::SafePointer<juce::Component> alive(this);
    for (ISmartComponentListener* listener : snapshot)
    {
        if (alive == nullptr)
            return false;
        if (m_listeners.contains(listener))
            notice(*listener);
    }
    return alive != nullptr;
}

} // namespace Morvane::JuceMorvaneLib::DeclarativeUI
