/*
 * Checks how MidiSchedule deals timed MIDI messages out over consecutive audio blocks. TakeBlock
 * reduces the result of one Take call to pairs of offset and first byte, so that each expectation
 * compares a whole block at once.
 */
#include "host-support/MidiSchedule.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace Morvane::HostSupport {
namespace {

using Taken = std::vector<std::pair<int, int>>;  // offset, first byte

Taken TakeBlock(MidiSchedule& schedule, std::uint64_t frame, int length)
{
    std::vector<MidiSchedule::Message> messages;
    schedule.Take(frame, length, messages);
    Taken taken;
    for (const auto& message : messages)
        taken.emplace_back(message.offset, message.bytes->front());
    return taken;
}

TEST(MidiSchedule, HandsOutEachMessageOnceInItsBlock)
{
    // At 1000 Hz: frames 0, 10, 10 (in the given order), 99 and 100.
    const std::vector<TimedMidi> midi{{0.1, {0x90}}, {0.0, {0x91}}, {0.01, {0x92}}, {0.099, {0x93}}, {0.01, {0x94}}};
    MidiSchedule schedule(midi, 1000.0);
    EXPECT_EQ(TakeBlock(schedule, 0, 64), (Taken{{0, 0x91}, {10, 0x92}, {10, 0x94}}));
    // Offsets count from the block's start: frame 99 - 64 = 35.
    EXPECT_EQ(TakeBlock(schedule, 64, 36), (Taken{{35, 0x93}}));
    // A block of no frames must not use up the message due at frame 100.
    EXPECT_EQ(TakeBlock(schedule, 100, 0), Taken{});
    EXPECT_EQ(TakeBlock(schedule, 100, 1), (Taken{{0, 0x90}}));
    EXPECT_EQ(TakeBlock(schedule, 101, 1000), Taken{});
}

} // namespace
} // namespace Morvane::HostSupport
