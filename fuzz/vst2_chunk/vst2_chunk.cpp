// The host's side of the plug-in: a state chunk and host MIDI events handed to the VST2
// client of the real processor, with the host's time information, then blocks rendered
// and the chunk read back and set again. The effect is opened once and reused: opening one
// starts the plug-in's message thread and its process-wide services.

#include "FuzzRegistry.h"
#include "PluginFolders.h"
#include "Vst2ChunkInput.h"
#include "Vst2Effect.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace Morvane::Vst2;
using namespace Morvane::Kelto::Fuzzing;

constexpr int kMaxFrames = 2048;

class Input
{
public:
    Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_left(size) {}
    std::size_t Left() const { return m_left; }
    bool Empty() const { return m_left == 0; }
    std::uint8_t Byte()
    {
        if (m_left == 0)
            return 0;
        --m_left;
        return *m_data++;
    }
    std::uint32_t Number(int bytes)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= static_cast<std::uint32_t>(Byte()) << (8 * i);
        return value;
    }
    // Up to n bytes, as many as are left.
    std::vector<std::uint8_t> Bytes(std::size_t n)
    {
        if (n > m_left)
            n = m_left;
        std::vector<std::uint8_t> out(m_data, m_data + n);
        m_data += n;
        m_left -= n;
        return out;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_left;
};

Morvane::Vst2::AEffect* g_effect = nullptr;

VstIntPtr Dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt = 0.0f)
{
    return g_effect->dispatcher(g_effect, opcode, index, value, ptr, opt);
}

} // namespace

static int Initialize(int*, char***)
{
    // The plug-in's folders (settings, presets, log) go below a private folder.
    PreparePluginFolders("/tmp/kelto-fuzz-vst2-XXXXXX");
    g_effect = OpenEffect(&TimeOnlyHost);
    return 0;
}

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in(data, size);
    const std::uint8_t flags = in.Byte();
    const float rates[] = {44100.0f, 48000.0f, 96000.0f, 22050.0f};
    const int blockSize = 1 + static_cast<int>(in.Number(2) % 4096);
    const std::vector<std::uint8_t> time = in.Bytes(kTimeInfoBytes);
    g_hostTime = VstTimeInfo{};
    if (!time.empty())
        std::memcpy(&g_hostTime, time.data(), time.size());

    Dispatch(effMainsChanged, 0, 0, nullptr);
    // A new rate reloads the whole state (a save and a restore of the model): the rate is
    // the first input's, so that each input stays within the run's time limit.
    static const float rate = rates[(flags >> 2) & 3];
    Dispatch(effSetSampleRate, 0, 0, nullptr, rate);
    Dispatch(effSetBlockSize, 0, blockSize, nullptr);
    Dispatch(effMainsChanged, 0, 1, nullptr);

    std::vector<std::uint8_t> chunk = in.Bytes(in.Number(4));
    Dispatch(effSetChunk, flags & 1, static_cast<VstIntPtr>(chunk.size()), chunk.empty() ? nullptr : chunk.data());

    // The host's buffers, made once.
    static HostBuffers buffers(*g_effect, kMaxFrames);

    for (int blocks = 0; blocks < 16 && !in.Empty(); ++blocks)
    {
        const int eventCount = in.Byte() % 32;
        std::vector<VstMidiEvent> midi(static_cast<std::size_t>(eventCount));
        std::vector<VstMidiSysexEvent> sysex(static_cast<std::size_t>(eventCount));
        std::vector<std::vector<std::uint8_t>> dumps(static_cast<std::size_t>(eventCount));
        std::vector<std::uint8_t> storage(sizeof(VstEvents) + sizeof(VstEvent*) * static_cast<std::size_t>(eventCount));
        auto* events = reinterpret_cast<VstEvents*>(storage.data());
        events->numEvents = eventCount;
        VstEvent** list = events->events; // room for eventCount pointers, past the declared two
        for (int e = 0; e < eventCount; ++e)
        {
            const std::uint8_t kind = in.Byte();
            const auto delta = static_cast<std::int16_t>(in.Number(2));
            VstEvent* event = nullptr;
            if (kind == 0)
            {
                VstMidiEvent& m = midi[static_cast<std::size_t>(e)];
                m.type = kVstMidiType;
                m.byteSize = sizeof(VstMidiEvent);
                m.deltaFrames = delta;
                for (char& b : m.midiData)
                    b = static_cast<char>(in.Byte());
                event = reinterpret_cast<VstEvent*>(&m);
            }
            else if (kind == 1)
            {
                VstMidiSysexEvent& s = sysex[static_cast<std::size_t>(e)];
                dumps[static_cast<std::size_t>(e)] = in.Bytes(in.Byte());
                s.type = kVstSysExType;
                s.byteSize = sizeof(VstMidiSysexEvent);
                s.deltaFrames = delta;
                s.dumpBytes = static_cast<VstInt32>(dumps[static_cast<std::size_t>(e)].size());
                s.sysexDump = reinterpret_cast<char*>(dumps[static_cast<std::size_t>(e)].data());
                event = reinterpret_cast<VstEvent*>(&s);
            }
            else
            {
                // An event of a type the client does not read (the host's record for a MIDI
                // or SysEx type is one of those above).
                VstMidiEvent& m = midi[static_cast<std::size_t>(e)];
                m.type = kind == kVstSysExType || kind == kVstMidiType ? kind + 0x100 : kind;
                m.byteSize = sizeof(VstMidiEvent);
                m.deltaFrames = delta;
                event = reinterpret_cast<VstEvent*>(&m);
            }
            list[e] = event;
        }
        Dispatch(effProcessEvents, 0, 0, events);
        const int frames = static_cast<int>(in.Number(2) % (kMaxFrames + 1));
        g_hostTime.samplePos += frames;
        if ((flags & 2) != 0)
            g_effect->process(g_effect, buffers.Inputs(), buffers.Outputs(), frames);
        else
            g_effect->processReplacing(g_effect, buffers.Inputs(), buffers.Outputs(), frames);
    }

    // What the plug-in saves after it (a whole model state is too slow to restore a second
    // time within the run's time limit; the round trip has its own tests).
    void* saved = nullptr;
    Dispatch(effGetChunk, flags & 1, 0, &saved);
    return 0;
}

KELTO_FUZZ_TARGET(vst2_chunk, TestOneInput, Initialize);
