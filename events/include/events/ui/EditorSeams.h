#pragma once

// What the UI event manager asks of the editor shell, as two small interfaces the shell fills
// in when an editor opens (and clears when it closes). With none attached the manager goes
// on without them: no file is chosen, no view re-reads its preset.

#include <juce_core/juce_core.h>

namespace Morvane::Kelto {

// A modal chooser of one file to open.
class EditorFileChooser
{
public:
    virtual ~EditorFileChooser() = default;
    // title, the folder it starts in and the patterns offered ("*.wav;*.aif;*.aiff"); the
    // chosen file, or a default File when the user cancelled.
    virtual juce::File ChooseFileToOpen(const juce::String& title, const juce::File& startFolder,
                                        const juce::String& patterns) = 0;
};

// The open editor as the manager's jobs reach it.
class EditorLink
{
public:
    virtual ~EditorLink() = default;
    // The views re-read the current preset of pad 0-15, or of every pad for -1.
    virtual void RefreshCurrentPreset(int pad) = 0;
};

} // namespace Morvane::Kelto
