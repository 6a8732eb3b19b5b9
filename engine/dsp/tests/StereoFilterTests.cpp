// The stereo filters: records through the engine's cores to the sound, silence without
// inputs, the bypass fade, and the missing outputs.

#include "dsp/StereoFilterModules.h"

#include "ModuleTestSupport.h"

#include "testing/SignalAnalysis.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace Morvane::Kelto {
namespace StereoFilterTests {

using namespace Testing;
using namespace Morvane::Testing;

// One block of a stereo filter kind: left and right in, left out.
using StereoBlock = std::function<void(const float* left, const float* right, float* out)>;

// The kinds under one face: a record loaded from stored words, then blocks.
class StereoKind
{
public:
    virtual ~StereoKind() = default;
    // The returned block captures this and works on members and on the module made in h, so both
    // the kind and the harness must outlive it.
    virtual StereoBlock Prepare(ModuleHarness& h, float rate) = 0;
    virtual float DisplayedCutoff() const = 0;
};

constexpr float kCutoffX = 0.5f; // 917 Hz on the stereo filter table

class StereoFilterKind : public StereoKind
{
public:
    explicit StereoFilterKind(int storedType) : m_type(storedType) {}

    StereoBlock Prepare(ModuleHarness& h, float rate) override
    {
        h.globals->SetSampleRate(rate);
        m_filter = &h.Make<StereoFilterInstance>(ModuleKind::StereoFilter, m_record);
        // Twelve stored words, zero apart from word 7, the cutoff position, and word 9, the filter
        // type. Word 11, which the bypass test switches to 1 later, therefore starts at 0.
        std::vector<std::int16_t> stored(12, 0);
        stored[7] = Word(kCutoffX);
        stored[9] = static_cast<std::int16_t>(m_type);
        GetModuleLoader(ToInt(ModuleKind::StereoFilter))(stored.data(), 12, &m_record, h.globals.get());
        m_out = h.Connect(&m_filter->common, 0);
        h.Init(&m_filter->common, ModuleKind::StereoFilter, &m_record);
        ConstructSignalBuffer(m_left.buffer, kSignalBlock);
        ConstructSignalBuffer(m_right.buffer, kSignalBlock);
        // The inputs hold pointers to buffers that are members of this object, so the kind has to
        // stay at one address while its block is in use. Input 0 is left and input 1 is right.
        m_inputs.Add(0, &m_left.buffer).Add(1, &m_right.buffer);
        return [this](const float* left, const float* right, float* out) {
            // data is an array, so sizeof covers the whole block: the caller must pass
            // kSignalBlockSamples floats for each channel, and out must have room for as many.
            std::memcpy(m_left.buffer.data, left, sizeof(m_left.buffer.data));
            std::memcpy(m_right.buffer.data, right, sizeof(m_right.buffer.data));
            ProcessModule(&m_filter->common, m_inputs.Records(), m_inputs.Sources(), m_inputs.Counts());
            std::memcpy(out, m_out->data, sizeof(m_out->data));
        };
    }
    float DisplayedCutoff() const override { return StereoFilterParams::GetCutoffHz(m_record.filter); }

    // Public because the tests below change the record through the setter and look at the
    // instance's outputs directly.
    StereoFilterRecord m_record{};
    StereoFilterInstance* m_filter = nullptr;

private:
    int m_type;
    SignalBuffer* m_out = nullptr;
    Source m_left;
    Source m_right;
    Inputs m_inputs{kStereoFilterInputCount};
};

class DualStereoFilterKind : public StereoKind
{
public:
    explicit DualStereoFilterKind(int storedType) : m_type(storedType) {}

    StereoBlock Prepare(ModuleHarness& h, float rate) override
    {
        h.globals->SetSampleRate(rate);
        m_filter = &h.Make<DualStereoFilterInstance>(ModuleKind::DualStereoFilter, m_record);
        std::vector<std::int16_t> stored(21, 0);
        // The two filters' words lie seven apart: 7 and 14 hold the cutoffs, 9 and 16 the types.
        // Both get the same values, so either filter's output stands for the kind.
        stored[7] = stored[14] = Word(kCutoffX);
        stored[9] = stored[16] = static_cast<std::int16_t>(m_type);
        GetModuleLoader(ToInt(ModuleKind::DualStereoFilter))(stored.data(), 21, &m_record, h.globals.get());
        h.Init(&m_filter->common, ModuleKind::DualStereoFilter, &m_record);
        return [this](const float* left, const float* right, float* out) {
            float frames[kSignalBlockSamples][kDualLadderLanes];
            for (int i = 0; i < kSignalBlockSamples; ++i)
            {
                // Lanes 0 and 1 carry left and right for the first filter, lanes 2 and 3 the same
                // pair for the second. Both therefore hear the same input, and no output buffer
                // has to be connected, as Outputs hands back the rendered blocks.
                frames[i][0] = frames[i][2] = left[i];
                frames[i][1] = frames[i][3] = right[i];
            }
            DualStereoFilterModule::Render(&m_filter->common, frames);
            // Filter B's left block: both filters play the same record here.
            std::memcpy(out, DualStereoFilterModule::Outputs(&m_filter->common, 1).left, sizeof(float) * kSignalBlockSamples);
        };
    }
    float DisplayedCutoff() const override
    {
        float hz[2];
        DualStereoFilterModule::GetCutoffsHz(&m_record, hz);
        // The second filter's cutoff, to match the block that Prepare copies out, which also comes
        // from filter index 1.
        return hz[1];
    }

private:
    int m_type;
    DualStereoFilterRecord m_record{};
    DualStereoFilterInstance* m_filter = nullptr;
};

class MultiModeFilterKind : public StereoKind
{
public:
    explicit MultiModeFilterKind(bool highPass) : m_highPass(highPass) {}

    StereoBlock Prepare(ModuleHarness& h, float rate) override
    {
        h.globals->SetSampleRate(rate);
        m_filter = &h.Make<MultiModeFilterInstance>(ModuleKind::MultiModeFilter, m_record);
        std::vector<std::int16_t> stored(8, 0);
        stored[3] = 1; // no band-pass
        stored[4] = m_highPass ? 16256 : 0;
        stored[5] = Word(kCutoffX);
        GetModuleLoader(ToInt(ModuleKind::MultiModeFilter))(stored.data(), 8, &m_record, h.globals.get());
        h.Init(&m_filter->common, ModuleKind::MultiModeFilter, &m_record);
        m_out = h.Connect(&m_filter->common, 0);
        ConstructSignalBuffer(m_left.buffer, kSignalBlock);
        ConstructSignalBuffer(m_right.buffer, kSignalBlock);
        m_inputs.Add(0, &m_left.buffer).Add(1, &m_right.buffer);
        return [this](const float* left, const float* right, float* out) {
            // The filter core halves its inputs in place, so the module must not hand it the
            // sources' own blocks. Copying the left input here gives the check after the run
            // something to compare with; the right block is not compared.
            std::memcpy(m_left.buffer.data, left, sizeof(m_left.buffer.data));
            std::memcpy(m_right.buffer.data, right, sizeof(m_right.buffer.data));
            ProcessModule(&m_filter->common, m_inputs.Records(), m_inputs.Sources(), m_inputs.Counts());
            std::memcpy(out, m_out->data, sizeof(m_out->data));
            // The sources' blocks are left as they were.
            EXPECT_EQ(std::memcmp(m_left.buffer.data, left, sizeof(m_left.buffer.data)), 0);
        };
    }
    // This record holds its cutoff in Hz once loaded, so no table lookup is needed, unlike the two
    // stereo filter kinds.
    float DisplayedCutoff() const override { return m_record.cutoffHz; }

private:
    bool m_highPass;
    MultiModeFilterRecord m_record{};
    MultiModeFilterInstance* m_filter = nullptr;
    SignalBuffer* m_out = nullptr;
    Source m_left;
    Source m_right;
    Inputs m_inputs{kMultiModeFilterInputCount};
};

// Output amplitude at hz for a sine of amplitude 0.05 on both channels, once settled.
double Gain(StereoKind& kind, float rate, double hz)
{
    ModuleHarness h;
    const StereoBlock block = kind.Prepare(h, rate);
    // Rounds a quarter of a second down to whole blocks, since the loop below advances by full
    // blocks and would otherwise run past the end of both vectors. At 44100 Hz, 11025 samples
    // become 344 blocks of 32, or 11008 samples.
    const std::size_t n = static_cast<std::size_t>(0.25 * rate) / kSignalBlockSamples * kSignalBlockSamples;
    const auto x = Sine(hz, rate, n, 0.05);
    std::vector<float> y(n);
    for (std::size_t at = 0; at < n; at += kSignalBlockSamples)
        block(x.data() + at, x.data() + at, y.data() + at);
    // Dividing by the input amplitude turns the measured level into a gain, so 1.0 means the tone
    // passes unchanged.
    return ToneAmplitude(y, hz, rate, n / 2) / 0.05;
}

// A low-pass keeps a tone an octave under its displayed cutoff within 3 dB of its pass band
// and takes 24 dB off one three octaves over; a high-pass the reverse.
TEST(StereoFilters, RecordsReachTheCoresAsLowPassAndHighPass)
{
    struct Case
    {
        const char* name;
        // A factory rather than an object: each gain measurement builds its own kind and harness,
        // so no filter state or connected buffer carries over from one tone to the next.
        std::function<std::unique_ptr<StereoKind>()> make;
        bool highPass;
    };
    const Case cases[] = {
        {"StereoFilter low-pass", [] { return std::make_unique<StereoFilterKind>(0); }, false},
        {"StereoFilter high-pass", [] { return std::make_unique<StereoFilterKind>(2); }, true},
        {"DualStereoFilter low-pass", [] { return std::make_unique<DualStereoFilterKind>(0); }, false},
        {"DualStereoFilter high-pass", [] { return std::make_unique<DualStereoFilterKind>(2); }, true},
        {"MultiModeFilter low-pass", [] { return std::make_unique<MultiModeFilterKind>(false); }, false},
        {"MultiModeFilter high-pass", [] { return std::make_unique<MultiModeFilterKind>(true); }, true},
    };
    for (const Case& c : cases)
        for (const float rate : kTestRates)
        {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(rate));
            auto kind = c.make();
            {
                ModuleHarness probe;
                // The returned block is dropped here because the probe harness ends with this
                // scope. DisplayedCutoff still works afterwards, as it reads just the record,
                // which the kind itself owns.
                kind->Prepare(probe, rate);
            }
            const double cutoff = kind->DisplayedCutoff();
            EXPECT_NEAR(cutoff, 917.0, 0.5);
            // The reference tone lies well inside the pass band: 917 / 16 is about 57 Hz for a
            // low-pass. For a high-pass, 917 * 16 = 14672 Hz would come close to half the sample
            // rate, so at 44100 Hz the limit of 0.3 * 44100 = 13230 Hz applies instead.
            const double pass = c.highPass ? std::min(cutoff * 16.0, 0.3 * rate) : cutoff / 16.0;
            // With the cutoff at 917 Hz the low-pass is probed at about 459 Hz and 7336 Hz, the
            // high-pass at 1834 Hz and about 115 Hz.
            const double kept = c.highPass ? cutoff * 2.0 : cutoff / 2.0;
            const double cut = c.highPass ? cutoff / 8.0 : cutoff * 8.0;
            const double reference = Gain(*c.make(), rate, pass);
            // Comparing with the reference tone cancels any fixed gain of the filter, so the
            // limits describe the slope alone.
            EXPECT_NEAR(Decibels(Gain(*c.make(), rate, kept) / reference), 0.0, 3.0);
            EXPECT_LT(Decibels(Gain(*c.make(), rate, cut) / reference), -24.0);
        }
}

TEST(StereoFilters, StereoFilterWithoutACountArrayWritesSilence)
{
    ModuleHarness h;
    StereoFilterKind kind(0);
    kind.Prepare(h, 44100.0f);
    SignalBuffer* left = kind.m_filter->outputs[0];
    // Filled with a value other than zero, so that the zeros checked below must have been written
    // by the call and cannot be left over from the buffer's construction.
    std::fill(std::begin(left->data), std::end(left->data), 0.7f);
    ProcessModule(&kind.m_filter->common, nullptr, nullptr, nullptr);
    for (const float v : left->data)
        EXPECT_EQ(v, 0.0f);
}

TEST(StereoFilters, StereoFilterWithoutOutputsMarksTheErrorAndRendersNothing)
{
    ModuleHarness h;
    StereoFilterRecord record{};
    auto& filter = h.Make<StereoFilterInstance>(ModuleKind::StereoFilter, record);
    h.Init(&filter.common, ModuleKind::StereoFilter, &record);
    // Copied after Init, so that a difference in the comparison below can come from nothing but
    // the ProcessModule call.
    const StereoFilterInstance before = filter;
    // A real array of zero counts, so this run differs from the test above, which passes none; no
    // output is connected either, and that is the condition under test.
    const std::int32_t counts[kStereoFilterInputCount] = {};
    ProcessModule(&filter.common, nullptr, nullptr, counts);
    EXPECT_EQ(h.globals->moduleError, -1);
    EXPECT_EQ(std::memcmp(&before, &filter, sizeof(before)), 0);
}

// Bypass fades to half the dry signal by 5 % a sample: not at once, and all but done
// after about 100 samples.
TEST(StereoFilters, BypassFadesToTheDryHalfOverAboutAHundredSamples)
{
    for (const float rate : kTestRates)
    {
        ModuleHarness h;
        StereoFilterKind kind(0);
        const StereoBlock block = kind.Prepare(h, rate);
        // The arguments are the value and then the parameter, and parameter 7 is the cutoff word
        // that Prepare stores. The record is changed after Init, so the running filter has to pick
        // the new value up from it.
        CallSetter(ModuleKind::StereoFilter, 0, 7, &kind.m_record); // 20 Hz: the input's Nyquist tone is gone
        float in[kSignalBlockSamples];
        for (int i = 0; i < kSignalBlockSamples; ++i)
            in[i] = (i % 2) == 0 ? 1.0f : -1.0f;
        float out[kSignalBlockSamples];
        // A hundred blocks, 3200 samples, let the filter settle at the new cutoff, so that
        // whatever appears after the switch below is the dry signal.
        for (int b = 0; b < 100; ++b)
            block(in, in, out);
        EXPECT_LT(std::fabs(out[31]), 0.01f);

        CallSetter(ModuleKind::StereoFilter, 1, 11, &kind.m_record);
        std::vector<float> faded;
        for (int b = 0; b < 6; ++b)
        {
            // Six blocks give 192 samples, enough to reach index 120, which falls in the fourth
            // block.
            block(in, in, out);
            faded.insert(faded.end(), std::begin(out), std::end(out));
        }
        // Dry half x (1 - 0.95^n) after n samples.
        EXPECT_NEAR(std::fabs(faded[9]), 0.5 * (1.0 - std::pow(0.95, 10.0)), 0.02);
        // Index 9 is the tenth sample: 0.95^10 is about 0.599, so the level should be near 0.5 *
        // 0.401 = 0.2. An instant switch would give 0.5 and fail here. The absolute value is taken
        // because the input changes sign at each sample.
        EXPECT_LT(std::fabs(faded[9]), 0.25f);
        EXPECT_NEAR(std::fabs(faded[120]), 0.5f, 0.005f);
    }
}

} // namespace StereoFilterTests
} // namespace Morvane::Kelto
