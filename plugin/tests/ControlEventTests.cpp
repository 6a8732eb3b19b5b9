// Control events through the processor with the real kernel: mode, mute, solo, pattern, bank
// and single buttons, the step buttons and effect-mode buttons, and the id arithmetic of the
// instrument controls.

#include "ControlRig.h"

#include "events/display/DisplayStateMachine.h"
#include "model/ZRKPatternRecallInfoReader.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "interface/ParameterIds.h"

#include <gtest/gtest.h>

#include <limits>

#include <algorithm>

namespace Morvane::Kelto::Testing {
namespace {

constexpr int kPress = 0x90;
constexpr int kRelease = 0x80;

bool HasEventWord(const std::vector<std::vector<std::int32_t>>& events, std::int32_t word)
{
    return std::any_of(events.begin(), events.end(), [word](const auto& e) { return !e.empty() && e[0] == word; });
}

TEST(ControlParameterMapTest, IdsOfEveryKindOfControlAndTheSelectedInstrument)
{
    struct Case
    {
        int kind, instrument, hostId;
    };
    for (const Case c : {Case{1, 3, 210}, Case{24, 0, 527}, Case{35, 15, 718}, Case{0, 0, 191}, Case{12, 0, 335},
                         Case{23, 15, 526}, Case{36, 0, -1}, Case{-1, 0, -1}, Case{0, 16, -1}})
        EXPECT_EQ(GetParameterIdForControl(c.kind, c.instrument), c.hostId) << c.kind << "/" << c.instrument;

    ControlParameterIds ids;
    ASSERT_TRUE(GetControlParameterIds(ParamId{210}, 0, ids));
    EXPECT_EQ(ids, (ControlParameterIds{ParamId{1869}, ParamId{3214}, 3, 1}));
    ASSERT_TRUE(GetControlParameterIds(ParamId{3127}, 15, ids));
    EXPECT_EQ(ids, (ControlParameterIds{ParamId{2337}, ParamId{3226}, 15, 1}));
    ASSERT_TRUE(GetControlParameterIds(ParamId{530}, 0, ids));
    EXPECT_EQ(ids, (ControlParameterIds{ParamId::MotionOn1 + 27, ParamId{530}, 0, 27})) << "effect controls are their own mirror";
    // Every mapped host id maps back to its kind and instrument.
    for (int kind = 0; kind < 36; ++kind)
        for (int instrument = 0; instrument < 16; ++instrument)
        {
            ASSERT_TRUE(GetControlParameterIds(GetParameterIdForControl(kind, instrument), 0, ids));
            EXPECT_EQ(ids.kind, kind);
            EXPECT_EQ(ids.instrument, instrument);
        }
    for (int unmapped : {0, 38, 55, 142, 719, 3123, 3130, 5000})
        EXPECT_FALSE(GetControlParameterIds(ParamId{unmapped}, 0, ids)) << unmapped;
    EXPECT_FALSE(GetControlParameterIds(ParamId{3124}, 16, ids)) << "no instrument 16";
}

TEST(ControlParameterMapTest, TheProcessorReadsTheSelectedInstrumentAndSwitchesFlags)
{
    ControlRig rig;
    rig.Set(3122, 1.0f);
    ControlParameterIds ids;
    ASSERT_TRUE(rig.GetControlParameterIds(ParamId{3127}, ids));
    EXPECT_EQ(ids, (ControlParameterIds{ParamId{2337}, ParamId{3226}, 15, 1}));

    rig.OnAudioThread([&] { rig.SetControlState(ParamId{210}, false); });
    EXPECT_FALSE(rig.IsControlOn(ParamId{210}));
    EXPECT_EQ(rig.GetParameter(ParamId::MotionOn119), 0.0f);
    rig.OnAudioThread([&] { rig.SetControlState(ParamId{210}, true); });
    EXPECT_TRUE(rig.IsControlOn(ParamId{210}));
    EXPECT_EQ(rig.GetParameter(ParamId::MotionOn119), 1.0f);
    rig.ClearLogs();
    rig.OnAudioThread([&] { rig.SetControlState(ParamId{210}, true); });
    EXPECT_TRUE(rig.ValuesOf(1869).empty()) << "an unchanged flag is not set again";
    bool cleared = false;
    rig.OnAudioThread([&] { cleared = rig.ClearControl(ParamId{210}); });
    EXPECT_TRUE(cleared);
    EXPECT_EQ(rig.GetParameter(ParamId::MotionOn119), 0.0f);
    rig.OnAudioThread([&] { cleared = rig.ClearControl(ParamId{210}); });
    EXPECT_FALSE(cleared) << "a flag that is off";

    // The controller lamp mode.
    struct Led
    {
        float model, gui;
        int mode;
    };
    for (const Led c : {Led{3, 0, 1}, Led{0, 1, 1}, Led{1, 1, 3}, Led{0, 0, 3}})
    {
        rig.Set(3849, c.model);
        rig.Set(4533, c.gui);
        EXPECT_EQ(rig.GetControllerLedMode(), c.mode) << c.model << "/" << c.gui;
    }
}

TEST(ControlEventTest, ModeMuteSoloPatternBankAndSingleButtons)
{
    ControlRig rig;
    // Pad mode: velocity 40 selects 2, again 0; with 1, any non-press ends function mode.
    rig.Event(3131, kPress, 40);
    EXPECT_EQ(rig.GetParameter(ParamId::PadMode), 2.0f);
    rig.Event(3131, kPress, 40);
    EXPECT_EQ(rig.GetParameter(ParamId::PadMode), 0.0f);
    rig.Event(3131, kPress, 38);
    EXPECT_EQ(rig.GetParameter(ParamId::PadMode), 1.0f);
    rig.Event(3131, kRelease, 38);
    EXPECT_EQ(rig.GetParameter(ParamId::PadMode), 0.0f);

    // The selected instrument: notes 0-15 only.
    rig.Event(3122, kPress, 100, 3, 15);
    EXPECT_EQ(rig.GetParameter(ParamId::SelectedInstrument), 1.0f);
    rig.Event(3122, kPress, 100, 3, 3);
    EXPECT_FLOAT_EQ(rig.GetParameter(ParamId::SelectedInstrument), 3.0f / 15.0f);
    rig.Event(3122, kPress, 100, 3, 127);
    EXPECT_FLOAT_EQ(rig.GetParameter(ParamId::SelectedInstrument), 3.0f / 15.0f) << "note 127 names no instrument";

    // Step mode from the velocity.
    const std::pair<int, float> stepModes[] = {{16, 1.0f}, {17, 2.0f}, {18, 0.0f}, {19, 4.0f}, {20, 0.0f}};
    for (const auto& [velocity, mode] : stepModes)
    {
        rig.Event(3898, kPress, velocity);
        EXPECT_EQ(rig.GetParameter(ParamId::StepMode), mode) << velocity;
    }

    // Mutes and solos toggle on presses only, and the host hears of them.
    rig.ClearLogs();
    rig.Event(9, kPress, 100);
    rig.Event(9, kRelease, 0);
    EXPECT_EQ(rig.GetParameter(ParamId::MixerInstTrack3Mute), 1.0f);
    rig.Event(30, kPress, 100);
    rig.Event(30, kPress, 100);
    EXPECT_EQ(rig.GetParameter(ParamId::MixerInstTrack8Solo), 0.0f);
    ASSERT_EQ(rig.ValuesOf(30).size(), 2u);
    EXPECT_TRUE(rig.changes.front().flags.notifyHost);

    // A pattern press while no bank is queued posts bank byte 255 and queues the pattern.
    rig.Set(3142, -1.0f);
    rig.ClearLogs();
    rig.Event(3066 + 5, kPress, 100);
    EXPECT_TRUE(HasEventWord(rig.DrainKernelEvents(), static_cast<std::int32_t>(83u | 11u << 8 | 5u << 16 | 255u << 24)));
    EXPECT_EQ(rig.ValuesOf(3143).front(), 5.0f);
    // Banks alike.
    rig.ClearLogs();
    rig.Event(3062 + 2, kPress, 100);
    EXPECT_TRUE(HasEventWord(rig.DrainKernelEvents(), 83 | 12 << 8 | 2 << 16));
    EXPECT_EQ(rig.ValuesOf(3142).front(), 2.0f);
    // Releases post and queue nothing.
    rig.ClearLogs();
    rig.Event(3066 + 1, kRelease, 0);
    rig.Event(3066 + 1, kPress, 0);
    for (const auto& e : rig.DrainKernelEvents())
        EXPECT_NE(e[0] & 0xFFFFFF, 83 | 11 << 8 | 1 << 16);
    EXPECT_TRUE(rig.ValuesOf(3143).empty());

    // In copy mode a press picks the pattern or bank and clears the queue. Any value but zero
    // is copy mode, as the kernel reads it: the kernel presses the pad of a pattern queued in
    // copy mode, so a press queued instead would bounce between the two for ever.
    for (const float copyMode : {2.0f, 0.4f, std::numeric_limits<float>::quiet_NaN()})
    {
        SCOPED_TRACE(copyMode);
        rig.Set(3837, copyMode);
        rig.ClearLogs();
        rig.GetDisplayStateMachine()->ClearSelections();
        rig.Event(3066 + 7, kPress, 100);
        rig.Event(3062 + 1, kPress, 100);
        if (copyMode == 2.0f) // the display's own mode is the whole number
        {
            const auto selections = rig.GetDisplayStateMachine()->GetSelections();
            EXPECT_EQ(selections[0], (DisplayStateMachine::CopyEraseSelection{2, 7}));
            EXPECT_EQ(selections[1], (DisplayStateMachine::CopyEraseSelection{3, 1}));
        }
        EXPECT_EQ(rig.ValuesOf(3143), std::vector<float>{-1.0f});
        EXPECT_EQ(rig.ValuesOf(3142), std::vector<float>{-1.0f});
        EXPECT_FALSE(HasEventWord(rig.DrainKernelEvents(), 83 | 11 << 8 | 7 << 16 | 255u << 24));
    }
    rig.Set(3837, 0.0f);

    // Momentary and toggle buttons.
    rig.Event(3847, kPress, 100);
    EXPECT_EQ(rig.GetParameter(ParamId::Momentary), 1.0f);
    rig.Event(3847, kRelease, 0);
    EXPECT_EQ(rig.GetParameter(ParamId::Momentary), 0.0f);
    rig.Event(3885, kPress, 100);
    EXPECT_EQ(rig.GetParameter(ParamId::EditorToggle), 1.0f);
    rig.Event(3042, kRelease, 77);
    EXPECT_EQ(rig.GetParameter(ParamId::ReleaseVelocity), 77.0f);
    rig.ClearLogs();
    rig.Event(4000, kPress, 100);
    EXPECT_EQ(rig.changes.size(), 0u) << "an id outside every family does nothing";
}

TEST(ControlEventTest, PadsSendKeyStatesLightTheirLampAndTuneOnlyRealInstruments)
{
    ControlRig rig;
    rig.Event(3046 + 3, kPress, 100);
    rig.Event(3046 + 3, kRelease, 0);
    rig.Event(3046 + 12, kPress, 100);
    EXPECT_EQ(rig.outlets.keys, (std::vector<std::array<int, 2>>{{63, 1}, {63, 0}, {72, 1}}));
    EXPECT_EQ(rig.outlets.lamps, (std::vector<std::array<int, 2>>{{56, 1}, {56, 0}})) << "pad 12 has no lamp at 0";
    rig.Set(3130, 1.0f);
    rig.ClearLogs();
    rig.Event(3046 + 12, kPress, 100);
    EXPECT_EQ(rig.outlets.lamps, (std::vector<std::array<int, 2>>{{57, 1}}));
    // In mute mode a muted pad's lamp is inverted.
    rig.Set(3131, 2.0f);
    rig.Set(7 + 12, 1.0f);
    rig.ClearLogs();
    rig.Event(3046 + 12, kPress, 100);
    EXPECT_EQ(rig.outlets.lamps, (std::vector<std::array<int, 2>>{{57, 0}}));
    rig.Set(3131, 0.0f);

    // The tune path plays the selected instrument retuned by the pad.
    rig.Set(3898, 4.0f);
    rig.Set(3035, 1.0f);
    rig.Set(3122, 1.0f);
    rig.Set(3179 + 15, 1.0f);
    rig.Set(3891, 0.0f);
    rig.ClearLogs();
    rig.Event(3046 + 2, kPress, 100);
    ASSERT_EQ(rig.ValuesOf(143 + 15).size(), 1u);
    EXPECT_FLOAT_EQ(rig.ValuesOf(143 + 15)[0], 18.0f / 48.0f);
    EXPECT_EQ(rig.outlets.keys, (std::vector<std::array<int, 2>>{{75, 1}}));
    // A selection beyond the 16 instruments tunes nothing and plays the pad itself.
    rig.Set(3122, 2.0f);
    rig.ClearLogs();
    rig.Event(3046 + 2, kPress, 100);
    for (int id = 143; id < 159; ++id)
        EXPECT_TRUE(rig.ValuesOf(id).empty()) << id;
    EXPECT_EQ(rig.outlets.keys, (std::vector<std::array<int, 2>>{{62, 1}}));
}

// The controller's pads and pattern buttons go to the host's MIDI output as their mapped
// note; one without a note must send nothing (its note -1 is no data byte).
TEST(ControlEventTest, RecordedControllerPressesReachTheHostOnlyWithTheirMappedNote)
{
    ControlRig rig;
    rig.Set(ParamId::HostKind, 3.0f);
    rig.Set(ParamId::RecordInput, 1.0f);
    rig.Set(ParamId::RecordSequencer, 0.0f);
    auto& mapping = rig.GetMidiManager();
    constexpr int kMappedPad = 3046 + 1;
    constexpr int kUnmappedPad = 3046;
    constexpr int kUnmappedPattern = 3066;
    mapping.RemoveNoteMappingsOf(kUnmappedPad);
    mapping.RemoveNoteMappingsOf(kUnmappedPattern);
    mapping.SetNoteMapping(37, kMappedPad);

    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer(ZRKAudioProcessor::kOutputChannelCount, 32);
    rig.Kernel().work = [&rig] {
        for (int id : {kUnmappedPad, kUnmappedPattern, kMappedPad})
            rig.HandleControlEvent(ParamId{id}, kPress, 0, 100, 0, 0, 4);
    };
    rig.processBlock(buffer, midi);

    std::vector<std::vector<int>> sent;
    for (const auto event : midi)
        sent.emplace_back(event.data, event.data + event.numBytes);
    EXPECT_EQ(sent, (std::vector<std::vector<int>>{{kPress, 37, 100}}));
}

TEST(StepButtonTest, FunctionKeyboardHeldStepAndSongButtons)
{
    ControlRig rig;
    // Function mode.
    rig.Set(3131, 1.0f);
    rig.ClearLogs();
    rig.Event(3820, kPress, 10);
    rig.Event(3820, kPress, 9);
    auto events = rig.DrainKernelEvents();
    std::vector<int> undo;
    for (const auto& e : events)
        if (e.size() >= 2 && e[0] == (83 | 38 << 8))
            undo.push_back(e[1]);
    EXPECT_EQ(undo, (std::vector<int>{1, 0}));
    rig.ClearLogs();
    for (int b : {14, 16, 200})
        rig.Event(3820, kPress, b);
    rig.Event(3820, kRelease, 10);
    EXPECT_TRUE(rig.changes.empty());
    EXPECT_FALSE(HasEventWord(rig.DrainKernelEvents(), 83 | 38 << 8));
    // Saving only while 3855 is 1.
    rig.Event(3820, kPress, 8);
    EXPECT_FALSE(HasEventWord(rig.DrainKernelEvents(), 83 | 43 << 8));
    EXPECT_TRUE(rig.outlets.texts.empty());
    rig.Set(3855, 1.0f);
    rig.Event(3820, kPress, 8);
    EXPECT_TRUE(HasEventWord(rig.DrainKernelEvents(), 83 | 43 << 8));
    EXPECT_EQ(rig.outlets.texts, std::vector<std::string>{"Saving project..."});
    rig.Event(3820, kPress, 3);
    EXPECT_EQ(rig.GetParameter(ParamId::Function), 3.0f);
    rig.Event(3820, kPress, 15);
    EXPECT_EQ(rig.GetParameter(ParamId::FullVelocity), 1.0f);
    rig.Event(3820, kPress, 15);
    rig.Set(3131, 0.0f);

    // Keyboard: the selected instrument's tune from the button, the pad at the level's velocity.
    rig.Set(3898, 4.0f);
    rig.Set(3035, 0.0f);
    rig.Set(3122, 2.0f / 15.0f);
    rig.Set(3179 + 2, 0.0f);
    rig.Set(3890, 0.0f);
    struct Key
    {
        int button;
        float tune;
    };
    for (const Key k : {Key{0, 0.0f}, Key{8, 0.5f}, Key{15, 0.9375f}})
    {
        rig.ClearLogs();
        rig.Event(3820, kPress, k.button);
        ASSERT_EQ(rig.ValuesOf(145).size(), 1u);
        EXPECT_FLOAT_EQ(rig.ValuesOf(145)[0], k.tune) << k.button;
    }
    for (const auto& [level, velocity] : {std::pair{1.0f, 127}, std::pair{0.0f, 1}})
    {
        rig.Set(3030, level);
        rig.ClearLogs();
        rig.Event(3820, kPress, 4);
        ASSERT_EQ(rig.events.size(), 2u);
        EXPECT_EQ(rig.events[1].id, 3046 + 2);
        EXPECT_EQ(rig.events[1].velocity, velocity);
        EXPECT_EQ(rig.events[1].source, 4);
    }

    // Held steps: 2 and 5 give 36; releasing both gives 0 and ends a running motion edit.
    rig.Set(3898, 0.0f);
    rig.Set(3925 + 4, 0.0f);
    rig.Event(3820, kPress, 2);
    rig.Event(3820, kPress, 5);
    EXPECT_EQ(rig.GetParameter(ParamId::StepButtons), 36.0f);
    rig.Event(3820, kRelease, 2);
    EXPECT_EQ(rig.GetParameter(ParamId::StepButtons), 32.0f);
    EXPECT_EQ(rig.GetParameter(ParamId::MotionEdit1 + 4), 0.0f) << "a step still held keeps the edit";
    rig.Event(3820, kRelease, 5);
    EXPECT_EQ(rig.GetParameter(ParamId::StepButtons), 0.0f);
    EXPECT_EQ(rig.GetParameter(ParamId::MotionEdit1 + 4), -1.0f);
    rig.ClearLogs();
    rig.Event(3820, kPress, 16);
    EXPECT_TRUE(rig.changes.empty()) << "no step button 16";

    // Song select: only groups the song holds with a pattern in them.
    auto& reader = rig.GetChunkManager()->GetPatternInfoReader();
    reader.GetSongForEdit().SetGroupPatterns(3, {5});
    reader.PublishSongImage();
    rig.Set(3898, 3.0f);
    rig.Set(3153, 0.0f);
    rig.Event(3820, kPress, 4);
    EXPECT_EQ(rig.GetParameter(ParamId::SongGroup), 0.0f) << "an empty group";
    rig.Event(3820, kPress, 3);
    EXPECT_EQ(rig.GetParameter(ParamId::SongGroup), 3.0f);
    EXPECT_EQ(rig.GetParameter(ParamId::SongEntry), 0.0f);
}

TEST(EffectButtonTest, FilterAndSlicerCycleAndAModifierReleaseChangesNothing)
{
    ControlRig rig;
    rig.Set(3917, 0.0f);
    rig.Set(5, 0.0f);
    std::vector<int> types;
    for (int i = 0; i < 8; ++i)
    {
        rig.Event(3917, kPress, 0);
        rig.Event(3917, kRelease, 0);
        types.push_back(static_cast<int>(rig.GetParameter(ParamId::MasterFilterType) * 7.0f + 0.5f));
    }
    EXPECT_EQ(types, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 0}));
    EXPECT_EQ(rig.GetParameter(ParamId::HeldEffectButton), -1.0f);

    rig.Set(3917, 1.0f);
    rig.Set(111, 0.0f);
    std::vector<int> slices;
    for (int i = 0; i < 7; ++i)
    {
        rig.Event(3917, kPress, 1);
        rig.Event(3917, kRelease, 1);
        slices.push_back(static_cast<int>(rig.GetParameter(ParamId::SlicerEffect) * 32.0f + 0.5f));
    }
    EXPECT_EQ(slices, (std::vector<int>{1, 2, 4, 8, 16, 32, 0}));
    // A value from outside the range (any float a host sends) goes on from the nearest end.
    const struct
    {
        float value;
        float next;
    } wild[] = {{-4.096e7f, 1.0f / 32.0f}, {1.0e9f, 0.0f}, {std::numeric_limits<float>::quiet_NaN(), 1.0f / 32.0f}};
    for (const auto& w : wild)
    {
        rig.Set(111, w.value);
        rig.Event(3917, kPress, 1);
        rig.Event(3917, kRelease, 1);
        EXPECT_EQ(rig.GetParameter(ParamId::SlicerEffect), w.next) << w.value;
    }

    // Used as a modifier: the release changes nothing outside function mode.
    rig.Event(3917, kPress, 1);
    rig.Set(3896, 1.0f);
    rig.ClearLogs();
    rig.Event(3917, kRelease, 1);
    EXPECT_EQ(rig.ValuesOf(111).size(), 0u);
    EXPECT_EQ(rig.changes.size(), 1u) << "only the held button is cleared";
    // In function mode the release switches the slicer's mode on.
    rig.Set(3131, 1.0f);
    rig.Event(3917, kPress, 1);
    rig.Set(3896, 1.0f);
    rig.Event(3917, kRelease, 1);
    EXPECT_EQ(rig.GetParameter(ParamId::PerformanceValue2), 1.0f);
    // The exclusive knob modes.
    rig.Event(3917, kPress, 4);
    rig.Event(3917, kRelease, 4);
    EXPECT_EQ(rig.GetParameter(ParamId::PerformanceValue5), 1.0f);
    EXPECT_EQ(rig.GetParameter(ParamId::PerformanceMode), 4.0f);
    // Buttons above 5 are ignored.
    rig.ClearLogs();
    rig.Event(3917, kPress, 6);
    rig.Event(3917, kRelease, 6);
    EXPECT_TRUE(rig.changes.empty());
}

} // namespace
} // namespace Morvane::Kelto::Testing
