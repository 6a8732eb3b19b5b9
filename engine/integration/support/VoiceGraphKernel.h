#pragma once

// A plug-in kernel whose 16 parts are real programs: each part's voice section is
// Keyboard -> Oscillator -> (Filter ->) Vca, with an Envelope on the Vca's gain and, when
// asked, the keyboard's pitch on the oscillator. Records are written into the programs, the
// connection table goes through the kernel's program interface, and parts load through
// the load commands.

#include "dsp/AmplifierModules.h"
#include "dsp/DspModules.h"
#include "dsp/EnvelopeModule.h"
#include "dsp/FilterModule.h"
#include "dsp/KeyboardModule.h"
#include "dsp/OscillatorModule.h"

#include "engine/graph/Program.h"
#include "engine/kernel/PluginSoftwareKernel.h"
#include "engine/modules/ConnectionWord.h"
#include "engine/modules/ModuleDispatch.h"
#include "engine/modules/ModuleKind.h"
#include "engine/modules/ModuleSlotTable.h"

#include <cstring>
#include <utility>
#include <vector>

namespace Morvane::Kelto::Testing {

inline void RegisterKinds()
{
    static const bool done = RegisterDspModules();
    (void)done;
}

class GraphProgram : public Program
{
public:
    GraphProgram() : Program(nullptr) {}
    int InitInsertEffects() override { return 0; }
    int ReleaseProgramModules() override { return 0; }
    void GetOutputRecords(SignalBuffer*& left, SignalBuffer*& right) override { left = right = nullptr; }
    void GetOutputSamples(float*& left, float*& right) override { left = right = nullptr; }
    ModuleInstance* GetProgramModule(int) override { return nullptr; }
};

// The oscillator's frequency ratio that makes a saw of exactly eight samples at the
// kernel's 44.1 kHz (5512.5 Hz for the 440 Hz tuning): every block holds the same four
// cycles, so a block's peak follows the envelope alone.
inline constexpr float kBlockPeriodicRatio = 5512.5f / 440.0f;

struct GraphSettings
{
    float attackMs = 20.0f;
    float releaseMs = 5.0f;
    float sustain = 1.0f;
    float pan = 0.0f;
    int playWord = 0;        // ProgramHeader play word (voice mode in bits 0-2)
    bool keyboardPitch = false; // keyboard zone 0 (linear, base note 60) on the oscillator's pitch
    bool filter = false;        // a Filter (type 1, mode 1, cutoff open) between oscillator and Vca
    int filterType = 1;         // the Filter's type word
    // The oscillator's frequency ratio after loading; 0 keeps the stored record's (middle C).
    float oscillatorRatio = kBlockPeriodicRatio;
    // Two BodShifts in series before the Vca (range 3, shifts around +-50 Hz), the second
    // fed by the first's output of this index (0 sum, 1 difference, 2 mix).
    bool shifters = false;
    int shifterOutput = 2;
};

inline int VoiceSlot(ModuleKind kind)
{
    return GetModuleSlotIndex(kSectionVoice, ToInt(kind), 0);
}

// Writes the records and the connection table of part index p into the program, then loads
// the part through the kernel's load commands until it is ready. False when it does not get
// there. The kernel renders one block with Block().
// The part's connections as its program stores them (head words, then each record in key
// order), then the part started: true once it is ready.
template <class Kernel>
bool ConnectAndStartPart(Kernel& kernel, Program& program, int p, std::vector<ConnectionRecord> records)
{
    ConnectionManager::SortConnections(records.data(), static_cast<int>(records.size()));
    std::vector<std::uint32_t> words(kConnectionsRecordHeadBytes / 4, 0u);
    for (const ConnectionRecord& r : records)
    {
        std::uint32_t pair[2];
        std::memcpy(pair, &r, sizeof(pair));
        words.push_back(pair[0]);
        words.push_back(pair[1]);
    }
    program.LoadConnections(words.data(), static_cast<int>(words.size()), true, true);
    if (!kernel.Proxy().PostFinishPartLoad(static_cast<std::uint8_t>(p + 1)))
        return false;
    for (int i = 0; i < 12 && kernel.GetPartState(p) != PluginSoftwareKernel::kPart_READY; ++i)
        kernel.Block();
    return kernel.GetPartState(p) == PluginSoftwareKernel::kPart_READY;
}

template <class Kernel>
bool LoadGraphPartInto(Kernel& kernel, Program& program, int p, const GraphSettings& s)
{
    program.SetMidiChannel(p);
    if (!kernel.Proxy().PostBeginPartLoad(static_cast<std::uint8_t>(p + 1)))
        return false;
    kernel.Block();

    auto header = [&](int slot) {
        auto* h = reinterpret_cast<ModuleParamHeader*>(program.Record(slot));
        h->owner = kernel.Globals();
        h->kind = static_cast<std::uint8_t>(GetModuleSlotKind(slot));
        h->part = static_cast<std::uint8_t>(p + 1);
        h->slot = static_cast<std::uint16_t>(slot);
        return program.Record(slot);
    };
    auto load = [&](int slot, std::vector<std::int16_t> stored) {
        GetModuleLoader(GetModuleSlotKind(slot))(stored.data(), static_cast<int>(stored.size()), header(slot),
                                                 kernel.Globals());
    };
    const int keyboard = VoiceSlot(ModuleKind::Keyboard);
    const int envelope = VoiceSlot(ModuleKind::Envelope);
    const int vca = VoiceSlot(ModuleKind::Vca);
    const int source = VoiceSlot(ModuleKind::Oscillator);
    const int filter = VoiceSlot(ModuleKind::Filter);
    const int shifter[2] = {VoiceSlot(ModuleKind::BodShift), GetModuleSlotIndex(kSectionVoice, ToInt(ModuleKind::BodShift), 1)};
    auto* head = header(kProgramHeaderSlot);
    std::memcpy(head + kProgramHeaderPlayWordByte, &s.playWord, 4);

    // Keyboard zone 0: the whole range, base note 60, full tracking, linear.
    std::vector<std::int16_t> keys(40, 0);
    keys[0] = 5 << 8;
    keys[9] = 127;
    keys[10] = 60;
    keys[11] = 16256;
    load(keyboard, keys);
    // A saw of model 0, fine tune and transpose centred: middle C for pitch 0.
    std::vector<std::int16_t> oscillator(23, 0);
    oscillator[0] = 3 << 8;
    oscillator[3] = -1;
    oscillator[8] = 8000;
    oscillator[9] = oscillator[10] = 8128;
    oscillator[12] = kWaveSaw;
    oscillator[13] = oscillator[14] = oscillator[15] = kWaveNone;
    oscillator[21] = oscillator[22] = 8128;
    load(source, oscillator);
    if (s.oscillatorRatio > 0.0f)
        reinterpret_cast<OscillatorRecord*>(program.Record(source))->frequencyRatio = s.oscillatorRatio;
    if (s.filter)
    {
        std::vector<std::int16_t> stored(18, 0);
        stored[0] = 2 << 8;
        stored[5] = static_cast<std::int16_t>(s.filterType);
        stored[7] = 16256;  // cutoff open
        stored[9] = 8128;   // trim 1.0
        stored[10] = 8128;
        stored[11] = 1;     // four-pole low-pass
        load(filter, stored);
    }
    if (s.shifters)
        for (int k = 0; k < 2; ++k)
        {
            std::vector<std::int16_t> stored(12, 0);
            stored[0] = 1 << 8;
            stored[9] = 3;
            stored[10] = static_cast<std::int16_t>(7700 + 700 * k + 60 * p);
            stored[11] = 5000;
            load(shifter[k], stored);
        }
    auto& e = *reinterpret_cast<EnvelopeRecord*>(header(envelope));
    e.type = 0;
    e.attackMs = s.attackMs;
    e.decayMs = 10.0f;
    e.releaseMs = s.releaseMs;
    e.sustain = s.sustain;
    e.attackCurve = 1.0f;
    e.releaseCurve = 1.0f;
    e.decayCurve = 1.0f;
    e.breakLevel = 1.0f;
    e.breakTime = 0.0f;
    auto& a = *reinterpret_cast<VcaRecord*>(header(vca));
    a.gain = 1.0f;
    a.level = 1.0f;
    a.pan = s.pan;
    a.enable = 1;

    // Head words, then (word, amounts) per connection, in key order (by destination).
    constexpr std::int16_t kFull = 16256;
    const ConnectionWord gate =
        MakeConnectionWord(static_cast<std::uint32_t>(GetConnectionSignalKind(ToInt(ModuleKind::Keyboard), 0)), 0,
                           keyboard, 0, 0, envelope, 0, 0);
    const ConnectionWord gain =
        MakeConnectionWord(static_cast<std::uint32_t>(GetConnectionSignalKind(ToInt(ModuleKind::Envelope), 0)), 0,
                           envelope, 0, 0, vca, 1, 0);
    std::vector<ConnectionWord> table = {gate, gain};
    const int sound = s.filter ? filter : source;
    if (s.filter)
        table.push_back(MakeConnectionWord(1, 0, source, 0, 0, filter, 0, 0));
    if (s.shifters)
    {
        table.push_back(MakeConnectionWord(1, 0, sound, 0, 0, shifter[0], 0, 0));
        table.push_back(MakeConnectionWord(1, 0, shifter[0], static_cast<std::uint32_t>(s.shifterOutput), 0, shifter[1], 0, 0));
        table.push_back(MakeConnectionWord(1, 0, shifter[1], 2, 0, vca, 0, 0));
    }
    else
        table.push_back(MakeConnectionWord(1, 0, sound, 0, 0, vca, 0, 0));
    if (s.keyboardPitch)
    {
        // The pitch as the keyboard gives it, without its output's bias (mode 1).
        table.push_back(MakeConnectionWord(
            static_cast<std::uint32_t>(GetConnectionSignalKind(ToInt(ModuleKind::Keyboard), kKeyboardPitchOutput)), 0,
            keyboard, kKeyboardPitchOutput, kConnectionModeNoOffset, source, 0, 0));
    }
    std::vector<ConnectionRecord> records;
    for (ConnectionWord w : table)
        records.push_back(ConnectionRecord{w, kFull, 0});
    return ConnectAndStartPart(kernel, program, p, std::move(records));
}

class VoiceGraphKernel : public PluginSoftwareKernel
{
public:
    GraphProgram programs[kPartCount];

    VoiceGraphKernel() { RegisterKinds(); }

    void BindPartPrograms() override
    {
        for (int p = 0; p < kPartCount; ++p)
            SetPartProgram(p, &programs[p]);
    }

    void Block()
    {
        float out[2 * kBlockFrames];
        ProcessBlock(0, 0, 2, out, kBlockFrames);
    }

    // Writes the records and the connection table of part index p, then loads the part
    // through the load commands until it is ready. False when it does not get there.
    bool LoadGraphPart(int p, const GraphSettings& s) { return LoadGraphPartInto(*this, programs[p], p, s); }

    // Reloads part index p with a Connections record holding `records` as they stand (in
    // this order, unchecked) sent through the load commands, as the editor or a restored
    // state sends it; the part's other records stay. False when the part does not get ready.
    bool PostConnectionTable(int p, const std::vector<ConnectionRecord>& records)
    {
        const auto part = static_cast<std::uint8_t>(p + 1);
        if (!Proxy().PostBeginPartLoad(part))
            return false;
        Block();
        std::vector<std::uint8_t> bytes(kConnectionsRecordHeadBytes, 0);
        for (const ConnectionRecord& r : records)
        {
            const auto* b = reinterpret_cast<const std::uint8_t*>(&r);
            bytes.insert(bytes.end(), b, b + sizeof(r));
        }
        if (!Proxy().PostBlock(0, static_cast<std::uint8_t>(ToInt(ModuleKind::Connections)), part,
                               static_cast<std::uint8_t>(kSectionProgram), bytes.data(),
                               static_cast<std::int32_t>(bytes.size()), 0) ||
            !Proxy().PostFinishPartLoad(part))
            return false;
        for (int i = 0; i < 12 && GetPartState(p) != kPart_READY; ++i)
            Block();
        return GetPartState(p) == kPart_READY;
    }
};

} // namespace Morvane::Kelto::Testing
