#pragma once

// The Linux module contract of a VST3 guest: a bundle folder whose
// "Contents/x86_64-linux/<name>.so" is the library; "ModuleEntry" (with the library's
// handle) is called after loading and "ModuleExit" before unloading, when exported. A module
// whose ModuleEntry fails is not used, and its ModuleExit is not called.

#include <string>
#include <vector>

namespace Morvane::Vst3 {

// The library inside a bundle: bundle + "/Contents/x86_64-linux/" + the bundle's name
// without its extension + ".so".
std::string BundleLibraryPath(const std::string& bundle);

// Calls the entry found under "ModuleEntry" (null: not exported, true).
bool CallModuleEntry(void* entry, void* handle);
// Calls the exit found under "ModuleExit" (null: not exported, true).
bool CallModuleExit(void* exit);

// A small start-up check of a module: args are the program name and the bundle or library
// path. It loads the module, lists its classes, makes, initialises, terminates and ends one
// instance of its first audio class and unloads it; returns the lines it reports.
std::vector<std::string> Validator(const std::vector<std::string>& args);

} // namespace Morvane::Vst3
