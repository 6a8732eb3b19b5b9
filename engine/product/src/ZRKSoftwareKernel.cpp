/*
 * Turns pattern steps, notes and editor commands into finished audio blocks for the whole
 * instrument. ProcessBlock steps the pattern player, delivers what it emitted and then has the
 * base render. RenderPartInserts takes the voices through bus filters and part inserts,
 * RenderMasterChain mixes the results through sends, master inserts and a final filter, and
 * RenderOutputs hands over to the output stage. The stages meet in the m_bus blocks, whose numbers
 * are fixed, and in m_master, indexed by slot minus kFirstBusFilterSlot. Init must have set up the
 * master modules first; a slot left empty is stepped around while rendering.
 */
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
#include "engine/product/KernelOutputStage.h"
#include "engine/product/KernelSampleBank.h"
#include "engine/product/KernelSequencerControl.h"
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

// A stored index held to 0..count-1 (NaN reads 0).
int IndexBelow(float v, int count)
{
    // The negated test sends NaN the same way as zero and negatives. The upper bound is tested
    // before the cast, because casting a float too large for int is undefined. With count 16, 3.7
    // gives 3 and 20.0 gives 15.
    if (!(v > 0.0f))
        return 0;
    return v >= static_cast<float>(count - 1) ? count - 1 : static_cast<int>(v);
}

// Copied byte by byte, since a record offset promises no float alignment and reading through a
// cast pointer would break the aliasing rules.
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

// The pattern player's view of the kernel that owns it.
class KernelPlayerHost final : public PatternPlayerHost
{
public:
    explicit KernelPlayerHost(ZRKSoftwareKernel& kernel) : m_kernel(kernel) {}
    float GetParameter(ParamId id) override
    {
        KernelParameterReader* reader = m_kernel.GetParameterReader();
        return reader != nullptr ? reader->GetParameter(id) : 0.0f;
    }
    PatternInfoReader* GetPatternReader() override { return m_kernel.GetPatternReader(); }
    void EmitSequencerEvent(std::uint32_t word, float value) override { m_kernel.EmitSequencerEvent(word, value); }
    // Goes through the editor's route with empty flags, unlike SequencerSources below, whose
    // changes are marked as the kernel's own.
    void SetParameter(ParamId id, float value) override { m_kernel.SetParameter(id, value, ParameterChangeFlags{}); }

private:
    ZRKSoftwareKernel& m_kernel;
};

} // namespace

// What the output stage reads: the chain's buffers, the parameters, the master records.
class ZRKSoftwareKernel::OutputSources final : public OutputStageSources
{
public:
    explicit OutputSources(ZRKSoftwareKernel& kernel) : m_kernel(kernel) {}
    void GetOutputBuffers(int n, const float*& left, const float*& right) override
    {
        m_kernel.GetOutputBuffers(n, left, right);
    }
    float GetParameter(ParamId id) override { return m_kernel.Param(id); }
    // The target comes straight from the levels record; without that record the level is 0, which
    // is silence.
    float GetMasterLevelTarget() override
    {
        const std::uint8_t* levels = m_kernel.GetMasterModuleRecord(kLevelsSlot);
        return levels != nullptr ? LoadFloat(levels + kLevelsMasterByte) : 0.0f;
    }
    bool IsLimiterOn() override
    {
        const std::uint8_t* topSpec = m_kernel.GetMasterModuleRecord(kTopSpecSlot);
        return topSpec != nullptr && LoadInt(topSpec + kTopSpecLimiterByte) != 0;
    }
    // Null tells the output stage that there are no meters to take, either for want of a mixer or
    // because the section does not offer them.
    const float* TakeMixerMeters() override
    {
        ModuleInstance* mixer = m_kernel.m_master[kMainMixerSlot - kFirstBusFilterSlot];
        const MasterSectionOps& ops = GetMasterSectionOps();
        return mixer != nullptr && ops.takeMixerMeters != nullptr ? ops.takeMixerMeters(mixer) : nullptr;
    }
    bool AreMetersShown() override { return m_kernel.IsEditorOpen(); }
    void* AllocateOutgoingMessage(std::int32_t size) override { return m_kernel.AllocateOutgoingMessage(size); }

private:
    ZRKSoftwareKernel& m_kernel;
};

// What the sequencer control reads and changes.
class ZRKSoftwareKernel::SequencerSources final : public SequencerControlHost
{
public:
    explicit SequencerSources(ZRKSoftwareKernel& kernel) : m_kernel(kernel) {}
    float GetParameter(ParamId id) override { return m_kernel.Param(id); }
    void SetParameter(ParamId id, float value) override { m_kernel.SetKernelParameter(id, value); }
    PatternInfoReader* GetPatternReader() override { return m_kernel.m_patterns; }
    KernelPatternPlayer* GetPatternPlayer() override { return m_kernel.m_player; }

private:
    ZRKSoftwareKernel& m_kernel;
};

// GetOutputBuffers passes plain pointers without a length, so both classes have to agree on the
// frames in a block and on the channel limit.
static_assert(KernelOutputStage::kBlockFrames == ZRKSoftwareKernel::kBlockFrames);
static_assert(KernelOutputStage::kMaxChannels == ZRKSoftwareKernel::kMaxChannels);

// m_output and m_sequencer take references to the source objects, so the class must declare each
// source ahead of its user: members are built in the order of declaration, not in the order of
// this list.
ZRKSoftwareKernel::ZRKSoftwareKernel()
    : PluginSoftwareKernel(&zrkGlobals), m_outputSources(std::make_unique<OutputSources>(*this)),
      m_output(zrkGlobals, *m_outputSources), m_sequencerSources(std::make_unique<SequencerSources>(*this)),
      m_sequencer(*m_sequencerSources)
{
    // The player keeps to the same order: it is given a reference to its host, so the host has to
    // exist first.
    m_playerHost = std::make_unique<KernelPlayerHost>(*this);
    m_ownPlayer = std::make_unique<PatternPlayer>(zrkGlobals, *m_playerHost);
    m_player = m_ownPlayer.get();
    m_sampleBank = std::make_unique<KernelSampleBank>(zrkGlobals);
    // The song benchmark turns skips off through the environment to measure their shares.
    zrkGlobals.stageSkips = StageSkipsFromEnvironment();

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
        // A record that would run past the storage gets size 0. GetMasterModuleRecord then answers
        // null for its slot, and SetUpMasterModules takes no instance for it.
        m_recordSize[i] = offset + std::max(size, 0) <= kMasterRecordBytes ? std::max(size, 0) : 0;
        // Sizes are rounded up to a multiple of 8, so a record of 20 bytes moves the next offset
        // on by 24.
        offset += (m_recordSize[i] + 7) & ~7;
    }
    // Points at the levels record, not at the start of the storage, where the records of the
    // earlier slots lie.
    zrkGlobals.masterRecords = m_masterRecords + m_recordOffset[kLevelsSlot - kFirstBusFilterSlot];
}

ZRKSoftwareKernel::~ZRKSoftwareKernel()
{
    for (ModuleInstance*& instance : m_master)
        if (instance != nullptr)
        {
            // The module lets go of what it holds before its instance returns to the pool; after
            // that another slot may take the instance.
            ReleaseModule(instance);
            GiveBackModuleInstance(ModulePools(), instance);
            instance = nullptr;
        }
    for (ZRKProgram& program : m_programs)
        program.ReleaseProgramModules();
    // The sample bank dies with this kernel, so the globals must not keep pointing at it.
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

// The order matters: part records are cleared before the programs are set up over them, and master
// records before SetUpMasterModules writes headers and starting values into them. The sample bank
// is published ahead of the base's Init, so it is already in place while that runs.
void ZRKSoftwareKernel::Init()
{
    zrkGlobals.sampleOscillators = m_sampleBank.get();
    PluginSoftwareKernel::Init();
    for (int p = 0; p < kPartCount; ++p)
    {
        // Record parts count from 1 here, as part 0 stands for the master, while m_programs counts
        // from 0.
        for (int slot = 0; slot < kFirstMasterSlot; ++slot)
        {
            int length = 0;
            if (std::uint8_t* record = GetModuleRecord(p + 1, slot, &length))
            {
                const int size = GetModuleRecordSize(GetModuleSlotKind(slot));
                // The clamp turns a negative size into 0 and keeps the clear within the length the
                // record really has.
                std::memset(record, 0, static_cast<std::size_t>(std::clamp(size, 0, length)));
            }
        }
        // The program again over its cleared records (key range, polyphony, part).
        m_programs[p].Init(p, GraphArrays(), &zrkGlobals, Pools());
        // Releasing gives back hosted modules and clears the output buffers before the inserts are
        // set up again from the zeroed records.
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
        // Cleared first, so that a file which cannot be found leaves no earlier click behind.
        m_output.ClearClick(i);
        if (resources != nullptr && resources->FindFile(kClickFiles[i], path, false))
            m_output.LoadClick(i, path);
    }
}

// Can run again on a live kernel: an instance taken on an earlier call is kept and set up anew,
// and just the empty slots go to the pools. Each record gets its header first, then its starting
// values, and then the module is initialised from it.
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
        // These four slots are plain data or hold nothing at all. Their records still got a header
        // above, but no module runs for them.
        const bool hasInstance = slot != kLevelsSlot && slot != kFakeDestinationSlot && slot != kSettingsSlot &&
                                 slot != kTopSpecSlot;
        if (!hasInstance || record == nullptr)
            continue;
        if (m_master[i] == nullptr)
        {
            const std::uint8_t poolClass = GetModulePoolClass(kind);
            if (poolClass == kNoPoolClass)
                continue;
            // An exhausted pool leaves the slot null and is counted; the slot is tried again on
            // the next call.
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
            // Master Effect e owns blocks 2e and 2e + 1, so Effect 3 writes 6 and 7. Effects 0 and
            // 1 are the master inserts, 2 and 3 the sends, which is why the rest flags are indexed
            // by e - 2.
            effect->outputs[0] = &m_bus[2 * e];
            effect->outputs[1] = &m_bus[2 * e + 1];
            if (e >= 2)
                m_sendsAtRest[e - 2] = 0;
            if (!InitEffectInstance(effect, record, &zrkGlobals))
                ++m_emptyEffects;
            continue;
        }
        // The starting values of a fresh master section: the bus filters nearly open with
        // little resonance, the master filter likewise at unit level, the beat repeater held
        // off (it passes its input).
        auto putFloat = [record](int byte, float value) { std::memcpy(record + byte, &value, sizeof(value)); };
        auto putInt = [record](int byte, std::int32_t value) { std::memcpy(record + byte, &value, sizeof(value)); };
        // The slots ahead of the main mixer are the bus filters, one for each pair of parts. Both
        // filter blocks of the record get the same cutoff and resonance.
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
        // Comes after the starting values, because the module is set up from the record as it
        // stands at this moment.
        InitModule(instance, kind, record, 0, &zrkGlobals);
        // The final stages render into blocks the kernel keeps.
        SignalBuffer* own = nullptr;
        // These pairs are fixed: RenderMasterChain reads 14 and 15 as the repeater's result, and
        // GetOutputBuffers reads 16 or 18 onwards as the master output.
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

// Null stands both for a slot outside the master section and for one that holds no instance, so
// callers have to test it.
ModuleInstance* ZRKSoftwareKernel::GetMasterModule(int slot)
{
    if (slot < kFirstBusFilterSlot || slot >= kFirstBusFilterSlot + kMasterSlotCount)
        return nullptr;
    return m_master[slot - kFirstBusFilterSlot];
}

// The length is set to 0 before any test, so a caller that gets null also gets a length that
// matches it.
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

// Part 0 is the master with its four Effects, parts from 1 are the programs with two inserts each.
// Part 3 with its second insert gives buffers 2 and 3 of m_programs[2]. On false the out array is
// left untouched.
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

// Sets up the Effects alone and leaves mixers and filters as they are. The count starts from zero
// and takes in master and part slots that ended up without an inner module; a master slot without
// an instance is passed over uncounted.
void ZRKSoftwareKernel::ResetEffectModules()
{
    m_emptyEffects = 0;
    // The send outputs may no longer be zeros after the reset, so the next block has to render
    // them.
    m_sendsAtRest[0] = m_sendsAtRest[1] = 0;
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

// The transposition is read again after each write, whichever record was written, so no test for
// the target is needed. The base must store the block first.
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

// Commands count parts from 1, so part 1 is m_programs[0]. Part 0 and numbers past the last give
// null, and the connection methods below then ignore the command.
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
    // The four words are the record's bytes as they lie in memory, so ConnectionRecord must be
    // trivially copyable and no larger than 16 bytes.
    std::memcpy(&record, description, sizeof(record));
    program->Manager().InsertLiveConnection(index, record);
}

void ZRKSoftwareKernel::RemoveConnection(int part, int index)
{
    if (ZRKProgram* program = ProgramOf(part))
        program->Manager().RemoveLiveConnection(index);
}

// Answers -1 just for a word that is no short request. Known, unknown and malformed requests alike
// return 0, so a bad payload does not look like an unhandled command.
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
        // Maps the note to the pad's trigger parameter: note kFirstPadNote + 3 becomes PadTrigger1
        // + 3.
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
        const ParamId id = question->id;
        const float current = Param(id);
        // Settled means that the value the asker saw is exactly the current one; no tolerance is
        // applied.
        const SettleAnswer answer { id, current, current == question->seen };
        auto* event = static_cast<std::int32_t*>(AllocateOutgoingMessage(answer.Bytes()));
        // Without room for the answer the pending change stays too, since it is cleared only once
        // the answer has been written.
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
    case ShortRequest::SamplePreview: // the sample preview: a source's handle, 0 to stop
    {
        std::uint64_t handle = 0;
        // The handle comes as two words, low half first. A payload that is too short leaves it 0
        // and so stops the preview.
        if (payload.size() >= 2)
            handle = static_cast<std::uint64_t>(payload[0]) | static_cast<std::uint64_t>(payload[1]) << 32;
        if (handle == 0)
            SetPreviewSource(nullptr);
        else if (SamplePreviewSource* source = SamplePreviewSource::Find(handle))
            SetPreviewSource(source);
        // Any other handle names no living source (stale or malformed): dropped.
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
    // Unlike the known requests above, which do nothing on purpose, these show up in
    // m_droppedCommands.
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
    // The upper half of the command word is the length in bytes, counting 8 for the command and
    // flag words. A length of 20 announces (20 - 8) / 4 = 3 words, or 12 characters. The announced
    // count is then held to what arrived and to what the buffer takes.
    const int length = static_cast<int>(commandWord >> 16);
    const std::size_t announced = length > 8 ? static_cast<std::size_t>(length - 8) / 4 : 0;
    const std::size_t words = std::min({announced, payload.size() - 1, kDisplayTextWords});
    char text[4 * kDisplayTextWords] = {};
    for (std::size_t w = 0; w < words; ++w)
    {
        const std::uint32_t word = payload[1 + w];
        // Characters lie lowest byte first: the word 0x64636261 reads "abcd". The shift keeps this
        // independent of the machine's byte order.
        for (std::size_t k = 0; k < 4; ++k)
            text[4 * w + k] = static_cast<char>(static_cast<std::uint8_t>(word >> (8 * k)));
    }
    // One option per byte, from the lowest up: touch, refresh, fixed1, fixed2. The value
    // 0x00000101 sets touch and refresh and leaves both fixed bytes 0.
    const std::uint32_t flags = payload[0];
    KernelProcessorServices::DisplayTextOptions options;
    options.postToEditor = true;
    options.touch = (flags & 0xFF) != 0;
    options.force = true;
    options.refresh = ((flags >> 8) & 0xFF) != 0;
    options.fixed1 = static_cast<std::uint8_t>(flags >> 16);
    options.fixed2 = static_cast<std::uint8_t>(flags >> 24);
    // The length counts whole words, so zeros that pad the last word are included. A full buffer
    // has no closing zero, which is why the length goes along with the text.
    m_services->SendDisplayText(text, static_cast<int>(4 * words), options);
}

void ZRKSoftwareKernel::RequestSampleLoad(std::span<const std::uint32_t> payload)
{
    if (payload.size() < 5)
        return;
    // Word 0 packs four bytes, lowest first: 0x02010003 means part 3, zone 0, layer 1 and entry 2.
    const int part = static_cast<int>(payload[0] & 0xFF);
    const int zone = static_cast<int>((payload[0] >> 8) & 0xFF);
    const int layer = static_cast<int>((payload[0] >> 16) & 0xFF);
    const int entry = static_cast<int>(payload[0] >> 24);
    // File and listener travel as pointers split into two words, low half first, so they mean
    // something only inside the process that sent them.
    const std::uint64_t streamWord = static_cast<std::uint64_t>(payload[1]) | static_cast<std::uint64_t>(payload[2]) << 32;
    const std::uint64_t listenerWord = static_cast<std::uint64_t>(payload[3]) | static_cast<std::uint64_t>(payload[4]) << 32;
    // The loader owns the file from here on, whatever becomes of the request.
    StreamingService::SampleFile stream(reinterpret_cast<std::FILE*>(static_cast<std::uintptr_t>(streamWord)));
    auto* listener = reinterpret_cast<StreamingService::SampleLoaderListener*>(static_cast<std::uintptr_t>(listenerWord));
    ++m_sampleRequests;
    // The part is marked before the rest of the request is checked, so a refused load marks it as
    // well.
    if (part >= 0 && part < kPartCount)
        m_sampleChangedMask |= 1u << part;
    // The range test must stay ahead of AssignSample in the condition below: it stops m_programs
    // and the record slot from being indexed with values past their end.
    const bool inRange = part < kPartCount && zone < kSampleGrid && layer < kSampleGrid && entry < kSampleGrid;
    if (!inRange || !m_sampleBank->AssignSample(part, zone, layer, entry, stream, listener,
                                                m_programs[part].Record(kFirstLayerSettingsSlot + zone)))
    {
        ++m_refusedSampleRequests;
        m_sampleBank->DropRequest(stream, listener);
    }
}

// A track equal to kPartCount stands for all tracks and a type equal to kControlTypeCount for all
// types. Anything above these values is ignored, and so is the request for all tracks with a
// single type.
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

// Reads 0 until a parameter reader is attached, so switches such as RecordOn and ClickOn count as
// off.
float ZRKSoftwareKernel::Param(ParamId id) const
{
    return m_parameters != nullptr ? m_parameters->GetParameter(id) : 0.0f;
}

// Marks the change as the kernel's own. SetParameter below instead derives the audience from the
// caller's flags; both end in SetParameterWithinBlock.
void ZRKSoftwareKernel::SetKernelParameter(ParamId id, float value)
{
    SetParameterWithinBlock(id, value, ParameterChanges::kKernelChange);
}

void ZRKSoftwareKernel::SetParameter(ParamId id, float value, ParameterChangeFlags flags)
{
    SetParameterWithinBlock(id, value, EditorCommandAudience(flags));
}

// Without a processor the change is lost, not kept for later.
void ZRKSoftwareKernel::SetParameterWithinBlock(ParamId id, float value, ParameterChangeFlags flags)
{
    if (m_processor != nullptr)
        m_processor->SetParameter(id, value, flags);
}

void ZRKSoftwareKernel::HandleControlEventWithinBlock(ParamId id, std::uint8_t status, std::uint8_t note,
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
        // The exchange reads and clears the flag in one step, so two rate changes without a block
        // between them ask for one reload. ProcessBlock sets the flag again.
        if (m_renderedAtRate.exchange(false) && m_services != nullptr)
            m_services->RequestReload(sampleRate);
        m_lastRate = sampleRate;
    }
    // Called even when the rate is unchanged, since the block size may still differ.
    PluginSoftwareKernel::SetSampleRate(sampleRate, blockSize);
}

// Exporting also keeps the metronome click out of the sound, and RenderOutputs passes the inverse
// of this flag on to the output stage.
void ZRKSoftwareKernel::SetExportMode(bool on)
{
    m_exportMode = on ? 1 : 0;
    if (m_player != nullptr)
        m_player->SetExportMode(on);
}

void ZRKSoftwareKernel::StartSequencer(double position)
{
    m_sequencer.Start(position);
}

void ZRKSoftwareKernel::HaltSequencer(bool stop)
{
    m_sequencer.Halt(stop);
}

void ZRKSoftwareKernel::SetSongPosition(double position, std::int32_t)
{
    m_sequencer.SetSongPosition(position);
}

void ZRKSoftwareKernel::SetClockTempo(float bpm)
{
    // Zero, negative, infinite and NaN tempos are ignored, so the last usable tempo stays in
    // force.
    if (std::isfinite(bpm) && bpm > 0.0f)
        zrkGlobals.tempo[1] = bpm;
}

void ZRKSoftwareKernel::WriteSongPosition()
{
    zrkGlobals.songPositionBeats = m_sequencer.GetSongPositionBeats();
}

void ZRKSoftwareKernel::BlockStartHook()
{
    WriteSongPosition();
}

// --- block entry ----------------------------------------------------------------------------

void ZRKSoftwareKernel::ProcessBlock(std::int32_t first, std::int32_t second, std::int32_t channelCount,
                                     float* output, std::int32_t frames)
{
    // Relaxed order is enough, because the flag guards no other data; SetSampleRate just asks
    // whether a block has run.
    m_renderedAtRate.store(true, std::memory_order_relaxed);
    // Until both parameters and patterns are attached the block is silence, and neither the player
    // nor the sample bank moves.
    if (m_parameters == nullptr || m_patterns == nullptr)
    {
        m_output.RenderSilence(channelCount, output);
        return;
    }
    // The player and the hooks below post from this thread: into its own rings, never
    // waiting for another producer.
    const RealTimeProducerScope realTime(Proxy());
    // Published before anything in the block can call SetPlayPositionHint, which compares thread
    // ids to decide whether it may touch the player directly.
    m_renderingThread.store(std::this_thread::get_id(), std::memory_order_release);
    // Hints queued by other threads reach the player before it advances, so they already count in
    // this block.
    for (ParamId hint; m_hints.Pop(hint);)
        m_ownPlayer->AddPendingReset(hint);
    WriteSongPosition();
    // Samples replaced by the loader are freed only after the block that could see them.
    m_sampleBank->BeginBlock();
    if (m_display != nullptr)
        m_display->BlockStep();
    if (m_player != nullptr)
    {
        // While the player advances, its events other than parameter changes are collected, and
        // they are delivered once it has returned. The processor is thus not called from inside
        // the player's step, unless the outbox fills up.
        m_holdSequencerEvents = true;
        // Two sets of clock flags share one word: 0x0102 passes 0x02 first and 0x01 second. They
        // are cleared after delivery, so each set reaches the player once.
        m_player->AdvanceBlock(static_cast<std::uint8_t>(m_clockFlags), static_cast<std::uint8_t>(m_clockFlags >> 8),
                               GetHostBlockCounter());
        DeliverHeldSequencerEvents();
        m_clockFlags = 0;
        // Both reports are copies, so clearing the player's change flags further down does not
        // alter what is tested here.
        const PatternStepReport step = m_player->GetStepReport();
        const PatternBeatReport beat = m_player->GetBeatReport();
        if (beat.beat)
        {
            if (m_services != nullptr)
                m_services->SetBeatFlag();
            if (Param(ParamId::ClickOn) != 0.0f && m_player->GetPlayState() == 1 && m_exportMode == 0)
                m_output.StartClick(step.currentStep > 0 || beat.firstBeat);
        }
        if (step.stepChanged)
        {
            SetKernelParameter(ParamId::Step, static_cast<float>(step.currentStep));
            m_sequencer.SetStep(static_cast<std::uint8_t>(step.currentStep));
            if (step.patternChanged)
            {
                SetKernelParameter(ParamId::Bank, static_cast<float>(m_player->GetBank()));
                SetKernelParameter(ParamId::Pattern, static_cast<float>(m_player->GetPattern()));
                // The pattern change has been made, so -1 marks both queue parameters as holding
                // nothing.
                SetKernelParameter(ParamId::QueuedPattern, -1.0f);
                SetKernelParameter(ParamId::QueuedBank, -1.0f);
                // Song mode moves on where a pass ended in the change; a pattern chosen while
                // stopped is reported with the first step played, and starting play has moved
                // the song on already.
                bool passEnded = true;
                // Only the kernel's own player can tell whether a pass ended. With another player
                // attached, passEnded stays true and a pattern change moves the song on.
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
                // Cleared after the change has been handled; left set, it would be reported again
                // and move the song on a second time.
                m_player->ClearPatternChanged();
            }
            m_player->ClearStepChanged();
        }
    }
    if (m_services != nullptr)
        m_services->RunControllerWork();

    PluginSoftwareKernel::ProcessBlock(first, second, channelCount, output, frames);
    // Closes what BeginBlock opened. The early return for silence lies ahead of both calls, so the
    // pair stays matched.
    m_sampleBank->EndBlock();

    // The song moves by beats per second times the block's length in seconds: at 120 bpm and 48000
    // Hz, N frames are N / 24000 beats. It moves after rendering, so the block was rendered with
    // the position of its start.
    if (m_sequencer.IsTransportRunning())
        m_sequencer.AdvanceTransport(static_cast<double>(GetTempo()) / 60.0 * kBlockFrames / GetSampleRate());

    // The report is taken first in the condition, whatever follows. The parameter is written only
    // on a change, so a lasting state is not sent in every block.
    if (float clip = 0.0f; m_output.TakeClipReport(clip) && Param(ParamId::ClipIndicator) != clip)
        SetKernelParameter(ParamId::ClipIndicator, clip);
}

// --- per-block chain ------------------------------------------------------------------------

void ZRKSoftwareKernel::RenderPartInserts()
{
    // One bit per part whose voices wrote this block. Bits are removed below for parts that do not
    // want the bus filter, so the zeros test further down asks VoicePartMask again.
    std::uint32_t mask = VoicePartMask();
    // What a part's voices summed goes on into its inserts, whose state (a reverb, a delay's
    // feedback) would keep a NaN or infinity and the part silent until it is loaded again.
    // The pair's bus filter takes its frames through its saturator, which holds them.
    for (std::uint32_t rest = mask; rest != 0; rest &= rest - 1)
    {
        // The lowest set bit names the part, and rest & (rest - 1) removes it for the next round:
        // 0b1010 visits part 1, then part 3.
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
        // The parameter runs in halves: 0 gives mode 0, 0.5 gives 0.5 * 2 + 0.5 = 1.5 and so mode
        // 1, and 1.0 gives mode 2. Adding a half rounds to the nearest mode.
        bool keep = mode == 1;
        if (mode == 0 || mode == 2)
        {
            // Modes 0 and 2 share one test with opposite resting values. In mode 0, a cutoff of 1
            // and a mirror of 0 keep the filter, since one of the two differs from 1.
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
        // One kept part is enough to run its pair's filter, and both parts then take their input
        // from it: mask 0b0100 runs filter 1 and sets bits 2 and 3 of m_filterMask.
        const bool filtered = (mask & (3u << (2 * k))) != 0 && filter != nullptr && ops.renderDualFilter != nullptr &&
                              ops.dualFilterOutputs != nullptr;
        for (int h = 0; h < 2; ++h)
        {
            const int p = 2 * k + h;
            // Until a filter result replaces them below, the inserts read the part's own voice
            // buffers.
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
    // The single calls need no null test, since a filter is listed only where renderDualFilter is
    // set.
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
            // If either side is null, both stay on the unfiltered buffers, so a part does not mix
            // filtered and unfiltered channels.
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
    // Packs the parts that render into the front of the array: chains[n] belongs to part
    // sounding[n], not to part n.
    int soundingCount = 0;
    // Parts no voice wrote and no bus filter fed: their inputs are zeros.
    const std::uint32_t zeros = ~(VoicePartMask() | m_filterMask);
    const bool skipInserts = (zrkGlobals.stageSkips & StageSkip::kInsertClears) != 0;
    for (int p = 0; p < kPartCount; ++p)
    {
        // A part that does not play must not repeat its last block.
        if (!IsPartPlaying(p) || m_programs[p].IsSilenced())
            m_programs[p].SilenceInsertOutputs();
        else if (skipInserts && (zeros >> p & 1u) != 0 && m_programs[p].ChainRestsOnSilence())
            continue; // its outputs hold the zeros the chain would give again
        else
            sounding[soundingCount++] = p;
    }
    // A chain call has room for a first and a second slot, so a third insert would not be rendered
    // by this code.
    static_assert(ZRKProgram::kEffectCount == 2);
    static constexpr float kUnityGains[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    EffectChainCall chains[kPartCount];
    for (int n = 0; n < soundingCount; ++n)
    {
        const int p = sounding[n];
        m_programs[p].InsertSlotCall(0, inputs[p][0], inputs[p][1], chains[n].first);
        m_programs[p].InsertSlotCall(1, inputs[p][0], inputs[p][1], chains[n].second);
        m_programs[p].NoteChainInput((zeros >> p & 1u) != 0);
    }
    ProcessEffectChains(chains, soundingCount, kUnityGains, 0);
}

// Blocks of m_bus in order of use: the sends are mixed into 10 to 13 and their Effects write 4 to
// 7. The main mix goes to 8 and 9, the first insert to 0 and 1, the second to 2 and 3, the beat
// repeater to 14 and 15, and the chosen filter to 16 and 17 or 18 and 19. Each step reads what the
// one before has left, so the order cannot change.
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
    // Channels without a part read silence, so the mixers find a valid pointer everywhere. That
    // includes 16 and 17, which are given the send returns later.
    for (int c = kPartCount; c < kMixerChannels; ++c)
        left[c] = right[c] = silent;

    const bool skipSends = (zrkGlobals.stageSkips & StageSkip::kSendAtRest) != 0;
    // Whether the mixer's bus may hold samples; false where it is all zeros.
    auto mixer = [&](int index, SignalBuffer* outL, SignalBuffer* outR) {
        // Index 0 is the main mixer; 1 and 2 are the send mixers in the slots right after it.
        ModuleInstance* m = m_master[kMainMixerSlot - kFirstBusFilterSlot + index];
        if (m != nullptr && ops.renderMixer != nullptr)
        {
            const bool sounds = ops.renderMixer(m, left, right, m_output.GetMasterLevel(), outL->data, outR->data);
            // The mixers are the only way in from the parts: a NaN or infinity one of them
            // let out stops here, before the sends, inserts and filters keep it for good.
            if (sounds || !skipSends)
            {
                // The scan is left out only where the mixer reports silence and the skip is
                // switched on.
                ZeroNonFinite(outL->data, kBlockFrames);
                ZeroNonFinite(outR->data, kBlockFrames);
            }
            return sounds;
        }
        // Without a mixer the blocks are zeroed, or the previous contents would sound again in
        // each block.
        std::memset(outL->data, 0, sizeof(outL->data));
        std::memset(outR->data, 0, sizeof(outR->data));
        return false;
    };
    auto effect = [&](int e, const float* inL, const float* inR) {
        auto* fx = reinterpret_cast<EffectModuleInstance*>(m_master[kFirstMasterEffectSlot - kFirstBusFilterSlot + e]);
        if (fx == nullptr)
        {
            // Without an instance the input is copied on, so the next step still finds the signal
            // in this Effect's blocks.
            std::memcpy(m_bus[2 * e].data, inL, sizeof(float) * kBlockFrames);
            std::memcpy(m_bus[2 * e + 1].data, inR, sizeof(float) * kBlockFrames);
            return;
        }
        fx->outputs[0] = &m_bus[2 * e];
        fx->outputs[1] = &m_bus[2 * e + 1];
        if (fx->inner != nullptr)
        {
            // The inner module is given the same two blocks, so it renders straight into the bus.
            SetModuleOutputPointer(fx->inner, 0, fx->outputs[0]);
            SetModuleOutputPointer(fx->inner, 1, fx->outputs[1]);
        }
        ProcessEffectSlot(fx, EffectInputPair{inL, inR}, kUnityGains, 0);
    };

    // Sends: mixers 1 and 2 into Effects 1296 and 1297. A send no channel plays into, whose
    // Effect only passes its input on (none, bypassed or empty), already passed zeros on.
    for (int s = 0; s < 2; ++s)
    {
        const bool sounds = mixer(1 + s, &m_bus[10 + 2 * s], &m_bus[11 + 2 * s]);
        const auto* fx = reinterpret_cast<const EffectModuleInstance*>(m_master[kFirstMasterEffectSlot - kFirstBusFilterSlot + 2 + s]);
        const bool passes = fx == nullptr || !EffectSlotRenders(fx);
        // The first silent block after sound still runs the Effect, which passes the zeros on, and
        // then sets the rest flag. From the second silent block on, the blocks are known to hold
        // zeros and the send is skipped.
        if (skipSends && !sounds && passes && m_sendsAtRest[s] != 0)
            continue;
        effect(2 + s, m_bus[10 + 2 * s].data, m_bus[11 + 2 * s].data);
        m_sendsAtRest[s] = !sounds && passes ? 1 : 0;
    }
    // The main mix with the two returns.
    left[16] = m_bus[4].data;
    right[16] = m_bus[5].data;
    left[17] = m_bus[6].data;
    right[17] = m_bus[7].data;
    // Channels 16 and 17 were still silent while the send mixers ran, so the returns are heard
    // here without feeding back into the sends.
    mixer(0, &m_bus[8], &m_bus[9]);
    // Master inserts in series.
    effect(0, m_bus[8].data, m_bus[9].data);
    effect(1, m_bus[0].data, m_bus[1].data);

    // Following the signal by pointer lets the filter read the second insert's output directly
    // when there is no beat repeater.
    const float* chainL = m_bus[2].data;
    const float* chainR = m_bus[3].data;
    if (ModuleInstance* repeater = m_master[kBeatRepeaterSlot - kFirstBusFilterSlot])
    {
        ProcessModuleEffect(repeater, EffectInputPair{chainL, chainR}, kUnityGains, 0);
        chainL = m_bus[14].data;
        chainR = m_bus[15].data;
    }
    // Just one of the two filters runs in a block. GetOutputBuffers tests the same switch, so it
    // reads the pair written here.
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

// Output 0 is the master and 1 to 18 are the main mixer's channels. Other numbers give null
// pointers, whereas an output whose module is absent gives the silent block.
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
    // Output n reads mixer blocks 2n - 2 and 2n - 1: output 1 has 0 and 1, output 18 has 34 and
    // 35.
    left = ops.mixerBusBlock(mixer, 2 * n - 2);
    right = ops.mixerBusBlock(mixer, 2 * n - 1);
}

void ZRKSoftwareKernel::RenderOutputs(std::int32_t channelCount, float* output, std::int32_t frames)
{
    m_output.Render(channelCount, output, frames, m_exportMode == 0);
}

void ZRKSoftwareKernel::SetPlayPositionHint(ParamId id)
{
    if (m_ownPlayer == nullptr)
        return;
    // On the rendering thread the player can be changed at once, without a lock or the queue.
    // Other threads go through m_hints, which ProcessBlock empties at the start of its next block.
    if (m_renderingThread.load(std::memory_order_acquire) == std::this_thread::get_id())
    {
        m_ownPlayer->AddPendingReset(id);
        return;
    }
    // The lock makes the pushing threads take turns, so the queue sees one producer at a time.
    // ProcessBlock pops without it and so does not wait here.
    const std::lock_guard<std::mutex> lock(m_hintProducers);
    // A full queue loses the hint and counts it; the caller is not told.
    if (!m_hints.Push(id))
        m_droppedHints.fetch_add(1, std::memory_order_relaxed);
}

// --- MIDI and sequencer hooks -----------------------------------------------------------------

bool ZRKSoftwareKernel::HandleMidi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, int code)
{
    // Drops the channel: 0x93 becomes 0x90, a note-on.
    const int high = status & 0xF0;
    const bool aftertouch = high == 0xA0 || high == 0xD0;
    int result = 0;
    if (code != CommandCode_PROCESSOR_PAD_NOTE && !aftertouch && m_player != nullptr && Param(ParamId::RecordOn) != 0.0f &&
        static_cast<int>(Param(ParamId::PlayState)) == 1 && !(m_player->IsMidiThru() && code == CommandCode_MIDI))
    {
        // A result of 0 ends the handling here: the event reaches neither the choke groups below
        // nor the base's routing.
        if (m_player->RecordNote(status, data1, data2) == 0)
            return true;
    }
    if ((code == CommandCode_PAD_NOTE || aftertouch) && m_player != nullptr)
        result = m_player->LiveNote(status, data1, data2);

    if ((code == CommandCode_MIDI || code == CommandCode_PAD_NOTE || code == CommandCode_PROCESSOR_PAD_NOTE) &&
        high == 0x90)
    {
        // Choking comes before the base routes the note, so the voices looked at are those held
        // from before. A part whose key range takes the note chokes the parts that share a bit
        // with its mask and hold a key.
        const std::uint8_t* settings = GetMasterModuleRecord(kSettingsSlot);
        auto maskOf = [&](int part) {
            // Each part has a 32-bit entry of which the lower 16 bits count: part 2 reads at byte
            // 48 + 4 * 2 = 56. Without a settings record the mask is 0 and nothing is choked.
            return settings != nullptr ? static_cast<std::uint32_t>(LoadInt(settings + kChokeMaskByte + 4 * part)) & 0xFFFFu
                                       : 0u;
        };
        for (int i = 0; i < kPartCount; ++i)
        {
            const std::uint32_t mask = maskOf(i);
            const std::uint8_t* head = m_programs[i].Record(kProgramHeaderSlot);
            if (mask == 0 || data1 < head[kProgramHeaderLowKeyByte] || data1 > head[kProgramHeaderHighKeyByte])
                continue;
            // The loop does not leave out part i, so a part in a choke group also cuts its own
            // held notes.
            for (int j = 0; j < kPartCount; ++j)
            {
                if ((maskOf(j) & mask) == 0)
                    continue;
                const std::uint8_t* jHead = m_programs[j].Record(kProgramHeaderSlot);
                for (int k = jHead[kProgramHeaderLowKeyByte]; k <= jHead[kProgramHeaderHighKeyByte]; ++k)
                    if (m_programs[j].GetHeldNoteGate(Voices(), KernelGlobals::kVoiceCount, k) == 1.0f)
                    {
                        // One held note is enough to choke the whole program, so the search
                        // through its keys ends here.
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
            // Delivering switched the holding off, but the player is still inside its step, so it
            // goes back on before this event is pushed into the emptied outbox.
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
    // Byte 0 is the command code. For notes, status, pad and velocity follow: with 0x7F3C90 above
    // the code, the status is 0x90, the pad 0x3C and the velocity 0x7F.
    const auto byte = [word](int i) { return static_cast<std::uint8_t>(word >> (8 * i)); };
    switch (byte(0))
    {
    case CommandCode_PAD_NOTE:
    case CommandCode_PROCESSOR_PAD_NOTE:
    {
        const std::uint8_t status = byte(1);
        const std::uint8_t pad = byte(2);
        const std::uint8_t velocity = byte(3);
        // The assigned note goes only into the recorded sequencer event; the calls below take the
        // pad number. Without services the pad number stands in for it.
        const int assigned = m_services != nullptr ? m_services->GetPadNote(ParamId::PadTrigger1 - kFirstPadNote + pad) : pad;
        if (zrkGlobals.sequencerEvents != nullptr)
            zrkGlobals.sequencerEvents->RecordSequencerEvent(status, static_cast<std::uint8_t>(assigned), velocity,
                                                             zrkGlobals.blockCounter);
        // A PAD_NOTE is posted to the host, and to the editor as activity while that is open. The
        // other code becomes a control event for the processor, whose source is 1 for a nonzero
        // value and 0 otherwise.
        if (byte(0) == CommandCode_PAD_NOTE)
        {
            Proxy().PostHostPadNote(status, pad, velocity);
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
        // The parameter id lies in bits 8 to 23, so 0x012C there means parameter 300.
        SetKernelParameter(ParamId{static_cast<int>((word >> 8) & 0xFFFF)}, value);
        break;
    default:
        break;
    }
}

void ZRKSoftwareKernel::OnPartReload(int part, bool, int)
{
    // The cells name the samples of the instrument that goes; the new one's loads follow.
    m_sampleBank->ResetBank(part);
    // Part 0 alone goes on to reset the pattern loop, so reloading the other parts leaves the loop
    // untouched.
    if (part != 0)
        return;
    // Bank and pattern are stored as floats, so they are held to their ranges before use: a value
    // past the end selects the last one, and NaN the first.
    UpdatePatternLoop(IndexBelow(Param(ParamId::Bank), kPatternBanks),
                      IndexBelow(Param(ParamId::Pattern), kPatternsPerBank), true);
}

void ZRKSoftwareKernel::UpdatePatternLoop(int bank, int pattern, bool reset)
{
    m_sequencer.UpdatePatternLoop(bank, pattern, reset);
}

void ZRKSoftwareKernel::UpdatePlayPosition(int bank, int pattern, bool reset)
{
    m_sequencer.UpdatePlayPosition(bank, pattern, reset);
}

void ZRKSoftwareKernel::StartSongAtPosition()
{
    m_sequencer.StartSongAtPosition();
}

void ZRKSoftwareKernel::AdvanceSong()
{
    m_sequencer.AdvanceSong();
}

} // namespace Morvane::Kelto
