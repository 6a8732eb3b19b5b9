#include "dsp/BeatRepeaterModule.h"

#include "dsp/EffectKindSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace Morvane::Kelto {

static_assert(sizeof(BeatRepeaterInstance) <= ModulePoolPayloadBytes(6));

namespace {

constexpr int kBlock = kEffectBlock;
constexpr double kNoPosition = std::numeric_limits<double>::quiet_NaN();
constexpr float kRepeaterMaxTempo = 1000.0f;
// The on/off crossfade: 500 samples at 44.1 kHz.
constexpr double kFadeSecondsFactor = 0.011337868480725623;
// The grid is recorded at resolution 16 (sixteenths of a bar).
constexpr int kGridResolution = 16;

BeatRepeaterInstance& AsRepeater(ModuleInstance* instance)
{
    return *reinterpret_cast<BeatRepeaterInstance*>(instance);
}

// whole mod m in 0 .. m - 1 for any finite whole number.
int PositiveMod(double whole, int m)
{
    double r = std::fmod(whole, static_cast<double>(m));
    if (r < 0.0)
        r += m;
    return std::clamp(static_cast<int>(r), 0, m - 1);
}

int GridBar(double position)
{
    return PositiveMod(std::floor(position / 4.0), 4);
}

int BeatOfBar(double position)
{
    return PositiveMod(std::floor(position), 4);
}

RepeatEvent NoEvent()
{
    RepeatEvent e{};
    e.code = kRepeaterEmptyCode;
    return e;
}

float FadeLength(double fs, bool soft)
{
    return soft ? static_cast<float>(std::floor(2.0 * fs)) : static_cast<float>(std::floor(fs * kFadeSecondsFactor));
}

// Back to the state that waits for the repeats to be released.
void Rearm(BeatRepeaterInstance& b)
{
    b.speed = 1.0f;
    b.activeEvent = NoEvent();
    b.beat = -1;
    // Held off, this runs every block: the grid, once cleared, stays so until Schedule.
    const KernelGlobals* owner = b.common.owner;
    if (b.gridClear == 0 || (owner != nullptr && (owner->stageSkips & StageSkip::kRepeaterGridClear) == 0))
        ClearRepeaterTrack(b.patterns, 0, kGridResolution);
    b.gridClear = 1;
}

// The bar recorded so far in the current half also in the other one.
void CopyIntoOtherHalf(BeatRepeaterInstance& b)
{
    const int from = b.half;
    const int to = from ^ 1;
    const std::size_t count = static_cast<std::size_t>(std::clamp(b.writeIndex, 0, b.capacity));
    for (int channel = 0; channel < 2; ++channel)
        std::memcpy(b.capture[channel][to], b.capture[channel][from], count * sizeof(float));
    b.peak[to] = std::max(b.peak[to], b.peak[from]);
}

// Records the preset event of the latched pattern and flags at the current beat.
void Schedule(BeatRepeaterInstance& b, double position)
{
    RepeaterPatternState& grid = b.patterns;
    grid.currentTrack = 0;
    grid.bar = GridBar(position);
    grid.beat = BeatOfBar(position);
    grid.sixteenth = 0;
    grid.settings = static_cast<std::uint32_t>(b.lastFlags);
    RepeatEvent event;
    GetPresetEvent(grid, event, b.lastPattern, b.lastFlags);
    RecordEventNow(grid, event);
    b.gridClear = 0;
    b.beat = -1; // the grid is read at the next sample
}

void StartRepeat(BeatRepeaterInstance& b, const RepeatEvent& event, double barLength)
{
    b.activeEvent = event;
    RepeatSlice& s = b.slice;
    const int code = std::max(event.code, 0);
    s.length64 = std::clamp(event.len, 1, 256);
    s.start = static_cast<float>(static_cast<double>((code % 16) * 4) / 64.0 * barLength);
    const double length = static_cast<double>(s.length64) / 64.0 * barLength * (event.aux1 != 0 ? 4.0 : 1.0);
    s.length = static_cast<float>(std::max(length, 1.0));
    s.reverse = event.flag1 != 0 ? 1 : 0;
    s.stop = event.flag2 != 0 ? 1 : 0;
    s.halfSpeed = event.flag3 != 0 ? 1 : 0;
    s.soft = event.flag4 != 0 ? 1 : 0;
    s.lofi = event.aux3 < 0 ? -1 : (event.aux3 & 1);
    s.bitDepth = std::max(event.aux5, 0);

    b.playPosition = s.reverse ? s.start + s.length - 1.0 : s.start;
    // The stop slows down from 1; a half-speed repeat of patterns 0-2 (or a soft one) runs
    // at half speed, the others ramp to 1 from high above (long ones) or from half speed.
    if (s.stop)
        b.speed = 1.0f;
    else if (s.halfSpeed)
        b.speed = (s.soft || b.lastPattern <= 2) ? 0.5f : (s.length64 > 7 ? 499.99f : 0.5f);
    else
        b.speed = s.soft ? 0.5f : 1.0f;
}

// One sample of the active repeat into eff, from the half not being written. K is the
// wet gain that carries from sample to sample within the block.
void RenderRepeat(BeatRepeaterInstance& b, const RepeaterHistory& history, float barSamples, float inL, float inR,
                  float& effL, float& effR, float& k)
{
    const RepeatSlice& s = b.slice;
    const double end = static_cast<double>(s.start) + s.length;
    const double played = s.reverse ? end - b.playPosition : b.playPosition - s.start;
    const float v = SafeClamp(static_cast<float>(played * 0.005), 0.0f, 1.0f);
    double u = std::fmod(b.playPosition, static_cast<double>(barSamples));
    if (!(u >= 0.0))
        u = u < 0.0 ? u + barSamples : 0.0;
    u = std::min(u, static_cast<double>(barSamples) - 1e-3);
    const int recorded = b.half ^ 1;

    auto read = [&](float& l, float& r) { ReadHistory(history, 0, recorded, u, l, r, s.reverse == 0); };
    const bool halfSpeedGate = s.halfSpeed && !(s.soft || b.lastPattern <= 2);
    if (s.halfSpeed)
    {
        if (halfSpeedGate)
        {
            k = 0.8f;
            effL = effR = 0.0f;
        }
        else
        {
            k = 0.5f;
            float rl, rr;
            read(rl, rr);
            effL = (1.0f - v) * inL + 0.25f * rl;
            effR = (1.0f - v) * inR + 0.25f * rr;
        }
    }
    else
    {
        float dry = 0.0f;
        if (s.soft)
        {
            dry = 0.7f;
            k = s.length64 > 3 ? 0.5f : (s.length64 >= 2 ? 0.4f : 0.3f);
        }
        else if (s.stop || s.length64 > 3 || s.lofi >= 0)
        {
            if (s.reverse)
                k = 0.7f;
        }
        else
        {
            k = (s.reverse || s.length64 > 1) ? 0.7f : 0.4f;
        }
        if (s.bitDepth > 0)
        {
            // The dry input on a grid of the recorded half's peak.
            const float w = std::min(b.peak[recorded], 1.0f);
            const float bits = static_cast<float>(s.bitDepth);
            const float scale = s.bitDepth == 8 ? 0.9f : (s.bitDepth > 8 ? 1.0f : 0.8f);
            if (w > 1e-9f)
            {
                effL = std::trunc(inL * bits / w) * w * scale / bits;
                effR = std::trunc(inR * bits / w) * w * scale / bits;
            }
            else
            {
                effL = effR = 0.0f;
            }
        }
        else
        {
            float rl, rr;
            read(rl, rr);
            effL = rl * v * k + dry * inL;
            effR = rr * v * k + dry * inR;
        }
    }
    if (s.stop && b.speed <= 0.0f)
        effL = effR = 0.0f;

    if (s.lofi == 1)
    {
        effL += 0.25f * effR;
        effR = std::trunc(16.0f * effR) / 128.0f;
    }
    else if (s.lofi == 0)
    {
        effR += 0.25f * effL;
        effL = std::trunc(16.0f * effL) / 128.0f;
    }

    // The speed, then the play position.
    if (s.stop)
        b.speed = std::max(0.0f, b.speed - 0.9f / s.length);
    else if (halfSpeedGate)
        b.speed = s.length64 > 7 ? std::max(1.0f, b.speed - 0.01f) : std::min(1.0f, b.speed + 0.0002f);
    if (s.reverse)
    {
        b.playPosition -= b.speed;
        if (b.playPosition < s.start)
            b.playPosition += s.length;
    }
    else
    {
        b.playPosition += b.speed;
        if (b.playPosition >= end)
            b.playPosition = s.stop ? 0.0 : s.start;
    }
}

} // namespace

std::int32_t BeatRepeaterModule::BarLength(float tempo, float rate)
{
    const double t = SafeClamp(tempo, kRepeaterMinTempo, kRepeaterMaxTempo);
    return std::max(1, static_cast<std::int32_t>(std::floor(240.0 / t * static_cast<double>(rate))));
}

void BeatRepeaterModule::Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner)
{
    InitModuleInstance(instance, record, voice, kind, owner);
    BeatRepeaterInstance& b = AsRepeater(instance);
    const double fs = SampleRateOf(owner);
    // Six seconds, but never past the buffers (at 192 kHz that would be twice their size).
    b.capacity = std::min(static_cast<std::int32_t>(6.0 * fs), kRepeaterCapacity);
    // What lies past the capacity is never read; what lies past the recorded part is zero.
    const std::int32_t dirty = std::clamp(b.captured, 0, b.capacity);
    for (auto& channel : b.capture)
        for (auto& half : channel)
            std::memset(half, 0, static_cast<std::size_t>(dirty) * sizeof(float));
    b.captured = b.captured > b.capacity ? b.captured : 0;
    b.writeIndex = 0;
    b.half = 0;
    b.peak[0] = b.peak[1] = 0.0f;
    b.previousSample = kNoPosition;
    b.previousBlock = kNoPosition;
    b.beat = -1;
    b.lastPattern = -1;
    b.lastFlags = -1;
    b.activeEvent = NoEvent();
    b.slice = RepeatSlice{};
    b.playPosition = 0.0;
    b.speed = 1.0f;
    b.fadeCounter = 0.0f;
    b.fadeLength = static_cast<std::int32_t>(FadeLength(fs, false));
    b.passThrough = 1;
    b.mirror = 0;
    b.following = 0;
    b.gridClear = 0;
    InitRepeaterPatterns(b.patterns);
}

void BeatRepeaterModule::ProcessEffect(ModuleInstance* instance, const EffectInputPair& inputs, const float*,
                                       std::uint32_t word)
{
    BeatRepeaterInstance& b = AsRepeater(instance);
    const auto& r = *reinterpret_cast<const BeatRepeaterRecord*>(instance->parameters);
    const KernelGlobals* owner = instance->owner;
    EffectBlocks blocks;

    // 5. A song position that stands still (or none) and the engine's bypass pass the
    // input through; nothing is recorded.
    const double start = owner->songPositionBeats;
    const bool known = std::isfinite(start);
    const bool moving = known && std::isfinite(b.previousBlock) && start != b.previousBlock;
    const double previousBlock = b.previousBlock;
    b.previousBlock = known ? start : kNoPosition;
    if (!moving || (word & kBeatRepeaterBypassed) != 0)
    {
        b.previousSample = b.previousBlock;
        b.following = 0;
        std::memcpy(blocks.left, inputs.left, sizeof(blocks.left));
        std::memcpy(blocks.right, inputs.right, sizeof(blocks.right));
        blocks.WriteTo(b.outputs);
        return;
    }

    const double fs = SampleRateOf(owner);
    const float tempo = SafeClamp(owner->tempo[0], kRepeaterMinTempo, kRepeaterMaxTempo);
    const std::int32_t barLength = BarLength(tempo, static_cast<float>(fs));
    const std::int32_t barSamples = std::clamp(barLength, 1, b.capacity);
    const double step = (static_cast<double>(tempo) / 60.0) / fs;

    // The write index follows the song position: where the transport starts or jumps, it
    // takes the place of the position in the bar.
    if (b.following == 0 || std::fabs(start - (previousBlock + kBlock * step)) > 0.5 * kBlock * step)
    {
        const double bars = start / 4.0;
        const double fraction = bars - std::floor(bars);
        b.writeIndex = static_cast<std::int32_t>(std::fmod(std::floor(fraction * barLength), barSamples));
    }
    b.following = 1;
    // The samples below record at most the bar.
    b.captured = std::max(b.captured, barSamples);

    // 2. Hold off: pass-through once faded out (and re-armed), the latched pattern and flags
    // through the fade-out. Released: the current ones are latched.
    const bool hold = r.holdOff != 0;
    const bool passThrough = hold && b.fadeCounter < 1.0f;
    if (passThrough)
        Rearm(b);
    const int pattern = StoredToChoice(r.pattern, 0, kRepeaterPatterns - 1);
    const int flags = StoredToChoice(r.flags, 0, kRepeaterOptionMask);

    // 1. The fade length follows the soft option of the flags in use.
    const int flagsInUse = hold ? b.lastFlags : flags;
    const float fade = FadeLength(fs, flagsInUse >= 0 && (flagsInUse & kRepeatSoft) != 0);
    if (fade < b.fadeCounter)
        b.fadeCounter = static_cast<float>(b.fadeCounter * 1000.0 / fs);
    b.fadeLength = static_cast<std::int32_t>(fade);

    // 3. Into pass-through: both halves hold the bar so far. Out of it: the other half keeps
    // taking the input until the bar is complete.
    const bool leaving = !passThrough && b.passThrough != 0;
    if (passThrough && b.passThrough == 0)
        CopyIntoOtherHalf(b);
    if (leaving)
    {
        b.mirror = 1;
        b.playPosition = b.writeIndex;
    }
    b.passThrough = passThrough ? 1 : 0;
    if (!hold && (leaving || pattern != b.lastPattern || flags != b.lastFlags))
    {
        b.lastPattern = pattern;
        b.lastFlags = flags;
        Schedule(b, start);
    }

    // 4 to 9, per sample.
    const RepeaterHistory history{&b.capture[0][0][0], &b.capture[1][0][0], barSamples};
    float k = 1.0f;
    for (int i = 0; i < kBlock; ++i)
    {
        const float inL = inputs.left[i];
        const float inR = inputs.right[i];
        const double position = start + i * step;
        const double whole = std::floor(position);
        const bool crossed = std::isfinite(b.previousSample) && whole != std::floor(b.previousSample);
        // The beat is read only where one starts or where the grid is due to be looked at.
        const int beat = crossed || (!passThrough && b.beat < 0) ? BeatOfBar(whole) : -1;
        b.previousSample = position;

        // 6. Recording.
        if (crossed && beat == 0)
        {
            if (passThrough)
            {
                b.half ^= 1;
                b.peak[b.half] = 0.0f;
            }
            // Repeats released right on a bar start keep mirroring through that bar.
            if (!(leaving && i == 0))
                b.mirror = 0;
            b.writeIndex = 0;
        }
        if (b.writeIndex < 0 || b.writeIndex >= barSamples)
            b.writeIndex = 0;
        const int w = b.writeIndex;
        const float magnitude = std::max(std::fabs(inL), std::fabs(inR));
        b.capture[0][b.half][w] = inL;
        b.capture[1][b.half][w] = inR;
        b.peak[b.half] = std::max(b.peak[b.half], magnitude);
        if (passThrough || b.mirror != 0)
        {
            const int other = b.half ^ 1;
            b.capture[0][other][w] = inL;
            b.capture[1][other][w] = inR;
            b.peak[other] = std::max(b.peak[other], magnitude);
        }
        if (++b.writeIndex >= barSamples)
            b.writeIndex = 0;

        // 7 and 8. The effect.
        float effL = inL;
        float effR = inR;
        if (passThrough)
        {
            b.playPosition = b.writeIndex;
        }
        else
        {
            if (crossed || b.beat < 0)
            {
                b.beat = beat;
                const int bar = GridBar(whole);
                b.patterns.bar = bar;
                b.patterns.beat = beat;
                b.patterns.sixteenth = 0;
                const RepeatEvent* cell = GetCell(b.patterns.tracks[0], bar, beat, 0);
                if (cell != nullptr && std::memcmp(cell, &b.activeEvent, sizeof(RepeatEvent)) != 0)
                    StartRepeat(b, *cell, barLength);
            }
            if (b.activeEvent.code != kRepeaterEmptyCode)
                RenderRepeat(b, history, static_cast<float>(barSamples), inL, inR, effL, effR, k);
        }

        // 9. The on/off crossfade.
        const float l = SafeClamp(b.fadeCounter / fade, 0.0f, 1.0f);
        blocks.left[i] = (1.0f - l) * inL + l * effL;
        blocks.right[i] = (1.0f - l) * inR + l * effR;
        if (!hold)
            b.fadeCounter = b.fadeCounter < fade ? std::min(b.fadeCounter + 1.0f, fade)
                                                 : std::max(b.fadeCounter - 1.0f, fade);
        else
            b.fadeCounter = std::max(b.fadeCounter - 1.0f, 0.0f);
    }
    blocks.WriteTo(b.outputs);
}

void BeatRepeaterModule::SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                                      std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                                      KernelGlobals*)
{
    SetterReport report(display, unit, changedIndices, changedWords);
    auto& r = *static_cast<BeatRepeaterRecord*>(record);
    switch (parameter)
    {
    case 7:
        r.amount = StoredToUnitValue(stored);
        report.Display(r.amount, kUnitPercent);
        report.Changed(&r, 6);
        break;
    case 8:
        r.pattern = StoredToChoice(stored, 0, kRepeaterPatterns - 1);
        report.Display(static_cast<float>(r.pattern), kUnitSetting);
        report.Changed(&r, 7);
        break;
    case 9:
        r.flags = StoredToChoice(stored, 0, kRepeaterOptionMask);
        report.Display(static_cast<float>(r.flags), kUnitSetting);
        report.Changed(&r, 8);
        break;
    case 10:
        r.setting10 = stored;
        report.Display(static_cast<float>(stored), kUnitSetting);
        report.Changed(&r, 9);
        break;
    case 11:
        r.holdOff = stored;
        report.Display(static_cast<float>(stored), kUnitOnOff);
        report.Changed(&r, 10);
        break;
    default:
        break;
    }
}

void BeatRepeaterModule::LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner)
{
    const StoredRecord in(stored, count);
    for (int parameter = 7; parameter <= 11; ++parameter)
        SetParameter(in.Word(parameter), parameter, nullptr, nullptr, nullptr, nullptr, record, owner);
}

} // namespace Morvane::Kelto
