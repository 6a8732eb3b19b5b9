/*
 * Puts two parameter ids on one slider and switches it to whichever of them last reported a
 * change. Both constructors end in the one taking SliderAttributes, whether the look comes from a
 * SliderStyle or from the XML node that Create reads. The mouse handlers ask m_learn first, so a
 * gesture begun with Ctrl held doesn't reach the base slider.
 */
#include "editor/shell/widgets/SliderAutomatableAndMIDIAssinable.h"

#include "ui/skin/ImageManager.h"

#include "base/core/Exception.h"
#include "base/messages/TQGuiInterface.h"

namespace Morvane::Kelto {

using namespace JuceMorvaneLib;
using namespace JuceMorvaneLib::DeclarativeUI;

SliderAttributes SliderStyle::ToAttributes() const
{
    SliderAttributes attributes;
    attributes.style = style;
    if (!imagePath.empty())
        attributes.image = MorvaneImageManager::GetInstance()->GetImageByPath(imagePath, "");
    attributes.frameCount = frameCount;
    attributes.mapping = MappingTools::Mapping(0.0f, 1.0f, "linear");
    return attributes;
}

SliderAutomatableAndMIDIAssinable::SliderAutomatableAndMIDIAssinable(const std::string& name,
                                                                     const SliderAttributes& attributes,
                                                                     IParameterControllerGenerator* generator,
                                                                     ParamId mainParameterId, ParamId secondParameterId,
                                                                     TQGuiInterface* gui)
    : Slider(name, attributes, generator, mainParameterId), m_gui(gui)
{
    SetParameterIds({ mainParameterId, secondParameterId });
}

SliderAutomatableAndMIDIAssinable::SliderAutomatableAndMIDIAssinable(const std::string& name, const SliderStyle& style,
                                                                     IParameterControllerGenerator* generator,
                                                                     ParamId mainParameterId, ParamId secondParameterId,
                                                                     TQGuiInterface* gui)
    : SliderAutomatableAndMIDIAssinable(name, style.ToAttributes(), generator, mainParameterId, secondParameterId, gui)
{
}

std::unique_ptr<SmartComponent> SliderAutomatableAndMIDIAssinable::Create(XmlNode* node, const std::string& title,
                                                                          const UIBuildContext& context,
                                                                          IParameterControllerGenerator* generator,
                                                                          const ParametersAttributes& binding,
                                                                          TQGuiInterface* gui)
{
    // The slider stands for a parameter and its motion lane: with one of them it would edit
    // whatever the missing index held.
    if (binding.ids.size() < 2)
        throw CException("keltoslider " + title + " needs 2 parameters, " + std::to_string(binding.ids.size()) +
                             " given",
                         __FILE__, __LINE__);
    const SliderAttributes attributes = GetSliderAttribute(node, context);
    return std::make_unique<SliderAutomatableAndMIDIAssinable>(title, attributes, generator, binding.ids[0],
                                                               binding.ids[1], gui);
}

void SliderAutomatableAndMIDIAssinable::UpdateFromParameter(ParamId parameterId)
{
    const int index = GetIndexOfParamId(parameterId);
    // With index 0 current, a change of the second id gives index 1 and switches. While
    // m_switching is set, a nested call from inside SetCurrentIndex skips this block, so the two
    // ids can't flip the index back and forth.
    if (index >= 0 && index != GetCurrentIndex() && !m_switching)
    {
        // Clears the flag from a destructor, so an exception out of SetCurrentIndex can't leave
        // m_switching set and block later switches. The assignment in the initialiser yields the
        // member itself, which the reference then binds to.
        struct ClearOnExit
        {
            bool& flag;
            ~ClearOnExit() { flag = false; }
        } clear { m_switching = true };
        SetCurrentIndex(index);
    }
    // Runs after any switch, so the base class updates with the new index already current.
    Slider::UpdateFromParameter(parameterId);
}

void SliderAutomatableAndMIDIAssinable::mouseDown(const juce::MouseEvent& event)
{
    // Learning targets the id at index 0, whichever of the two is current.
    if (m_learn.Press(event.mods.isCtrlDown(), m_gui, ParamId{GetParamIdAtIndex(0)}, *this))
        return;
    Slider::mouseDown(event);
}

void SliderAutomatableAndMIDIAssinable::mouseDrag(const juce::MouseEvent& event)
{
    if (!m_learn.IsOn())
        Slider::mouseDrag(event);
}

void SliderAutomatableAndMIDIAssinable::mouseUp(const juce::MouseEvent& event)
{
    // Release reports the learn state and clears it in one step. The base class saw no mouseDown
    // for a learn gesture, so it must not get the mouseUp either.
    if (!m_learn.Release())
        Slider::mouseUp(event);
}

} // namespace Morvane::Kelto
