/*
 * Keeps the first pair of error codes reported to a record.
 */
#include "engine/plumbing/KernelFatalError.h"

namespace Morvane::Kelto {

void KernelFatalError(KernelErrorRecord& record, std::int32_t codeA, std::int32_t codeB) noexcept
{
    if (record.raised.load(std::memory_order_relaxed))
        return;
    record.firstCode.store(codeA, std::memory_order_relaxed);
    record.secondCode.store(codeB, std::memory_order_relaxed);
    // Stored last with release, so whoever acquires the flag sees both codes.
    record.raised.store(true, std::memory_order_release);
}

} // namespace Morvane::Kelto
