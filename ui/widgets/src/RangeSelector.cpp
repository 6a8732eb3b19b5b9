/*
 * Lets the user drag markers over a child component to choose a range, with each marker's place
 * taken from a normalized parameter. Create reads the start and stop parameters and the optional
 * pictures, and UpdateAfterChildrenLoading then finds the child and listens to its mouse events. A
 * press near a marker selects its parameter, a drag writes the new value, and painting reads the
 * values back, so no marker position is stored. The values are expected in ascending order; a drag
 * across a neighbour carries on with the neighbour's parameter.
 */
#include "ui/widgets/RangeSelector.h"

#include "ui/skin/Colour.h"
#include "ui/skin/ImageManager.h"
#include "ui/skin/NodeExpansion.h"
#include "ui/skin/UIBuilder.h"

#include "base/core/Exception.h"
#include "base/core/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Morvane::JuceMorvaneLib {

using namespace DeclarativeUI;

namespace {

constexpr const char* kRangeSource = "jucemorvanelib/src/rangeselector";
// In pixels, to either side of a marker.
constexpr float kPickDistance = 10.0f;

} // namespace

// Refuses parameters that are out of order or outside 0 to 1, because the dimming and the dragging
// rely on both. Equal values are accepted and give an empty range.
RangeSelector::RangeSelector(const std::string& name, IParameterControllerGenerator* generator,
                             const std::vector<ParamId>& parameterIds, std::vector<juce::Image> pictures)
    : SmartComponent(name), IViewControlled(generator, parameterIds, this), m_selectorImages(std::move(pictures))
{
    const int count = static_cast<int>(GetParameterCount());
    for (int i = 0; i < count; ++i)
    {
        const float value = ValueAt(i);
        if (i > 0 && value < ValueAt(i - 1))
            throw CException("Value param " + std::to_string(GetParamIdAtIndex(i)) + " is lower than value param " +
                                 std::to_string(GetParamIdAtIndex(i - 1)),
                             kRangeSource, __LINE__);
        // The negated form also rejects NaN, which passes the order test above.
        if (!(value >= 0.0f && value <= 1.0f))
        {
            char text[64];
            std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
            throw CException(std::string("Param Value should be normalized ") + text, kRangeSource, __LINE__);
        }
    }
}

RangeSelector::~RangeSelector()
{
    // The child may outlive this destructor's body, so it must not keep a listener that is about
    // to vanish.
    if (m_child != nullptr)
        m_child->removeMouseListener(this);
}

std::unique_ptr<SmartComponent> RangeSelector::Create(XmlNode* node, const std::string& name, UIBuilder& builder)
{
    const UIBuildContext& context = builder.GetContext();
    bool internal = false;
    if (const XmlAttribute* attribute = node->first_attribute("internal"))
        internal = AttributeAsInt(attribute) > 0;
    const std::string startText = AttributeValue(RequireAttribute(node, "param-id-start"));
    const std::string stopText = AttributeValue(RequireAttribute(node, "param-id-stop"));
    bool startInternal = internal;
    bool stopInternal = internal;
    const ParamId start = context.parameterIdFromName(name, startText, startInternal);
    const ParamId stop = context.parameterIdFromName(name, stopText, stopInternal);
    std::vector<juce::Image> pictures;
    for (const char* attributeName : { "selector-img-path1", "selector-img-path2" })
        if (const XmlAttribute* attribute = node->first_attribute(attributeName))
        {
            const std::string path = SubstituteSkinConstants(AttributeValue(attribute), context.stringConstants,
                                                             std::string("Attribute (") + attributeName +
                                                                 ") of component " + name);
            pictures.push_back(MorvaneImageManager::GetInstance()->GetImageByPath(path, {}));
        }
    // Start comes first and stop second: the index decides which side is dimmed and which picture
    // is used, and the constructor checks the values in this order.
    auto selector =
        std::make_unique<RangeSelector>(name, &builder, std::vector<ParamId> { start, stop }, std::move(pictures));
    if (const XmlAttribute* colour = node->first_attribute("selector-color"))
        selector->m_selectorColour = AColour::ParseColour(colour);
    return selector;
}

// The child must be named after this component with "_Child" added. Until this has run, m_child is
// null, and painting and dragging do nothing.
void RangeSelector::UpdateAfterChildrenLoading()
{
    SmartComponent* child = GetChild(GetNameUtf8() + "_Child");
    if (child == nullptr)
        throw CException("Midi Zone should have a keyboard child name " + GetNameUtf8() + "_Child", kRangeSource, __LINE__);
    m_child = child;
    // The second argument includes nested children, so events may come from any depth below the
    // child. The handlers therefore convert positions to this component.
    child->addMouseListener(this, true);
}

void RangeSelector::ResizeChildren()
{
    if (m_child != nullptr)
        m_child->setSize(getWidth(), getHeight());
}

float RangeSelector::ValueAt(int index)
{
    return GetParameterController(GetParamIdAtIndex(index))->GetValue();
}

// A value of 0.25 on a child 200 wide at x = 10 puts the marker at 60. mouseDrag does the reverse
// calculation, so the two must change together.
float RangeSelector::MarkerX(int index)
{
    if (m_child == nullptr)
        return 0.0f;
    return ValueAt(index) * static_cast<float>(m_child->getWidth()) + static_cast<float>(m_child->getX());
}

void RangeSelector::UpdateFromParameter(ParamId)
{
    // Painting reads the parameters afresh, so a repaint is enough to move the markers.
    repaint();
}

void RangeSelector::PaintOverChildren(juce::Graphics& g)
{
    if (m_child == nullptr)
        return;
    const int count = static_cast<int>(GetParameterCount());
    const int height = getHeight();
    // Start and stop exist only with two parameters; the areas left of the first and right of the
    // second are then dimmed.
    if (count == 2)
    {
        const int x0 = static_cast<int>(MarkerX(0));
        const int x1 = static_cast<int>(MarkerX(1));
        g.setColour(juce::Colour(kDimColour).withAlpha(0.5f));
        g.fillRect(0, 0, x0, height);
        g.fillRect(x1, 0, getWidth() - x1, height);
    }
    for (int i = 0; i < count; ++i)
    {
        // Too little room above the child is only logged, and painting goes on.
        if (m_child->getY() < kArrowHeight)
        {
            auto* log = CSingleton<CLog>::GetInstance();
            log->LogArgs("gui", kLogError, "assert fail  => mCompChild->getY()-kArrowHeight>=0\nat file : ",
                         LogFileBaseName(__FILE__), " +", __LINE__, "\nArrow on RangeSelector will not be displayed");
            log->LogArgs("gui", kLogError, "[LOG] ## getName().toStdString() = ", GetNameUtf8());
            log->LogArgs("gui", kLogError, "[LOG] ## mCompChild->getY() = ", m_child->getY());
            log->LogArgs("gui", kLogError, "[LOG] ## kArrowHeight = ", kArrowHeight);
        }
        const float xi = MarkerX(i);
        int x = static_cast<int>(xi);
        if (i < static_cast<int>(m_selectorImages.size()) && m_selectorImages[static_cast<std::size_t>(i)].isValid())
        {
            const juce::Image& picture = m_selectorImages[static_cast<std::size_t>(i)];
            // The first picture starts at its marker and later ones end at theirs, so they lie
            // inside the range: a marker at 120 with a picture 16 wide gives x = 104.
            if (i > 0)
                x -= picture.getWidth();
            // The inner max keeps the upper bound from falling below 0 when the picture is wider
            // than the component, as std::clamp needs ordered bounds.
            x = std::clamp(x, 0, std::max(0, getWidth() - picture.getWidth()));
            // Pictures keep their own alpha, whatever the dimming left on the context.
            g.setOpacity(1.0f);
            g.drawImage(picture, x, 0, picture.getWidth(), height, 0, 0, picture.getWidth(), picture.getHeight());
            continue;
        }
        g.setColour(m_selectorColour);
        juce::Path arrow;
        // A triangle 14 wide whose tip points down at the marker; the line below it runs the full
        // height.
        arrow.addTriangle(xi - 7.0f, 0.0f, xi + 7.0f, 0.0f, xi, static_cast<float>(kArrowHeight));
        g.fillPath(arrow);
        g.drawVerticalLine(x, 0.0f, static_cast<float>(height));
    }
}

void RangeSelector::mouseDown(const juce::MouseEvent& event)
{
    RunGuarded("mouseDown", [&] {
        m_dragging = false;
        const float x = event.getEventRelativeTo(this).position.x;
        const int count = static_cast<int>(GetParameterCount());
        // The first marker within reach wins, so where two overlap the lower index is taken. A
        // drag to the right can still reach the upper one through the swap in mouseDrag.
        for (int i = 0; i < count && !m_dragging; ++i)
            if (std::abs(x - MarkerX(i)) < kPickDistance)
            {
                m_dragParamId = GetParamIdAtIndex(i);
                m_dragging = true;
            }
    });
}

void RangeSelector::mouseDrag(const juce::MouseEvent& event)
{
    RunGuarded("mouseDrag", [&] {
        // A child of no width has no positions to give.
        if (m_dragging && m_child != nullptr && m_child->getWidth() > 0)
        {
            const double x = event.getEventRelativeTo(this).position.x;
            // Positions beyond the child's edges become 0 or 1, so a drag outside it still gives a
            // normalized value.
            const float value = static_cast<float>(
                std::clamp((x - m_child->getX()) / static_cast<double>(m_child->getWidth()), 0.0, 1.0));
            const int index = GetIndexOfParamId(m_dragParamId);
            const int count = static_cast<int>(GetParameterCount());
            if (index >= 0 && index < count)
            {
                // Keeps the order when markers cross: with start at 0.3 and stop at 0.6, dragging
                // start to 0.7 switches the drag to stop, which gets 0.7, while start keeps its
                // last value.
                if (index > 0 && value < ValueAt(index - 1))
                    m_dragParamId = GetParamIdAtIndex(index - 1);
                else if (index + 1 < count && value > ValueAt(index + 1))
                    m_dragParamId = GetParamIdAtIndex(index + 1);
            }
            MORVANE_LOG("gui", kLogNotice, "Drag (", GetNameUtf8(), ": val = ", value, " for param ", m_dragParamId);
            IParameterController* controller = GetParameterController(m_dragParamId);
            // Each drag event is a complete edit, so the controller may change between events
            // without leaving one open.
            controller->BeginEdit();
            SetParameterValue(m_dragParamId, value, false);
            controller->EndEdit();
        }
        repaint();
    });
}

void RangeSelector::mouseUp(const juce::MouseEvent&)
{
    // Without this, the flag would outlast the gesture that set it.
    m_dragging = false;
}

} // namespace Morvane::JuceMorvaneLib
