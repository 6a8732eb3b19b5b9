// Our VST3 hosting records: bounded queues and lists, the change ring, bus records, the
// pumped timer and the bundle layout.

#include "platform/vst3host/EventList.h"
#include "platform/vst3host/HostProcessData.h"
#include "platform/vst3host/Module.h"
#include "platform/vst3host/ParameterChangeTransfer.h"
#include "platform/vst3host/ParameterChanges.h"
#include "platform/vst3host/WinPlatformTimer.h"

#include "RefusingModule.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace Morvane::Vst3 {
namespace {

TEST(ParameterChanges, AQueueKeepsFivePointsAndTheSixthReplacesTheLast)
{
    ParameterChanges changes;
    changes.Prepare(2);
    Sb::int32 index = -1;
    SbVst::IParamValueQueue* queue = changes.addParameterData(7, index);
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(changes.addParameterData(7, index), queue) << "one queue per id";
    // The first five points fill the queue. The sixth, at offset 5, is later than them all and
    // takes the last place, so index 4 then reads offset 5 and one overflow is counted.
    for (int i = 0; i < 6; ++i)
        queue->addPoint(i, i / 10.0, index);
    EXPECT_EQ(queue->getPointCount(), 5);
    Sb::int32 offset = 0;
    double value = 0.0;
    queue->getPoint(4, offset, value);
    EXPECT_EQ(offset, 5);
    EXPECT_EQ(changes.Overflows(), 1);
    EXPECT_EQ(queue->getPoint(5, offset, value), Sb::kResultFalse);
    ASSERT_NE(changes.addParameterData(8, index), nullptr);
    EXPECT_EQ(changes.addParameterData(9, index), nullptr) << "room for two parameters only";
    // After this, index 0, which held parameter 7, is out of range again.
    changes.Clear();
    EXPECT_EQ(changes.getParameterCount(), 0);
    EXPECT_EQ(changes.getParameterData(0), nullptr);
}

// Guests read a queue's points in time order (its last point is the value at the block's
// end), whoever added them in whatever order.
TEST(ParameterChanges, PointsStandInOffsetOrderWhateverOrderTheyCameIn)
{
    // Point i is added at offsets[i] with value i; `kept` lists the points the queue holds.
    const struct
    {
        const char* what;
        std::vector<Sb::int32> offsets;
        // Indices into `offsets`, in the order the queue should give them back. As a point's value
        // is its own index, both its offset and its value can be checked from here.
        std::vector<int> kept;
    } cases[] = {
        {"in order", {0, 4, 9}, {0, 1, 2}},
        {"a later writer's earlier point", {40, 0}, {1, 0}},
        {"equal offsets keep their arrival order", {7, 3, 7}, {1, 0, 2}},
        {"full: the latest offset stays last", {10, 20, 30, 40, 50, 5}, {5, 0, 1, 2, 4}},
        {"full: a point past the others replaces the last", {10, 20, 30, 40, 50, 60}, {0, 1, 2, 3, 5}},
        {"full: a point just before the last", {10, 20, 30, 40, 50, 45}, {0, 1, 2, 5, 4}},
    };
    // In the fourth case the queue holds 10 to 50 when 5 arrives: 40 makes room and 50 stays,
    // which gives 5, 10, 20, 30, 50. In the last case 45 belongs between 40 and 50, so it takes
    // the place of 40 and 50 is still the final point.
    for (const auto& c : cases)
    {
        // Fresh for each case, so no points carry over from the one before.
        ParameterChanges changes;
        changes.Prepare(1);
        Sb::int32 index = 0;
        SbVst::IParamValueQueue* queue = changes.addParameterData(3, index);
        ASSERT_NE(queue, nullptr);
        for (std::size_t i = 0; i < c.offsets.size(); ++i)
            queue->addPoint(c.offsets[i], static_cast<double>(i), index);
        // Asserted, because with another count the loop below would compare the wrong points.
        ASSERT_EQ(queue->getPointCount(), static_cast<Sb::int32>(c.kept.size())) << c.what;
        for (std::size_t p = 0; p < c.kept.size(); ++p)
        {
            // No case uses -1 as an offset or a value, so a getPoint that writes nothing fails the
            // checks.
            Sb::int32 offset = -1;
            double value = -1.0;
            queue->getPoint(static_cast<Sb::int32>(p), offset, value);
            EXPECT_EQ(offset, c.offsets[static_cast<std::size_t>(c.kept[p])]) << c.what << ", point " << p;
            EXPECT_EQ(value, static_cast<double>(c.kept[p])) << c.what << ", point " << p;
        }
    }
}

TEST(EventList, AFullListRefusesAndKeepsWhatItHas)
{
    EventList list(2);
    SbVst::Event event{};
    for (int i = 0; i < 3; ++i)
    {
        event.sampleOffset = i;
        EXPECT_EQ(list.addEvent(event), i < 2 ? Sb::kResultOk : Sb::kResultFalse);
    }
    EXPECT_EQ(list.getEventCount(), 2);
    EXPECT_EQ(list.getEvent(2, event), Sb::kResultFalse);
    // The event still holds offset 2 from the refused add, so reading 1 shows that the slot was
    // copied out and that the refusal overwrote nothing.
    list.getEvent(1, event);
    EXPECT_EQ(event.sampleOffset, 1);
}

TEST(ParameterChangeTransfer, ChangesLeaveInOrderAndAFullRingRefuses)
{
    ParameterChangeTransfer ring;
    // Three changes need four slots. After three adds the write index is 3, and a fourth would
    // wrap it to 0, where the read index still stands, so it is refused.
    ring.SetMaxChanges(3);
    EXPECT_TRUE(ring.AddChange(1, 0.1, 0));
    EXPECT_TRUE(ring.AddChange(2, 0.2, 5));
    EXPECT_TRUE(ring.AddChange(1, 0.3, 9));
    EXPECT_FALSE(ring.AddChange(4, 0.4, 0));
    ParameterChanges changes;
    changes.Prepare(4);
    ring.TransferChangesTo(changes);
    // Three changes but two ids: both changes of id 1 go to one queue, which comes first because
    // id 1 was added first.
    ASSERT_EQ(changes.getParameterCount(), 2);
    EXPECT_EQ(changes.getParameterData(0)->getPointCount(), 2);
    ParameterChangeTransfer::Change change;
    // The transfer emptied the ring.
    EXPECT_FALSE(ring.GetNextChange(change));
}

// A component with the buses a test gives.
class BusComponent final : public SbVst::IComponent
{
public:
    // One entry for each bus, filled in before Prepare reads them.
    std::vector<SbVst::BusInfo> inputs;
    std::vector<SbVst::BusInfo> outputs;
    Sb::tresult PLUGIN_API queryInterface(const Sb::TUID, void** object) override
    {
        *object = nullptr;
        return Sb::kNoInterface;
    }
    // The test keeps the component on its stack, so references aren't counted.
    Sb::uint32 PLUGIN_API addRef() override { return 1; }
    Sb::uint32 PLUGIN_API release() override { return 1; }
    // Prepare asks only for bus counts and bus infos, so the other calls just give a fixed answer.
    Sb::tresult PLUGIN_API initialize(Sb::FUnknown*) override { return Sb::kResultOk; }
    Sb::tresult PLUGIN_API terminate() override { return Sb::kResultOk; }
    Sb::tresult PLUGIN_API getControllerClassId(Sb::TUID) override { return Sb::kResultFalse; }
    Sb::tresult PLUGIN_API setIoMode(SbVst::IoMode) override { return Sb::kResultOk; }
    Sb::int32 PLUGIN_API getBusCount(SbVst::MediaType type, SbVst::BusDirection direction) override
    {
        // Buses of other media types, such as events, are reported as none.
        return type == SbVst::kAudio ? static_cast<Sb::int32>((direction == SbVst::kInput ? inputs : outputs).size()) : 0;
    }
    Sb::tresult PLUGIN_API getBusInfo(SbVst::MediaType, SbVst::BusDirection direction, Sb::int32 index,
                                      SbVst::BusInfo& bus) override
    {
        const auto& buses = direction == SbVst::kInput ? inputs : outputs;
        if (index < 0 || index >= static_cast<Sb::int32>(buses.size()))
            return Sb::kResultFalse;
        bus = buses[static_cast<std::size_t>(index)];
        return Sb::kResultOk;
    }
    Sb::tresult PLUGIN_API getRoutingInfo(SbVst::RoutingInfo&, SbVst::RoutingInfo&) override { return Sb::kResultFalse; }
    Sb::tresult PLUGIN_API activateBus(SbVst::MediaType, SbVst::BusDirection, Sb::int32, Sb::TBool) override
    {
        return Sb::kResultOk;
    }
    Sb::tresult PLUGIN_API setActive(Sb::TBool) override { return Sb::kResultOk; }
    Sb::tresult PLUGIN_API setState(Sb::IBStream*) override { return Sb::kResultOk; }
    Sb::tresult PLUGIN_API getState(Sb::IBStream*) override { return Sb::kResultOk; }
};

// Prepare reads only the channel count, so the other fields stay zero.
SbVst::BusInfo Bus(Sb::int32 channels)
{
    SbVst::BusInfo info{};
    info.channelCount = channels;
    return info;
}

TEST(HostProcessData, ChannelsPastTheHostsReadZerosAndWriteScratch)
{
    BusComponent component;
    // Input 0 is the side bus and input 1 the main one. The main buses want four channels in and
    // six out while the host has two each way, so both the zeros and the scratch block come into
    // use.
    component.inputs = {Bus(1), Bus(4)};
    component.outputs = {Bus(6)};
    HostProcessData data;
    data.Prepare(component, 256, SbVst::kSample32);
    // The inputs hold 1 and 2, so a 0 read further down can't have come from the host's buffers.
    std::vector<float> in0(256, 1.0f), in1(256, 2.0f), out0(256), out1(256);
    float* inputs[] = {in0.data(), in1.data()};
    float* outputs[] = {out0.data(), out1.data()};
    // Mask 0b10 picks bus 1. Bus 0 takes no channel, and bus 1 gets the host's two first and zeros
    // for its channels 2 and 3.
    EXPECT_EQ(data.SetBuses(SbVst::kInput, 0b10, inputs, 2), 2) << "the main bus takes both, wanting four";
    EXPECT_EQ(data.SetBuses(SbVst::kOutput, 0b1, outputs, 2), 2);
    // The same two buffers may repeat, as only their addresses are handed over while these are
    // set.
    float* eight[8] = {out0.data(), out1.data(), out0.data(), out1.data(), out0.data(), out1.data(), out0.data(),
                       out1.data()};
    EXPECT_EQ(data.SetBuses(SbVst::kOutput, 0b1, eight, 8), 6) << "the other two are the host's to silence";
    EXPECT_EQ(data.SetBuses(SbVst::kOutput, 0b0, outputs, 2), 0) << "no main bus takes any";
    // The calls above moved the output pointers. This puts channels 2 to 5 back on the scratch
    // block, so the fill below doesn't write to the host's buffers.
    data.SetBuses(SbVst::kOutput, 0b1, outputs, 2);
    const SbVst::AudioBusBuffers& aux = data.Bus(SbVst::kInput, 0);
    EXPECT_EQ(aux.silenceFlags, ~std::uint64_t{0});
    // The last of the 256 samples, to show that the zeros cover the whole block.
    EXPECT_EQ(aux.channelBuffers32[0][255], 0.0f);
    const SbVst::AudioBusBuffers& main = data.Bus(SbVst::kInput, 1);
    EXPECT_EQ(main.channelBuffers32[0], in0.data());
    EXPECT_EQ(main.channelBuffers32[1], in1.data());
    EXPECT_EQ(main.channelBuffers32[3][255], 0.0f);
    const SbVst::AudioBusBuffers& out = data.Bus(SbVst::kOutput, 0);
    EXPECT_EQ(out.channelBuffers32[1], out1.data());
    // Writing the scratch channels leaves every zero input alone.
    for (int c = 2; c < 6; ++c)
        std::fill(out.channelBuffers32[c], out.channelBuffers32[c] + 256, 9.0f);
    // This would read 9 if spare inputs and spare outputs shared one block.
    EXPECT_EQ(main.channelBuffers32[2][0], 0.0f);
    EXPECT_EQ(data.Data().numInputs, 2);
    EXPECT_EQ(data.Data().numOutputs, 1);
}

struct CountingCallback : ITimerCallback
{
    int fired = 0;
    void onTimer(WinPlatformTimer*) override { ++fired; }
};

// The time the timers see, moved by hand. It stands outside the test because the clock is a plain
// function pointer, and a lambda with captures can't become one.
std::chrono::steady_clock::time_point gNow{};

TEST(WinPlatformTimer, FiresOnItsThreadWhenPumpedAfterItsPeriod)
{
    WinPlatformTimer::SetClock([] { return gNow; });
    CountingCallback callback;
    {
        WinPlatformTimer timer;
        ASSERT_TRUE(timer.start(&callback, 50));
        gNow += std::chrono::milliseconds(49);
        // One millisecond short of the period.
        EXPECT_EQ(WinPlatformTimer::PumpThreadTimers(), 0);
        gNow += std::chrono::milliseconds(1);
        // The timer is due by now, but this thread didn't start it, so its pump passes over it.
        // The join keeps the two pumps apart.
        std::thread other([] { EXPECT_EQ(WinPlatformTimer::PumpThreadTimers(), 0); });
        other.join();
        EXPECT_EQ(WinPlatformTimer::PumpThreadTimers(), 1);
        // Firing moved the due time 50 ms on from the present, so a second pump at the same moment
        // finds nothing due.
        EXPECT_EQ(WinPlatformTimer::PumpThreadTimers(), 0);
        // Due once more, but the destructor stops the timer before the next pump.
        gNow += std::chrono::milliseconds(50);
    }
    EXPECT_EQ(WinPlatformTimer::PumpThreadTimers(), 0) << "a destroyed timer never fires";
    EXPECT_EQ(callback.fired, 1);
    // The clock is shared by all timers in the program, so the steady one is put back for later
    // tests.
    WinPlatformTimer::SetClock(nullptr);
}

TEST(Module, ABundlesLibraryIsNamedAfterIt)
{
    EXPECT_EQ(BundleLibraryPath("/a/b/Synth.vst3"), "/a/b/Synth.vst3/Contents/x86_64-linux/Synth.so");
    // The closing slash must change nothing in the result.
    EXPECT_EQ(BundleLibraryPath("/a/b/Synth.vst3/"), "/a/b/Synth.vst3/Contents/x86_64-linux/Synth.so");
    // Null stands for a module that lacks the function.
    EXPECT_TRUE(CallModuleEntry(nullptr, nullptr));
    EXPECT_TRUE(CallModuleExit(nullptr));
    // The path can't be opened, so the library inside the bundle is tried. Loading that fails too,
    // and the report ends with its single line.
    const std::vector<std::string> lines = Validator({"vstvalidator", "/nonexistent/Nothing.vst3"});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Could not load"), std::string::npos);
}

// A module whose ModuleEntry refuses is not used, and its ModuleExit, which pairs with a
// ModuleEntry that succeeded, is not called.
TEST(Module, TheCheckOfAModuleThatRefusesItsEntryStopsThere)
{
    Testing::RefusingModule module(VST3_REFUSING_MODULE);
    const std::vector<std::string> lines = Validator({"vstvalidator", VST3_REFUSING_MODULE});
    EXPECT_EQ(lines, std::vector<std::string>{"ModuleEntry failed"});
    const Testing::RefusingModule::Calls calls = module.Read();
    // The refusal makes the validator free the library and return before it asks for the factory
    // or the exit, so only the entry is counted.
    EXPECT_EQ(calls.entries, 1);
    EXPECT_EQ(calls.factories, 0);
    EXPECT_EQ(calls.exits, 0);
}

} // namespace
} // namespace Morvane::Vst3
