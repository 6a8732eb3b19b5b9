#pragma once

// The one check for every number a view uses as an index: a bank, pattern, page, pad, track or
// automation lane read from a parameter value or a GUI message int. Parameters hold floats that
// a host or a broken project may set to anything (NaN included), and message ints come from
// other threads' senders: a view asks here before it indexes a table, the pattern store or its
// own widgets, and does nothing with a refused number.

#include <cmath>
#include <optional>

namespace Morvane::Kelto {

enum class EditorIndexKind
{
    kBank,    // 0-3
    kPattern, // 0-15
    kPage,    // shown 16-step page, 0-3
    kPad,     // pad or instrument, 0-15
    kTrack,   // sequencer track, 0-15
    kLane,    // automation lane, 0-38
};

// How many indices of the kind there are.
constexpr int EditorIndexCount(EditorIndexKind kind)
{
    switch (kind)
    {
        case EditorIndexKind::kBank:
        case EditorIndexKind::kPage: return 4;
        case EditorIndexKind::kPattern:
        case EditorIndexKind::kPad:
        case EditorIndexKind::kTrack: return 16;
        case EditorIndexKind::kLane: return 39;
    }
    return 0;
}

// A message int as an index of the kind, or nothing when out of range.
constexpr std::optional<int> EditorIndex(EditorIndexKind kind, int value)
{
    if (value < 0 || value >= EditorIndexCount(kind))
        return std::nullopt;
    return value;
}

// A parameter that holds the index itself (current bank 0-3, shown page 0-3, ...): the nearest
// index, or nothing for NaN, infinities and values nearer to no index of the kind.
inline std::optional<int> EditorIndexFromValue(EditorIndexKind kind, float value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    const double nearest = std::floor(static_cast<double>(value) + 0.5);
    if (nearest < 0.0 || nearest >= EditorIndexCount(kind))
        return std::nullopt;
    return static_cast<int>(nearest);
}

// A parameter that holds the index normalised over the kind's range (the selected instrument is
// index / 15, read as trunc(value x 15 + 0.5)): the index, or nothing for NaN, infinities and
// values outside 0-1.
inline std::optional<int> EditorIndexFromNormalised(EditorIndexKind kind, float value)
{
    if (!std::isfinite(value) || value < 0.0f || value > 1.0f)
        return std::nullopt;
    const int last = EditorIndexCount(kind) - 1;
    return static_cast<int>(static_cast<double>(value) * last + 0.5);
}

// A parameter that holds a small whole number (a skin, a controller kind, a mode): the value
// truncated, or the fallback for NaN and values no int holds, which the plain cast leaves
// undefined.
inline int EditorIntFromValue(float value, int fallback = 0)
{
    if (!std::isfinite(value) || value <= -2147483648.0f || value >= 2147483648.0f)
        return fallback;
    return static_cast<int>(value);
}

} // namespace Morvane::Kelto
