#pragma once

#include <atomic>
#include <mutex>

namespace Morvane {

// Lazily created process-wide object. The first check is lock-free; creation and
// destruction are serialised by one mutex per class.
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
                instance = new T();
                s_instance.store(instance, std::memory_order_release);
            }
        }
        return instance;
    }

    // Deletes the instance, if any; a later GetInstance creates a fresh one.
    static void DestroyInstance()
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        T* instance = s_instance.exchange(nullptr, std::memory_order_acq_rel);
        delete instance;
    }

    static bool HasInstance() { return s_instance.load(std::memory_order_acquire) != nullptr; }

    // The creation mutex, for callers that must serialise with creation and destruction.
    static std::mutex& GetCreationMutex() { return s_mutex; }

private:
    inline static std::atomic<T*> s_instance { nullptr };
    inline static std::mutex s_mutex;
};

} // namespace Morvane
