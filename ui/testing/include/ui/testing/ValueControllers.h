#pragma once

// Parameter controllers that only hold values, for allocation watches and benchmarks: reads
// and writes allocate nothing, and every write tells the view bound to the controller, as
// the editor's parameter messages do. Continuous parameters 0..1 with a linear mapping.

#include "ui/skin/IParameterController.h"
#include "ui/skin/IViewControlled.h"

#include <map>
#include <memory>

namespace Morvane::Testing {

class ValueControllerGenerator : public JuceMorvaneLib::DeclarativeUI::IParameterControllerGenerator
{
public:
    struct Parameter
    {
        float value = 0.0f;
        float defaultValue = 0.0f;
    };

    // The parameter of the id (made at 0 when first asked for); its address stays.
    Parameter& At(int id) { return m_parameters[id]; }

    std::unique_ptr<JuceMorvaneLib::IParameterController>
    CreateParameterController(JuceMorvaneLib::ParamId parameterId, JuceMorvaneLib::DeclarativeUI::SmartComponent* owner,
                              JuceMorvaneLib::DeclarativeUI::IViewControlled* view) override;

private:
    std::map<int, Parameter> m_parameters;
};

} // namespace Morvane::Testing
