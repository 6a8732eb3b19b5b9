// Seeds for the click loader: AIFF files of a few lengths, channel counts and bit depths,
// written by JUCE's AIFF writer as the clicks of the resources are.

#include "FuzzRegistry.h"
#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

bool WriteAiff(const std::string& path, int channels, int bits, int frames)
{
    const juce::File file(path);
    // JUCE's output stream appends to an existing file, so an old seed would otherwise stay in
    // front of the new one.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    if (!stream->openedOk())
        return false;
    juce::AiffAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        format.createWriterFor(stream.get(), 44100.0, static_cast<unsigned int>(channels), bits, {}, 0));
    if (writer == nullptr)
        return false;
    // The writer owns the stream from here on. Released only after the null check, because a
    // failed createWriterFor leaves the stream with the caller.
    stream.release();
    juce::AudioBuffer<float> buffer(channels, frames);
    // The same sine at half amplitude in each channel, well inside full scale.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            buffer.setSample(c, i, std::sin(0.3f * static_cast<float>(i)) * 0.5f);
    return writer->writeFromAudioSampleBuffer(buffer, 0, frames);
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
    // The call stands before "&& ok" so that it runs even after an earlier failure; the other
    // seeds are still written and the exit code is 1.
    ok = WriteAiff(folder + "/click-1-16-20.aif", 1, 16, 20) && ok;
    ok = WriteAiff(folder + "/click-2-24-300.aif", 2, 24, 300) && ok;
    ok = WriteAiff(folder + "/click-2-16-64.aif", 2, 16, 64) && ok;
    // A single 8-bit mono frame, the shortest of the seeds.
    ok = WriteAiff(folder + "/click-1-8-1.aif", 1, 8, 1) && ok;
    return ok ? 0 : 1;
}

KELTO_FUZZ_SEED_WRITER(click_file, WriteSeeds);
