#pragma once

// One folder's entries as the file list shows them: the sub-folders and files a filter takes,
// hidden ones left out, in natural order of their names (folders among files). A thread of
// its own reads the folder whole, sorts it once and posts the sorted entries to the message
// thread in batches; each batch appended sends a change message, the last one after loading
// has ended. Reading the same folder again, or another, drops what an older read would still
// post. Everything but the reading is message-thread only.
//
// The reading thread shares a small state with this object and reaches the filter and this
// object only inside a gate of that state. Going, this object closes the gate and waits up to
// kStopWaitMilliseconds for the thread to end; a thread still held then by the file system is
// left to end by itself (logged), as nothing it still touches goes with this object. One caught
// inside the gate (asking the filter, posting) is waited for, since both are its owner's.

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <vector>

namespace juce {
class FileFilter;
}

namespace Morvane::Kelto {

class ZRKFolderContents final : public juce::ChangeBroadcaster, private juce::AsyncUpdater
{
public:
    struct Entry
    {
        juce::File file;
        juce::String name;
        // "" for folders; made on the reading thread so painting a row makes no text.
        juce::String sizeText;
        bool isDirectory = false;
    };

    // Entries per posted batch: a batch costs the message thread well under a millisecond.
    static constexpr int kBatchSize = 1000;
    // How long going waits for the reading thread: it wakes at once, so only a folder read the
    // file system holds (a network mount that no longer answers) takes longer.
    static constexpr int kStopWaitMilliseconds = 1000;

    // The filter outlives this; it is asked on the reading thread.
    ZRKFolderContents(const juce::FileFilter& filter, const juce::String& threadName);
    ~ZRKFolderContents() override;

    // Lists the folder unless it is the one listed already. A path that is no folder lists
    // nothing (after one change message).
    void SetDirectory(const juce::File& folder);
    // Reads the current folder again.
    void Refresh();

    const juce::File& GetDirectory() const { return m_folder; }
    // True from SetDirectory until the last batch has been appended.
    bool IsStillLoading() const { return m_loading; }
    int GetNumFiles() const { return static_cast<int>(m_entries.size()); }
    // Null / an empty file outside 0 .. count - 1.
    const Entry* GetEntry(int index) const;
    juce::File GetFile(int index) const;
    int IndexOf(const juce::File& file) const;

    // Reading threads left to end by themselves that have not ended yet.
    static int CountReadersLeftRunning();
    // Tests: called on a reading thread before each folder it reads, outside the gate (null:
    // none, as in the product).
    static void SetReadObserver(void (*observer)());

private:
    struct Shared;
    class Reader;

    void handleAsyncUpdate() override;

    juce::File m_folder;
    bool m_loading = false;
    std::vector<Entry> m_entries;
    // Whether the reading thread ended; false when it was left running.
    bool StopReader();

    const juce::String m_threadName;
    std::shared_ptr<Shared> m_shared;
};

} // namespace Morvane::Kelto
