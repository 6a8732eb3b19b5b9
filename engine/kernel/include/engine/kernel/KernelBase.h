#pragma once

#include "engine/graph/KernelPartProgram.h"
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

// Carries only the kernel's virtual table; the product-independent kernel derives from it.
class KernelMessenger
{
public:
    virtual ~KernelMessenger() = default; // slot 0
};

// The product-independent half of the kernel: the 16 parts with their loading state
// machine, the command parser, FIFO and executor, the held-event rings, note routing and
// voice mapping onto the shared voices, and the hooks the product kernel plugs into. The
// virtual operations are declared in their table order (slot numbers in the comments).
class KernelBase : public KernelMessenger, public KernelCommandParserHooks, public KernelCommandTarget
{
public:
    static constexpr double kDefaultSampleRate = 44100.0;
    static constexpr float kDefaultTempo = 120.0f;
    static constexpr int kPartCount = 16;
    static constexpr int kHeldEvents = 32;
    static constexpr int kControlAreaBytes = 640;
    static constexpr int kUnloadBlocks = 4;
    // Effects whose work blocks the kernel keeps per part (and for the global section).
    static constexpr int kEffectWorkSlots = 4;

    enum PartState : std::int32_t
    {
        kPart_EMPTY = 1,
        kPart_UNLOADING = 2,
        kPart_WAITING_VOICES = 3,
        kPart_WAITING_PROGRAM = 4,
        kPart_LOADED = 5,
        kPart_ACTIVATING = 6,
        kPart_STOPPING = 7,
        kPart_READY = 8,
    };

    struct HeldEventRing
    {
        std::uint32_t events[kHeldEvents];
        std::uint8_t count;
        std::uint8_t write;
        std::uint8_t read;
        std::uint8_t owner;
    };

    KernelBase(std::int32_t kernelIndex, KernelGlobals* globals, ModulePoolSet* pools);
    ~KernelBase() override;

    KernelBase(const KernelBase&) = delete;
    KernelBase& operator=(const KernelBase&) = delete;

    // slot 1: an outbox entry of `size` bytes, cleared; null when it cannot be had.
    virtual void* AllocateOutgoingMessage(std::int32_t size) = 0;
    // slot 2: a raw event-38 entry; returns where the caller's n bytes go, or null.
    virtual std::uint8_t* PostEvent38(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d,
                                      std::uint8_t e, std::uint16_t n);
    // slot 3
    virtual void FlushOutgoingMessages() = 0;
    // slot 4: hands over to the product's program-change hook (slot 14).
    virtual void OnProgramChange();
    // slot 5: base initialisation, run once by the owner after construction.
    virtual void Init();
    // slot 8
    virtual void OnPartReload(int /*part*/, bool /*flag*/, int /*argument*/) {}
    // slot 12
    virtual void GetStatus(std::int32_t* out)
    {
        if (out != nullptr)
            *out = 0;
    }

    // --- KernelCommandParserHooks (slot 11 and the router) ---
    bool HandleMidi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, int code) override;
    bool RouteNote(int statusNibble, int channel, int note, int velocity) override;

    // --- KernelCommandTarget: the commands the base executes ---
    void SetParameter(int, float, ParameterChangeFlags) override {}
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

    // --- part lifecycle ---
    void UpdatePartStates();
    void StopPartVoices(int part);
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
    const SignalBuffer* GetPartBlock(int part, int pair, int k) const { return m_partBlocks[part][pair][k]; }
    // The flag bits whose block pairs the part holds.
    std::uint32_t GetPartBufferFlags(int part) const { return m_partBufferFlags[part]; }
    // The work blocks the kernel holds for Effect `effect` of part 0 (global) .. 16.
    const SignalBuffer* GetEffectWorkBlock(int part, int effect, int k) const { return m_effectBlocks[part][effect][k]; }

    // --- voices ---
    std::int32_t MapToVoiceCommands(int part);
    std::int32_t AllocateVoices(int listIndex, int part, int wanted, std::int32_t weight, std::uint32_t& voiceWord,
                                int note, bool legato);
    void ReleaseVoices(std::uint32_t voiceWord, int kind, int note, bool legato);
    void AdvanceVoiceStates();
    void CollectFinishedVoices();

    float GetTempo() const { return m_tempo; }
    void SetTempo(float bpm);
    double GetSampleRate() const { return m_sampleRate; }
    std::int32_t GetKernelIndex() const { return m_kernelIndex; }

    // --- inspection ---
    std::int32_t GetPartState(int part) const { return m_partState[part]; }
    bool IsPartActive(int part) const { return m_active[part] != 0; }
    bool IsPartEnabled(int part) const { return m_enabled[part] != 0; }
    bool IsLoadingAllParts() const { return m_allPartsLoading != 0; }
    KernelPartProgram* GetPartProgram(int part) const { return part >= 0 && part < kPartCount ? m_programs[part + 1] : nullptr; }
    const HeldEventRing& GetHeldEvents(int part) const { return m_held[part]; }
    KernelVoice* Voices() { return m_voices; }
    VoiceList& GetVoiceList() { return m_voiceList; }
    KernelGlobals* Globals() { return m_globals; }
    std::int32_t GetRequestedVariation(int part) const { return m_requestedVariation[part]; }
    // Notes that found no voice, or whose voices could not be built (pools empty).
    std::int32_t GetDroppedNoteCount() const { return m_droppedNotes; }
    // Module-record writes refused because they would run past the record, or because an
    // Effect record names a kind that cannot live in an effect slot.
    std::int32_t GetRefusedWriteCount() const { return m_refusedWrites; }
    // Part loads and Effect writes that found too few free blocks or pool instances: what
    // could not be had was left out instead of stopping the engine.
    std::int32_t GetBufferShortageCount() const { return m_bufferShortages; }
    bool HasDeferredReload(int part) const { return m_deferredReload[part].pending; }
    const PartResourceNeeds& GetAvailableResources() const { return m_available; }
    const PartResourceNeeds& GetPartUsage(int part) const { return m_partUsage[part]; }

protected:
    // slot 13: the product binds its part programs (entries 1..16 of the program table).
    virtual void BindPartPrograms() {}
    // slot 14: product hook for a program change.
    virtual void ProgramChangeHook() {}
    // slot 17: product init step run inside Init; 0 on success.
    virtual std::int32_t ProductInitStep() { return 0; }
    // slot 19: the product's global module record by slot.
    virtual std::uint8_t* GetGlobalModuleRecord(int /*slot*/, int* length)
    {
        if (length != nullptr)
            *length = 0;
        return nullptr;
    }

    // slot 18: the product's live instance of a global slot, or null.
    virtual ModuleInstance* GetGlobalModuleInstance(int /*slot*/) { return nullptr; }

    void SetPartProgram(int part, KernelPartProgram* program) { m_programs[part + 1] = program; }
    // The voice table the derived kernel owns.
    void AttachVoices(KernelVoice* voices, VoiceListEntry* entries, int count);
    void StoreSampleRate(double sampleRate);
    // The held events of a part, replayed in order once its hold is off.
    void ReplayHeldEvents();
    void ForgetVoice(int part, int voice);
    // The free signal buffers and pool instances now.
    PartResourceNeeds ReadFreeResources() const;
    bool IsVoiceWordValid(std::uint32_t voiceWord) const;
    std::uint32_t VoiceCommandWord(int code, int part, int note, int velocity) const;

    std::int32_t m_kernelIndex;
    ExternalMidiClock m_clock;
    KernelGlobals* m_globals;
    ModulePoolSet* m_pools;
    std::int32_t m_weightInUse = 0;
    std::int32_t m_freeWeight = 0;
    KernelPartProgram* m_programs[kPartCount + 1] = {};
    HeldEventRing m_held[kPartCount] = {};
    std::int32_t m_hold[kPartCount] = {};
    std::uint8_t m_replayMark[kPartCount] = {};
    KernelCommandParser m_parser;
    KernelCommandFifo m_fifo;
    std::int32_t m_partState[kPartCount];
    std::int32_t m_unloadCountdown[kPartCount] = {};
    std::int32_t m_requestedVariation[kPartCount] = {};
    std::int32_t m_confirmedVariation[kPartCount] = {};
    std::uint8_t m_allPartsLoading = 0;
    std::int32_t m_partBeingLoaded = 0;
    std::uint8_t m_active[kPartCount] = {};
    std::uint8_t m_enabled[kPartCount] = {};
    std::uint8_t m_staged[kPartCount] = {};
    // Buffers and pool instances still free for voices, and what each part's program
    // section took when it was loaded.
    PartResourceNeeds m_available;
    PartResourceNeeds m_partUsage[kPartCount] = {};
    std::int32_t m_voiceWeights[kPartCount][2] = {};
    std::int32_t m_voiceCount = 0;
    KernelVoice* m_voices = nullptr;
    KernelGraphArrays* m_graphArrays = nullptr; // the derived kernel's instance and buffer arrays
    VoiceList m_voiceList{};
    std::uint16_t m_readyMask = 0;
    std::uint8_t m_controlAreas[kPartCount][kControlAreaBytes] = {};
    bool m_notesMapped = false;
    std::int32_t m_droppedNotes = 0;
    std::int32_t m_refusedWrites = 0;
    std::int32_t m_bufferShortages = 0;
    SignalBuffer* m_partBlocks[kPartCount][2][2] = {};
    std::uint32_t m_partBufferFlags[kPartCount] = {};
    SignalBuffer* m_effectBlocks[kPartCount + 1][kEffectWorkSlots][2] = {};
    struct DeferredReload
    {
        bool pending = false;
        bool flag = false;
        int argument = 0;
    } m_deferredReload[kPartCount];

    double m_sampleRate = kDefaultSampleRate;
    float m_millisecondsPerSample = static_cast<float>(1000.0 / kDefaultSampleRate);
    float m_tempo = kDefaultTempo;

private:
    void BeginOnePartLoad(int index);
    // The Effect part of a module-block write (global slot, or a part in program mode 1).
    void WriteEffectChunk(int part, int slot, int effect, std::uint8_t* record, bool first, bool last);
    SignalBuffer* SilentBlock() const;
    // Adds what the pools lost between two readings to the part's usage row.
    void ChargePartUsage(int part, const PartResourceNeeds& before, const PartResourceNeeds& after);
};

} // namespace Morvane::Kelto
