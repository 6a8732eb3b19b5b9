/*
 * Turns played notes into control signals: a gate, a velocity value, and a pitch and a gate for
 * each key zone. SetNote and SetNoteAndVelocity only store a target; Process then moves the
 * current note towards it, adds transposition and bend, and maps the sum through each zone.
 * SetGate bypasses Process and writes the gate outputs directly. SetParameter and LoadParameters
 * fill the record through the same helpers, and Process reads that record afresh on each call.
 * Init has to run first, because it clears the note and the kept program header. A second, smaller
 * module takes a trigger value from its record and zeroes its output on release.
 */
#include "dsp/KeyboardModule.h"

#include "dsp/ProgramRecords.h"
#include "dsp/ValueCurves.h"

#include <algorithm>
#include <cmath>

namespace Morvane::Kelto {

// Growing either instance past its pool payload stops the build here instead of writing beyond the
// block at run time.
static_assert(sizeof(KeyboardInstance) <= ModulePoolPayloadBytes(3));
static_assert(sizeof(KeyTriggInstance) <= ModulePoolPayloadBytes(1));

namespace {

constexpr int kGlideRateParameter = 7;
constexpr int kFirstZoneParameter = 8;
constexpr int kZoneParameters = 8;      // stored words per zone from layout version 4 on
constexpr int kOldZoneParameters = 6;   // before: no slope below, curve mode always on
constexpr int kLastParameter = kFirstZoneParameter + kKeyZoneCount * kZoneParameters - 1; // 39
// Index reported to the editor for a zone's packed word; tracking and slopeBelow follow it. Zone 2
// therefore reports words 15, 16 and 17.
constexpr int kFirstZoneWord = 9;
constexpr int kCurrentLayoutFromVersion = 4;

KeyboardInstance& AsKeyboard(ModuleInstance* instance)
{
    return *reinterpret_cast<KeyboardInstance*>(instance);
}

KeyboardRecord& RecordOf(void* record)
{
    return *static_cast<KeyboardRecord*>(record);
}

void SetLaneZero(SignalBuffer* output, float value)
{
    if (SignalBuffer* own = OwnRecordOrNull(output))
        own->data[0] = value;
}

// The kernel's and the part's transposition, in semitones.
float TranspositionOf(const KernelGlobals* owner, int part)
{
    if (owner == nullptr)
        return 0.0f;
    // Parts count from 1. A part outside the range still gets the global transposition, just no
    // share of its own.
    int semitones = owner->globalTransposition;
    if (part >= 1 && part <= KernelGlobals::kPartCount)
        semitones += owner->partTransposition[part - 1];
    return static_cast<float>(semitones);
}

// The part's ProgramHeader record, as FindPartProgramHeader gives it. The keyboard takes the
// record it found last while the kernel names the same state block for the part and that
// block still points at it: the checks and the record's reads all start from the keyboard's
// own state side by side, where the lookup is a chain of four loads.
const ProgramHeaderRecord* PlayHeaderOf(KeyboardInstance& k, const KernelGlobals* owner, int part)
{
    if (owner == nullptr || part < 1 || part > KernelGlobals::kPartCount)
        return nullptr;
    const void* block = owner->partRecords[part - 1].stateBlock;
    const auto* kept = static_cast<const ProgramStateBlock*>(k.playBlock);
    // The kept block is compared with the kernel's current one before it is read, so a block the
    // kernel has dropped is never dereferenced. The second test catches a header replaced inside
    // the same block. A null header found in a live block is also kept, and matches as long as the
    // slot stays null.
    if (kept != nullptr && block == kept &&
        kept->records[kProgramHeaderSlot] == reinterpret_cast<const std::uint8_t*>(k.play))
        return k.play;
    // Block and header must be stored together, since the check above trusts the pair.
    k.playBlock = block;
    k.play = FindPartProgramHeader(owner, part);
    return k.play;
}

void ReplaceBits(std::uint32_t& word, std::uint32_t mask, std::uint32_t bits)
{
    word = (word & ~mask) | (bits & mask);
}

// One zone parameter (offset 0-7 within the zone). False when the offset has no word.
bool ApplyZoneParameter(std::int32_t stored, int zone, int offset, SetterReport& report, KeyboardRecord& r)
{
    KeyZone& z = r.zones[zone];
    const int packedWord = kFirstZoneWord + 3 * zone;
    // Only the low eight bits count for note bounds and base, so a stored 300 becomes 44. Switches
    // look at the lowest bit alone.
    const auto low = static_cast<std::uint32_t>(stored) & 0xFFu;
    const auto bit = static_cast<std::uint32_t>(stored) & 1u;
    switch (offset)
    {
    case 0:
        ReplaceBits(z.packed, 0xFFu << KeyZoneBits::kLowShift, low << KeyZoneBits::kLowShift);
        break;
    case 1:
        ReplaceBits(z.packed, 0xFFu << KeyZoneBits::kHighShift, low << KeyZoneBits::kHighShift);
        break;
    case 2:
        ReplaceBits(z.packed, 0xFFu << KeyZoneBits::kBaseShift, low << KeyZoneBits::kBaseShift);
        break;
    case 3:
    {
        const float x = StoredToValue(stored);
        z.tracking = x;
        const bool curve = (z.packed & KeyZoneBits::kCurveMode) != 0;
        // The stored value stays as it is and only its reading depends on curve mode: 0.75 is
        // shown as a slope of 0.5 with curve mode on, and as 0.75 otherwise.
        report.Display(curve ? 2.0f * x - 1.0f : x, kUnitNumber);
        report.Changed(&r, packedWord + 1);
        return true;
    }
    case 4:
        ReplaceBits(z.packed, KeyZoneBits::kBendOn, bit ? KeyZoneBits::kBendOn : 0u);
        break;
    case 6:
    {
        const float x = StoredToValue(stored);
        z.slopeBelow = x;
        report.Display(2.0f * x - 1.0f, kUnitNumber);
        report.Changed(&r, packedWord + 2);
        return true;
    }
    case 7:
        ReplaceBits(z.packed, KeyZoneBits::kCurveMode, bit ? KeyZoneBits::kCurveMode : 0u);
        break;
    default:
        return false; // offset 5 is not used
    }
    // Shared end for the fields living in the packed word: they have no number to display, and the
    // whole word is reported as changed.
    report.Display(0.0f, kUnitNoDisplay);
    report.Changed(&r, packedWord);
    return true;
}

void ApplyGlideRate(std::int32_t stored, SetterReport& report, KeyboardRecord& r)
{
    const float x = StoredToValue(stored);
    const float f = CutoffCurveToHz(x);
    r.glideRate = f;
    // Zero is handled apart to avoid dividing by it; 1 is the limit of 1 - exp(-1/f) as f falls to
    // zero.
    if (f == 0.0f)
    {
        r.glideCoefficient = 1.0f;
    }
    else
    {
        const float a = 1.0f / f;
        // First three terms of the series for 1 - exp(-a). With f = 2, a is 0.5 and the result is
        // about 0.396, against an exact 0.393.
        r.glideCoefficient = a - a * a / 2.0f + a * a * a / 6.0f;
    }
    report.Display(x, kUnitMilliseconds);
    report.Changed(&r, 6);
    report.Changed(&r, 7);
}

// Zone pitch in semitones relative to the zone's base before scaling.
float ZoneValue(const KeyZone& zone, float n)
{
    const auto low = static_cast<float>(KeyZoneBits::Low(zone.packed));
    const auto high = static_cast<float>(KeyZoneBits::High(zone.packed));
    if ((zone.packed & KeyZoneBits::kCurveMode) == 0)
    {
        // Max before min means that a zone with low above high yields high. For bounds 36 to 72,
        // base 60 and tracking 0.5, note 80 is clamped to 72 and gives 6 semitones.
        const float clamped = std::min(std::max(n, low), high);
        return (clamped - static_cast<float>(KeyZoneBits::Base(zone.packed))) * zone.tracking;
    }

    // Straight slopes outside the zone, joined to the flat middle by quadratic knees
    // 18 semitones wide.
    const float k1 = 2.0f * zone.tracking - 1.0f;
    // Stored 0 to 1 maps to a slope of -1 to 1, so 0.5 is flat. Base plays no part in curve mode.
    const float k2 = 2.0f * zone.slopeBelow - 1.0f;
    float upper = 0.0f;
    if (n >= high + 9.0f)
        upper = (n - high) * k1;
    else if (n > high - 9.0f)
    {
        // t runs from 0 at high - 9 to -1 at high + 9, where the knee reaches 9 * k1 with slope k1
        // and so meets the straight line without a step. At high itself the value is 2.25 * k1.
        const float t = (high - 9.0f - n) / 18.0f;
        upper = 9.0f * k1 * t * t;
    }
    float lower = 0.0f;
    if (n <= low - 9.0f)
        lower = (n - low) * k2;
    else if (n < low + 9.0f)
    {
        const float t = (n - low - 9.0f) / 18.0f;
        lower = -9.0f * k2 * t * t;
    }
    // In a zone narrower than 18 semitones the two knees overlap, and their values simply add.
    return upper + lower;
}

} // namespace

void KeyboardModule::Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner)
{
    InitModuleInstance(instance, record, voice, kind, owner);
    KeyboardInstance& k = AsKeyboard(instance);
    k.currentNote = 0.0f;
    // An empty pair forces a real lookup on the first Process call.
    k.playBlock = nullptr;
    k.play = nullptr;
}

void KeyboardModule::Release(ModuleInstance* instance)
{
    KeyboardInstance& k = AsKeyboard(instance);
    SetLaneZero(k.outputs[kKeyboardGateOutput], 0.0f);
    for (int z = 0; z < kKeyZoneCount; ++z)
        SetLaneZero(k.outputs[kKeyboardZoneGateOutput + z], 0.0f);
}

void KeyboardModule::SetNote(ModuleInstance* instance, int note)
{
    KeyboardInstance& k = AsKeyboard(instance);
    k.targetNote = static_cast<float>(note);
    k.glideElapsed = 0.0f;
    // The ramp restarts from the pitch sounding now, so a note arriving in mid-glide continues
    // from there and gets the full glide time again.
    k.glideRamp = k.currentNote;
}

void KeyboardModule::SetNoteAndVelocity(ModuleInstance* instance, int note, int velocity)
{
    SetNote(instance, note);
    AsKeyboard(instance).velocity = velocity;
}

void KeyboardModule::SetGate(ModuleInstance* instance, int note, float value)
{
    KeyboardInstance& k = AsKeyboard(instance);
    SetLaneZero(k.outputs[kKeyboardGateOutput], value);
    if (instance->parameters == nullptr)
        return;
    const KeyboardRecord& r = RecordOf(instance->parameters);
    for (int z = 0; z < kKeyZoneCount; ++z)
    {
        const std::uint32_t packed = r.zones[z].packed;
        // Bounds are inclusive and tested against the played note, before transposition and bend.
        // Overlapping zones all receive the value, while zones outside keep their old one, so the
        // closing call must pass the same note as the opening call.
        if (KeyZoneBits::Low(packed) <= note && note <= KeyZoneBits::High(packed))
            SetLaneZero(k.outputs[kKeyboardZoneGateOutput + z], value);
    }
}

void KeyboardModule::Process(ModuleInstance* instance, const ConnectionRecord*, SignalBuffer* const*,
                             const std::int32_t*)
{
    KeyboardInstance& k = AsKeyboard(instance);
    const KeyboardRecord& r = RecordOf(instance->parameters);
    const KernelGlobals* owner = instance->owner;
    const int part = r.header.part;
    const ProgramHeaderRecord* play = PlayHeaderOf(k, owner, part);
    const std::uint32_t playMode = play != nullptr ? play->playMode : 0u;
    // Raising negative times to zero keeps the divisor in glide mode 1 at 1 or more.
    const float glideTime = play != nullptr ? std::max(play->glideTime, 0.0f) : 0.0f;

    // 1. Glide.
    switch (PlayModeBits::GlideMode(playMode))
    {
    case 1:
        // Covers a fixed fraction of the remaining distance per call. With glideTime 1 that is a
        // quarter: 60 towards 72 goes to 63, then 65.25. A glideTime of 0 jumps at once.
        k.currentNote += (k.targetNote - k.currentNote) / (3.0f * glideTime + 1.0f);
        break;
    case 2:
    {
        const float msPerSample = owner != nullptr ? owner->msPerSample : 0.0f;
        const float remaining = glideTime - k.glideElapsed;
        // The step spreads the distance left over the time left, and once the time is used up the
        // ramp lands exactly on the target. This test also keeps the division away from zero.
        if (remaining > 0.0f)
            k.glideRamp = (k.targetNote - k.currentNote) * msPerSample / remaining + k.glideRamp;
        else
            k.glideRamp = k.targetNote;
        // Rounding up makes a rising glide take its first semitone immediately, while a falling
        // one holds each semitone until the ramp has reached the next. From 60 to 62, a ramp at
        // 60.2 already gives 61.
        k.currentNote = std::ceil(k.glideRamp); // semitone steps
        k.glideElapsed += msPerSample;
        break;
    }
    default:
        k.currentNote = k.targetNote;
        break;
    }

    // 2. Bend.
    float bend = 0.0f;
    if ((playMode & PlayModeBits::kBendOn) != 0 && play != nullptr)
        bend = 2.0f * play->pitchBend * static_cast<float>(PlayModeBits::BendRange(playMode));

    // 3. Zones, only those somebody reads.
    const float note = k.currentNote + TranspositionOf(owner, part);
    for (int z = 0; z < kKeyZoneCount; ++z)
    {
        SignalBuffer* out = k.outputs[kKeyboardPitchOutput + z];
        if (!HasOwnRecord(out))
            continue;
        const KeyZone& zone = r.zones[z];
        // Bend enters before the zone mapping, so without curve mode it cannot push the pitch past
        // the zone's bounds, and tracking scales it too.
        const float n = ((zone.packed & KeyZoneBits::kBendOn) != 0 ? bend : 0.0f) + note;
        out->data[0] = ZoneValue(zone, n) / 48.0f; // one unit = four octaves
    }

    // 4. Velocity.
    SignalBuffer* velocity = k.outputs[kKeyboardVelocityOutput];
    // Maps 0 to 127 onto -0.5 to 0.5.
    if (HasOwnRecord(velocity))
        velocity->data[0] = static_cast<float>(k.velocity) / 127.0f - 0.5f;
}

void KeyboardModule::SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                                  std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                                  KernelGlobals*)
{
    SetterReport report(display, unit, changedIndices, changedWords);
    KeyboardRecord& r = RecordOf(record);
    if (parameter == kGlideRateParameter)
    {
        ApplyGlideRate(stored, report, r);
        return;
    }
    // This check also keeps the zone index below within the record's array.
    if (parameter < kFirstZoneParameter || parameter > kLastParameter)
        return;
    const int relative = parameter - kFirstZoneParameter;
    // Parameter 27 is 19 words into the zones, hence zone 2, offset 3: its tracking.
    ApplyZoneParameter(stored, relative / kZoneParameters, relative % kZoneParameters, report, r);
}

void KeyboardModule::LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals*)
{
    const StoredRecord in(stored, count);
    KeyboardRecord& r = RecordOf(record);
    // Loading reuses the editing helpers but has nobody to report to.
    SetterReport ignored(nullptr, nullptr, nullptr, nullptr);

    if (in.Has(kGlideRateParameter))
        ApplyGlideRate(in.Word(kGlideRateParameter), ignored, r);

    const bool oldLayout = in.Version() < kCurrentLayoutFromVersion;
    // The stride decides where a zone starts: zone 2 begins at word 20 in the old layout and at 24
    // in the current one.
    const int perZone = oldLayout ? kOldZoneParameters : kZoneParameters;
    for (int z = 0; z < kKeyZoneCount; ++z)
    {
        const int first = kFirstZoneParameter + perZone * z;
        for (int offset = 0; offset < perZone; ++offset)
            if (in.Has(first + offset))
                ApplyZoneParameter(in.Word(first + offset), z, offset, ignored, r);
        // Old records have no words for these two fields, so they are set here to keep values from
        // a previously loaded program from remaining.
        if (oldLayout)
        {
            r.zones[z].slopeBelow = 0.0f;
            r.zones[z].packed |= KeyZoneBits::kCurveMode;
        }
    }
}

// --- KeyTrigg ------------------------------------------------------------------------------

void KeyTriggModule::Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner)
{
    InitModuleInstance(instance, record, voice, kind, owner);
    auto& k = *reinterpret_cast<KeyTriggInstance*>(instance);
    // Read once here; a missing record counts as 0.
    k.trigger = record != nullptr ? static_cast<const KeyTriggRecord*>(record)->trigger : 0;
}

void KeyTriggModule::Release(ModuleInstance* instance)
{
    auto& k = *reinterpret_cast<KeyTriggInstance*>(instance);
    // The owner is needed as well as the output, because its errors member is passed along with
    // the write.
    if (SignalBuffer* output = OwnRecordOrNull(k.output); output != nullptr && instance->owner != nullptr)
        SetModuleOutputValue(*output, 0.0f, instance->owner->errors);
}

} // namespace Morvane::Kelto
