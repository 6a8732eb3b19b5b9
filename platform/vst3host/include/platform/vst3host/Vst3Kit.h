#pragma once

// The VST3 interfaces as the kit declares them, and the short names our host code uses.

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "pluginterfaces/vst/ivstunits.h"

namespace Morvane::Vst3 {

namespace Sb = Steinberg;
namespace SbVst = Steinberg::Vst;

// The entry every module exports.
using GetFactoryProc = Sb::IPluginFactory* (*)();
// Linux modules: called with the library's handle after loading, and before unloading.
using ModuleEntryProc = bool (*)(void*);
using ModuleExitProc = bool (*)();

inline constexpr const char* kFactoryEntryName = "GetPluginFactory";
inline constexpr const char* kModuleEntryName = "ModuleEntry";
inline constexpr const char* kModuleExitName = "ModuleExit";
inline constexpr const char* kAudioModuleClass = "Audio Module Class";

} // namespace Morvane::Vst3
