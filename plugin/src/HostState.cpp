#include "plugin/HostState.h"

#include "base/core/Log.h"
#include "base/files/MorvanePresetFiles.h"
#include "model/chunk/ZRKPresetChunkManager.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <span>
#include <utility>

namespace Morvane::Kelto {

namespace {

// The margin a host's thread gives the message thread to get to its restore, at most.
constexpr int kMessageThreadMarginMilliseconds = 2000;

} // namespace

HostState::HostState(Owner& owner)
    : m_owner(owner)
{
    // Weak references are taken on other threads; the record they share is made here, before
    // any can, since its first making is not thread-safe.
    masterReference.getSharedPointer(this);
    for (auto& late : m_lateHostValues)
        late.store(std::numeric_limits<float>::quiet_NaN(), std::memory_order_relaxed);
}

HostState::~HostState() = default;

void HostState::Detach()
{
    masterReference.clear();
}

int HostState::GetHostWait() const
{
    return m_restoreWait + std::min(m_restoreWait, kMessageThreadMarginMilliseconds);
}

bool HostState::OnMessageThread()
{
    // The library's own check takes a lock; the message thread's id is set once, when that
    // thread starts.
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    return messages != nullptr && messages->getCurrentMessageThread() == juce::Thread::getCurrentThreadId();
}

bool HostState::OffMessageThread()
{
    return juce::MessageManager::getInstanceWithoutCreating() != nullptr && !OnMessageThread();
}

bool HostState::RunOnMessageThread(std::function<void()> work, int timeoutMs)
{
    if (!OffMessageThread())
    {
        work();
        return true;
    }
    auto done = std::make_shared<juce::WaitableEvent>(true);
    if (!juce::MessageManager::callAsync([work = std::move(work), done] {
            work();
            done->signal();
        }))
        return false;
    return done->wait(timeoutMs);
}

void HostState::StoreLastChunk(const void* data, std::size_t size)
{
    const std::lock_guard<std::mutex> lock(m_lastChunkMutex);
    m_lastChunk.replaceAll(data, size);
}

void HostState::Save(juce::MemoryBlock& destData)
{
    if (!m_owner.HasModel())
    {
        destData.setSize(0);
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(m_restoreMutex);
        if (!m_pendingRestore.isEmpty())
        {
            destData = m_pendingRestore;
            return;
        }
    }
    // While a load or transfer runs the model is between states: the last chunk stands.
    if (m_owner.IsModelBusy())
    {
        const std::lock_guard<std::mutex> lock(m_lastChunkMutex);
        if (!m_lastChunk.isEmpty())
        {
            destData = m_lastChunk;
            return;
        }
    }
    // The state is built on the message thread; a save from elsewhere waits for it, but not
    // forever: past the time-out it gets the last chunk built or restored. The build then
    // still runs, maybe after the processor went (deleted on the message thread).
    auto built = std::make_shared<juce::MemoryBlock>();
    const auto build = [state = juce::WeakReference<HostState>(this), built] {
        if (auto* self = state.get())
        {
            self->FinishLoadBeforeSave();
            self->BuildChunk(*built);
        }
    };
    const bool done = RunOnMessageThread(build, m_saveWait);
    if (done && !built->isEmpty())
    {
        destData = *built;
        return;
    }
    const std::lock_guard<std::mutex> lock(m_lastChunkMutex);
    destData = m_lastChunk;
}

void HostState::FinishLoadBeforeSave()
{
    // A project still on its way to the kernel (the start project of a new instance, or one
    // just restored) is not yet the state the instance presents: the kernel fills in what its
    // load assigns (the samples' records among it). It is driven to its end first, within
    // half the save's wait, so that saves of one state give the same bytes.
    if (m_owner.CanFollowLoad() && m_owner.IsRestoreInProgress())
        FinishRestore(std::min(m_restoreWait, m_saveWait / 2));
}

void HostState::BuildChunk(juce::MemoryBlock& destData)
{
    // Room for a whole state (about 38.5 MB) from the start: a stream that grows itself goes
    // up a megabyte at a time, copying all written so far at each step.
    juce::MemoryOutputStream state(std::size_t{40} << 20);
    m_owner.WriteModelState(state);
    juce::MemoryBlock packed;
    {
        juce::MemoryOutputStream out(packed, false);
        {
            juce::GZIPCompressorOutputStream zlib(out, 9);
            zlib.write(state.getData(), state.getDataSize());
            zlib.flush();
        }
    }
    destData = packed;
    StoreLastChunk(packed.getData(), packed.getSize());
}

void HostState::Restore(const void* data, int sizeInBytes)
{
    if (!m_owner.HasModel() || data == nullptr || sizeInBytes <= 0)
        return;
    if (!OffMessageThread())
    {
        ApplyChunk(data, sizeInBytes);
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(m_restoreMutex);
        m_pendingRestore.replaceAll(data, static_cast<std::size_t>(sizeInBytes));
        m_restorePending.store(true, std::memory_order_release);
    }
    // Inside a block the restore is only queued: the rendering thread never waits.
    if (m_owner.IsRenderingThread())
    {
        m_owner.QueueRestore();
        return;
    }
    // Any other thread waits while the message thread applies it, so that the host's next
    // blocks play the restored state and what it sets next comes after it. Past the wait it
    // goes on: the message thread still applies it, the pending chunk stands for saves.
    const auto apply = [state = juce::WeakReference<HostState>(this)] {
        if (auto* self = state.get())
            self->ApplyPendingRestore();
    };
    if (!RunOnMessageThread(apply, GetHostWait()))
        m_owner.QueueRestore();
}

void HostState::ApplyPendingRestore()
{
    // The pending chunk is read and cleared under the mutex: a restore arriving meanwhile
    // waits and is applied by the next update.
    const std::lock_guard<std::mutex> lock(m_restoreMutex);
    if (m_pendingRestore.isEmpty())
        return;
    ApplyChunk(m_pendingRestore.getData(), static_cast<int>(m_pendingRestore.getSize()));
    m_pendingRestore.reset();
}

bool HostState::ApplyChunk(const void* data, int sizeInBytes)
{
    if (!m_owner.HasModel() || data == nullptr || sizeInBytes <= 0)
        return false;
    const auto size = static_cast<std::size_t>(sizeInBytes);
    // Hosts keep the zlib stream we gave them; older ones the state as it was. A stream that
    // inflates past any state the model writes is refused. The whole is inflated without
    // growing one block step by step, which copied a state of tens of megabytes over and over.
    juce::MemoryBlock inflated;
    bool packed = false;
    {
        juce::MemoryInputStream source(data, size, false);
        const PresetFiles::InflateBound cap { 1, [](std::span<const std::uint8_t>) {
                                                 return static_cast<juce::int64>(kMaxModelStateBytes);
                                             } };
        packed = PresetFiles::InflateWhole(source, inflated, cap) && inflated.getSize() > 0
                 && static_cast<const char*>(inflated.getData())[0] != 0;
    }
    juce::MemoryInputStream in(packed ? inflated.getData() : data, packed ? inflated.getSize() : size, false);
    const bool read = m_owner.ReadModelState(in);
    // What the host set while this restore waited comes after it.
    m_restorePending.store(false, std::memory_order_release);
    ApplyLateHostValues();
    if (!read)
    {
        CSingleton<CLog>::GetInstance()->LogArgs("preset", kLogError, "State chunk refused: the state is kept");
        return false;
    }
    StoreLastChunk(data, size);
    m_owner.RefreshHostDisplays();
    FinishRestore();
    return true;
}

void HostState::NoteHostValue(ParamId id, float value)
{
    if (id >= 0 && id < kHostParameterCount && m_restorePending.load(std::memory_order_acquire))
        m_lateHostValues[static_cast<std::size_t>(id.value)].store(value, std::memory_order_relaxed);
}

void HostState::ApplyLateHostValues()
{
    for (int id = 0; id < kHostParameterCount; ++id)
    {
        const float value = m_lateHostValues[static_cast<std::size_t>(id)].exchange(
            std::numeric_limits<float>::quiet_NaN(), std::memory_order_relaxed);
        if (!std::isnan(value))
            m_owner.SetHostValue(ParamId{id}, value);
    }
}

void HostState::PublishKernelSettling(bool settling, std::int32_t kernelBlocks)
{
    m_kernelSettling.store(settling, std::memory_order_release);
    m_publishedKernelBlocks.store(kernelBlocks, std::memory_order_release);
    m_settlePublishes.fetch_add(1, std::memory_order_acq_rel);
}

bool HostState::FinishRestore()
{
    return FinishRestore(m_restoreWait);
}

bool HostState::FinishRestore(int waitMilliseconds)
{
    // Without the kernel's events nothing tells when the kernel is ready (a test reads them).
    if (!m_owner.CanFollowLoad())
        return false;
    const juce::uint32 start = juce::Time::getMillisecondCounter();
    // The publishes counted once the transfer was sent and its samples' heads loaded: the
    // kernel's state is trusted only from a block that began after that. Then the kernel
    // block it was taken in: the level ramps a load starts from silence (the mixer's channel
    // gains) arrive before the host plays.
    bool sent = false;
    std::uint32_t sentAt = 0;
    bool taken = false;
    std::int32_t takenAt = 0;
    for (;;)
    {
        m_owner.HandleLoadEvents();
        if (m_owner.IsRestoreInProgress())
        {
            sent = false;
            taken = false;
        }
        else
        {
            const std::uint32_t publishes = m_settlePublishes.load(std::memory_order_acquire);
            const std::int32_t blocks = m_publishedKernelBlocks.load(std::memory_order_acquire);
            if (!sent)
            {
                sent = true;
                sentAt = publishes;
            }
            else if (!taken && publishes - sentAt >= 2 && !m_kernelSettling.load(std::memory_order_acquire))
            {
                taken = true;
                takenAt = blocks;
            }
            if (taken && blocks - takenAt >= kLoadRampBlocks)
            {
                CSingleton<CLog>::GetInstance()->LogArgs("preset", kLogInfo, "the restored state plays after ",
                                                         juce::Time::getMillisecondCounter() - start, " ms");
                return true;
            }
        }
        if (juce::Time::getMillisecondCounter() - start >= static_cast<juce::uint32>(std::max(0, waitMilliseconds)))
        {
            CSingleton<CLog>::GetInstance()->LogArgs("preset", kLogNotice, "the restored state is not loaded after ",
                                                     waitMilliseconds, " ms: it goes on loading while the host plays");
            return false;
        }
        m_owner.DriveKernelForLoad();
    }
}

} // namespace Morvane::Kelto
