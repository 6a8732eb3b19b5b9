// Seeds for the VST2 chunk target: the chunk the processor saves through the client, host
// time information of a playing transport, and blocks of host MIDI made by JUCE's message
// builders (notes, controllers, pitch bend, pressure, clock and transport, a SysEx dump).

#include "FuzzRegistry.h"
#include "Vst2ChunkInput.h"

#include "platform/vst2/AEffect.h"
#include "platform/vst2/PluginClient.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace Morvane::Vst2;
using namespace Morvane::Kelto::Fuzzing;

// Builds two seed files with one layout: a header, the saved chunk, then event blocks up to the
// end of the file. WriteSeeds first points the user folders at a scratch root, then SavedChunk
// creates an effect with this callback as its host and copies out its state. Header puts that
// chunk behind the flags, block size and time record, AppendBlock adds one block per call, and
// Write stores the finished bytes.
VstIntPtr Host(Morvane::Vst2::AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}

// The chunk a fresh processor saves.
std::vector<std::uint8_t> SavedChunk()
{
    Morvane::Vst2::AEffect* effect = CreateEffect(&Host);
    if (effect == nullptr)
        return {};
    void* data = nullptr;
    const VstIntPtr size = effect->dispatcher(effect, effGetChunk, 0, 0, &data, 0.0f);
    // The chunk's memory belongs to the effect, so the bytes are copied before effClose; a null
    // pointer counts as length 0 and gives an empty vector.
    std::vector<std::uint8_t> chunk(static_cast<const std::uint8_t*>(data),
                                    static_cast<const std::uint8_t*>(data) + (data != nullptr ? size : 0));
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    return chunk;
}

struct Event
{
    juce::MidiMessage message;
    int delta;
};

// Writes the event count in one byte, the events, then the frame count in two bytes, so a block
// can hold at most 255 events.
void AppendBlock(std::vector<std::uint8_t>& out, const std::vector<Event>& events, int frames)
{
    out.push_back(static_cast<std::uint8_t>(events.size()));
    for (const Event& e : events)
    {
        const auto* raw = e.message.getRawData();
        const int size = e.message.getRawDataSize();
        if (e.message.isSysEx())
        {
            // Tag 1 marks a record of variable length, so a length byte precedes the data. JUCE's
            // raw data includes the F0 and F7 framing: the four-byte dump below is stored with
            // length 6.
            out.push_back(1);
            AppendLittleEndian(out, static_cast<std::uint32_t>(e.delta), 2);
            out.push_back(static_cast<std::uint8_t>(size));
            out.insert(out.end(), raw, raw + size);
        }
        else
        {
            out.push_back(0);
            AppendLittleEndian(out, static_cast<std::uint32_t>(e.delta), 2);
            // Short messages take four bytes whatever their length, so no length is stored: a
            // clock becomes F8 00 00 00, the first note-on 90 24 64 00.
            for (int i = 0; i < 4; ++i)
                out.push_back(i < size ? raw[i] : 0);
        }
    }
    AppendLittleEndian(out, static_cast<std::uint32_t>(frames), 2);
}

std::vector<std::uint8_t> Header(std::uint8_t flags, int blockSize, const std::vector<std::uint8_t>& chunk)
{
    std::vector<std::uint8_t> out;
    out.push_back(flags);
    // Stored less one, so 512 becomes 511 and two bytes cover sizes 1 to 65536.
    AppendLittleEndian(out, static_cast<std::uint32_t>(blockSize - 1), 2);
    VstTimeInfo time{};
    time.sampleRate = 44100.0;
    // Four quarter notes at 4/4 end the first bar, so this position is also the bar start given
    // below.
    time.ppqPos = 4.0;
    time.tempo = 128.0;
    time.barStartPos = 4.0;
    time.timeSigNumerator = 4;
    time.timeSigDenominator = 4;
    time.flags = kVstTransportPlaying | kVstPpqPosValid | kVstTempoValid | kVstBarsValid | kVstTimeSigValid;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&time);
    out.insert(out.end(), bytes, bytes + kTimeInfoBytes);
    AppendLittleEndian(out, static_cast<std::uint32_t>(chunk.size()), 4);
    out.insert(out.end(), chunk.begin(), chunk.end());
    return out;
}

void Write(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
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
    std::string root = "/tmp/kelto-fuzz-seeds-XXXXXX";
    if (::mkdtemp(root.data()) == nullptr)
        return 1;
    ::setenv("XDG_DATA_HOME", root.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    ::setenv("XDG_CACHE_HOME", root.c_str(), 1);
    ::setenv("TMPDIR", root.c_str(), 1);
    ::setenv("KELTO_NO_DIALOGS", "1", 1);
    // Has to follow the setenv calls, so that code reading these variables while the effect is
    // created finds the scratch root.
    const std::vector<std::uint8_t> chunk = SavedChunk();

    std::vector<std::uint8_t> notes = Header(0, 512, chunk);
    AppendBlock(notes,
                {{juce::MidiMessage::noteOn(1, 36, juce::uint8(100)), 0},
                 {juce::MidiMessage::noteOn(2, 38, juce::uint8(90)), 17},
                 {juce::MidiMessage::controllerEvent(1, 1, 64), 100},
                 {juce::MidiMessage::pitchWheel(1, 12000), 200}},
                512);
    // The note-off's offset of 300 equals the frame count, one past the last frame, 299; the first
    // block's offsets all lie inside it.
    AppendBlock(notes,
                {{juce::MidiMessage::aftertouchChange(1, 36, 40), 3},
                 {juce::MidiMessage::channelPressureChange(1, 70), 60},
                 {juce::MidiMessage::noteOff(1, 36), 300}},
                300);
    AppendBlock(notes, {{juce::MidiMessage::allNotesOff(1), 0}}, 31);
    Write(folder + "/notes", notes);

    std::vector<std::uint8_t> transport = Header(2 | 4, 64, chunk);
    // These 100 frames exceed the 64 given in the header, unlike the blocks of the notes seed,
    // which stay within their 512.
    AppendBlock(transport,
                {{juce::MidiMessage::midiStart(), 0},
                 {juce::MidiMessage::midiClock(), 10},
                 {juce::MidiMessage::midiClock(), 30},
                 {juce::MidiMessage::songPositionPointer(16), 40}},
                100);
    AppendBlock(transport, {{juce::MidiMessage::midiStop(), 5}, {juce::MidiMessage::midiContinue(), 50}}, 64);
    const std::uint8_t dump[] = {0x7E, 0x7F, 0x06, 0x01};
    AppendBlock(transport, {{juce::MidiMessage::createSysExMessage(dump, sizeof(dump)), 1}}, 1);
    Write(folder + "/transport", transport);

    std::filesystem::remove_all(root, error);
    return 0;
}

KELTO_FUZZ_SEED_WRITER(vst2_chunk, WriteSeeds);
