// Seeds: WAV and AIFF files written by JUCE's writers (mono and stereo, 16 and 24 bits, a
// few lengths), each behind the byte that picks its extension.

#include "FuzzRegistry.h"
#include "FuzzSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace {

std::string Encode(juce::AudioFormat& format, int channels, int bits, int frames, double rate)
{
    juce::MemoryBlock block;
    {
        // A raw pointer, because createWriterFor takes the stream over only when it succeeds.
        // After a null result it still belongs to this function and has to be deleted here.
        auto* out = new juce::MemoryOutputStream(block, false);
        std::unique_ptr<juce::AudioFormatWriter> writer(
            format.createWriterFor(out, rate, static_cast<unsigned>(channels), bits, {}, 0));
        if (writer == nullptr)
        {
            delete out;
            return {};
        }
        // With 0 frames the buffer still holds one sample per channel, but the write below is
        // passed 0 and adds no audio.
        juce::AudioBuffer<float> buffer(channels, std::max(frames, 1));
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                buffer.setSample(c, i, 0.5f * std::sin(0.05f * static_cast<float>(i * (c + 1))));
        writer->writeFromAudioSampleBuffer(buffer, 0, frames);
    }
    // Read only after the inner scope has ended: destroying the writer completes the file's header
    // and releases the stream that fills the block.
    return { static_cast<const char*>(block.getData()), block.getSize() };
}

} // namespace

static int WriteSeeds(int argc, char** argv)
{
    std::filesystem::path folder;
    if (!Morvane::Fuzz::SeedFolder(argc, argv, folder))
        return 1;
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    int index = 0;
    for (int channels : { 1, 2 })
        for (int bits : { 16, 24 })
            for (int frames : { 0, 5, 300 })
            {
                const double rate = frames == 300 ? 48000.0 : 44100.0;
                // The first byte's lowest bit picks the extension in the fuzz target: 0 gives
                // .wav, 1 gives .aif. The count-and-character constructor is needed, as a "\0"
                // literal would convert to an empty string.
                Morvane::Fuzz::WriteBytes(folder / ("wav-" + std::to_string(index) + ".bin"),
                                          std::string(1, '\0') + Encode(wav, channels, bits, frames, rate));
                Morvane::Fuzz::WriteBytes(folder / ("aif-" + std::to_string(index) + ".bin"),
                                          std::string(1, '\1') + Encode(aiff, channels, bits, frames, rate));
                ++index;
            }
    return 0;
}

KELTO_FUZZ_SEED_WRITER(sample_preview, WriteSeeds);
