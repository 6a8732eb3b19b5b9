#include "engine/kernel/KernelBase.h"

#include "engine/modules/ModuleDispatch.h"
#include "engine/modules/ModuleInstance.h"
#include "engine/modules/ModuleKind.h"
#include "engine/modules/ModuleSlotTable.h"
#include "engine/plumbing/EngineRecords.h"
#include "engine/plumbing/KernelCommand.h"
#include "engine/plumbing/KernelFatalError.h"
#include "engine/plumbing/KernelGlobals.h"
#include "engine/plumbing/KernelMessage.h"
#include "engine/plumbing/ModulePools.h"
#include "engine/plumbing/SignalBuffer.h"

#include <algorithm>
#include <cstring>

namespace Morvane::Kelto {

namespace {

constexpr int kRecordHeaderBytes = 24;
constexpr int kChunkBytes = 256;
constexpr int kEffectRecordInnerKindByte = 24;

// Commands name parts 1..16 (0 = all or global); the kernel counts 0..15.
bool PartIndexOf(int commandPart, int& index)
{
    index = commandPart - 1;
    return index >= 0 && index < KernelBase::kPartCount;
}

} // namespace

KernelBase::KernelBase(std::int32_t kernelIndex, KernelGlobals* globals, ModulePoolSet* pools)
    : m_kernelIndex(kernelIndex)
    , m_globals(globals)
    , m_pools(pools)
{
    for (int p = 0; p < kPartCount; ++p)
    {
        m_partState[p] = kPart_EMPTY;
        m_held[p].owner = static_cast<std::uint8_t>(p);
    }
}

KernelBase::~KernelBase() = default;

std::uint8_t* KernelBase::PostEvent38(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d,
                                      std::uint8_t e, std::uint16_t n)
{
    auto* entry = static_cast<std::uint8_t*>(AllocateOutgoingMessage(n + 8));
    if (entry == nullptr)
        return nullptr;
    entry[0] = 38;
    entry[1] = a;
    entry[2] = b;
    entry[3] = c;
    entry[4] = d;
    entry[5] = e;
    entry[6] = static_cast<std::uint8_t>(n);
    entry[7] = static_cast<std::uint8_t>(n >> 8);
    return entry + 8;
}

void KernelBase::OnProgramChange()
{
    ProgramChangeHook();
}

void KernelBase::AttachVoices(KernelVoice* voices, VoiceListEntry* entries, int count)
{
    m_voices = voices;
    m_voiceCount = count;
    m_voiceList.Init(count, entries, 1, m_globals != nullptr ? &m_globals->errors : nullptr);
}

void KernelBase::Init()
{
    if (m_globals != nullptr)
    {
        m_globals->kernelBase = this;
        m_globals->voiceListTable.voiceList = &m_voiceList;
    }
    for (auto& part : m_partBlocks)
        for (auto& pair : part)
            pair[0] = pair[1] = SilentBlock();
    ProductInitStep();
    if (m_kernelIndex == 1)
        m_available = ReadFreeResources();
    BindPartPrograms();
    for (int p = 0; p < kPartCount; ++p)
    {
        m_hold[p] = 0;
        std::memset(m_controlAreas[p], 0, kControlAreaBytes);
        if (KernelPartProgram* program = GetPartProgram(p))
        {
            program->Attach(p, m_globals, m_pools, m_graphArrays);
            // The modules reach the part's header and sample records through the globals.
            if (m_globals != nullptr)
                m_globals->partRecords[p].stateBlock = program->StateBlock();
            program->Reset(p);
            program->modeWord = (program->modeWord & ~PartModeBits::kPartMask) | PartModeBits::PartBits(p);
        }
    }
}

PartResourceNeeds KernelBase::ReadFreeResources() const
{
    PartResourceNeeds free{};
    if (m_globals != nullptr && m_globals->signalPools != nullptr)
    {
        free.counts[0] = static_cast<std::int16_t>(m_globals->signalPools->blockFreeCount);
        free.counts[1] = static_cast<std::int16_t>(m_globals->signalPools->vectorFreeCount);
    }
    if (m_pools != nullptr)
        for (int i = 0; i < kModulePoolCount; ++i)
            free.pools[i] = m_pools->Pool(i).freeCount;
    return free;
}

void KernelBase::SetTempo(float bpm)
{
    m_tempo = bpm;
    if (m_globals != nullptr)
        m_globals->tempo[0] = bpm;
}

void KernelBase::StoreSampleRate(double sampleRate)
{
    // A host that reports no rate keeps the kernel at its current one.
    if (!(sampleRate > 0.0))
        return;
    m_sampleRate = sampleRate;
    m_millisecondsPerSample = static_cast<float>(1000.0 / sampleRate);
    if (m_globals != nullptr)
        m_globals->SetSampleRate(static_cast<float>(sampleRate));
}

bool KernelBase::HandleMidi(std::uint8_t, std::uint8_t, std::uint8_t, int)
{
    return false;
}

void KernelBase::ApplyChannelMidi(const ChannelMidiEvent& event)
{
    if (event.kind == ChannelMidiEvent::kPolyAftertouch && m_globals != nullptr)
        SetVoicePressure(m_voices, m_voiceCount, m_globals->voicePressure, event.number, event.value);
}

// --- part lifecycle -----------------------------------------------------------------

void KernelBase::SetPartEnabled(int part, bool enabled)
{
    int p;
    if (PartIndexOf(part, p))
        m_enabled[p] = enabled ? 1 : 0;
}

void KernelBase::SetHold(int part, bool hold)
{
    for (int p = 0; p < kPartCount; ++p)
    {
        if (part != 0 && p != part - 1)
            continue;
        if (hold)
            m_hold[p] = 1;
        else if (m_hold[p] != 0)
        {
            m_hold[p] = 0;
            m_replayMark[p] = 1;
        }
    }
}

void KernelBase::SelectProgram(int part, int program)
{
    if (part >= 0 && part < kPartCount)
        m_requestedVariation[part] = program;
}

void KernelBase::SetVoiceWeights(int part, std::int32_t firstWeight, std::int32_t secondWeight)
{
    if (part < 0 || part >= kPartCount)
        return;
    m_voiceWeights[part][0] = firstWeight;
    m_voiceWeights[part][1] = secondWeight;
}

void KernelBase::BeginOnePartLoad(int p)
{
    m_enabled[p] = 0;
    m_staged[p] = 0;
    m_hold[p] = 0;
    m_replayMark[p] = 0;
    HeldEventRing& ring = m_held[p];
    ring.count = ring.write = ring.read = 0;
    KernelPartProgram* program = GetPartProgram(p);
    if (program != nullptr)
    {
        program->Refresh();
        // The new program has not read its modules yet.
        program->modeWord = (program->modeWord & ~(PartModeBits::kPartMask | PartModeBits::kLoaded)) |
                            PartModeBits::PartBits(p);
    }
    m_partState[p] = kPart_UNLOADING;
    m_unloadCountdown[p] = kUnloadBlocks;
}

void KernelBase::BeginPartLoad(int part, bool flag, int argument)
{
    if (part == 0)
        m_allPartsLoading = 1;
    else
    {
        m_allPartsLoading = 0;
        m_partBeingLoaded = part;
    }
    for (int p = 0; p < kPartCount; ++p)
    {
        if (part != 0 && p != part - 1)
            continue;
        const std::int32_t state = m_partState[p];
        if (state != kPart_READY && state != kPart_EMPTY)
        {
            // Still loading: the new load starts once this one is through.
            m_deferredReload[p] = DeferredReload{true, flag, argument};
            continue;
        }
        BeginOnePartLoad(p);
    }
    OnPartReload(part, flag, argument);
}

void KernelBase::FinishPartLoad(int part, bool)
{
    if (part == 0)
    {
        m_allPartsLoading = 0;
        if (m_fifo.Push(CommandCode_LOAD_DONE))
            m_fifo.Commit();
        return;
    }
    int p;
    if (!PartIndexOf(part, p))
        return;
    KernelPartProgram* program = GetPartProgram(p);
    std::memset(m_controlAreas[p], 0, kControlAreaBytes);
    const PartResourceNeeds before = ReadFreeResources();
    const int loaded = program != nullptr ? program->LoadModules(m_controlAreas[p]) : -1;
    if (loaded >= 0 && m_kernelIndex == 1)
        UpdatePartBuffers(p, program->bufferFlags, m_partBufferFlags[p]);
    if (m_kernelIndex == 1)
    {
        // A load that built the program section replaces the part's usage row: the old
        // section went back to the pools when its connections were replaced.
        const PartResourceNeeds after = ReadFreeResources();
        PartResourceNeeds taken{};
        bool built = false;
        for (int i = 0; i < 2; ++i)
        {
            taken.counts[i] = static_cast<std::int16_t>(before.counts[i] - after.counts[i]);
            built = built || taken.counts[i] != 0;
        }
        for (int i = 0; i < kModulePoolCount; ++i)
        {
            taken.pools[i] = before.pools[i] - after.pools[i];
            built = built || taken.pools[i] != 0;
        }
        if (built)
        {
            PartResourceNeeds& usage = m_partUsage[p];
            for (int i = 0; i < 2; ++i)
                m_available.counts[i] = static_cast<std::int16_t>(m_available.counts[i] + usage.counts[i] - taken.counts[i]);
            for (int i = 0; i < kModulePoolCount; ++i)
                m_available.pools[i] += usage.pools[i] - taken.pools[i];
            usage = taken;
        }
    }
    if (loaded < 0)
    {
        if (m_globals != nullptr)
            m_globals->moduleError = -1;
        m_active[p] = 0;
        return;
    }
    program->modeWord |= PartModeBits::kLoaded;
    m_active[p] = 1;
    m_enabled[p] = 1;
    m_staged[p] = 0;
}

void KernelBase::SwapPartProgram(int part, bool commit)
{
    int p;
    if (!PartIndexOf(part, p))
        return;
    if (commit)
        m_staged[p] = 1;
    KernelPartProgram* program = GetPartProgram(p);
    if (program == nullptr)
    {
        m_active[p] = 0;
        return;
    }
    const std::uint32_t partBits = PartModeBits::PartBits(p);
    // The load's own swap (pushed while the part waits for its voices) must not undo a
    // finish that already arrived: the new program is in place.
    const bool loading = m_partState[p] != kPart_READY && m_partState[p] != kPart_EMPTY;
    if (loading && (program->modeWord & PartModeBits::kLoaded) != 0)
    {
        program->modeWord = (program->modeWord & ~PartModeBits::kPartMask) | partBits;
        return;
    }
    // Voices read the running program's outputs: none may outlive it.
    for (int v = 0; v < m_voiceCount; ++v)
        if (m_voices[v].Part() == p)
            m_voices[v].Stop(1);
    const PartResourceNeeds before = ReadFreeResources();
    program->SwitchToStaged(commit);
    if (m_kernelIndex == 1)
        UpdatePartBuffers(p, 0, m_partBufferFlags[p]);
    program->modeWord = (program->modeWord & ~PartModeBits::kPartMask) | partBits;
    m_active[p] = 0;
    if (m_kernelIndex == 1)
        ChargePartUsage(p, before, ReadFreeResources());
}

void KernelBase::ChargePartUsage(int p, const PartResourceNeeds& before, const PartResourceNeeds& after)
{
    // Negative when the pools got something back; the row never goes below nothing.
    PartResourceNeeds& usage = m_partUsage[p];
    for (int i = 0; i < 2; ++i)
    {
        const int taken = std::max(before.counts[i] - after.counts[i], -static_cast<int>(usage.counts[i]));
        usage.counts[i] = static_cast<std::int16_t>(usage.counts[i] + taken);
        m_available.counts[i] = static_cast<std::int16_t>(m_available.counts[i] - taken);
    }
    for (int i = 0; i < kModulePoolCount; ++i)
    {
        const std::int32_t taken = std::max(before.pools[i] - after.pools[i], -usage.pools[i]);
        usage.pools[i] += taken;
        m_available.pools[i] -= taken;
    }
}

SignalBuffer* KernelBase::SilentBlock() const
{
    return m_globals != nullptr ? &m_globals->silentBlock : nullptr;
}

bool KernelBase::UpdatePartBuffers(int p, std::uint32_t newFlags, std::uint32_t oldFlags)
{
    if (p < 0 || p >= kPartCount)
        return false;
    SignalBufferPools* pools = m_globals != nullptr ? m_globals->signalPools : nullptr;
    bool complete = true;
    for (int bit = 0; bit < 2; ++bit)
    {
        const std::uint32_t mask = 1u << bit;
        SignalBuffer** pair = m_partBlocks[p][bit];
        // What the part holds decides, so a wrong old flag can neither take a pair twice
        // nor give back blocks it never had.
        const bool held = (m_partBufferFlags[p] & mask) != 0;
        if ((newFlags & mask) != 0 && (oldFlags & mask) == 0 && !held)
        {
            SignalBuffer* taken[2] = {nullptr, nullptr};
            if (pools != nullptr)
                for (auto& block : taken)
                    block = UseSharedBlock(*pools, nullptr);
            if (taken[0] == nullptr || taken[1] == nullptr)
            {
                if (pools != nullptr)
                    for (SignalBuffer* block : taken)
                        DropSharedBlock(*pools, block);
                complete = false;
                continue;
            }
            pair[0] = taken[0];
            pair[1] = taken[1];
            m_partBufferFlags[p] |= mask;
        }
        else if ((newFlags & mask) == 0 && (oldFlags & mask) != 0 && held)
        {
            for (int k = 0; k < 2; ++k)
            {
                if (pools != nullptr)
                    DropSharedBlock(*pools, pair[k]);
                pair[k] = SilentBlock();
            }
            m_partBufferFlags[p] &= ~mask;
        }
    }
    if (!complete)
        ++m_bufferShortages;
    return complete;
}

void KernelBase::StopPartVoices(int part)
{
    for (int v = 0; v < m_voiceCount; ++v)
        if (m_voices[v].Part() == part)
        {
            const std::uint32_t word = static_cast<std::uint32_t>(CommandCode_STOP_VOICE) |
                                       static_cast<std::uint32_t>(m_kernelIndex & 0xFF) << 8 |
                                       static_cast<std::uint32_t>(v) << 16;
            if (m_fifo.Push(word))
                m_fifo.Commit();
        }
}

void KernelBase::StopVoice(int kernelIndex, int voice, bool)
{
    if (kernelIndex != m_kernelIndex || voice < 0 || voice >= m_voiceCount)
        return;
    m_voices[voice].Stop(1);
}

void KernelBase::ResetPart(int p)
{
    StopPartVoices(p);
    if (KernelPartProgram* program = GetPartProgram(p))
    {
        program->Reset(p);
        program->ResetVoicePool();
        program->Refresh();
    }
}

void KernelBase::ResetAllParts()
{
    for (int p = 0; p < kPartCount; ++p)
        ResetPart(p);
}

void KernelBase::UpdatePartStates()
{
    std::uint16_t loadedMask = 0;
    std::uint16_t readyMask = 0;
    for (int p = 0; p < kPartCount; ++p)
    {
        KernelPartProgram* program = GetPartProgram(p);
        switch (m_partState[p])
        {
        case kPart_UNLOADING:
            if (--m_unloadCountdown[p] <= 0)
            {
                m_partState[p] = kPart_WAITING_VOICES;
                StopPartVoices(p);
            }
            break;
        case kPart_WAITING_VOICES:
        case kPart_STOPPING:
        {
            bool silent = m_voiceList.PartIsSilent(p);
            for (int v = 0; v < m_voiceCount && silent; ++v)
                silent = m_voices[v].Part() != p;
            if (!silent)
                break;
            const std::uint32_t word = static_cast<std::uint32_t>(CommandCode_ABANDON_PROGRAM) |
                                       static_cast<std::uint32_t>(p + 1) << 8 | 1u << 16;
            if (m_fifo.Push(word))
                m_fifo.Commit();
            m_partState[p] = m_partState[p] == kPart_STOPPING ? kPart_READY : kPart_WAITING_PROGRAM;
            break;
        }
        case kPart_WAITING_PROGRAM:
            if (program != nullptr && (program->modeWord & PartModeBits::kLoaded) != 0)
            {
                m_partState[p] = kPart_LOADED;
                loadedMask |= static_cast<std::uint16_t>(1u << p);
            }
            break;
        case kPart_LOADED:
            if (m_active[p] != 0 || m_staged[p] != 0)
                m_partState[p] = kPart_ACTIVATING;
            break;
        case kPart_ACTIVATING:
            m_partState[p] = kPart_READY;
            break;
        default:
            break;
        }
        if (m_partState[p] == kPart_READY)
        {
            readyMask |= static_cast<std::uint16_t>(1u << p);
            if (m_deferredReload[p].pending)
            {
                const DeferredReload d = m_deferredReload[p];
                m_deferredReload[p] = DeferredReload{};
                BeginOnePartLoad(p);
                OnPartReload(p + 1, d.flag, d.argument);
            }
        }
    }

    auto post = [this](std::uint16_t mask, int code) {
        auto* words = static_cast<std::int32_t*>(AllocateOutgoingMessage(8));
        if (words == nullptr)
            return;
        words[0] = 8;
        words[1] = static_cast<std::int32_t>(static_cast<std::uint32_t>(mask) << 8 | static_cast<std::uint32_t>(code));
    };
    if (loadedMask != 0)
        post(loadedMask, CommandCode_PARTS_LOADED);
    else if (readyMask != 0 && readyMask != m_readyMask)
    {
        m_readyMask = readyMask;
        post(readyMask, CommandCode_PARTS_READY);
    }
}

// --- module records ---------------------------------------------------------------

std::uint8_t* KernelBase::GetModuleRecord(int part, int slot, int* length)
{
    int size = 0;
    std::uint8_t* record = nullptr;
    if (part == 0)
        record = GetGlobalModuleRecord(slot, &size);
    else if (part > 0 && part <= kPartCount && m_programs[part] != nullptr)
        record = m_programs[part]->GetModuleRecord(slot, &size);
    if (length != nullptr)
        *length = record != nullptr ? size : 0;
    return record;
}

void KernelBase::WriteModuleBlock(std::uint32_t commandWord, std::span<const std::uint32_t> chunk, bool raw)
{
    if (chunk.empty())
        return;
    const int part = CommandByte(commandWord, 1);
    const int kind = CommandByte(commandWord, 2);
    const int instance = CommandByte(commandWord, 3);
    const std::uint32_t info = chunk[0];
    const int section = static_cast<int>(info & 0xFF);
    const int dataBytes = 2 * (static_cast<int>((info >> 8) & 0xFF) - 4);
    const bool last = ((info >> 16) & 0xFF) != 0;
    const int chunkIndex = static_cast<int>(info >> 24);
    const bool first = chunkIndex == 0;
    const auto* data = reinterpret_cast<const std::uint8_t*>(chunk.data() + 1);
    const int available = static_cast<int>((chunk.size() - 1) * 4);
    if (dataBytes < 0 || dataBytes > available)
        return;

    const int slot = GetModuleSlotIndex(section, kind, instance);
    if (slot < 0)
        return;

    if (kind == static_cast<int>(ModuleKind::Connections))
    {
        int p;
        if (PartIndexOf(part, p))
            if (KernelPartProgram* program = GetPartProgram(p))
            {
                // Voices run on the part's graph: none may outlive the table it came from.
                if (first)
                    for (int v = 0; v < m_voiceCount; ++v)
                        if (m_voices[v].Part() == p)
                            m_voices[v].Stop(1);
                program->LoadConnections(chunk.data() + 1, dataBytes / 4, first, last);
            }
        return;
    }

    int length = 0;
    std::uint8_t* record = GetModuleRecord(part, slot, &length);
    const int offset = kChunkBytes * chunkIndex;
    if (record == nullptr || offset + dataBytes > length || length < kRecordHeaderBytes)
    {
        ++m_refusedWrites;
        return;
    }

    std::uint8_t kept[2] = {record[8], record[9]};
    std::memcpy(record + offset, data, static_cast<std::size_t>(dataBytes));
    if (first)
    {
        auto* header = reinterpret_cast<ModuleParamHeader*>(record);
        header->owner = m_globals;
        header->kind = static_cast<std::uint8_t>(kind);
        header->part = static_cast<std::uint8_t>(part);
        header->slot = static_cast<std::uint16_t>(slot);
        // The connection counts belong to the program, not to the stored record.
        record[8] = raw ? 0 : kept[0];
        record[9] = raw ? 0 : kept[1];
    }
    if (kind == static_cast<int>(ModuleKind::GlobalKernelSettings) && length >= 28)
    {
        float tempo;
        std::memcpy(&tempo, record + 24, sizeof(tempo));
        SetTempo(tempo);
    }
    const bool effectsInParts = m_globals != nullptr && m_globals->programMode == 1;
    if (kind == static_cast<int>(ModuleKind::Effect) && !raw && (part == 0 || effectsInParts))
        WriteEffectChunk(part, slot, instance, record, first, last);
}

void KernelBase::WriteEffectChunk(int part, int slot, int effectIndex, std::uint8_t* record, bool first, bool last)
{
    SignalBufferPools* pools = m_globals != nullptr ? m_globals->signalPools : nullptr;
    if (pools == nullptr || part < 0 || part > kPartCount || effectIndex < 0 || effectIndex >= kEffectWorkSlots)
        return;
    ModuleInstance* instance = nullptr;
    if (part == 0)
        instance = GetGlobalModuleInstance(slot);
    else if (KernelPartProgram* program = GetPartProgram(part - 1))
        instance = program->GetSlotInstance(slot);
    auto* effect = reinterpret_cast<EffectModuleInstance*>(instance);
    SignalBuffer** held = m_effectBlocks[part][effectIndex];

    // The previous work blocks go back; the hosted effect that writes into them goes first.
    auto releaseHeld = [&] {
        if (held[0] == nullptr && held[1] == nullptr)
            return;
        // The kind's own release only: the outputs may be carried by connections too,
        // and the use counts below decide what goes back.
        if (effect != nullptr)
            if (ModuleReleaseFn release = GetModuleKindOps(static_cast<int>(ModuleKind::Effect)).release)
                release(instance);
        for (int k = 0; k < 2; ++k)
        {
            if (DropSharedBlock(*pools, held[k]) && effect != nullptr && effect->outputs[k] == held[k])
                effect->outputs[k] = nullptr;
            held[k] = nullptr;
        }
    };
    if (first)
        releaseHeld();
    if (!last || effect == nullptr)
        return;
    releaseHeld(); // a write whose first chunk never came

    // Init swaps the hosted effect for one of the record's kind: it needs a free instance
    // in that kind's pool unless the current one goes back to the same pool.
    const int innerKind = record[kEffectRecordInnerKindByte];
    // A record whose kind cannot live in the slot leaves it empty (it passes its input
    // through) instead of stopping the engine.
    if (!IsEffectInnerKind(innerKind))
    {
        ++m_refusedWrites;
        return;
    }
    const std::uint8_t poolClass = GetModulePoolClass(innerKind);
    if (poolClass != kNoPoolClass && m_pools != nullptr)
    {
        const bool sameClass = effect->inner != nullptr && GetModulePoolClass(effect->innerKind) == poolClass;
        if (m_pools->Pool(poolClass).freeCount == 0 && !sameClass)
        {
            ++m_bufferShortages;
            return;
        }
    }
    // An output a connection already carries is shared (its use count raised).
    SignalBuffer* taken[2];
    for (int k = 0; k < 2; ++k)
        taken[k] = UseSharedBlock(*pools, effect->outputs[k]);
    if (taken[0] == nullptr || taken[1] == nullptr)
    {
        for (SignalBuffer* block : taken)
            DropSharedBlock(*pools, block);
        ++m_bufferShortages;
        return;
    }
    for (int k = 0; k < 2; ++k)
    {
        held[k] = taken[k];
        effect->outputs[k] = taken[k];
    }
    instance->flags &= ~kModuleWarmFlag;
    InitModule(instance, static_cast<int>(ModuleKind::Effect), record, 0, m_globals);
}

void KernelBase::WriteModuleWords(int part, int slot, std::span<const std::uint8_t> wordIndexes,
                                  std::span<const std::uint32_t> words)
{
    int length = 0;
    std::uint8_t* record = GetModuleRecord(part, slot, &length);
    if (record == nullptr)
    {
        ++m_refusedWrites;
        return;
    }
    const int kind = GetModuleSlotKind(slot);
    std::uint32_t oldPlayWord = 0;
    if (length >= 28)
        std::memcpy(&oldPlayWord, record + 24, 4);
    const std::size_t n = std::min(wordIndexes.size(), words.size());
    for (std::size_t i = 0; i < n; ++i)
    {
        const int at = 4 * wordIndexes[i];
        if (at + 4 > length)
        {
            ++m_refusedWrites;
            continue;
        }
        std::memcpy(record + at, &words[i], 4);
    }
    if (length < 28)
        return;
    std::uint32_t playWord;
    std::memcpy(&playWord, record + 24, 4);
    int p;
    if (kind == static_cast<int>(ModuleKind::ProgramHeader) && PartIndexOf(part, p) && ((oldPlayWord ^ playWord) & 7) != 0)
    {
        StopPartVoices(p);
        if (KernelPartProgram* program = GetPartProgram(p))
            program->ResetVoicePool();
    }
    if (kind == static_cast<int>(ModuleKind::GlobalKernelSettings))
    {
        float tempo;
        std::memcpy(&tempo, record + 24, 4);
        SetTempo(tempo);
        if (length >= 44)
        {
            std::uint32_t follow;
            std::memcpy(&follow, record + 40, 4);
            if (follow != 0 && m_globals != nullptr)
                m_tempo = m_globals->tempo[0];
        }
    }
}

void KernelBase::WriteModuleParamValue(std::uint32_t commandWord, std::span<const std::uint32_t> payload)
{
    if (payload.empty())
        return;
    const int part = CommandByte(commandWord, 1);
    const int total = CommandByte(commandWord, 2) | CommandByte(commandWord, 3) << 8;
    const int parameter = static_cast<int>(payload[0] & 0xFFFF);
    const int slot = static_cast<int>(payload[0] >> 16);
    const ModuleParamDescriptor* d = GetModuleParamDescriptor(GetModuleSlotKind(slot), parameter);
    int length = 0;
    std::uint8_t* record = GetModuleRecord(part, slot, &length);
    const int valueBytes = total - 8;
    const int carried = static_cast<int>((payload.size() - 1) * 4);
    if (d == nullptr || record == nullptr || valueBytes < 0 || d->length > valueBytes || d->length > carried ||
        kRecordHeaderBytes + d->offset + d->length > length)
    {
        ++m_refusedWrites;
        return;
    }
    std::memcpy(record + kRecordHeaderBytes + d->offset, payload.data() + 1, d->length);
}

} // namespace Morvane::Kelto
