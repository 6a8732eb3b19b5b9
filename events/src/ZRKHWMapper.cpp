#include "events/ZRKHWMapper.h"

#include <memory>

namespace Morvane::Kelto {

namespace {

std::unique_ptr<ZRKHWMapper>& Instance()
{
    static std::unique_ptr<ZRKHWMapper> instance;
    return instance;
}

} // namespace

ZRKHWMapper& ZRKHWMapper::CreateInstance()
{
    auto& instance = Instance();
    if (instance == nullptr)
        instance.reset(new ZRKHWMapper());
    return *instance;
}

ZRKHWMapper* ZRKHWMapper::GetInstance()
{
    return Instance().get();
}

void ZRKHWMapper::DeleteInstance()
{
    Instance().reset();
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
