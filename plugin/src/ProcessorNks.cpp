// The processor's side of keyboard hosts with light guides: the capability and property
// answers, and the key colours and states it sends through the notifier.

#include "plugin/ZRKAudioProcessor.h"

#include "model/preset/ZRKPresetManager.h"
#include "interface/ParameterIds.h"

#include <cmath>
#include <cstring>

namespace Morvane::Kelto {

namespace {

constexpr int kKeyCount = 128;
constexpr int kPadCount = 16;
constexpr int kBankKeyColour = 1;
constexpr int kPatternKeyColour = 0;

} // namespace

// A null host only detaches: the published pointer and the mapping callback are cleared, and no
// notifier is left.
void ZRKAudioProcessor::AttachHost(Vst2::IHostAccess* host)
{
    // The old notifier goes only after nothing can reach it any more.
    SetNksNotifier(nullptr);
    m_ownNksNotifier.reset();
    if (host == nullptr)
        return;
    m_ownNksNotifier = std::make_unique<NKSHostNotifier>(*host);
    SetNksNotifier(m_ownNksNotifier.get());
}

Vst2::VstIntPtr ZRKAudioProcessor::HandleCanDo(const char* capability)
{
    return capability != nullptr && std::strcmp(capability, NKSHostNotifier::kPluginCapability) == 0 ? 1 : 0;
}

Vst2::VstIntPtr ZRKAudioProcessor::HandleVendorSpecific(Vst2::VstInt32 index, Vst2::VstIntPtr value, void* ptr,
                                                        float)
{
    return HandleNksQuery(index, value, ptr);
}

// Takes no ownership: the notifier must outlive its time in m_nksNotifier, so callers pass null
// here before destroying it.
void ZRKAudioProcessor::SetNksNotifier(NKSHostNotifier* notifier)
{
    // The release store pairs with the acquire loads below, so a thread that sees the pointer also
    // sees the finished object.
    m_nksNotifier.store(notifier, std::memory_order_release);
    if (notifier == nullptr)
    {
        GetMidiManager().OnNoteMappingChanged = nullptr;
        return;
    }
    // The callback covers later mapping changes only; the direct call sends the current colours at
    // once.
    GetMidiManager().OnNoteMappingChanged = [this] { RefreshControllerOutputs(); };
    RefreshControllerOutputs();
}

void ZRKAudioProcessor::RefreshControllerOutputs()
{
    // Runs even with no notifier attached, hence before the null check.
    RefreshControllerState();
    auto* notifier = m_nksNotifier.load(std::memory_order_acquire);
    if (notifier == nullptr)
        return;
    // Clearing every key first keeps a remapped pad's old key from staying lit.
    for (int key = 0; key < kKeyCount; ++key)
        notifier->SetKeyColour(key, NKSHostNotifier::kNoColour);
    auto& midi = GetMidiManager();
    for (int i = 0; i < kPadCount; ++i)
    {
        // A pad without a note has no key to light.
        const int key = midi.GetNoteOf(ParamId::PadTrigger1 + i);
        if (key < 0 || key >= kKeyCount)
            continue;
        const float colour = GetParameter(ParamId::PadColour1 + i);
        // Checked before the cast, since converting NaN or an out-of-range float to int is
        // undefined: 12.7 gives category 12, 256.0 falls back to 0.
        const bool known = std::isfinite(colour) && colour >= 0.0f && colour < 256.0f;
        notifier->SetKeyColour(key, ZRKPresetManager::HostKeyGroupForCategory(known ? static_cast<int>(colour) : 0));
    }
    // Needs the bank and pattern button ids to be contiguous, banks first. Running after the pads,
    // a button sharing a pad's note wins the key.
    for (int id = ParamId::BankButton1; id <= ParamId::PatternButton16; ++id)
    {
        const int key = midi.GetNoteOf(id);
        if (key >= 0 && key < kKeyCount)
            notifier->SetKeyColour(key, id <= ParamId::BankButton4 ? kBankKeyColour : kPatternKeyColour);
    }
}

void ZRKAudioProcessor::NotifyPadKeyState(int key, bool pressed)
{
    // Loaded once, so the test and the call use the same pointer.
    if (auto* notifier = m_nksNotifier.load(std::memory_order_acquire))
        notifier->SetKeyState(key, pressed);
}

} // namespace Morvane::Kelto
