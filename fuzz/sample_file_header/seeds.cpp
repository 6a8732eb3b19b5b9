// Writes seed sample files: WAV files from the server's own writer in every sample format,
// and small AIFF and AIFC images.

#include "FuzzRegistry.h"
#include "sampleserver/AudioFile.h"

#include "AudioFileBytes.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace StreamingService;

void Save(const std::string& path, const TestFiles::Bytes& bytes)
{
    // The stream is a temporary, so the file is flushed and closed when this statement ends.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
}

bool WriteWav(const std::string& path, int channels, std::uint8_t format, std::uint32_t frames)
{
    AudioFileHeader header;
    header.sampleRate = 44100.0f;
    header.frames = frames;
    header.fileType = kFileTypeWav;
    header.sampleFormat = format;
    header.channels = static_cast<std::int8_t>(channels);
    header.bytesPerSample = static_cast<std::int8_t>(SampleFormatBytes(format));
    header.dataOffset = AudioFileHelper::kWavHeaderBytes;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    std::uint8_t bytes[AudioFileHelper::kWavHeaderBytes];
    std::vector<float> left(frames);
    std::vector<float> right(frames);
    for (std::uint32_t i = 0; i < frames; ++i)
    {
        left[i] = std::sin(0.05f * static_cast<float>(i));
        right[i] = -left[i];
    }
    // Eight bytes a frame hold two channels of four bytes, the widest case: 64 frames take 512
    // bytes, whatever the format.
    std::vector<std::uint8_t> buffer(frames * 8u);
    const AudioFileHelper helper(file, header);
    // The && chain fixes the order: build the header, write it at the start of the file, then
    // write the frames from position 0. The first step that fails skips the rest.
    const bool ok = AudioFileHelper::FillAifHeader(header, bytes) == 0 && std::fwrite(bytes, 1, sizeof bytes, file) == sizeof bytes &&
                    helper.WriteFrames(left.data(), right.data(), buffer.data(), static_cast<std::int32_t>(frames), 0) == 0;
    // fclose stands before ok so that the file is closed even after a failed write. Its result
    // counts because buffered bytes may reach the disk only here.
    return std::fclose(file) == 0 && ok;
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
    bool ok = true;
    // WriteWav is called before ok is tested, so one failed file doesn't stop the others from
    // being written.
    for (int channels : { 1, 2 })
        for (std::uint8_t format : { kSampleFormatInt16, kSampleFormatInt24, kSampleFormatInt32, kSampleFormatFloat32 })
            ok = WriteWav(folder + "/wav-" + std::to_string(channels) + "-" + std::to_string(format) + ".wav", channels,
                          format, 64) && ok;

    // 64 frames of two 16-bit channels make 256 bytes. Both 16-bit stereo files share them, and as
    // each byte is 0x11, the samples are equal in either byte order.
    TestFiles::Bytes data(64 * 4, 0x11);
    Save(folder + "/aiff-16.aif", TestFiles::Aiff({ .channels = 2, .frames = 64, .bits = 16 }, data));
    Save(folder + "/aiff-24.aif", TestFiles::Aiff({ .channels = 1, .frames = 64, .bits = 24 }, TestFiles::Bytes(64 * 3, 0x22)));
    Save(folder + "/aifc-sowt.aif",
         TestFiles::Aiff({ .aifc = true, .compression = "sowt", .channels = 2, .frames = 64, .bits = 16 }, data));
    Save(folder + "/aifc-none.aif",
         TestFiles::Aiff({ .aifc = true, .compression = "NONE", .channels = 1, .frames = 32, .bits = 32 }, TestFiles::Bytes(128, 0x33)));
    return ok ? 0 : 1;
}

KELTO_FUZZ_SEED_WRITER(sample_file_header, WriteSeeds);
