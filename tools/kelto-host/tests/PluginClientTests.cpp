// The VST2 client as a host sees it: the fixture plug-in (a small JUCE processor built on
// the client) driven through the host library.

#include "TestSupport.h"

#include "kelto-host/Render.h"

#include "testing/AllocationWatch.h"
#include "testing/Processes.h"
#include "testing/TestEnvironment.h"
#include "testing/ThreadWatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>  // last: its macros (Bool, None, Status) must not reach other headers

namespace Morvane::KeltoHost {
namespace PluginClientTests {

using namespace Morvane::Vst2;
using Testing::QueryReport;

constexpr const char* kFixture = KELTO_FIXTURE_PLUGIN;

// GoogleTest builds a new fixture object for each TEST_F, so each of those tests loads its own
// effect. Tests that expect exact numbers, such as a prepareCount of 1 or default parameter
// values, rely on that fresh start.
class PluginClientTest : public ::testing::Test
{
protected:
    PluginClientTest() : host(std::make_unique<PluginHost>(kFixture)) {}

    std::unique_ptr<PluginHost> host;
};

// Copies the half-open range from `from` up to but not including `to`: Slice(left, 100, 200) holds
// samples 100 to 199. Nothing is checked here, so the caller must keep from <= to <=
// samples.size().
std::vector<float> Slice(const std::vector<float>& samples, std::size_t from, std::size_t to)
{
    return std::vector<float>(samples.begin() + static_cast<std::ptrdiff_t>(from),
                              samples.begin() + static_cast<std::ptrdiff_t>(to));
}

// The comparison is exact, so a NaN equals nothing: together with a NaN prefill, a sample the
// client never wrote makes this false. An empty vector gives true.
bool AllEqual(const std::vector<float>& samples, float value)
{
    return std::all_of(samples.begin(), samples.end(), [value](float s) { return s == value; });
}

TEST_F(PluginClientTest, ReportsTheIdentityOfItsPluginLibrary)
{
    const PluginInfo info = host->Info();
    EXPECT_EQ(info.name, KeltoFixture::kName);
    EXPECT_EQ(info.vendor, KeltoFixture::kVendor);
    EXPECT_EQ(info.product, KeltoFixture::kProduct);
    EXPECT_EQ(info.uniqueId, KeltoFixture::kUniqueId);
    EXPECT_EQ(info.version, KeltoFixture::kVersion);
    EXPECT_EQ(info.vendorVersion, KeltoFixture::kVersion);
    EXPECT_EQ(info.numInputs, KeltoFixture::kNumInputs);
    EXPECT_EQ(info.numOutputs, KeltoFixture::kNumOutputs);
    EXPECT_EQ(info.numParams, KeltoFixture::kNumParameters);
    EXPECT_EQ(info.numPrograms, 2);
    // The whole flag word is compared, so an additional flag fails as surely as a missing one.
    EXPECT_EQ(info.flags, effFlagsHasEditor | effFlagsCanReplacing | effFlagsProgramChunks | effFlagsIsSynth);
    EXPECT_EQ(host->Effect().magic, kEffectMagic);
    EXPECT_EQ(host->Effect().processDoubleReplacing, nullptr);
    EXPECT_EQ(host->Dispatch(effGetPlugCategory), kPlugCategSynth);
    EXPECT_EQ(host->Dispatch(effGetVstVersion), kVstVersion);

    // The tail is answered in samples, so the rate has to be set before the question: 0.5 * 48000
    // = 24000.
    host->Start(48000.0, 256);
    EXPECT_EQ(host->Dispatch(effGetTailSize), 24000);  // 0.5 s

    const KeltoFixture::Report report = QueryReport(*host);
    EXPECT_TRUE(report.createdAsVst);
    EXPECT_TRUE(report.hostTypeIsVst);
    EXPECT_TRUE(report.createdOnMessageThread);
    EXPECT_TRUE(report.hostAttached);
}

TEST_F(PluginClientTest, AnswersCapabilityQueries)
{
    const std::pair<const char*, VstIntPtr> cases[] = {
        {"receiveVstEvents", 1},   {"receiveVstMidiEvent", 1}, {"sendVstEvents", 1},
        {"sendVstMidiEvent", 1},   {"receiveVstTimeInfo", 1},
        {KeltoFixture::kFixtureCapability, 1},  // answered by the processor
        {"bypass", 0},             {"", 0},
    };
    for (const auto& [capability, answer] : cases)
        EXPECT_EQ(host->Dispatch(effCanDo, 0, 0, const_cast<char*>(capability)), answer) << capability;
    // A null string has to be answered with 0 like an unknown capability, not read.
    EXPECT_EQ(host->Dispatch(effCanDo, 0, 0, nullptr), 0);
}

TEST_F(PluginClientTest, DescribesItsChannels)
{
    struct Case
    {
        VstInt32 opcode;
        int index;
        const char* label;
        bool stereo;
    };
    // The stereo flag belongs to the first channel of each pair: index 0 and 2 carry it, index 1
    // and 3 do not. Labels count from 1, so output index 2 is "Out 3".
    const Case cases[] = {
        {effGetInputProperties, 0, "In 1", true},   {effGetInputProperties, 1, "In 2", false},
        {effGetOutputProperties, 0, "Out 1", true}, {effGetOutputProperties, 2, "Out 3", true},
        {effGetOutputProperties, 3, "Out 4", false},
    };
    for (const Case& c : cases)
    {
        VstPinProperties pin;
        // The struct starts out full of 0x55 bytes rather than zeros, so a flags field the client
        // only adds bits to, or a label it does not terminate, shows up in the comparisons below.
        std::memset(&pin, 0x55, sizeof pin);
        ASSERT_EQ(host->Dispatch(c.opcode, c.index, 0, &pin), 1);
        EXPECT_STREQ(pin.label, c.label);
        EXPECT_STREQ(pin.shortLabel, c.label);
        EXPECT_EQ(pin.flags, kVstPinIsActive | (c.stereo ? kVstPinIsStereo : 0)) << c.label;
    }
    // Two inputs have the indexes 0 and 1, so 2 is the first one past the end. A negative index
    // and a null struct are refused in the same way.
    VstPinProperties pin{};
    EXPECT_EQ(host->Dispatch(effGetInputProperties, 2, 0, &pin), 0);
    EXPECT_EQ(host->Dispatch(effGetOutputProperties, -1, 0, &pin), 0);
    EXPECT_EQ(host->Dispatch(effGetOutputProperties, 0, 0, nullptr), 0);
}

TEST_F(PluginClientTest, ParametersAreReadWrittenAndNamed)
{
    for (int i = 0; i < KeltoFixture::kNumParameters; ++i)
        EXPECT_EQ(host->DispatchText(effGetParamName, i), KeltoFixture::kParameterNames[i]);
    EXPECT_EQ(host->DispatchText(effGetParamLabel, 0), "x");
    EXPECT_EQ(host->DispatchText(effGetParamDisplay, 1), "0.25");
    EXPECT_EQ(host->Dispatch(effCanBeAutomated, 2), 1);

    host->SetParameter(1, 0.7f);
    // The value must come back bit for bit, while the display text below is rounded to two
    // decimals.
    EXPECT_EQ(host->GetParameter(1), 0.7f);
    EXPECT_EQ(host->DispatchText(effGetParamDisplay, 1), "0.70");

    // Indexes outside the plug-in's range reach nothing.
    for (int index : {-1, KeltoFixture::kNumParameters, 5000})
    {
        host->SetParameter(index, 0.9f);
        EXPECT_EQ(host->GetParameter(index), 0.0f);
        EXPECT_EQ(host->DispatchText(effGetParamName, index), "");
        EXPECT_EQ(host->Dispatch(effCanBeAutomated, index), 0);
    }
    // Parameters 0 and 2 were never validly written, so they still hold their defaults. A write to
    // -1 or 5000 that was clamped or wrapped onto one of them would show here as 0.9.
    EXPECT_EQ(host->GetParameter(0), 1.0f);
    EXPECT_EQ(host->GetParameter(2), 0.5f);
}

TEST_F(PluginClientTest, ProgramsAreSelectedAndNamed)
{
    EXPECT_EQ(host->DispatchText(effGetProgramNameIndexed, 0), "First");
    EXPECT_EQ(host->DispatchText(effGetProgramNameIndexed, 1), "Second");
    std::array<char, 256> name{};
    // The return value tells whether the index exists: with two programs, 0 gives 1 and 2 gives 0.
    // DispatchText hides that answer, hence the plain Dispatch with a buffer.
    EXPECT_EQ(host->Dispatch(effGetProgramNameIndexed, 0, 0, name.data()), 1);
    EXPECT_EQ(host->Dispatch(effGetProgramNameIndexed, 2, 0, name.data()), 0);

    host->Dispatch(effSetProgram, 0, 1);
    EXPECT_EQ(host->Dispatch(effGetProgram), 1);
    EXPECT_EQ(host->DispatchText(effGetProgramName), "Second");
    // The new name goes to the current program, which is number 1 since the selection above.
    host->Dispatch(effSetProgramName, 0, 0, const_cast<char*>("Renamed"));
    EXPECT_EQ(host->DispatchText(effGetProgramNameIndexed, 1), "Renamed");

    host->Dispatch(effSetProgram, 0, 7);  // no such program
    // A number out of range leaves the selection alone; it neither falls back to 0 nor clamps to
    // the last program by way of a reset.
    EXPECT_EQ(host->Dispatch(effGetProgram), 1);
}

TEST_F(PluginClientTest, ChunksRoundTripTheWholeStateAndTheProgram)
{
    host->SetParameter(0, 0.5f);
    host->SetParameter(2, 0.125f);
    host->Dispatch(effSetProgram, 0, 1);

    void* data = nullptr;
    // The client hands out a pointer to its own block through `data` and returns the length in
    // bytes; the host does not free it.
    const VstIntPtr size = host->Dispatch(effGetChunk, 0, 0, &data);
    ASSERT_EQ(size, 4 + 4 * KeltoFixture::kNumParameters + 4);
    ASSERT_NE(data, nullptr);
    // The copy is taken at once, because a later chunk request may replace the client's block. It
    // serves both as the reference for the comparison and as the state to load back.
    const std::vector<std::uint8_t> saved(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
    EXPECT_EQ(std::string(saved.begin(), saved.begin() + 4), "KFXS");
    // The block stays the client's until the next call.
    EXPECT_EQ(host->Dispatch(effGetParamName, 0, 0, std::array<char, 256>{}.data()), 0);
    EXPECT_EQ(std::memcmp(data, saved.data(), saved.size()), 0);

    // Each value is moved away from what was saved, so the old values found after SetChunk can
    // only have come out of the chunk.
    host->SetParameter(0, 1.0f);
    host->SetParameter(2, 0.75f);
    host->Dispatch(effSetProgram, 0, 0);
    EXPECT_EQ(host->SetChunk(saved), 1);
    EXPECT_EQ(host->GetParameter(0), 0.5f);
    EXPECT_EQ(host->GetParameter(2), 0.125f);
    EXPECT_EQ(host->Dispatch(effGetProgram), 1);
    // Saving the restored state has to give the same bytes again, which also covers the parts of
    // the chunk not read back one by one above.
    EXPECT_EQ(host->GetChunk(), saved);

    // The program chunk holds the current program only.
    const std::vector<std::uint8_t> program = host->GetChunk(true);
    // An assertion rather than an expectation, since the next line forms begin() + 4, which is
    // invalid on a shorter vector.
    ASSERT_GE(program.size(), 4u);
    EXPECT_EQ(std::string(program.begin(), program.begin() + 4), "KFXP");
    // The name is changed after the chunk was taken, so "Second" coming back shows that a program
    // chunk carries the program's name too.
    host->Dispatch(effSetProgramName, 0, 0, const_cast<char*>("Changed"));
    EXPECT_EQ(host->SetChunk(program, true), 1);
    EXPECT_EQ(host->DispatchText(effGetProgramName), "Second");

    // A size without data is refused rather than read.
    EXPECT_EQ(host->Dispatch(effSetChunk, 0, 16, nullptr), 0);
    EXPECT_EQ(host->Dispatch(effGetChunk, 0, 0, nullptr), 0);
}

TEST_F(PluginClientTest, RendersNotesAndInputsAndEchoesMidi)
{
    host->Start(48000.0, 256);
    host->SetParameter(0, 0.5f);
    // NaN in the output buffers before the block makes a skipped sample visible: it equals neither
    // silence nor the expected level.
    host->SetOutputPrefill(std::nanf(""));
    for (int i = 0; i < 256; ++i)
    {
        // A ramp on input 0 and a constant on input 1 tell the channels apart and reveal a shifted
        // sample. Multiples of 1/256 and the gain of 0.5 are exact in binary, so the products
        // below can be compared with ==.
        host->Input(0).push_back(static_cast<float>(i) / 256.0f);
        host->Input(1).push_back(-1.0f);
    }
    // The order is deliberately not by time: 200 comes before 150 and 120. The client has to sort
    // the events, long SysEx message and short messages alike, by their offset.
    const std::vector<MidiEvent> events{
        {100, {0x90, 60, 127}},
        {200, {0x80, 60, 0}},
        {150, {0xF0, 0x7D, 0x01, 0xF7}},
        {120, {0xB0, 7, 64}},
    };
    host->ProcessBlock(256, events);

    const auto& left = host->Output(0);
    EXPECT_TRUE(AllEqual(Slice(left, 0, 100), 0.0f));
    // The note sounds from its own offset up to but not including the note-off's, so samples 100
    // to 199 carry velocity 127 times the gain of 0.5.
    EXPECT_TRUE(AllEqual(Slice(left, 100, 200), 0.5f));
    EXPECT_TRUE(AllEqual(Slice(left, 200, 256), 0.0f));
    EXPECT_EQ(host->Output(1), left);
    for (int i = 0; i < 256; ++i)
    {
        EXPECT_EQ(host->Output(2)[static_cast<std::size_t>(i)], 0.5f * static_cast<float>(i) / 256.0f);
        EXPECT_EQ(host->Output(3)[static_cast<std::size_t>(i)], -0.5f);
    }

    // The echo arrives in time order, SysEx included.
    const std::vector<MidiEvent> expected{
        {100, {0x90, 60, 127}}, {120, {0xB0, 7, 64}}, {150, {0xF0, 0x7D, 0x01, 0xF7}}, {200, {0x80, 60, 0}}};
    EXPECT_EQ(host->TakeMidiOutput(), expected);

    // Nothing queued carries over to the next block.
    host->ProcessBlock(256);
    EXPECT_TRUE(host->TakeMidiOutput().empty());
    EXPECT_TRUE(AllEqual(host->Output(0), 0.0f));
}

TEST_F(PluginClientTest, LongerBlocksThanAnnouncedAreRenderedInSlices)
{
    host->Start(44100.0, 64);
    host->SetOutputPrefill(std::nanf(""));
    // 200 frames against an announced 64 are cut at 64, 128 and 192. The note at 150 lands in the
    // third slice at 150 - 128 = 22 and its end at 199 in the fourth at 199 - 192 = 7, yet the
    // echo must name the offsets of the whole block again.
    host->ProcessBlock(200, {{150, {0x90, 64, 127}}, {199, {0x80, 64, 0}}});

    const auto& out = host->Output(0);
    EXPECT_TRUE(AllEqual(Slice(out, 0, 150), 0.0f));
    EXPECT_TRUE(AllEqual(Slice(out, 150, 199), 1.0f));
    EXPECT_EQ(out[199], 0.0f);
    const std::vector<MidiEvent> expected{{150, {0x90, 64, 127}}, {199, {0x80, 64, 0}}};
    EXPECT_EQ(host->TakeMidiOutput(), expected);

    const KeltoFixture::Report report = QueryReport(*host);
    EXPECT_EQ(report.blockCount, 4);  // 64, 64, 64, 8
    EXPECT_EQ(report.largestBlockSize, 64);
    EXPECT_EQ(report.lastBlockSize, 8);
    EXPECT_FALSE(report.processedOnMessageThread);
}

TEST_F(PluginClientTest, EventsPastTheBlockPlayOnItsLastSample)
{
    host->Start(44100.0, 128);
    // Offset 500 does not exist in a block of 100 frames, so the event moves to 99, the last
    // sample. It is neither lost nor kept for a later block, and the echo reports 99 as well.
    host->ProcessBlock(100, {{500, {0x90, 60, 127}}});
    EXPECT_TRUE(AllEqual(Slice(host->Output(0), 0, 99), 0.0f));
    EXPECT_EQ(host->Output(0)[99], 1.0f);
    const std::vector<MidiEvent> expected{{99, {0x90, 60, 127}}};
    EXPECT_EQ(host->TakeMidiOutput(), expected);
}

TEST_F(PluginClientTest, FollowsTheHostsSetupAndSuspension)
{
    // Before the first resume the effect plays silence and the processor is not called.
    host->SetOutputPrefill(std::nanf(""));
    host->ProcessBlock(32, {{0, {0x90, 60, 127}}});
    EXPECT_TRUE(AllEqual(host->Output(0), 0.0f));
    EXPECT_EQ(QueryReport(*host).blockCount, 0);

    host->Start(96000.0, 128);
    KeltoFixture::Report report = QueryReport(*host);
    // Rate, block size and resume reach the client as separate steps, but the processor is to be
    // prepared once, with the final values.
    EXPECT_EQ(report.prepareCount, 1);
    EXPECT_EQ(report.preparedRate, 96000.0);
    EXPECT_EQ(report.preparedBlockSize, 128);

    // The note queued while suspended was dropped.
    host->ProcessBlock(32);
    EXPECT_TRUE(AllEqual(host->Output(0), 0.0f));
    EXPECT_TRUE(host->TakeMidiOutput().empty());

    // A new block size while running prepares the processor again.
    host->Dispatch(effSetBlockSize, 0, 512);
    report = QueryReport(*host);
    EXPECT_EQ(report.prepareCount, 2);
    EXPECT_EQ(report.preparedBlockSize, 512);

    host->Stop();
    EXPECT_EQ(QueryReport(*host).releaseCount, 1);
    host->ProcessBlock(32);
    // Of the three blocks of 32 frames so far, only the one between Start and Stop reached the
    // processor.
    EXPECT_EQ(QueryReport(*host).blockCount, 1);

    host->Dispatch(effSetSampleRate, 0, 0, nullptr, 22050.0f);  // takes effect at the next resume
    EXPECT_EQ(QueryReport(*host).prepareCount, 2);
    host->Dispatch(effMainsChanged, 0, 1);
    report = QueryReport(*host);
    EXPECT_EQ(report.prepareCount, 3);
    EXPECT_EQ(report.preparedRate, 22050.0);
    // The block size set before the stop survives it; only the rate was changed while the effect
    // was off.
    EXPECT_EQ(report.preparedBlockSize, 512);
}

// A rate that is no rate leaves the effect at the one it has: the processor is not prepared
// for it, and the tail the host is told stays a length in samples.
TEST_F(PluginClientTest, ASampleRateThatIsNoRateLeavesTheRate)
{
    host->Start(48000.0, 256);
    const float rates[] = {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), 0.0f,
                           -44100.0f};
    for (const float rate : rates)
    {
        host->Dispatch(effSetSampleRate, 0, 0, nullptr, rate);
        const KeltoFixture::Report report = QueryReport(*host);
        EXPECT_EQ(report.preparedRate, 48000.0) << rate;
        // A refused rate must not even prepare the processor again at the old one: the only call
        // is still that of Start.
        EXPECT_EQ(report.prepareCount, 1) << rate;
        EXPECT_EQ(host->Dispatch(effGetTailSize), 24000) << rate;  // 0.5 s
    }
}

// Events a host sends while the effect is not running are dropped: before the first resume
// the client's MIDI buffer has no room reserved, and taking it would allocate on the host's
// audio thread.
TEST_F(PluginClientTest, EventsBeforeTheFirstResumeTakeNoMemory)
{
    // The list is filled before the watch begins, so the memory it takes itself is not counted
    // against the client.
    VstEventList events(64);
    const std::uint8_t noteOn[] = {0x90, 60, 100};
    for (int i = 0; i < 64; ++i)
        events.AddMidi(i, noteOn, 3);

    Morvane::Testing::AllocationWatch watch;
    host->Dispatch(effProcessEvents, 0, 0, events.Get());
    // The watch ends before the expectations, which may allocate on their own account.
    watch.Stop();
    EXPECT_EQ(watch.Seen().allocations, 0);
    EXPECT_EQ(watch.Seen().releases, 0);

    host->Start(44100.0, 64);
    host->ProcessBlock(64);
    EXPECT_TRUE(host->TakeMidiOutput().empty());
    EXPECT_TRUE(AllEqual(host->Output(0), 0.0f));
}

// A host may change the block size from its own thread while its audio thread is inside a
// block: the change waits for that block, whose remaining slices keep the size the processor
// was prepared for (a longer slice would also grow the client's buffer on the audio thread).
TEST_F(PluginClientTest, ABlockSizeChangeDuringABlockWaitsForTheBlockToEnd)
{
    host->Start(44100.0, 64);
    // The hold takes three values here: 1 arms it for the coming block, 2 asks whether a block is
    // now being held, and 0 lets it go.
    ASSERT_EQ(host->Dispatch(effVendorSpecific, KeltoFixture::kHoldBlock, 1), 1);
    std::thread audio([this] { host->ProcessBlock(200); });
    // The change may only be sent once the audio thread is really inside the block. Sent earlier,
    // it could go through before the block starts and nothing would be tested.
    while (host->Dispatch(effVendorSpecific, KeltoFixture::kHoldBlock, 2) != 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // 0 stands for "not started yet", as no thread has that id. The thread publishes its id just
    // before the call, so the test can watch that very thread come to a stop.
    std::atomic<pid_t> changing { 0 };
    std::thread setUp([this, &changing] {
        changing = Morvane::Testing::CurrentThreadId();
        host->Dispatch(effSetBlockSize, 0, 128);
    });
    while (changing.load() == 0)
        std::this_thread::yield();
    // The change has got as far as it can while the block is held: it waits.
    EXPECT_TRUE(Morvane::Testing::WaitUntilBlocked(changing.load()));
    // The release has to come before both joins: the audio thread waits for it, and the other
    // thread waits for the audio thread's block.
    host->Dispatch(effVendorSpecific, KeltoFixture::kHoldBlock, 0);
    audio.join();
    setUp.join();

    const KeltoFixture::Report report = QueryReport(*host);
    EXPECT_FALSE(report.blockPastPrepared);
    // Had the new size taken hold after the first slice, the remaining 136 frames would have been
    // cut into 128 and 8, with 128 as the largest.
    EXPECT_EQ(report.largestBlockSize, 64);
    EXPECT_EQ(report.blockCount, 4);  // 64, 64, 64, 8
    // One preparation came from Start and one from the size change, carried out once the block was
    // over.
    EXPECT_EQ(report.prepareCount, 2);
    EXPECT_EQ(report.preparedBlockSize, 128);
}

TEST_F(PluginClientTest, PlayHeadFollowsTheHostsTimeInformation)
{
    host->Start(48000.0, 64);
    // This is the host's own struct, held by reference. The values are filled in once and stay;
    // each case below changes only the flags.
    VstTimeInfo& time = host->TimeInfo();
    time.samplePos = 4800.0;
    time.sampleRate = 48000.0;
    time.tempo = 135.0;
    time.ppqPos = 8.0;
    time.timeSigNumerator = 3;
    time.timeSigDenominator = 4;
    time.cycleStartPos = 4.0;
    time.cycleEndPos = 16.0;

    struct Case
    {
        VstInt32 flags;
        bool bpm, ppq, signature, loop, playing, recording;
    };
    // Each case marks a different part of the same values as valid. The client has to go by the
    // flags alone, because the unmarked fields still hold plausible numbers.
    const Case cases[] = {
        {kVstTempoValid | kVstPpqPosValid | kVstTimeSigValid | kVstTransportPlaying, true, true, true, false, true,
         false},
        {kVstTempoValid, true, false, false, false, false, false},
        {kVstCyclePosValid | kVstTransportRecording, false, false, false, true, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.flags);
        time.flags = c.flags;
        // The counter must rise with each case's block, which shows that the client asks the host
        // anew and does not reuse an earlier answer.
        const std::uint64_t requestsBefore = host->TimeRequests();
        host->ProcessBlock(64);
        EXPECT_GT(host->TimeRequests(), requestsBefore);

        const KeltoFixture::Report report = QueryReport(*host);
        EXPECT_TRUE(report.hasPosition);
        EXPECT_EQ(report.timeInSamples, 4800);
        EXPECT_EQ(report.hasBpm, c.bpm);
        EXPECT_EQ(report.hasPpq, c.ppq);
        EXPECT_EQ(report.hasTimeSignature, c.signature);
        EXPECT_EQ(report.hasLoop, c.loop);
        EXPECT_EQ(report.playing, c.playing);
        EXPECT_EQ(report.recording, c.recording);
        // The struct still says 135 and 8 when the flags are missing, so a 0 here shows that the
        // stale value was not passed on.
        EXPECT_EQ(report.bpm, c.bpm ? 135.0 : 0.0);
        EXPECT_EQ(report.ppq, c.ppq ? 8.0 : 0.0);
        if (c.signature)
        {
            EXPECT_EQ(report.timeSigNumerator, 3);
            EXPECT_EQ(report.timeSigDenominator, 4);
        }
        if (c.loop)
        {
            EXPECT_EQ(report.loopStart, 4.0);
            EXPECT_EQ(report.loopEnd, 16.0);
        }
    }

    // With no time information at all the processor gets no position, rather than one made of
    // zeros or of the last block's values.
    host->SetTimeInfoAvailable(false);
    host->ProcessBlock(64);
    EXPECT_FALSE(QueryReport(*host).hasPosition);
}

TEST_F(PluginClientTest, ProcessorReachesTheHostThroughTheVendorSeam)
{
    const char* capability = "someHostExtension";
    EXPECT_EQ(host->Dispatch(effVendorSpecific, KeltoFixture::kAskHostCanDo, 0, const_cast<char*>(capability)), 0);
    host->AddCapability(capability);
    EXPECT_EQ(host->Dispatch(effVendorSpecific, KeltoFixture::kAskHostCanDo, 0, const_cast<char*>(capability)), 1);
    const auto asked = host->Calls(audioMasterCanDo);
    ASSERT_FALSE(asked.empty());
    // The host's record shows that the question went out with its text intact. The latest entry is
    // the second query, the one answered with 1.
    EXPECT_EQ(asked.back().text, capability);

    std::uint8_t payload[2] = {36, 15};
    const VstInt32 index = FourCharCode("Ext1");
    host->Dispatch(effVendorSpecific, KeltoFixture::kSendToHost, index, payload);
    const auto sent = host->Calls(audioMasterVendorSpecific);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].index, index);
    // The value that arrives with the message is the number of payload bytes, here the two of
    // `payload`.
    EXPECT_EQ(sent[0].value, 2);

    EXPECT_EQ(host->Dispatch(effVendorSpecific, FourCharCode("none"), 0, nullptr), 0);
}

// A plug-in that calls the host for every note it plays, for hours: the record stays bounded,
// counts every call and keeps the latest.
TEST_F(PluginClientTest, TheRecordOfCallsStaysBoundedAndKeepsTheLatest)
{
    const std::size_t kept = PluginHost::kKeptCallsPerOpcode;
    // The extra 3 keeps the total off a multiple of the limit, so a record that is only right
    // after full rounds would fail.
    const std::size_t total = 20 * kept + 3;
    for (std::size_t i = 0; i < total; ++i)
    {
        // The call's number is written into the payload, low byte first, so the stored data can be
        // matched to its call as well as the index.
        std::uint8_t payload[2] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)};
        host->Dispatch(effVendorSpecific, KeltoFixture::kSendToHost, static_cast<VstIntPtr>(i), payload);
    }
    host->Dispatch(effVendorSpecific, KeltoFixture::kAutomateGain, 0, nullptr, 0.5f);
    EXPECT_EQ(host->CallCount(audioMasterVendorSpecific), total);
    const auto sent = host->Calls(audioMasterVendorSpecific);
    ASSERT_EQ(sent.size(), kept);
    // Entry 0 must be call total - kept and the last entry call total - 1, with no gap between
    // them.
    for (std::size_t k = 0; k < kept; ++k)
        EXPECT_EQ(sent[k].index, static_cast<VstInt32>(total - kept + k)) << "oldest first";
    EXPECT_EQ(sent.back().data, (std::vector<std::uint8_t>{static_cast<std::uint8_t>(total - 1),
                                                           static_cast<std::uint8_t>((total - 1) >> 8)}));
    EXPECT_EQ(host->CallCount(audioMasterAutomate), 1u) << "counted apart from the others";

    host->ClearCalls();
    EXPECT_EQ(host->CallCount(audioMasterVendorSpecific), 0u);
    EXPECT_TRUE(host->Calls(audioMasterVendorSpecific).empty());
}

TEST_F(PluginClientTest, ParameterChangesOfTheProcessorReachTheHost)
{
    host->Dispatch(effVendorSpecific, KeltoFixture::kAutomateGain, 0, nullptr, 0.75f);
    const auto automated = host->Calls(audioMasterAutomate);
    ASSERT_EQ(automated.size(), 1u);
    EXPECT_EQ(automated[0].index, 0);
    EXPECT_EQ(automated[0].opt, 0.75f);
    EXPECT_EQ(host->GetParameter(0), 0.75f);

    // Host automation is not echoed back to the host.
    host->SetParameter(0, 0.25f);
    // The record was not cleared, so a size of 1 means that the first automation call is still the
    // only one.
    EXPECT_EQ(host->Calls(audioMasterAutomate).size(), 1u);
}

// The settling plays silent blocks at a real-time host's pace, not one every millisecond: a
// plug-in that reports its state loaded at once gets the blocks of the quiet second and a
// half and of the quarter second after it, about 150 at 512 frames, and a report ends the
// wait between two blocks.
TEST_F(PluginClientTest, SettlingPlaysBlocksAtARealTimeHostsPace)
{
    constexpr double kRate = 44100.0;
    constexpr int kBlock = 512;
    StartStopped(*host, kRate, kBlock, 120.0);
    host->ClearCalls();
    ASSERT_EQ(host->Dispatch(effVendorSpecific, KeltoFixture::kReportLoaded), 1);
    // Blocks are counted as a difference, because starting the plug-in may already have played
    // some.
    const int before = QueryReport(*host).blockCount;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(SettlePlugin(*host, 30.0));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int blocks = QueryReport(*host).blockCount - before;
    // The quiet 1.5 s and the 0.25 s after it make 1.75 s: 1.75 * 44100 / 512 is about 150.7
    // blocks.
    const double realTime = 1.75 * kRate / kBlock;
    EXPECT_GE(seconds, 1.5) << "the quiet time is waited out";
    // The lower bound is 21 blocks, just the final quarter second, as a loaded machine may play
    // far fewer than real time. The upper one is 180 + 5 = 185, where a block each millisecond
    // would give some 1750.
    EXPECT_GE(blocks, static_cast<int>(0.25 * kRate / kBlock)) << "the blocks after the settling";
    EXPECT_LE(blocks, static_cast<int>(realTime * 1.2) + 5) << "blocks went faster than real time";

    // A report while the host waits between blocks is seen at once (the wait is on it).
    std::thread reporter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        host->Dispatch(effVendorSpecific, KeltoFixture::kReportLoaded);
    });
    // The reporter's sleep leaves time to read the count before its call arrives, so that call is
    // number seen + 1. Returning well before the 20 s limit shows that the wait was ended by the
    // call.
    const std::uint64_t seen = host->CallCount(audioMasterUpdateDisplay);
    const auto waited = std::chrono::steady_clock::now();
    EXPECT_EQ(host->WaitForCall(audioMasterUpdateDisplay, seen, std::chrono::seconds(20)), seen + 1);
    EXPECT_LT(std::chrono::steady_clock::now() - waited, std::chrono::seconds(10));
    reporter.join();
}

TEST(PluginClientLifecycle, InstancesAreIndependentAndJuceRestartsAfterTheLast)
{
    {
        // Both effects live only in this block, so that both are gone before the third is made.
        // Different gains, and a note sent to just one, would expose shared state.
        PluginHost first(kFixture);
        PluginHost second(kFixture);
        first.SetParameter(0, 0.25f);
        EXPECT_EQ(second.GetParameter(0), 1.0f);
        first.Start(44100.0, 64);
        second.Start(44100.0, 64);
        first.ProcessBlock(64, {{0, {0x90, 1, 127}}});
        second.ProcessBlock(64);
        EXPECT_EQ(first.Output(0)[10], 0.25f);
        EXPECT_EQ(second.Output(0)[10], 0.0f);
    }
    // Everything was shut down with the last instance; a new one starts it again.
    PluginHost again(kFixture);
    again.Start(44100.0, 64);
    again.ProcessBlock(64, {{0, {0x90, 1, 127}}});
    // Full level, not the 0.25 of the first instance: no parameter value outlives its effect.
    EXPECT_EQ(again.Output(0)[10], 1.0f);
    EXPECT_TRUE(QueryReport(again).createdOnMessageThread);
}

//--------------------------------------------------------------------------------------------
// Editor

class XParentWindow
{
public:
    // Without a display the constructor returns early and `window` stays 0, so a test has to check
    // Available() before it uses the id.
    XParentWindow()
    {
        PrepareX11();
        display = XOpenDisplay(nullptr);
        if (display == nullptr)
            return;
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 640, 480, 0, 0, 0);
        XMapWindow(display, window);
        // The plug-in names this window over a connection of its own. Waiting for the server here
        // makes sure the window exists there before its id is handed on.
        XSync(display, False);
    }

    ~XParentWindow()
    {
        if (display != nullptr)
        {
            XDestroyWindow(display, window);
            XCloseDisplay(display);
        }
    }

    bool Available() const { return display != nullptr; }
    Window Id() const { return window; }
    ::Display* Connection() const { return display; }

    // Children of the window once the count is `expected`, or the last count seen.
    unsigned int WaitForChildren(unsigned int expected)
    {
        // The count lives outside the lambda so that the last value seen can be returned when the
        // wait runs out; the test's failure message then shows it.
        unsigned int count = 0;
        Morvane::Testing::WaitUntil([&] {
            XSync(display, False);
            Window root = 0;
            Window parent = 0;
            Window* children = nullptr;
            // Xlib gives a null list for a window with no children, and the list it does allocate
            // belongs to the caller, who frees it on every poll.
            if (XQueryTree(display, window, &root, &parent, &children, &count) != 0 && children != nullptr)
                XFree(children);
            return count == expected;
        });
        return count;
    }

private:
    Display* display = nullptr;
    Window window = 0;
};

TEST(PluginClientEditor, OpensInAHostWindowResizesAndCloses)
{
    XParentWindow parent;
    if (!parent.Available())
        GTEST_SKIP() << "no X display (run under xvfb-run)";

    PluginHost host(kFixture);
    // The size must be known before any window is open, as a host uses it to make the parent
    // window.
    const std::optional<ERect> rect = host.EditorRect();
    ASSERT_TRUE(rect.has_value());
    EXPECT_EQ(rect->right - rect->left, KeltoFixture::kEditorWidth);
    EXPECT_EQ(rect->bottom - rect->top, KeltoFixture::kEditorHeight);

    // The second round shows that an editor can be opened again after it was closed, and after it
    // was resized.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        ASSERT_TRUE(host.OpenEditor(parent.Id()));
        EXPECT_EQ(parent.WaitForChildren(1), 1u);
        EXPECT_TRUE(QueryReport(host).editorCreatedOnMessageThread);

        host.ClearCalls();
        // The width travels in the upper 16 bits and the height in the lower: (400 << 16) | 300 is
        // 26214700. The host must then be asked once for 400 by 300.
        host.Dispatch(effVendorSpecific, KeltoFixture::kResizeEditor, (400 << 16) | 300);
        const auto resized = host.Calls(audioMasterSizeWindow);
        ASSERT_EQ(resized.size(), 1u);
        EXPECT_EQ(resized[0].index, 400);
        EXPECT_EQ(resized[0].value, 300);
        EXPECT_EQ(host.EditorRect()->right, 400);
        EXPECT_EQ(host.EditorRect()->bottom, 300);

        host.CloseEditor();
        EXPECT_EQ(parent.WaitForChildren(0), 0u);
    }
    EXPECT_FALSE(host.OpenEditor(0));
}

// The X errors of this process while it lives, in place of the host's report.
class RecordedXErrors
{
public:
    RecordedXErrors()
    {
        PrepareX11();
        // Xlib keeps one error handler for the whole process, so the previous one is saved here
        // and put back by the destructor. Nested objects must therefore end in reverse order.
        previous = XSetErrorHandler(&Record);
    }

    ~RecordedXErrors() { XSetErrorHandler(previous); }

    // A copy would put the saved handler back a second time, possibly over one installed since.
    RecordedXErrors(const RecordedXErrors&) = delete;
    RecordedXErrors& operator=(const RecordedXErrors&) = delete;

    std::vector<std::string> Seen() const
    {
        std::lock_guard<std::mutex> lock(Mutex());
        return Errors();
    }

private:
    // Xlib passes no user pointer to its handler, so this has to be a static function and the list
    // static as well. It must make no X request itself; Xlib ignores the value returned.
    static int Record(::Display*, XErrorEvent* error)
    {
        std::lock_guard<std::mutex> lock(Mutex());
        Errors().push_back("error " + std::to_string(error->error_code) + " on request " +
                           std::to_string(error->request_code) + ", resource " + std::to_string(error->resourceid));
        return 0;
    }

    static std::mutex& Mutex()
    {
        static std::mutex mutex;
        return mutex;
    }

    // One list serves all objects of the class and is never emptied, so it holds the errors of the
    // whole process run. Callers hold Mutex() while they use the reference.
    static std::vector<std::string>& Errors()
    {
        static std::vector<std::string> errors;
        return errors;
    }

    XErrorHandler previous = nullptr;
};

// A display where no window manager ever ran and no client made the window manager's atoms
// (a bare virtual display, as a first run on a build or test machine has it): the editor's
// window must not send an atom the server does not know (a BadAtom error ends a host that
// keeps Xlib's default handler).
TEST(PluginClientEditor, OpensWithoutAnXErrorOnADisplayNoWindowManagerEverRanOn)
{
    // The order of these locals matters, as they end in reverse: the window closes first, then the
    // error handler and DISPLAY are put back, and the server stops last.
    const Morvane::Testing::PrivateXServer server;
    if (!server.Started())
        GTEST_SKIP() << "Xvfb is not installed";
    Morvane::Testing::ScopedEnvironment environment;
    environment.Set("DISPLAY", server.Display());
    const RecordedXErrors errors;
    XParentWindow parent;
    ASSERT_TRUE(parent.Available());
    // With True as its last argument XInternAtom only looks the name up, so the check does not
    // create the very atom whose absence the test needs.
    ASSERT_EQ(XInternAtom(parent.Connection(), "WM_PROTOCOLS", True), static_cast<Atom>(None)) << "not a fresh display";
    {
        PluginHost host(kFixture);
        ASSERT_TRUE(host.OpenEditor(parent.Id()));
        EXPECT_EQ(parent.WaitForChildren(1), 1u);
        host.CloseEditor();
        EXPECT_EQ(parent.WaitForChildren(0), 0u);
    }
    // The plug-in's connection was closed with the last effect: its errors have all come.
    EXPECT_EQ(errors.Seen(), std::vector<std::string> {});
}

TEST(PluginClientEditor, FailsCleanlyWithoutADisplay)
{
    const char* saved = std::getenv("DISPLAY");
    // The text is copied because unsetenv may invalidate the pointer getenv returned.
    const std::string display = saved != nullptr ? saved : "";
    unsetenv("DISPLAY");
    {
        PluginHost host(kFixture);
        EXPECT_FALSE(host.EditorRect().has_value());
        // The id is not 0, so the refusal comes from the missing display and not from the check
        // for an empty parent.
        EXPECT_FALSE(host.OpenEditor(0x1234));
        // Closing after a failed open must do no harm, since a host may close without looking at
        // the answer.
        host.CloseEditor();
        // The rest of the plug-in works as before.
        host.Start(44100.0, 64);
        host.ProcessBlock(64, {{0, {0x90, 1, 127}}});
        EXPECT_EQ(host.Output(0)[0], 1.0f);
    }
    if (saved != nullptr)
        setenv("DISPLAY", display.c_str(), 1);
}

//--------------------------------------------------------------------------------------------

TEST(PluginLibrary, ExportsOnlyTheEntry)
{
    // The listing holds the dynamic symbols the library itself defines. The quotes keep a path
    // with spaces in one piece.
    const std::string command = std::string("nm -D --defined-only '") + kFixture + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> functions;
    std::string everything;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe) != nullptr)
    {
        everything += line;
        char address[64] = {};
        char type = 0;
        char name[512] = {};
        // Only lines with address, type and name count. T is a function, W a weak symbol and i an
        // indirect function; the widths leave room for the terminating zero in each buffer.
        if (std::sscanf(line, "%63s %c %511s", address, &type, name) == 3 && (type == 'T' || type == 'W' || type == 'i'))
            functions.push_back(name);
    }
    // This is the exit status of the command: if nm is absent or cannot read the library, the test
    // ends here instead of judging an incomplete list.
    ASSERT_EQ(pclose(pipe), 0);
    EXPECT_EQ(functions, std::vector<std::string>{"VSTPluginMain"}) << everything;
    // The second check covers the full listing, data symbols included, which the function list
    // above leaves out.
    EXPECT_EQ(everything.find("juce"), std::string::npos) << everything;
}

} // namespace PluginClientTests
} // namespace Morvane::KeltoHost
