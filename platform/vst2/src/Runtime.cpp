// The X11 declarations of JUCE are needed for the message thread and the display check; they
// are kept to this file because Xlib's macros clash with ordinary names.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

#include "Runtime.h"

#include "platform/WindowSystem.h"

#include <exception>
#include <memory>
#include <mutex>

namespace Morvane::Vst2 {

namespace {

std::mutex gRuntimeMutex;
int gRuntimeUsers = 0;
// Made before JUCE opens its display, closed after JUCE stopped.
std::unique_ptr<Platform::WindowManagerAtoms> gWindowManagerAtoms;

// The plug-in's message loop. It sleeps in the event loop's poll until a message is posted or
// a file it watches (the X display's) has something, at most 2 s: JUCE's own plug-in message
// thread looks every millisecond, a thousand wakes a second while nothing happens.
class MessageLoopThread final : public juce::Thread
{
public:
    // Linux keeps 15 characters of a thread's name (a longer one is not set at all).
    MessageLoopThread() : juce::Thread("Kelto Messages")
    {
        startThread(Priority::high);
        // The thread has made itself the message thread before anyone posts to it.
        m_started.wait(10000);
    }

    ~MessageLoopThread() override
    {
        signalThreadShouldExit();
        // A message wakes the loop's poll; it sees the exit when it looks again.
        juce::MessageManager::getInstance()->stopDispatchLoop();
        stopThread(-1);
    }

    MessageLoopThread(const MessageLoopThread&) = delete;
    MessageLoopThread& operator=(const MessageLoopThread&) = delete;

private:
    void run() override
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        juce::XWindowSystem::getInstance();
        m_started.signal();
        while (!threadShouldExit())
            juce::dispatchNextMessageOnSystemQueue(false);
    }

    juce::WaitableEvent m_started;
};

std::unique_ptr<MessageLoopThread> gMessageThread;

} // namespace

RuntimeReference::RuntimeReference()
{
    std::lock_guard<std::mutex> lock(gRuntimeMutex);
    if (gRuntimeUsers++ == 0)
    {
        gWindowManagerAtoms = std::make_unique<Platform::WindowManagerAtoms>();
        juce::initialiseJuce_GUI();
        gMessageThread = std::make_unique<MessageLoopThread>();
    }
}

RuntimeReference::~RuntimeReference()
{
    std::lock_guard<std::mutex> lock(gRuntimeMutex);
    if (--gRuntimeUsers == 0)
    {
        gMessageThread.reset();
        // The loop has stopped: this thread takes over to delete JUCE's singletons, which
        // expect to go on the message thread.
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        juce::shutdownJuce_GUI();
        gWindowManagerAtoms.reset();
    }
}

void RunOnMessageThread(const std::function<void()>& fn)
{
    struct Call
    {
        const std::function<void()>* fn;
        std::exception_ptr error;
    };
    Call call{&fn, nullptr};
    juce::MessageManager::getInstance()->callFunctionOnMessageThread(
        [](void* data) -> void* {
            auto* pending = static_cast<Call*>(data);
            try
            {
                (*pending->fn)();
            }
            catch (...)
            {
                pending->error = std::current_exception();
            }
            return nullptr;
        },
        &call);
    if (call.error)
        std::rethrow_exception(call.error);
}

bool HasDisplay()
{
    auto* windowSystem = juce::XWindowSystem::getInstance();
    return windowSystem != nullptr && windowSystem->getDisplay() != nullptr;
}

} // namespace Morvane::Vst2
