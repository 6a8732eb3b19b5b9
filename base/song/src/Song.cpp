/*
 * Keeps a list of pattern groups and derives from it which group plays after a given one. No chain
 * is stored: GetNextGroup and GetChainStart read the flags and the emptiness of neighbouring
 * groups on each call, so an edit to a group counts from the next query on. GetChain is built
 * purely on GetNextGroup. A bulk fill prepares a separate vector and moves it in as its last step,
 * so a refusal leaves the old groups in place.
 */
#include "base/song/Song.h"

#include <algorithm>
#include <stdexcept>

namespace Morvane::Kelto {

std::int32_t GetPatternOrNone(const std::vector<std::int32_t>& list, int i)
{
    if (i < 0 || static_cast<std::size_t>(i) >= list.size())
        return -1;
    return list[static_cast<std::size_t>(i)];
}

bool AllEntriesUnset(const std::vector<std::int32_t>& list)
{
    return std::all_of(list.begin(), list.end(), [](std::int32_t entry) { return entry == -1; });
}

Song::Song() : m_groups(CreateGroups(kGroupCount)) {}

std::vector<PatternGroup> Song::CreateGroups(int count)
{
    // The clamp turns a negative count into an empty vector; cast directly, it would become a huge
    // size.
    return std::vector<PatternGroup>(static_cast<std::size_t>(std::max(count, 0)));
}

void Song::ClearPatterns()
{
    for (auto& group : m_groups)
        group.patterns.clear();
}

bool Song::SetFromPatternList(const std::vector<std::int32_t>& list)
{
    std::vector<PatternGroup> fresh = CreateGroups(kGroupCount);
    const std::size_t pieceSize = PatternGroup::kCapacity;
    // Rounds up: 20 numbers make (20 + 7) / 8 = 3 pieces, 128 make 16, and 129 make 17, which is
    // refused.
    const std::size_t pieces = (list.size() + pieceSize - 1) / pieceSize;
    if (pieces > fresh.size())
        return false;
    for (std::size_t piece = 0; piece < pieces; ++piece)
    {
        const auto first = list.begin() + static_cast<std::ptrdiff_t>(piece * pieceSize);
        const auto last = list.begin() + static_cast<std::ptrdiff_t>(std::min(list.size(), (piece + 1) * pieceSize));
        // Tests the upper bound alone, so -1 and other negative numbers pass.
        if (std::any_of(first, last, [](std::int32_t number) { return number >= kPatternLimit; }))
            return false;
        fresh[piece].patterns.assign(first, last);
        fresh[piece].flag = 0;
    }
    // With an empty list there is no last piece, and pieces - 1 would wrap around.
    if (pieces > 0)
        fresh[pieces - 1].flag = 1;
    m_groups = std::move(fresh);
    return true;
}

PatternGroup& Song::GroupAt(int g)
{
    if (!Contains(g))
        throw std::out_of_range("song group index out of range");
    return m_groups[static_cast<std::size_t>(g)];
}

const PatternGroup& Song::GroupAt(int g) const
{
    if (!Contains(g))
        throw std::out_of_range("song group index out of range");
    return m_groups[static_cast<std::size_t>(g)];
}

std::vector<std::int32_t> Song::GetGroupPatterns(int g) const
{
    return Contains(g) ? m_groups[static_cast<std::size_t>(g)].patterns : std::vector<std::int32_t>();
}

void Song::SetGroupPatterns(int g, const std::vector<std::int32_t>& list)
{
    if (Contains(g))
        m_groups[static_cast<std::size_t>(g)].patterns = list;
}

std::int32_t Song::GetGroupFlag(int g) const
{
    return Contains(g) ? m_groups[static_cast<std::size_t>(g)].flag : 0;
}

void Song::SetGroupFlag(int g, std::int32_t flag)
{
    if (Contains(g))
        m_groups[static_cast<std::size_t>(g)].flag = flag;
}

int Song::GetChainStart(int g) const
{
    // With flags 0, 1, 0, 0, 1 and g = 4 this steps to 3 and 2 and stops there, because group 1
    // has flag 1.
    while (g > 0 && HasPatterns(g - 1) && m_groups[static_cast<std::size_t>(g - 1)].flag == 0)
        --g;
    return g;
}

int Song::GetNextGroup(int g) const
{
    const PatternGroup& group = GroupAt(g);
    if (group.patterns.empty())
        return g;
    switch (group.flag)
    {
    case 0:
        // Contains has to come before HasPatterns, which indexes without a check.
        if (g < kLastChainGroup && Contains(g + 1) && HasPatterns(g + 1))
            return g + 1;
        return GetChainStart(g);
    case 1:
        return GetChainStart(g);
    default:
        return g;
    }
}

std::vector<int> Song::GetChain(int g) const
{
    std::vector<int> tail { g };
    int current = g;
    int next = GetNextGroup(current);
    // Ends when the next group is g's chain start or the current group itself, as neither lies
    // above current.
    while (next > current)
    {
        tail.push_back(next);
        current = next;
        next = GetNextGroup(current);
    }

    // `next` is where playback wraps to: the chain's first group when g is not it.
    std::vector<int> chain;
    // For g = 3 in the chain 2, 3, 4 the tail is 3, 4 and next is 2, so 2 is put in front.
    for (int group = next; group < g;)
    {
        chain.push_back(group);
        const int following = GetNextGroup(group);
        if (following <= group)
            break;
        group = following;
    }
    chain.insert(chain.end(), tail.begin(), tail.end());
    return chain;
}

} // namespace Morvane::Kelto
