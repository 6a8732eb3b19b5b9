// The conversions that bring a model read from an older state up to the current one: pitch
// lanes onto whole semitones, the level law of version 7, and instruments of a single
// sample oscillator naming their samples in preset attributes.

#include "model/chunk/ZRKPresetChunkManager.h"

#include "base/core/Log.h"
#include "engine/modules/ConnectionWord.h"
#include "engine/modules/ModuleKind.h"
#include "engine/modules/ModuleSlotTable.h"
#include "engine/product/DefaultModuleRecords.h"
#include "model/ModuleRecordHeader.h"
#include "model/ZRKParameterHandler.h"
#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace Morvane::Kelto {

namespace {

// Rewrites an older model in place, through the pattern store, the parameter values and the module
// records of the pads. The step and level conversions apply one formula to both the knob values
// and the matching pattern lanes, which ForEachLaneValue walks, so a knob and its recorded motion
// stay in step. The pitch conversion leaves values already on a semitone alone, but the level
// conversion shifts whatever it finds and must run once only. The instrument conversion retires a
// pad's oscillator, takes free group, zone and sample records, links them by index and finally
// blanks the old path attributes.
constexpr int kSampleOscillatorSlot = 41;
constexpr int kSamplePlayerSlot = 45;
// One settings record a layer: layers 0-5 use slots 32-37.
constexpr int kFirstSettingsSlot = 32;
// The three runs of long records lie end to end: samples in slots 57-1080, zones in 1081-1144,
// zone groups in 1145-1152.
constexpr int kSampleSlotCount = 1024;
constexpr int kZoneSlotCount = 64;
constexpr int kZoneGroupSlotCount = 8;
constexpr int kLayers = 6;
constexpr int kOldInputToRemove = 3;
constexpr int kPitchLane = kFirstInstrumentLane;
constexpr int kZoneFirstSampleWord = 26;
// Entry e starts at word 4 + 15 * e, so the 24 entries end before word 364.
constexpr int kProgSpecEntries = 24;
constexpr int kProgSpecEntryWords = 15;
constexpr int kProgSpecFirstWord = 4;
// 100 / 16256: a stored 16256 becomes 100 percent and 8128 becomes 50.
constexpr float kPercentPerStep = 0.006151575f;

// Which part of the pattern store a conversion covers; -1 is every bank, pattern or track.
struct Selection
{
    int bank = -1;
    int pattern = -1;
    int track = -1;

    template <typename F>
    void ForEach(int count, int chosen, F&& f) const
    {
        // A chosen index outside 0 to count - 1 matches nothing, so f is not called at all.
        for (int i = 0; i < count; ++i)
            if (chosen == -1 || chosen == i)
                f(i);
    }
};

// Moves a knob value onto the whole semitones of the +-24-semitone range (0.5: none). A value
// already on one stays: the arithmetic would take a positive one a semitone down, so a state
// converted twice (a pattern load after a whole read) would drift.
float QuantizePitch(float x)
{
    // The factor is 48 / 16256, which spreads the range over 48 semitones, and the outer trunc
    // cuts towards the centre. For 0.6, 16256 * x is cut to 9753, which scales to 28.798; less 24
    // that is 4.798, so step is 4 and the result 0.5833. For 0.4 the step is -4 and the result
    // 0.4167.
    const float step = std::trunc(std::trunc(x * 16256.0f) * 0.002952756f - 24.0f);
    const float quantized = step * 0.020833334f + 0.5f;
    const float k = std::round((x - 0.5f) / 0.020833334f);
    // The exact comparison works because it repeats the expression that makes quantized. Without
    // it, +1 semitone (0.5208333) would give 8466, then 24.998 - 24 = 0.998, and fall to 0.
    if (k >= -24.0f && k <= 24.0f && k * 0.020833334f + 0.5f == x)
        return x;
    return quantized;
}

float ToDecibels(float x)
{
    // The old linear law: 0 is -90 dB, 1 is +24 dB, and 0 dB lies near 0.789. Nothing is clamped
    // here; LevelLaw does that.
    return x * 114.0f - 90.0f;
}

// A level in dB back to 0..1 over six equal segments between the breakpoints.
float LevelLaw(float d, const float (&b)[7])
{
    if (d >= b[6])
        return 1.0f;
    if (d <= b[0])
        return 0.0f;
    int k = 1;
    // Finds the segment with b[k - 1] < d <= b[k]; the bound of 6 keeps k inside the table. With
    // kLaw7, -18 dB stops at k = 3, halfway from -24 to -12, and gives (0.5 + 2) / 6 = 0.4167.
    while (k < 6 && d > b[k])
        ++k;
    return ((d - b[k - 1]) / (b[k] - b[k - 1]) + static_cast<float>(k - 1)) * 0.16666667f;
}

// An old level less 18 dB spans -108 to +6 dB, exactly this table, so the old ends 0 and 1 stay 0
// and 1.
constexpr float kLaw7[7] = { -108.0f, -36.0f, -24.0f, -12.0f, -6.0f, 0.0f, 6.0f };
// Tops out at 0 dB, so 0 dB is 1.0 here but 5/6 in kLaw7. A send reaches it after the common
// reduction worked out in ConvertLegacyLevels.
constexpr float kLaw8[7] = { -114.0f, -48.0f, -36.0f, -24.0f, -12.0f, -6.0f, 0.0f };

float L7(float d)
{
    return LevelLaw(d, kLaw7);
}

float L8(float d)
{
    return LevelLaw(d, kLaw8);
}

// Each value k of the lane in every step of the selected tracks that holds a value.
void ForEachLaneValue(ZRKPatternRecallInfoReader& store, const Selection& selection, int lane,
                      const std::function<void(int track, float& value)>& f)
{
    selection.ForEach(kPatternBanks, selection.bank, [&](int bank) {
        selection.ForEach(kPatternsPerBank, selection.pattern, [&](int pattern) {
            // A pattern never written holds no value.
            PatternRecord* record = store.IsPatternWritten(bank, pattern) ? store.GetPattern(bank, pattern) : nullptr;
            // Leaves this one pattern only; the walk goes on with the next.
            if (record == nullptr)
                return;
            selection.ForEach(kPatternTracks, selection.track, [&](int track) {
                for (PatternStep& step : record->tracks[track])
                {
                    for (int k = 0; k < kLaneValues; ++k)
                    {
                        // The callback works on a copy that is written back afterwards, so the
                        // same walk serves callbacks that measure and callbacks that change. Empty
                        // values are skipped and stay empty, so no motion appears where none was
                        // recorded.
                        float value = GetStepValue(step, lane, k);
                        if (value == kEmptyLaneValue)
                            continue;
                        f(track, value);
                        SetStepValue(step, lane, k, value);
                    }
                }
            });
        });
    });
}

// Long-form records (samples, zones, zone groups) are in use by bit 15 of word 1.
bool IsRecordInUse(const std::int16_t* record)
{
    return (static_cast<std::uint16_t>(record[1]) & 0x8000u) != 0;
}

void MarkRecordInUse(std::int16_t* record)
{
    // Sets the one bit and keeps the other fifteen. The unsigned casts keep the sign bit out of
    // the arithmetic.
    record[1] = static_cast<std::int16_t>(static_cast<std::uint16_t>(record[1]) | 0x8000u);
}

// The first free long record of slots [first, first + count) marked in use: its index
// among them, or -1 when every one is taken.
int TakeFreeRecord(ZRKProgramPreset& program, int first, int count, std::int16_t*& record)
{
    for (int i = 0; i < count; ++i)
    {
        int length = 0;
        std::int16_t* candidate = program.GetRecord(first + i, &length);
        // Records that are missing, too short or not of the long form are passed over, as bit 15
        // of word 1 means "in use" in the long form only.
        if (candidate == nullptr || length < 4 || ModuleRecordHeader::GetForm(candidate) != 2 ||
            IsRecordInUse(candidate))
            continue;
        // Marked at once, so that the next call finds a different record.
        MarkRecordInUse(candidate);
        record = candidate;
        return i;
    }
    record = nullptr;
    return -1;
}

void PutByte(std::int16_t* record, int byte, int value)
{
    // Offsets count bytes from the start of the record, so word w lies at byte 2 * w. Only the low
    // 8 bits of the value are kept.
    const auto b = static_cast<std::uint8_t>(value);
    std::memcpy(reinterpret_cast<std::uint8_t*>(record) + byte, &b, 1);
}

void PutFloat(std::int16_t* record, int byte, float value)
{
    std::memcpy(reinterpret_cast<std::uint8_t*>(record) + byte, &value, sizeof(value));
}

void PutWord16(std::int16_t* record, int byte, int value)
{
    const auto w = static_cast<std::int16_t>(value);
    std::memcpy(reinterpret_cast<std::uint8_t*>(record) + byte, &w, sizeof(w));
}

bool IsInside(const juce::File& file, const juce::File& folder)
{
    // Compares paths without looking at the disk. When no folder is known, nothing counts as
    // inside it.
    return folder != juce::File() && file.isAChildOf(folder);
}

// The connections into or out of the old oscillator aimed at the sample player; its
// connection into input 3 goes.
void MoveOscillatorConnections(ZRKProgramPreset& program)
{
    using namespace ConnectionWordBits;
    ConnectionManager& manager = program.GetConnectionManager();
    // Counts down, so that taking out an entry does not shift those still to be visited.
    for (int index = manager.ConnectionCount() - 1; index >= 0; --index)
    {
        ConnectionRecord& record = manager.Table()[index];
        const ConnectionWord word = record.word;
        if (DestinationSlot(word) == kSampleOscillatorSlot && DestinationInput(word) == kOldInputToRemove)
        {
            program.RemoveConnection(static_cast<int>(SourceSlot(word)), static_cast<int>(SourceOutput(word)),
                                     kSampleOscillatorSlot, kOldInputToRemove);
            continue;
        }
        std::uint32_t source = SourceSlot(word);
        std::uint32_t destination = DestinationSlot(word);
        // Each end is tested on its own, so a connection from the oscillator to itself has both
        // moved. Output and input numbers, mode and the other fields carry over unchanged.
        if (destination == kSampleOscillatorSlot)
            destination = kSamplePlayerSlot;
        if (source == kSampleOscillatorSlot)
            source = kSamplePlayerSlot;
        record.word = MakeConnectionWord(SignalKind(word), Flag(word), source, SourceOutput(word), Mode(word),
                                         destination, DestinationInput(word), SubIndex(word));
    }
    // New slot numbers can leave the table out of order, so it is sorted before the rebuild, once
    // for all the edits.
    ConnectionManager::SortConnections(manager.Table(), manager.ConnectionCount());
    manager.Rebuild();
}

// The knob assignments aimed at the old oscillator re-aimed at the player and the zone group.
void ReaimAssignments(ZRKProgramPreset& program)
{
    int length = 0;
    std::int16_t* knobs = program.GetRecord(kProgSpecSlot, &length);
    if (knobs == nullptr)
        return;
    for (int e = 0; e < kProgSpecEntries; ++e)
    {
        const int at = kProgSpecFirstWord + e * kProgSpecEntryWords;
        // When one entry does not fit in the record, no later one can either.
        if (at + kProgSpecEntryWords > length)
            return;
        std::int16_t* entry = knobs + at;
        // Word 3 is compared with the module kind and word 5 picks the target within it. Old
        // target 7 becomes 5 of the player, 13 and 14 become 1 and 2 of the zone group, and other
        // numbers keep the entry as it is.
        if (entry[0] != 1 || entry[3] != ToInt(ModuleKind::SampleOscillator))
            continue;
        switch (entry[5])
        {
        case 7:
            entry[3] = static_cast<std::int16_t>(ToInt(ModuleKind::SamplePlayer));
            entry[5] = 5;
            break;
        case 13:
        case 14:
            entry[3] = static_cast<std::int16_t>(ToInt(ModuleKind::SampleZoneGroup));
            entry[5] = static_cast<std::int16_t>(entry[5] == 13 ? 1 : 2);
            entry[2] = 1;
            entry[4] = 0;
            break;
        default: break;
        }
    }
}

} // namespace

// Runs in two stages: below version 3 the first value of a step is spread over the step, then
// below version 4 the pitch values are quantized. The spreading comes first so that the copies are
// quantized too. An argument of -1 selects all banks, patterns or tracks, and from version 4 on
// nothing changes.
void ZRKPresetChunkManager::ConvertLegacySteps(int version, int bank, int pattern, int track)
{
    if (version >= 4)
        return;
    ZRKPatternRecallInfoReader& store = GetPatternInfoReader();
    const Selection selection{ bank, pattern, track };
    if (version < 3)
    {
        // Pitched tracks kept one value per step: it holds for the whole step.
        selection.ForEach(kPatternBanks, bank, [&](int b) {
            selection.ForEach(kPatternsPerBank, pattern, [&](int p) {
                PatternRecord* record = store.IsPatternWritten(b, p) ? store.GetPattern(b, p) : nullptr;
                if (record == nullptr)
                    return;
                selection.ForEach(kPatternTracks, track, [&](int t) {
                    if (m_programs[static_cast<std::size_t>(t)]->GetPitchControlKind(0) == 0)
                        return;
                    // Value 0 is the source, so k starts at 1; an empty value 0 empties the others
                    // as well.
                    for (PatternStep& step : record->tracks[t])
                        for (int k = 1; k < kLaneValues; ++k)
                            SetStepValue(step, kPitchLane, k, GetStepValue(step, kPitchLane, 0));
                });
            });
        });
    }
    // Only the selected patterns are converted; the knob values come with the whole model.
    const bool whole = bank == -1 && pattern == -1 && track == -1;
    for (int pad = 0; pad < kModelPadCount; ++pad)
    {
        // Pads and pattern tracks share their numbers, so a selected track also limits which
        // programs are looked at.
        if (track != -1 && track != pad)
            continue;
        const ZRKProgramPreset& program = *m_programs[static_cast<std::size_t>(pad)];
        for (int knob = 0; knob < kAssignableControls; ++knob)
        {
            const int kind = program.GetPitchControlKind(knob);
            // Only control kinds 1 and 2 move in semitones here; lanes and knobs of other kinds
            // keep their values.
            if (kind != 1 && kind != 2)
                continue;
            selection.ForEach(kPatternBanks, bank, [&](int b) {
                selection.ForEach(kPatternsPerBank, pattern, [&](int p) {
                    if (!store.TrackLaneHasData(b, p, pad, kPitchLane))
                        return;
                    const Selection one{ b, p, pad };
                    ForEachLaneValue(store, one, kPitchLane + knob,
                                     [](int, float& value) { value = QuantizePitch(value); });
                });
            });
            if (whole)
            {
                // A lane's parameters are consecutive over the pads, so pad 5 uses the lane's
                // first id plus 5.
                const ParamId id = kLaneFirstParameter[kPitchLane + knob] + pad;
                SetParameter(id, QuantizePitch(Parameter(id)));
            }
        }
    }
}

void ZRKPresetChunkManager::QuantizePitchLanes()
{
    // Every pattern and the knob values: the conversion of a whole state below version 4
    // without its lane-6 copy.
    ConvertLegacySteps(3, -1, -1, -1);
}

// Moves all levels to the new laws while keeping their balance. Each send bus loses a common whole
// number of dB, a or b, which its return gets back, so send plus return falls by 18 dB, just as
// the track volumes do. The maxima and both reductions must be known before any send or return is
// rewritten.
void ZRKPresetChunkManager::ConvertLegacyLevels()
{
    ZRKPatternRecallInfoReader& store = GetPatternInfoReader();
    const Selection all;
    // Starting at 0 dB means that a bus whose sends all lie below 0 dB is not raised: its
    // reduction is 0.
    float m1 = 0.0f;
    float m2 = 0.0f;
    for (int t = 0; t < kModelPadCount; ++t)
    {
        m1 = std::max(m1, ToDecibels(Parameter(ParamId::MixerInstTrack1Send1Amount1 + t)));
        m2 = std::max(m2, ToDecibels(Parameter(ParamId::MixerInstTrack1Send2Amount1 + t)));
    }
    // Recorded motion counts towards the maximum too, since one step may be louder than any knob.
    ForEachLaneValue(store, all, kAux1Lane, [&](int, float& v) { m1 = std::max(m1, ToDecibels(v)); });
    ForEachLaneValue(store, all, kAux2Lane, [&](int, float& v) { m2 = std::max(m2, ToDecibels(v)); });
    const float return1 = ToDecibels(Parameter(ParamId::MixerReturn1Volume));
    const float return2 = ToDecibels(Parameter(ParamId::MixerReturn2Volume));
    // The return later becomes return1 - 18 + a, and the first term caps a so that this stays
    // within +6 dB, the top of L7. With a return at 0.5 (-33 dB) and a loudest send at 0.9 (12.6
    // dB), the choice is between 57 and 12.6, and a is 12.
    const float a = std::trunc(std::min(6.0f - (return1 - 18.0f), m1));
    const float b = std::trunc(std::min(6.0f - (return2 - 18.0f), m2));

    for (int t = 0; t < kModelPadCount; ++t)
    {
        const ParamId volume = ParamId::MixerInstTrack1Volume1 + t;
        const ParamId send1 = ParamId::MixerInstTrack1Send1Amount1 + t;
        const ParamId send2 = ParamId::MixerInstTrack1Send2Amount1 + t;
        SetParameter(volume, L7(ToDecibels(Parameter(volume)) - 18.0f));
        // With a = 12, a send at 0.8 goes from 1.2 dB to -10.8 dB, which L8 stores as 0.7.
        SetParameter(send1, L8(ToDecibels(Parameter(send1)) - a));
        SetParameter(send2, L8(ToDecibels(Parameter(send2)) - b));
    }
    ForEachLaneValue(store, all, kAux1Lane, [&](int, float& v) { v = L8(ToDecibels(v) - a); });
    ForEachLaneValue(store, all, kAux2Lane, [&](int, float& v) { v = L8(ToDecibels(v) - b); });
    // The volume lane had no 18 dB shift in the old law.
    ForEachLaneValue(store, all, kVolumeLane, [&](int, float& v) { v = L7(ToDecibels(v)); });
    // The return is still in the old law here. With a = 12 it drops by 6 dB, from -33 to -39, and
    // is stored as about 0.16.
    SetParameter(ParamId::MixerReturn1Volume,
                 L7(ToDecibels(Parameter(ParamId::MixerReturn1Volume)) - std::trunc(18.0f - a)));
    SetParameter(ParamId::MixerReturn2Volume,
                 L7(ToDecibels(Parameter(ParamId::MixerReturn2Volume)) - std::trunc(18.0f - b)));
}

// Replaces a placed sample oscillator on one pad by a sample player with one zone group, one zone
// and a record for each sample. The generator name and grid values come from presetA at this pad,
// while the sample paths and the library folder come from presetB at sourceIndex when both are
// given. A pad outside 0-15 is ignored.
void ZRKPresetChunkManager::ConvertLegacyInstrument(int pad, ZRKPreset* presetA, int sourceIndex, ZRKPreset* presetB)
{
    if (pad < 0 || pad >= kModelPadCount)
        return;
    const ZRKPreset* source = presetA;
    int sourcePad = pad;
    if (sourceIndex != -1 && presetB != nullptr)
    {
        source = presetB;
        sourcePad = sourceIndex;
    }
    ZRKProgramPreset& program = *m_programs[static_cast<std::size_t>(pad)];
    // Emptied before the oscillator is looked at, so a pad without a placed one ends with an empty
    // active list.
    program.GetSamplePathList(program.GetSamplePathSelector()).clear();

    int oscillatorLength = 0;
    std::int16_t* oscillator = program.GetRecord(kSampleOscillatorSlot, &oscillatorLength);
    // Words 10 to 12 are read below, hence the length test. The placement word tells whether the
    // oscillator was in use.
    if (oscillator != nullptr && oscillatorLength > 12 && oscillator[kPlacementWord] != kNotPlaced)
    {
        const juce::String generator =
            presetA != nullptr ? presetA->GetInstrumentAttribute(pad, ZRKPreset::kGenerator) : juce::String();
        const int oldPlayMode = oscillator[10];
        const int columns = oscillator[11];
        const int rows = oscillator[12];

        int playerLength = 0;
        std::int16_t* player = program.GetRecord(kSamplePlayerSlot, &playerLength);
        // The lengths are in words and the default record's size in bytes, hence the factor 2; a
        // record too small for the default is left untouched.
        if (player != nullptr && GetDefaultModuleRecordBytes(ToInt(ModuleKind::SamplePlayer)) <= 2 * playerLength)
        {
            FillDefaultModuleRecord(player, ToInt(ModuleKind::SamplePlayer), 0, kSectionVoice);
            player[kPlacementWord] = 0;
            player[4] = 0;
            player[5] = 8128;
        }
        oscillator[kPlacementWord] = kNotPlaced;
        int x = -1;
        int y = -1;
        program.GetModulePosition(kSampleOscillatorSlot, x, y);
        program.RemoveModulePosition(kSampleOscillatorSlot);
        // Both stay -1 when the oscillator had no position, and then the player gets none either.
        if (x != -1 || y != -1)
            program.SetModulePosition(kSamplePlayerSlot, x, y);
        MoveOscillatorConnections(program);
        ReaimAssignments(program);

        std::int16_t* group = nullptr;
        std::int16_t* zone = nullptr;
        int instrumentLength = 0;
        std::int16_t* instrument = program.GetRecord(kSampleInstrumentSlot, &instrumentLength);
        const int groupIndex = TakeFreeRecord(program, kFirstSampleZoneGroupSlot, kZoneGroupSlotCount, group);
        // No zone is taken when there is no group to hold it.
        const int zoneIndex =
            groupIndex < 0 ? -1 : TakeFreeRecord(program, kFirstSampleZoneSlot, kZoneSlotCount, zone);
        if (instrument == nullptr || instrumentLength < 5 || groupIndex < 0 || zoneIndex < 0)
        {
            MORVANE_LOG("preset", kLogWarning, "pad ", pad + 1,
                        ": no free sample zone group or zone left; its samples are not converted");
        }
        else
        {
            // The links hold indexes, not slots: word 4 of the instrument names the group, word 24
            // of the group the zone. The group in slot 1145 is stored as 0.
            PutWord16(instrument, 8, groupIndex);
            MarkRecordInUse(instrument);
            PutWord16(group, 48, zoneIndex);
            PutByte(zone, 8, 0);
            PutByte(zone, 9, 127);
            PutByte(zone, 10, 0);
            PutByte(zone, 11, 127);

            int zoneLength = 0;
            // Asked for again because TakeFreeRecord does not hand back the length, which limits
            // how many samples the zone can name.
            program.GetRecord(kFirstSampleZoneSlot + zoneIndex, &zoneLength);
            SamplePathList& list = program.GetSamplePathList(program.GetSamplePathSelector());
            const juce::File library = source != nullptr ? source->GetLibraryRoot() : juce::File();
            const juce::File factory = library == juce::File() ? juce::File() : library.getChildFile("Factory");

            // One more sample into the zone: its record, or nullptr (logged) when none is free
            // or the zone has no word left for it.
            int made = 0;
            const auto takeSample = [&](int& slot) -> std::int16_t* {
                // Checked before a record is taken, so that none is marked in use without a place
                // in the zone. The third sample has made = 2 and goes into word 28.
                if (kZoneFirstSampleWord + made >= zoneLength)
                {
                    MORVANE_LOG("preset", kLogWarning, "pad ", pad + 1, ": sample zone full; conversion stopped");
                    return nullptr;
                }
                std::int16_t* sample = nullptr;
                const int index = TakeFreeRecord(program, kFirstSampleSlot, kSampleSlotCount, sample);
                if (index < 0)
                {
                    MORVANE_LOG("preset", kLogWarning, "pad ", pad + 1, ": no free sample record; conversion stopped");
                    return nullptr;
                }
                zone[kZoneFirstSampleWord + made] = static_cast<std::int16_t>(index);
                ++made;
                slot = kFirstSampleSlot + index;
                return sample;
            };

            if (generator == "Sample" && source != nullptr)
            {
                for (int layer = 0; layer < kLayers; ++layer)
                {
                    juce::String path = ZRKPresetManager::GetInstrumentSamplePath(*source, sourcePad, layer);
                    // An empty layer uses up no zone word, so with only layers 0 and 2 filled the
                    // samples sit in words 26 and 27.
                    if (path.isEmpty())
                        continue;
                    path = path.replaceCharacter('\\', '/');
                    int slot = 0;
                    std::int16_t* sample = takeSample(slot);
                    if (sample == nullptr)
                        break;
                    // A path that is not absolute becomes an empty File, so the entry gets neither
                    // the relative nor the factory flag.
                    const juce::File file = juce::File::isAbsolutePath(path) ? juce::File(path) : juce::File();
                    SamplePathEntry entry;
                    entry.sampleId = static_cast<std::int16_t>(slot);
                    entry.path = path;
                    entry.relative = IsInside(file, library) ? 1 : 0;
                    entry.factory = IsInside(file, factory) ? 1 : 0;
                    entry.found = 1;
                    list[slot] = entry;

                    int settingsLength = 0;
                    std::int16_t* settings = program.GetRecord(kFirstSettingsSlot + layer, &settingsLength);
                    // Word 9 is the last one read, so ten words are needed; otherwise the sample
                    // gets the full range of 0 to 100 percent and a factor of 1.
                    const bool settingsRead = settings != nullptr && settingsLength >= 10;
                    PutByte(sample, 16, 1);
                    PutByte(sample, 17, settingsRead && settings[4] != 0 ? 2 : 1);
                    PutFloat(sample, 12, 0.0f);
                    PutFloat(sample, 40, settingsRead ? settings[6] * kPercentPerStep : 0.0f);
                    PutFloat(sample, 44, settingsRead ? settings[7] * kPercentPerStep : 100.0f);
                    // 1 / 16256, so a stored 16256 becomes 1.0.
                    PutFloat(sample, 48, settingsRead ? settings[9] * 6.151575e-05f : 1.0f);
                    if (settings != nullptr)
                        settings[kPlacementWord] = kNotPlaced;
                }
                if (made > 0)
                {
                    // Divides 0-127 evenly and stores the inner borders only: three samples give a
                    // step of 42 and borders at 42 and 84.
                    const int step = 127 / made;
                    for (int m = 0; m + 1 < made; ++m)
                        PutByte(zone, 16 + m, step * (m + 1));
                }
                static constexpr int kPlayModes[] = { 3, 2, 0, 1 };
                // Fewer than two samples leave mode 3. With more, old modes 0, 1, 2 and 3 become
                // 3, 2, 0 and 1, and a number outside that range is passed on as it is.
                int mode = 3;
                if (made > 1)
                    mode = oldPlayMode >= 0 && oldPlayMode < 4 ? kPlayModes[oldPlayMode] : oldPlayMode;
                PutByte(zone, 12, mode);
            }
            else if (generator == "Physical Model" && source != nullptr)
            {
                PutByte(zone, 12, 5);
                PutByte(zone, 13, columns);
                PutByte(zone, 14, rows);
                const juce::String base = ZRKPresetManager::GetInstrumentSamplePath(*source, sourcePad, -1)
                                              .replaceCharacter('\\', '/');
                // The break below leaves only the innermost loop; this flag ends the two outer
                // ones.
                bool stopped = false;
                for (int i = 0; i < columns && !stopped; ++i)
                {
                    for (int j = 0; j < rows && !stopped; ++j)
                    {
                        // presetA cannot be null here: without it the generator name is empty and
                        // this branch is not reached.
                        const int a = presetA->GetInstrumentAttribute(pad, "PARAM1_SAMPLE_VAL_" + juce::String(i))
                                          .getIntValue();
                        const int b = presetA->GetInstrumentAttribute(pad, "PARAM2_SAMPLE_VAL_" + juce::String(j))
                                          .getIntValue();
                        for (int m = 0; m < kLayers; ++m)
                        {
                            const juce::String path = ZRKPresetManager::FindNumberedSampleFile(base, a, b, m);
                            // Missing files leave no gap, so made may end below columns * rows *
                            // 6; byte 15 gets the number really taken.
                            if (path.isEmpty())
                                continue;
                            int slot = 0;
                            std::int16_t* sample = takeSample(slot);
                            if (sample == nullptr)
                            {
                                stopped = true;
                                break;
                            }
                            SamplePathEntry entry;
                            entry.sampleId = -1;
                            entry.path = path;
                            entry.relative = 1;
                            entry.factory = 1;
                            entry.found = 1;
                            list[slot] = entry;
                            PutByte(sample, 16, 1);
                            PutByte(sample, 17, 1);
                            PutFloat(sample, 12, 0.0f);
                            PutFloat(sample, 40, 0.0f);
                            PutFloat(sample, 44, 100.0f);
                        }
                    }
                }
                PutByte(zone, 15, made);
            }
        }
    }

    // Done whether or not anything was converted, and only after the paths were read, since both
    // presets may be the same object. Blank attributes keep the old paths from being taken up
    // again.
    if (presetA != nullptr)
    {
        for (int layer = 0; layer < kLayers; ++layer)
            presetA->SetInstrumentAttribute(pad, "SAMPLE_PATH_" + juce::String(layer), "", false);
        presetA->SetInstrumentAttribute(pad, "ROOT_PATH", "", false);
    }
}

} // namespace Morvane::Kelto
