#pragma once

// What a plug-in built with the kit provides, and what the kit exports for it.

#include "platform/aax/AAX_BinaryInterface.h"

#include <string_view>

namespace Morvane::Aax {

// The plug-in's description entry: the kit's ACFRegisterPlugin hands it the host's
// collection. Defined by the plug-in.
AAX_Result GetEffectDescriptions(AAX_ICollection* collection);

// Where the kit reports what it refuses (host input it cannot use, plug-in code that threw
// at the boundary): one line each, at a level 0-6 as the plug-in's log counts them. Without
// a sink nothing is reported. Set once, before the host calls in.
using AAX_KitLogSink = void (*)(int level, std::string_view message);
void AAX_SetKitLogSink(AAX_KitLogSink sink);
void AAX_KitLog(int level, std::string_view message);

inline constexpr int kAAX_KitLogWarning = 3;
inline constexpr int kAAX_KitLogError = 4;

// The class factories ACFGetClassFactory gives out; null for an unknown procedure id.
const AAX_BinaryClassFactory* AAX_GetClassFactory(std::int32_t procId);

} // namespace Morvane::Aax

// The seven exports, defined by the kit's object library that every plug-in library links
// (a symbol from a static archive would be hidden by --exclude-libs).
extern "C" {
__attribute__((visibility("default"))) Morvane::Aax::AAX_Result ACFStartup(void* hostContext);
__attribute__((visibility("default"))) Morvane::Aax::AAX_Result ACFShutdown(void* hostContext);
__attribute__((visibility("default"))) Morvane::Aax::AAX_Result ACFGetSDKVersion(std::uint64_t* version);
__attribute__((visibility("default"))) Morvane::Aax::AAX_Result ACFRegisterPlugin(
    void* hostContext, Morvane::Aax::AAX_ICollection* collection);
__attribute__((visibility("default"))) Morvane::Aax::AAX_Result ACFRegisterComponent(
    void* hostContext, std::int32_t index, Morvane::Aax::AAX_ICollection* collection);
__attribute__((visibility("default"))) Morvane::Aax::AAX_Result ACFGetClassFactory(
    void* hostContext, std::int32_t procId, const Morvane::Aax::AAX_BinaryClassFactory** factory);
__attribute__((visibility("default"))) Morvane::Aax::AAX_Result ACFCanUnloadNow(void* hostContext);
}
