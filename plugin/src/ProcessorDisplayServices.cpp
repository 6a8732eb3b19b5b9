// The processor's services for the controller's display and lamps and for the display state
// machine: texts, lamp values, "Loaded" messages, step toggling from pads, and the set-up of
// the instance's controller thread.

#include "plugin/ZRKAudioProcessor.h"

#include "engine/plumbing/KernelMessage.h"
#include "engine/plumbing/KernelProtocol.h"
#include "engine/product/ZRKSoftwareKernel.h"
#include "events/ZRKHWMapper.h"
#include "events/ZRKHWMsgManager.h"
#include "events/ZRKUIEventManager.h"
#include "events/display/DisplayStateMachine.h"
#include "events/display/ValueDisplayState.h"
#include "model/ZRKPatternRecallInfoReader.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "SaturatingInt.h"
#include "interface/ParameterIds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Morvane::Kelto {

namespace {

constexpr std::uint32_t kDisplayTextEvent = ShortEventWord(KernelShortEvent::DisplayText);
constexpr std::uint32_t kControllerValueEvent = ShortEventWord(KernelShortEvent::ControllerValue);
// The display's lines travel as a text event whose byte 2 names the lines event.
constexpr std::uint32_t kDisplayLinesEvent = ShortEventWord(KernelShortEvent::DisplayText, ToByte(KernelShortEvent::DisplayLines));
constexpr int kMaxPostedText = 128;

// Ids whose changes never show on the controller's display (mutes, solos, the master
// effects' switches and the per-step values).
bool IsControllerDisplayExclusion(ParamId id)
{
    // The ranges depend on the order of the ids: whatever is numbered between the filter's bypass
    // and the last solo is excluded, including an id added there later.
    return (id >= ParamId::MasterFilterBypass && id <= ParamId::MixerInstTrack16Solo) || id == ParamId::SlicerBypass
           || (id >= ParamId::Unused1 && id <= ParamId::Unused31)
           || (id >= ParamId::UnusedPadA1 && id <= ParamId::UnusedPadC16);
}

} // namespace

// The manager is told of the change whatever show says. Only the text on the display depends on
// show, on the display being switched on and on the id not being excluded.
void ZRKAudioProcessor::UpdateController(ParamId id, float value, bool show)
{
    if (m_hwMessages == nullptr)
        return;
    if (OnRenderingThread())
        m_hwMessages->MarkAudioThread();
    m_hwMessages->OnParameterChanged(id, value);
    if (show && GetParameter(ParamId::ControllerDisplayOff) == 0.0f && !IsControllerDisplayExclusion(id))
        m_hwMessages->PostParameterDisplay(id);
}

void ZRKAudioProcessor::OnParameterDisplayed()
{
    if (m_displayMachine != nullptr)
        m_displayMachine->Touch();
}

void ZRKAudioProcessor::RefreshControllerState()
{
    if (m_hwMessages == nullptr)
        return;
    m_hwMessages->SetFullRefreshPending();
    // The full refresh is requested before this test, so it happens even with the display off. The
    // preset text is held back while a message is shown, which it would otherwise replace.
    if (GetParameter(ParamId::ControllerDisplayOff) != 0.0f ||
        (m_displayMachine != nullptr && m_displayMachine->IsMessageShown()))
        return;
    char text[DisplayStateMachine::kTextBytes] = {};
    // Goes in as the buffer's size and comes back as the text's length; 0 means that there is
    // nothing to post.
    int length = static_cast<int>(sizeof text);
    GetPresetDisplayText(text, length);
    if (length > 0)
        m_hwMessages->PostDisplayText(text, length, 0, 0);
}

ZRKPatternRecallInfoReader* ZRKAudioProcessor::GetPatternStore()
{
    return m_chunkManager != nullptr ? &m_chunkManager->GetPatternInfoReader() : nullptr;
}

// The display machine, which must exist by now, gets plain pointers to this processor, the
// kernel's proxy and the chunk manager. They have to stay valid until DisconnectControllerDisplay
// takes them back.
void ZRKAudioProcessor::ConnectControllerDisplay()
{
    auto* kernel = GetProductKernel();
    m_hwMessages = std::make_unique<ZRKHWMsgManager>(this, ZRKHWMapper::GetInstance(), m_displayState.get());
    m_displayMachine->SetServices(this);
    m_displayMachine->SetKernelEvents(kernel != nullptr ? &kernel->Proxy() : nullptr);
    m_displayMachine->SetModelLink(m_chunkManager.get());
    // The first instance brings a controller that is not linked yet in step.
    if (GetParameter(ParamId::ShowStartScreen) != 0.0f && GetLiveInstanceCount() == 1 &&
        GetParameter(ParamId::ControllerModel) == 0.0f && !m_hwMessages->IsControllerActive())
        m_hwMessages->SetRefreshPending();
}

// Takes the links away from the display machine before the message manager is destroyed. The other
// methods test m_hwMessages for null, so later calls simply skip the controller.
void ZRKAudioProcessor::DisconnectControllerDisplay()
{
    if (m_displayMachine != nullptr)
    {
        m_displayMachine->SetServices(nullptr);
        m_displayMachine->SetKernelEvents(nullptr);
        m_displayMachine->SetModelLink(nullptr);
    }
    m_hwMessages.reset();
}

void ZRKAudioProcessor::SendDisplayText(const char* text, int length, bool post, bool touch)
{
    KernelProcessorServices::DisplayTextOptions options;
    options.postToEditor = post;
    options.touch = touch;
    SendDisplayText(text, length, options);
}

// Text that is null or empty, or a display that is off without force, stops the touch, the
// controller text and the copy to the editor together. The refresh is outside that test, so it can
// be asked for without any text.
void ZRKAudioProcessor::SendDisplayText(const char* text, int length,
                                        const KernelProcessorServices::DisplayTextOptions& options)
{
    if (text != nullptr && length > 0 &&
        (options.force || GetParameter(ParamId::ControllerDisplayOff) == 0.0f))
    {
        if (options.touch && m_displayMachine != nullptr)
            m_displayMachine->Touch();
        if (m_hwMessages != nullptr)
            m_hwMessages->PostDisplayText(text, length, options.fixed1, options.fixed2);
        auto* kernel = GetProductKernel();
        // The length takes the upper half of the word and the event the lower: "Kit Loaded" puts
        // 10 there. The same limit of 128 is applied to the word and to the payload so that the
        // two agree.
        if (options.postToEditor && kernel != nullptr)
            kernel->Proxy().PostToGui(static_cast<std::uint32_t>(std::min(length, kMaxPostedText)) << 16 |
                                          kDisplayTextEvent,
                                      std::min(length, kMaxPostedText), text);
    }
    if (options.refresh && m_hwMessages != nullptr)
        m_hwMessages->SetFullRefreshPending();
}

void ZRKAudioProcessor::SendControllerValue(int element, int value, bool post)
{
    SendControllerValue(element, value, post, false);
}

void ZRKAudioProcessor::SendControllerValue(int element, int value, bool post, bool wake)
{
    if (m_hwMessages != nullptr)
    {
        const bool rendering = OnRenderingThread();
        if (rendering)
            m_hwMessages->MarkAudioThread();
        // Posted before the notify below, so that the thread finds the value waiting when it
        // wakes.
        m_hwMessages->PostParameterValue(element, value);
        // The audio thread never wakes it: the thread looks every 50 ms anyway.
        if (wake && !rendering)
            m_hwMessages->notify();
    }
    auto* kernel = GetProductKernel();
    if (post && kernel != nullptr)
    {
        // Packs the value above the element in 16 bits: element 56 with value 1 gives 0x0138. A
        // value over 255 loses its higher bits here, though the controller's own post above gets
        // it whole.
        const std::uint32_t both = (static_cast<std::uint32_t>(value) << 8 | (static_cast<std::uint32_t>(element) & 0xFF)) & 0xFFFF;
        kernel->Proxy().PostToGui(both << 16 | kControllerValueEvent, 0, nullptr);
    }
}

// kind counts from 1, so 2 shows "Kit Loaded"; numbers outside 1 to 6 are ignored.
void ZRKAudioProcessor::ShowLoadedMessage(int kind)
{
    static constexpr const char* kNames[] = { "Project", "Kit", "Drum", "Seq", "Pattern", "Bank" };
    if (kind < 1 || kind > 6)
        return;
    // Comes before the display-off test, so a loaded project brings the manager's state up to date
    // even when no text is shown.
    if (kind == 1 && m_hwMessages != nullptr)
        m_hwMessages->RefreshStateFromParameters();
    if (GetParameter(ParamId::ControllerDisplayOff) != 0.0f)
        return;
    char text[32] = {};
    // The longest result has 14 characters, so nothing is cut and the returned length is the
    // length of the stored text.
    const int length = std::snprintf(text, sizeof text, "%s Loaded", kNames[kind - 1]);
    KernelProcessorServices::DisplayTextOptions options;
    options.postToEditor = true;
    options.touch = true;
    SendDisplayText(text, length, options);
}

// Finds the step that the pad stands for in the current pattern, works out its new velocity from
// the stored one and sends both to the kernel as an edit event. The pattern store is only read
// here.
void ZRKAudioProcessor::ToggleStepFromPad(int pad, bool setOnly)
{
    auto* kernel = GetProductKernel();
    if (kernel == nullptr || m_chunkManager == nullptr)
        return;
    const int bank = ToInt(GetParameter(ParamId::Bank));
    const int pattern = ToInt(GetParameter(ParamId::Pattern));
    const int instrument = ToInt(GetParameter(ParamId::SelectedInstrument) * 15.0f + 0.5f);
    // Only the 16 instruments of a stored pattern have steps.
    if (bank < 0 || bank >= kPatternBanks || pattern < 0 || pattern >= kPatternsPerBank || instrument < 0 ||
        instrument >= kPatternTracks)
        return;
    // CurrentSteps is the page of sixteen: pad 3 on page 2 is step 35. The mask keeps the result
    // within the 64 steps.
    const int step = (pad + 16 * ToInt(GetParameter(ParamId::CurrentSteps))) & 63;
    const int velocity = std::clamp(ToInt(GetParameter(ParamId::PadVelocity) * 126.0f + 1.0f), 1, 127);
    ZRKPatternRecallInfoReader& reader = m_chunkManager->GetPatternInfoReader();

    std::int32_t mode = 0;
    int old = 0;
    int newVelocity = 0;
    if (GetParameter(ParamId::AccentMode) != 0.0f)
    {
        // Accent mode edits the step's second byte, as kind 3, and toggles it whatever setOnly
        // says. Normal mode edits the first byte, as kind 2.
        old = reader.GetStepByte1(bank, pattern, step, instrument);
        mode = 3;
        newVelocity = old != 0 ? 0 : velocity;
    }
    else
    {
        old = reader.GetStepByte0(bank, pattern, step, instrument);
        // With setOnly an existing step is left alone, so holding it for a motion edit does not
        // erase it.
        if (setOnly && old != 0)
            return;
        mode = 2;
        newVelocity = setOnly ? velocity : (old != 0 ? 0 : velocity);
    }
    // Asked for only after the returns above, so no message is taken and then left unfilled.
    auto* event = static_cast<std::int32_t*>(kernel->AllocateOutgoingMessage(PatternEditEvent::kBytes));
    if (event == nullptr)
        return;
    PatternEditEvent edit;
    edit.kind = mode;
    edit.bank = static_cast<std::uint8_t>(bank);
    edit.pattern = static_cast<std::uint8_t>(pattern);
    edit.step = static_cast<std::uint8_t>(step);
    edit.track = static_cast<std::uint8_t>(instrument);
    edit.newValue = static_cast<std::uint8_t>(newVelocity);
    edit.oldValue = static_cast<std::uint8_t>(old);
    // The store travels as a bare address, so the reader must still exist when the event is
    // handled.
    edit.storeAddress = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&reader));
    Encode(edit, event);
}

// The queue is drained first, even without a message manager, so the changes it brings are in
// place before Tick runs.
void ZRKAudioProcessor::ProcessControllerEvents()
{
    DrainControllerEventQueue();
    if (m_hwMessages == nullptr)
        return;
    m_hwMessages->Tick();
    auto* kernel = GetProductKernel();
    ZRKHWMsgManager::LinesRecord lines {};
    // The records are popped even if there is no kernel to take them, so they do not pile up.
    while (m_hwMessages->PopDisplayLines(lines))
        if (kernel != nullptr)
            kernel->Proxy().PostToGui(kDisplayLinesEvent, static_cast<std::int32_t>(sizeof lines), lines.data());
}

// Leaves an active controller alone. If none is active but a model is still set, the mapper's
// target and the model are cleared; with no model set, a full refresh is requested instead.
void ZRKAudioProcessor::ResyncController()
{
    if (m_hwMessages == nullptr || m_hwMessages->IsControllerActive())
        return;
    if (GetParameter(ParamId::ControllerModel) != 0.0f)
    {
        m_hwMessages->ResetMapperTarget();
        SetParameter(ParamId::ControllerModel, 0.0f, ParameterChanges::kModelOnly);
    }
    else
    {
        m_hwMessages->SetFullRefreshPending();
    }
}

void ZRKAudioProcessor::FlashClipIndicator()
{
    if (m_hwMessages != nullptr)
        m_hwMessages->RequestFlash();
}

bool ZRKAudioProcessor::UpdateControllerFirmware()
{
    auto* mapper = ZRKHWMapper::GetInstance();
    if (m_hwMessages == nullptr || mapper == nullptr)
        return false;
    const ControllerUpdateUser user { this, m_dialogs };
    return mapper->GetManager().ChooseUpdateFile(user);
}

// This and the methods below pass the kernel's requests to the owning processor, so they follow
// the same checks as its own calls.
void ZRKAudioProcessor::KernelServices::SendControllerValue(int element, int value, bool post, bool wake)
{
    m_owner.SendControllerValue(element, value, post, wake);
}

void ZRKAudioProcessor::KernelServices::SendDisplayText(const char* text, int length, const DisplayTextOptions& options)
{
    m_owner.SendDisplayText(text, length, options);
}

void ZRKAudioProcessor::KernelServices::ShowLoadedMessage(int kind)
{
    m_owner.ShowLoadedMessage(kind);
}

void ZRKAudioProcessor::KernelServices::RefreshControllerDisplay()
{
    // The editor asks for the controller's display: a link that is up ends, else it is
    // refreshed.
    if (m_owner.m_hwMessages == nullptr)
        return;
    // Unlike ResyncController, this does not ask whether the controller is active, so it ends a
    // live link too.
    if (m_owner.GetParameter(ParamId::ControllerModel) != 0.0f)
    {
        m_owner.m_hwMessages->ResetMapperTarget();
        m_owner.SetParameter(ParamId::ControllerModel, 0.0f, ParameterChanges::kModelOnly);
    }
    else
    {
        m_owner.m_hwMessages->SetFullRefreshPending();
    }
}

} // namespace Morvane::Kelto
