#include "VoiceGraphKernel.h"

#include "dsp/AmplifierModules.h"
#include "dsp/ModulationModules.h"
#include "dsp/OscillatorModule.h"
#include "dsp/ProgramRecords.h"
#include "engine/filters/VectorMath.h"
#include "engine/voices/KernelVoice.h"
#include "testing/AllocationWatch.h"
#include "testing/SignalAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <vector>

using namespace Morvane::Kelto;
using namespace Morvane::Kelto::Testing;
using Morvane::Testing::kTestRates;
using Morvane::Testing::RandomHostBlockSizes;

namespace {

class VoiceGraphTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kernel = std::make_unique<VoiceGraphKernel>();
        kernel->Init();
    }
    void NoteOn(int channel, int note, int velocity = 100)
    {
        ASSERT_TRUE(kernel->Proxy().PostHostMidi(static_cast<std::uint8_t>(0x90 | channel), note, velocity));
    }
    void NoteOff(int channel, int note)
    {
        ASSERT_TRUE(kernel->Proxy().PostHostMidi(static_cast<std::uint8_t>(0x80 | channel), note, 0));
    }
    // Peak of part index p's left and right input over the last block.
    std::pair<float, float> Peak(int p) const
    {
        float l = 0.0f, r = 0.0f;
        for (int f = 0; f < PluginSoftwareKernel::kBlockFrames; ++f)
        {
            l = std::max(l, std::fabs(kernel->GetPartBuffer(4 * p)[f]));
            r = std::max(r, std::fabs(kernel->GetPartBuffer(4 * p + 1)[f]));
        }
        return {l, r};
    }
    int VoicesOfPart(int p) const
    {
        int n = 0;
        for (int v = 0; v < KernelGlobals::kVoiceCount; ++v)
            n += kernel->Voices()[v].Part() == p;
        return n;
    }

    std::unique_ptr<VoiceGraphKernel> kernel;
};

// The audio behaviours at each test rate: times that the settings give in milliseconds take
// blocks in proportion to the rate (at 44.1 kHz exactly the counts of one rate).
class VoiceGraphAtRate : public VoiceGraphTest, public ::testing::WithParamInterface<float>
{
protected:
    void SetUp() override
    {
        VoiceGraphTest::SetUp();
        kernel->SetSampleRate(Rate(), PluginSoftwareKernel::kBlockFrames);
    }
    double Rate() const { return GetParam(); }
    // A count of blocks at 44.1 kHz, at this rate.
    int Blocks(int at44100) const { return static_cast<int>(std::lround(at44100 * Rate() / 44100.0)); }
};

INSTANTIATE_TEST_SUITE_P(Rates, VoiceGraphAtRate, ::testing::ValuesIn(kTestRates),
                         [](const ::testing::TestParamInfo<float>& rate) {
                             return std::to_string(static_cast<int>(rate.param));
                         });

} // namespace

TEST_F(VoiceGraphTest, ProgramGivesTheKernelItsVoiceGraphAndHeader)
{
    GraphSettings s;
    s.playWord = 3; // a mono mode
    ASSERT_TRUE(kernel->LoadGraphPart(2, s));
    const GraphProgram& program = kernel->programs[2];
    const VoiceGraph& g = program.graph;
    EXPECT_EQ(g.moduleCount, 4);
    EXPECT_EQ(g.keyboardPosition, 0);
    EXPECT_EQ(g.envelopeCount, 1);
    EXPECT_EQ(g.amplifierCount, 1);
    EXPECT_EQ(g.kinds[g.FirstAmplifier()], ToInt(ModuleKind::Vca));
    EXPECT_EQ(g.gatePositions[0], g.FirstAmplifier());
    EXPECT_EQ(g.connectionCount, 3);
    EXPECT_EQ(g.playMode, 3);
    EXPECT_EQ(program.play.playMode, 3);
    EXPECT_GT(program.needs.pools[GetModulePoolClass(ToInt(ModuleKind::Envelope))], 0);
    // The modules find the part's header through the globals.
    EXPECT_EQ(kernel->Globals()->partRecords[2].stateBlock, &kernel->programs[2].Core().block);
    EXPECT_EQ(kernel->Globals()->partRecords[2].stateBlock, kernel->programs[2].StateBlock());
}

TEST_P(VoiceGraphAtRate, AttackRisesInTheBusAndPanFollowsTheLaw)
{
    // Part 2 panned right of centre shares its pair with part 1 (index 0), which stays silent.
    GraphSettings s;
    s.attackMs = 30.0f;
    s.pan = 0.25f;
    // Eight samples a cycle at every rate: a block's peak follows the envelope alone.
    s.oscillatorRatio = static_cast<float>(kBlockPeriodicRatio * Rate() / 44100.0);
    ASSERT_TRUE(kernel->LoadGraphPart(1, s));
    NoteOn(1, 60);
    kernel->Block(); // the voice starts after this block's render
    std::vector<float> peaks;
    const int blocks = Blocks(80);
    for (int b = 0; b < blocks; ++b)
    {
        kernel->Block();
        const auto [l, r] = Peak(1);
        peaks.push_back(r);
        if (r > 1e-4f)
        {
            EXPECT_NEAR(l / r, (1.0f - 0.75f * 0.75f) / (1.0f - 0.25f * 0.25f), 1e-3f) << "block " << b;
        }
        EXPECT_EQ(Peak(0).first, 0.0f);
    }
    // About 41 blocks of attack at 44.1 kHz: the level climbs through them, then holds.
    const int last = blocks - 1;
    EXPECT_GT(peaks[2], 0.0f);
    for (int b = 3; b < Blocks(30); ++b)
        EXPECT_GT(peaks[b], peaks[b - 1]) << "block " << b;
    EXPECT_LT(peaks[Blocks(10)], 0.5f * peaks[last]);
    EXPECT_NEAR(peaks[last - 1], peaks[last], 0.01f * peaks[last]);

    // Centre pan: both sides at 0.75 of the full level.
    ASSERT_TRUE(kernel->LoadGraphPart(4, GraphSettings{}));
    NoteOn(4, 60);
    for (int b = 0; b < 4; ++b)
        kernel->Block();
    const auto [l, r] = Peak(4);
    EXPECT_GT(l, 0.0f);
    EXPECT_FLOAT_EQ(l, r);
}

// Buffer 4 p and 4 p + 1 are part p's lanes of its pair's frames, to the bit, at either vector
// width of the de-interleave; the pans differ from part to part so that no lane passes for
// another.
TEST_P(VoiceGraphAtRate, EachPartBufferIsItsLaneOfThePairAreaAtEitherWidth)
{
    for (int p = 0; p < 16; ++p)
    {
        GraphSettings s;
        s.attackMs = 1.0f;
        s.pan = 0.12f * static_cast<float>(p % 8) - 0.45f;
        ASSERT_TRUE(kernel->LoadGraphPart(p, s)) << p;
    }
    for (const bool narrow : {false, true})
    {
        const FourLaneScope width(narrow);
        float peak = 0.0f;
        for (int b = 0; b < Blocks(24); ++b)
        {
            if (b % 8 == 0)
                for (int p = 0; p < 16; ++p)
                {
                    ASSERT_TRUE(kernel->Proxy().PostHostMidi(static_cast<std::uint8_t>(0x90 | p),
                                                             static_cast<std::uint8_t>(36 + 3 * p + b / 8), 100));
                }
            kernel->Block();
            for (int p = 0; p < 16; ++p)
                for (int side = 0; side < 2; ++side)
                {
                    const float* plane = kernel->GetPartBuffer(4 * p + side);
                    const float* pair = kernel->GetPartPairArea(p / 2);
                    for (int f = 0; f < PluginSoftwareKernel::kBlockFrames; ++f)
                    {
                        const float lane = pair[4 * f + 2 * (p % 2) + side];
                        ASSERT_EQ(std::bit_cast<std::uint32_t>(plane[f]), std::bit_cast<std::uint32_t>(lane))
                            << "narrow " << narrow << " block " << b << " part " << p << " side " << side
                            << " frame " << f;
                        peak = std::max(peak, std::fabs(lane));
                    }
                }
        }
        EXPECT_GT(peak, 0.01f) << "the parts sound";
    }
}

TEST_P(VoiceGraphAtRate, FinishedEnvelopeFreesItsVoice)
{
    GraphSettings s;
    s.attackMs = 1.0f;
    s.releaseMs = 5.0f;
    ASSERT_TRUE(kernel->LoadGraphPart(0, s));
    const PartResourceNeeds before = kernel->GetAvailableResources();
    NoteOn(0, 60);
    kernel->Block();
    const int v = kernel->programs[0].notes.Head()->voiceSet & 0x3F;
    for (int b = 0; b < Blocks(20); ++b)
        kernel->Block();
    EXPECT_EQ(kernel->Voices()[v].State(), kVoiceState_PLAYING); // the sustain holds it
    EXPECT_GT(Peak(0).first, 0.0f);

    NoteOff(0, 60);
    int blocks = 0;
    for (; blocks < Blocks(40) && kernel->Voices()[v].State() != kVoiceState_IDLE; ++blocks)
        kernel->Block();
    // 5 ms of release is about 7 blocks at 44.1 kHz: not cut at once, not kept for ever.
    EXPECT_GE(blocks, Blocks(4));
    EXPECT_LT(blocks, Blocks(40));
    EXPECT_EQ(kernel->GetVoiceList().Entry(v).code, kVoiceEntry_IDLE);
    EXPECT_TRUE(kernel->GetVoiceList().PartIsSilent(0));
    kernel->Block();
    EXPECT_EQ(Peak(0).first, 0.0f);
    // The idle voice keeps the part's graph, and the next note reuses it without building.
    NoteOn(0, 64);
    kernel->Block();
    EXPECT_EQ(kernel->Voices()[v].State(), kVoiceState_GATE_ON);
    const PartResourceNeeds after = kernel->GetAvailableResources();
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(after.pools[i], before.pools[i] - kernel->programs[0].needs.pools[i]) << "pool " << i;
}

TEST_F(VoiceGraphTest, SixteenVoicesStealTheOldestAndStopForeignParts)
{
    ASSERT_TRUE(kernel->LoadGraphPart(0, GraphSettings{}));
    ASSERT_TRUE(kernel->LoadGraphPart(1, GraphSettings{}));
    for (int n = 0; n < 16; ++n)
        NoteOn(0, 40 + n);
    kernel->Block();
    kernel->Block();
    ASSERT_EQ(VoicesOfPart(0), 16);
    const int oldest = kernel->GetVoiceList().oldest;
    EXPECT_EQ(kernel->Voices()[oldest].Note(), 40);

    // A note of another part takes the oldest voice and builds its own graph on it.
    NoteOn(1, 70);
    for (int b = 0; b < 3; ++b)
        kernel->Block();
    EXPECT_EQ(kernel->Voices()[oldest].Part(), 1);
    EXPECT_EQ(kernel->Voices()[oldest].Note(), 70);
    EXPECT_EQ(kernel->Voices()[oldest].program, &kernel->programs[1].graph);
    EXPECT_EQ(VoicesOfPart(0), 15);
    EXPECT_EQ(kernel->GetDroppedNoteCount(), 0);
    EXPECT_GT(Peak(1).first, 0.0f);
    EXPECT_GT(Peak(0).first, 0.0f);
    EXPECT_FALSE(kernel->Globals()->errors.IsRaised());
}

TEST_F(VoiceGraphTest, ReloadWithANewTableStopsTheVoicesOfTheOldOne)
{
    ASSERT_TRUE(kernel->LoadGraphPart(0, GraphSettings{}));
    NoteOn(0, 60);
    kernel->Block();
    kernel->Block();
    ASSERT_EQ(VoicesOfPart(0), 1);
    const PartResourceNeeds before = kernel->GetAvailableResources();
    ASSERT_TRUE(kernel->LoadGraphPart(0, GraphSettings{}));
    EXPECT_EQ(VoicesOfPart(0), 0);
    NoteOn(0, 62);
    kernel->Block();
    kernel->Block();
    EXPECT_EQ(VoicesOfPart(0), 1);
    kernel->Block(); // the oscillator's band-limited output runs a block behind its generator
    EXPECT_GT(Peak(0).first, 0.0f);
    // The stopped voice gave its instances back: one graph in use, as before the reload.
    const PartResourceNeeds after = kernel->GetAvailableResources();
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(after.pools[i], before.pools[i]) << "pool " << i;
}

TEST_F(VoiceGraphTest, RenderingDoesNotAllocateLockOrOpenFiles)
{
    ASSERT_TRUE(kernel->LoadGraphPart(0, GraphSettings{}));
    ASSERT_TRUE(kernel->LoadGraphPart(1, GraphSettings{}));
    kernel->Block();

    // Everything the kernel does on the audio thread for these commands: note routing,
    // voice starts and steals, rendering, a part reload with its new table and the outbox.
    for (int n = 0; n < 20; ++n)
    {
        NoteOn(n % 2, 40 + n);
        if (n % 3 == 0)
            NoteOff(n % 2, 40 + n - 3);
    }
    ASSERT_TRUE(kernel->Proxy().PostBeginPartLoad(2));
    Morvane::Testing::AllocationWatch watch;
    for (int b = 0; b < 200; ++b)
        kernel->Block();
    EXPECT_EQ(watch.Stop(), 0) << watch.Seen();
    EXPECT_FALSE(kernel->Globals()->errors.IsRaised());
}

// A modelled voice: the keyboard's pitch on a saw, through an open four-pole filter, with
// the envelope on the Vca, into the part's bus at the pitch of its note.
TEST_P(VoiceGraphAtRate, ModelledVoicePlaysItsNoteAtItsPitch)
{
    GraphSettings s;
    s.attackMs = 2.0f;
    s.keyboardPitch = true;
    s.filter = true;
    s.oscillatorRatio = 0.0f;
    ASSERT_TRUE(kernel->LoadGraphPart(0, s));

    // Half a second of part 0's left bus for the note, then its release.
    auto play = [&](int note) {
        NoteOn(0, note);
        std::vector<float> left;
        for (int b = 0; b < Blocks(700); ++b)
        {
            kernel->Block();
            const float* bus = kernel->GetPartBuffer(0);
            left.insert(left.end(), bus, bus + PluginSoftwareKernel::kBlockFrames);
        }
        NoteOff(0, note);
        for (int b = 0; b < Blocks(40); ++b)
            kernel->Block();
        return left;
    };
    auto pitch = [this](const std::vector<float>& x, double low, double high) {
        EXPECT_GT(Morvane::Testing::Rms(x, 4096), 0.01);
        return Morvane::Testing::PeakFrequency(x, Rate(), low, high, 2.0, 4096);
    };

    // Without master records the oscillator tunes to 440 Hz.
    ASSERT_EQ(kernel->Globals()->masterRecords, nullptr);
    EXPECT_NEAR(pitch(play(60), 200.0, 330.0), 261.6, 0.5);

    struct alignas(8) MasterRecords
    {
        GlobalKernelLevelsRecord levels;
        GlobalKernelSettingsRecord settings;
    } master{};
    auto tune = [&](std::int32_t stored) {
        GetModuleSetter(ToInt(ModuleKind::GlobalKernelSettings))(stored, 6, nullptr, nullptr, nullptr, nullptr,
                                                                 &master.settings, kernel->Globals());
    };
    tune(8128);
    ASSERT_FLOAT_EQ(master.settings.tuning, 440.0f);
    kernel->Globals()->masterRecords = reinterpret_cast<std::uint8_t*>(&master);
    EXPECT_NEAR(pitch(play(60), 200.0, 330.0), 261.6, 0.5);
    EXPECT_NEAR(pitch(play(72), 400.0, 650.0), 523.3, 1.0);

    // The tuning is read from the record as it changes.
    tune(12192);
    EXPECT_NEAR(pitch(play(60), 200.0, 330.0), master.settings.tuning * 0.5946, 0.5);
    EXPECT_FALSE(kernel->Globals()->errors.IsRaised());
    kernel->Globals()->masterRecords = nullptr;
}

// A host may hand over blocks of any length. Driven the way the processor drives it (32-frame
// kernel blocks rendered as the host block needs them, what one leaves over kept for the
// next, each note handed over before the kernel block that holds its frame, the host block's
// length and count told to the kernel), the part sounds the same whatever the block sizes.
TEST_P(VoiceGraphAtRate, RandomHostBlocksRenderWhatKernelBlocksRender)
{
    GraphSettings s;
    s.attackMs = 2.0f;
    s.releaseMs = 20.0f;
    s.keyboardPitch = true;
    s.filter = true;
    struct TimedNote
    {
        double seconds;
        int note;
        bool on;
    };
    const TimedNote notes[] = {{0.002, 60, true}, {0.1, 64, true},  {0.25, 60, false},
                               {0.4, 67, true},   {0.55, 64, false}, {0.7, 67, false}};
    const int total = static_cast<int>(Rate()); // one second

    auto render = [&](const std::vector<int>& hostBlocks) {
        auto k = std::make_unique<VoiceGraphKernel>();
        k->Init();
        k->SetSampleRate(Rate(), PluginSoftwareKernel::kBlockFrames);
        EXPECT_TRUE(k->LoadGraphPart(0, s));
        std::vector<float> left;
        std::size_t next = 0;
        int rendered = 0;
        int delivered = 0;
        std::int32_t count = 0;
        for (const int size : hostBlocks)
        {
            k->SetBlockSize(size);
            k->SetHostBlockCounter(++count);
            delivered += size;
            while (rendered < delivered)
            {
                for (; next < std::size(notes) &&
                       static_cast<int>(notes[next].seconds * Rate()) < rendered + PluginSoftwareKernel::kBlockFrames;
                     ++next)
                    EXPECT_TRUE(k->Proxy().PostHostMidi(notes[next].on ? 0x90 : 0x80, notes[next].note,
                                                        notes[next].on ? 100 : 0));
                k->Block();
                const float* bus = k->GetPartBuffer(0);
                left.insert(left.end(), bus, bus + PluginSoftwareKernel::kBlockFrames);
                rendered += PluginSoftwareKernel::kBlockFrames;
            }
        }
        EXPECT_FALSE(k->Globals()->errors.IsRaised());
        left.resize(static_cast<std::size_t>(total));
        return left;
    };

    std::vector<int> kernelBlocks(static_cast<std::size_t>(total / PluginSoftwareKernel::kBlockFrames),
                                  PluginSoftwareKernel::kBlockFrames);
    kernelBlocks.push_back(total % PluginSoftwareKernel::kBlockFrames);
    const std::vector<float> reference = render(kernelBlocks);
    EXPECT_GT(Morvane::Testing::Rms(reference), 0.01);
    const std::vector<int> hostBlocks = RandomHostBlockSizes(total);
    ASSERT_GT(hostBlocks.size(), 1u);
    EXPECT_EQ(render(hostBlocks), reference);
}

// Sixteen sounding voices rendered with their filters together and one after another give
// the same buses to the bit. Types 3 and 7 take no random drift, so two kernels play alike.
TEST(VoiceGraphTogether, FiltersRenderedTogetherLeaveTheBusesAsVoiceByVoice)
{
    auto together = std::make_unique<VoiceGraphKernel>();
    auto alone = std::make_unique<VoiceGraphKernel>();
    for (VoiceGraphKernel* kernel : {together.get(), alone.get()})
    {
        kernel->Init();
        for (int p = 0; p < 16; ++p)
        {
            GraphSettings s;
            s.attackMs = 1.0f;
            s.filter = p != 5; // one part without a filter among them
            s.filterType = p % 3 == 0 ? 7 : 3;
            s.pan = 0.1f * static_cast<float>(p % 5) - 0.2f;
            ASSERT_TRUE(kernel->LoadGraphPart(p, s)) << p;
        }
    }
    const auto blockAlone = [&] {
        RegisterVoiceFilterBatch(nullptr);
        alone->Block();
        RegisterVoiceFilterBatch(&FilterModule::ProcessTogether);
    };
    for (int b = 0; b < 60; ++b)
    {
        if (b % 20 == 0)
            for (int p = 0; p < 16; ++p)
                for (VoiceGraphKernel* kernel : {together.get(), alone.get()})
                {
                    ASSERT_TRUE(kernel->Proxy().PostHostMidi(static_cast<std::uint8_t>(0x90 | p),
                                                             static_cast<std::uint8_t>(40 + p + b / 20), 100));
                }
        together->Block();
        blockAlone();
        for (int i = 0; i < 4 * 16; ++i)
            for (int s = 0; s < PluginSoftwareKernel::kBlockFrames; ++s)
                ASSERT_EQ(together->GetPartBuffer(i)[s], alone->GetPartBuffer(i)[s])
                    << "block " << b << " buffer " << i << " sample " << s;
    }
    float peak = 0.0f;
    for (int i = 0; i < 4 * 16; ++i)
        for (int s = 0; s < PluginSoftwareKernel::kBlockFrames; ++s)
            peak = std::max(peak, std::fabs(together->GetPartBuffer(i)[s]));
    EXPECT_GT(peak, 0.01f) << "the voices sound";
}

namespace {

// How a together-or-alone comparison strikes its parts: every part every `strikeEvery`
// blocks, part p on firstNote + spacing * p, a semitone higher at each strike.
struct StrikePlan
{
    int blocks;
    int strikeEvery;
    int firstNote;
    int spacing;
};

// Renders both kernels block by block, `alone` with every voice batch off, and holds their
// part buffers equal to the bit; the voices must sound.
void ExpectTogetherEqualsAlone(VoiceGraphKernel& together, VoiceGraphKernel& alone, int parts, const StrikePlan& plan)
{
    const auto blockAlone = [&] {
        RegisterVoiceFilterBatch(nullptr);
        RegisterVoiceModuleBatch(ToInt(ModuleKind::BodShift), nullptr);
        RegisterVoiceOscillatorBatch(nullptr);
        RegisterVoiceAmplifierBatch(nullptr);
        alone.Block();
        RegisterVoiceFilterBatch(&FilterModule::ProcessTogether);
        RegisterVoiceModuleBatch(ToInt(ModuleKind::BodShift), &BodShiftModule::ProcessTogether);
        RegisterVoiceOscillatorBatch(&OscillatorModule::FinishTogether);
        RegisterVoiceAmplifierBatch(&VcaModule::FinishTogether);
    };
    for (int b = 0; b < plan.blocks; ++b)
    {
        if (b % plan.strikeEvery == 0)
            for (int p = 0; p < parts; ++p)
                for (VoiceGraphKernel* kernel : {&together, &alone})
                {
                    ASSERT_TRUE(kernel->Proxy().PostHostMidi(
                        static_cast<std::uint8_t>(0x90 | p),
                        static_cast<std::uint8_t>(plan.firstNote + plan.spacing * p + b / plan.strikeEvery), 100));
                }
        together.Block();
        blockAlone();
        for (int i = 0; i < 4 * parts; ++i)
            for (int s = 0; s < PluginSoftwareKernel::kBlockFrames; ++s)
                ASSERT_EQ(together.GetPartBuffer(i)[s], alone.GetPartBuffer(i)[s])
                    << "block " << b << " buffer " << i << " sample " << s;
    }
    float peak = 0.0f;
    for (int i = 0; i < 4 * parts; ++i)
        for (int s = 0; s < PluginSoftwareKernel::kBlockFrames; ++s)
            peak = std::max(peak, std::fabs(together.GetPartBuffer(i)[s]));
    EXPECT_GT(peak, 0.01f) << "the voices sound";
}

} // namespace

// The saws' phase chains (up to sixteen voices side by side) and the Vcas (up to eight)
// finished together give the buses of voices rendered one after another with no batch at all,
// to the bit: fourteen parts (the last lanes partly used), seven and three (one group of
// Vcas), pans apart, pitches from the keyboard and fixed, notes restarting mid-run.
TEST(VoiceGraphTogether, OscillatorsAndVcasFinishedTogetherLeaveTheBusesAsVoiceByVoice)
{
    // Four lanes to a register, and eight where the processor has them.
    for (const bool four : {true, false})
    for (const int kParts : {14, 7, 3})
    {
        const FourLaneScope width(four);
        SCOPED_TRACE(testing::Message() << kParts << " parts" << (four ? ", four lanes" : ", widest lanes"));
        auto together = std::make_unique<VoiceGraphKernel>();
        auto alone = std::make_unique<VoiceGraphKernel>();
        for (VoiceGraphKernel* kernel : {together.get(), alone.get()})
        {
            kernel->Init();
            for (int p = 0; p < kParts; ++p)
            {
                GraphSettings s;
                s.attackMs = 1.0f;
                s.filter = p % 2 == 0;
                s.filterType = 3;
                s.keyboardPitch = p % 3 == 0;
                if (p % 4 == 1)
                    s.oscillatorRatio = 0.0f;
                s.pan = 0.1f * static_cast<float>(p % 5) - 0.2f;
                // One-shot parts fade their sounding voice out for a block when struck again.
                if (p % 3 == 1)
                    s.playWord = 5;
                ASSERT_TRUE(kernel->LoadGraphPart(p, s)) << p;
            }
        }
        ExpectTogetherEqualsAlone(*together, *alone, kParts, { .blocks = 90, .strikeEvery = 30, .firstNote = 36, .spacing = 5 });
    }
}

// The voices' BodShifts (two in series per voice) rendered in step and together in lanes give
// the buses of voices rendered one after another with no batch at all, to the bit: sixteen
// parts and thirteen (lanes left over), one part without shifters, with and without filters,
// the second shifter fed by each output of the first, at both lane widths.
TEST(VoiceGraphTogether, ShiftersRenderedTogetherLeaveTheBusesAsVoiceByVoice)
{
    for (const bool four : {false, true})
        for (const int kParts : {16, 13})
        {
            SCOPED_TRACE(testing::Message() << kParts << " parts" << (four ? ", four lanes" : ""));
            const FourLaneScope width(four);
            auto together = std::make_unique<VoiceGraphKernel>();
            auto alone = std::make_unique<VoiceGraphKernel>();
            for (VoiceGraphKernel* kernel : {together.get(), alone.get()})
            {
                kernel->Init();
                for (int p = 0; p < kParts; ++p)
                {
                    GraphSettings s;
                    s.attackMs = 1.0f;
                    s.filter = p % 3 == 0;
                    s.filterType = 3;
                    s.shifters = p != 4;
                    s.shifterOutput = p % 3;
                    s.keyboardPitch = p % 2 == 0;
                    s.pan = 0.1f * static_cast<float>(p % 5) - 0.2f;
                    ASSERT_TRUE(kernel->LoadGraphPart(p, s)) << p;
                }
            }
            ExpectTogetherEqualsAlone(*together, *alone, kParts, { .blocks = 60, .strikeEvery = 20, .firstNote = 40, .spacing = 3 });
        }
}
