/*
 * Lets one press and drag set several buttons or sliders inside a container. AddChild registers
 * this object as a listener of each member, so a press arrives as a notice and its value is
 * recorded in m_dragValue. Each drag notice then finds the component under the pointer and gives a
 * button the recorded on or off state, or hands the gesture from one slider to the next. Release
 * resets both m_dragValue and m_sliderHandoff.
 */
#include "ui/widgets/ClickAndDragSelector.h"

#include "ui/skin/IViewControlled.h"
#include "ui/skin/NodeExpansion.h"
#include "ui/skin/UIBuilder.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/Slider.h"

#include "base/core/Exception.h"
#include "base/core/Log.h"

#include <exception>

namespace Morvane::JuceMorvaneLib {

using namespace DeclarativeUI;

namespace {

constexpr const char* kCreate = "Morvane::JuceMorvaneLib::ClickAndDragSelector::Create";

// Runs a notice's body; an exception is logged on "gui" at level 4 and goes no further.
template <class Body>
void GuardedNotice(const char* what, const std::string& title, Body&& body) noexcept
{
    // The function is noexcept, so an exception that got past these handlers would end the
    // program.
    try
    {
        body();
    }
    catch (const std::exception& error)
    {
        MORVANE_LOG("gui", kLogError, "Exception in ", what, " of ClickAndDragSelector ", title, " : ", error.what());
    }
    catch (...)
    {
        MORVANE_LOG("gui", kLogError, "Exception in ", what, " of ClickAndDragSelector ", title, " : unknown exception");
    }
}

} // namespace

ClickAndDragSelector::ClickAndDragSelector(const std::string& title, SmartComponent* container)
    : ISmartComponentListener(title), m_title(title), m_container(container)
{
}

ClickAndDragSelector::~ClickAndDragSelector()
{
    // Members set aside by onSmartComponentDeleted are still registered with this listener, so
    // both lists are gone through; a member already deleted gives null.
    for (auto* list : { &m_members, &m_forgotten })
        for (const auto& member : *list)
            if (SmartComponent* alive = member.getComponent())
                alive->RemoveListener(this);
}

std::unique_ptr<ClickAndDragSelector> ClickAndDragSelector::Create(XmlNode* node, const std::string& title,
                                                                   UIBuilder& builder)
{
    UIBuildContext& context = builder.GetContext();
    const std::string parentName = AttributeValue(RequireAttribute(node, "parent-name"));
    SmartComponent* container = builder.GetRoot() != nullptr ? builder.GetRoot()->GetChild(parentName, true) : nullptr;
    if (container == nullptr)
        throw CException("Parentcomponent " + parentName + " not found for ClickAndDragSelector " + title, kCreate,
                         __LINE__);
    auto selector = std::make_unique<ClickAndDragSelector>(title, container);
    for (const AliasedNode& copy : ReplaceNodeGetListOfAliasMap(node, context.macros))
    {
        ReplaceConstants(copy.aliases, context.stringConstants);
        for (XmlNode* child = copy.node->first_node("children"); child != nullptr; child = child->next_sibling("children"))
        {
            const std::string name = SubstituteSkinConstants(AttributeValue(RequireAttribute(child, "component")),
                                                             context.stringConstants, "Attribute (component)");
            SmartComponent* member = container->GetChild(name, true);
            // The members added so far are detached again by the selector's destructor as the
            // exception leaves.
            if (member == nullptr)
                throw CException("Child component " + name + " not found for ClickAndDragSelector " + title, kCreate,
                                 __LINE__);
            selector->AddChild(member);
        }
    }
    return selector;
}

void ClickAndDragSelector::AddChild(SmartComponent* member)
{
    // m_dragValue is read at the press, so a member must take its new state then and not on
    // release. The test comes before the registration, so a refused member is not kept.
    if (!member->IsClickOnMouseDown())
        throw CException("Button " + member->GetNameUtf8() + " should be trigonmousedown to be used on ClickAndDragSelector",
                         "Morvane::JuceMorvaneLib::ClickAndDragSelector::AddChild", __LINE__);
    m_members.emplace_back(member);
    member->AddListener(this);
}

void ClickAndDragSelector::onSmartComponentClicked(SmartComponent* widget, const juce::MouseEvent&)
{
    GuardedNotice("a press", m_title, [&] {
        if (const auto* button = dynamic_cast<Button*>(widget))
        {
            m_dragValue = button->GetButtonState() != 0 ? 1.0f : 0.0f;
            MORVANE_LOG("gui", kLogError, "Click on button ", widget->GetNameUtf8(), " on the ClickAndDragSelector : ",
                        m_dragValue);
        }
        else if (auto* slider = dynamic_cast<Slider*>(widget))
        {
            // Clears the lock and the click mode that a handoff in Drag may have left on this
            // slider.
            slider->SetDragLocked(false);
            slider->SetCursorClickKeepsValue(true);
            const float value = slider->GetParameterController(slider->GetParamIdAtIndex(0))->GetValue();
            // A reversed slider's value is mirrored before it is recorded: 0.25 is kept as 0.75.
            m_dragValue = slider->IsReversed() ? 1.0f - value : value;
            MORVANE_LOG("gui", kLogError, "Click on slider ", widget->GetNameUtf8(), " on the ClickAndDragSelector : ",
                        m_dragValue);
        }
    });
}

void ClickAndDragSelector::onSmartComponentDragged(SmartComponent* widget, const juce::MouseEvent& event)
{
    GuardedNotice("a drag", m_title, [&] { Drag(widget, event); });
}

void ClickAndDragSelector::Drag(SmartComponent* widget, const juce::MouseEvent& event)
{
    SmartComponent* container = m_container.getComponent();
    if (container == nullptr || widget == nullptr)
        return;
    // Drag events stay with the widget where the press began, so the position is converted to find
    // what lies under the pointer now. m_members is not consulted: a button or slider found there
    // reacts even if it was never added.
    const juce::Point<int> point = container->getLocalPoint(widget, event.getPosition());
    juce::Component* target = container->getComponentAt(point);
    if (target == nullptr)
        return;
    const bool on = m_dragValue > 0.0f;
    if (auto* button = dynamic_cast<Button*>(target))
    {
        // Drag notices repeat while the pointer moves over a button, so one that already has the
        // wanted state is left alone.
        if ((button->GetButtonState() != 0) != on)
        {
            MORVANE_LOG("gui", kLogInfo, "Drag on button ", widget->GetNameUtf8(), "->", button->GetNameUtf8(),
                        " on the ClickAndDragSelector : ", m_dragValue);
            // A parameter button writes its parameter as its state changes.
            button->SetButtonState(on ? 1 : 0);
        }
        return;
    }
    auto* targetSlider = dynamic_cast<Slider*>(target);
    if (targetSlider == nullptr)
        return;
    auto* startSlider = dynamic_cast<Slider*>(widget);
    // While the pointer is on the starting slider, no handoff begins. Reaching another one locks
    // the start and sets m_sliderHandoff until release, so coming back to the start also gets the
    // forwarded press below. A drag that began on a button never sets the flag, so sliders are
    // left alone.
    if (startSlider != nullptr && startSlider != targetSlider)
    {
        m_sliderHandoff = true;
        startSlider->SetDragLocked(true);
        startSlider->SetTooltipEnabled(false);
        startSlider->mouseExit(event);
    }
    if (m_sliderHandoff)
    {
        const juce::Component::SafePointer<Slider> alive(targetSlider);
        targetSlider->SetDragLocked(true);
        targetSlider->SetCursorClickKeepsValue(false);
        // In the target's own coordinates, so that it jumps to the pointer.
        targetSlider->mouseDown(event.getEventRelativeTo(targetSlider));
    }
}

void ClickAndDragSelector::onSmartComponentReleased(SmartComponent* widget, const juce::MouseEvent&)
{
    // Recorded button values are 0 or 1, so -1 marks that no press is on record.
    m_dragValue = -1.0f;
    m_sliderHandoff = false;
    if (auto* view = dynamic_cast<IViewControlled*>(widget))
        view->SetTooltipEnabled(true);
}

void ClickAndDragSelector::onSmartComponentDeleted(SmartComponent* widget)
{
    // One deletion retires the whole selector: the survivors go to m_forgotten so that the
    // destructor can still detach them, and the cleared container makes Drag return at once. The
    // dying widget is left out.
    for (const auto& member : m_members)
        if (member.getComponent() != nullptr && member.getComponent() != widget)
            m_forgotten.push_back(member);
    m_members.clear();
    m_container = nullptr;
}

} // namespace Morvane::JuceMorvaneLib
