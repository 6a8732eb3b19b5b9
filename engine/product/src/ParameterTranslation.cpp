/*
 * Turns a change of one parameter into module write entries, a display value and a unit.
 * MapParameterToModuleWrites offers the id to range tables and mapper functions in turn; the first
 * that claims it ends the search, and an id nobody claims is display-only. Program, slot and word
 * follow from the id's offset in its range, with shared modules in program 0 and instrument i in
 * program i + 1. Knobs and effects also depend on records read through the context. Sample and
 * slice edits go to a listener instead of the entries, and the effects flags decide whether values
 * are stored or edits posted.
 */
#include "engine/product/ParameterTranslation.h"

#include "engine/modules/ModuleKind.h"
#include "engine/modules/ModuleSlotTable.h"
#include "engine/product/DefaultModuleRecords.h"
#include "interface/EffectParameters.h"
#include "interface/ModuleWordScale.h"
#include "engine/product/SampleEditorListener.h"
#include "interface/ParameterIds.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>

namespace Morvane::Kelto {

namespace {

// Full scale of the words fed from 0 to 1 values: 1 becomes 16256 and 0.5 becomes 8128.
constexpr float kFull = 16256.0f;

// Voice slots only the translation addresses (interface/RecordSlots.h names the others).
constexpr int kVcaLeftSlot = kFirstVcaSlot;
constexpr int kVcaRightSlot = kFirstVcaSlot + 1;
constexpr int kSampleOscillatorSlot = 41;
constexpr int kRexPlayerSlot = 46;
constexpr int kInsertEffectSlot = kFirstEffectSlot;
// Sample slots end just before the zone slots; PostRexSliceEdit sends every slice beyond that to
// this last slot.
constexpr int kLastSampleSlot = kFirstSampleZoneSlot - 1;

// Byte of the zone record that holds the count behind a zone group's display index.
constexpr int kZoneCountFirstByte = 13;
constexpr int kEffectKindByte = 23;
constexpr int kRexSliceCountByte = 16;
// Counted in 16-bit words, unlike the byte offsets above, so byte reads have to double it.
constexpr int kRexPositionWord = 5;

float ReadValue(TranslationContext& state, ParamId id)
{
    return state.ReadParameterValue(id);
}

// A stored record as bytes with its length; empty when there is none.
struct RecordBytes
{
    // Borrowed from the context, neither copied nor owned here.
    const std::uint8_t* bytes = nullptr;
    int length = 0;

    // To be asked before each read, as the length comes from the stored record; an empty record
    // fails for every offset.
    bool Has(int offset, int size) const { return bytes != nullptr && offset >= 0 && offset + size <= length; }
};

RecordBytes ReadRecord(TranslationContext& state, int program, int slot)
{
    int words = 0;
    const std::int16_t* record = state.ReadModuleRecord(program, slot, words);
    // A missing record and one without words both become an empty RecordBytes, so callers need no
    // null test of their own beyond Has.
    if (record == nullptr || words <= 0)
        return {};
    return {reinterpret_cast<const std::uint8_t*>(record), 2 * words};
}

// Multiplies in double and drops the fraction: 0.5 at kFull gives 8128. Results beyond 16 bits
// stick at the limit, so 3 at kFull gives 32767 instead of wrapping to a negative word.
std::int16_t Scaled(float v, float scale)
{
    return SaturatingInt16(static_cast<double>(v) * scale);
}

// For values that are already counts, kinds or switches: 1 gives 1, while 0.9 gives 0 because
// nothing is rounded.
std::int16_t Truncated(float v)
{
    return SaturatingInt16(v);
}

// Sets the address and the 16-bit value only; the typed field and the destination members keep
// what they held.
void SetWord(ModuleParamWrite& entry, int program, int slot, int parameter, std::int16_t value)
{
    entry.kind = kWriteParameterWord;
    entry.program = static_cast<std::int16_t>(program);
    entry.slot = static_cast<std::int16_t>(slot);
    entry.parameter = static_cast<std::int16_t>(parameter);
    entry.value = value;
}

void SetField(ModuleParamWrite& entry, int program, int slot, int parameter, const ModuleParamValue& field)
{
    entry.kind = kWriteTypedField;
    entry.program = static_cast<std::int16_t>(program);
    entry.slot = static_cast<std::int16_t>(slot);
    entry.parameter = static_cast<std::int16_t>(parameter);
    // The data of a typed write travels in fieldValue, so the word value is only set to -1.
    entry.value = -1;
    entry.fieldValue = field;
}

constexpr std::uint16_t kFieldByte = 0;
constexpr std::uint16_t kFieldFloat = 8;

ModuleParamValue FloatField(float v)
{
    ModuleParamValue field;
    field.valueKind = kFieldFloat;
    // Copies the float's own bit pattern, with no conversion to a word scale.
    std::memcpy(field.value.bytes, &v, sizeof(v));
    return field;
}

ModuleParamValue ByteField(float v)
{
    ModuleParamValue field;
    field.valueKind = kFieldByte;
    const std::int32_t n = SaturatingInt(v);
    // Clamped before narrowing, since a plain cast would turn 300 into 44; here it gives 255, and
    // negatives give 0.
    field.value.bytes[0] = static_cast<std::uint8_t>(n < 0 ? 0 : (n > 255 ? 255 : n));
    return field;
}

// An id range and its alternate range, if any.
struct IdRange
{
    int first;
    int last;
    // Without an alternate, -1 to -1 matches no id from 0 up. MapParameterToModuleWrites turns
    // negative ids away before it tries a range, and this default relies on that.
    int alternateFirst = -1;
    int alternateLast = -1;

    // The offset of id in the range or its alternate, or -1.
    int Offset(int id) const
    {
        if (id >= first && id <= last)
            return id - first;
        if (id >= alternateFirst && id <= alternateLast)
            return id - alternateFirst;
        return -1;
    }
};

// --- mixer and per-instrument filters ---------------------------------------------------

// Fills the entries of the mixer and filter ranges; false for an id outside them.
bool MapMixerAndFilters(int id, float v, ModuleParamWrites& w)
{
    // Each mixer channel has four words, starting at word 4: volume, mute, solo, output. Channel i
    // holds them at 4 * i + 4 to 4 * i + 7, so the third track (i = 2) is muted through word 13.
    int i = IdRange{ParamId::MixerInstTrack1Mute, ParamId::MixerInstTrack16Mute}.Offset(id);
    if (i >= 0)
    {
        // The mute has to reach three consecutive mixer slots, not just the main one, so it fills
        // three entries. Solo below does the same.
        for (int k = 0; k < 3; ++k)
            SetWord(w[k], 0, kMainMixerSlot + k, 4 * i + 5, Truncated(v));
        return true;
    }
    if ((i = IdRange{ParamId::MixerInstTrack1Solo, ParamId::MixerInstTrack16Solo}.Offset(id)) >= 0)
    {
        for (int k = 0; k < 3; ++k)
            SetWord(w[k], 0, kMainMixerSlot + k, 4 * i + 6, Truncated(v));
        return true;
    }
    // The first range runs on past the tracks to the return volumes, while the alternate ids land
    // on the tracks' words again.
    if ((i = IdRange{ParamId::MixerInstTrack1Volume1, ParamId::MixerReturn2Volume,
                     ParamId::MixerInstTrack1Volume2, ParamId::MixerInstTrack16Volume2}.Offset(id)) >= 0)
        return SetWord(w[0], 0, kMainMixerSlot, 4 * (i + 1), Scaled(v, kFull)), true;
    if ((i = IdRange{ParamId::MixerInstTrack1Send1Amount1, ParamId::MixerInstTrack16Send1Amount1,
                     ParamId::MixerInstTrack1Send1Amount2, ParamId::MixerInstTrack16Send1Amount2}.Offset(id)) >= 0)
        return SetWord(w[0], 0, kSend1MixerSlot, 4 * (i + 1), Scaled(v, kFull)), true;
    if ((i = IdRange{ParamId::MixerInstTrack1Send2Amount1, ParamId::MixerInstTrack16Send2Amount1,
                     ParamId::MixerInstTrack1Send2Amount2, ParamId::MixerInstTrack16Send2Amount2}.Offset(id)) >= 0)
        return SetWord(w[0], 0, kSend2MixerSlot, 4 * (i + 1), Scaled(v, kFull)), true;
    // Two instruments share one filter slot: even offsets use words 7 to 9, odd ones 14 to 16.
    // Offset 5 is therefore the third slot, with its cutoff in word 14.
    if ((i = IdRange{ParamId::InstrumentCutoff1, ParamId::InstrumentCutoff16,
                     ParamId::ControlMirror1, ParamId::ControlMirror16}.Offset(id)) >= 0)
        return SetWord(w[0], 0, kFirstBusFilterSlot + i / 2, i % 2 == 0 ? 7 : 14, Scaled(v, kFull)), true;
    if ((i = IdRange{ParamId::InstrumentResonance1, ParamId::InstrumentResonance16,
                     ParamId::ControlMirror17, ParamId::ControlMirror32}.Offset(id)) >= 0)
        return SetWord(w[0], 0, kFirstBusFilterSlot + i / 2, i % 2 == 0 ? 8 : 15, Scaled(v, kFull)), true;
    // For values from 0 to 1, scaling by 2 and truncating yields modes 0, 1 and 2: 0.5 gives 1,
    // and 2 is reached only at 1.
    if ((i = IdRange{ParamId::InstrumentFilterMode1, ParamId::InstrumentFilterMode16}.Offset(id)) >= 0)
        return SetWord(w[0], 0, kFirstBusFilterSlot + i / 2, i % 2 == 0 ? 9 : 16, Scaled(v, 2.0f)), true;
    // Claimed without filling an entry; false here would let these ids run on to the display-only
    // end of MapParameterToModuleWrites.
    if (IdRange{ParamId::UnusedPadA1, ParamId::UnusedPadC16}.Offset(id) >= 0)
        return true;
    if ((i = IdRange{ParamId::PartOutput1, ParamId::PartOutput16}.Offset(id)) >= 0)
        return SetWord(w[0], 0, kMainMixerSlot, 4 * i + 7, Truncated(v)), true;
    // The returns follow the sixteen tracks as channels 16 and 17, so their output words are 4 *
    // 16 + 7 = 71 and 4 * 17 + 7 = 75.
    if (id == ParamId::ReturnOutput1 || id == ParamId::ReturnOutput2)
        return SetWord(w[0], 0, kMainMixerSlot, id == ParamId::ReturnOutput1 ? 71 : 75, Truncated(v)), true;
    return false;
}

// The two Vca gains of a pan position p (0 left .. 1 right).
void SetPanGains(ModuleParamWrites& w, int program, float p)
{
    // Each side follows a parabola that is flat near its own end. The centre, 0.5, gives both
    // sides 0.75 of full scale, 12192; 0 gives 16256 left and 0 right.
    const double m = p;
    SetWord(w[0], program, kVcaLeftSlot, 8, SaturatingInt16((1.0 - m * m) * kFull));
    SetWord(w[1], program, kVcaRightSlot, 8, SaturatingInt16((1.0 - (m - 1.0) * (m - 1.0)) * kFull));
}

// --- macro knobs --------------------------------------------------------------------------

struct KnobRange
{
    IdRange ids;
    int knob;
};

// A knob's sixteen instruments and their motion partners.
constexpr IdRange KnobIds(ParamId first, ParamId firstMotion)
{
    // Both ends are inclusive, so first + 15 is the sixteenth instrument, and the offset found in
    // either range is the instrument's number from 0.
    return {first, first + 15, firstMotion, firstMotion + 15};
}

constexpr KnobRange kKnobRanges[] = {
    {KnobIds(ParamId::Instrument1Param1, ParamId::Instrument1Param1Motion), 0},
    {KnobIds(ParamId::Instrument1Param2, ParamId::Instrument1Param2Motion), 1},
    {KnobIds(ParamId::Instrument1Param3, ParamId::Instrument1Param3Motion), 2},
    {KnobIds(ParamId::Instrument1Param4, ParamId::Instrument1Param4Motion), 3},
    {KnobIds(ParamId::Instrument1Param5, ParamId::Instrument1Param5Motion), 4},
    {KnobIds(ParamId::Instrument1Param6, ParamId::Instrument1Param6Motion), 5},
};

// Makes an entry address nothing, with -1 in program, slot and parameter. It serves assignments
// that cannot be resolved, so that the entry does not keep an earlier address.
void MakeInvalid(ModuleParamWrite& entry)
{
    entry.kind = kWriteParameterWord;
    entry.program = -1;
    entry.value = -1;
    entry.slot = -1;
    entry.parameter = -1;
    entry.destinationSlot = -1;
    entry.destinationInput = -1;
}

bool IsStoredModule(int programKind, int kind)
{
    // Guards the slot lookups: both kinds come straight from a stored record and may hold
    // anything.
    return programKind >= 0 && programKind <= 2 && IsValidModuleKind(kind);
}

void MapKnob(TranslationContext& state, int knob, int instrument, float v, ModuleParamWrites& w, int& displayEntry,
             float& displayValue)
{
    const RecordBytes knobs = ReadRecord(state, instrument + 1, kProgSpecSlot);
    for (int d = 0; d < kKnobDestinations; ++d)
    {
        // Assignments lie knob by knob and, within a knob, destination by destination.
        const int offset = kKnobAssignmentFirstByte + kKnobAssignmentKnobBytes * knob + KnobAssignment::kBytes * d;
        if (!knobs.Has(offset, KnobAssignment::kBytes))
        {
            // A record too short for this destination holds no assignment: nothing to apply.
            MakeInvalid(w[static_cast<std::size_t>(d)]);
            continue;
        }
        // Entry d belongs to destination d, which lets displayEntry below name an entry by its
        // destination number.
        ApplyKnobAssignment(state, knob, d, ReadKnobAssignment(knobs.bytes + offset), w[static_cast<std::size_t>(d)],
                            v, instrument, displayValue);
    }
    // There are six knobs to an instrument: instrument 2, knob 3 reads the id 15 past the first. A
    // choice outside the destinations falls back to entry 0.
    const int chosen = SaturatingInt(ReadValue(state, ParamId::Instrument1Knob1Destination + 6 * instrument + knob));
    displayEntry = chosen >= 0 && chosen < kKnobDestinations ? chosen : 0;
}

// --- effects ------------------------------------------------------------------------------

struct EffectRange
{
    IdRange ids;
    int perEffect; // 12 or 16; 0: one effect of the target below
    int target;
    int effectSlot;
    int mode;
};

// Instrument rows split the offset: in a row of 12, offset 30 is instrument 2, parameter 6. Rows
// of mode 1 are the blocks that end in a dry/wet parameter, rows of mode 0 the second blocks of
// sixteen.
constexpr EffectRange kEffectRanges[] = {
    {{ParamId::Instrument1Effect1Param1, ParamId::Instrument16Effect1DryWet, ParamId::Instrument1Effect1Param1Motion,
      ParamId::Instrument16Effect1DryWetMotion},
     12, 0, 0, 1},
    {{ParamId::Instrument1Effect2Param1, ParamId::Instrument16Effect2DryWet, ParamId::Instrument1Effect2Param1Motion,
      ParamId::Instrument16Effect2DryWetMotion},
     12, 0, 1, 1},
    {{ParamId::Instrument1Effect1Block2Param1, ParamId::Instrument16Effect1Block2Param16}, 16, 0, 0, 0},
    {{ParamId::Instrument1Effect2Block2Param1, ParamId::Instrument16Effect2Block2Param16}, 16, 0, 1, 0},
    {{ParamId::Return1EffectParam1, ParamId::Return1EffectDryWet}, 0, 16, 2, 1},
    {{ParamId::Return1EffectBlock2Param1, ParamId::Return1EffectBlock2Param16}, 0, 16, 2, 0},
    {{ParamId::Return2EffectParam1, ParamId::Return2EffectDryWet}, 0, 17, 3, 1},
    {{ParamId::Return2EffectBlock2Param1, ParamId::Return2EffectBlock2Param16}, 0, 17, 3, 0},
    {{ParamId::MasterEffect1Param1, ParamId::MasterEffect1DryWet}, 0, 18, 0, 1},
    {{ParamId::MasterEffect1Block2Param1, ParamId::MasterEffect1Block2Param16}, 0, 18, 0, 0},
    {{ParamId::MasterEffect2Param1, ParamId::MasterEffect2DryWet}, 0, 18, 1, 1},
    {{ParamId::MasterEffect2Block2Param1, ParamId::MasterEffect2Block2Param16}, 0, 18, 1, 0},
};

// The full-scale integer of an effect parameter. The enable is a switch and the dry/wet a
// continuous amount for every kind; the catalogue's divisors cover the kinds' own ones.
int EffectParameterRange(int effectKind, int parameterNumber)
{
    if (parameterNumber == kFxEnableIndex)
        return 1;
    if (parameterNumber == kFxDryWetIndex)
        return static_cast<int>(kFull);
    return GetFxParameterDivisor(effectKind, parameterNumber);
}

// The effect's word of parameter number c, less 10. In the twelve-per-effect ranges 10 and
// 11 are the enable and the dry/wet of every kind, the empty slot's included.
int EffectParameterWord(int effectKind, int parameterNumber, int mode)
{
    if (mode == 1 && parameterNumber == kFxEnableIndex)
        return kFxWordEnable;
    if (mode == 1 && parameterNumber == kFxDryWetIndex)
        return kFxWordDryWet;
    return GetFxParameterWord(effectKind, parameterNumber, mode == 1);
}

// --- modelled voice modules ---------------------------------------------------------------

struct VoiceModuleRange
{
    IdRange ids;
    ModuleKind kind;
    int firstSlot;
    int words; // parameters per instance; 0: one instance
};

// The ids of a module kind's instances: from the kind's first id, words ids to an instance.
constexpr IdRange ModuleIds(int first, int instances, int words)
{
    // The last id is inclusive, hence the - 1: 9 oscillators of 23 words cover offsets 0 to 206.
    return {first, first + instances * words - 1};
}

constexpr VoiceModuleRange kVoiceModuleRanges[] = {
    {ModuleIds(ParamId::ModuleOscillator, 9, 23), ModuleKind::Oscillator, 1, 23},
    {ModuleIds(ParamId::ModuleMiniMixer, 4, 12), ModuleKind::MiniMixer, 24, 12},
    {ModuleIds(ParamId::ModuleLfo, 2, 19), ModuleKind::Lfo, 22, 19},
    {ModuleIds(ParamId::ModuleRingMod, 2, 18), ModuleKind::RingMod, 28, 18},
    {ModuleIds(ParamId::ModuleBodShift, 2, 12), ModuleKind::BodShift, 30, 12},
    {ModuleIds(ParamId::ModuleCVModulator, 2, 10), ModuleKind::CVModulator, 38, 10},
    {ModuleIds(ParamId::ModuleKarplusStrong, 2, 11), ModuleKind::KarplusStrong, 42, 11},
    {ModuleIds(ParamId::ModuleFilter, 4, 18), ModuleKind::Filter, 10, 18},
    {ModuleIds(ParamId::ModuleStereoFilter, 1, 14), ModuleKind::StereoFilter, 40, 0},
    {ModuleIds(ParamId::ModuleEnvelope, 6, 20), ModuleKind::Envelope, 14, 20},
    {ModuleIds(ParamId::ModuleSpringMass, 1, 32), ModuleKind::SpringMass, 44, 0},
};
// The catalogue leaves one unused id after each kind's ids: a kind's instances reach just short
// of the next kind's first id (the rows are in id order), the last kind's of the cable amounts.
static_assert([] {
    constexpr std::size_t n = std::size(kVoiceModuleRanges);
    // Comparing neighbours catches a row put out of id order as well as a wrong instance or word
    // count.
    for (std::size_t k = 0; k + 1 < n; ++k)
        if (kVoiceModuleRanges[k].ids.last + 2 != kVoiceModuleRanges[k + 1].ids.first)
            return false;
    return kVoiceModuleRanges[n - 1].ids.last + 2 == ParamId::CableAmount1;
}());

// Asked only for ids that no mapper has claimed; it picks their unit and has no say in whether
// they are stored.
bool IsOnOffDisplayId(int id)
{
    switch (id)
    {
        case ParamId::LoopMode.value:
        case ParamId::FollowMode.value:
        case ParamId::QuantizeRecord.value:
        case ParamId::AccentMode.value:
        case ParamId::SongOnOff.value:
        case ParamId::ClickOn.value:
        case ParamId::FullVelocity.value: return true;
        default: return false;
    }
}

// --- single ids ---------------------------------------------------------------------------

// Fills the entries of the single ids; false for an id that is none of them.
bool MapSingleId(TranslationContext& state, ParamId id, float v, ModuleParamWrites& w, int& displayEntry,
                 float& displayValue, int& unit, unsigned effects)
{
    const int cur = state.GetCurrentInstrument();
    // Rounds the stored 0 to 1 value to a type from 0 to 7: 0.4 gives 2.8 + 0.5, so 3. The
    // MasterFilterType case uses the same formula, and the two must agree, or cutoff and resonance
    // would be sent to the filter of another type.
    const auto filterType = [&state] {
        return SaturatingInt(static_cast<double>(ReadValue(state, ParamId::MasterFilterType)) * 7.0 + 0.5);
    };
    switch (id.value)
    {
        case ParamId::MasterVolume.value: SetWord(w[0], 0, kLevelsSlot, 5, Scaled(v, kFull)); return true;
        case ParamId::ShuffleAmount.value: SetWord(w[0], 0, kTopSpecSlot, 4, Scaled(v, kFull / 2)); return true;
        case ParamId::MasterFilterCutoff.value:
            // Types 0 to 2 use the stereo filter and the others the multi-mode filter, which
            // number their words differently.
            if (filterType() <= 2)
                SetWord(w[0], 0, kStereoFilterSlot, 7, Scaled(v, kFull));
            else
                SetWord(w[0], 0, kMultiModeFilterSlot, 5, Scaled(v, kFull));
            return true;
        case ParamId::MasterFilterResonance.value:
        {
            const int ft = filterType();
            if (ft <= 2)
                SetWord(w[0], 0, kStereoFilterSlot, 8, Scaled(v, kFull));
            else if (ft == 6)
            {
                // In types 6 and 7 the resonance also drives word 4, rising with it in 6 and
                // falling in 7: a value of 0.25 writes 4064 to word 6 and, in type 7, 12192 to
                // word 4.
                SetWord(w[0], 0, kMultiModeFilterSlot, 6, Scaled(v, kFull));
                SetWord(w[1], 0, kMultiModeFilterSlot, 4, Scaled(v, kFull));
            }
            else if (ft == 7)
            {
                SetWord(w[0], 0, kMultiModeFilterSlot, 6, Scaled(v, kFull));
                SetWord(w[1], 0, kMultiModeFilterSlot, 4, SaturatingInt16((1.0 - static_cast<double>(v)) * kFull));
            }
            else
                SetWord(w[0], 0, kMultiModeFilterSlot, 6, Scaled(v, kFull));
            return true;
        }
        case ParamId::MasterFilterType.value:
        {
            const int t = SaturatingInt(static_cast<double>(v) * 7.0 + 0.5);
            if (t >= 0 && t <= 2)
                SetWord(w[0], 0, kStereoFilterSlot, 9, static_cast<std::int16_t>(t));
            else if (t == 3)
            {
                // Types 3 and 5 pin word 4 to 0 and to full scale. Types 6 and 7 leave it to the
                // resonance case, which is why the last branch writes word 3 alone.
                SetWord(w[0], 0, kMultiModeFilterSlot, 3, 1);
                SetWord(w[1], 0, kMultiModeFilterSlot, 4, 0);
            }
            else if (t == 4)
                SetWord(w[0], 0, kMultiModeFilterSlot, 3, 0);
            else if (t == 5)
            {
                SetWord(w[0], 0, kMultiModeFilterSlot, 3, 1);
                SetWord(w[1], 0, kMultiModeFilterSlot, 4, static_cast<std::int16_t>(kFull));
            }
            else
                SetWord(w[0], 0, kMultiModeFilterSlot, 3, 1);
            // The display gets the type number rather than the raw value, so 0.4 shows as 3.
            displayEntry = kDisplayValueIsFinal;
            displayValue = static_cast<float>(t);
            unit = kDefaultDisplayUnit;
            if ((effects & kTranslationStoresDisplay) != 0)
                state.StoreValue(id, displayValue, unit);
            return true;
        }
        case ParamId::MasterFilterBypass.value:
            // Bypass goes to both filters, so it applies whichever of them the type selects.
            SetWord(w[0], 0, kStereoFilterSlot, 11, Truncated(v));
            SetWord(w[1], 0, kMultiModeFilterSlot, 7, Truncated(v));
            return true;
        case ParamId::SlicerSize.value: SetWord(w[0], 0, kBeatRepeaterSlot, 8, Scaled(v, 5.0f)); return true;
        case ParamId::SlicerBypass.value: SetWord(w[0], 0, kBeatRepeaterSlot, 11, Truncated(v)); return true;
        case ParamId::SlicerEffect.value: SetWord(w[0], 0, kBeatRepeaterSlot, 9, Scaled(v, 32.0f)); return true;
        case ParamId::SoftClip.value: SetWord(w[0], 0, kTopSpecSlot, 24, Truncated(v)); return true;
        case ParamId::MasterTempo.value: SetWord(w[0], 0, kSettingsSlot, 4, Scaled(v, kFull)); return true;
        case ParamId::ClockSync.value: SetWord(w[0], 0, kSettingsSlot, 8, Truncated(v)); return true;
        // The Selected ids reach the same words as the per-track ranges, with the current
        // instrument as the channel.
        case ParamId::SelectedLevel.value: SetWord(w[0], 0, kMainMixerSlot, 4 * (cur + 1), Scaled(v, kFull)); return true;
        case ParamId::SelectedPan.value:
            // Here the value is the pan position itself; the arctangent curve of the track pans is
            // not applied.
            SetPanGains(w, cur + 1, v);
            displayEntry = kDisplayValueIsFinal;
            displayValue = v;
            unit = 16;
            return true;
        case ParamId::SelectedCutoff.value:
            SetWord(w[0], 0, kFirstBusFilterSlot + cur / 2, cur % 2 == 0 ? 7 : 14, Scaled(v, kFull));
            return true;
        case ParamId::SelectedResonance.value:
            SetWord(w[0], 0, kFirstBusFilterSlot + cur / 2, cur % 2 == 0 ? 8 : 15, Scaled(v, kFull));
            return true;
        case ParamId::SelectedSend1.value:
        case ParamId::SelectedSend2.value:
            SetWord(w[0], 0, id == ParamId::SelectedSend1 ? kSend1MixerSlot : kSend2MixerSlot, 4 * (cur + 1), Scaled(v, kFull));
            return true;
        case ParamId::SampleStart.value:
        case ParamId::SampleEnd.value:
            // The id is claimed even when posting is off; otherwise it would fall through and be
            // treated as display-only.
            if ((effects & kTranslationPostsModelEdits) != 0)
            {
                const auto layer = static_cast<std::uint8_t>(SaturatingInt(ReadValue(state, ParamId::CurrentSampleSlot)));
                PostLayerEdit(state, ParameterChange{id, v}, w, cur, layer);
            }
            return true;
        case ParamId::RexSlicePitch.value:
        case ParamId::RexSliceReverse.value:
            if ((effects & kTranslationPostsModelEdits) != 0)
                PostRexSliceEdit(state, ParameterChange{id, v}, w, cur);
            return true;
        default: return false;
    }
}

// Effect kinds and sample data; false for an id outside their ranges.
bool MapEffectKindsAndSamples(int id, float v, ModuleParamWrites& w)
{
    int i = IdRange{ParamId::ProjectFxType1, ParamId::ProjectFxType4}.Offset(id);
    if (i >= 0)
        return SetWord(w[0], 0, kFirstMasterEffectSlot + i, 11, Truncated(v)), true;
    if ((i = IdRange{ParamId::FirstEffectType1, ParamId::FirstEffectType16}.Offset(id)) >= 0)
        return SetWord(w[0], i + 1, kInsertEffectSlot, 11, Truncated(v)), true;
    if ((i = IdRange{ParamId::SecondEffectType1, ParamId::SecondEffectType16}.Offset(id)) >= 0)
        return SetWord(w[0], i + 1, kInsertEffectSlot + 1, 11, Truncated(v)), true;
    // Six layers to a pad: offset 8 is program 2 and its third sample slot.
    if ((i = IdRange{ParamId::Pad1Layer1Direction, ParamId::Pad16Layer6Direction}.Offset(id)) >= 0)
        return SetField(w[0], i / 6 + 1, kFirstSampleSlot + i % 6, 4, ByteField(v)), true;
    if ((i = IdRange{ParamId::Pad1Layer1Gain, ParamId::Pad16Layer6Gain}.Offset(id)) >= 0)
        return SetField(w[0], i / 6 + 1, kFirstSampleSlot + i % 6, 10, FloatField(v)), true;
    if ((i = IdRange{ParamId::FirstParamValueCount1, ParamId::FirstParamValueCount16}.Offset(id)) >= 0)
        return SetWord(w[0], i + 1, kSampleOscillatorSlot, 11, Truncated(v)), true;
    if ((i = IdRange{ParamId::SecondParamValueCount1, ParamId::SecondParamValueCount16}.Offset(id)) >= 0)
        return SetWord(w[0], i + 1, kSampleOscillatorSlot, 12, Truncated(v)), true;
    if ((i = IdRange{ParamId::ChokeGroup1, ParamId::ChokeGroup16}.Offset(id)) >= 0)
    {
        // A value below 1 makes the shift negative: it wraps into 0-31 like any other.
        const std::int64_t n = static_cast<std::int64_t>(SaturatingInt(static_cast<double>(v) - 1.0));
        const int shift = static_cast<int>(((n % 32) + 32) % 32);
        // The entry holds the mask's low 16 bits, as the 16-bit word it is written into.
        const auto mask = static_cast<std::uint32_t>(1u << shift);
        // A value of 3 selects bit 2 and writes 4. A value of 16 sets the word's top bit, which
        // reads as -32768. A value of 0 wraps to bit 31, which the 16-bit word drops, leaving 0.
        SetWord(w[0], 0, kSettingsSlot, 10 + i, static_cast<std::int16_t>(static_cast<std::uint16_t>(mask)));
        return true;
    }
    if ((i = IdRange{ParamId::ZoneMode1, ParamId::ZoneMode16}.Offset(id)) >= 0)
        return SetField(w[0], i + 1, kFirstSampleZoneSlot, 6, ByteField(v)), true;
    return false;
}

} // namespace

std::int32_t SaturatingInt(double x)
{
    // Casting NaN or an out-of-range double to an integer is undefined in C++, so those cases are
    // settled before the cast, which then only drops the fraction: -1.5 gives -1.
    if (std::isnan(x))
        return 0;
    if (x >= 2147483647.0)
        return std::numeric_limits<std::int32_t>::max();
    if (x <= -2147483648.0)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(x);
}

std::int16_t SaturatingInt16(double x)
{
    // Going through the 32-bit conversion first gives NaN and huge values a defined result before
    // the 16-bit limits apply.
    const std::int32_t n = SaturatingInt(x);
    return static_cast<std::int16_t>(n > 32767 ? 32767 : (n < -32768 ? -32768 : n));
}

KnobAssignment ReadKnobAssignment(const std::uint8_t* bytes)
{
    KnobAssignment assignment;
    for (int k = 0; k < KnobAssignment::kWords; ++k)
    {
        // Joins the low byte first, whatever the platform's own byte order: 0x34 0x12 reads as
        // 0x1234, and 0xFF 0xFF ends as -1. The length is not checked here; MapKnob does that
        // before the call.
        const auto word = static_cast<std::uint16_t>(bytes[2 * k] | (bytes[2 * k + 1] << 8));
        assignment.words[k] = static_cast<std::int16_t>(word);
    }
    return assignment;
}

void ApplyKnobAssignment(TranslationContext& state, int knob, int destination, const KnobAssignment& assignment,
                         ModuleParamWrite& entry, float value, int instrument, float& displayValue)
{
    using namespace ControlEntryWords;
    const std::int16_t* w = assignment.words;
    const int type = w[kTargetKind];
    const int mode = w[kRelative];
    // Other target kinds and modes leave the entry as the caller passed it; only targets that fail
    // to resolve further down are marked invalid.
    if ((type != kControlModuleParameter && type != kControlConnectionAmount) || (mode != 0 && mode != 1))
        return;
    const int program = instrument + 1;

    const auto modeValue = [&]() -> std::int16_t {
        if (mode == 1)
        {
            // Relative to the cached value, unclamped as the knob's range allows it to go.
            const double base = state.ReadKnobAssignedValue(program, knob, destination);
            // The knob's centre, 0.5, leaves the base where it is. Base 0.5 with the knob at 0.75
            // writes 0.75 of full scale, 12192.
            return SaturatingInt16((base + static_cast<double>(value) - 0.5) * kFull + 0.5);
        }
        // The range is in the record's own units and may run backwards: at 0.25, 1000 to 5000
        // gives 2000 and 5000 to 1000 gives 4000.
        const double low = w[kRangeStart];
        const double high = w[kRangeEnd];
        return SaturatingInt16((high - low) * static_cast<double>(value) + low);
    };

    if (!IsStoredModule(w[kProgramKind], w[kKind]))
        return MakeInvalid(entry);
    const int slot = GetModuleSlotIndex(w[kProgramKind], w[kKind], w[kInstance]);
    if (slot < 0)
        return MakeInvalid(entry);

    if (type == kControlModuleParameter)
    {
        const int parameter = w[kWord];
        // The kind's default record sets the word count, so a stored assignment cannot address a
        // word beyond it.
        const int words = GetDefaultModuleRecordBytes(w[kKind]) / 2;
        if (parameter < 0 || parameter >= words)
            return MakeInvalid(entry);
        // A zone group takes the knob value itself as a float; the assignment's range start and
        // end play no part.
        if (mode == 0 && w[kKind] == ToInt(ModuleKind::SampleZoneGroup))
        {
            ModuleParamValue field;
            field.valueKind = kFieldFloat;
            std::memcpy(field.value.bytes, &value, sizeof(value));
            SetField(entry, program, slot, parameter, field);
            if (parameter == 1 || parameter == 2)
            {
                const RecordBytes zone = ReadRecord(state, program, kFirstSampleZoneSlot);
                const int byte = kZoneCountFirstByte + parameter - 1;
                if (zone.Has(byte, 1))
                {
                    const int n = zone.bytes[byte];
                    // Splits the knob's travel into n equal steps shown from 1: with n = 4, 0.6
                    // gives k = 2 and shows 3, while 1 gives k = 4, which is taken back to 3 and
                    // shows 4. With n = 0 the display is 0.
                    int k = SaturatingInt(static_cast<double>(value) * n);
                    if (k == n)
                        --k;
                    displayValue = static_cast<float>(k + 1);
                }
            }
            return;
        }
        SetWord(entry, program, slot, parameter, modeValue());
        return;
    }

    if (!IsStoredModule(w[kDestinationProgramKind], w[kDestinationKind]))
        return MakeInvalid(entry);
    const int destinationSlot =
        GetModuleSlotIndex(w[kDestinationProgramKind], w[kDestinationKind], w[kDestinationInstance]);
    if (destinationSlot < 0)
        return MakeInvalid(entry);
    entry.kind = kWriteConnectionAmount;
    entry.program = static_cast<std::int16_t>(program);
    entry.slot = static_cast<std::int16_t>(slot);
    // In a connection write, slot and parameter name the source module and its output, and the
    // destination members name the other end. Both modules must have resolved by now.
    entry.parameter = w[kSourceOutput];
    entry.destinationSlot = static_cast<std::int16_t>(destinationSlot);
    entry.destinationInput = w[kDestinationInput];
    entry.value = modeValue();
}

void MapEffectParameter(TranslationContext& state, int target, int effectSlot, int parameterNumber,
                        ModuleParamWrite& entry, float value, int mode)
{
    // Targets 0 to 15 are the instruments, 16 and 17 the returns and 18 the master.
    if (target < 0 || target > 18)
        return;
    const std::uint8_t* record = nullptr;
    int program = 0;
    if (target <= 15)
    {
        record = reinterpret_cast<const std::uint8_t*>(state.ReadEffectSlotRecord(target + 1, effectSlot));
        program = target + 1;
    }
    else
    {
        // Among the shared effect slots the master's two come first and the returns follow: target
        // 16 gives index 2 and target 17 index 3.
        const int index = target == 18 ? effectSlot : target - 14;
        const RecordBytes stored = ReadRecord(state, 0, kFirstMasterEffectSlot + index);
        record = stored.Has(kEffectKindByte, 1) ? stored.bytes : nullptr;
    }
    if (record == nullptr)
        return;
    // The kind held in the record decides which word a parameter number drives and at what scale,
    // so the same id can reach another word once the effect is changed.
    const int effectKind = record[kEffectKindByte];
    const int slot = GetModuleSlotIndex(target <= 15 ? kSectionProgram : kSectionMaster, ToInt(ModuleKind::Effect),
                                        effectSlot);
    const int word = EffectParameterWord(effectKind, parameterNumber, mode);
    // A parameter the effect does not have drives no word.
    if (slot < 0 || word == kFxWordNone)
        return;
    // Word numbers are held less 10, which is added back here. The 0.5 rounds to the nearest step,
    // so the enable, with a range of 1, switches on from 0.5.
    SetWord(entry, program, slot, word + 10,
            SaturatingInt16(static_cast<double>(EffectParameterRange(effectKind, parameterNumber)) * value + 0.5));
}

void PostLayerEdit(TranslationContext& state, const ParameterChange& change, ModuleParamWrites&, int instrument,
                   int layer)
{
    SampleEditorListener* sink = state.GetModelEditSink();
    // Without a listener there is nobody to take the edit, and it is dropped.
    if (sink == nullptr)
        return;
    SampleInstrumentItem item;
    item.instrument = instrument;
    item.sampleSlot = kFirstSampleSlot + layer;
    // The listener gets the position on a scale of 0 to 100: 0.25 becomes 25.
    ModuleFieldValue field = ModuleFieldValue::FromFloat(change.value * 100.0f);
    sink->SetSampleInstrumentItemValue(kSampleItemSample, item,
                                       change.id == ParamId::SampleStart ? kSampleFieldRangeStart : kSampleFieldRangeEnd, field);
}

void PostRexSliceEdit(TranslationContext& state, const ParameterChange& change, ModuleParamWrites&, int instrument)
{
    SampleEditorListener* sink = state.GetModelEditSink();
    if (sink == nullptr)
        return;
    const RecordBytes info = ReadRecord(state, instrument + 1, kRexInfoSlot);
    const RecordBytes player = ReadRecord(state, instrument + 1, kRexPlayerSlot);
    // Both records must prove long enough before a byte is read, the slice count being four bytes
    // and the position two.
    if (!info.Has(kRexSliceCountByte, 4) || !player.Has(2 * kRexPositionWord, 2))
        return;
    std::int32_t count = 0;
    // Copying the bytes avoids relying on the pointer being aligned for a 32-bit read.
    std::memcpy(&count, info.bytes + kRexSliceCountByte, sizeof(count));
    if (count <= 0)
        return;
    std::uint16_t position = 0;
    std::memcpy(&position, player.bytes + 2 * kRexPositionWord, sizeof(position));
    // Spreads the position from the first slice to the last and rounds: with 9 slices, 8128 gives
    // 0.5 * 8 + 0.5, so slice 4. A position word can exceed full scale, which is why the result is
    // clamped to the slice count afterwards.
    int slice = SaturatingInt(position / static_cast<double>(kFull) * (count - 1.0) + 0.5);
    slice = slice < 0 ? 0 : (slice > count - 1 ? count - 1 : slice);
    int slot = kFirstSampleSlot + slice;
    slot = slot > kLastSampleSlot ? kLastSampleSlot : slot;

    SampleInstrumentItem item;
    item.instrument = instrument;
    item.sampleSlot = slot;
    if (change.id == ParamId::RexSlicePitch)
    {
        // In 64 bits: a value from far below the range saturates at the int's least.
        const std::int64_t semitones = std::int64_t{SaturatingInt(48.0 * static_cast<double>(change.value) + 0.5)} - 24;
        // The value 0.5 gives 24 - 24 = 0, while 0 and 1 give the ends, -24 and 24.
        ModuleFieldValue field = ModuleFieldValue::FromFloat(static_cast<float>(semitones));
        sink->SetSampleInstrumentItemValue(kSampleItemSample, item, kSampleFieldTranspose, field);
    }
    else if (change.id == ParamId::RexSliceReverse)
    {
        // Any value other than exactly 0 counts as on: 0 sends 1, the rest send 2.
        ModuleFieldValue field = ModuleFieldValue::FromInt(change.value == 0.0f ? 1 : 2);
        sink->SetSampleInstrumentItemValue(kSampleItemSample, item, kSampleFieldDirection, field);
    }
}

void MapParameterToModuleWrites(TranslationContext& state, const ParameterChange& change, ModuleParamWrites& writes,
                                int& displayEntry, float& displayValue, int& unit, unsigned effects)
{
    const ParamId id = change.id;
    const float v = change.value;
    // The outputs get defaults up front because several paths below return without touching them.
    // Entries that no mapper fills keep what the caller put in them.
    displayValue = v;
    unit = kDefaultDisplayUnit;
    displayEntry = 0;
    // Ids outside the valid ones drive nothing and have no display.
    if (id < 0 || id >= kTranslatedParameterCount)
        return;

    if (MapMixerAndFilters(id, v, writes))
        return;

    int i = IdRange{ParamId::MixerInstTrack1Pan1, ParamId::MixerInstTrack16Pan1,
                    ParamId::MixerInstTrack1Pan2, ParamId::MixerInstTrack16Pan2}.Offset(id);
    if (i >= 0)
    {
        // Steeper around the centre than near the ends, with 0, 0.5 and 1 staying in place to
        // within rounding: 0.75 moves to about 0.89. The curved position feeds the gains and is
        // also what gets displayed.
        const float m = static_cast<float>(0.5 + 0.4003056 * std::atan(6.0 * (static_cast<double>(v) - 0.5)));
        SetPanGains(writes, i + 1, m);
        displayEntry = kDisplayValueIsFinal;
        displayValue = m;
        unit = 16;
        if ((effects & kTranslationStoresDisplay) != 0)
            state.StoreValue(id, m, unit);
        return;
    }

    for (const KnobRange& range : kKnobRanges)
        if ((i = range.ids.Offset(id)) >= 0)
            return MapKnob(state, range.knob, i, v, writes, displayEntry, displayValue);

    for (const EffectRange& range : kEffectRanges)
    {
        if ((i = range.ids.Offset(id)) < 0)
            continue;
        if (range.perEffect == 0)
            MapEffectParameter(state, range.target, range.effectSlot, i, writes[0], v, range.mode);
        else
            MapEffectParameter(state, i / range.perEffect, range.effectSlot, i % range.perEffect, writes[0], v,
                               range.mode);
        return;
    }

    if (MapEffectKindsAndSamples(id, v, writes))
        return;

    for (const VoiceModuleRange& range : kVoiceModuleRanges)
    {
        if ((i = range.ids.Offset(id)) < 0)
            continue;
        // Offset 50 in the oscillator row is instance 2, parameter 4, in slot 1 + 2 = 3. Rows with
        // 0 words have a single instance and use the whole offset as the parameter.
        const int slot = range.words == 0 ? range.firstSlot : range.firstSlot + i / range.words;
        const int parameter = range.words == 0 ? i : i % range.words;
        // These ids name no instrument, so the write goes to the program of the one currently
        // selected.
        SetWord(writes[0], state.GetCurrentInstrument() + 1, slot, parameter,
                QuantizeModuleParameter(ToInt(range.kind), parameter, v));
        return;
    }

    // This is the last mapper: whatever it refuses is treated as display-only, so an id meant to
    // drive a module has to be claimed by this point.
    if (MapSingleId(state, id, v, writes, displayEntry, displayValue, unit, effects))
        return;

    // Display-only ids: the value itself is what they show.
    displayEntry = kDisplayValueIsFinal;
    unit = IsOnOffDisplayId(id) ? 9 : kDefaultDisplayUnit;
    if ((effects & kTranslationStoresDisplay) != 0)
        state.StoreValue(id, v, unit);
}

} // namespace Morvane::Kelto
