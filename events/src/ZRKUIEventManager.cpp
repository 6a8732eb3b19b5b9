#include "events/ZRKUIEventManager.h"

#include "base/core/Log.h"
#include "engine/graph/Program.h"
#include "engine/modules/ModuleDispatch.h"
#include "engine/modules/ModuleInstance.h"
#include "engine/modules/ModuleKind.h"
#include "engine/modules/ModuleSlotTable.h"
#include "engine/plumbing/AudioKernelProxy.h"
#include "engine/plumbing/KernelGlobals.h"
#include "engine/plumbing/KernelMessage.h"
#include "engine/product/ZRKKernelGlobals.h"
#include "events/ControllerText.h"
#include "events/display/DisplayValueText.h"
#include "events/display/ParameterTranslation.h"
#include "events/display/ValueDisplayState.h"
#include "model/ModuleRecordHeader.h"
#include "model/ZRKParameterHandler.h"
#include "model/ZRKProgramPreset.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "model/undo/ZRKUndoableAction.h"

#include <bit>
#include <cstring>
#include <thread>
#include <vector>

namespace Morvane::Kelto {

namespace {

constexpr const char* kLogCategory = "preset";

// Program sections as the kernel's slot table numbers them.
constexpr int kVoiceSection = 0;
constexpr int kProgramSection = 1;
constexpr int kMasterSection = 2;

struct KindCount
{
    int kind;
    int instances;
};

// An instrument program's modules, in the order the kernel takes them.
constexpr KindCount kInstrumentVoiceModules[] = { { 2, 1 },  { 3, 9 },  { 4, 4 },  { 6, 6 },  { 7, 2 },  { 8, 2 },
                                        { 9, 4 },  { 13, 2 }, { 14, 2 }, { 59, 6 }, { 75, 1 }, { 73, 2 },
                                        { 82, 2 }, { 83, 1 }, { 74, 1 }, { 104, 1 } };
constexpr KindCount kProgramModulesBeforeEffects[] = { { 1, 1 }, { 45, 1 }, { 47, 1 } };
constexpr KindCount kProgramModulesAfterEffects[] = { { 58, 1 },   { 62, 1 },  { 100, 1024 }, { 101, 64 },
                                                      { 102, 8 },  { 103, 1 }, { 105, 1 },    { 106, 128 } };
constexpr KindCount kLastVoiceModules[] = { { 107, 1 } };
constexpr int kEffectKind = 49;
constexpr int kProgramHeaderKind = 45;
constexpr int kConnectionsKind = 50;
// The project's modules before and after its four effect slots.
constexpr KindCount kProjectModulesBeforeEffects[] = { { 64, 1 }, { 55, 1 }, { 33, 3 }, { 5, 8 } };
constexpr KindCount kProjectModulesAfterEffects[] = { { 87, 1 }, { 85, 1 } };
constexpr int kProjectEffectSlots = 4;
// The program header's stored key range (16-bit words at these bytes): the pad's note.
constexpr int kStoredLowKeyByte = 50;
constexpr int kStoredHighKeyByte = 52;

// Parameters a pad's program reads, re-sent after its transfer (offsets from the pad).
constexpr int kPadParameterBases[] = { 143, 159, 175, 287, 303, 319, 191, 207, 223, 73, 89, 39, 57 };

// Parameters a new project resets.
constexpr int kParamMuteAll = 105;
constexpr int kParamRecordOn = 3154;
constexpr int kParamNoValuePopup = 3131;
constexpr int kParamErase = 3150;
constexpr int kParamCopyMode = 3837;
constexpr int kParamSongSelection = 3894;
constexpr int kParamSongMode = 3854;

ParameterChangeFlags ToChangeFlags(const ParameterSetFlags& flags)
{
    ParameterChangeFlags out;
    out.applyToKernel = true;
    out.updateController = flags.updateController;
    out.notifyHost = flags.notifyHost;
    out.mayRecordMotion = flags.mayRecordMotion;
    out.notifyEditor = flags.notifyEditor;
    out.trackUndo = flags.trackUndo;
    return out;
}

} // namespace

ZRKUIEventManager::ZRKUIEventManager(AudioKernelProxy& proxy, KernelGlobals* kernelGlobals, ValueDisplayState& display,
                                     ZRKParameterHandler& parameters, ZRKPresetChunkManager& chunks,
                                     ZRKPresetFilterManager& browser, ZRKPresetFilterManager& instruments,
                                     juce::UndoManager* undo)
    : m_proxy(proxy)
    , m_kernelGlobals(kernelGlobals)
    , m_display(display)
    , m_parameters(parameters)
    , m_chunks(chunks)
    , m_browser(browser)
    , m_instruments(instruments)
    , m_undo(undo)
{
    m_client = StreamingService::RegisterClient(this);
    if (m_client < 0)
        MORVANE_LOG(kLogCategory, kLogError, "no sample server client is free: samples will not play");
    if (m_kernelGlobals != nullptr)
        m_kernelGlobals->sampleServerClient = m_client;
    m_chunks.SetSampleServerClient(m_client);
    m_browser.AddListener(this);
    // The remove-module command carries the slot's entry of the slot table.
    m_proxy.SetModuleSlotLookup(&LookupModuleSlot);
    m_formats.registerFormat(new juce::WavAudioFormat(), true);
    m_formats.registerFormat(new juce::AiffAudioFormat(), false);
    m_lastFile = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
}

ZRKUIEventManager::~ZRKUIEventManager()
{
    StopAudioExporter();
    stopTimer(kPendingLoadTimer);
    m_browser.RemoveListener(this);
    m_pendingReloads.Clear();
    if (m_client >= 0)
        StreamingService::UnregisterClient(m_client);
    if (m_kernelGlobals != nullptr)
        m_kernelGlobals->sampleServerClient = -1;
}

void ZRKUIEventManager::LogRefused(const char* operation) const
{
    MORVANE_LOG(kLogCategory, kLogNotice, operation, " is not available in this version: refused");
}

// --- parameters --------------------------------------------------------------------------

float ZRKUIEventManager::GetParameter(int id)
{
    return m_parameters.GetParameter(id);
}

juce::String ZRKUIEventManager::GetParameterName(int id)
{
    return m_parameters.GetParameterName(id);
}

void ZRKUIEventManager::SetParameter(int id, float value, const ParameterSetFlags& flags)
{
    if (id < 0 || id >= kTranslatedParameterCount)
        return;
    if (flags.updateModel || !flags.postToEngine)
    {
        m_parameters.SetParameter(id, value);
        // The translation stores the display and gives the module writes the model takes.
        ModuleParamWrites writes;
        ResetModuleParamWrites(writes);
        int displayEntry = 0;
        float displayValue = value;
        int unit = kDefaultDisplayUnit;
        MapParameterToModuleWrites(m_display, ParameterChange { static_cast<std::uint16_t>(id), value }, writes,
                                   displayEntry, displayValue, unit);
        if (ResolveDisplayOfWrites(m_display, m_display.GetKernelContext(), writes, displayEntry, displayValue, unit) !=
            DisplayOutcome::kNone)
            m_display.StoreValue(id, displayValue, unit);
        for (const ModuleParamWrite& write : writes)
        {
            if (!write.IsValid())
                break;
            if (write.kind == kWriteParameterWord)
                m_chunks.SetRecordWord(write.program, write.slot, write.parameter, write.value);
            else if (write.kind == kWriteTypedField)
                m_chunks.SetModuleParamValue(write.program, write.slot, write.parameter, write.fieldValue);
            else if (ConnectionManager* connections = m_chunks.GetConnectionManager(write.program))
            {
                const int index = connections->FindConnection(write.slot, write.parameter, 0, write.destinationSlot,
                                                              write.destinationInput);
                if (index >= 0)
                    connections->SetConnectionAmount(index, write.value);
            }
        }
    }
    if (!flags.postToEngine || id > kLastKernelParameter)
        return;
    // A full queue drops the command: the kernel keeps the value it had.
    m_proxy.PostParameterValue(id, value, ToChangeFlags(flags));
}

void ZRKUIEventManager::PostCoalescedParameter(int id, float value)
{
    KernelMessage message;
    std::memset(message.words, 0, sizeof(message.words));
    constexpr std::int32_t kBytes = 12;
    message.SetByteCount(kBytes);
    message.words[1] = static_cast<std::int32_t>(0x80u | 83u | (36u << 8) | (static_cast<std::uint32_t>(kBytes) << 16));
    message.words[2] = id;
    message.words[3] = std::bit_cast<std::int32_t>(value);
    m_proxy.PostToKernel(message);
}

// --- operations of later versions ----------------------------------------------------------

bool ZRKUIEventManager::StartPresetSaver(MorvanePreset* preset, bool copySamples, bool notCurrent)
{
    if (m_presetSaver)
        return m_presetSaver(preset, copySamples, notCurrent);
    LogRefused("Saving a preset");
    return false;
}

bool ZRKUIEventManager::PerformUndoableAction(std::unique_ptr<ZRKUndoableAction> action)
{
    if (action == nullptr || m_undo == nullptr)
        return false;
    const juce::String name = action->GetDescription();
    m_undo->beginNewTransaction(name);
    return m_undo->perform(action.release(), name);
}

bool ZRKUIEventManager::AddUndoAction(std::unique_ptr<ZRKUndoableAction> action)
{
    return PerformUndoableAction(std::move(action));
}

bool ZRKUIEventManager::LoadUndoRedoState(int)
{
    LogRefused("Reloading a pad after undo");
    return false;
}

bool ZRKUIEventManager::LoadKitUndoState()
{
    LogRefused("Reloading the kit after undo");
    return false;
}

void ZRKUIEventManager::SendTextToKernel(const juce::String& text, std::uint8_t a, std::uint8_t b, std::uint8_t c,
                                         std::uint8_t d)
{
    // A full queue drops the text, as it drops any command.
    PostControllerText(m_proxy, std::string_view(text.toRawUTF8(), text.getNumBytesAsUTF8()), a, b, c, d);
}

void ZRKUIEventManager::SaveCurrentProject()
{
    m_browser.SaveProject(m_browser.GetCurrentPreset(), this);
}

// --- the WAV render's thread -----------------------------------------------------------------

bool ZRKUIEventManager::StartAudioExporter(const juce::File& file, int bank, int pattern)
{
    StopAudioExporter();
    if (bank == -1)
        return false;
    if (m_exportTarget == nullptr)
    {
        LogRefused("A WAV render without a processor");
        return false;
    }
    m_exporter = std::make_unique<ZRKAudioExporter>(*m_exportTarget, file, bank, pattern, m_editor);
    m_exporter->startThread();
    return true;
}

void ZRKUIEventManager::SetEditorComponent(TQGuiInterface* editor)
{
    m_editor = editor;
    if (m_exporter != nullptr)
        m_exporter->SetGuiInterface(editor);
}

void ZRKUIEventManager::StopAudioExporter()
{
    if (m_exporter == nullptr)
        return;
    constexpr int kStopWaitMilliseconds = 1000;
    // A render that has not noticed the request within the wait is still waited for: it
    // holds the processor suspended until it ends, so it is never killed.
    if (!m_exporter->Cancel(kStopWaitMilliseconds))
        MORVANE_LOG(kLogCategory, kLogWarning, "the WAV render did not stop within a second: waiting for it");
    m_exporter.reset();
}

void ZRKUIEventManager::PostShortEvent83(int a, int b)
{
    PostShort83(44, a, b);
}

void ZRKUIEventManager::ChangePadInstrumentType(int, int)
{
    LogRefused("Changing a pad's instrument type");
}

bool ZRKUIEventManager::PrepareInstrumentTransfer(int)
{
    LogRefused("Reloading one instrument");
    return false;
}

void ZRKUIEventManager::SendKernelSubCommand17(int mode)
{
    PostShort83(17, mode, 0);
}

void ZRKUIEventManager::TriggerPad(int pad, int velocity)
{
    // The kernel plays the pad as the controller's pad press (the pad's number, not its note).
    if (pad >= 0 && pad < kProgramCount)
        PostShort83(31, pad, velocity & 0x7F);
}

// --- loads and transfers ---------------------------------------------------------------------

void ZRKUIEventManager::OnFilterManagerNotification(int type, int, int, void*)
{
    if (type == MorvanePresetFilterManager::kMessageLoaded)
        OnNewProject();
}

void ZRKUIEventManager::OnNewProject()
{
    m_instruments.SetCurrentPresetPtr(m_browser.GetCurrentPreset());
    ReloadAllPrograms();

    constexpr ParameterSetFlags kModelOnly { .updateModel = true };
    constexpr ParameterSetFlags kToKernel { .postToEngine = true, .updateController = true, .updateModel = true,
                                            .notifyHost = true };
    SetParameter(kParamMuteAll, 0.0f, kModelOnly);
    SetParameter(kParamRecordOn, 0.0f, kModelOnly);
    if (GetParameter(kParamErase) == 1.0f)
        SetParameter(kParamErase, 0.0f, kToKernel);
    if (GetParameter(kParamCopyMode) != 0.0f)
    {
        ParameterSetFlags flags = kToKernel;
        flags.notifyEditor = true;
        SetParameter(kParamCopyMode, 0.0f, flags);
    }
    SetParameter(kParamNoValuePopup, 0.0f, kModelOnly);
    SetParameter(kParamSongSelection, -1.0f, kModelOnly);
    SetParameter(kParamSongMode, 0.0f, kModelOnly);
    if (m_undo != nullptr)
        m_undo->clearUndoHistory();
}

void ZRKUIEventManager::ClearReadyMarks()
{
    m_ready.fill(0);
}

bool ZRKUIEventManager::ReloadAllPrograms()
{
    m_busy.store(1, std::memory_order_release);
    if (m_waitStage == kWaitAllPrograms)
    {
        // The transfer that waits reads the model once the kernel is ready: it already
        // covers this project.
        return false;
    }
    stopTimer(kPendingLoadTimer);
    m_pendingMode = 1;
    if (m_waitStage != kNoWait)
    {
        startTimer(kPendingLoadTimer, kPendingLoadMilliseconds);
        return false;
    }
    m_pendingMode = -1;
    ClearReadyMarks();
    m_waitStage = kWaitAllPrograms;
    PostWithRoom([this] { return m_proxy.PostShortCommand33(0); });
    return true;
}

void ZRKUIEventManager::timerCallback(int timerId)
{
    if (timerId == kPendingLoadTimer)
        ExecutePendingLoad();
    else if (timerId == kPreviewReleaseTimer)
        OnPreviewReleaseTimer();
}

void ZRKUIEventManager::ExecutePendingLoad()
{
    stopTimer(kPendingLoadTimer);
    if (m_waitStage != kNoWait)
    {
        startTimer(kPendingLoadTimer, kPendingLoadMilliseconds);
        return;
    }
    if (m_pendingMode == 1)
    {
        ClearReadyMarks();
        m_waitStage = kWaitAllPrograms;
        PostWithRoom([this] { return m_proxy.PostShortCommand33(0); });
    }
    m_pendingMode = -1;
}

void ZRKUIEventManager::OnProgramsReady(std::uint32_t mask)
{
    for (int i = 0; i < kProgramCount; ++i)
        if ((mask & (1u << i)) != 0)
            m_ready[static_cast<std::size_t>(i)] = 1;
    switch (m_waitStage)
    {
    case kWaitAllPrograms:
    {
        int missing = -1;
        for (int i = 0; i < kProgramCount && missing < 0; ++i)
            if (m_ready[static_cast<std::size_t>(i)] == 0)
                missing = i;
        if (missing < 0)
        {
            m_waitStage = kNoWait;
            TransferAllPrograms();
        }
        else
        {
            MORVANE_LOG(kLogCategory, kLogNotice, "Prog not ready: ", missing);
        }
        break;
    }
    case kWaitOneProgram:
        TransferReadyProgram();
        m_waitStage = kNoWait;
        break;
    case kWaitTwoPrograms:
        TransferReadyProgram();
        m_waitStage = TransferReadyProgram() ? kNoWait : kWaitOneProgram;
        break;
    case kWaitTypeChange:
        if (TransferReadyProgram())
            m_waitStage = kNoWait;
        break;
    case kWaitInOrder:
    {
        int i = 0;
        for (; i < kProgramCount && m_ready[static_cast<std::size_t>(i)] != 0; ++i)
            TransferReadyProgram();
        if (i == kProgramCount)
            m_waitStage = kNoWait;
        break;
    }
    default:
        break;
    }
}

void ZRKUIEventManager::SetAllProgramsReady(std::uint32_t mask)
{
    m_allReady = (mask & 0xFFFFu) == 0xFFFFu;
}

bool ZRKUIEventManager::PostWithRoom(const std::function<bool()>& post)
{
    if (post())
        return true;
    // The kernel empties its queue once per block: wait for the blocks to make room, but
    // not past the transfer's deadline (a host that stopped rendering).
    while (!m_queueGaveUp && juce::Time::getMillisecondCounter() < m_transferDeadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (post())
            return true;
    }
    if (!m_queueGaveUp)
        MORVANE_LOG(kLogCategory, kLogError, "the kernel's command queue stayed full: the transfer is incomplete");
    m_queueGaveUp = true;
    return false;
}

std::vector<std::uint8_t> ZRKUIEventManager::BuildModuleState(int program, int programKind, int kind, int instance,
                                                               bool evenUnused)
{
    const int slot = GetModuleSlotIndex(programKind, kind, instance);
    if (slot < 0)
        return {};
    int lengthWords = 0;
    const std::int16_t* stored = m_chunks.GetModuleData(program, slot, &lengthWords);
    constexpr int kHeaderWords = 4;
    if (stored == nullptr || lengthWords < kHeaderWords)
        return {};
    if (program > 0 && !evenUnused && !ModuleRecordHeader::IsUsed(stored))
        return {};
    const int bytes = GetModuleRecordSize(kind);
    if (bytes < static_cast<int>(sizeof(ModuleParamHeader)))
        return {};

    std::vector<std::int16_t> words(stored, stored + lengthWords);
    if (kind == kProgramHeaderKind && program > 0 && lengthWords * 2 > kStoredHighKeyByte + 1)
    {
        // The pad's program answers its own note.
        words[kStoredLowKeyByte / 2] = static_cast<std::int16_t>(program + 59);
        words[kStoredHighKeyByte / 2] = static_cast<std::int16_t>(program + 59);
    }

    std::vector<std::uint8_t> state(static_cast<std::size_t>(bytes), 0);
    if (const std::uint8_t* model = m_chunks.GetModulePointer(program, slot))
        std::memcpy(state.data(), model, state.size());
    auto* header = reinterpret_cast<ModuleParamHeader*>(state.data());
    header->owner = m_kernelGlobals;
    header->kind = static_cast<std::uint8_t>(kind);
    // An amplifier's instance field is the bus pair it plays into: the part's main pair,
    // where its pan places it.
    header->instance = static_cast<std::uint16_t>(kind == ToInt(ModuleKind::Vca) ? 0 : instance);
    header->section = static_cast<std::uint8_t>(programKind);
    header->part = static_cast<std::uint8_t>(program);
    header->slot = static_cast<std::uint16_t>(slot);
    if (ModuleLoadParametersFn load = GetModuleLoader(kind))
        load(words.data(), lengthWords, state.data(), m_kernelGlobals);
    header->owner = nullptr; // the kernel sets its own on the first chunk
    return state;
}

void ZRKUIEventManager::TransferModule(int program, int programKind, int kind, int instance, bool asLoad,
                                       bool evenUnused)
{
    const std::vector<std::uint8_t> state = BuildModuleState(program, programKind, kind, instance, evenUnused);
    if (state.empty())
        return;
    PostWithRoom([&] { return PostModuleState(program, programKind, kind, instance, state, asLoad); });
}

void ZRKUIEventManager::TransferConnections(int program)
{
    ZRKProgramPreset* preset = m_chunks.GetProgramPreset(program);
    if (preset == nullptr)
        return;
    const std::uint8_t* block = preset->GetModulePointer(kConnectionsSlot);
    if (block == nullptr)
        return;
    const int bytes = preset->GetConnectionCount() * static_cast<int>(sizeof(ConnectionRecord)) +
                      kConnectionsRecordHeadBytes;
    PostWithRoom([&] {
        return m_proxy.PostBlock(0, static_cast<std::uint8_t>(kConnectionsKind), static_cast<std::uint8_t>(program),
                                 static_cast<std::uint8_t>(kProgramSection), block, bytes, 1);
    });
}

void ZRKUIEventManager::TransferProgram(int program)
{
    m_ready[static_cast<std::size_t>(program - 1)] = 0;
    m_chunks.ReleaseSamplesForProgram(program);
    m_chunks.LoadSamplesForProgram(program);
    for (const KindCount& entry : kInstrumentVoiceModules)
        for (int i = 0; i < entry.instances; ++i)
            TransferModule(program, kVoiceSection, entry.kind, i, false);
    for (const KindCount& entry : kProgramModulesBeforeEffects)
        for (int i = 0; i < entry.instances; ++i)
            TransferModule(program, kProgramSection, entry.kind, i, false);
    for (int e = 0; e < 2; ++e)
        TransferModule(program, kProgramSection, kEffectKind, e, false);
    for (const KindCount& entry : kProgramModulesAfterEffects)
        for (int i = 0; i < entry.instances; ++i)
            TransferModule(program, kProgramSection, entry.kind, i, false);
    for (const KindCount& entry : kLastVoiceModules)
        for (int i = 0; i < entry.instances; ++i)
            TransferModule(program, kVoiceSection, entry.kind, i, false);
    TransferConnections(program);
}

void ZRKUIEventManager::TransferProject()
{
    for (const KindCount& entry : kProjectModulesBeforeEffects)
        for (int i = 0; i < entry.instances; ++i)
            TransferModule(0, kMasterSection, entry.kind, i, false);
    // The effects load (their work blocks are taken on the last chunk).
    for (int e = 0; e < kProjectEffectSlots; ++e)
        TransferModule(0, kMasterSection, kEffectKind, e, true);
    for (const KindCount& entry : kProjectModulesAfterEffects)
        for (int i = 0; i < entry.instances; ++i)
            TransferModule(0, kMasterSection, entry.kind, i, false);
}

bool ZRKUIEventManager::TransferReadyProgram()
{
    int i = 0;
    while (i < kProgramCount && m_ready[static_cast<std::size_t>(i)] == 0)
        ++i;
    if (i == kProgramCount)
    {
        m_busy.store(0, std::memory_order_release);
        return false;
    }
    m_transferDeadline = juce::Time::getMillisecondCounter() + kQueueWaitMilliseconds;
    m_queueGaveUp = false;
    TransferProgram(i + 1);
    PostWithRoom([&] { return m_proxy.PostShortCommand35(static_cast<std::uint8_t>(i + 1)); });
    RefreshPadParameters(i);
    m_busy.store(0, std::memory_order_release);
    return true;
}

void ZRKUIEventManager::TransferAllPrograms()
{
    m_transferDeadline = juce::Time::getMillisecondCounter() + kQueueWaitMilliseconds;
    m_queueGaveUp = false;
    TransferProject();
    m_cancelSeen = false;
    for (int n = 1; n <= kProgramCount; ++n)
    {
        if (!m_cancelSeen)
            TransferProgram(n);
        PostWithRoom([&] { return m_proxy.PostShortCommand35(static_cast<std::uint8_t>(n)); });
        if (!m_cancelSeen)
            RefreshPadParameters(n - 1);
    }
    PostWithRoom([this] { return m_proxy.PostShortCommand35(0); });
    m_cancelSeen = false;
    RefreshAllDisplays();
    m_busy.store(0, std::memory_order_release);
    if (m_transferListener)
        m_transferListener();
}

void ZRKUIEventManager::RefreshPadParameters(int pad)
{
    for (int base : kPadParameterBases)
        SetParameter(pad + base, GetParameter(pad + base), kPadResend);
}

void ZRKUIEventManager::RefreshAllDisplays()
{
    constexpr int kStateParameterCount = 2987;
    for (int id = 0; id < kStateParameterCount; ++id)
        m_display.RefreshDisplay(id, m_parameters.GetParameter(id));
}

} // namespace Morvane::Kelto
