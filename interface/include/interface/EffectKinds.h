#pragma once

// The effect kinds an effect slot can hold, one descriptor row each: the kernel's long name and
// the short name menus and the display show, which slots offer it, its parameters (where each
// sits in the stored Effect record, how its word becomes a 0..1 value, whether it can be
// automated), the panel skin the editor shows, its own default record and what a fresh effect
// of the kind writes over it, its roles in the kernel's dispatch and the pool its instances
// come from, its pin names in the modular editor and when the mixer's button washes it. The
// engine (names, roles, pools, outputs, default records), the model (slot catalogue, pin
// names, parameter names), the parameter translation and the editor read this table.
//
// Adding a kind: its code in ModuleKind.h, its row here, its DSP module with its line in
// engine/dsp's effect registration (kEffectOps), and its panel skin with its images under
// resources/GUI (engine/dsp/README.md lists them).
//
// An effect kind is a module kind: the codes are the engine's ModuleKind codes. Words are
// counted in the 40-word Effect record: its word 9 is the dry/wet amount and the kind's own
// record is embedded from word 10, so a parameter's embedded word w is record word 10 + w.

#include "interface/ModuleKind.h"
#include "interface/ModuleRoles.h"

#include <cstdint>
#include <span>

namespace Morvane::Kelto {

enum class EffectKind : std::uint8_t
{
    Reverb2 = static_cast<std::uint8_t>(ModuleKind::Reverb2),
    Bypass = static_cast<std::uint8_t>(ModuleKind::Bypass), // the empty slot
    BitCrusher = static_cast<std::uint8_t>(ModuleKind::BitCrusher),
    Chorus = static_cast<std::uint8_t>(ModuleKind::Chorus),
    Delay = static_cast<std::uint8_t>(ModuleKind::Delay),
    Reverb = static_cast<std::uint8_t>(ModuleKind::Reverb),
    PlateReverb = static_cast<std::uint8_t>(ModuleKind::PlateReverb),
    Distortion = static_cast<std::uint8_t>(ModuleKind::Distortion),
    ParamEQ = static_cast<std::uint8_t>(ModuleKind::ParamEQ),
    AnalogDualPhaser = static_cast<std::uint8_t>(ModuleKind::AnalogDualPhaser),
    Compressor = static_cast<std::uint8_t>(ModuleKind::Compressor),
    MDADegrade = static_cast<std::uint8_t>(ModuleKind::MDADegrade),
    MDAFlanger = static_cast<std::uint8_t>(ModuleKind::MDAFlanger),
    MDARoundPanner = static_cast<std::uint8_t>(ModuleKind::MDARoundPanner),
    MDASubBass = static_cast<std::uint8_t>(ModuleKind::MDASubBass),
    MDALimiter = static_cast<std::uint8_t>(ModuleKind::MDALimiter),
    Scratcher = static_cast<std::uint8_t>(ModuleKind::Scratcher),
    MMChorus = static_cast<std::uint8_t>(ModuleKind::MMChorus),
    MDADubDelay = static_cast<std::uint8_t>(ModuleKind::MDADubDelay),
    MDADetune = static_cast<std::uint8_t>(ModuleKind::MDADetune),
    MDALeslie = static_cast<std::uint8_t>(ModuleKind::MDALeslie),
    VocalFilter = static_cast<std::uint8_t>(ModuleKind::VocalFilter),
    ParamEq10 = static_cast<std::uint8_t>(ModuleKind::ParamEq10),
};

constexpr int ToInt(EffectKind kind)
{
    return static_cast<int>(kind);
}

// The stored Effect record: its bytes, and the word its kind's own record starts at.
constexpr int kEffectRecordBytes = 80;
constexpr int kEffectEmbeddedWord = 10;

// What a stored parameter word is divided by to give its 0..1 value; kRaw keeps the word.
constexpr std::uint16_t kEffectFullScale = 16256;
constexpr std::uint16_t kEffectRaw = 1;

struct EffectParameter
{
    const char* name;     // as the parameter translation and the host name it
    const char* skinName; // as the skins' and the parameter files' param attributes name it
    std::uint8_t word;    // embedded word
    std::uint16_t divisor;
    bool automatable;
    // A stored word above this reads as this (0: no bound); a switch whose last setting
    // stands for every larger word.
    std::int16_t highestStep = 0;
};

// Slots that offer a kind in their menus.
enum EffectSlots : std::uint8_t
{
    kOfferedNowhere = 0,
    kOfferedOnInstruments = 1, // the two slots of instruments 1-16
    kOfferedOnReturns = 2,
    kOfferedOnMaster = 4,
    kOfferedEverywhere = kOfferedOnInstruments | kOfferedOnReturns | kOfferedOnMaster,
};

// One word of the Effect record (counted from the record's start) and its value.
struct EffectRecordWord
{
    std::uint8_t word;
    std::int16_t value;
};

// A run of equal words of a default record.
struct EffectRecordRun
{
    std::int16_t value;
    std::uint16_t count = 1;
};

// The roles most effect kinds have: their own initialiser, the effect render, the parameter
// setter and the stored record's loader.
constexpr std::uint8_t kEffectRoles = kRoleInit | kRoleProcessEffect | kRoleSetParameter | kRoleLoadParameters;

// The kernel's instance pool an effect of the kind comes from (the pool classes of
// engine/plumbing/ModulePools.h): the stereo effects share one; the plate reverb's instance is
// too big for it.
enum class EffectPool : std::uint8_t
{
    StereoEffects = 4,
    PlateReverb = 5,
    BeatRepeater = 6,
};

// The pins most effect kinds show in the modular editor, in and out alike.
inline constexpr const char* const kEffectAudioPins[] = {"Audio 1", "Audio 2"};

struct EffectDescriptor
{
    EffectKind kind = EffectKind::Bypass;
    const char* longName = nullptr;  // the kernel's name of the kind, as stored programs name it
    const char* shortName = nullptr; // null: the kind has none and shows "-"
    std::uint8_t offeredIn = kOfferedNowhere; // EffectSlots
    std::span<const EffectParameter> mainParameters = {};   // up to ten, in index order
    std::span<const EffectParameter> secondParameters = {}; // the second parameter block, up to 16
    const char* panelSkin = nullptr;                       // file under the skins' FX folder
    const char* parameterFile = nullptr;                   // the knobs' parameter descriptions, or null
    // A fresh effect: its dry/wet amount (0..1), then these words over the embedded defaults.
    double dryWet = 1.0;
    std::span<const EffectRecordWord> freshWords = {};
    // Words written whenever a slot is set to the kind, fresh or not.
    std::span<const EffectRecordWord> fixedWords = {};
    // The kind's own default record (what an Effect record embeds from word 10): its bytes,
    // 3-word header included (0: the kind has none), layout version and the words after the
    // header as runs.
    std::uint16_t recordBytes = 0;
    std::uint8_t recordVersion = 1;
    std::span<const EffectRecordRun> recordWords = {};
    // What the kernel's dispatch lets the DSP register (ModuleRole bits; 0: the kind has no
    // DSP), and whether its effect render is handed the four modulation values.
    std::uint8_t roles = kEffectRoles;
    bool rendersWithValues = false;
    EffectPool pool = EffectPool::StereoEffects;
    // The pin names of the kind's module in the modular editor.
    std::span<const char* const> inputPins = kEffectAudioPins;
    std::span<const char* const> outputPins = kEffectAudioPins;
    // The mixer's effect button shows washed while the kind's first parameter reads this
    // setting (its 0..1 value times kEffectFullScale); -1: never.
    std::int16_t mixerWashSetting = -1;
};

namespace EffectKindTables {

constexpr std::uint16_t kFull = kEffectFullScale;
constexpr std::uint16_t kRaw = kEffectRaw;

constexpr EffectParameter kBitCrusher[] = {{"bitdepth", "bitdepth", 9, 15, true},
                                           {"downsample", "downsample", 10, 9, true}};
constexpr EffectParameter kChorus[] = {
    {"rate", "rate", 9, kFull, true},         {"depth", "depth", 10, kFull, true},
    {"shape", "shape", 11, kRaw, false},      {"spread", "spread", 12, kFull, true},
    {"delay", "delay", 13, kFull, true},      {"feedback", "feedback", 14, kFull, true},
    {"midi sync", "midi_sync", 15, kFull, false}};
constexpr EffectParameter kCompressor[] = {
    {"in gain", "in_gain", 8, kFull, true},  {"threshold", "threshold", 9, kFull, true},
    {"ratio", "ratio", 10, kFull, true},     {"attack", "attack", 12, kFull, true},
    {"release", "release", 13, kFull, true}, {"out gain", "out_gain", 11, kFull, true}};
constexpr EffectParameter kDelay[] = {
    {"Midi_Sync", "Midi_Sync", 19, kRaw, false},
    {"lock ctrl delay time", "lock_ctrl_delay_time", 18, kRaw, false},
    {"Ping Pong on", "Ping_Pong_on", 20, kRaw, false},
    {"time ch1", "time_ch1", 9, kFull, true},
    {"feedback ch1", "feedback_ch1", 11, kFull, true},
    {"filter cutoff", "filter_cutoff", 16, kFull, true},
    {"time ch2", "time_ch2", 10, kFull, true},
    {"feedback ch2", "feedback_ch2", 12, kFull, true}};
// The function has three settings; a stored 3 or more is the last.
constexpr EffectParameter kDistortion[] = {{"function", "function", 11, 2, false, 2},
                                           {"drive", "drive", 10, kFull, true},
                                           {"out gain", "out_gain", 8, kFull, true}};
constexpr EffectParameter kParamEQ[] = {
    {"lfshelf cutoff", "lfshelf_cutoff", 9, kFull, true},   {"lfshelf_gain", "lfshelf_gain", 10, kFull, true},
    {"lfshelf on off", "lfshelf_on_off", 19, kRaw, false},  {"peak1 cutoff", "peak1_cutoff", 11, kFull, true},
    {"peak1 bandwidth", "peak1_bandwidth", 13, kFull, true}, {"peak1 gain", "peak1_gain", 12, kFull, true},
    {"peak1 on off", "peak1_on_off", 20, kRaw, false},      {"hfshelf cutoff", "hfshelf_cutoff", 17, kFull, true},
    {"hfshelf_gain", "hfshelf_gain", 18, kFull, true},      {"hfshelf on off", "hfshelf_on_off", 22, kRaw, false}};
constexpr EffectParameter kPhaser[] = {
    {"feedback 1", "feedback_1", 10, kFull, true},  {"lfo amount 1", "lfo_amount_1", 12, kFull, true},
    {"lfo shape 1", "lfo_shape_1", 13, kRaw, false}, {"lfo rate 1", "lfo_rate_1", 14, kFull, true},
    {"feedback 2", "feedback_2", 15, kFull, true},  {"lfo amount 2", "lfo_amount_2", 17, kFull, true},
    {"lfo shape 2", "lfo_shape_2", 18, kRaw, false}, {"lfo rate 2", "lfo_rate_2", 19, kFull, true},
    {"midi sync", "midi_sync", 22, kRaw, false},    {"routing", "routing", 23, kRaw, false}};
constexpr EffectParameter kDegrade[] = {
    {"clipping", "clipping", 7, kFull, true}, {"bit reducer", "bit_reducer", 8, kFull, true},
    {"resampler", "resampler", 9, kFull, true}, {"tone", "tone", 10, kFull, true},
    {"harm disto", "harm_disto", 11, kFull, true}, {"gain", "gain", 12, kFull, true}};
constexpr EffectParameter kFlanger[] = {{"rate", "rate", 7, kFull, true},
                                        {"depth", "depth", 8, kFull, true},
                                        {"feedback", "feedback", 9, kFull, true},
                                        {"delay", "delay", 10, kFull, true}};
constexpr EffectParameter kRoundPanner[] = {{"pan", "pan", 7, kFull, true}, {"motion", "motion", 8, kFull, true}};
constexpr EffectParameter kSubBass[] = {{"type", "type", 7, kFull, true},
                                        {"tune", "tune", 8, kFull, true},
                                        {"threshold", "threshold", 9, kFull, true},
                                        {"release", "release", 10, kFull, true}};
constexpr EffectParameter kLimiter[] = {{"threshold", "threshold", 7, kFull, true},
                                        {"gain", "gain", 8, kFull, true},
                                        {"attack", "attack", 9, kFull, true},
                                        {"release", "release", 10, kFull, true},
                                        {"knee", "knee", 11, kFull, true}};
constexpr EffectParameter kMMChorus[] = {
    {"LfoRate", "LfoRate", 4, kFull, true},       {"DelaiNominal", "DelaiNominal", 8, kFull, true},
    {"LfoProfondeur", "LfoProfondeur", 5, kFull, true}, {"StereoRate", "StereoRate", 6, kFull, true},
    {"StereoProfondeur", "StereoProfondeur", 7, kFull, true}, {"TypeEffet", "TypeEffet", 3, 2, true}};
constexpr EffectParameter kDubDelay[] = {
    {"delay time", "delay_time", 4, kFull, true}, {"feedback tone", "feedback_tone", 6, kFull, true},
    {"feedback", "feedback", 5, kFull, true},     {"dry wet", "dry_wet", 9, kFull, true},
    {"LFO rate", "LFO_rate", 8, kFull, true},     {"LFO depth", "LFO_depth", 7, kFull, true}};
constexpr EffectParameter kDetune[] = {{"latency", "latency", 6, kFull, true},
                                       {"mix", "mix", 4, kFull, true},
                                       {"detune", "detune", 3, kFull, true},
                                       {"output", "output", 5, kFull, true}};
constexpr EffectParameter kLeslie[] = {
    {"discrete_speed", "discrete_speed", 3, 2, true}, {"hi_depth", "hi_depth", 8, kFull, true},
    {"hi_width", "hi_width", 7, kFull, true},         {"hi_throb", "hi_throb", 9, kFull, true},
    {"low_width", "low_width", 5, kFull, true},       {"low_throb", "low_throb", 6, kFull, true},
    {"continuous_speed", "continuous_speed", 4, kFull, true}, {"crossover", "crossover", 10, kFull, true}};
constexpr EffectParameter kVocalFilter[] = {{"lfo_on", "lfo_on", 5, kRaw, true},
                                            {"lfo_rate", "lfo_rate", 6, kFull, true},
                                            {"resonance", "resonance", 4, kFull, true},
                                            {"current_x", "current_x", 7, kFull, true},
                                            {"current_y", "current_y", 8, kFull, true}};
// The vowel targets: no skin name, the panel's pad writes them.
constexpr EffectParameter kVocalFilterVowels[] = {
    {"vowel1 X", nullptr, 10, kFull, true}, {"vowel1 Y", nullptr, 11, kFull, true},
    {"vowel2 X", nullptr, 13, kFull, true}, {"vowel2 Y", nullptr, 14, kFull, true},
    {"vowel3 X", nullptr, 16, kFull, true}, {"vowel3 Y", nullptr, 17, kFull, true},
    {"vowel4 X", nullptr, 19, kFull, true}, {"vowel4 Y", nullptr, 20, kFull, true},
    {"vowel5 X", nullptr, 22, kFull, true}, {"vowel5 Y", nullptr, 23, kFull, true}};
constexpr EffectParameter kGraphicEQ[] = {
    {"lfshelf_gain", "lfshelf_gain", 5, kFull, true}, {" 1", "peak_gain_1", 7, kFull, true},
    {" 2", "peak_gain_2", 8, kFull, true},            {" 3", "peak_gain_3", 9, kFull, true},
    {" 4", "peak_gain_4", 10, kFull, true},           {" 5", "peak_gain_5", 11, kFull, true},
    {" 6", "peak_gain_6", 12, kFull, true},           {" 7", "peak_gain_7", 13, kFull, true},
    {" 8", "peak_gain_8", 14, kFull, true},           {"hfshelf_gain", "hfshelf_gain", 6, kFull, true}};
constexpr EffectParameter kPlate[] = {
    {"room_size", "room_size", 7, kFull, true}, {"pre_delay", "pre_delay", 8, kFull, true},
    {"damp", "damp", 9, kFull, true},           {"low_cut", "low_cut", 10, kFull, true},
    {"high_cut", "high_cut", 11, kFull, true},  {"stereo", "stereo", 12, kFull, true}};
constexpr EffectParameter kReverb[] = {
    {"predelay time", "predelay_time", 9, kFull, true},
    {"predelay feed forward", "predelay_feed_forward", 10, kFull, true},
    {"predelay feed back", "predelay_feed_back", 11, kFull, true},
    {"bandwidth", "bandwidth", 7, kFull, true},
    {"decay", "decay", 8, kFull, true},
    {"damping", "damping", 6, kFull, true},
    {"gain", "gain", 5, kFull, true}};

// Each kind's own default record, the words after its header.
constexpr EffectRecordRun kReverb2Record[] = {{-1}, {8128}, {16256}, {3000}, {10000}, {2000}, {1500}, {8000, 2}};
constexpr EffectRecordRun kBypassRecord[] = {{-1}, {0, 3}};
constexpr EffectRecordRun kBitCrusherRecord[] = {{-1}, {0, 3}, {8128}, {16256}, {7}, {2}, {0}};
constexpr EffectRecordRun kChorusRecord[] = {{-1}, {0, 3}, {8128, 4}, {0}, {16256}, {8128}, {0, 2}};
constexpr EffectRecordRun kDelayRecord[] = {{-1},    {0, 3}, {8128}, {16256}, {8192, 4}, {0, 3},
                                            {8192}, {0},    {1},    {0, 2}};
constexpr EffectRecordRun kReverbRecord[] = {{-1}, {0, 3}, {8128}, {16256}, {12000, 2}, {14000, 2}, {0, 3}};
constexpr EffectRecordRun kPlateRecord[] = {{-1}, {0, 3}, {4064}, {0, 3}, {16256}, {0}, {16256}, {0}};
constexpr EffectRecordRun kDistortionRecord[] = {{-1}, {0, 4}, {9112}, {0}, {8128}, {0, 7}};
constexpr EffectRecordRun kParamEQRecord[] = {{-1}, {0, 3}, {8128}, {16256}, {8128, 10}, {0, 5}};
constexpr EffectRecordRun kPhaserRecord[] = {{-1},   {0, 3}, {8128},    {16256}, {0, 3}, {8128}, {0},     {8128},
                                             {0, 2}, {8128}, {0},       {8128},  {0, 7}, {16256}, {0, 2}};
constexpr EffectRecordRun kCompressorRecord[] = {{-1}, {0, 3}, {8128, 2}, {16256}, {0}, {5462}, {0, 2}};
constexpr EffectRecordRun kDegradeRecord[] = {{-1}, {0, 3}, {16256}, {8128, 2}, {16256}, {8128, 2}};
constexpr EffectRecordRun kFlangerRecord[] = {{-1}, {0, 7}}; // also the sub-bass's
constexpr EffectRecordRun kRoundPannerRecord[] = {{-1}, {0, 5}};
constexpr EffectRecordRun kLimiterRecord[] = {{-1}, {0, 8}};
constexpr EffectRecordRun kMMChorusRecord[] = {{0}, {8128, 6}};
constexpr EffectRecordRun kDubDelayRecord[] = {{16256}, {8128, 6}};
constexpr EffectRecordRun kDetuneRecord[] = {{8128, 4}};
constexpr EffectRecordRun kLeslieRecord[] = {{1}, {8128, 8}};
constexpr EffectRecordRun kVocalFilterRecord[] = {{8128, 2}, {0}, {8128}, {0, 17}};
constexpr EffectRecordRun kGraphicEQRecord[] = {{8128}, {16256}, {8128, 10}};

// The kinds' dispatch roles beside the common ones: a graph renderer (Process), memory to give
// back (Release); the empty slot has only the common initialisation and passes its input on.
constexpr std::uint8_t kReleases = kEffectRoles | kRoleRelease;
constexpr std::uint8_t kInGraphs = kEffectRoles | kRoleProcess;
constexpr std::uint8_t kInGraphsAndReleases = kEffectRoles | kRoleProcess | kRoleRelease;
constexpr std::uint8_t kPassesOn = kRoleCommonInit | kRoleProcess | kRoleProcessEffect;

// Pin names other than kEffectAudioPins.
constexpr const char* const kStereoPins[] = {"Audio L", "Audio R"};
constexpr const char* const kMonoPins[] = {"AUDIO"};
constexpr const char* const kBitCrusherInputs[] = {"Audio 1", "Audio 2", "BITDEPTH", "DOWNSAMPLE"};
constexpr const char* const kChorusInputs[] = {"Audio 1", "Audio 2", "DELAY", "RATE", "DEPTH", "FEEDBACK"};
constexpr const char* const kReverbInputs[] = {"Audio 1",     "Audio 2",     "FEEDBACK_CH1",
                                               "FEEDBACK_CH2", "DAMPING_CH1", "DAMPING_CH2"};
constexpr const char* const kDistortionInputs[] = {"Audio 1", "Audio 2", "DRIVE", "FEEDBACK"};

// What a fresh effect of these kinds has in place of the kind's own defaults (the vocal
// filter's vowel targets included).
constexpr EffectRecordWord kMMChorusFresh[] = {
    {13, 1}, {14, 5722}, {15, 8128}, {16, 1886}, {17, 2764}, {18, 5722}, {19, 16256}};
constexpr EffectRecordWord kDubDelayFresh[] = {
    {13, 16256}, {14, 7088}, {15, 6502}, {16, 8128}, {17, 1626}, {18, 6047}, {19, 16256}};
constexpr EffectRecordWord kDetuneFresh[] = {{13, 7380}, {14, 16256}, {15, 8128}, {16, 8128}};
constexpr EffectRecordWord kLeslieFresh[] = {
    {13, 1}, {14, 8128}, {15, 8128}, {16, 9754}, {17, 11379}, {18, 9754}, {19, 11379}, {20, 8128}, {21, 8128}};
constexpr EffectRecordWord kVocalFilterFresh[] = {
    {13, 8128}, {14, 8128}, {15, 0}, {16, 8128}, {17, 0}, {18, 0}, {19, 0}, {20, 8128}, {21, 2032}, {22, 0},
    {23, 4064}, {24, 4064}, {26, 12192}, {27, 4064}, {29, 4064}, {30, 12192}, {32, 12192}, {33, 12192}};
constexpr EffectRecordWord kGraphicEQFresh[] = {
    {13, 16256}, {14, 16256}, {15, 8128}, {16, 8128}, {17, 8128}, {18, 8128}, {19, 8128}, {20, 8128}, {21, 8128},
    {22, 8128}, {23, 8128}, {24, 8128}};

constexpr EffectRecordWord kParamEQFixed[] = {{29, 1}, {30, 1}, {31, 0}, {32, 1}};
constexpr EffectRecordWord kMMChorusFixed[] = {{14, 5722}, {18, 5722}};

constexpr const char* kBypassSkin = "Bypass.xml";

constexpr std::uint8_t kNowhere = kOfferedNowhere;
constexpr std::uint8_t kAll = kOfferedEverywhere;
constexpr std::uint8_t kInstruments = kOfferedOnInstruments;
constexpr std::uint8_t kInstrumentsAndMaster = kOfferedOnInstruments | kOfferedOnMaster;
constexpr std::uint8_t kInstrumentsAndReturns = kOfferedOnInstruments | kOfferedOnReturns;
constexpr std::uint8_t kSends = kOfferedOnReturns | kOfferedOnMaster;

// In menu order: every slot lists the kinds it offers in this order.
inline constexpr EffectDescriptor kEffectDescriptors[] = {
    {.kind = EffectKind::Bypass, .longName = "Bypass", .offeredIn = kAll, .panelSkin = kBypassSkin, .dryWet = 1.0,
     .recordBytes = 14, .recordWords = kBypassRecord, .roles = kPassesOn, .rendersWithValues = true,
     .inputPins = kStereoPins, .outputPins = kStereoPins},
    {.kind = EffectKind::BitCrusher, .longName = "BitCrusher", .shortName = "Crush", .offeredIn = kInstrumentsAndMaster,
     .mainParameters = kBitCrusher, .panelSkin = "BitCrusher.xml", .dryWet = 1.0, .recordBytes = 24,
     .recordWords = kBitCrusherRecord, .inputPins = kBitCrusherInputs},
    {.kind = EffectKind::Chorus, .longName = "Chorus", .shortName = "Chorus", .offeredIn = kInstruments,
     .mainParameters = kChorus, .panelSkin = "Chorus.xml", .parameterFile = "ChorusParameters.xml", .dryWet = 0.5,
     .recordBytes = 32, .recordWords = kChorusRecord, .roles = kInGraphsAndReleases, .rendersWithValues = true,
     .inputPins = kChorusInputs},
    {.kind = EffectKind::Compressor, .longName = "Compressor", .shortName = "Comp", .offeredIn = kInstrumentsAndMaster,
     .mainParameters = kCompressor, .panelSkin = "Compressor.xml", .dryWet = 1.0, .recordBytes = 28,
     .recordWords = kCompressorRecord},
    {.kind = EffectKind::Delay, .longName = "Delay", .shortName = "Delay", .offeredIn = kInstrumentsAndReturns,
     .mainParameters = kDelay, .panelSkin = "Delay.xml", .dryWet = 0.3, .recordBytes = 42,
     .recordWords = kDelayRecord, .roles = kInGraphsAndReleases},
    // The distortion's function at 2 washes its mixer button.
    {.kind = EffectKind::Distortion, .longName = "Distortion", .shortName = "Dist", .offeredIn = kInstrumentsAndMaster,
     .mainParameters = kDistortion, .panelSkin = "Distortion.xml", .dryWet = 1.0, .recordBytes = 36,
     .recordWords = kDistortionRecord, .roles = kInGraphs, .inputPins = kDistortionInputs, .mixerWashSetting = 2},
    {.kind = EffectKind::ParamEQ, .longName = "ParamEQ", .shortName = "Param EQ", .offeredIn = kInstrumentsAndMaster,
     .mainParameters = kParamEQ, .panelSkin = "ParamEQ.xml", .dryWet = 1.0, .fixedWords = kParamEQFixed,
     .recordBytes = 48, .recordWords = kParamEQRecord},
    {.kind = EffectKind::AnalogDualPhaser, .longName = "AnalogDualPhaser", .shortName = "Phaser",
     .offeredIn = kInstruments, .mainParameters = kPhaser, .panelSkin = "AnalogDualPhaser.xml",
     .parameterFile = "PhaserParameters.xml", .dryWet = 0.5, .recordBytes = 60, .recordWords = kPhaserRecord,
     .roles = kInGraphs, .rendersWithValues = true},
    {.kind = EffectKind::PlateReverb, .longName = "PlateReverb", .shortName = "Plate", .offeredIn = kSends,
     .mainParameters = kPlate, .panelSkin = "PlateReverb.xml", .dryWet = 0.3, .recordBytes = 30,
     .recordWords = kPlateRecord, .pool = EffectPool::PlateReverb, .inputPins = kMonoPins, .outputPins = kMonoPins},
    {.kind = EffectKind::Reverb2, .longName = "Reverb2", .shortName = "Reverb", .offeredIn = kSends,
     .mainParameters = kReverb, .panelSkin = "Reverb.xml", .dryWet = 0.3, .recordBytes = 24,
     .recordWords = kReverb2Record, .roles = kReleases},
    {.kind = EffectKind::MDADegrade, .longName = "MDADegrade", .shortName = "Destroy", .offeredIn = kAll,
     .mainParameters = kDegrade, .panelSkin = "MDADegrade.xml", .dryWet = 1.0, .recordBytes = 26,
     .recordWords = kDegradeRecord},
    {.kind = EffectKind::MDAFlanger, .longName = "MDAFlanger", .shortName = "Flanger", .offeredIn = kAll,
     .mainParameters = kFlanger, .panelSkin = "MDAFlanger.xml", .dryWet = 1.0, .recordBytes = 22,
     .recordWords = kFlangerRecord},
    {.kind = EffectKind::MDARoundPanner, .longName = "MDARoundPanner", .shortName = "SpPan", .offeredIn = kAll,
     .mainParameters = kRoundPanner, .panelSkin = "MDARoundPanner.xml", .dryWet = 1.0, .recordBytes = 18,
     .recordWords = kRoundPannerRecord},
    {.kind = EffectKind::MDASubBass, .longName = "MDASubBass", .shortName = "SubGen", .offeredIn = kAll,
     .mainParameters = kSubBass, .panelSkin = "MDASubBass.xml", .parameterFile = "SubGeneratorParameters.xml",
     .dryWet = 1.0, .recordBytes = 22, .recordWords = kFlangerRecord},
    {.kind = EffectKind::MDALimiter, .longName = "MDALimiter", .shortName = "Limiter", .offeredIn = kAll,
     .mainParameters = kLimiter, .panelSkin = "MDALimiter.xml", .dryWet = 1.0, .recordBytes = 24,
     .recordWords = kLimiterRecord},
    {.kind = EffectKind::MMChorus, .longName = "MMChorus", .shortName = "A.Chorus", .offeredIn = kAll,
     .mainParameters = kMMChorus, .panelSkin = "MMChorus.xml", .parameterFile = "MMChorusParameters.xml",
     .dryWet = 0.5, .freshWords = kMMChorusFresh, .fixedWords = kMMChorusFixed, .recordBytes = 20,
     .recordWords = kMMChorusRecord, .roles = kInGraphsAndReleases},
    {.kind = EffectKind::MDADubDelay, .longName = "MDADubDelay", .shortName = "A.Delay", .offeredIn = kAll,
     .mainParameters = kDubDelay, .panelSkin = "MDADubDelay.xml", .dryWet = 0.5, .freshWords = kDubDelayFresh,
     .recordBytes = 20, .recordWords = kDubDelayRecord, .roles = kReleases},
    {.kind = EffectKind::MDADetune, .longName = "MDADetune", .shortName = "PS.Chorus", .offeredIn = kAll,
     .mainParameters = kDetune, .panelSkin = "MDADetune.xml", .dryWet = 1.0, .freshWords = kDetuneFresh,
     .recordBytes = 14, .recordWords = kDetuneRecord},
    {.kind = EffectKind::MDALeslie, .longName = "MDALeslie", .shortName = "Leslie", .offeredIn = kAll,
     .mainParameters = kLeslie, .panelSkin = "MDALeslie.xml", .parameterFile = "LeslieParameters.xml", .dryWet = 1.0,
     .freshWords = kLeslieFresh, .recordBytes = 24, .recordWords = kLeslieRecord},
    {.kind = EffectKind::VocalFilter, .longName = "VocalFilter", .shortName = "VocFlt", .offeredIn = kAll,
     .mainParameters = kVocalFilter, .secondParameters = kVocalFilterVowels, .panelSkin = "VocalFilter.xml",
     .parameterFile = "VocalFilterParameters.xml", .dryWet = 1.0, .freshWords = kVocalFilterFresh,
     .recordBytes = 48, .recordWords = kVocalFilterRecord},
    {.kind = EffectKind::ParamEq10, .longName = "ParamEq10", .shortName = "Graph EQ", .offeredIn = kAll,
     .mainParameters = kGraphicEQ, .panelSkin = "ParamEq10.xml", .dryWet = 1.0, .freshWords = kGraphicEQFresh,
     .recordBytes = 30, .recordWords = kGraphicEQRecord},
    // Never offered, without DSP or record; a slot that holds one keeps showing its name.
    {.kind = EffectKind::Scratcher, .longName = "Scratcher", .shortName = "Scratcher", .offeredIn = kNowhere,
     .panelSkin = kBypassSkin, .dryWet = 1.0, .roles = 0, .pool = EffectPool::BeatRepeater, .inputPins = {},
     .outputPins = {}},
    // Never offered and without a name; a fresh one still gets the reverbs' dry/wet.
    {.kind = EffectKind::Reverb, .longName = "Reverb", .offeredIn = kNowhere, .panelSkin = kBypassSkin, .dryWet = 0.3,
     .recordBytes = 32, .recordWords = kReverbRecord, .roles = kInGraphsAndReleases, .inputPins = kReverbInputs},
};

// Every default record's runs fill exactly the words after its header.
constexpr bool RecordRunsFillRecords()
{
    for (const EffectDescriptor& row : kEffectDescriptors)
    {
        int words = 0;
        for (const EffectRecordRun& run : row.recordWords)
            words += run.count;
        if (row.recordBytes % 2 != 0 || (row.recordBytes == 0 ? words != 0 : words != row.recordBytes / 2 - 3))
            return false;
    }
    return true;
}
static_assert(RecordRunsFillRecords());

} // namespace EffectKindTables

using EffectKindTables::kEffectDescriptors;

// The row of the kind; null for a kind without one.
constexpr const EffectDescriptor* FindEffectKind(int kind)
{
    for (const EffectDescriptor& row : kEffectDescriptors)
        if (ToInt(row.kind) == kind)
            return &row;
    return nullptr;
}

} // namespace Morvane::Kelto
