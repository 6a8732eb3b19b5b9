/*
 * Holds two widgets that change the size of others by mouse. The first puts a named child into a
 * viewport and scales it by zoom buttons or by dragging with the command key, not letting those
 * zooms make it smaller than the view. The second is a corner grip that resizes its parent, freely
 * or at a fixed ratio. Both become active in UpdateAfterChildrenLoading, which must run once the
 * children or the parent are in place, and both listen to other widgets and leave them in their
 * destructors.
 */
#include "ui/widgets/ZoomableComponent.h"

#include "ui/skin/Timing.h"
#include "ui/widgets/Button.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Morvane::JuceMorvaneLib {

using namespace DeclarativeUI;

namespace {

// The fallback applies only when the attribute is absent; a value that is present goes to
// GetBoolAttribute, with the title for its messages.
bool BoolAttribute(const XmlNode* node, const char* name, bool fallback, const std::string& title)
{
    const XmlAttribute* attribute = node->first_attribute(name);
    return attribute == nullptr ? fallback : GetBoolAttribute(attribute, title);
}

// A decimal integer read as atoi reads it (no number gives 0), held within the skin's pixels.
int LenientInt(const XmlNode* node, const char* name)
{
    const XmlAttribute* attribute = node->first_attribute(name);
    if (attribute == nullptr)
        return 0;
    const std::string text = AttributeValue(attribute);
    // Reading stops at the first character that is no digit, so "12px" gives 12 and "abc" gives 0.
    // A number too large for a long comes back as the largest long and is then clamped.
    const long value = std::strtol(text.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long>(value, -kMaxSkinPixels, kMaxSkinPixels));
}

// Truncated toward zero and held within the skin's pixel range.
int ToPixels(double value)
{
    // Neither NaN nor an infinity may be cast to int; both become 0 and not the nearest limit.
    if (!std::isfinite(value))
        return 0;
    // The clamp has to come before the cast, which is undefined for values an int cannot hold.
    // 99.9 becomes 99 and -99.9 becomes -99.
    return static_cast<int>(std::clamp(value, -static_cast<double>(kMaxSkinPixels), static_cast<double>(kMaxSkinPixels)));
}

} // namespace

// --- ZoomableComponent ---

ZoomableComponent::ZoomableComponent(const std::string& name, const std::string& attachedName, bool zooming,
                                     bool stretchWidth)
    : SmartComponent(name), ISmartComponentListener(name + "_Listener"),
      m_viewport(std::make_unique<juce::Viewport>("Viewport")), m_attachedName(attachedName),
      m_zoomingEnabled(zooming), m_stretchWidth(stretchWidth)
{
}

// The safe pointers turn null when their widget is deleted, so only widgets that still exist are
// unhooked.
ZoomableComponent::~ZoomableComponent()
{
    if (SmartComponent* attached = m_listenedTo.getComponent())
        attached->removeMouseListener(this);
    for (Button* button : { m_zoomInButton.getComponent(), m_zoomOutButton.getComponent() })
        if (button != nullptr)
            button->RemoveListener(this);
    // Takes the attached widget out of the viewport without deleting it, as the viewport never
    // owned it.
    m_viewport->setViewedComponent(nullptr, false);
}

// Zooming is on and stretching is off unless the node says otherwise.
std::unique_ptr<SmartComponent> ZoomableComponent::Create(XmlNode* node, const std::string& name)
{
    return std::make_unique<ZoomableComponent>(name, AttributeValue(node->first_attribute("attached_comp")),
                                               BoolAttribute(node, "zooming", true, name),
                                               BoolAttribute(node, "stretch-width", false, name));
}

// Looks the widget up by name at each call, so callers have to expect null.
SmartComponent* ZoomableComponent::GetAttachedComponent()
{
    return m_attachedName.empty() ? nullptr : GetChild(m_attachedName, false);
}

// Moves the attached widget from this component into the viewport and hooks up the zoom buttons.
// Without an attached widget nothing is set up, not even the buttons.
void ZoomableComponent::UpdateAfterChildrenLoading()
{
    SmartComponent* attached = GetAttachedComponent();
    if (attached == nullptr)
        return;
    removeChildComponent(attached);
    // The flag includes the widget's nested children, so a drag that starts on one of them zooms
    // as well.
    attached->addMouseListener(this, true);
    m_listenedTo = attached;
    // The false leaves the ownership of the widget where it was.
    m_viewport->setViewedComponent(attached, false);
    addAndMakeVisible(*m_viewport);
    m_viewport->setBounds(getLocalBounds());
    // Both buttons are optional: a missing child, or one of that name that is no Button, is passed
    // over.
    const auto findButton = [this](const char* buttonName, juce::Component::SafePointer<Button>& slot) {
        SmartComponent* child = GetChild(buttonName, false);
        auto* button = dynamic_cast<Button*>(child);
        if (button == nullptr)
            return;
        slot = button;
        // The viewport was added after the buttons and would otherwise cover them.
        button->toFront(false);
        button->AddListener(this);
    };
    findButton("h_zoom_in", m_zoomInButton);
    findButton("h_zoom_out", m_zoomOutButton);
}

void ZoomableComponent::ResizeChildren()
{
    m_viewport->setBounds(0, 0, getWidth(), getHeight());
    SetParentBounds(getWidth(), getHeight());
    for (const auto& drawable : m_extraDrawables)
        drawable->SetParentBounds(getWidth(), getHeight());
    if (!m_stretchWidth)
        return;
    SmartComponent* attached = GetAttachedComponent();
    // A widget of no width has no ratio to keep.
    if (attached == nullptr || attached->getWidth() < 1)
        return;
    // Scales both sides alike to fill the width: a 200 x 50 widget in a view 400 wide gets the
    // ratio 2 and becomes 400 x 100.
    const double ratio = static_cast<double>(getWidth()) / attached->getWidth();
    attached->setSize(ToPixels(attached->getWidth() * ratio), ToPixels(attached->getHeight() * ratio));
}

// Changes the width alone and never goes below the view's. In a view 400 wide, a widget of 600
// halved would be 300 and is set to 400.
void ZoomableComponent::ZoomWidth(double factor)
{
    SmartComponent* attached = GetAttachedComponent();
    if (attached == nullptr || attached->getWidth() < 1)
        return;
    const float width = static_cast<float>(attached->getWidth()) * static_cast<float>(factor);
    attached->setSize(std::max(ToPixels(width), getWidth()), attached->getHeight());
}

// Records where the drag starts; mouseDrag measures its first movement from here.
void ZoomableComponent::mouseDown(const juce::MouseEvent& event)
{
    m_lastMouseX = event.x;
    m_lastMouseY = event.y;
}

// With the command key held, vertical movement scales the attached widget: its width normally, its
// height with shift. Every event applies the movement since the previous one, so the factors
// multiply.
void ZoomableComponent::mouseDrag(const juce::MouseEvent& event)
{
    RunGuarded("mouseDrag", [&] {
        // Stays null without the command key or with zooming disabled, which rules out both
        // branches below.
        SmartComponent* attached = event.mods.isCommandDown() && m_zoomingEnabled ? GetAttachedComponent() : nullptr;
        const int moved = event.y - m_lastMouseY;
        // A widget of no width or height, or a view of no height, gives no factor.
        if (attached != nullptr && !event.mods.isShiftDown() && getHeight() >= 1 && attached->getWidth() >= 1)
        {
            // The view's height is the measure: 20 pixels down in a view 200 high give 1.1, so a
            // width of 500 becomes 550.
            const double factor = 1.0 + static_cast<double>(moved) / getHeight();
            attached->setSize(std::max(ToPixels(attached->getWidth() * factor), getWidth()), attached->getHeight());
        }
        else if (attached != nullptr && event.mods.isShiftDown() && attached->getHeight() >= 1)
        {
            // Measured against the widget's own height, the change follows the mouse pixel for
            // pixel: 100 high and 20 down make 120.
            const double factor = 1.0 + static_cast<double>(moved) / attached->getHeight();
            const int height = std::max(ToPixels(attached->getHeight() * factor), getHeight());
            // Centres the widget vertically: 120 high in a view of 100 puts its top at -10.
            attached->setBounds(attached->getX(), (getHeight() - height) / 2, attached->getWidth(), height);
        }
        // Kept up to date even when nothing is zoomed, so pressing the command key in the middle
        // of a drag causes no jump.
        m_lastMouseX = event.x;
        m_lastMouseY = event.y;
    });
}

// A double click with the command key undoes the zoom by fitting the widget to the view.
void ZoomableComponent::mouseDoubleClick(const juce::MouseEvent& event)
{
    if (!event.mods.isCommandDown())
        return;
    if (SmartComponent* attached = GetAttachedComponent())
        attached->setBounds(0, 0, getWidth(), getHeight());
}

void ZoomableComponent::onSmartComponentClicked(SmartComponent* widget, const juce::MouseEvent&)
{
    RunGuarded("a zoom button", [&] {
        // A button that is absent or deleted reads as null, so without the null check a null
        // widget would match it.
        if (widget != nullptr && widget == m_zoomInButton.getComponent())
            ZoomWidth(kZoomInFactor);
        else if (widget != nullptr && widget == m_zoomOutButton.getComponent())
            ZoomWidth(kZoomOutFactor);
    });
}

// Forgets a button that is going away, so the destructor does not call it any more.
void ZoomableComponent::onSmartComponentDeleted(SmartComponent* widget)
{
    if (widget == m_zoomInButton.getComponent())
        m_zoomInButton = nullptr;
    if (widget == m_zoomOutButton.getComponent())
        m_zoomOutButton = nullptr;
}

// --- ResizableCornerComponent ---

ResizableCornerComponent::ResizableCornerComponent(const std::string& name, bool uniform, int minWidth, int minHeight)
    : SmartComponent(name), ISmartComponentListener(name + "_Listener"), m_uniform(uniform),
      m_minWidth(std::max(minWidth, 0)), m_minHeight(std::max(minHeight, 0))
{
    setMouseCursor(juce::MouseCursor::BottomRightCornerResizeCursor);
    // The grip is drawn differently under the mouse and while pressed, so it must repaint when
    // that changes.
    setRepaintsOnMouseActivity(true);
}

// Uses the parent remembered when listening began, since the grip may have left it by now.
ResizableCornerComponent::~ResizableCornerComponent()
{
    if (SmartComponent* parent = m_listenedParent.getComponent())
        parent->RemoveListener(this);
}

std::unique_ptr<SmartComponent> ResizableCornerComponent::Create(XmlNode* node, const std::string& name)
{
    // Any other mode, or none, lets width and height change independently.
    const bool uniform = AttributeValue(node->first_attribute("mode")) == "uniform";
    return std::make_unique<ResizableCornerComponent>(name, uniform, LenientInt(node, "min-width"),
                                                      LenientInt(node, "min-height"));
}

SmartComponent* ResizableCornerComponent::Parent() const
{
    return dynamic_cast<SmartComponent*>(getParentComponent());
}

// Listens to the parent so that the grip can follow its size.
void ResizableCornerComponent::UpdateAfterChildrenLoading()
{
    if (SmartComponent* parent = Parent())
    {
        parent->AddListener(this);
        m_listenedParent = parent;
    }
}

void ResizableCornerComponent::onSmartComponentResized(SmartComponent* widget)
{
    // Keeps the grip in the lower right corner: 16 x 16 in a parent of 200 x 100, it sits at 184,
    // 84.
    if (widget != nullptr && widget == Parent())
        setTopLeftPosition(widget->getWidth() - getWidth(), widget->getHeight() - getHeight());
}

void ResizableCornerComponent::PaintComponent(juce::Graphics& g)
{
    getLookAndFeel().drawCornerResizer(g, getWidth(), getHeight(), isMouseOverOrDragging(), isMouseButtonDown());
}

// Stores the bounds from which the whole drag is computed. A ratio of 0 stands for free resizing.
void ResizableCornerComponent::mouseDown(const juce::MouseEvent&)
{
    const SmartComponent* parent = Parent();
    if (parent == nullptr)
        return;
    m_startBounds = parent->getBounds();
    m_aspectRatio = 0.0;
    if (m_uniform && m_startBounds.getHeight() >= 1)
        m_aspectRatio = std::max(static_cast<double>(m_startBounds.getWidth()) / m_startBounds.getHeight(), 0.0);
}

void ResizableCornerComponent::mouseDrag(const juce::MouseEvent& event)
{
    RunGuarded("mouseDrag", [&] {
        SmartComponent* parent = Parent();
        // A uniform parent that had no height has no ratio to keep: it is left as it is.
        if (parent == nullptr || (m_uniform && m_startBounds.getHeight() < 1))
            return;
        // The upper limit is raised to the minimum where needed, because std::clamp requires
        // ordered limits.
        int width = std::clamp(m_startBounds.getWidth() + event.getDistanceFromDragStartX(), m_minWidth,
                               std::max(m_minWidth, m_maxWidth));
        int height = std::clamp(m_startBounds.getHeight() + event.getDistanceFromDragStartY(), m_minHeight,
                                std::max(m_minHeight, m_maxHeight));
        // For a uniform parent one side follows the other. From 200 x 100, the ratio is 2.
        // Dragging 50 right wants 250 x 100, a ratio of 2.5 and above the present one, so the
        // height becomes 125. Dragging 50 down wants 200 x 150, a ratio below it, so the width
        // becomes 300.
        const double aspect = m_aspectRatio;
        if (width >= 1 && height >= 1 && aspect > 0.0)
        {
            const double current =
                parent->getHeight() < 1 ? 0.0 : static_cast<double>(parent->getWidth()) / parent->getHeight();
            const double wanted = static_cast<double>(width) / height;
            if (current > wanted)
            {
                width = ToPixels(height * aspect);
                // The derived width may break its limits; it is then clamped and the height worked
                // out anew from it. With a maximum of 260, the 300 above becomes 260 and the
                // height 130.
                if (width < m_minWidth || width > m_maxWidth)
                {
                    width = std::clamp(width, m_minWidth, std::max(m_minWidth, m_maxWidth));
                    height = ToPixels(std::round(width / aspect));
                }
            }
            else
            {
                height = ToPixels(width / aspect);
                if (height < m_minHeight || height > m_maxHeight)
                {
                    height = std::clamp(height, m_minHeight, std::max(m_minHeight, m_maxHeight));
                    width = ToPixels(std::round(height * aspect));
                }
            }
        }
        // The top left corner stays where it was at the press.
        parent->setBounds(m_startBounds.getX(), m_startBounds.getY(), width, height);
    });
}

// The cache is reloaded once at the release and not at each step of the drag. The timing object
// lives until the reload is done.
void ResizableCornerComponent::mouseUp(const juce::MouseEvent&)
{
    RunGuarded("mouseUp", [&] {
        if (SmartComponent* parent = Parent())
        {
            const CTiming timing("Reload Cache after ResizableCornerComponent change");
            parent->ReloadCache();
        }
    });
}

} // namespace Morvane::JuceMorvaneLib
