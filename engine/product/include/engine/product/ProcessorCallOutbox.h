#pragma once

// The pattern player's notes for the processor, held while the player steps and handed over
// in order once its step is done: the player never re-enters the processor (nor the MIDI
// record manager, nor the host queue) in the middle of a step. A fixed ring inside the
// kernel: nothing is allocated on the rendering thread. Only the thread that renders the
// kernel uses it.

#include <array>
#include <cstdint>

namespace Morvane::Kelto {

class ProcessorCallOutbox
{
public:
    // Far more than a block's notes: 16 tracks and 16 repeating pads, each a release and a press.
    static constexpr int kCapacity = 256;

    // A sequencer event as the player emits it: byte 0 the code (91 a note to play, 92 a note
    // for the processor, 83 a short command for the host queue), the value it came with.
    struct Call
    {
        std::uint32_t word = 0;
        float value = 0.0f;
    };

    // False (nothing held) when it is full: the caller then delivers what it holds first.
    bool Push(std::uint32_t word, float value)
    {
        if (m_count == kCapacity)
            return false;
        m_calls[static_cast<std::size_t>(m_count++)] = { word, value };
        return true;
    }

    // Hands every held call to deliver in the order it came, then holds none. A call that
    // deliver makes must not push: the caller stops holding before it drains.
    template <class Deliver>
    void Drain(Deliver&& deliver)
    {
        for (int i = 0; i < m_count; ++i)
            deliver(m_calls[static_cast<std::size_t>(i)]);
        m_count = 0;
    }

    int Size() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }

private:
    std::array<Call, kCapacity> m_calls {};
    int m_count = 0;
};

} // namespace Morvane::Kelto
