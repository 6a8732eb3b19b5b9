#pragma once

// A host's transport for the tests that drive the processor's blocks themselves: playing or
// stopped where it is, in 4/4 at its tempo, a block further each Advance.

#include <juce_audio_basics/juce_audio_basics.h>

namespace Morvane::Kelto::Testing {

class HostTransport : public juce::AudioPlayHead
{
public:
    explicit HostTransport(double rate) : m_rate(rate) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying(playing);
        info.setPpqPosition(ppq);
        info.setBpm(bpm);
        info.setTimeInSamples(samples);
        info.setTimeSignature(TimeSignature { 4, 4 });
        return info;
    }
    void Advance(int frames)
    {
        samples += frames;
        if (playing)
            ppq += frames / m_rate * bpm / 60.0;
    }

    bool playing = false;
    double bpm = 120.0;
    double ppq = 0.0;
    juce::int64 samples = 0;

private:
    double m_rate;
};

} // namespace Morvane::Kelto::Testing
