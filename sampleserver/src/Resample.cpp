/*
 * Makes a WAV copy of an audio file at another sample rate. ReadResampled rejects equal rates and
 * hands over to Resample, which loads the whole source as floats, converts each channel through
 * ResampleChannel and writes header and samples to the target. File access goes in pieces through
 * one shared byte buffer, but the float channels are held in memory complete, because the
 * resampler gets each channel in a single call.
 */
#include "sampleserver/AudioFile.h"
#include "sampleserver/FileLayer.h"

#include "ResampleChannel.h"

#include <libresample.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace StreamingService {

namespace {

constexpr std::int32_t kPieceFrames = 4096;
// Room for the largest piece: 4096 frames of 2 channels at 4 bytes are 32768 bytes.
constexpr std::size_t kPieceBytes = kPieceFrames * 2 * 4;

int Resample(std::FILE* source, const AudioFileHeader& sourceHeader, std::FILE* target,
             AudioFileHeader* targetHeader, float targetRate)
{
    const int channels = sourceHeader.channels;
    const int bytesPerSample = SampleFormatBytes(sourceHeader.sampleFormat);
    if (source == nullptr || target == nullptr || (channels != 1 && channels != 2) || bytesPerSample == 0 ||
        bytesPerSample != sourceHeader.bytesPerSample || !std::isfinite(sourceHeader.sampleRate) ||
        sourceHeader.sampleRate <= 0.0f || !std::isfinite(targetRate) || targetRate <= 0.0f)
        return -1;

    // The frames the source really holds, whatever its header says.
    const std::int64_t fileSize = GetFileSize(source);
    const std::int64_t bytesPerFrame = channels * bytesPerSample;
    if (fileSize < 0 || sourceHeader.dataOffset < 0 || sourceHeader.dataOffset > fileSize)
        return -1;
    // Takes the smaller of the header's count and what fits after dataOffset. With 400 bytes of
    // 16-bit stereo, 4 bytes a frame, at most 100 frames are used; a trailing partial frame is
    // dropped.
    const std::int64_t sourceFrames =
        std::min<std::int64_t>(sourceHeader.frames, (fileSize - sourceHeader.dataOffset) / bytesPerFrame);
    const double ratio = static_cast<double>(targetRate) / static_cast<double>(sourceHeader.sampleRate);
    const double targetFramesExact = static_cast<double>(sourceFrames) * ratio;
    // ResampleChannel takes int counts, so both lengths must fit one. The negated comparison also
    // refuses a result that is not a number.
    if (sourceFrames > INT_MAX || !(targetFramesExact < static_cast<double>(INT_MAX)))
        return -1;
    // Rounds down: 1001 frames from 48000 to 24000 have a ratio of 0.5 and give 500.
    const auto targetFrames = static_cast<std::int64_t>(targetFramesExact);

    AudioFileHeader out;
    out.sampleRate = targetRate;
    out.frames = static_cast<std::uint32_t>(targetFrames);
    out.fileType = kFileTypeWav;
    out.bigEndian = 0;
    // The sample format and channel count carry over; only the rate, length and container differ
    // from the source.
    out.sampleFormat = sourceHeader.sampleFormat;
    out.channels = sourceHeader.channels;
    out.bytesPerSample = sourceHeader.bytesPerSample;
    out.dataOffset = AudioFileHelper::kWavHeaderBytes;

    std::vector<float> input[2];
    std::vector<float> output[2];
    std::vector<std::uint8_t> bytes;
    try
    {
        for (int c = 0; c < channels; ++c)
        {
            input[c].assign(static_cast<std::size_t>(sourceFrames), 0.0f);
            // The zeros matter: if the resampler yields fewer frames than computed, the rest of
            // the channel is silence.
            output[c].assign(static_cast<std::size_t>(targetFrames), 0.0f);
        }
        bytes.assign(kPieceBytes, 0);
    }
    catch (const std::bad_alloc&)
    {
        return -1;
    }

    // The reader gets the clipped frame count, so its header agrees with the pieces asked for
    // below.
    AudioFileHeader readHeader = sourceHeader;
    readHeader.frames = static_cast<std::uint32_t>(sourceFrames);
    const AudioFileHelper reader(source, readHeader);
    for (std::int64_t first = 0; first < sourceFrames; first += kPieceFrames)
    {
        const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(kPieceFrames, sourceFrames - first));
        reader.ReadFrames(input[0].data() + first, channels == 2 ? input[1].data() + first : nullptr, bytes.data(),
                          n, first);
    }

    // Empty channels are skipped, not treated as errors: a source without frames gives a WAV file
    // with a header and no samples.
    for (int c = 0; c < channels; ++c)
        if (!input[c].empty() && !output[c].empty() &&
            !ResampleChannel(input[c].data(), static_cast<int>(input[c].size()), output[c].data(),
                             static_cast<int>(output[c].size()), ratio))
            return -1;

    std::uint8_t wavHeader[AudioFileHelper::kWavHeaderBytes];
    // The header is complete before the samples because the target length is already known;
    // nothing has to be patched afterwards.
    if (AudioFileHelper::FillAifHeader(out, wavHeader) != 0 || !SeekFile(target, 0) ||
        std::fwrite(wavHeader, 1, sizeof wavHeader, target) != sizeof wavHeader)
        return -1;
    const AudioFileHelper writer(target, out);
    for (std::int64_t first = 0; first < targetFrames; first += kPieceFrames)
    {
        const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(kPieceFrames, targetFrames - first));
        if (writer.WriteFrames(output[0].data() + first, channels == 2 ? output[1].data() + first : nullptr,
                               bytes.data(), n, first) != 0)
            return -1;
    }
    // Buffered write errors may show only here, so the flush comes before the target header is
    // handed out and success is returned.
    if (std::fflush(target) != 0)
        return -1;
    *targetHeader = out;
    return 0;
}

} // namespace

bool ResampleChannel(const float* in, int inFrames, float* out, int outFrames, double ratio)
{
    // The smallest and largest factor are the same, since the ratio does not change during the
    // call.
    void* resampler = resample_open(1, ratio, ratio);
    if (resampler == nullptr)
        return false;
    int used = 0;
    // The resampler only reads its input.
    const int produced = resample_process(resampler, ratio, const_cast<float*>(in), inFrames, 1, &used, out, outFrames);
    resample_close(resampler);
    return produced >= 0;
}

// Returns 0 on success and -1 otherwise. The target header is reset first, so after a failure it
// holds defaults and not an older result. Equal rates return -1 with the target untouched.
int ReadResampled(std::FILE* source, const AudioFileHeader& sourceHeader, std::FILE* target,
                  AudioFileHeader* targetHeader, float targetRate)
{
    if (targetHeader == nullptr)
        return -1;
    *targetHeader = AudioFileHeader {};
    if (static_cast<double>(targetRate) == static_cast<double>(sourceHeader.sampleRate))
        return -1;
    return Resample(source, sourceHeader, target, targetHeader, targetRate);
}

} // namespace StreamingService
