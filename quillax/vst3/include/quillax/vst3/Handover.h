#pragma once

// Records built off the audio thread and taken by it between blocks: the builder publishes a
// new record, the audio thread takes it with one atomic exchange at the start of a block and
// retires the one it used, which the builder frees later (never the audio thread).

#include <array>
#include <atomic>
#include <memory>

namespace Morvane::Quillax {

template <class Record>
class Handover
{
public:
    Handover() = default;
    ~Handover()
    {
        FreeRetired();
        delete mPending.exchange(nullptr);
        delete mCurrent;
    }
    Handover(const Handover&) = delete;
    Handover& operator=(const Handover&) = delete;

    // Builder side. A record published and not yet taken is replaced (and freed).
    void Publish(std::unique_ptr<Record> record)
    {
        FreeRetired();
        delete mPending.exchange(record.release(), std::memory_order_acq_rel);
    }
    // Builder side, before the audio thread runs: the record in use at once.
    void SetCurrent(std::unique_ptr<Record> record)
    {
        delete mCurrent;
        mCurrent = record.release();
    }
    void FreeRetired()
    {
        for (std::atomic<Record*>& slot : mRetired)
            delete slot.exchange(nullptr, std::memory_order_acq_rel);
    }

    // Audio side: takes a published record; true when it did.
    bool Take()
    {
        Record* next = mPending.exchange(nullptr, std::memory_order_acq_rel);
        if (next == nullptr)
            return false;
        Record* old = mCurrent;
        mCurrent = next;
        for (std::atomic<Record*>& slot : mRetired)
        {
            Record* empty = nullptr;
            if (old == nullptr || slot.compare_exchange_strong(empty, old, std::memory_order_acq_rel))
                return true;
        }
        // Every slot still waits for the builder: keep the old record (a few bytes lost
        // beat freeing on the audio thread).
        return true;
    }
    Record* Current() const { return mCurrent; }

private:
    Record* mCurrent = nullptr;
    std::atomic<Record*> mPending{nullptr};
    std::array<std::atomic<Record*>, 4> mRetired{};
};

} // namespace Morvane::Quillax
