#include "engine/plumbing/ModulePools.h"

#include <cstring>

namespace Morvane::Kelto {

namespace {

std::uint32_t ReadHeader(const std::uint8_t* element)
{
    std::uint32_t h;
    std::memcpy(&h, element, sizeof(h));
    return h;
}

void WriteHeader(std::uint8_t* element, std::uint32_t h)
{
    std::memcpy(element, &h, sizeof(h));
}

std::uint8_t* ElementAt(const ModulePool& pool, std::int32_t index)
{
    return pool.memory + static_cast<std::size_t>(pool.elementSize) * static_cast<std::size_t>(index);
}

} // namespace

void BuildModulePool(ModulePool& pool, void* memory, std::int32_t count, std::int32_t size, std::int32_t number)
{
    pool.poolNumber = number;
    pool.memory = static_cast<std::uint8_t*>(memory);
    pool.elementCount = count;
    pool.elementSize = size;
    pool.lastPayload = count > 0 ? ElementAt(pool, count - 1) + kModuleElementHeaderBytes : nullptr;
    pool.freshFrom = 0;
    // Reading a byte of every page, to make the pages present before the audio thread
    // runs, is left out on purpose: fresh anonymous pages only map the shared zero page
    // on a read, so it would not spare the audio thread its first write fault, and it
    // would work against keeping unused pool memory out of the resident set.
    InitModulePoolChain(pool);
}

void InitModulePoolChain(ModulePool& pool)
{
    using namespace ModuleElementHeader;
    for (std::int32_t i = 0; i < pool.elementCount; ++i)
    {
        const std::uint32_t next = i + 1 < pool.elementCount ? static_cast<std::uint32_t>(i + 1) : kNoNext;
        std::uint8_t* element = ElementAt(pool, i);
        // Only the header word: the rest of the element stays as the system gave it.
        WriteHeader(element, Make(next, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(pool.poolNumber), true));
    }
    pool.firstFree = pool.elementCount > 0 ? 0 : -1;
    pool.freeCount = pool.elementCount;
}

void* TakeModuleInstance(ModulePool& pool, int moduleKind)
{
    using namespace ModuleElementHeader;
    if (pool.firstFree < 0 || pool.firstFree >= pool.elementCount)
        return nullptr;

    std::uint8_t* element = ElementAt(pool, pool.firstFree);
    const std::uint32_t header = ReadHeader(element);
    if (pool.firstFree >= pool.freshFrom)
    {
        // Never handed out: the payload is still zero. Clearing it again would only make
        // megabytes of pages resident that the module may never use.
        pool.freshFrom = pool.firstFree + 1;
    }
    else
    {
        std::uint8_t savedHeader[kModuleElementHeaderBytes];
        std::memcpy(savedHeader, element, sizeof(savedHeader));
        std::memset(element, 0, static_cast<std::size_t>(pool.elementSize));
        std::memcpy(element, savedHeader, sizeof(savedHeader));
    }
    WriteHeader(element, Make(kNoNext, Own(header), Pool(header), false));

    const std::uint32_t next = Next(header);
    pool.firstFree = next == kNoNext ? -1 : static_cast<std::int32_t>(next);
    --pool.freeCount;

    void* instance = element + kModuleElementHeaderBytes;
    if (pool.initInstance != nullptr)
        pool.initInstance(instance, moduleKind);
    return instance;
}

ModulePoolSet::ModulePoolSet()
{
    for (int i = 0; i < kModulePoolCount; ++i)
    {
        const ModulePoolLayout& layout = kModulePoolLayouts[i];
        m_memory[i] = Platform::PageMemory(static_cast<std::size_t>(layout.elementCount) *
                                           static_cast<std::size_t>(layout.elementSize));
        BuildModulePool(m_pools[i], m_memory[i].Data(), layout.elementCount, layout.elementSize, i);
        m_pointers[i] = &m_pools[i];
    }
}

void ModulePoolSet::SetInstanceInitialiser(ModuleInstanceInit init)
{
    for (ModulePool& pool : m_pools)
        pool.initInstance = init;
}

bool GiveBackModuleInstance(ModulePoolSet& pools, void* instance)
{
    using namespace ModuleElementHeader;
    if (instance == nullptr)
        return false;
    std::uint8_t* element = static_cast<std::uint8_t*>(instance) - kModuleElementHeaderBytes;

    // Check the address against the pool before trusting the header it points at.
    for (int i = 0; i < kModulePoolCount; ++i)
    {
        ModulePool& pool = pools.Pool(i);
        const auto address = reinterpret_cast<std::uintptr_t>(element);
        const auto first = reinterpret_cast<std::uintptr_t>(pool.memory);
        const auto last = reinterpret_cast<std::uintptr_t>(pool.lastPayload) - kModuleElementHeaderBytes;
        if (pool.memory == nullptr || address < first || address > last)
            continue;
        const auto offset = static_cast<std::size_t>(address - first);
        if (offset % static_cast<std::size_t>(pool.elementSize) != 0)
            return false;
        const std::uint32_t header = ReadHeader(element);
        const auto index = static_cast<std::int32_t>(offset / static_cast<std::size_t>(pool.elementSize));
        if (IsFree(header) || Own(header) != static_cast<std::uint32_t>(index) ||
            Pool(header) != static_cast<std::uint32_t>(pool.poolNumber))
            return false;

        const std::uint32_t next = pool.firstFree < 0 ? kNoNext : static_cast<std::uint32_t>(pool.firstFree);
        WriteHeader(element, Make(next, Own(header), Pool(header), true));
        pool.firstFree = index;
        ++pool.freeCount;
        return true;
    }
    return false;
}

} // namespace Morvane::Kelto
