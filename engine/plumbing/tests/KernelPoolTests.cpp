/*
 * Exercises three allocators that hand out pieces of storage reserved up front: module instances,
 * signal buffers and runs of memory blocks. The tests drain a pool, give pieces back, and check
 * that the next taker gets them zeroed and that a repeated or foreign give-back changes nothing.
 * Residency is measured through the operating system, to show that large pools cost no physical
 * memory before use. Running empty is an ordinary null result, whereas a damaged signal buffer
 * chain or kind is recorded as a fatal error.
 */
#include "engine/plumbing/KernelFatalError.h"
#include "engine/plumbing/KernelMemoryPool.h"
#include "engine/plumbing/ModulePools.h"
#include "engine/plumbing/SignalBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

using namespace Morvane::Kelto;

namespace {

// The header word sits kModuleElementHeaderBytes before the address the caller holds. It is copied
// out with memcpy, so the bytes need not be read through a pointer of another type.
std::uint32_t HeaderOf(const void* instance)
{
    std::uint32_t h;
    std::memcpy(&h, static_cast<const std::uint8_t*>(instance) - kModuleElementHeaderBytes, sizeof(h));
    return h;
}

// Pages of [data, data + bytes) that are resident.
std::size_t ResidentPages(const void* data, std::size_t bytes)
{
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages: with pages of 4096 bytes, 4097 bytes count as 2.
    const std::size_t pages = (bytes + page - 1) / page;
    std::vector<unsigned char> map(pages);
    // The start address must be page-aligned or mincore fails. A failure reports every page as
    // resident, so a test that expects few pages fails instead of passing unnoticed.
    if (mincore(const_cast<void*>(data), bytes, map.data()) != 0)
        return pages;
    std::size_t resident = 0;
    // mincore defines just the lowest bit of each byte; the other bits are masked off.
    for (unsigned char m : map)
        resident += m & 1;
    return resident;
}

// The initialiser hook gets the instance and its kind but no context pointer, so the kind is left
// in a variable outside the test. -1 means it has not run.
int gInitialisedKind = -1;
void RecordInit(void*, int kind)
{
    gInitialisedKind = kind;
}

} // namespace

TEST(ModulePools, EachPoolHandsOutItsElementsThenRefuses)
{
    auto set = std::make_unique<ModulePoolSet>();
    for (int poolClass = 0; poolClass < kModulePoolCount; ++poolClass)
    {
        SCOPED_TRACE(poolClass);
        ModulePool& pool = set->Pool(poolClass);
        const ModulePoolLayout layout = kModulePoolLayouts[poolClass];
        // The loops below rely on a full pool, so a wrong count ends the test here.
        ASSERT_EQ(pool.freeCount, layout.elementCount);
        EXPECT_EQ(set->Pools()[poolClass], &pool);

        std::set<void*> taken;
        for (int i = 0; i < layout.elementCount; ++i)
        {
            void* instance = TakeModuleInstance(pool, 3);
            ASSERT_NE(instance, nullptr);
            const std::uint32_t h = HeaderOf(instance);
            EXPECT_FALSE(ModuleElementHeader::IsFree(h));
            EXPECT_EQ(ModuleElementHeader::Pool(h), static_cast<std::uint32_t>(poolClass));
            // A taken element must be unlinked from the free chain, or the next take could follow
            // a stale link.
            EXPECT_EQ(ModuleElementHeader::Next(h), ModuleElementHeader::kNoNext);
            taken.insert(instance);
        }
        // The set drops duplicates, so a full size proves that no element was handed out twice.
        EXPECT_EQ(taken.size(), static_cast<std::size_t>(layout.elementCount));
        EXPECT_EQ(TakeModuleInstance(pool, 3), nullptr);
        EXPECT_EQ(pool.freeCount, 0);

        // The element given back is the next one taken; a second give-back changes nothing.
        void* back = *taken.rbegin();
        // Giving back takes the whole set and finds the pool from the instance. Were the second
        // give-back accepted, the element would be in the chain twice and could reach two owners.
        EXPECT_TRUE(GiveBackModuleInstance(*set, back));
        EXPECT_FALSE(GiveBackModuleInstance(*set, back));
        EXPECT_EQ(pool.freeCount, 1);
        EXPECT_EQ(TakeModuleInstance(pool, 3), back);
        EXPECT_EQ(TakeModuleInstance(pool, 3), nullptr);

        for (void* instance : taken)
            EXPECT_TRUE(GiveBackModuleInstance(*set, instance));
        EXPECT_EQ(pool.freeCount, layout.elementCount);
    }
}

TEST(ModulePools, TakenInstanceIsZeroedAndKeepsItsHeader)
{
    auto set = std::make_unique<ModulePoolSet>();
    ModulePool& pool = set->Pool(1);
    auto* instance = static_cast<std::uint8_t*>(TakeModuleInstance(pool, 1));
    ASSERT_NE(instance, nullptr);
    // elementSize counts the header too, so the part the caller may write is smaller by the
    // header's bytes.
    const std::size_t payload = static_cast<std::size_t>(pool.elementSize - kModuleElementHeaderBytes);
    std::memset(instance, 0xAB, payload);
    // Starting 12 bytes back spares the header word itself, which holds the free flag and the pool
    // number.
    std::memset(instance - 12, 0x5C, 12); // the header bytes after the header word
    ASSERT_TRUE(GiveBackModuleInstance(*set, instance));

    // Set after the first take, so the kind recorded below comes from the second. The hook writes
    // nothing to the instance, so the zeros found there are the pool's work.
    set->SetInstanceInitialiser(&RecordInit);
    auto* again = static_cast<std::uint8_t*>(TakeModuleInstance(pool, 21));
    ASSERT_EQ(again, instance);
    EXPECT_EQ(gInitialisedKind, 21);
    for (std::size_t i = 0; i < payload; ++i)
        ASSERT_EQ(again[i], 0) << i;
    // Clearing starts at the instance address: the 12 bytes before it keep their pattern.
    for (int i = 1; i <= 12; ++i)
        EXPECT_EQ(again[-i], 0x5C);
}

TEST(ModulePools, ForeignAddressesAreNotTakenBack)
{
    auto set = std::make_unique<ModulePoolSet>();
    auto* instance = static_cast<std::uint8_t*>(TakeModuleInstance(set->Pool(0), 0));
    ASSERT_NE(instance, nullptr);
    std::uint8_t onStack[64] = {};
    // The stack address is 16 bytes into its array, so that a header looked for just below it
    // still lies inside the array.
    EXPECT_FALSE(GiveBackModuleInstance(*set, nullptr));
    EXPECT_FALSE(GiveBackModuleInstance(*set, onStack + 16));
    EXPECT_FALSE(GiveBackModuleInstance(*set, instance + 8)); // inside an element
    EXPECT_EQ(set->Pool(0).freeCount, kModulePoolLayouts[0].elementCount - 1);
}

TEST(ModulePools, BigPoolsStayOutOfMemoryUntilUsed)
{
    auto set = std::make_unique<ModulePoolSet>();
    // Plate reverb and beat repeater: only the header page of each element is written.
    for (int poolClass : {5, 6})
    {
        const ModulePool& pool = set->Pool(poolClass);
        const std::size_t bytes = static_cast<std::size_t>(pool.elementCount) * pool.elementSize;
        // Two pages an element is the limit, far below what clearing whole elements would bring
        // in.
        EXPECT_LE(ResidentPages(pool.memory, bytes), static_cast<std::size_t>(2 * pool.elementCount)) << poolClass;
    }
    // Taken for the first time, an element is handed out as it is (zero pages), not cleared
    // page by page; taken again after use it is cleared.
    ModulePool& reverbs = set->Pool(5);
    const std::size_t payload = static_cast<std::size_t>(reverbs.elementSize - kModuleElementHeaderBytes);
    std::vector<std::uint8_t*> taken;
    for (int i = 0; i < reverbs.elementCount; ++i)
        taken.push_back(static_cast<std::uint8_t*>(TakeModuleInstance(reverbs, 30)));
    // The count must hold after the takes as well: zeroing the payloads would have touched all
    // their pages.
    EXPECT_LE(ResidentPages(reverbs.memory, static_cast<std::size_t>(reverbs.elementCount) * reverbs.elementSize),
              static_cast<std::size_t>(2 * reverbs.elementCount));
    // Dirties the middle and the last byte, so a clear that stops early is caught. The pool needs
    // at least two elements for this.
    std::memset(taken[1] + payload / 2, 0x7F, 4096);
    taken[1][payload - 1] = 1;
    ASSERT_TRUE(GiveBackModuleInstance(*set, taken[1]));
    std::uint8_t* again = static_cast<std::uint8_t*>(TakeModuleInstance(reverbs, 30));
    ASSERT_EQ(again, taken[1]);
    for (std::size_t i = payload / 2; i < payload / 2 + 4096; ++i)
        ASSERT_EQ(again[i], 0) << i;
    EXPECT_EQ(again[payload - 1], 0);
    // Samples one byte in 4096 of every element. This comes after the residency checks, because
    // reading pages can itself make them resident.
    for (std::uint8_t* instance : taken)
        for (std::size_t i = 0; i < payload; i += 4096)
            ASSERT_EQ(instance[i], 0) << i;
}

TEST(SignalBuffers, PoolsHandOutZeroedBuffersUntilEmpty)
{
    auto pools = std::make_unique<SignalBufferPools>();
    KernelErrorRecord errors;
    InitSignalBufferPools(*pools, &errors);

    for (bool block : {true, false})
    {
        SCOPED_TRACE(block);
        const int count = block ? SignalBufferPools::kBlockCount : SignalBufferPools::kVectorCount;
        std::vector<SignalBuffer*> taken;
        for (int i = 0; i < count; ++i)
        {
            SignalBuffer* b = TakeSignalBuffer(*pools, block);
            ASSERT_NE(b, nullptr);
            taken.push_back(b);
        }
        EXPECT_EQ(TakeSignalBuffer(*pools, block), nullptr);

        // Dirty one, give it back twice, take it again.
        SignalBuffer* b = taken[7];
        // Data, offset and reference count are all moved off their starting values, so the checks
        // after the next take show that each one was reset.
        b->data[0] = 3.0f;
        b->offset = 0.0f;
        b->referenceCount = 4;
        GiveBackSignalBuffer(*pools, b);
        GiveBackSignalBuffer(*pools, b);
        // The second give-back must not count: 1 buffer is free, not 2, and the takes below yield
        // it once and then null.
        EXPECT_EQ(block ? pools->blockFreeCount : pools->vectorFreeCount, 1);
        EXPECT_EQ(TakeSignalBuffer(*pools, block), b);
        EXPECT_EQ(TakeSignalBuffer(*pools, block), nullptr);
        EXPECT_EQ(b->Kind(), block ? kSignalBlock : kSignalVector);
        EXPECT_EQ(b->flags & kSignalFreeFlag, 0);
        EXPECT_NE(b->flags & kSignalPoolOwnedFlag, 0);
        EXPECT_EQ(b->offset, 0.5f);
        EXPECT_EQ(b->referenceCount, 0);
        for (float v : b->data)
            ASSERT_EQ(v, 0.0f);

        for (SignalBuffer* t : taken)
            GiveBackSignalBuffer(*pools, t);
        EXPECT_EQ(block ? pools->blockFreeCount : pools->vectorFreeCount, count);
    }
    // Both pools ran empty several times above, and that raised no error.
    EXPECT_FALSE(errors.IsRaised());

    // A buffer outside the pools is never chained in.
    SignalBuffer standalone;
    ConstructSignalBuffer(standalone, kSignalBlock);
    GiveBackSignalBuffer(*pools, &standalone);
    GiveBackSignalBuffer(*pools, nullptr);
    // The standalone buffer is of the block kind, so this is the count that would have grown.
    EXPECT_EQ(pools->blockFreeCount, SignalBufferPools::kBlockCount);
}

TEST(SignalBuffers, BrokenChainOrKindIsAFatalError)
{
    auto pools = std::make_unique<SignalBufferPools>();
    KernelErrorRecord errors;
    InitSignalBufferPools(*pools, &errors);
    // Damages the chain by hand. The take still returns null, as an empty pool does, but this time
    // it also records the codes 42 and 54.
    pools->vectorFreeHead = 160;
    EXPECT_EQ(TakeVectorBuffer(*pools), nullptr);
    EXPECT_TRUE(errors.IsRaised());
    EXPECT_EQ(errors.firstCode.load(), 42);
    EXPECT_EQ(errors.secondCode.load(), 54);

    KernelErrorRecord kindErrors;
    SignalBuffer b;
    ConstructSignalBuffer(b, kSignalBlock);
    // Replaces the whole flags word, kind included, with a value SetModuleOutputValue does not
    // accept as a kind.
    b.flags = 3;
    SetModuleOutputValue(b, 1.0f, kindErrors);
    EXPECT_EQ(kindErrors.firstCode.load(), 4660);
    EXPECT_EQ(kindErrors.secondCode.load(), 9029);
    // The first error is the one kept.
    KernelFatalError(kindErrors, 1, 2);
    // KernelFatalError returns to its caller, so code after it keeps running, and the later codes
    // 1 and 2 do not replace 4660.
    EXPECT_EQ(kindErrors.firstCode.load(), 4660);
}

TEST(SignalBuffers, OutputValueFillsWhatTheKindHolds)
{
    KernelErrorRecord errors;
    SignalBuffer b;
    for (SignalBufferKind kind : {kSignalBlock, kSignalVector, kSignalScalar})
    {
        SCOPED_TRACE(int(kind));
        // The same buffer is built anew for each kind. After the block case has filled 32 floats,
        // the vector case needs floats 4 to 31 back at zero.
        ConstructSignalBuffer(b, kind);
        SetModuleOutputValue(b, 0.75f, errors);
        const int filled = kind == kSignalBlock ? 32 : kind == kSignalVector ? 4 : 1;
        for (int i = 0; i < kSignalBlockSamples; ++i)
            ASSERT_EQ(b.data[i], i < filled ? 0.75f : 0.0f) << i;
    }
    EXPECT_FALSE(errors.IsRaised());

    ConstructSignalBuffer(b, kSignalBlock);
    for (int i = 0; i < kSignalBlockSamples; ++i)
        b.data[i] = static_cast<float>(i);
    float lanes[4];
    // Each lane is the mean of 8 samples in a row: 0 to 7 add up to 28, and 28 / 8 = 3.5. The next
    // lanes lie 8 higher each, and the values are exact in float.
    AverageBlockToVector(b, lanes);
    EXPECT_EQ(lanes[0], 3.5f);
    EXPECT_EQ(lanes[1], 11.5f);
    EXPECT_EQ(lanes[2], 19.5f);
    EXPECT_EQ(lanes[3], 27.5f);
}

// Each test gets a new pool, usable straight after construction. BlockOf turns an address into a
// block index and rounds down, so an address inside a block gives that block's index.
class MemoryPool : public testing::Test
{
protected:
    std::int64_t BlockOf(const void* p) const
    {
        return (static_cast<const std::uint8_t*>(p) - static_cast<const std::uint8_t*>(pool.FirstBlock())) /
               KernelMemoryPool::kBlockBytes;
    }
    KernelMemoryPool pool;
};

TEST_F(MemoryPool, RequestsTakeWholeBlocks)
{
    struct Case
    {
        std::int64_t words;
        std::int32_t blocks;
    };
    // A block holds 1024 words, and a request of 0 words still takes one. 750 blocks hold 768000
    // words, so 768002 needs 751; 27000 blocks hold exactly 27648000.
    for (Case c : {Case{0, 1}, Case{1, 1}, Case{1024, 1}, Case{1025, 2}, Case{768002, 751}, Case{27648000, 27000}})
    {
        SCOPED_TRACE(c.words);
        pool.Init();
        void* p = pool.Allocate(c.words);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(BlockOf(p), 0);
        EXPECT_EQ(pool.CountFreeBlocks(), KernelMemoryPool::kBlockCount - c.blocks);
        // Free is told the size again, so it must be the size that was requested for the whole run
        // to come back.
        pool.Free(p, c.words);
        EXPECT_EQ(pool.CountFreeBlocks(), KernelMemoryPool::kBlockCount);
    }

    pool.Init();
    ASSERT_NE(pool.Allocate(27648000), nullptr);
    EXPECT_EQ(pool.Allocate(1), nullptr);
    pool.Init();
    // One word more than the pool holds, and a negative count, are refused without taking a block.
    EXPECT_EQ(pool.Allocate(27648001), nullptr);
    EXPECT_EQ(pool.Allocate(-1), nullptr);
    EXPECT_EQ(pool.CountFreeBlocks(), KernelMemoryPool::kBlockCount);
}

TEST_F(MemoryPool, FirstFitReusesAHoleOnlyWhenTheRunFits)
{
    void* a = pool.Allocate(2048); // blocks 0-1
    void* b = pool.Allocate(1024); // block 2
    void* c = pool.Allocate(1024); // block 3
    ASSERT_EQ(BlockOf(a), 0);
    ASSERT_EQ(BlockOf(b), 2);
    ASSERT_EQ(BlockOf(c), 3);
    static_cast<float*>(a)[5] = 1.0f;

    pool.Free(a, 2048);
    void* again = pool.Allocate(2048);
    // First fit chooses the hole at blocks 0-1 over the untouched blocks from 4 on.
    EXPECT_EQ(again, a);
    EXPECT_EQ(static_cast<float*>(again)[5], 0.0f); // handed out zeroed
    pool.Free(again, 2048);
    // Three blocks do not fit the hole of two, so the run goes behind c. The hole stays open, and
    // the one-block request after it lands at block 0.
    EXPECT_EQ(BlockOf(pool.Allocate(3072)), 4);
    EXPECT_EQ(BlockOf(pool.Allocate(1024)), 0);
}

TEST_F(MemoryPool, FreeOfAnAddressOutsideThePoolChangesNothing)
{
    void* a = pool.Allocate(4096);
    ASSERT_NE(a, nullptr);
    const std::int32_t freeBlocks = pool.CountFreeBlocks();
    int local = 0;
    pool.Free(&local, 1);
    pool.Free(static_cast<std::uint8_t*>(a) + 4, 1); // not a block start
    // The address is a true block start, the last one, but 2048 words are two blocks and the
    // second would lie outside the pool.
    pool.Free(static_cast<std::uint8_t*>(const_cast<void*>(pool.FirstBlock())) +
                  std::size_t(KernelMemoryPool::kBlockCount - 1) * KernelMemoryPool::kBlockBytes,
              2048); // run past the end
    EXPECT_EQ(pool.CountFreeBlocks(), freeBlocks);
}

TEST_F(MemoryPool, UntouchedBlocksAreNotResident)
{
    const std::size_t bytes = std::size_t(KernelMemoryPool::kBlockCount) * KernelMemoryPool::kBlockBytes;
    // Zero resident pages also means that setting up the pool writes nothing into the blocks
    // themselves.
    EXPECT_EQ(ResidentPages(pool.FirstBlock(), bytes), 0u);
    ASSERT_NE(pool.Allocate(4096), nullptr);
    // 4096 words of 4 bytes are 16384 bytes, which is 4 pages where a page has 4096 bytes. Handing
    // out a run touches that run and no more.
    EXPECT_EQ(ResidentPages(pool.FirstBlock(), bytes), 4u);
}
