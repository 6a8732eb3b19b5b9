#pragma once

// The parameter panel inside a module box, built from the kind's skin. (Being built.)

#include "editor/instrument/graph/PresetGraph.h"

#include "ui/skin/SmartComponent.h"

#include <memory>

namespace Morvane {
class TQGuiInterface;
}

namespace Morvane::Kelto {

class ModulePanel : public JuceMorvaneLib::DeclarativeUI::SmartComponent
{
public:
    ModulePanel() : SmartComponent("Modular_panel") {}
    // Connects the named signals of the canvas to this panel's slots of the same names.
    virtual void connectSignals(JuceMorvaneLib::DeclarativeUI::Signals*, const juce::StringArray&) {}
};

// The panel of the kind's row (null for kinds without one).
std::unique_ptr<ModulePanel> CreateModulePanel(TQGuiInterface* gui, PresetGraph::Node::Ptr node, PresetGraph& graph,
                                               int kind);

} // namespace Morvane::Kelto
