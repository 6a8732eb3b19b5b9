#pragma once

// A parameter controller generator for UI tests, standing in for the editor's: it keeps the
// parameters (value, name, value texts, default, range, flags, mapping), makes controllers
// that read and write them, writes down every call made on a controller, and, on every
// write, calls UpdateFromParameter on every view bound to that parameter, as the editor's
// parameter messages do.

#include "ui/skin/IParameterController.h"
#include "ui/skin/IViewControlled.h"
#include "ui/skin/SmartComponent.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Morvane::Testing {

struct RecordedParameter
{
    std::string name;
    float value = 0.0f;
    float defaultValue = 0.0f;
    // Item texts of a discrete parameter: the value text is the item of the value.
    std::vector<std::string> texts;
    // When not empty, the value text whatever the value (else the value with two decimals).
    std::string valueText;
    std::pair<double, double> range { 0.0, 1.0 };
    bool resetable = true;
    bool midiAssignable = false;
    MappingTools::Mapping mapping;
    // The data message (GetData, SetData).
    std::string data;
    // The controller takes a right-button press for itself (OnMouseDown answers true).
    bool takesRightPress = false;
    // What GetStatusText answers.
    std::string statusText;
};

class RecordingControllerGenerator : public JuceMorvaneLib::DeclarativeUI::IParameterControllerGenerator
{
public:
    using IParameterController = JuceMorvaneLib::IParameterController;
    using IViewControlled = JuceMorvaneLib::DeclarativeUI::IViewControlled;
    using SmartComponent = JuceMorvaneLib::DeclarativeUI::SmartComponent;

    RecordingControllerGenerator();
    ~RecordingControllerGenerator() override;

    // The parameter of the id, made with the name "Param <id>" when first asked for.
    RecordedParameter& Parameter(int id);
    RecordedParameter& Define(int id, const std::string& name, float value = 0.0f, float defaultValue = 0.0f);

    // A write from outside the views (the host, the engine): the value, then the notices.
    void Write(int id, float value);
    // The same for the parameter's data message.
    void WriteData(int id, const std::string& bytes);
    float Value(int id) { return Parameter(id).value; }

    // Curve blocks: the data block as 32-bit floats, set without notice and read back as the
    // views left it (they write into it in place).
    void SetFloats(int id, const std::vector<float>& values);
    std::vector<float> Floats(int id);

    // Whether a controller's own write tells the bound views before SetValue returns, as the
    // editor's controllers do (on unless turned off); writes through Write always tell them.
    void SetSynchronousEcho(bool on);

    // Controllers of the id still alive.
    int LiveControllers(int id) const;

    // Every call on a controller, in order, as "SetValue(7, 0.5, true)", "BeginEdit(7)",
    // "OnMouseDown(7, false)", "SetRange(7, 0, 2, true)", "SetData(7, 4 bytes, false)" and
    // "Create(7)" for each controller made.
    const std::vector<std::string>& Calls() const;
    void ClearCalls();

    // The build context's name-to-id function: a defined parameter's name gives its id,
    // anything else ParamId().
    JuceMorvaneLib::ParamId IdOfName(const std::string& name) const;

    std::unique_ptr<IParameterController> CreateParameterController(JuceMorvaneLib::ParamId parameterId,
                                                                    SmartComponent* owner,
                                                                    IViewControlled* view) override;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

// A widget bound to parameters that writes down the ids of its updates.
class RecordingView : public JuceMorvaneLib::DeclarativeUI::SmartComponent,
                      public JuceMorvaneLib::DeclarativeUI::IViewControlled
{
public:
    RecordingView(const std::string& name, JuceMorvaneLib::DeclarativeUI::IParameterControllerGenerator* generator,
                  const std::vector<int>& ids)
        : SmartComponent(name), IViewControlled(generator, AsParamIds(ids), this)
    {
    }

    static std::vector<JuceMorvaneLib::ParamId> AsParamIds(const std::vector<int>& ids)
    {
        return { ids.begin(), ids.end() };
    }

    void UpdateFromParameter(JuceMorvaneLib::ParamId parameterId) override { updates.push_back(parameterId); }

    std::vector<int> updates;
};

} // namespace Morvane::Testing
