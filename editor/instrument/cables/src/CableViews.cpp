/*
 * Draws cables between pins, lets them be grabbed or double-clicked, and writes amount and mode
 * edits to the program. A cable's end is looked up from its pin on the canvas whenever it has a
 * slot. A changed end leads through updateEnds or resizeToFit to resized, which stores the ends
 * and rebuilds the drawn and hit paths that paint and hitTest use. A drag removes the connection
 * and hands a loose cable to the canvas. A double-click fills the panel from the UI event manager,
 * after which its controls write back under the cable's connection key.
 */
#include "editor/instrument/cables/CableViews.h"

#include "editor/instrument/views/ModuleViews.h"
#include "editor/shell/look/Alerts.h"

#include "engine/graph/ConnectionManager.h"
#include "events/ZRKUIEventManager.h"

#include <algorithm>
#include <cmath>

namespace Morvane::Kelto {

namespace {

constexpr float kPi = 3.14159265358979f;

// The cable types whose connections carry an amount and a mode: the modulations.
bool IsEditableType(const PinTypeInfo& info)
{
    // Inputs and outputs number their types separately, so the same number is compared with a
    // different set on each side.
    if (info.isInput)
        return info.type == CableInput::EnvModulation || info.type == CableInput::FastModulation ||
               info.type == CableInput::MediumModulation || info.type == CableInput::SlowModulation;
    return info.type == CableOutput::EnvModulation || info.type == CableOutput::MediumModulation ||
           info.type == CableOutput::SlowModulation;
}

} // namespace

// --- ConnectionPanel ---------------------------------------------------------------------------

ConnectionPanel::ConnectionPanel(TQGuiInterface*, PresetGraph& graph)
    : m_graph(graph), m_programNumber(graph.getProgramNumber())
{
    m_amount.setSliderStyle(juce::Slider::RotaryVerticalDrag);
    m_amount.setTextBoxStyle(juce::Slider::NoTextBox, true, 50, 20);
    m_amount.setRange(-1.0, 1.0, 0.001);
    m_amount.addListener(this);
    for (juce::ToggleButton* button : {&m_modeU, &m_modeB})
    {
        // JUCE applies a radio group among the children of one parent, so the panels of several
        // cables can share id 1 without switching each other's buttons.
        button->setRadioGroupId(1, juce::dontSendNotification);
        button->addListener(this);
        addAndMakeVisible(*button);
    }
    addAndMakeVisible(m_amount);
    setInterceptsMouseClicks(false, true);
    // Sizing comes last because it runs resized, which lays out the controls; the fixed size also
    // lets the cable centre the panel before it is on the canvas.
    setSize(60, 30);
}

ConnectionPanel::~ConnectionPanel()
{
    m_amount.removeListener(this);
    m_modeU.removeListener(this);
    m_modeB.removeListener(this);
}

// Reads the values afresh on each call, so a reopened panel follows changes made elsewhere.
// Without an event manager it shows amount 0 and mode U.
bool ConnectionPanel::showFor(ConnectorComponent* connector)
{
    if (connector == nullptr || !IsEditableType(connector->getTypeInfo()))
        return false;
    m_connector = connector;
    float amount = 0.0f;
    int mode = 0;
    if (ZRKUIEventManager* events = m_graph.getUIEventManager())
    {
        amount = events->GetConnectionAmountNormalised(m_programNumber, connector->getConnectionKey());
        // Just the low 16 bits count as the mode: 0 selects U, anything else B.
        mode = events->GetConnectionMode(m_programNumber, connector->getConnectionKey()) & 0xFFFF;
    }
    // A notification here would run sliderValueChanged and write the value just read back to the
    // connection.
    m_amount.setValue(amount, juce::dontSendNotification);
    m_modeU.setToggleState(mode == 0, juce::dontSendNotification);
    m_modeB.setToggleState(mode != 0, juce::dontSendNotification);
    return true;
}

// Needs m_connector set; both callers test it earlier in the same condition.
bool ConnectionPanel::ConnectionExists() const
{
    const ConnectionManager* connections = m_graph.getConnections();
    return connections == nullptr || connections->FindConnectionByKey(m_connector->getConnectionKey()) != nullptr;
}

void ConnectionPanel::sliderValueChanged(juce::Slider*)
{
    ZRKUIEventManager* events = m_graph.getUIEventManager();
    if (m_connector == nullptr || events == nullptr || !ConnectionExists())
        return;
    // Adding 0.5 and truncating towards zero gives 8128 for 0.5 and 16256 for 1.0, but -16255 for
    // -1.0, since -16255.5 loses its fraction.
    const auto amount = static_cast<int>(m_amount.getValue() * kAmountScale + 0.5);
    events->SetConnectionAmount(m_programNumber, m_connector->getConnectionKey(), static_cast<std::int16_t>(amount));
}

void ConnectionPanel::buttonClicked(juce::Button* button)
{
    ZRKUIEventManager* events = m_graph.getUIEventManager();
    const bool toU = button == &m_modeU;
    if (m_connector == nullptr || events == nullptr || !ConnectionExists())
    {
        // A connection that went keeps the panel as it showed it.
        if (m_connector != nullptr)
            showFor(m_connector);
        return;
    }
    // Both states are set without notification, so the pair agrees with the mode written below and
    // no further click is reported.
    m_modeU.setToggleState(toU, juce::dontSendNotification);
    m_modeB.setToggleState(!toU, juce::dontSendNotification);
    events->SetConnectionMode(m_programNumber, m_connector->getConnectionKey(), toU ? 0 : 1);
}

void ConnectionPanel::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xFFFFFFFF));
    g.setColour(juce::Colour(0xFF000000));
    g.drawRect(getLocalBounds(), 1);
}

void ConnectionPanel::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    m_amount.setBounds(30, 0, w - 30, h);
    m_modeB.setBounds(0, 0, 30, h / 2);
    m_modeU.setBounds(0, h / 2, 30, h / 2);
}

// --- ConnectorComponent ------------------------------------------------------------------------

ConnectorComponent::ConnectorComponent(PresetGraph& graph) : m_graph(graph) {}

// The cable owns the panel although the canvas is its parent, so the panel is taken off the canvas
// before it is destroyed.
ConnectorComponent::~ConnectorComponent()
{
    if (m_panel == nullptr)
        return;
    if (juce::Component* parent = m_panel->getParentComponent())
        parent->removeChildComponent(m_panel.get());
}

ConnectionPanel& ConnectorComponent::getPanel()
{
    if (m_panel == nullptr)
    {
        m_panel = std::make_unique<ConnectionPanel>(m_graph.getGuiInterface(), m_graph);
        // A panel built late catches up on what was set before it existed; the knob's value is
        // replaced once showFor reads the connection.
        if (m_amountShown)
            m_panel->GetAmountKnob().setValue(m_amountDisplay, juce::dontSendNotification);
        m_panel->GetAmountKnob().setEnabled(m_amountEnabled);
        PlacePanel();
    }
    return *m_panel;
}

// The panel is a sibling of the cable, not its child, hence the added getX and getY. A cable at
// (96, 196) sized 108 x 8 puts the 60 x 30 panel at (120, 185), centred on (150, 200).
void ConnectorComponent::PlacePanel()
{
    if (m_panel != nullptr)
        m_panel->setTopLeftPosition((getWidth() - m_panel->getWidth()) / 2 + getX(),
                                    (getHeight() - m_panel->getHeight()) / 2 + getY());
}

void ConnectorComponent::setSource(int slot, int output)
{
    if (slot == m_srcSlot && output == m_srcOut)
        return;
    m_srcSlot = static_cast<std::int16_t>(slot);
    m_srcOut = output;
    // Has an effect once the cable is on the canvas, because the pins are found through it; before
    // that the ends stay at their stored points.
    updateEnds();
}

void ConnectorComponent::setDestination(int slot, int input)
{
    if (slot == m_dstSlot && input == m_dstIn)
        return;
    m_dstSlot = static_cast<std::int16_t>(slot);
    m_dstIn = input;
    updateEnds();
}

// The point lasts just while this end has no pin to follow: resized overwrites it with the pin's
// position otherwise.
void ConnectorComponent::setLooseSourceEnd(int x, int y)
{
    m_x1 = static_cast<float>(x);
    m_y1 = static_cast<float>(y);
    resizeToFit();
}

void ConnectorComponent::setLooseDestinationEnd(int x, int y)
{
    m_x2 = static_cast<float>(x);
    m_y2 = static_cast<float>(y);
    resizeToFit();
}

void ConnectorComponent::setAmountDisplay(float value)
{
    m_amountDisplay = value;
    m_amountShown = true;
    if (m_panel != nullptr)
        m_panel->GetAmountKnob().setValue(value, juce::dontSendNotification);
}

void ConnectorComponent::setAmountEnabled(bool enabled)
{
    m_amountEnabled = enabled;
    if (m_panel != nullptr)
        m_panel->GetAmountKnob().setEnabled(enabled);
}

// Starts from the stored points and replaces an end when its slot has a box on the canvas, so a
// missing box leaves the last known position.
void ConnectorComponent::getEnds(float& sx, float& sy, float& dx, float& dy) const
{
    sx = m_x1;
    sy = m_y1;
    dx = m_x2;
    dy = m_y2;
    GraphEditorPanelInterface* panel = FindGraphEditorPanel(this);
    if (panel == nullptr)
        return;
    if (m_srcSlot != -1)
        if (const ModuleComponent* box = panel->FindModuleView(m_srcSlot))
            box->getPinPosition(toDisplayOutput(GetPathSlotKind(m_srcSlot), m_srcOut), false, sx, sy);
    if (m_dstSlot != -1)
        if (const ModuleComponent* box = panel->FindModuleView(m_dstSlot))
            box->getPinPosition(m_dstIn, true, dx, dy);
}

void ConnectorComponent::getDistancesFromEnds(float x, float y, double& fromSource, double& fromDestination) const
{
    float sx, sy, dx, dy;
    getEnds(sx, sy, dx, dy);
    const juce::Point<float> point(x + static_cast<float>(getX()), y + static_cast<float>(getY()));
    fromSource = point.getDistanceFrom({sx, sy});
    fromDestination = point.getDistanceFrom({dx, dy});
}

// Compares the live pins with the ends that resized stored last, so calling it for a cable that
// has not moved costs no layout.
void ConnectorComponent::updateEnds()
{
    float sx, sy, dx, dy;
    getEnds(sx, sy, dx, dy);
    if (sx != m_x1 || sy != m_y1 || dx != m_x2 || dy != m_y2)
        resizeToFit();
}

void ConnectorComponent::resizeToFit()
{
    float sx, sy, dx, dy;
    getEnds(sx, sy, dx, dy);
    // The margin of 4 on each side holds half of the 8-wide hit stroke: ends (100, 200) and (200,
    // 200) give (96, 196, 108, 8).
    const juce::Rectangle<int> bounds(static_cast<int>(std::min(sx, dx) - 4.0f),
                                      static_cast<int>(std::min(sy, dy) - 4.0f),
                                      static_cast<int>(std::abs(sx - dx) + 8.0f),
                                      static_cast<int>(std::abs(sy - dy) + 8.0f));
    // JUCE calls resized only for a new size: a cable moved at the same size reshapes too.
    const bool sameSize = bounds.getWidth() == getWidth() && bounds.getHeight() == getHeight();
    setBounds(bounds);
    if (sameSize)
        resized();
    repaint();
}

void ConnectorComponent::resized()
{
    // Storing the ends here is what updateEnds compares against next time. The paths below are in
    // local coordinates, so the component's position is subtracted.
    getEnds(m_x1, m_y1, m_x2, m_y2);
    PlacePanel();
    const float x1 = m_x1 - static_cast<float>(getX());
    const float y1 = m_y1 - static_cast<float>(getY());
    const float x2 = m_x2 - static_cast<float>(getX());
    const float y2 = m_y2 - static_cast<float>(getY());

    m_linePath.clear();
    m_linePath.startNewSubPath(x1, y1);
    // Each control point has the height of its nearer end, so the curve leaves and arrives
    // horizontally.
    m_linePath.cubicTo(x1 + 0.33f * (x2 - x1), y1, x1 + 0.66f * (x2 - x1), y2, x2, y2);
    // The hit area must be stroked while m_linePath is still the bare curve; further down the path
    // is swapped for the outline of its 2.5-wide stroke.
    m_hitPath.clear();
    juce::PathStrokeType(8.0f).createStrokedPath(m_hitPath, m_linePath);
    juce::Path body;
    juce::PathStrokeType(2.5f).createStrokedPath(body, m_linePath);
    m_linePath.swapWithPath(body);

    juce::Path arrow;
    arrow.addTriangle(-4.0f, 5.0f, -4.0f, -5.0f, 4.0f, 0.0f);
    // The rotation is the direction from source to destination: a cable running right has atan2 =
    // pi/2 and turns by 0, one running left turns by pi.
    arrow.applyTransform(juce::AffineTransform::rotation(kPi / 2.0f - std::atan2(x2 - x1, y2 - y1))
                             .translated((x1 + x2) / 2.0f, (y1 + y2) / 2.0f));
    m_linePath.addPath(arrow);
    m_linePath.setUsingNonZeroWinding(true);
}

// Points within kEndTolerance of an end are refused, so the press reaches the pin beneath, which
// can start a cable of its own.
bool ConnectorComponent::hitTest(int x, int y)
{
    if (!m_hitPath.contains(static_cast<float>(x), static_cast<float>(y), 1.0f))
        return false;
    double fromSource = 0.0;
    double fromDestination = 0.0;
    getDistancesFromEnds(static_cast<float>(x), static_cast<float>(y), fromSource, fromDestination);
    return fromSource > kEndTolerance && fromDestination > kEndTolerance;
}

void ConnectorComponent::mouseEnter(const juce::MouseEvent&)
{
    // paint draws the outline according to isMouseOver, so entering and leaving must trigger a
    // redraw.
    repaint();
}

void ConnectorComponent::mouseExit(const juce::MouseEvent&)
{
    repaint();
}

void ConnectorComponent::mouseDown(const juce::MouseEvent&)
{
    m_dragging = false;
}

// The first real movement turns the connection into a loose cable; later events are passed on to
// the canvas, which moves it.
void ConnectorComponent::mouseDrag(const juce::MouseEvent& event)
{
    GraphEditorPanelInterface* panel = FindGraphEditorPanel(this);
    if (panel == nullptr)
        return;
    if (m_dragging)
    {
        panel->DragCable(event);
        return;
    }
    if (!event.mouseWasDraggedSinceMouseDown())
        return;
    m_dragging = true;
    double fromSource = 0.0;
    double fromDestination = 0.0;
    getDistancesFromEnds(static_cast<float>(event.x), static_cast<float>(event.y), fromSource, fromDestination);
    // The canvas may delete this cable with its connection: its values are taken first.
    const int srcSlot = m_srcSlot;
    const int srcOut = m_srcOut;
    const int dstSlot = m_dstSlot;
    const int dstIn = m_dstIn;
    // From here on no member may be touched, since this object may be gone.
    panel->RemoveConnection(srcSlot, srcOut, dstSlot, dstIn);
    // The end nearer to the grab comes free, marked by slot -1; at equal distances it is the
    // destination.
    if (fromDestination > fromSource)
        panel->StartCable(-1, srcOut, dstSlot, dstIn, event);
    else
        panel->StartCable(srcSlot, srcOut, -1, dstIn, event);
}

void ConnectorComponent::mouseUp(const juce::MouseEvent& event)
{
    // The flag stays set until the next mouseDown, so a plain click drops nothing.
    if (!m_dragging)
        return;
    if (GraphEditorPanelInterface* panel = FindGraphEditorPanel(this))
        panel->DropCable(event);
}

void ConnectorComponent::mouseDoubleClick(const juce::MouseEvent&)
{
    // showFor comes before the visibility check, so a cable without an amount ends in the alert
    // and its panel is not put on the canvas.
    getPanel();
    if (!m_panel->showFor(this))
    {
        ShowAlertMessage(juce::MessageBoxIconType::InfoIcon, "Not editable", "Connections of this type are not editable",
                         true);
        return;
    }
    if (m_panel->isVisible() && m_panel->getParentComponent() != nullptr)
    {
        m_panel->getParentComponent()->removeChildComponent(m_panel.get());
        m_panel->setVisible(false);
        return;
    }
    if (juce::Component* canvas = getParentComponent())
    {
        canvas->addAndMakeVisible(*m_panel);
        m_panel->toFront(false);
    }
}

void ConnectorComponent::paint(juce::Graphics& g)
{
    if (isMouseOver())
    {
        // The path is already an outline, so half of this 2-wide stroke lies outside it and
        // remains as a 1-wide border after the fill.
        g.setColour(juce::Colour(0xFF000000));
        g.strokePath(m_linePath,
                     juce::PathStrokeType(2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    }
    g.setColour(m_typeInfo.colour);
    g.fillPath(m_linePath);
}

} // namespace Morvane::Kelto
