#pragma once

// The product's skin builder: the UI library's builder with the product's parameter
// controllers (KeltoParameterController over the editor's GUI interface), parameter names
// (the product's name table; an unknown name may still be a decimal id), the product widgets
// "keltoslider", "keltobutton" and "vocalfilterxy", and the product look-and-feel for the
// skin's "lookandfeel" node. It never writes "uistate.xml". Its MIDI-learn manager is the
// process's DummyMidiAssignmentManager: the product learns through its own CC bubble. One per
// view build (and one the editor keeps); message thread only.

#include "editor/shell/builder/KeltoParameterController.h"

#include "ui/skin/UIBuilder.h"

#include <memory>
#include <string>

namespace Morvane::Kelto {

class KeltoUIBuilder : public JuceMorvaneLib::DeclarativeUI::UIBuilder
{
public:
    using SmartComponent = JuceMorvaneLib::DeclarativeUI::SmartComponent;
    using XmlNode = JuceMorvaneLib::DeclarativeUI::XmlNode;

    // The preset manager is the GUI interface's. Parameter and text tooltip managers are made
    // here; a skin's "sharedcomponents" section replaces them as it does for every builder.
    KeltoUIBuilder(TQGuiInterface& gui, SmartComponent* root);
    ~KeltoUIBuilder() override;

    // A KeltoParameterController of the id with the editor's description of it
    // (ControllerDescription: the parameter files', a default one for an id without). The owner
    // is not used.
    std::unique_ptr<JuceMorvaneLib::IParameterController>
    CreateParameterController(ParamId parameterId, SmartComponent* owner,
                              JuceMorvaneLib::DeclarativeUI::IViewControlled* view) override;
    // The product widgets by element name (exact, case-sensitive); null for any other name,
    // which the library then reports as a node that does not exist.
    std::unique_ptr<SmartComponent> CreateComponent(XmlNode* node, const std::string& title) override;
    // The id of a product parameter name; ParamId() for a name the table lacks.
    ParamId GetParameterIdFromString(const std::string& title, const std::string& name, bool& internal) override;
    // The skin's "lookandfeel" node applied to the product look-and-feel (the library's while
    // the product's is not made).
    bool BuildLookAndFeelNode(const XmlNode* node) override;

    TQGuiInterface& GetGui() const { return m_gui; }

private:
    TQGuiInterface& m_gui;
    KeltoParameterControllerGenerator m_controllers;
};

} // namespace Morvane::Kelto
