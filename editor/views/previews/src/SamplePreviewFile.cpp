/*
 * Opens an audio file for the preview, turns its properties into display text and decodes its
 * first channel. OpenPreviewReader is the gate: it returns null for files it refuses, and the
 * other functions expect a reader that has passed it. ReadPreviewButtonState is separate and reads
 * the saved switches of the preview.
 */
#include "editor/views/previews/SamplePreviewFile.h"

#include "events/ZRKUIEventManager.h"

#include <algorithm>
#include <cmath>

namespace Morvane::Kelto {

juce::String FormatPreviewDuration(juce::int64 frames, double sampleRate)
{
    // Written as a negation so that a NaN rate is caught as well.
    if (!(sampleRate > 0.0) || frames < 0)
        return "--:--";
    // 3307500 frames at 44100 Hz are 75 seconds, shown as "01:15". Minutes run past 59, and the
    // cap, which keeps the int conversion in range, shows as "5999:59".
    const double seconds = std::min(static_cast<double>(frames) / sampleRate, 359999.0);
    const auto whole = static_cast<int>(seconds);
    return juce::String::formatted("%02i:%02i", whole / 60, whole % 60);
}

juce::String FormatPreviewSampleRate(double sampleRate)
{
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate))
        return {};
    // 44100 becomes "44.1 kHz" and 48000 becomes "48.0 kHz".
    return juce::String(sampleRate / 1000.0, 1) + " kHz";
}

std::unique_ptr<juce::AudioFormatReader> OpenPreviewReader(juce::AudioFormatManager& formats, const juce::File& file)
{
    // The sample server's own header check first: JUCE's readers trust header fields (a
    // channel mask of thousands of channels, a depth of kilobits) that ours refuse.
    if (!file.existsAsFile() || !ZRKUIEventManager::IsSupportedSampleFile(file))
        return nullptr;
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    if (reader == nullptr || reader->numChannels == 0 || reader->numChannels > kMaxPreviewChannels ||
        reader->lengthInSamples < 0)
        return nullptr;
    // The decoders read only these depths; another header would play nothing (or read
    // frames of kilobytes).
    const unsigned bits = reader->bitsPerSample;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return nullptr;
    return reader;
}

SamplePreviewDetails DescribePreviewFile(const juce::File& file, const juce::AudioFormatReader& reader)
{
    return { file.getFileName(), reader.getFormatName(), FormatPreviewSampleRate(reader.sampleRate),
             juce::String(static_cast<int>(reader.bitsPerSample)) + " bits",
             FormatPreviewDuration(reader.lengthInSamples, reader.sampleRate) };
}

std::unique_ptr<juce::AudioBuffer<float>> ReadPreviewSamples(juce::AudioFormatReader& reader, juce::int64 maxFrames,
                                                            const std::function<bool()>& stop)
{
    constexpr int kSlice = 1 << 16;
    // A file longer than maxFrames is cut to that length, not refused.
    const auto frames = static_cast<int>(std::clamp<juce::int64>(reader.lengthInSamples, 0, maxFrames));
    auto samples = std::make_unique<juce::AudioBuffer<float>>(1, std::max(frames, 1));
    samples->clear();
    // 150000 frames are read as 65536, 65536 and 18928, with stop asked before each slice.
    for (int start = 0; start < frames; start += kSlice)
    {
        if (stop && stop())
            return nullptr;
        const int count = std::min(kSlice, frames - start);
        // One destination channel is passed, so only the file's first channel is kept. A slice
        // that fails to read becomes silence and reading goes on.
        float* channels[] = { samples->getWritePointer(0, start) };
        if (!reader.read(channels, 1, start, count))
            juce::FloatVectorOperations::clear(channels[0], count);
    }
    // An empty file was given one frame above; this brings the buffer back to the real count and
    // keeps its contents.
    samples->setSize(1, frames, true, false, true);
    return samples;
}

std::optional<PreviewButtonState> ReadPreviewButtonState(const juce::XmlElement* element)
{
    if (element == nullptr || !element->hasTagName("PreviewSampleButtonState") || element->getNumAttributes() == 0)
        return std::nullopt;
    // A missing attribute reads as 0, so that switch is off.
    return PreviewButtonState { element->getIntAttribute("auto_play_state", 0) != 0,
                                element->getIntAttribute("inPatch_state", 0) != 0 };
}

} // namespace Morvane::Kelto
