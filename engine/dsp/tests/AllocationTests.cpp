// Rendering must not allocate, lock or open files: the watch counts every such call of the
// rendering thread while a render is under it.

#include "dsp/AmplifierModules.h"
#include "dsp/EffectModule.h"
#include "dsp/EnvelopeModule.h"
#include "dsp/KeyboardModule.h"

#include "AnyKindRig.h"
#include "ModuleTestSupport.h"

#include "engine/plumbing/ModulePools.h"
#include "testing/AllocationWatch.h"

namespace Morvane::Kelto {
namespace {

using namespace Testing;
using Morvane::Testing::AllocationWatch;

// Plays ten notes through a hand-wired voice for 2000 blocks, with setter calls and fades in
// between. Whatever may allocate in the setup has to happen before the watch is created.
TEST(Allocation, RenderingAndParameterChangesDoNotAllocate)
{
    ModuleHarness h;
    ModulePoolSet pools;
    // The globals hold only a pointer, so the pool set must outlive the rendering below.
    h.globals->modulePools = &pools;
    pools.SetInstanceInitialiser(&InitModuleOutputs);

    // A small voice: keyboard -> envelope -> vca, a mixer and a modulator, and an Effect.
    KeyboardRecord keyboardRecord{};
    auto& keyboard = h.Make<KeyboardInstance>(ModuleKind::Keyboard, keyboardRecord);
    EnvelopeRecord envelopeRecord{};
    auto& envelope = h.Make<EnvelopeInstance>(ModuleKind::Envelope, envelopeRecord);
    VcaRecord vcaRecord{};
    auto& vca = h.Make<VcaInstance>(ModuleKind::Vca, vcaRecord);
    MiniMixerRecord mixerRecord{};
    auto& mixer = h.Make<MiniMixerInstance>(ModuleKind::MiniMixer, mixerRecord);
    CVModulatorRecord cvRecord{};
    auto& cv = h.Make<CVModulatorInstance>(ModuleKind::CVModulator, cvRecord);
    std::uint8_t progRecord[32] = {};
    auto& prog = h.Make<ProgInputsInstance>(ModuleKind::ProgInputs, progRecord);
    EffectRecord effectRecord{};
    auto& effect = h.Make<EffectModuleInstance>(ModuleKind::Effect, effectRecord);
    std::vector<std::int16_t> effectStored(40, 0);
    effectStored[9] = 8128;
    // The inner effect's kind goes into the high byte of word 11.
    effectStored[11] = static_cast<std::int16_t>(ToInt(ModuleKind::Bypass) << 8);
    GetModuleLoader(ToInt(ModuleKind::Effect))(effectStored.data(), 40, &effectRecord, h.globals.get());

    // The stages last only a few milliseconds, short against the 120 blocks the gate stays up, so
    // attack, decay, sustain and release are all run through in a cycle.
    envelopeRecord.attackMs = 3.0f;
    envelopeRecord.decayMs = 5.0f;
    envelopeRecord.releaseMs = 5.0f;
    envelopeRecord.sustain = 0.5f;
    envelopeRecord.attackCurve = envelopeRecord.decayCurve = envelopeRecord.releaseCurve = 2.0f;
    cvRecord.depth = 0.5f;
    cvRecord.offset = 0.75f;
    // Level 1, gain 0 dB and the enable switch. A disabled Vca adds nothing to its bus, and the
    // last check of this test would fail.
    CallSetter(ModuleKind::Vca, 16256, 8, &vcaRecord);
    CallSetter(ModuleKind::Vca, 8128, 9, &vcaRecord);
    CallSetter(ModuleKind::Vca, 1, 224, &vcaRecord);
    for (int k = 0; k < kMiniMixerChannels; ++k)
        CallSetter(ModuleKind::MiniMixer, 16256, 7 + k, &mixerRecord);

    // These connections fill the output pointers that the input lists below copy, so they have to
    // come before those lists.
    for (int i = 0; i < kKeyboardOutputCount; ++i)
        h.Connect(&keyboard.common, i);
    SignalBuffer* curve = h.Connect(&envelope.common, 0);
    h.Connect(&envelope.common, 1);
    SignalBuffer* mixed = h.Connect(&mixer.common, 0);
    h.Connect(&cv.common, 0);
    h.Connect(&effect.common, 0);
    h.Connect(&effect.common, 1);
    h.Init(&keyboard.common, ModuleKind::Keyboard, &keyboardRecord);
    h.Init(&envelope.common, ModuleKind::Envelope, &envelopeRecord);
    h.Init(&vca.common, ModuleKind::Vca, &vcaRecord);
    h.Init(&mixer.common, ModuleKind::MiniMixer, &mixerRecord);
    h.Init(&cv.common, ModuleKind::CVModulator, &cvRecord);
    h.Init(&prog.common, ModuleKind::ProgInputs, progRecord);
    h.Init(&effect.common, ModuleKind::Effect, &effectRecord);

    float noise[kSignalBlockSamples];
    // A fixed pattern instead of random numbers, ranging from -0.5 to about 0.41: i = 1 gives 37 %
    // 11 = 4, so 4 / 11 - 0.5 = -0.14.
    for (int i = 0; i < kSignalBlockSamples; ++i)
        noise[i] = static_cast<float>((i * 37) % 11) / 11.0f - 0.5f;
    Source audio = Source::Block(noise);
    Source gate = Source::Control(0.0f, 0.0f);
    Inputs envelopeInputs(kEnvelopeInputCount);
    // The list keeps the address of gate's buffer, so assigning a new Source to gate in the loop
    // changes the input without rebuilding the list.
    envelopeInputs.Add(0, &gate.buffer).Add(1, keyboard.outputs[kKeyboardVelocityOutput]);
    Inputs mixerInputs(kMiniMixerInputCount);
    mixerInputs.Add(0, &audio.buffer).Add(4, &audio.buffer, 0.5f).Add(5, cv.output);
    Inputs vcaInputs(kVcaInputCount);
    vcaInputs.Add(0, mixed).Add(1, curve).Add(3, keyboard.outputs[kKeyboardPitchOutput], 0.5f, 1);
    Inputs cvInputs(kCVModulatorInputCount);
    cvInputs.Add(0, curve).Add(1, keyboard.outputs[kKeyboardVelocityOutput]);
    // The Vca writes to every fourth float, hence four floats per sample. It adds to what is there
    // and the loop does not clear the bus, so sound from earlier blocks stays in it.
    float bus[2][4 * kSignalBlockSamples] = {};
    float out[2][kSignalBlockSamples] = {};

    // Counting starts only now, after the vectors, modules and input lists have been built.
    AllocationWatch watch;
    for (int block = 0; block < 2000; ++block)
    {
        // A cycle lasts 200 blocks: the gate is up for 120 and down for 80. Over 2000 blocks the
        // note number climbs from 40 to 49.
        if (block % 200 == 0)
        {
            KeyboardModule::SetNoteAndVelocity(&keyboard.common, 40 + block / 200, 100);
            KeyboardModule::SetGate(&keyboard.common, 40, 1.0f);
            gate = Source::Control(1.0f, 0.0f);
        }
        if (block % 200 == 120)
            gate = Source::Control(0.0f, 0.0f);
        if (block % 50 == 0)
        {
            // Parameter changes on the engine's records run on the audio thread too.
            float display;
            std::int32_t unit;
            std::int32_t indices[4];
            std::uint32_t words[4];
            GetModuleSetter(ToInt(ModuleKind::Envelope))(block, 11, &display, &unit, indices, words,
                                                         &envelopeRecord, h.globals.get());
            // Parameter 7 is the pan. The stored value runs from 0, hard left, to 1950 * 5 = 9750,
            // a little right of the centre at 8128.
            GetModuleSetter(ToInt(ModuleKind::Vca))(block * 5, 7, &display, &unit, indices, words, &vcaRecord,
                                                    h.globals.get());
            GetModuleSetter(ToInt(ModuleKind::Effect))(block, 9, &display, &unit, indices, words, &effectRecord,
                                                       h.globals.get());
        }
        // Only the low byte is replaced, so the other state bits survive. The fade is set in the
        // last block of a cycle, just before the next note, and cleared again in the following
        // one.
        vca.common.state = (vca.common.state & ~0xFFu) | (block % 200 == 199 ? kVcaFadeOut : 0u);

        // Each module runs after those it reads from: the envelope needs the keyboard, the
        // modulator the envelope, the mixer the modulator and the Vca the mixer. In another order
        // a reader would get the previous block's signal.
        ProcessModule(&keyboard.common, nullptr, nullptr, nullptr);
        ProcessModule(&envelope.common, envelopeInputs.Records(), envelopeInputs.Sources(), envelopeInputs.Counts());
        ProcessModule(&cv.common, cvInputs.Records(), cvInputs.Sources(), cvInputs.Counts());
        ProcessModule(&mixer.common, mixerInputs.Records(), mixerInputs.Sources(), mixerInputs.Counts());
        // The destination has to be set before the Vca is processed, and the effect then reads the
        // same two buses.
        VcaModule::SetDestination(&vca.common, bus[0], bus[1]);
        ProcessModule(&vca.common, vcaInputs.Records(), vcaInputs.Sources(), vcaInputs.Counts());
        UpdateProgInputs(&prog.common);
        ProcessEffectSlot(&effect, EffectInputPair{bus[0], bus[1]}, nullptr, 0);
        std::memcpy(out[0], effect.outputs[0]->data, sizeof(out[0]));
    }
    // A new effect kind is placed on the audio thread as well.
    h.Init(&effect.common, ModuleKind::Effect, &effectRecord);
    ReleaseModule(&envelope.common);
    // Stopped before the checks, so that nothing the test framework allocates is counted.
    const int allocations = watch.Stop();

    EXPECT_EQ(allocations, 0);
    EXPECT_FALSE(h.globals->errors.IsRaised());
    EXPECT_NE(bus[0][0], 0.0f); // it did render
}

// The oscillator, filter, modulation and resonator kinds: Init, parameter changes, blocks
// and Release, all on the rendering thread.
TEST(Allocation, SoundKindsDoNotAllocateInInitProcessOrSetParameter)
{
    // The fixed seed makes a failure repeatable.
    TestRandom random{99u};
    for (const KindUnderTest& k : kRenderingKinds)
    {
        // Each kind gets a rig and a watch of its own; the rig is built before the watch starts,
        // so its allocations do not count against the kind.
        AnyKindRig rig(k.kind, k.inputs, 48000.0f);
        rig.Header().slot = 42;
        // All words start at 8128, the middle of the range up to 16256, except the first.
        std::vector<std::int16_t> stored(40, 8128);
        stored[0] = 3 << 8;
        GetModuleLoader(ToInt(k.kind))(stored.data(), 40, rig.record.bytes, rig.h.globals.get());
        rig.InitAndBind(1);
        rig.Connect(random);

        AllocationWatch watch;
        for (int block = 0; block < 300; ++block)
        {
            // Blocks 0, 100 and 200 initialise an instance that is already set up, so a repeated
            // Init is measured as well.
            if (block % 100 == 0)
                InitModule(rig.instance, ToInt(k.kind), rig.record.bytes, 1, rig.h.globals.get());
            if (block % 10 == 0)
            {
                float display;
                std::int32_t unit;
                std::int32_t indices[4];
                std::uint32_t words[4];
                // The remainder keeps the stored value within 0 to 16255.
                GetModuleSetter(ToInt(k.kind))(static_cast<std::int32_t>(random.Next() % 16256), 5 + block % 20,
                                               &display, &unit, indices, words, rig.record.bytes, rig.h.globals.get());
            }
            rig.Block(random, 0.5f);
        }
        // Release comes before Stop, so it is measured too.
        ReleaseModule(rig.instance);
        EXPECT_EQ(watch.Stop(), 0) << ToInt(k.kind);
        EXPECT_FALSE(rig.h.globals->errors.IsRaised()) << ToInt(k.kind);
    }
}

} // namespace
} // namespace Morvane::Kelto
