// Random host calls on one instance of the real processor through its VST2 client: host
// MIDI, parameter changes of any index and value, blocks of 0-4096 frames and parameter
// reads, in any order. The effect is opened once and reused, as a host keeps an instance.

#include "FuzzRegistry.h"
#include "HostCallsInput.h"
#include "PluginFolders.h"
#include "Vst2Effect.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace Morvane::Vst2;
using namespace Morvane::Kelto::Fuzzing;

Morvane::Vst2::AEffect* g_effect = nullptr;

VstIntPtr Dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt = 0.0f)
{
    return g_effect->dispatcher(g_effect, opcode, index, value, ptr, opt);
}

class Input
{
public:
    Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_left(size) {}
    bool Empty() const { return m_left == 0; }
    std::uint32_t Number(int bytes)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < bytes && m_left > 0; ++i, --m_left)
            value |= static_cast<std::uint32_t>(*m_data++) << (8 * i);
        return value;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_left;
};

} // namespace

static int Initialize(int*, char***)
{
    PreparePluginFolders("/tmp/kelto-fuzz-host-calls-XXXXXX");
    g_effect = OpenEffect(&TimeOnlyHost);
    return 0;
}

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in(data, size);
    // A new rate reloads the whole state: the rate is the first input's.
    static const float rate = [&] {
        const float rates[] = {44100.0f, 48000.0f, 96000.0f, 22050.0f};
        return rates[in.Number(1) % 4];
    }();
    static bool running = false;
    if (!running)
    {
        Dispatch(effSetSampleRate, 0, 0, nullptr, rate);
        Dispatch(effSetBlockSize, 0, kMaxHostFrames, nullptr);
        Dispatch(effMainsChanged, 0, 1, nullptr);
        running = true;
    }

    static HostBuffers buffers(*g_effect, kMaxHostFrames);
    int framesLeft = kMaxFramesPerInput;

    for (int call = 0; call < kMaxHostCalls && !in.Empty(); ++call)
    {
        switch (in.Number(1) % 4)
        {
        case kHostMidi:
        {
            const int count = static_cast<int>(in.Number(1) % 16);
            std::vector<VstMidiEvent> midi(static_cast<std::size_t>(count));
            std::vector<std::uint8_t> storage(sizeof(VstEvents) + sizeof(VstEvent*) * static_cast<std::size_t>(count));
            auto* events = reinterpret_cast<VstEvents*>(storage.data());
            events->numEvents = count;
            VstEvent** list = events->events; // room for count pointers, past the declared two
            for (int e = 0; e < count; ++e)
            {
                VstMidiEvent& m = midi[static_cast<std::size_t>(e)];
                m.type = kVstMidiType;
                m.byteSize = sizeof(VstMidiEvent);
                m.deltaFrames = static_cast<std::int16_t>(in.Number(2));
                for (int b = 0; b < 3; ++b)
                    m.midiData[b] = static_cast<char>(in.Number(1));
                list[e] = reinterpret_cast<VstEvent*>(&m);
            }
            Dispatch(effProcessEvents, 0, 0, events);
            break;
        }
        case kHostSetParameter:
        {
            const auto index = static_cast<VstInt32>(in.Number(2));
            const std::uint32_t bits = in.Number(4);
            float value = 0.0f;
            std::memcpy(&value, &bits, 4);
            g_effect->setParameter(g_effect, index, value);
            break;
        }
        case kHostBlock:
        {
            const auto frames = std::min(static_cast<VstInt32>(in.Number(2) % (kMaxHostFrames + 1)), framesLeft);
            framesLeft -= frames;
            g_effect->processReplacing(g_effect, buffers.Inputs(), buffers.Outputs(), frames);
            g_hostTime.samplePos += frames;
            break;
        }
        default:
        {
            const auto index = static_cast<VstInt32>(in.Number(2));
            (void)g_effect->getParameter(g_effect, index);
            char text[256] = {};
            Dispatch(effGetParamName, index, 0, text);
            Dispatch(effGetParamLabel, index, 0, text);
            Dispatch(effGetParamDisplay, index, 0, text);
            break;
        }
        }
    }
    return 0;
}

KELTO_FUZZ_TARGET(host_calls, TestOneInput, Initialize);
