/*
 * Turns float samples into mono 16-bit files at kContentRate: WAV through AudioFileHelper, AIFF
 * through JUCE. Both writers ignore an error from making the parent folders, because opening the
 * file then fails and gives false. WriteClicks passes the synthesised clicks to the AIFF writer.
 */
#include "content/ContentFiles.h"

#include "content/DrumSynth.h"

#include "sampleserver/AudioFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdio>
#include <memory>

namespace Morvane::Kelto::Content {

namespace {

// unique_ptr calls its deleter only for a non-null pointer, so a failed fopen never reaches
// fclose.
struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

bool WriteSampleWav(const std::filesystem::path& file, const std::vector<float>& samples)
{
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    StreamingService::AudioFileHeader header;
    header.sampleRate = static_cast<float>(kContentRate);
    header.dataOffset = StreamingService::AudioFileHelper::kWavHeaderBytes;
    header.frames = static_cast<std::uint32_t>(samples.size());
    header.fileType = StreamingService::kFileTypeWav;
    header.sampleFormat = StreamingService::kSampleFormatInt16;
    header.channels = 1;
    header.bytesPerSample = 2;
    std::uint8_t head[StreamingService::AudioFileHelper::kWavHeaderBytes] = {};
    // The header is filled before the file is opened, so a failure here leaves an existing file as
    // it was.
    if (StreamingService::AudioFileHelper::FillAifHeader(header, head) != 0)
        return false;
    std::unique_ptr<std::FILE, FileCloser> out(std::fopen(file.c_str(), "wb"));
    if (out == nullptr || std::fwrite(head, 1, sizeof head, out.get()) != sizeof head)
        return false;
    StreamingService::AudioFileHelper helper(out.get(), header);
    std::vector<std::uint8_t> bytes(samples.size() * 2);
    // An empty sample list gives a file of the header alone.
    const bool written = samples.empty()
                         || helper.WriteFrames(samples.data(), nullptr, bytes.data(),
                                               static_cast<std::int32_t>(samples.size()), 0) == 0;
    // Detached from the helper, so that `out` alone holds the handle for the flush and the close.
    helper.file = nullptr;
    // Flushed here because the deleter drops the result of fclose, and a late write error would go
    // unseen.
    return written && std::fflush(out.get()) == 0;
}

bool WriteClickAiff(const std::filesystem::path& file, const std::vector<float>& samples)
{
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    // FileOutputStream appends to an existing file, so the old one has to go first.
    std::filesystem::remove(file, error);
    auto stream = std::make_unique<juce::FileOutputStream>(juce::File(juce::String(file.string())));
    if (stream->failedToOpen())
        return false;
    juce::AiffAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        format.createWriterFor(stream.get(), kContentRate, 1, 16, {}, 0));
    if (writer == nullptr)
        return false;
    // Released only once a writer exists; until then the unique_ptr closes the stream on an early
    // return.
    stream.release(); // the writer owns it now
    const float* channels[] = {samples.data()};
    return writer->writeFromFloatArrays(channels, 1, static_cast<int>(samples.size()));
}

bool WriteClicks(const std::filesystem::path& resources)
{
    return WriteClickAiff(resources / kClickHighFile, SynthesiseClick(2093.0f))
           && WriteClickAiff(resources / kClickLowFile, SynthesiseClick(1046.5f));
}

} // namespace Morvane::Kelto::Content
