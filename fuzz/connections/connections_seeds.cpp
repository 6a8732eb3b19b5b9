// Seeds for the connection target, written by the connection writer and the kernel's own
// record layout: a voice graph's table in the stream form and as a Connections record.

#include "FuzzRegistry.h"
#include "engine/graph/ConnectionManager.h"
#include "engine/modules/ModuleKind.h"
#include "engine/modules/ModuleSlotTable.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace Morvane::Kelto;

// Writes one small connection graph as two seed inputs, so both input forms start from the same
// valid table. VoiceGraph packs each cable into a record and sorts the result; WriteSeeds turns
// that one table into stream words and also copies its raw bytes. Write puts a lead byte in front
// of each payload: 0 for the stream form, 1 for the records.
int Slot(ModuleKind kind, int instance = 0)
{
    return GetModuleSlotIndex(kSectionVoice, ToInt(kind), instance);
}

std::vector<ConnectionRecord> VoiceGraph()
{
    // The signal kind is looked up from the source slot and output, so a row cannot state a kind
    // that disagrees with its source.
    auto connect = [](int source, int output, int destination, int input, std::int16_t amount) {
        const int kind = GetConnectionSignalKind(GetModuleSlotKind(source), output);
        return ConnectionRecord{MakeConnectionWord(static_cast<std::uint32_t>(kind), 0, static_cast<std::uint32_t>(source),
                                                   static_cast<std::uint32_t>(output), 0,
                                                   static_cast<std::uint32_t>(destination),
                                                   static_cast<std::uint32_t>(input), 0),
                                amount, 0};
    };
    // The Vca takes two cables on input 0, and the Keyboard feeds two destinations. Amounts are
    // signed 16-bit values: 8128 is half of 16256, and -4000 covers the negative side. The last
    // source lies in the program section, unlike the others.
    std::vector<ConnectionRecord> table = {
        connect(Slot(ModuleKind::Keyboard), 0, Slot(ModuleKind::Envelope), 0, 16256),
        connect(Slot(ModuleKind::Oscillator), 0, Slot(ModuleKind::Vca), 0, 16256),
        connect(Slot(ModuleKind::Oscillator, 1), 0, Slot(ModuleKind::MiniMixer), 0, 8128),
        connect(Slot(ModuleKind::MiniMixer), 0, Slot(ModuleKind::Vca), 0, 16256),
        connect(Slot(ModuleKind::Envelope), 0, Slot(ModuleKind::Vca), 1, 16256),
        connect(Slot(ModuleKind::Keyboard), 1, Slot(ModuleKind::Vca), 3, -4000),
        connect(Slot(ModuleKind::Lfo), 0, Slot(ModuleKind::Vca), 2, 2000),
        connect(GetModuleSlotIndex(kSectionProgram, ToInt(ModuleKind::ProgInputs), 0), 1,
                Slot(ModuleKind::MiniMixer), 4, 16256),
    };
    // Sorting happens here, before either form is made, so both seeds hold the records in the same
    // order.
    ConnectionManager::SortConnections(table.data(), static_cast<int>(table.size()));
    return table;
}

void Write(const std::string& path, std::uint8_t lead, const void* data, std::size_t bytes)
{
    std::ofstream file(path, std::ios::binary);
    file.put(static_cast<char>(lead));
    file.write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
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

    const std::vector<ConnectionRecord> table = VoiceGraph();
    // WriteConnections gets a bare pointer, so the stream must already have room for
    // kConnectionStreamWords words per connection.
    std::vector<std::uint16_t> stream(table.size() * kConnectionStreamWords);
    ConnectionManager::WriteConnections(table.data(), static_cast<int>(table.size()), stream.data());
    // Stream form in pieces of three records.
    std::vector<std::uint8_t> streamSeed = {2};
    const auto* words = reinterpret_cast<const std::uint8_t*>(stream.data());
    streamSeed.insert(streamSeed.end(), words, words + stream.size() * sizeof(std::uint16_t));
    // The file therefore starts with bytes 0 and 2, followed by the words in the host's byte
    // order.
    Write(folder + "/stream-form", 0, streamSeed.data(), streamSeed.size());

    // The Connections record: 32 bytes of head, then the records.
    std::vector<std::uint8_t> record(32, 0);
    const auto* records = reinterpret_cast<const std::uint8_t*>(table.data());
    record.insert(record.end(), records, records + table.size() * sizeof(ConnectionRecord));
    // The 32 head bytes are left out of the file, which holds lead byte 1 and then the records.
    Write(folder + "/record-form", 1, record.data() + 32, record.size() - 32);
    return 0;
}

KELTO_FUZZ_SEED_WRITER(connections, WriteSeeds);
