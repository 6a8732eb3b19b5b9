#pragma once

// The connection manager of a program plus what it needs to build live module instances:
// the kernel globals, the module pools and the kernel's graph arrays. It allocates and
// releases the instances of a voice or of the program section, wires their outputs to
// connection buffers, and patches a running part in place when a connection is added or
// removed. Audio thread only.

#include "engine/graph/ConnectionManager.h"
#include "engine/modules/ModuleInstance.h"
#include "engine/plumbing/SignalBuffer.h"

#include <cstdint>

namespace Morvane::Kelto {

class KernelGlobals;
class ModulePoolSet;

constexpr int kGraphVoiceCount = 16;
constexpr int kGraphPartCount = 16;
constexpr int kMaxExternalModules = 2;

// The instance and buffer arrays of all voices and parts, owned by the kernel. Voice v
// uses the v-th voice arrays, part p the p-th program arrays.
struct KernelGraphArrays
{
    ModuleInstance* voiceModules[kGraphVoiceCount][kMaxVoiceModules];
    SignalBuffer* voiceBuffers[kGraphVoiceCount][kMaxConnections];
    ModuleInstance* programModules[kGraphPartCount][kMaxProgramModules];
    SignalBuffer* programBuffers[kGraphPartCount][kMaxConnections];
    ModuleInstance* externalModules[kGraphPartCount][kMaxExternalModules + 1]; // null-terminated
};

enum ModuleGroup : int
{
    kVoiceModules = 0,
    kProgramModules = 1,
};

class ModuleManager : public ConnectionManager
{
public:
    ModuleManager(Program* owner, KernelGlobals* globals);

    void SetKernelResources(KernelGlobals* globals, ModulePoolSet* pools, KernelGraphArrays* graph);

    // Takes one instance per position of the group (which 0: voice modules, 1: program
    // modules) into array[0..]. Kinds 48 and 49 get none unless the mode is 1. -1 when a
    // kind has no pool or its pool is empty (earlier entries stay filled), or when the
    // graph outgrew its module lists.
    int AllocateModules(ModuleInstance** array, int which);

    // Gives the group's instances back (release mode 1 runs Release first) and clears the
    // entries. Instances the kernel supplied (external modules) are only cleared.
    void ReleaseModules(ModuleInstance** array, int which, int releaseMode);

    // Points each connection's buffer at its source's output, taking a buffer for an
    // output that has none, and counts the reference. With programOnly, connections from
    // voice modules are skipped, and so are those from effects that have no instance in
    // this mode; a voice reading an effect is a fatal engine error (-14, 15). 0, or -2
    // when buffers run out, a source cannot carry its connection or the graph is unusable.
    int ConnectModules(bool programOnly, ModuleInstance** voiceModules, ModuleInstance** programModules,
                       SignalBuffer** buffers);

    // Changes the table of a running part and patches its voices and program instances.
    // 0; -1 (nothing changed) when the connection cannot be taken: no room in the table
    // or the module lists, an index outside the table, a source that cannot feed a graph
    // (kinds 48 and 49), or no kernel resources; -1 after a fatal engine error.
    int InsertLiveConnection(int index, const ConnectionRecord& record);
    int RemoveLiveConnection(int index);

    // Puts each supplied instance whose slot is in use at its place in the program array.
    void PlaceExternalModules(ModuleInstance** programModules) const;

    KernelGlobals* Globals() const { return m_globals; }
    ModulePoolSet* Pools() const { return m_pools; }

private:
    std::uint8_t* Record(int slot) const;
    void RefreshOwnerGraph();
    bool IsPartVoice(int voice) const;
    bool IsExternal(const ModuleInstance* instance) const;
    ModuleInstance* TakeInstance(int kind) const;
    void InitInstance(ModuleInstance* instance, int slot, int voice) const;
    void GiveBackInstance(ModuleInstance* instance, bool release) const;
    SignalBuffer* TakeBuffer(std::uint32_t signalKind) const;
    void FatalError(int codeA, int codeB) const;
    void MoveInstances(ModuleInstance** array, int capacity, int oldBase, int oldCount, int newBase) const;

    KernelGlobals* m_globals = nullptr;
    ModulePoolSet* m_pools = nullptr;
    KernelGraphArrays* m_graph = nullptr;
    std::uint8_t m_remapBuffer[kRemapBufferBytes] = {};
};

} // namespace Morvane::Kelto
