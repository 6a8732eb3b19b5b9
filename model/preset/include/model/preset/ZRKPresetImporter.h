#pragma once

// The thread that imports preset bundle files into the library while the message thread
// keeps running: each file in order through its filter manager's import, its progress
// posted to the editor as kind 39. It does file work only; whatever changes the catalogue,
// the list or the editor reaches the message thread as messages.
//
// The thread never reads the filter manager: what it uses was taken at construction (the
// catalogue, the manager's liveness), and the manager itself is reached only by messages that
// check that liveness first. A thread held in a file read (a mount that no longer answers)
// can therefore outlive its manager: StopOrKeep leaves it to end by itself, and while any is
// left the process-wide services it still uses (the catalogue, the folder finder, the log)
// must stay (LeftRunning).

#include "model/preset/ZRKPresetFilterManager.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace Morvane::Kelto {

class ZRKPresetImporter : public juce::Thread
{
public:
    static constexpr const char* kProgressText = "Importing project...";
    // How long Stop waits: the thread looks at its exit between presets, so only a read or
    // write the file system holds takes longer.
    static constexpr std::chrono::milliseconds kStopWait { 1000 };

    // Opens a bundle file for reading; nullptr when it cannot.
    using Opener = std::function<std::unique_ptr<juce::InputStream>(const juce::File&)>;

    // Call on the message thread, with the manager initialised.
    // `editorValue` (the samples copy mode) is not used by the import.
    ZRKPresetImporter(ZRKPresetFilterManager& manager, const juce::StringArray& files, int editorValue,
                      Opener open = {});
    // Waits for a thread still running, however long: owners stop it with StopOrKeep first.
    ~ZRKPresetImporter() override;
    ZRKPresetImporter(const ZRKPresetImporter&) = delete;
    ZRKPresetImporter& operator=(const ZRKPresetImporter&) = delete;

    void run() override;
    // The progress of the whole list, 0 to 1.
    void OnProgress(double progress);

    // Asks the thread to stop after the entry it is reading and waits up to kStopWait. True
    // when it has ended; false when it was left running (then counted in LeftRunning until it
    // ends, and the importer must never be destroyed).
    bool Stop();
    // Stops `importer` and frees it; one whose thread is left running is logged and kept for
    // the life of the process instead.
    static void StopOrKeep(std::unique_ptr<ZRKPresetImporter> importer);
    // Threads left running that have not ended yet, in the whole process.
    static int LeftRunning();
    // Whether its thread has ended (what the list of importers left running asks).
    bool HasEnded() const { return !isThreadRunning(); }

private:
    enum class State
    {
        Running,
        Left,
        Ended,
    };

    ZRKPresetFilterManager::ImportTarget m_target;
    juce::StringArray m_files;
    Opener m_open;
    std::atomic<State> m_state { State::Running };
};

} // namespace Morvane::Kelto
