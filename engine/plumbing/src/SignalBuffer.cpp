/*
 * Manages two fixed pools of signal buffers, blocks and vectors, each with a free list linked by
 * index through the buffers themselves. InitSignalBufferPools must run before anything is taken;
 * Take then pops the head of a list and GiveBack pushes the buffer back, so the last one returned
 * is reused first. Shared blocks add a reference count on top, and the block returns to its pool
 * when the count reaches zero. Two helpers fill a buffer with a value and reduce a block to a
 * vector.
 */
#include "engine/plumbing/SignalBuffer.h"

#include "engine/plumbing/KernelFatalError.h"

#include <algorithm>
#include <iterator>

namespace Morvane::Kelto {

namespace {

void ChainPool(SignalBuffer* buffers, int count, SignalBufferKind kind)
{
    for (int i = 0; i < count; ++i)
    {
        SignalBuffer& b = buffers[i];
        // Must come first, because it resets the index, link and flags that are set below.
        ConstructSignalBuffer(b, kind);
        b.ownIndex = static_cast<std::int16_t>(i);
        // The last buffer links to -1, which marks the end of the list.
        b.nextFree = static_cast<std::int16_t>(i + 1 < count ? i + 1 : -1);
        b.flags = static_cast<std::uint8_t>(kind | kSignalFreeFlag | kSignalPoolOwnedFlag);
    }
}

} // namespace

void ConstructSignalBuffer(SignalBuffer& buffer, SignalBufferKind kind)
{
    buffer.nextFree = -1;
    buffer.ownIndex = 0;
    buffer.referenceCount = 0;
    // Sets no pool flag, so GiveBackSignalBuffer ignores a buffer constructed on its own.
    buffer.flags = kind;
    buffer.reserved = 0;
    buffer.offset = 0.5f;
    std::fill(std::begin(buffer.data), std::end(buffer.data), 0.0f);
}

// Relinks every buffer as free, including any still held, so pointers taken earlier must not be
// used after a second call.
void InitSignalBufferPools(SignalBufferPools& pools, KernelErrorRecord* errors)
{
    ChainPool(pools.blocks, SignalBufferPools::kBlockCount, kSignalBlock);
    ChainPool(pools.vectors, SignalBufferPools::kVectorCount, kSignalVector);
    pools.blockFreeHead = 0;
    pools.blockFreeCount = SignalBufferPools::kBlockCount;
    pools.vectorFreeHead = 0;
    pools.vectorFreeCount = SignalBufferPools::kVectorCount;
    pools.errors = errors;
}

SignalBuffer* TakeSignalBuffer(SignalBufferPools& pools, bool block)
{
    std::int32_t& head = block ? pools.blockFreeHead : pools.vectorFreeHead;
    std::int32_t& freeCount = block ? pools.blockFreeCount : pools.vectorFreeCount;
    SignalBuffer* buffers = block ? pools.blocks : pools.vectors;
    const int count = block ? SignalBufferPools::kBlockCount : SignalBufferPools::kVectorCount;

    // An empty pool is an ordinary outcome and returns null without an error; only a head outside
    // the array is reported.
    if (head == -1)
        return nullptr;
    if (head < 0 || head >= count)
    {
        if (pools.errors != nullptr)
            KernelFatalError(*pools.errors, 42, 54);
        return nullptr;
    }

    SignalBuffer& b = buffers[head];
    head = b.nextFree;
    --freeCount;
    // Clearing the free flag is what lets GiveBackSignalBuffer accept this buffer later.
    b.flags = static_cast<std::uint8_t>((b.flags & ~kSignalFreeFlag) | kSignalPoolOwnedFlag);
    b.nextFree = -1;
    b.referenceCount = 0;
    b.offset = 0.5f;
    std::fill(std::begin(b.data), std::end(b.data), 0.0f);
    return &b;
}

SignalBuffer* TakeBlockBuffer(SignalBufferPools& pools)
{
    return TakeSignalBuffer(pools, true);
}

SignalBuffer* TakeVectorBuffer(SignalBufferPools& pools)
{
    return TakeSignalBuffer(pools, false);
}

void GiveBackSignalBuffer(SignalBufferPools& pools, SignalBuffer* buffer)
{
    // The free flag makes a second return do nothing; pushing the same buffer twice would link it
    // to itself or close a loop in the list.
    if (buffer == nullptr || (buffer->flags & kSignalPoolOwnedFlag) == 0 || (buffer->flags & kSignalFreeFlag) != 0)
        return;

    const bool block = buffer->Kind() == kSignalBlock;
    SignalBuffer* buffers = block ? pools.blocks : pools.vectors;
    const int count = block ? SignalBufferPools::kBlockCount : SignalBufferPools::kVectorCount;
    const int index = buffer->ownIndex;
    // Comparing addresses also rejects a buffer from another pool set whose index happens to be
    // valid here.
    if (index < 0 || index >= count || &buffers[index] != buffer)
        return; // not one of this kernel's pool buffers

    std::int32_t& head = block ? pools.blockFreeHead : pools.vectorFreeHead;
    std::int32_t& freeCount = block ? pools.blockFreeCount : pools.vectorFreeCount;
    buffer->nextFree = static_cast<std::int16_t>(head);
    head = index;
    ++freeCount;
    buffer->flags |= kSignalFreeFlag;
}

namespace {

bool IsHeldPoolBlock(const SignalBufferPools& pools, const SignalBuffer* block)
{
    if (block == nullptr || block->Kind() != kSignalBlock || (block->flags & kSignalPoolOwnedFlag) == 0 ||
        (block->flags & kSignalFreeFlag) != 0)
        return false;
    const int index = block->ownIndex;
    return index >= 0 && index < SignalBufferPools::kBlockCount && &pools.blocks[index] == block;
}

} // namespace

SignalBuffer* UseSharedBlock(SignalBufferPools& pools, SignalBuffer* block)
{
    // A null, free or foreign block is replaced by a new one, so callers must keep the returned
    // pointer, which is null when the pool is empty.
    if (!IsHeldPoolBlock(pools, block))
        block = TakeBlockBuffer(pools);
    if (block != nullptr)
        ++block->referenceCount;
    return block;
}

// Returns true only when this call gave the block back; false means that others still use it or
// that it wasn't a held pool block.
bool DropSharedBlock(SignalBufferPools& pools, SignalBuffer* block)
{
    if (!IsHeldPoolBlock(pools, block))
        return false;
    if (block->referenceCount > 0)
        --block->referenceCount;
    if (block->referenceCount != 0)
        return false;
    GiveBackSignalBuffer(pools, block);
    return true;
}

void SetModuleOutputValue(SignalBuffer& buffer, float value, KernelErrorRecord& errors)
{
    switch (buffer.Kind())
    {
    case kSignalBlock:
        std::fill(std::begin(buffer.data), std::end(buffer.data), value);
        break;
    case kSignalVector:
        // Only the first kSignalVectorLanes values are written; the rest of the data keeps its
        // contents.
        std::fill(buffer.data, buffer.data + kSignalVectorLanes, value);
        break;
    case kSignalScalar:
        buffer.data[0] = value;
        break;
    default:
        KernelFatalError(errors, 4660, 9029);
        break;
    }
}

void AverageBlockToVector(const SignalBuffer& block, float out[kSignalVectorLanes])
{
    for (int k = 0; k < kSignalVectorLanes; ++k)
    {
        float sum = 0.0f;
        // Lane k averages samples 8k to 8k + 7, so lane 1 covers samples 8 to 15, and 0.125
        // divides the sum by eight.
        for (int i = 0; i < 8; ++i)
            sum += block.data[8 * k + i];
        out[k] = sum * 0.125f;
    }
}

} // namespace Morvane::Kelto
