#pragma once

// A short mono sine written as a 16-bit audio file, for the sample loading tests.

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace Morvane::Kelto {

inline juce::File WriteSineAudioFile(const juce::File& file, juce::AudioFormat& format, double rate, int frames)
{
    auto out = std::make_unique<juce::FileOutputStream>(file);
    std::unique_ptr<juce::AudioFormatWriter> writer(format.createWriterFor(out.get(), rate, 1, 16, {}, 0));
    EXPECT_NE(writer, nullptr);
    if (writer == nullptr)
        return file;
    out.release();
    juce::AudioBuffer<float> buffer(1, frames);
    for (int i = 0; i < frames; ++i)
        buffer.setSample(0, i, 0.5f * std::sin(0.05f * static_cast<float>(i)));
    writer->writeFromAudioSampleBuffer(buffer, 0, frames);
    return file;
}

} // namespace Morvane::Kelto
