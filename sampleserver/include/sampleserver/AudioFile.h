#pragma once

// Uncompressed AIFF, AIFC and WAV sample files: header recognition, frame reading into float
// channels, WAV writing and rate conversion. Mono and stereo only.

#include <atomic>
#include <cstdint>
#include <cstdio>

namespace StreamingService {

enum AudioFileType : std::uint8_t
{
    kFileTypeNone = 0,
    kFileTypeAiff = 1,
    kFileTypeAifc = 2,
    kFileTypeWav = 3,
};

enum AudioSampleFormat : std::uint8_t
{
    kSampleFormatNone = 0,
    kSampleFormatInt16 = 2,
    kSampleFormatInt24 = 3,
    kSampleFormatInt32 = 4,
    kSampleFormatFloat32 = 5,
};

// Bytes of one stored sample of the format; 0 for none.
constexpr int SampleFormatBytes(int format)
{
    return format == kSampleFormatInt16   ? 2
           : format == kSampleFormatInt24 ? 3
           : format == kSampleFormatInt32 || format == kSampleFormatFloat32 ? 4
                                          : 0;
}

struct AudioFileHeader
{
    float sampleRate = 0.0f;
    std::int64_t dataOffset = 0;  // byte position of the first frame
    std::uint32_t frames = 0;     // never more than the file holds
    std::uint8_t fileType = kFileTypeNone;
    std::uint8_t bigEndian = 0;   // 1 = most significant byte first
    std::uint8_t sampleFormat = kSampleFormatNone;
    std::int8_t channels = 0;
    std::int8_t bytesPerSample = 0;

    int BytesPerFrame() const { return channels * bytesPerSample; }
};

// Reads the header of an AIFF, AIFC or WAV file. 0 with the header filled and the file at
// byte 0, or -1 with the header cleared for anything it does not play (the file stays open).
int ReadAudioFileHeader(std::FILE* file, AudioFileHeader* header);

// An open sample file and its header.
struct AudioFileHelper
{
    static constexpr int kWavHeaderBytes = 44;

    AudioFileHelper() = default;
    AudioFileHelper(std::FILE* file_, const AudioFileHeader& header_) : file(file_), header(header_) {}
    AudioFileHelper(const AudioFileHelper&) = delete;
    AudioFileHelper& operator=(const AudioFileHelper&) = delete;

    // Reads n frames from frame `first` into the channels (channel 1 only for stereo; a null
    // channel is skipped) as floats in -1..1, through `bytes` (at least n x bytes per frame).
    // Frames past the end of the file, and bytes the read does not deliver, become 0.0.
    // Returns the frames read from the file.
    int ReadFrames(float* channel0, float* channel1, std::uint8_t* bytes, std::int32_t n,
                   std::int64_t first) const;

    // Converts n frames into `bytes` (at least n x bytes per frame) and writes them at frame
    // `first`, least significant byte first; the write that ends at the header's last frame
    // adds the pad byte of an odd-sized data chunk. 0, or -1 when the write fails or is short.
    int WriteFrames(const float* channel0, const float* channel1, std::uint8_t* bytes, std::int32_t n,
                    std::int64_t first) const;

    // The 44-byte WAV header of `header` (its frames, channels, format and rate; the RIFF size
    // counts the pad byte of odd-sized data). 0, or -1 when the data size does not fit the
    // header's 32-bit fields.
    static int FillAifHeader(const AudioFileHeader& header, std::uint8_t* bytes);

    std::atomic<std::uint8_t> free { 1 };
    std::int32_t helperId = 0;
    std::FILE* file = nullptr;
    AudioFileHeader header;
    // The file gave fewer frames than its header promised, and the log said so (once).
    mutable std::atomic<bool> shortReadLogged { false };
};

// Writes a WAV copy of the source at `targetRate`: frames = source frames x ratio
// (truncated), same sample format and channels, data at byte 44. 0; -1 when the rates are
// equal (nothing written), the source or the rate is unusable, memory runs out or a write
// fails (the caller drops the partial copy). The caller closes the target.
int ReadResampled(std::FILE* source, const AudioFileHeader& sourceHeader, std::FILE* target,
                  AudioFileHeader* targetHeader, float targetRate);

} // namespace StreamingService
