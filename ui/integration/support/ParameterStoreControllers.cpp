#include "ParameterStoreControllers.h"

#include "model/ZRKParameterHandler.h"

#include <cstdio>
#include <vector>

namespace Morvane::Testing {

using JuceMorvaneLib::DeclarativeUI::IViewControlled;

class StoreController : public JuceMorvaneLib::IParameterController
{
public:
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
        auto [first, last] = m_owner.m_views.equal_range(m_id);
        for (; first != last; ++first)
            if (first->second == m_view)
            {
                m_owner.m_views.erase(first);
                break;
            }
    }
    StoreController(const StoreController&) = delete;
    StoreController& operator=(const StoreController&) = delete;

    float GetValue() override { return m_owner.m_handler.GetParameter(m_id); }
    std::pair<double, double> GetRange() override { return { 0.0, 1.0 }; }
    bool IsValid() override { return true; }
    bool IsDiscrete() override { return false; }
    int GetNbTexts() override { return 0; }
    bool IsResetable() override { return true; }
    float GetDefaultValue() override { return 0.0f; }
    std::string GetName() override { return m_owner.m_handler.GetParameterName(m_id).toStdString(); }
    std::string GetValueText() override
    {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", static_cast<double>(GetValue()));
        return text;
    }
    std::vector<std::string> GetTextArray() override { return {}; }
    MappingTools::Mapping GetMapping() override { return {}; }
    bool IsMidiAssignable(JuceMorvaneLib::IMidiAssignmentManager*, JuceMorvaneLib::DeclarativeUI::SmartComponent*,
                          IParameterController*) override
    {
        return false;
    }
    void SetValue(double value, bool notify) override
    {
        m_owner.m_handler.SetParameter(m_id, static_cast<float>(value));
        if (notify)
            m_owner.Notify(m_id);
    }
    void SetRange(std::pair<double, double>, bool) override {}

private:
    ParameterStoreControllers& m_owner;
    int m_id;
    IViewControlled* m_view;
};

std::unique_ptr<JuceMorvaneLib::IParameterController>
ParameterStoreControllers::CreateParameterController(int parameterId, JuceMorvaneLib::DeclarativeUI::SmartComponent*,
                                                     IViewControlled* view)
{
    return std::make_unique<StoreController>(*this, parameterId, view);
}

void ParameterStoreControllers::Write(int parameterId, float value)
{
    m_handler.SetParameter(parameterId, value);
    Notify(parameterId);
}

void ParameterStoreControllers::Notify(int parameterId)
{
    // A snapshot: a view told may rebind and so change the table.
    std::vector<IViewControlled*> views;
    auto [first, last] = m_views.equal_range(parameterId);
    for (; first != last; ++first)
        views.push_back(first->second);
    for (IViewControlled* view : views)
        view->UpdateFromParameter(parameterId);
}

} // namespace Morvane::Testing
