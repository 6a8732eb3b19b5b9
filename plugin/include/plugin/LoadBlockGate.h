#pragma once

// Keeps the message thread's load blocks (a block the processor renders itself to finish a
// load while no host renders) away from the kernel while a new sample rate is stored in it:
// the rate is a row of plain fields a block reads throughout. The rate change opens the gate
// again while it waits for the state reload it asked for, since that reload renders load
// blocks of its own.
//
// One thread closes the gate (the one preparing the processor); load blocks run one at a
// time (they hold the callback lock). Sequentially consistent on purpose: each side stores
// its own flag, then reads the other's.

#include <atomic>
#include <thread>

namespace Morvane::Kelto {

class LoadBlockGate
{
public:
    // A load block about to render; false: the rate is changing, render nothing now.
    bool TryEnter()
    {
        m_inside.store(true);
        if (m_closed.load())
        {
            m_inside.store(false);
            return false;
        }
        return true;
    }
    void Leave() { m_inside.store(false); }

    // Closed for the life of a scope: waits for a load block under way (one kernel block).
    class Closed
    {
    public:
        explicit Closed(LoadBlockGate& gate) : m_gate(gate), m_wasClosed(gate.Close()) {}
        ~Closed()
        {
            if (!m_wasClosed)
                m_gate.m_closed.store(false);
        }
        Closed(const Closed&) = delete;
        Closed& operator=(const Closed&) = delete;

    private:
        LoadBlockGate& m_gate;
        bool m_wasClosed;
    };

    // Open for the life of a scope, closed again after it as it was before.
    class Opened
    {
    public:
        explicit Opened(LoadBlockGate& gate) : m_gate(gate), m_wasClosed(gate.m_closed.exchange(false)) {}
        ~Opened()
        {
            if (m_wasClosed)
                m_gate.Close();
        }
        Opened(const Opened&) = delete;
        Opened& operator=(const Opened&) = delete;

    private:
        LoadBlockGate& m_gate;
        bool m_wasClosed;
    };

private:
    // Answers whether it was closed already.
    bool Close()
    {
        const bool was = m_closed.exchange(true);
        while (m_inside.load())
            std::this_thread::yield();
        return was;
    }

    std::atomic<bool> m_closed { false };
    std::atomic<bool> m_inside { false };
};

} // namespace Morvane::Kelto
