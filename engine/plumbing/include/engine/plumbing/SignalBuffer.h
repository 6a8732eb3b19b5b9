#pragma once

// Signal buffers carry module outputs and connections: a block of 32 samples, a vector of
// four lanes (one value per 8 samples) or a scalar. They come from two fixed pools of the
// kernel (320 blocks, 160 vectors), chained by index.

#include <cstdint>

namespace Morvane::Kelto {

struct KernelErrorRecord;

enum SignalBufferKind : std::uint8_t
{
    kSignalScalar = 0,
    kSignalVector = 4,
    kSignalBlock = 8,
};

constexpr std::uint8_t kSignalKindMask = 0x0F;
constexpr std::uint8_t kSignalFreeFlag = 0x10;
constexpr std::uint8_t kSignalPoolOwnedFlag = 0x20;
constexpr int kSignalBlockSamples = 32;
constexpr int kSignalVectorLanes = 4;

// One record for every module output and connection buffer. Vector buffers use the first
// four data values; keeping one size for both kinds means a buffer read as the wrong kind
// never runs past its storage.
struct alignas(16) SignalBuffer
{
    std::int16_t nextFree;
    std::int16_t ownIndex;
    std::uint16_t referenceCount;
    std::uint8_t flags;
    std::uint8_t reserved;
    float offset; // 0.5 when fresh: the value connection mode 1 drops
    float data[kSignalBlockSamples];

    std::uint8_t Kind() const { return flags & kSignalKindMask; }
};

static_assert(sizeof(SignalBuffer) == 144);

using ModuleOutput = SignalBuffer;

// A fresh buffer of the kind (block or vector): not chained, no references, offset 0.5,
// zero data. Also used for the free-standing buffers outside the pools.
void ConstructSignalBuffer(SignalBuffer& buffer, SignalBufferKind kind);

struct SignalBufferPools
{
    static constexpr int kBlockCount = 320;
    static constexpr int kVectorCount = 160;

    std::int32_t blockFreeCount;
    std::int32_t blockFreeHead;
    std::int32_t vectorFreeCount;
    std::int32_t vectorFreeHead;
    SignalBuffer blocks[kBlockCount];
    SignalBuffer vectors[kVectorCount];
    KernelErrorRecord* errors; // where a broken chain is reported; may be null
};

// Constructs every buffer and chains them in index order, all free.
void InitSignalBufferPools(SignalBufferPools& pools, KernelErrorRecord* errors);

// A zeroed buffer from the block pool (block true) or the vector pool; null when the
// pool is empty. A head outside the pool is a broken chain: fatal error (42, 54).
SignalBuffer* TakeSignalBuffer(SignalBufferPools& pools, bool block);
SignalBuffer* TakeBlockBuffer(SignalBufferPools& pools);
SignalBuffer* TakeVectorBuffer(SignalBufferPools& pools);

// Returns a pool buffer to its pool. Nothing happens for null, a buffer the pools do not
// own, or one that is already free (a second give-back would loop the chain).
void GiveBackSignalBuffer(SignalBufferPools& pools, SignalBuffer* buffer);

// The block pool is also the kernel's shared allocator of work blocks: a holder raises a
// block's use count (its reference count) and lowers it when done; the last holder gives
// it back. UseSharedBlock raises the count of a block already in use, or takes a fresh one
// when `block` is null or not a pool block; null when the pool is empty.
SignalBuffer* UseSharedBlock(SignalBufferPools& pools, SignalBuffer* block);
// Lowers the use count of a pool block and gives it back at zero; true when it went back.
// Nothing happens for null or a block the pools do not own (the shared silent block).
bool DropSharedBlock(SignalBufferPools& pools, SignalBuffer* block);

// Sets every sample (block), every lane (vector) or the value (scalar). Any other kind
// means the buffer is corrupt: fatal error (4660, 9029).
void SetModuleOutputValue(SignalBuffer& buffer, float value, KernelErrorRecord& errors);

// Lane k = mean of samples 8k .. 8k+7.
void AverageBlockToVector(const SignalBuffer& block, float out[kSignalVectorLanes]);

} // namespace Morvane::Kelto
