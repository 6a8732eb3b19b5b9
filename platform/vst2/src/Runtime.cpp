// The X11 declarations of JUCE are needed for its plug-in message thread and the display
// check; they are kept to this file because Xlib's macros clash with ordinary names.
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
std::unique_ptr<juce::MessageThread> gMessageThread;

} // namespace

RuntimeReference::RuntimeReference()
{
    std::lock_guard<std::mutex> lock(gRuntimeMutex);
    if (gRuntimeUsers++ == 0)
    {
        gWindowManagerAtoms = std::make_unique<Platform::WindowManagerAtoms>();
        juce::initialiseJuce_GUI();
        gMessageThread = std::make_unique<juce::MessageThread>();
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
