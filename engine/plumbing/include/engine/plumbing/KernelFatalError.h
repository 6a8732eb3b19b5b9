#pragma once

// The engine's last resort when an internal invariant breaks. It records two codes that
// name the place and raises a flag; the kernel then stops rendering (silence) until it is
// rebuilt. It never throws, aborts or waits: the host's audio thread must go on.
//
// Running out of a resource (an empty pool, no free delay line) is not fatal: those
// operations return a refusal the caller can handle.

#include <atomic>
#include <cstdint>

namespace Morvane::Kelto {

// Written on the audio thread, readable from any thread.
struct KernelErrorRecord
{
    std::atomic<std::int32_t> firstCode{0};
    std::atomic<std::int32_t> secondCode{0};
    std::atomic<bool> raised{false};

    bool IsRaised() const { return raised.load(std::memory_order_acquire); }

    // For a rebuilt kernel.
    void Clear()
    {
        firstCode.store(0, std::memory_order_relaxed);
        secondCode.store(0, std::memory_order_relaxed);
        raised.store(false, std::memory_order_release);
    }
};

// Records the codes and raises the flag. The first error is kept: it names the break,
// later ones are usually its consequences.
void KernelFatalError(KernelErrorRecord& record, std::int32_t codeA, std::int32_t codeB) noexcept;

} // namespace Morvane::Kelto
