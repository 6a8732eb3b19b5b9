// The gate between the message thread's load blocks and a sample-rate change: a block never
// reads the rate row half written, and the reload a rate change waits for may still render.

#include "plugin/LoadBlockGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace Morvane::Kelto::Testing {
namespace {

// Plain fields on purpose, as the kernel's rate row is: a block that reads them while they are
// written sees a row half written, which shows as a mismatch between its fields.
struct RateRow
{
    double rate = 44100.0;
    double period = 1.0 / 44100.0;
    float blocksPerMs = 44100.0f / 32000.0f;
};

TEST(LoadBlockGateStress, ABlockNeverReadsARateRowHalfWritten)
{
    LoadBlockGate gate;
    RateRow row;
    std::atomic<bool> done { false };
    int torn = 0;
    std::atomic<int> rendered { 0 };
    std::thread loadBlocks([&] {
        while (!done.load())
        {
            if (!gate.TryEnter())
                continue;
            const RateRow seen = row;
            // Each field is computed from the rate the same way here as where it is written.
            torn += seen.period != 1.0 / seen.rate || seen.blocksPerMs != static_cast<float>(seen.rate / 32000.0) ? 1 : 0;
            gate.Leave();
            rendered.fetch_add(1);
        }
    });
    // The rate changes while blocks come, from the first block on.
    while (rendered.load() == 0)
        std::this_thread::yield();
    for (int k = 0; k < 40000 || rendered.load() < 20000; ++k)
    {
        const LoadBlockGate::Closed rateChanging(gate);
        // A new rate every time, so that any row half written shows.
        const double rate = 44100.0 + k;
        row.rate = rate;
        row.period = 1.0 / rate;
        row.blocksPerMs = static_cast<float>(rate / 32000.0);
        if (k % 50 == 0)
            std::this_thread::yield();
    }
    done.store(true);
    loadBlocks.join();
    EXPECT_EQ(torn, 0);
}

TEST(LoadBlockGateStress, TheReloadARateChangeWaitsForRendersAndTheGateClosesAfterIt)
{
    LoadBlockGate gate;
    EXPECT_TRUE(gate.TryEnter());
    gate.Leave();
    {
        const LoadBlockGate::Closed rateChanging(gate);
        EXPECT_FALSE(gate.TryEnter());
        {
            // The reload runs on another thread and renders load blocks there.
            const LoadBlockGate::Opened reload(gate);
            bool entered = false;
            std::thread messageThread([&] {
                entered = gate.TryEnter();
                if (entered)
                    gate.Leave();
            });
            messageThread.join();
            EXPECT_TRUE(entered);
        }
        EXPECT_FALSE(gate.TryEnter()) << "closed again once the reload is over";
    }
    EXPECT_TRUE(gate.TryEnter()) << "open once the rate is stored";
    gate.Leave();

    // Opened outside any rate change leaves the gate open.
    {
        const LoadBlockGate::Opened reload(gate);
    }
    EXPECT_TRUE(gate.TryEnter());
    gate.Leave();
}

} // namespace
} // namespace Morvane::Kelto::Testing
