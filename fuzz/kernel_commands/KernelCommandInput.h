#pragma once

// The input of the kernel command target: a sequence of operations, each led by one byte
// whose low two bits say what follows.
//   0 / 1  a message for the host events (0) or editor commands (1) queue: a 16-bit
//          little-endian byte count n (taken modulo 265), then n command stream bytes (as
//          many as are left);
//   2      render 1 + (byte >> 2) % 8 blocks;
//   3      a finished message posted as it stands: its 67 words (268 bytes, little-endian;
//          missing bytes read 0), the byte count word included.
// The seed writer builds the same form from messages the proxy's builders made.

#include "engine/plumbing/KernelMessage.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Morvane::Kelto::Fuzzing {

enum KernelCommandOp : std::uint8_t
{
    kOpHostMessage = 0,
    kOpEditorMessage = 1,
    kOpRender = 2,
    kOpRawMessage = 3,
};

// Appends a message as operation 0 or 1.
inline void AppendMessage(std::vector<std::uint8_t>& out, KernelCommandOp queue, const KernelMessage& m)
{
    const auto n = static_cast<std::uint16_t>(m.ByteCount());
    out.push_back(queue);
    out.push_back(static_cast<std::uint8_t>(n));
    out.push_back(static_cast<std::uint8_t>(n >> 8));
    for (int k = 0; k < n; ++k)
        out.push_back(m.GetByte(k));
}

// Appends `blocks` (1-8) rendered blocks.
inline void AppendRender(std::vector<std::uint8_t>& out, int blocks)
{
    out.push_back(static_cast<std::uint8_t>(kOpRender | ((blocks - 1) % 8) << 2));
}

} // namespace Morvane::Kelto::Fuzzing
