#pragma once

#include <atomic>
#include <memory>
#include <mutex>

namespace Morvane {

// The owner of a process-wide object of type T. The holder lives in static storage and is
// never destroyed (a union member's destructor only runs when asked for): what it owns lives
// until it is reset on purpose, and no static destructor at the end of the process or of the
// library tears it down while others (the log, a worker thread) may still use it.
template <class T>
std::unique_ptr<T>& ProcessWideOwner()
{
    union Holder
    {
        Holder() : owner() {}
        ~Holder() {}
        std::unique_ptr<T> owner;
    };
    static Holder holder;
    return holder.owner;
}

// Lazily created process-wide object. The first check is lock-free; creation and
// destruction are serialised by one mutex per class, which also guards the owner.
template <class T>
class CSingleton
{
public:
    virtual ~CSingleton() = default;

    static T* GetInstance()
    {
        T* instance = s_instance.load(std::memory_order_acquire);
        if (instance == nullptr)
        {
            std::lock_guard<std::mutex> lock(s_mutex);
            instance = s_instance.load(std::memory_order_relaxed);
            if (instance == nullptr)
            {
                ProcessWideOwner<T>() = std::make_unique<T>();
                instance = ProcessWideOwner<T>().get();
                s_instance.store(instance, std::memory_order_release);
            }
        }
        return instance;
    }

    // Deletes the instance, if any; a later GetInstance creates a fresh one.
    static void DestroyInstance()
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_instance.store(nullptr, std::memory_order_release);
        ProcessWideOwner<T>().reset();
    }

    static bool HasInstance() { return s_instance.load(std::memory_order_acquire) != nullptr; }

    // The creation mutex, for callers that must serialise with creation and destruction.
    static std::mutex& GetCreationMutex() { return s_mutex; }

private:
    inline static std::atomic<T*> s_instance { nullptr };
    inline static std::mutex s_mutex;
};

} // namespace Morvane
