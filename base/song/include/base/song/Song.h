#pragma once

#include <cstdint>
#include <vector>

namespace Morvane::Kelto {

// Up to 8 pattern numbers (bank x 16 + pattern, -1 = unset) played one after the other.
// Flag 0: playback continues with the next group; 1: the group ends its chain; any other
// value: playback stays on the group.
struct PatternGroup
{
    static constexpr std::size_t kCapacity = 8;

    PatternGroup() { patterns.reserve(kCapacity); }

    std::vector<std::int32_t> patterns;
    std::int32_t flag = 1;
};

// Entry i of a pattern list, -1 when i is outside it.
std::int32_t GetPatternOrNone(const std::vector<std::int32_t>& list, int i);

// True when every entry is -1 (also for an empty list).
bool AllEntriesUnset(const std::vector<std::int32_t>& list);

// A song: an ordered list of pattern groups. Consecutive non-empty groups whose flags are
// 0 form a chain that ends at a group with flag 1, before an empty group, or at group 15;
// playback loops inside a chain.
class Song
{
public:
    static constexpr int kGroupCount = 16;
    static constexpr int kLastChainGroup = 15;
    static constexpr int kPatternLimit = 64;

    Song();

    static std::vector<PatternGroup> CreateGroups(int count);

    // Empties every group's pattern list; flags stay.
    void ClearPatterns();

    // Replaces the song by 16 groups filled from the list in pieces of 8, every filled
    // group flag 0 except the last filled one (flag 1). A number of 64 or more, or more
    // than 16 pieces, leaves the song unchanged and returns false.
    bool SetFromPatternList(const std::vector<std::int32_t>& list);

    // Throws std::out_of_range for an index outside the song.
    PatternGroup& GroupAt(int g);
    const PatternGroup& GroupAt(int g) const;

    // Outside the song: an empty list, nothing, flag 0, nothing.
    std::vector<std::int32_t> GetGroupPatterns(int g) const;
    void SetGroupPatterns(int g, const std::vector<std::int32_t>& list);
    std::int32_t GetGroupFlag(int g) const;
    void SetGroupFlag(int g, std::int32_t flag);

    // The group that plays after group g; throws std::out_of_range outside the song.
    int GetNextGroup(int g) const;

    // The groups of g's chain in playing order, starting from the chain's first group.
    std::vector<int> GetChain(int g) const;

    int GetGroupCount() const { return static_cast<int>(m_groups.size()); }
    std::vector<PatternGroup>& GetGroups() { return m_groups; }
    const std::vector<PatternGroup>& GetGroups() const { return m_groups; }

private:
    bool Contains(int g) const { return g >= 0 && g < GetGroupCount(); }
    bool HasPatterns(int g) const { return !m_groups[static_cast<std::size_t>(g)].patterns.empty(); }
    int GetChainStart(int g) const;

    std::vector<PatternGroup> m_groups;
};

} // namespace Morvane::Kelto
