#pragma once

#include "engine/graph/KernelPartProgram.h"
#include "engine/kernel/HeldEvents.h"
#include "engine/kernel/PartLifecycle.h"
#include "engine/kernel/PartResources.h"
#include "engine/kernel/VoiceAllocator.h"
#include "engine/plumbing/KernelCommandExecutor.h"
#include "engine/plumbing/KernelCommandFifo.h"
#include "engine/plumbing/KernelCommandParser.h"
#include "engine/plumbing/SignalBuffer.h"
#include "engine/voices/KernelVoice.h"
#include "engine/voices/VoiceEngine.h"

#include <cstdint>

namespace Morvane::Kelto {

class KernelGlobals;
class ModulePoolSet;

// The root of the kernel's class tree: only a virtual destructor.
class KernelMessenger
{
public:
    virtual ~KernelMessenger() = default;
};

// The product-independent half of the kernel: the 16 parts with their loading life cycle,
// the command parser, FIFO and executor, the held-event rings, note routing and voice
// mapping onto the shared voices, and the hooks the product kernel plugs into. Its state
// lives in parts of its own (PartLifecycle, HeldEvents, VoiceAllocator, PartResourceLedger,
// PartBlockPairs); the operations here run the block's order over them.
class KernelBase : public KernelMessenger, public KernelCommandParserHooks, public KernelCommandTarget
{
public:
    static constexpr double kDefaultSampleRate = 44100.0;
    static constexpr float kDefaultTempo = 120.0f;
    static constexpr int kPartCount = 16;
    static constexpr int kHeldEvents = HeldEvents::kCapacity;
    static constexpr int kControlAreaBytes = 640;
    static constexpr int kUnloadBlocks = PartLifecycle::kUnloadBlocks;
    // Effects whose work blocks the kernel keeps per part (and for the global section).
    static constexpr int kEffectWorkSlots = PartBlockPairs::kEffectWorkSlots;

    using PartState = PartLifecycle::State;
    static constexpr PartState kPart_EMPTY = PartLifecycle::kPart_EMPTY;
    static constexpr PartState kPart_UNLOADING = PartLifecycle::kPart_UNLOADING;
    static constexpr PartState kPart_WAITING_VOICES = PartLifecycle::kPart_WAITING_VOICES;
    static constexpr PartState kPart_WAITING_PROGRAM = PartLifecycle::kPart_WAITING_PROGRAM;
    static constexpr PartState kPart_LOADED = PartLifecycle::kPart_LOADED;
    static constexpr PartState kPart_ACTIVATING = PartLifecycle::kPart_ACTIVATING;
    static constexpr PartState kPart_STOPPING = PartLifecycle::kPart_STOPPING;
    static constexpr PartState kPart_READY = PartLifecycle::kPart_READY;

    using HeldEventRing = HeldEvents::Ring;

    KernelBase(std::int32_t kernelIndex, KernelGlobals* globals, ModulePoolSet* pools);
    ~KernelBase() override;

    KernelBase(const KernelBase&) = delete;
    KernelBase& operator=(const KernelBase&) = delete;

    // An outbox entry of `size` bytes, cleared; null when it cannot be had.
    virtual void* AllocateOutgoingMessage(std::int32_t size) = 0;
    // A raw event-38 entry; returns where the caller's n bytes go, or null.
    virtual std::uint8_t* PostRawEvent(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d,
                                      std::uint8_t e, std::uint16_t n);
    // Posts the outbox.
    virtual void FlushOutgoingMessages() = 0;
    // Hands over to the product's program-change hook.
    virtual void OnProgramChange();
    // Base initialisation, run once by the owner after construction.
    virtual void Init();
    // A load of the part (0: every part) began, or a waiting one started.
    virtual void OnPartReload(int, bool, int) {}
    // The kernel's status word (0 here).
    virtual void GetStatus(std::int32_t* out)
    {
        if (out != nullptr)
            *out = 0;
    }

    // --- KernelCommandParserHooks: MIDI the parser does not route itself, and notes ---
    bool HandleMidi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, int code) override;
    bool RouteNote(int statusNibble, int channel, int note, int velocity) override;

    // --- KernelCommandTarget: the commands the base executes ---
    void SetParameter(ParamId, float, ParameterChangeFlags) override {}
    void SetConnectionAmount(int, int, std::int16_t) override {}
    void SetConnectionAmount2(int, int, std::int16_t) override {}
    void SetConnectionMode(int, int, std::int16_t) override {}
    void InsertConnection(int, int, const std::uint32_t (&)[4]) override {}
    void RemoveConnection(int, int) override {}
    void ApplyChannelMidi(const ChannelMidiEvent& event) override;
    void SetPartEnabled(int part, bool enabled) override;
    void VoiceOn(std::uint32_t commandWord, std::uint32_t voiceWord, bool legato) override;
    void VoiceOff(std::uint32_t commandWord, std::uint32_t voiceWord) override;
    void BeginPartLoad(int part, bool flag, int argument) override;
    void FinishPartLoad(int part, bool flag) override;
    void SetXYPosition(int, int, float, float) override {}
    void ResetAllParts() override;
    void SelectProgram(int part, int program) override;
    void SetGlobalValue(float) override {}
    void WriteModuleBlock(std::uint32_t commandWord, std::span<const std::uint32_t> chunk, bool raw) override;
    void SwapPartProgram(int part, bool commit) override;
    void StopVoice(int kernelIndex, int voice, bool markForDisplay) override;
    void SetVoiceWeights(int part, std::int32_t firstWeight, std::int32_t secondWeight) override;
    void WriteModuleWords(int part, int slot, std::span<const std::uint8_t> wordIndexes,
                          std::span<const std::uint32_t> words) override;
    void SetHold(int part, bool hold) override;
    void SetUserWord(int, int, int) override {}
    void WriteModuleParamValue(std::uint32_t commandWord, std::span<const std::uint32_t> payload) override;

    // --- part life cycle ---
    // One block of every part's load: stops voices, lets old programs go, reports loaded
    // and ready parts to the editor and starts loads that waited.
    void UpdatePartStates();
    // Posts a stop command for every voice of the part.
    void StopPartVoices(int part);
    // Stops the part's voices and returns its program to no notes.
    void ResetPart(int part);
    // The stored record of (part 0..16, slot); part 0 is the product's global slot; a
    // part above 16 gives null. length receives the record's size in bytes.
    std::uint8_t* GetModuleRecord(int part, int slot, int* length = nullptr);

    // Per-voice block pairs of a part: for each of flag bits 0 and 1 that became set two
    // shared blocks are taken, for each that was cleared they go back and the entries read
    // the shared silent block. A pair the pool cannot supply is left out (its entries stay
    // silent) and reported in the shortage count; false then.
    bool UpdatePartBuffers(int part, std::uint32_t newFlags, std::uint32_t oldFlags);
    // Block k (0, 1) of the part's pair for flag bit `pair` (0, 1).
    const SignalBuffer* GetPartBlock(int part, int pair, int k) const { return m_blocks.Block(part, pair, k); }
    // The flag bits whose block pairs the part holds.
    std::uint32_t GetPartBufferFlags(int part) const { return m_blocks.Flags(part); }
    // The work blocks the kernel holds for Effect `effect` of part 0 (global) .. 16.
    const SignalBuffer* GetEffectWorkBlock(int part, int effect, int k) const
    {
        return m_blocks.EffectWorkBlock(part, effect, k);
    }

    // --- voices ---
    // Turns the part's pending notes into voice commands on the FIFO; -1 when the FIFO is
    // full (what did not fit waits for the next block).
    std::int32_t MapToVoiceCommands(int part);
    std::int32_t AllocateVoices(int listIndex, int part, int wanted, std::int32_t weight, std::uint32_t& voiceWord,
                                int note, bool legato);
    void ReleaseVoices(std::uint32_t voiceWord, int kind, int note, bool legato);
    void AdvanceVoiceStates();
    // Stopped and finished voices go back; the playing parts refresh their voice pools.
    void CollectFinishedVoices();

    float GetTempo() const { return m_tempo; }
    void SetTempo(float bpm);
    double GetSampleRate() const { return m_sampleRate; }
    float GetMillisecondsPerSample() const { return m_millisecondsPerSample; }
    std::int32_t GetKernelIndex() const { return m_kernelIndex; }

    // --- inspection ---
    std::int32_t GetPartState(int part) const { return m_parts.GetState(part); }
    bool IsPartActive(int part) const { return m_parts.IsActive(part); }
    bool IsPartEnabled(int part) const { return m_parts.IsEnabled(part); }
    bool IsLoadingAllParts() const { return m_parts.IsLoadingAllParts(); }
    KernelPartProgram* GetPartProgram(int part) const { return part >= 0 && part < kPartCount ? m_programs[part + 1] : nullptr; }
    const HeldEventRing& GetHeldEvents(int part) const { return m_held.Events(part); }
    KernelVoice* Voices() { return m_voices.Voices(); }
    VoiceList& GetVoiceList() { return m_voices.List(); }
    KernelGlobals* Globals() { return m_globals; }
    std::int32_t GetRequestedVariation(int part) const { return m_parts.GetRequestedVariation(part); }
    // Notes that found no voice, or whose voices could not be built (pools empty).
    std::int32_t GetDroppedNoteCount() const { return m_droppedNotes; }
    // Module-record writes refused because they would run past the record, or because an
    // Effect record names a kind that cannot live in an effect slot.
    std::int32_t GetRefusedWriteCount() const { return m_refusedWrites; }
    // Part loads and Effect writes that found too few free blocks or pool instances: what
    // could not be had was left out instead of stopping the engine.
    std::int32_t GetBufferShortageCount() const { return m_bufferShortages; }
    bool HasDeferredReload(int part) const { return m_parts.HasDeferredReload(part); }
    const PartResourceNeeds& GetAvailableResources() const { return m_ledger.Available(); }
    const PartResourceNeeds& GetPartUsage(int part) const { return m_ledger.Usage(part); }

protected:
    // The product binds its part programs (SetPartProgram).
    virtual void BindPartPrograms() {}
    // Product hook for a program change.
    virtual void ProgramChangeHook() {}
    // Product step run inside Init; 0 on success.
    virtual std::int32_t ProductInitStep() { return 0; }
    // The product's global module record by slot.
    virtual std::uint8_t* GetGlobalModuleRecord(int, int* length)
    {
        if (length != nullptr)
            *length = 0;
        return nullptr;
    }
    // The product's live instance of a global slot, or null.
    virtual ModuleInstance* GetGlobalModuleInstance(int) { return nullptr; }
    // The two blocks an Effect of part 0 (global) .. 16 at the slot renders into when the
    // product keeps them itself (false: the base takes work blocks from the pool).
    virtual bool GetEffectOutputBlocks(int, int, SignalBuffer* (&)[2]) { return false; }

    void SetPartProgram(int part, KernelPartProgram* program) { m_programs[part + 1] = program; }
    // The globals, module pools and graph arrays a derived kernel builds for itself.
    void BindResources(KernelGlobals* globals, ModulePoolSet* pools, KernelGraphArrays* graph);
    // The voice table the derived kernel owns.
    void AttachVoices(KernelVoice* voices, VoiceListEntry* entries, int count);
    void StoreSampleRate(double sampleRate);
    // The held events of a part, replayed in order once its hold is off.
    void ReplayHeldEvents();
    // The free signal buffers and pool instances now.
    PartResourceNeeds ReadFreeResources() const;
    bool IsVoiceWordValid(std::uint32_t voiceWord) const;
    std::uint32_t VoiceCommandWord(int code, int part, int note, int velocity) const;

    ModulePoolSet* Pools() const { return m_pools; }
    KernelGraphArrays* GraphArrays() const { return m_graphArrays; }
    KernelCommandParser& Parser() { return m_parser; }
    KernelCommandFifo& Fifo() { return m_fifo; }
    ExternalMidiClock& Clock() { return m_clock; }
    // The part's 640-byte control area its program reads each block.
    std::uint8_t* ControlArea(int part) { return m_controlAreas[part]; }
    // Active and enabled: the part's notes map to voices and its program renders.
    bool IsPartPlaying(int part) const { return m_parts.IsPlaying(part); }

private:
    void BeginOnePartLoad(int index);
    // The Effect part of a module-block write (global slot, or a part in program mode 1).
    void WriteEffectChunk(int part, int slot, int effect, std::uint8_t* record, bool first, bool last);
    SignalBuffer* SilentBlock() const;

    std::int32_t m_kernelIndex;
    ExternalMidiClock m_clock;
    KernelGlobals* m_globals;
    ModulePoolSet* m_pools;
    KernelGraphArrays* m_graphArrays = nullptr; // the derived kernel's instance and buffer arrays
    KernelPartProgram* m_programs[kPartCount + 1] = {};
    KernelCommandParser m_parser;
    KernelCommandFifo m_fifo;
    PartLifecycle m_parts;
    HeldEvents m_held;
    PartResourceLedger m_ledger;
    PartBlockPairs m_blocks;
    VoiceAllocator m_voices;
    std::uint8_t m_controlAreas[kPartCount][kControlAreaBytes] = {};
    bool m_notesMapped = false;
    std::int32_t m_droppedNotes = 0;
    std::int32_t m_refusedWrites = 0;
    std::int32_t m_bufferShortages = 0;

    double m_sampleRate = kDefaultSampleRate;
    float m_millisecondsPerSample = static_cast<float>(1000.0 / kDefaultSampleRate);
    float m_tempo = kDefaultTempo;
};

} // namespace Morvane::Kelto
