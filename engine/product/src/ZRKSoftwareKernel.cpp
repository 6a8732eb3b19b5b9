#include "engine/product/ZRKSoftwareKernel.h"

#include "base/core/Resources.h"
#include "engine/filters/Mixer20.h"
#include "engine/filters/VectorMath.h"
#include "engine/modules/ModuleDispatch.h"
#include "engine/modules/ModuleInstance.h"
#include "engine/modules/ModuleKind.h"
#include "engine/modules/ModuleSlotTable.h"
#include "engine/plumbing/KernelProtocol.h"
#include "engine/plumbing/ModulePools.h"
#include "engine/product/KernelParameterReader.h"
#include "engine/product/KernelSampleBank.h"
#include "engine/product/PatternPlayer.h"
#include "engine/product/PatternRecord.h"
#include "engine/product/SampleRecords.h"
#include "engine/product/ZRKSequencerEventInterface.h"
#include "interface/ParameterIds.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Morvane::Kelto {

namespace {

constexpr int kEffectKind = static_cast<int>(ModuleKind::Effect);
constexpr int kLevelsMasterByte = 28;   // GlobalKernelLevels parameter 5
constexpr int kTopSpecLimiterByte = 28; // ZRKTopSpec parameter 24
constexpr int kTranspositionByte = 28;  // GlobalKernelSettings word 7
constexpr int kChokeMaskByte = 48;      // GlobalKernelSettings: one 32-bit entry per part
// Filter blocks of the bus filters (cutoff, resonance, type, bypass, level), of the master
// stereo filter, and the beat repeater's hold-off word.
constexpr int kDualFilterAByte = 48;
constexpr int kDualFilterBByte = 96;
constexpr int kStereoFilterByte = 24;
constexpr int kRepeaterHoldOffByte = 40;
constexpr int kClickIds[2] = {0, 1};
const char* const kClickFiles[2] = {"Audio/ClickHigh.aif", "Audio/ClickLow.aif"};

float LoadFloat(const std::uint8_t* p)
{
    float v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

std::int32_t LoadInt(const std::uint8_t* p)
{
    std::int32_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

// A pattern length as the loop arithmetic may use it: at least one step, at most 64.
int ClampPatternLength(int n)
{
    return std::clamp(n, 1, 64);
}

// The pattern player's view of the kernel that owns it.
class KernelPlayerHost final : public PatternPlayerHost
{
public:
    explicit KernelPlayerHost(ZRKSoftwareKernel& kernel) : m_kernel(kernel) {}
    float GetParameter(int id) override
    {
        KernelParameterReader* reader = m_kernel.GetParameterReader();
        return reader != nullptr ? reader->GetParameter(id) : 0.0f;
    }
    PatternInfoReader* GetPatternReader() override { return m_kernel.GetPatternReader(); }
    void EmitSequencerEvent(std::uint32_t word, float value) override { m_kernel.EmitSequencerEvent(word, value); }
    void SetParameter(int id, float value) override { m_kernel.SetParameter(id, value, ParameterChangeFlags{}); }

private:
    ZRKSoftwareKernel& m_kernel;
};

} // namespace

ZRKSoftwareKernel::ZRKSoftwareKernel() : PluginSoftwareKernel(&zrkGlobals)
{
    m_playerHost = std::make_unique<KernelPlayerHost>(*this);
    m_ownPlayer = std::make_unique<PatternPlayer>(zrkGlobals, *m_playerHost);
    m_player = m_ownPlayer.get();
    m_sampleBank = std::make_unique<KernelSampleBank>(zrkGlobals);

    for (SignalBuffer& block : m_bus)
        ConstructSignalBuffer(block, kSignalBlock);
    for (auto& track : m_motionHold)
        std::fill(std::begin(track), std::end(track), -1.0f);
    for (ZRKProgram& program : m_programs)
        program.Core().globals = &zrkGlobals;
    // A snapshot asked for before any copy shows the project's new patterns.
    m_copier.SetDefaultFill(&FillDefaultPatternBanks);

    // The master records in slot order, 16-byte aligned; FakeDestination has none, so the
    // settings record follows the levels record directly.
    int offset = 0;
    for (int i = 0; i < kMasterSlotCount; ++i)
    {
        const int slot = kFirstBusFilterSlot + i;
        const int size = slot == kFakeDestinationSlot ? 0 : GetModuleRecordSize(GetModuleSlotKind(slot));
        m_recordOffset[i] = offset;
        m_recordSize[i] = offset + std::max(size, 0) <= kMasterRecordBytes ? std::max(size, 0) : 0;
        offset += (m_recordSize[i] + 7) & ~7;
    }
    zrkGlobals.masterRecords = m_masterRecords + m_recordOffset[kLevelsSlot - kFirstBusFilterSlot];
}

ZRKSoftwareKernel::~ZRKSoftwareKernel()
{
    for (ModuleInstance*& instance : m_master)
        if (instance != nullptr)
        {
            ReleaseModule(instance);
            GiveBackModuleInstance(ModulePools(), instance);
            instance = nullptr;
        }
    for (ZRKProgram& program : m_programs)
        program.ReleaseProgramModules();
    zrkGlobals.sampleOscillators = nullptr;
}

void ZRKSoftwareKernel::BindPartPrograms()
{
    for (int p = 0; p < kPartCount; ++p)
        SetPartProgram(p, &m_programs[p]);
}

std::int32_t ZRKSoftwareKernel::ProductInitStep()
{
    return 0;
}

void ZRKSoftwareKernel::Init()
{
    zrkGlobals.sampleOscillators = m_sampleBank.get();
    PluginSoftwareKernel::Init();
    for (int p = 0; p < kPartCount; ++p)
    {
        for (int slot = 0; slot < kFirstMasterSlot; ++slot)
        {
            int length = 0;
            if (std::uint8_t* record = GetModuleRecord(p + 1, slot, &length))
            {
                const int size = GetModuleRecordSize(GetModuleSlotKind(slot));
                std::memset(record, 0, static_cast<std::size_t>(std::clamp(size, 0, length)));
            }
        }
        // The program again over its cleared records (key range, polyphony, part).
        m_programs[p].Init(p, GraphArrays(), &zrkGlobals, Pools());
        m_programs[p].ReleaseProgramModules();
        m_programs[p].InitInsertEffects();
    }
    std::memset(m_masterRecords, 0, sizeof(m_masterRecords));
    SetUpMasterModules();

    m_sampleBank->ResetBank(0);
    m_ownPlayer->SelectCurrentPatternFromParameters();

    std::string path;
    Morvane::Resources* resources = Morvane::Resources::GetInstance();
    for (int i : kClickIds)
    {
        m_clicks[i] = Click{};
        if (resources != nullptr && resources->FindFile(kClickFiles[i], path, false))
            LoadClick(i, path);
    }
}

void ZRKSoftwareKernel::SetUpMasterModules()
{
    m_emptyEffects = 0;
    for (int i = 0; i < kMasterSlotCount; ++i)
    {
        const int slot = kFirstBusFilterSlot + i;
        const int kind = GetModuleSlotKind(slot);
        std::uint8_t* record = GetMasterModuleRecord(slot);
        if (record != nullptr)
        {
            auto* header = reinterpret_cast<ModuleParamHeader*>(record);
            header->owner = &zrkGlobals;
            header->kind = static_cast<std::uint8_t>(kind);
            header->instance = static_cast<std::uint16_t>(GetModuleSlotInstance(slot));
            header->section = kSectionMaster;
            header->slot = static_cast<std::uint16_t>(slot);
        }
        const bool hasInstance = slot != kLevelsSlot && slot != kFakeDestinationSlot && slot != kSettingsSlot &&
                                 slot != kTopSpecSlot;
        if (!hasInstance || record == nullptr)
            continue;
        if (m_master[i] == nullptr)
        {
            const std::uint8_t poolClass = GetModulePoolClass(kind);
            if (poolClass == kNoPoolClass)
                continue;
            m_master[i] = static_cast<ModuleInstance*>(TakeModuleInstance(ModulePools().Pool(poolClass), kind));
            if (m_master[i] == nullptr)
            {
                ++m_emptyEffects;
                continue;
            }
            InitModuleOutputs(m_master[i], kind);
        }
        ModuleInstance* instance = m_master[i];
        instance->flags &= ~kModuleWarmFlag;
        if (kind == kEffectKind)
        {
            auto* effect = reinterpret_cast<EffectModuleInstance*>(instance);
            const int e = slot - kFirstMasterEffectSlot;
            effect->outputs[0] = &m_bus[2 * e];
            effect->outputs[1] = &m_bus[2 * e + 1];
            if (!InitEffectInstance(effect, record, &zrkGlobals))
                ++m_emptyEffects;
            continue;
        }
        // The starting values of a fresh master section: the bus filters nearly open with
        // little resonance, the master filter likewise at unit level, the beat repeater held
        // off (it passes its input).
        auto putFloat = [record](int byte, float value) { std::memcpy(record + byte, &value, sizeof(value)); };
        auto putInt = [record](int byte, std::int32_t value) { std::memcpy(record + byte, &value, sizeof(value)); };
        if (slot < kMainMixerSlot)
        {
            putFloat(kDualFilterAByte, 0.99f);
            putFloat(kDualFilterAByte + 4, 0.1f);
            putFloat(kDualFilterBByte, 0.99f);
            putFloat(kDualFilterBByte + 4, 0.1f);
        }
        else if (slot == kStereoFilterSlot)
        {
            putFloat(kStereoFilterByte, 0.99f);
            putFloat(kStereoFilterByte + 4, 0.1f);
            putFloat(kStereoFilterByte + 16, 1.0f);
        }
        else if (slot == kBeatRepeaterSlot)
        {
            putInt(kRepeaterHoldOffByte, 1);
        }
        InitModule(instance, kind, record, 0, &zrkGlobals);
        // The final stages render into blocks the kernel keeps.
        SignalBuffer* own = nullptr;
        if (slot == kBeatRepeaterSlot)
            own = &m_bus[14];
        else if (slot == kStereoFilterSlot)
            own = &m_bus[16];
        else if (slot == kMultiModeFilterSlot)
            own = &m_bus[18];
        if (own != nullptr)
        {
            SetModuleOutputPointer(instance, 0, own);
            SetModuleOutputPointer(instance, 1, own + 1);
        }
    }
}

ModuleInstance* ZRKSoftwareKernel::GetMasterModule(int slot)
{
    if (slot < kFirstBusFilterSlot || slot >= kFirstBusFilterSlot + kMasterSlotCount)
        return nullptr;
    return m_master[slot - kFirstBusFilterSlot];
}

std::uint8_t* ZRKSoftwareKernel::GetMasterModuleRecord(int slot, int* length)
{
    if (length != nullptr)
        *length = 0;
    if (slot < kFirstBusFilterSlot || slot >= kFirstBusFilterSlot + kMasterSlotCount)
        return nullptr;
    const int i = slot - kFirstBusFilterSlot;
    if (m_recordSize[i] <= 0)
        return nullptr;
    if (length != nullptr)
        *length = m_recordSize[i];
    return m_masterRecords + m_recordOffset[i];
}

bool ZRKSoftwareKernel::GetEffectOutputBlocks(int part, int slot, SignalBuffer* (&out)[2])
{
    if (part == 0 && slot >= kFirstMasterEffectSlot && slot < kFirstMasterEffectSlot + 4)
    {
        const int e = slot - kFirstMasterEffectSlot;
        out[0] = &m_bus[2 * e];
        out[1] = &m_bus[2 * e + 1];
        return true;
    }
    if (part >= 1 && part <= kPartCount && slot >= ZRKProgram::kFirstEffectSlot &&
        slot < ZRKProgram::kFirstEffectSlot + ZRKProgram::kEffectCount)
    {
        const int e = slot - ZRKProgram::kFirstEffectSlot;
        out[0] = m_programs[part - 1].OutputRecord(2 * e);
        out[1] = m_programs[part - 1].OutputRecord(2 * e + 1);
        return true;
    }
    return false;
}

void ZRKSoftwareKernel::ResetEffectModules()
{
    m_emptyEffects = 0;
    for (int e = 0; e < 4; ++e)
    {
        const int slot = kFirstMasterEffectSlot + e;
        auto* effect = reinterpret_cast<EffectModuleInstance*>(GetMasterModule(slot));
        if (effect == nullptr)
            continue;
        effect->outputs[0] = &m_bus[2 * e];
        effect->outputs[1] = &m_bus[2 * e + 1];
        if (!InitEffectInstance(effect, GetMasterModuleRecord(slot), &zrkGlobals))
            ++m_emptyEffects;
    }
    for (ZRKProgram& program : m_programs)
        for (int i = 0; i < ZRKProgram::kEffectCount; ++i)
            if (!program.ResetEffect(i))
                ++m_emptyEffects;
}

void ZRKSoftwareKernel::WriteModuleBlock(std::uint32_t commandWord, std::span<const std::uint32_t> chunk, bool raw)
{
    PluginSoftwareKernel::WriteModuleBlock(commandWord, chunk, raw);
    // The global transposition follows the master settings record.
    if (const std::uint8_t* settings = GetMasterModuleRecord(kSettingsSlot))
        zrkGlobals.globalTransposition = LoadInt(settings + kTranspositionByte);
}

bool ZRKSoftwareKernel::RequestPatternSnapshot()
{
    if (m_patterns == nullptr)
        return false;
    return m_copier.RequestCopy(m_patterns->GetPatternBanks(), m_patterns->GetSongImage());
}

ZRKProgram* ZRKSoftwareKernel::ProgramOf(int commandPart)
{
    return commandPart >= 1 && commandPart <= kPartCount ? &m_programs[commandPart - 1] : nullptr;
}

void ZRKSoftwareKernel::SetConnectionAmount(int part, int index, std::int16_t value)
{
    if (ZRKProgram* program = ProgramOf(part))
        program->Manager().SetConnectionAmount(index, value);
}

void ZRKSoftwareKernel::SetConnectionAmount2(int part, int index, std::int16_t value)
{
    if (ZRKProgram* program = ProgramOf(part))
        program->Manager().SetConnectionAmount2(index, value);
}

void ZRKSoftwareKernel::SetConnectionMode(int part, int index, std::int16_t value)
{
    if (ZRKProgram* program = ProgramOf(part))
        program->Manager().SetConnectionMode(index, value);
}

void ZRKSoftwareKernel::InsertConnection(int part, int index, const std::uint32_t (&description)[4])
{
    ZRKProgram* program = ProgramOf(part);
    if (program == nullptr)
        return;
    ConnectionRecord record;
    std::memcpy(&record, description, sizeof(record));
    program->Manager().InsertLiveConnection(index, record);
}

void ZRKSoftwareKernel::RemoveConnection(int part, int index)
{
    if (ZRKProgram* program = ProgramOf(part))
        program->Manager().RemoveLiveConnection(index);
}

int ZRKSoftwareKernel::DispatchCommand(std::uint32_t commandWord, std::span<const std::uint32_t> payload)
{
    const std::optional<ShortRequestHeader> request = DecodeShortRequest(commandWord);
    if (!request)
        return -1;
    const std::uint8_t b2 = request->b2;
    const std::uint8_t b3 = request->b3;
    switch (request->kind)
    {
    case ShortRequest::PadPress:
        HandleControlEventWithinBlock(ParamId::PadTrigger1 - kFirstPadNote + b2, 0x90, b2, b3, 2);
        return 0;
    case ShortRequest::PadRelease: // with a velocity the pad's part starts over first
        if (b3 != 0 && b2 >= kFirstPadNote && b2 < kFirstPadNote + kPartCount)
            ResetPart(b2 - kFirstPadNote);
        HandleControlEventWithinBlock(ParamId::PadTrigger1 - kFirstPadNote + b2, 0x80, b2, b3, 2);
        return 0;
    case ShortRequest::SettleQuestion:
    {
        const std::optional<SettleQuestion> question = DecodeSettleQuestion(payload);
        if (!question)
            return 0;
        const int id = question->id;
        const float current = Param(id);
        const SettleAnswer answer { id, current, current == question->seen };
        auto* event = static_cast<std::int32_t*>(AllocateOutgoingMessage(answer.Bytes()));
        if (event == nullptr)
            return 0;
        Encode(answer, event);
        if (answer.settled && m_services != nullptr)
            m_services->ClearPendingChange(id);
        return 0;
    }
    case ShortRequest::ControllerLamp: // b2 0 lights element b3, 1 darkens it
        if (b2 <= 1 && m_services != nullptr)
            m_services->SendControllerValue(b3, b2 == 0 ? 1 : 0, false, true);
        return 0;
    case ShortRequest::ControllerText:
        SendDisplayText(commandWord, payload);
        return 0;
    case ShortRequest::SelectPattern: // pattern b2 of bank b3, switched when the player sees fit
        m_ownPlayer->SelectPattern(b2, b3, false);
        return 0;
    case ShortRequest::CancelSampleLoads:
        m_sampleBank->CancelPendingLoads();
        return 0;
    case ShortRequest::LoadSample:
        RequestSampleLoad(payload);
        return 0;
    case ShortRequest::SamplePreview: // the sample preview: a source of the editor, null to stop
    {
        std::uint64_t address = 0;
        if (payload.size() >= 2)
            address = static_cast<std::uint64_t>(payload[0]) | static_cast<std::uint64_t>(payload[1]) << 32;
        SetPreviewSource(reinterpret_cast<SamplePreviewSource*>(static_cast<std::uintptr_t>(address)));
        return 0;
    }
    case ShortRequest::LoadingFinished:
        if (m_services != nullptr)
            m_services->ShowLoadedMessage(b2);
        return 0;
    case ShortRequest::RefreshControllerDisplay:
        if (m_services != nullptr)
            m_services->RefreshControllerDisplay();
        return 0;
    case ShortRequest::RefreshMotionLane:
        RefreshControlParameters(b2, b3);
        return 0;
    case ShortRequest::ApplyStoredParameters: // after a whole-project transfer
        ApplyStoredParameters();
        return 0;
    case ShortRequest::KnownWithoutAction:
    case ShortRequest::SelectBank:
    case ShortRequest::PartProgramHook:
        // Known; nothing to do in this product.
        return 0;
    default:
        // An unknown request from the editor is dropped and counted; the engine runs on.
        ++m_droppedCommands;
        return 0;
    }
}

void ZRKSoftwareKernel::SendDisplayText(std::uint32_t commandWord, std::span<const std::uint32_t> payload)
{
    // Word 0 holds the flag bytes, the text follows four bytes a word. A text longer than
    // the buffer is cut there; its other words were taken with the command and are dropped.
    if (payload.empty() || m_services == nullptr)
        return;
    const int length = static_cast<int>(commandWord >> 16);
    const std::size_t announced = length > 8 ? static_cast<std::size_t>(length - 8) / 4 : 0;
    const std::size_t words = std::min({announced, payload.size() - 1, kDisplayTextWords});
    char text[4 * kDisplayTextWords] = {};
    for (std::size_t w = 0; w < words; ++w)
    {
        const std::uint32_t word = payload[1 + w];
        for (std::size_t k = 0; k < 4; ++k)
            text[4 * w + k] = static_cast<char>(static_cast<std::uint8_t>(word >> (8 * k)));
    }
    const std::uint32_t flags = payload[0];
    KernelProcessorServices::DisplayTextOptions options;
    options.postToEditor = true;
    options.touch = (flags & 0xFF) != 0;
    options.force = true;
    options.refresh = ((flags >> 8) & 0xFF) != 0;
    options.fixed1 = static_cast<std::uint8_t>(flags >> 16);
    options.fixed2 = static_cast<std::uint8_t>(flags >> 24);
    m_services->SendDisplayText(text, static_cast<int>(4 * words), options);
}

void ZRKSoftwareKernel::RequestSampleLoad(std::span<const std::uint32_t> payload)
{
    if (payload.size() < 5)
        return;
    const int part = static_cast<int>(payload[0] & 0xFF);
    const int zone = static_cast<int>((payload[0] >> 8) & 0xFF);
    const int layer = static_cast<int>((payload[0] >> 16) & 0xFF);
    const int entry = static_cast<int>(payload[0] >> 24);
    const std::uint64_t streamWord = static_cast<std::uint64_t>(payload[1]) | static_cast<std::uint64_t>(payload[2]) << 32;
    const std::uint64_t listenerWord = static_cast<std::uint64_t>(payload[3]) | static_cast<std::uint64_t>(payload[4]) << 32;
    // The loader owns the file from here on, whatever becomes of the request.
    StreamingService::SampleFile stream(reinterpret_cast<std::FILE*>(static_cast<std::uintptr_t>(streamWord)));
    auto* listener = reinterpret_cast<StreamingService::SampleLoaderListener*>(static_cast<std::uintptr_t>(listenerWord));
    ++m_sampleRequests;
    if (part >= 0 && part < kPartCount)
        m_sampleChangedMask |= 1u << part;
    const bool inRange = part < kPartCount && zone < kSampleGrid && layer < kSampleGrid && entry < kSampleGrid;
    if (!inRange || !m_sampleBank->AssignSample(part, zone, layer, entry, stream, listener,
                                                m_programs[part].Record(kFirstLayerSettingsSlot + zone)))
    {
        ++m_refusedSampleRequests;
        m_sampleBank->DropRequest(stream, listener);
    }
}

void ZRKSoftwareKernel::RefreshControlParameters(int track, int type)
{
    if (m_services == nullptr)
        return;
    const bool allTypes = type == kControlTypeCount;
    if (track == kPartCount)
    {
        // Every track only together with every type.
        if (!allTypes)
            return;
        for (int t = 0; t < kPartCount; ++t)
            for (int k = 0; k < kControlTypeCount; ++k)
                m_services->RefreshControlParameter(t, k);
        return;
    }
    if (track > kPartCount || type > kControlTypeCount)
        return;
    if (!allTypes)
    {
        m_services->RefreshControlParameter(track, type);
        return;
    }
    for (int k = 0; k < kControlTypeCount; ++k)
        m_services->RefreshControlParameter(track, k);
}

bool ZRKSoftwareKernel::LoadClick(int i, const std::string& path)
{
    Click& click = m_clicks[i];
    click = Click{};
    const juce::File file(path);
    if (!file.existsAsFile())
        return false;
    const juce::int64 fileBytes = file.getSize();
    auto stream = std::make_unique<juce::FileInputStream>(file);
    if (!stream->openedOk())
        return false;
    juce::AiffAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader(format.createReaderFor(stream.release(), true));
    if (reader == nullptr || reader->numChannels < 1 || reader->lengthInSamples <= 0)
        return false;
    // Only whole-byte sample sizes the reader decodes: with fewer than 8 bits it would take a
    // frame for zero bytes and divide by that.
    const unsigned bits = reader->bitsPerSample;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return false;
    // A header that announces more frames than the file holds is not believed.
    const juce::int64 frameBytes = static_cast<juce::int64>(reader->numChannels) * (bits / 8);
    if (reader->lengthInSamples > fileBytes / frameBytes || reader->lengthInSamples > (1 << 24))
        return false;
    const int length = static_cast<int>(reader->lengthInSamples);
    const int channels = static_cast<int>(reader->numChannels);
    std::vector<std::vector<int>> data(static_cast<std::size_t>(channels), std::vector<int>(static_cast<std::size_t>(length)));
    std::vector<int*> pointers;
    for (auto& channel : data)
        pointers.push_back(channel.data());
    if (!reader->read(pointers.data(), channels, 0, length, false))
        return false;
    click.samples.resize(static_cast<std::size_t>(length));
    for (int s = 0; s < length; ++s)
        click.samples[static_cast<std::size_t>(s)] = static_cast<float>(data[0][static_cast<std::size_t>(s)]) * 4.656613e-10f;
    return true;
}

float ZRKSoftwareKernel::Param(int id) const
{
    return m_parameters != nullptr ? m_parameters->GetParameter(id) : 0.0f;
}

void ZRKSoftwareKernel::SetKernelParameter(int id, float value)
{
    SetParameterWithinBlock(id, value, ParameterChanges::kKernelChange);
}

void ZRKSoftwareKernel::SetParameter(int id, float value, ParameterChangeFlags flags)
{
    ParameterChangeFlags f = flags;
    f.applyToKernel = true;
    f.recordMotion = true;
    f.forceNotify = false;
    f.selectInCopyMode = true;
    f.showOnDisplay = true;
    SetParameterWithinBlock(id, value, f);
}

void ZRKSoftwareKernel::SetParameterWithinBlock(int id, float value, ParameterChangeFlags flags)
{
    if (m_processor != nullptr)
        m_processor->SetParameter(id, value, flags);
}

void ZRKSoftwareKernel::HandleControlEventWithinBlock(int id, std::uint8_t status, std::uint8_t note,
                                                      std::uint8_t velocity, int source)
{
    if (m_processor != nullptr)
        m_processor->HandleControlEvent(id, status, note, velocity, 0, 0, source);
}

void ZRKSoftwareKernel::SetSampleRate(double sampleRate, int blockSize)
{
    // A new rate reapplies the state only when something may have been built at the old one;
    // before the first block (a host that resumes at a default rate, then sets its own) the
    // transfer still to come reads the new rate, and a reload would only delay it.
    if (sampleRate != m_lastRate)
    {
        if (m_renderedAtRate.exchange(false) && m_services != nullptr)
            m_services->RequestReload(sampleRate);
        m_lastRate = sampleRate;
    }
    PluginSoftwareKernel::SetSampleRate(sampleRate, blockSize);
}

void ZRKSoftwareKernel::SetExportMode(bool on)
{
    m_exportMode = on ? 1 : 0;
    if (m_player != nullptr)
        m_player->SetExportMode(on);
}

void ZRKSoftwareKernel::StartSequencer(double position)
{
    if (position >= 0.0)
        m_songPosition = position;
    m_transportRunning = true;
    // The pattern player follows the play state.
    SetKernelParameter(ParamId::PlayState, 1.0f);
}

void ZRKSoftwareKernel::HaltSequencer(bool stop)
{
    m_transportRunning = false;
    if (stop)
        m_songPosition = 0.0;
    SetKernelParameter(ParamId::PlayState, stop ? 0.0f : 2.0f);
}

void ZRKSoftwareKernel::SetSongPosition(double position, std::int32_t)
{
    if (!std::isfinite(position))
        return;
    m_songPosition = position;
    if (m_player != nullptr)
        m_player->SetHostPosition(position);
}

void ZRKSoftwareKernel::SetClockTempo(float bpm)
{
    if (std::isfinite(bpm) && bpm > 0.0f)
        zrkGlobals.tempo[1] = bpm;
}

void ZRKSoftwareKernel::WriteSongPosition()
{
    zrkGlobals.songPositionBeats = m_songPosition;
}

void ZRKSoftwareKernel::BlockStartHook()
{
    WriteSongPosition();
}

// --- block entry ----------------------------------------------------------------------------

void ZRKSoftwareKernel::ProcessBlock(std::int32_t first, std::int32_t second, std::int32_t channelCount,
                                     float* output, std::int32_t frames)
{
    m_renderedAtRate.store(true, std::memory_order_relaxed);
    if (m_parameters == nullptr || m_patterns == nullptr)
    {
        if (output != nullptr && channelCount > 0)
            std::fill(output, output + std::min<int>(channelCount, kMaxChannels) * kBlockFrames, 0.0f);
        m_writtenOutputs = ~0u;
        return;
    }
    // The player and the hooks below post from this thread: into its own rings, never
    // waiting for another producer.
    const RealTimeProducerScope realTime(Proxy());
    m_renderingThread.store(std::this_thread::get_id(), std::memory_order_release);
    for (std::int32_t hint = 0; m_hints.Pop(hint);)
        m_ownPlayer->AddPendingReset(hint);
    WriteSongPosition();
    // Samples replaced by the loader are freed only after the block that could see them.
    m_sampleBank->BeginBlock();
    if (m_display != nullptr)
        m_display->BlockStep();
    if (m_player != nullptr)
    {
        m_holdSequencerEvents = true;
        m_player->AdvanceBlock(static_cast<std::uint8_t>(m_clockFlags), static_cast<std::uint8_t>(m_clockFlags >> 8),
                               GetHostBlockCounter());
        DeliverHeldSequencerEvents();
        m_clockFlags = 0;
        const PatternStepReport step = m_player->GetStepReport();
        const PatternBeatReport beat = m_player->GetBeatReport();
        if (beat.beat)
        {
            if (m_services != nullptr)
                m_services->SetBeatFlag();
            if (Param(ParamId::ClickOn) != 0.0f && m_player->GetPlayState() == 1 && m_exportMode == 0)
            {
                m_clickIndex = step.currentStep > 0 || beat.firstBeat ? 1 : 0;
                m_clickPlaying = m_clicks[m_clickIndex].samples.empty() ? 0 : 1;
                m_clicks[m_clickIndex].position = 0;
            }
        }
        if (step.stepChanged)
        {
            SetKernelParameter(ParamId::Step, static_cast<float>(step.currentStep));
            m_stepByte = static_cast<std::uint8_t>(step.currentStep);
            if (step.patternChanged)
            {
                SetKernelParameter(ParamId::Bank, static_cast<float>(m_player->GetBank()));
                SetKernelParameter(ParamId::Pattern, static_cast<float>(m_player->GetPattern()));
                SetKernelParameter(ParamId::QueuedPattern, -1.0f);
                SetKernelParameter(ParamId::QueuedBank, -1.0f);
                // Song mode moves on where a pass ended in the change; a pattern chosen while
                // stopped is reported with the first step played, and starting play has moved
                // the song on already.
                bool passEnded = true;
                if (m_player == m_ownPlayer.get())
                {
                    int previous = 0;
                    int current = 0;
                    m_ownPlayer->GetPosition(previous, current, passEnded);
                }
                if (Param(ParamId::SongOnOff) != 0.0f && m_player->GetPlayState() == 1 && passEnded)
                    AdvanceSong();
                m_patternFlags[0] = 0;
                m_patternFlags[1] = 1;
                m_player->ClearPatternChanged();
            }
            m_player->ClearStepChanged();
        }
    }
    if (m_services != nullptr)
        m_services->RunControllerWork();

    PluginSoftwareKernel::ProcessBlock(first, second, channelCount, output, frames);
    m_sampleBank->EndBlock();

    if (m_transportRunning)
        m_songPosition += static_cast<double>(GetTempo()) / 60.0 * kBlockFrames / GetSampleRate();

    if (m_clipCounter <= 512)
        m_clipCounter += kBlockFrames;
    else
    {
        const float shown = Param(ParamId::ClipIndicator);
        const float clip = m_clip;
        m_clip = 0;
        if (shown != clip)
            SetKernelParameter(ParamId::ClipIndicator, clip);
        m_clipCounter = 0;
    }
}

// --- per-block chain ------------------------------------------------------------------------

void ZRKSoftwareKernel::RenderPartInserts()
{
    std::uint32_t mask = VoicePartMask();
    // What a part's voices summed goes on into its inserts, whose state (a reverb, a delay's
    // feedback) would keep a NaN or infinity and the part silent until it is loaded again.
    // The pair's bus filter takes its frames through its saturator, which holds them.
    for (std::uint32_t rest = mask; rest != 0; rest &= rest - 1)
    {
        const int p = std::countr_zero(rest);
        ZeroNonFinite(PartBuffer(4 * p), kBlockFrames);
        ZeroNonFinite(PartBuffer(4 * p + 1), kBlockFrames);
    }
    // Only a part with a voice can keep its bit: the others' settings are not read.
    for (std::uint32_t rest = mask; rest != 0; rest &= rest - 1)
    {
        const int i = std::countr_zero(rest);
        // Mode 1 keeps the filter, mode 0 keeps it unless both switches are 1, mode 2 unless
        // both are 0, any other mode drops it; a switch is read only when the answer hangs on it.
        const int mode = static_cast<int>(Param(ParamId::InstrumentFilterMode1 + i) * 2.0f + 0.5f);
        bool keep = mode == 1;
        if (mode == 0 || mode == 2)
        {
            const float off = mode == 0 ? 1.0f : 0.0f;
            keep = Param(ParamId::InstrumentCutoff1 + i) != off || Param(ParamId::ControlMirror1 + i) != off;
        }
        if (!keep)
            mask &= ~(1u << i);
    }
    m_filterMask = 0;
    const MasterSectionOps& ops = GetMasterSectionOps();
    const float* inputs[kPartCount][2];
    // The pairs' filters that run this block, rendered in one pass where the kind offers it.
    ModuleInstance* filters[kPartCount / 2];
    const float (*frames[kPartCount / 2])[4];
    int pairs[kPartCount / 2];
    int filterCount = 0;
    for (int k = 0; k < kPartCount / 2; ++k)
    {
        ModuleInstance* filter = m_master[k];
        const bool filtered = (mask & (3u << (2 * k))) != 0 && filter != nullptr && ops.renderDualFilter != nullptr &&
                              ops.dualFilterOutputs != nullptr;
        for (int h = 0; h < 2; ++h)
        {
            const int p = 2 * k + h;
            inputs[p][0] = GetPartBuffer(4 * p);
            inputs[p][1] = GetPartBuffer(4 * p + 1);
        }
        if (!filtered)
            continue;
        filters[filterCount] = filter;
        frames[filterCount] = reinterpret_cast<const float (*)[4]>(GetPartPairArea(k));
        pairs[filterCount] = k;
        ++filterCount;
        m_filterMask |= 3u << (2 * k);
    }
    if (ops.renderDualFilters != nullptr)
        ops.renderDualFilters(filters, frames, filterCount);
    else
        for (int n = 0; n < filterCount; ++n)
            ops.renderDualFilter(filters[n], frames[n]);
    for (int n = 0; n < filterCount; ++n)
        for (int h = 0; h < 2; ++h)
        {
            float* left = nullptr;
            float* right = nullptr;
            ops.dualFilterOutputs(filters[n], h, &left, &right);
            if (left != nullptr && right != nullptr)
            {
                inputs[2 * pairs[n] + h][0] = left;
                inputs[2 * pairs[n] + h][1] = right;
            }
        }
    // Each program's inserts as ProcessInsertEffects runs them: a part's two inserts in one
    // pass where their kind fuses them, the others' every first insert together and then every
    // second, so that effects of one kind render side by side.
    int sounding[kPartCount];
    int soundingCount = 0;
    for (int p = 0; p < kPartCount; ++p)
    {
        if (!IsPartPlaying(p))
        {
            // A part that does not play must not repeat its last block.
            std::memset(m_programs[p].OutputRecord(2)->data, 0, sizeof(float) * kBlockFrames);
            std::memset(m_programs[p].OutputRecord(3)->data, 0, sizeof(float) * kBlockFrames);
        }
        else if (m_programs[p].IsSilenced())
            m_programs[p].SilenceInsertOutputs();
        else
            sounding[soundingCount++] = p;
    }
    static_assert(ZRKProgram::kEffectCount == 2);
    static constexpr float kUnityGains[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    EffectChainCall chains[kPartCount];
    for (int n = 0; n < soundingCount; ++n)
    {
        const int p = sounding[n];
        m_programs[p].InsertSlotCall(0, inputs[p][0], inputs[p][1], chains[n].first);
        m_programs[p].InsertSlotCall(1, inputs[p][0], inputs[p][1], chains[n].second);
    }
    ProcessEffectChains(chains, soundingCount, kUnityGains, 0);
}

void ZRKSoftwareKernel::RenderMasterChain()
{
    WriteSongPosition();
    static constexpr float kUnityGains[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const MasterSectionOps& ops = GetMasterSectionOps();
    const float* silent = zrkGlobals.silentBlock.data;
    const float* left[kMixerChannels];
    const float* right[kMixerChannels];
    for (int p = 0; p < kPartCount; ++p)
    {
        float* l = nullptr;
        float* r = nullptr;
        m_programs[p].GetOutputSamples(l, r);
        left[p] = l;
        right[p] = r;
    }
    for (int c = kPartCount; c < kMixerChannels; ++c)
        left[c] = right[c] = silent;

    auto mixer = [&](int index, SignalBuffer* outL, SignalBuffer* outR) {
        ModuleInstance* m = m_master[kMainMixerSlot - kFirstBusFilterSlot + index];
        if (m != nullptr && ops.renderMixer != nullptr)
        {
            ops.renderMixer(m, left, right, m_masterLevel, outL->data, outR->data);
            // The mixers are the only way in from the parts: a NaN or infinity one of them
            // let out stops here, before the sends, inserts and filters keep it for good.
            ZeroNonFinite(outL->data, kBlockFrames);
            ZeroNonFinite(outR->data, kBlockFrames);
        }
        else
        {
            std::memset(outL->data, 0, sizeof(outL->data));
            std::memset(outR->data, 0, sizeof(outR->data));
        }
    };
    auto effect = [&](int e, const float* inL, const float* inR) {
        auto* fx = reinterpret_cast<EffectModuleInstance*>(m_master[kFirstMasterEffectSlot - kFirstBusFilterSlot + e]);
        if (fx == nullptr)
        {
            std::memcpy(m_bus[2 * e].data, inL, sizeof(float) * kBlockFrames);
            std::memcpy(m_bus[2 * e + 1].data, inR, sizeof(float) * kBlockFrames);
            return;
        }
        fx->outputs[0] = &m_bus[2 * e];
        fx->outputs[1] = &m_bus[2 * e + 1];
        if (fx->inner != nullptr)
        {
            SetModuleOutputPointer(fx->inner, 0, fx->outputs[0]);
            SetModuleOutputPointer(fx->inner, 1, fx->outputs[1]);
        }
        ProcessEffectSlot(fx, EffectInputPair{inL, inR}, kUnityGains, 0);
    };

    // Sends: mixers 1 and 2 into Effects 1296 and 1297.
    mixer(1, &m_bus[10], &m_bus[11]);
    mixer(2, &m_bus[12], &m_bus[13]);
    effect(2, m_bus[10].data, m_bus[11].data);
    effect(3, m_bus[12].data, m_bus[13].data);
    // The main mix with the two returns.
    left[16] = m_bus[4].data;
    right[16] = m_bus[5].data;
    left[17] = m_bus[6].data;
    right[17] = m_bus[7].data;
    mixer(0, &m_bus[8], &m_bus[9]);
    // Master inserts in series.
    effect(0, m_bus[8].data, m_bus[9].data);
    effect(1, m_bus[0].data, m_bus[1].data);

    const float* chainL = m_bus[2].data;
    const float* chainR = m_bus[3].data;
    if (ModuleInstance* repeater = m_master[kBeatRepeaterSlot - kFirstBusFilterSlot])
    {
        ProcessModuleEffect(repeater, EffectInputPair{chainL, chainR}, kUnityGains, 0);
        chainL = m_bus[14].data;
        chainR = m_bus[15].data;
    }
    if (m_masterSelect != 0)
    {
        ModuleInstance* filter = m_master[kMultiModeFilterSlot - kFirstBusFilterSlot];
        if (filter != nullptr && ops.renderMultiModeFilter != nullptr)
            ops.renderMultiModeFilter(filter, chainL, chainR, m_bus[18].data, m_bus[19].data);
    }
    else
    {
        ModuleInstance* filter = m_master[kStereoFilterSlot - kFirstBusFilterSlot];
        if (filter != nullptr && ops.renderStereoFilter != nullptr)
            ops.renderStereoFilter(filter, chainL, chainR, m_bus[16].data, m_bus[17].data);
    }
}

void ZRKSoftwareKernel::GetOutputBuffers(int n, const float*& left, const float*& right)
{
    left = right = nullptr;
    const float* silent = zrkGlobals.silentBlock.data;
    if (n == 0)
    {
        const int slot = m_masterSelect != 0 ? kMultiModeFilterSlot : kStereoFilterSlot;
        const bool ready = m_master[slot - kFirstBusFilterSlot] != nullptr;
        const int block = m_masterSelect != 0 ? 18 : 16;
        left = ready ? m_bus[block].data : silent;
        right = ready ? m_bus[block + 1].data : silent;
        return;
    }
    if (n < 1 || n > 18)
        return;
    ModuleInstance* mixer = m_master[kMainMixerSlot - kFirstBusFilterSlot];
    const MasterSectionOps& ops = GetMasterSectionOps();
    if (mixer == nullptr || ops.mixerBusBlock == nullptr)
    {
        left = right = silent;
        return;
    }
    left = ops.mixerBusBlock(mixer, 2 * n - 2);
    right = ops.mixerBusBlock(mixer, 2 * n - 1);
}

// --- output stage -----------------------------------------------------------------------------

void ZRKSoftwareKernel::AddPair(float* output, int channelCount, int pair, const float* left, const float* right,
                                const float* levels, float gain)
{
    const int l = pair < 0 ? 0 : 2 * pair + 2;
    if (left == nullptr || right == nullptr || l + 1 >= channelCount)
        return;
    float* outL = output + l * kBlockFrames;
    float* outR = output + (l + 1) * kBlockFrames;
    for (int s = 0; s < kBlockFrames; ++s)
    {
        const float v = levels != nullptr ? levels[s] : gain;
        outL[s] += left[s] * v;
        outR[s] += right[s] * v;
    }
}

void ZRKSoftwareKernel::GlideOutputLevel(float& level, float target, const float* mainLeft, const float* mainRight,
                                         float* levels, float* left, float* right, bool plain)
{
    float v = level;
    // Each sample's level depends on the one before only: a level that one step and the
    // guard against denormals both leave as it is, bit for bit, stays for the whole block.
    const float next = v + (target - v) * 0.01f;
    const float guarded = (next + 1e-25f) - 1e-25f;
    if (!plain && std::bit_cast<std::uint32_t>(next) == std::bit_cast<std::uint32_t>(v) &&
        std::bit_cast<std::uint32_t>(guarded) == std::bit_cast<std::uint32_t>(v))
    {
        for (int s = 0; s < kBlockFrames; ++s)
        {
            levels[s] = v;
            left[s] = mainLeft[s] * 2.0f * v;
            right[s] = mainRight[s] * 2.0f * v;
        }
        return;
    }
    // The level glides by a fixed step per sample (the output stage defines it so, at any rate).
    for (int s = 0; s < kBlockFrames; ++s)
    {
        v += (target - v) * 0.01f;
        levels[s] = v;
        left[s] = mainLeft[s] * 2.0f * v;
        right[s] = mainRight[s] * 2.0f * v;
        if ((s & 7) == 7)
        {
            v += 1e-25f;
            v -= 1e-25f;
        }
    }
    level = v;
}

float ZRKSoftwareKernel::BlockPeak(const float* block, bool plain)
{
#if defined(__SSE2__)
    static_assert(kBlockFrames % 4 == 0);
    if (!plain)
    {
        // Each lane keeps its peak unless a sample is larger, as std::max(peak, x) does; with
        // no NaN ever kept, the lanes' maximum is the block's whatever the order.
        const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
        __m128 lanes = _mm_setzero_ps();
        for (int s = 0; s < kBlockFrames; s += 4)
            lanes = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(block + s), magnitude), lanes);
        lanes = _mm_max_ps(_mm_shuffle_ps(lanes, lanes, _MM_SHUFFLE(1, 0, 3, 2)), lanes);
        lanes = _mm_max_ps(_mm_shuffle_ps(lanes, lanes, _MM_SHUFFLE(2, 3, 0, 1)), lanes);
        return _mm_cvtss_f32(lanes);
    }
#endif
    float peak = 0.0f;
    for (int s = 0; s < kBlockFrames; ++s)
        peak = std::max(peak, std::fabs(block[s]));
    return peak;
}

namespace {

// A level in dB for the meter. An infinite one (or the square of a sample too large for a
// float) counts as the largest float's: the meter then falls back from there, where infinity
// would turn it into a NaN that no later sample moves, leaving the limiter off for good.
inline float LevelDb(float p)
{
    return p > 0.0f ? 20.0f * std::log10(std::min(p, std::numeric_limits<float>::max())) : -140.0f;
}

#if defined(__SSE2__)

// One step of the meter, meter + (level - meter) x (rise where level > meter, else fall),
// without a branch (the comparison goes either way sample by sample and mispredicted). Both
// products are taken and the comparison only picks one: the chain from one sample's meter to
// the next is a subtraction, a product, a sum and the pick, with the comparison beside it,
// and the meter stays in its register. The value is the same.
struct MeterStep
{
    __m128 rise;
    __m128 fall;

    MeterStep(float r, float f) : rise(_mm_set_ss(r)), fall(_mm_set_ss(f)) {}

    __m128 operator()(__m128 meter, float level) const
    {
        const __m128 l = _mm_set_ss(level);
        const __m128 d = _mm_sub_ss(l, meter);
        const __m128 up = _mm_add_ss(meter, _mm_mul_ss(d, rise));
        const __m128 down = _mm_add_ss(meter, _mm_mul_ss(d, fall));
        const __m128 rising = _mm_cmplt_ss(meter, l);
        return _mm_or_ps(_mm_and_ps(rising, up), _mm_andnot_ps(rising, down));
    }
};

#else

struct MeterStep
{
    float rise;
    float fall;

    float operator()(float meter, float level) const { return meter + (level - meter) * (level > meter ? rise : fall); }
};

#endif

} // namespace

bool ZRKSoftwareKernel::MeterAndLimit(bool limiter, bool clipMeter, float& meter, float& limiterGain, float* left,
                                      float* right, bool plain)
{
    // The meter and the gain run in locals: as members they went to memory around every call.
    float m = meter;
    bool clip = false;
    // Each sample's level depends on its own samples only (the limiter's gain comes after).
    float db[kBlockFrames];
    const auto levels = [&](int from, int to) {
        for (int s = from; s < to; ++s)
        {
            const float p = limiter ? std::sqrt(std::max(left[s] * left[s], right[s] * right[s]))
                                    : std::max(std::fabs(left[s]), std::fabs(right[s]));
            db[s] = LevelDb(p);
        }
    };
    if (!plain && limiter)
        levels(0, kBlockFrames);
    if (!limiter)
    {
        if (!clipMeter)
            return false;
        if (plain)
            for (int s = 0; s < kBlockFrames; ++s)
            {
                const float p = std::max(std::fabs(left[s]), std::fabs(right[s]));
                const float level = LevelDb(p);
                m += (level - m) * (level > m ? 0.05f : 0.005f);
                clip |= m > 0.0f;
            }
        else
        {
            const MeterStep step(0.05f, 0.005f);
            // The meter's steps, one after another, wait on each other: a run's steps go on
            // while the next run's levels are taken (library calls, with nothing to wait on).
            constexpr int kRun = 8;
            static_assert(kBlockFrames % kRun == 0);
#if defined(__SSE2__)
            // The meter and the clip mark stay in registers across a run.
            __m128 mv = _mm_set_ss(m);
            __m128 above = _mm_setzero_ps();
            for (int run = 0; run < kBlockFrames; run += kRun)
            {
                levels(run, run + kRun);
                for (int s = run; s < run + kRun; ++s)
                {
                    mv = step(mv, db[s]);
                    above = _mm_or_ps(above, _mm_cmpgt_ss(mv, _mm_setzero_ps()));
                }
            }
            m = _mm_cvtss_f32(mv);
            clip = (_mm_movemask_ps(above) & 1) != 0;
#else
            for (int run = 0; run < kBlockFrames; run += kRun)
            {
                levels(run, run + kRun);
                for (int s = run; s < run + kRun; ++s)
                {
                    m = step(m, db[s]);
                    clip |= m > 0.0f;
                }
            }
#endif
        }
        for (int s = 0; s < kBlockFrames; ++s)
        {
            left[s] = std::clamp(left[s], -1.0f, 1.0f);
            right[s] = std::clamp(right[s], -1.0f, 1.0f);
        }
        meter = m;
        return clip;
    }
    float g = limiterGain;
    const MeterStep step(0.05f, 0.001f);
    for (int s = 0; s < kBlockFrames; ++s)
    {
        if (plain)
        {
            const float p = std::sqrt(std::max(left[s] * left[s], right[s] * right[s]));
            const float level = LevelDb(p);
            m += (level - m) * (level > m ? 0.05f : 0.001f);
        }
        else
        {
#if defined(__SSE2__)
            m = _mm_cvtss_f32(step(_mm_set_ss(m), db[s]));
#else
            m = step(m, db[s]);
#endif
        }
        const float x = m + 12.0f;
        if (x > 0.0f)
        {
            const float target = 6.0f * (1.0f - std::exp(-x / 6.0f)) - x;
            g += (target - g) * (g > target ? 0.7f : 0.05f);
            const float gain = std::exp(0.115129255f * g);
            left[s] *= gain;
            right[s] *= gain;
        }
        clip |= m > 0.0f;
    }
    limiterGain = g;
    meter = m;
    return clip;
}

void ZRKSoftwareKernel::RenderOutputs(std::int32_t channelCount, float* output, std::int32_t frames)
{
    if (output == nullptr || channelCount <= 0 || frames <= 0)
        return;
    const int channels = std::min<int>(channelCount, kMaxChannels);
    // Sparse: a pair is zeroed only when something is first added to it (most stay silent).
    std::uint32_t written = 0;
    if (!m_sparseOutputs)
    {
        std::fill(output, output + channels * kBlockFrames, 0.0f);
        written = channels >= 32 ? ~0u : (1u << channels) - 1u;
    }
    m_writtenOutputs = written;
    const auto claimPair = [&](int pair) {
        const int l = 2 * pair + 2;
        const std::uint32_t bits = 3u << l;
        if ((written & bits) == bits)
            return;
        std::fill(output + l * kBlockFrames, output + (l + 2) * kBlockFrames, 0.0f);
        written |= bits;
    };
    // After a fatal engine error the chain no longer renders: its blocks must not repeat.
    if (zrkGlobals.errors.IsRaised())
        return;

    const float* mainL = nullptr;
    const float* mainR = nullptr;
    GetOutputBuffers(0, mainL, mainR);
    float left[kBlockFrames];
    float right[kBlockFrames];
    float levels[kBlockFrames];
    const std::uint8_t* levelsRecord = GetMasterModuleRecord(kLevelsSlot);
    const float target = levelsRecord != nullptr ? LoadFloat(levelsRecord + kLevelsMasterByte) : 0.0f;
    GlideOutputLevel(m_masterLevel, target, mainL, mainR, levels, left, right);

    m_peak[0] = std::max(m_peak[0], BlockPeak(left));
    m_peak[1] = std::max(m_peak[1], BlockPeak(right));
    m_clip = 0;

    const std::uint8_t* topSpec = GetMasterModuleRecord(kTopSpecSlot);
    const std::int32_t limiter = topSpec != nullptr ? LoadInt(topSpec + kTopSpecLimiterByte) : 0;
    float meter = m_levelMeter;
    if (MeterAndLimit(limiter != 0, Param(ParamId::ClipMeter) != 0.0f, meter, m_limiterGain, left, right))
        m_clip = 1;
    m_levelMeter = meter;
    std::memcpy(output, left, sizeof(left));
    written |= 1u;
    if (channels >= 2)
    {
        std::memcpy(output + kBlockFrames, right, sizeof(right));
        written |= 2u;
    }

    for (int g = 1; g <= 18; ++g)
    {
        const int id = g <= kPartCount ? ParamId::PartOutput1 - 1 + g : ParamId::ReturnOutput1 + g - 17;
        const int h = static_cast<int>(Param(id)) - 1;
        if (h < 0 || 2 * h + 3 >= channels)
            continue;
        const float* l = nullptr;
        const float* r = nullptr;
        GetOutputBuffers(g, l, r);
        claimPair(h);
        AddPair(output, channels, h, l, r, levels, 1.0f);
    }

    // The metronome and preview pair; one the host did not give falls back to the main pair.
    int pair = static_cast<int>(Param(ParamId::ClickOutput)) - 1;
    if (pair < -1 || 2 * pair + 3 >= channels)
        pair = -1;
    if (SamplePreviewSource* source = m_previewSource.load(std::memory_order_relaxed))
    {
        if (source->IsReady() && source->GetNextReadPosition() < source->GetTotalLength())
        {
            float preview[kBlockFrames];
            source->GetNextBlock(preview, kBlockFrames);
            if (pair >= 0)
                claimPair(pair);
            AddPair(output, channels, pair, preview, preview, nullptr, Param(ParamId::SampleSliderValue));
        }
        else
        {
            // Played out: the editor may free the source once it sees the pointer cleared.
            source->SetPlaying(false);
            m_previewSource.store(nullptr, std::memory_order_release);
        }
    }
    if (m_clickPlaying != 0 && m_exportMode == 0)
    {
        RenderClick(kBlockFrames);
        const Click& click = m_clicks[m_clickIndex];
        if (pair >= 0)
            claimPair(pair);
        AddPair(output, channels, pair, click.left, click.left, nullptr, 1.0f);
    }

    m_writtenOutputs = written;

    m_meterTime += zrkGlobals.blockMs;
    if (m_meterTime >= 40.0f)
    {
        m_meterTime = 0.0f;
        ModuleInstance* mixer = m_master[kMainMixerSlot - kFirstBusFilterSlot];
        const MasterSectionOps& ops = GetMasterSectionOps();
        const float* meters = mixer != nullptr && ops.takeMixerMeters != nullptr ? ops.takeMixerMeters(mixer) : nullptr;
        if (auto* message = static_cast<std::uint8_t*>(AllocateOutgoingMessage(kMeterMessageBytes)))
        {
            const std::int32_t bytes = kMeterMessageBytes;
            std::memcpy(message, &bytes, 4);
            const std::uint32_t header = ShortEventWord(KernelShortEvent::Meters);
            std::memcpy(message + 4, &header, 4);
            for (int i = 0; i < 40; ++i)
            {
                float value = meters != nullptr ? meters[i] : 0.0f;
                if (std::bit_cast<std::uint32_t>(value) == kMixerUnsetMark)
                    value = 0.0f;
                std::memcpy(message + 8 + 4 * i, &value, 4);
            }
            std::memcpy(message + 168, &m_peak[0], 4);
            std::memcpy(message + 172, &m_peak[1], 4);
        }
        m_peak[0] = m_peak[1] = 0.0f;
    }
}

void ZRKSoftwareKernel::SetPreviewSource(SamplePreviewSource* source)
{
    if (source != nullptr)
    {
        if (source->IsReady())
        {
            source->SetPlaying(true);
            source->SetNextReadPosition(0);
        }
        else
        {
            source->SetPlaying(false);
            source = nullptr;
        }
    }
    m_previewSource.store(source, std::memory_order_release);
}

void ZRKSoftwareKernel::SetPlayPositionHint(int id)
{
    if (m_ownPlayer == nullptr)
        return;
    if (m_renderingThread.load(std::memory_order_acquire) == std::this_thread::get_id())
    {
        m_ownPlayer->AddPendingReset(id);
        return;
    }
    const std::lock_guard<std::mutex> lock(m_hintProducers);
    if (!m_hints.Push(id))
        m_droppedHints.fetch_add(1, std::memory_order_relaxed);
}

void ZRKSoftwareKernel::RenderClick(int frames)
{
    Click& click = m_clicks[m_clickIndex];
    const int length = static_cast<int>(click.samples.size());
    const float gain = Param(ParamId::ClickVolume);
    const int k = std::clamp(std::min(frames, length - click.position), 0, kBlockFrames);
    for (int i = 0; i < k; ++i)
        click.left[i] = click.right[i] = gain * click.samples[static_cast<std::size_t>(click.position + i)];
    for (int i = k; i < kBlockFrames; ++i)
        click.left[i] = click.right[i] = 0.0f;
    click.position += frames;
    if (click.position >= length)
    {
        click.position = 0;
        m_clickPlaying = 0;
    }
}

// --- MIDI and sequencer hooks -----------------------------------------------------------------

bool ZRKSoftwareKernel::HandleMidi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, int code)
{
    const int high = status & 0xF0;
    const bool aftertouch = high == 0xA0 || high == 0xD0;
    int result = 0;
    if (code != CommandCode_PROCESSOR_PAD_NOTE && !aftertouch && m_player != nullptr && Param(ParamId::RecordOn) != 0.0f &&
        static_cast<int>(Param(ParamId::PlayState)) == 1 && !(m_player->IsMidiThru() && code == CommandCode_MIDI))
    {
        if (m_player->RecordNote(status, data1, data2) == 0)
            return true;
    }
    if ((code == CommandCode_PAD_NOTE || aftertouch) && m_player != nullptr)
        result = m_player->LiveNote(status, data1, data2);

    if ((code == CommandCode_MIDI || code == CommandCode_PAD_NOTE || code == CommandCode_PROCESSOR_PAD_NOTE) &&
        high == 0x90)
    {
        const std::uint8_t* settings = GetMasterModuleRecord(kSettingsSlot);
        auto maskOf = [&](int part) {
            return settings != nullptr ? static_cast<std::uint32_t>(LoadInt(settings + kChokeMaskByte + 4 * part)) & 0xFFFFu
                                       : 0u;
        };
        for (int i = 0; i < kPartCount; ++i)
        {
            const std::uint32_t mask = maskOf(i);
            const std::uint8_t* head = m_programs[i].Record(kProgramHeaderSlot);
            if (mask == 0 || data1 < head[kProgramHeaderLowKeyByte] || data1 > head[kProgramHeaderHighKeyByte])
                continue;
            for (int j = 0; j < kPartCount; ++j)
            {
                if ((maskOf(j) & mask) == 0)
                    continue;
                const std::uint8_t* jHead = m_programs[j].Record(kProgramHeaderSlot);
                for (int k = jHead[kProgramHeaderLowKeyByte]; k <= jHead[kProgramHeaderHighKeyByte]; ++k)
                    if (m_programs[j].GetHeldNoteGate(Voices(), KernelGlobals::kVoiceCount, k) == 1.0f)
                    {
                        m_programs[j].ChokeProgram();
                        break;
                    }
            }
        }
    }
    // Notes go on to the base's routing.
    const bool routed = PluginSoftwareKernel::HandleMidi(status, data1, data2, code);
    return result != 0 || routed;
}

void ZRKSoftwareKernel::EmitSequencerEvent(std::uint32_t word, float value)
{
    // A lane's value is read back within the step: it goes at once.
    if (m_holdSequencerEvents && CommandByte(word, 0) != CommandCode_PARAMETER)
    {
        if (!m_processorCalls.Push(word, value))
        {
            // Full: what it holds goes first, so the order stays.
            DeliverHeldSequencerEvents();
            m_holdSequencerEvents = true;
            m_processorCalls.Push(word, value);
        }
        return;
    }
    DeliverSequencerEvent(word, value);
}

void ZRKSoftwareKernel::DeliverHeldSequencerEvents()
{
    // Whatever a delivered call makes the player emit goes at once.
    m_holdSequencerEvents = false;
    m_processorCalls.Drain([this](const ProcessorCallOutbox::Call& call) { DeliverSequencerEvent(call.word, call.value); });
}

void ZRKSoftwareKernel::DeliverSequencerEvent(std::uint32_t word, float value)
{
    const auto byte = [word](int i) { return static_cast<std::uint8_t>(word >> (8 * i)); };
    switch (byte(0))
    {
    case CommandCode_PAD_NOTE:
    case CommandCode_PROCESSOR_PAD_NOTE:
    {
        const std::uint8_t status = byte(1);
        const std::uint8_t pad = byte(2);
        const std::uint8_t velocity = byte(3);
        const int assigned = m_services != nullptr ? m_services->GetPadNote(ParamId::PadTrigger1 - kFirstPadNote + pad) : pad;
        if (zrkGlobals.sequencerEvents != nullptr)
            zrkGlobals.sequencerEvents->RecordSequencerEvent(status, static_cast<std::uint8_t>(assigned), velocity,
                                                             zrkGlobals.blockCounter);
        if (byte(0) == CommandCode_PAD_NOTE)
        {
            Proxy().PostHostMidi91(status, pad, velocity);
            if (IsEditorOpen())
                Proxy().PostMidiActivity(status, pad, velocity);
        }
        else
            HandleControlEventWithinBlock(ParamId::PadTrigger1 - kFirstPadNote + pad, status, pad, velocity,
                                          value != 0.0f ? 1 : 0);
        break;
    }
    case CommandCode_GUI_EVENT:
        Proxy().PostToHostQueue(word, 0, nullptr);
        break;
    case CommandCode_PARAMETER:
        SetKernelParameter(static_cast<int>((word >> 8) & 0xFFFF), value);
        break;
    default:
        break;
    }
}

void ZRKSoftwareKernel::UpdatePatternLoop(int bank, int pattern, bool reset)
{
    if (m_patterns == nullptr)
        return;
    const int n = ClampPatternLength(m_patterns->GetPatternLength(bank, pattern, reset));
    const int i = n >= 2 ? static_cast<int>(std::floor(std::log2(static_cast<double>(n)))) - 1 : -1;
    const float e = Param(ParamId::LoopLevels);
    int f = static_cast<int>(Param(ParamId::LoopDivide) * e) + i - static_cast<int>(e);
    f = f >= 0 && i > 0 ? f / i : 0;
    SetKernelParameter(ParamId::LoopLevels, static_cast<float>(std::max(i, 0)));
    if (!reset)
        SetKernelParameter(ParamId::LoopDivide, static_cast<float>(std::clamp(f, 0, 1)));
    UpdatePlayPosition(bank, pattern, false);
}

void ZRKSoftwareKernel::UpdatePlayPosition(int bank, int pattern, bool reset)
{
    if (m_patterns == nullptr)
        return;
    const int n = ClampPatternLength(m_patterns->GetPatternLength(bank, pattern, reset));
    int h = std::max(n / 2, 1);
    for (float count = Param(ParamId::LoopDivide) * std::floor(Param(ParamId::LoopLevels)); count > 0.0f && h > 1;
         count -= 1.0f)
        h /= 2;
    const int m = h >= 1 ? (m_stepByte / h) * h : 0;
    int o = m;
    if (Param(ParamId::LoopMoveMode) > 0.0f && !reset && m_player != nullptr)
        o = m_player->GetCurrentPosition();
    int t = n / h;
    if (t > 1)
        t -= 1;
    if (o > n)
        o = (o - 1) % n + 1;
    SetKernelParameter(ParamId::LoopPosition, static_cast<float>(o) / static_cast<float>(t) / static_cast<float>(h));
}

void ZRKSoftwareKernel::StartSongAtPosition()
{
    const SongImage* song = m_patterns != nullptr ? m_patterns->GetSongImage() : nullptr;
    if (song == nullptr)
        return;
    const int s = static_cast<int>(Param(ParamId::SongGroup));
    const int e = static_cast<int>(Param(ParamId::SongEntry));
    if (s < 0 || s >= std::min(song->groupCount, SongImage::kMaxGroups))
        return;
    const SongImage::Group& group = song->groups[s];
    if (e < 0 || e >= std::min(group.entryCount, SongImage::kMaxEntries))
        return;
    const int code = group.codes[e];
    if (code < 0)
        return;
    // Each entry plays its whole pass: the queue ids' changes below wait for the pass to end
    // whether or not patterns chosen by hand do.
    m_queueingSongEntry = true;
    SetKernelParameter(ParamId::QueuedBank, static_cast<float>(code / 16));
    SetKernelParameter(ParamId::QueuedPattern, static_cast<float>(code % 16));
    m_queueingSongEntry = false;
}

void ZRKSoftwareKernel::AdvanceSong()
{
    const SongImage* song = m_patterns != nullptr ? m_patterns->GetSongImage() : nullptr;
    if (song == nullptr)
        return;
    const int groups = std::min(song->groupCount, SongImage::kMaxGroups);
    const int first = static_cast<int>(Param(ParamId::SongGroup));
    if (first < 0 || first >= groups)
        return;
    int s = first;
    int e = static_cast<int>(Param(ParamId::SongEntry));
    // An entry without a pattern queues nothing, and the song moves on only where a pattern
    // changes: it is passed over, as far as the song holds an entry with a pattern.
    for (int tries = 0; tries < SongImage::kMaxGroups * (SongImage::kMaxEntries + 1); ++tries)
    {
        if (++e >= song->groups[s].entryCount)
        {
            const int next = song->groups[s].next;
            if (next >= 0 && next < groups)
                s = next;
            e = 0;
        }
        const SongImage::Group& group = song->groups[s];
        if (e >= 0 && e < std::min(group.entryCount, SongImage::kMaxEntries) && group.codes[e] >= 0)
            break;
    }
    if (s != first)
        SetKernelParameter(ParamId::SongGroup, static_cast<float>(s));
    SetKernelParameter(ParamId::SongEntry, static_cast<float>(e));
}

} // namespace Morvane::Kelto
