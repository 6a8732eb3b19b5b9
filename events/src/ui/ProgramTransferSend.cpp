// What a program transfer sends: the project's and each ready program's module records in
// the kernel's order, converted into the kernel's form, its connection table and its finish,
// waiting for room in the kernel's queue up to a deadline; then the pads' values again. Also
// the effect slots' transfer with their host parameters.

#include "events/ui/ProgramTransfer.h"

#include "base/core/Log.h"
#include "base/messages/TQGuiInterface.h"
#include "engine/graph/Program.h"
#include "engine/modules/ModuleDispatch.h"
#include "engine/modules/ModuleInstance.h"
#include "engine/modules/ModuleKind.h"
#include "engine/modules/ModuleSlotTable.h"
#include "engine/plumbing/AudioKernelProxy.h"
#include "engine/plumbing/KernelMessage.h"
#include "engine/plumbing/KernelProtocol.h"
#include "engine/product/ParameterTranslation.h"
#include "events/display/ValueDisplayState.h"
#include "events/ui/PresetJobs.h"
#include "model/FxSlotCatalogue.h"
#include "model/KeltoParameterLoader.h"
#include "model/ModuleRecordHeader.h"
#include "model/ZRKParameterHandler.h"
#include "model/ZRKProgramPreset.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "model/jobs/ZRKPresetLoader.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "interface/ParameterIds.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace Morvane::Kelto {

namespace {

using Manager = ZRKUIEventManager;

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
constexpr KindCount kProgramModulesAfterEffects[] = { { 58, 1 },  { 62, 1 },  { 100, 1024 }, { 101, 64 },
                                                      { 102, 8 }, { 103, 1 }, { 105, 1 },    { 106, 128 } };
constexpr KindCount kLastVoiceModules[] = { { 107, 1 } };
// The project's modules before and after its four effect slots.
constexpr KindCount kProjectModulesBeforeEffects[] = { { 64, 1 }, { 55, 1 }, { 33, 3 }, { 5, 8 } };
constexpr KindCount kProjectModulesAfterEffects[] = { { 87, 1 }, { 85, 1 } };
constexpr int kProjectEffectSlots = 4;
constexpr int kInstrumentEffectSlots = 2;
// The program header's stored key range (16-bit words at these bytes): the pad's note.
constexpr int kStoredLowKeyByte = 50;
constexpr int kStoredHighKeyByte = 52;

// The main mixer (Mixer20, instance 0): with HostKind at 1 it goes out with every level at 0.
constexpr int kMixerChannelCount = 20;
// The channel table follows the header and one word; each channel is four 32-bit fields,
// its level first.
constexpr std::size_t kMixerChannelsByte = kModuleParamHeaderBytes + 4;
constexpr std::size_t kMixerChannelBytes = 16;

// Parameters a pad's program reads, re-sent after its transfer (offsets from the pad).
constexpr ParamId kPadParameterBases[] = {
    ParamId::Instrument1Param1,      ParamId::Instrument1Param2,           ParamId::Instrument1Param3,
    ParamId::Instrument1Param4,      ParamId::Instrument1Param5,           ParamId::Instrument1Param6,
    ParamId::InstrumentCutoff1,      ParamId::InstrumentResonance1,        ParamId::InstrumentFilterMode1,
    ParamId::MixerInstTrack1Send1Amount1, ParamId::MixerInstTrack1Send2Amount1, ParamId::MixerInstTrack1Volume1,
    ParamId::MixerInstTrack1Pan1,
};

// The parameters whose values are typed fields of a program's records: six layers' direction
// and gain for each instrument, and its zone's mode.
constexpr int kLayersPerInstrument = 6;
// The value kinds of those fields (a byte, a float).
constexpr int kFieldKindByte = 0;
constexpr int kFieldKindFloat = 8;

// The effect-type parameter of instrument 1 (slot 0 and 1).
constexpr ParamId kInstrumentFxTypeParameter[] = { ParamId::FirstEffectType1, ParamId::SecondEffectType1 };
constexpr int kFxMainParameterCount = 10;
constexpr int kFxSecondParameterCount = 16;
constexpr float kFxWordScale = 16256.0f;

int ActiveSampleCount(ZRKPresetChunkManager& chunks, int program)
{
    ZRKProgramPreset* preset = chunks.GetProgramPreset(program);
    if (preset == nullptr)
        return 0;
    return static_cast<int>(preset->GetSamplePathList(preset->GetSamplePathSelector()).size());
}
} // namespace

// --- the transfer ----------------------------------------------------------------------------

bool ProgramTransfer::PostWithRoom(const std::function<bool()>& post)
{
    if (post())
        return true;
    // The kernel empties its queue once per block: wait for the blocks to make room, but
    // not past the transfer's deadline (a host that stopped rendering and no driver).
    while (!m_queueGaveUp && juce::Time::getMillisecondCounter() < m_transferDeadline)
    {
        if (!m_owner.DriveKernel())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (post())
            return true;
    }
    if (!m_queueGaveUp)
        MORVANE_LOG(kLogCategory, kLogError, "the kernel's command queue stayed full: the transfer is incomplete");
    m_queueGaveUp = true;
    return false;
}

std::vector<std::uint8_t> ProgramTransfer::BuildModuleState(int program, int programKind, int kind, int instance,
                                                               bool evenUnused)
{
    const int slot = GetModuleSlotIndex(programKind, kind, instance);
    if (slot < 0)
        return {};
    int lengthWords = 0;
    const std::int16_t* stored = m_owner.Model().GetModuleData(program, slot, &lengthWords);
    constexpr int kHeaderWords = 4;
    if (stored == nullptr || lengthWords < kHeaderWords)
        return {};
    if (program > 0 && !evenUnused && !ModuleRecordHeader::IsUsed(stored))
        return {};
    const int bytes = GetModuleRecordSize(kind);
    if (bytes < static_cast<int>(sizeof(ModuleParamHeader)))
        return {};

    std::vector<std::int16_t> words(stored, stored + lengthWords);
    if (kind == ToInt(ModuleKind::ProgramHeader) && program > 0 && lengthWords * 2 > kStoredHighKeyByte + 1)
    {
        // The pad's program answers its own note.
        words[kStoredLowKeyByte / 2] = static_cast<std::int16_t>(program + 59);
        words[kStoredHighKeyByte / 2] = static_cast<std::int16_t>(program + 59);
    }

    std::vector<std::uint8_t> state(static_cast<std::size_t>(bytes), 0);
    if (const std::uint8_t* model = m_owner.Model().GetModulePointer(program, slot))
        std::memcpy(state.data(), model, state.size());
    auto* header = reinterpret_cast<ModuleParamHeader*>(state.data());
    header->owner = m_owner.KernelContext();
    header->kind = static_cast<std::uint8_t>(kind);
    // An amplifier's instance field is the bus pair it plays into: the part's main pair,
    // where its pan places it.
    header->instance = static_cast<std::uint16_t>(kind == ToInt(ModuleKind::Vca) ? 0 : instance);
    header->section = static_cast<std::uint8_t>(programKind);
    header->part = static_cast<std::uint8_t>(program);
    header->slot = static_cast<std::uint16_t>(slot);
    if (ModuleLoadParametersFn load = GetModuleLoader(kind))
        load(words.data(), lengthWords, state.data(), m_owner.KernelContext());
    header->owner = nullptr; // the kernel sets its own on the first chunk
    return state;
}

void ProgramTransfer::TransferModule(int program, int programKind, int kind, int instance, bool asLoad,
                                       bool evenUnused)
{
    std::vector<std::uint8_t> state = BuildModuleState(program, programKind, kind, instance, evenUnused);
    if (state.empty())
        return;
    if (kind == ToInt(ModuleKind::Mixer20) && program == 0 && instance == 0 && m_owner.GetParameter(ParamId::HostKind) == 1.0f &&
        state.size() >= kMixerChannelsByte + kMixerChannelCount * kMixerChannelBytes)
    {
        const float silent = 0.0f;
        for (std::size_t c = 0; c < kMixerChannelCount; ++c)
            std::memcpy(state.data() + kMixerChannelsByte + c * kMixerChannelBytes, &silent, sizeof(silent));
    }
    PostWithRoom([&] { return m_owner.PostModuleState(program, programKind, kind, instance, state, asLoad); });
}

void ProgramTransfer::TransferConnections(int program)
{
    ZRKProgramPreset* preset = m_owner.Model().GetProgramPreset(program);
    if (preset == nullptr)
        return;
    const std::uint8_t* block = preset->GetModulePointer(kConnectionsSlot);
    if (block == nullptr)
        return;
    const int bytes = preset->GetConnectionCount() * static_cast<int>(sizeof(ConnectionRecord)) +
                      kConnectionsRecordHeadBytes;
    PostWithRoom([&] {
        return m_owner.KernelProxy().PostBlock(0, static_cast<std::uint8_t>(ToInt(ModuleKind::Connections)),
                                         static_cast<std::uint8_t>(program),
                                         static_cast<std::uint8_t>(kProgramSection), block, bytes, 1);
    });
}

void ProgramTransfer::AwaitNewHeads(const std::vector<std::pair<int, std::int16_t>>& before,
                                      const SamplePathList& after)
{
    const std::lock_guard<std::mutex> lock(m_headsLock);
    for (const auto& [slot, entry] : after)
    {
        if (entry.loaded == 0 || entry.sampleId < 0 ||
            static_cast<std::size_t>(entry.sampleId) >= m_awaitedHeads.size())
            continue;
        // Only what this transfer handed over: a sample loaded before reported its head then.
        const int at = slot;
        const auto was = std::find_if(before.begin(), before.end(), [at](const auto& p) { return p.first == at; });
        if (was == before.end() || was->second != entry.sampleId)
            m_awaitedHeads.set(static_cast<std::size_t>(entry.sampleId));
    }
}

void ProgramTransfer::TransferProgram(int program)
{
    m_ready[static_cast<std::size_t>(program - 1)] = 0;
    m_owner.Model().ReleaseSamplesForProgram(program);
    const int listed = ActiveSampleCount(m_owner.Model(), program);
    std::vector<std::pair<int, std::int16_t>> loadedBefore;
    ZRKProgramPreset* preset = m_owner.Model().GetProgramPreset(program);
    if (preset != nullptr)
        for (const auto& [slot, entry] : preset->GetSamplePathList(preset->GetSamplePathSelector()))
            if (entry.loaded != 0)
                loadedBefore.emplace_back(slot, entry.sampleId);
    int handedOver = 0;
    m_owner.Model().LoadSamplesForProgram(program, &handedOver);
    if (preset != nullptr)
        AwaitNewHeads(loadedBefore, preset->GetSamplePathList(preset->GetSamplePathSelector()));
    for (const KindCount& entry : kInstrumentVoiceModules)
        for (int i = 0; i < entry.instances; ++i)
            TransferModule(program, kVoiceSection, entry.kind, i, false);
    for (const KindCount& entry : kProgramModulesBeforeEffects)
        for (int i = 0; i < entry.instances; ++i)
            TransferModule(program, kProgramSection, entry.kind, i, false);
    for (int e = 0; e < kInstrumentEffectSlots; ++e)
        TransferModule(program, kProgramSection, ToInt(ModuleKind::Effect), e, false);
    for (const KindCount& entry : kProgramModulesAfterEffects)
        for (int i = 0; i < entry.instances; ++i)
            TransferModule(program, kProgramSection, entry.kind, i, false);
    for (const KindCount& entry : kLastVoiceModules)
        for (int i = 0; i < entry.instances; ++i)
            TransferModule(program, kVoiceSection, entry.kind, i, false);
    TransferConnections(program);
    if (RunningJob() != nullptr)
    {
        // Samples not handed to the server (missing, refused) will never be reported.
        RunningJob()->CountSamplesAsDone(listed - handedOver);
        RunningJob()->OnSampleLoaded();
    }
}

void ProgramTransfer::TransferProject()
{
    for (const KindCount& entry : kProjectModulesBeforeEffects)
        for (int i = 0; i < entry.instances; ++i)
            TransferModule(0, kMasterSection, entry.kind, i, false);
    // The effects load (their work blocks are taken on the last chunk).
    for (int e = 0; e < kProjectEffectSlots; ++e)
        TransferModule(0, kMasterSection, ToInt(ModuleKind::Effect), e, true);
    for (const KindCount& entry : kProjectModulesAfterEffects)
        for (int i = 0; i < entry.instances; ++i)
            TransferModule(0, kMasterSection, entry.kind, i, false);
}

bool ProgramTransfer::TransferReadyProgram()
{
    int i = 0;
    while (i < Manager::kProgramCount && m_ready[static_cast<std::size_t>(i)] == 0)
        ++i;
    if (i == Manager::kProgramCount)
    {
        m_owner.SetBusy(false);
        return false;
    }
    if (RunningJob() != nullptr)
        RunningJob()->AddPendingSamples(ActiveSampleCount(m_owner.Model(), i + 1));
    StartQueueDeadline();
    TransferProgram(i + 1);
    PostWithRoom([&] { return m_owner.KernelProxy().PostFinishPartLoad(static_cast<std::uint8_t>(i + 1)); });
    RefreshPadParameters(i);
    RefreshTypedFieldValues(i + 1);
    m_owner.FinishRunningJob();
    RefreshControllerWithoutEditor();
    m_owner.SetBusy(false);
    return true;
}

void ProgramTransfer::TransferAllPrograms()
{
    m_inTransfer = true;
    // Taken before the model is read: a project announced up to here is in this transfer.
    const std::uint32_t stamp = ZRKPresetFilterManager::LatestLoadStamp();
    {
        const std::lock_guard<std::mutex> lock(m_headsLock);
        m_awaitedHeads.reset();
        m_reportedHeads.reset();
    }
    if (RunningJob() != nullptr)
    {
        int samples = 0;
        for (int n = 1; n <= Manager::kProgramCount; ++n)
            samples += ActiveSampleCount(m_owner.Model(), n);
        RunningJob()->AddPendingSamples(samples);
    }
    TransferPause(Manager::kTransferPauseMilliseconds);
    StartQueueDeadline();
    TransferProject();
    m_cancelSeen = false;
    for (int n = 1; n <= Manager::kProgramCount; ++n)
    {
        TransferPause(Manager::kTransferPauseMilliseconds);
        m_transferDeadline = juce::Time::getMillisecondCounter() + Manager::kQueueWaitMilliseconds;
        // After a cancel the kernel still gets every program's finish, so that no part is
        // left loading.
        if (!m_cancelSeen)
            TransferProgram(n);
        PostWithRoom([&] { return m_owner.KernelProxy().PostFinishPartLoad(static_cast<std::uint8_t>(n)); });
        // Into the kernel only: the whole project keeps the records it was read with, so that
        // a state restored and saved again is the same bytes.
        if (!m_cancelSeen)
        {
            RefreshPadParameters(n - 1, false);
            // A restored state keeps the values it was saved with, as it keeps its records.
            if (stamp != m_restoreStamp)
                RefreshTypedFieldValues(n);
        }
    }
    bool finished = PostWithRoom([this] { return m_owner.KernelProxy().PostFinishPartLoad(0); });
    // The records carried the module words the model stored; the values the parameter store
    // holds (what the host reads back, set by automation without touching the records) are
    // written over them, read by the kernel when it gets there.
    finished = PostWithRoom([this] {
                   return PostBareShortRequest(m_owner.KernelProxy(), ShortRequest::ApplyStoredParameters);
               }) && finished;
    // Only a transfer that sent every program covers its project.
    if (finished && !m_queueGaveUp && !m_cancelSeen)
        m_transferredStamp = stamp;
    m_owner.FinishRunningJob();
    m_cancelSeen = false;
    RefreshAllDisplays();
    RefreshControllerWithoutEditor();
    m_owner.SetBusy(false);
    m_inTransfer = false;
}

void ProgramTransfer::RefreshControllerWithoutEditor()
{
    // An open editor brings the controller in step itself.
    if (m_owner.Editor() == nullptr)
        m_owner.RefreshController();
}

void ProgramTransfer::RefreshPadParameters(int pad, bool intoModel)
{
    ParameterSetFlags flags = Manager::kPadResend;
    flags.updateModel = intoModel;
    for (ParamId base : kPadParameterBases)
        m_owner.SetParameter(base + pad, m_owner.GetParameter(base + pad), flags);
}

void ProgramTransfer::RefreshTypedFieldValues(int program)
{
    const int pad = program - 1;
    if (!IsPad(pad))
        return;
    std::array<ParamId, 2 * kLayersPerInstrument + 1> ids {};
    for (int layer = 0; layer < kLayersPerInstrument; ++layer)
    {
        ids[static_cast<std::size_t>(2 * layer)] = ParamId::Pad1Layer1Direction + kLayersPerInstrument * pad + layer;
        ids[static_cast<std::size_t>(2 * layer + 1)] = ParamId::Pad1Layer1Gain + kLayersPerInstrument * pad + layer;
    }
    ids.back() = ParamId::ZoneMode1 + pad;
    for (const ParamId id : ids)
    {
        // The translation says which field the id writes; asked for nothing else.
        const float held = m_owner.Parameters().GetParameter(id);
        ModuleParamWrites writes;
        ResetModuleParamWrites(writes);
        int entry = 0;
        float display = held;
        int unit = kDefaultDisplayUnit;
        MapParameterToModuleWrites(m_owner.Display(), ParameterChange { id, held }, writes,
                                   entry, display, unit, kTranslationNoEffects);
        const ModuleParamWrite& write = writes[0];
        ModuleParamValue field;
        if (!write.IsValid() || write.kind != kWriteTypedField ||
            m_owner.Model().GetModuleParamValue(write.program, write.slot, write.parameter, field) != 0)
            continue;
        float value = 0.0f;
        if (field.valueKind == kFieldKindByte)
            value = static_cast<float>(field.value.bytes[0]);
        else if (field.valueKind == kFieldKindFloat)
            std::memcpy(&value, field.value.bytes, sizeof(value));
        else
            continue;
        // A damaged record's NaN or infinity is no value a knob or a host can hold.
        if (!std::isfinite(value) || value == held)
            continue;
        m_owner.Parameters().SetParameter(id, value);
        m_owner.Display().RefreshDisplay(id, value);
        if (m_owner.Editor() != nullptr)
            m_owner.Editor()->PostParameterValue(id, value, false);
    }
}

void ProgramTransfer::RefreshAllDisplays()
{
    constexpr int kStateParameterCount = 2987;
    for (int index = 0; index < kStateParameterCount; ++index)
    {
        const ParamId id{index};
        m_owner.Display().RefreshDisplay(id, m_owner.Parameters().GetParameter(id));
    }
}

// --- effect slots ------------------------------------------------------------------------------

void ProgramTransfer::FillEffectParameters(int slot, int effect, int type, const std::int16_t* record)
{
    KeltoParameterLoader::GetInstance()->LoadFxParameters(slot, effect, type);
    const ParamId base{GetFxParameterBaseIndex(slot, effect, true)};
    if (base.value >= 0)
    {
        m_owner.Parameters().SetParameter(base + kFxDryWetIndex, static_cast<float>(record[9]) / kFxWordScale);
        m_owner.Parameters().SetParameter(base + kFxEnableIndex, record[7] != 0 ? 1.0f : 0.0f);
        const int count = GetFxParameterCount(type, true);
        for (int k = 0; k < kFxMainParameterCount; ++k)
            m_owner.Parameters().SetParameter(base + k, k < count ? GetFxParameterValue(record, type, k, true) : 0.0f);
    }
    const ParamId second{GetFxParameterBaseIndex(slot, effect, false)};
    if (second.value >= 0)
    {
        const int count = GetFxParameterCount(type, false);
        for (int k = 0; k < kFxSecondParameterCount; ++k)
            m_owner.Parameters().SetParameter(second + k,
                                              k < count ? GetFxParameterValue(record, type, k, false) : 0.0f);
    }
}

bool ProgramTransfer::ChangeEffectSlot(int instrument, int effect, bool final, int newType)
{
    const bool project = instrument == -1;
    if (!project && !IsPad(instrument))
        return false;
    if (effect < 0 || effect >= (project ? kProjectEffectSlots : kInstrumentEffectSlots))
        return false;
    const int program = project ? 0 : instrument + 1;
    const int section = project ? kMasterSection : kProgramSection;
    int lengthWords = 0;
    std::int16_t* record = m_owner.Model().GetModuleRecordByKind(program, section, ToInt(ModuleKind::Effect), effect, &lengthWords);
    constexpr int kEffectRecordWords = 40;
    if (record == nullptr || lengthWords < kEffectRecordWords)
        return false;
    // The catalogue's slot and effect numbers: instruments 0-15, the master's two effects are
    // slot 18, the two returns slots 16 and 17.
    const int slot = project ? (effect < 2 ? 18 : 14 + effect) : instrument;
    const int slotEffect = project ? (effect < 2 ? effect : 0) : effect;
    if (newType != -1)
    {
        if (FillDefaultFxRecord(newType, slot, effect, record) == 0)
            return false;
        ApplyFxTypeFixups(newType, record);
    }
    std::uint8_t typeByte = 0;
    std::memcpy(&typeByte, reinterpret_cast<const std::uint8_t*>(record) + 23, 1);
    const int type = typeByte;
    const ParamId typeParameter = project ? ParamId::ProjectFxType1 + effect
                                          : kInstrumentFxTypeParameter[effect] + instrument;
    m_owner.Parameters().SetParameter(typeParameter, static_cast<float>(type - kEmptyFxType));
    FillEffectParameters(slot, slotEffect, type, record);
    StartQueueDeadline();
    TransferModule(program, section, ToInt(ModuleKind::Effect), effect, !final);
    const ParamId base{GetFxParameterBaseIndex(slot, slotEffect, true)};
    if (base.value >= 0)
        for (int k = 0; k <= kFxDryWetIndex; ++k)
            m_owner.Display().RefreshDisplay(base + k, m_owner.Parameters().GetParameter(base + k));
    return true;
}

} // namespace Morvane::Kelto
