// The one symbol a plug-in library exports. This object is linked straight into the
// shared library (not through an archive), so --exclude-libs,ALL leaves it visible.

#include "platform/vst2/AEffect.h"

namespace Morvane::Vst2 {
AEffect* CreateEffect(audioMasterCallback host);
}

extern "C" __attribute__((visibility("default"))) Morvane::Vst2::AEffect* VSTPluginMain(
    Morvane::Vst2::audioMasterCallback host)
{
    return Morvane::Vst2::CreateEffect(host);
}
