// The SampleOscillator against a scripted sample store: its pitch and the frames it asks
// for, the clamps, velocity and trigger handed to the store, resampling of the window, no
// place in the store, release, and its setter and loader.

#include "ModuleTestSupport.h"

#include "dsp/SampleOscillatorModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace Morvane::Kelto {
namespace {

using Testing::CallSetter;
using Testing::Inputs;
using Testing::ModuleHarness;
using Testing::ReadWord;
using Testing::Source;

// A store with room for `capacity` oscillators whose window holds 100 + frame index.
class ScriptedStore : public SampleOscillatorService
{
public:
    // Hands out place 3 in two ways, as the return value and through l->place, so a test can
    // change the link's copy while the oscillator's slot still holds the number.
    int RegisterOscillator(SampleOscillatorLink* l) override
    {
        // A refusal touches neither the stored link nor l->place; the -1 returned is the only sign
        // of it.
        if (capacity <= 0)
            return -1;
        link = l;
        l->place = 3;
        return 3;
    }
    int UnregisterOscillator(SampleOscillatorLink* l) override
    {
        // Keeps the address so a test can compare it with the oscillator's own link.
        unregistered = l;
        l->place = -1;
        return 3;
    }
    void SelectLayers(int index, int m, int v, int r, int c) override
    {
        // The arguments are kept in call order, so one vector comparison also catches two of them
        // swapped.
        selected = {index, m, v, r, c};
    }
    float GetPlayPosition(int) override { return position; }
    // Since each frame holds 100 plus its index, an output sample tells where it was read: 104.25
    // means a quarter of the way from frame 4 to frame 5.
    void RenderOscillatorSource(int index, bool& silent) override
    {
        ++renders;
        rendered = index;
        for (int i = 0; i < kWindowFrames; ++i)
            window[i] = 100.0f + static_cast<float>(i);
        // Both channels point at one buffer, so the right output has to equal the left.
        link->sourceLeft = window;
        link->sourceRight = window;
        // The trigger is copied during the call, so the list has one entry per rendered block and
        // shows what the oscillator had set before it asked for frames.
        triggers.push_back(link->trigger);
        // The window is filled even when there is nothing to play, so an oscillator that ignored
        // the flag would put out values of 100 and more.
        silent = nothing;
    }

    int capacity = 1;
    SampleOscillatorLink* link = nullptr;
    SampleOscillatorLink* unregistered = nullptr;
    std::vector<int> selected;
    std::vector<int> triggers;
    float position = 0.0f;
    bool nothing = false;
    int renders = 0;
    int rendered = -1;
    float window[kWindowFrames] = {};
};

// One oscillator on voice 1 with both outputs connected, already initialised once when a test body
// begins. Tests that need another start call Init again on the same instance.
struct Rig
{
    Rig()
    {
        // The store has to be in place before Init, which registers the oscillator with it and
        // asks for layers.
        harness.globals->sampleOscillators = &store;
        record.selectionMode = 4;
        record.cellRow = 2;
        record.cellColumn = 5;
        // Voice 1 plays note 60 at velocity 90.
        voiceWord = (60u << 5) | (90u << 12);
        // The globals keep a pointer, so the word is a member and lives as long as the rig. The
        // note starts at bit 5 and the velocity at bit 12.
        harness.globals->voiceStateWords[1] = &voiceWord;
        harness.Init(&osc.common, ModuleKind::SampleOscillator, &record, 1);
        left = harness.Connect(&osc.common, 0);
        right = harness.Connect(&osc.common, 1);
    }
    void Process(const Inputs& in)
    {
        ProcessModule(&osc.common, in.Records(), in.Sources(), in.Counts());
    }

    ModuleHarness harness;
    ScriptedStore store;
    SampleOscillatorRecord record{};
    // Bound while the members are being initialised, so harness and record must stay declared
    // above it.
    SampleOscillatorInstance& osc = harness.Make<SampleOscillatorInstance>(ModuleKind::SampleOscillator, record);
    std::uint32_t voiceWord = 0;
    SignalBuffer* left = nullptr;
    SignalBuffer* right = nullptr;
};

TEST(SampleOscillator, InitRegistersAndAsksForTheNotesLayers)
{
    Rig rig;
    EXPECT_EQ(rig.osc.slot, 3);
    // Init leaves a ratio of 4 and 128 frames as starting values; the first processed block
    // replaces both, and from then on the frames are 32 / ratio.
    EXPECT_EQ(rig.osc.ratio, 4.0f);
    EXPECT_EQ(rig.osc.link.framesPerBlock, 128.0f);
    EXPECT_EQ(rig.osc.link.partIndex, ModuleHarness::kPart - 1);
    EXPECT_EQ(rig.store.selected, (std::vector<int>{3, 4, 90, 2, 5}));
}

TEST(SampleOscillator, PitchGivesTheFramesPerBlockWithinTwoOctaves)
{
    struct Row
    {
        float pitch;     // input 1
        float transpose; // semitones
        float ratio;
    };
    // The input counts 24 semitones per unit and adds to the transpose; the sum is held within
    // -24..24 and the ratio is 2^(-sum / 12). An input of 1 with transpose 24 makes 48, held at
    // 24, so 2^-2 = 0.25.
    for (const Row& row : {Row{1.0f, 0.0f, 0.25f}, Row{0.0f, 0.0f, 1.0f}, Row{-0.5f, 0.0f, 2.0f},
                           Row{1.0f, 24.0f, 0.25f}, Row{-1.0f, -24.0f, 4.0f}, Row{0.0f, 12.0f, 0.5f}})
    {
        SCOPED_TRACE(::testing::Message() << row.pitch << " " << row.transpose);
        Rig rig;
        // Written after Init and still expected to count, so the transpose must be read from the
        // record when the block is processed.
        rig.record.transpose = row.transpose;
        Source pitch = Source::Control(row.pitch, 0.0f);
        Inputs in(kSampleOscillatorInputCount);
        in.Add(1, &pitch.buffer);
        rig.Process(in);
        EXPECT_NEAR(rig.osc.ratio, row.ratio, 1e-4);
        // A ratio of 0.25 asks for 32 / 0.25 = 128 frames, and output sample 7 then reads 104 + 7
        // / 0.25 = 132.
        EXPECT_NEAR(rig.osc.link.framesPerBlock, 32.0f / row.ratio, 1e-2);
        // The window is read from its fifth frame on, one step of 1 / ratio per sample.
        for (int i = 0; i < 32; i += 7)
            EXPECT_NEAR(rig.left->data[i], 104.0f + static_cast<float>(i) / row.ratio, 1e-3) << i;
    }
}

TEST(SampleOscillator, ResamplesFromThePositionsFraction)
{
    Rig rig;
    // Only the fraction of the position shifts the read: 17.25 starts at 104.25, not 17 frames
    // further on.
    rig.store.position = 17.25f;
    rig.Process(Inputs(kSampleOscillatorInputCount));
    for (int i = 0; i < 32; ++i)
    {
        EXPECT_NEAR(rig.left->data[i], 104.25f + static_cast<float>(i), 1e-4);
        EXPECT_EQ(rig.right->data[i], rig.left->data[i]);
    }
    rig.osc.interpolation = 0;
    rig.store.position = 0.5f;
    rig.Process(Inputs(kSampleOscillatorInputCount));
    // With interpolation set to 0 the read still falls between frames: 100 + 4 + 0.5 + 3 = 107.5.
    EXPECT_NEAR(rig.left->data[3], 107.5f, 1e-4);
}

TEST(SampleOscillator, VelocityFromInputThreeOnlyWithAPitchInput)
{
    Rig rig;
    Source velocity = Source::Control(0.3f, 0.0f);
    Inputs withoutPitch(kSampleOscillatorInputCount);
    withoutPitch.Add(3, &velocity.buffer);
    rig.Process(withoutPitch);
    EXPECT_EQ(rig.osc.link.velocity, 90.0f) << "input 1 unconnected: the voice's velocity";

    Source pitch = Source::Control(0.0f, 0.0f);
    Inputs withPitch(kSampleOscillatorInputCount);
    withPitch.Add(1, &pitch.buffer).Add(3, &velocity.buffer);
    rig.Process(withPitch);
    // The input's value reaches the link as it is, not scaled to the 0..127 of a voice's velocity.
    EXPECT_NEAR(rig.osc.link.velocity, 0.3f, 1e-6);
}

TEST(SampleOscillator, ARisingGateTriggersOneBlock)
{
    Rig rig;
    Source low = Source::Control(0.0f, 0.0f);
    Source high = Source::Control(1.0f, 0.0f);
    Inputs gateLow(kSampleOscillatorInputCount);
    gateLow.Add(0, &low.buffer);
    Inputs gateHigh(kSampleOscillatorInputCount);
    gateHigh.Add(0, &high.buffer);
    rig.Process(gateLow);
    rig.Process(gateHigh);
    rig.Process(gateHigh);
    rig.Process(Inputs(kSampleOscillatorInputCount));
    // In order: gate low, rising, held high, unconnected. Only the change from low to high sets
    // the trigger.
    EXPECT_EQ(rig.store.triggers, (std::vector<int>{0, 1, 0, 0}));
}

TEST(SampleOscillator, WithoutAPlaceItIsSilentForLife)
{
    Rig rig;
    rig.store.capacity = 0;
    // With the warm flag cleared, the next Init registers again. It meets a capacity of 0 and gets
    // -1 in place of the 3 from the rig's constructor.
    rig.osc.common.flags &= ~kModuleWarmFlag;
    rig.harness.Init(&rig.osc.common, ModuleKind::SampleOscillator, &rig.record, 1);
    EXPECT_EQ(rig.osc.slot, -1);
    // Room comes back, but Process does not try to register, so the oscillator stays silent.
    rig.store.capacity = 1;
    for (int block = 0; block < 3; ++block)
    {
        // Dirtied before each block, so a zero afterwards proves the output was cleared and not
        // merely left alone.
        rig.left->data[5] = 1.0f;
        rig.Process(Inputs(kSampleOscillatorInputCount));
        EXPECT_EQ(rig.left->data[5], 0.0f);
    }
    EXPECT_EQ(rig.store.renders, 0);
}

// Its part reloaded, the store took the place back and may give it to another oscillator:
// this one stops using the index it kept, until a new note's Init registers it again.
TEST(SampleOscillator, APlaceTheStoreTookBackIsNeverRenderedThrough)
{
    Rig rig;
    rig.Process(Inputs(kSampleOscillatorInputCount));
    ASSERT_EQ(rig.store.renders, 1);
    // This is how the store takes a place back: the link says -1 while the oscillator's slot keeps
    // its old number, so checking the slot alone is not enough.
    rig.osc.link.place = -1;
    rig.left->data[5] = 1.0f;
    rig.Process(Inputs(kSampleOscillatorInputCount));
    EXPECT_EQ(rig.left->data[5], 0.0f);
    EXPECT_EQ(rig.store.renders, 1) << "nothing rendered through the old index";

    rig.osc.common.flags &= ~kModuleWarmFlag;
    rig.harness.Init(&rig.osc.common, ModuleKind::SampleOscillator, &rig.record, 1);
    rig.Process(Inputs(kSampleOscillatorInputCount));
    EXPECT_EQ(rig.store.renders, 2);
    // Sample 5 at ratio 1 and position 0 reads 100 + 4 + 5.
    EXPECT_NEAR(rig.left->data[5], 109.0f, 1e-4);
}

TEST(SampleOscillator, NothingToPlayClearsTheBlock)
{
    Rig rig;
    rig.store.nothing = true;
    rig.left->data[9] = 1.0f;
    rig.Process(Inputs(kSampleOscillatorInputCount));
    EXPECT_EQ(rig.left->data[9], 0.0f);
    EXPECT_EQ(rig.right->data[9], 0.0f);
}

TEST(SampleOscillator, ReleaseFreesItsPlace)
{
    Rig rig;
    ReleaseModule(&rig.osc.common);
    // The link lives inside the instance, so the store has to be told of this very address before
    // the instance goes away.
    EXPECT_EQ(rig.store.unregistered, &rig.osc.link);
    EXPECT_EQ(rig.osc.slot, -1);
}

TEST(SampleOscillator, SetterAndLoader)
{
    SampleOscillatorRecord record{};
    const auto transpose = CallSetter(ModuleKind::SampleOscillator, 12192, 7, &record); // 0.75 x 48 - 24
    EXPECT_EQ(transpose.display, 12.0f);
    EXPECT_EQ(transpose.unit, kUnitSemitones);
    EXPECT_EQ(transpose.indices[0], 7);
    EXPECT_EQ(record.transpose, 12.0f);
    const auto mode = CallSetter(ModuleKind::SampleOscillator, 3, 10, &record);
    EXPECT_EQ(mode.display, 3.0f);
    EXPECT_EQ(mode.unit, kUnitSetting);
    // The first index names the record word that changed, which for this module has the same
    // number as the parameter.
    EXPECT_EQ(mode.indices[0], 10);
    for (int p = 11; p <= 14; ++p)
    {
        const auto r = CallSetter(ModuleKind::SampleOscillator, 4, p, &record);
        // Parameters 11 to 14 are shown one higher than they are stored: 4 is kept, 5 is
        // displayed.
        EXPECT_EQ(r.display, 5.0f) << p;
        EXPECT_EQ(r.unit, kUnitSetting);
        EXPECT_EQ(r.indices[0], p);
        EXPECT_EQ(ReadWord<std::int32_t>(&record, p), 4);
    }
    const auto other = CallSetter(ModuleKind::SampleOscillator, 4, 8, &record);
    EXPECT_EQ(other.indices[0], 0) << "nothing else changes";

    std::int16_t stored[15] = {};
    // The layout version sits in the high byte of the first stored word, so 2 << 8 loads as 2.
    stored[0] = 2 << 8;
    stored[7] = 0;
    stored[10] = 1;
    stored[13] = 5;
    stored[14] = 3;
    SampleOscillatorRecord loaded{};
    GetModuleLoader(ToInt(ModuleKind::SampleOscillator))(stored, 15, &loaded, nullptr);
    EXPECT_EQ(loaded.header.layoutVersion, 2);
    // A stored 0 is the bottom of the transpose range: 0 x 48 - 24.
    EXPECT_EQ(loaded.transpose, -24.0f);
    EXPECT_EQ(loaded.selectionMode, 1);
    EXPECT_EQ(loaded.cellRow, 5);
    EXPECT_EQ(loaded.cellColumn, 3);
}

} // namespace
} // namespace Morvane::Kelto
