// The change ring with its writer and reader on two threads.

#include "platform/vst3host/ParameterChangeTransfer.h"

#include <gtest/gtest.h>

#include <thread>

namespace Morvane::Vst3 {
namespace {

// A writer thread sends ids 0 to 19999 through a much smaller ring while the test thread takes
// them out, checking that they arrive in order without gaps.
TEST(ParameterChangeTransfer, OneWriterAndOneReaderOnTwoThreadsLoseNothingThatFits)
{
    ParameterChangeTransfer ring;
    ring.SetMaxChanges(64);
    constexpr int kChanges = 20000;
    std::thread writer([&] {
        // A refused change is offered again until the ring takes it, so no id is skipped.
        for (int i = 0; i < kChanges; ++i)
            while (!ring.AddChange(static_cast<SbVst::ParamID>(i), i, 0))
                std::this_thread::yield();
    });
    int expected = 0;
    ParameterChangeTransfer::Change change;
    while (expected < kChanges)
    {
        if (ring.GetNextChange(change))
        {
            ASSERT_EQ(change.id, static_cast<SbVst::ParamID>(expected));
            ++expected;
        }
    }
    writer.join();
}

} // namespace
} // namespace Morvane::Vst3
