/*
 * Accounts for what parts take from the shared module pools, and lends them the pairs of signal
 * blocks their flags ask for. The ledger measures a cost as the free amounts before minus those
 * after, and moves it between the part's m_usage and m_available. PartBlockPairs points at a
 * silent block while a part holds no pair, so Init has to run before Update.
 */
#include "engine/kernel/PartResources.h"

#include "engine/plumbing/ModulePools.h"

#include <algorithm>

namespace Morvane::Kelto {

// Replaces the part's earlier usage instead of adding to it. With 5 on record and a pool going
// from 20 to 12, 8 are taken, so m_available changes by 5 - 8 = -3. If no amount changed, the old
// record stands.
void PartResourceLedger::RecordLoad(int p, const PartResourceNeeds& before, const PartResourceNeeds& after)
{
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
    if (!built)
        return;
    PartResourceNeeds& usage = m_usage[p];
    for (int i = 0; i < 2; ++i)
        m_available.counts[i] = static_cast<std::int16_t>(m_available.counts[i] + usage.counts[i] - taken.counts[i]);
    for (int i = 0; i < kModulePoolCount; ++i)
        m_available.pools[i] += usage.pools[i] - taken.pools[i];
    usage = taken;
}

// Adds to the part's usage; a negative cost returns at most what is on record. With 3 recorded and
// a pool going from 10 to 15, -5 is limited to -3: usage ends at 0 and m_available gains 3.
void PartResourceLedger::Charge(int p, const PartResourceNeeds& before, const PartResourceNeeds& after)
{
    PartResourceNeeds& usage = m_usage[p];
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

void PartResourceLedger::GiveBack(const PartResourceNeeds& needs)
{
    for (int i = 0; i < 2; ++i)
        m_available.counts[i] = static_cast<std::int16_t>(m_available.counts[i] + needs.counts[i]);
    for (int i = 0; i < kModulePoolCount; ++i)
        m_available.pools[i] += needs.pools[i];
}

void PartBlockPairs::Init(SignalBuffer* silent)
{
    for (auto& part : m_blocks)
        for (auto& pair : part)
            pair[0] = pair[1] = silent;
}

// Acts on flag changes only: a rising bit takes a pair unless one is held, a falling bit returns
// it. False means a wanted pair could not be had.
bool PartBlockPairs::Update(int p, std::uint32_t newFlags, std::uint32_t oldFlags, SignalBufferPools* pools,
                            SignalBuffer* silent)
{
    bool complete = true;
    for (int bit = 0; bit < 2; ++bit)
    {
        const std::uint32_t mask = 1u << bit;
        SignalBuffer** pair = m_blocks[p][bit];
        const bool held = (m_flags[p] & mask) != 0;
        if ((newFlags & mask) != 0 && (oldFlags & mask) == 0 && !held)
        {
            SignalBuffer* taken[2] = {nullptr, nullptr};
            if (pools != nullptr)
                for (auto& block : taken)
                    block = UseSharedBlock(*pools, nullptr);
            // Both blocks or neither: a lone one goes back, and the old pointers and the clear bit
            // in m_flags stay.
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
            m_flags[p] |= mask;
        }
        else if ((newFlags & mask) == 0 && (oldFlags & mask) != 0 && held)
        {
            for (int k = 0; k < 2; ++k)
            {
                if (pools != nullptr)
                    DropSharedBlock(*pools, pair[k]);
                pair[k] = silent;
            }
            m_flags[p] &= ~mask;
        }
    }
    return complete;
}

} // namespace Morvane::Kelto
