// The voice Filter: responses of the four-stage filter and the ladder at their cutoff,
// cutoff modulation, the dual-band sections of mode 7, self-oscillation without input,
// drift by voice, the forced mode of type 3 and the missing output.

#include "dsp/FilterModule.h"
#include "engine/filters/VectorMath.h"

#include "ModuleTestSupport.h"

#include "testing/SignalAnalysis.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace Morvane::Kelto {
namespace {

using namespace Testing;
using namespace Morvane::Testing;

struct FilterSetup
{
    int type = 0;
    int mode = 1;
    float cutoff = 0.7f; // 1278 Hz on the curve of types 0 and 1
    float resonance = 0.0f;
    float offset = 0.5f;
    int variant = 0;
};

std::vector<std::int16_t> StoredFilter(const FilterSetup& s)
{
    std::vector<std::int16_t> w(18, 0);
    w[0] = 2 << 8;
    w[3] = -1;
    w[5] = static_cast<std::int16_t>(s.type);
    w[7] = Word(s.cutoff);
    w[8] = Word(s.resonance);
    w[9] = 8128; // trim 1.0
    w[10] = Word(s.offset);
    w[11] = static_cast<std::int16_t>(s.mode);
    w[12] = static_cast<std::int16_t>(s.variant);
    return w;
}

struct FilterRig
{
    ModuleHarness h;
    FilterRecord record{};
    FilterInstance* filter = nullptr;
    SignalBuffer* out = nullptr;
    Source input;
    Source cutoffModulation = Source::Control(0.0f, 0.0f);
    Inputs inputs{kFilterInputCount};

    explicit FilterRig(const FilterSetup& s, float rate = 44100.0f, int voice = 0, bool connectAudio = true)
    {
        h.globals->SetSampleRate(rate);
        filter = &h.Make<FilterInstance>(ModuleKind::Filter, record);
        const auto stored = StoredFilter(s);
        GetModuleLoader(ToInt(ModuleKind::Filter))(stored.data(), static_cast<int>(stored.size()), &record,
                                                   h.globals.get());
        out = h.Connect(&filter->common, 0);
        ConstructSignalBuffer(input.buffer, kSignalBlock);
        if (connectAudio)
            inputs.Add(0, &input.buffer);
        inputs.Add(1, &cutoffModulation.buffer);
        h.Init(&filter->common, ModuleKind::Filter, &record, voice);
    }

    float Rate() const { return static_cast<float>(h.globals->sampleRate); }

    std::vector<float> Run(const std::vector<float>& signal)
    {
        std::vector<float> result;
        result.reserve(signal.size());
        for (std::size_t at = 0; at + kSignalBlockSamples <= signal.size(); at += kSignalBlockSamples)
        {
            std::memcpy(input.buffer.data, signal.data() + at, sizeof(input.buffer.data));
            ProcessModule(&filter->common, inputs.Records(), inputs.Sources(), inputs.Counts());
            result.insert(result.end(), out->data, out->data + kSignalBlockSamples);
        }
        return result;
    }

    // Output over input amplitude for a small sine at hz, once settled.
    double Gain(double hz)
    {
        const std::size_t n = static_cast<std::size_t>(0.25 * Rate()) / kSignalBlockSamples * kSignalBlockSamples;
        const auto y = Run(Sine(hz, Rate(), n, 0.02));
        return ToneAmplitude(y, hz, Rate(), n / 2) / 0.02;
    }
};

// The frequency, searched between low and high, where the response has fallen `drop` dB
// under the reference gain (the response falls with frequency there).
double FrequencyOfDrop(const FilterSetup& s, float rate, float modulation, double reference, double drop, double low,
                       double high)
{
    for (int i = 0; i < 14; ++i)
    {
        const double mid = std::sqrt(low * high);
        FilterRig rig(s, rate);
        rig.cutoffModulation = Source::Control(modulation, 0.0f);
        if (Decibels(rig.Gain(mid) / reference) > -drop)
            low = mid;
        else
            high = mid;
    }
    return std::sqrt(low * high);
}

// Four stages of about -3 dB each at the cutoff: 12 dB under the pass band, for the
// low-pass (pass band an octave and a half under) and its high-pass mirror.
TEST(Filter, ToneAtTheCutoffLiesTwelveDecibelsUnderThePassBand)
{
    for (const int type : {0, 1})
        for (const int mode : {1, 5})
            for (const float rate : kTestRates)
            {
                SCOPED_TRACE("type " + std::to_string(type) + " mode " + std::to_string(mode) + " at " +
                             std::to_string(rate));
                const double cutoff = 1278.0;
                const double passHz = mode == 1 ? cutoff / 16.0 : std::min(cutoff * 8.0, 0.25 * rate);
                FilterRig pass({type, mode}, rate);
                FilterRig atCutoff({type, mode}, rate);
                const double drop = Decibels(atCutoff.Gain(cutoff) / pass.Gain(passHz));
                EXPECT_NEAR(drop, -12.0, 3.0);
            }
}

TEST(Filter, CutoffInputOfASixteenthMovesTheCutoffAnOctave)
{
    for (const int type : {0, 1})
        for (const float rate : kTestRates)
        {
            const FilterSetup s{type, 1};
            FilterRig pass(s, rate);
            const double reference = pass.Gain(1278.0 / 16.0);
            const double plain = FrequencyOfDrop(s, rate, 0.0f, reference, 12.0, 300.0, 5000.0);
            const double moved = FrequencyOfDrop(s, rate, 1.0f / 16.0f, reference, 12.0, 300.0, 10000.0);
            EXPECT_NEAR(moved / plain, 2.0, 0.1) << "type " << type << " at " << rate;
        }
}

// Mode 7's two second-order sections, as their coefficients make them (tanh standing in
// for the tangent, and the -K^2 of the first section's feedback and of the second's
// numerator): |H1(f) H2(f)| with the first section at c2.
double DualBandModelGain(double c, double c2, double q, double hz, double rate)
{
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * hz / rate);
    const std::complex<double> z2 = z1 * z1;
    const double k1 = std::tanh(std::numbers::pi * c2 / rate);
    const double l1 = k1 / q;
    const std::complex<double> h1 = ((1.0 + l1 + k1 * k1) + 2.0 * (k1 * k1 - 1.0) * z1 + (1.0 - l1 + k1 * k1) * z2) /
                                    ((1.0 + 80.0 * l1 + k1 * k1) + 2.0 * (k1 * k1 - 1.0) * z1 +
                                     (1.0 - 80.0 * l1 - k1 * k1) * z2);
    const double k2 = std::tanh(std::numbers::pi * c / rate);
    const double l2 = k2 / q;
    const std::complex<double> h2 =
        ((1.0 + k2 / 2.0 + k2 * k2) + 2.0 * (k2 * k2 - 1.0) * z1 + (1.0 - k2 / 2.0 - k2 * k2) * z2) /
        ((1.0 + l2 + k2 * k2) + 2.0 * (k2 * k2 - 1.0) * z1 + (1.0 - l2 + k2 * k2) * z2);
    return std::abs(h1 * h2);
}

// With the offset centred both sections sit at the cutoff; off centre the first moves to
// c x (1 + 0.6 (0.5 - offset)).
TEST(Filter, DualBandSectionsMeetWhenTheOffsetIsCentred)
{
    const double q = 25.0 * 0.001 + 1.2; // resonance 0 rests at the floor 0.001
    for (const float rate : kTestRates)
        for (const float offset : {0.5f, 0.0f, 1.0f})
            for (const double hz : {300.0, 900.0, 1278.0, 1661.0, 2500.0, 6000.0})
            {
                FilterRig rig({0, 7, 0.7f, 0.0f, offset}, rate);
                const double c2 = 1278.0 * (1.0 + 0.6 * (0.5 - offset));
                const double expected = DualBandModelGain(1278.0, c2, q, hz, rate);
                EXPECT_NEAR(Decibels(rig.Gain(hz)), Decibels(expected), 0.3)
                    << "offset " << offset << " at " << hz << " Hz, rate " << rate;
            }
    // Type 7 has no curve for mode 7: both sections sit at 20 Hz whatever the offset.
    FilterRig centred({7, 7, 0.7f, 0.0f, 0.5f});
    FilterRig apart({7, 7, 0.7f, 0.0f, 0.0f});
    EXPECT_NEAR(centred.Gain(1000.0), apart.Gain(1000.0), 1e-6);
}

TEST(Filter, UnconnectedAudioRingsAtHighResonanceAndStaysBounded)
{
    for (const int type : {0, 1, 2, 3, 7})
        for (const float rate : kTestRates)
        {
            FilterRig rig({type, type == 7 ? 0 : 1, 0.6f, 1.0f}, rate, 0, false);
            const auto y = rig.Run(std::vector<float>(static_cast<std::size_t>(rate), 0.0f));
            EXPECT_TRUE(AllFinite(y));
            EXPECT_GT(Rms(y, y.size() / 2), 1e-4) << "type " << type << " at " << rate;
            EXPECT_LT(PeakMagnitude(y), 10.0f) << "type " << type << " at " << rate;
        }
}

TEST(Filter, EveryTypeAndModeStaysFiniteOnALoudInput)
{
    for (const int type : {0, 1, 2, 3, 5, 7})
        for (int mode = 0; mode < kFilterModeCount; ++mode)
            for (const float rate : kTestRates)
            {
                FilterRig rig({type, mode, 0.9f, 1.0f, 0.2f, 1}, rate);
                std::vector<float> noise(static_cast<std::size_t>(0.1 * rate) / kSignalBlockSamples * kSignalBlockSamples);
                std::uint32_t seed = 1;
                for (float& v : noise)
                {
                    seed = seed * 196314165u + 907633515u;
                    v = static_cast<float>(static_cast<std::int32_t>(seed)) * 4.656613e-10f * 4.0f;
                }
                const auto y = rig.Run(noise);
                EXPECT_TRUE(AllFinite(y)) << type << " " << mode << " " << rate;
                EXPECT_LT(PeakMagnitude(y), 100.0f) << type << " " << mode << " " << rate;
            }
}

// Mode 7's sections under a cutoff that jumps every 16 blocks (a sample-and-hold on the
// cutoff input) at full and half resonance stay bounded at every rate and with the types that
// keep the mode; and a block with a NaN at the input leaves them playing again after it.
TEST(Filter, DualBandSectionsStayBoundedUnderASteppedCutoffAndComeBackFromANaN)
{
    for (const int type : {0, 1, 2})
        for (const float resonance : {0.5f, 1.0f})
            for (const float rate : kTestRates)
            {
                SCOPED_TRACE(testing::Message() << "type " << type << " resonance " << resonance << " at " << rate);
                FilterRig rig({type, kFilterDualBandMode, 0.5f, resonance}, rate);
                std::uint32_t seed = 9;
                const auto unit = [&seed] {
                    seed = seed * 196314165u + 907633515u;
                    return static_cast<float>(static_cast<std::int32_t>(seed)) * 4.656613e-10f;
                };
                std::vector<float> noise(kSignalBlockSamples);
                float peak = 0.0f;
                for (int block = 0; block < 3000; ++block)
                {
                    if (block % 16 == 0)
                        std::fill(std::begin(rig.cutoffModulation.buffer.data),
                                  std::end(rig.cutoffModulation.buffer.data), 0.25f * unit());
                    for (float& v : noise)
                        v = unit();
                    const auto y = rig.Run(noise);
                    ASSERT_TRUE(AllFinite(y)) << "block " << block;
                    peak = std::max(peak, PeakMagnitude(y));
                }
                EXPECT_LT(peak, 1e5f);

                FilterRig poisoned({type, kFilterDualBandMode, 0.5f, resonance}, rate);
                std::vector<float> tone = Sine(440.0, rate, 64 * kSignalBlockSamples, 0.5);
                tone[100] = std::numeric_limits<float>::quiet_NaN();
                const auto y = poisoned.Run(tone);
                const std::vector<float> after(y.end() - 32 * kSignalBlockSamples, y.end());
                EXPECT_TRUE(AllFinite(after));
                EXPECT_GT(PeakMagnitude(after), 0.01f);
            }
}

TEST(Filter, TypeThreeWritesModeOneIntoItsRecordOnTheFirstBlock)
{
    FilterRig rig({3, 4});
    EXPECT_EQ(rig.record.mode, 4);
    rig.Run(std::vector<float>(kSignalBlockSamples, 0.0f));
    EXPECT_EQ(rig.record.mode, 1);
    EXPECT_EQ(rig.record.word17, 1);

    FilterRig zero({0, 4});
    zero.Run(std::vector<float>(kSignalBlockSamples, 0.0f));
    EXPECT_EQ(zero.record.mode, 4);
    EXPECT_EQ(zero.record.word17, 0);
}

// Type 0 has no random drift: with the part's drift at 0 two voices agree exactly; with
// drift they differ by their voice numbers.
TEST(Filter, VoicesDriftApartByTheirNumbersWithThePartsDrift)
{
    const auto signal = Sine(3000.0, 44100.0, 8192, 0.3);
    for (const float drift : {0.0f, 1.0f})
    {
        FilterRig first({0, 1});
        FilterRig second({0, 1}, 44100.0f, 2);
        first.h.programHeader.drift = drift;
        second.h.programHeader.drift = drift;
        const auto a = first.Run(signal);
        const auto b = second.Run(signal);
        double difference = 0.0;
        for (std::size_t i = 0; i < a.size(); ++i)
            difference = std::max(difference, static_cast<double>(std::fabs(a[i] - b[i])));
        if (drift == 0.0f)
            EXPECT_EQ(difference, 0.0);
        else
            EXPECT_GT(difference, 1e-4);
    }
}

TEST(Filter, WithoutAnOutputRecordItMarksTheErrorAndRendersNothing)
{
    ModuleHarness h;
    FilterRecord record{};
    auto& filter = h.Make<FilterInstance>(ModuleKind::Filter, record);
    h.Init(&filter.common, ModuleKind::Filter, &record);
    const FilterInstance before = filter;
    ProcessModule(&filter.common, nullptr, nullptr, nullptr);
    EXPECT_EQ(h.globals->moduleError, -1);
    EXPECT_EQ(std::memcmp(&before, &filter, sizeof(before)), 0);
}

// The ladder's shortened form against the stages one after another: every tap table, slow
// to fast coefficients, weak to self-oscillating feedback, quiet to overdriven input, ramps
// inside and jumps between blocks, an input-less block (excitation only). Each block starts
// both forms from the same state, as after a block of the module, so that the test holds
// the arithmetic of a block; a second run carries each form's own state on for a second of
// a resonant but stable setting. The stages agree within a millionth; an output, a sum of
// stages weighted up to 16 times, within a millionth of that sum's scale (level x the
// taps' magnitudes), which is where one rounding of a stage lands.
TEST(Filter, TheLadderStaysWithinAMillionthOfItsStageByStageForm)
{
    struct Case
    {
        int taps;
        float coefficient; // u
        float feedback;    // limit x resonance
        float amplitude;
    };
    const Case cases[] = {
        {1, 0.02f, 0.5f, 0.3f}, {1, 0.4f, 3.0f, 1.0f}, {3, 0.78f, 9.0f, 4.0f}, {5, 0.1f, 6.0f, 0.05f},
        {0, 0.6f, 1.0f, 2.0f},  {4, 0.005f, 9.5f, 8.0f}, {2, 0.3f, 4.0f, 0.5f}, {6, 0.9f, 2.0f, 1.0f},
    };
    constexpr float kTapTables[7][5] = {{0, 0, 1, 0, 0}, {0, 0, 0, 0, 1}, {0, 2, -3, 0, 0}, {0, 0, 4, -8, 4},
                                        {1, -2, 1, 0, 0}, {1, -4, 6, -4, 1}, {1, -1, 0, 0, 0}};
    std::uint32_t noise = 777;
    const auto next = [&noise] {
        noise = noise * 1664525u + 1013904223u;
        return static_cast<float>(noise >> 8) / 8388608.0f - 1.0f;
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "taps " << c.taps << " u " << c.coefficient << " feedback " << c.feedback);
        FilterLadderState state{};
        float worst = 0.0f;
        float scale = 0.0f;
        for (float tap : kTapTables[c.taps])
            scale += 0.6f * std::fabs(tap);
        for (int b = 0; b < 200; ++b)
        {
            float in[kSignalBlockSamples];
            for (float& x : in)
                x = c.amplitude * next();
            const float u = c.coefficient * (b % 50 == 49 ? 0.5f : 1.0f);
            FilterLadderBlock block{};
            block.input = in;
            block.taps = kTapTables[c.taps];
            block.gain = 1.7f;
            block.drive = 1.2f;
            block.excitation = b % 20 == 7 ? 0.01f : 0.0f;
            block.feedbackDrive = 1.05f;
            block.level = 0.6f;
            block.coefficient = u;
            block.coefficientStep = (c.coefficient - u) / 32.0f + 1e-5f;
            block.limit = 2.0f;
            block.limitStep = -1e-4f;
            block.resonance = c.feedback / 2.0f;
            block.resonanceStep = 1e-4f;
            if (b % 20 == 7)
                std::fill(std::begin(in), std::end(in), 0.0f);
            float fast[kSignalBlockSamples];
            float reference[kSignalBlockSamples];
            FilterLadderState referenceState = state;
            block.output = reference;
            RunFilterLadderReference(referenceState, block);
            block.output = fast;
            RunFilterLadder(state, block);
            for (int i = 0; i < kSignalBlockSamples; ++i)
                worst = std::max(worst, std::fabs(fast[i] - reference[i]));
            for (int k = 0; k < 4; ++k)
                ASSERT_NEAR(state.stage[k], referenceState.stage[k], 1e-6f);
            ASSERT_NEAR(state.fourth[1], referenceState.fourth[1], 1e-6f);
            state = referenceState;
        }
        EXPECT_LT(worst, 1e-6f * scale);
    }

    // Each form on its own state for a second: a resonant low-pass on a loud chord.
    FilterLadderState fastState{};
    FilterLadderState referenceState{};
    float worst = 0.0f;
    for (int b = 0; b < 1400; ++b)
    {
        float in[kSignalBlockSamples];
        for (int i = 0; i < kSignalBlockSamples; ++i)
        {
            const float t = static_cast<float>(b * kSignalBlockSamples + i) / 44100.0f;
            in[i] = 0.8f * std::sin(6.2831853f * 110.0f * t) + 0.5f * std::sin(6.2831853f * 277.0f * t);
        }
        FilterLadderBlock block{};
        block.input = in;
        block.taps = kTapTables[1];
        block.gain = 1.7f;
        block.drive = 1.0f;
        block.feedbackDrive = 1.0f;
        block.level = 0.5f;
        block.coefficient = 0.08f;
        block.limit = 3.6f;
        block.resonance = 0.7f;
        float fast[kSignalBlockSamples];
        float reference[kSignalBlockSamples];
        block.output = reference;
        RunFilterLadderReference(referenceState, block);
        block.output = fast;
        RunFilterLadder(fastState, block);
        for (int i = 0; i < kSignalBlockSamples; ++i)
            worst = std::max(worst, std::fabs(fast[i] - reference[i]));
    }
    EXPECT_LT(worst, 1e-6f);
}

// The cutoff modulation's ratio is worked out again only when its input moves: a modulation
// that holds for a few blocks and then steps plays to the bit what the same filter plays when
// it forgets the ratio before every block, on every circuit.
TEST(Filter, KeptCutoffRatioFollowsAModulationThatMoves)
{
    const FilterSetup setups[] = {{1, 1, 0.5f, 0.6f}, {0, 1, 0.5f, 0.6f}, {7, 7, 0.6f, 0.4f}, {2, 5, 0.4f, 0.3f}};
    for (const float rate : kTestRates)
        for (const FilterSetup& setup : setups)
        {
            SCOPED_TRACE(testing::Message() << rate << " Hz, type " << setup.type << ", mode " << setup.mode);
            FilterRig kept(setup, rate);
            FilterRig forgetting(setup, rate);
            forgetting.filter->random = kept.filter->random; // the drift's seed comes from the clock
            constexpr float kSteps[] = {0.0f, 0.02f, -0.03f, 0.02f, 0.05f, 0.0f};
            for (int b = 0; b < 90; ++b)
            {
                const float value = kSteps[(b / 15) % 6];
                for (FilterRig* rig : {&kept, &forgetting})
                {
                    std::fill(std::begin(rig->cutoffModulation.buffer.data), std::end(rig->cutoffModulation.buffer.data),
                              value);
                    for (int i = 0; i < kSignalBlockSamples; ++i)
                        rig->input.buffer.data[i] = 0.5f * std::sin(0.07f * static_cast<float>(b * kSignalBlockSamples + i));
                }
                ProcessModule(&kept.filter->common, kept.inputs.Records(), kept.inputs.Sources(), kept.inputs.Counts());
                forgetting.filter->cutoffRatio = {};
                ProcessModule(&forgetting.filter->common, forgetting.inputs.Records(), forgetting.inputs.Sources(),
                              forgetting.inputs.Counts());
                for (int n = 0; n < kSignalBlockSamples; ++n)
                    ASSERT_EQ(kept.out->data[n], forgetting.out->data[n]) << "block " << b << " sample " << n;
            }
        }
}

// Voices' filters rendered together give each filter's own block to the bit: ladders of
// every type in groups of eight, a rest of four or more and the few left over, the
// four-stage and dual-band circuits between them, an unconnected one ringing, and one
// without its output record, whose error is its call's alone. After a while one group of
// eight plays softly while the other is driven hard, then the other way round, so that at the
// same sample their saturators read different rows of the table.
// The runs of 24, 17, 12 and 6 filters below hold 18, 12, 9 and 4 ladders: two groups of eight
// and two left, one and a four, one and one left, a four (in four-lane registers).
TEST(Filter, FiltersRenderedTogetherMatchEachRenderedAlone)
{
    const FilterSetup setups[] = {
        {1, 1, 0.7f, 0.3f},   {2, 0, 0.5f, 0.8f},  {0, 1, 0.6f, 0.5f},  {3, 1, 0.4f, 1.0f},   {7, 0, 0.8f, 0.2f},
        {1, 4, 0.9f, 0.9f},   {7, 7, 0.6f, 0.4f},  {2, 5, 0.3f, 0.1f, 0.5f, 1}, {1, 1, 0.2f, 1.0f},
        {7, 1, 0.55f, 0.7f},  {1, 1, 0.5f, 0.5f},  {3, 1, 0.9f, 0.6f},  {0, 1, 0.35f, 0.9f},  {2, 0, 0.8f, 0.4f},
        {1, 4, 0.45f, 0.2f},  {3, 1, 0.65f, 0.8f}, {0, 1, 0.75f, 0.1f}, {1, 1, 0.85f, 0.95f}, {2, 0, 0.25f, 0.6f},
        {3, 1, 0.5f, 0.3f},   {0, 1, 0.95f, 0.7f}, {1, 1, 0.15f, 0.4f}, {2, 0, 0.6f, 0.9f},   {1, 4, 0.7f, 0.5f},
    };
    constexpr int kAll = static_cast<int>(std::size(setups));
    const int unconnected = 8;
    const int withoutOutput = 5;
    // Calls 0 to 10 hold the first group of eight ladders (5 has no output, 2 and 6 are no ladders).
    const int firstGroupEnd = 11;
    // Four lanes to a register, and eight where the processor has them (sixteen ladders and two
    // left, eight and a four, eight and one, a four), with the saturator of one-register
    // permutes and, where the processor has two-register permutes, the one that reads them.
    struct Width
    {
        const char* name;
        bool four;
        bool oneTable;
    };
    const Width widths[] = {
        {"four lanes", true, true}, {"eight lanes", false, true}, {"eight lanes, two-register permutes", false, false}};
    struct Restore
    {
        ~Restore() { LimitPermutesToOneTable(false); }
    } restore;
    for (const float rate : kTestRates)
    for (const Width& form : widths)
    for (const int count : {kAll, 17, 12, 6})
    {
        const FourLaneScope width(form.four);
        LimitPermutesToOneTable(form.oneTable);
        SCOPED_TRACE(testing::Message() << count << " filters at " << rate << " Hz, " << form.name);
        std::vector<std::unique_ptr<FilterRig>> alone;
        std::vector<std::unique_ptr<FilterRig>> together;
        for (int n = 0; n < count; ++n)
        {
            alone.push_back(std::make_unique<FilterRig>(setups[n], rate, n, n != unconnected));
            together.push_back(std::make_unique<FilterRig>(setups[n], rate, n, n != unconnected));
        }
        for (int n = 0; n < count; ++n)
        {
            together[n]->filter->random = alone[n]->filter->random; // the drift's seed comes from the clock
            // Parts' character and drift, which move the ladders' drives, level and tuning.
            for (FilterRig* rig : {alone[n].get(), together[n].get()})
            {
                rig->h.programHeader.character = 0.15f * static_cast<float>(n % 4);
                rig->h.programHeader.drift = 0.5f * static_cast<float>(n % 3);
            }
        }
        // Two drifting filters' phases apart from the rest, as for voices started later: the
        // batch shares a drift sine only between equal phases.
        for (const int n : {1, 5})
            together[n]->filter->driftPhase = alone[n]->filter->driftPhase = 0.25f * static_cast<float>(n);
        alone[withoutOutput]->filter->output = nullptr;
        together[withoutOutput]->filter->output = nullptr;

        for (int b = 0; b < 90; ++b)
        {
            ModuleCall calls[kAll];
            for (int n = 0; n < count; ++n)
            {
                float scale = 1.0f;
                if (b >= 60)
                    scale = (n < firstGroupEnd) == (b < 75) ? 0.03f : 4.0f;
                for (int i = 0; i < kSignalBlockSamples; ++i)
                {
                    const float t = static_cast<float>(b * kSignalBlockSamples + i);
                    const float x =
                        scale * (0.9f * std::sin(0.05f * t * static_cast<float>(n + 1)) + 0.2f * std::sin(1.3f * t));
                    alone[n]->input.buffer.data[i] = x;
                    together[n]->input.buffer.data[i] = x;
                }
                FilterRig& a = *alone[n];
                ProcessModule(&a.filter->common, a.inputs.Records(), a.inputs.Sources(), a.inputs.Counts());
                EXPECT_EQ(a.h.globals->moduleError, n == withoutOutput ? -1 : 0);
                a.h.globals->moduleError = 0;
                FilterRig& t = *together[n];
                calls[n] = {&t.filter->common, t.inputs.Records(), t.inputs.Sources(), t.inputs.Counts(), 7};
            }
            FilterModule::ProcessTogether(calls, count);
            for (int n = 0; n < count; ++n)
            {
                EXPECT_EQ(calls[n].error, n == withoutOutput ? -1 : 0) << n;
                EXPECT_EQ(together[n]->h.globals->moduleError, 0) << "the shared error is left as it was";
                if (n == withoutOutput)
                    continue;
                for (int i = 0; i < kSignalBlockSamples; ++i)
                    ASSERT_EQ(together[n]->out->data[i], alone[n]->out->data[i]) << "filter " << n << " block " << b;
                // The running state, from the stages to the first-block mark (the rigs' pointers differ).
                const std::size_t from = offsetof(FilterInstance, stage);
                ASSERT_EQ(std::memcmp(reinterpret_cast<const char*>(together[n]->filter) + from,
                                      reinterpret_cast<const char*>(alone[n]->filter) + from,
                                      sizeof(FilterInstance) - from),
                          0)
                    << "state of filter " << n;
            }
        }
    }
}

} // namespace
} // namespace Morvane::Kelto
