#pragma once

// Values MIDI set on the audio thread, waiting for the edit controller (the GUI timer): 129
// entries, so at most 128 wait; one writer (the audio thread) and one reader (the GUI
// thread), each index written by one side only and an entry written before the write index
// moves past it. A full ring drops the update.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Morvane::Quillax {

class ControllerUpdateRing
{
public:
    static constexpr std::size_t kEntries = 129;

    struct Update
    {
        std::int32_t id = 0;
        double value = 0.0;
    };

    bool Push(std::int32_t id, double value)
    {
        const std::size_t write = mWrite.load(std::memory_order_relaxed);
        const std::size_t next = write + 1 == kEntries ? 0 : write + 1;
        if (next == mRead.load(std::memory_order_acquire))
            return false;
        mEntries[write] = {id, value};
        mWrite.store(next, std::memory_order_release);
        return true;
    }

    bool Pop(Update& update)
    {
        const std::size_t read = mRead.load(std::memory_order_relaxed);
        if (read == mWrite.load(std::memory_order_acquire))
            return false;
        update = mEntries[read];
        mRead.store(read + 1 == kEntries ? 0 : read + 1, std::memory_order_release);
        return true;
    }

private:
    std::array<Update, kEntries> mEntries{};
    alignas(64) std::atomic<std::size_t> mWrite{0};
    alignas(64) std::atomic<std::size_t> mRead{0};
};

} // namespace Morvane::Quillax
