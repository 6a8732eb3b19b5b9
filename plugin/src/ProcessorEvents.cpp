// The processor's side of the event managers: building them after the kernel, taking them
// down before it, and what the kernel event dispatcher asks of the processor.

#include "plugin/ZRKAudioProcessor.h"

#include "events/display/ModelEditRelay.h"

#include "engine/product/ZRKSoftwareKernel.h"
#include "events/ZRKKernelEventDispatcher.h"
#include "events/ZRKUIEventManager.h"
#include "events/display/ValueDisplayState.h"
#include "model/ZRKParameterHandler.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "model/preset/ZRKPresetFilterManager.h"

#include <bit>

namespace Morvane::Kelto {

void ZRKAudioProcessor::CreateEventManagers()
{
    auto* kernel = GetProductKernel();
    if (kernel == nullptr || m_parameters == nullptr || m_displayState == nullptr)
        return;
    m_uiEvents = std::make_unique<ZRKUIEventManager>(kernel->Proxy(), &kernel->ProductGlobals(), *m_displayState,
                                                     *m_parameters, *m_chunkManager, *m_filterManagers[0],
                                                     *m_filterManagers[1], &m_undoManager);
    // A transferred project changed the values the host shows; the host hears of it once the
    // kernel finished the transfer, so that notes it sends from then on play the new kit.
    m_uiEvents->SetTransferListener([this] { updateHostDisplay(); });
    m_uiEvents->SetTransferTakenProbe([this] { return !m_hostState.IsKernelSettling(); });
    // Without an editor nothing else brings the controller in step with what a load brought.
    m_uiEvents->SetControllerRefresh([this] { RefreshControllerOutputs(); });
    m_uiEvents->SetExportTarget(this);
    // The editor's edits reach the store before the kernel: their changes begin where the
    // editor found them, or undo would put back the edited value.
    m_uiEvents->SetEditStartListener([this](int id, float before) {
        if (id < 0 || id >= kParameterCount)
            return;
        auto expected = kNoEditStart;
        // The first edit not yet taken keeps its place: later ones began where it left off.
        m_editStart[static_cast<std::size_t>(id)].compare_exchange_strong(expected, std::bit_cast<std::uint32_t>(before),
                                                                          std::memory_order_release,
                                                                          std::memory_order_relaxed);
    });
    m_uiEvents->SetKernelDriver([this] { DriveKernelForLoad(); });
    m_uiEvents->SetCmdSender(m_commands.get());
    // Host and controller changes of the layer-range and REX-slice parameters become sample
    // edits in the translation, on the audio thread too: they reach the model on the message
    // thread only, editor open or not.
    m_modelEdits = std::make_unique<ModelEditRelay>(*m_uiEvents);
    m_displayState->SetModelEditSink(m_modelEdits.get());
    m_kernelEvents = std::make_unique<ZRKKernelEventDispatcher>(kernel->Proxy(), *m_uiEvents, *this);
    m_timer = std::make_unique<ZRKTimer>();
    m_clockIn = std::make_unique<ZRKMidiClockInManager>();
    m_clockIn->SetParameterReader(this);
}

void ZRKAudioProcessor::StopKernelEventDispatch()
{
    // A thread the dispatcher had to leave running still reads the kernel's event queue: the
    // kernel is kept for it, never freed.
    if (m_kernelEvents != nullptr && !m_kernelEvents->Stop())
        KeepKernelPastDestruction();
    m_kernelEvents.reset();
}

void ZRKAudioProcessor::DestroyEventManagers()
{
    // The clock follower leaves the MIDI input first: its port's thread reads the parameters.
    m_clockIn.reset();
    // The dispatcher calls the manager: it goes first.
    m_timer.reset();
    StopKernelEventDispatch();
    if (m_displayState != nullptr)
        m_displayState->SetModelEditSink(nullptr);
    m_modelEdits.reset();
    m_uiEvents.reset();
}

float ZRKAudioProcessor::GetParameterValue(ParamId id)
{
    return GetParameter(id);
}

const std::uint8_t* ZRKAudioProcessor::TryGetPatternSnapshot()
{
    auto* kernel = GetProductKernel();
    return kernel != nullptr ? kernel->PatternCopier().TryGetSnapshot() : nullptr;
}

void ZRKAudioProcessor::ReleasePatternSnapshot()
{
    if (auto* kernel = GetProductKernel())
        kernel->PatternCopier().ReleaseSnapshot();
}

void ZRKAudioProcessor::NotifyHostOfParameter(ParamId id, float value)
{
    if (id >= 0 && id < kHostParameterCount)
        sendParamChangeMessageToListeners(id, value);
}

void ZRKAudioProcessor::BeginHostGesture(ParamId id)
{
    if (id < 0 || id >= kHostParameterCount)
        return;
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE("-Wdeprecated-declarations")
    beginParameterChangeGesture(id);
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
}

void ZRKAudioProcessor::EndHostGesture(ParamId id)
{
    if (id < 0 || id >= kHostParameterCount)
        return;
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE("-Wdeprecated-declarations")
    endParameterChangeGesture(id);
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
}

} // namespace Morvane::Kelto
