/*
 * Hands out parameter controllers that keep no values of their own: they read and write entries in
 * one State object, which the generator shares with them. Controller calls that change or edit
 * something are logged there as text, in order, and a write then goes through Tell to the views
 * bound to the same id. Writes made through the generator reach the views by the same path but
 * leave no log entry, so the log shows only what the controllers were asked to do.
 */
#include "ui/testing/RecordingControllers.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstring>
#include <sstream>

namespace Morvane::Testing {

using JuceMorvaneLib::IMidiAssignmentManager;
using JuceMorvaneLib::IParameterController;
using JuceMorvaneLib::ParameterDataBlock;
using JuceMorvaneLib::DeclarativeUI::IViewControlled;
using JuceMorvaneLib::DeclarativeUI::SmartComponent;

namespace {

// Declared early because State holds pointers to controllers, while the controllers' inline
// methods need State complete. Tell calls into the controllers, so its body comes after the class.
class RecordingController;

} // namespace

// Shared by the generator and its controllers, so either may go first.
struct RecordingControllerGenerator::State
{
    // A std::map keeps references to its entries valid while others are added, which the
    // references returned by Parameter and Define depend on.
    std::map<int, RecordedParameter> parameters;
    std::vector<std::string> calls;
    // Not owned. Controllers add themselves on construction and leave on destruction, so the order
    // is that of creation.
    std::vector<RecordingController*> live;
    // When false, SetValue on a controller still stores the value but no view is told. Write,
    // WriteData and SetData do not consult it.
    bool echo = true;

    // Creates the entry on first access, even when the access is a read. Id 7 starts out named
    // "Param 7".
    RecordedParameter& Parameter(int id)
    {
        auto found = parameters.find(id);
        if (found == parameters.end())
        {
            found = parameters.emplace(id, RecordedParameter {}).first;
            found->second.name = "Param " + std::to_string(id);
        }
        return found->second;
    }

    // Joins the pieces into one log line. Flags print as true or false and numbers in the stream's
    // default format, so 0.5 stays "0.5", 1.0 becomes "1" and 0.123456789 becomes "0.123457";
    // expected strings must match that.
    template <class... Pieces>
    void Record(const Pieces&... pieces)
    {
        std::ostringstream call;
        call << std::boolalpha;
        (call << ... << pieces);
        calls.push_back(call.str());
    }

    void Write(int id, double value);
    // The views bound to the id hear of a change.
    void Tell(int id);
};

namespace {

class RecordingController : public IParameterController
{
public:
    RecordingController(std::shared_ptr<RecordingControllerGenerator::State> state, int id, IViewControlled* view)
        : m_state(std::move(state)), m_id(id), m_view(view)
    {
        m_state->live.push_back(this);
    }

    // Leaving the live list here is what lets Tell detect a controller that was deleted during its
    // loop.
    ~RecordingController() override { std::erase(m_state->live, this); }

    int Id() const { return m_id; }
    IViewControlled* View() const { return m_view; }

    float GetValue() override { return Parameter().value; }
    std::pair<double, double> GetRange() override { return Parameter().range; }
    bool IsValid() override { return true; }
    bool IsDiscrete() override { return !Parameter().texts.empty(); }
    int GetNbTexts() override { return static_cast<int>(Parameter().texts.size()); }
    bool IsResetable() override { return Parameter().resetable; }
    float GetDefaultValue() override { return Parameter().defaultValue; }
    std::string GetName() override { return Parameter().name; }
    std::string GetValueText() override
    {
        const RecordedParameter& parameter = Parameter();
        // An explicit text wins, then the entry of the text list that the value falls on, then the
        // number itself.
        if (!parameter.valueText.empty())
            return parameter.valueText;
        if (!parameter.texts.empty())
        {
            const int count = static_cast<int>(parameter.texts.size());
            // Splits 0..1 into equal steps. With 4 texts, 0.5 gives item 2; 1.0 gives 4, which the
            // clamp brings back to 3, the last one. The list is not empty here, so the upper bound
            // is at least 0.
            const int item = std::clamp(static_cast<int>(float(count) * parameter.value), 0, count - 1);
            return parameter.texts[static_cast<std::size_t>(item)];
        }
        // Two decimals: 0.5 reads "0.50".
        return juce::String(parameter.value, 2).toStdString();
    }
    std::vector<std::string> GetTextArray() override { return Parameter().texts; }
    MappingTools::Mapping GetMapping() override { return Parameter().mapping; }
    bool IsMidiAssignable(IMidiAssignmentManager*, SmartComponent*, IParameterController*) override
    {
        return Parameter().midiAssignable;
    }
    // The notify flag is only logged; whether views hear of the change depends on the echo
    // setting. With echo on, the views of all live controllers of this id are told before the call
    // returns, the caller's own view included.
    void SetValue(double value, bool notify) override
    {
        m_state->Record("SetValue(", m_id, ", ", value, ", ", notify, ")");
        if (m_state->echo)
            m_state->Write(m_id, value);
        else
            Parameter().value = static_cast<float>(value);
    }
    void SetRange(std::pair<double, double> range, bool notify) override
    {
        m_state->Record("SetRange(", m_id, ", ", range.first, ", ", range.second, ", ", notify, ")");
        Parameter().range = range;
    }
    void BeginEdit() override { m_state->Record("BeginEdit(", m_id, ")"); }
    void EndEdit() override { m_state->Record("EndEdit(", m_id, ")"); }
    // Reports the press as taken only for a right press on a parameter that has takesRightPress
    // set; a left press is logged and gives false.
    bool OnMouseDown(bool rightButton) override
    {
        m_state->Record("OnMouseDown(", m_id, ", ", rightButton, ")");
        return rightButton && Parameter().takesRightPress;
    }
    std::string GetStatusText() override { return Parameter().statusText; }
    // With no stored bytes the result is a default block, not one pointing at an empty string.
    ParameterDataBlock GetData() override
    {
        std::string& data = Parameter().data;
        return data.empty() ? ParameterDataBlock {} : ParameterDataBlock { data.data(), data.size() };
    }
    // Here notify does decide whether the views are told, unlike in SetValue. The bytes are stored
    // first, so a view that reads back sees the new data.
    void SetData(const void* data, std::size_t bytes, bool notify) override
    {
        m_state->Record("SetData(", m_id, ", ", bytes, " bytes, ", notify, ")");
        Parameter().data.assign(static_cast<const char*>(data), bytes);
        if (notify)
            m_state->Tell(m_id);
    }

private:
    RecordedParameter& Parameter() { return m_state->Parameter(m_id); }

    std::shared_ptr<RecordingControllerGenerator::State> m_state;
    int m_id;
    IViewControlled* m_view;
};

} // namespace

void RecordingControllerGenerator::State::Write(int id, double value)
{
    Parameter(id).value = static_cast<float>(value);
    Tell(id);
}

void RecordingControllerGenerator::State::Tell(int id)
{
    // A view may rebind (and so delete controllers) while it is told: each one is checked
    // against the live list before its view hears of the change.
    const std::vector<RecordingController*> snapshot = live;
    // The loop runs over a copy because live can change under it. The search compares addresses
    // only and must stay first in the condition: Id and View may be called only on a controller
    // still in the list. Controllers created during the loop are not in the copy and are not told.
    for (RecordingController* controller : snapshot)
        if (std::find(live.begin(), live.end(), controller) != live.end() && controller->Id() == id &&
            controller->View() != nullptr)
            controller->View()->UpdateFromParameter(JuceMorvaneLib::ParamId{id});
}

RecordingControllerGenerator::RecordingControllerGenerator() : m_state(std::make_shared<State>()) {}

RecordingControllerGenerator::~RecordingControllerGenerator() = default;

RecordedParameter& RecordingControllerGenerator::Parameter(int id)
{
    return m_state->Parameter(id);
}

// Sets these three fields and leaves the others as they were. No view is told; the returned
// reference allows further fields to be set.
RecordedParameter& RecordingControllerGenerator::Define(int id, const std::string& name, float value,
                                                        float defaultValue)
{
    RecordedParameter& parameter = m_state->Parameter(id);
    parameter.name = name;
    parameter.value = value;
    parameter.defaultValue = defaultValue;
    return parameter;
}

// Tells the views whatever the echo setting, as a change coming from outside the widgets would.
void RecordingControllerGenerator::Write(int id, float value)
{
    m_state->Write(id, value);
}

void RecordingControllerGenerator::WriteData(int id, const std::string& bytes)
{
    Parameter(id).data = bytes;
    m_state->Tell(id);
}

// Stores the floats as raw bytes in the machine's own layout, so 3 values take 12 bytes with
// 4-byte floats. Views are not told, unlike in WriteData.
void RecordingControllerGenerator::SetFloats(int id, const std::vector<float>& values)
{
    std::string& data = Parameter(id).data;
    data.assign(values.size() * sizeof(float), '\0');
    if (!values.empty())
        std::memcpy(data.data(), values.data(), data.size());
}

// The reverse of SetFloats. Bytes that do not fill a whole float are dropped: 10 bytes give 2
// values. Copying avoids reading floats through a char buffer.
std::vector<float> RecordingControllerGenerator::Floats(int id)
{
    const std::string& data = Parameter(id).data;
    std::vector<float> values(data.size() / sizeof(float));
    if (!values.empty())
        std::memcpy(values.data(), data.data(), values.size() * sizeof(float));
    return values;
}

void RecordingControllerGenerator::SetSynchronousEcho(bool on)
{
    m_state->echo = on;
}

// Counts controllers that exist now, not those ever created, so a view that has let go of its
// controller no longer adds to it.
int RecordingControllerGenerator::LiveControllers(int id) const
{
    return static_cast<int>(std::count_if(m_state->live.begin(), m_state->live.end(),
                                          [id](const RecordingController* controller) { return controller->Id() == id; }));
}

// Returns the log itself, not a copy: later calls appear in it and ClearCalls empties it.
const std::vector<std::string>& RecordingControllerGenerator::Calls() const
{
    return m_state->calls;
}

void RecordingControllerGenerator::ClearCalls()
{
    m_state->calls.clear();
}

JuceMorvaneLib::ParamId RecordingControllerGenerator::IdOfName(const std::string& name) const
{
    // Goes through the ids in ascending order, so the lowest id wins when names repeat. Only
    // parameters that were already accessed have an entry to be found.
    for (const auto& [id, parameter] : m_state->parameters)
        if (parameter.name == name)
            return JuceMorvaneLib::ParamId{id};
    return JuceMorvaneLib::ParamId();
}

std::unique_ptr<IParameterController>
RecordingControllerGenerator::CreateParameterController(JuceMorvaneLib::ParamId parameterId, SmartComponent*,
                                                        IViewControlled* view)
{
    // Logs the creation but makes no parameter entry; that appears when the controller or a caller
    // first accesses the id.
    m_state->Record("Create(", parameterId, ")");
    return std::make_unique<RecordingController>(m_state, parameterId, view);
}

} // namespace Morvane::Testing
