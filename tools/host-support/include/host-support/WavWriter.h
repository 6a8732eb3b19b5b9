#pragma once

// Writing rendered audio: a 16-bit PCM WAV file.

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace Morvane::HostSupport {

// A 16-bit PCM WAV file with the classic 44-byte header; samples are clipped to -1..1
// (NaN is written as silence). It is written beside the target and takes the target's place
// in Close, which also writes the sizes in the header; a writer destroyed before (a render
// that stopped) leaves the target as it was and nothing beside it. Throws HostError when the
// file cannot be written.
class WavWriter
{
public:
    WavWriter(const std::string& path, int numChannels, int sampleRate);
    ~WavWriter();

    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Appends `numFrames` frames from one buffer per channel. They reach the file in pieces
    // of about a megabyte (a render of small blocks would otherwise make a write call each).
    void Write(const std::vector<const float*>& channels, int numFrames);
    void Close();

    // The sample value a float becomes in the file.
    static std::int16_t ToPcm16(float sample);

    // The longest data the 32-bit size fields can describe.
    static constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36;

private:
    std::string path;
    std::string temporary;
    std::ofstream stream;
    int numChannels;
    std::uint64_t dataBytes = 0;
    std::vector<std::uint8_t> frameBytes; // converted, not yet written
    void Flush();
};

} // namespace Morvane::HostSupport
