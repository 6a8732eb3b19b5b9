// Seeds for the kernel command target, made by the proxy's own message builders: a part
// loaded through the load commands and played, the editor's commands of every shape, an
// Effect record, and host MIDI of every kind. Writes one file per seed into argv[1].

#include "FuzzRegistry.h"
#include "KernelCommandInput.h"

#include "dsp/AmplifierModules.h"
#include "dsp/EffectModule.h"
#include "dsp/EnvelopeModule.h"

#include "engine/graph/ConnectionManager.h"
#include "engine/graph/Program.h"
#include "engine/modules/ModuleKind.h"
#include "engine/modules/ModuleSlotTable.h"
#include "engine/plumbing/AudioKernelProxy.h"
#include "engine/plumbing/EngineRecords.h"
#include "engine/plumbing/KernelCommand.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace Morvane::Kelto;
using namespace Morvane::Kelto::Fuzzing;

// Builds a seed: every builder call posts one message, which is taken off its queue at
// once and appended in order.
class SeedBuilder
{
public:
    SeedBuilder() : m_proxy(8, 8, 8) { m_proxy.SetModuleSlotLookup(&LookupModuleSlot); }

    AudioKernelProxy& Proxy() { return m_proxy; }

    // Takes whatever the last builder calls posted, host events first.
    SeedBuilder& Take()
    {
        KernelMessage m;
        while (m_proxy.PopHostMessage(m))
            AppendMessage(m_bytes, kOpHostMessage, m);
        while (m_proxy.PopUiMessage(m))
            AppendMessage(m_bytes, kOpEditorMessage, m);
        return *this;
    }

    SeedBuilder& Render(int blocks)
    {
        Take();
        AppendRender(m_bytes, blocks);
        return *this;
    }

    void Write(const std::string& folder, const char* name)
    {
        Take();
        std::ofstream file(folder + "/" + name, std::ios::binary);
        file.write(reinterpret_cast<const char*>(m_bytes.data()), static_cast<std::streamsize>(m_bytes.size()));
    }

    std::vector<std::uint8_t>& Bytes() { return m_bytes; }

private:
    AudioKernelProxy m_proxy;
    std::vector<std::uint8_t> m_bytes;
};

int Slot(ModuleKind kind, int section = kSectionVoice)
{
    return GetModuleSlotIndex(section, ToInt(kind), 0);
}

// Posts a whole record of slot `slot` of part 1 as a load block.
template <typename Record>
void PostRecord(SeedBuilder& seed, int slot, const Record& record)
{
    ModuleSlotEntry entry;
    LookupModuleSlot(slot, entry);
    seed.Proxy().PostBlock(entry.instance, entry.moduleKind, 1, entry.section, &record, sizeof(record), 0);
    seed.Take();
}

// Part 1 loaded with Keyboard -> Envelope -> Vca gain and an oscillator into the Vca.
void LoadVoiceGraph(SeedBuilder& seed)
{
    seed.Proxy().PostBeginPartLoad(1);
    seed.Render(1);

    std::uint8_t header[64] = {};
    const std::uint32_t playWord = 3;
    std::memcpy(header + kProgramHeaderPlayWordByte, &playWord, 4);
    header[kProgramHeaderHighKeyByte] = 127;
    header[kProgramHeaderPolyphonyByte] = 8;
    PostRecord(seed, kProgramHeaderSlot, header);

    EnvelopeRecord envelope{};
    envelope.attackMs = 2.0f;
    envelope.decayMs = 10.0f;
    envelope.releaseMs = 5.0f;
    envelope.sustain = 0.7f;
    envelope.attackCurve = envelope.releaseCurve = envelope.decayCurve = 1.0f;
    envelope.breakLevel = 1.0f;
    PostRecord(seed, Slot(ModuleKind::Envelope), envelope);

    VcaRecord vca{};
    vca.gain = 1.0f;
    vca.level = 1.0f;
    vca.enable = 1;
    PostRecord(seed, Slot(ModuleKind::Vca), vca);

    std::uint8_t keyboard[88] = {};
    PostRecord(seed, Slot(ModuleKind::Keyboard), keyboard);

    const int keyboardSlot = Slot(ModuleKind::Keyboard);
    const int envelopeSlot = Slot(ModuleKind::Envelope);
    const int vcaSlot = Slot(ModuleKind::Vca);
    ConnectionRecord table[] = {
        {MakeConnectionWord(4, 0, keyboardSlot, 0, 0, envelopeSlot, 0, 0), 16256, 0},
        {MakeConnectionWord(1, 0, Slot(ModuleKind::Oscillator), 0, 0, vcaSlot, 0, 0), 16256, 0},
        {MakeConnectionWord(0, 0, envelopeSlot, 0, 0, vcaSlot, 1, 0), 16256, 0},
        {MakeConnectionWord(3, 0, keyboardSlot, 1, 0, vcaSlot, 3, 0), 8128, 0},
    };
    ConnectionManager::SortConnections(table, 4);
    std::vector<std::uint8_t> connections(kConnectionsRecordHeadBytes, 0);
    connections.insert(connections.end(), reinterpret_cast<const std::uint8_t*>(table),
                       reinterpret_cast<const std::uint8_t*>(table) + sizeof(table));
    seed.Proxy().PostBlock(0, ToInt(ModuleKind::Connections), 1, kSectionProgram, connections.data(),
                           static_cast<std::int32_t>(connections.size()), 0);
    seed.Take();
    seed.Proxy().PostFinishPartLoad(1);
    seed.Render(4);
}

void VoiceGraphSeed(const std::string& folder)
{
    SeedBuilder seed;
    LoadVoiceGraph(seed);
    AudioKernelProxy& p = seed.Proxy();
    p.PostHostMidi(0x90, 60, 100);
    p.PostHostMidi(0x90, 64, 90);
    seed.Render(8);
    p.PostHostMidi(0xA0, 60, 50);  // polyphonic aftertouch
    p.PostHostMidi(0xD0, 70, 0);   // channel pressure
    p.PostHostMidi(0xE0, 0, 80);   // pitch bend
    p.PostHostMidi(0xB0, 1, 64);   // modulation wheel
    p.PostHostPadNote(0x80, 60, 0);
    p.PostProcessorPadNote(0x90, 67, 0); // velocity 0: a note off
    seed.Render(8);
    p.PostHostMidi(0xB0, 123, 0); // all notes off
    seed.Render(2);
    seed.Write(folder, "voice-graph");
}

void EditorCommandsSeed(const std::string& folder)
{
    SeedBuilder seed;
    LoadVoiceGraph(seed);
    AudioKernelProxy& p = seed.Proxy();
    p.PostParameterValue(ParamId{40}, 0.5f, {.notifyEditor = true, .updateController = true, .trackUndo = true});
    p.PostConnectionAmount(1, 1, 8128);
    p.PostConnectionMode(1, 2, 2);
    const std::uint8_t description[16] = {0x01, 0x00, 0x03, 0x00, 0x00, 0x02, 0x00, 0x01,
                                          0x00, 0x00, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00};
    p.PostConnectionInsert(1, 0, description);
    p.PostConnectionRemove(1, 3);
    p.PostRemoveModule(1, Slot(ModuleKind::Envelope));
    const std::uint8_t indexes[] = {7, 8, 10, 0};
    const std::int32_t words[] = {0x40000000, 0x41200000, 0x3F000000};
    p.PostTypedValue(1, static_cast<std::uint8_t>(Slot(ModuleKind::Envelope)), indexes, words);
    ModuleParamValue value;
    const char text[] = "a value";
    value.valueKind = kParamValueString;
    value.byteLength = sizeof(text);
    value.value.string = reinterpret_cast<const std::uint8_t*>(text);
    p.PostModuleParamValue(1, 5, static_cast<std::uint16_t>(Slot(ModuleKind::Vca)), value);
    seed.Render(2);
    for (int tick = 0; tick < 30; ++tick)
    {
        p.PostMidiFromGui(0xF8, 0, 0);
        if (tick % 6 == 0)
            seed.Render(1);
    }
    p.PostMidiFromGui(0xFA, 0, 0);
    p.PostMidiFromGui(0xFC, 0, 0);
    const std::uint32_t hold = KernelCommandHeader::Make(CommandCode_HOLD, false, 1, 1, 0).Word();
    const std::uint32_t select = KernelCommandHeader::Make(CommandCode_SELECT_PROGRAM, false, 0, 3, 0).Word();
    const std::uint32_t disable = KernelCommandHeader::Make(CommandCode_PART_DISABLE, false, 1, 0, 0).Word();
    const std::uint32_t enable = KernelCommandHeader::Make(CommandCode_PART_ENABLE, false, 1, 0, 0).Word();
    const std::uint32_t reset = KernelCommandHeader::Make(CommandCode_RESET_ALL_PARTS, false, 0, 0, 0).Word();
    const std::uint32_t xy = KernelCommandHeader::Make(CommandCode_XY_POSITION, true, 1, 0, 0).Word();
    const std::uint32_t weighted = KernelCommandHeader::Make(CommandCode_WEIGHTED_NOTE_ON, true, 0x90, 62, 100).Word();
    const std::uint32_t xyValue = 0x20002000u;
    p.PostToHostQueue(hold, 0, nullptr);
    p.PostHostMidi(0x90, 48, 100);
    p.PostToHostQueue(KernelCommandHeader::Make(CommandCode_HOLD, false, 1, 0, 0).Word(), 0, nullptr);
    p.PostToHostQueue(select, 0, nullptr);
    p.PostToHostQueue(xy, 4, &xyValue);
    p.PostToHostQueue(weighted, 4, &xyValue);
    seed.Render(3);
    p.PostToHostQueue(disable, 0, nullptr);
    p.PostToHostQueue(enable, 0, nullptr);
    p.PostToHostQueue(reset, 0, nullptr);
    p.PostBeginPartLoad(0);
    p.PostFinishPartLoad(0);
    seed.Render(4);
    seed.Write(folder, "editor-commands");
}

void EffectRecordSeed(const std::string& folder)
{
    SeedBuilder seed;
    LoadVoiceGraph(seed);
    EffectRecord effect{};
    effect.innerKind = static_cast<std::uint8_t>(ToInt(ModuleKind::Bypass));
    effect.mix = 0.5f;
    seed.Proxy().PostBlock(0, ToInt(ModuleKind::Effect), 1, kSectionProgram, &effect, sizeof(effect), 0);
    seed.Render(2);
    effect.innerKind = static_cast<std::uint8_t>(ToInt(ModuleKind::BitCrusher));
    seed.Proxy().PostBlock(0, ToInt(ModuleKind::Effect), 1, kSectionProgram, &effect, sizeof(effect), 1);
    seed.Proxy().PostHostMidi(0x90, 60, 100);
    seed.Render(4);
    seed.Write(folder, "effect-record");
}

void RawMessageSeed(const std::string& folder)
{
    SeedBuilder seed;
    KernelMessage m;
    m.Clear();
    m.SetByteCount(300); // more than a message holds
    std::vector<std::uint8_t>& bytes = seed.Bytes();
    bytes.push_back(kOpRawMessage);
    for (const std::int32_t word : m.words)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(word) >> (8 * i)));
    seed.Render(1);
    seed.Write(folder, "raw-message");
}

} // namespace

static int WriteSeeds(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return 1;
    VoiceGraphSeed(folder);
    EditorCommandsSeed(folder);
    EffectRecordSeed(folder);
    RawMessageSeed(folder);
    return 0;
}

KELTO_FUZZ_SEED_WRITER(kernel_commands, WriteSeeds);
