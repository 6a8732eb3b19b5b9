/*
 * Hands out fixed-size float blocks from one memory region through an index-linked free list, and
 * keeps fixed tables of sample records and file helpers that are claimed and released by a free
 * flag. The pool takes no lock, so its calls must not overlap; the tables use atomics because the
 * message thread looks for free entries while the worker releases them. An idle record's heads
 * point at the shared silence block given at construction. Blocks go back to the pool separately,
 * before their record is released.
 */
#include "sampleserver/FileLayer.h"
#include "sampleserver/StreamServer.h"

#include "base/core/Log.h"

#include <algorithm>
#include <cstring>

namespace StreamingService {

namespace {

constexpr const char* kLogCategory = "preset";

// An error line with the log's located prefix, naming the function as given.
template <class... Pieces>
void LogError(int line, const char* function, const Pieces&... pieces)
{
    auto* log = Morvane::CSingleton<Morvane::CLog>::GetInstance();
    // The line number comes from the caller, since __LINE__ here would name this helper.
    if (log->IsLogged(kLogCategory, Morvane::kLogError))
        log->LogArgs(kLogCategory, Morvane::kLogError, Morvane::LogFileBaseName(__FILE__), ':', line, " [ ", function,
                     " ] ", pieces...);
}

} // namespace

// ---- BlockPool ----

BlockPool::BlockPool() : m_memory(static_cast<std::size_t>(kBlockCount) * kBlockBytes)
{
    for (int i = 0; i < kBlockCount; ++i)
        m_next[i] = i + 1 < kBlockCount ? i + 1 : -1;
}

float* BlockPool::BlockAt(std::int32_t index) const
{
    // Scaled in floats here but in bytes in Trim, so kBlockBytes must equal kBlockFrames *
    // sizeof(float).
    return static_cast<float*>(m_memory.Data()) + static_cast<std::size_t>(index) * kBlockFrames;
}

float* BlockPool::Take()
{
    return Take(false);
}

float* BlockPool::TakeReported()
{
    return Take(true);
}

float* BlockPool::Take(bool reported)
{
    if (m_firstFree < 0)
        return nullptr;
    const std::int32_t index = m_firstFree;
    m_firstFree = m_next[index];
    m_next[index] = -1;
    m_taken[index] = 1;
    --m_freeCount;
    float* block = BlockAt(index);
    // m_residentFree counts free blocks written since their last discard; a block without that
    // mark was never in the count.
    if (m_written[index] != 0)
        --m_residentFree;
    // A reused block: its old samples would show wherever a reader goes past what the
    // worker writes into it.
    if (m_dirtyFrames[index] > 0)
        std::memset(block, 0, static_cast<std::size_t>(m_dirtyFrames[index]) * sizeof(float));
    // An unreported block is taken as dirty over its full length. A reported one starts at 0 and
    // grows through Written: after reports of 300 and then 120 frames it stays at 300, and the
    // next Take clears 300 floats.
    m_written[index] = 1;
    m_reported[index] = reported ? 1 : 0;
    m_dirtyFrames[index] = reported ? 0 : kBlockFrames;
    return block;
}

// Must be called before Return, as reports for a block no longer taken are ignored.
void BlockPool::Written(const float* block, std::int32_t frames)
{
    const int index = IndexOf(block);
    if (index < 0 || m_taken[index] == 0 || m_reported[index] == 0)
        return;
    m_dirtyFrames[index] = std::max(m_dirtyFrames[index], std::clamp(frames, 0, kBlockFrames));
}

void BlockPool::Return(float* block)
{
    const int index = IndexOf(block);
    // A second return would link the block to itself and hand it to two owners.
    if (index < 0 || m_taken[index] == 0)
        return;
    m_taken[index] = 0;
    m_next[index] = m_firstFree;
    m_firstFree = index;
    ++m_freeCount;
    ++m_residentFree;
}

int BlockPool::Trim(int keep)
{
    if (m_residentFree <= keep)
        return 0;
    // The free list runs from the most recently returned block: the first `keep` resident
    // ones stay.
    int released = 0;
    int kept = 0;
    // With keep 2 and five resident free blocks, the first two met stay, the next three are
    // discarded, and 3 is returned. Discarded blocks remain in the free list.
    for (std::int32_t index = m_firstFree; index >= 0 && m_residentFree > keep; index = m_next[index])
    {
        if (m_written[index] == 0)
            continue;
        if (kept < keep)
        {
            ++kept;
            continue;
        }
        m_memory.Discard(static_cast<std::size_t>(index) * kBlockBytes, kBlockBytes);
        m_written[index] = 0;
        // The next Take will not clear this block, so it counts on discarded memory reading as
        // zeros.
        m_dirtyFrames[index] = 0;
        --m_residentFree;
        ++released;
    }
    return released;
}

int BlockPool::IndexOf(const float* block) const
{
    const auto* base = static_cast<const float*>(m_memory.Data());
    if (block == nullptr || block < base || block >= base + static_cast<std::size_t>(kBlockCount) * kBlockFrames)
        return -1;
    const auto offset = static_cast<std::size_t>(block - base);
    // The offset is in floats; a pointer into the middle of a block is rejected.
    if (offset % kBlockFrames != 0)
        return -1;
    return static_cast<int>(offset / kBlockFrames);
}

// ---- SampleObjectManager ----

SampleObjectManager::SampleObjectManager(float* silence) : m_silence(silence)
{
    for (int i = 0; i < kMaxSampleObjectNb; ++i)
    {
        m_objects[i].uid = static_cast<std::uint16_t>(i);
        ResetSampleObject(m_objects[i]);
    }
    for (int i = 0; i < kMaxAudioFileHelperNb; ++i)
        m_helpers[i].helperId = i;
}

// Only overwrites the head pointers, so blocks still held must be returned first, as
// ExecuteFreeSample does. Tail pointers stay, but a tailBlocks of 0 keeps them from being read.
void SampleObjectManager::ResetSampleObject(SampleObject& object)
{
    object.helperId.store(-1, std::memory_order_relaxed);
    object.head[0].store(m_silence, std::memory_order_relaxed);
    object.head[1].store(m_silence, std::memory_order_relaxed);
    object.mode.store(0, std::memory_order_relaxed);
    object.startFrame.store(-1, std::memory_order_relaxed);
    object.endFrame.store(-1, std::memory_order_relaxed);
    object.resident.store(0, std::memory_order_relaxed);
    object.tailBlocks.store(0, std::memory_order_relaxed);
    // The message thread sees a free record only with the rest already reset.
    object.free.store(1, std::memory_order_release);
}

SampleObject* SampleObjectManager::GetSampleObject(std::uint16_t uid)
{
    if (uid >= kMaxSampleObjectNb)
    {
        LogError(__LINE__, "StreamingService::SampleObjectManager::GetSampleObject", "inSampleUID:", uid,
                 " >= kMaxSampleObjectNb");
        return nullptr;
    }
    return &m_objects[uid];
}

void SampleObjectManager::ReleaseSampleObject(std::uint16_t uid)
{
    if (uid >= kMaxSampleObjectNb)
    {
        LogError(__LINE__, "StreamingService::SampleObjectManager::ReleaseSampleObject", "inSampleUID:", uid,
                 " >= kMaxSampleObjectNb");
        return;
    }
    ResetSampleObject(m_objects[uid]);
}

void SampleObjectManager::ReleaseAudioHelper(std::int32_t helperId)
{
    if (helperId < 0 || helperId >= kMaxAudioFileHelperNb)
    {
        LogError(__LINE__, "StreamingService::SampleObjectManager::ReleaseAudioHelper", "inHelperId:", helperId,
                 "< (kMaxSampleObjectNb*2)");
        return;
    }
    AudioFileHelper& helper = m_helpers[helperId];
    // Closes the file the helper still holds; a caller keeping its file must null this pointer
    // first, as LoadSample does when its command is refused.
    if (helper.file != nullptr)
        CloseFileCounted(helper.file);
    helper.file = nullptr;
    helper.header = AudioFileHeader {};
    helper.shortReadLogged.store(false, std::memory_order_relaxed);
    helper.free.store(1, std::memory_order_release);
}

// Reserves nothing: the record stays free until the caller stores 0, so two searches in a row can
// give the same index.
std::uint16_t SampleObjectManager::FindFreeSampleObject() const
{
    for (int i = 0; i < kMaxSampleObjectNb; ++i)
        if (m_objects[i].free.load(std::memory_order_acquire) != 0)
            return static_cast<std::uint16_t>(i);
    return kNoSampleUID;
}

std::int32_t SampleObjectManager::FindFreeAudioHelper() const
{
    for (int i = 0; i < kMaxAudioFileHelperNb; ++i)
        if (m_helpers[i].free.load(std::memory_order_acquire) != 0)
            return i;
    return -1;
}

} // namespace StreamingService
