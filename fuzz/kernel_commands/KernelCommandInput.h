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

// The input's bytes, read one at a time; past the end every byte reads 0.
class InputBytes
{
public:
    InputBytes(const std::uint8_t* data, std::size_t size) : m_data(data), m_left(size) {}

    bool Empty() const { return m_left == 0; }
    std::size_t Left() const { return m_left; }
    std::uint8_t Byte()
    {
        if (m_left == 0)
            return 0;
        --m_left;
        return *m_data++;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_left;
};

// Reads the body of operation 0 or 1 into `m`: the count, then as many bytes as it says
// and the input still holds.
inline void ReadMessage(InputBytes& in, KernelMessage& m)
{
    m.Clear();
    int n = (in.Byte() | in.Byte() << 8) % (KernelMessage::kMaxBytes + 1);
    if (static_cast<std::size_t>(n) > in.Left())
        n = static_cast<int>(in.Left());
    for (int k = 0; k < n; ++k)
        m.SetByte(k, in.Byte());
    m.SetByteCount(n);
}

// Back to empty queues, parser and FIFO, no voices and no raised error; the records earlier
// inputs loaded stay.
template <typename Kernel>
void StartInput(Kernel& kernel)
{
    KernelMessage m;
    while (kernel.Proxy().PopHostMessage(m) || kernel.Proxy().PopUiMessage(m) || kernel.Proxy().PopKernelEvent(m))
    {
    }
    kernel.Parser().Reset();
    kernel.Fifo().Reset();
    kernel.Globals()->errors.Clear();
    kernel.ResetAllParts();
}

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
