#include "editor/views/browser/FolderContents.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace Morvane::Kelto {

struct ZRKFolderContents::Shared
{
    std::mutex lock;
    std::condition_variable wake;
    // Bumped by each request: a read that sees another number stops and posts nothing more.
    std::uint64_t generation = 0;
    juce::File requested;
    bool pending = false;
    bool exiting = false;
    struct Batch
    {
        std::uint64_t generation = 0;
        std::vector<Entry> entries;
        bool last = false;
    };
    std::deque<Batch> ready;
};

class ZRKFolderContents::Reader final : public juce::Thread
{
public:
    Reader(const juce::String& name, std::shared_ptr<Shared> shared, const juce::FileFilter& filter,
           std::function<void()> post)
        : juce::Thread(name), m_shared(std::move(shared)), m_filter(filter), m_post(std::move(post))
    {
    }

    void Stop()
    {
        {
            const std::lock_guard<std::mutex> hold(m_shared->lock);
            m_shared->exiting = true;
        }
        m_shared->wake.notify_all();
        signalThreadShouldExit();
        stopThread(-1);
        // The thread leaves only from inside the lock: taking it once more orders its last
        // look at this reader before the owner deletes it (JUCE's join is invisible to the
        // race checker).
        const std::lock_guard<std::mutex> hold(m_shared->lock);
    }

    void run() override
    {
        for (;;)
        {
            juce::File folder;
            std::uint64_t generation = 0;
            {
                std::unique_lock<std::mutex> hold(m_shared->lock);
                m_shared->wake.wait(hold, [this] { return m_shared->pending || m_shared->exiting; });
                if (m_shared->exiting)
                    return;
                m_shared->pending = false;
                folder = m_shared->requested;
                generation = m_shared->generation;
            }
            Read(folder, generation);
        }
    }

private:
    bool Superseded(std::uint64_t generation)
    {
        if (threadShouldExit())
            return true;
        const std::lock_guard<std::mutex> hold(m_shared->lock);
        return m_shared->generation != generation || m_shared->exiting;
    }

    void Read(const juce::File& folder, std::uint64_t generation)
    {
        std::vector<Entry> entries;
        if (folder.isDirectory())
        {
            int seen = 0;
            for (const auto& found : juce::RangedDirectoryIterator(
                     folder, false, "*", juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles))
            {
                if ((++seen & 255) == 0 && Superseded(generation))
                    return;
                const juce::File file = found.getFile();
                const bool directory = found.isDirectory();
                if (directory ? !m_filter.isDirectorySuitable(file) : !m_filter.isFileSuitable(file))
                    continue;
                entries.push_back({ file, file.getFileName(),
                                    directory ? juce::String() : juce::File::descriptionOfSizeInBytes(found.getFileSize()),
                                    directory });
            }
        }
        if (Superseded(generation))
            return;
        // Sorted once, whole: inserting each entry in order as it is found grows with the
        // square of the count.
        std::sort(entries.begin(), entries.end(),
                  [](const Entry& a, const Entry& b) { return a.name.compareNatural(b.name) < 0; });

        std::vector<Shared::Batch> batches;
        for (std::size_t start = 0; start < entries.size() || batches.empty(); start += kBatchSize)
        {
            Shared::Batch batch;
            batch.generation = generation;
            const std::size_t end = std::min(entries.size(), start + kBatchSize);
            batch.entries.assign(std::make_move_iterator(entries.begin() + static_cast<std::ptrdiff_t>(start)),
                                 std::make_move_iterator(entries.begin() + static_cast<std::ptrdiff_t>(end)));
            batch.last = end == entries.size();
            batches.push_back(std::move(batch));
        }
        {
            const std::lock_guard<std::mutex> hold(m_shared->lock);
            if (m_shared->generation != generation || m_shared->exiting)
                return;
            for (auto& batch : batches)
                m_shared->ready.push_back(std::move(batch));
        }
        m_post();
    }

    std::shared_ptr<Shared> m_shared;
    const juce::FileFilter& m_filter;
    const std::function<void()> m_post;
};

ZRKFolderContents::ZRKFolderContents(const juce::FileFilter& filter, const juce::String& threadName)
    : m_shared(std::make_shared<Shared>())
{
    m_reader = std::make_unique<Reader>(threadName, m_shared, filter, [this] { triggerAsyncUpdate(); });
    m_reader->startThread(juce::Thread::Priority::low);
}

ZRKFolderContents::~ZRKFolderContents()
{
    // Stopped before anything it posts to goes.
    m_reader->Stop();
    m_reader.reset();
    cancelPendingUpdate();
}

void ZRKFolderContents::SetDirectory(const juce::File& folder)
{
    if (folder == m_folder)
        return;
    m_folder = folder;
    Refresh();
}

void ZRKFolderContents::Refresh()
{
    m_entries.clear();
    m_loading = true;
    {
        const std::lock_guard<std::mutex> hold(m_shared->lock);
        ++m_shared->generation;
        m_shared->requested = m_folder;
        m_shared->pending = true;
        m_shared->ready.clear();
    }
    m_shared->wake.notify_all();
    sendChangeMessage();
}

const ZRKFolderContents::Entry* ZRKFolderContents::GetEntry(int index) const
{
    if (index < 0 || index >= GetNumFiles())
        return nullptr;
    return &m_entries[static_cast<std::size_t>(index)];
}

juce::File ZRKFolderContents::GetFile(int index) const
{
    const Entry* entry = GetEntry(index);
    return entry != nullptr ? entry->file : juce::File();
}

int ZRKFolderContents::IndexOf(const juce::File& file) const
{
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].file == file)
            return static_cast<int>(i);
    return -1;
}

void ZRKFolderContents::handleAsyncUpdate()
{
    // One batch per message, so a large folder never holds the message thread long.
    Shared::Batch batch;
    bool more = false;
    {
        const std::lock_guard<std::mutex> hold(m_shared->lock);
        while (!m_shared->ready.empty() && m_shared->ready.front().generation != m_shared->generation)
            m_shared->ready.pop_front();
        if (m_shared->ready.empty())
            return;
        batch = std::move(m_shared->ready.front());
        m_shared->ready.pop_front();
        more = !m_shared->ready.empty();
    }
    if (m_entries.empty())
        m_entries = std::move(batch.entries);
    else
        m_entries.insert(m_entries.end(), std::make_move_iterator(batch.entries.begin()),
                         std::make_move_iterator(batch.entries.end()));
    if (batch.last)
        m_loading = false;
    // Already on the message thread: the rows follow at once.
    sendSynchronousChangeMessage();
    if (more)
        triggerAsyncUpdate();
}

} // namespace Morvane::Kelto
