#include "model/ParameterMaps.h"

#include "engine/modules/ModuleKindNames.h"
#include "engine/modules/ModuleSlotTable.h"
#include "engine/product/DefaultModuleRecords.h"
#include "interface/ParameterIds.h"

#include "base/core/Log.h"

#include <array>
#include <cmath>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>

namespace Morvane::Kelto {

namespace {

constexpr int kLastVoiceSlot = 46;
constexpr int kLastModuleWordSlot = 56;

std::unordered_map<std::string, int> BuildProductNames()
{
    std::unordered_map<std::string, int> names;
    struct TrackName
    {
        const char* suffix;
        int base;
    };
    constexpr TrackName kTrackNames[] = {
        {"Mute", 6},          {"Solo", 22},         {"Volume1", 38},      {"Volume2", 3226},    {"Pan1", 56},
        {"Pan2", 3242},       {"Send1Amount1", 72}, {"Send1Amount2", 3258}, {"Send2Amount1", 88}, {"Send2Amount2", 3274},
    };
    for (int n = 1; n <= 16; ++n)
    {
        for (const TrackName& track : kTrackNames)
            names.emplace("kMixerInstTrack" + std::to_string(n) + track.suffix, track.base + n);
        names.emplace("VuMeterLeft" + std::to_string(n), 4539 + 2 * n);
        names.emplace("VuMeterRight" + std::to_string(n), 4540 + 2 * n);
    }
    constexpr std::pair<const char*, int> kFixed[] = {
        {"kMixerReturn1Volume", 55},        {"kMixerReturn2Volume", 56},         {"VuMeterLeftRet1", 4573},
        {"VuMeterRightRet1", 4574},         {"VuMeterLeftRet2", 4575},           {"VuMeterRightRet2", 4576},
        {"VuMeterLeftMaster", 4577},        {"VuMeterRightMaster", 4578},        {"MasterVolume", 0},
        {"SoftClip", 1637},                 {"SampleStart", 2985},               {"SampleEnd", 2986},
        {"ClickVolume", 3015},              {"HostSync", 3020},                  {"BpmSync", 3021},
        {"MasterTempo", 3120},              {"SelectedInstrument", 3122},        {"SelectedPanel", 3123},
        {"SongOnOff", 3151},                {"RecordOn", 3154},                  {"SequencerPlay", 3156},
        {"SequencerStop", 3157},            {"ClickOn", 3161},                   {"InstrAutoPreviewEnabled", 3918},
        {"SampleAutoPreviewEnabled", 3919}, {"SampleInPatchPreview", 3920},      {"InstrSliderValue", 3922},
        {"SampleSliderValue", 3923},        {"RexSlicePitch", 4536},             {"RexSliceReverse", 4538},
        {"CpuMeter", 4540},                 {"ShowAbout", 4580},                 {"ProgressBarValue", 4582},
    };
    for (const auto& [name, id] : kFixed)
        names.emplace(name, id);
    return names;
}

struct NamedWord
{
    const char* name;
    int word;
};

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
    if (slot < 0 || slot > kLastVoiceSlot)
        return nullptr;
    return FindModularKind(GetModuleSlotKind(slot));
}

int IdOf(const ModularKind& entry, int slot, int word)
{
    return entry.firstId + GetModuleSlotInstance(slot) * WordsOf(entry.kind) + word;
}

struct FxNames
{
    int kind;
    std::array<const char*, 10> names;   // index order; null past the last
};

constexpr FxNames kFxNames[] = {
    {40, {"feedback_1", "lfo_amount_1", "lfo_shape_1", "lfo_rate_1", "feedback_2", "lfo_amount_2", "lfo_shape_2",
          "lfo_rate_2", "midi_sync", "routing"}},
    {23, {"bitdepth", "downsample"}},
    {24, {"rate", "depth", "shape", "spread", "delay", "feedback", "midi_sync"}},
    {63, {"in_gain", "threshold", "ratio", "attack", "release", "out_gain"}},
    {28, {"Midi_Sync", "lock_ctrl_delay_time", "Ping_Pong_on", "time_ch1", "feedback_ch1", "filter_cutoff", "time_ch2",
          "feedback_ch2"}},
    {32, {"function", "drive", "out_gain"}},
    {88, {"clipping", "bit_reducer", "resampler", "tone", "harm_disto", "gain"}},
    {96, {"latency", "mix", "detune", "output"}},
    {95, {"delay_time", "feedback_tone", "feedback", "dry_wet", "LFO_rate", "LFO_depth"}},
    {89, {"rate", "depth", "feedback", "delay"}},
    {97, {"discrete_speed", "hi_depth", "hi_width", "hi_throb", "low_width", "low_throb", "continuous_speed",
          "crossover"}},
    {92, {"threshold", "gain", "attack", "release", "knee"}},
    {90, {"pan", "motion"}},
    {91, {"type", "tune", "threshold", "release"}},
    {94, {"LfoRate", "DelaiNominal", "LfoProfondeur", "StereoRate", "StereoProfondeur", "TypeEffet"}},
    {34, {"lfshelf_cutoff", "lfshelf_gain", "lfshelf_on_off", "peak1_cutoff", "peak1_bandwidth", "peak1_gain",
          "peak1_on_off", "hfshelf_cutoff", "hfshelf_gain", "hfshelf_on_off"}},
    {99, {"lfshelf_gain", "peak_gain_1", "peak_gain_2", "peak_gain_3", "peak_gain_4", "peak_gain_5", "peak_gain_6",
          "peak_gain_7", "peak_gain_8", "hfshelf_gain"}},
    {30, {"room_size", "pre_delay", "damp", "low_cut", "high_cut", "stereo"}},
    {10, {"predelay_time", "predelay_feed_forward", "predelay_feed_back", "bandwidth", "decay", "damping", "gain"}},
    {98, {"lfo_on", "lfo_rate", "resonance", "current_x", "current_y"}},
};

constexpr int kFxDryWetIndex = 11;

VstToChunkParamMap s_vstToChunkParamMap;
std::once_flag s_vstToChunkParamMapBuilt;

void BuildVstToChunkParamMap()
{
    for (int slot = 0; slot <= kLastVoiceSlot; ++slot)
    {
        const ModularKind* entry = ModularKindAt(slot);
        if (entry == nullptr)
            continue;
        for (int word = 0; word < WordsOf(entry->kind); ++word)
        {
            const int id = IdOf(*entry, slot, word);
            if (!s_vstToChunkParamMap.emplace(id, ModuleParameterLocation{slot, word}).second)
                CSingleton<CLog>::GetInstance()->LogArgs("params", kLogError, "keltoparameterloader", ':', 194, " [ ",
                                                         "Morvane::Kelto::InitVstToChunkParamMap", " ] ",
                                                         "unable to find param: ", id, " in kVstToChunkParamMap");
        }
    }
}

} // namespace

const VstToChunkParamMap& kVstToChunkParamMap = s_vstToChunkParamMap;

int GetParameterIdByName(std::string_view name)
{
    static const std::unordered_map<std::string, int> names = BuildProductNames();
    const auto found = names.find(std::string(name));
    return found != names.end() ? found->second : -1;
}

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

int GetModuleParameterIndex(int slot, int word)
{
    const ModularKind* entry = ModularKindAt(slot);
    if (entry == nullptr || word < 0 || word >= WordsOf(entry->kind))
        return -1;
    return IdOf(*entry, slot, word);
}

int GetModuleWordCount(int slot)
{
    if (slot < 0 || slot > kLastModuleWordSlot || (slot >= 50 && slot <= 52) || slot == 55)
        return 0;
    return WordsOf(GetModuleSlotKind(slot));
}

int GetFxParameterIndex(int kind, std::string_view name)
{
    if (name == "dry_wet")
        return kFxDryWetIndex;
    const char* longName = GetModuleKindName(kind);
    if (longName == nullptr)
        return -1;
    const std::string_view prefix(longName);
    if (name.size() <= prefix.size() + 1 || name.substr(0, prefix.size()) != prefix || name[prefix.size()] != '_')
        return -1;
    const std::string_view part = name.substr(prefix.size() + 1);
    for (const FxNames& entry : kFxNames)
    {
        if (entry.kind != kind)
            continue;
        for (std::size_t index = 0; index < entry.names.size() && entry.names[index] != nullptr; ++index)
            if (part == entry.names[index])
                return static_cast<int>(index);
    }
    return -1;
}

const char* GetFxParameterFileName(int kind)
{
    switch (kind)
    {
        case 24: return "ChorusParameters.xml";
        case 40: return "PhaserParameters.xml";
        case 91: return "SubGeneratorParameters.xml";
        case 94: return "MMChorusParameters.xml";
        case 97: return "LeslieParameters.xml";
        case 98: return "VocalFilterParameters.xml";
        default: return nullptr;
    }
}

void InitVstToChunkParamMap()
{
    std::call_once(s_vstToChunkParamMapBuilt, BuildVstToChunkParamMap);
}

ModuleParameterLocation GetModuleParameterLocation(int id)
{
    InitVstToChunkParamMap();
    const auto found = kVstToChunkParamMap.find(id);
    return found != kVstToChunkParamMap.end() ? found->second : ModuleParameterLocation{};
}

} // namespace Morvane::Kelto
