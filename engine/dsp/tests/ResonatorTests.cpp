// KarplusStrong and SpringMass: exact pass-through and pitch of the string, where its
// saturation starts, its line in the kernel's work buffer, and the spring-mass model's rest,
// damping, stiffness limit and stability.

#include "dsp/ResonatorModules.h"

#include "ModuleTestSupport.h"

#include "testing/SignalAnalysis.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace Morvane::Kelto {
namespace ResonatorTests {

using namespace Testing;
using namespace Morvane::Testing;

// One KarplusStrong instance in a module harness, with a single excitation source on input 0. The
// inputs hold the address of the rig's own excitation buffer, so a rig is built where it is used
// and not copied. Slot and voice are fixed at construction, since together they decide which
// region of the work buffer the string gets.
struct StringRig
{
    ModuleHarness h;
    KarplusStrongRecord record{};
    KarplusStrongInstance* string = nullptr;
    SignalBuffer* out = nullptr;
    Source excitation;
    Inputs inputs{kKarplusStrongInputCount};

    // The sample rate goes in first and the record is complete before Init, so the instance starts
    // on the requested feedback, pitch and slot instead of gliding or moving there later.
    StringRig(float feedback, float hz, int tapMode, float rate = 44100.0f, int slot = kKarplusStrongFirstSlot,
              int voice = 0)
    {
        h.globals->SetSampleRate(rate);
        string = &h.Make<KarplusStrongInstance>(ModuleKind::KarplusStrong, record);
        record.header.slot = static_cast<std::uint16_t>(slot);
        record.feedback = feedback;
        record.frequencyHz = hz;
        record.tapMode = tapMode;
        out = h.Connect(&string->common, 0);
        h.Init(&string->common, ModuleKind::KarplusStrong, &record, voice);
        ConstructSignalBuffer(excitation.buffer, kSignalBlock);
        inputs.Add(0, &excitation.buffer);
    }

    // Renders whole blocks: a remainder shorter than kSignalBlockSamples is dropped, so the result
    // can be shorter than x. The string keeps its state from one call to the next, which is what
    // lets a test call Settle first and then measure.
    std::vector<float> Run(const std::vector<float>& x)
    {
        std::vector<float> result;
        for (std::size_t at = 0; at + kSignalBlockSamples <= x.size(); at += kSignalBlockSamples)
        {
            std::memcpy(excitation.buffer.data, x.data() + at, sizeof(excitation.buffer.data));
            ProcessModule(&string->common, inputs.Records(), inputs.Sources(), inputs.Counts());
            result.insert(result.end(), out->data, out->data + kSignalBlockSamples);
        }
        return result;
    }

    // Lets the feedback and the delay settle on their targets.
    void Settle() { Run(std::vector<float>(400 * kSignalBlockSamples, 0.0f)); }

    // Looks the line up through the globals and the slot, not through string->line, so it can
    // still be inspected after ReleaseModule. The final 0 fits rigs built with the default voice.
    const float* Line() const { return KarplusStrongModule::FindDelayLine(h.globals.get(), record.header.slot, 0); }
};

// A linear congruential generator on wrapping 32-bit arithmetic; the state read as signed and
// scaled by about 2^-31 lies in -1..1. Seed 7 steps to 2281832670, which reads as -2013134626 and
// gives about -0.937 times the amplitude. The same seed repeats the same samples, so separate rigs
// can be compared.
std::vector<float> Noise(std::size_t n, float amplitude, std::uint32_t seed = 7)
{
    std::vector<float> x(n);
    for (float& v : x)
    {
        seed = seed * 196314165u + 907633515u;
        v = static_cast<float>(static_cast<std::int32_t>(seed)) * 4.656613e-10f * amplitude;
    }
    return x;
}

// Needs n of at least 1, because the first sample is written without a check.
std::vector<float> Impulse(std::size_t n)
{
    std::vector<float> x(n, 0.0f);
    x[0] = 1.0f;
    return x;
}

TEST(KarplusStrong, FeedbackSettledAtZeroPassesTheExcitationExactly)
{
    StringRig rig(0.0f, 220.0f, 0);
    // Writes the stored word 0 to parameter 7 over the feedback of 0 the rig began with: the
    // conversion has to yield exactly 0, since a tiny remainder would already break the exact
    // comparison below.
    CallSetter(ModuleKind::KarplusStrong, 0, 7, &rig.record);
    EXPECT_EQ(rig.record.feedback, 0.0f);
    const auto x = Noise(4096, 0.8f);
    // Vector equality compares lengths as well, so 4096 has to be a whole number of blocks or Run
    // would return fewer samples.
    EXPECT_EQ(rig.Run(x), x);
}

TEST(KarplusStrong, ImpulseRingsAtTheStringsFrequency)
{
    for (const float rate : kTestRates)
        for (const float hz : {220.0f, 110.0f})
        {
            StringRig rig(0.99f, hz, 0, rate);
            rig.Settle();
            const auto y = rig.Run(Impulse(static_cast<std::size_t>(0.5 * rate) / kSignalBlockSamples * kSignalBlockSamples));
            // The search stays within 20 % of the pitch, which keeps the octave out; the peak must
            // then lie within 1 %, or 2.2 Hz at 220 Hz.
            EXPECT_NEAR(PeakFrequency(y, rate, hz * 0.8, hz * 1.2, 1.0), hz, hz * 0.01) << hz << " at " << rate;
        }
}

// Where rate / frequency passes the line, the delay stops at the line's end instead of
// wrapping round to an unrelated pitch.
TEST(KarplusStrong, LowNotesAtTheHighestRateStopAtTheEndOfTheLine)
{
    // 192000 / 11.76 asks for about 16327 samples of delay, while the regions of the work buffer
    // are 8192 samples apart.
    StringRig rig(0.99f, 11.76f, 0, 192000.0f);
    rig.Settle();
    const auto y = rig.Run(Impulse(192000));
    // The loop's period is the longest delay plus one sample. The search from 15 to 30 Hz leaves
    // out the 11.76 Hz that was asked for.
    const double expected = 192000.0 / (kKarplusStrongMaxDelay + 1.0);
    EXPECT_NEAR(PeakFrequency(y, 192000.0, 15.0, 30.0, 0.5), expected, expected * 0.02);
}

// Below g = 0.669 (1.25 g^4 = 0.25) the saturated term is off: the string is linear in its
// excitation. Above, a loud excitation saturates.
TEST(KarplusStrong, SaturationOnlyEntersAboveTheThreshold)
{
    // One value on each side of the threshold: 1.25 * 0.65^4 is about 0.223, below 0.25, and 1.25
    // * 0.7^4 is about 0.300, above it.
    for (const float feedback : {0.65f, 0.7f})
    {
        // Two rigs, because one string would carry the ringing of the first run into the second
        // and spoil the comparison.
        StringRig quiet(feedback, 300.0f, 0);
        StringRig loud(feedback, 300.0f, 0);
        quiet.Settle();
        loud.Settle();
        const auto x = Noise(2048, 0.5f);
        std::vector<float> x10(x);
        for (float& v : x10)
            v *= 10.0f;
        const auto a = quiet.Run(x);
        const auto b = loud.Run(x10);
        double worst = 0.0;
        for (std::size_t i = 0; i < a.size(); ++i)
            worst = std::max(worst, static_cast<double>(std::fabs(b[i] - 10.0f * a[i])));
        // A linear string gives exactly ten times the output for ten times the input, apart from
        // rounding. The error is measured against the loud output's peak: under 0.01 % counts as
        // linear, over 1 % as saturated.
        if (feedback < 0.669f)
            EXPECT_LT(worst, 1e-4 * PeakMagnitude(b));
        else
            EXPECT_GT(worst, 1e-2 * PeakMagnitude(b));
    }
}

TEST(KarplusStrong, InitAndReleaseClearTheLine)
{
    StringRig rig(0.9f, 220.0f, 1);
    rig.Settle();
    auto lineIsClear = [&] {
        const float* line = rig.Line();
        return std::all_of(line, line + kKarplusStrongLineSamples, [](float v) { return v == 0.0f; });
    };
    rig.Run(Noise(1024, 0.5f));
    // Without this check a line that was never written would pass the test of clearing.
    EXPECT_FALSE(lineIsClear());
    ReleaseModule(&rig.string->common);
    EXPECT_TRUE(lineIsClear());

    // Run reads its output through rig.out, so the pointer has to be renewed when the released
    // module is connected again.
    rig.out = rig.h.Connect(&rig.string->common, 0);
    rig.h.Init(&rig.string->common, ModuleKind::KarplusStrong, &rig.record);
    rig.Run(Noise(1024, 0.5f));
    EXPECT_FALSE(lineIsClear());
    // A second Init with no release between: the line has just been filled again, so the clearing
    // can only come from Init itself.
    rig.h.Init(&rig.string->common, ModuleKind::KarplusStrong, &rig.record);
    EXPECT_TRUE(lineIsClear());
}

// The two string slots of 16 voices fill the work buffer's 32 regions; a slot or voice past
// them renders silence and touches nothing.
TEST(KarplusStrong, RegionsBeyondTheWorkBufferRenderSilence)
{
    struct Case
    {
        int slot;
        int voice;
        bool inside;
    };
    // The region is (slot - 42) + 2 * voice. Slot 43 with voice 15 gives 31, the last one; slot 44
    // with voice 15 gives 32 and slot 43 with voice 16 gives 33, both past the end; slot 41 with
    // voice 0 gives -1, before the start.
    for (const Case c : {Case{42, 0, true}, Case{43, 15, true}, Case{43, 16, false}, Case{44, 15, false},
                         Case{41, 0, false}, Case{0, 0, false}})
    {
        StringRig rig(0.9f, 220.0f, 0, 44100.0f, c.slot, c.voice);
        const auto y = rig.Run(Noise(1024, 0.5f));
        EXPECT_EQ(rig.string->line != nullptr, c.inside) << c.slot << " " << c.voice;
        if (c.inside)
        {
            EXPECT_EQ(rig.string->line, rig.h.globals->workBuffer + ((c.slot - 42) + 2 * c.voice) * 8192);
            EXPECT_GT(Rms(y), 0.01);
        }
        else
        {
            EXPECT_EQ(PeakMagnitude(y), 0.0f);
        }
    }
}

// --- SpringMass ------------------------------------------------------------------------------

struct SpringRig
{
    ModuleHarness h;
    SpringMassRecord record{};
    SpringMassInstance* spring = nullptr;
    SignalBuffer* out = nullptr;
    Source excitation;
    // A control of 0 leaves the damping time at the record's value, which the ring-down test
    // relies on.
    Source damping = Source::Control(0.0f, 0.0f);
    Inputs inputs{kSpringMassInputCount};

    // Loads the record from stored words, then connects and initialises. Tests write to rig.record
    // afterwards and expect the next Run to use the new values.
    explicit SpringRig(float rate = 44100.0f, std::int16_t value = 8128)
    {
        h.globals->SetSampleRate(rate);
        spring = &h.Make<SpringMassInstance>(ModuleKind::SpringMass, record);
        // The default record: excite mass 0, listen to mass 4, every value at `value`.
        std::vector<std::int16_t> stored(32, value);
        stored[0] = 1 << 8;
        stored[7] = 0;
        stored[8] = 4;
        // Words 21, 23 and so on up to 31 are zeroed after the fill, so they stay 0 even when a
        // test passes 32767 as the value.
        for (int p = 21; p <= 31; p += 2)
            stored[static_cast<std::size_t>(p)] = 0;
        GetModuleLoader(ToInt(ModuleKind::SpringMass))(stored.data(), 32, &record, h.globals.get());
        out = h.Connect(&spring->common, 0);
        h.Init(&spring->common, ModuleKind::SpringMass, &record);
        ConstructSignalBuffer(excitation.buffer, kSignalBlock);
        inputs.Add(0, &excitation.buffer).Add(4, &damping.buffer);
    }

    std::vector<float> Run(const std::vector<float>& x)
    {
        std::vector<float> result;
        result.reserve(x.size());
        for (std::size_t at = 0; at + kSignalBlockSamples <= x.size(); at += kSignalBlockSamples)
        {
            std::memcpy(excitation.buffer.data, x.data() + at, sizeof(excitation.buffer.data));
            ProcessModule(&spring->common, inputs.Records(), inputs.Sources(), inputs.Counts());
            result.insert(result.end(), out->data, out->data + kSignalBlockSamples);
        }
        return result;
    }
};

TEST(SpringMass, OrdinarySpringsAtRestOutputExactlyZero)
{
    for (int listened = 0; listened < kSpringMassMasses; ++listened)
    {
        // A new rig for each listened mass, so no movement carries over. The comparison with exact
        // zero also catches a rounding residue that would make a resting mass creep.
        SpringRig rig;
        rig.record.listenedMass = listened;
        const auto y = rig.Run(std::vector<float>(4096, 0.0f));
        EXPECT_EQ(PeakMagnitude(y), 0.0f) << listened;
    }
}

// The velocity loses e every damping time, so an impulse's ring-down loses e in amplitude
// every two damping times (e^2 in power).
TEST(SpringMass, RingDownFallsByEEveryTwoDampingTimes)
{
    for (const float rate : kTestRates)
        for (const float tau : {0.05f, 0.2f})
        {
            SpringRig rig(rate);
            rig.record.dampingTime = tau;
            rig.record.listenedMass = 2;
            rig.record.excitedMass = 1;
            // Six damping times hold both windows: the later one starts at 4 tau and ends at 4.5
            // tau.
            const std::size_t n = static_cast<std::size_t>(6.0 * tau * rate) / kSignalBlockSamples * kSignalBlockSamples;
            const auto y = rig.Run(Impulse(n));
            // Energy over half a damping time from the given moment. Starting no earlier than tau
            // skips the onset, and summing over many samples evens out the oscillation.
            auto power = [&](double from) {
                const std::size_t a = static_cast<std::size_t>(from * rate);
                const std::size_t length = static_cast<std::size_t>(0.5 * tau * rate);
                double sum = 0.0;
                for (std::size_t i = a; i < a + length; ++i)
                    sum += static_cast<double>(y[i]) * y[i];
                return sum;
            };
            // Power falls by e^(-t / tau): over 3 tau, e^-3.
            const double measured = std::log(power(tau) / power(4.0 * tau)) / 3.0;
            EXPECT_NEAR(measured, 1.0, 0.1) << "tau " << tau << " at " << rate;
        }
}

TEST(SpringMass, StiffnessNeverPassesTheStableLimit)
{
    std::vector<float> runs[2];
    // Both requests lie far above the limit, a thousandfold apart, so equal output means that both
    // were cut to the same stiffness.
    const float requests[2] = {1e12f, 1e15f};
    for (int k = 0; k < 2; ++k)
    {
        SpringRig rig;
        rig.record.stiffnessScale = requests[k];
        runs[k] = rig.Run(Impulse(8192));
        EXPECT_TRUE(AllFinite(runs[k]));
    }
    EXPECT_EQ(runs[0], runs[1]) << "both requests give the limit";
    // The limit itself.
    EXPECT_FLOAT_EQ(SpringMassModule::MaxStiffness(2.0f, 44100.0f), 2.0f * 0.98696053f * 44100.0f * 44100.0f);
    // Equal runs would also come from a model that ignores stiffnessScale; a request below the
    // limit has to sound different.
    SpringRig below;
    below.record.stiffnessScale = 1e3f;
    EXPECT_NE(below.Run(Impulse(8192)), runs[0]);
}

// Ten seconds of random excitation, with the default values, every value at its top, and
// a damping input that drives the damping time to nothing.
TEST(SpringMass, RandomExcitationStaysFiniteAtEverySupportedRate)
{
    for (const float rate : {44100.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f})
    {
        struct Case
        {
            std::int16_t value;
            float dampingInput;
            float seconds;
        };
        // The word 32767 is about twice 16256, the word for 1, so the values here go beyond their
        // normal range.
        for (const Case c : {Case{8128, 0.0f, 10.0f}, Case{32767, 0.0f, 1.0f}, Case{8128, -1.0f, 1.0f}})
        {
            SpringRig rig(rate, c.value);
            // Assigning replaces the contents of the member whose address the constructor gave to
            // the inputs, so the connection stays valid.
            rig.damping = Source::Control(c.dampingInput, 0.0f);
            const std::size_t n = static_cast<std::size_t>(c.seconds * rate) / kSignalBlockSamples * kSignalBlockSamples;
            const auto y = rig.Run(Noise(n, 1.0f));
            EXPECT_TRUE(AllFinite(y)) << rate << " " << c.value << " " << c.dampingInput;
        }
    }
}

} // namespace ResonatorTests
} // namespace Morvane::Kelto
