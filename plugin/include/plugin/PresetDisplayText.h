#pragma once

#include "base/core/DoubleBuffered.h"

#include <juce_events/juce_events.h>

#include <array>
#include <functional>
#include <string>

namespace Morvane::Kelto {

// The text the controller's display rests on (the project's name and kit). The message thread
// composes it: at once on Refresh, and four times a second for the renames and loads nobody
// announces. Any thread, the audio thread in particular, reads the last composed text without
// locking, waiting or allocating, and never meets the preset it came from.
class PresetDisplayText : private juce::Timer
{
public:
    static constexpr int kBytes = 256;
    // Composes the text on the message thread.
    using Compose = std::function<std::string()>;

    explicit PresetDisplayText(Compose compose);
    ~PresetDisplayText() override;

    // Message thread: composes the text and publishes it when it changed.
    void Refresh();
    // Any thread: copies at most `length` bytes of the text into the buffer and sets `length`
    // to the bytes copied.
    void Read(char* buffer, int& length) const;

private:
    struct Text
    {
        std::array<char, kBytes> bytes {};
        int length = 0;
    };

    void timerCallback() override { Refresh(); }

    Compose m_compose;
    DoubleBuffered<Text> m_text;
};

} // namespace Morvane::Kelto
