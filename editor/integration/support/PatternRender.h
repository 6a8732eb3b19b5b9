#pragma once

// What the step-editing end-to-end tests hear: pattern A1 rendered by the processor's
// exporter, and the attack energy at a frame. Renders of the same pattern differ in their
// first samples with the kit's state left by the previous render, so tests compare hits and
// levels, not samples.

#include "events/ZRKAudioExporter.h"
#include "events/ZRKUIEventManager.h"
#include "plugin/ZRKAudioProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace Morvane::Kelto::Testing {

// The left channel of A1; empty when the export could not run.
inline std::vector<float> RenderA1(ZRKAudioProcessor& processor, const juce::File& target)
{
    target.deleteFile();
    std::vector<float> left;
    if (!processor.GetUIEventManager()->StartAudioExporter(target, 0, 0))
        return left;
    const auto until = juce::Time::getMillisecondCounter() + 600000;
    while (juce::Time::getMillisecondCounter() < until)
    {
        ZRKAudioExporter* exporter = processor.GetUIEventManager()->GetAudioExporter();
        if (exporter == nullptr || !exporter->isThreadRunning())
            break;
        juce::Thread::sleep(2);
    }
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(new juce::FileInputStream(target), true));
    if (reader == nullptr)
        return left;
    juce::AudioBuffer<float> buffer(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
    reader->read(&buffer, 0, buffer.getNumSamples(), 0, true, true);
    left.assign(buffer.getReadPointer(0), buffer.getReadPointer(0) + buffer.getNumSamples());
    return left;
}

// The energy of the signal's first difference over 4 ms from the frame.
inline double Attack(const std::vector<float>& x, std::size_t frame)
{
    double sum = 0.0;
    for (std::size_t i = std::max<std::size_t>(frame, 1); i < frame + 176 && i < x.size(); ++i)
        sum += (static_cast<double>(x[i]) - x[i - 1]) * (static_cast<double>(x[i]) - x[i - 1]);
    return sum;
}

} // namespace Morvane::Kelto::Testing
