// Writes seed inputs for the midi_messages fuzz target into the folder named by argv[1]:
// frames and messages from our own builders, and clock streams in the target's format.

#include "FuzzRegistry.h"
#include "events/ControllerSysEx.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace Morvane::Kelto;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes one small file per message shape: frames from the controller builders, identity replies
// and a value message spelled out byte by byte, and clock streams. The target reads every input in
// all three of its ways, so each file also serves the readers it was not made for.
void Write(const std::filesystem::path& folder, const std::string& name, const Bytes& bytes)
{
    std::ofstream out(folder / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes Frame(std::uint8_t command, const Bytes& payload, bool packed)
{
    ControllerFrameBuffer frame;
    // The size is passed as one byte, so a payload must stay within 255 bytes.
    BuildControllerSysEx(frame, command, payload.data(), static_cast<std::uint8_t>(payload.size()), kHostDeviceByte,
                         packed);
    return { frame.bytes, frame.bytes + frame.count };
}

Bytes Of(const ControllerFrameBuffer& frame)
{
    return { frame.bytes, frame.bytes + frame.count };
}

// Control byte: length - 1 in bits 0-1, milliseconds since the last message above (bit 6
// of it also asks for a pop).
Bytes ClockStream(bool follow, int ticks, int milliseconds)
{
    // The first byte turns following on or off; then a control byte of 0 announces a one-byte
    // message with no delay, here Start (0xFA).
    Bytes stream { static_cast<std::uint8_t>(follow ? 0x00 : 0x80), 0x00, 0xFA };
    for (int i = 0; i < ticks; ++i)
    {
        // The delay sits in bits 2-7, so it must be below 64. Bit 6 is also part of it: 25 becomes
        // 100 (0x64) and 21 becomes 84 (0x54), both with that bit set, so the target pops after
        // each of these ticks.
        stream.push_back(static_cast<std::uint8_t>(milliseconds << 2));
        stream.push_back(0xF8);
    }
    // Stop, one more clock tick while stopped, then Continue.
    stream.push_back(0x00);
    stream.push_back(0xFC);
    stream.push_back(static_cast<std::uint8_t>(milliseconds << 2));
    stream.push_back(0xF8);
    stream.push_back(0x00);
    stream.push_back(0xFB);
    return stream;
}

} // namespace

static int WriteSeeds(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);

    const std::string line = "      Kelto     ";
    Write(folder, "display-line", Frame(kDisplayLine1, Bytes(line.begin(), line.end()), true));
    Write(folder, "goodbye", Frame(kGoodbye, {}, true));
    Write(folder, "enter-update", Frame(kEnterFirmwareUpdate, {}, false));
    Write(folder, "knobs-speed", Frame(kWriteKnobsSpeed, { 0x42 }, true));
    Bytes block(28);
    // The cast wraps at 256, so index 7 gives 264 - 256 = 8. Some bytes have the top bit set, such
    // as 153 at index 4, which a MIDI data byte cannot carry unpacked.
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<std::uint8_t>(i * 37 + 5);
    Write(folder, "firmware-block", Frame(kFirmwareBlock, block, true));
    Write(folder, "acknowledge", Frame(kFirmwareAcknowledge, { 0xFE }, true));
    Write(folder, "le-read", Of(BuildLEReadSetting()));
    Write(folder, "le-write", Of(BuildLEWriteSetting(0x33)));
    Write(folder, "identity-request", Of(BuildIdentityRequest()));
    const auto& id = kControllerMakerId;
    // The standard identity reply layout: header, maker id, two family bytes, two member bytes,
    // four version bytes and the end byte. This reply and the next differ in member and version.
    Write(folder, "identity-le",
          { 0xF0, 0x7E, 0x00, 0x06, 0x02, id[0], id[1], id[2], 0x03, 0x00, 0x02, 0x00, 1, 2, 3, 4, 0xF7 });
    Write(folder, "identity-full",
          { 0xF0, 0x7E, 0x00, 0x06, 0x02, id[0], id[1], id[2], 0x03, 0x00, 0x01, 0x02, 9, 0, 1, 0, 0xF7 });
    Write(folder, "le-value", { 0xF0, id[0], id[1], id[2], 0x00, 0x43, 0x02, 0x00, 0x41, 0x04, 0x21, 0xF7 });
    Write(folder, "note-on", { 0x99, 36, 100 });
    // At 24 clocks per quarter note, 25 ms per tick is 600 ms per beat, or 100 BPM.
    Write(folder, "clock-follow", ClockStream(true, 30, 25));
    Write(folder, "clock-free", ClockStream(false, 30, 21));
    return 0;
}

KELTO_FUZZ_SEED_WRITER(midi_messages, WriteSeeds);
