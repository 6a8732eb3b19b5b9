// The SamplePlayer against the real sample server: samples at their pitch and gain, the
// zone modes that pick the layers, stream records given back, voices that sound at once;
// and the zone selection alone, through a stand-in stream opener.

#include "dsp/SamplePlayers.h"

#include "SampleVoiceSupport.h"

#include "testing/AllocationWatch.h"

#include <climits>
#include <cmath>

namespace Morvane::Kelto {
namespace {

using namespace Testing;

// Runs players against a running sample server. Players started here share one record and one set
// of zone tables, while each keeps its own layers, streams and outputs. A test loads samples,
// describes zones, then calls NewPlayer, Start and Render in that order.
class SamplePlayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        h.globals->sampleServerClient = server.client;
        // The shared record does not pass through Make, so its header is filled in by hand before
        // a player is initialised with it.
        record.header.owner = h.globals.get();
        record.header.kind = static_cast<std::uint8_t>(ModuleKind::SamplePlayer);
        record.header.part = ModuleHarness::kPart;
        record.header.outCount = 1;
    }

    // A player instance of its own (its outputs connected) sharing the one record.
    SamplePlayerInstance& NewPlayer()
    {
        // This record ends with the call. A new player must therefore go through Start, which
        // hands Init the shared record, before it renders.
        SamplePlayerRecord scratch {};
        auto& p = h.Make<SamplePlayerInstance>(ModuleKind::SamplePlayer, scratch);
        h.Connect(&p.common, 0);
        h.Connect(&p.common, 1);
        return p;
    }
    // Starts the voice: `fresh` marks records just taken from the pool.
    void Start(SamplePlayerInstance& p, int voice, int note, int velocity = 100, bool fresh = true)
    {
        // The globals hold a pointer to this word, so it is kept in the fixture, one per voice;
        // starting one voice leaves the notes of the others alone.
        voiceWords[static_cast<std::size_t>(voice)] = VoiceWord(note, velocity);
        h.globals->voiceStateWords[voice] = &voiceWords[static_cast<std::size_t>(voice)];
        // Only the control bits are replaced, the rest of the state stays. A player's first start
        // passes fresh; a restart passes false, so that Init deals with the streams the player
        // still holds.
        p.common.state = (p.common.state & ~ModuleStateBits::kControlByteMask) | (fresh ? 1u : 0u);
        h.Init(&p.common, ModuleKind::SamplePlayer, &record, voice);
    }
    // Renders blocks and returns one output's samples.
    std::vector<float> Render(SamplePlayerInstance& p, int blocks, int output = 0, const Inputs* inputs = nullptr)
    {
        std::vector<float> out;
        // By default only the gate is connected, so the pitch comes from the note, the root key
        // and the transpose alone.
        Inputs gate(kSamplePlayerInputCount);
        gate.Add(0, &gateSource.buffer);
        const Inputs& in = inputs != nullptr ? *inputs : gate;
        for (int b = 0; b < blocks; ++b)
        {
            ProcessModule(&p.common, in.Records(), in.Sources(), in.Counts());
            // The output buffer is reused by the next block, so its samples are copied out after
            // each one.
            out.insert(out.end(), p.outputs[output]->data, p.outputs[output]->data + kSignalBlockSamples);
        }
        return out;
    }
    // Both outputs of the same blocks.
    std::pair<std::vector<float>, std::vector<float>> RenderBoth(SamplePlayerInstance& p, int blocks)
    {
        // Both channels have to come from one pass: two calls to Render would move the voice on
        // between them, and the right channel would belong to later blocks.
        std::pair<std::vector<float>, std::vector<float>> out;
        Inputs gate(kSamplePlayerInputCount);
        gate.Add(0, &gateSource.buffer);
        for (int b = 0; b < blocks; ++b)
        {
            ProcessModule(&p.common, gate.Records(), gate.Sources(), gate.Counts());
            out.first.insert(out.first.end(), p.outputs[0]->data, p.outputs[0]->data + kSignalBlockSamples);
            out.second.insert(out.second.end(), p.outputs[1]->data, p.outputs[1]->data + kSignalBlockSamples);
        }
        return out;
    }

    ModuleHarness h;
    SampleServerScope server;
    // Built from h, so it must stay declared after it.
    ZoneTables zones { h };
    SamplePlayerRecord record {};
    Source gateSource = Source::Control(1.0f);
    std::array<std::uint32_t, KernelGlobals::kVoiceCount> voiceWords {};
};

// Frequency of a signal by its rising zero crossings (interpolated between samples).
double MeasureFrequency(const std::vector<float>& x, std::size_t from)
{
    // Positions are not negative, so -1 marks that no crossing has been found yet.
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (std::size_t i = from + 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            // Places the crossing on the straight line between the two samples: from -0.25 to 0.75
            // it lies -0.25 / -1 = 0.25 of a sample after i - 1.
            const double at = static_cast<double>(i - 1) + x[i - 1] / static_cast<double>(x[i - 1] - x[i]);
            if (first < 0.0)
                first = at;
            last = at;
            ++crossings;
        }
    // n crossings enclose n - 1 periods: three of them spread over 200 samples give 44100 x 2 /
    // 200 = 441 Hz. Fewer than two give 0, which also avoids dividing by zero.
    return crossings < 2 ? 0.0 : 44100.0 * (crossings - 1) / (last - first);
}

TEST_F(SamplePlayerTest, AtStepOneTheOutputIsTheSampleTimesItsGain)
{
    constexpr int kFrames = 1000; // longer than many blocks, shorter than the server's head
    for (const int channels : { 2, 1 })
    {
        // The channels are built with different second arguments, so an output that took the wrong
        // one would fail.
        std::vector<std::vector<float>> data = { Counting(kFrames), Counting(kFrames, -1.0f) };
        // Drops the second channel for the mono pass, where the right output has to repeat the
        // left.
        data.resize(static_cast<std::size_t>(channels));
        const std::uint16_t uid = server.Load(data);
        ASSERT_NE(uid, StreamingService::kNoSampleUID);
        // Root key 60 and note 60 give a step of exactly one frame per sample, so the values can
        // be compared for equality without a tolerance.
        zones.Sample(0, uid, 60.0f, 0.5f);
        zones.Zone(0, 0, 127, 0, 127, kZoneModeAll, { 0 });

        auto& p = NewPlayer();
        Start(p, 0, 60);
        ASSERT_EQ(p.layerCount, 1);
        // The blocks must reach beyond the sample's 1000 frames, or the loop over the silent tail
        // would check nothing.
        const auto [left, right] = RenderBoth(p, 40);
        for (int i = 0; i < kFrames; ++i)
        {
            ASSERT_EQ(left[static_cast<std::size_t>(i)], CountingValue(i) * 0.5f) << channels << " channels, " << i;
            const float expectedRight = channels == 2 ? CountingValue(i, -1.0f) * 0.5f : left[static_cast<std::size_t>(i)];
            ASSERT_EQ(right[static_cast<std::size_t>(i)], expectedRight) << channels << " channels, " << i;
        }
        for (std::size_t i = kFrames; i < left.size(); ++i)
            ASSERT_EQ(left[i], 0.0f) << "past the end";
        SamplePlayerModule::Release(&p.common);
    }
}

TEST_F(SamplePlayerTest, PitchFollowsNoteRootKeyAndTranspose)
{
    // 441 Hz: 100 frames per period.
    std::vector<float> sine(30000);
    // A period of 100 frames at 44100 frames a second is 441 Hz, the pitch expected when the
    // semitones come to 0.
    for (std::size_t i = 0; i < sine.size(); ++i)
        sine[i] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * static_cast<double>(i) / 100.0));
    const std::uint16_t uid = server.Load({ sine });
    ASSERT_NE(uid, StreamingService::kNoSampleUID);

    struct Case
    {
        int note;
        float root;
        bool fixedPitch;
        std::int16_t transposeWord; // stored parameter 5: 8128 is 0 semitones, each 339 one more
        // What the row should come to: note minus root key plus transpose, or with fixed pitch the
        // root key plus transpose. The last row is 62 - 60 - 3 = -1.
        double semitones;
    };
    const Case cases[] = {
        { 67, 60.0f, false, 8128, 7.0 },
        { 48, 60.0f, false, 8128, -12.0 },
        { 20, 7.0f, true, 8128, 7.0 },       // fixed pitch: the root key is the offset, not the note
        { 60, 60.0f, false, 8128 + 4 * 339, 4.0 },
        { 62, 60.0f, false, 8128 - 3 * 339, -1.0 },
    };
    for (const Case& c : cases)
    {
        zones.Sample(0, uid, c.root, 1.0f, c.fixedPitch);
        zones.Zone(0, 0, 127, 0, 127, kZoneModeAll, { 0 });
        // The transpose goes through the setter into the shared record, and each row sets it
        // again, so no row inherits the one before.
        CallSetter(ModuleKind::SamplePlayer, c.transposeWord, 5, &record);
        auto& p = NewPlayer();
        Start(p, 0, c.note);
        // The first 64 samples are left out, so the start of the note does not enter the
        // measurement.
        const double measured = MeasureFrequency(Render(p, 120), 64);
        // Seven semitones up should measure 441 x 2^(7 / 12), about 660.7 Hz. The tolerance of
        // 0.002 is about 3.5 cents, far less than a semitone.
        EXPECT_NEAR(measured / (441.0 * std::exp2(c.semitones / 12.0)), 1.0, 0.002)
            << "note " << c.note << " root " << c.root << " transpose " << record.transpose;
        SamplePlayerModule::Release(&p.common);
    }
}

// Between frames the first samples also weigh the frame held before the stream's first: the
// voice's earlier note must not leave one there.
TEST_F(SamplePlayerTest, ANoteSoundsTheSameWhateverItsVoicePlayedBefore)
{
    const std::uint16_t uid = server.Load({ Counting(20000), Counting(20000, -1.0f) });
    ASSERT_NE(uid, StreamingService::kNoSampleUID);
    zones.Sample(0, uid, 60.0f, 1.0f);
    zones.Zone(0, 0, 127, 0, 127, kZoneModeAll, { 0 });
    auto& p = NewPlayer();
    Start(p, 0, 53); // below the root: the second sample lies between the held frame and frame 0
    const auto first = RenderBoth(p, 12);
    // Note 67 is there to leave other frames in the window buffers; only the return to 53 is
    // compared with the first run.
    for (const int note : { 67, 53 })
    {
        Start(p, 0, note, 100, false); // the voice taken over, its window buffers as they are
        const auto again = RenderBoth(p, 12);
        if (note == 53)
        {
            // Exact equality is meant: the same note from the same start has to repeat the same
            // arithmetic, and one leftover frame would change the first samples.
            EXPECT_EQ(again.first, first.first);
            EXPECT_EQ(again.second, first.second);
        }
    }
    SamplePlayerModule::Release(&p.common);
}

TEST_F(SamplePlayerTest, TransposeAndFullPitchInputStopAtFourFramesPerSample)
{
    const std::uint16_t uid = server.Load({ Counting(20000) });
    ASSERT_NE(uid, StreamingService::kNoSampleUID);
    zones.Sample(0, uid, 60.0f, 1.0f);
    zones.Zone(0, 0, 127, 0, 127, kZoneModeAll, { 0 });

    const SetterResult set = CallSetter(ModuleKind::SamplePlayer, 16256, 5, &record);
    EXPECT_EQ(record.transpose, 24.0f);
    EXPECT_EQ(set.display, 24.0f);
    EXPECT_EQ(set.unit, kUnitSemitones);
    // Parameter 5 reports index 8, so the reported index must not be taken for the parameter's
    // number.
    EXPECT_EQ(set.indices[0], 8);

    Source pitch = Source::Control(1.0f); // +24 semitones more: held at +24 in all
    Inputs in(kSamplePlayerInputCount);
    in.Add(0, &gateSource.buffer).Add(1, &pitch.buffer);
    auto& p = NewPlayer();
    Start(p, 0, 60);
    const std::vector<float> out = Render(p, 8, 0, &in);
    // At +24 semitones the step is 2^2 = 4 frames, so sample i is frame 4i itself. Without the
    // limit the two transposes would add to 48 semitones and a step of 16.
    for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], CountingValue(static_cast<std::int64_t>(4 * i))) << i;
}

TEST_F(SamplePlayerTest, ANoteNoZoneHoldsIsSilent)
{
    const std::uint16_t uid = server.Load({ Constant(500, 0.25f) });
    zones.Sample(0, uid);
    // This zone misses note 60 by its key range and the next one misses velocity 100 by its lower
    // bound of 110, so each range has to be enough to refuse the note.
    zones.Zone(0, 70, 80, 0, 127, kZoneModeAll, { 0 });
    zones.Zone(1, 0, 127, 110, 127, kZoneModeAll, { 0 });
    auto& p = NewPlayer();
    Start(p, 0, 60, 100);
    EXPECT_EQ(p.layerCount, 0);
    const auto [left, right] = RenderBoth(p, 4);
    EXPECT_EQ(*std::max_element(left.begin(), left.end()), 0.0f);
    EXPECT_EQ(*std::max_element(right.begin(), right.end()), 0.0f);
}

TEST_F(SamplePlayerTest, RoundRobinPlaysTheSamplesInTurnAndKeepsItsChoice)
{
    const float levels[3] = { 0.1f, 0.2f, 0.3f };
    // Each sample is one constant level, so a single output value tells which one was chosen.
    for (int n = 0; n < 3; ++n)
        zones.Sample(n, server.Load({ Constant(2000, levels[n]) }));
    SampleZoneRecord& zone = zones.Zone(0, 0, 127, 0, 127, kZoneModeRoundRobin, { 0, 1, 2 });

    auto& p = NewPlayer();
    for (int note = 0; note < 5; ++note)
    {
        Start(p, 0, 60, 100, note == 0); // later notes restart the voice on its records
        const std::vector<float> out = Render(p, 1);
        // The choice moves on by one and wraps after three, so the fifth note (note 4) plays level
        // 4 % 3 = 1, which is 0.2.
        EXPECT_EQ(out[5], levels[note % 3]) << "note " << note;
        // The choice is kept in the zone, not in the player, and is the index among the
        // candidates.
        EXPECT_EQ(ZoneLastChoice(zone), note % 3) << "note " << note;
    }
    // The streams closed by the restarts are counted off once the server has worked through its
    // queue, so the count is read after draining.
    ASSERT_TRUE(server.Drain());
    EXPECT_EQ(SampleServerScope::OpenStreamCount(), 1) << "a restart closes the stream it replaces";
    SamplePlayerModule::Release(&p.common);
}

TEST_F(SamplePlayerTest, MatrixModeChoosesTheVelocityLayer)
{
    const float levels[3] = { 0.1f, 0.2f, 0.3f };
    for (int n = 0; n < 3; ++n)
        zones.Sample(n, server.Load({ Constant(2000, levels[n]) }));
    // Sizes of 1 leave x and y a single position each, so the velocity alone picks among the three
    // samples.
    zones.Matrix(zones.Zone(0, 0, 127, 0, 127, kZoneModeMatrix, { 0, 1, 2 }), 1, 1, 3);
    // Three layers share 128 velocities, about 42.67 each, which puts the first border between 42
    // and 43.
    const std::pair<int, int> cases[] = { { 0, 0 }, { 42, 0 }, { 43, 1 }, { 100, 2 }, { 127, 2 } };
    for (const auto& [velocity, layer] : cases)
    {
        auto& p = NewPlayer();
        Start(p, 0, 60, velocity);
        EXPECT_EQ(Render(p, 1)[3], levels[layer]) << "velocity " << velocity;
        SamplePlayerModule::Release(&p.common);
    }
}

TEST_F(SamplePlayerTest, ModeAllStopsAtEightLayersAndReleaseGivesEveryStreamBack)
{
    std::vector<int> references;
    for (int n = 0; n < 10; ++n)
    {
        // Each level differs, so the sum shows which layers sounded: the first eight add up to
        // 0.36, all ten would give 0.55.
        zones.Sample(n, server.Load({ Constant(2000, 0.01f * static_cast<float>(n + 1)) }));
        references.push_back(n);
    }
    zones.Zone(0, 0, 127, 0, 127, kZoneModeAll, references);
    // Anything still pending is finished first, so that the baseline count does not shift during
    // the test.
    ASSERT_TRUE(server.Drain());
    const int before = SampleServerScope::OpenStreamCount();

    auto& p = NewPlayer();
    Start(p, 0, 60);
    EXPECT_EQ(p.layerCount, kMaxSampleLayers);
    EXPECT_EQ(Render(p, 1)[7], 0.36f) << "0.01 + 0.02 + ... + 0.08";
    EXPECT_EQ(SampleServerScope::OpenStreamCount(), before + kMaxSampleLayers);

    SamplePlayerModule::Release(&p.common);
    // Release resets the ids to -1, the value for no stream, so a released player holds no number
    // that the server may give out again.
    for (const std::int32_t id : p.streamIds)
        EXPECT_EQ(id, -1);
    // Closing is completed by the server, so the count is compared only after draining.
    ASSERT_TRUE(server.Drain());
    EXPECT_EQ(SampleServerScope::OpenStreamCount(), before);
}

TEST_F(SamplePlayerTest, TwoVoicesOfAPartSoundAtOnceEachThroughItsOwnWindows)
{
    zones.Sample(0, server.Load({ Counting(3000) }));
    zones.Sample(1, server.Load({ Counting(3000, -1.0f) }));
    zones.Zone(0, 0, 63, 0, 127, kZoneModeAll, { 0 });
    zones.Zone(1, 64, 127, 0, 127, kZoneModeAll, { 1 });
    // Transposed, so each block leaves frames in its window for the next.
    CallSetter(ModuleKind::SamplePlayer, 8128 + 339 * 5, 5, &record);
    // 48 semitones span 16256, about 338.67 each, so five steps of 339 come to about 5.005; the
    // record has to hold exactly 5.
    ASSERT_EQ(record.transpose, 5.0f);
    auto& a = NewPlayer();
    auto& b = NewPlayer();
    Start(a, 3, 60);
    Start(b, 4, 60 + 12); // one octave up, in the other zone
    // Plays the note alone on a new player with the same voice number, so that a difference from
    // the mixed run can only come from the two players taking turns.
    auto solo = [&](int note, int voice) {
        auto& p = NewPlayer();
        Start(p, voice, note);
        return Render(p, 30);
    };
    std::vector<float> mixedA, mixedB;
    // The players take turns block by block, so frames kept in a shared window would be
    // overwritten before their owner came back for them.
    for (int block = 0; block < 30; ++block)
    {
        const auto outA = Render(a, 1);
        const auto outB = Render(b, 1);
        mixedA.insert(mixedA.end(), outA.begin(), outA.end());
        mixedB.insert(mixedB.end(), outB.begin(), outB.end());
    }
    EXPECT_EQ(mixedA, solo(60, 3));
    EXPECT_EQ(mixedB, solo(72, 4));
}

// A player with one output connected, or with both on one buffer, gives that output what a
// player with both connected gives it: the layers sum into each output alone, and one buffer
// for both ends the block with the right channel.
TEST_F(SamplePlayerTest, EachOutputTakesItsChannelWhateverTheOtherOutputIs)
{
    // The four channels are built with different second arguments, so a swapped channel or a
    // missing layer changes the sum.
    zones.Sample(0, server.Load({ Counting(3000), Counting(3000, -1.0f) }));
    zones.Sample(1, server.Load({ Counting(3000, 0.5f), Counting(3000, 0.25f) }));
    zones.Zone(0, 0, 127, 0, 127, kZoneModeAll, { 0, 1 });
    // Transposed: the blocks are interpolated between frames.
    CallSetter(ModuleKind::SamplePlayer, 8128 + 339 * 3, 5, &record);
    constexpr int kBlocks = 20;
    auto& reference = NewPlayer();
    Start(reference, 0, 60);
    // With fewer than two layers the test would say nothing about how layers are summed.
    ASSERT_EQ(reference.layerCount, 2);
    const auto [left, right] = RenderBoth(reference, kBlocks);

    enum class Wiring
    {
        LeftOnly,
        RightOnly,
        OneBuffer,
    };
    for (const Wiring wiring : { Wiring::LeftOnly, Wiring::RightOnly, Wiring::OneBuffer })
    {
        SCOPED_TRACE(static_cast<int>(wiring));
        SamplePlayerRecord scratch {};
        // NewPlayer would connect both outputs to buffers of their own, so the player is made
        // directly and wired by hand.
        auto& p = h.Make<SamplePlayerInstance>(ModuleKind::SamplePlayer, scratch);
        SignalBuffer* out = h.Connect(&p.common, wiring == Wiring::RightOnly ? 1 : 0);
        // Output 1 is pointed at the buffer output 0 already has. The right channel must then
        // replace the left there, not add to it.
        if (wiring == Wiring::OneBuffer)
            SetModuleOutputPointer(&p.common, 1, out);
        // Voice 1, because the reference player still holds voice 0 and its streams until the end
        // of the test.
        Start(p, 1, 60);
        ASSERT_EQ(p.layerCount, 2);
        std::vector<float> got;
        Inputs gate(kSamplePlayerInputCount);
        gate.Add(0, &gateSource.buffer);
        for (int b = 0; b < kBlocks; ++b)
        {
            ProcessModule(&p.common, gate.Records(), gate.Sources(), gate.Counts());
            got.insert(got.end(), out->data, out->data + kSignalBlockSamples);
        }
        EXPECT_EQ(got, wiring == Wiring::LeftOnly ? left : right);
        SamplePlayerModule::Release(&p.common);
    }
    SamplePlayerModule::Release(&reference.common);
}

TEST_F(SamplePlayerTest, InitProcessAndReleaseAllocateNothing)
{
    std::vector<int> references;
    for (int n = 0; n < 8; ++n)
    {
        zones.Sample(n, server.Load({ Constant(50000, 0.01f), Constant(50000, 0.02f) }));
        references.push_back(n);
    }
    zones.Zone(0, 0, 127, 0, 127, kZoneModeAll, references);
    auto& p = NewPlayer();
    // The voice is prepared by hand, not through Start, so that the watched stretch holds only
    // Init, Process and Release.
    voiceWords[0] = VoiceWord(64, 100);
    h.globals->voiceStateWords[0] = &voiceWords[0];
    Inputs in(kSamplePlayerInputCount);
    // An input of 0.1 is 2.4 semitones, so the step is not a whole number of frames and the
    // interpolated path is the one watched.
    Source pitch = Source::Control(0.1f);
    in.Add(0, &gateSource.buffer).Add(1, &pitch.buffer);

    // Counts from here until Stop. The references, inputs, sources and player are set up above it,
    // because building them may allocate.
    Morvane::Testing::AllocationWatch watch;
    p.common.state |= 1;
    h.Init(&p.common, ModuleKind::SamplePlayer, &record, 0);
    for (int block = 0; block < 1100; ++block) // past the first server block
        ProcessModule(&p.common, in.Records(), in.Sources(), in.Counts());
    // The second Init takes over a voice that still holds eight streams, so replacing them is
    // watched as well as opening them.
    p.common.state &= ~ModuleStateBits::kControlByteMask;
    h.Init(&p.common, ModuleKind::SamplePlayer, &record, 0);
    ProcessModule(&p.common, in.Records(), in.Sources(), in.Counts());
    ReleaseModule(&p.common);
    EXPECT_EQ(watch.Stop(), 0);
    EXPECT_EQ(p.layerCount, 0);
}

// --- the selection alone --------------------------------------------------------------------

// A stand-in opener: the handle is the UID, except that UID 999 cannot be opened.
std::int32_t OpenByUid(std::int32_t, std::uint16_t uid)
{
    return uid == 999 ? -1 : uid;
}

// Calls SelectZoneSamples directly, with no server and no player, so a test sees only which sample
// records were picked and in what order.
class ZoneSelection : public ::testing::Test
{
protected:
    ZoneSelection()
    {
        // Record n gets UID n, so a picked handle, a UID and a reference are the same number.
        // Record 999 thereby cannot be opened from the start.
        for (int n = 0; n < kSampleRecordCount; ++n)
            zones.Sample(n, static_cast<std::uint16_t>(n));
    }
    // The sample references the selection opened.
    std::vector<int> Select(int note, int velocity, int capacity = kMaxSampleLayers)
    {
        // Left uninitialised: only the first n entries are read, the ones the selection reports as
        // filled.
        std::int32_t ids[kMaxSampleLayers];
        const SampleRecord* layers[kMaxSampleLayers] = {};
        // The arrays have room for kMaxSampleLayers, while a test passes a capacity of 99, so the
        // selection has to apply that limit itself or it would write past them. The random state
        // is the fixture's own and carries on from call to call.
        const int n = SelectZoneSamples(0, 0, note, velocity, zones.tables, capacity, ids, layers, random, &OpenByUid);
        std::vector<int> picked;
        for (int i = 0; i < n; ++i)
        {
            // The opener returns the UID as the handle, so this checks that an id and its layer
            // record stay paired when some references are skipped.
            EXPECT_EQ(ids[i], layers[i]->word0);
            // The distance from the start of the sample table is the reference number the zone
            // listed.
            picked.push_back(static_cast<int>(layers[i] - zones.tables.samples));
        }
        return picked;
    }

    ModuleHarness h;
    ZoneTables zones { h };
    std::uint32_t random = 12345;
};

TEST_F(ZoneSelection, KeyAndVelocityRangesIncludeTheirBounds)
{
    zones.Zone(0, 60, 62, 10, 20, kZoneModeAll, { 5 });
    // Two rows sit on the corners of the ranges; each of the others steps one outside a single
    // bound, so every bound is tested alone.
    const std::tuple<int, int, bool> cases[] = {
        { 60, 10, true }, { 62, 20, true }, { 59, 15, false }, { 63, 15, false }, { 61, 9, false }, { 61, 21, false },
    };
    for (const auto& [note, velocity, hit] : cases)
        EXPECT_EQ(Select(note, velocity), hit ? std::vector<int> { 5 } : std::vector<int> {}) << note << "/" << velocity;
}

TEST_F(ZoneSelection, VelocitySplitCountsTheThresholdsReached)
{
    // The negative reference is not a candidate, which leaves 7, 8 and 9, and the thresholds
    // divide those three.
    SampleZoneRecord& zone = zones.Zone(0, 0, 127, 0, 127, kZoneModeVelocitySplit, { 7, -1, 8, 9 });
    zone.signedBytes[0] = 40;
    zone.signedBytes[1] = 80;
    zone.signedBytes[2] = 0; // beyond the n - 1 thresholds of three candidates: not read
    // The choice is the number of thresholds at or below the velocity: 79 reaches only 40, so it
    // is 1 and plays sample 8; 80 reaches both and plays 9.
    const std::pair<int, int> cases[] = { { 0, 7 }, { 39, 7 }, { 40, 8 }, { 79, 8 }, { 80, 9 }, { 127, 9 } };
    for (const auto& [velocity, sample] : cases)
    {
        EXPECT_EQ(Select(60, velocity), std::vector<int> { sample }) << velocity;
        // The stored choice counts candidates, not reference slots: sample 8 is in slot 2 but is
        // choice 1.
        EXPECT_EQ(ZoneLastChoice(zone), sample - 7);
    }
    // The second split mode has to follow the same thresholds: velocity 50 reaches only 40.
    zone.bytes[SampleZoneBytes::kMode] = kZoneModeVelocitySplitToo;
    EXPECT_EQ(Select(60, 50), std::vector<int> { 8 });
}

TEST_F(ZoneSelection, MatrixSlotsAreBoundedByTheZone)
{
    std::vector<int> references;
    // Slot r refers to sample 100 + r, so the picked number gives the slot away.
    for (int r = 0; r < kZoneReferenceCount; ++r)
        references.push_back(100 + r);
    SampleZoneRecord& zone = zones.Zone(0, 0, 127, 0, 127, kZoneModeMatrix, references);
    // x, y and z are the matrix sizes. The two group controls choose the position along x and y,
    // the velocity the one along z.
    struct Case
    {
        int x, y, z;
        float controlX, controlY;
        int velocity;
        std::vector<int> expected;
    };
    // In the 4 x 3 x 3 row all positions are at their last: 3 x 9 + 2 x 3 + 2 = 35, so sample 135.
    // A slot outside the reference list must pick nothing, not read beyond it.
    const Case cases[] = {
        { 9, 1, 1, 0.5f, 0.0f, 127, { 104 } },                   // int(8 x 0.5 + 0.5)
        { 9, 1, 1, 1.0f, 0.0f, 0, { 108 } },
        { 9, 1, 1, std::nanf(""), 0.0f, 0, { 100 } },            // not a number counts as 0
        { 9, 1, 1, 7.0f, -3.0f, 0, { 108 } },                    // controls kept within 0..1
        { 0, 0, 0, 0.5f, 0.5f, 64, { 100 } },                    // no sizes: slot 0
        { 4, 3, 3, 1.0f, 1.0f, 127, { 100 + 3 * 3 + 2 * 3 + 2 } }, // x sizeY + y sizeZ + z
        { 6, 6, 2, 1.0f, 1.0f, 127, {} },                        // slot 5 x 6 + 5 x 2 + 1 = 41: outside
    };
    for (const Case& c : cases)
    {
        zones.Matrix(zone, c.x, c.y, c.z);
        ZoneGroupControlX(zones.tables.groups[0]) = c.controlX;
        ZoneGroupControlY(zones.tables.groups[0]) = c.controlY;
        EXPECT_EQ(Select(60, c.velocity), c.expected) << c.x << "x" << c.y << "x" << c.z << " at " << c.controlX;
    }
    zones.Matrix(zone, 9, 1, 1);
    ZoneGroupControlX(zones.tables.groups[0]) = 0.5f;
    // Control 0.5 over nine positions lands on slot 4, which is emptied here; the neighbours still
    // hold samples but must not stand in for it.
    zone.words[4] = -1;
    EXPECT_TRUE(Select(60, 100).empty()) << "an empty matrix cell";
}

TEST_F(ZoneSelection, RoundRobinFromAnyStoredChoiceStaysWithinTheCandidates)
{
    SampleZoneRecord& zone = zones.Zone(0, 0, 127, 0, 127, kZoneModeRoundRobin, { 3, 4, 5 });
    // The next choice is the stored one plus 1, modulo 3, with the remainder kept non-negative:
    // 1000 gives 1001 mod 3 = 2, and -5 gives -4 mod 3 = 2, both sample 5. For INT_MAX the sum
    // does not fit in 32 bits, yet 2^31 mod 3 = 2 is still expected.
    const std::pair<std::int32_t, int> cases[] = {
        { -1, 3 }, { 0, 4 }, { 2, 3 }, { 1000, 5 }, { -5, 5 }, { INT_MAX, 5 }, { INT_MIN, 5 },
    };
    for (const auto& [stored, expected] : cases)
    {
        ZoneLastChoice(zone) = stored;
        EXPECT_EQ(Select(60, 100), std::vector<int> { expected }) << stored;
    }
    // A failed open keeps the stored choice.
    zones.Sample(3, 999);
    // Stored choice 2 leads to candidate 0, which is sample 3 and now fails to open. As the choice
    // stays at 2, the next note tries the same candidate again.
    ZoneLastChoice(zone) = 2;
    EXPECT_TRUE(Select(60, 100).empty());
    EXPECT_EQ(ZoneLastChoice(zone), 2);
}

TEST_F(ZoneSelection, RandomPicksEveryCandidateFromTheInstanceState)
{
    zones.Zone(0, 0, 127, 0, 127, kZoneModeRandom, { 20, 21, 22 });
    int counts[3] = {};
    // Saved so that the same starting state can be put back further down.
    const std::uint32_t seed = random;
    for (int i = 0; i < 600; ++i)
    {
        const auto picked = Select(60, 100);
        ASSERT_EQ(picked.size(), 1u);
        ++counts[picked[0] - 20];
    }
    for (const int count : counts)
        EXPECT_GT(count, 120);
    // The same state picks the same way.
    random = seed;
    // Only the state passed in may influence the pick, so putting it back has to repeat it.
    const auto first = Select(60, 100);
    random = seed;
    EXPECT_EQ(Select(60, 100), first);
}

TEST_F(ZoneSelection, CapacityReferencesModesAndTheGroupListBoundTheScan)
{
    // 1024 is beyond the last record and 999 fails to open. Neither uses up a layer, so the eight
    // places go to 1 to 8, and zone 1 with its sample 30 is not reached.
    zones.Zone(0, 0, 127, 0, 127, kZoneModeAll, { 1, 2, 1024, 3, 999, 4, 5, 6, 7, 8, 9, 10 });
    zones.Zone(1, 0, 127, 0, 127, kZoneModeAll, { 30 });
    // References past the 1024 records and samples that cannot be opened are skipped; eight
    // layers at most, in order.
    EXPECT_EQ(Select(60, 100), (std::vector<int> { 1, 2, 3, 4, 5, 6, 7, 8 }));
    EXPECT_EQ(Select(60, 100, 1), std::vector<int> { 1 });
    EXPECT_EQ(Select(60, 100, 0), std::vector<int> {});
    EXPECT_EQ(Select(60, 100, 99).size(), 8u);

    // The scan goes on to later zones while there is room, and ends at a negative entry of
    // the group's list.
    zones.Zone(0, 0, 127, 0, 127, kZoneModeAll, { 1 });
    // Zone 0 now fills one place, so the scan goes on and adds the sample of zone 1 after it.
    EXPECT_EQ(Select(60, 100), (std::vector<int> { 1, 30 }));
    // The group's words list its zones in scan order, and a negative one ends the list even if
    // zones follow.
    zones.tables.groups[0].words[1] = -1;
    EXPECT_EQ(Select(60, 100), std::vector<int> { 1 });
    zones.tables.groups[0].words[0] = -1;
    EXPECT_TRUE(Select(60, 100).empty());

    // Unknown modes pick nothing.
    for (const int mode : { 6, 7, 200, 255 })
    {
        zones.Zone(0, 0, 127, 0, 127, mode, { 1, 2 });
        // Ends the list after zone 0, as zone 1 plays all its samples and would add 30 to the
        // result.
        zones.tables.groups[0].words[1] = -1;
        EXPECT_TRUE(Select(60, 100).empty()) << mode;
    }
}

} // namespace
} // namespace Morvane::Kelto
