#include "events/ZRKHWMapper.h"

#include <memory>

namespace Morvane::Kelto {

namespace {

// A plain pointer, not a static object: a process that ends without its last instance
// closing keeps the mapper alive for the controller threads still running at exit.
std::atomic<ZRKHWMapper*> gInstance { nullptr };

} // namespace

ZRKHWMapper& ZRKHWMapper::CreateInstance()
{
    if (ZRKHWMapper* existing = gInstance.load(std::memory_order_acquire))
        return *existing;
    auto created = std::unique_ptr<ZRKHWMapper>(new ZRKHWMapper());
    ZRKHWMapper* expected = nullptr;
    if (gInstance.compare_exchange_strong(expected, created.get(), std::memory_order_acq_rel))
        return *created.release();
    return *expected;
}

ZRKHWMapper* ZRKHWMapper::GetInstance()
{
    return gInstance.load(std::memory_order_acquire);
}

void ZRKHWMapper::DeleteInstance()
{
    delete gInstance.exchange(nullptr, std::memory_order_acq_rel);
}

void ZRKHWMapper::SetTarget(AudioProcessorInterface* processor)
{
    if (!IsControllerIdentified())
    {
        // The controller takes the pending processor once it is identified.
        m_pending.store(processor, std::memory_order_release);
        m_current.store(nullptr, std::memory_order_release);
        return;
    }
    m_current.store(processor, std::memory_order_release);
}

void ZRKHWMapper::ForgetProcessor(AudioProcessorInterface* processor)
{
    AudioProcessorInterface* expected = processor;
    m_pending.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
    expected = processor;
    m_current.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

void ZRKHWMapper::SetLed(int, int, AudioProcessorInterface*)
{
    m_unsent.fetch_add(1, std::memory_order_relaxed);
}

void ZRKHWMapper::SendCommand(int, const std::uint8_t*, int)
{
    m_unsent.fetch_add(1, std::memory_order_relaxed);
}

void ZRKHWMapper::SendTwoLines(const std::string&, const std::string&)
{
    m_unsent.fetch_add(1, std::memory_order_relaxed);
}

void ZRKHWMapper::SendLine(const std::string&, bool)
{
    m_unsent.fetch_add(1, std::memory_order_relaxed);
}

} // namespace Morvane::Kelto
