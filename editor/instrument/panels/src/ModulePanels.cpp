#include "editor/instrument/panels/ModulePanels.h"

namespace Morvane::Kelto {

std::unique_ptr<ModulePanel> CreateModulePanel(TQGuiInterface*, PresetGraph::Node::Ptr, PresetGraph&, int)
{
    return nullptr;
}

} // namespace Morvane::Kelto
