#pragma once

#include "interface/ParameterChangeFlags.h"
#include "interface/ParameterIds.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace Morvane::Kelto {

struct PendingParameterChange
{
    ParamId id {0};
    float value = 0.0f;
    float old = 0.0f;
    ParameterChangeFlags flags;
};

// Parameter changes made off the thread that renders kernel blocks, on their way to it. Any
// number of producers (message, controller and automation threads, the host's audio thread
// between blocks among them) push, and the one consumer, the rendering thread, pops at the
// start of each block; nobody locks or waits. The cells are allocated at construction and
// never again; a full queue drops the change and counts it.
//
// A ring of cells, each with a sequence number; positions count up for ever, and position p
// lives in cell p % capacity. A cell whose sequence is 2p is free for the producer of
// position p; one whose sequence is 2p + 1 holds the published item of position p; the
// consumer, done with it, sets it to 2(p + capacity), which frees it for that position.
// (Two steps per position keep "published" and "free again" apart in a ring of one cell.)
// A producer claims the next position by compare-exchange on the write counter, only when
// that position's cell is free (if the cell still holds the item of one lap before, the
// queue is full: the change is dropped). It then writes the item and publishes it by storing
// the cell's sequence with release. The consumer reads the cell of its own position, and
// takes the item only when its acquire load of the sequence shows it published, so it never
// sees an item half-written. Items therefore come out in the order their producers claimed
// positions; an item claimed but not yet published holds back the ones after it until a
// later Pop (the consumer never waits for it). Positions and sequences are 64-bit: no session
// pushes enough to wrap them round.
class ParameterChangeQueue
{
public:
    // Holds `capacity` changes (none when it is 0 or less: every push is dropped).
    explicit ParameterChangeQueue(int capacity)
        : m_capacity(static_cast<std::size_t>(std::max(capacity, 0)))
        , m_cells(std::make_unique<Cell[]>(m_capacity))
    {
        for (std::size_t i = 0; i < m_capacity; ++i)
            m_cells[i].sequence.store(2 * i, std::memory_order_relaxed);
    }

    ParameterChangeQueue(const ParameterChangeQueue&) = delete;
    ParameterChangeQueue& operator=(const ParameterChangeQueue&) = delete;

    // Producers, from any thread; false (counted) when full.
    bool Push(const PendingParameterChange& change)
    {
        if (m_capacity == 0)
            return Drop();
        std::size_t position = m_write.load(std::memory_order_relaxed);
        for (;;)
        {
            Cell& cell = m_cells[position % m_capacity];
            const std::size_t sequence = cell.sequence.load(std::memory_order_acquire);
            const auto lead = static_cast<std::ptrdiff_t>(sequence - 2 * position);
            if (lead == 0)
            {
                // Free: claim it (on failure `position` becomes the counter's new value).
                if (m_write.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
                {
                    cell.item = change;
                    cell.sequence.store(2 * position + 1, std::memory_order_release);
                    return true;
                }
            }
            else if (lead < 0)
            {
                // The item of one lap before is still there (or still being written): full,
                // unless the counter moved on meanwhile and this look was at a stale position.
                const std::size_t now = m_write.load(std::memory_order_relaxed);
                if (now == position)
                    return Drop();
                position = now;
            }
            else
            {
                // Another producer claimed this position since we read the counter.
                position = m_write.load(std::memory_order_relaxed);
            }
        }
    }

    // The one consumer; false when nothing is published at its position.
    bool Pop(PendingParameterChange& change)
    {
        if (m_capacity == 0)
            return false;
        const std::size_t position = m_read.load(std::memory_order_relaxed);
        Cell& cell = m_cells[position % m_capacity];
        if (cell.sequence.load(std::memory_order_acquire) != 2 * position + 1)
            return false;
        change = cell.item;
        cell.sequence.store(2 * (position + m_capacity), std::memory_order_release);
        m_read.store(position + 1, std::memory_order_relaxed);
        return true;
    }

    std::uint64_t GetDropped() const { return m_dropped.load(std::memory_order_relaxed); }
    int GetCapacity() const { return static_cast<int>(m_capacity); }

private:
    struct Cell
    {
        std::atomic<std::size_t> sequence { 0 };
        PendingParameterChange item;
    };

    bool Drop()
    {
        m_dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }

    const std::size_t m_capacity;
    const std::unique_ptr<Cell[]> m_cells;
    std::atomic<std::size_t> m_write { 0 };
    std::atomic<std::size_t> m_read { 0 };
    std::atomic<std::uint64_t> m_dropped { 0 };
};

} // namespace Morvane::Kelto
