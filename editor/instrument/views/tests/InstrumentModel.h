#pragma once

// A model with its parameter handler, kernel context, display state and a real UI event
// manager over them, as the processor links them, for the views that edit a program through
// the UI event manager. The kernel's commands stay in the proxy's queue.

#include "engine/plumbing/AudioKernelProxy.h"
#include "engine/plumbing/KernelMessage.h"
#include "engine/product/ZRKKernelGlobals.h"
#include "events/ZRKUIEventManager.h"
#include "events/display/ValueDisplayState.h"
#include "model/ZRKParameterHandler.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "testing/TestEnvironment.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Morvane::Testing {

class InstrumentModel
{
public:
    InstrumentModel() { state->SetModelLink(model.get(), handler.get()); }

    // The number of commands queued for the kernel since the last call.
    int TakeCommands()
    {
        int count = 0;
        Kelto::KernelMessage message;
        while (proxy.PopUiMessage(message))
            ++count;
        return count;
    }

    ScopedTempFolder folder{"kelto-instrument"};
    std::unique_ptr<Kelto::ZRKParameterHandler> handler = std::make_unique<Kelto::ZRKParameterHandler>(
        0, juce::File(juce::String((folder.Path() / "p.prefs").string())));
    std::unique_ptr<Kelto::ZRKPresetChunkManager> model = std::make_unique<Kelto::ZRKPresetChunkManager>(handler.get());
    std::unique_ptr<Kelto::ZRKKernelGlobals> kernel = std::make_unique<Kelto::ZRKKernelGlobals>();
    std::unique_ptr<Kelto::ValueDisplayState> state = std::make_unique<Kelto::ValueDisplayState>(kernel.get());
    Kelto::AudioKernelProxy proxy{16, 64, 16};
    Kelto::ZRKPresetFilterManager browser;
    Kelto::ZRKPresetFilterManager instruments;
    juce::UndoManager undo;
    Kelto::ZRKUIEventManager events{proxy, kernel.get(), *state, *handler, *model, browser, instruments, &undo};
};

} // namespace Morvane::Testing
