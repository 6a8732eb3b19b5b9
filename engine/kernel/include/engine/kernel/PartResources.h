#pragma once

// What the kernel's parts hold of the shared pools: the accounts of signal buffers and pool
// instances still free for voices and taken by each part's program section, and the shared
// block pairs and Effect work blocks the parts hold.

#include "engine/graph/KernelPartProgram.h"
#include "engine/plumbing/SignalBuffer.h"

#include <cstdint>

namespace Morvane::Kelto {

// Buffers and pool instances still free for voices, and what each part's program section
// took when it was loaded.
class PartResourceLedger
{
public:
    static constexpr int kPartCount = 16;

    const PartResourceNeeds& Available() const { return m_available; }
    const PartResourceNeeds& Usage(int p) const { return m_usage[p]; }
    void SetAvailable(const PartResourceNeeds& available) { m_available = available; }

    // A part load read the pools before and after: when it built the program section (the
    // pools changed), what it took replaces the part's row; the old section went back to
    // the pools when its connections were replaced.
    void RecordLoad(int p, const PartResourceNeeds& before, const PartResourceNeeds& after);
    // Adds what the pools lost between two readings to the part's row (negative when they
    // got something back); the row never goes below nothing.
    void Charge(int p, const PartResourceNeeds& before, const PartResourceNeeds& after);
    // A voice's resources came back.
    void GiveBack(const PartResourceNeeds& needs);

private:
    PartResourceNeeds m_available;
    PartResourceNeeds m_usage[kPartCount] = {};
};

// The shared block pairs of each part's voices (flag bits 0 and 1 of its program) and the
// work blocks of the Effects of part 0 (global) to 16. An entry without a pair reads the
// shared silent block.
class PartBlockPairs
{
public:
    static constexpr int kPartCount = 16;
    static constexpr int kEffectWorkSlots = 4;

    // Every pair entry reads the silent block.
    void Init(SignalBuffer* silent);

    // For each of flag bits 0 and 1 that became set two shared blocks are taken, for each
    // that was cleared they go back and the entries read the silent block. What the part
    // holds decides, so a wrong old flag can neither take a pair twice nor give back blocks
    // it never had. A pair the pools cannot supply is left out; false then.
    bool Update(int p, std::uint32_t newFlags, std::uint32_t oldFlags, SignalBufferPools* pools, SignalBuffer* silent);

    // Block k (0, 1) of the part's pair for flag bit `pair` (0, 1).
    const SignalBuffer* Block(int p, int pair, int k) const { return m_blocks[p][pair][k]; }
    // The flag bits whose block pairs the part holds.
    std::uint32_t Flags(int p) const { return m_flags[p]; }

    // The two work blocks held for Effect `effect` of part 0 (global) .. 16.
    SignalBuffer** EffectWorkBlocks(int part, int effect) { return m_effectBlocks[part][effect]; }
    const SignalBuffer* EffectWorkBlock(int part, int effect, int k) const { return m_effectBlocks[part][effect][k]; }

private:
    SignalBuffer* m_blocks[kPartCount][2][2] = {};
    std::uint32_t m_flags[kPartCount] = {};
    SignalBuffer* m_effectBlocks[kPartCount + 1][kEffectWorkSlots][2] = {};
};

} // namespace Morvane::Kelto
