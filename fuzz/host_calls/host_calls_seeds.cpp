// Seeds for the host-calls target: the pads' notes played over blocks of several lengths,
// parameter sweeps across the host's ids with values inside and outside 0..1 and NaN, and
// parameter reads.

#include "FuzzRegistry.h"
#include "HostCallsInput.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

using Morvane::Kelto::Fuzzing::HostCallWriter;

namespace {

void Write(const std::string& folder, const std::string& name, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(folder + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

static int WriteSeeds(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 1;
    }
    const std::string folder = argv[1];

    HostCallWriter notes(0);
    for (int note = 60; note < 76; ++note)
    {
        notes.Midi(static_cast<std::uint16_t>(note - 60), 0x90, static_cast<std::uint8_t>(note), 100);
        notes.Block(static_cast<std::uint16_t>(32 * (note - 59) + 1));
        notes.Midi(3, 0x80, static_cast<std::uint8_t>(note), 0);
    }
    notes.Block(4096);
    notes.Block(0);
    Write(folder, "notes", notes.bytes);

    HostCallWriter sweep(1);
    const float values[] = {0.0f, 0.5f, 1.0f, -1.0f, 2.0f, std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity()};
    for (int i = 0; i < 7; ++i)
    {
        sweep.Set(static_cast<std::uint16_t>(i * 128), values[i]);
        sweep.Read(static_cast<std::uint16_t>(i * 128));
        sweep.Block(static_cast<std::uint16_t>(i * 300));
    }
    sweep.Set(768, 1.0f);
    sweep.Set(769, 1.0f);
    sweep.Set(0xFFFF, 0.5f);
    sweep.Read(0xFFFF);
    Write(folder, "parameters", sweep.bytes);

    HostCallWriter transport(2);
    transport.Midi(0, 0xFA, 0, 0);
    transport.Block(1024);
    transport.Midi(0, 0xB0, 7, 127);
    transport.Midi(5, 0xE0, 0, 64);
    transport.Block(33);
    transport.Midi(0, 0xFC, 0, 0);
    transport.Block(31);
    Write(folder, "transport", transport.bytes);
    return 0;
}

KELTO_FUZZ_SEED_WRITER(host_calls, WriteSeeds);
