/*
 * Draws cables between input and output jacks and lets the user plug them with the mouse. Each
 * input has one parameter whose chosen item is the index of its output jack, so the wiring lives
 * in the parameters and painting reads it from them every time. Once the children are loaded, the
 * jacks are found by name and this view listens to them. A drag then goes through
 * onSmartComponentDragged, which fixes the drag mode and moves the loose end, and
 * onSmartComponentReleased, which looks under the mouse and writes the item.
 */
#include "ui/graphics/CableManager.h"

#include "ui/skin/NodeExpansion.h"
#include "ui/skin/ParametersAttributes.h"
#include "ui/skin/UIBuilder.h"

#include "base/core/Exception.h"

#include <algorithm>
#include <cmath>

namespace Morvane::JuceMorvaneLib {

using namespace DeclarativeUI;

CableManager::CableManager(const std::string& name, IParameterControllerGenerator* generator,
                           const std::vector<ParamId>& inputParameterIds, int nbInputs, int nbOutputs, int noneIndex,
                           int bypassIndex)
    : SmartComponent(name), IViewControlled(generator, inputParameterIds, this), m_inputParameterIds(inputParameterIds),
      m_nbInputs(nbInputs), m_nbOutputs(nbOutputs), m_noneIndex(noneIndex), m_bypassIndex(bypassIndex)
{
    // Input i and parameter i are paired by position everywhere below, so the two counts must be
    // equal. A negative count is refused before the cast to an unsigned size.
    if (nbInputs < 0 || static_cast<std::size_t>(nbInputs) != inputParameterIds.size())
        throw CException("Cable Manager - The number of cable inputs does not match the number of parameters",
                         __FILE__, __LINE__);
}

CableManager::~CableManager()
{
    // The jacks outlive this part of the view (the base deletes them): they forget it first.
    for (SmartComponent* jack : m_inputs)
        if (jack != nullptr)
            jack->RemoveListener(this);
    for (SmartComponent* jack : m_outputs)
        if (jack != nullptr)
            jack->RemoveListener(this);
}

// A binding with a single id becomes a list of one. The two counts and "none-index" must be
// present in the node, while a missing "bypass-index" is stored as -1.
std::unique_ptr<SmartComponent> CableManager::Create(XmlNode* node, const std::string& name, UIBuilder& builder)
{
    const UIBuildContext& context = builder.GetContext();
    const ParametersAttributes binding = ReadMultiParametersAttributes(node, name, context);
    std::vector<ParamId> ids = binding.ids;
    if (ids.empty() && binding.id >= 0)
        ids.push_back(binding.id);
    const auto required = [node](const char* attribute) {
        const XmlAttribute* found = GetAttribute(attribute, node, nullptr);
        ThrowAttributeRequired(found, __FILE__, __LINE__, attribute);
        return AttributeAsInt(found);
    };
    const int nbInputs = required("nb-inputs");
    const int nbOutputs = required("nb-outputs");
    const int noneIndex = required("none-index");
    const XmlAttribute* bypass = GetAttribute("bypass-index", node, nullptr);
    const int bypassIndex = bypass != nullptr ? AttributeAsInt(bypass) : -1;
    return std::make_unique<CableManager>(name, &builder, ids, nbInputs, nbOutputs, noneIndex, bypassIndex);
}

// Splits 0..1 into equal slices, one per item: with 5 items, 0.75 gives 3.75 and so item 3. NaN,
// zero and negative values give item 0, and 1.0 or more gives the last item. These cases are
// settled before the cast, because converting an out-of-range float to int is undefined. Without
// items the result is -1, which PaintComponent skips.
int CableManager::ItemOfValue(int items, float value)
{
    if (items < 1)
        return -1;
    const float scaled = static_cast<float>(items) * value;
    if (std::isnan(scaled) || scaled <= 0.0f)
        return 0;
    if (scaled >= static_cast<float>(items))
        return items - 1;
    return std::min(static_cast<int>(scaled), items - 1);
}

// Spreads the items so that the first is 0 and the last is 1: item 3 of 5 gives 3 / 4 = 0.75,
// which ItemOfValue turns back into 3. A single item gives 0 instead of dividing by zero.
float CableManager::ValueOfItem(int items, int item)
{
    return items - 1 == 0 ? 0.0f : static_cast<float>(item) / static_cast<float>(items - 1);
}

// The jacks must be the only children, since the two counts together have to equal the number of
// children. The tables are filled with nulls first, so a throw halfway leaves null slots that the
// destructor and PaintComponent skip.
void CableManager::UpdateAfterChildrenLoading()
{
    m_inputs.assign(static_cast<std::size_t>(std::max(m_nbInputs, 0)), nullptr);
    m_outputs.assign(static_cast<std::size_t>(std::max(m_nbOutputs, 0)), nullptr);
    if (m_nbOutputs < 0 ||
        static_cast<std::size_t>(m_nbInputs) + static_cast<std::size_t>(m_nbOutputs) != GetChildren().size())
        throw CException("Cable Manager - Wrong number of cable inputs / outputs", __FILE__, __LINE__);
    const std::string name = GetNameUtf8();
    const auto resolve = [&](std::vector<SmartComponent*>& table, const char* kind) {
        for (std::size_t i = 0; i < table.size(); ++i)
        {
            // Jack names count from 1 and the tables from 0: " Out 3" is m_outputs[2], the jack of
            // item 2.
            const std::string jackName = name + kind + std::to_string(i + 1);
            SmartComponent* jack = GetChild(jackName);
            if (jack == nullptr)
                throw CException("Cable Manager - Child not found: " + jackName, __FILE__, __LINE__);
            table[i] = jack;
            jack->AddListener(this);
        }
    };
    resolve(m_inputs, " In ");
    resolve(m_outputs, " Out ");
}

// The jack's bounds are relative to its own parent, so they are converted to this view's
// coordinates before the centre is taken. Halves are cut off: a width of 15 adds 7.
juce::Point<int> CableManager::CentreOf(const SmartComponent& jack) const
{
    const juce::Rectangle<int> bounds = getLocalArea(jack.getParentComponent(), jack.getBounds());
    return { bounds.getX() + bounds.getWidth() / 2, bounds.getY() + bounds.getHeight() / 2 };
}

// Returns -1 for a component that is no input jack. Null is tested separately because it would
// otherwise match a slot that is still empty.
int CableManager::InputOf(const juce::Component* jack) const
{
    const auto found = std::find(m_inputs.begin(), m_inputs.end(), jack);
    return found == m_inputs.end() || jack == nullptr ? -1 : static_cast<int>(found - m_inputs.begin());
}

int CableManager::OutputOf(const juce::Component* jack) const
{
    const auto found = std::find(m_outputs.begin(), m_outputs.end(), jack);
    return found == m_outputs.end() || jack == nullptr ? -1 : static_cast<int>(found - m_outputs.begin());
}

// The input must come from InputOf and be 0 or more, as it is used as an index unchecked. The
// scale is the number of texts of the parameter, not the number of output jacks, to match the way
// PaintComponent reads the value back.
void CableManager::WriteItem(int input, int item)
{
    const ParamId id = m_inputParameterIds[static_cast<std::size_t>(input)];
    const int items = GetParameterController(id)->GetNbTexts();
    SetValueOf(id, ValueOfItem(items, item), false);
}

void CableManager::PaintComponent(juce::Graphics& g)
{
    SmartComponent::PaintComponent(g);
    g.setColour(juce::Colours::red);
    const auto line = [&g](juce::Point<int> from, juce::Point<int> to) {
        g.drawLine(static_cast<float>(from.x), static_cast<float>(from.y), static_cast<float>(to.x),
                   static_cast<float>(to.y));
    };
    for (std::size_t i = 0; i < m_inputs.size(); ++i)
    {
        IParameterController* controller = GetParameterController(m_inputParameterIds[i]);
        // Items 0 and 1 get no cable even though m_outputs has slots for them; the first item
        // drawn is 2.
        const int item = ItemOfValue(controller->GetNbTexts(), controller->GetValue());
        // An item with no output jack is not drawn: the skin never makes one.
        if (item < 2 || item >= static_cast<int>(m_outputs.size()))
            continue;
        SmartComponent* input = m_inputs[i];
        SmartComponent* output = m_outputs[static_cast<std::size_t>(item)];
        if (input == nullptr || output == nullptr || !input->isVisible() || !output->isVisible())
            continue;
        line(CentreOf(*input), CentreOf(*output));
    }
    if (m_dragMode != CableDragMode::None)
        line(m_dragStart, m_dragLast);
}

void CableManager::UpdateFromParameter(ParamId)
{
    repaint();
}

// The first drag event of a gesture picks the mode from the jack's name. Starting on an input
// unplugs it at once by writing the none item, so a drop on empty space leaves it unplugged.
// Starting on an output changes no parameter until the drop.
void CableManager::onSmartComponentDragged(SmartComponent* jack, const juce::MouseEvent& event)
{
    RunGuarded("onSmartComponentDragged", [&] {
        if (m_dragMode == CableDragMode::None)
        {
            const std::string name = jack->GetNameUtf8();
            if (name.find(" In ") != std::string::npos)
            {
                m_dragMode = CableDragMode::FromInput;
                if (const int input = InputOf(jack); input >= 0)
                {
                    WriteItem(input, m_noneIndex);
                    repaint();
                }
            }
            else if (name.find(" Out ") != std::string::npos)
                m_dragMode = CableDragMode::FromOutput;
            if (m_dragMode == CableDragMode::None)
                return;
            m_dragStart = m_dragLast = CentreOf(*jack);
        }
        // The repainted area covers both the old line and the new one, so m_dragLast may change
        // only after it is computed, or the old line would stay on screen. With start (10,10),
        // last (50,20) and mouse (30,60), it runs from (10,10) to (50,60) before the extra pixel.
        const juce::Point<int> mouse = event.getEventRelativeTo(this).getPosition();
        const int left = std::min({ m_dragStart.x, m_dragLast.x, mouse.x });
        const int top = std::min({ m_dragStart.y, m_dragLast.y, mouse.y });
        const int right = std::max({ m_dragStart.x, m_dragLast.x, mouse.x });
        const int bottom = std::max({ m_dragStart.y, m_dragLast.y, mouse.y });
        // The line is one pixel wide and anti-aliased: the rectangle takes one more on each side.
        repaint(juce::Rectangle<int>(left, top, right - left, bottom - top).expanded(1));
        m_dragLast = mouse;
    });
}

// A cable may be drawn from either end, so the dragged jack and the component under the mouse swap
// roles with the mode. Dropping on a jack of the same kind, or on no jack, gives -1 for one of
// them and writes nothing.
void CableManager::onSmartComponentReleased(SmartComponent* jack, const juce::MouseEvent& event)
{
    RunGuarded("onSmartComponentReleased", [&] {
        if (m_dragMode == CableDragMode::None)
            return;
        const CableDragMode mode = m_dragMode;
        m_dragMode = CableDragMode::None;
        const juce::Point<int> mouse = event.getEventRelativeTo(this).getPosition();
        if (const juce::Component* under = getComponentAt(mouse))
        {
            const bool fromInput = mode == CableDragMode::FromInput;
            const int input = InputOf(fromInput ? jack : under);
            const int output = OutputOf(fromInput ? under : jack);
            if (input >= 0 && output >= 0)
                WriteItem(input, output);
        }
        repaint();
    });
    m_dragMode = CableDragMode::None;
}

} // namespace Morvane::JuceMorvaneLib
