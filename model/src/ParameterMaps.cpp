/*
 * Translates between parameter ids and the places they stand for: a word in the record of a module
 * slot, or a position among an effect's main parameters. For modules, an id is the kind's first id
 * plus a block for each instance plus the word, so the forward lookups are plain arithmetic. The
 * way back uses a map of all such ids, which is built once, on first need. Effects are looked up
 * by name in their descriptor rows and do not take part in that map.
 */
#include "model/ParameterMaps.h"

#include "engine/modules/ModuleKindNames.h"
#include "engine/modules/ModuleSlotTable.h"
#include "engine/product/DefaultModuleRecords.h"
#include "interface/EffectKinds.h"
#include "interface/ParameterIds.h"

#include "base/core/Log.h"

#include <cmath>
#include <mutex>
#include <span>
#include <string_view>

namespace Morvane::Kelto {

namespace {

// Slots above this one get no parameter ids, though GetModuleWordCount still answers for them up
// to kLastModuleWordSlot.
constexpr int kLastVoiceSlot = 46;
constexpr int kLastModuleWordSlot = 56;

// Ties a parameter's name to its word offset, counted from the start of the kind's record in
// 16-bit units.
struct NamedWord
{
    const char* name;
    int word;
};

// The ids of one kind form consecutive blocks from firstId, one block per instance, each as long
// as the kind's record.
struct ModularKind
{
    int kind;
    int firstId;
    std::span<const NamedWord> names;
};

constexpr NamedWord kOscillatorNames[] = {{"Range", 7}, {"Width", 8}, {"Fine", 9}, {"Coarse", 10}, {"Waveform", 12}};
constexpr NamedWord kMiniMixerNames[] = {{"miniMixGain1", 7}, {"miniMixGain2", 8}, {"miniMixGain3", 9},
                                         {"miniMixGain4", 10}, {"miniMixGain5", 11}};
constexpr NamedWord kLfoNames[] = {{"Rate", 8}, {"Shape", 9}, {"Width", 10}, {"Sync", 11}, {"Delay", 13}, {"FadeIn", 14}};
constexpr NamedWord kRingModNames[] = {{"Depth", 12}, {"Rate", 13}};
constexpr NamedWord kBodShiftNames[] = {{"Range", 9}, {"Freq", 10}, {"Mix", 11}};
constexpr NamedWord kCVModulatorNames[] = {{"Gain", 7}, {"Offset", 8}, {"AM", 9}};
constexpr NamedWord kKarplusStrongNames[] = {{"Damping", 7}, {"Noise", 8}, {"Freq", 9}, {"Damping_type", 10}};
constexpr NamedWord kFilterNames[] = {{"Cutoff", 7}, {"Resonance", 8}, {"Type", 11}};
constexpr NamedWord kStereoFilterNames[] = {{"Cutoff", 7}, {"Resonance", 8}, {"Type", 9}};
constexpr NamedWord kEnvelopeNames[] = {
    {"attack", 8},           {"decay_time", 9},      {"release_time", 10},  {"decay_level", 11}, {"attack_slope", 12},
    {"pre_delay_level", 13}, {"pre_delay_time", 14}, {"release_slope", 16}, {"delay_time", 17},  {"decay_slope", 19},
};
constexpr NamedWord kSpringMassNames[] = {
    {"gMass", 9},       {"gStiff", 10},      {"gDamp", 11},       {"inGain", 12},      {"outGain", 13},
    {"nonLin", 14},     {"Mass1", 15},       {"Mass2", 16},       {"Mass3", 17},       {"Mass4", 18},
    {"Mass5", 19},      {"stiff1", 20},      {"SpringType1", 21}, {"stiff2", 22},      {"SpringType2", 23},
    {"stiff3", 24},     {"SpringType3", 25}, {"stiff4", 26},      {"SpringType4", 27}, {"stiff5", 28},
    {"SpringType5", 29}, {"stiff6", 30},     {"SpringType6", 31},
};

// A kind that is not listed here has no parameter ids, and the id lookups by slot return -1 for
// it.
constexpr ModularKind kModularKinds[] = {
    {3, ParamId::ModuleOscillator, kOscillatorNames},
    {9, ParamId::ModuleMiniMixer, kMiniMixerNames},
    {8, ParamId::ModuleLfo, kLfoNames},
    {13, ParamId::ModuleRingMod, kRingModNames},
    {14, ParamId::ModuleBodShift, kBodShiftNames},
    {73, ParamId::ModuleCVModulator, kCVModulatorNames},
    {82, ParamId::ModuleKarplusStrong, kKarplusStrongNames},
    {4, ParamId::ModuleFilter, kFilterNames},
    {74, ParamId::ModuleStereoFilter, kStereoFilterNames},
    {6, ParamId::ModuleEnvelope, kEnvelopeNames},
    {83, ParamId::ModuleSpringMass, kSpringMassNames},
};

const ModularKind* FindModularKind(int kind)
{
    for (const ModularKind& entry : kModularKinds)
        if (entry.kind == kind)
            return &entry;
    return nullptr;
}

// The kind's record length in words, as its stored records have it.
int WordsOf(int kind)
{
    return GetDefaultModuleRecordBytes(kind) / 2;
}

// The modular kind of a voice slot, or null.
const ModularKind* ModularKindAt(int slot)
{
    // The range is tested before the slot's kind is looked up, so slots outside the voice part do
    // not reach the slot table.
    if (slot < 0 || slot > kLastVoiceSlot)
        return nullptr;
    return FindModularKind(GetModuleSlotKind(slot));
}

// With records of 20 words, instance 2 and word 9 give firstId + 2 * 20 + 9 = firstId + 49. The
// word must be below the record length, or the result falls into the next instance's block.
int IdOf(const ModularKind& entry, int slot, int word)
{
    return entry.firstId + GetModuleSlotInstance(slot) * WordsOf(entry.kind) + word;
}

// The dry/wet control has this index whatever the effect kind.
constexpr int kFxDryWetIndex = 11;

// Filled once under the flag below and only read after that, which is why lookups take no lock.
VstToChunkParamMap s_vstToChunkParamMap;
std::once_flag s_vstToChunkParamMapBuilt;

void BuildVstToChunkParamMap()
{
    for (int slot = 0; slot <= kLastVoiceSlot; ++slot)
    {
        const ModularKind* entry = ModularKindAt(slot);
        if (entry == nullptr)
            continue;
        // Each word of the record gets an entry, including those without a name in the tables
        // above.
        for (int word = 0; word < WordsOf(entry->kind); ++word)
        {
            const int id = IdOf(*entry, slot, word);
            // The insertion fails when the id is already taken, which means two blocks overlap.
            // The first location stays and the clash is logged.
            if (!s_vstToChunkParamMap.emplace(id, ModuleParameterLocation{slot, word}).second)
                CSingleton<CLog>::GetInstance()->LogArgs("params", kLogError, "keltoparameterloader", ':', 194, " [ ",
                                                         "Morvane::Kelto::InitVstToChunkParamMap", " ] ",
                                                         "unable to find param: ", id, " in kVstToChunkParamMap");
        }
    }
}

} // namespace

// The map behind this reference is empty until InitVstToChunkParamMap has run, so code that reads
// it directly must call that first.
const VstToChunkParamMap& kVstToChunkParamMap = s_vstToChunkParamMap;

int GetParameterIdByName(std::string_view name)
{
    return FindParameterIdByName(name);
}

// The name must match exactly, including case. "Cutoff" on a filter slot finds word 7 and gives
// that word's id for the slot's instance; an unknown name or a slot without a modular kind gives
// -1.
int GetModuleParameterId(int slot, std::string_view name)
{
    const ModularKind* entry = ModularKindAt(slot);
    if (entry == nullptr)
        return -1;
    for (const NamedWord& named : entry->names)
        if (name == named.name)
            return IdOf(*entry, slot, named.word);
    return -1;
}

// Works for unnamed words too. The upper bound matters because a word past the record would yield
// an id belonging to another instance.
int GetModuleParameterIndex(int slot, int word)
{
    const ModularKind* entry = ModularKindAt(slot);
    if (entry == nullptr || word < 0 || word >= WordsOf(entry->kind))
        return -1;
    return IdOf(*entry, slot, word);
}

int GetModuleWordCount(int slot)
{
    // Slots 50 to 52 and slot 55 report no words, the same as slots out of range.
    if (slot < 0 || slot > kLastModuleWordSlot || (slot >= 50 && slot <= 52) || slot == 55)
        return 0;
    return WordsOf(GetModuleSlotKind(slot));
}

int GetFxParameterIndex(int kind, std::string_view name)
{
    // This is answered before the kind is examined, so even an unknown kind gets the dry/wet
    // index.
    if (name == "dry_wet")
        return kFxDryWetIndex;
    const char* longName = GetModuleKindName(kind);
    if (longName == nullptr)
        return -1;
    const std::string_view prefix(longName);
    // The name has to be the kind's name, an underscore and at least one more character. The
    // length test comes first, so the character read at prefix.size() is within the name. For a
    // kind called "Abc", "Abc_x" leaves "x", while "Abc_" and "Abcx" are rejected.
    if (name.size() <= prefix.size() + 1 || name.substr(0, prefix.size()) != prefix || name[prefix.size()] != '_')
        return -1;
    const std::string_view part = name.substr(prefix.size() + 1);
    const EffectDescriptor* row = FindEffectKind(kind);
    if (row == nullptr)
        return -1;
    for (std::size_t index = 0; index < row->mainParameters.size(); ++index)
    {
        // Parameters without a skin name cannot match but still count, so the index is the
        // position in the full list.
        const char* skinName = row->mainParameters[index].skinName;
        if (skinName != nullptr && part == skinName)
            return static_cast<int>(index);
    }
    return -1;
}

const char* GetFxParameterFileName(int kind)
{
    const EffectDescriptor* row = FindEffectKind(kind);
    return row != nullptr ? row->parameterFile : nullptr;
}

void InitVstToChunkParamMap()
{
    // Concurrent first callers wait here until the map is complete, and later calls return at
    // once.
    std::call_once(s_vstToChunkParamMapBuilt, BuildVstToChunkParamMap);
}

// Builds the map if needed, so callers have no setup to do. An id that belongs to no module word
// gives a default-constructed location.
ModuleParameterLocation GetModuleParameterLocation(ParamId id)
{
    InitVstToChunkParamMap();
    const auto found = kVstToChunkParamMap.find(id);
    return found != kVstToChunkParamMap.end() ? found->second : ModuleParameterLocation{};
}

} // namespace Morvane::Kelto
