/*
 * Supplies the product's parts to the library's skin building: widgets for three element names,
 * controllers for parameter ids, ids for parameter names, and the look-and-feel. Widgets are
 * created with the builder itself as their controller generator, so name lookup, controller
 * creation and tooltips meet in CreateComponent. Derived builders change the ids or controllers by
 * overriding those steps.
 */
#include "editor/shell/builder/KeltoUIBuilder.h"

#include "editor/shell/builder/DummyMidiAssignmentManager.h"
#include "editor/shell/look/ZRKLookAndFeel.h"
#include "editor/shell/widgets/ButtonMIDIAssignable.h"
#include "editor/shell/widgets/SliderAutomatableAndMIDIAssinable.h"
#include "editor/shell/widgets/VocalFilterComponentXY.h"
#include "editor/shell/services/EditorServices.h"

#include "ui/skin/ParametersAttributes.h"
#include "ui/skin/Tooltip.h"

#include "model/ParameterMaps.h"

namespace Morvane::Kelto {

using namespace JuceMorvaneLib;
using namespace JuceMorvaneLib::DeclarativeUI;

KeltoUIBuilder::KeltoUIBuilder(TQGuiInterface& gui, SmartComponent* root)
    : UIBuilder(ServicesOf(gui).GetPresetManager(), DummyMidiAssignmentManager::GetInstance(), root), m_gui(gui),
      m_controllers(gui)
{
    // The product keeps no record of its built trees.
    SetWriteUIState(false);
    // The context holds a plain pointer to the manager the builder owns. It is cleared before the
    // assignment below destroys any previous manager, and set again once the new one exists, so it
    // never points at a deleted object.
    m_context.paramTooltipManager = nullptr;
    m_paramTooltipManager = std::make_unique<ParamTooltipManager>(std::make_unique<ParamTooltip>());
    m_context.paramTooltipManager = m_paramTooltipManager.get();
    m_textTooltipManager = std::make_unique<TextTooltipManager>(std::make_unique<Tooltip>());
}

KeltoUIBuilder::~KeltoUIBuilder() = default;

std::unique_ptr<IParameterController> KeltoUIBuilder::CreateParameterController(ParamId parameterId,
                                                                                SmartComponent* owner,
                                                                                IViewControlled* view)
{
    return m_controllers.CreateParameterController(parameterId, owner, view);
}

std::unique_ptr<SmartComponent> KeltoUIBuilder::CreateComponent(XmlNode* node, const std::string& title)
{
    const std::string name = node->name();
    // This widget gets just its title and the GUI interface, so it returns before a binding is
    // read and is not added to the tooltip manager here.
    if (name == "vocalfilterxy")
        return std::make_unique<VocalFilterComponentXY>(title, &m_gui);
    using Factory = std::unique_ptr<SmartComponent> (*)(XmlNode*, const std::string&, const UIBuildContext&,
                                                        IParameterControllerGenerator*, const ParametersAttributes&,
                                                        TQGuiInterface*);
    // Both Create functions share one signature, so the element name merely picks a pointer, and
    // reading the binding, creating the widget and adding its tooltip stay common code.
    Factory factory = nullptr;
    if (name == "keltoslider")
        factory = &SliderAutomatableAndMIDIAssinable::Create;
    else if (name == "keltobutton")
        factory = &ButtonMIDIAssignable::Create;
    else
        return nullptr;
    const ParametersAttributes binding = ReadMultiParametersAttributes(node, title, m_context);
    // Passing this rather than m_controllers matters: a derived builder's
    // CreateParameterController, such as FxUIBuilder's with the effect's own descriptions, then
    // serves the widget.
    std::unique_ptr<SmartComponent> widget = factory(node, title, m_context, this, binding, &m_gui);
    // A tooltip needs a widget that is also an IViewControlled; the cast gives null for other
    // widgets and for a null widget, and both are skipped.
    if (m_paramTooltipManager != nullptr && binding.paramTooltip)
        if (auto* view = dynamic_cast<IViewControlled*>(widget.get()))
            m_paramTooltipManager->AddComponent(widget.get(), view);
    return widget;
}

ParamId KeltoUIBuilder::GetParameterIdFromString(const std::string&, const std::string& name, bool&)
{
    return ParamId{GetParameterIdByName(name)};
}

bool KeltoUIBuilder::BuildLookAndFeelNode(const XmlNode* node)
{
    // Before the first plug-in instance made the product's look (tools, tests) the library's
    // takes the node.
    if (ZRKLookAndFeel* look = GetZRKLookAndFeel())
        return look->InitFromXML(node);
    return UIBuilder::BuildLookAndFeelNode(node);
}

} // namespace Morvane::Kelto
