/*
 * A scope timer: construction stores one reading of the given clock, and destruction takes a
 * second and logs the label with the elapsed time in milliseconds or microseconds.
 */
#include "ui/skin/Timing.h"

#include "base/core/Log.h"

namespace Morvane {

CTiming::CTiming(std::string label, bool inMilliseconds, Clock clock)
    : m_label(std::move(label)), m_inMilliseconds(inMilliseconds), m_clock(clock), m_start(clock()), m_end(m_start)
{
}

CTiming::~CTiming()
{
    try
    {
        const std::int64_t elapsed = CTiming::GetElapsed();
        CSingleton<CLog>::GetInstance()->LogArgs("timing", kLogNotice, m_label, " : ", elapsed, " ", CTiming::GetUnit());
    }
    catch (...)
    {
        // A timing line is not worth an exception out of a destructor.
    }
}

std::int64_t CTiming::GetElapsed()
{
    // Each call moves the end to now while the start stays, so repeated calls return growing
    // totals.
    m_end = m_clock();
    const auto elapsed = m_end - m_start;
    if (m_inMilliseconds)
        return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    return std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
}

std::string CTiming::GetUnit() const
{
    return m_inMilliseconds ? "ms" : "micros";
}

} // namespace Morvane
