#include "engine/product/KernelOutputStage.h"

#include "engine/plumbing/KernelGlobals.h"
#include "engine/plumbing/KernelProtocol.h"
#include "interface/SamplePreviewSource.h"
#include "interface/ParameterIds.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Morvane::Kelto {

namespace {

// The master mixer's own buses: the parts', then the two returns'.
constexpr int kParts = 16;
constexpr int kOwnBuses = kParts + 2;

} // namespace

KernelOutputStage::KernelOutputStage(KernelGlobals& globals, OutputStageSources& sources)
    : m_globals(globals), m_sources(sources)
{
}

void KernelOutputStage::StartClick(bool accent)
{
    m_clickIndex = accent ? 1 : 0;
    m_clickPlaying = m_clicks[m_clickIndex].samples.empty() ? 0 : 1;
    m_clicks[m_clickIndex].position = 0;
}

void KernelOutputStage::ClearClick(int i)
{
    m_clicks[i] = Click{};
}

bool KernelOutputStage::TakeClipReport(float& clip)
{
    if (m_clipCounter <= 512)
    {
        m_clipCounter += kBlockFrames;
        return false;
    }
    clip = m_clip;
    m_clip = 0;
    m_clipCounter = 0;
    return true;
}

bool KernelOutputStage::LoadClick(int i, const std::string& path)
{
    Click& click = m_clicks[i];
    click = Click{};
    const juce::File file(path);
    if (!file.existsAsFile())
        return false;
    const juce::int64 fileBytes = file.getSize();
    auto stream = std::make_unique<juce::FileInputStream>(file);
    if (!stream->openedOk())
        return false;
    juce::AiffAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader(format.createReaderFor(stream.release(), true));
    if (reader == nullptr || reader->numChannels < 1 || reader->lengthInSamples <= 0)
        return false;
    // Only whole-byte sample sizes the reader decodes: with fewer than 8 bits it would take a
    // frame for zero bytes and divide by that.
    const unsigned bits = reader->bitsPerSample;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return false;
    // A header that announces more frames than the file holds is not believed.
    const juce::int64 frameBytes = static_cast<juce::int64>(reader->numChannels) * (bits / 8);
    if (reader->lengthInSamples > fileBytes / frameBytes || reader->lengthInSamples > (1 << 24))
        return false;
    const int length = static_cast<int>(reader->lengthInSamples);
    const int channels = static_cast<int>(reader->numChannels);
    std::vector<std::vector<int>> data(static_cast<std::size_t>(channels), std::vector<int>(static_cast<std::size_t>(length)));
    std::vector<int*> pointers;
    for (auto& channel : data)
        pointers.push_back(channel.data());
    if (!reader->read(pointers.data(), channels, 0, length, false))
        return false;
    click.samples.resize(static_cast<std::size_t>(length));
    for (int s = 0; s < length; ++s)
        click.samples[static_cast<std::size_t>(s)] = static_cast<float>(data[0][static_cast<std::size_t>(s)]) * 4.656613e-10f;
    return true;
}

void KernelOutputStage::AddPair(float* output, int channelCount, int pair, const float* left, const float* right,
                                const float* levels, float gain)
{
    const int l = pair < 0 ? 0 : 2 * pair + 2;
    if (left == nullptr || right == nullptr || l + 1 >= channelCount)
        return;
    float* outL = output + l * kBlockFrames;
    float* outR = output + (l + 1) * kBlockFrames;
    for (int s = 0; s < kBlockFrames; ++s)
    {
        const float v = levels != nullptr ? levels[s] : gain;
        outL[s] += left[s] * v;
        outR[s] += right[s] * v;
    }
}

void KernelOutputStage::GlideOutputLevel(float& level, float target, const float* mainLeft, const float* mainRight,
                                         float* levels, float* left, float* right, bool plain)
{
    float v = level;
    // Each sample's level depends on the one before only: a level that one step and the
    // guard against denormals both leave as it is, bit for bit, stays for the whole block.
    const float next = v + (target - v) * 0.01f;
    const float guarded = (next + 1e-25f) - 1e-25f;
    if (!plain && std::bit_cast<std::uint32_t>(next) == std::bit_cast<std::uint32_t>(v) &&
        std::bit_cast<std::uint32_t>(guarded) == std::bit_cast<std::uint32_t>(v))
    {
        for (int s = 0; s < kBlockFrames; ++s)
        {
            levels[s] = v;
            left[s] = mainLeft[s] * 2.0f * v;
            right[s] = mainRight[s] * 2.0f * v;
        }
        return;
    }
    // The level glides by a fixed step per sample (the output stage defines it so, at any rate).
    for (int s = 0; s < kBlockFrames; ++s)
    {
        v += (target - v) * 0.01f;
        levels[s] = v;
        left[s] = mainLeft[s] * 2.0f * v;
        right[s] = mainRight[s] * 2.0f * v;
        if ((s & 7) == 7)
        {
            v += 1e-25f;
            v -= 1e-25f;
        }
    }
    level = v;
}

float KernelOutputStage::BlockPeak(const float* block, bool plain)
{
#if defined(__SSE2__)
    static_assert(kBlockFrames % 4 == 0);
    if (!plain)
    {
        // Each lane keeps its peak unless a sample is larger, as std::max(peak, x) does; with
        // no NaN ever kept, the lanes' maximum is the block's whatever the order.
        const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
        __m128 lanes = _mm_setzero_ps();
        for (int s = 0; s < kBlockFrames; s += 4)
            lanes = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(block + s), magnitude), lanes);
        lanes = _mm_max_ps(_mm_shuffle_ps(lanes, lanes, _MM_SHUFFLE(1, 0, 3, 2)), lanes);
        lanes = _mm_max_ps(_mm_shuffle_ps(lanes, lanes, _MM_SHUFFLE(2, 3, 0, 1)), lanes);
        return _mm_cvtss_f32(lanes);
    }
#endif
    float peak = 0.0f;
    for (int s = 0; s < kBlockFrames; ++s)
        peak = std::max(peak, std::fabs(block[s]));
    return peak;
}

namespace {

// A level in dB for the meter. An infinite one (or the square of a sample too large for a
// float) counts as the largest float's: the meter then falls back from there, where infinity
// would turn it into a NaN that no later sample moves, leaving the limiter off for good.
inline float LevelDb(float p)
{
    return p > 0.0f ? 20.0f * std::log10(std::min(p, std::numeric_limits<float>::max())) : -140.0f;
}

#if defined(__SSE2__)

// One step of the meter, meter + (level - meter) x (rise where level > meter, else fall),
// without a branch (the comparison goes either way sample by sample and mispredicted). Both
// products are taken and the comparison only picks one: the chain from one sample's meter to
// the next is a subtraction, a product, a sum and the pick, with the comparison beside it,
// and the meter stays in its register. The value is the same.
struct MeterStep
{
    __m128 rise;
    __m128 fall;

    MeterStep(float r, float f) : rise(_mm_set_ss(r)), fall(_mm_set_ss(f)) {}

    __m128 operator()(__m128 meter, float level) const
    {
        const __m128 l = _mm_set_ss(level);
        const __m128 d = _mm_sub_ss(l, meter);
        const __m128 up = _mm_add_ss(meter, _mm_mul_ss(d, rise));
        const __m128 down = _mm_add_ss(meter, _mm_mul_ss(d, fall));
        const __m128 rising = _mm_cmplt_ss(meter, l);
        return _mm_or_ps(_mm_and_ps(rising, up), _mm_andnot_ps(rising, down));
    }
};

#else

struct MeterStep
{
    float rise;
    float fall;

    float operator()(float meter, float level) const { return meter + (level - meter) * (level > meter ? rise : fall); }
};

#endif

} // namespace

bool KernelOutputStage::MeterAndLimit(bool limiter, bool clipMeter, float& meter, float& limiterGain, float* left,
                                      float* right, bool plain)
{
    // The meter and the gain run in locals: as members they went to memory around every call.
    float m = meter;
    bool clip = false;
    // Each sample's level depends on its own samples only (the limiter's gain comes after).
    float db[kBlockFrames];
    const auto levels = [&](int from, int to) {
        for (int s = from; s < to; ++s)
        {
            const float p = limiter ? std::sqrt(std::max(left[s] * left[s], right[s] * right[s]))
                                    : std::max(std::fabs(left[s]), std::fabs(right[s]));
            db[s] = LevelDb(p);
        }
    };
    if (!plain && limiter)
        levels(0, kBlockFrames);
    if (!limiter)
    {
        if (!clipMeter)
            return false;
        if (plain)
            for (int s = 0; s < kBlockFrames; ++s)
            {
                const float p = std::max(std::fabs(left[s]), std::fabs(right[s]));
                const float level = LevelDb(p);
                m += (level - m) * (level > m ? 0.05f : 0.005f);
                clip |= m > 0.0f;
            }
        else
        {
            const MeterStep step(0.05f, 0.005f);
            // The meter's steps, one after another, wait on each other: a run's steps go on
            // while the next run's levels are taken (library calls, with nothing to wait on).
            constexpr int kRun = 8;
            static_assert(kBlockFrames % kRun == 0);
#if defined(__SSE2__)
            // The meter and the clip mark stay in registers across a run.
            __m128 mv = _mm_set_ss(m);
            __m128 above = _mm_setzero_ps();
            for (int run = 0; run < kBlockFrames; run += kRun)
            {
                levels(run, run + kRun);
                for (int s = run; s < run + kRun; ++s)
                {
                    mv = step(mv, db[s]);
                    above = _mm_or_ps(above, _mm_cmpgt_ss(mv, _mm_setzero_ps()));
                }
            }
            m = _mm_cvtss_f32(mv);
            clip = (_mm_movemask_ps(above) & 1) != 0;
#else
            for (int run = 0; run < kBlockFrames; run += kRun)
            {
                levels(run, run + kRun);
                for (int s = run; s < run + kRun; ++s)
                {
                    m = step(m, db[s]);
                    clip |= m > 0.0f;
                }
            }
#endif
        }
        for (int s = 0; s < kBlockFrames; ++s)
        {
            left[s] = std::clamp(left[s], -1.0f, 1.0f);
            right[s] = std::clamp(right[s], -1.0f, 1.0f);
        }
        meter = m;
        return clip;
    }
    float g = limiterGain;
    const MeterStep step(0.05f, 0.001f);
    for (int s = 0; s < kBlockFrames; ++s)
    {
        if (plain)
        {
            const float p = std::sqrt(std::max(left[s] * left[s], right[s] * right[s]));
            const float level = LevelDb(p);
            m += (level - m) * (level > m ? 0.05f : 0.001f);
        }
        else
        {
#if defined(__SSE2__)
            m = _mm_cvtss_f32(step(_mm_set_ss(m), db[s]));
#else
            m = step(m, db[s]);
#endif
        }
        const float x = m + 12.0f;
        if (x > 0.0f)
        {
            const float target = 6.0f * (1.0f - std::exp(-x / 6.0f)) - x;
            g += (target - g) * (g > target ? 0.7f : 0.05f);
            const float gain = std::exp(0.115129255f * g);
            left[s] *= gain;
            right[s] *= gain;
        }
        clip |= m > 0.0f;
    }
    limiterGain = g;
    meter = m;
    return clip;
}

bool KernelOutputStage::MeterRests(bool limiter, float meter, const float* left, const float* right)
{
    // Every sample's level is the first one's (a silence, or the constant residue a decayed
    // filter leaves): what the meter takes per sample, compared bit for bit before any root
    // or logarithm...
    const auto magnitude = [&](int s) {
        return limiter ? std::max(left[s] * left[s], right[s] * right[s]) : std::max(std::fabs(left[s]), std::fabs(right[s]));
    };
    const std::uint32_t first = std::bit_cast<std::uint32_t>(magnitude(0));
    std::uint32_t differ = 0;
    for (int s = 1; s < kBlockFrames; ++s)
        differ |= std::bit_cast<std::uint32_t>(magnitude(s)) ^ first;
    const float p0 = std::bit_cast<float>(first);
    if (differ != 0 || std::isnan(p0) || std::isnan(meter) || !(p0 <= 1.0f))
        return false;
    // ... so one level stands for all, and a meter one step of it leaves as it is, bit for
    // bit, stays for the whole block: below the limiter's knee (no gain) and below 0 dB (no
    // clip). Samples within [-1, 1] the clipper leaves alone.
    const float level = LevelDb(limiter ? std::sqrt(p0) : p0);
    const float next = meter + (level - meter) * (level > meter ? 0.05f : (limiter ? 0.001f : 0.005f));
    return std::bit_cast<std::uint32_t>(next) == std::bit_cast<std::uint32_t>(meter) && meter + 12.0f <= 0.0f;
}

void KernelOutputStage::RenderSilence(std::int32_t channelCount, float* output)
{
    if (output != nullptr && channelCount > 0)
        std::fill(output, output + std::min<int>(channelCount, kMaxChannels) * kBlockFrames, 0.0f);
    m_writtenOutputs = ~0u;
}

void KernelOutputStage::Render(std::int32_t channelCount, float* output, std::int32_t frames, bool clicks)
{
    if (output == nullptr || channelCount <= 0 || frames <= 0)
        return;
    const int channels = std::min<int>(channelCount, kMaxChannels);
    // Sparse: a pair is zeroed only when something is first added to it (most stay silent).
    std::uint32_t written = 0;
    if (!m_sparseOutputs)
    {
        std::fill(output, output + channels * kBlockFrames, 0.0f);
        written = channels >= 32 ? ~0u : (1u << channels) - 1u;
    }
    m_writtenOutputs = written;
    const auto claimPair = [&](int pair) {
        const int l = 2 * pair + 2;
        const std::uint32_t bits = 3u << l;
        if ((written & bits) == bits)
            return;
        std::fill(output + l * kBlockFrames, output + (l + 2) * kBlockFrames, 0.0f);
        written |= bits;
    };
    // After a fatal engine error the chain no longer renders: its blocks must not repeat.
    if (m_globals.errors.IsRaised())
        return;

    const float* mainL = nullptr;
    const float* mainR = nullptr;
    m_sources.GetOutputBuffers(0, mainL, mainR);
    float left[kBlockFrames];
    float right[kBlockFrames];
    float levels[kBlockFrames];
    GlideOutputLevel(m_masterLevel, m_sources.GetMasterLevelTarget(), mainL, mainR, levels, left, right);

    m_peak[0] = std::max(m_peak[0], BlockPeak(left));
    m_peak[1] = std::max(m_peak[1], BlockPeak(right));
    m_clip = 0;

    const bool limiter = m_sources.IsLimiterOn();
    const bool clipMeter = m_sources.GetParameter(ParamId::ClipMeter) != 0.0f;
    float meter = m_levelMeter;
    if ((m_globals.stageSkips & StageSkip::kMeterAtRest) != 0 && (limiter || clipMeter) &&
        MeterRests(limiter, meter, left, right))
    {
        // One level all block long that the meter already rests at: nothing moves.
    }
    else if (MeterAndLimit(limiter, clipMeter, meter, m_limiterGain, left, right))
        m_clip = 1;
    m_levelMeter = meter;
    std::memcpy(output, left, sizeof(left));
    written |= 1u;
    if (channels >= 2)
    {
        std::memcpy(output + kBlockFrames, right, sizeof(right));
        written |= 2u;
    }

    for (int g = 1; g <= kOwnBuses; ++g)
    {
        const ParamId id = g <= kParts ? ParamId::PartOutput1 - 1 + g : ParamId::ReturnOutput1 + g - 17;
        const int h = static_cast<int>(m_sources.GetParameter(id)) - 1;
        if (h < 0 || 2 * h + 3 >= channels)
            continue;
        const float* l = nullptr;
        const float* r = nullptr;
        m_sources.GetOutputBuffers(g, l, r);
        claimPair(h);
        AddPair(output, channels, h, l, r, levels, 1.0f);
    }

    // The metronome and preview pair; one the host did not give falls back to the main pair.
    int pair = static_cast<int>(m_sources.GetParameter(ParamId::ClickOutput)) - 1;
    if (pair < -1 || 2 * pair + 3 >= channels)
        pair = -1;
    if (SamplePreviewSource* source = m_previewSource.load(std::memory_order_relaxed))
    {
        if (source->IsReady() && source->GetNextReadPosition() < source->GetTotalLength())
        {
            float preview[kBlockFrames];
            source->GetNextBlock(preview, kBlockFrames);
            if (pair >= 0)
                claimPair(pair);
            AddPair(output, channels, pair, preview, preview, nullptr, m_sources.GetParameter(ParamId::SampleSliderValue));
        }
        else
        {
            // Played out: the editor may free the source once it sees the pointer cleared.
            source->SetPlaying(false);
            m_previewSource.store(nullptr, std::memory_order_release);
        }
    }
    if (m_clickPlaying != 0 && clicks)
    {
        RenderClick(kBlockFrames);
        const Click& click = m_clicks[m_clickIndex];
        if (pair >= 0)
            claimPair(pair);
        AddPair(output, channels, pair, click.left, click.left, nullptr, 1.0f);
    }

    m_writtenOutputs = written;

    m_meterTime += m_globals.blockMs;
    if (m_meterTime >= 40.0f)
    {
        m_meterTime = 0.0f;
        SendMeters();
    }
}

void KernelOutputStage::SendMeters()
{
    const float* meters = m_sources.TakeMixerMeters();
    if (!m_sources.AreMetersShown())
        return;
    if (auto* message = static_cast<std::uint8_t*>(m_sources.AllocateOutgoingMessage(kMeterMessageBytes)))
    {
        const std::int32_t bytes = kMeterMessageBytes;
        std::memcpy(message, &bytes, 4);
        const std::uint32_t header = ShortEventWord(KernelShortEvent::Meters);
        std::memcpy(message + 4, &header, 4);
        for (int i = 0; i < 40; ++i)
        {
            float value = meters != nullptr ? meters[i] : 0.0f;
            if (std::bit_cast<std::uint32_t>(value) == kMixerUnsetMark)
                value = 0.0f;
            std::memcpy(message + 8 + 4 * i, &value, 4);
        }
        std::memcpy(message + 168, &m_peak[0], 4);
        std::memcpy(message + 172, &m_peak[1], 4);
    }
    m_peak[0] = m_peak[1] = 0.0f;
}

void KernelOutputStage::SetPreviewSource(SamplePreviewSource* source)
{
    if (source != nullptr)
    {
        if (source->IsReady())
        {
            source->SetPlaying(true);
            source->SetNextReadPosition(0);
        }
        else
        {
            source->SetPlaying(false);
            source = nullptr;
        }
    }
    m_previewSource.store(source, std::memory_order_release);
}

void KernelOutputStage::RenderClick(int frames)
{
    Click& click = m_clicks[m_clickIndex];
    const int length = static_cast<int>(click.samples.size());
    const float gain = m_sources.GetParameter(ParamId::ClickVolume);
    const int k = std::clamp(std::min(frames, length - click.position), 0, kBlockFrames);
    for (int i = 0; i < k; ++i)
        click.left[i] = click.right[i] = gain * click.samples[static_cast<std::size_t>(click.position + i)];
    for (int i = k; i < kBlockFrames; ++i)
        click.left[i] = click.right[i] = 0.0f;
    click.position += frames;
    if (click.position >= length)
    {
        click.position = 0;
        m_clickPlaying = 0;
    }
}

} // namespace Morvane::Kelto
