#pragma once

// The product kernel with scripted stand-ins for what the processor connects (parameter
// values, pattern data, the pattern player, the processor's services), the real module
// kinds registered, and helpers that write records through the command stream as the editor
// does: master records, part Effects, and voice graphs loaded by the load commands.

#include "VoiceGraphKernel.h"

#include "engine/modules/ModuleKind.h"
#include "engine/product/DefaultModuleRecords.h"
#include "engine/product/KernelParameterReader.h"
#include "engine/product/ZRKSoftwareKernel.h"
#include "sampleserver/SampleLoader.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace Morvane::Kelto::Testing {

// Parameter values by id; the processor stand-in writes into the same table.
class FakeParameters : public KernelParameterReader
{
public:
    float GetParameter(ParamId id) override { return id >= 0 && id < kIds ? values[static_cast<std::size_t>(id)] : 0.0f; }
    static constexpr int kIds = 4096;
    std::array<float, kIds> values{};
};

class FakePatterns : public PatternInfoReader
{
public:
    int GetPatternLength(int bank, int pattern, bool) override
    {
        asked = {bank, pattern};
        return length;
    }
    const SongImage* GetSongImage() override { return song; }
    int length = 16;
    const SongImage* song = nullptr;
    // The pattern whose length was asked for last.
    struct Asked
    {
        int bank = -1, pattern = -1;
    } asked;
};

struct ParameterWrite
{
    int id;
    float value;
    ParameterChangeFlags flags;
};

class FakeProcessor : public Morvane::AudioProcessorInterface
{
public:
    explicit FakeProcessor(FakeParameters& parameters) : m_parameters(parameters) {}
    void SetParameter(Kelto::ParamId id, float value, ParameterChangeFlags flags) override
    {
        if (writes.size() < writes.capacity())
            writes.push_back({id, value, flags});
        if (id >= 0 && id < FakeParameters::kIds)
            m_parameters.values[static_cast<std::size_t>(id)] = value;
    }
    void HandleControlEvent(Kelto::ParamId id, std::uint8_t status, std::uint8_t note, std::uint8_t velocity, int, int,
                            int source) override
    {
        if (controlEvents.size() < controlEvents.capacity())
            controlEvents.push_back({id, status, note, velocity, source});
    }
    float GetParameter(Kelto::ParamId id) override { return m_parameters.GetParameter(id); }

    struct ControlEvent
    {
        int id;
        int status, note, velocity, source;
    };
    // Reserved up front, so that recording allocates nothing on the rendering thread.
    std::vector<ParameterWrite> writes = Reserved<ParameterWrite>();
    std::vector<ControlEvent> controlEvents = Reserved<ControlEvent>();

private:
    template <class T>
    static std::vector<T> Reserved()
    {
        std::vector<T> v;
        v.reserve(4096);
        return v;
    }
    FakeParameters& m_parameters;
};

class FakeServices : public KernelProcessorServices
{
public:
    void SetBeatFlag() override { ++beats; }
    void RunControllerWork() override { ++controllerBlocks; }
    void RequestReload(double rate) override
    {
        ++reloads;
        lastReloadRate = rate;
    }
    int GetPadNote(ParamId padId) override
    {
        if (askedPads.size() < askedPads.capacity())
            askedPads.push_back(padId);
        return padId - 2986 + 36;
    }
    void SendControllerValue(int element, int value, bool post, bool wake) override
    {
        calls.push_back("Value " + std::to_string(element) + " " + std::to_string(value) + " " + std::to_string(post) +
                        " " + std::to_string(wake));
    }
    void SendDisplayText(const char* text, int length, const DisplayTextOptions& options) override
    {
        lastText.assign(text, static_cast<std::size_t>(length));
        lastTextOptions = options;
        calls.push_back("Text " + std::to_string(length));
    }
    void ShowLoadedMessage(int kind) override { calls.push_back("Loaded " + std::to_string(kind)); }
    void RefreshControllerDisplay() override { calls.push_back("RefreshDisplay"); }
    void RefreshControlParameter(int track, int type) override
    {
        calls.push_back("Refresh " + std::to_string(track) + " " + std::to_string(type));
    }
    void ClearPendingChange(ParamId id) override { calls.push_back("Settled " + std::to_string(id.value)); }

    // The controller and display calls, in order ("Value 55 1 0 1", "Text 128", ...).
    std::vector<std::string> calls;
    std::string lastText;
    DisplayTextOptions lastTextOptions;
    int beats = 0;
    int controllerBlocks = 0;
    int reloads = 0;
    double lastReloadRate = 0.0;
    // Reserved up front: asking allocates nothing on the rendering thread.
    std::vector<int> askedPads = [] {
        std::vector<int> v;
        v.reserve(4096);
        return v;
    }();
};

// A player whose reports the test sets; the kernel's calls are counted.
class FakePlayer : public KernelPatternPlayer
{
public:
    void AdvanceBlock(std::uint8_t flag0, std::uint8_t flag1, std::int32_t) override
    {
        ++advances;
        clockFlags = {flag0, flag1};
    }
    void SetHostPosition(double beats) override { hostPosition = beats; }
    PatternStepReport GetStepReport() override { return step; }
    PatternBeatReport GetBeatReport() override
    {
        const PatternBeatReport r = beat;
        beat = {};
        return r;
    }
    void ClearPatternChanged() override { step.patternChanged = false; }
    void ClearStepChanged() override { step.stepChanged = false; }
    int GetBank() override { return bank; }
    int GetPattern() override { return pattern; }
    int GetPlayState() override { return playState; }
    int GetCurrentPosition() override { return position; }
    void SetExportMode(bool on) override { exportMode = on; }
    int RecordNote(std::uint8_t, std::uint8_t, std::uint8_t) override { return 1; }
    int LiveNote(std::uint8_t, std::uint8_t, std::uint8_t) override { return 0; }
    bool IsMidiThru() override { return false; }

    PatternStepReport step;
    PatternBeatReport beat;
    int bank = 0, pattern = 0, playState = 0, position = 0, advances = 0;
    // The clock flags of the last block and the host position last given.
    std::array<std::uint8_t, 2> clockFlags{};
    double hostPosition = -1.0;
    bool exportMode = false;
};

// A voice that sounds at once and holds while its note is held (attack 1 ms, sustain 1,
// release 5 ms), with or without its Filter.
inline GraphSettings HeldKitVoice(bool filter)
{
    GraphSettings voice;
    voice.attackMs = 1.0f;
    voice.sustain = 1.0f;
    voice.releaseMs = 5.0f;
    voice.filter = filter;
    return voice;
}

// The payload of the editor's sample load request (83/14) for bank cell (part, layer, row,
// column): the file and the listener as 64-bit words, low word first.
inline std::vector<std::uint32_t> SampleLoadPayload(int part, int layer, int row, int column, std::FILE* file,
                                                    StreamingService::SampleLoaderListener* listener)
{
    const auto stream = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(file));
    const auto callback = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(listener));
    return {static_cast<std::uint32_t>(part | layer << 8 | row << 16 | column << 24),
            static_cast<std::uint32_t>(stream), static_cast<std::uint32_t>(stream >> 32),
            static_cast<std::uint32_t>(callback), static_cast<std::uint32_t>(callback >> 32)};
}
// Its command word.
inline constexpr std::uint32_t kSampleLoadCommand = 83u | 14u << 8 | 0x80u | (4u + 4u * 5u) << 16;

class KitKernel : public ZRKSoftwareKernel
{
public:
    static constexpr int kChannels = 32;

    FakeParameters parameters;
    FakePatterns patterns;
    FakeProcessor processor{parameters};
    FakeServices services;
    FakePlayer player;
    std::vector<float> out = std::vector<float>(kChannels * kBlockFrames, 0.0f);

    // Connected and initialised; with `connect` false no reader is connected. With
    // `ownPlayer` the kernel plays its own pattern player instead of the scripted one.
    explicit KitKernel(bool connect = true, bool ownPlayer = false)
    {
        RegisterKinds();
        if (connect)
        {
            SetProcessor(&processor);
            SetParameterReader(&parameters);
            SetPatternReader(&patterns);
            if (!ownPlayer)
                SetPatternPlayer(&player);
            SetProcessorServices(&services);
        }
        Init();
    }

    void Block(int channels = kChannels) { ProcessBlock(0, 0, channels, out.data(), kBlockFrames); }
    const float* Channel(int c) const { return out.data() + c * kBlockFrames; }

    // The in-memory record of `kind` from its default stored record as the kind's loader
    // reads it.
    std::vector<std::uint8_t> DefaultRecord(ModuleKind kind, int instance)
    {
        const int k = ToInt(kind);
        std::vector<std::uint8_t> stored(static_cast<std::size_t>(std::max(GetDefaultModuleRecordBytes(k), 8)) + 8, 0);
        FillDefaultModuleRecord(stored.data(), k, instance, 1);
        std::vector<std::int16_t> words(stored.size() / 2);
        std::memcpy(words.data(), stored.data(), words.size() * 2);
        std::vector<std::uint8_t> record(static_cast<std::size_t>(GetModuleRecordSize(k)), 0);
        GetModuleLoader(k)(words.data(), static_cast<int>(words.size()), record.data(), Globals());
        return record;
    }

    // An Effect record holding `inner` at its default with the given wet/dry mix.
    std::vector<std::uint8_t> EffectRecordOf(ModuleKind inner, float mix)
    {
        std::vector<std::uint8_t> stored(kEffectRecordBytes, 0);
        FillEffectRecordDefaults(stored.data(), ToInt(inner), 0, 1);
        std::vector<std::int16_t> words(stored.size() / 2);
        std::memcpy(words.data(), stored.data(), stored.size());
        words[9] = static_cast<std::int16_t>(mix * 16256.0f);
        std::vector<std::uint8_t> record(static_cast<std::size_t>(GetModuleRecordSize(ToInt(ModuleKind::Effect))), 0);
        GetModuleLoader(ToInt(ModuleKind::Effect))(words.data(), static_cast<int>(words.size()), record.data(),
                                                   Globals());
        return record;
    }

    // Writes a record through the module-write command (part 0 = master) and renders a
    // block so that it is executed.
    bool WriteRecord(int part, ModuleKind kind, int instance, const std::vector<std::uint8_t>& record)
    {
        const int section = part == 0 ? kSectionMaster : kSectionProgram;
        const bool posted =
            Proxy().PostBlock(static_cast<std::uint8_t>(instance), static_cast<std::uint8_t>(ToInt(kind)),
                              static_cast<std::uint8_t>(part), static_cast<std::uint8_t>(section), record.data(),
                              static_cast<std::int32_t>(record.size()), 0);
        Block();
        return posted;
    }

    // The master section as a kit uses it: every record at its default, the main mixer's
    // channels at unit level, send levels on mixers 1 and 2, the master level T.
    void WriteMasterSection(float masterLevel, float sendLevel)
    {
        for (int k = 0; k < 8; ++k)
            WriteRecord(0, ModuleKind::DualStereoFilter, k, DefaultRecord(ModuleKind::DualStereoFilter, k));
        for (int m = 0; m < 3; ++m)
        {
            std::vector<std::uint8_t> mixer = DefaultRecord(ModuleKind::Mixer20, m);
            for (int c = 0; c < 20; ++c)
                SetMixerChannel(mixer, c, m == 0 ? 1.0f : sendLevel, false);
            WriteRecord(0, ModuleKind::Mixer20, m, mixer);
        }
        std::vector<std::uint8_t> levels = DefaultRecord(ModuleKind::GlobalKernelLevels, 0);
        std::memcpy(levels.data() + 28, &masterLevel, 4);
        WriteRecord(0, ModuleKind::GlobalKernelLevels, 0, levels);
        WriteRecord(0, ModuleKind::GlobalKernelSettings, 0, DefaultRecord(ModuleKind::GlobalKernelSettings, 0));
        WriteRecord(0, ModuleKind::ZRKTopSpec, 0, DefaultRecord(ModuleKind::ZRKTopSpec, 0));
        WriteRecord(0, ModuleKind::StereoFilter, 0, DefaultRecord(ModuleKind::StereoFilter, 0));
        WriteRecord(0, ModuleKind::MultiModeFilter, 0, DefaultRecord(ModuleKind::MultiModeFilter, 0));
        WriteRecord(0, ModuleKind::BeatRepeater, 0, DefaultRecord(ModuleKind::BeatRepeater, 0));
    }

    static void SetMixerChannel(std::vector<std::uint8_t>& mixer, int c, float level, bool ownBus)
    {
        const std::int32_t own = ownBus ? 1 : 0;
        std::memcpy(mixer.data() + 28 + 16 * c, &level, 4);
        std::memcpy(mixer.data() + 28 + 16 * c + 12, &own, 4);
    }

    bool LoadPart(int p, const GraphSettings& s) { return LoadGraphPartInto(*this, ProductProgram(p), p, s); }

    void NoteOn(int p, int note, int velocity = 100)
    {
        Proxy().PostHostMidi(static_cast<std::uint8_t>(0x90 | p), static_cast<std::uint8_t>(note),
                             static_cast<std::uint8_t>(velocity));
    }
    void NoteOff(int p, int note)
    {
        Proxy().PostHostMidi(static_cast<std::uint8_t>(0x80 | p), static_cast<std::uint8_t>(note), 0);
    }
};

} // namespace Morvane::Kelto::Testing
