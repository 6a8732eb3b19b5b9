#pragma once

// The guest's library, loaded at run time and never linked: the library object the fake
// hosts hold, the routine that loads a VST2 guest and gives its entry, and the start-up
// check run on a freshly opened VST2 guest when "bundle" is logged at debug.

#include "platform/vst2/AEffect.h"
#include "platform/vst2/host/GuestEffect.h"

#include <memory>
#include <string>

namespace Morvane::Quillax {

// One loaded module; freed when the object goes.
class GuestLibrary
{
public:
    GuestLibrary() = default;
    ~GuestLibrary() { Unload(); }

    GuestLibrary(const GuestLibrary&) = delete;
    GuestLibrary& operator=(const GuestLibrary&) = delete;

    // Loads the library at an absolute path (platform/System.h: RTLD_NOW | RTLD_LOCAL);
    // true when it loaded. Logs nothing: callers log.
    bool Load(const std::string& path);
    // The address exported under `name`; null when not exported or nothing is loaded.
    void* Lookup(const char* name) const;
    void Unload();
    bool IsLoaded() const { return mModule != nullptr; }
    // The loader's handle of the library; null when nothing is loaded.
    void* Handle() const { return mModule; }

private:
    void* mModule = nullptr;
};

// Puts a new library into `holder` (the one it held is freed first), loads the path into it
// and gives the VST2 entry ("VSTPluginMain", else "main", else "main_macho"); null when the
// library does not load or exports none of them.
Vst2::VSTPluginMainProc LoadGuestEntry(std::unique_ptr<GuestLibrary>& holder, const std::string& path);

// Logs the sizes of the VST2 types ("init", debug); always true.
bool CheckPlatformSizes();

// Logs what an opened and resumed guest reports of itself and runs five 512-frame blocks
// through it ("init", debug); leaves it suspended. Decides nothing.
void InitCheckSequence(const Vst2::GuestEffect& guest);

} // namespace Morvane::Quillax
