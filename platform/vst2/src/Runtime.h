#pragma once

// JUCE for the plug-in: started when the first effect is created and shut down when the
// last one closes, with JUCE's message loop on a thread of the client's own (VST2 hosts on
// Linux lend the plug-in no event loop).

#include <functional>

namespace Morvane::Vst2 {

// Holds JUCE up while it lives; the first reference starts it, the last one stops it.
class RuntimeReference
{
public:
    RuntimeReference();
    ~RuntimeReference();

    RuntimeReference(const RuntimeReference&) = delete;
    RuntimeReference& operator=(const RuntimeReference&) = delete;
};

// Runs `fn` on the message thread and waits for it; an exception thrown by `fn` is thrown
// again on the calling thread.
void RunOnMessageThread(const std::function<void()>& fn);

// Whether JUCE has an X display to put windows on (message thread only).
bool HasDisplay();

} // namespace Morvane::Vst2
