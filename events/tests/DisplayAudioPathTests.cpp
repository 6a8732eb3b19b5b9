// What runs on the audio thread: the translation, the store of a display, the machine's step.
// None of it allocates, locks or opens a file.

#include "DisplayTestSupport.h"

#include "events/display/ControllerDisplayServices.h"
#include "events/display/DisplayStateMachine.h"

#include "engine/plumbing/AudioKernelProxy.h"
#include "interface/AudioProcessorInterface.h"
#include "dsp/DspModules.h"
#include "testing/AllocationWatch.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace Morvane::Kelto {
namespace {

// Counts and keeps nothing that allocates.
class CountingDisplay : public ControllerDisplayServices
{
public:
    void SendDisplayText(const char*, int length, bool, bool) override { bytes += length; }
    void SendControllerValue(int, int, bool) override { ++lit; }
    void GetPresetDisplayText(char* buffer, int& length) override
    {
        buffer[0] = 'K';
        length = 1;
    }

    int bytes = 0;
    int lit = 0;
};

class SilentProcessor : public AudioProcessorInterface
{
public:
    void SetParameter(Kelto::ParamId, float, ParameterChangeFlags) override {}
    void HandleControlEvent(Kelto::ParamId, std::uint8_t, std::uint8_t, std::uint8_t, int, int, int) override {}
    float GetParameter(Kelto::ParamId id) override { return id == 3837 ? 1.0f : 0.0f; }
};

std::int64_t gClock = 0;

// Ids of every kind of row: mixer, pan, knob, effect, sample field, voice module, single,
// display-only, field edits, out of range.
constexpr int kMixedIds[] = {10, 39, 57, 143, 335, 2407, 743, 838, 1010, 1506, 2375, 4583, 5194,
                             0,  4,  5,   3125, 105, 3122, 2985, 4536, 239, 5384};

TEST(DisplayAudioPathTests, TranslationStoreAndStepDoNotAllocate)
{
    // The module setters give the displays of the refreshes.
    RegisterDspModules();
    DisplayFixture f;
    f.SetEveryEffectKind(98);
    // Field edits reach a sink that records into a vector: keep that out of the watch.
    f.state->SetModelEditSink(nullptr);
    f.handler->SetParameter(ParamId::Instrument1Knob1Destination, 1.0f);

    CountingDisplay display;
    SilentProcessor processor;
    AudioKernelProxy kernel(64, 64, 64);
    DisplayStateMachine machine(&processor);
    machine.SetClock([] { return gClock; });
    machine.SetServices(&display);
    machine.SetKernelEvents(&kernel);
    machine.SetModelLink(f.model.get());

    // The kernel renders with the proxy's real-time rings, where its commits go.
    RealTimeProducerScope renders(kernel);
    Morvane::Testing::AllocationWatch watch;
    for (int round = 0; round < 3; ++round)
    {
        for (int id : kMixedIds)
        {
            ModuleParamWrites writes;
            ResetModuleParamWrites(writes);
            int entry = 0;
            float value = 0.0f;
            int unit = 0;
            MapParameterToModuleWrites(*f.state, ParameterChange{ParamId{id}, 0.37f}, writes,
                                       entry, value, unit);
            f.state->StoreValue(ParamId{id}, value, unit);
            // What the processor does for a change: the display from the module's setter.
            f.state->RefreshDisplay(ParamId{id}, 0.37f);
        }
        // A whole erase dialogue and the message expiry.
        machine.SetCopyEraseMode(1);
        machine.Step();
        machine.AddCopyEraseSelection(1, 2);
        machine.Step();
        machine.Step();
        gClock += 2500;
        machine.Step();
        machine.ShowPatternLength(1);
        machine.Step();
        machine.ShowPatternLength(0);
        machine.Step();
        machine.Step();
    }
    const auto seen = watch.Seen();
    EXPECT_EQ(watch.Stop(), 0) << seen;
    EXPECT_GT(display.bytes, 0);
    EXPECT_GT(display.lit, 0);
}

} // namespace
} // namespace Morvane::Kelto
