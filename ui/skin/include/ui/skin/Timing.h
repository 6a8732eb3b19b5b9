#pragma once

// A scoped timer: made on the stack with a label, it logs on "timing" at level 2 (notice),
// when it goes, how long it lived: label + " : " + the elapsed time + " " + the unit.

#include <chrono>
#include <cstdint>
#include <string>

namespace Morvane {

class CTiming
{
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    // Where the time comes from; tests put a clock of their own.
    using Clock = TimePoint (*)();

    explicit CTiming(std::string label, bool inMilliseconds = false, Clock clock = &std::chrono::steady_clock::now);
    virtual ~CTiming();

    CTiming(const CTiming&) = delete;
    CTiming& operator=(const CTiming&) = delete;

    // The time since construction in whole milliseconds or microseconds (truncated), taken
    // now.
    virtual std::int64_t GetElapsed();
    // "ms" or "micros".
    virtual std::string GetUnit() const;

private:
    std::string m_label;
    bool m_inMilliseconds;
    Clock m_clock;
    TimePoint m_start;
    TimePoint m_end;
};

} // namespace Morvane
