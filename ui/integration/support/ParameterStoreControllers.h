#pragma once

// Parameter controllers over the model's parameter store, as the editor's will be: a view reads
// the stored value and name, and its writes go into the store and on to every view bound to
// that parameter (the notice the editor's parameter messages give). Given parameter
// definitions (the product's file, ProductParameterDefinitions), a described parameter answers
// as the editor's controllers do: its display name, value texts, default, reset flag and
// mapping; an undescribed one keeps the plain answers (no texts, default 0).

#include "ui/skin/IParameterController.h"
#include "ui/skin/IViewControlled.h"

#include "model/ParameterDescription.h"

#include <map>
#include <memory>

namespace Morvane::Kelto {
class ZRKParameterHandler;
}

namespace Morvane::Testing {

class ParameterStoreControllers : public JuceMorvaneLib::DeclarativeUI::IParameterControllerGenerator
{
public:
    using Definitions = std::map<int, ParameterDescription>;

    explicit ParameterStoreControllers(Kelto::ZRKParameterHandler& handler) : m_handler(handler) {}

    // The definitions the controllers answer from; a definition may be added or replaced.
    void SetDefinitions(Definitions definitions) { m_definitions = std::move(definitions); }
    void Define(int parameterId, ParameterDescription description) { m_definitions[parameterId] = std::move(description); }
    const ParameterDescription* FindDefinition(int parameterId) const;
    // Whether the controllers offer their parameters to MIDI learn (the editor's answer).
    void SetMidiAssignable(bool assignable) { m_midiAssignable = assignable; }

    std::unique_ptr<JuceMorvaneLib::IParameterController>
    CreateParameterController(JuceMorvaneLib::ParamId parameterId, JuceMorvaneLib::DeclarativeUI::SmartComponent* owner,
                              JuceMorvaneLib::DeclarativeUI::IViewControlled* view) override;

    // A write from outside the views: stored, then every bound view told.
    void Write(int parameterId, float value);

    Kelto::ZRKParameterHandler& Handler() { return m_handler; }

private:
    friend class StoreController;
    void Notify(int parameterId);

    Kelto::ZRKParameterHandler& m_handler;
    Definitions m_definitions;
    bool m_midiAssignable = false;
    std::multimap<int, JuceMorvaneLib::DeclarativeUI::IViewControlled*> m_views;
};

// The product's parameter definitions, read from the source tree's "KeltoParameters.xml" as the
// plug-in reads its copy.
ParameterStoreControllers::Definitions ProductParameterDefinitions();

} // namespace Morvane::Testing
