#pragma once

// What the UI event manager asks of the editor shell that only the shell can give: a native
// file chooser. The shell fills it in; without one, nothing is chosen.

#include <juce_core/juce_core.h>

namespace Morvane::Kelto {

class FileChooserSeam
{
public:
    virtual ~FileChooserSeam() = default;
    // A modal chooser with the title, the patterns (such as "*.wav;*.aif") and the folder it
    // opens in: the chosen file, or an empty File when the user cancels.
    virtual juce::File ChooseFile(const juce::String& title, const juce::String& patterns,
                                  const juce::File& startFolder) = 0;
};

} // namespace Morvane::Kelto
