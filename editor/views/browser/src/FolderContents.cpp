#include "editor/views/browser/FolderContents.h"

#include "base/core/Log.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

namespace Morvane::Kelto {

namespace {

constexpr const char* kLogCategory = "gui";
// Entries asked of the filter per pass through the gate.
constexpr std::size_t kFilterRun = 256;

std::atomic<int> g_readersLeftRunning { 0 };
std::atomic<void (*)()> g_readObserver { nullptr };

} // namespace

struct ZRKFolderContents::Shared
{
    std::mutex lock;
    // The reader waits here for a request or the exit.
    std::condition_variable wake;
    // The owner waits here for the reader to leave the gate or to end.
    std::condition_variable settled;
    // Bumped by each request: a read that sees another number stops and posts nothing more.
    std::uint64_t generation = 0;
    juce::File requested;
    bool pending = false;
    bool exiting = false;
    // The gate to the filter and the owner: readers inside it, and whether it is closed.
    int inside = 0;
    bool closed = false;
    bool ended = false;
    bool leftRunning = false; // the owner stopped waiting for the reader
    struct Batch
    {
        std::uint64_t generation = 0;
        std::vector<Entry> entries;
        bool last = false;
    };
    std::deque<Batch> ready;
};

// Lives with its thread (the thread holds it), so a thread left running still has all of it;
// the filter and the post are reached only inside the gate.
class ZRKFolderContents::Reader final
{
public:
    Reader(const juce::String& name, std::shared_ptr<Shared> shared, const juce::FileFilter& filter,
           std::function<void()> post)
        : m_name(name), m_shared(std::move(shared)), m_filter(filter), m_post(std::move(post))
    {
    }

    void Run()
    {
        juce::Thread::setCurrentThreadName(m_name);
        Serve();
        bool wasLeft = false;
        {
            const std::lock_guard<std::mutex> hold(m_shared->lock);
            m_shared->ended = true;
            wasLeft = m_shared->leftRunning;
        }
        m_shared->settled.notify_all();
        if (wasLeft)
            g_readersLeftRunning.fetch_sub(1, std::memory_order_acq_rel);
    }

private:
    // A pass through the gate; not inside when the owner has closed it.
    class Pass
    {
    public:
        explicit Pass(Shared& shared) : m_shared(shared)
        {
            const std::lock_guard<std::mutex> hold(m_shared.lock);
            m_inside = !m_shared.closed;
            if (m_inside)
                ++m_shared.inside;
        }
        ~Pass()
        {
            if (!m_inside)
                return;
            {
                const std::lock_guard<std::mutex> hold(m_shared.lock);
                --m_shared.inside;
            }
            m_shared.settled.notify_all();
        }
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        bool IsInside() const { return m_inside; }

    private:
        Shared& m_shared;
        bool m_inside = false;
    };

    void Serve()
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

    bool Superseded(std::uint64_t generation)
    {
        const std::lock_guard<std::mutex> hold(m_shared->lock);
        return m_shared->generation != generation || m_shared->exiting;
    }

    void Read(const juce::File& folder, std::uint64_t generation)
    {
        if (auto* observer = g_readObserver.load(std::memory_order_acquire))
            observer();
        // Listed first, outside the gate: the file system may hold the thread here.
        struct Found
        {
            juce::File file;
            juce::int64 size = 0;
            bool isDirectory = false;
        };
        std::vector<Found> found;
        if (folder.isDirectory())
        {
            for (const auto& item : juce::RangedDirectoryIterator(
                     folder, false, "*", juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles))
            {
                if (((found.size() + 1) & 255) == 0 && Superseded(generation))
                    return;
                found.push_back({ item.getFile(), item.isDirectory() ? 0 : item.getFileSize(), item.isDirectory() });
            }
        }
        std::vector<Entry> entries;
        for (std::size_t start = 0; start < found.size(); start += kFilterRun)
        {
            if (Superseded(generation))
                return;
            const Pass pass(*m_shared);
            if (!pass.IsInside())
                return;
            const std::size_t end = std::min(found.size(), start + kFilterRun);
            for (std::size_t at = start; at < end; ++at)
            {
                const Found& item = found[at];
                if (item.isDirectory ? !m_filter.isDirectorySuitable(item.file) : !m_filter.isFileSuitable(item.file))
                    continue;
                entries.push_back({ item.file, item.file.getFileName(),
                                    item.isDirectory ? juce::String() : juce::File::descriptionOfSizeInBytes(item.size),
                                    item.isDirectory });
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
        const Pass pass(*m_shared);
        if (pass.IsInside())
            m_post();
    }

    const juce::String m_name;
    std::shared_ptr<Shared> m_shared;
    const juce::FileFilter& m_filter;
    const std::function<void()> m_post;
};

ZRKFolderContents::ZRKFolderContents(const juce::FileFilter& filter, const juce::String& threadName)
    : m_threadName(threadName)
    , m_shared(std::make_shared<Shared>())
{
    auto reader = std::make_shared<Reader>(threadName, m_shared, filter, [this] { triggerAsyncUpdate(); });
    try
    {
        // Detached: it holds the reader, so it may outlive this object. (A low JUCE priority is
        // the ordinary scheduling on Linux.)
        std::thread([reader] { reader->Run(); }).detach();
    }
    catch (const std::system_error& error)
    {
        MORVANE_LOG(kLogCategory, kLogError, "The folder reader \"", threadName.toStdString(), "\" could not start (",
                    error.what(), "): folders list nothing");
        const std::lock_guard<std::mutex> hold(m_shared->lock);
        m_shared->ended = true;
    }
}

ZRKFolderContents::~ZRKFolderContents()
{
    // The gate is closed before anything it posts to goes.
    StopReader();
    cancelPendingUpdate();
}

bool ZRKFolderContents::StopReader()
{
    std::unique_lock<std::mutex> hold(m_shared->lock);
    m_shared->exiting = true;
    m_shared->closed = true;
    m_shared->wake.notify_all();
    const auto bound = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopWaitMilliseconds);
    if (m_shared->settled.wait_until(hold, bound, [this] { return m_shared->ended; }))
        return true;
    if (m_shared->inside > 0)
    {
        // Inside the gate it asks the filter or posts to this object, neither of which may go
        // under it: waited for.
        MORVANE_LOG(kLogCategory, kLogError, "The folder reader \"", m_threadName.toStdString(),
                    "\" is still asking its filter after ", kStopWaitMilliseconds, " ms: waiting for it");
        m_shared->settled.wait(hold, [this] { return m_shared->inside == 0; });
        // Out of it, it finds the exit at once.
        const auto again = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopWaitMilliseconds);
        if (m_shared->settled.wait_until(hold, again, [this] { return m_shared->ended; }))
            return true;
    }
    // Never killed: past the closed gate it touches only the state it shares.
    m_shared->leftRunning = true;
    g_readersLeftRunning.fetch_add(1, std::memory_order_acq_rel);
    MORVANE_LOG(kLogCategory, kLogWarning, "The folder reader \"", m_threadName.toStdString(), "\" did not stop within ",
                kStopWaitMilliseconds, " ms: left to end by itself");
    return false;
}

int ZRKFolderContents::CountReadersLeftRunning()
{
    return g_readersLeftRunning.load(std::memory_order_acquire);
}

void ZRKFolderContents::SetReadObserver(void (*observer)())
{
    g_readObserver.store(observer, std::memory_order_release);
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
