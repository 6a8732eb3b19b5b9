#pragma once

// Reads back a 16-bit PCM WAV file as the hosts' WavWriter writes it, checking its header.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace Morvane::HostSupport::Testing {

inline std::uint32_t LittleEndian(const std::vector<std::uint8_t>& bytes, std::size_t at, int size)
{
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | bytes.at(at + static_cast<std::size_t>(i));
    return value;
}

// The samples per channel, after checking every header field against `channels` and `rate`;
// empty when the file is shorter than its header.
inline std::vector<std::vector<std::int16_t>> ReadPcm16Wav(const std::string& path, std::uint32_t channels,
                                                           std::uint32_t rate)
{
    // Read whole and unpacked by hand: byte-wise iterators take seconds on a sanitized build.
    std::ifstream stream(path, std::ios::binary | std::ios::ate);
    std::vector<std::uint8_t> file(stream ? static_cast<std::size_t>(stream.tellg()) : 0u);
    stream.seekg(0);
    stream.read(reinterpret_cast<char*>(file.data()), static_cast<std::streamsize>(file.size()));
    EXPECT_GE(file.size(), 44u) << path;
    if (file.size() < 44)
        return {};
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(file.size() - 44);
    const std::uint32_t frameBytes = 2 * channels;
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
    EXPECT_EQ(LittleEndian(file, 4, 4), 36 + dataBytes);
    EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(LittleEndian(file, 16, 4), 16u);
    EXPECT_EQ(LittleEndian(file, 20, 2), 1u);  // PCM
    EXPECT_EQ(LittleEndian(file, 22, 2), channels);
    EXPECT_EQ(LittleEndian(file, 24, 4), rate);
    EXPECT_EQ(LittleEndian(file, 28, 4), rate * frameBytes);
    EXPECT_EQ(LittleEndian(file, 32, 2), frameBytes);
    EXPECT_EQ(LittleEndian(file, 34, 2), 16u);
    EXPECT_EQ(std::string(file.begin() + 36, file.begin() + 40), "data");
    EXPECT_EQ(LittleEndian(file, 40, 4), dataBytes);
    EXPECT_EQ(dataBytes % frameBytes, 0u);

    const std::size_t frames = dataBytes / frameBytes;
    std::vector<std::vector<std::int16_t>> samples(channels, std::vector<std::int16_t>(frames));
    const std::uint8_t* data = file.data() + 44;
    for (std::size_t frame = 0; frame < frames; ++frame)
        for (std::size_t channel = 0; channel < channels; ++channel)
        {
            const std::uint8_t* at = data + frame * frameBytes + 2 * channel;
            samples[channel][frame] = static_cast<std::int16_t>(static_cast<std::uint16_t>(at[0] | (at[1] << 8)));
        }
    return samples;
}

} // namespace Morvane::HostSupport::Testing
