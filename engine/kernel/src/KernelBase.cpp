/*
 * Carries out load, program, voice and record commands on the parts' programs, voices and shared
 * buffers. A load starts in BeginPartLoad, moves on block by block in UpdatePartStates, has its
 * old program replaced in SwapPartProgram, takes records through WriteModuleBlock and ends in
 * FinishPartLoad. Follow-up commands go through m_fifo and events through the outbox. Commands
 * count parts from 1, with 0 for all or global, and m_programs is indexed the same way; the other
 * part arrays count from 0. Pool readings before and after a step tell the ledger what a part
 * took.
 */
#include "engine/kernel/KernelBase.h"

#include "engine/modules/ModuleDispatch.h"
#include "engine/modules/ModuleInstance.h"
#include "engine/modules/ModuleKind.h"
#include "engine/modules/ModuleSlotTable.h"
#include "engine/plumbing/EngineRecords.h"
#include "engine/plumbing/KernelProtocol.h"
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
// The first byte behind the record header, so it comes with chunk 0 of an Effect record.
constexpr int kEffectRecordInnerKindByte = 24;

// Commands name parts 1..16 (0 = all or global); the kernel counts 0..15.
bool PartIndexOf(int commandPart, int& index)
{
    // The index is written even when the result is false: command part 0 leaves -1 there, so a
    // caller must test the result before using it.
    index = commandPart - 1;
    return index >= 0 && index < KernelBase::kPartCount;
}

} // namespace

// The allocator counts parts from 0, while m_programs is indexed by command part; the + 1 makes
// its entry 0 the program of command part 1.
KernelBase::KernelBase(std::int32_t kernelIndex, KernelGlobals* globals, ModulePoolSet* pools)
    : m_kernelIndex(kernelIndex)
    , m_globals(globals)
    , m_pools(pools)
    , m_voices(m_programs + 1, m_ledger)
{
}

KernelBase::~KernelBase() = default;

// Writes an eight-byte header and returns the place behind it, where the caller puts its n payload
// bytes. The length goes in low byte first: n = 260 gives 4 and 1 in bytes 6 and 7. Null means
// that no entry was made.
std::uint8_t* KernelBase::PostRawEvent(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d,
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

void KernelBase::BindResources(KernelGlobals* globals, ModulePoolSet* pools, KernelGraphArrays* graph)
{
    m_globals = globals;
    m_pools = pools;
    m_graphArrays = graph;
}

void KernelBase::AttachVoices(KernelVoice* voices, VoiceListEntry* entries, int count)
{
    // The allocator gets the globals pointer as it is now; a later BindResources does not change
    // it there.
    m_voices.Attach(voices, entries, count, m_globals);
}

void KernelBase::Init()
{
    if (m_globals != nullptr)
    {
        m_globals->kernelBase = this;
        m_globals->voiceListTable.voiceList = &m_voices.List();
    }
    m_blocks.Init(SilentBlock());
    ProductInitStep();
    // The pools are read before the part programs are bound and attached, which makes this the
    // starting balance. RecordLoad and Charge are tied to kernel index 1 as well, so a kernel with
    // another index leaves the accounts alone.
    if (m_kernelIndex == 1)
        m_ledger.SetAvailable(ReadFreeResources());
    BindPartPrograms();
    for (int p = 0; p < kPartCount; ++p)
    {
        m_held.DropHold(p);
        std::memset(m_controlAreas[p], 0, kControlAreaBytes);
        if (KernelPartProgram* program = GetPartProgram(p))
        {
            program->Attach(p, m_globals, m_pools, m_graphArrays);
            // The modules reach the part's header and sample records through the globals.
            if (m_globals != nullptr)
                m_globals->partRecords[p].stateBlock = program->StateBlock();
            program->Reset(p);
            // Written after Reset, so the part bits name this part whatever Reset leaves in the
            // word.
            program->modeWord = (program->modeWord & ~PartModeBits::kPartMask) | PartModeBits::PartBits(p);
        }
    }
    // With the programs bound, each part's sample records can be named once for the modules.
    if (m_globals != nullptr)
        m_globals->RegisterPartSampleRecords(
            [](void* context, int part, int slot) -> void* {
                // The caller counts parts from 0 and GetModuleRecord from 1; without the + 1 the
                // first part would get the global records.
                return static_cast<KernelBase*>(context)->GetModuleRecord(part + 1, slot);
            },
            this);
}

// A snapshot of the free counts, blocks and vectors first, then the module pools by index. Counts
// whose pools are not bound keep their initial value. A load or a swap takes one before and one
// after its work and leaves the difference to the ledger.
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

// The negated comparison turns away NaN as well as zero and negative rates, so the division gets a
// positive number. At 44100 Hz a sample lasts about 0.0227 ms.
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
        SetVoicePressure(m_voices.Voices(), m_voices.Count(), m_globals->voicePressure, event.number, event.value);
}

// --- part lifecycle -----------------------------------------------------------------

void KernelBase::SetPartEnabled(int part, bool enabled)
{
    int p;
    // One part per command: part 0 fails the test and changes nothing, unlike in SetHold, where it
    // means every part.
    if (PartIndexOf(part, p))
        m_parts.SetEnabled(p, enabled);
}

void KernelBase::SetHold(int part, bool hold)
{
    m_held.SetHold(part, hold);
}

void KernelBase::SelectProgram(int part, int program)
{
    // Here the part is already an index from 0 to 15, not a command number from 1 to 16;
    // SetVoiceWeights counts the same way.
    if (part >= 0 && part < kPartCount)
        m_parts.RequestVariation(part, program);
}

void KernelBase::SetVoiceWeights(int part, std::int32_t firstWeight, std::int32_t secondWeight)
{
    if (part < 0 || part >= kPartCount)
        return;
    m_voices.SetWeights(part, firstWeight, secondWeight);
}

// Starts the load of part p, counted from 0. Clearing kLoaded is what makes the later wait for the
// program work: with the old mark left standing, UpdatePartStates would take the part as loaded as
// soon as its voices were silent.
void KernelBase::BeginOnePartLoad(int p)
{
    // Events kept for the old program must not be replayed on the new one, so the ring goes
    // together with the hold and replay marks.
    m_held.Clear(p);
    KernelPartProgram* program = GetPartProgram(p);
    if (program != nullptr)
    {
        program->Refresh();
        // The new program has not read its modules yet.
        program->modeWord = (program->modeWord & ~(PartModeBits::kPartMask | PartModeBits::kLoaded)) |
                            PartModeBits::PartBits(p);
    }
    m_parts.StartUnloading(p);
}

void KernelBase::BeginPartLoad(int part, bool flag, int argument)
{
    m_parts.NoteLoadCommand(part);
    for (int p = 0; p < kPartCount; ++p)
    {
        if (part != 0 && p != part - 1)
            continue;
        if (m_parts.IsLoading(p))
        {
            // Still loading: the new load starts once this one is through.
            m_parts.Defer(p, flag, argument);
            // A part has room for one waiting load: a further command replaces the flag and
            // argument of the one before it.
            continue;
        }
        BeginOnePartLoad(p);
    }
    // Called once per command with the command's own part number, also when a part's load was
    // deferred; UpdatePartStates calls it again for that part when the waiting load starts.
    OnPartReload(part, flag, argument);
}

// Ends a load: the program reads its modules and the part gets its block pairs. A missing program
// and a negative result from LoadModules share one path, which sets the module error, leaves the
// part inactive and does not set kLoaded. Part 0 loads nothing; it ends the load of all parts and
// queues LOAD_DONE.
void KernelBase::FinishPartLoad(int part, bool)
{
    if (part == 0)
    {
        m_parts.EndLoadOfAllParts();
        if (m_fifo.Push(CommandCode_LOAD_DONE))
            m_fifo.Commit();
        return;
    }
    int p;
    if (!PartIndexOf(part, p))
        return;
    KernelPartProgram* program = GetPartProgram(p);
    std::memset(m_controlAreas[p], 0, kControlAreaBytes);
    // The two readings enclose both LoadModules and the block pairs, so the pairs count as part of
    // what the program took.
    const PartResourceNeeds before = ReadFreeResources();
    const int loaded = program != nullptr ? program->LoadModules(m_controlAreas[p]) : -1;
    // The flags the part really holds serve as the old ones, so a pair it already has is not taken
    // a second time.
    if (loaded >= 0 && m_kernelIndex == 1)
        UpdatePartBuffers(p, program->bufferFlags, m_blocks.Flags(p));
    // Recorded before the failure test, so that whatever a failed load took from the pools is in
    // the accounts too.
    if (m_kernelIndex == 1)
        m_ledger.RecordLoad(p, before, ReadFreeResources());
    if (loaded < 0)
    {
        if (m_globals != nullptr)
            m_globals->moduleError = -1;
        m_parts.FinishLoad(p, false);
        return;
    }
    program->modeWord |= PartModeBits::kLoaded;
    m_parts.FinishLoad(p, true);
}

// Replaces the running program with the staged one. The order is fixed: voices stop first, then
// the program switches, then the block pairs go back, and the second pool reading comes last so
// that it sees all of this. The part stays inactive afterwards until a finish makes it play.
void KernelBase::SwapPartProgram(int part, bool commit)
{
    int p;
    if (!PartIndexOf(part, p))
        return;
    if (commit)
        m_parts.SetStaged(p);
    KernelPartProgram* program = GetPartProgram(p);
    if (program == nullptr)
    {
        m_parts.SetActive(p, false);
        return;
    }
    const std::uint32_t partBits = PartModeBits::PartBits(p);
    // The load's own swap (pushed while the part waits for its voices) must not undo a
    // finish that already arrived: the new program is in place.
    if (m_parts.IsLoading(p) && (program->modeWord & PartModeBits::kLoaded) != 0)
    {
        program->modeWord = (program->modeWord & ~PartModeBits::kPartMask) | partBits;
        return;
    }
    // Voices read the running program's outputs: none may outlive it.
    KernelVoice* voices = m_voices.Voices();
    // Stopped directly and not through the FIFO as in StopPartVoices, because the program is
    // switched a few lines further on and a queued command would come too late.
    for (int v = 0; v < m_voices.Count(); ++v)
        if (voices[v].Part() == p)
            voices[v].Stop(1);
    const PartResourceNeeds before = ReadFreeResources();
    program->SwitchToStaged(commit);
    // New flags of 0 give back both block pairs, and their entries read the silent block until
    // FinishPartLoad takes the pairs the new program asks for.
    if (m_kernelIndex == 1)
        UpdatePartBuffers(p, 0, m_blocks.Flags(p));
    program->modeWord = (program->modeWord & ~PartModeBits::kPartMask) | partBits;
    // The load's own switch: the old program is gone, so the part may take its new records
    // now. The editor side hears of it (event 90) and sends them, then the finish.
    if (!commit && m_parts.GetState(p) == PartLifecycle::kPart_WAITING_PROGRAM)
        program->modeWord |= PartModeBits::kLoaded;
    m_parts.SetActive(p, false);
    if (m_kernelIndex == 1)
        m_ledger.Charge(p, before, ReadFreeResources());
}

SignalBuffer* KernelBase::SilentBlock() const
{
    return m_globals != nullptr ? &m_globals->silentBlock : nullptr;
}

// Changes the part's block pairs to match newFlags. False has two meanings: the part is out of
// range, which is not counted, or the pools could not supply a pair, which adds to
// m_bufferShortages.
bool KernelBase::UpdatePartBuffers(int p, std::uint32_t newFlags, std::uint32_t oldFlags)
{
    if (p < 0 || p >= kPartCount)
        return false;
    SignalBufferPools* pools = m_globals != nullptr ? m_globals->signalPools : nullptr;
    const bool complete = m_blocks.Update(p, newFlags, oldFlags, pools, SilentBlock());
    if (!complete)
        ++m_bufferShortages;
    return complete;
}

// Queues one stop command for each voice of the part, counted from 0, instead of stopping it here.
// The word holds the code in byte 0, the kernel index in byte 1 and the voice in byte 2: kernel 1
// and voice 5 add 0x050100 to the code.
void KernelBase::StopPartVoices(int part)
{
    KernelVoice* voices = m_voices.Voices();
    for (int v = 0; v < m_voices.Count(); ++v)
        if (voices[v].Part() == part)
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
    // The kernel index and voice number are those StopPartVoices packs into its word; a command
    // for another kernel or for a voice beyond the table is ignored.
    if (kernelIndex != m_kernelIndex || voice < 0 || voice >= m_voices.Count())
        return;
    m_voices.Voices()[voice].Stop(1);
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

// Moves every part on by one block. The lifecycle decides the step and this method carries it out:
// it queues voice stops and the ABANDON_PROGRAM command, starts waiting loads and gathers the
// loaded and ready parts into one event for the block. Bit p of a mask stands for part p, counted
// from 0.
void KernelBase::UpdatePartStates()
{
    std::uint16_t loadedMask = 0;
    std::uint16_t readyMask = 0;
    for (int p = 0; p < kPartCount; ++p)
    {
        const PartLifecycle::Step step = m_parts.Advance(
            p, [&] { return m_voices.PartIsSilent(p); },
            [&] {
                const KernelPartProgram* program = GetPartProgram(p);
                return program != nullptr && (program->modeWord & PartModeBits::kLoaded) != 0;
            });
        if (step.stopVoices)
            StopPartVoices(p);
        if (step.abandonOldProgram)
        {
            // Byte 1 carries the command number, hence p + 1: for p = 2 the word is the code plus
            // 0x010300.
            const std::uint32_t word = static_cast<std::uint32_t>(CommandCode_ABANDON_PROGRAM) |
                                       static_cast<std::uint32_t>(p + 1) << 8 | 1u << 16;
            if (m_fifo.Push(word))
                m_fifo.Commit();
        }
        if (step.loaded)
            loadedMask |= static_cast<std::uint16_t>(1u << p);
        if (step.ready)
            readyMask |= static_cast<std::uint16_t>(1u << p);
        if (step.reload.pending)
        {
            // Advance has already emptied the waiting entry, so this load starts once. The ready
            // bit set above still counts the part for this block, although it is unloading again
            // from here on.
            BeginOnePartLoad(p);
            OnPartReload(p + 1, step.reload.flag, step.reload.argument);
        }
    }

    auto post = [this](std::uint16_t mask, KernelEventCode code) {
        if (auto* words = static_cast<std::int32_t*>(AllocateOutgoingMessage(kPartsEventBytes)))
            EncodePartsEvent(code, mask, words);
    };
    // At most one event per block, loaded before ready. TakeNewReadyMask is not called in a block
    // that reports loaded parts, so a new ready mask is not used up there and can still be
    // reported in a later block.
    if (loadedMask != 0)
        post(loadedMask, KernelEventCode::PartsLoaded);
    else if (m_parts.TakeNewReadyMask(readyMask))
        post(readyMask, KernelEventCode::PartsReady);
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
    // A null record always comes with length 0, so a caller may test either of the two.
    if (length != nullptr)
        *length = record != nullptr ? size : 0;
    return record;
}

// Stores one chunk of a module record. After the length checks it takes one of two ways:
// connections go to the part's program as words, while other kinds are copied into the record,
// whose header is then made this kernel's own. A new tempo or a finished Effect record takes
// effect at once.
void KernelBase::WriteModuleBlock(std::uint32_t commandWord, std::span<const std::uint32_t> chunk, bool raw)
{
    if (chunk.empty())
        return;
    const int part = CommandByte(commandWord, 1);
    const int kind = CommandByte(commandWord, 2);
    const int instance = CommandByte(commandWord, 3);
    const std::uint32_t info = chunk[0];
    const int section = static_cast<int>(info & 0xFF);
    // The length byte counts 16-bit units and includes 4 of them, as many bytes as the command
    // word and this info word. A value of 132 gives 2 * (132 - 4) = 256 bytes, one full chunk.
    const int dataBytes = 2 * (static_cast<int>((info >> 8) & 0xFF) - 4);
    const bool last = ((info >> 16) & 0xFF) != 0;
    const int chunkIndex = static_cast<int>(info >> 24);
    const bool first = chunkIndex == 0;
    const auto* data = reinterpret_cast<const std::uint8_t*>(chunk.data() + 1);
    const int available = static_cast<int>((chunk.size() - 1) * 4);
    // The length comes from the message itself, so it is held against the words that really
    // arrived before anything is read.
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
                    for (int v = 0; v < m_voices.Count(); ++v)
                        if (m_voices.Voices()[v].Part() == p)
                            m_voices.Voices()[v].Stop(1);
                program->LoadConnections(chunk.data() + 1, dataBytes / 4, first, last);
            }
        return;
    }

    int length = 0;
    std::uint8_t* record = GetModuleRecord(part, slot, &length);
    // Chunk 2 starts at byte 512, so with 256 bytes of data the record must be at least 768 bytes
    // long. A chunk that does not fit is refused whole and counted.
    const int offset = kChunkBytes * chunkIndex;
    if (record == nullptr || offset + dataBytes > length || length < kRecordHeaderBytes)
    {
        ++m_refusedWrites;
        return;
    }

    // Saved before the copy, because chunk 0 covers these two header bytes.
    std::uint8_t kept[2] = {record[8], record[9]};
    std::memcpy(record + offset, data, static_cast<std::size_t>(dataBytes));
    if (first)
    {
        // The copy has just put the sender's header here; the owner pointer, kind, part and slot
        // must be those of this kernel.
        auto* header = reinterpret_cast<ModuleParamHeader*>(record);
        header->owner = m_globals;
        header->kind = static_cast<std::uint8_t>(kind);
        header->part = static_cast<std::uint8_t>(part);
        header->slot = static_cast<std::uint16_t>(slot);
        // The connection counts belong to the program, not to the stored record.
        record[8] = raw ? 0 : kept[0];
        record[9] = raw ? 0 : kept[1];
    }
    // The tempo is a float in bytes 24 to 27, hence the minimum of 28.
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

// Rebuilds the hosted effect around a newly written record. The first chunk gives back the work
// blocks held so far, and the last one checks the kind, finds two output blocks and initialises
// the instance. Chunks between them do nothing here, since the record is not complete yet.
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
    SignalBuffer** held = m_blocks.EffectWorkBlocks(part, effectIndex);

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
            // The output is cleared when the drop reports true and it still points at this block;
            // in other cases it may belong to a connection and stays.
            if (DropSharedBlock(*pools, held[k]) && effect != nullptr && effect->outputs[k] == held[k])
                effect->outputs[k] = nullptr;
            // With both entries null a second releaseHeld returns at once, which a write of one
            // chunk relies on: it is first and last together and passes both calls.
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
    // A product that renders the Effect into blocks of its own gives them; nothing is
    // taken from the pool then.
    SignalBuffer* own[2] = {nullptr, nullptr};
    if (GetEffectOutputBlocks(part, slot, own))
    {
        // The held entries stay null on this path, so a later releaseHeld does not hand the
        // product's own blocks to the pool.
        effect->outputs[0] = own[0];
        effect->outputs[1] = own[1];
        instance->flags &= ~kModuleWarmFlag;
        InitModule(instance, static_cast<int>(ModuleKind::Effect), record, 0, m_globals);
        return;
    }
    // An output a connection already carries is shared (its use count raised).
    SignalBuffer* taken[2];
    for (int k = 0; k < 2; ++k)
        taken[k] = UseSharedBlock(*pools, effect->outputs[k]);
    if (taken[0] == nullptr || taken[1] == nullptr)
    {
        // Two blocks or none: if one of them could not be had, the use of the other is dropped
        // again.
        for (SignalBuffer* block : taken)
            DropSharedBlock(*pools, block);
        ++m_bufferShortages;
        return;
    }
    for (int k = 0; k < 2; ++k)
    {
        // Entered once both blocks are certain, so the held entries name exactly the uses that
        // releaseHeld has to drop later.
        held[k] = taken[k];
        effect->outputs[k] = taken[k];
    }
    instance->flags &= ~kModuleWarmFlag;
    InitModule(instance, static_cast<int>(ModuleKind::Effect), record, 0, m_globals);
}

// Writes single words into a record, each at four times its index: index 6 is byte 24. The shorter
// of the two spans sets the count. A word beyond the record is counted as refused and skipped,
// while the others are still written.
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
    // Read before the loop, so that the old value can be compared with what the writes leave
    // behind.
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
    // Just the low three bits of the word count. From 9 to 1 the difference is 8 and the voices
    // play on; from 9 to 10 it is 3, so they are stopped and the voice pool is reset.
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

// Writes one parameter value to the place its descriptor gives. The descriptor's length decides
// how much is copied; the message may carry more but not less. Unlike WriteModuleWords this method
// just stores: it stops no voices and sets no tempo.
void KernelBase::WriteModuleParamValue(std::uint32_t commandWord, std::span<const std::uint32_t> payload)
{
    if (payload.empty())
        return;
    const int part = CommandByte(commandWord, 1);
    // The message's byte count, low byte first, with the command word and the first payload word
    // included: a total of 12 leaves 4 bytes for the value.
    const int total = CommandByte(commandWord, 2) | CommandByte(commandWord, 3) << 8;
    const int parameter = static_cast<int>(payload[0] & 0xFFFF);
    // The first payload word holds the parameter in its low half and the slot in its high half:
    // 0x00030005 is parameter 5 of slot 3.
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
    // Descriptor offsets count from behind the record header, so offset 8 is byte 32 of the
    // record.
    std::memcpy(record + kRecordHeaderBytes + d->offset, payload.data() + 1, d->length);
}

} // namespace Morvane::Kelto
