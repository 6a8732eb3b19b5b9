// Seeds for the chunk record and packet target: the chunks an instance over the recording
// guest saves (the kit's and the guest's), restored as they are and with size fields that
// disagree, and blocks of notes, immediate note-offs and controllers.

#include "FuzzRegistry.h"
#include "Vst2FuzzInput.h"

#include <fstream>

namespace {

using namespace Morvane;
using namespace Morvane::Quillax;
using namespace Morvane::Quillax::Fuzzing;
using namespace Morvane::Quillax::Testing;

// Builds two byte strings and writes each as one seed file in the folder named by the first
// argument. A step opens with a tag, 0 for a chunk from Record and 1 for a MIDI block from Block.
// The chunks are saved once by an instance over the scripted guest, so the script has to be set up
// before that instance is made. Both strings then draw on the same chunks.
void Record(std::vector<std::uint8_t>& out, const QuillaxHost::Chunk& chunk, std::int32_t sizeField)
{
    out.push_back(0);
    out.push_back(chunk.id == kProductCode ? 1 : 0);
    Append(out, static_cast<std::uint32_t>(sizeField), 4);
    Append(out, chunk.data.size(), 2);
    out.insert(out.end(), chunk.data.begin(), chunk.data.end());
}

void Block(std::vector<std::uint8_t>& out, std::uint16_t length)
{
    out.push_back(1);
    out.push_back(3);
    // Columns are timestamp, length, three data bytes and the immediate flag. The loop widens the
    // timestamp to 4 bytes and adds a zero fourth data byte, so a packet takes 10 bytes.
    const std::uint8_t packets[3][6] = {{17, 3, 0x90, 0x24, 0x7F, 0}, {40, 3, 0x80, 0x24, 0x00, 1}, {41, 3, 0xB0, 0x07, 0x40, 0}};
    for (const auto& packet : packets)
    {
        Append(out, packet[0], 4);
        out.push_back(packet[1]);
        out.insert(out.end(), {packet[2], packet[3], packet[4], 0});
        out.push_back(packet[5]);
    }
    Append(out, length, 2);
}

} // namespace

static int WriteSeeds(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    RecordingLibrary& guest = Guest();
    RecordingGuest::Reset(guest.Script());
    guest.Script().chunkLength = 200;
    std::vector<QuillaxHost::Chunk> chunks;
    {
        GuestInstance rig(guest.Path());
        chunks = rig.instance->SaveChunks();
    }
    std::vector<std::uint8_t> plain;
    for (const auto& chunk : chunks)
        Record(plain, chunk, static_cast<std::int32_t>(chunk.data.size()));
    Block(plain, 512);
    std::vector<std::uint8_t> disagreeing;
    for (const auto& chunk : chunks)
    {
        // Record still writes the real length beside the size field, so a chunk of 200 bytes goes
        // out marked 201 and then 59, with all 200 bytes behind it both times.
        Record(disagreeing, chunk, static_cast<std::int32_t>(chunk.data.size()) + 1);
        Record(disagreeing, chunk, 59);
    }
    Block(disagreeing, 4096);
    Block(disagreeing, 0);
    const std::string folder = argv[1];
    std::ofstream(folder + "/saved-chunks-and-notes", std::ios::binary)
        .write(reinterpret_cast<const char*>(plain.data()), static_cast<std::streamsize>(plain.size()));
    std::ofstream(folder + "/disagreeing-sizes", std::ios::binary)
        .write(reinterpret_cast<const char*>(disagreeing.data()), static_cast<std::streamsize>(disagreeing.size()));
    return 0;
}

KELTO_FUZZ_SEED_WRITER(quillax_vst2_packets, WriteSeeds);
