/*
 * Provides minimal controllers for widgets that need just a value and a default. Each controller
 * works directly on a Parameter obtained from the generator and passes a new value on to its own
 * view. Names, texts and mappings come back empty, and the range is fixed at 0 to 1.
 */
#include "ui/testing/ValueControllers.h"

namespace Morvane::Testing {

using JuceMorvaneLib::IMidiAssignmentManager;
using JuceMorvaneLib::IParameterController;
using JuceMorvaneLib::DeclarativeUI::IViewControlled;
using JuceMorvaneLib::DeclarativeUI::SmartComponent;

namespace {

class ValueController : public IParameterController
{
public:
    // Keeps a reference to the parameter, so the parameter must stay at its address for as long as
    // the controller lives.
    ValueController(ValueControllerGenerator::Parameter& parameter, JuceMorvaneLib::ParamId id, IViewControlled* view)
        : m_parameter(parameter), m_id(id), m_view(view)
    {
    }

    float GetValue() override { return m_parameter.value; }
    std::pair<double, double> GetRange() override { return { 0.0, 1.0 }; }
    bool IsValid() override { return true; }
    bool IsDiscrete() override { return false; }
    int GetNbTexts() override { return 0; }
    bool IsResetable() override { return true; }
    float GetDefaultValue() override { return m_parameter.defaultValue; }
    std::string GetName() override { return {}; }
    std::string GetValueText() override { return {}; }
    std::vector<std::string> GetTextArray() override { return {}; }
    MappingTools::Mapping GetMapping() override { return {}; }
    bool IsMidiAssignable(IMidiAssignmentManager*, SmartComponent*, IParameterController*) override { return false; }
    // Stores before telling the view, so a view that calls GetValue in response reads the new
    // value. The notify flag is ignored, and the view is told even if the value is the same.
    // Nothing is clamped: 1.5 is stored as 1.5. Other views of the same id are not told.
    void SetValue(double value, bool) override
    {
        m_parameter.value = static_cast<float>(value);
        if (m_view != nullptr)
            m_view->UpdateFromParameter(m_id);
    }
    // Ignored, as GetRange has a constant answer.
    void SetRange(std::pair<double, double>, bool) override {}

private:
    ValueControllerGenerator::Parameter& m_parameter;
    JuceMorvaneLib::ParamId m_id;
    IViewControlled* m_view;
};

} // namespace

std::unique_ptr<IParameterController>
ValueControllerGenerator::CreateParameterController(JuceMorvaneLib::ParamId parameterId, SmartComponent*,
                                                    IViewControlled* view)
{
    return std::make_unique<ValueController>(At(parameterId), parameterId, view);
}

} // namespace Morvane::Testing
