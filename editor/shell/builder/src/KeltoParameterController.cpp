/*
 * Connects skin widgets to plug-in parameters. The generator fetches the description of an id and
 * hands it to a new controller, which copies it and registers as a listener. Value and text reads
 * go to the GUI interface, edits are written through it, and changes come back through
 * ParameterChanged to the view.
 */
#include "editor/shell/builder/KeltoParameterController.h"

#include "events/display/DisplayItemTexts.h"
#include "model/KeltoParameterLoader.h"
#include "ui/skin/IViewControlled.h"

namespace Morvane::Kelto {

ParameterDescription ControllerDescription(ParamId id)
{
    ParameterDescription description = KeltoParameterLoader::GetInstance()->GetParameterDescription(id);
    if (description.itemTexts.isEmpty())
    {
        const std::vector<std::string> items = DisplayItemTexts(id);
        for (const std::string& item : items)
            description.itemTexts.add(juce::String::fromUTF8(item.c_str()));
        // Borrowed display names must also set the list flag: IsDiscrete answers from the flag and
        // GetNbTexts from the texts, so the two would disagree otherwise.
        if (!items.empty())
            description.list = true;
    }
    return description;
}

KeltoParameterController::KeltoParameterController(TQGuiInterface& gui, ParamId id, IViewControlled* view,
                                                   const ParameterDescription& description)
    : m_gui(gui), m_id(id), m_view(view), m_description(description)
{
    m_gui.AddParameterListener(m_id, this);
}

KeltoParameterController::~KeltoParameterController()
{
    // Undoes the constructor's registration with the same id and pointer; without it the interface
    // would be left with a listener that no longer exists.
    m_gui.RemoveParameterListener(m_id, this);
}

float KeltoParameterController::GetValue()
{
    return m_gui.GetParameterValue(m_id);
}

std::string KeltoParameterController::GetName()
{
    if (m_description.name.isNotEmpty())
        return m_description.name.toStdString();
    return m_gui.GetParameterName(m_id).toStdString();
}

std::string KeltoParameterController::GetValueText()
{
    return m_gui.GetParameterText(m_id).toStdString();
}

std::vector<std::string> KeltoParameterController::GetTextArray()
{
    std::vector<std::string> texts;
    texts.reserve(static_cast<std::size_t>(m_description.itemTexts.size()));
    for (const juce::String& text : m_description.itemTexts)
        texts.push_back(text.toStdString());
    return texts;
}

// The notify argument has no effect: each write carries kControllerEdit, whatever the caller
// passes.
void KeltoParameterController::SetValue(double value, bool /*notify*/)
{
    m_gui.SetParameterValue(m_id, static_cast<float>(value), TQGuiInterface::kControllerEdit);
}

// Hands on the id without the value, so a view that needs the number has to read it back, for
// example through GetValue. Without a view the change is ignored.
void KeltoParameterController::ParameterChanged(ParamId id, float /*value*/)
{
    if (m_view != nullptr)
        m_view->UpdateFromParameter(id);
}

// An empty source is replaced here, so CreateParameterController can call m_source unchecked;
// calling an empty std::function would throw std::bad_function_call.
KeltoParameterControllerGenerator::KeltoParameterControllerGenerator(TQGuiInterface& gui, DescriptionSource source)
    : m_gui(gui), m_source(source ? std::move(source) : DescriptionSource(&ControllerDescription))
{
}

std::unique_ptr<JuceMorvaneLib::IParameterController>
KeltoParameterControllerGenerator::CreateParameterController(ParamId parameterId,
                                                             JuceMorvaneLib::DeclarativeUI::SmartComponent* /*owner*/,
                                                             JuceMorvaneLib::DeclarativeUI::IViewControlled* view)
{
    return std::make_unique<KeltoParameterController>(m_gui, parameterId, view, m_source(parameterId));
}

} // namespace Morvane::Kelto
