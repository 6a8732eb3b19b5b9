/*
 * A strip over one parameter that springs back: the pressed spot stands for 0.5, dragging writes a
 * value for the distance from it, and release writes 0.5 again. ValueAt and CursorX map in
 * opposite directions around Centre(), so mouse and drawn cursor agree. A parameter update shows
 * the cursor and starts a timer, which later hides it and forgets the touched spot. m_editing
 * pairs BeginEdit on press with EndEdit on release.
 */
#include "ui/graphics/Ribbon.h"

#include "ui/skin/ImageManager.h"
#include "ui/skin/NodeExpansion.h"
#include "ui/skin/ParametersAttributes.h"
#include "ui/skin/UIBuilder.h"

#include "base/core/Exception.h"

#include <algorithm>

namespace Morvane::JuceMorvaneLib {

using namespace DeclarativeUI;

namespace {

constexpr const char* kRibbonSource = "jucemorvanelib/src/widgets/ribbon";

} // namespace

Ribbon::Ribbon(const std::string& name, IParameterControllerGenerator* generator, ParamId parameterId,
               const juce::Image& cursorImage)
    : SmartComponent(name), IViewControlled(generator, parameterId, this), m_cursor(cursorImage)
{
}

Ribbon::~Ribbon()
{
    stopTimer();
}

std::unique_ptr<SmartComponent> Ribbon::Create(XmlNode* node, const std::string& name, UIBuilder& builder)
{
    const UIBuildContext& context = builder.GetContext();
    const ParametersAttributes binding = ReadMultiParametersAttributes(node, name, context);
    // The node's own attribute: a style gives no cursor.
    const XmlAttribute* image = GetAttribute("image", node, nullptr);
    ThrowAttributeRequired(image, kRibbonSource, __LINE__, "image");
    const std::string path =
        SubstituteSkinConstants(AttributeValue(image), context.stringConstants, "Attribute (image) of ribbon " + name);
    const juce::Image cursor = MorvaneImageManager::GetInstance()->GetImageByPath(path, {});
    return std::make_unique<Ribbon>(name, &builder, binding.id, cursor);
}

// Pixels the cursor's left edge can move: width 120 with a 20 pixel cursor gives 100. It can be
// zero or negative, so callers that divide by it or open an edit test it first.
int Ribbon::GetTravel() const
{
    return getWidth() - (m_cursor.isValid() ? m_cursor.getWidth() : 0);
}

int Ribbon::Centre() const
{
    return m_touchX >= 0 ? m_touchX : GetTravel() / 2;
}

// With travel 100 and centre 50, x = 75 gives (75 - 50 + 100) / 200 = 0.625. -1 means there is no
// travel to divide by, and mouseDrag then writes nothing.
float Ribbon::ValueAt(int x) const
{
    const int b = GetTravel();
    if (b <= 0)
        return -1.0f;
    const int p = std::max(std::min(x, b), 0);
    const float value = static_cast<float>(p - Centre() + b) / static_cast<float>(2 * b);
    return std::clamp(value, 0.0f, 1.0f);
}

int Ribbon::CursorX(float value) const
{
    const int b = GetTravel();
    // ValueAt solved for x: 0.625 with travel 100 and centre 50 gives 125 - 50 = 75.
    const float x = value * 2.0f * static_cast<float>(b) + static_cast<float>(Centre() - b);
    // Held before the cast, so that no value overflows an int.
    return static_cast<int>(std::max(std::min(x, static_cast<float>(b)), 0.0f));
}

void Ribbon::UpdateFromParameter(ParamId)
{
    m_shown = true;
    // A further update restarts the countdown, so the cursor stays visible while values keep
    // coming.
    startTimer(kShowMs);
    repaint();
}

void Ribbon::timerCallback()
{
    stopTimer();
    m_shown = false;
    m_touchX = -1;
    repaint();
}

void Ribbon::PaintComponent(juce::Graphics& g)
{
    if (!m_shown || !m_cursor.isValid())
        return;
    const float value = GetParameterController(GetParamIdAtIndex(0))->GetValue();
    g.drawImage(m_cursor, CursorX(value), 0, m_cursor.getWidth(), getHeight(), 0, 0, m_cursor.getWidth(),
                m_cursor.getHeight());
}

void Ribbon::mouseDown(const juce::MouseEvent& event)
{
    if (!isEnabled())
        return;
    RunGuarded("mouseDown", [this, &event] {
        m_touchX = event.getMouseDownX();
        // Without travel no edit is opened, and drag and release then do nothing.
        if (GetTravel() > 0 && !m_editing)
        {
            m_editing = true;
            GetParameterController(GetParamIdAtIndex(0))->BeginEdit();
        }
    });
}

void Ribbon::mouseDrag(const juce::MouseEvent& event)
{
    if (!isEnabled() || !m_editing)
        return;
    RunGuarded("mouseDrag", [this, &event] {
        const float value = ValueAt(event.x);
        if (value >= 0.0f)
            SetValue(value, true);
    });
}

// There is no isEnabled() test here, so a ribbon disabled during a drag still closes its edit.
void Ribbon::mouseUp(const juce::MouseEvent&)
{
    if (!m_editing)
        return;
    RunGuarded("mouseUp", [this] {
        // Writing the value may run code that deletes this view, so it is checked before EndEdit
        // is reached through it.
        const juce::Component::SafePointer<juce::Component> alive(this);
        m_editing = false;
        SetValue(0.5f, true);
        if (alive != nullptr)
            GetParameterController(GetParamIdAtIndex(0))->EndEdit();
    });
}

} // namespace Morvane::JuceMorvaneLib
