#pragma once

// The input of the control-events target: records of 8 bytes, read until the input ends.
// Byte 0 picks the record's kind: 0 a control event (id, status, note, velocity, source),
// 1 a parameter change through the processor (id, value, flag bits), 2 a parameter change
// straight into the kernel's handler (id, value), 3 a rendered block.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace Morvane::Kelto::Fuzzing {

constexpr std::size_t kControlRecordBytes = 8;

enum ControlRecordKind : std::uint8_t
{
    kControlEvent = 0,
    kProcessorChange = 1,
    kKernelChange = 2,
    kRenderBlock = 3,
};

struct ControlRecord
{
    std::uint8_t kind = kRenderBlock;
    std::uint16_t id = 0;
    std::uint8_t status = 0;
    std::uint8_t note = 0;
    std::uint8_t velocity = 0;
    std::uint8_t source = 0;
    float value = 0.0f;
    std::uint8_t flags = 0;
};

inline ControlRecord ReadControlRecord(const std::uint8_t* p)
{
    ControlRecord r;
    r.kind = static_cast<std::uint8_t>(p[0] & 3);
    r.id = static_cast<std::uint16_t>(p[1] | p[2] << 8);
    if (r.kind == kControlEvent)
    {
        r.status = p[3];
        r.note = p[4];
        r.velocity = p[5];
        r.source = p[6];
    }
    else
    {
        std::memcpy(&r.value, p + 3, sizeof(r.value));
        r.flags = p[7];
    }
    return r;
}

inline void AppendControlRecord(std::vector<std::uint8_t>& out, const ControlRecord& r)
{
    std::uint8_t bytes[kControlRecordBytes] = {r.kind, static_cast<std::uint8_t>(r.id), static_cast<std::uint8_t>(r.id >> 8)};
    if (r.kind == kControlEvent)
    {
        bytes[3] = r.status;
        bytes[4] = r.note;
        bytes[5] = r.velocity;
        bytes[6] = r.source;
    }
    else
    {
        std::memcpy(bytes + 3, &r.value, sizeof(r.value));
        bytes[7] = r.flags;
    }
    out.insert(out.end(), bytes, bytes + kControlRecordBytes);
}

} // namespace Morvane::Kelto::Fuzzing
