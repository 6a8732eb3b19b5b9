// The Oscillator: pitch on both rate paths, the exact sine, the pulse's duty, pitch input,
// clamps, the master tuning, sync, silent codes, old layouts and the model-2 intervals.

#include "dsp/OscillatorModule.h"
#include "dsp/MinBlepTable.h"
#include "dsp/ValueCurves.h"

#include "ModuleTestSupport.h"

#include "engine/filters/VectorMath.h"

#include "testing/SignalAnalysis.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

namespace Morvane::Kelto {
namespace {

using namespace Testing;
using namespace Morvane::Testing;

constexpr double kMiddleC = 440.0 * 0.5946;

struct OscillatorSetup
{
    int model = 0;
    int waveform = kWaveSaw;
    int octave = 0;
    std::int16_t pulseWidth = 8000;
    int version = 3;
};

// A stored record as the model keeps it: tuning centred, no LFO, no extra generators.
std::vector<std::int16_t> StoredOscillator(const OscillatorSetup& s)
{
    std::vector<std::int16_t> w(23, 0);
    w[0] = static_cast<std::int16_t>(s.version << 8);
    w[3] = -1;
    w[5] = static_cast<std::int16_t>(s.model);
    w[7] = static_cast<std::int16_t>(s.octave);
    w[8] = s.pulseWidth;
    w[9] = 8128;
    w[10] = 8128;
    w[12] = static_cast<std::int16_t>(s.waveform);
    w[13] = w[14] = w[15] = kWaveNone;
    w[16] = 1;
    w[21] = w[22] = 8128;
    return w;
}

struct OscillatorRig
{
    ModuleHarness h;
    OscillatorRecord record{};
    OscillatorInstance* osc = nullptr;
    SignalBuffer* audio = nullptr;
    SignalBuffer* pulses = nullptr;

    explicit OscillatorRig(const OscillatorSetup& s, float rate = 44100.0f, bool syncOutput = false)
    {
        h.globals->SetSampleRate(rate);
        osc = &h.Make<OscillatorInstance>(ModuleKind::Oscillator, record);
        const auto stored = StoredOscillator(s);
        GetModuleLoader(ToInt(ModuleKind::Oscillator))(stored.data(), static_cast<int>(stored.size()), &record,
                                                       h.globals.get());
        audio = h.Connect(&osc->common, 0);
        if (syncOutput)
            pulses = h.Connect(&osc->common, 1);
        h.Init(&osc->common, ModuleKind::Oscillator, &record);
    }

    void Block(const Inputs* in = nullptr)
    {
        if (in == nullptr)
            ProcessModule(&osc->common, nullptr, nullptr, nullptr);
        else
            ProcessModule(&osc->common, in->Records(), in->Sources(), in->Counts());
    }

    std::vector<float> Render(int blocks, const Inputs* in = nullptr)
    {
        std::vector<float> out;
        out.reserve(static_cast<std::size_t>(blocks) * kSignalBlockSamples);
        for (int b = 0; b < blocks; ++b)
        {
            Block(in);
            out.insert(out.end(), audio->data, audio->data + kSignalBlockSamples);
        }
        return out;
    }

    float Rate() const { return static_cast<float>(h.globals->sampleRate); }
    int BlocksFor(double seconds) const { return static_cast<int>(seconds * Rate() / kSignalBlockSamples); }
};

TEST(Oscillator, BandLimitedStepHasItsShape)
{
    const float* t = GetMinBlepTable();
    EXPECT_EQ(t[0], 0.0f);
    EXPECT_NEAR(t[64], 0.067f, 0.01f);
    EXPECT_NEAR(t[128], 0.555f, 0.03f);
    int peakAt = 0;
    for (int i = 0; i < kMinBlepSize; ++i)
        if (t[i] > t[peakAt])
            peakAt = i;
    EXPECT_NEAR(t[peakAt], 1.17f, 0.03f);
    EXPECT_NEAR(peakAt, 200, 16);
    EXPECT_EQ(t[kMinBlepSize - 1], 1.0f);
    // The last entry a correction reads has settled.
    EXPECT_NEAR(t[1345], 1.0f, 0.002f);
}

// Middle C on every waveform and both rate paths: model 0 runs at audio rate, model 1 at
// control rate with its drift and tone filter.
TEST(Oscillator, PlaysMiddleCOnEveryWaveformAndPath)
{
    for (const float rate : kTestRates)
        for (const int model : {0, 1})
            for (const int waveform : {kWaveSaw, kWavePulse, kWaveSine})
            {
                SCOPED_TRACE("rate " + std::to_string(rate) + " model " + std::to_string(model) + " waveform " +
                             std::to_string(waveform));
                OscillatorRig rig({model, waveform}, rate);
                const auto out = rig.Render(rig.BlocksFor(0.6));
                EXPECT_NEAR(PeakFrequency(out, rate, 200.0, 330.0, 2.0, 1024), kMiddleC, 0.5);
                EXPECT_GT(Rms(out, 1024), 0.1);
            }
}

TEST(Oscillator, AudioRateSineIsTheExactSine)
{
    for (const float rate : kTestRates)
    {
        OscillatorRig rig({0, kWaveSine}, rate);
        const auto out = rig.Render(4096 / kSignalBlockSamples);
        const double f = 440.0f * (0.5946f * 1.0f);
        double worst = 0.0;
        for (std::size_t n = 0; n < out.size(); ++n)
        {
            const double expected = 0.5 * std::sin(2.0 * std::numbers::pi * f * static_cast<double>(n) / rate);
            worst = std::max(worst, std::abs(out[n] - expected));
        }
        EXPECT_LT(worst, 1e-3) << rate;
    }
}

// Model 0's saw sample for sample against the differentiated parabola written out with
// floor: a steady pitch, a pitch swept per sample (whose phase steps differ each sample) and a
// pitch summed from two control inputs that move every few blocks (one frequency a block, not
// smoothed on this path). The ring delays the output by one block; model 0 scales by
// 1.333333.
TEST(Oscillator, AudioRateSawIsTheDifferentiatedParabolaExactly)
{
    enum class Pitch
    {
        Steady,
        Swept,
        Controls,
    };
    for (const float rate : kTestRates)
        for (const Pitch pitch : {Pitch::Steady, Pitch::Swept, Pitch::Controls})
        {
            SCOPED_TRACE(testing::Message() << rate << " Hz, pitch " << static_cast<int>(pitch));
            OscillatorRig rig({0, kWaveSaw}, rate);
            float sweep[kSignalBlockSamples] = {};
            Source blockSource = Source::Block(sweep);
            blockSource.buffer.offset = 0.0f;
            Source first = Source::Control(0.0f, 0.0f);
            Source second = Source::Control(0.0f, 0.0f);
            Inputs swept(kOscillatorInputCount);
            swept.Add(0, &blockSource.buffer);
            Inputs controls(kOscillatorInputCount);
            controls.Add(0, &first.buffer);
            controls.Add(0, &second.buffer);
            const float period = rig.h.globals->samplePeriod;
            const float base = OscillatorModule::MasterTuning(rig.h.globals.get()) * rig.record.frequencyRatio * 1.0f;
            const float amount = static_cast<float>(static_cast<std::int16_t>(16256.0f)) * kConnectionAmountScale;
            float phase = 0.01187f;
            float parabola = 0.953f;
            std::vector<float> expected(kSignalBlockSamples, 0.0f);
            std::vector<float> out;
            for (int b = 0; b < 24; ++b)
            {
                for (int n = 0; n < kSignalBlockSamples; ++n)
                    sweep[n] = 0.05f * std::sin(0.01f * static_cast<float>(b * kSignalBlockSamples + n));
                std::memcpy(blockSource.buffer.data, sweep, sizeof(sweep));
                const float firstValue = 0.01f * static_cast<float>(b / 5);
                const float secondValue = -0.003f * static_cast<float>(b % 3);
                std::fill(std::begin(first.buffer.data), std::end(first.buffer.data), firstValue);
                std::fill(std::begin(second.buffer.data), std::end(second.buffer.data), secondValue);
                if (pitch == Pitch::Swept)
                    rig.Block(&swept);
                else if (pitch == Pitch::Controls)
                    rig.Block(&controls);
                else
                    rig.Block();
                const float f0 = std::clamp(
                    SemitonesToRatio(48.0f * (0.0f + firstValue * amount + secondValue * amount)) * base + 0.0f, 0.5f,
                    18000.0f);
                float f[kSignalBlockSamples];
                for (int n = 0; n < kSignalBlockSamples; ++n)
                    f[n] = pitch == Pitch::Swept
                               ? std::clamp(SemitonesToRatio(48.0f * (0.0f + sweep[n] * amount)) * base + 0.0f, 0.5f,
                                            18000.0f)
                               : (pitch == Pitch::Controls ? f0 : rig.osc->targetFrequency);
                out.insert(out.end(), rig.audio->data, rig.audio->data + kSignalBlockSamples);
                for (int n = 0; n < kSignalBlockSamples; ++n)
                {
                    const float h = f[n] * 0.5f * period;
                    float a = phase + h;
                    a -= std::floor(a);
                    float x = a + h;
                    x -= std::floor(x);
                    const float u = 2.0f * x - 1.0f;
                    const float pb = u * u;
                    const float sample = rate / ((1.0f - h) * f[n]) * (pb - parabola) * 0.09375f;
                    phase = x;
                    parabola = pb;
                    if (b < 23)
                        expected.push_back(sample * 1.0f * 1.333333f);
                }
            }
            ASSERT_EQ(out.size(), expected.size());
            int mismatches = 0;
            for (std::size_t n = 0; n < out.size(); ++n)
                mismatches += out[n] != expected[n];
            EXPECT_EQ(mismatches, 0);
        }
}

// Saws processed with the batch mark and finished together (sixteen phase chains side by
// side, more in further runs) play what each plays alone, to the bit: at every rate, both
// lane widths, batches whose pitches all hold for the block (from a control input that steps
// now and then, or from none), batches with pitch blocks among them, start phases that put a
// sum exactly on the wrap, or the phase at its top, and rings whose block run wraps.
TEST(Oscillator, SawsFinishedTogetherPlayAsAlone)
{
    struct Batch
    {
        int count;
        int sweptEvery; // every n-th oscillator takes a pitch block; 0 none
    };
    constexpr Batch kBatches[] = {{1, 0}, {3, 0}, {8, 0}, {9, 0}, {16, 0}, {17, 0}, {5, 2}, {16, 5}, {12, 1}};
    constexpr int kBlocks = 24;
    for (const float rate : kTestRates)
        for (const bool four : {true, false})
            for (const Batch& batch : kBatches)
            {
                SCOPED_TRACE(testing::Message() << rate << " Hz, " << batch.count << " saws, swept every "
                                                << batch.sweptEvery << (four ? ", four lanes" : ", widest lanes"));
                const FourLaneScope width(four);
                ModuleHarness h;
                h.globals->SetSampleRate(rate);
                const auto stored = StoredOscillator({0, kWaveSaw});
                std::vector<OscillatorRecord> records(static_cast<std::size_t>(batch.count));
                // [0] together, [1] alone.
                std::vector<OscillatorInstance*> saws[2];
                std::vector<SignalBuffer*> audio[2];
                for (int i = 0; i < batch.count; ++i)
                {
                    OscillatorRecord& record = records[static_cast<std::size_t>(i)];
                    OscillatorInstance* pair[2];
                    for (OscillatorInstance*& o : pair)
                        o = &h.Make<OscillatorInstance>(ModuleKind::Oscillator, record);
                    GetModuleLoader(ToInt(ModuleKind::Oscillator))(stored.data(), static_cast<int>(stored.size()),
                                                                   &record, h.globals.get());
                    record.frequencyRatio *= 1.0f + 0.61f * static_cast<float>(i);
                    for (int k = 0; k < 2; ++k)
                    {
                        audio[k].push_back(h.Connect(&pair[k]->common, 0));
                        h.Init(&pair[k]->common, ModuleKind::Oscillator, &record, i);
                        saws[k].push_back(pair[k]);
                    }
                }
                float sweep[kSignalBlockSamples] = {};
                Source swept = Source::Block(sweep);
                swept.buffer.offset = 0.0f;
                Source control = Source::Control(0.0f, 0.0f);
                Inputs sweptIn(kOscillatorInputCount);
                sweptIn.Add(0, &swept.buffer);
                Inputs controlIn(kOscillatorInputCount);
                controlIn.Add(0, &control.buffer);
                const auto process = [&](OscillatorInstance* o, int i) {
                    if (batch.sweptEvery != 0 && (i + 1) % batch.sweptEvery == 0)
                        ProcessModule(&o->common, sweptIn.Records(), sweptIn.Sources(), sweptIn.Counts());
                    else if (i % 3 == 1)
                        ProcessModule(&o->common, nullptr, nullptr, nullptr);
                    else
                        ProcessModule(&o->common, controlIn.Records(), controlIn.Sources(), controlIn.Counts());
                };
                std::vector<ModuleInstance*> together;
                for (OscillatorInstance* o : saws[0])
                    together.push_back(&o->common);
                float peak = 0.0f;
                for (int b = 0; b < kBlocks; ++b)
                {
                    if (b == 1)
                    {
                        // Both alike after a block alone. Start phases: on the grid, at the top,
                        // and a half step below the wrap where the pitch holds; some rings'
                        // runs moved off their usual start, so a block's run wraps.
                        for (int i = 0; i < batch.count; ++i)
                        {
                            if (i % 5 == 4)
                                for (int k = 0; k < 2; ++k)
                                {
                                    OscillatorInstance& o = *saws[k][static_cast<std::size_t>(i)];
                                    o.readIndex = (o.readIndex + 13) & (kOscillatorRingSize - 1);
                                    o.writeIndex = (o.writeIndex + 13) & (kOscillatorRingSize - 1);
                                    o.dcIndex = (o.dcIndex + 13) & (kOscillatorRingSize - 1);
                                }
                            float phase = i % 4 == 2 ? 1.0f : 0.125f * static_cast<float>(i % 9);
                            if (i % 4 == 3)
                            {
                                const float half =
                                    saws[1][static_cast<std::size_t>(i)]->targetFrequency * 0.5f * h.globals->samplePeriod;
                                phase = 1.0f - half;
                                while (phase + half < 1.0f)
                                    phase = std::nextafter(phase, 2.0f);
                                while (phase + half > 1.0f)
                                    phase = std::nextafter(phase, 0.0f);
                                ASSERT_EQ(phase + half, 1.0f);
                            }
                            for (int k = 0; k < 2; ++k)
                                saws[k][static_cast<std::size_t>(i)]->dpwPhaseA = phase;
                        }
                    }
                    for (int n = 0; n < kSignalBlockSamples; ++n)
                        swept.buffer.data[n] = 0.04f * std::sin(0.013f * static_cast<float>(b * kSignalBlockSamples + n));
                    std::fill(std::begin(control.buffer.data), std::end(control.buffer.data),
                              0.02f * static_cast<float>(b / 7) - 0.01f);
                    for (int i = 0; i < batch.count; ++i)
                    {
                        if (b > 0)
                            together[static_cast<std::size_t>(i)]->flags |= kModuleBatchedFlag;
                        process(saws[0][static_cast<std::size_t>(i)], i);
                        process(saws[1][static_cast<std::size_t>(i)], i);
                    }
                    OscillatorModule::FinishTogether(together.data(), batch.count);
                    for (int i = 0; i < batch.count; ++i)
                    {
                        together[static_cast<std::size_t>(i)]->flags &= ~kModuleBatchedFlag;
                        const float* a = audio[0][static_cast<std::size_t>(i)]->data;
                        const float* e = audio[1][static_cast<std::size_t>(i)]->data;
                        for (int n = 0; n < kSignalBlockSamples; ++n)
                        {
                            ASSERT_EQ(a[n], e[n]) << "block " << b << " saw " << i << " sample " << n;
                            peak = std::max(peak, std::fabs(a[n]));
                        }
                    }
                }
                EXPECT_GT(peak, 0.1f) << "the saws sound";
            }
}

// Model 5 has no drift, no tone filter and unity gain: the step pulse stands alone, its width
// from the parameter and moved by the width input.
TEST(Oscillator, PulseIsHighForOneMinusItsWidth)
{
    struct Case
    {
        std::int16_t stored; // pulse width parameter
        double width;        // the model's table at it
        float widthInput;    // on the width input alone; 0 leaves it unconnected
    };
    for (const Case c : {Case{5419, 0.34, 0.0f}, Case{10837, 0.66, 0.0f}, Case{13547, 0.82, 0.0f},
                         Case{5419, 0.34, 0.1f}, Case{13547, 0.82, -0.1f}})
        for (const float rate : kTestRates)
        {
            OscillatorSetup s{5, kWavePulse, -1};
            s.pulseWidth = c.stored;
            OscillatorRig rig(s, rate);
            Source width = Source::Control(c.widthInput, 0.0f);
            Inputs in(kOscillatorInputCount);
            in.Add(2, &width.buffer);
            const auto out = rig.Render(rig.BlocksFor(1.0), c.widthInput != 0.0f ? &in : nullptr);
            std::size_t high = 0;
            for (std::size_t n = 2048; n < out.size(); ++n)
                high += out[n] > 0.0f;
            const double fraction = static_cast<double>(high) / static_cast<double>(out.size() - 2048);
            const double expected = 1.0 - c.width + c.widthInput;
            EXPECT_NEAR(fraction, expected, 0.01) << "width " << c.width << " input " << c.widthInput << " at " << rate;
        }
}

// 0.25 on the pitch input is +12 semitones, from a control source (control rate) and from
// a block source (audio rate) alike.
TEST(Oscillator, QuarterOnThePitchInputDoublesTheFrequency)
{
    for (const float rate : kTestRates)
        for (const bool block : {false, true})
        {
            OscillatorRig rig({1, kWaveSaw}, rate);
            Source control = Source::Control(0.25f, 0.0f);
            float quarter[kSignalBlockSamples];
            std::fill(std::begin(quarter), std::end(quarter), 0.25f);
            Source blockSource = Source::Block(quarter);
            blockSource.buffer.offset = 0.0f;
            Inputs in(kOscillatorInputCount);
            in.Add(0, block ? &blockSource.buffer : &control.buffer);
            const auto out = rig.Render(rig.BlocksFor(0.6), &in);
            EXPECT_NEAR(PeakFrequency(out, rate, 400.0, 650.0, 2.0, 1024), 2.0 * kMiddleC, 1.0)
                << (block ? "block" : "control") << " source at " << rate;
        }
}

// The pitch ratio is worked out again only when the pitch input moves: a control pitch that
// holds for a few blocks and then steps (up, down, back to an earlier value) plays to the bit
// what the same oscillator plays when it forgets the ratio before every block, on both rate
// paths and the generators they reach.
TEST(Oscillator, KeptPitchRatioFollowsAPitchInputThatMoves)
{
    const OscillatorSetup setups[] = {{0, kWaveSaw}, {1, kWaveSaw}, {0, kWavePulse}, {1, kWaveSine}, {3, kWaveTriangle}};
    for (const float rate : kTestRates)
        for (const OscillatorSetup& setup : setups)
        {
            SCOPED_TRACE(testing::Message() << rate << " Hz, model " << setup.model << ", waveform " << setup.waveform);
            OscillatorRig kept(setup, rate);
            OscillatorRig forgetting(setup, rate);
            // The start phase comes from the clock.
            forgetting.osc->sawPhase = kept.osc->sawPhase;
            forgetting.osc->syncPhase = kept.osc->syncPhase;
            Source pitch = Source::Control(0.0f, 0.0f);
            Inputs in(kOscillatorInputCount);
            in.Add(0, &pitch.buffer);
            constexpr float kSteps[] = {0.0f, 0.05f, -0.1f, 0.05f, 0.2f, 0.0f};
            for (int b = 0; b < 90; ++b)
            {
                const float value = kSteps[(b / 15) % 6] + (b % 15 == 7 ? 0.001f : 0.0f);
                std::fill(std::begin(pitch.buffer.data), std::end(pitch.buffer.data), value);
                kept.Block(&in);
                forgetting.osc->pitchRatio = {};
                forgetting.Block(&in);
                for (int n = 0; n < kSignalBlockSamples; ++n)
                    ASSERT_EQ(kept.audio->data[n], forgetting.audio->data[n]) << "block " << b << " sample " << n;
            }
        }
}

TEST(Oscillator, FrequencyIsClampedTo18000And05Hz)
{
    struct Case
    {
        int octave;
        float pitchInput;
        double expectedHz;
    };
    for (const Case c : {Case{4, 1.0f, 18000.0}, Case{-2, -2.0f, 0.5}})
    {
        OscillatorRig rig({0, kWaveSine, c.octave});
        Source pitch = Source::Control(c.pitchInput, 0.0f);
        Inputs in(kOscillatorInputCount);
        in.Add(0, &pitch.buffer);
        const auto out = rig.Render(2048 / kSignalBlockSamples, &in);
        double worst = 0.0;
        for (std::size_t n = 0; n < out.size(); ++n)
            worst = std::max(worst, std::abs(out[n] - 0.5 * std::sin(2.0 * std::numbers::pi * c.expectedHz *
                                                                     static_cast<double>(n) / 44100.0)));
        EXPECT_LT(worst, 2e-3) << c.expectedHz;
    }
}

// Every model but 0, 5 and 6 wanders around its pitch by a smoothed noise of its own depth
// (a tenth of it on a pulse); those three hold the pitch exactly. With no part record the
// character is 0, so the depth is the model's drift gain.
TEST(Oscillator, DriftMovesThePitchOfTheModelsThatHaveIt)
{
    struct Case
    {
        int model;
        int waveform;
        float depth; // 0: the pitch holds
    };
    const Case cases[] = {
        {0, kWaveSaw, 0.0f},      {1, kWaveSaw, 0.05f},    {2, kWaveSaw, 0.2f},  {3, kWaveSaw, 0.35f},
        {3, kWavePulse, 0.03465f}, {4, kWaveSine, 0.075f}, {5, kWaveSaw, 0.0f},  {6, kWavePulse, 0.0f},
        {7, kWaveSaw, 0.1f},
    };
    for (const float rate : kTestRates)
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << rate << " Hz, model " << c.model << ", waveform " << c.waveform);
            OscillatorRig rig({c.model, c.waveform}, rate);
            const float base = OscillatorModule::MasterTuning(rig.h.globals.get()) * rig.record.frequencyRatio;
            float widest = 0.0f;
            for (int b = 0; b < 200; ++b)
            {
                rig.Block();
                widest = std::max(widest, std::fabs(rig.osc->targetFrequency - base));
            }
            if (c.depth == 0.0f)
            {
                EXPECT_EQ(widest, 0.0f);
                continue;
            }
            EXPECT_GT(widest, 0.05f * c.depth);
            EXPECT_LE(widest, c.depth);
        }
}

TEST(Oscillator, FollowsTheMasterTuning)
{
    struct alignas(8) MasterRecords
    {
        GlobalKernelLevelsRecord levels;
        GlobalKernelSettingsRecord settings;
    };
    for (const float tuning : {440.0f, 432.0f, 500.0f})
    {
        OscillatorRig rig({0, kWaveSine});
        MasterRecords master{};
        master.settings.tuning = tuning;
        rig.h.globals->masterRecords = reinterpret_cast<std::uint8_t*>(&master);
        const auto out = rig.Render(rig.BlocksFor(1.0));
        // Outside 420..460 the tuning is held at the nearest end.
        EXPECT_NEAR(PeakFrequency(out, 44100.0, 200.0, 330.0, 2.0), std::min(tuning, 460.0f) * 0.5946, 0.5) << tuning;
    }
}

// A slave below its master restarts on every master cycle and never wraps on its own in
// between: one rising edge per master period.
TEST(Oscillator, SyncedSlaveRestartsOncePerMasterPeriod)
{
    for (const float rate : kTestRates)
        for (const bool synced : {false, true})
        {
            OscillatorRig master({5, kWaveSaw}, rate, true);
            OscillatorRig slave({5, kWaveSaw}, rate);
            // The slave a fifth lower: transpose -7 semitones.
            CallSetter(ModuleKind::Oscillator, static_cast<std::int16_t>((17.0f / 48.0f) * 16256.0f + 1.0f), 10,
                       &slave.record);
            Inputs in(kOscillatorInputCount);
            if (synced)
                in.Add(3, master.pulses, 0.0f);
            const int blocks = slave.BlocksFor(1.0);
            int edges = 0;
            float previous = 0.0f;
            for (int b = 0; b < blocks; ++b)
            {
                master.Block();
                slave.Block(&in);
                for (const float v : slave.audio->data)
                {
                    edges += previous <= 0.25f && v > 0.25f;
                    previous = v;
                }
            }
            const double expected = synced ? kMiddleC : kMiddleC * std::exp2(-7.0 / 12.0);
            const double seconds = blocks * kSignalBlockSamples / static_cast<double>(rate);
            EXPECT_NEAR(edges / seconds, expected, 2.0) << (synced ? "synced" : "free") << " at " << rate;
        }
}

TEST(Oscillator, CodesWithoutAGeneratorAreSilent)
{
    for (const int waveform : {kWaveNoGenerator, kWaveNarrowPulse, kWaveNarrowerPulse})
    {
        OscillatorRig rig({1, waveform});
        const auto out = rig.Render(50);
        EXPECT_EQ(PeakMagnitude(out), 0.0f) << waveform;
    }
    // In model 3 codes 8 and 9 are narrow pulses.
    OscillatorRig narrow({3, kWaveNarrowPulse});
    EXPECT_EQ(narrow.record.waveform, kWavePulse);
    EXPECT_FLOAT_EQ(narrow.record.pulseWidth, 0.29f);
    EXPECT_GT(Rms(narrow.Render(200), 1024), 0.05);
}

// The amplitude is its own input's alone, whatever feeds the pitch before it.
TEST(Oscillator, AmplitudeInputScalesAndANegativeOneSilences)
{
    for (const bool pitched : {false, true})
        for (const float amplitude : {0.5f, -0.5f})
        {
            OscillatorRig rig({0, kWaveSine});
            Source gain = Source::Control(amplitude, 0.0f);
            Source pitch = Source::Control(0.125f, 0.0f);
            Inputs in(kOscillatorInputCount);
            if (pitched)
                in.Add(0, &pitch.buffer).Add(0, &pitch.buffer);
            in.Add(1, &gain.buffer);
            const auto out = rig.Render(200, &in);
            EXPECT_NEAR(PeakMagnitude(out, 64), 0.5f * std::max(amplitude, 0.0f), 1e-3f) << amplitude;
            EXPECT_FLOAT_EQ(rig.audio->offset, 0.5f * std::max(amplitude, 0.0f)) << pitched;
        }
}

// The integrated pulse keeps the height it has at 44.1 kHz at every rate: a triangle, not
// a trapezoid cut at the shaper's limit.
TEST(Oscillator, TriangleKeepsItsShapeAtEveryRate)
{
    for (const float rate : kTestRates)
    {
        OscillatorRig rig({0, kWaveTriangle}, rate);
        const auto out = rig.Render(rig.BlocksFor(0.5));
        const float peak = PeakMagnitude(out, out.size() / 2);
        EXPECT_NEAR(peak, 0.636f, 0.02f) << rate;
        EXPECT_NEAR(Rms(out, out.size() / 2) / peak, 1.0 / std::sqrt(3.0), 0.02) << rate;
    }
}

TEST(Oscillator, NoiseAndTrianglesStayInRangeAtEveryRate)
{
    for (const float rate : kTestRates)
        for (const int model : {0, 1, 3, 7})
            for (const int waveform : {kWaveWhite, kWavePink, kWaveTriangle, kWaveTriangle2})
            {
                OscillatorRig rig({model, waveform}, rate);
                const auto out = rig.Render(rig.BlocksFor(0.5));
                EXPECT_TRUE(AllFinite(out));
                EXPECT_GT(Rms(out, 1024), 0.01) << model << " " << waveform;
                EXPECT_LT(PeakMagnitude(out), 2.0f) << model << " " << waveform;
            }
}

TEST(OscillatorRecord, StoredPinkFiveBecomesTenInSetterAndLoader)
{
    OscillatorRecord r{};
    const SetterResult set = CallSetter(ModuleKind::Oscillator, 5, 12, &r);
    EXPECT_EQ(r.waveform, kWavePink);
    EXPECT_EQ(set.indices[0], 12);
    EXPECT_EQ(set.indices[1], 0);

    OscillatorRecord loaded{};
    const auto stored = StoredOscillator({0, kWaveStoredPink});
    GetModuleLoader(ToInt(ModuleKind::Oscillator))(stored.data(), static_cast<int>(stored.size()), &loaded, nullptr);
    EXPECT_EQ(loaded.waveform, kWavePink);
    // Out of range codes stay inside the table.
    CallSetter(ModuleKind::Oscillator, 300, 12, &r);
    EXPECT_EQ(r.waveform, kWaveNone);
    CallSetter(ModuleKind::Oscillator, -4, 12, &r);
    EXPECT_EQ(r.waveform, kWaveSaw);
}

TEST(OscillatorRecord, OldLayoutsPlayWithoutTheLfoAndExtraGenerators)
{
    for (const int version : {2, 3})
    {
        auto stored = StoredOscillator({1, kWavePulse, 0, 8000, version});
        stored[13] = kWaveSaw;
        stored[20] = 1;     // LFO on
        stored[21] = 16256; // 50 Hz
        stored[22] = 16256;
        OscillatorRecord r{};
        GetModuleLoader(ToInt(ModuleKind::Oscillator))(stored.data(), static_cast<int>(stored.size()), &r, nullptr);
        EXPECT_EQ(r.header.layoutVersion, version);
        if (version < 3)
        {
            EXPECT_EQ(r.lfoOn, 0);
            EXPECT_EQ(r.extraWaveform[0], kWaveNone);
            EXPECT_FLOAT_EQ(r.lfoDepth, 0.5f);
            EXPECT_FLOAT_EQ(r.lfoRateHz, 1.121076f);
            // The extra waveforms cannot be set on an old layout either.
            const SetterResult set = CallSetter(ModuleKind::Oscillator, kWaveSine, 13, &r);
            EXPECT_EQ(r.extraWaveform[0], kWaveNone);
            EXPECT_EQ(set.indices[0], 0);
        }
        else
        {
            EXPECT_EQ(r.lfoOn, 1);
            EXPECT_EQ(r.extraWaveform[0], kWaveSaw);
            EXPECT_FLOAT_EQ(r.lfoRateHz, 50.0f);
        }
    }
}

// Model 2 plays intervals; its stored pitch is an index that never leaves the table.
TEST(OscillatorRecord, ModelTwoPitchIndexesTheIntervalTable)
{
    struct Case
    {
        std::int16_t stored;
        float semitones;
    };
    for (const Case c : {Case{0, 0.0f}, Case{1, 7.0f}, Case{3, 19.0f}, Case{4, 24.0f}, Case{9, 24.0f},
                         Case{-32768, 0.0f}, Case{32767, 24.0f}})
    {
        OscillatorRecord r{};
        r.model = 2;
        r.fineRatio = r.transposeRatio = 1.0f;
        CallSetter(ModuleKind::Oscillator, c.stored, 7, &r);
        EXPECT_EQ(r.pitch, c.semitones) << c.stored;
        EXPECT_NEAR(r.frequencyRatio, std::exp2(c.semitones / 12.0f) * 0.5946f, 1e-3f * r.frequencyRatio);

        auto stored = StoredOscillator({2, kWaveSaw});
        stored[7] = c.stored;
        OscillatorRecord loaded{};
        GetModuleLoader(ToInt(ModuleKind::Oscillator))(stored.data(), static_cast<int>(stored.size()), &loaded, nullptr);
        EXPECT_EQ(loaded.pitch, c.semitones) << c.stored;
    }
    // Other models count octaves.
    OscillatorRecord r{};
    CallSetter(ModuleKind::Oscillator, -3, 7, &r);
    EXPECT_EQ(r.pitch, kOscillatorLowRangePitch);
}

} // namespace
} // namespace Morvane::Kelto
