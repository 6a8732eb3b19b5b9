// Seeds for the VST3 MIDI target: notes, controllers, pitch bend, aftertouch and program
// changes, mapped and not.

#include "FuzzRegistry.h"
#include "FuzzInput.h"

#include <fstream>
#include <string>

// Writes the same eight packets twice, as midi0 with flags 0 and as midi1 with flags 7, which
// turns on the tables, the event list and the program-change parameter together.
static int WriteSeeds(int argc, char** argv)
{
    using namespace Morvane::Quillax::Fuzzing;
    if (argc < 2)
        return 1;
    // Columns are the three data bytes, the length and the immediate flag, which is not the order
    // they are written in.
    const std::uint8_t packets[][5] = {{0x99, 36, 127, 3, 0}, {0x80, 36, 0, 3, 1}, {0xB0, 7, 64, 3, 0},
                                       {0xE0, 0, 64, 3, 0},   {0xD0, 99, 0, 2, 0}, {0xC0, 5, 0, 2, 0},
                                       {0xA0, 60, 70, 3, 0},  {0xF8, 0, 0, 1, 0}};
    int n = 0;
    for (const std::uint8_t flags : {0, 7})
    {
        // The target takes 8 from the second byte, so 18 stands for 10 steps.
        std::vector<std::uint8_t> out{flags, 18};
        for (const auto& packet : packets)
        {
            Append(out, 17, 4);
            out.push_back(packet[3]);
            out.insert(out.end(), {packet[0], packet[1], packet[2], 0});
            out.push_back(packet[4]);
        }
        std::ofstream(std::string(argv[1]) + "/midi" + std::to_string(n++), std::ios::binary)
            .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    }
    return 0;
}

KELTO_FUZZ_SEED_WRITER(quillax_vst3_midi, WriteSeeds);
