#pragma once

// The product's parameter controller: how every skin widget of the editor sees and edits one
// plug-in parameter. It answers from the parameter's description (name, items, default,
// mapping) and from the GUI interface (value, the processor's name and value text), writes
// through the GUI interface with the controllers' flags (echo at once, to the engine), and
// passes every change of its id on to its view while it lives. Message thread only.

#include "base/messages/TQGuiInterface.h"
#include "events/TQParameterMessenger.h"
#include "model/ParameterDescription.h"
#include "ui/skin/IParameterController.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Morvane::Kelto {

// The description the editor's controllers use for an id: the parameter files' (a default
// one, 0.5 and linear 0 to 1 without name or items, for an id they do not define), with the
// display's item names where the files list none.
ParameterDescription ControllerDescription(int id);

class KeltoParameterController : public JuceMorvaneLib::IParameterController, public TQParameterListener
{
public:
    using IViewControlled = JuceMorvaneLib::DeclarativeUI::IViewControlled;

    // Registers with the GUI interface for the id until destruction; the description is copied.
    KeltoParameterController(TQGuiInterface& gui, int id, IViewControlled* view, const ParameterDescription& description);
    ~KeltoParameterController() override;

    KeltoParameterController(const KeltoParameterController&) = delete;
    KeltoParameterController& operator=(const KeltoParameterController&) = delete;

    ParamId GetId() const { return m_id; }

    float GetValue() override;
    std::pair<double, double> GetRange() override { return { 0.0, 0.0 }; }
    bool IsValid() override { return true; }
    bool IsDiscrete() override { return m_description.list; }
    int GetNbTexts() override { return m_description.itemTexts.size(); }
    bool IsResetable() override { return m_description.resetable; }
    float GetDefaultValue() override { return m_description.defaultValue; }
    // The description's name, else the processor's.
    std::string GetName() override;
    // Always the processor's text of the current value.
    std::string GetValueText() override;
    std::vector<std::string> GetTextArray() override;
    MappingTools::Mapping GetMapping() override { return m_description.mapping; }
    // MIDI learn of the editor's widgets goes through the GUI interface's learn pop-up, not
    // the library's assignment table.
    bool IsMidiAssignable(JuceMorvaneLib::IMidiAssignmentManager*, JuceMorvaneLib::DeclarativeUI::SmartComponent*,
                          IParameterController*) override
    {
        return false;
    }
    // One write with the controllers' flags (31): every listener of the id, this controller's
    // view included, hears of it before the call returns.
    void SetValue(double value, bool notify) override;
    void SetRange(std::pair<double, double>, bool) override {}

    void ParameterChanged(ParamId id, float value) override;

private:
    TQGuiInterface& m_gui;
    ParamId m_id;
    IViewControlled* m_view;
    ParameterDescription m_description;
};

// Makes KeltoParameterControllers over one GUI interface, each with the description its source
// gives for the id (ControllerDescription unless another source is given).
class KeltoParameterControllerGenerator : public JuceMorvaneLib::DeclarativeUI::IParameterControllerGenerator
{
public:
    using DescriptionSource = std::function<ParameterDescription(int id)>;

    explicit KeltoParameterControllerGenerator(TQGuiInterface& gui, DescriptionSource source = {});

    std::unique_ptr<JuceMorvaneLib::IParameterController>
    CreateParameterController(int parameterId, JuceMorvaneLib::DeclarativeUI::SmartComponent* owner,
                              JuceMorvaneLib::DeclarativeUI::IViewControlled* view) override;

private:
    TQGuiInterface& m_gui;
    DescriptionSource m_source;
};

} // namespace Morvane::Kelto
