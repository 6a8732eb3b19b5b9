/*
 * Two skin components show and change a pair of parameters, X then Y, as one position: a pad that
 * paints the point itself, and a pin that is a component dragged about inside its parent. In both,
 * a drag turns pixels into values, keeps them in m_x and m_y and writes the pair, while an update
 * reads the pair back and turns it into pixels. The two directions of each conversion have to be
 * changed together, or the point would jump at the next update. The pad also re-reads its pair on
 * a timer, whereas the pin ignores updates during its own drag.
 */
#include "ui/graphics/XYPad.h"

#include "ui/skin/ParametersAttributes.h"
#include "ui/skin/UIBuilder.h"

#include "BoundParameters.h"

#include <algorithm>
#include <cmath>

namespace Morvane::JuceMorvaneLib {

using namespace DeclarativeUI;

namespace {

// The id lists are indexed with 0 and 1 without a further test, so they must have passed the check
// against this count first.
constexpr std::size_t kPadRoles = 2;

// Held within [low, high]; a NaN gives low, and so does an empty range (low above high).
float Hold(float value, float low, float high)
{
    // Written as a negated >= because a NaN fails every comparison; a plain value < low would let
    // it through both tests and out again.
    if (!(value >= low))
        return low;
    // The std::max matters for an empty range: Hold(1.5, 1, 0) passes the first test, exceeds
    // high, and gives 1, the low end.
    return value > high ? std::max(high, low) : value;
}

// Both parameters' values, X then Y.
void ReadValues(IViewControlled& view, const std::vector<ParamId>& ids, float& x, float& y)
{
    x = view.GetParameterController(ids[0])->GetValue();
    y = view.GetParameterController(ids[1])->GetValue();
}

} // namespace

// --- The pad ---

VocalFilterComponentXY::VocalFilterComponentXY(const std::string& name, IParameterControllerGenerator* generator,
                                               const std::vector<ParamId>& parameterIds)
    : SmartComponent(name), IViewControlled(generator, parameterIds, this), m_ids(parameterIds)
{
    // Checked before the timer starts, since a tick reads both ids.
    RequireParameterCount(m_ids, kPadRoles, name);
    startTimer(kRefreshMs);
}

VocalFilterComponentXY::~VocalFilterComponentXY()
{
    // Stopped while the members that the callback reads still exist.
    stopTimer();
}

std::unique_ptr<SmartComponent> VocalFilterComponentXY::Create(XmlNode* node, const std::string& name,
                                                               UIBuilder& builder)
{
    const ParametersAttributes binding = ReadMultiParametersAttributes(node, name, builder.GetContext());
    const std::vector<ParamId> ids = BoundParameterIds(binding);
    // The count is tested before construction here, and once more in the constructor, which can
    // also be called without Create.
    RequireParameterCount(ids, kPadRoles, name);
    return std::make_unique<VocalFilterComponentXY>(name, &builder, ids);
}

// Inverse of ValuesToPoint. The longer side sets the scale for both axes, so a wide pad covers
// just the middle part of Y. If kMargin were 10, a 220 x 120 pad would have side 200 and f 150:
// the row at 10 gives (10 + 50 - 10) / 200 = 0.25 and the row at 110 gives 0.75, which are also
// the limits of the hold.
bool VocalFilterComponentXY::PositionToValues(juce::Point<int> position, float& x, float& y) const
{
    const int w = getWidth();
    const int h = getHeight();
    const int d = std::max(w, h) - 2 * kMargin;
    // A pad no larger than its margins has no scale to divide by, so x and y are left untouched
    // and the caller must not use them.
    if (d <= 0)
        return false;
    const float side = static_cast<float>(d);
    const float f = static_cast<float>(w + h - 4 * kMargin) * 0.5f;
    x = Hold(static_cast<float>(position.x - kMargin) / side, 0.0f, 1.0f);
    y = Hold((static_cast<float>(position.y) - (f - side) - kMargin) / side, -(f - side) / side, f / side);
    return true;
}

juce::Point<float> VocalFilterComponentXY::ValuesToPoint(float x, float y) const
{
    const int w = getWidth();
    const int h = getHeight();
    const int d = std::max(w, h) - 2 * kMargin;
    // An even side, so that the middle value lands on a whole pixel.
    const float e = static_cast<float>(d - d % 2);
    return { e * x + kMargin,
             static_cast<float>(w + h - 4 * kMargin) * 0.5f - static_cast<float>(d) + e * y + kMargin };
}

void VocalFilterComponentXY::UpdateFromParameter(ParamId)
{
    RunGuarded("UpdateFromParameter", [this] {
        // Both values are read whichever parameter changed, which is why callers can pass m_ids[0]
        // just to ask for a refresh.
        ReadValues(*this, m_ids, m_x, m_y);
        repaint();
    });
}

void VocalFilterComponentXY::timerCallback()
{
    UpdateFromParameter(m_ids[0]);
}

void VocalFilterComponentXY::PaintComponent(juce::Graphics& g)
{
    const juce::Point<float> point = ValuesToPoint(m_x, m_y);
    const juce::Point<float> centre(static_cast<float>(getWidth() / 2), static_cast<float>(getHeight() / 2));
    // The radius is the distance from the centre to the point, so the circle runs through the red
    // dot and shrinks to nothing when both values are 0.5 on a square pad.
    const float radius = centre.getDistanceFrom(point);
    g.setColour(juce::Colours::white.withAlpha(0.5f));
    g.drawEllipse(centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius, 1.4f);
    g.setColour(juce::Colour(255, 0, 0));
    g.fillEllipse(point.x - 3.0f, point.y - 3.0f, 6.0f, 6.0f);
}

void VocalFilterComponentXY::ResizeChildren()
{
    // Children get a size but no position here; adding 0.5 before the cut rounds to the nearest
    // pixel, so 0.13 of 220 is 28.6 and becomes 29.
    const double width = getWidth();
    const double height = getHeight();
    for (const RelativeBounds& record : GetRelativeBoundsList())
        record.child->setSize(static_cast<int>(width * record.w + 0.5), static_cast<int>(height * record.h + 0.5));
    UpdateFromParameter(m_ids[0]);
}

void VocalFilterComponentXY::mouseDown(const juce::MouseEvent& event)
{
    if (!isEnabled())
        return;
    // A press just arms the drag; the values stay as they are until the mouse moves.
    m_dragging = true;
    SmartComponent::mouseDown(event);
}

void VocalFilterComponentXY::mouseDrag(const juce::MouseEvent& event)
{
    if (!isEnabled() || !m_dragging)
        return;
    RunGuarded("mouseDrag", [this, &event] {
        float x = 0.0f;
        float y = 0.0f;
        if (PositionToValues(event.getPosition(), x, y))
        {
            m_x = x;
            m_y = y;
            // A failed write ends the drag step here, before the repaint and the base class's
            // handling.
            if (!WriteParameterPair(*this, *this, m_ids, x, y, true))
                return;
            repaint();
        }
        SmartComponent::mouseDrag(event);
    });
}

void VocalFilterComponentXY::mouseUp(const juce::MouseEvent& event)
{
    if (!isEnabled())
        return;
    m_dragging = false;
    SmartComponent::mouseUp(event);
}

// --- The pin ---

XYParameterPin::XYParameterPin(const std::string& name, IParameterControllerGenerator* generator,
                               const std::vector<ParamId>& parameterIds)
    : SmartComponent(name), IViewControlled(generator, parameterIds, this), m_ids(parameterIds)
{
    RequireParameterCount(m_ids, kPadRoles, name);
    FindParent();
}

std::unique_ptr<SmartComponent> XYParameterPin::Create(XmlNode* node, const std::string& name, UIBuilder& builder)
{
    const ParametersAttributes binding = ReadMultiParametersAttributes(node, name, builder.GetContext());
    const std::vector<ParamId> ids = BoundParameterIds(binding);
    RequireParameterCount(ids, kPadRoles, name);
    return std::make_unique<XYParameterPin>(name, &builder, ids);
}

// A component has no parent while it is being constructed, so the search is repeated from later
// events until it succeeds; after that the pointer is kept.
void XYParameterPin::FindParent()
{
    if (m_parent != nullptr)
        return;
    m_parent = dynamic_cast<SmartComponent*>(getParentComponent());
    if (m_parent != nullptr)
        KeepOnParent();
}

void XYParameterPin::KeepOnParent()
{
    // The amounts are copied from the pin's present size, so they have to be set again after a
    // resize.
    m_constrainer.setMinimumOnscreenAmounts(getWidth(), getHeight(), getWidth(), getHeight());
}

// Inverse of ValuesToPlace, working with the distance the pin's corner can travel, not with the
// parent's size. A 20-pixel square pin in a 220-pixel square parent travels 200, so a corner at
// (50, 100) gives 0.25 and 0.5.
bool XYParameterPin::PlaceToValues(juce::Point<int> place, float& x, float& y) const
{
    if (m_parent == nullptr)
        return false;
    const int dx = m_parent->getWidth() - getWidth();
    const int dy = m_parent->getHeight() - getHeight();
    // A pin as large as its parent cannot travel, and the spans are divisors below.
    if (dx <= 0 || dy <= 0)
        return false;
    const int hw = getWidth() / 2;
    const int hh = getHeight() / 2;
    const float spanX = static_cast<float>(dx);
    const float spanY = static_cast<float>(dy);
    const float g = static_cast<float>(dx + dy) * 0.5f;
    x = Hold(static_cast<float>(place.x + hw - hw) / spanX, 0.0f, 1.0f);
    y = Hold((static_cast<float>(place.y + hh) - (g - spanY) - static_cast<float>(hw)) / spanY, -(g - spanY) / spanY,
             g / spanY);
    return true;
}

// With a travel of 200 both ways and a square pin, values 0.25 and 0.5 give the corner (51, 101):
// the scaled distance plus one pixel, cut to whole pixels. On false, place is unchanged.
bool XYParameterPin::ValuesToPlace(float x, float y, juce::Point<int>& place) const
{
    if (m_parent == nullptr)
        return false;
    const int dx = m_parent->getWidth() - getWidth();
    const int dy = m_parent->getHeight() - getHeight();
    if (dx <= 0 || dy <= 0)
        return false;
    const int hw = getWidth() / 2;
    const int hh = getHeight() / 2;
    const float g = static_cast<float>(dx + dy) * 0.5f;
    const float ex = static_cast<float>(dx - dx % 2);
    const float ey = static_cast<float>(dy - dy % 2);
    const float left = ex * Hold(x, 0.0f, 1.0f) + static_cast<float>(hw - hw) + 1.0f;
    const float top = (g - static_cast<float>(dy)) + (ey * Hold(y, 0.0f, 1.0f) + static_cast<float>(hw)) -
                      static_cast<float>(hh) + 1.0f;
    place = { static_cast<int>(left), static_cast<int>(top) };
    return true;
}

void XYParameterPin::UpdateFromParameter(ParamId)
{
    RunGuarded("UpdateFromParameter", [this] {
        FindParent();
        // Updates that arrive during a drag, such as echoes of its own writes, would otherwise
        // pull the pin from under the mouse.
        if (m_dragging)
            return;
        ReadValues(*this, m_ids, m_x, m_y);
        juce::Point<int> place;
        if (ValuesToPlace(m_x, m_y, place))
            setTopLeftPosition(place);
        repaint();
    });
}

void XYParameterPin::ResizeChildren()
{
    // The travel depends on the pin's own size, so the pin is placed again after the base class
    // has resized its children.
    SmartComponent::ResizeChildren();
    UpdateFromParameter(m_ids[0]);
}

void XYParameterPin::parentSizeChanged()
{
    FindParent();
    // FindParent sets the limits just once, when it first finds the parent, so they are renewed
    // here for the present size.
    KeepOnParent();
    UpdateFromParameter(m_ids[0]);
}

void XYParameterPin::mouseDown(const juce::MouseEvent& event)
{
    if (!isEnabled())
        return;
    FindParent();
    if (m_parent == nullptr)
        return;
    // The dragger records where the pin was gripped; mouseDrag relies on that, and m_dragging
    // tells it that this step has run.
    m_dragger.startDraggingComponent(this, event);
    m_dragging = true;
    SmartComponent::mouseDown(event);
}

void XYParameterPin::mouseDrag(const juce::MouseEvent& event)
{
    if (!isEnabled() || !m_dragging)
        return;
    RunGuarded("mouseDrag", [this, &event] {
        // The pin moves first, held by the constrainer, and the values are then read from the
        // position it really reached.
        m_dragger.dragComponent(this, event, &m_constrainer);
        float x = 0.0f;
        float y = 0.0f;
        if (PlaceToValues(getPosition(), x, y))
        {
            m_x = x;
            m_y = y;
            if (!WriteParameterPair(*this, *this, m_ids, x, y, false))
                return;
        }
        SmartComponent::mouseDrag(event);
    });
}

void XYParameterPin::mouseUp(const juce::MouseEvent& event)
{
    if (!isEnabled() || !m_dragging)
        return;
    RunGuarded("mouseUp", [this, &event] {
        // Cleared first, because UpdateFromParameter returns early during a drag and the pin would
        // not snap.
        m_dragging = false;
        float x = 0.0f;
        float y = 0.0f;
        // Sent again, so that the parameters end where the pin was let go, then the pin snaps
        // to them; a pin with no place in its parent wrote nothing and writes nothing now.
        if (PlaceToValues(getPosition(), x, y))
        {
            // m_x and m_y come from the last drag step, or from the last update if the mouse did
            // not move; x and y serve just to test that the pin has a place.
            if (!WriteParameterPair(*this, *this, m_ids, m_x, m_y, false))
                return;
            UpdateFromParameter(m_ids[0]);
        }
        SmartComponent::mouseUp(event);
    });
}

} // namespace Morvane::JuceMorvaneLib
