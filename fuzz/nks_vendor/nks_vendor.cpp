// Vendor-specific calls of a keyboard host with random indexes, values and buffers, through
// the VST2 client of the real processor; the host confirms its key messages or not, and pad
// notes make the processor send key states. Nothing may be written past the property sizes
// the protocol gives (at most 9 bytes), nor anything at all for an unknown call.

#include "FuzzRegistry.h"
#include "NksVendorInput.h"
#include "PluginFolders.h"
#include "Vst2Effect.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace Morvane::Vst2;
using namespace Morvane::Kelto::Fuzzing;

bool g_confirms = false;
Morvane::Vst2::AEffect* g_effect = nullptr;

VstIntPtr Host(Morvane::Vst2::AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float)
{
    switch (opcode)
    {
    case audioMasterVersion:
        return 2400;
    case audioMasterCanDo:
        return g_confirms && ptr != nullptr &&
               std::strcmp(static_cast<const char*>(ptr), "NIMKPIVendorSpecificCallbacks") == 0;
    case audioMasterVendorSpecific:
        // Key colour and key state: two bytes, "KI" family.
        if ((static_cast<std::uint32_t>(index) >> 16) != 0x4B49 || value != 2 || ptr == nullptr)
            std::abort();
        return 1;
    default:
        return 0;
    }
}

VstIntPtr Dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt = 0.0f)
{
    return g_effect->dispatcher(g_effect, opcode, index, value, ptr, opt);
}

void PlayPadNote()
{
    VstMidiEvent on {};
    on.type = kVstMidiType;
    on.byteSize = sizeof(VstMidiEvent);
    on.midiData[0] = static_cast<char>(0x90);
    on.midiData[1] = 36;
    on.midiData[2] = 100;
    VstMidiEvent off = on;
    off.midiData[0] = static_cast<char>(0x80);
    off.deltaFrames = 16;
    struct
    {
        VstEvents head;
        VstEvent* more[2];
    } events {};
    events.head.numEvents = 2;
    events.head.events[0] = reinterpret_cast<VstEvent*>(&on);
    events.head.events[1] = reinterpret_cast<VstEvent*>(&off);
    Dispatch(effProcessEvents, 0, 0, &events);
    static HostBuffers buffers(*g_effect, 64);
    g_effect->processReplacing(g_effect, buffers.Inputs(), buffers.Outputs(), 64);
}

} // namespace

static int Initialize(int*, char***)
{
    const std::string root = PreparePluginFolders("/tmp/kelto-fuzz-nks-XXXXXX");
    for (const char* name : { "data/Morvane", "data/Morvane/Kelto" })
        ::mkdir((root + "/" + name).c_str(), 0700);
    // Note 36 plays pad 1, so pad notes reach the key-state path.
    if (std::FILE* mapping = std::fopen((root + "/data/Morvane/Kelto/midi.prefs").c_str(), "w"))
    {
        std::fprintf(mapping, "<MorvaneMidiMapping channel=\"0\"><Note note_number=\"36\" prog_number=\"0\"/>"
                              "</MorvaneMidiMapping>\n");
        std::fclose(mapping);
    }
    g_effect = OpenEffect(&Host);
    Dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
    Dispatch(effSetBlockSize, 0, 64, nullptr);
    Dispatch(effMainsChanged, 0, 1, nullptr);
    return 0;
}

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    for (std::size_t at = 0; at + kNksRecordBytes <= size; at += kNksRecordBytes)
    {
        const std::uint8_t* record = data + at;
        const std::uint16_t id = static_cast<std::uint16_t>(record[1] | record[2] << 8);
        std::int64_t value = 0;
        std::memcpy(&value, record + 3, sizeof(value));
        const std::uint8_t flags = record[11];
        const std::int32_t family =
            record[0] < 3 ? kNksFamilies[record[0]] : static_cast<std::int32_t>(record[0] | record[2] << 8);
        const auto index = static_cast<VstInt32>(static_cast<std::uint32_t>(family) << 16 | id);

        g_confirms = (flags & kNksHostConfirms) != 0;
        if ((flags & kNksPadNote) != 0)
            PlayPadNote();

        // The buffer with guard bytes after the largest property.
        std::uint8_t buffer[2 * kNksBufferBytes];
        std::memcpy(buffer, record + 12, kNksBufferBytes);
        std::memset(buffer + kNksBufferBytes, 0xA5, kNksBufferBytes);
        std::uint8_t before[sizeof(buffer)];
        std::memcpy(before, buffer, sizeof(buffer));

        const bool null = (flags & kNksNullPointer) != 0;
        const VstIntPtr result =
            Dispatch(effVendorSpecific, index, static_cast<VstIntPtr>(value), null ? nullptr : buffer);
        if (result != 0 && result != 1)
            std::abort();
        if (std::memcmp(buffer + 9, before + 9, sizeof(buffer) - 9) != 0)
            std::abort();
        const bool known = family == kNksFamilies[0] || family == kNksFamilies[1] || family == kNksFamilies[2];
        if ((!known || result == 0) && std::memcmp(buffer, before, sizeof(buffer)) != 0)
            std::abort();
    }
    return 0;
}

KELTO_FUZZ_TARGET(nks_vendor, TestOneInput, Initialize);
