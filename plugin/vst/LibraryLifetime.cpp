// Process-wide objects that no plug-in instance deletes (the resource lookup) live as long
// as this library: a host that unloads Kelto_vst gets their memory back, and one that
// loads it again starts from fresh ones.

#include "base/core/Resources.h"

namespace {

struct ReleaseAtUnload
{
    ~ReleaseAtUnload() { Morvane::CSingleton<Morvane::Resources>::DestroyInstance(); }
};

const ReleaseAtUnload gReleaseAtUnload;

} // namespace
