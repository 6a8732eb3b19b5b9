// Random bytes as a sample file: the header reader, then frame reads at the start, inside,
// across the end and past it.

#include "FuzzRegistry.h"
#include "sampleserver/AudioFile.h"

#include <cstdint>
#include <cstdio>
#include <vector>

// Copies the input into a writable buffer, since fmemopen takes a non-const pointer, opens it as a
// stream and parses a header from it. Frames are read only when the parser returns 0, and the read
// results are ignored.
static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::vector<std::uint8_t> bytes(data, data + size);
    std::FILE* file = fmemopen(bytes.data(), bytes.size(), "rb");
    if (file == nullptr)
        return 0;
    StreamingService::AudioFileHeader header;
    if (StreamingService::ReadAudioFileHeader(file, &header) == 0)
    {
        constexpr std::int32_t kFrames = 4096;
        std::vector<float> left(kFrames);
        std::vector<float> right(kFrames);
        std::vector<std::uint8_t> scratch(kFrames * 2 * 4);
        const StreamingService::AudioFileHelper helper(file, header);
        const std::int64_t frames = header.frames;
        // The starts follow the parsed count: a header claiming 50 frames gives 0, 25, -50, 50 and
        // 5050, so short files also get a negative start.
        for (std::int64_t first : { std::int64_t { 0 }, frames / 2, frames - 100, frames, frames + 5000 })
            helper.ReadFrames(left.data(), right.data(), scratch.data(), kFrames, first);
        helper.ReadFrames(left.data(), nullptr, scratch.data(), 17, 1);
    }
    std::fclose(file);
    return 0;
}

KELTO_FUZZ_TARGET(sample_file_header, TestOneInput);
