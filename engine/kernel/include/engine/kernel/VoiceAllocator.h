#pragma once

// The shared voices as the parts take them: the voice table and its list, each part's voice
// weight, and the choice of voices for a note (the part's idle voices first, then free ones,
// then idle or finishing voices of other parts, then stealing the oldest), with what the
// chosen voices need checked against the resources still free.

#include "engine/kernel/PartResources.h"
#include "engine/voices/KernelVoice.h"
#include "engine/voices/VoiceEngine.h"

#include <cstdint>

namespace Morvane::Kelto {

class KernelGlobals;
class KernelPartProgram;

class VoiceAllocator
{
public:
    static constexpr int kPartCount = 16;
    // How ReleaseVoices hands voices on: to a legato note, or to their release.
    static constexpr int kReleaseLegato = 2;
    static constexpr int kReleaseNormal = 4;

    // `programs`: the part programs of parts 0..15 (entries may be null). The table and the
    // ledger outlive the allocator.
    VoiceAllocator(KernelPartProgram* const* programs, PartResourceLedger& ledger);

    // The voice table the kernel owns; the globals give the block stamp and the error word.
    void Attach(KernelVoice* voices, VoiceListEntry* entries, int count, KernelGlobals* globals);

    void SetWeights(int p, std::int32_t firstWeight, std::int32_t secondWeight);
    std::int32_t Weight(int p) const { return m_weights[p][0]; }

    // Chooses `wanted` voices (at most four) for a note of the part and takes them: voices
    // taken from others are stopped, the chosen ones listed as allocated. -1 (nothing
    // changed) when too few voices can be had or what they need is not free.
    std::int32_t Allocate(int listIndex, int part, int wanted, std::int32_t weight, std::uint32_t& voiceWord, int note);
    // Hands the voices on to a legato note (kReleaseLegato) or to their release.
    void Release(std::uint32_t voiceWord, int kind, int note);
    // The voice no longer plays a note of the part.
    void Forget(int part, int voice);
    // Follows the voices' own states in the list (once per block).
    void AdvanceStates();
    // Stopped and finished voices give back their weight and, once stopped, their resources.
    void CollectFinished();

    KernelVoice* Voices() { return m_voices; }
    int Count() const { return m_count; }
    VoiceList& List() { return m_list; }
    const VoiceList& List() const { return m_list; }
    bool PartIsSilent(int p) const;

private:
    KernelPartProgram* Program(int p) const { return p >= 0 && p < kPartCount ? m_programs[p] : nullptr; }
    std::int32_t Stamp() const;

    KernelPartProgram* const* m_programs;
    PartResourceLedger& m_ledger;
    KernelGlobals* m_globals = nullptr;
    KernelVoice* m_voices = nullptr;
    int m_count = 0;
    VoiceList m_list{};
    std::int32_t m_weights[kPartCount][2] = {};
    // Wide: a part's weight may change between a voice's start and its end, and every end gives
    // back the weight of the moment, so the sums may drift past 32 bits.
    std::int64_t m_weightInUse = 0;
    std::int64_t m_freeWeight = 0;
};

} // namespace Morvane::Kelto
