// What Kelto_vst reports to VST2 hosts beyond what the processor says itself. The AAX
// adapter accepts its guest only with this vendor and unique id.

#include "platform/vst2/PluginClient.h"

namespace Morvane::Vst2 {

const PluginIdentity& GetPluginIdentity()
{
    static const PluginIdentity identity { FourCharCode("MvZK"), 200, "Morvane", "Kelto", true };
    return identity;
}

} // namespace Morvane::Vst2
