#include "editor/sequencer/panels/SequencerPanels.h"

#include "editor/shell/panels/ZRKContentPanel.h"

namespace Morvane::Kelto {

void RegisterSequencerPanels()
{
}

} // namespace Morvane::Kelto
