// The display table and the machine's selections between the audio thread and the threads
// that ask for texts or press pads: atomic words, no lock (run under ThreadSanitizer too).

#include "events/display/DisplayStateMachine.h"
#include "events/display/ValueDisplayState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace Morvane::Kelto {
namespace {

TEST(DisplayStateStressTests, WriterAndReaderOfTheTable)
{
    auto state = std::make_unique<ValueDisplayState>(nullptr);
    std::atomic<bool> reading{false};
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // Only once the reader has read, or a quick writer could be done before it starts.
        while (!reading.load())
            std::this_thread::yield();
        for (int round = 0; round < 20000; ++round)
        {
            const float v = static_cast<float>(round % 16) / 15.0f;
            state->StoreValue(ParamId::SelectedInstrument, v, 13);
            state->StoreValue(ParamId{57}, v, 16);
            state->StoreValue(ParamId{round % 5385}, v, round % 20);
        }
        done.store(true);
    });
    int reads = 0;
    while (!done.load())
    {
        const int instrument = state->GetCurrentInstrument();
        EXPECT_GE(instrument, 0);
        EXPECT_LE(instrument, 15);
        const float pan = state->GetDisplayValue(ParamId::MixerInstTrack1Pan1);
        EXPECT_GE(pan, 0.0f);
        EXPECT_LE(pan, 1.0f);
        EXPECT_FALSE(state->GetParameterText(ParamId::MixerInstTrack1Pan1).isEmpty());
        ++reads;
        reading.store(true);
    }
    writer.join();
    EXPECT_GT(reads, 0);
    EXPECT_EQ(state->GetCurrentInstrument(), 15 * (19999 % 16) / 15);
}

TEST(DisplayStateStressTests, SelectionsWhileTheMachineSteps)
{
    DisplayStateMachine machine(nullptr);
    machine.SetCopyEraseMode(2);
    std::atomic<bool> stepping{false};
    std::atomic<bool> done{false};
    std::thread pads([&] {
        // As above: the machine steps first.
        while (!stepping.load())
            std::this_thread::yield();
        for (int i = 0; i < 5000; ++i)
        {
            machine.AddCopyEraseSelection(2, i % 16);
            machine.Touch();
        }
        done.store(true);
    });
    int steps = 0;
    while (!done.load())
    {
        machine.Step();
        stepping.store(true);
        if (++steps % 64 == 0)
        {
            machine.SetCopyEraseMode(0);
            machine.Step();
            machine.SetCopyEraseMode(2);
        }
    }
    pads.join();
    EXPECT_GT(steps, 0);
}

} // namespace
} // namespace Morvane::Kelto
