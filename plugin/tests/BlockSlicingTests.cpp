// Host blocks of any length are cut into 32-sample kernel blocks: the output must be the
// kernel's signal without gap or repeat, and each host MIDI event must reach the
// processor before the kernel block that contains it.

#include "PluginTestSupport.h"

#include "testing/SignalAnalysis.h"
#include "interface/ParameterIds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <numeric>

namespace Morvane::Kelto::Testing {
namespace BlockSlicingTests {

constexpr int kBlock = 32;
using Morvane::Testing::kTestRates;
using Morvane::Testing::RandomHostBlockSizes;

class BlockSlicingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor = std::make_unique<RecordingProcessor>();
        processor->Initialise();
        processor->prepareToPlay(44100.0, 512);
    }

    struct Run
    {
        std::vector<std::vector<float>> channels = std::vector<std::vector<float>>(3);
        // Per event: the kernel blocks rendered before it was handed over, its position and
        // kernel block start as reported, and the host block it came in.
        struct Event
        {
            int absolute;
            int blocksRenderedBefore;
            int position;
            int blockStart;
            int hostBlockStart;
        };
        std::vector<Event> events;
    };

    // Plays the host block sizes in a row with a note-on at each absolute position.
    Run Play(const std::vector<int>& blockSizes, const std::vector<int>& eventPositions)
    {
        Run run;
        int start = 0;
        for (const int size : blockSizes)
        {
            juce::MidiBuffer midi;
            std::vector<int> inBlock;
            for (const int s : eventPositions)
                if (s >= start && s < start + size)
                {
                    midi.addEvent(juce::MidiMessage::noteOn(1, 36 + (s % 40), juce::uint8(100)), s - start);
                    inBlock.push_back(s);
                }
            const size_t handledBefore = processor->handled.size();
            const auto buffer = RunBlock(*processor, size, midi);
            const std::array<int, 3> watched { 0, 1, 31 };
            for (size_t w = 0; w < watched.size(); ++w)
                for (int i = 0; i < size; ++i)
                    run.channels[w].push_back(buffer.getSample(watched[w], i));

            EXPECT_EQ(processor->handled.size() - handledBefore, inBlock.size()) << "host block at " << start;
            for (size_t e = handledBefore; e < processor->handled.size() && e - handledBefore < inBlock.size(); ++e)
            {
                const auto& h = processor->handled[e];
                run.events.push_back({ inBlock[e - handledBefore], h.blocksRenderedBefore, h.position, h.blockStart,
                                       start });
            }
            start += size;
        }
        return run;
    }

    static void ExpectRamp(const Run& run, int samples)
    {
        const std::array<int, 3> watched { 0, 1, 31 };
        for (size_t w = 0; w < watched.size(); ++w)
        {
            ASSERT_EQ(static_cast<int>(run.channels[w].size()), samples);
            for (int j = 0; j < samples; ++j)
                ASSERT_EQ(run.channels[w][static_cast<size_t>(j)],
                          static_cast<float>(j + watched[w] * RampKernel::kChannelStep))
                    << "channel " << watched[w] << " sample " << j;
        }
    }

    // A parameter value straight into the model, as the processor reads it.
    void Set(int id, float value) { processor->GetParameterHandler()->SetParameter(ParamId{id}, value); }

    // The transport step of the processor and of its base class, which the same host
    // behaviour must leave alike.
    struct TransportPath
    {
        const char* name;
        std::function<void()> update;
    };
    std::array<TransportPath, 2> TransportPaths()
    {
        return { TransportPath { "processor", [this] { processor->UpdateTransport(); } },
                 TransportPath { "base", [this] { processor->MorvaneAudioFilter::UpdateTransport(); } } };
    }

    std::unique_ptr<RecordingProcessor> processor;
};

TEST_F(BlockSlicingTest, OddHostBlocksGiveTheSameSignalAndMidiHandOverAs32SampleBlocks)
{
    const std::vector<int> odd { 1, 31, 32, 33, 64, 100, 1, 31, 32, 33, 64, 100 };
    const int total = std::accumulate(odd.begin(), odd.end(), 0);
    std::vector<int> events;
    for (int s = 0; s < total; s += 7)
        events.push_back(s);
    for (const int edge : { 31, 32, 63, 64, 96, 127, 128 })
        events.push_back(edge);
    std::sort(events.begin(), events.end());
    events.erase(std::unique(events.begin(), events.end()), events.end());

    const Run oddRun = Play(odd, events);
    ExpectRamp(oddRun, total);

    // Reference: the same MIDI in 32-sample host blocks, each event handed over before its
    // own kernel block, at its offset in that block.
    processor = std::make_unique<RecordingProcessor>();
    processor->Initialise();
    processor->prepareToPlay(44100.0, 512);
    const Run reference = Play(std::vector<int>(static_cast<size_t>((total + kBlock - 1) / kBlock), kBlock), events);
    ExpectRamp(reference, (total + kBlock - 1) / kBlock * kBlock);
    ASSERT_EQ(reference.events.size(), events.size());
    for (const auto& e : reference.events)
    {
        EXPECT_EQ(e.blocksRenderedBefore, e.absolute / kBlock) << "event at " << e.absolute;
        EXPECT_EQ(e.position, e.absolute % kBlock);
        EXPECT_EQ(e.blockStart, 0);
    }

    // Odd blocks: the same kernel block, unless that block was already rendered as the
    // previous host block's leftover; then the very next one, with block start 0.
    ASSERT_EQ(oddRun.events.size(), events.size());
    int sameAsReference = 0;
    for (const auto& e : oddRun.events)
    {
        const int alreadyRendered = (e.hostBlockStart + kBlock - 1) / kBlock;
        const int kernelBlock = e.absolute / kBlock;
        EXPECT_EQ(e.position, e.absolute - e.hostBlockStart) << "event at " << e.absolute;
        if (kernelBlock >= alreadyRendered)
        {
            EXPECT_EQ(e.blocksRenderedBefore, kernelBlock) << "event at " << e.absolute;
            EXPECT_EQ(e.blockStart, kernelBlock * kBlock - e.hostBlockStart) << "event at " << e.absolute;
            ++sameAsReference;
        }
        else
        {
            EXPECT_EQ(e.blocksRenderedBefore, alreadyRendered) << "event at " << e.absolute;
            EXPECT_EQ(e.blockStart, 0) << "event at " << e.absolute;
        }
    }
    EXPECT_GT(sameAsReference, static_cast<int>(events.size()) / 2);
}

// Host blocks of 1 to 4096 frames from a fixed seed, at each test rate: the kernel's signal
// without gap or repeat, and every event handed over before its own kernel block or, when
// that block was rendered ahead, before the next one.
TEST_F(BlockSlicingTest, RandomHostBlocksAtEveryRateKeepTheSignalAndTheMidiHandOver)
{
    const int total = 5 * 4096 + 13;
    std::vector<int> events;
    for (int s = 5; s < total; s += 97)
        events.push_back(s);
    for (const float rate : kTestRates)
    {
        processor = std::make_unique<RecordingProcessor>();
        processor->Initialise();
        processor->prepareToPlay(rate, 4096);
        const std::vector<int> sizes = RandomHostBlockSizes(total);
        ASSERT_GT(sizes.size(), 5u);
        const Run run = Play(sizes, events);
        ExpectRamp(run, total);
        ASSERT_EQ(run.events.size(), events.size()) << rate;
        for (const auto& e : run.events)
        {
            const int alreadyRendered = (e.hostBlockStart + kBlock - 1) / kBlock;
            const int kernelBlock = std::max(e.absolute / kBlock, alreadyRendered);
            EXPECT_EQ(e.position, e.absolute - e.hostBlockStart) << rate << " event at " << e.absolute;
            EXPECT_EQ(e.blocksRenderedBefore, kernelBlock) << rate << " event at " << e.absolute;
            EXPECT_EQ(e.blockStart, kernelBlock * kBlock - e.hostBlockStart) << rate << " event at " << e.absolute;
        }
    }
}

TEST_F(BlockSlicingTest, NoteAtSample40ReachesTheProcessorBeforeTheSecondKernelBlock)
{
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, juce::uint8(100)), 40);
    RunBlock(*processor, 64, midi);

    ASSERT_EQ(processor->handled.size(), 1u);
    const auto& event = processor->handled[0];
    EXPECT_EQ(event.bytes, (std::vector<std::uint8_t> { 0x90, 60, 100 }));
    EXPECT_EQ(event.position, 40);
    EXPECT_EQ(event.blockStart, 32);
    EXPECT_EQ(event.blocksRenderedBefore, 1);
    EXPECT_EQ(processor->Ramp().renderedBlocks, 2);
    EXPECT_EQ(processor->Ramp().lastChannelCount, 32);
    EXPECT_EQ(processor->Ramp().lastFrames, 32);
}

TEST_F(BlockSlicingTest, HostMidiIsConsumedAndActiveSensingComesOnceEvery50Blocks)
{
    std::vector<int> sensingBlocks;
    for (int block = 1; block <= 100; ++block)
    {
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOn(1, 60, juce::uint8(100)), 3);
        midi.addEvent(juce::MidiMessage::controllerEvent(1, 7, 64), 10);
        RunBlock(*processor, 64, midi);
        for (const auto event : midi)
        {
            ASSERT_EQ(event.getMessage().getRawDataSize(), 1) << "block " << block;
            EXPECT_EQ(event.getMessage().getRawData()[0], 0xFE) << "block " << block;
            EXPECT_EQ(event.samplePosition, 0);
            sensingBlocks.push_back(block);
        }
    }
    EXPECT_EQ(sensingBlocks, (std::vector<int> { 50, 100 }));
}

TEST_F(BlockSlicingTest, ZeroSampleBlocksRenderNothingAndKeepTheirMidi)
{
    Run run;
    juce::MidiBuffer midi;
    auto keep = [&](const juce::AudioBuffer<float>& buffer) {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            run.channels[0].push_back(buffer.getSample(0, i));
    };

    keep(RunBlock(*processor, 33, midi));
    const float load = processor->GetDspLoad();
    const int rendered = processor->Ramp().renderedBlocks;

    juce::MidiBuffer zeroMidi;
    zeroMidi.addEvent(juce::MidiMessage::noteOn(1, 38, juce::uint8(90)), 0);
    const auto empty = RunBlock(*processor, 0, zeroMidi);
    EXPECT_EQ(empty.getNumSamples(), 0);
    EXPECT_EQ(processor->Ramp().renderedBlocks, rendered);
    EXPECT_EQ(processor->GetDspLoad(), load);
    EXPECT_TRUE(std::isfinite(processor->GetDspLoad()));
    ASSERT_EQ(processor->handled.size(), 1u);
    EXPECT_EQ(processor->handled[0].blocksRenderedBefore, rendered);
    EXPECT_TRUE(zeroMidi.isEmpty());

    keep(RunBlock(*processor, 31, midi));
    keep(RunBlock(*processor, 0, midi));
    keep(RunBlock(*processor, 5, midi));

    ASSERT_EQ(run.channels[0].size(), 69u);
    for (size_t j = 0; j < run.channels[0].size(); ++j)
        ASSERT_EQ(run.channels[0][j], static_cast<float>(j)) << "sample " << j;
}

// The transport hooks: MIDI Start, Continue and Stop from the host reach the kernel's
// sequencer; the other base routes (pitch wheel, all-notes-off) reach their hooks.
TEST_F(BlockSlicingTest, HostMidiReachesTheKernelHooks)
{
    struct Case
    {
        juce::MidiMessage message;
        bool throughBlock;   // sent as host MIDI (else straight to SendMidiToKernel)
        std::vector<juce::String> calls;
    };
    const std::vector<Case> cases {
        { juce::MidiMessage::midiStart(), true, { "Halt(1)", "Start(0)" } },
        { juce::MidiMessage::midiContinue(), true, { "Start(-1)" } },
        { juce::MidiMessage::midiStop(), true, { "Halt(0)" } },
        { juce::MidiMessage::pitchWheel(2, 0x2000), true, {} },
        { juce::MidiMessage::pitchWheel(2, 0x2001), false, { "PitchWheel(225,1,64)" } },
        { juce::MidiMessage::allNotesOff(1), false, { "AllNotesOff" } },
        { juce::MidiMessage::controllerEvent(1, 7, 100), false, {} },
        { juce::MidiMessage::noteOn(1, 60, juce::uint8(100)), false, {} },
    };
    for (const auto& c : cases)
    {
        auto& calls = processor->Ramp().calls;
        calls.clear();
        if (c.throughBlock)
        {
            juce::MidiBuffer midi;
            midi.addEvent(c.message, 5);
            // The play head is absent, so the transport itself calls nothing.
            RunBlock(*processor, 32, midi);
        }
        else
        {
            processor->SendMidiToKernel(c.message, 0);
        }
        EXPECT_EQ(calls, c.calls) << c.message.getDescription();
    }
}

class FixedPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (!reports)
            return {};
        PositionInfo info;
        info.setIsPlaying(playing);
        info.setPpqPosition(ppq);
        info.setBpm(bpm);
        info.setTimeSignature(TimeSignature { 3, 4 });
        return info;
    }

    bool reports = true;
    bool playing = false;
    double ppq = 0.0;
    double bpm = 120.0;
};

TEST_F(BlockSlicingTest, TransportFollowsThePlayHeadAndKeepsTheKernelTempoWithoutOne)
{
    auto& kernel = processor->Ramp();
    juce::MidiBuffer midi;
    Set(ParamId::HostSync, 1.0f);
    Set(ParamId::BpmSync, 1.0f);

    // Without a play head (or one that does not answer) the kernel keeps its tempo.
    kernel.SetTempo(97.0f);
    RunBlock(*processor, 32, midi);
    EXPECT_EQ(kernel.GetTempo(), 97.0f);
    EXPECT_EQ(processor->GetLastPosition().timeSigNumerator, 4);
    FixedPlayHead head;
    processor->setPlayHead(&head);
    head.reports = false;
    EXPECT_EQ(processor->UpdateTransport(), 0);
    EXPECT_EQ(kernel.GetTempo(), 97.0f);
    EXPECT_TRUE(kernel.calls.empty());

    struct Step
    {
        bool playing;
        double ppq;
        double bpm;
        int code;
        std::vector<juce::String> calls;
    };
    const Step steps[] = {
        { true, 8.0, 135.0, 2, { "Start(8)", "SongPosition(8,0)" } },
        { true, 8.0, 135.0, 0, {} },                                 // nothing changed
        { true, 8.5, 135.0, 0, { "SongPosition(8.5,0)" } },          // playing on
        { false, 9.0, 135.0, 4, { "Halt(0)", "SongPosition(9,0)" } }, // stopped
        { false, 9.0, 135.0, 0, {} },
        { true, -1.0, 135.0, 0, { "SongPosition(-1,0)" } },          // pre-roll: still halted
        { false, 0.0, 135.0, 4, { "Halt(1)", "SongPosition(0,0)" } }, // back to the start
    };
    head.reports = true;
    for (std::size_t i = 0; i < std::size(steps); ++i)
    {
        kernel.calls.clear();
        head.playing = steps[i].playing;
        head.ppq = steps[i].ppq;
        head.bpm = steps[i].bpm;
        EXPECT_EQ(processor->UpdateTransport(), steps[i].code) << "step " << i;
        EXPECT_EQ(kernel.calls, steps[i].calls) << "step " << i;
    }
    EXPECT_EQ(kernel.GetTempo(), 135.0f);
    EXPECT_NEAR(processor->GetParameter(ParamId::MasterTempo), 125.0 / 290.0, 1e-6);

    // With host tempo off the kernel's tempo stays.
    Set(ParamId::BpmSync, 0.0f);
    kernel.SetTempo(97.0f);
    head.bpm = 150.0;
    processor->UpdateTransport();
    EXPECT_EQ(kernel.GetTempo(), 97.0f);

    // Standalone: the internal sequencer gives the code; the play head is not asked.
    Set(ParamId::HostKind, 1.0f);
    kernel.calls.clear();
    head.playing = true;
    head.ppq = 3.0;
    EXPECT_EQ(processor->UpdateTransport(), 4);
    EXPECT_TRUE(kernel.calls.empty());
    processor->setPlayHead(nullptr);
}

// Standalone with MIDI clock sync, the outside clock drives the sequencer: a Start halts it
// with a reset and starts it just before the first beat; ticks give the kernel the clock's
// tempo, beat flags and position, and the tempo parameter follows; a Stop halts it and a
// Continue starts it from the last tick. A render to a file drops what the clock sent.
TEST_F(BlockSlicingTest, StandaloneWithClockSyncFollowsTheMidiClock)
{
    auto& kernel = processor->Ramp();
    Set(ParamId::HostKind, 1.0f);
    Set(ParamId::ClockSync, 1.0f);
    Set(ParamId::FollowClock, 1.0f);
    ZRKMidiClockInManager* clock = processor->GetMidiClockInManager();
    ASSERT_NE(clock, nullptr);
    const auto send = [clock](int byte, double seconds) { clock->HandleClockMessage(juce::MidiMessage(byte, seconds)); };
    const auto update = [&] {
        kernel.calls.clear();
        return processor->UpdateTransport();
    };
    const auto position = [](double beats, int flag) {
        return "SongPosition(" + juce::String(beats) + "," + juce::String(flag) + ")";
    };

    EXPECT_EQ(update(), 0) << "nothing from the clock yet";
    EXPECT_TRUE(kernel.calls.empty());

    send(0xFA, 1.0);
    EXPECT_EQ(update(), 2);
    EXPECT_EQ(kernel.calls, (std::vector<juce::String> { "Halt(1)", "Start(" + juce::String(-0.000001) + ")" }));

    // Twelve ticks at 100 bpm (25 ms apart): the first starts a beat at 0.
    constexpr int kTicks = 12;
    for (int i = 0; i < kTicks; ++i)
        send(0xF8, 1.0 + 0.025 * i);
    EXPECT_EQ(update(), 0);
    ASSERT_EQ(kernel.calls.size(), static_cast<std::size_t>(kTicks));
    EXPECT_EQ(kernel.calls.front(), position(0.0, 1));
    EXPECT_EQ(kernel.calls.back(), position((kTicks - 1) / 24.0, 0));
    EXPECT_NEAR(kernel.ProductGlobals().tempo[1], 100.0f, 1e-3f);
    EXPECT_NEAR(processor->GetParameter(ParamId::MasterTempo), 90.0f / 290.0f, 1e-6f);

    send(0xFC, 1.5);
    EXPECT_EQ(update(), 4);
    EXPECT_EQ(kernel.calls, std::vector<juce::String> { "Halt(0)" });
    send(0xFB, 2.0);
    EXPECT_EQ(update(), 2);
    EXPECT_EQ(kernel.calls, std::vector<juce::String> { "Start(" + juce::String((kTicks - 1) / 24.0) + ")" });

    kernel.SetExportMode(true);
    send(0xFA, 3.0);
    send(0xF8, 3.1);
    EXPECT_EQ(update(), 0);
    EXPECT_TRUE(kernel.calls.empty());
    kernel.SetExportMode(false);
    EXPECT_EQ(update(), 0) << "the clock's messages during the render are gone";
    EXPECT_TRUE(kernel.calls.empty());

    // Without clock sync the internal sequencer gives the code and the clock is not read.
    Set(ParamId::ClockSync, 0.0f);
    send(0xFA, 4.0);
    EXPECT_EQ(update(), 4);
    EXPECT_TRUE(kernel.calls.empty());
}

// A play head may be missing for a block (a host that answers no time information now and
// then): the transport state the kernel follows stays, so a head that comes back stopped
// halts the sequencer and one that comes back playing does not start it a second time.
TEST_F(BlockSlicingTest, APlayHeadMissingForABlockKeepsTheTransportStateItFollows)
{
    auto& kernel = processor->Ramp();
    Set(ParamId::HostSync, 1.0f);
    FixedPlayHead head;
    processor->setPlayHead(&head);

    const auto paths = TransportPaths();
    const struct
    {
        const char* name;
        bool playingAfter;
        juce::String expected;  // the kernel's transport call once the head is back
    } returns[] = {
        { "back stopped", false, "Halt(0)" },
        { "back playing", true, "" },
    };
    for (const auto& path : paths)
        for (const auto& back : returns)
        {
            head.reports = true;
            head.playing = false;
            head.ppq = 4.0;
            path.update();
            head.playing = true;
            head.ppq = 8.0;
            path.update();
            ASSERT_NE(std::find(kernel.calls.begin(), kernel.calls.end(), "Start(8)"), kernel.calls.end()) << path.name;

            kernel.calls.clear();
            head.reports = false;
            path.update();
            EXPECT_TRUE(kernel.calls.empty()) << path.name << ": " << back.name;

            head.reports = true;
            head.playing = back.playingAfter;
            head.ppq = 9.0;
            path.update();
            std::vector<juce::String> transport;
            for (const auto& call : kernel.calls)
                if (call.startsWith("Start") || call.startsWith("Halt"))
                    transport.push_back(call);
            const std::vector<juce::String> expected =
                back.expected.isEmpty() ? std::vector<juce::String> {} : std::vector<juce::String> { back.expected };
            EXPECT_EQ(transport, expected) << path.name << ": " << back.name;
            kernel.calls.clear();
        }
    processor->setPlayHead(nullptr);
}

// A host's play head may report a tempo that is none (a transport that failed to give one
// reports 0); the kernel's tempo feeds smoothing state in its effects that a single NaN or
// infinity would poison for good, so such a tempo leaves the last one in place.
TEST_F(BlockSlicingTest, AHostTempoThatIsNoTempoLeavesTheKernelTempoAndTheTempoParameter)
{
    auto& kernel = processor->Ramp();
    Set(ParamId::HostSync, 1.0f);
    Set(ParamId::BpmSync, 1.0f);
    FixedPlayHead head;
    processor->setPlayHead(&head);

    const struct
    {
        const char* name;
        double bpm;
    } cases[] = {
        { "NaN", std::numeric_limits<double>::quiet_NaN() },
        { "+infinity", std::numeric_limits<double>::infinity() },
        { "-infinity", -std::numeric_limits<double>::infinity() },
        { "zero", 0.0 },
        { "negative", -120.0 },
        { "beyond a float", 1.0e300 },
    };
    const auto paths = TransportPaths();
    for (const auto& path : paths)
        for (const auto& c : cases)
        {
            head.playing = true;
            head.ppq = 1.0;
            head.bpm = 135.0;
            path.update();
            ASSERT_EQ(kernel.GetTempo(), 135.0f) << path.name;
            const float parameter = processor->GetParameter(ParamId::MasterTempo);

            head.ppq = 2.0;
            head.bpm = c.bpm;
            path.update();
            EXPECT_EQ(kernel.GetTempo(), 135.0f) << path.name << ": " << c.name;
            EXPECT_EQ(processor->GetParameter(ParamId::MasterTempo), parameter) << path.name << ": " << c.name;

            // The next real tempo is taken again.
            head.ppq = 3.0;
            head.bpm = 90.0;
            path.update();
            EXPECT_EQ(kernel.GetTempo(), 90.0f) << path.name << ": " << c.name;
        }
    processor->setPlayHead(nullptr);
}

} // namespace BlockSlicingTests
} // namespace Morvane::Kelto::Testing
