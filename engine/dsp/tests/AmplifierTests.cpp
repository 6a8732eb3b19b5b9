#include "dsp/AmplifierModules.h"

#include "ModuleTestSupport.h"

#include "engine/filters/VectorMath.h"
#include "testing/AllocationWatch.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace Morvane::Kelto {
namespace AmplifierTests {

using namespace Testing;

constexpr double kPi = 3.14159265358979323846;

// --- Vca ---------------------------------------------------------------------------------

class VcaTest : public ::testing::Test
{
protected:
    static constexpr int kFrames = kSignalBlockSamples * 4; // the bus holds frames of four floats

    VcaTest() : vca(harness.Make<VcaInstance>(ModuleKind::Vca, record))
    {
        CallSetter(ModuleKind::Vca, 16256, 8, &record); // level 1
        CallSetter(ModuleKind::Vca, 8128, 9, &record);  // gain 0 dB
        CallSetter(ModuleKind::Vca, 8128, 7, &record);  // centre
        CallSetter(ModuleKind::Vca, 1, 224, &record);   // enabled
        harness.Init(&vca.common, ModuleKind::Vca, &record);
        inputs.Add(0, &input.buffer);
    }

    // A 1 kHz sine, block after block.
    void NextSine()
    {
        float samples[kSignalBlockSamples];
        for (float& s : samples)
            s = static_cast<float>(std::sin(2.0 * kPi * 1000.0 * (m_sample++) / 44100.0));
        input = Source::Block(samples);
    }

    // Renders one block into fresh buses.
    void Render(VcaInstance& module, Inputs& in)
    {
        std::fill(std::begin(left), std::end(left), 0.0f);
        std::fill(std::begin(right), std::end(right), 0.0f);
        VcaModule::SetDestination(&module.common, left, right);
        ProcessModule(&module.common, in.Records(), in.Sources(), in.Counts());
    }

    // Peak of each side over `blocks` sine blocks, after the DC blocker has settled.
    std::pair<float, float> SinePeaks(int blocks = 200)
    {
        float peakLeft = 0.0f;
        float peakRight = 0.0f;
        for (int b = 0; b < blocks; ++b)
        {
            NextSine();
            Render(vca, inputs);
            if (b < blocks / 2)
                continue;
            for (int i = 0; i < kSignalBlockSamples; ++i)
            {
                peakLeft = std::max(peakLeft, std::abs(left[4 * i]));
                peakRight = std::max(peakRight, std::abs(right[4 * i]));
            }
        }
        return {peakLeft, peakRight};
    }

    ModuleHarness harness;
    VcaRecord record{};
    VcaInstance& vca;
    Source input = Source::Control(0.0f);
    Inputs inputs{kVcaInputCount};
    float left[kFrames] = {};
    float right[kFrames] = {};

private:
    long m_sample = 0;
};

TEST_F(VcaTest, CentrePanSendsThreeQuartersToEachSide)
{
    // Level x gain x 0.5, then 0.75 of it to each side.
    const auto [l, r] = SinePeaks();
    EXPECT_NEAR(l, 0.5f * 0.75f, 0.004f);
    EXPECT_NEAR(r, 0.5f * 0.75f, 0.004f);

    // Output gain +12 dB and level 0.5.
    CallSetter(ModuleKind::Vca, Word(60.0f / 96.0f), 9, &record);
    CallSetter(ModuleKind::Vca, 8128, 8, &record);
    const auto [l2, r2] = SinePeaks(400);
    const float expected = 0.5f * 0.75f * 0.5f * std::pow(10.0f, 12.0f / 20.0f);
    EXPECT_NEAR(l2, expected, expected * 0.01f);
    EXPECT_NEAR(r2, expected, expected * 0.01f);
}

TEST_F(VcaTest, EnvelopeInputAtZeroSilences)
{
    Source envelope = Source::Control(0.0f); // lanes -0.5 with the bias 0.5: a reader sees 0
    inputs.Add(1, &envelope.buffer);
    for (int b = 0; b < 4; ++b)
    {
        NextSine();
        Render(vca, inputs);
        for (int i = 0; i < kFrames; ++i)
            ASSERT_EQ(left[i], 0.0f);
    }
}

TEST_F(VcaTest, PanPositionsAndPanModulation)
{
    struct Case
    {
        const char* name;
        std::int32_t panWord;
        float modulation; // reader value of input 3; NaN = not connected
        float left;
        float right;
    };
    const Case cases[] = {
        {"hard left", 0, NAN, 1.0f, 0.0f},
        {"hard right", 16256, NAN, 0.0f, 1.0f},
        {"modulated to the right", 8128, 0.25f, 0.0f, 1.0f},
        {"modulated a quarter left", 8128, -0.125f, 0.9375f, 0.4375f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        VcaRecord r = record;
        auto& module = harness.Make<VcaInstance>(ModuleKind::Vca, r);
        r = record;
        CallSetter(ModuleKind::Vca, c.panWord, 7, &r);
        harness.Init(&module.common, ModuleKind::Vca, &r);
        Inputs in(kVcaInputCount);
        Source constant = Source::Control(0.0f);
        Source modulation = Source::Control(std::isnan(c.modulation) ? 0.0f : c.modulation, 0.0f);
        in.Add(0, &constant.buffer);
        if (!std::isnan(c.modulation))
            in.Add(3, &modulation.buffer);
        // A step input: the first sample passes the DC blocker almost whole.
        float samples[kSignalBlockSamples];
        std::fill(std::begin(samples), std::end(samples), 1.0f);
        constant = Source::Block(samples);
        Render(module, in);
        const float y0 = 0.5f * module.u; // the first sample of a step through the DC blocker
        EXPECT_NEAR(left[0], c.left * y0, 1e-6f);
        EXPECT_NEAR(right[0], c.right * y0, 1e-6f);
    }
}

TEST_F(VcaTest, NothingIsAddedWhenDisabledUnconnectedOrAtZeroAmount)
{
    NextSine();
    CallSetter(ModuleKind::Vca, 0, 224, &record);
    Render(vca, inputs);
    EXPECT_TRUE(std::all_of(std::begin(left), std::end(left), [](float v) { return v == 0.0f; }));

    CallSetter(ModuleKind::Vca, 1, 224, &record);
    Inputs silentAmount(kVcaInputCount);
    silentAmount.Add(0, &input.buffer, 0.0f);
    Render(vca, silentAmount);
    EXPECT_TRUE(std::all_of(std::begin(left), std::end(left), [](float v) { return v == 0.0f; }));

    Inputs none(kVcaInputCount);
    Render(vca, none);
    ProcessModule(&vca.common, nullptr, nullptr, nullptr);
    EXPECT_TRUE(std::all_of(std::begin(right), std::end(right), [](float v) { return v == 0.0f; }));
}

TEST_F(VcaTest, AddsEveryFourthFloatAndLeavesTheRestOfTheBus)
{
    NextSine();
    std::fill(std::begin(left), std::end(left), 7.0f);
    VcaModule::SetDestination(&vca.common, left, right);
    ProcessModule(&vca.common, inputs.Records(), inputs.Sources(), inputs.Counts());
    for (int i = 0; i < kFrames; ++i)
    {
        if (i % 4 != 0)
        {
            EXPECT_EQ(left[i], 7.0f) << i;
        }
        else if (i > 0) // the sine starts at 0
        {
            EXPECT_NE(left[i], 7.0f) << i;
        }
    }
}

TEST_F(VcaTest, CutVoiceFadesTheBlockToSilence)
{
    VcaRecord r = record;
    auto& fading = harness.Make<VcaInstance>(ModuleKind::Vca, r);
    r = record;
    harness.Init(&fading.common, ModuleKind::Vca, &r);
    float samples[kSignalBlockSamples];
    std::fill(std::begin(samples), std::end(samples), 1.0f);
    input = Source::Block(samples);

    Render(vca, inputs);
    const std::vector<float> normal(std::begin(left), std::end(left));
    fading.common.state = (fading.common.state & ~0xFFu) | kVcaFadeOut;
    Render(fading, inputs);
    for (int i = 0; i < kSignalBlockSamples; ++i)
    {
        const float expected = static_cast<float>((std::cos(i * kPi / 32.0) + 1.0) / 2.0);
        EXPECT_NEAR(left[4 * i] / normal[static_cast<std::size_t>(4 * i)], expected, 1e-5f) << i;
    }
    EXPECT_NEAR(left[4 * 31] / normal[4 * 31], 0.0024f, 0.0001f);
}

TEST_F(VcaTest, GainChangesGlideInsteadOfJumping)
{
    Source gain = Source::Control(1.0f, 0.0f);
    inputs.Add(1, &gain.buffer);
    float samples[kSignalBlockSamples];
    std::fill(std::begin(samples), std::end(samples), 1.0f);
    input = Source::Block(samples);
    Render(vca, inputs);
    const float before = vca.currentGain;
    EXPECT_FLOAT_EQ(before, 1.0f); // the first block starts at the target

    gain = Source::Control(0.0f, 0.0f);
    Render(vca, inputs);
    EXPECT_NEAR(vca.currentGain, before * std::pow(0.99f, 32.0f), 1e-5f);
}

// Vcas processed with the batch mark and finished together leave the buses and their own state
// exactly as the same Vcas processed one by one, at each rate: any count (partly used groups,
// more than one batch), voices of one part adding into the same bus in order, two voices to a
// part with two parts to a pair of frames (either part on the lower half), left and right
// channels in bus frames or apart, buses that overlap other Vcas' (where the order of the adds
// would turn round if the samples went in sample by sample), fading lanes, moving gains, levels
// and pans, and samples that are not numbers. The buses hold other sound already, so adds in
// another order show in the sums.
TEST(VcaTogether, FinishedTogetherTheBusesAndStatesAreThoseOfProcessAlone)
{
    enum class Buses
    {
        OwnPart,     // each Vca its own part's side of a pair of frames
        SharedParts, // three voices to a part
        Apart,       // left and right channels in arrays of their own
        Shifted,     // each Vca's buses one frame on from the previous one's: they overlap
        Staggered,   // each Vca's buses one float on: one's right channel another's left
        TwoToAPart,      // two voices to a part, two parts to a pair of frames, the first on the lower half
        TwoToAPartUpper, // the same with the first part on the upper half
        TwoToAFrame,     // two voices to a part, parts 0 and 1 only: four lanes to each half of a pair
    };
    struct Case
    {
        int count;
        Buses buses;
        float rate;
    };
    const Case cases[] = {{1, Buses::OwnPart, 44100.0f},      {3, Buses::OwnPart, 96000.0f},
                          {4, Buses::SharedParts, 48000.0f},  {5, Buses::OwnPart, 44100.0f},
                          {8, Buses::SharedParts, 44100.0f},  {8, Buses::Apart, 48000.0f},
                          {11, Buses::OwnPart, 96000.0f},     {16, Buses::SharedParts, 48000.0f},
                          {6, Buses::Apart, 44100.0f},        {5, Buses::Shifted, 48000.0f},
                          {8, Buses::Staggered, 96000.0f},    {12, Buses::Shifted, 44100.0f},
                          {10, Buses::SharedParts, 96000.0f}, {8, Buses::TwoToAPart, 44100.0f},
                          {16, Buses::TwoToAPartUpper, 48000.0f}, {13, Buses::TwoToAPart, 96000.0f},
                          {8, Buses::TwoToAPartUpper, 96000.0f},  {16, Buses::TwoToAFrame, 44100.0f},
                          {12, Buses::TwoToAPartUpper, 44100.0f}};
    constexpr int kMax = 16;
    constexpr int kFloats = 4 * kSignalBlockSamples;
    // Four lanes to a register, and eight where the processor has them.
    for (const bool four : {true, false})
    for (const Case& c : cases)
    {
        const FourLaneScope width(four);
        SCOPED_TRACE(::testing::Message() << c.count << " Vcas, buses " << static_cast<int>(c.buses) << ", " << c.rate
                                          << " Hz" << (four ? ", four lanes" : ", widest lanes"));
        ModuleHarness harness;
        harness.globals->SetSampleRate(c.rate);
        VcaRecord records[2][kMax];
        VcaInstance* vcas[2][kMax];
        Source audio[kMax];
        Source gain[kMax];
        Source gainModulation[kMax];
        Source panModulation[kMax];
        std::vector<Inputs> inputs(kMax, Inputs{kVcaInputCount});
        std::uint32_t seed = 77u + static_cast<std::uint32_t>(c.count);
        auto next = [&] {
            seed = seed * 1664525u + 1013904223u;
            return seed >> 8;
        };
        auto uniform = [&](float lo, float hi) {
            return lo + (hi - lo) * static_cast<float>(next() % 10001u) / 10000.0f;
        };
        for (int n = 0; n < c.count; ++n)
        {
            for (int set = 0; set < 2; ++set)
            {
                VcaRecord& r = records[set][n];
                vcas[set][n] = &harness.Make<VcaInstance>(ModuleKind::Vca, r);
                CallSetter(ModuleKind::Vca, static_cast<std::int32_t>(8000 + 700 * n), 8, &r);
                CallSetter(ModuleKind::Vca, static_cast<std::int32_t>(6000 + 500 * n), 9, &r);
                CallSetter(ModuleKind::Vca, static_cast<std::int32_t>(1000 * n), 7, &r);
                CallSetter(ModuleKind::Vca, 1, 224, &r);
                harness.Init(&vcas[set][n]->common, ModuleKind::Vca, &r);
            }
            inputs[static_cast<std::size_t>(n)]
                .Add(0, &audio[n].buffer, n % 3 == 0 ? 0.7f : 1.0f)
                .Add(1, &gain[n].buffer)
                .Add(2, &gainModulation[n].buffer)
                .Add(3, &panModulation[n].buffer);
        }
        // Per set: eight pairs of frames of four floats, and left and right arrays for the Vcas
        // whose channels lie apart.
        std::vector<float> frames[2];
        std::vector<float> apart[2];
        for (int set = 0; set < 2; ++set)
        {
            frames[set].assign(8 * kFloats, 0.0f);
            apart[set].assign(2 * kMax * kFloats, 0.0f);
        }
        std::vector<float> before[2];
        float peak = 0.0f;
        for (int block = 0; block < 48; ++block)
        {
            for (int n = 0; n < c.count; ++n)
            {
                float samples[kSignalBlockSamples];
                for (float& x : samples)
                    x = uniform(-1.0f, 1.0f);
                if (block % 13 == 5 && n % 4 == 1)
                    samples[next() % kSignalBlockSamples] = std::nanf("");
                audio[n] = Source::Block(samples);
                gain[n] = Source::Control(block % 9 == 8 ? 0.0f : uniform(0.0f, 1.0f), 0.0f);
                gainModulation[n] = Source::Control(uniform(0.3f, 0.7f));
                panModulation[n] = Source::Control(uniform(0.2f, 0.8f));
                if (block % 16 == 3)
                {
                    const auto stored = static_cast<std::int32_t>(next() % 16257u);
                    const int parameter = 8 + static_cast<int>(next() % 2u);
                    for (int set = 0; set < 2; ++set)
                        CallSetter(ModuleKind::Vca, stored, parameter, &records[set][n]);
                }
            }
            for (std::vector<float>* buses : {&frames[0], &apart[0]})
                for (float& x : *buses)
                    x = uniform(-1.0f, 1.0f);
            frames[1] = frames[0];
            apart[1] = apart[0];
            before[0] = frames[0];
            before[1] = apart[0];
            for (int set = 0; set < 2; ++set)
            {
                for (int n = 0; n < c.count; ++n)
                {
                    VcaInstance& v = *vcas[set][n];
                    int part = c.buses == Buses::SharedParts ? n / 3 : n;
                    if (c.buses == Buses::TwoToAPart || c.buses == Buses::TwoToAPartUpper)
                        part = n / 2;
                    else if (c.buses == Buses::TwoToAFrame)
                        part = (n / 2) % 2;
                    if (c.buses == Buses::TwoToAPartUpper)
                        part ^= 1;
                    if (c.buses == Buses::Apart)
                    {
                        float* left = apart[set].data() + 2 * n * kFloats;
                        VcaModule::SetDestination(&v.common, left, left + kFloats + 1);
                    }
                    else
                    {
                        float* frame = frames[set].data() + (part / 2) * kFloats + 2 * (part % 2);
                        if (c.buses == Buses::Shifted)
                            frame = frames[set].data() + 4 * n;
                        else if (c.buses == Buses::Staggered)
                            frame = frames[set].data() + n;
                        VcaModule::SetDestination(&v.common, frame, frame + 1);
                    }
                    // The engine cuts a voice now and then: that block fades out.
                    v.common.state &= ~ModuleStateBits::kControlByteMask;
                    if ((block + n) % 7 == 0)
                        v.common.state |= kVcaFadeOut;
                    if (set == 1)
                        v.common.flags |= kModuleBatchedFlag;
                    const Inputs& in = inputs[static_cast<std::size_t>(n)];
                    ProcessModule(&v.common, in.Records(), in.Sources(), in.Counts());
                }
            }
            ModuleInstance* batched[kMax];
            for (int n = 0; n < c.count; ++n)
                batched[n] = &vcas[1][n]->common;
            VcaModule::FinishTogether(batched, c.count);
            for (int n = 0; n < c.count; ++n)
                vcas[1][n]->common.flags &= ~kModuleBatchedFlag;

            ASSERT_EQ(std::memcmp(frames[0].data(), frames[1].data(), frames[0].size() * sizeof(float)), 0)
                << "block " << block;
            ASSERT_EQ(std::memcmp(apart[0].data(), apart[1].data(), apart[0].size() * sizeof(float)), 0)
                << "block " << block;
            for (std::size_t k = 0; k < frames[1].size(); ++k)
                if (!std::isnan(frames[1][k]))
                    peak = std::max(peak, std::fabs(frames[1][k] - before[0][k]));
            for (std::size_t k = 0; k < apart[1].size(); ++k)
                if (!std::isnan(apart[1][k]))
                    peak = std::max(peak, std::fabs(apart[1][k] - before[1][k]));
            for (int n = 0; n < c.count; ++n)
            {
                ASSERT_EQ(std::bit_cast<std::uint32_t>(vcas[0][n]->currentGain),
                          std::bit_cast<std::uint32_t>(vcas[1][n]->currentGain)) << "block " << block << " Vca " << n;
                ASSERT_EQ(std::bit_cast<std::uint32_t>(vcas[0][n]->lowPass),
                          std::bit_cast<std::uint32_t>(vcas[1][n]->lowPass)) << "block " << block << " Vca " << n;
                ASSERT_EQ(vcas[1][n]->common.flags & kVcaBlockPending, 0u);
            }
        }
        EXPECT_GT(peak, 0.01f) << "the Vcas sound";
    }
}

// A voice's two Vcas (left and right of one sound) on one part's bus, finished together, leave
// the buses and their state exactly as Process alone does: while their chains match (the same
// input, gain, DC-blocker state and fade) and when they part (one Vca's input, level or fade
// differs for a block or for good), pans hard apart or both centred and still, or moving, voices
// whose parts share a pair of frames (either on the lower half), two voices to a part, parts
// that come back within a few voices, voices left over, at each rate. The two Vcas read copies
// of one sound, or (as in the engine) the one sound itself, one voice's second Vca then at
// another amount. The buses hold other sound, signed zeros among it, so an add in another order
// or an extra add of a zero shows.
TEST(VcaTogether, AVoicesTwoVcasFinishedTogetherAreThoseOfProcessAlone)
{
    enum class Parts
    {
        OwnPart,      // voice v on part v: voices 2 m and 2 m + 1 share a pair of frames, the first below
        OwnPartUpper, // the same with the first above
        TwoToAPart,   // voices 2 m and 2 m + 1 on part m
        Repeating,    // voice v on part v % 4: a pair of frames comes back after two voices
        Shifted,      // as OwnPart, but each pair of frames one frame on from the previous one: they overlap
    };
    enum class Pans
    {
        Apart,  // hard left and hard right
        Centre, // both in the middle: left and right equal
        Moving, // modulated, another place every block
    };
    struct Case
    {
        int voices;
        Parts parts;
        Pans pans;
        float rate;
    };
    const Case cases[] = {
        {8, Parts::OwnPart, Pans::Apart, 44100.0f}, {8, Parts::OwnPartUpper, Pans::Apart, 48000.0f},
        {16, Parts::OwnPart, Pans::Centre, 96000.0f}, {13, Parts::OwnPartUpper, Pans::Moving, 44100.0f},
        {7, Parts::OwnPart, Pans::Moving, 48000.0f}, {3, Parts::OwnPart, Pans::Apart, 96000.0f},
        {8, Parts::TwoToAPart, Pans::Centre, 44100.0f}, {12, Parts::Repeating, Pans::Apart, 48000.0f},
        {10, Parts::Repeating, Pans::Moving, 96000.0f}, {16, Parts::OwnPartUpper, Pans::Moving, 96000.0f},
        {12, Parts::Shifted, Pans::Centre, 44100.0f}, {9, Parts::Shifted, Pans::Moving, 48000.0f},
        {16, Parts::OwnPartUpper, Pans::Centre, 48000.0f}, {5, Parts::OwnPart, Pans::Apart, 44100.0f}};
    constexpr int kMaxVoices = 16;
    constexpr int kMax = 2 * kMaxVoices;
    constexpr int kFloats = 4 * kSignalBlockSamples;
    for (const bool four : {true, false})
    for (const bool oneSound : {false, true})
    for (const Case& c : cases)
    {
        const FourLaneScope width(four);
        SCOPED_TRACE(::testing::Message() << c.voices << " voices, parts " << static_cast<int>(c.parts) << ", pans "
                                          << static_cast<int>(c.pans) << ", " << c.rate << " Hz"
                                          << (four ? ", four lanes" : ", widest lanes")
                                          << (oneSound ? ", one sound" : ", copies"));
        const int count = 2 * c.voices;
        ModuleHarness harness;
        harness.globals->SetSampleRate(c.rate);
        VcaRecord records[2][kMax];
        VcaInstance* vcas[2][kMax];
        Source audio[kMax];
        Source gain[kMaxVoices];
        Source gainModulation[kMaxVoices];
        Source panModulation[kMax];
        std::vector<Inputs> inputs(kMax, Inputs{kVcaInputCount});
        std::uint32_t seed = 1234u + static_cast<std::uint32_t>(count);
        auto next = [&] {
            seed = seed * 1664525u + 1013904223u;
            return seed >> 8;
        };
        auto uniform = [&](float lo, float hi) {
            return lo + (hi - lo) * static_cast<float>(next() % 10001u) / 10000.0f;
        };
        for (int n = 0; n < count; ++n)
        {
            const int voice = n / 2;
            for (int set = 0; set < 2; ++set)
            {
                VcaRecord& r = records[set][n];
                vcas[set][n] = &harness.Make<VcaInstance>(ModuleKind::Vca, r);
                CallSetter(ModuleKind::Vca, static_cast<std::int32_t>(9000 + 500 * voice), 8, &r);
                CallSetter(ModuleKind::Vca, static_cast<std::int32_t>(7000 + 400 * voice), 9, &r);
                const std::int32_t place = c.pans == Pans::Centre ? 8128 : (n % 2 == 0 ? 0 : 16256);
                CallSetter(ModuleKind::Vca, place, 7, &r);
                CallSetter(ModuleKind::Vca, 1, 224, &r);
                harness.Init(&vcas[set][n]->common, ModuleKind::Vca, &r);
            }
            Inputs& in = inputs[static_cast<std::size_t>(n)];
            // With an odd number of voices (and on one sound, voice 1 always), one voice's second
            // Vca takes its sound at another amount: never the first's chain.
            const bool otherAmount = n % 2 == 1 && ((c.voices % 2 == 1 && voice == 4) || (oneSound && voice == 1));
            in.Add(0, &audio[oneSound ? 2 * voice : n].buffer, voice % 3 == 0 ? 0.7f : (otherAmount ? 0.9f : 1.0f))
                .Add(1, &gain[voice].buffer)
                .Add(2, &gainModulation[voice].buffer);
            if (c.pans == Pans::Moving)
                in.Add(3, &panModulation[n].buffer);
        }
        std::vector<float> frames[2];
        for (std::vector<float>& f : frames)
            f.assign(8 * kFloats, 0.0f);
        float peak = 0.0f;
        for (int block = 0; block < 48; ++block)
        {
            for (int voice = 0; voice < c.voices; ++voice)
            {
                float samples[kSignalBlockSamples];
                for (float& x : samples)
                    x = uniform(-1.0f, 1.0f);
                if (block % 13 == 5 && voice % 4 == 1)
                    samples[next() % kSignalBlockSamples] = std::nanf("");
                audio[2 * voice] = Source::Block(samples);
                // Now and then the second Vca's sound differs in one sample.
                if (block % 5 == 2 && voice % 7 == 1)
                    samples[next() % kSignalBlockSamples] += 0.25f;
                audio[2 * voice + 1] = Source::Block(samples);
                gain[voice] = Source::Control(block % 9 == 8 ? 0.0f : uniform(0.0f, 1.0f), 0.0f);
                gainModulation[voice] = Source::Control(uniform(0.3f, 0.7f));
                for (int side = 0; side < 2; ++side)
                    panModulation[2 * voice + side] = Source::Control(uniform(0.2f, 0.8f));
                const auto stored = static_cast<std::int32_t>(next() % 16257u);
                for (int set = 0; set < 2; ++set)
                {
                    // Both Vcas' level moves, or (for good) the second's alone.
                    if (block % 16 == 3)
                        for (int side = 0; side < 2; ++side)
                            CallSetter(ModuleKind::Vca, stored, 8, &records[set][2 * voice + side]);
                    if (block == 20 && voice == 2)
                        CallSetter(ModuleKind::Vca, stored, 8, &records[set][2 * voice + 1]);
                }
            }
            for (std::size_t k = 0; k < frames[0].size(); ++k)
                frames[0][k] = k % 17 == 0 ? -0.0f : (k % 19 == 0 ? 0.0f : uniform(-1.0f, 1.0f));
            frames[1] = frames[0];
            const std::vector<float> before = frames[0];
            for (int set = 0; set < 2; ++set)
            {
                for (int n = 0; n < count; ++n)
                {
                    VcaInstance& v = *vcas[set][n];
                    const int voice = n / 2;
                    int part = voice;
                    if (c.parts == Parts::OwnPartUpper)
                        part = voice ^ 1;
                    else if (c.parts == Parts::TwoToAPart)
                        part = voice / 2;
                    else if (c.parts == Parts::Repeating)
                        part = voice % 4;
                    float* frame = frames[set].data() + (part / 2) * kFloats + 2 * (part % 2);
                    if (c.parts == Parts::Shifted)
                        frame = frames[set].data() + 4 * (part / 2) + 2 * (part % 2);
                    VcaModule::SetDestination(&v.common, frame, frame + 1);
                    // The engine cuts a voice now and then (both Vcas, or once the first alone).
                    v.common.state &= ~ModuleStateBits::kControlByteMask;
                    if ((block + voice) % 7 == 0 || ((block + voice) % 23 == 0 && n % 2 == 0))
                        v.common.state |= kVcaFadeOut;
                    if (set == 1)
                        v.common.flags |= kModuleBatchedFlag;
                    const Inputs& in = inputs[static_cast<std::size_t>(n)];
                    ProcessModule(&v.common, in.Records(), in.Sources(), in.Counts());
                }
            }
            ModuleInstance* batched[kMax];
            for (int n = 0; n < count; ++n)
                batched[n] = &vcas[1][n]->common;
            ::Morvane::Testing::AllocationWatch watch; // the batch runs on the audio thread
            VcaModule::FinishTogether(batched, count);
            ASSERT_EQ(watch.Stop(), 0) << "block " << block;
            for (int n = 0; n < count; ++n)
                vcas[1][n]->common.flags &= ~kModuleBatchedFlag;

            ASSERT_EQ(std::memcmp(frames[0].data(), frames[1].data(), frames[0].size() * sizeof(float)), 0)
                << "block " << block;
            for (std::size_t k = 0; k < frames[1].size(); ++k)
                if (!std::isnan(frames[1][k]))
                    peak = std::max(peak, std::fabs(frames[1][k] - before[k]));
            for (int n = 0; n < count; ++n)
            {
                ASSERT_EQ(std::bit_cast<std::uint32_t>(vcas[0][n]->currentGain),
                          std::bit_cast<std::uint32_t>(vcas[1][n]->currentGain)) << "block " << block << " Vca " << n;
                ASSERT_EQ(std::bit_cast<std::uint32_t>(vcas[0][n]->lowPass),
                          std::bit_cast<std::uint32_t>(vcas[1][n]->lowPass)) << "block " << block << " Vca " << n;
                ASSERT_EQ(vcas[1][n]->common.flags & kVcaBlockPending, 0u);
            }
        }
        EXPECT_GT(peak, 0.01f) << "the Vcas sound";
    }
}

// --- MiniMixer ---------------------------------------------------------------------------

class MiniMixerTest : public ::testing::Test
{
protected:
    MiniMixerTest() : mixer(harness.Make<MiniMixerInstance>(ModuleKind::MiniMixer, record))
    {
        for (int k = 0; k < kMiniMixerChannels; ++k)
            CallSetter(ModuleKind::MiniMixer, 16256, 7 + k, &record);
        harness.Init(&mixer.common, ModuleKind::MiniMixer, &record);
        out = harness.Connect(&mixer.common, 0);
        float a[kSignalBlockSamples];
        float b[kSignalBlockSamples];
        for (int i = 0; i < kSignalBlockSamples; ++i)
        {
            a[i] = static_cast<float>(i);
            b[i] = 100.0f;
        }
        first = Source::Block(a);
        second = Source::Block(b);
    }

    void Render(const Inputs& in) { ProcessModule(&mixer.common, in.Records(), in.Sources(), in.Counts()); }

    ModuleHarness harness;
    MiniMixerRecord record{};
    MiniMixerInstance& mixer;
    SignalBuffer* out = nullptr;
    Source first;
    Source second;
};

TEST_F(MiniMixerTest, SilenceWithoutInputs)
{
    std::fill(std::begin(out->data), std::end(out->data), 3.0f);
    ProcessModule(&mixer.common, nullptr, nullptr, nullptr);
    EXPECT_TRUE(std::all_of(std::begin(out->data), std::end(out->data), [](float v) { return v == 0.0f; }));

    std::fill(std::begin(out->data), std::end(out->data), 3.0f);
    Render(Inputs(kMiniMixerInputCount));
    EXPECT_TRUE(std::all_of(std::begin(out->data), std::end(out->data), [](float v) { return v == 0.0f; }));
}

TEST_F(MiniMixerTest, MixesFirstConnectionsWithAmountsLevelsAndModulation)
{
    CallSetter(ModuleKind::MiniMixer, 8128, 10, &record); // input 3 at half level
    Inputs in(kMiniMixerInputCount);
    in.Add(0, &first.buffer, 0.5f).Add(0, &second.buffer, 1.0f); // the second is ignored
    in.Add(3, &second.buffer, 1.0f);
    Render(in);
    for (int i = 0; i < kSignalBlockSamples; ++i)
        EXPECT_FLOAT_EQ(out->data[i], 0.5f * static_cast<float>(i) + 0.5f * 100.0f) << i;

    // Gain modulation: max(4 x 0.25 + 1, 0) = 2, ramped in over the block.
    Source modulation = Source::Control(0.25f);
    in.Add(5, &modulation.buffer);
    Render(in);
    Render(in);
    EXPECT_FLOAT_EQ(out->data[10], 2.0f * (0.5f * 10.0f + 50.0f));
}

TEST_F(MiniMixerTest, LevelChangesRampLinearlyOverOneBlock)
{
    Inputs in(kMiniMixerInputCount);
    in.Add(2, &second.buffer);
    Render(in);
    EXPECT_FLOAT_EQ(out->data[0], 100.0f);
    CallSetter(ModuleKind::MiniMixer, 0, 9, &record);
    Render(in);
    for (int i = 0; i < kSignalBlockSamples; ++i)
        EXPECT_FLOAT_EQ(out->data[i], 100.0f * (1.0f - static_cast<float>(i) / 32.0f)) << i;
    Render(in);
    EXPECT_EQ(out->data[0], 0.0f);
}

TEST(MiniMixer, UnconnectedOutputRendersNothing)
{
    ModuleHarness harness;
    MiniMixerRecord record{};
    auto& mixer = harness.Make<MiniMixerInstance>(ModuleKind::MiniMixer, record);
    harness.Init(&mixer.common, ModuleKind::MiniMixer, &record);
    ASSERT_EQ(mixer.output, nullptr);
    Inputs in(kMiniMixerInputCount);
    ProcessModule(&mixer.common, in.Records(), in.Sources(), in.Counts());
    EXPECT_FALSE(harness.globals->errors.IsRaised());
}

// --- Mixer20 -----------------------------------------------------------------------------

TEST(Mixer20, LoaderTakesTheStoredInstanceAndStoredSwitches)
{
    std::vector<std::int16_t> stored(85, 0);
    stored[0] = 3 << 8;
    stored[1] = (33 << 8) | 1;  // instance 1
    stored[4] = 16256;          // channel 0 volume: 0 dB on instance 1's curve
    stored[5] = 16256;          // mute on
    stored[6] = 8000;           // solo: below 1.0, off
    stored[7] = 2;              // routing
    stored[8] = 0;              // channel 1 volume: off
    stored[84] = 1;             // metering
    Mixer20Record record{};
    record.header.instance = 0; // the loader must not use the header's instance
    GetModuleLoader(ToInt(ModuleKind::Mixer20))(stored.data(), 85, &record, nullptr);
    EXPECT_FLOAT_EQ(record.mixer.channel[0].level, 1.0f);
    EXPECT_EQ(record.mixer.channel[0].mute, 1);
    EXPECT_EQ(record.mixer.channel[0].solo, 0);
    EXPECT_EQ(record.mixer.channel[0].ownBus, 2);
    EXPECT_EQ(record.mixer.channel[1].level, 0.0f);
    EXPECT_EQ(record.mixer.metering, 1);
}

TEST(Mixer20, InitClearsTheRunningState)
{
    ModuleHarness harness;
    Mixer20Record record{};
    auto& mixer = harness.Make<Mixer20Instance>(ModuleKind::Mixer20, record);
    mixer.mixer.smoothedLevel[3] = 0.7f;
    mixer.mixer.meters[5] = 0.9f;
    mixer.mixer.meterReset = 1;
    harness.Init(&mixer.common, ModuleKind::Mixer20, &record);
    EXPECT_EQ(mixer.mixer.smoothedLevel[3], 0.0f);
    EXPECT_EQ(mixer.mixer.meters[5], 0.0f);
    EXPECT_EQ(mixer.mixer.meterReset, 0);
}

// --- CVModulator -------------------------------------------------------------------------

class CVModulatorTest : public ::testing::Test
{
protected:
    CVModulatorTest() : modulator(harness.Make<CVModulatorInstance>(ModuleKind::CVModulator, record))
    {
        record.depth = 0.5f;
        record.offset = 0.75f;
        record.modulationOffset = 0.25f;
        harness.Init(&modulator.common, ModuleKind::CVModulator, &record);
        out = harness.Connect(&modulator.common, 0);
    }

    float Render(const Inputs& in)
    {
        ProcessModule(&modulator.common, in.Records(), in.Sources(), in.Counts());
        return out->data[0];
    }

    ModuleHarness harness;
    CVModulatorRecord record{};
    CVModulatorInstance& modulator;
    SignalBuffer* out = nullptr;
};

TEST_F(CVModulatorTest, ScalesAndOffsetsTheRawSignal)
{
    // The signal is its source's lane 0 as it is: no amount, no bias.
    Source signal = Source::Lanes(0.4f, 9.0f, 9.0f, 9.0f, 0.5f);
    Inputs in(kCVModulatorInputCount);
    in.Add(0, &signal.buffer, 0.5f);
    EXPECT_FLOAT_EQ(Render(in), 0.5f * 0.4f + 2.0f * 0.75f - 1.0f);
    EXPECT_FLOAT_EQ(out->offset, 0.25f);

    // Clamped to [-1, 1].
    record.depth = 10.0f;
    EXPECT_EQ(Render(in), 1.0f);
    record.depth = -10.0f;
    EXPECT_EQ(Render(in), -1.0f);
}

TEST_F(CVModulatorTest, DepthModulationAddsItsOffset)
{
    Source signal = Source::Lanes(0.4f, 0.0f, 0.0f, 0.0f);
    Source depth = Source::Control(0.6f);
    Inputs in(kCVModulatorInputCount);
    in.Add(0, &signal.buffer).Add(1, &depth.buffer);
    const float c = 0.6f;
    const float b = 2.0f * 0.25f - 1.0f;
    EXPECT_FLOAT_EQ(Render(in), (b + c) * 0.5f * 0.4f + 2.0f * 0.75f - 1.0f);
    EXPECT_FLOAT_EQ(out->offset, c * 0.5f * 0.5f);

    // Without a signal of its own the modulator reads silence, not the depth source.
    Inputs noSignal(kCVModulatorInputCount);
    noSignal.Add(1, &depth.buffer);
    EXPECT_FLOAT_EQ(Render(noSignal), 2.0f * 0.75f - 1.0f);
}

TEST_F(CVModulatorTest, WithoutConnectionsGivesDepthTimesOffset)
{
    out->offset = 0.0f;
    ProcessModule(&modulator.common, nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(out->data[0], 0.5f * 0.75f);
    EXPECT_EQ(out->offset, 0.5f);
}

// --- ProgInputs ----------------------------------------------------------------------------

TEST(ProgInputs, StartValuesAndBlockUpdate)
{
    ModuleHarness harness;
    std::uint8_t record[32] = {};
    auto& inputs = harness.Make<ProgInputsInstance>(ModuleKind::ProgInputs, record);
    SignalBuffer* outs[kProgInputCount];
    for (int i = 0; i < kProgInputCount; ++i)
        outs[i] = harness.Connect(&inputs.common, i);
    harness.voiceFirst.fill(3.0f);
    harness.voiceSecond.fill(3.0f);
    harness.Init(&inputs.common, ModuleKind::ProgInputs, record);

    for (int i = 0; i < kProgInputCount; ++i)
        EXPECT_EQ(outs[i]->data[0], -0.5f);
    EXPECT_EQ(inputs.targets[0], 0.0f);
    EXPECT_EQ(inputs.smoothed[0], 0.0f);
    EXPECT_EQ(inputs.targets[3], -0.5f);
    for (int v = 0; v < KernelGlobals::kVoiceCount; ++v)
    {
        EXPECT_EQ(harness.voiceFirst[static_cast<std::size_t>(v)], -0.5f);
        EXPECT_EQ(harness.voiceSecond[static_cast<std::size_t>(v)], -0.5f);
    }

    inputs.targets[0] = 1.0f;
    harness.voiceFirst[2] = 0.5f;
    UpdateProgInputs(&inputs.common);
    EXPECT_FLOAT_EQ(outs[0]->data[0], 0.02f);
    EXPECT_FLOAT_EQ(outs[1]->data[0], -0.5f);
    // The first per-voice table is drawn to the second.
    EXPECT_FLOAT_EQ(harness.voiceFirst[2], 0.02f * (0.5f + 0.5f) - 0.5f);
}

} // namespace AmplifierTests
} // namespace Morvane::Kelto
