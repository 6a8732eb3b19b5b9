#pragma once

// Helpers for the tests of module instances, dispatch and programs: zeroed instance
// storage, kind bodies registered for the length of a test, and a kernel's worth of pools.
// The program tests add the graph arrays (engine/graph) on top.

#include "engine/modules/ModuleDispatch.h"
#include "engine/plumbing/KernelGlobals.h"
#include "engine/plumbing/ModulePools.h"
#include "engine/plumbing/SignalBuffer.h"

#include <cstring>
#include <memory>

namespace Morvane::Kelto::Testing {

// Storage for one instance of any test kind, zeroed like a fresh pool element.
struct alignas(16) InstanceStorage
{
    std::uint8_t bytes[512] = {};

    ModuleInstance* Instance() { return reinterpret_cast<ModuleInstance*>(bytes); }
    SignalBuffer** Outputs() { return reinterpret_cast<SignalBuffer**>(bytes + sizeof(ModuleInstance)); }
};

// Registers bodies for a kind and puts the previous ones back afterwards.
class ScopedKindOps
{
public:
    ScopedKindOps(ModuleKind kind, const ModuleKindOps& ops) : m_kind(ToInt(kind)), m_previous(GetModuleKindOps(m_kind))
    {
        m_registered = RegisterModuleKindOps(m_kind, ops);
    }
    ~ScopedKindOps() { RegisterModuleKindOps(m_kind, m_previous); }

    ScopedKindOps(const ScopedKindOps&) = delete;
    ScopedKindOps& operator=(const ScopedKindOps&) = delete;

    bool Registered() const { return m_registered; }

private:
    int m_kind;
    ModuleKindOps m_previous;
    bool m_registered = false;
};

// The kernel resources modules work with: globals, signal buffer pools and module pools
// (whose fresh instances get the output defaults).
struct KernelResources
{
    KernelGlobals globals;
    std::unique_ptr<SignalBufferPools> buffers = std::make_unique<SignalBufferPools>();
    ModulePoolSet pools;
    float perVoiceInputs[KernelGlobals::kVoiceCount] = {};
    float perVoicePressure[KernelGlobals::kVoiceCount] = {};

    KernelResources()
    {
        InitSignalBufferPools(*buffers, &globals.errors);
        pools.SetInstanceInitialiser(&InitModuleOutputs);
        globals.signalPools = buffers.get();
        globals.modulePools = &pools;
        globals.SetVoiceBuffers(perVoicePressure, perVoiceInputs);
        for (auto& entry : globals.voiceToPart)
            entry[0] = KernelGlobals::kNoPart;
    }

    int FreeBlocks() const { return buffers->blockFreeCount; }
    int FreeVectors() const { return buffers->vectorFreeCount; }
    int FreeInstances(int poolClass) const { return pools.Pool(poolClass).freeCount; }
};

} // namespace Morvane::Kelto::Testing
