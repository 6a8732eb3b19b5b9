#pragma once

// Fixed pools of module instances, one per pool class. An element is a 16-byte header
// followed by the instance; the header names the element's own index and pool, so an
// instance can be given back without knowing where it came from. Taking and giving back
// are O(1) chain operations on the audio thread; the memory is allocated when the kernel
// is built.

#include "platform/PageMemory.h"

#include <cstdint>

namespace Morvane::Kelto {

constexpr int kModulePoolCount = 7;
constexpr int kModuleElementHeaderBytes = 16;

struct ModulePoolLayout
{
    std::int32_t elementCount;
    std::int32_t elementSize; // bytes per element, header included
};

// By pool class: oscillators and players; small control modules; envelopes and mixers;
// filters, amplifiers and LFOs; stereo effects; plate reverb; beat repeater.
inline constexpr ModulePoolLayout kModulePoolLayouts[kModulePoolCount] = {
    {208, 1168}, {64, 112}, {211, 5432}, {203, 1184}, {36, 32848}, {4, 8662600}, {1, 9237776},
};

// Header word of an element: bits 0-11 next free element (4095 = none), bits 12-23 own
// index, bits 24-29 pool number, bit 30 free. The other 12 header bytes are left alone.
namespace ModuleElementHeader {
constexpr std::uint32_t kNoNext = 4095;
constexpr std::uint32_t kFreeBit = 1u << 30;

constexpr std::uint32_t Make(std::uint32_t next, std::uint32_t own, std::uint32_t pool, bool free)
{
    return (next & 0xFFF) | (own & 0xFFF) << 12 | (pool & 0x3F) << 24 | (free ? kFreeBit : 0);
}
constexpr std::uint32_t Next(std::uint32_t h) { return h & 0xFFF; }
constexpr std::uint32_t Own(std::uint32_t h) { return (h >> 12) & 0xFFF; }
constexpr std::uint32_t Pool(std::uint32_t h) { return (h >> 24) & 0x3F; }
constexpr bool IsFree(std::uint32_t h) { return (h & kFreeBit) != 0; }
} // namespace ModuleElementHeader

// The common initialisation every fresh instance gets (its output array defaults).
using ModuleInstanceInit = void (*)(void* instance, int moduleKind);

struct ModulePool
{
    std::int32_t poolNumber = 0;
    std::int32_t firstFree = -1;
    std::uint8_t* memory = nullptr;
    std::uint8_t* lastPayload = nullptr;
    std::int32_t elementCount = 0;
    std::int32_t elementSize = 0;
    std::int32_t freeCount = 0;
    // Elements from this index on were never handed out: past their header they still hold
    // the zero pages the pool was built on.
    std::int32_t freshFrom = 0;
    ModuleInstanceInit initInstance = nullptr;
};

// Fills the fields and chains every element as free. The memory must be as the system
// gives it (zero pages); nothing else of it is touched here.
void BuildModulePool(ModulePool& pool, void* memory, std::int32_t count, std::int32_t size, std::int32_t number);
void InitModulePoolChain(ModulePool& pool);

// The first free element, zeroed apart from its header, or null when none is free. An
// element never handed out before is zero already and is not written: the plate reverb's
// and beat repeater's megabytes stay out of memory until their module writes them.
void* TakeModuleInstance(ModulePool& pool, int moduleKind);

// The seven pools of a kernel, each with its own page-aligned memory.
class ModulePoolSet
{
public:
    ModulePoolSet();

    ModulePoolSet(const ModulePoolSet&) = delete;
    ModulePoolSet& operator=(const ModulePoolSet&) = delete;

    ModulePool& Pool(int poolClass) { return m_pools[poolClass]; }
    const ModulePool& Pool(int poolClass) const { return m_pools[poolClass]; }

    // The seven pool pointers in class order, as programs and voices take them.
    ModulePool* const* Pools() { return m_pointers; }

    void SetInstanceInitialiser(ModuleInstanceInit init);

private:
    ModulePool m_pools[kModulePoolCount];
    ModulePool* m_pointers[kModulePoolCount];
    Platform::PageMemory m_memory[kModulePoolCount];
};

// Returns the instance to the pool its header names. Nothing happens (false) for null,
// an instance already free, or an address that is not an element of the set's pools.
bool GiveBackModuleInstance(ModulePoolSet& pools, void* instance);

} // namespace Morvane::Kelto
