/*
 * Turns the connection table into running modules: it takes instances from pools, gives their
 * outputs signal buffers and records for each connection the buffer it reads. Instance arrays
 * follow the base class's module order, program modules being counted from the first position
 * after the voice modules, while buffer lists run parallel to the table. AllocateModules must come
 * before ConnectModules, which looks the instances up. A live insert or removal changes table,
 * instances and buffer lists together, carrying instances to their new positions through a shared
 * remap buffer, and then refreshes the owner's graph.
 */
#include "engine/graph/ModuleManager.h"

#include "engine/graph/Program.h"
#include "engine/modules/ModuleDispatch.h"
#include "engine/modules/ModuleKind.h"
#include "engine/plumbing/KernelFatalError.h"
#include "engine/plumbing/KernelGlobals.h"
#include "engine/plumbing/ModulePools.h"

#include <algorithm>
#include <cstring>

namespace Morvane::Kelto {

namespace {

using namespace ConnectionWordBits;

bool IsEffectKind(int kind)
{
    return kind == ToInt(ModuleKind::FXMixer) || kind == ToInt(ModuleKind::Effect);
}

bool IsAudioSignal(std::uint32_t signalKind)
{
    return IsAudioOutputType(static_cast<int>(signalKind));
}

// A buffer of its own, as opposed to none or the shared default record.
bool HasOwnBuffer(const SignalBuffer* output)
{
    return output != nullptr && output != GetSharedDefaultOutput();
}

// Stops at 0xFFFF, since wrapping to 0 would make a buffer in use look free.
void AddReference(SignalBuffer* buffer)
{
    if (buffer->referenceCount < 0xFFFF)
        ++buffer->referenceCount;
}

// The count never wraps below zero: a buffer would otherwise look shared for ever.
bool DropReference(SignalBuffer* buffer)
{
    if (buffer->referenceCount > 0)
        --buffer->referenceCount;
    // True means no holder is left and the caller has to give the buffer back; a count that was
    // already zero also answers true.
    return buffer->referenceCount == 0;
}

void IncrementCount(std::uint8_t& count)
{
    if (count < 0xFF)
        ++count;
}

void DecrementCount(std::uint8_t& count)
{
    if (count > 0)
        --count;
}

// Opens an empty entry at from: a, b, c with from 1 becomes a, null, b, c. It copies from the top
// down so that nothing is overwritten before it has moved. The last entry falls off, so the table
// must have had room for one more connection.
void ShiftUp(SignalBuffer** buffers, int from)
{
    for (int i = kMaxConnections - 1; i > from; --i)
        buffers[i] = buffers[i - 1];
    buffers[from] = nullptr;
}

// Overwrites the entry at from without dropping its reference, so the caller must do that first.
void ShiftDown(SignalBuffer** buffers, int from)
{
    for (int i = from; i < kMaxConnections - 1; ++i)
        buffers[i] = buffers[i + 1];
    buffers[kMaxConnections - 1] = nullptr;
}

} // namespace

ModuleManager::ModuleManager(Program* owner, KernelGlobals* globals) : ConnectionManager(owner), m_globals(globals)
{
    m_mode = 1;
}

// Stores the pointers only. The live edits refuse with -1 until globals, signal pools, module
// pools and graph arrays are all present.
void ModuleManager::SetKernelResources(KernelGlobals* globals, ModulePoolSet* pools, KernelGraphArrays* graph)
{
    m_globals = globals;
    m_pools = pools;
    m_graph = graph;
}

std::uint8_t* ModuleManager::Record(int slot) const
{
    return m_owner != nullptr ? m_owner->Record(slot) : nullptr;
}

bool ModuleManager::IsPartVoice(int voice) const
{
    return m_globals != nullptr && voice < m_globals->voiceCount && m_globals->voiceToPart[voice][0] == m_part;
}

// External instances are recognised by address in the part's list, which ends at the first null.
// The mask keeps the part index within 0 to 15, so part 17 would read list 1.
bool ModuleManager::IsExternal(const ModuleInstance* instance) const
{
    if (m_graph == nullptr || instance == nullptr)
        return false;
    const ModuleInstance* const* list = m_graph->externalModules[m_part & 15];
    for (int i = 0; i < kMaxExternalModules && list[i] != nullptr; ++i)
        if (list[i] == instance)
            return true;
    return false;
}

// Null covers a kind that belongs to no pool as well as missing pools, so callers have to test the
// result.
ModuleInstance* ModuleManager::TakeInstance(int kind) const
{
    const std::uint8_t poolClass = GetModulePoolClass(kind);
    if (m_pools == nullptr || poolClass >= kModulePoolCount)
        return nullptr;
    return static_cast<ModuleInstance*>(TakeModuleInstance(m_pools->Pool(poolClass), kind));
}

// The warm flag is cleared first, so InitModule does not find one left from an earlier use.
void ModuleManager::InitInstance(ModuleInstance* instance, int slot, int voice) const
{
    instance->flags &= ~kModuleWarmFlag;
    InitModule(instance, GetModuleSlotKind(slot), Record(slot), voice, m_globals);
}

// External modules are not the manager's to release or return, so they are left alone. For the
// others, ReleaseModule must run before the pool gets the instance back.
void ModuleManager::GiveBackInstance(ModuleInstance* instance, bool release) const
{
    if (instance == nullptr || IsExternal(instance))
        return;
    if (release)
        ReleaseModule(instance);
    if (m_pools != nullptr)
        GiveBackModuleInstance(*m_pools, instance);
}

SignalBuffer* ModuleManager::TakeBuffer(std::uint32_t signalKind) const
{
    if (m_globals == nullptr || m_globals->signalPools == nullptr)
        return nullptr;
    return TakeSignalBuffer(*m_globals->signalPools, IsAudioSignal(signalKind));
}

void ModuleManager::FatalError(int codeA, int codeB) const
{
    if (m_globals != nullptr)
        KernelFatalError(m_globals->errors, codeA, codeB);
}

// Fills array from index 0 for either set; with 9 voice modules, program entry 2 is module order
// entry 11. The instances are not initialised here. On -1 those already taken stay in the array
// for ReleaseModules, and later entries keep what they held, so the array should start out null.
int ModuleManager::AllocateModules(ModuleInstance** array, int which)
{
    if (m_graphOverflow)
        return -1;
    const int first = which == kVoiceModules ? 0 : m_voiceModuleCount;
    const int count = which == kVoiceModules ? m_voiceModuleCount : m_programModuleCount;
    for (int i = 0; i < count; ++i)
    {
        const int kind = GetModuleSlotKind(m_moduleOrder[first + i]);
        if (IsEffectKind(kind) && !m_modeIsOne)
        {
            array[i] = nullptr;
            continue;
        }
        ModuleInstance* instance = TakeInstance(kind);
        if (instance == nullptr)
            return -1;
        array[i] = instance;
    }
    return 0;
}

// Reads kinds from the current module order, so it has to run before a rebuild changes that order.
// Outside mode one, effect entries are cleared without going to a pool, matching AllocateModules,
// which takes none for them. ReleaseModule is called only for releaseMode 1.
void ModuleManager::ReleaseModules(ModuleInstance** array, int which, int releaseMode)
{
    const int first = which == kVoiceModules ? 0 : m_voiceModuleCount;
    const int count = which == kVoiceModules ? std::min<int>(m_voiceModuleCount, kMaxVoiceModules)
                                             : std::min<int>(m_programModuleCount, kMaxProgramModules);
    for (int i = 0; i < count; ++i)
    {
        ModuleInstance* instance = array[i];
        if (instance == nullptr)
            continue;
        const int kind = GetModuleSlotKind(m_moduleOrder[first + i]);
        if (!IsEffectKind(kind) || m_modeIsOne)
            GiveBackInstance(instance, releaseMode == 1);
        array[i] = nullptr;
    }
}

// Wires either the program's own list, with programOnly set, or one voice's list. A voice also
// reads program modules, so its pass needs both arrays. The result is -2 when a source cannot
// carry its connection or no buffer is left; buffers attached before that stay attached.
int ModuleManager::ConnectModules(bool programOnly, ModuleInstance** voiceModules, ModuleInstance** programModules,
                                  SignalBuffer** buffers)
{
    if (m_graphOverflow)
        return -2;
    for (int i = 0; i < m_connectionCount; ++i)
    {
        const std::uint32_t w = m_table[i].word;
        const int source = static_cast<int>(SourceSlot(w));
        const int position = m_position[source];
        if (position == kNoPosition)
            continue;
        const bool voiceSource = GetModuleSlotSection(source) == kSectionVoice;
        if (voiceSource && programOnly)
        {
            // The program cannot read a voice's output: its modules read silence there.
            buffers[i] = GetSharedDefaultOutput();
            continue;
        }

        ModuleInstance** array = voiceSource ? voiceModules : programModules;
        // Positions run through both sets: with 9 voice modules, position 11 is program index 2.
        const int index = voiceSource ? position : position - m_voiceModuleCount;
        ModuleInstance* instance = array != nullptr ? array[index] : nullptr;
        if (IsEffectKind(GetModuleSlotKind(source)))
        {
            // Effects feed only the program's own modules; a voice cannot read them.
            if (!programOnly)
            {
                FatalError(-14, 15);
                return -2;
            }
            if (instance == nullptr)
                continue; // not instantiated in this mode
        }
        const int output = static_cast<int>(SourceOutput(w));
        if (instance == nullptr || GetModuleOutputArray(instance) == nullptr ||
            output >= GetModuleOutputCount(instance->Kind()))
            return -2; // nothing could carry the connection

        // Connections from the same output share one buffer: the first attaches it, later ones
        // find it there, and each adds a reference. Two connections into a fresh buffer thus add
        // 2.
        SignalBuffer* buffer = GetModuleOutput(instance, output);
        if (!HasOwnBuffer(buffer))
        {
            buffer = TakeBuffer(SignalKind(w));
            if (buffer == nullptr)
                return -2;
            SetModuleOutputPointer(instance, output, buffer);
        }
        AddReference(buffer);
        buffers[i] = buffer;
    }
    return 0;
}

// Puts each external module at the index its parameter header's slot has in the current order.
// Modules whose slot is not in the graph are left out. Runs after MoveInstances in the live edits,
// so that the new layout already applies.
void ModuleManager::PlaceExternalModules(ModuleInstance** programModules) const
{
    if (m_graph == nullptr || programModules == nullptr)
        return;
    ModuleInstance* const* list = m_graph->externalModules[m_part & 15];
    for (int i = 0; i < kMaxExternalModules && list[i] != nullptr; ++i)
    {
        const auto* header = reinterpret_cast<const ModuleParamHeader*>(list[i]->parameters);
        if (header == nullptr)
            continue;
        const int position = PositionOf(header->slot);
        const int index = position - m_voiceModuleCount;
        if (position != kNoPosition && index >= 0 && index < kMaxProgramModules)
            programModules[index] = list[i];
    }
}

// Needs m_remapBuffer as filled by the same edit, along with the base and count from before it. If
// the voice count grows from 5 to 6, program index 1 was position 6; remapped to 7, it is index 7
// - 6 = 1 again. capacity must not exceed kMaxVoiceModules, the size of the local array.
void ModuleManager::MoveInstances(ModuleInstance** array, int capacity, int oldBase, int oldCount,
                                  int newBase) const
{
    // Collected apart from array, since moving in place could overwrite an instance that has not
    // been moved yet.
    ModuleInstance* moved[kMaxVoiceModules] = {};
    for (int i = 0; i < std::min(oldCount, capacity); ++i)
    {
        ModuleInstance* instance = array[i];
        if (instance == nullptr)
            continue;
        const int position = m_remapBuffer[oldBase + i];
        const int index = position - newBase;
        if (position == kNoPosition || index < 0 || index >= capacity)
        {
            // Out of the graph: back to its pool rather than lost.
            GiveBackInstance(instance, true);
            continue;
        }
        moved[index] = instance;
    }
    std::copy(moved, moved + capacity, array);
}

// Adds a connection while the part's voices hold their instances. Everything that can be checked
// beforehand is, since from InsertConnectionAt on a failure is reported through FatalError and the
// edit is not undone. index must keep the table in key order, and effects are not accepted as a
// source.
int ModuleManager::InsertLiveConnection(int index, const ConnectionRecord& record)
{
    if (m_table == nullptr || m_connectionCount >= kMaxConnections || index < 0 || index > m_connectionCount)
        return -1;
    if (m_graph == nullptr || m_pools == nullptr || m_globals == nullptr || m_globals->signalPools == nullptr)
        return -1;
    const std::uint32_t w = record.word;
    const int source = static_cast<int>(SourceSlot(w));
    const int output = static_cast<int>(SourceOutput(w));
    const int destination = static_cast<int>(DestinationSlot(w));
    const int sourceKind = GetModuleSlotKind(source);
    if (IsEffectKind(sourceKind) || !SourceCanFeed(w) || !GraphRoomFor(source, destination))
        return -1;

    const int part = m_part & 15;
    // Saved now because the rebuild inside InsertConnectionAt replaces them, while the instance
    // arrays keep the old layout until MoveInstances.
    const int oldVoiceCount = m_voiceModuleCount;
    const int oldProgramCount = m_programModuleCount;
    const int oldSourcePosition = m_position[source];
    const int oldDestinationPosition = m_position[destination];
    const bool voiceSource = GetModuleSlotSection(source) == kSectionVoice;
    const bool voiceDestination = GetModuleSlotSection(destination) == kSectionVoice;

    InsertConnectionAt(index, record, m_remapBuffer);

    IncrementCount(reinterpret_cast<ModuleParamHeader*>(Record(source))->outCount);
    IncrementCount(reinterpret_cast<ModuleParamHeader*>(Record(destination))->inCount);

    ModuleInstance** programModules = m_graph->programModules[part];
    MoveInstances(programModules, kMaxProgramModules, oldVoiceCount, oldProgramCount, m_voiceModuleCount);
    PlaceExternalModules(programModules);

    SignalBuffer** programBuffers = m_graph->programBuffers[part];
    ShiftUp(programBuffers, index);

    const int voiceCount = m_globals->voiceCount < kGraphVoiceCount ? m_globals->voiceCount : kGraphVoiceCount;
    const std::uint32_t signalKind = SignalKind(w);
    // A source outside the voices has one instance and one buffer for everybody. Each voice of the
    // part adds a reference, and the program adds its own if it is the destination: with 4 voices
    // that makes 4 or 5.
    if (!voiceSource)
    {
        ModuleInstance*& instance = programModules[m_position[source] - m_voiceModuleCount];
        if (instance == nullptr)
        {
            // A program module that just came into use and is not supplied by the kernel.
            instance = TakeInstance(sourceKind);
            if (instance == nullptr)
            {
                FatalError(12, 12);
                return -1;
            }
            InitInstance(instance, source, 0);
        }
        SignalBuffer* buffer = GetModuleOutput(instance, output);
        if (!HasOwnBuffer(buffer))
        {
            buffer = TakeBuffer(signalKind);
            if (buffer == nullptr)
            {
                FatalError(13, 15);
                return -1;
            }
            SetModuleOutputPointer(instance, output, buffer);
        }
        programBuffers[index] = buffer;
        // The program reads the buffer itself when the destination is one of its modules.
        if (!voiceDestination)
            AddReference(buffer);
        for (int v = 0; v < voiceCount; ++v)
        {
            if (!IsPartVoice(v))
                continue;
            ShiftUp(m_graph->voiceBuffers[v], index);
            AddReference(buffer);
            m_graph->voiceBuffers[v][index] = buffer;
        }
    }
    else
    {
        programBuffers[index] = GetSharedDefaultOutput(); // the program cannot read a voice's output
        for (int v = 0; v < voiceCount; ++v)
        {
            if (!IsPartVoice(v))
                continue;
            ShiftUp(m_graph->voiceBuffers[v], index);
            // The voice's instances have not been moved yet, so the old position still finds them.
            // A source new to the graph has none; its buffer waits in the list until the next loop
            // creates the instance.
            ModuleInstance* instance =
                oldSourcePosition != kNoPosition ? m_graph->voiceModules[v][oldSourcePosition] : nullptr;
            SignalBuffer* buffer = instance != nullptr ? GetModuleOutput(instance, output) : nullptr;
            if (!HasOwnBuffer(buffer))
            {
                buffer = TakeBuffer(signalKind);
                if (buffer == nullptr)
                {
                    FatalError(13, 15);
                    return -1;
                }
                if (instance != nullptr)
                    SetModuleOutputPointer(instance, output, buffer);
            }
            AddReference(buffer);
            m_graph->voiceBuffers[v][index] = buffer;
        }
    }

    // The amplifier needs an instance only when this is its first use. If it is its own source,
    // the source branch below creates it, and a second one would be lost.
    const bool newAmplifier = voiceDestination && destination != source &&
                              GetModuleSlotKind(destination) == ToInt(ModuleKind::Vca) &&
                              oldDestinationPosition == kNoPosition;
    for (int v = 0; v < voiceCount; ++v)
    {
        if (!IsPartVoice(v))
            continue;
        ModuleInstance** voiceModules = m_graph->voiceModules[v];
        MoveInstances(voiceModules, kMaxVoiceModules, 0, oldVoiceCount, 0);
        if (voiceSource)
        {
            ModuleInstance*& instance = voiceModules[m_position[source]];
            if (oldSourcePosition == kNoPosition)
            {
                instance = TakeInstance(sourceKind);
                if (instance == nullptr)
                {
                    FatalError(12, 12);
                    return -1;
                }
                // A keyboard created in this way takes over the voice's note and velocity before
                // it is initialised, instead of starting from zero.
                if (sourceKind == ToInt(ModuleKind::Keyboard))
                {
                    int note = 0;
                    int velocity = 0;
                    GetVoiceNoteAndVelocity(*m_globals, v, note, velocity);
                    SetKeyboardNoteAndVelocity(instance, note, velocity);
                }
                instance->flags &= ~kModuleWarmFlag;
                // Attached before InitInstance, so the output already has its buffer when the
                // module initialises.
                SetModuleOutputPointer(instance, output, m_graph->voiceBuffers[v][index]);
                InitInstance(instance, source, v);
            }
            else if (instance != nullptr)
            {
                SetModuleOutputPointer(instance, output, m_graph->voiceBuffers[v][index]);
            }
        }
        if (newAmplifier)
        {
            ModuleInstance*& amplifier = voiceModules[m_position[destination]];
            amplifier = TakeInstance(ToInt(ModuleKind::Vca));
            if (amplifier == nullptr)
            {
                FatalError(12, 13);
                return -1;
            }
            InitInstance(amplifier, destination, v);
        }
    }
    RefreshOwnerGraph();
    return 0;
}

// Works in the reverse order of the insert: references are dropped while instances and positions
// still have the old layout, then the table shrinks, and last the instances move. Stops with -1
// after a fatal error if a voice's wiring does not match the table.
int ModuleManager::RemoveLiveConnection(int index)
{
    if (m_table == nullptr || index < 0 || index >= m_connectionCount)
        return -1;
    if (m_graph == nullptr || m_pools == nullptr || m_globals == nullptr || m_globals->signalPools == nullptr)
        return -1;
    // A copy, because the removal shifts another record into this entry.
    const ConnectionRecord record = m_table[index];
    const std::uint32_t w = record.word;
    const int source = static_cast<int>(SourceSlot(w));
    const int output = static_cast<int>(SourceOutput(w));
    const int destination = static_cast<int>(DestinationSlot(w));
    const int sourceSection = GetModuleSlotSection(source);
    const bool voiceDestination = GetModuleSlotSection(destination) == kSectionVoice;
    const bool masterSource = sourceSection == kSectionMaster;
    const int oldSourcePosition = m_position[source];
    const int oldVoiceCount = m_voiceModuleCount;
    const int oldProgramCount = m_programModuleCount;
    const int part = m_part & 15;
    ModuleInstance** programModules = m_graph->programModules[part];
    SignalBufferPools& pools = *m_globals->signalPools;

    auto* sourceHeader = reinterpret_cast<ModuleParamHeader*>(Record(source));
    DecrementCount(sourceHeader->outCount);
    DecrementCount(reinterpret_cast<ModuleParamHeader*>(Record(destination))->inCount);

    // What an output points to once nobody reads it: null for audio, the shared default for
    // control signals. HasOwnBuffer regards both as no buffer, so a later insert takes a fresh
    // one.
    SignalBuffer* const restore = IsAudioSignal(SignalKind(w)) ? nullptr : GetSharedDefaultOutput();
    ModuleInstance* programSource = nullptr;
    if (sourceSection != kSectionVoice && oldSourcePosition != kNoPosition)
    {
        const int programIndex = oldSourcePosition - oldVoiceCount;
        if (programIndex >= 0 && programIndex < kMaxProgramModules)
            programSource = programModules[programIndex];
    }

    // Every voice drops its buffer of the connection, whatever the destination: the
    // voices' buffer lists run parallel to the table.
    const int voiceCount = m_globals->voiceCount < kGraphVoiceCount ? m_globals->voiceCount : kGraphVoiceCount;
    for (int v = 0; v < voiceCount; ++v)
    {
        if (!IsPartVoice(v))
            continue;
        SignalBuffer** buffers = m_graph->voiceBuffers[v];
        ModuleInstance* instance = sourceSection == kSectionVoice
                                       ? (oldSourcePosition != kNoPosition ? m_graph->voiceModules[v][oldSourcePosition]
                                                                           : nullptr)
                                       : programSource;
        SignalBuffer* buffer = buffers[index];
        // For a voice destination, the list entry must be the very buffer the source writes;
        // otherwise list and table no longer run parallel, and dropping the reference would hit
        // the wrong buffer.
        if (voiceDestination)
        {
            if (instance == nullptr)
            {
                FatalError(19, 11);
                return -1;
            }
            if (buffer != GetModuleOutput(instance, output))
            {
                FatalError(-8, -9);
                return -1;
            }
        }
        if (!masterSource && buffer != nullptr && DropReference(buffer))
        {
            GiveBackSignalBuffer(pools, buffer);
            // The output must not keep pointing at a buffer that has gone back to its pool, where
            // another module could take it.
            if (instance != nullptr && GetModuleOutput(instance, output) == buffer)
                SetModuleOutputPointer(instance, output, restore);
        }
        ShiftDown(buffers, index);
    }

    SignalBuffer** programBuffers = m_graph->programBuffers[part];
    if (!voiceDestination)
    {
        SignalBuffer* buffer = programBuffers[index];
        if (buffer != nullptr && DropReference(buffer))
        {
            GiveBackSignalBuffer(pools, buffer);
            if (programSource != nullptr && GetModuleOutput(programSource, output) == buffer)
                SetModuleOutputPointer(programSource, output, restore);
        }
    }
    // Shifts for voice destinations too, as this list also has one entry per table record.
    ShiftDown(programBuffers, index);

    // Comes after the last use of the old positions, and fills the remap buffer that the moves
    // below read.
    RemoveConnectionAt(index, m_remapBuffer);

    // A source that feeds nothing any more has lost its position: moving the instances
    // releases it (once for a program module the voices shared). An amplifier that
    // still receives a connection keeps its place and its instance.
    MoveInstances(programModules, kMaxProgramModules, oldVoiceCount, oldProgramCount, m_voiceModuleCount);
    PlaceExternalModules(programModules);
    for (int v = 0; v < voiceCount; ++v)
        if (IsPartVoice(v))
            MoveInstances(m_graph->voiceModules[v], kMaxVoiceModules, 0, oldVoiceCount, 0);
    RefreshOwnerGraph();
    return 0;
}

void ModuleManager::RefreshOwnerGraph()
{
    // The voices render by the part's voice graph: its positions, kinds, records and
    // connection starts must follow the moved instances and the shifted buffers.
    if (Program* owner = Owner())
        owner->RefreshVoiceGraph();
}

} // namespace Morvane::Kelto
