#include "editor/shell/services/EditorServices.h"

#include "base/messages/TQGuiInterface.h"

namespace Morvane::Kelto {

EditorServices& ServicesOf(TQGuiInterface& gui)
{
    // The views hold the GUI interface; the editor that implements it implements these too.
    if (auto* services = dynamic_cast<EditorServices*>(&gui))
        return *services;
    static EditorServices none;
    return none;
}

} // namespace Morvane::Kelto
