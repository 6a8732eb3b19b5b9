/*
 * Keeps one box per module slot in step with the preset graph. update() finds the slot's module,
 * builds pins, panel and pictures when the pin counts differ from those built, then computes size
 * and place and lays out the children. Places are kept in the graph as fractions of the parent's
 * size: a drag writes them there and asks the canvas to refresh, and the box moves when update()
 * reads them back. Pins and boxes find the canvas by walking up their parents, and without one
 * their cable and drag gestures do nothing. Text is laid out ahead of painting, so the paint
 * methods just draw what is prepared.
 */
#include "editor/instrument/views/ModuleViews.h"

#include "editor/instrument/panels/ModulePanels.h"
#include "editor/shell/look/ZRKFonts.h"
#include "editor/shell/look/Alerts.h"

#include "base/core/Log.h"
#include "base/core/Singleton.h"
#include "base/messages/TQGuiInterface.h"
#include "interface/ParameterIds.h"
#include "ui/skin/Colour.h"
#include "ui/skin/ImageManager.h"
#include "ui/skin/ModalRunner.h"

#include <algorithm>
#include <cmath>

namespace Morvane::Kelto {

using JuceMorvaneLib::AColour;
using JuceMorvaneLib::ModalRunner;
using JuceMorvaneLib::MorvaneImageManager;
using JuceMorvaneLib::DeclarativeUI::SmartComponent;

namespace {

// Menu ids start at 1 because JUCE reports a dismissed menu as 0.
constexpr int kMenuDelete = 1;
constexpr int kMenuDisconnect = 2;

juce::Font BoxFont()
{
    return ZRKFonts::GetInstance()->GetSecondFont().withHeight(12.0f);
}

// The look's title colour, unless the art's title strip is too near it in brightness to read:
// then white on dark art, black on light art.
juce::Colour ReadableTitleColour(const juce::Image& art, juce::Colour preferred)
{
    const int w = art.getWidth();
    const int h = std::min(art.getHeight(), ModuleComponent::kTitleHeight);
    // Without art there is nothing to compare with, so the look's colour stands. Past this check
    // at least one pixel is sampled, which keeps the division below from being by zero.
    if (!art.isValid() || w <= 0 || h <= 0)
        return preferred;
    float sum = 0.0f;
    int count = 0;
    const juce::Image::BitmapData pixels(art, 0, 0, w, h);
    // Every second pixel of every second row is enough for an average: a strip of 150 x 20 gives
    // 75 * 10 = 750 samples.
    for (int y = 0; y < h; y += 2)
        for (int x = 0; x < w; x += 2, ++count)
            sum += pixels.getPixelColour(x, y).getPerceivedBrightness();
    const float strip = sum / static_cast<float>(count);
    constexpr float kLeastContrast = 0.4f;
    // For example, white (1.0) on a strip of 0.7 differs by 0.3, which is too little, and as 0.7
    // is not below 0.5 the title turns black. On a strip of 0.5 the same white stays.
    if (std::abs(strip - preferred.getPerceivedBrightness()) >= kLeastContrast)
        return preferred;
    return strip < 0.5f ? juce::Colours::white : juce::Colours::black;
}

} // namespace

// Holds a reference to the image, not a copy. The owner can therefore make the view first and
// assign the picture later, with a repaint to show it, but the image has to exist whenever the
// view paints.
ModuleIconView::ModuleIconView(const std::string& name, const juce::Image& image) : SmartComponent(name), m_image(image)
{
    setInterceptsMouseClicks(false, false);
}

void ModuleIconView::PaintComponent(juce::Graphics& g)
{
    if (m_image.isValid())
        g.drawImage(m_image, getLocalBounds().toFloat(), juce::RectanglePlacement::centred);
}

// The search starts at the component itself. The interface is not a juce::Component, so a
// dynamic_cast at each level finds out whether that component also implements it; the nearest one
// wins.
GraphEditorPanelInterface* FindGraphEditorPanel(const juce::Component* component)
{
    for (const juce::Component* c = component; c != nullptr; c = c->getParentComponent())
        if (auto* panel = dynamic_cast<GraphEditorPanelInterface*>(const_cast<juce::Component*>(c)))
            return panel;
    return nullptr;
}

// --- PinComponent ------------------------------------------------------------------------------

PinComponent::PinComponent(PresetGraph& graph, int slot, int pinIndex, bool isInput, int type, int kind,
                           const juce::String& name, int width, int height)
    : SmartComponent(name.toStdString()),
      m_typeInfo(type, isInput),
      m_graph(graph),
      m_slot(slot),
      m_pinIndex(pinIndex),
      m_isInput(isInput),
      m_kind(kind),
      m_font(BoxFont().withHeight(10.0f)),
      m_background(AColour::GetInstance()->GetColour("kelto-darkgrey"))
{
    // Set in the body, once the font exists: the size change calls resized(), which lays out the
    // name with it.
    setSize(width, height);
}

void PinComponent::mouseDown(const juce::MouseEvent& event)
{
    SmartComponent::mouseDown(event);
    if (GraphEditorPanelInterface* panel = FindGraphEditorPanel(this))
    {
        // Output pins are numbered as displayed, while a cable's source is given in the engine's
        // numbering, so the index is translated. For an input pin the result goes along with
        // source slot -1, the loose end.
        const int engineOutput = toEngineOutput(m_kind, m_pinIndex);
        if (m_isInput)
            panel->StartCable(-1, engineOutput, m_slot, m_pinIndex, event);
        else
            panel->StartCable(m_slot, engineOutput, -1, m_pinIndex, event);
    }
}

// JUCE keeps sending drag and release events to the component that was pressed, even when the
// mouse is over another pin. The pin therefore passes them on, and the canvas has to work out from
// the event where the cable is.
void PinComponent::mouseDrag(const juce::MouseEvent& event)
{
    SmartComponent::mouseDrag(event);
    if (GraphEditorPanelInterface* panel = FindGraphEditorPanel(this))
        panel->DragCable(event);
}

void PinComponent::mouseUp(const juce::MouseEvent& event)
{
    SmartComponent::mouseUp(event);
    if (GraphEditorPanelInterface* panel = FindGraphEditorPanel(this))
        panel->DropCable(event);
}

void PinComponent::resized()
{
    SmartComponent::resized();
    // The text area leaves out the same one-pixel edge that PaintComponent leaves unfilled. The
    // name may take two lines and is squeezed to fit.
    const juce::Rectangle<int> inside(1, 1, getWidth() - 2, getHeight() - 2);
    m_label.clear();
    m_label.addFittedText(m_font, getName(), static_cast<float>(inside.getX()), static_cast<float>(inside.getY()),
                          static_cast<float>(inside.getWidth()), static_cast<float>(inside.getHeight()),
                          juce::Justification::centred, 2);
}

void PinComponent::PaintComponent(juce::Graphics& g)
{
    g.setColour(m_background);
    g.fillRect(1, 1, getWidth() - 2, getHeight() - 2);
    // The name is drawn in the colour of the pin's type, which is how the type can be told on the
    // canvas.
    g.setColour(m_typeInfo.colour);
    m_label.draw(g);
}

// --- ModuleContainer ---------------------------------------------------------------------------

ModuleContainer::ModuleContainer(TQGuiInterface* gui, PresetGraph::Node::Ptr node, PresetGraph& graph, int kind)
    : SmartComponent("ModuleContainer"), m_panel(CreateModulePanel(gui, std::move(node), graph, kind))
{
    // The container itself ignores the mouse but its children do not, so a press beside the
    // panel's controls can reach the box and drag it.
    setInterceptsMouseClicks(false, true);
    if (m_panel == nullptr)
    {
        // An empty size lets update() add the container's width and height without asking whether
        // there is a panel.
        setSize(0, 0);
        return;
    }
    setName(m_panel->getName());
    // The size is taken from the panel, so CreateModulePanel has to return it already sized.
    setSize(m_panel->getWidth(), m_panel->getHeight());
    m_panel->setTopLeftPosition(0, 0);
    addAndMakeVisible(*m_panel);
}

ModuleContainer::~ModuleContainer()
{
    if (m_panel != nullptr)
        removeChildComponent(m_panel.get());
}

// --- ModuleComponent ---------------------------------------------------------------------------

ModuleComponent::ModuleComponent(TQGuiInterface* gui, PresetGraph& graph, const ModuleDescriptor& descriptor, int slot)
    : SmartComponent("ModuleComponent"),
      ISmartComponentListener("ModuleComponent"),
      m_graph(graph),
      m_descriptor(descriptor),
      m_slot(slot),
      m_gui(gui),
      m_font(BoxFont())
{
    // The icon's image is still empty here, so it draws nothing until ApplyLook loads the picture.
    auto icon = std::make_unique<ModuleIconView>("expnad_module", m_iconImage);
    icon->AddListener(this);
    addAndMakeVisible(*icon);
    m_icon = std::move(icon);
    // A provisional size; update() replaces it once pins, panel and title are known.
    setSize(150, 60);
}

ModuleComponent::~ModuleComponent()
{
    // Children are detached and the listener is removed while the box is still whole; the members
    // delete them afterwards.
    if (m_container != nullptr)
        removeChildComponent(m_container.get());
    removeChildComponent(m_icon.get());
    m_icon->RemoveListener(this);
    for (auto* pins : {&m_inputPins, &m_outputPins})
        for (auto& pin : *pins)
            removeChildComponent(pin.get());
}

bool ModuleComponent::update()
{
    const PresetGraph::Node::Ptr node = m_graph.findModule(m_slot);
    if (node == nullptr)
        return false;
    // The built counts start at 0, so the first update of a module with pins builds the box. Later
    // updates with equal counts keep the existing pins and panel, along with whatever state they
    // hold.
    if (node->descriptor.inputCount != m_builtInputs || node->descriptor.outputCount != m_builtOutputs)
        Build(*node);

    const int maxPins = std::max(m_inputPinCount, m_outputPinCount);
    m_title = m_descriptor.name;
    const int titleWidth = m_font.getStringWidth(m_title) + 14;
    // The panel's width is added to the wider of two pin columns (2 * 43 + 10 = 96) and the title.
    // A title of 100 pixels takes 114, and with a panel of 200 the box is 314 wide. The height is
    // the largest need, not a sum: 4 pins want 108, a panel of 90 wants 140 and art of 120 wants
    // 120, which gives 140.
    const int width = std::max(2 * PinComponent::kWidth + 10, titleWidth) + m_container->getWidth();
    const int height = std::max({PinComponent::kHeight * maxPins + 60, m_container->getHeight() + 50,
                                 m_backgroundImage.isValid() ? m_backgroundImage.getHeight() : 0});
    int left = 0;
    int top = 0;
    if (const juce::Component* parent = getParentComponent())
    {
        double x = 0.0;
        double y = 0.0;
        m_graph.getModulePosition(m_slot, x, y);
        // The graph stores fractions of the parent's size: 0.25 in a parent 2000 pixels wide is
        // 500.
        left = static_cast<int>(parent->getWidth() * x);
        top = static_cast<int>(parent->getHeight() * y);
    }
    // Negative places are held at the parent's left and top edges; there is no limit to the right
    // or below.
    setBounds(std::max(left, 0), std::max(top, 0), width, height);
    // Called explicitly because setBounds reports no resize when the size is unchanged, though
    // Build may have made new pins or the title may differ.
    ResizeChildren();
    repaint();
    return true;
}

void ModuleComponent::Reuse(const ModuleDescriptor& descriptor)
{
    // The new name reaches the title at the next update(), which copies it from the descriptor.
    m_descriptor = descriptor;
    if (ModulePanel* panel = m_container != nullptr ? m_container->GetPanel() : nullptr)
        panel->Reload(m_graph.findModule(m_slot));
}

void ModuleComponent::Build(const PresetGraph::Node& node)
{
    m_builtInputs = node.descriptor.inputCount;
    m_builtOutputs = node.descriptor.outputCount;
    for (auto* pins : {&m_inputPins, &m_outputPins})
    {
        // Pins are detached before the vector deletes them.
        for (auto& pin : *pins)
            removeChildComponent(pin.get());
        pins->clear();
    }
    const int kind = GetPathSlotKind(m_slot);

    // The players' and the sample oscillator's inputs past the shown ones have no pin.
    const int shown = getModuleShownInputCount(kind);
    const int declared = getModuleInputCount(kind);
    for (int i = 0; i < m_builtInputs; ++i)
    {
        // Inputs from the shown count up to the declared count are skipped, but those beyond it
        // get pins again. With 3 shown, 5 declared and 7 built, the pins are 0, 1, 2, 5 and 6, so
        // a position in m_inputPins is not a pin index.
        if (i >= shown && i < declared)
            continue;
        auto pin = std::make_unique<PinComponent>(m_graph, m_slot, i, true, getModuleInputType(kind, i), kind,
                                                  getModuleInputName(kind, i));
        addAndMakeVisible(*pin);
        m_inputPins.push_back(std::move(pin));
    }
    m_inputPinCount = static_cast<int>(m_inputPins.size());
    for (int i = 0; i < m_builtOutputs; ++i)
    {
        auto pin = std::make_unique<PinComponent>(m_graph, m_slot, i, false, getModuleOutputType(kind, i), kind,
                                                  getModuleOutputName(kind, i));
        addAndMakeVisible(*pin);
        m_outputPins.push_back(std::move(pin));
    }
    m_outputPinCount = m_builtOutputs;

    if (m_container != nullptr)
        removeChildComponent(m_container.get());
    // The new container is complete before the assignment deletes the old one, which was detached
    // above.
    m_container = std::make_unique<ModuleContainer>(m_gui, m_graph.findModule(m_slot), m_graph, kind);
    addAndMakeVisible(*m_container);
    ApplyLook(kind);
}

void ModuleComponent::ApplyLook(int kind)
{
    const ModuleLook* look = getModuleLook(kind);
    if (look != nullptr)
    {
        m_backgroundImage = MorvaneImageManager::GetInstance()->GetImageByPath(look->background, {});
        // Must follow the loading of the background, since the colour is chosen by the brightness
        // of that image.
        m_titleColour = ReadableTitleColour(m_backgroundImage, look->titleColour());
        // Assigned to the member the icon view refers to, so a repaint is all the view needs.
        m_iconImage = MorvaneImageManager::GetInstance()->GetImageByPath(look->icon(), {});
        m_icon->repaint();
        return;
    }
    // A kind without a look keeps the pictures and title colour it has. The message is logged
    // twice, under two fixed line numbers.
    for (int line : {292, 295})
        CSingleton<CLog>::GetInstance()->LogArgs("gui", kLogError, LogFileBaseName(__FILE__), ':', line, " [ ",
                                                 "Morvane::Kelto::ModuleComponent::update", " ] ",
                                                 "No background image for module: ", kind);
}

void ModuleComponent::getPinPosition(int pinIndex, bool isInput, float& x, float& y) const
{
    for (const auto& pin : isInput ? m_inputPins : m_outputPins)
    {
        // Searched by pin index, because skipped inputs make the position in the vector differ
        // from it.
        if (pin->GetPinIndex() != pinIndex)
            continue;
        // The cable ends 2 pixels inside the pin's outer edge, halfway down its height. In a box
        // 200 wide at (100, 50), the first input ends at (102, 86), and the first output, whose
        // pin starts at 157, at (298, 86).
        x = static_cast<float>(pin->getX() + getX() + (isInput ? 2 : PinComponent::kWidth - 2));
        y = static_cast<float>(pin->getY() + getY()) + PinComponent::kHeight / 2.0f;
        return;
    }
}

int ModuleComponent::getInputPinType(int index) const
{
    // The index counts created pins, not engine inputs: with pins 0, 1, 2, 5 and 6, index 3 gives
    // the type of input 5.
    if (index < 0 || index >= static_cast<int>(m_inputPins.size()))
        return CableInput::Count;
    return m_inputPins[static_cast<std::size_t>(index)]->GetTypeInfo().type;
}

int ModuleComponent::getOutputPinType(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_outputPins.size()))
        return CableOutput::Count;
    return m_outputPins[static_cast<std::size_t>(index)]->GetTypeInfo().type;
}

void ModuleComponent::connectPanelSignals(JuceMorvaneLib::DeclarativeUI::Signals* editorSignals,
                                          const juce::StringArray& names)
{
    if (m_container != nullptr && m_container->GetPanel() != nullptr)
        m_container->GetPanel()->connectSignals(editorSignals, names);
}

void ModuleComponent::ResizeChildren()
{
    for (auto* pins : {&m_inputPins, &m_outputPins})
    {
        const bool inputs = pins == &m_inputPins;
        // Counts visible pins, so a hidden one leaves no gap in the column. The third visible pin
        // has its top at 30 + 12 * 2 = 54.
        int n = 0;
        for (auto& pin : *pins)
        {
            if (!pin->isVisible())
                continue;
            // Output pins hang on the right edge, so the box must have its final width before this
            // runs.
            pin->setBounds(inputs ? 0 : getWidth() - PinComponent::kWidth, kPinTop + PinComponent::kHeight * n,
                           PinComponent::kWidth, PinComponent::kHeight);
            ++n;
        }
    }
    // The icon exists from the constructor on; the container is checked because there is none
    // before the first Build.
    m_icon->setBounds(2, 2, 17, 16);
    if (m_container != nullptr)
        m_container->setTopLeftPosition(PinComponent::kWidth + 5, kTitleHeight);
    PrepareLook();
}

void ModuleComponent::PrepareLook()
{
    const int w = getWidth();
    // Boxes are updated on every canvas change: only a new width or title lays out anew.
    if (m_preparedWidth == w && m_preparedTitle == m_title)
        return;
    // The prepared width starts at -1, which no real width equals, so the first call passes the
    // check above and lays out the title.
    m_preparedWidth = w;
    m_preparedTitle = m_title;
    m_titleGlyphs.clear();
    if (m_title.isNotEmpty())
    {
        // As Graphics::drawText lays out one line, centred, without ellipsis.
        m_titleGlyphs.addCurtailedLineOfText(m_font, m_title, 0.0f, 0.0f, static_cast<float>(w), false);
        m_titleGlyphs.justifyGlyphs(0, m_titleGlyphs.getNumGlyphs(), 0.0f, 0.0f, static_cast<float>(w),
                                    static_cast<float>(kTitleHeight), juce::Justification::centred);
    }
}

void ModuleComponent::PaintComponent(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    if (m_backgroundImage.isValid())
    {
        const juce::Image& image = m_backgroundImage;
        const int iw = image.getWidth();
        const int ih = image.getHeight();
        // The art is drawn in pieces so that its frame keeps its shape. The two upper corners are
        // copied unscaled, the title strip between them is stretched sideways, the body is scaled
        // both ways, and the bottom 23 rows keep their height. The body is what remains after 20 +
        // 23 = 43 rows; with a box at least 60 high, that is 17 or more.
        g.drawImage(image, 0, 0, 10, 20, 0, 0, 10, 20);
        g.drawImage(image, 10, 0, w - 20, 20, 10, 0, iw - 20, 20);
        g.drawImage(image, w - 10, 0, 10, 20, iw - 10, 0, 10, 20);
        g.drawImage(image, 0, 20, w, h - 43, 0, 20, iw, ih - 43);
        g.drawImage(image, 0, h - 23, w, 23, 0, ih - 23, iw, 23);
    }
    if (m_titleGlyphs.getNumGlyphs() > 0)
    {
        g.setColour(m_titleColour);
        m_titleGlyphs.draw(g);
    }
}

// The whole rectangle takes the mouse, even where the art is transparent, so the box can be
// grabbed wherever no child takes the press.
bool ModuleComponent::hitTest(int, int)
{
    return true;
}

void ModuleComponent::mouseDown(const juce::MouseEvent& event)
{
    SmartComponent::mouseDown(event);
    toFront(false);
    // Remembered once at the press: the box moves during the drag, so adding the total distance to
    // its current place would count earlier steps again.
    m_dragOrigin = getScreenPosition();
    toFront(true);
    if (!event.mods.isRightButtonDown())
        return;

    juce::PopupMenu menu;
    menu.addItem(kMenuDelete, "Delete this module");
    menu.addItem(kMenuDisconnect, "Disconnect all pins");
    menu.addSeparator();
    const int chosen = ModalRunner::Get().ShowMenu(menu, juce::PopupMenu::Options().withTargetComponent(this));
    GraphEditorPanelInterface* panel = FindGraphEditorPanel(this);
    if (chosen == kMenuDelete)
    {
        // Slots from kPathSlotCount upwards can always be deleted; among those below it,
        // IsDeletableModuleSlot decides.
        if (IsDeletableModuleSlot(m_slot) || m_slot >= kPathSlotCount)
        {
            if (panel != nullptr)
            {
                // The refresh may delete this box: nothing of it is touched after.
                const int slot = m_slot;
                panel->DeleteModule(slot);
                panel->UpdateComponents();
            }
        }
        else
        {
            // Without an interface the setting cannot be read, and alerts count as not allowed.
            const bool alertsAllowed = m_gui != nullptr && m_gui->GetParameterValue(ParamId::AlertsEnabled) != 0.0f;
            ShowAlertMessage(juce::MessageBoxIconType::NoIcon, "Error", "You can not delete this kind of module",
                             alertsAllowed);
        }
    }
    else if (chosen == kMenuDisconnect && panel != nullptr)
        panel->DisconnectModule(m_slot);
}

void ModuleComponent::mouseDrag(const juce::MouseEvent& event)
{
    SmartComponent::mouseDrag(event);
    if (event.mods.isRightButtonDown())
        return;
    GraphEditorPanelInterface* panel = FindGraphEditorPanel(this);
    juce::Component* parent = getParentComponent();
    // Without a canvas there is no zoom to read, and an empty parent would mean dividing by zero
    // below.
    if (panel == nullptr || parent == nullptr || parent->getWidth() <= 0 || parent->getHeight() <= 0)
        return;
    const float zoom = panel->GetZoom();
    // The distance is measured in the box's own, zoomed units, while the origin is in screen
    // pixels. At zoom 0.5, a distance of 100 units moves the box 50 pixels on the screen.
    const juce::Point<int> screen(static_cast<int>(m_dragOrigin.x + zoom * event.getDistanceFromDragStartX()),
                                  static_cast<int>(m_dragOrigin.y + zoom * event.getDistanceFromDragStartY()));
    const juce::Point<int> local = parent->getLocalPoint(nullptr, screen);
    // The inverse of the placement in update(): x = 500 in a parent 2000 wide is stored as 0.25.
    // The bounds are not set here; the refresh below moves the box.
    m_graph.setModulePosition(m_slot, static_cast<double>(local.x) / parent->getWidth(),
                              static_cast<double>(local.y) / parent->getHeight());
    panel->UpdateComponents();
}

void ModuleComponent::mouseUp(const juce::MouseEvent& event)
{
    SmartComponent::mouseUp(event);
    // A release that JUCE counts as a click moved nothing, so it must not mark the preset as
    // changed.
    if (event.mouseWasClicked())
        return;
    m_graph.setChangedFlag(true);
    // Reports where the box really is after update() held it at the edges, which can differ from
    // the mouse's last place.
    if (GraphEditorPanelInterface* panel = FindGraphEditorPanel(this))
        panel->SetModulePosition(m_slot, getX(), getY());
}

} // namespace Morvane::Kelto
