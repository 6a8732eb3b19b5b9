#pragma once

// The sample preview's reading of a file, apart from the panel: the details it shows, the
// first channel it plays (bounded), and the saved button state. Any thread for the reading,
// the texts are plain values.

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>
#include <optional>

namespace Morvane::Kelto {

struct SamplePreviewDetails
{
    juce::String name;
    juce::String format;
    juce::String sampleRate;   // "48.0 kHz"; empty for a rate of 0 or less
    juce::String bitDepth;     // "24 bits"
    juce::String duration;     // "%02i:%02i"; "--:--" for a rate of 0 or less
};

// "mm:ss" of whole seconds; "--:--" when the rate is not above 0 or the length negative.
juce::String FormatPreviewDuration(juce::int64 frames, double sampleRate);
// The rate in kHz with one decimal; empty when it is not above 0.
juce::String FormatPreviewSampleRate(double sampleRate);

// More channels than this are refused as unsupported.
inline constexpr unsigned kMaxPreviewChannels = 64;

// A reader of the file through the formats (null: missing, unreadable, unsupported, without
// channels or length, more than kMaxPreviewChannels channels, or a depth other than 8, 16,
// 24 or 32 bits), and the texts of it.
std::unique_ptr<juce::AudioFormatReader> OpenPreviewReader(juce::AudioFormatManager& formats, const juce::File& file);
SamplePreviewDetails DescribePreviewFile(const juce::File& file, const juce::AudioFormatReader& reader);

// The reader's first channel, at most maxFrames frames, read in slices; stops (null) when
// `stop` answers true between slices. A slice that fails to read stays silent.
std::unique_ptr<juce::AudioBuffer<float>> ReadPreviewSamples(juce::AudioFormatReader& reader, juce::int64 maxFrames,
                                                            const std::function<bool()>& stop = {});

// The auto-play (ParamId::SampleAutoPreviewEnabled) and in-patch (ParamId::SampleInPatchPreview)
// switches of a saved "PreviewSampleButtonState"; nothing for another element or one without
// attributes.
struct PreviewButtonState
{
    bool autoPlay = false;
    bool inPatch = false;
};
std::optional<PreviewButtonState> ReadPreviewButtonState(const juce::XmlElement* element);

} // namespace Morvane::Kelto
