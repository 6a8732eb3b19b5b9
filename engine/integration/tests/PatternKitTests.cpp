// The sequencer plays the kit: parts 1-4 are sample-oscillator voices whose samples the
// background loader read from files; pattern A1 plays them in time from an engine-side
// pattern block until the transport stops.

#include "KitKernel.h"
#include "SampleFiles.h"

#include "dsp/SampleOscillatorModule.h"
#include "engine/product/KernelSampleBank.h"
#include "engine/product/PatternBlockReader.h"
#include "engine/product/PatternPlayer.h"
#include "testing/AllocationWatch.h"
#include "testing/SignalAnalysis.h"
#include "testing/TestEnvironment.h"
#include "interface/ParameterIds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <string>

namespace Morvane::Kelto::Testing {
namespace PatternKitTests {

using Morvane::Testing::Correlation;

constexpr int kFrames = PluginSoftwareKernel::kBlockFrames;
constexpr int kTracks = 4;
// The timing below is in frames at this rate: 22050 frames are half a second, the distance between
// two hits of the first test. The test files are written at this rate too.
constexpr double kRate = 44100.0;

// Part p plays pad note 60 + p through Keyboard -> SampleOscillator -> Vca, the Vca's gain
// from an Envelope at full sustain; the oscillator plays the lowest filled layer of cell
// (0, 0). Layer 0's settings are the part's SampleServerSettings record of slot 32.
bool LoadSampleOscillatorPart(KitKernel& kit, int p)
{
    Program& program = kit.ProductProgram(p);
    program.SetMidiChannel(0);
    // Load commands count parts from 1, and 0 means every part, so passing p itself would make
    // track 0 reload the whole kit. The command only runs in the next block, so that block must
    // come before any record is written.
    if (!kit.Proxy().PostBeginPartLoad(static_cast<std::uint8_t>(p + 1)))
        return false;
    kit.Block();

    // Stamps the identity of a slot's record (its kernel, its kind, the part counted from 1, the
    // slot) and returns the record's start, so a caller stamps and fills a record in one
    // expression.
    auto header = [&](int slot) {
        auto* h = reinterpret_cast<ModuleParamHeader*>(program.Record(slot));
        h->owner = kit.Globals();
        h->kind = static_cast<std::uint8_t>(GetModuleSlotKind(slot));
        h->part = static_cast<std::uint8_t>(p + 1);
        h->slot = static_cast<std::uint16_t>(slot);
        return program.Record(slot);
    };
    const int keyboard = VoiceSlot(ModuleKind::Keyboard);
    const int envelope = VoiceSlot(ModuleKind::Envelope);
    const int vca = VoiceSlot(ModuleKind::Vca);
    const int source = VoiceSlot(ModuleKind::SampleOscillator);
    std::uint8_t* head = header(kProgramHeaderSlot);
    // Low and high key are the same note, so each part answers to one pad only: part 2 to note 62
    // and to no other. This keeps the four tracks from sounding each other's voices.
    head[kProgramHeaderLowKeyByte] = static_cast<std::uint8_t>(60 + p);
    head[kProgramHeaderHighKeyByte] = static_cast<std::uint8_t>(60 + p);
    head[kProgramHeaderPolyphonyByte] = 4;
    std::vector<std::int16_t> keys(40, 0);
    keys[0] = 5 << 8;
    keys[9] = 127;
    keys[10] = 60;
    keys[11] = 16256;
    // The keyboard's record is filled by its kind's loader from raw words, where the other
    // modules' fields are written directly. Its header is stamped while the arguments are
    // evaluated, so before the loader runs.
    GetModuleLoader(ToInt(ModuleKind::Keyboard))(keys.data(), static_cast<int>(keys.size()), header(keyboard),
                                                 kit.Globals());
    auto& osc = *reinterpret_cast<SampleOscillatorRecord*>(header(source));
    osc.transpose = 0.0f;
    osc.selectionMode = 3;
    // Row and column must match the cell that the tests pass to AssignSample, or the oscillator
    // finds no sample.
    osc.cellRow = 0;
    osc.cellColumn = 0;
    auto& e = *reinterpret_cast<EnvelopeRecord*>(header(envelope));
    e.type = 0;
    // The times are short against the test's margins: the attack is about 2 frames, within the 64
    // a hit may be late, and the release about 221 frames, within the 4096 left after the stop.
    e.attackMs = 0.05f;
    e.decayMs = 10.0f;
    e.releaseMs = 5.0f;
    e.sustain = 1.0f;
    e.attackCurve = e.releaseCurve = e.decayCurve = 1.0f;
    e.breakLevel = 1.0f;
    auto& a = *reinterpret_cast<VcaRecord*>(header(vca));
    a.gain = 1.0f;
    a.level = 1.0f;
    a.enable = 1;
    std::uint8_t* layer = header(32);
    const float fractions[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    const float gain = 0.5f;
    std::memcpy(layer + KernelSampleBank::kFractionsByte, fractions, sizeof(fractions));
    std::memcpy(layer + KernelSampleBank::kGainByte, &gain, sizeof(gain));

    constexpr std::int16_t kFull = 16256;
    const auto kindOf = [](ModuleKind k, int output) {
        return static_cast<std::uint32_t>(GetConnectionSignalKind(ToInt(k), output));
    };
    // The keyboard's output 0 feeds both the envelope and the oscillator, so one note starts both.
    // The Vca takes the sound at input 0 and the envelope at input 1.
    std::vector<ConnectionRecord> records = {
        {MakeConnectionWord(kindOf(ModuleKind::Keyboard, 0), 0, keyboard, 0, 0, envelope, 0, 0), kFull, 0},
        {MakeConnectionWord(kindOf(ModuleKind::Keyboard, 0), 0, keyboard, 0, 0, source, 0, 0), kFull, 0},
        {MakeConnectionWord(kindOf(ModuleKind::Envelope, 0), 0, envelope, 0, 0, vca, 1, 0), kFull, 0},
        {MakeConnectionWord(1, 0, source, 0, 0, vca, 0, 0), kFull, 0},
    };
    return ConnectAndStartPart(kit, program, p, std::move(records));
}

// A different waveform per track: a tone with a few partials and a slow decay.
std::vector<float> TrackWave(int track, int n)
{
    std::vector<float> w(static_cast<std::size_t>(n));
    // Tracks 0 to 3 get 257, 477, 697 and 917 Hz, so a sample played on the wrong track fails the
    // correlation.
    const double f = 220.0 * (track + 1) + 37.0;
    for (int i = 0; i < n; ++i)
    {
        const double t = i / kRate;
        // The phase of 0.4 makes the first frame about 0.19, far above FirstSound's threshold, so
        // the detected start is the file's first frame. A wave starting at zero would be found
        // late.
        w[static_cast<std::size_t>(i)] = static_cast<float>(
            0.5 * std::exp(-3.0 * t) * (std::sin(2 * M_PI * f * t + 0.4) + 0.3 * std::sin(2 * M_PI * 2.7 * f * t)));
    }
    return w;
}

// The first sample at or after `from` whose magnitude passes the threshold; -1 when none.
long FirstSound(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    // The end is clamped to the recording, so a range that lies wholly past it gives -1, the same
    // as silence.
    for (std::size_t i = from; i < std::min(to, x.size()); ++i)
        if (std::fabs(x[i]) > 1e-4f)
            return static_cast<long>(i);
    return -1;
}

// Records each track's own output rather than the mix, then looks for every hit around its due
// frame and compares it with the wave written to that track's file.
TEST(PatternKit, PatternA1PlaysTheLoadedSamplesInTimeUntilTheTransportStops)
{
    auto kit = std::make_unique<KitKernel>(true, true);
    auto patterns = std::make_unique<PatternBlockReader>();
    patterns->ResetPattern(0, 0);
    // Four evenly spaced trigs make a pass of 4 * 22050 = 88200 frames, so ten hits are two and a
    // half passes.
    for (int track = 0; track < kTracks; ++track)
        for (int step : {0, 4, 8, 12})
            patterns->SetTrig(0, 0, track, step, 127);
    kit->SetPatternReader(patterns.get());
    auto& values = kit->parameters.values;
    values[ParamId::Tempo] = 1.0f;
    for (int p = 0; p < 16; ++p)
    {
        // The parts' bus filters off: their pairs go straight on.
        values[static_cast<std::size_t>(191 + p)] = 1.0f;
        values[static_cast<std::size_t>(3195 + p)] = 1.0f;
    }

    Morvane::Testing::ScopedTempFolder folder("kelto-pattern-kit");
    LoadWaiter waiter;
    constexpr int kWaveFrames = 6000;
    std::vector<std::vector<float>> waves;
    for (int track = 0; track < kTracks; ++track)
    {
        // The part is loaded before its sample is assigned, because a part's reload makes the bank
        // forget that part's cells.
        ASSERT_TRUE(LoadSampleOscillatorPart(*kit, track)) << track;
        waves.push_back(TrackWave(track, kWaveFrames));
        const auto path = folder.Path() / ("track" + std::to_string(track) + ".wav");
        ASSERT_TRUE(WriteFloatWav(path, waves.back(), {}, static_cast<float>(kRate)));
        StreamingService::SampleFile file = OpenSampleFile(path);
        ASSERT_TRUE(kit->SampleBank().AssignSample(track, 0, 0, 0, file, &waiter, kit->ProductProgram(track).Record(32)));
    }
    // Both waits come before the transport starts, since the first hit is due at frame 0 and needs
    // its sample there.
    ASSERT_TRUE(waiter.WaitFor(kTracks));
    ASSERT_TRUE(WaitUntilLoaderIdle(kit->SampleBank().Loader()));

    // Transport on: the first block is time 0. Two and a half passes of the pattern, then stop.
    values[ParamId::PlayState] = 1.0f;
    const int hits = 10;
    // Stops 200 blocks before the eleventh hit, due at frame 220500. The count of ten holds only
    // while 200 blocks are shorter than the 22050 frames between hits.
    const int playBlocks = static_cast<int>(hits * 22050 / kFrames) - 200;
    // A second and a half, 66150 frames, is three hit distances, so a sequencer that kept running
    // would be heard in it.
    const int stopBlocks = static_cast<int>(1.5 * kRate / kFrames);
    std::vector<std::vector<float>> out(kTracks);
    for (int b = 0; b < playBlocks + stopBlocks; ++b)
    {
        // The stop is set before the block is rendered, so the first frame of the stopped
        // transport is exactly stopAt.
        if (b == playBlocks)
            values[ParamId::PlayState] = 0.0f;
        kit->Block();
        for (int track = 0; track < kTracks; ++track)
        {
            float* l = nullptr;
            float* r = nullptr;
            kit->ProductProgram(track).GetOutputSamples(l, r);
            out[static_cast<std::size_t>(track)].insert(out[static_cast<std::size_t>(track)].end(), l, l + kFrames);
        }
    }

    const std::size_t stopAt = static_cast<std::size_t>(playBlocks) * kFrames;
    for (int track = 0; track < kTracks; ++track)
    {
        SCOPED_TRACE(track);
        const std::vector<float>& x = out[static_cast<std::size_t>(track)];
        int heard = 0;
        for (int k = 0; k * 22050 < static_cast<int>(stopAt); ++k)
        {
            const std::size_t due = static_cast<std::size_t>(k) * 22050;
            // The search begins 200 frames early so that a premature hit is found and fails the
            // check below, as does -1 for a missing one. The previous sample, 6000 frames long,
            // has ended by then. Hit 0 starts at 0, where the unsigned subtraction would wrap.
            const long at = FirstSound(x, due > 0 ? due - 200 : 0, due + 2000);
            ASSERT_GE(at, static_cast<long>(due)) << "hit " << k;
            EXPECT_LE(at, static_cast<long>(due) + 64) << "hit " << k;
            EXPECT_GT(Correlation(x, static_cast<std::size_t>(at), waves[static_cast<std::size_t>(track)], 4000), 0.99)
                << "hit " << k;
            ++heard;
        }
        EXPECT_EQ(heard, hits);
        // After the stop only the release of a sounding note: no new hit.
        EXPECT_EQ(FirstSound(x, stopAt + 4096, x.size()), -1);
    }
    for (int pad = 3046; pad < 3050; ++pad)
        EXPECT_NE(std::find(kit->services.askedPads.begin(), kit->services.askedPads.end(), pad),
                  kit->services.askedPads.end())
            << pad;
}

// Replaces the sounding tracks' samples again and again while every step triggers a note and
// carries a motion lane, and counts the allocations made meanwhile.
TEST(PatternKit, PlayingWhileTheLoaderLoadsAndFreesAllocatesNothing)
{
    auto kit = std::make_unique<KitKernel>(true, true);
    auto patterns = std::make_unique<PatternBlockReader>();
    patterns->ResetPattern(0, 0);
    const float motion[4] = {0.2f, 0.4f, 0.6f, 0.8f};
    for (int track = 0; track < kTracks; ++track)
        for (int step = 0; step < 16; ++step)
        {
            patterns->SetTrig(0, 0, track, step, 100);
            patterns->SetLane(0, 0, track, step, 2, motion);
        }
    kit->SetPatternReader(patterns.get());
    auto& values = kit->parameters.values;
    values[ParamId::Tempo] = 1.0f;
    values[ParamId::ClockSync] = 2.0f;

    Morvane::Testing::ScopedTempFolder folder("kelto-pattern-kit");
    LoadWaiter waiter;
    constexpr int kFiles = 24;
    std::vector<StreamingService::SampleFile> files;
    for (int i = 0; i < kFiles; ++i)
    {
        const auto path = folder.Path() / (std::string("s").append(std::to_string(i)).append(".wav"));
        // Lengths run from 30000 to 53000 frames, so a replacement differs in size from the sample
        // before it.
        ASSERT_TRUE(WriteFloatWav(path, TrackWave(i % kTracks, 30000 + 1000 * i), {}, static_cast<float>(kRate)));
        files.push_back(OpenSampleFile(path));
    }
    for (int track = 0; track < kTracks; ++track)
        ASSERT_TRUE(LoadSampleOscillatorPart(*kit, track)) << track;
    values[ParamId::PlayState] = 1.0f;
    // The first playing block runs before the watch begins, so the check covers only playback
    // already under way.
    kit->Block();

    // The files were opened beforehand, as the editor does; the rendering thread only hands
    // them over, and the loader reads them and frees the samples they replace.
    Morvane::Testing::AllocationWatch watch;
    int next = 0;
    for (int b = 0; b < 4000; ++b)
    {
        // One file every 150 blocks: the last of the 24 goes out at block 3450, leaving 550 blocks
        // to play on. Nothing waits for the loader in between.
        if (b % 150 == 0 && next < kFiles)
        {
            // Files go round the tracks, six to each: file 5 replaces file 1 in track 1's cell.
            const int track = next % kTracks;
            kit->SampleBank().AssignSample(track, 0, 0, 0, files[static_cast<std::size_t>(next)], &waiter,
                                           kit->ProductProgram(track).Record(32));
            ++next;
        }
        kit->Block();
    }
    // The watch stops before the wait and the checks that follow, so their own work is not
    // counted.
    EXPECT_EQ(watch.Stop(), 0) << watch.Seen();
    EXPECT_TRUE(waiter.WaitFor(kFiles));
    // Without this, a sequencer that never ran would pass the allocation check.
    EXPECT_GT(kit->services.askedPads.size(), 100u) << "the pattern played";
}

} // namespace PatternKitTests
} // namespace Morvane::Kelto::Testing
