#pragma once

// Parameter controllers over the model's parameter store, as the editor's will be: a view reads
// the stored value and name, and its writes go into the store and on to every view bound to
// that parameter (the notice the editor's parameter messages give).

#include "ui/skin/IParameterController.h"
#include "ui/skin/IViewControlled.h"

#include <map>
#include <memory>

namespace Morvane::Kelto {
class ZRKParameterHandler;
}

namespace Morvane::Testing {

class ParameterStoreControllers : public JuceMorvaneLib::DeclarativeUI::IParameterControllerGenerator
{
public:
    explicit ParameterStoreControllers(Kelto::ZRKParameterHandler& handler) : m_handler(handler) {}

    std::unique_ptr<JuceMorvaneLib::IParameterController>
    CreateParameterController(int parameterId, JuceMorvaneLib::DeclarativeUI::SmartComponent* owner,
                              JuceMorvaneLib::DeclarativeUI::IViewControlled* view) override;

    // A write from outside the views: stored, then every bound view told.
    void Write(int parameterId, float value);

    Kelto::ZRKParameterHandler& Handler() { return m_handler; }

private:
    friend class StoreController;
    void Notify(int parameterId);

    Kelto::ZRKParameterHandler& m_handler;
    std::multimap<int, JuceMorvaneLib::DeclarativeUI::IViewControlled*> m_views;
};

} // namespace Morvane::Testing
