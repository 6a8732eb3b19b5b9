#include "engine/product/EffectParameters.h"

#include "engine/product/DefaultModuleRecords.h"

#include <span>

namespace Morvane::Kelto {

namespace {

constexpr int kFull = 16256;
constexpr int kRaw = 1;

struct FxParameter
{
    const char* name;
    int word;
    int divisor;
    bool automatable;
};

constexpr FxParameter kBitCrusher[] = {{"bitdepth", 9, 15, true}, {"downsample", 10, 9, true}};
constexpr FxParameter kChorus[] = {{"rate", 9, kFull, true},     {"depth", 10, kFull, true},
                                   {"shape", 11, kRaw, false},   {"spread", 12, kFull, true},
                                   {"delay", 13, kFull, true},   {"feedback", 14, kFull, true},
                                   {"midi sync", 15, kFull, false}};
constexpr FxParameter kCompressor[] = {{"in gain", 8, kFull, true}, {"threshold", 9, kFull, true},
                                       {"ratio", 10, kFull, true},  {"attack", 12, kFull, true},
                                       {"release", 13, kFull, true}, {"out gain", 11, kFull, true}};
constexpr FxParameter kDelay[] = {{"Midi_Sync", 19, kRaw, false},   {"lock ctrl delay time", 18, kRaw, false},
                                  {"Ping Pong on", 20, kRaw, false}, {"time ch1", 9, kFull, true},
                                  {"feedback ch1", 11, kFull, true}, {"filter cutoff", 16, kFull, true},
                                  {"time ch2", 10, kFull, true},     {"feedback ch2", 12, kFull, true}};
constexpr FxParameter kDistortion[] = {{"function", 11, 2, false}, {"drive", 10, kFull, true},
                                       {"out gain", 8, kFull, true}};
constexpr FxParameter kParamEQ[] = {{"lfshelf cutoff", 9, kFull, true},  {"lfshelf_gain", 10, kFull, true},
                                    {"lfshelf on off", 19, kRaw, false}, {"peak1 cutoff", 11, kFull, true},
                                    {"peak1 bandwidth", 13, kFull, true}, {"peak1 gain", 12, kFull, true},
                                    {"peak1 on off", 20, kRaw, false},   {"hfshelf cutoff", 17, kFull, true},
                                    {"hfshelf_gain", 18, kFull, true},   {"hfshelf on off", 22, kRaw, false}};
constexpr FxParameter kPhaser[] = {{"feedback 1", 10, kFull, true},  {"lfo amount 1", 12, kFull, true},
                                   {"lfo shape 1", 13, kRaw, false}, {"lfo rate 1", 14, kFull, true},
                                   {"feedback 2", 15, kFull, true},  {"lfo amount 2", 17, kFull, true},
                                   {"lfo shape 2", 18, kRaw, false}, {"lfo rate 2", 19, kFull, true},
                                   {"midi sync", 22, kRaw, false},   {"routing", 23, kRaw, false}};
constexpr FxParameter kDegrade[] = {{"clipping", 7, kFull, true},   {"bit reducer", 8, kFull, true},
                                    {"resampler", 9, kFull, true},  {"tone", 10, kFull, true},
                                    {"harm disto", 11, kFull, true}, {"gain", 12, kFull, true}};
constexpr FxParameter kFlanger[] = {{"rate", 7, kFull, true}, {"depth", 8, kFull, true},
                                    {"feedback", 9, kFull, true}, {"delay", 10, kFull, true}};
constexpr FxParameter kRoundPanner[] = {{"pan", 7, kFull, true}, {"motion", 8, kFull, true}};
constexpr FxParameter kSubBass[] = {{"type", 7, kFull, true}, {"tune", 8, kFull, true},
                                    {"threshold", 9, kFull, true}, {"release", 10, kFull, true}};
constexpr FxParameter kLimiter[] = {{"threshold", 7, kFull, true}, {"gain", 8, kFull, true},
                                    {"attack", 9, kFull, true},    {"release", 10, kFull, true},
                                    {"knee", 11, kFull, true}};
constexpr FxParameter kMMChorus[] = {{"LfoRate", 4, kFull, true},          {"DelaiNominal", 8, kFull, true},
                                     {"LfoProfondeur", 5, kFull, true},    {"StereoRate", 6, kFull, true},
                                     {"StereoProfondeur", 7, kFull, true}, {"TypeEffet", 3, 2, true}};
constexpr FxParameter kDubDelay[] = {{"delay time", 4, kFull, true}, {"feedback tone", 6, kFull, true},
                                     {"feedback", 5, kFull, true},   {"dry wet", 9, kFull, true},
                                     {"LFO rate", 8, kFull, true},   {"LFO depth", 7, kFull, true}};
constexpr FxParameter kDetune[] = {{"latency", 6, kFull, true}, {"mix", 4, kFull, true},
                                   {"detune", 3, kFull, true},  {"output", 5, kFull, true}};
constexpr FxParameter kLeslie[] = {{"discrete_speed", 3, 2, true},       {"hi_depth", 8, kFull, true},
                                   {"hi_width", 7, kFull, true},         {"hi_throb", 9, kFull, true},
                                   {"low_width", 5, kFull, true},        {"low_throb", 6, kFull, true},
                                   {"continuous_speed", 4, kFull, true}, {"crossover", 10, kFull, true}};
constexpr FxParameter kVocalFilter[] = {{"lfo_on", 5, kRaw, true},     {"lfo_rate", 6, kFull, true},
                                        {"resonance", 4, kFull, true}, {"current_x", 7, kFull, true},
                                        {"current_y", 8, kFull, true}};
constexpr FxParameter kVocalFilterVowels[] = {{"vowel1 X", 10, kFull, true}, {"vowel1 Y", 11, kFull, true},
                                              {"vowel2 X", 13, kFull, true}, {"vowel2 Y", 14, kFull, true},
                                              {"vowel3 X", 16, kFull, true}, {"vowel3 Y", 17, kFull, true},
                                              {"vowel4 X", 19, kFull, true}, {"vowel4 Y", 20, kFull, true},
                                              {"vowel5 X", 22, kFull, true}, {"vowel5 Y", 23, kFull, true}};
constexpr FxParameter kGraphicEQ[] = {{"lfshelf_gain", 5, kFull, true}, {" 1", 7, kFull, true},
                                      {" 2", 8, kFull, true},           {" 3", 9, kFull, true},
                                      {" 4", 10, kFull, true},          {" 5", 11, kFull, true},
                                      {" 6", 12, kFull, true},          {" 7", 13, kFull, true},
                                      {" 8", 14, kFull, true},          {"hfshelf_gain", 6, kFull, true}};
constexpr FxParameter kPlate[] = {{"room_size", 7, kFull, true}, {"pre_delay", 8, kFull, true},
                                  {"damp", 9, kFull, true},      {"low_cut", 10, kFull, true},
                                  {"high_cut", 11, kFull, true}, {"stereo", 12, kFull, true}};
constexpr FxParameter kReverb[] = {{"predelay time", 9, kFull, true},         {"predelay feed forward", 10, kFull, true},
                                   {"predelay feed back", 11, kFull, true},   {"bandwidth", 7, kFull, true},
                                   {"decay", 8, kFull, true},                 {"damping", 6, kFull, true},
                                   {"gain", 5, kFull, true}};

using Parameters = std::span<const FxParameter>;

Parameters MainParameters(int type)
{
    switch (type)
    {
        case 10: return kReverb;
        case 23: return kBitCrusher;
        case 24: return kChorus;
        case 28: return kDelay;
        case 30: return kPlate;
        case 32: return kDistortion;
        case 34: return kParamEQ;
        case 40: return kPhaser;
        case 63: return kCompressor;
        case 88: return kDegrade;
        case 89: return kFlanger;
        case 90: return kRoundPanner;
        case 91: return kSubBass;
        case 92: return kLimiter;
        case 94: return kMMChorus;
        case 95: return kDubDelay;
        case 96: return kDetune;
        case 97: return kLeslie;
        case 98: return kVocalFilter;
        case 99: return kGraphicEQ;
        default: return {};
    }
}

Parameters BlockParameters(int type, bool main)
{
    if (main)
        return MainParameters(type);
    return type == 98 ? Parameters(kVocalFilterVowels) : Parameters();
}

const FxParameter* Parameter(int type, int index, bool main)
{
    const Parameters parameters = BlockParameters(type, main);
    return index >= 0 && static_cast<std::size_t>(index) < parameters.size()
               ? &parameters[static_cast<std::size_t>(index)]
               : nullptr;
}

constexpr int kEmbedded = kEffectEmbeddedWord;

} // namespace

int GetFxParameterCount(int type, bool main)
{
    return static_cast<int>(BlockParameters(type, main).size());
}

int GetFxParameterWord(int type, int index, bool main)
{
    if (type == kEmptyFxType)
        return 12;
    // The enable and the dry/wet close the main block only.
    if (main && index == kFxEnableIndex)
        return kFxWordEnable;
    if (main && index == kFxDryWetIndex)
        return kFxWordDryWet;
    const FxParameter* parameter = Parameter(type, index, main);
    return parameter != nullptr ? parameter->word : kFxWordNone;
}

const char* GetFxParameterName(int type, int word)
{
    for (bool main : {true, false})
        for (const FxParameter& parameter : BlockParameters(type, main))
            if (parameter.word == word)
                return parameter.name;
    return "";
}

int GetFxParameterDivisor(int type, int index)
{
    const FxParameter* parameter = Parameter(type, index, true);
    return parameter != nullptr ? parameter->divisor : 0;
}

float GetFxParameterValue(const std::int16_t* effectRecord, int type, int index, bool main)
{
    const FxParameter* parameter = Parameter(type, index, main);
    if (parameter == nullptr || effectRecord == nullptr)
        return 0.0f;
    const int stored = effectRecord[kEmbedded + parameter->word];
    switch (parameter->divisor)
    {
        case kFull: return static_cast<float>(stored) / 16256.0f;
        case 15: return static_cast<float>(stored) / 15.0f;
        case 9: return static_cast<float>(stored) / 9.0f;
        case 2:
            // The distortion's function has three settings; a stored 3 or more is the last.
            if (type == 32 && stored >= 3)
                return 1.0f;
            return static_cast<float>(stored) * 0.5f;
        default: return static_cast<float>(stored);
    }
}

bool IsFxParameterAutomatable(int type, int index)
{
    const FxParameter* parameter = Parameter(type, index, true);
    return parameter != nullptr && parameter->automatable;
}

} // namespace Morvane::Kelto
