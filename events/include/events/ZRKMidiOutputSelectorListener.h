#pragma once

#include "platform/midiport/MidiPorts.h"

#include <atomic>
#include <memory>

namespace Morvane::Kelto {

// Told which MIDI output the user selected; null means none. The port is shared: a listener
// that sends on it from a thread of its own keeps it open for as long as it may send. May be
// called from any thread other than the audio thread.
class ZRKMidiOutputSelectorListener
{
public:
    virtual ~ZRKMidiOutputSelectorListener() = default;
    virtual void SetMidiOutput(std::shared_ptr<Platform::MidiOutputPort> output) = 0;
};

// A selection handed from one thread to another: the receiving side adopts it at its
// next look. Selecting null is a selection too (no output). The pointer is not owned: the
// audio thread learns from it only which port (or none) is selected.
class PendingOutputSelection
{
public:
    void Select(Platform::MidiOutputPort* output)
    {
        m_output.store(output, std::memory_order_relaxed);
        m_pending.store(true, std::memory_order_release);
    }

    // True when a selection was waiting; `output` then holds it.
    bool Take(Platform::MidiOutputPort*& output)
    {
        if (!m_pending.exchange(false, std::memory_order_acquire))
            return false;
        output = m_output.load(std::memory_order_relaxed);
        return true;
    }

private:
    std::atomic<Platform::MidiOutputPort*> m_output { nullptr };
    std::atomic<bool> m_pending { false };
};

} // namespace Morvane::Kelto
