#include "interface/ParameterIds.h"
#include "content/FactoryLibrary.h"

#include "content/ContentFiles.h"
#include "content/DrumSynth.h"

#include "model/ProgramRecordArea.h"
#include "model/ZRKParameterHandler.h"
#include "model/ZRKPatternRecallInfoReader.h"
#include "model/ZRKProgramPreset.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "model/preset/ZRKPresetManager.h"

#include "base/files/MorvaneFindFolder.h"
#include "base/presets/MorvanePreferedPresetManager.h"
#include "base/song/Song.h"
#include "engine/modules/ModuleKind.h"
#include "engine/modules/ModuleSlotTable.h"
#include "engine/product/ModuleFieldValue.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <memory>

namespace Morvane::Kelto::Content {

namespace fs = std::filesystem;

namespace {

using Kind = DrumRecipe::Kind;

// Instrument kinds as the value store numbers them.
constexpr float kAnalog = 1.0f;
constexpr float kPhysicalModel = 2.0f;
constexpr float kSample = 3.0f;
constexpr const char* kKindNames[] = {"", "Analog", "Physical Model", "Sample", "Rex"};

constexpr int kSamplePlayerTemplate = 3;
constexpr int kEnvelopeTemplate = 0;
constexpr std::int16_t kFullScale = 16256;

// One pad of a sample kit: its drum category, its name and one recipe per velocity layer
// (soft first).
struct SamplePad
{
    std::string name;
    std::string drum;
    std::string file;
    std::vector<DrumRecipe> layers;
    // Not empty: the pad's one layer is this WAV file, copied as it is, instead of the recipes.
    fs::path source = {};
};

DrumRecipe Recipe(Kind kind, float high, float low, float decay, float seconds, std::uint32_t seed,
                  float brightness = 1.0f, float peak = 0.89f)
{
    DrumRecipe r;
    r.kind = kind;
    r.high = high;
    r.low = low;
    r.decay = decay;
    r.seconds = seconds;
    r.seed = seed;
    r.brightness = brightness;
    r.peak = peak;
    return r;
}

const std::vector<SamplePad>& SampleKitPads()
{
    static const std::vector<SamplePad> pads = {
        {"Kick", "Bass Drum", "kick",
         {Recipe(Kind::Kick, 120, 45, 0.35f, 0.5f, 11, 0.4f, 0.6f), Recipe(Kind::Kick, 160, 45, 0.4f, 0.5f, 12)}},
        {"Snare", "Snare Drum", "snare",
         {Recipe(Kind::Snare, 1200, 180, 0.18f, 0.35f, 21, 0.5f, 0.55f), Recipe(Kind::Snare, 1800, 190, 0.22f, 0.35f, 22)}},
        {"Closed Hat", "Closed Hi-Hat", "closed_hat",
         {Recipe(Kind::Hat, 330, 0, 0.05f, 0.12f, 31, 0.6f, 0.5f), Recipe(Kind::Hat, 340, 0, 0.06f, 0.12f, 32)}},
        {"Open Hat", "Open Hi-Hat", "open_hat", {Recipe(Kind::Hat, 340, 0, 0.45f, 0.6f, 41)}},
        {"Clap", "Clap", "clap",
         {Recipe(Kind::Clap, 1100, 0, 0.15f, 0.4f, 51, 0.6f, 0.55f), Recipe(Kind::Clap, 1400, 0, 0.2f, 0.4f, 52)}},
        {"Rim", "Rimshot", "rim", {Recipe(Kind::Rim, 1700, 500, 0.04f, 0.12f, 61)}},
        {"Low Tom", "Low-Tom", "low_tom", {Recipe(Kind::Tom, 130, 80, 0.45f, 0.6f, 71)}},
        {"Mid Tom", "Mid-Tom", "mid_tom", {Recipe(Kind::Tom, 180, 120, 0.4f, 0.5f, 81)}},
        {"Hi Tom", "Hi-Tom", "hi_tom", {Recipe(Kind::Tom, 250, 170, 0.35f, 0.45f, 91)}},
        {"Crash", "Crash", "crash", {Recipe(Kind::Cymbal, 420, 0, 1.4f, 1.6f, 101)}},
        {"Ride", "Ride", "ride", {Recipe(Kind::Cymbal, 520, 0, 0.9f, 1.1f, 111, 0.7f)}},
        {"Cowbell", "Perc", "cowbell", {Recipe(Kind::Cowbell, 560, 0, 0.25f, 0.35f, 121)}},
        {"Shaker", "Perc", "shaker", {Recipe(Kind::Shaker, 0, 0, 0.08f, 0.15f, 131)}},
        {"Sub Kick", "Bass Drum", "sub_kick", {Recipe(Kind::Kick, 90, 38, 0.7f, 0.8f, 141, 0.2f)}},
        {"Zap", "Fx", "zap", {Recipe(Kind::Zap, 3000, 60, 0.25f, 0.3f, 151)}},
        {"Splash", "Cym", "splash", {Recipe(Kind::Cymbal, 610, 0, 0.5f, 0.7f, 161)}},
    };
    return pads;
}

// Patterns of bank A by track: steps and velocities. The four patterns share the kit's
// track order: kick, snare, closed hat, open hat, clap, rim, toms low to high, crash, ride,
// cowbell, shaker, sub kick, zap, splash.
struct Trig
{
    int track;
    int step;
    int velocity;
};

std::vector<Trig> PatternTrigs(int pattern)
{
    std::vector<Trig> trigs;
    const auto every = [&](int track, int first, int stride, int velocity) {
        for (int step = first; step < 16; step += stride)
            trigs.push_back({track, step, velocity});
    };
    switch (pattern)
    {
    case 0: // the basic groove
        every(0, 0, 4, 110);
        every(1, 4, 8, 110);
        every(2, 2, 4, 90);
        every(12, 1, 4, 80);
        trigs.push_back({4, 12, 100});
        break;
    case 1: // busier hats, a ghost snare, the sub kick
        every(0, 0, 4, 110);
        every(1, 4, 8, 110);
        every(2, 0, 2, 70);
        trigs.push_back({1, 7, 45});
        trigs.push_back({1, 15, 45});
        trigs.push_back({3, 14, 90});
        trigs.push_back({13, 10, 100});
        trigs.push_back({11, 6, 80});
        break;
    case 2: // break: rim, cowbell and toms
        trigs.push_back({0, 0, 120});
        trigs.push_back({0, 10, 100});
        every(5, 2, 4, 90);
        every(11, 3, 8, 70);
        trigs.push_back({6, 12, 100});
        trigs.push_back({7, 13, 100});
        trigs.push_back({8, 14, 100});
        trigs.push_back({14, 8, 90});
        every(12, 0, 2, 40);
        break;
    default: // fill with crash; its hats and snare carry motion lanes
        every(0, 0, 4, 115);
        every(1, 8, 1, 60);
        every(2, 0, 2, 100);
        trigs.push_back({9, 0, 127});
        trigs.push_back({15, 8, 100});
        trigs.push_back({4, 4, 100});
        break;
    }
    return trigs;
}

constexpr int kMotionPattern = 3;
constexpr int kPatternsInBankA = 4;

void WritePatterns(ZRKPatternRecallInfoReader& patterns, const std::vector<int>& song)
{
    for (int pattern = 0; pattern < kPatternsInBankA; ++pattern)
    {
        patterns.SetPatternLength(0, pattern, 16);
        for (const Trig& trig : PatternTrigs(pattern))
            patterns.SetStepTrigAndPosition(0, pattern, trig.step, trig.track, trig.velocity, 128);
    }
    // Motion: the hats swell, the snare roll opens its filter and climbs in level.
    for (int step = 0; step < 16; ++step)
        for (int k = 0; k < 4; ++k)
        {
            const float x = (static_cast<float>(step) + 0.25f * static_cast<float>(k)) / 16.0f;
            // The controller's entry keeps each step's lane mask as the editor does.
            patterns.SetStepField(kVolumeLane, 0, kMotionPattern, 2, step, k, 0.4f + 0.6f * x);
            patterns.SetStepField(kCutoffLane, 0, kMotionPattern, 1, step, k, 0.2f + 0.8f * x);
            patterns.SetStepField(kVolumeLane, 0, kMotionPattern, 1, step, k, 0.5f + 0.5f * x);
        }
    Song chained;
    chained.SetFromPatternList(std::vector<std::int32_t>(song.begin(), song.end()));
    patterns.SetSong(chained);
}

// The model a preset is written from, made afresh for each preset.
class FactoryModel
{
public:
    explicit FactoryModel(const fs::path& scratch)
        : m_handler(0, juce::File(juce::String((scratch / "plugin.prefs").string())))
    {
        m_manager.SetCurrentPresetPtr(nullptr);
        m_handler.SetFilterManager(&m_manager);
    }
    ~FactoryModel() { m_handler.SetFilterManager(nullptr); }

    ZRKPresetChunkManager& Model() { return m_model; }
    ZRKParameterHandler& Parameters() { return m_handler; }
    ZRKPresetFilterManager& Filter() { return m_manager; }

private:
    ZRKParameterHandler m_handler;
    ZRKPresetFilterManager m_manager;
    ZRKPresetChunkManager m_model { &m_handler };
};

// A preset with the attributes every factory preset carries.
struct PresetText
{
    std::string id;
    std::string name;
    std::string style;
    fs::path file; // relative to the library
};

int VoiceSlot(ModuleKind kind, int instance = 0)
{
    return GetModuleSlotIndex(kSectionVoice, ToInt(kind), instance);
}

// Builds one modelled instrument on top of the envelope template (keyboard, amplitude
// envelope, the two output Vcas).
struct ModelPad
{
    const char* name;
    const char* drum;
    float kind;
    std::function<void(ZRKProgramPreset&)> build;
};

const int kKeyboard = VoiceSlot(ModuleKind::Keyboard);
const int kEnvelope0 = VoiceSlot(ModuleKind::Envelope, 0);
const int kEnvelope1 = VoiceSlot(ModuleKind::Envelope, 1);
const int kVca0 = VoiceSlot(ModuleKind::Vca, 0);
const int kVca1 = VoiceSlot(ModuleKind::Vca, 1);

// The amplitude envelope: a percussive fall over `decay` (a stored time word).
void Percussive(ZRKProgramPreset& p, int envelope, std::int16_t decay)
{
    p.SetRecordWord(envelope, 8, 0);      // attack
    p.SetRecordWord(envelope, 9, decay);  // decay time
    p.SetRecordWord(envelope, 10, decay); // release time
    p.SetRecordWord(envelope, 11, 0);     // decay level
}

void ToOutputs(ZRKProgramPreset& p, int source, int output)
{
    p.AddConnection(source, output, kVca0, 0, kFullScale, 0, 0);
    p.AddConnection(source, output, kVca1, 0, kFullScale, 0, 0);
}

// A second envelope, triggered by the keyboard, driving input `input` of `target`.
void ModulationEnvelope(ZRKProgramPreset& p, std::int16_t decay, int target, int input, std::int16_t amount)
{
    p.AddModule(kEnvelope1, 0, 330, 420);
    Percussive(p, kEnvelope1, decay);
    p.AddConnection(kKeyboard, 0, kEnvelope1, 0, kFullScale, 0, 0);
    p.AddConnection(kEnvelope1, 0, target, input, amount, 0, 0);
}

// Analog: an oscillator of a waveform, optionally through a filter, with a pitch envelope.
std::function<void(ZRKProgramPreset&)> AnalogVoice(int waveform, int range, std::int16_t coarse, std::int16_t decay,
                                                  std::int16_t pitchAmount, int filterType = -1,
                                                  std::int16_t cutoff = kFullScale, std::int16_t resonance = 0)
{
    return [=](ZRKProgramPreset& p) {
        const int oscillator = VoiceSlot(ModuleKind::Oscillator, 0);
        p.AddModule(oscillator, 0, 180, 200);
        p.SetRecordWord(oscillator, 12, static_cast<std::int16_t>(waveform));
        p.SetRecordWord(oscillator, 7, static_cast<std::int16_t>(range));
        p.SetRecordWord(oscillator, 10, coarse);
        Percussive(p, kEnvelope0, decay);
        int last = oscillator;
        if (filterType >= 0)
        {
            const int filter = VoiceSlot(ModuleKind::Filter, 0);
            p.AddModule(filter, 0, 420, 200);
            p.SetRecordWord(filter, 11, static_cast<std::int16_t>(filterType));
            p.SetRecordWord(filter, 7, cutoff);
            p.SetRecordWord(filter, 8, resonance);
            p.AddConnection(oscillator, 0, filter, 0, kFullScale, 0, 0);
            last = filter;
        }
        if (pitchAmount != 0)
            ModulationEnvelope(p, static_cast<std::int16_t>(decay / 4), oscillator, 0, pitchAmount);
        ToOutputs(p, last, 0);
    };
}

// Analog: noise and a tuned body mixed before the filter (snares, claps).
std::function<void(ZRKProgramPreset&)> NoiseAndBody(std::int16_t coarse, std::int16_t decay, int filterType,
                                                   std::int16_t cutoff)
{
    return [=](ZRKProgramPreset& p) {
        const int body = VoiceSlot(ModuleKind::Oscillator, 0);
        const int noise = VoiceSlot(ModuleKind::Oscillator, 1);
        const int mixer = VoiceSlot(ModuleKind::MiniMixer, 0);
        const int filter = VoiceSlot(ModuleKind::Filter, 0);
        p.AddModule(body, 0, 160, 120);
        p.SetRecordWord(body, 12, 2);
        p.SetRecordWord(body, 10, coarse);
        p.AddModule(noise, 0, 160, 300);
        p.SetRecordWord(noise, 12, 4);
        p.AddModule(mixer, 0, 320, 200);
        p.AddModule(filter, 0, 460, 200);
        p.SetRecordWord(filter, 11, static_cast<std::int16_t>(filterType));
        p.SetRecordWord(filter, 7, cutoff);
        p.AddConnection(body, 0, mixer, 0, kFullScale, 0, 0);
        p.AddConnection(noise, 0, mixer, 1, kFullScale, 0, 0);
        p.AddConnection(mixer, 0, filter, 0, kFullScale, 0, 0);
        Percussive(p, kEnvelope0, decay);
        ToOutputs(p, filter, 0);
    };
}

// Physical model: a short envelope burst plucks a Karplus-Strong string.
std::function<void(ZRKProgramPreset&)> PluckedString(std::int16_t frequency, std::int16_t damping,
                                                    std::int16_t noise, int dampingType)
{
    return [=](ZRKProgramPreset& p) {
        const int string = VoiceSlot(ModuleKind::KarplusStrong, 0);
        p.AddModule(string, 0, 420, 200);
        p.SetRecordWord(string, 7, damping);
        p.SetRecordWord(string, 8, noise);
        p.SetRecordWord(string, 9, frequency);
        p.SetRecordWord(string, 10, static_cast<std::int16_t>(dampingType));
        Percussive(p, kEnvelope0, 9000);
        ModulationEnvelope(p, 300, string, 0, kFullScale);
        ToOutputs(p, string, 0);
    };
}

// Physical model: a short envelope burst strikes a chain of masses and springs.
std::function<void(ZRKProgramPreset&)> StruckSprings(std::int16_t mass, std::int16_t stiffness, std::int16_t damping)
{
    return [=](ZRKProgramPreset& p) {
        const int springs = VoiceSlot(ModuleKind::SpringMass, 0);
        p.AddModule(springs, 0, 420, 200);
        p.SetRecordWord(springs, 9, mass);
        p.SetRecordWord(springs, 10, stiffness);
        p.SetRecordWord(springs, 11, damping);
        Percussive(p, kEnvelope0, 8000);
        ModulationEnvelope(p, 400, springs, 0, kFullScale);
        ToOutputs(p, springs, 0);
    };
}

const std::vector<ModelPad>& ModelKitPads()
{
    // Waveforms: 0 saw, 1 pulse, 2 sine, 3 triangle, 4 white noise, 5 pink noise. Filter
    // types 0-7; coarse and cutoff words 0-16256 with 8128 in the middle.
    static const std::vector<ModelPad> pads = {
        {"Analog Kick", "Bass Drum", kAnalog, AnalogVoice(2, -2, 8128, 4500, 9000)},
        {"Analog Snare", "Snare Drum", kAnalog, NoiseAndBody(9000, 3000, 0, 12000)},
        {"Analog Hat", "Closed Hi-Hat", kAnalog, AnalogVoice(4, 0, 8128, 1200, 0, 3, 14000, 2000)},
        {"Analog Open Hat", "Open Hi-Hat", kAnalog, AnalogVoice(4, 0, 8128, 4000, 0, 3, 13500, 3000)},
        {"Analog Clap", "Clap", kAnalog, NoiseAndBody(10000, 2500, 2, 10000)},
        {"Analog Rim", "Rimshot", kAnalog, AnalogVoice(3, 1, 9000, 900, 4000)},
        {"Analog Low Tom", "Low-Tom", kAnalog, AnalogVoice(2, -1, 7000, 5000, 5000)},
        {"Analog Mid Tom", "Mid-Tom", kAnalog, AnalogVoice(2, -1, 8500, 4500, 5000)},
        {"Analog Hi Tom", "Hi-Tom", kAnalog, AnalogVoice(2, 0, 7500, 4000, 5000)},
        {"Analog Zap", "Fx", kAnalog, AnalogVoice(0, 1, 8128, 3000, 16000, 0, 9000, 9000)},
        {"String Pluck", "Perc", kPhysicalModel, PluckedString(8128, 10000, 4000, 1)},
        {"String Bass", "Synth", kPhysicalModel, PluckedString(5000, 12000, 2000, 0)},
        {"String Bell", "Perc", kPhysicalModel, PluckedString(12000, 14000, 1000, 2)},
        {"Spring Block", "Perc", kPhysicalModel, StruckSprings(6000, 10000, 6000)},
        {"Spring Drum", "Low-Tom", kPhysicalModel, StruckSprings(11000, 6000, 5000)},
        {"Spring Metal", "Cym", kPhysicalModel, StruckSprings(3000, 14000, 2000)},
    };
    return pads;
}

void SetCommonAttributes(ZRKPreset& preset, const PresetText& text, int tempo)
{
    preset.SetId(text.id);
    preset.SetName(text.name);
    preset.SetAttribute(MorvanePreset::kFactUser, MorvanePreset::kFactory, false);
    preset.SetAttribute("Style", text.style, false);
    preset.SetAttribute("ProjectBPM", juce::String(tempo), false);
}

constexpr int kZoneSlot = kFirstSampleZoneSlot;
constexpr int kZoneFirstSampleWord = 26;

// The sample record index the zone lists for a velocity layer.
int ZoneSampleIndex(ZRKProgramPreset& program, int layer)
{
    const std::int16_t* zone = program.GetRecord(kZoneSlot, nullptr);
    return zone != nullptr ? zone[kZoneFirstSampleWord + layer] : layer;
}

// The template's first zone takes one sample record per layer (fixed pitch, whole sample,
// unit gain) over all keys and velocities, the layers split evenly by velocity.
bool WriteSampleZone(ZRKPresetChunkManager& chunks, int pad, int layers)
{
    const int program = pad + 1;
    for (int layer = 0; layer < layers; ++layer)
    {
        const int slot = chunks.FindFreeSample(program, kZoneSlot, layer);
        if (slot < 0)
            return false;
        const auto set = [&](int field, const ModuleFieldValue& value) {
            return chunks.SetModuleRecordField(pad, slot, field, value) == 0;
        };
        if (!set(3, ModuleFieldValue::FromInt(1)) || !set(4, ModuleFieldValue::FromInt(1))
            || !set(2, ModuleFieldValue::FromFloat(0.0f)) || !set(8, ModuleFieldValue::FromFloat(0.0f))
            || !set(9, ModuleFieldValue::FromFloat(100.0f)) || !set(10, ModuleFieldValue::FromFloat(1.0f)))
            return false;
    }
    const auto zone = [&](int field, int value) {
        return chunks.SetModuleRecordWord(pad, kZoneSlot, field, ModuleFieldValue::FromInt(value)) == 0;
    };
    // Keys and velocities 0-127, velocity split, and the split points of the layers.
    bool ok = zone(2, 0) && zone(3, 127) && zone(4, 0) && zone(5, 127) && zone(6, 3);
    for (int m = 0; m + 1 < layers; ++m)
        ok = ok && zone(11 + m, 127 / layers * (m + 1));
    return ok;
}

// A layer's sample: synthesised from its recipe, or the pad's given file copied.
bool WriteLayerFile(const SamplePad& pad, int layer, const fs::path& target)
{
    if (pad.source.empty())
        return WriteSampleWav(target, SynthesiseDrum(pad.layers[static_cast<std::size_t>(layer)]));
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    return fs::copy_file(pad.source, target, fs::copy_options::overwrite_existing, error);
}

// Writes the samples of a sample kit into the preset's folder and points the programs at
// them (relative, factory).
bool WriteSampleKit(FactoryModel& model, ZRKPreset& preset, const fs::path& folder,
                    const std::vector<SamplePad>& pads, std::string& error)
{
    for (int i = 0; i < static_cast<int>(pads.size()); ++i)
    {
        const SamplePad& pad = pads[static_cast<std::size_t>(i)];
        ZRKPresetChunkManager& chunks = model.Model();
        ZRKProgramPreset& program = *chunks.GetProgramAt(i);
        program.SetInstrumentNumber(i);
        // The sample player: its zone lists one sample per velocity layer, which the
        // transfer hands to the sample server the engine streams them from.
        program.ResetToTemplate(kSamplePlayerTemplate);
        SamplePathList& list = program.GetSamplePathList(program.GetSamplePathSelector());
        list.clear();
        const int layers = pad.source.empty() ? static_cast<int>(pad.layers.size()) : 1;
        if (!WriteSampleZone(chunks, i, layers))
        {
            error = "no sample records left for pad " + std::to_string(i + 1);
            return false;
        }
        for (int layer = 0; layer < layers; ++layer)
        {
            const std::string relative = "Audio/Drum" + std::to_string(i + 1) + "/Layer" + std::to_string(layer + 1)
                                         + "/" + pad.file + ".wav";
            if (!WriteLayerFile(pad, layer, folder / relative))
            {
                error = "cannot write " + (folder / relative).string();
                return false;
            }
            SamplePathEntry entry;
            entry.path = juce::String(relative);
            entry.factory = 1;
            entry.relative = 1;
            entry.found = 1;
            list[kFirstSampleSlot + ZoneSampleIndex(program, layer)] = entry;
            const juce::String n(layer);
            preset.SetInstrumentAttribute(i, "SAMPLE_PATH_" + n, juce::String(relative), false);
            preset.SetInstrumentAttribute(i, "SAMPLE_PACKED_" + n, "True", false);
        }
        model.Parameters().SetParameter(ParamId::PadType1 + i, kSample);
        preset.SetInstrumentAttribute(i, ZRKPreset::kGenerator, kKindNames[static_cast<int>(kSample)], false);
        preset.SetInstrumentAttribute(i, ZRKPreset::kDrum, pad.drum, false);
        preset.SetInstrumentAttribute(i, ZRKPreset::kDrumName, pad.name, false);
        preset.SetInstrumentAttribute(i, "SAMPLE_PACKED", "True", false);
    }
    return true;
}

void WriteModelKit(FactoryModel& model, ZRKPreset& preset)
{
    const auto& pads = ModelKitPads();
    for (int i = 0; i < static_cast<int>(pads.size()); ++i)
    {
        const ModelPad& pad = pads[static_cast<std::size_t>(i)];
        ZRKProgramPreset& program = *model.Model().GetProgramAt(i);
        program.SetInstrumentNumber(i);
        program.ResetToTemplate(kEnvelopeTemplate);
        program.GetSamplePathList(program.GetSamplePathSelector()).clear();
        pad.build(program);
        model.Parameters().SetParameter(ParamId::PadType1 + i, pad.kind);
        preset.SetInstrumentAttribute(i, ZRKPreset::kGenerator, kKindNames[static_cast<int>(pad.kind)], false);
        preset.SetInstrumentAttribute(i, ZRKPreset::kDrum, pad.drum, false);
        preset.SetInstrumentAttribute(i, ZRKPreset::kDrumName, pad.name, false);
    }
}

// Seeds for the fuzz targets of the program stream reader: a few of the preset's programs
// as they are stored (byte count and "PGM ZRK" stream).
void WriteProgramSeeds(ZRKPresetChunkManager& model, const fs::path& seeds, const std::string& stem)
{
    if (seeds.empty())
        return;
    std::error_code ignored;
    fs::create_directories(seeds / "program", ignored);
    for (int pad : {0, 4, 10, 13})
    {
        const fs::path file = seeds / "program" / (stem + "-" + std::to_string(pad + 1));
        fs::remove(file, ignored);
        juce::FileOutputStream out(juce::File(juce::String(file.string())));
        model.GetProgramAt(pad)->WriteToStream(out);
    }
}

// A sample kit from `samplePads`, else the modelled kit; the demo patterns and a song of
// them when `song` is not empty.
bool WritePreset(const fs::path& library, const PresetText& text, int tempo, const std::vector<int>& song,
                 const std::vector<SamplePad>* samplePads, const fs::path& seeds, std::string& error)
{
    const fs::path file = library / text.file;
    const fs::path folder = file.parent_path();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directories(folder, ignored);
    const fs::path scratch = folder.parent_path() / (".scratch-" + file.stem().string());
    fs::create_directories(scratch, ignored);
    bool written = false;
    {
        auto model = std::make_unique<FactoryModel>(scratch);
        ZRKPreset preset(nullptr, juce::File(juce::String(file.string())), ZRKPreset::kTagName);
        SetCommonAttributes(preset, text, tempo);
        model->Parameters().SetParameter(ParamId::MasterTempo, (static_cast<float>(tempo) - 10.0f) / 290.0f);
        if (samplePads != nullptr)
        {
            if (!WriteSampleKit(*model, preset, folder, *samplePads, error))
                return false;
        }
        else
        {
            WriteModelKit(*model, preset);
        }
        if (!song.empty())
            WritePatterns(model->Model().GetPatternInfoReader(), song);
        WriteProgramSeeds(model->Model(), seeds, file.stem().string());
        model->Filter().SetCurrentPresetPtr(&preset);
        written = preset.SaveAs(&model->Model(), preset.GetFile());
        model->Filter().SetCurrentPresetPtr(nullptr);
    }
    if (written)
    {
        // Once more through a fresh model, so the file is exactly what loading it and saving
        // it again gives (a program read without its samples drops the sample layers' settings
        // records its template placed).
        auto settled = std::make_unique<FactoryModel>(scratch);
        ZRKPreset preset(nullptr, juce::File(juce::String(file.string())), ZRKPreset::kTagName);
        settled->Filter().SetCurrentPresetPtr(&preset);
        written = preset.ReadHeader() && preset.Load(&settled->Model())
                  && preset.SaveAs(&settled->Model(), preset.GetFile());
        settled->Filter().SetCurrentPresetPtr(nullptr);
    }
    fs::remove_all(scratch, ignored);
    if (!written)
        error = "cannot write " + file.string();
    return written;
}

// "prefered_preset_" N ".prefs": records of a little-endian position and a text ending in 0.
bool WritePreferredPresets(const fs::path& library, int typeIndex, const std::vector<std::string>& ids)
{
    const fs::path file = library / MorvanePreferedPresetManager::GetFileName(typeIndex).toStdString();
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    std::int32_t position = 0;
    for (const std::string& id : ids)
    {
        const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(position), static_cast<std::uint8_t>(position >> 8),
                                       static_cast<std::uint8_t>(position >> 16),
                                       static_cast<std::uint8_t>(position >> 24)};
        out.write(reinterpret_cast<const char*>(bytes), 4);
        out.write(id.c_str(), static_cast<std::streamsize>(id.size() + 1));
        ++position;
    }
    return static_cast<bool>(out);
}

} // namespace

const std::vector<FactoryPreset>& GetFactoryPresets()
{
    static const std::vector<FactoryPreset> presets = {
        {kDemoId, kDemoName, fs::path("Factory") / "Demo" / "Demo.dat", kDemoTempo, true},
        {kSampleKitId, kSampleKitName, fs::path("Factory") / kSampleKitName / (std::string(kSampleKitName) + ".dat"), 124,
         false},
        {kModelKitId, kModelKitName, fs::path("Factory") / kModelKitName / (std::string(kModelKitName) + ".dat"), 110,
         false},
    };
    return presets;
}

std::vector<int> GetDemoTrigSteps(int instrument)
{
    std::vector<int> steps;
    for (const Trig& trig : PatternTrigs(0))
        if (trig.track == instrument)
            steps.push_back(trig.step);
    std::sort(steps.begin(), steps.end());
    return steps;
}

bool BuildFactoryLibrary(const fs::path& library, const fs::path& seeds, std::string& error)
{
    std::error_code ignored;
    fs::create_directories(library / MorvanePreset::kFactory, ignored);
    fs::create_directories(library / MorvanePreset::kUser, ignored);
    const auto& presets = GetFactoryPresets();
    const PresetText demo{kDemoId, kDemoName, "Electronic", presets[0].file};
    const PresetText sampleKit{kSampleKitId, kSampleKitName, "Electronic", presets[1].file};
    const PresetText modelKit{kModelKitId, kModelKitName, "Experimental", presets[2].file};
    if (!WritePreset(library, demo, presets[0].tempo, {0, 0, 1, 1, 2, 3, 0, 3}, &SampleKitPads(), seeds, error)
        || !WritePreset(library, sampleKit, presets[1].tempo, {0, 1, 0, 1, 2, 2, 3}, &SampleKitPads(), seeds, error)
        || !WritePreset(library, modelKit, presets[2].tempo, {0, 1, 2, 3}, nullptr, seeds, error))
        return false;
    {
        // The catalogue stamps the factory bank code on what it finds under "Factory".
        ZRKPresetManager catalogue(MorvaneFindFolder::GetInstance());
        catalogue.RefreshLibrary();
        if (catalogue.GetLibraryRoot() != juce::File(juce::String(library.string())))
        {
            error = "the folder finder does not name " + library.string() + " as the library";
            return false;
        }
        // The start-up preset: the catalogue's launch preset is position 0 of its type's file.
        if (!WritePreferredPresets(library, catalogue.GetPresetTypeIndex(), {kDemoId}))
        {
            error = "cannot write the preferred presets";
            return false;
        }
    }
    if (!seeds.empty())
    {
        // The smallest samples as seeds of the sample header reader (large inputs would only
        // slow it down). The preset files are no seeds: each holds a whole project state,
        // which the preset file target reads four times per input, past its time limit
        // under the sanitizers.
        fs::create_directories(seeds / "wav", ignored);
        const fs::path kit = (library / presets[1].file).parent_path() / "Audio";
        fs::copy_file(kit / "Drum3" / "Layer1" / "closed_hat.wav", seeds / "wav" / "closed_hat.wav",
                      fs::copy_options::overwrite_existing, ignored);
        fs::copy_file(kit / "Drum6" / "Layer1" / "rim.wav", seeds / "wav" / "rim.wav",
                      fs::copy_options::overwrite_existing, ignored);
    }
    return true;
}

bool WriteGivenSampleKit(const fs::path& library, const std::string& name, const std::vector<fs::path>& wavs,
                         int tempo, std::string& error)
{
    if (wavs.size() != 16)
    {
        error = "a kit takes 16 WAV files, not " + std::to_string(wavs.size());
        return false;
    }
    std::vector<SamplePad> pads;
    for (std::size_t i = 0; i < wavs.size(); ++i)
    {
        if (!fs::is_regular_file(wavs[i]))
        {
            error = "no such file: " + wavs[i].string();
            return false;
        }
        pads.push_back({wavs[i].stem().string(), "Perc", wavs[i].stem().string(), {}, fs::absolute(wavs[i])});
    }
    const std::string id = "F_Kit_" + juce::File::createLegalFileName(juce::String(name)).replaceCharacter(' ', '_').toStdString();
    const PresetText text{id, name, "Electronic", fs::path(MorvanePreset::kFactory) / name / (name + ".dat")};
    if (!WritePreset(library, text, tempo, {}, &pads, {}, error))
        return false;
    ZRKPresetManager catalogue(MorvaneFindFolder::GetInstance());
    catalogue.RefreshLibrary();
    if (!WritePreferredPresets(library, catalogue.GetPresetTypeIndex(), {id}))
    {
        error = "cannot write the preferred presets";
        return false;
    }
    return true;
}

} // namespace Morvane::Kelto::Content
