/*
 * Lets views read and write a parameter handler as they would a product's parameters, and tells
 * them of changes. Each controller enters its view in the owner's table under its parameter id and
 * takes it out again when destroyed. A write goes to the handler first, then Notify looks up the
 * views of that id and has them refresh, so they read the new value. Names, item texts, defaults
 * and mappings come from definitions looked up by id, with fallbacks for ids that have none. The
 * owner must outlive its controllers, which hold a reference to it.
 */
#include "ParameterStoreControllers.h"

#include "model/LoadParameterUtil.h"
#include "model/ParameterMaps.h"
#include "model/ZRKParameterHandler.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace Morvane::Testing {

using JuceMorvaneLib::DeclarativeUI::IViewControlled;

class StoreController : public JuceMorvaneLib::IParameterController
{
public:
    // A controller without a view still reads and writes but is never notified. The table can hold
    // several entries for one id, so many views can follow the same parameter.
    StoreController(ParameterStoreControllers& owner, int id, IViewControlled* view)
        : m_owner(owner), m_id(id), m_view(view)
    {
        if (m_view != nullptr)
            m_owner.m_views.emplace(m_id, m_view);
    }
    ~StoreController() override
    {
        if (m_view == nullptr)
            return;
        // Only one matching entry goes, because a view with two controllers on this id is entered
        // twice and the other controller still needs its entry. The loop must stop after the
        // erase, which invalidates the iterator.
        auto [first, last] = m_owner.m_views.equal_range(m_id);
        for (; first != last; ++first)
            if (first->second == m_view)
            {
                m_owner.m_views.erase(first);
                break;
            }
    }
    // A copy would remove a table entry on destruction that it had never added.
    StoreController(const StoreController&) = delete;
    StoreController& operator=(const StoreController&) = delete;

    float GetValue() override { return m_owner.m_handler.GetParameter(Morvane::Kelto::ParamId{m_id}); }
    std::pair<double, double> GetRange() override { return { 0.0, 1.0 }; }
    bool IsValid() override { return true; }
    bool IsDiscrete() override { return Definition() != nullptr && Definition()->list; }
    int GetNbTexts() override { return Definition() != nullptr ? Definition()->itemTexts.size() : 0; }
    bool IsResetable() override { return Definition() == nullptr || Definition()->resetable; }
    float GetDefaultValue() override { return Definition() != nullptr ? Definition()->defaultValue : 0.0f; }
    std::string GetName() override
    {
        // An empty name in the definition counts as no name, and the handler's own name is used.
        if (Definition() != nullptr && Definition()->name.isNotEmpty())
            return Definition()->name.toStdString();
        return m_owner.m_handler.GetParameterName(Morvane::Kelto::ParamId{m_id}).toStdString();
    }
    std::string GetValueText() override
    {
        const int count = GetNbTexts();
        if (count > 0)
        {
            const float value = std::clamp(GetValue(), 0.0f, 1.0f);
            // The range 0 to 1 is cut into equal parts: with 4 items, 0.5 gives item 2. The value
            // 1 would give 4, one past the end, and is held to 3. A count above 0 also means that
            // the definition is not null.
            return Definition()->itemTexts[std::min(static_cast<int>(static_cast<float>(count) * value), count - 1)]
                .toStdString();
        }
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", static_cast<double>(GetValue()));
        return text;
    }
    std::vector<std::string> GetTextArray() override
    {
        std::vector<std::string> texts;
        if (Definition() != nullptr)
            for (const juce::String& text : Definition()->itemTexts)
                texts.push_back(text.toStdString());
        return texts;
    }
    MappingTools::Mapping GetMapping() override
    {
        return Definition() != nullptr ? Definition()->mapping : MappingTools::Mapping {};
    }
    bool IsMidiAssignable(JuceMorvaneLib::IMidiAssignmentManager*, JuceMorvaneLib::DeclarativeUI::SmartComponent*,
                          IParameterController*) override
    {
        return m_owner.m_midiAssignable;
    }
    // Without notify the value is stored silently. With it, every view entered under the id is
    // refreshed, this controller's own included.
    void SetValue(double value, bool notify) override
    {
        m_owner.m_handler.SetParameter(Morvane::Kelto::ParamId{m_id}, static_cast<float>(value));
        if (notify)
            m_owner.Notify(m_id);
    }
    void SetRange(std::pair<double, double>, bool) override {}

private:
    const ParameterDescription* Definition() const { return m_owner.FindDefinition(m_id); }

    ParameterStoreControllers& m_owner;
    int m_id;
    IViewControlled* m_view;
};

std::unique_ptr<JuceMorvaneLib::IParameterController>
ParameterStoreControllers::CreateParameterController(JuceMorvaneLib::ParamId parameterId,
                                                     JuceMorvaneLib::DeclarativeUI::SmartComponent*,
                                                     IViewControlled* view)
{
    return std::make_unique<StoreController>(*this, parameterId, view);
}

// The pointer leads into the owner's table and is not a copy. Null is an ordinary answer for an id
// without a definition, and the controllers check for it.
const ParameterDescription* ParameterStoreControllers::FindDefinition(int parameterId) const
{
    const auto found = m_definitions.find(parameterId);
    return found != m_definitions.end() ? &found->second : nullptr;
}

ParameterStoreControllers::Definitions ProductParameterDefinitions()
{
    ParameterStoreControllers::Definitions definitions;
    std::string error;
    const std::string path = std::string(KELTO_SOURCE_DIR) + "/resources/KeltoParameters.xml";
    // Names in the XML become ids through the product's own lookup. A failed load throws, so a
    // caller cannot go on with an empty or partial table.
    if (!LoadParameterUtil::LoadXML(
            path, definitions, [](const std::string& name) { return Kelto::GetParameterIdByName(name); }, &error))
        throw std::runtime_error("The product's parameter definitions cannot be read: " + error);
    return definitions;
}

// Unlike SetValue on a controller, this always notifies.
void ParameterStoreControllers::Write(int parameterId, float value)
{
    m_handler.SetParameter(Morvane::Kelto::ParamId{parameterId}, value);
    Notify(parameterId);
}

void ParameterStoreControllers::Notify(int parameterId)
{
    // A snapshot: a view told may rebind and so change the table.
    std::vector<IViewControlled*> views;
    // A view entered twice is told twice, and one entered during the calls waits for the next
    // change.
    auto [first, last] = m_views.equal_range(parameterId);
    for (; first != last; ++first)
        views.push_back(first->second);
    for (IViewControlled* view : views)
        view->UpdateFromParameter(Kelto::ParamId{parameterId});
}

} // namespace Morvane::Testing
