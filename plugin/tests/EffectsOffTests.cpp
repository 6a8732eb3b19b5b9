// The effects-off switch (3854) driven by a learned MIDI controller through the plug-in: on, it
// silences pad 1's inserts and the master insert; off again, each effect follows its own
// bypass. Levels of the main mix against the same kit whose effects are bypassed by their own
// switches: each effect that plays multiplies it by 1.5.

#include "PluginTestSupport.h"
#include "SoundingKit.h"

#include "testing/SignalAnalysis.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Morvane::Kelto::Testing {
namespace EffectsOffTests {

constexpr ParamId kSwitch = ParamId::SongMode; // the catalogue's name for the effects-off switch
constexpr int kController = 21;
// A kit's inserts are Bypass kinds: half wet, one plays 1.5 times its input.
constexpr float kHalfWet = 0.5f;
constexpr int kSettleBlocks = 110; // the effects' wet/dry glides to its target
constexpr int kPhaseBlocks = 12;

// Pad 1's first insert and the master's first insert half wet; pad 1's second insert half wet
// but bypassed by its own switch. `ownBypass` bypasses all three by their own switches.
void SetEffects(ZRKAudioProcessor& processor, bool ownBypass)
{
    const auto set = [&](int id, float value) { processor.SetParameter(ParamId{id}, value, ParameterChanges::kStandardChange); };
    set(ParamId::Instrument1Effect1DryWet, kHalfWet);
    set(ParamId::Instrument1Effect2DryWet, kHalfWet);
    set(ParamId::MasterEffect1DryWet, kHalfWet);
    set(ParamId::Instrument1Effect1Bypass, ownBypass ? 1.0f : 0.0f);
    set(ParamId::Instrument1Effect2Bypass, 1.0f);
    set(ParamId::MasterEffect1Bypass, ownBypass ? 1.0f : 0.0f);
}

// Host blocks of both processors, the same MIDI to each but the controller (the kit's only);
// a note on pad 1 starts the phase. The level of the kit's main mix over the dry one's, leaving
// the first two blocks out.
double Play(ZRKAudioProcessor& kit, ZRKAudioProcessor& dry, int controllerValue, int blocks)
{
    std::vector<float> mains[2];
    for (int b = 0; b < blocks; ++b)
    {
        int k = 0;
        for (ZRKAudioProcessor* processor : { &kit, &dry })
        {
            juce::MidiBuffer midi;
            if (b == 0)
            {
                if (processor == &kit && controllerValue >= 0)
                    midi.addEvent(juce::MidiMessage::controllerEvent(1, kController, controllerValue), 0);
                midi.addEvent(juce::MidiMessage::noteOn(1, kKitFirstNote, juce::uint8(120)), 0);
            }
            const auto buffer = RunBlock(*processor, kKitBlock, midi, 0.0f);
            if (b >= 2)
                mains[k].insert(mains[k].end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + kKitBlock);
            ++k;
        }
    }
    const double dryLevel = Morvane::Testing::Rms(mains[1]);
    EXPECT_GT(dryLevel, 1e-3) << "the kit plays";
    return Morvane::Testing::Rms(mains[0]) / dryLevel;
}

TEST(EffectsOff, ALearnedControllerSilencesTheEffectsAndBackEachFollowsItsOwnBypass)
{
    const juce::MemoryBlock chunk = KitChunk();
    ASSERT_FALSE(chunk.isEmpty());
    for (const float rate : { 44100.0f, 96000.0f })
    {
        SCOPED_TRACE(testing::Message() << "rate " << rate);
        auto kit = MakeKitProcessor(rate);
        auto dry = MakeKitProcessor(rate);
        std::string why;
        ASSERT_TRUE(RestoreKit(*kit, chunk, &why)) << why;
        ASSERT_TRUE(RestoreKit(*dry, chunk, &why)) << why;
        SetEffects(*kit, false);
        SetEffects(*dry, true);

        // The controller learned for the switch, as the learn event has the MIDI manager do.
        kit->GetMidiManager().SetControllerLearnTarget(kSwitch);
        kit->GetMidiManager().LearnController(kController);
        ASSERT_EQ(kit->GetMidiManager().GetControllerOf(kSwitch), kController);

        Play(*kit, *dry, -1, kSettleBlocks);
        EXPECT_NEAR(Play(*kit, *dry, -1, kPhaseBlocks), 2.25, 0.05) << "pad 1's first insert and the master's play";

        EXPECT_NEAR(Play(*kit, *dry, 127, kPhaseBlocks), 1.0, 0.01) << "all effects off";
        EXPECT_EQ(kit->GetParameter(kSwitch), 1.0f);

        EXPECT_NEAR(Play(*kit, *dry, 0, kPhaseBlocks), 2.25, 0.05) << "the second insert stays bypassed by its own";
        EXPECT_EQ(kit->GetParameter(kSwitch), 0.0f);
    }
}

} // namespace EffectsOffTests
} // namespace Morvane::Kelto::Testing
