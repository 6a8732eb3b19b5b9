#pragma once

// How a view's parameter write (the GUI interface's flag word) reaches the UI event manager:
// always stored and displayed; bit 1 sends the engine command, whose two option bits ask the
// engine to report the change to the host and to record it as motion and as one undo entry.
// The product editor and the tests that stand in for it write through this one mapping.

#include "base/messages/TQGuiInterface.h"
#include "model/UIEventManagerInterface.h"

namespace Morvane::Kelto {

constexpr ParameterSetFlags EditorWriteFlags(int flags)
{
    ParameterSetFlags set;
    set.postToEngine = (flags & TQGuiInterface::kSendToEngine) != 0;
    set.updateModel = true;
    set.notifyHost = (flags & TQGuiInterface::kEngineOption0) != 0;
    set.mayRecordMotion = (flags & TQGuiInterface::kEngineOption1) != 0;
    set.trackUndo = (flags & TQGuiInterface::kEngineOption1) != 0;
    return set;
}

} // namespace Morvane::Kelto
