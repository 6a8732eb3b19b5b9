#pragma once

// The thread that imports preset bundle files into the library while the message thread
// keeps running: each file in order through its filter manager's ImportBundle, its progress
// posted to the editor as kind 39. It does file work only; whatever changes the catalogue,
// the list or the editor reaches the message thread as messages.

#include <juce_core/juce_core.h>

namespace Morvane::Kelto {

class ZRKPresetFilterManager;

class ZRKPresetImporter : public juce::Thread
{
public:
    static constexpr const char* kProgressText = "Importing project...";

    ZRKPresetImporter(ZRKPresetFilterManager& manager, const juce::StringArray& files, int editorValue);
    // Asks the thread to stop after the entry it is reading and waits for it.
    ~ZRKPresetImporter() override;

    void run() override;
    // The progress of the whole list, 0 to 1.
    void OnProgress(double progress);

private:
    ZRKPresetFilterManager& m_manager;
    juce::StringArray m_files;
    int m_editorValue;
};

} // namespace Morvane::Kelto
