// The product kernel's requests from the editor (command 83 and its sub-kinds): pad presses
// and releases reach the processor as control events, the parameter check answers with a
// settled or a changed event, unknown sub-kinds are dropped and counted.

#include "KitKernel.h"

#include "engine/plumbing/KernelMessage.h"

#include <gtest/gtest.h>

#include <bit>
#include <memory>

namespace Morvane::Kelto {
namespace {

using Testing::KitKernel;

std::uint32_t Command83(int subKind, int b2 = 0, int b3 = 0)
{
    return 83u | static_cast<std::uint32_t>(subKind) << 8 | static_cast<std::uint32_t>(b2) << 16 |
           static_cast<std::uint32_t>(b3) << 24;
}

TEST(KernelCommandDispatch, PadPressAndReleaseBecomeControlEventsOfTheirPad)
{
    auto kit = std::make_unique<KitKernel>();
    EXPECT_EQ(kit->DispatchCommand(Command83(31, 63, 100), {}), 0);
    EXPECT_EQ(kit->DispatchCommand(Command83(32, 63, 0), {}), 0);
    ASSERT_EQ(kit->processor.controlEvents.size(), 2u);
    const auto& press = kit->processor.controlEvents[0];
    const auto& release = kit->processor.controlEvents[1];
    EXPECT_EQ(press.id, 3049);
    EXPECT_EQ(press.status, 0x90);
    EXPECT_EQ(press.velocity, 100);
    EXPECT_EQ(press.source, 2);
    EXPECT_EQ(release.id, 3049);
    EXPECT_EQ(release.status, 0x80);
}

TEST(KernelCommandDispatch, ParameterCheckAnswersSettledOrChanged)
{
    auto kit = std::make_unique<KitKernel>();
    kit->parameters.values[40] = 0.25f;
    const std::uint32_t same[] = {40, std::bit_cast<std::uint32_t>(0.25f)};
    const std::uint32_t other[] = {40, std::bit_cast<std::uint32_t>(0.5f)};
    EXPECT_EQ(kit->DispatchCommand(Command83(36), same), 0);
    EXPECT_EQ(kit->DispatchCommand(Command83(36), other), 0);
    EXPECT_EQ(kit->DispatchCommand(Command83(36), std::span<const std::uint32_t>(same, 1)), 0) << "cut short";
    kit->Block();

    std::vector<KernelMessage> events;
    KernelMessage message;
    while (kit->Proxy().PopKernelEvent(message))
        if (message.GetByte(0) == 83 && (message.GetByte(1) == 34 || message.GetByte(1) == 35))
            events.push_back(message);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].words[0], 16);
    EXPECT_EQ(events[0].GetByte(1), 35);
    EXPECT_EQ(events[0].words[2], 40);
    EXPECT_EQ(std::bit_cast<float>(events[0].words[3]), 0.25f);
    EXPECT_EQ(events[1].words[0], 20);
    EXPECT_EQ(events[1].GetByte(1), 34);
    EXPECT_EQ(std::bit_cast<float>(events[1].words[3]), 0.25f);
    EXPECT_EQ(events[1].words[4], 0);
}

TEST(KernelCommandDispatch, UnknownSubKindsAreDroppedAndCountedNotFatal)
{
    auto kit = std::make_unique<KitKernel>();
    for (int subKind : {4, 9, 16, 34, 35, 45, 127})
        EXPECT_EQ(kit->DispatchCommand(Command83(subKind), {}), 0) << subKind;
    for (int subKind : {2, 3, 10, 11, 12, 13, 17, 30, 33, 44})
        EXPECT_EQ(kit->DispatchCommand(Command83(subKind), {}), 0) << subKind;
    EXPECT_EQ(kit->GetDroppedCommandCount(), 7);
    EXPECT_EQ(kit->DispatchCommand(84, {}), -1) << "other commands are not the product's";
}

} // namespace
} // namespace Morvane::Kelto
