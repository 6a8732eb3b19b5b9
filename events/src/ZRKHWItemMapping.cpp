// The rules both controller editions share: pad notes, encoder selection and targets,
// held-step editing, the touch strip with its gate and the "Follow Mode" button pair.

#include "events/ZRKHWItemMapping.h"

#include "engine/product/ControlParameterMap.h"
#include "events/ControllerSurfaceServices.h"
#include "interface/AudioProcessorInterface.h"
#include "model/FxSlotCatalogue.h"
#include "model/ZRKPatternRecallInfoReader.h"
#include "interface/ParameterIds.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>

namespace Morvane::Kelto {

namespace {

// Upper bound of the id range: ids 0 to 5383 pass `IsParameter`. `Post` and `MapPadEncoder` drop
// what lies outside it.
constexpr int kParameterCount = 5384;
constexpr int kStepsPerPage = 16;
constexpr int kMaxRepeats = 10;

using namespace ControllerEvent;

std::int64_t MillisecondCounter()
{
    return static_cast<std::int64_t>(juce::Time::getMillisecondCounterHiRes());
}

// A NaN would pass through `std::clamp` unchanged, since its comparisons are false, so non-finite
// input is caught first. Infinity therefore gives 0, not 1.
float Clamp01(float value)
{
    return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f;
}

bool IsParameter(int id)
{
    return id >= 0 && id < kParameterCount;
}

} // namespace

ZRKHWItemMapping::ZRKHWItemMapping(AudioProcessorInterface* processor)
    : m_processor(processor), m_services(SurfaceServicesOf(processor)), m_clock(&MillisecondCounter)
{
    // Far enough in the past that the first pulse passes the time test, yet only half of
    // `INT64_MIN`, so that `now - last` cannot overflow for a clock that counts up from zero.
    m_selectionSteps.fill(INT64_MIN / 2);
    m_velocitySteps.fill(INT64_MIN / 2);
}

// The services are looked up again together with the processor, so the two always belong to each
// other. Timers and touch state carry over.
void ZRKHWItemMapping::SetProcessor(AudioProcessorInterface* processor)
{
    m_processor = processor;
    m_services = SurfaceServicesOf(processor);
}

// Without a processor every parameter reads as 0, so the callers need no null test of their own.
float ZRKHWItemMapping::Value(int id) const
{
    return m_processor != nullptr ? m_processor->GetParameter(ParamId{id}) : 0.0f;
}

// Rounds down rather than towards zero: -0.5 gives -1. `INT_MIN` marks a value with no usable
// integer form. The limit of a million keeps the cast in range, and a caller that does arithmetic
// on the result has to rule out the marker first.
int ZRKHWItemMapping::IntValue(int id) const
{
    const float value = Value(id);
    if (!std::isfinite(value) || std::fabs(value) > 1.0e6f)
        return INT_MIN;
    return static_cast<int>(std::floor(value));
}

// The parameter holds the instrument as a fraction of 15, and the added half rounds to the
// nearest: 0.2 gives 3.5 and so instrument 3. -1 means no valid instrument.
int ZRKHWItemMapping::CurrentInstrument() const
{
    const float value = Value(ParamId::SelectedInstrument) * 15.0f + 0.5f;
    if (!std::isfinite(value) || value < 0.0f || value >= static_cast<float>(kInstrumentCount))
        return -1;
    return static_cast<int>(value);
}

// With no services there is nobody to block events, so they count as allowed.
bool ZRKHWItemMapping::EventsBlocked() const
{
    return m_services != nullptr && m_services->AreControllerEventsBlocked();
}

void ZRKHWItemMapping::Post(std::int32_t kind, int id, float value, std::int32_t flags)
{
    // Values read back from the processor are sent on as they are, and one that is not a number
    // is nobody's to apply (nor has it an integer form).
    if (m_processor == nullptr || !IsParameter(id) || !std::isfinite(value))
        return;
    // The 32-bit word has two encodings, told apart by `kind`: 1.0 travels as the integer 1 for
    // `kIntegerValue` and as the bit pattern 0x3F800000 otherwise. The finite test above must come
    // first, as casting a NaN to an integer is undefined.
    const std::int32_t word = kind == kIntegerValue ? static_cast<std::int32_t>(value) : std::bit_cast<std::int32_t>(value);
    m_processor->PostControllerEvent(kind, id, word, flags);
}

void ZRKHWItemMapping::ToggleDirectly(int id)
{
    Post(kIntegerValue, id, IsOn(id) ? 0.0f : 1.0f, kToEditorAndController);
}

// Releases are dropped. In pad mode 1 the press is used up here by toggling the quantize setting,
// and `kDrop` leaves the caller nothing more to send.
int ZRKHWItemMapping::RecordButton(bool press)
{
    if (!press)
        return kDrop;
    if (PadMode() != 1)
        return ParamId::RecordOn;
    ToggleDirectly(ParamId::QuantizeRecord);
    return kDrop;
}

// --- pads and encoders ------------------------------------------------------------------------

int ZRKHWItemMapping::MapPadNote(std::uint8_t status, int k, int& note, int& velocity)
{
    // The range test comes before the shift to the high pads, so `k` is a physical pad here and
    // may reach twice `kPadCount` minus one below.
    if (k < 0 || k >= kPadCount)
        return kDrop;
    if (ShowsHighPads())
        k += kPadCount;
    // The mask removes the MIDI channel. A note-on with velocity 0 means note-off in MIDI, so it
    // must keep its 0 and is left alone.
    if ((status & 0xF0) == 0x90 && velocity > 0)
    {
        // Maps 0..1 to 1..127, for example 0.5 to 64, so a fixed velocity cannot turn into a
        // note-off. It takes precedence over full velocity.
        if (IsOn(ParamId::PadVelocityOn))
            velocity = std::clamp(static_cast<int>(Clamp01(Value(ParamId::PadVelocity)) * 126.0f + 1.0f), 1, 127);
        else if (IsOn(ParamId::FullVelocity))
            velocity = 127;
    }
    switch (PadMode())
    {
    case 3: return ParamId::MixerInstTrack1Solo + k;
    case 2: return ParamId::MixerInstTrack1Mute + k;
    case 1: note = k; return ParamId::SelectedInstrument;
    default: return kFirstTrigger + k;
    }
}

// Lists the ids the encoder can choose from for this pad, finds the current one and returns its
// neighbour, wrapping at both ends. Effect ids are listed in their first-instrument form whatever
// the pad; `MapPadEncoder` adds the pad's offset when it uses the selection.
int ZRKHWItemMapping::StepParamSelection(int pad, int encoder, bool up, int current)
{
    (void)encoder;
    // At most the twelve families and two effects of ten parameters, each with its dry/wet.
    std::array<int, kSelectionCycle.size() + 2 * 11> cycle {};
    std::size_t n = 0;
    for (const int family : kSelectionCycle)
        cycle[n++] = family;
    const auto addEffect = [&](int typeId, int dryWet, int first) {
        const int stored = IntValue(typeId);
        if (stored == INT_MIN)
            return;
        const int type = stored + kEmptyFxType;
        // The cap of ten, plus the dry/wet entry, is what keeps an effect within the eleven slots
        // reserved for it in `cycle`.
        const int count = std::min(GetFxParameterCount(type, true), 10);
        if (count <= 0)
            return;
        // Dry/wet is offered whenever the effect has parameters, even if none of them can be
        // automated.
        cycle[n++] = dryWet;
        for (int k = 0; k < count; ++k)
            if (IsFxParameterAutomatable(type, k))
                cycle[n++] = first + k;
    };
    if (pad >= 0 && pad < kInstrumentCount)
    {
        addEffect(ParamId::FirstEffectType1 + pad, ParamId::Instrument1Effect1DryWet,
                  ParamId::Instrument1Effect1Param1);
        addEffect(ParamId::SecondEffectType1 + pad, ParamId::Instrument1Effect2DryWet,
                  ParamId::Instrument1Effect2Param1);
    }
    const auto at = std::find(cycle.begin(), cycle.begin() + static_cast<std::ptrdiff_t>(n), current);
    // A selection no longer on offer, such as a parameter of an effect since replaced, starts
    // again at the first family.
    if (at == cycle.begin() + static_cast<std::ptrdiff_t>(n))
        return kSelectionCycle[0];
    const auto index = static_cast<std::size_t>(at - cycle.begin());
    // `n` is added before subtracting because the index is unsigned: going down from 0 in a list
    // of 12 gives 11 instead of wrapping below zero.
    return cycle[up ? (index + 1) % n : (index + n - 1) % n];
}

int ZRKHWItemMapping::MapPadEncoder(int pad, int encoder, float value, float& out, bool& relative, bool amounts)
{
    if (pad < 0 || pad >= kInstrumentCount || encoder < 0 || encoder > 2)
        return kDrop;
    // The assignments lie in one block of `kInstrumentCount` ids per encoder, ordered by pad
    // within the block.
    const int selection = ParamId::KnobAssignment1 + kInstrumentCount * encoder + pad;
    if (PadMode() == 1)
    {
        // One selection step per 300 ms: an encoder sends several pulses per detent.
        std::int64_t& last = m_selectionSteps[static_cast<std::size_t>(pad * 3 + encoder)];
        const std::int64_t now = Now();
        // A dropped pulse does not renew `last`, so steady turning still steps once per interval
        // instead of being held off for as long as it lasts.
        if (now - last < kSelectionStepMs)
            return kDrop;
        last = now;
        out = static_cast<float>(StepParamSelection(pad, encoder, value > 64.0f, IntValue(selection)));
        relative = false;
        return selection;
    }
    const int w = IntValue(selection);
    if (w == INT_MIN)
        return kDrop;
    // The effect bases step twelve ids a pad; the range has always reached one id past the
    // second effect's block.
    const bool effect = w >= ParamId::Instrument1Effect1Param1 && w <= ParamId::Instrument1Effect2DryWet + 1;
    // For pad 3 a family id moves up by 3, while an effect id moves up by 36.
    const int target = effect ? w + 12 * pad : w + pad;
    if (!IsParameter(target))
        return kDrop;
    int code = target;
    // Held steps take precedence over the live parameter. `code` then names the step edit, or is
    // `kDrop` when the turn was swallowed without one.
    if (EditHeldSteps(value, code, out, pad))
    {
        relative = false;
        return code;
    }
    return MoveBy(target, EncoderAmount(value), out, relative, amounts);
}

// Has two forms of result: with `amounts` the bare change goes out unclamped for the receiver to
// add, otherwise the new absolute value, where 0.95 moved by 0.1 stops at 1.
int ZRKHWItemMapping::MoveBy(int id, float amount, float& out, bool& relative, bool amounts)
{
    relative = amounts;
    out = amounts ? amount : Clamp01(Clamp01(Value(id)) + amount);
    return id;
}

// Encoder values are centred on 64, so with a divider of 4 a pulse of 65 moves the value by 0.25,
// one division.
int ZRKHWItemMapping::MoveLoopDivide(float value, float& out)
{
    // A divider of 0 (or none) counts as 1.
    const int divider = std::max(IntValue(ParamId::LoopLevels), 1);
    out = Clamp01(Clamp01(Value(ParamId::LoopDivide)) + (value - 64.0f) / static_cast<float>(divider));
    return ParamId::LoopDivide;
}

int ZRKHWItemMapping::MoveLoopPosition(float value, float& out)
{
    const int divider = std::max(IntValue(ParamId::LoopLevels), 1);
    int length = kDefaultPatternLength;
    if (ZRKPatternRecallInfoReader* store = m_services != nullptr ? m_services->GetPatternStore() : nullptr)
        length = store->GetPatternLength(IntValue(ParamId::Bank), IntValue(ParamId::Pattern));
    // A length of at least 1 keeps the divisions below away from zero.
    length = std::max(length, 1);
    // Halved once per whole or started unit of the loop's division.
    const int units = static_cast<int>(std::ceil(Clamp01(Value(ParamId::LoopDivide)) * static_cast<float>(std::min(divider, 64))));
    // With length 16, divider 4 and a loop divide of 0.5 there are two units: 8 is halved to 4 and
    // then 2. The loop is thus 2 steps long.
    int half = length / 2;
    for (int u = 0; u < units && half > 0; ++u)
        half /= 2;
    half = std::max(half, 1);
    int span = 0;
    // The span is the number of positions a full sweep covers. For a loop of 2 in 16 steps it is
    // 14 when moving by single steps, and 7 when moving by whole loop lengths.
    if (Value(ParamId::LoopMoveMode) > 0.0f)
    {
        span = length - half;
    }
    else
    {
        span = length / half;
        if (span > 1)
            --span;
    }
    span = std::max(span, 1);
    const float position = Clamp01(Value(ParamId::LoopPosition));
    // The position is scaled to span units, moved by the pulse count and scaled back, so with a
    // span of 7 one pulse moves it by 1/7.
    out = Clamp01((value - 64.0f + position * static_cast<float>(span)) / static_cast<float>(span));
    return ParamId::LoopPosition;
}

int ZRKHWItemMapping::MoveTempo(float value, float& out, bool& relative, bool amounts)
{
    // The host's tempo rules unless the plug-in runs on its own.
    if (Value(ParamId::HostKind) != 1.0f && Value(ParamId::BpmSync) != 0.0f)
        return kDrop;
    const float amount = (value - 64.0f) / 3000.0f;
    // Outside pad mode 1 the change goes through `MoveBy` to the master tempo. In mode 1 the other
    // tempo parameter gets an absolute value, even when the caller asked for amounts, and it is
    // not clamped here.
    if (PadMode() != 1)
        return MoveBy(ParamId::MasterTempo, amount, out, relative, amounts);
    const float tempo = Value(ParamId::Tempo);
    out = (std::isfinite(tempo) ? tempo : 0.0f) + amount;
    relative = false;
    return ParamId::Tempo;
}

// --- held steps --------------------------------------------------------------------------------

int ZRKHWItemMapping::MapPadPressure(int pad, int& pressure)
{
    if (pad < 0 || pad >= kPadCount)
        return kDrop;
    const int k = pad + (ShowsHighPads() ? kPadCount : 0);
    int code = kVelocity;
    float lane = 0.0f;
    // With steps held, the pressure is an edit and `pressure` comes back as the lane number. With
    // none held, it is left alone and the pad number, high pads included, is returned.
    if (EditHeldSteps(static_cast<float>(pressure), code, lane, k))
    {
        if (code < 0)
            return kDrop;
        pressure = static_cast<int>(lane);
        return code;
    }
    return k;
}

// Returns false only when no step is held, leaving `code` and `out` untouched. True means the
// input is used up, even if nothing could be edited. How `x` is read depends on the lane: an
// offset for position and repeat, a pressure for velocity, an encoder value around 64 for the
// others.
bool ZRKHWItemMapping::EditHeldSteps(float x, int& code, float& out, int pad)
{
    // Written as a negated comparison so that a NaN counts as no step held.
    const float held = Value(ParamId::StepButtons);
    if (!(held >= 1.0f))
        return false;
    // The held buttons are a bit mask stored as a float, bit `j` for step `j` of the page: 5 means
    // steps 0 and 2. The cap keeps it to sixteen bits.
    const auto buttons = static_cast<std::uint32_t>(std::min(held, 65535.0f));
    const int requested = code;
    // Set ahead of the checks so that each early return below reports a dropped event; `requested`
    // keeps the original for choosing the lane.
    code = kDrop;
    if (EventsBlocked())
        return true;
    // Recording is switched off, and the instrument below selected, before the lane and pattern
    // are checked, so both can happen without a step being changed.
    if (IsOn(ParamId::RecordOn))
        Post(kIntegerValue, ParamId::RecordOn, 0.0f, kToEditorKernelAndController);
    const int current = CurrentInstrument();
    const int instrument = pad >= 0 ? pad : current;
    if (instrument < 0 || instrument >= kInstrumentCount)
        return true;
    // The inverse of the scaling in `CurrentInstrument`: instrument 3 is sent as 0.2.
    if (instrument != current)
        Post(kFloatValue, ParamId::SelectedInstrument, static_cast<float>(instrument) / 15.0f, kToEditorKernelAndController);

    // Three negative codes name a lane directly; other values are parameter ids that have to be
    // looked up.
    int lane = 0;
    if (requested == -37)
        lane = kLaneTypePosition;
    else if (requested == -36)
        lane = kLaneTypeRepeat;
    else if (requested == -1)
        lane = kLaneTypeTrig;
    else
    {
        // Only parameters with an automation lane are edited in steps.
        ControlParameterIds ids;
        if (!GetControlParameterIds(ParamId{requested}, instrument, ids) || ids.kind < 0 || ids.kind >= kStepLanes)
            return true;
        lane = ids.kind;
    }
    ZRKPatternRecallInfoReader* store = m_services != nullptr ? m_services->GetPatternStore() : nullptr;
    const int bank = IntValue(ParamId::Bank);
    const int pattern = IntValue(ParamId::Pattern);
    // An unreadable bank, pattern or page arrives as `INT_MIN` and fails the tests for negative
    // numbers. For the page that test must come before the multiplication, which would overflow.
    const int page = IntValue(ParamId::CurrentSteps);
    if (store == nullptr || bank < 0 || bank >= kPatternBanks || pattern < 0 || pattern >= kPatternsPerBank ||
        page < 0 || page * kStepsPerPage >= kPatternSteps)
        return true;
    for (int j = 0; j < kStepsPerPage; ++j)
    {
        if ((buttons & (1u << j)) == 0)
            continue;
        const int step = page * kStepsPerPage + j;
        if (lane == kLaneTypePosition)
        {
            // Positions are stored as 0 to 255. An `x` of 0 resets the step to 128, the middle;
            // otherwise 100 with an `x` of 10 becomes 110. Rounding on storing removes the error
            // of the trip through 0..1.
            const float nudge = x == 0.0f ? 128.0f / 255.0f
                                          : Clamp01(static_cast<float>(store->GetStepPosition(bank, pattern, step, instrument)) / 255.0f +
                                                    x / 255.0f);
            store->SetStepField(lane, bank, pattern, instrument, step, 0, std::round(nudge * 255.0f));
        }
        else if (lane == kLaneTypeRepeat)
        {
            // Whole repeats are added to the stored count: 9 plus 3 stops at `kMaxRepeats`, 10.
            const float count = static_cast<float>(store->GetStepByte3(bank, pattern, step, instrument)) + std::round(x);
            store->SetStepField(lane, bank, pattern, instrument, step, 0,
                                std::clamp(count, 0.0f, static_cast<float>(kMaxRepeats)));
        }
        else if (lane == kLaneTypeTrig)
        {
            EditStepVelocity(bank, pattern, step, instrument, x);
        }
        else
        {
            const float parameter = Clamp01(Value(requested));
            for (int k = 0; k < kLaneValues; ++k)
            {
                float v = store->GetLaneValueByType(lane, bank, pattern, instrument, step, k);
                // -2 marks a value the step does not set itself. The edit then starts from the
                // parameter's current value, so the first pulse moves on from there instead of
                // jumping to 0.
                if (v == -2.0f)
                    v = parameter;
                store->SetStepField(lane, bank, pattern, instrument, step, k, Clamp01(v + (x - 64.0f) / 127.0f));
            }
        }
    }
    // Tells the caller whose steps were edited, and through `out` in which lane. This is reported
    // even if the velocity edit above was held back.
    code = kFirstStepEdit + instrument;
    out = static_cast<float>(lane);
    return true;
}

// Moves the velocity a tenth of the way to the pressure per call: 50 under a pressure of 90
// becomes 54. The caller must have checked the services and the store, as neither is tested here.
bool ZRKHWItemMapping::EditStepVelocity(int bank, int pattern, int step, int instrument, float x)
{
    ZRKPatternRecallInfoReader* store = m_services->GetPatternStore();
    const float stored = static_cast<float>(store->GetStepByte0(bank, pattern, step, instrument));
    std::int64_t& last = m_velocitySteps[static_cast<std::size_t>(instrument)];
    const std::int64_t now = Now();
    float velocity = stored;
    if (x >= stored)
    {
        // Pressure rising moves the velocity at once and holds it for a moment.
        velocity = x >= 127.0f ? 127.0f : stored + 0.1f * (x - stored);
        // Falling pressure is ignored until this time has passed since the last rise, so lifting
        // the finger does not at once undo the velocity reached.
        m_velocityGate = kVelocityGateMs;
        last = now;
    }
    else if (now - last >= m_velocityGate)
    {
        velocity = stored + 0.1f * (x - stored);
        // Once the fall has begun, later calls follow it without waiting, until the pressure next
        // rises to the stored velocity.
        m_velocityGate = 0;
        last = now;
    }
    else
    {
        return false;
    }
    // The lower bound of 1 keeps fading pressure from bringing the velocity down to 0.
    store->SetStepField(kLaneTypeTrig, bank, pattern, instrument, step, 0, std::clamp(velocity, 1.0f, 127.0f));
    return true;
}

// --- touch strip ---------------------------------------------------------------------------------

int ZRKHWItemMapping::TouchStrip(bool first, float value, float& out)
{
    const int mode = IntValue(ParamId::PerformanceMode);
    // Kept for `TouchGate`, which on release works with the mode last touched rather than reading
    // the parameter again.
    m_performanceMode = mode;
    // While the button of the current effect is held the strip chooses the effect's variant;
    // otherwise it plays the effect's values.
    if (Value(ParamId::HeldEffectButton) == static_cast<float>(mode))
        return TouchStripSelect(mode, first, value, out);
    return TouchStripTarget(mode, first, value, out);
}

int ZRKHWItemMapping::TouchStripSelect(int mode, bool first, float value, float& out)
{
    // The eight choices form two rows of four. The first position picks the column and keeps the
    // row: 70 with choice 5 active gives 6. The second picks the row and keeps the column, values
    // below 64 meaning choices 4 to 7. An unreadable selection clamps to 0.
    const int selected = std::clamp(IntValue(ParamId::StripSelection), 0, 7);
    int d = selected;
    if (first)
        d = static_cast<int>(std::floor(std::clamp(value, 0.0f, 127.0f) / 32.0f)) + (selected >= 4 ? 4 : 0);
    else if (value < 64.0f && selected < 4)
        d = selected + 4;
    else if (value >= 64.0f && selected >= 4)
        d = selected - 4;
    Post(kIntegerValue, ParamId::StripSelection, static_cast<float>(d), kToKernelAndHost);
    Post(kIntegerValue, ParamId::ModifierUsed, 1.0f, kToKernelAndHost);
    switch (mode)
    {
    case 0:
        out = static_cast<float>(d) / 7.0f;
        return ParamId::MasterFilterType;
    case 1:
        // Doubles per choice: 1 gives 1/32, 2 gives 1/16, and 6 reaches 1. Choice 7 would give 2
        // and is clamped.
        out = d == 0 ? 0.0f : Clamp01(std::ldexp(1.0f, d - 1) / 32.0f);
        return ParamId::SlicerEffect;
    case 2:
    {
        const int range = m_services != nullptr ? m_services->GetControllerLedMode() : 3;
        // Choices above the range share its top value: with a range of 3, choice 1 gives 1/3 and
        // choices 3 to 7 give 1. A range of 1 or less would leave nothing to divide by.
        out = range <= 1 ? 0.0f : static_cast<float>(std::min(range, d)) / static_cast<float>(range);
        return ParamId::RollerEffect;
    }
    default:
        return kDrop;
    }
}

int ZRKHWItemMapping::TouchStripTarget(int mode, bool first, float value, float& out)
{
    const float x = Clamp01(value / 127.0f);
    const int i = CurrentInstrument();
    // The pair of parameters of the instrument that positions A and B move.
    const auto pair = [&](int a, int b) {
        if (i < 0)
            return kDrop;
        out = x;
        return (first ? a : b) + i;
    };
    switch (mode)
    {
    case 0:
        out = x;
        return first ? 3 : 4;
    case 1:
    {
        // An event carries one of the two positions, but the result needs both, so the last value
        // of each is remembered.
        if (first)
            m_touchA = x;
        else
            m_touchB = 1.0f - x;
        const float a = m_touchA;
        // The first position snaps to three steps and the second mirrors the result: 0.5 gives
        // 0.2, or 0.8 while `m_touchB` is above one half.
        const float step = a < 0.25f ? 0.0f : a <= 0.75f ? 0.5f : 1.0f;
        const float result = step * 0.4f;
        out = m_touchB > 0.5f ? 1.0f - result : result;
        return ParamId::SlicerSize;
    }
    case 2:
        // Turns the stored 0..1 back into a choice of 0 to 3, matching the thirds
        // `TouchStripSelect` sends when its range is 3.
        switch (static_cast<int>(std::lround(Clamp01(Value(ParamId::RollerEffect)) * 3.0f)))
        {
        case 0:
            if (first)
            {
                // Quarters of the strip give 1, 2, 4 and 8; 0.6 gives 4. The minimum keeps the
                // very end, where the floor yields 4, in the last quarter.
                out = std::ldexp(1.0f, std::min(static_cast<int>(std::floor(4.0f * x)), 3));
                return ParamId::Roller;
            }
            out = 1.0f - x;
            return ParamId::RollerRate;
        case 1: return pair(ParamId::InstrumentCutoff1, ParamId::InstrumentResonance1);
        case 2: return pair(ParamId::MixerInstTrack1Send1Amount1, ParamId::MixerInstTrack1Send2Amount1);
        default: return pair(ParamId::MixerInstTrack1Pan1, ParamId::MixerInstTrack1Volume1);
        }
    case 3: return pair(ParamId::InstrumentCutoff1, ParamId::InstrumentResonance1);
    case 4: return pair(ParamId::MixerInstTrack1Send1Amount1, ParamId::MixerInstTrack1Send2Amount1);
    case 5: return pair(ParamId::MixerInstTrack1Pan1, ParamId::MixerInstTrack1Volume1);
    default: return kDrop;
    }
}

void ZRKHWItemMapping::TouchGate(bool on)
{
    if (on)
    {
        m_performanceMode = IntValue(ParamId::PerformanceMode);
        Post(kIntegerValue, ParamId::StripGate, 1.0f, kToEditorAndKernel);
        // -1 stands for no effect button held. With one held the touch is choosing a variant, so
        // the gate is posted but the bypass stays as it is.
        if (Value(ParamId::HeldEffectButton) != -1.0f)
            return;
        // The effect's value is sent to itself once so the host and kernel hold it.
        if (m_performanceMode == 0)
        {
            Post(kFloatValue, ParamId::MasterFilterType, Value(ParamId::MasterFilterType), kToHost);
            Post(kIntegerValue, ParamId::MasterFilterBypass, 0.0f, kToKernelAndHost);
        }
        else if (m_performanceMode == 1)
        {
            Post(kFloatValue, ParamId::SlicerEffect, Value(ParamId::SlicerEffect), kToHost);
            Post(kIntegerValue, ParamId::SlicerBypass, 0.0f, kToKernelAndHost);
        }
        return;
    }
    Post(kIntegerValue, ParamId::StripGate, 0.0f, kToEditorAndKernel);
    // The range test on the mode must come before the read, since the mode is added to a parameter
    // id. A value other than 0 for the mode keeps the effect on after release.
    if (Value(ParamId::HeldEffectButton) != -1.0f || m_performanceMode < 0 || m_performanceMode > 5 ||
        Value(ParamId::PerformanceValue1 + m_performanceMode) != 0.0f)
        return;
    if (m_performanceMode == 0)
        Post(kIntegerValue, ParamId::MasterFilterBypass, 1.0f, kToKernelAndHost);
    else if (m_performanceMode == 1)
        Post(kIntegerValue, ParamId::SlicerBypass, 1.0f, kToKernelAndHost);
}

// --- the "Follow Mode" pair ---------------------------------------------------------------------

int ZRKHWItemMapping::FollowModePair(int button, bool press, int& velocity)
{
    const std::size_t self = button == 37 ? 1 : 0;
    const std::size_t other = 1 - self;
    const int single = button == 37 ? ParamId::PageDown : ParamId::PageUp;
    if (press)
    {
        // The first button of a pair has already sent its page press by now; the second press is
        // dropped, and the pair takes effect on release.
        const bool otherHeld = m_followHeld[other];
        m_followHeld[self] = true;
        if (otherHeld)
        {
            m_followJointPress = Now();
            return kDrop;
        }
        velocity = 1;
        return single;
    }
    const bool both = m_followHeld[0] && m_followHeld[1];
    // Both flags are cleared at the first release, so the pair toggles once. The second button's
    // release then counts as a single one and returns its page id with velocity 0.
    m_followHeld = {};
    if (both)
    {
        ToggleDirectly(ParamId::FollowMode);
        return ParamId::FollowMode;
    }
    velocity = 0;
    return single;
}

} // namespace Morvane::Kelto
