#pragma once

// Parameter changes made off the thread that renders kernel blocks, on their way to it. Any
// number of producers (message, controller and automation threads) take turns under one
// mutex; the one consumer, the rendering thread, never locks or waits: it takes what was
// published at the start of each block. A full queue drops the change and counts it.

#include "interface/ParameterChangeFlags.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace Morvane::Kelto {

struct PendingParameterChange
{
    std::int32_t id = 0;
    float value = 0.0f;
    float old = 0.0f;
    ParameterChangeFlags flags;
};

class ParameterChangeQueue
{
public:
    explicit ParameterChangeQueue(int capacity)
        : m_items(static_cast<std::size_t>(capacity) + 1)
    {
    }

    // Producers; false (counted) when full.
    bool Push(const PendingParameterChange& change)
    {
        const std::lock_guard<std::mutex> lock(m_producers);
        const std::size_t write = m_write.load(std::memory_order_relaxed);
        const std::size_t next = (write + 1) % m_items.size();
        if (next == m_read.load(std::memory_order_acquire))
        {
            m_dropped.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        m_items[write] = change;
        m_write.store(next, std::memory_order_release);
        return true;
    }

    // The consumer; false when empty.
    bool Pop(PendingParameterChange& change)
    {
        const std::size_t read = m_read.load(std::memory_order_relaxed);
        if (read == m_write.load(std::memory_order_acquire))
            return false;
        change = m_items[read];
        m_read.store((read + 1) % m_items.size(), std::memory_order_release);
        return true;
    }

    std::uint64_t GetDropped() const { return m_dropped.load(std::memory_order_relaxed); }
    int GetCapacity() const { return static_cast<int>(m_items.size()) - 1; }

private:
    std::mutex m_producers;
    std::vector<PendingParameterChange> m_items;
    std::atomic<std::size_t> m_write { 0 };
    std::atomic<std::size_t> m_read { 0 };
    std::atomic<std::uint64_t> m_dropped { 0 };
};

} // namespace Morvane::Kelto
