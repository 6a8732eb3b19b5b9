// RingMod and BodShift: the dry path through the oversampling filter, the sidebands of the
// carrier and of a second signal, the frequency shifter's sum and difference, and the
// missing outputs and inputs.

#include "dsp/ModulationModules.h"
#include "dsp/Oversampling.h"
#include "engine/filters/VectorMath.h"
#include "engine/modules/ModuleDispatch.h"

#include "ModuleTestSupport.h"

#include "testing/AllocationWatch.h"
#include "testing/SignalAnalysis.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace Morvane::Kelto {
namespace ModulationTests {

using namespace Testing;
using namespace Morvane::Testing;
// The mono test sine, which the effect rig's stereo Sine would otherwise hide.
using Morvane::Testing::Sine;

TEST(Oversampling, UnityAtDcAndFlatThroughTheAudioBand)
{
    OversamplingFilterState up;
    OversamplingFilterState down;
    float ones[kSignalBlockSamples];
    std::fill(std::begin(ones), std::end(ones), 1.0f);
    float wide[2 * kSignalBlockSamples];
    float out[kSignalBlockSamples];
    for (int b = 0; b < 20; ++b)
    {
        Upsample2x(up, ones, kSignalBlockSamples, wide, 1.0f);
        Downsample2x(down, wide, kSignalBlockSamples, out, 1.0f);
    }
    EXPECT_NEAR(wide[63], 1.0f, 1e-6f);
    EXPECT_NEAR(out[31], 1.0f, 1e-6f);
    // The caller's gain scales the filter.
    Upsample2x(up, ones, kSignalBlockSamples, wide, 0.25f);
    EXPECT_NEAR(wide[63], 0.25f, 0.01f);
}

struct RingModRig
{
    ModuleHarness h;
    RingModRecord record{};
    RingModInstance* ring = nullptr;
    SignalBuffer* out = nullptr;
    Source signal;
    Source second;
    Inputs inputs{kRingModInputCount};

    RingModRig(float mix, float carrierX, float rate, bool twoSignals = false)
    {
        h.globals->SetSampleRate(rate);
        ring = &h.Make<RingModInstance>(ModuleKind::RingMod, record);
        std::vector<std::int16_t> stored(14, 0);
        stored[7] = Word(mix);
        stored[13] = Word(carrierX);
        GetModuleLoader(ToInt(ModuleKind::RingMod))(stored.data(), 14, &record, h.globals.get());
        out = h.Connect(&ring->common, 0);
        h.Init(&ring->common, ModuleKind::RingMod, &record);
        ConstructSignalBuffer(signal.buffer, kSignalBlock);
        ConstructSignalBuffer(second.buffer, kSignalBlock);
        inputs.Add(1, &signal.buffer, 0.3f); // the amount is not applied
        if (twoSignals)
            inputs.Add(2, &second.buffer);
    }

    std::vector<float> Run(const std::vector<float>& x, const std::vector<float>* y = nullptr)
    {
        std::vector<float> result;
        for (std::size_t at = 0; at + kSignalBlockSamples <= x.size(); at += kSignalBlockSamples)
        {
            std::memcpy(signal.buffer.data, x.data() + at, sizeof(signal.buffer.data));
            if (y != nullptr)
                std::memcpy(second.buffer.data, y->data() + at, sizeof(second.buffer.data));
            ProcessModule(&ring->common, inputs.Records(), inputs.Sources(), inputs.Counts());
            result.insert(result.end(), out->data, out->data + kSignalBlockSamples);
        }
        return result;
    }
};

std::size_t Length(float rate, double seconds)
{
    return static_cast<std::size_t>(seconds * rate) / kSignalBlockSamples * kSignalBlockSamples;
}

TEST(RingMod, MixZeroPassesTheSignal)
{
    for (const float rate : kTestRates)
    {
        RingModRig dc(0.0f, 1.0f, rate);
        const auto y = dc.Run(std::vector<float>(Length(rate, 0.05), 0.8f));
        EXPECT_NEAR(y.back(), 0.8f, 1e-5f) << rate;

        RingModRig tone(0.0f, 1.0f, rate);
        const auto x = Sine(1000.0, rate, Length(rate, 0.25));
        EXPECT_NEAR(Decibels(ToneAmplitude(tone.Run(x), 1000.0, rate, x.size() / 4) / 0.5), 0.0, 0.5) << rate;
    }
}

// A 6000 Hz carrier on a 1000 Hz sine: the sidebands at 5000 and 7000 Hz, the signal itself
// gone.
TEST(RingMod, CarrierMakesSidebandsAndRemovesTheSignal)
{
    for (const float rate : kTestRates)
    {
        RingModRig rig(1.0f, 1.0f, rate);
        EXPECT_FLOAT_EQ(rig.record.carrierHz, 6000.0f);
        const auto x = Sine(1000.0, rate, Length(rate, 0.5));
        const auto y = rig.Run(x);
        const std::size_t first = y.size() / 4;
        EXPECT_NEAR(PeakFrequency(y, rate, 4500.0, 5500.0, 5.0, first), 5000.0, 30.0) << rate;
        EXPECT_NEAR(PeakFrequency(y, rate, 6500.0, 7500.0, 5.0, first), 7000.0, 30.0) << rate;
        const double lower = ToneAmplitude(y, 5000.0, rate, first);
        const double upper = ToneAmplitude(y, 7000.0, rate, first);
        const double signal = ToneAmplitude(y, 1000.0, rate, first);
        EXPECT_LT(Decibels(signal / std::min(lower, upper)), -30.0) << rate;
    }
}

TEST(RingMod, SecondSignalTakesTheCarriersPlace)
{
    for (const float rate : kTestRates)
    {
        RingModRig rig(1.0f, 1.0f, rate, true);
        const std::size_t n = Length(rate, 0.5);
        const auto x = Sine(1000.0, rate, n);
        const auto y2 = Sine(300.0, rate, n, 1.0);
        const auto y = rig.Run(x, &y2);
        const std::size_t first = n / 4;
        EXPECT_NEAR(ToneAmplitude(y, 700.0, rate, first), 0.25, 0.01) << rate;
        EXPECT_NEAR(ToneAmplitude(y, 1300.0, rate, first), 0.25, 0.01) << rate;
        EXPECT_LT(ToneAmplitude(y, 1000.0, rate, first), 0.005) << rate;
    }
}

TEST(RingMod, MissingOutputIsAFatalErrorNamingTheInput)
{
    for (const bool connected : {false, true})
    {
        ModuleHarness h;
        RingModRecord record{};
        auto& ring = h.Make<RingModInstance>(ModuleKind::RingMod, record);
        h.Init(&ring.common, ModuleKind::RingMod, &record);
        Source signal = Source::Block(std::vector<float>(kSignalBlockSamples, 0.5f).data());
        Inputs in(kRingModInputCount);
        if (connected)
            in.Add(1, &signal.buffer);
        else
            in.Add(0, &signal.buffer);
        ProcessModule(&ring.common, in.Records(), in.Sources(), in.Counts());
        EXPECT_TRUE(h.globals->errors.IsRaised());
        EXPECT_EQ(h.globals->errors.firstCode.load(), 28);
        EXPECT_EQ(h.globals->errors.secondCode.load(), connected ? 15 : 14);
    }
}

TEST(RingMod, WithoutItsSignalItRendersSilence)
{
    RingModRig rig(1.0f, 0.5f, 44100.0f);
    std::fill(std::begin(rig.out->data), std::end(rig.out->data), 0.3f);
    const std::int32_t counts[kRingModInputCount] = {};
    ProcessModule(&rig.ring->common, nullptr, nullptr, counts);
    ProcessModule(&rig.ring->common, nullptr, nullptr, nullptr);
    EXPECT_EQ(PeakMagnitude(std::vector<float>(std::begin(rig.out->data), std::end(rig.out->data))), 0.0f);
    EXPECT_FALSE(rig.h.globals->errors.IsRaised());
}

// --- BodShift --------------------------------------------------------------------------------

struct BodShiftRig
{
    ModuleHarness h;
    BodShiftRecord record{};
    BodShiftInstance* shifter = nullptr;
    SignalBuffer* outs[3] = {};
    Source signal;
    Source modulation = Source::Control(0.0f, 0.0f);
    Source scale = Source::Control(0.0f, 0.0f);
    Inputs inputs{kBodShiftInputCount};

    BodShiftRig(int range, float shift, float rate, bool modulated = false, float amount = 1.0f)
    {
        h.globals->SetSampleRate(rate);
        shifter = &h.Make<BodShiftInstance>(ModuleKind::BodShift, record);
        std::vector<std::int16_t> stored(12, 0);
        stored[9] = static_cast<std::int16_t>(range);
        stored[10] = Word(shift);
        GetModuleLoader(ToInt(ModuleKind::BodShift))(stored.data(), 12, &record, h.globals.get());
        for (int i = 0; i < 3; ++i)
            outs[i] = h.Connect(&shifter->common, i);
        h.Init(&shifter->common, ModuleKind::BodShift, &record);
        ConstructSignalBuffer(signal.buffer, kSignalBlock);
        inputs.Add(0, &signal.buffer, amount);
        if (modulated)
            inputs.Add(1, &modulation.buffer).Add(2, &scale.buffer, 1.0f);
    }

    // Outputs 0 and 1.
    std::pair<std::vector<float>, std::vector<float>> Run(const std::vector<float>& x)
    {
        std::pair<std::vector<float>, std::vector<float>> result;
        for (std::size_t at = 0; at + kSignalBlockSamples <= x.size(); at += kSignalBlockSamples)
        {
            std::memcpy(signal.buffer.data, x.data() + at, sizeof(signal.buffer.data));
            ProcessModule(&shifter->common, inputs.Records(), inputs.Sources(), inputs.Counts());
            result.first.insert(result.first.end(), outs[0]->data, outs[0]->data + kSignalBlockSamples);
            result.second.insert(result.second.end(), outs[1]->data, outs[1]->data + kSignalBlockSamples);
        }
        return result;
    }
};

// With no shift the oscillator stays at sine 0.5, cosine 0: outputs 0 and 1 are both half
// of the all-pass chain's output, which keeps the tone's level.
TEST(BodShift, NoShiftLeavesHalfTheSignalOnSumAndDifference)
{
    for (const float rate : kTestRates)
        for (const int range : {1, 2, 3, 4})
        {
            BodShiftRig rig(range, 0.5f, rate);
            EXPECT_EQ(rig.record.baseShiftHz, 0.0f);
            const auto x = Sine(1000.0, rate, Length(rate, 0.2));
            const auto [sum, difference] = rig.Run(x);
            EXPECT_EQ(sum, difference);
            EXPECT_NEAR(ToneAmplitude(sum, 1000.0, rate, sum.size() / 4), 0.25, 0.002) << range << " " << rate;
        }
}

// Range 3 with the shift at 0.6 is +100 Hz: a 1 kHz sine leaves as 1100 Hz on one output and
// 900 Hz on the other, each with the other sideband 20 dB down.
TEST(BodShift, ShiftsByOneHundredHertzUpAndDown)
{
    for (const float rate : kTestRates)
    {
        BodShiftRig rig(3, 0.6f, rate);
        EXPECT_NEAR(rig.record.baseShiftHz, 100.0f, 0.05f);
        const auto x = Sine(1000.0, rate, Length(rate, 0.5));
        const auto [sum, difference] = rig.Run(x);
        const std::size_t first = sum.size() / 4;
        const double sumUp = ToneAmplitude(sum, 1100.0, rate, first);
        const double sumDown = ToneAmplitude(sum, 900.0, rate, first);
        const double differenceUp = ToneAmplitude(difference, 1100.0, rate, first);
        const double differenceDown = ToneAmplitude(difference, 900.0, rate, first);
        // One output carries each sideband.
        const bool sumIsUp = sumUp > sumDown;
        EXPECT_NE(sumIsUp, differenceUp > differenceDown) << rate;
        EXPECT_LT(Decibels(std::min(sumUp, sumDown) / std::max(sumUp, sumDown)), -20.0) << rate;
        EXPECT_LT(Decibels(std::min(differenceUp, differenceDown) / std::max(differenceUp, differenceDown)), -20.0)
            << rate;
        EXPECT_NEAR(PeakFrequency(sum, rate, 800.0, 1200.0, 5.0, first), sumIsUp ? 1100.0 : 900.0, 2.0) << rate;
    }
}

// A shift moved between blocks, by its modulation, its parameter or the sample rate, moves the
// sidebands from the next block on: +100 Hz at first, then the case's shift on a 1 kHz sine.
TEST(BodShift, ShiftFollowsChangesBetweenBlocks)
{
    struct Case
    {
        const char* what;
        float rate;
        float rateAfter;
        float modulationAfter;
        float shiftAfter; // the parameter
        double hzAfter;
    };
    const Case cases[] = {{"modulation", 44100.0f, 44100.0f, 0.1f, 0.6f, 150.0},
                          {"parameter", 48000.0f, 48000.0f, 0.0f, 0.7f, 200.0},
                          {"rate", 44100.0f, 96000.0f, 0.0f, 0.6f, 100.0},
                          {"rate and modulation", 96000.0f, 48000.0f, -0.05f, 0.6f, 75.0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        BodShiftRig rig(3, 0.6f, c.rate, true);
        rig.Run(Sine(1000.0, c.rate, Length(c.rate, 0.1)));
        rig.modulation = Source::Control(c.modulationAfter, 0.0f);
        BodShiftModule::SetParameter(Word(c.shiftAfter), 10, nullptr, nullptr, nullptr, nullptr, &rig.record,
                                     rig.h.globals.get());
        rig.h.globals->SetSampleRate(c.rateAfter);
        const auto [sum, difference] = rig.Run(Sine(1000.0, c.rateAfter, Length(c.rateAfter, 0.5)));
        const std::size_t first = sum.size() / 4;
        const double sumPeak = PeakFrequency(sum, c.rateAfter, 800.0, 1300.0, 5.0, first);
        const double differencePeak = PeakFrequency(difference, c.rateAfter, 800.0, 1300.0, 5.0, first);
        EXPECT_NEAR(std::max(sumPeak, differencePeak), 1000.0 + c.hzAfter, 2.0);
        EXPECT_NEAR(std::min(sumPeak, differencePeak), 1000.0 - c.hzAfter, 2.0);
    }
}

TEST(BodShift, RangesAboveFourNeverShift)
{
    for (const int range : {5, 100, -1})
        for (const bool modulated : {false, true})
        {
            BodShiftRig rig(range, 1.0f, 44100.0f, modulated);
            rig.modulation = Source::Control(0.7f, 0.0f);
            rig.scale = Source::Control(0.0f, 0.0f);
            EXPECT_EQ(rig.record.baseShiftHz, 0.0f);
            const auto x = Sine(1000.0, 44100.0, Length(44100.0f, 0.2));
            const auto [sum, difference] = rig.Run(x);
            EXPECT_EQ(sum, difference) << range;
        }
}

TEST(BodShift, WithoutCountsItsOutputsAreZero)
{
    BodShiftRig rig(3, 0.6f, 44100.0f);
    for (SignalBuffer* out : rig.outs)
        std::fill(std::begin(out->data), std::end(out->data), 0.4f);
    ProcessModule(&rig.shifter->common, nullptr, nullptr, nullptr);
    for (SignalBuffer* out : rig.outs)
        for (const float v : out->data)
            EXPECT_EQ(v, 0.0f);
}

// The input of instance k at sample n of block b: a burst, then silence strewn with negative
// zeros and denormal numbers so the chains decay through them; every fifth instance is fed
// infinities and not-a-numbers (quiet and signalling) of both signs near the end.
// The same floats to the bit, any two NaNs counting as the same: which operand's NaN an
// operation passes on (and so its sign) is the compiler's choice of operand order.
bool SameFloats(const float* a, const float* b, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0 && !(std::isnan(a[i]) && std::isnan(b[i])))
            return false;
    return true;
}

float ShifterTestSignal(int b, int n, int k, float rate)
{
    if (k % 5 == 4 && b >= 34 && n % 8 < 4)
    {
        constexpr float kInfinity = std::numeric_limits<float>::infinity();
        constexpr float kQuiet = std::numeric_limits<float>::quiet_NaN();
        constexpr float kSignalling = std::numeric_limits<float>::signaling_NaN();
        const float specials[4] = {kQuiet, kInfinity, -kSignalling, -kInfinity};
        return specials[(n / 8 + k) % 4];
    }
    if (b < 20)
    {
        const double t = (b * kSignalBlockSamples + n) / static_cast<double>(rate);
        return static_cast<float>(0.8 * std::sin(6283.2 * (0.3 + 0.17 * k) * t) + 0.1 * std::sin(91.0 * t * (k + 1)));
    }
    if (n % 7 == 0)
        return -0.0f;
    if (n % 11 == 0)
        return (n % 2 == 0 ? 1.0f : -1.0f) * 1e-39f * static_cast<float>(k + 1);
    return 0.0f;
}

// Shifters of several voices rendered together, in lanes of four or eight, leave every output
// and every running value as each one's Process alone does, to the bit: batches of 1 to 17
// (lanes filled, left over, a single instance) at every rate and both widths; shifts of every
// range, modulated or not, moved block by block; signals scaled by their connection; the
// batch's outputs connected in each way (all three, only the mixed one, one or two, none, lane
// by lane different, an output written over its own input, two outputs on one block); an
// instance without connections among them; the signals of ShifterTestSignal. Nothing is
// allocated.
TEST(BodShift, TogetherEqualsOneByOneToTheBit)
{
    using Morvane::Testing::AllocationWatch;
    struct Lane
    {
        int range;
        float shift;
        bool modulated;
        float amount;
    };
    const Lane kinds[] = {{0, 0.4f, false, 1.0f}, {1, 0.9f, true, 0.5f}, {2, 0.2f, false, 1.0f}, {3, 0.6f, true, 1.0f},
                          {4, 0.55f, false, 0.7f}, {0, 0.8f, true, 1.0f}, {3, 0.35f, false, 1.0f}};
    // Instance k's outputs by k % 7: bit o set when output o has a block. Over the input: the
    // instance's first output block is its own input's; shared: the mixed output on the sum's
    // block.
    struct Wiring
    {
        const char* what;
        int outputs[7];
        bool overInput;
        bool shared;
    };
    const Wiring wirings[] = {{"all three", {7, 7, 7, 7, 7, 7, 7}, false, false},
                              {"mixed only", {4, 4, 4, 4, 4, 4, 4}, false, false},
                              {"sum only", {1, 1, 1, 1, 1, 1, 1}, false, false},
                              {"difference only", {2, 2, 2, 2, 2, 2, 2}, false, false},
                              {"sum and difference", {3, 3, 3, 3, 3, 3, 3}, false, false},
                              {"none", {0, 0, 0, 0, 0, 0, 0}, false, false},
                              {"lane by lane", {7, 6, 3, 7, 5, 4, 1}, false, false},
                              {"over the input", {7, 4, 2, 6, 1, 5, 3}, true, false},
                              {"two outputs on one block", {7, 5, 7, 5, 7, 5, 7}, false, true}};
    for (const Wiring& wiring : wirings)
        for (const bool four : {false, true})
            for (const float rate : kTestRates)
                for (int count = 1; count <= 17; ++count)
                {
                    SCOPED_TRACE(testing::Message() << wiring.what << ", " << (four ? "four" : "widest") << " lanes, "
                                                    << rate << " Hz, " << count << " instances");
                    const FourLaneScope width(four);
                    std::vector<std::unique_ptr<BodShiftRig>> together;
                    std::vector<std::unique_ptr<BodShiftRig>> alone;
                    for (int k = 0; k < count; ++k)
                        for (auto* rigs : {&together, &alone})
                        {
                            const Lane& lane = kinds[k % 7];
                            auto rig = std::make_unique<BodShiftRig>(lane.range, lane.shift, rate, lane.modulated,
                                                                     lane.amount);
                            rig->scale = Source::Control(0.0f, 0.0f);
                            const int outputs = wiring.outputs[k % 7];
                            for (int o = 0; o < 3; ++o)
                                if ((outputs & (1 << o)) == 0)
                                    rig->shifter->outputs[o] = nullptr;
                            for (int o = 0; o < 3 && wiring.overInput; ++o)
                                if (rig->shifter->outputs[o] != nullptr)
                                {
                                    rig->shifter->outputs[o] = &rig->signal.buffer;
                                    break;
                                }
                            if (wiring.shared && rig->shifter->outputs[0] != nullptr)
                                rig->shifter->outputs[2] = rig->shifter->outputs[0];
                            rigs->push_back(std::move(rig));
                        }
                    // The instance in the middle has no connections.
                    const int unconnected = count > 2 ? count / 2 : -1;
                    float peak = 0.0f;
                    for (int b = 0; b < 40; ++b)
                    {
                        std::vector<ModuleCall> calls;
                        for (int k = 0; k < count; ++k)
                        {
                            for (auto* rigs : {&together, &alone})
                            {
                                BodShiftRig& rig = *(*rigs)[static_cast<std::size_t>(k)];
                                for (int n = 0; n < kSignalBlockSamples; ++n)
                                    rig.signal.buffer.data[n] = ShifterTestSignal(b, n, k, rate);
                                rig.modulation = Source::Control(0.1f * static_cast<float>((k + b) % 5) - 0.2f, 0.0f);
                            }
                            BodShiftRig& a = *alone[static_cast<std::size_t>(k)];
                            BodShiftRig& t = *together[static_cast<std::size_t>(k)];
                            if (k == unconnected)
                            {
                                ProcessModule(&a.shifter->common, nullptr, nullptr, nullptr);
                                calls.push_back({&t.shifter->common, nullptr, nullptr, nullptr, 0});
                                continue;
                            }
                            ProcessModule(&a.shifter->common, a.inputs.Records(), a.inputs.Sources(), a.inputs.Counts());
                            calls.push_back(
                                {&t.shifter->common, t.inputs.Records(), t.inputs.Sources(), t.inputs.Counts(), 0});
                        }
                        {
                            AllocationWatch watch; // the rendering thread's path
                            BodShiftModule::ProcessTogether(calls.data(), count);
                            ASSERT_EQ(watch.Stop(), 0);
                        }
                        for (int k = 0; k < count; ++k)
                        {
                            const BodShiftInstance& a = *alone[static_cast<std::size_t>(k)]->shifter;
                            const BodShiftInstance& t = *together[static_cast<std::size_t>(k)]->shifter;
                            EXPECT_EQ(calls[static_cast<std::size_t>(k)].error, 0);
                            for (int o = 0; o < 3; ++o)
                            {
                                ASSERT_EQ(a.outputs[o] == nullptr, t.outputs[o] == nullptr);
                                if (a.outputs[o] == nullptr)
                                    continue;
                                if (b < 20)
                                    for (const float v : a.outputs[o]->data)
                                        peak = std::max(peak, std::fabs(v));
                                ASSERT_TRUE(SameFloats(a.outputs[o]->data, t.outputs[o]->data, std::size(a.outputs[o]->data)))
                                    << "block " << b << " instance " << k << " output " << o;
                            }
                            ASSERT_TRUE(SameFloats(&a.sine, &t.sine, 2 + 4 * kAllPassSections))
                                << "block " << b << " instance " << k;
                        }
                    }
                    if (wiring.outputs[0] != 0)
                    {
                        EXPECT_GT(peak, 0.1f) << "the burst came through";
                    }
                }
}

} // namespace ModulationTests
} // namespace Morvane::Kelto
