#pragma once

// The input of the host-calls target, all numbers little-endian:
//   1 byte       the sample rate (value % 4: 44100, 48000, 96000, 22050)
//   then up to 64 host calls, each one byte of kind (value % 4) and its arguments:
//     0 MIDI     1 byte event count E (value % 16), then E events: 2 bytes delta frames,
//                3 MIDI bytes
//     1 set      2 bytes parameter index (any, past the host's 769 too), 4 bytes the value's
//                float bits (NaN, infinities and values outside 0..1 included)
//     2 block    2 bytes frames (value % 4097), shortened to what is left of the input's
//                8,192 frames
//     3 read     2 bytes parameter index: its value, name, label and value text
// The seed writer builds the same form.

#include <cstdint>
#include <cstring>
#include <vector>

namespace Morvane::Kelto::Fuzzing {

constexpr int kMaxHostCalls = 64;
constexpr int kMaxHostFrames = 4096;
// Enough for every block size and a few notes' worth of rendering, while one input stays well
// inside the per-input time limit on a busy machine under the sanitizers.
constexpr int kMaxFramesPerInput = 2 * kMaxHostFrames;

enum HostCall : std::uint8_t
{
    kHostMidi = 0,
    kHostSetParameter = 1,
    kHostBlock = 2,
    kHostReadParameter = 3,
};

class HostCallWriter
{
public:
    explicit HostCallWriter(int rate) { bytes.push_back(static_cast<std::uint8_t>(rate)); }

    void Midi(std::uint16_t delta, std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
    {
        bytes.insert(bytes.end(), {kHostMidi, 1});
        Number(delta, 2);
        bytes.insert(bytes.end(), {status, data1, data2});
    }
    void Set(std::uint16_t index, float value)
    {
        bytes.push_back(kHostSetParameter);
        Number(index, 2);
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, 4);
        Number(bits, 4);
    }
    void Block(std::uint16_t frames)
    {
        bytes.push_back(kHostBlock);
        Number(frames, 2);
    }
    void Read(std::uint16_t index)
    {
        bytes.push_back(kHostReadParameter);
        Number(index, 2);
    }

    std::vector<std::uint8_t> bytes;

private:
    void Number(std::uint32_t value, int count)
    {
        for (int i = 0; i < count; ++i)
            bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
};

} // namespace Morvane::Kelto::Fuzzing
