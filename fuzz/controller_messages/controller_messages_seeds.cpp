// Writes seed inputs for the controller_messages fuzz target into the folder named by
// argv[1]: the controller's messages as the scripted controller builds them, before and after
// an identification of each edition, in the target's format.

#include "FuzzRegistry.h"
#include "FuzzSupport.h"

#include "events/ControllerSysEx.h"
#include "testing/controller/ControllerSimulator.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace Morvane::Kelto;
using Testing::ControllerSimulator;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Binary mode keeps a 0x0A byte inside a message from being expanded to two bytes on Windows, and
// a file left by an earlier run is replaced whole.
void Write(const std::filesystem::path& folder, const std::string& name, const Bytes& bytes)
{
    std::ofstream out(folder / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// One message of the input: its control byte, then its bytes.
void Add(Bytes& input, const Bytes& message, bool otherInput = false, bool later = false)
{
    // The size less one has to fit bits 0-5, so a message holds 1 to 64 bytes; a longer one would
    // spill into the flag bits. A three-byte note from the other input gives 2 | 0x40 = 0x42.
    input.push_back(static_cast<std::uint8_t>((message.size() - 1) | (otherInput ? 0x40 : 0) | (later ? 0x80 : 0)));
    input.insert(input.end(), message.begin(), message.end());
}

// Keeps the layout of the reply the target's Identify builds, with only the two member bytes left
// open, so that a seed can also carry members the target's table lacks.
Bytes Identity(std::uint8_t m1, std::uint8_t m2)
{
    Bytes reply { 0xF0, 0x7E, 0x00, 0x06, 0x02 };
    reply.insert(reply.end(), kControllerMakerId.begin(), kControllerMakerId.end());
    reply.insert(reply.end(), { kControllerFamily, 0x00, m1, m2, 1, 1, 2, 7, 0xF7 });
    return reply;
}

// The value sits inside a SysEx message, so it must stay below 0x80 to be a data byte.
Bytes LEValue(std::uint8_t value)
{
    Bytes message { 0xF0 };
    message.insert(message.end(), kControllerMakerId.begin(), kControllerMakerId.end());
    message.insert(message.end(), { 0x00, 0x43, 0x02, 0x00, 0x41, 0x04, value, 0xF7 });
    return message;
}

} // namespace

static int WriteSeeds(int argc, char** argv)
{
    std::filesystem::path folder;
    if (!Morvane::Fuzz::SeedFolder(argc, argv, folder))
        return 2;

    const Bytes play[] = {
        { 0x90, 2, 100 }, { 0x90, 2, 0 }, { 0x80, 7, 10 }, { 0x90, 62, 90 }, { 0xB0, 7, 100 }, { 0xA0, 3, 50 },
        ControllerSimulator::BuildFrame(kControllerNotice, { 1, 2 }, 0),
        ControllerSimulator::BuildFrame(18, {}, 1),
        ControllerSimulator::BuildFrame(kReadKnobsSpeed, { 7 }, 2),
        ControllerSimulator::BuildFrame(kFirmwareAcknowledge, { 0 }, 3),
        LEValue(5),
    };
    for (int edition = 0; edition < 4; ++edition)
    {
        // Same bit layout as the target's first byte: edition 2 gives 1 | 4 | 8 = 13, identified
        // with a processor attached.
        Bytes identified { static_cast<std::uint8_t>(1 | edition << 1 | 8) };
        for (const Bytes& message : play)
            Add(identified, message);
        Add(identified, { 0x90, 5, 60 }, true);
        Write(folder, "identified-" + std::to_string(edition), identified);
    }
    // 9 is 1 | 8: edition 0 with a processor. The goodbye moves the clock on 600 ms, so the second
    // note arrives after the timers due by then have fired.
    Bytes leaving { 9 };
    Add(leaving, { 0x90, 1, 100 });
    Add(leaving, ControllerSimulator::BuildFrame(kGoodbye, {}, 4), false, true);
    Add(leaving, { 0x90, 1, 100 }, false, true);
    Write(folder, "goodbye", leaving);
    Bytes secondLE { 1 | 3 << 1 | 8 };
    Add(secondLE, Identity(2, 1), false, true);
    Write(folder, "second-le-leaves", secondLE);

    // 8 attaches the processor without identifying anything, so these replies meet a manager that
    // knows no controller yet. Members 1, 3 and 3, 0 are not among the four the target's Identify
    // uses.
    Bytes replies { 8 };
    for (const auto& [m1, m2] : { std::pair<int, int> { 1, 2 }, { 1, 3 }, { 1, 4 }, { 2, 0 }, { 2, 1 }, { 3, 0 } })
        Add(replies, Identity(static_cast<std::uint8_t>(m1), static_cast<std::uint8_t>(m2)), false, true);
    Write(folder, "replies", replies);
    return 0;
}

KELTO_FUZZ_SEED_WRITER(controller_messages, WriteSeeds);
