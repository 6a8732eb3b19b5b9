#pragma once

// Long sample lines for delay, chorus and reverb modules. A module opens lines here and
// works on two small blocks per line: it writes the 32 samples it produces into the write
// block and reads 64 samples of the line's past from the read block. Once per kernel
// block, after rendering, Transfer stores every write block into its ring and fetches the
// next read window. Audio thread only, apart from Init and Reset.
//
// Each channel (0-16) has a region of its own with places for two long and four short
// lines. Lines of type 3, and a channel's lines beyond its own places, go into the reserve:
// the memory above the 17 channel regions, handed out first-fit in units of one short line.
// Opening is refused only when all 136 records or the reserve are used up.

#include "platform/PageMemory.h"

#include <cstdint>

namespace Morvane::Kelto {

class KernelGlobals;
class DelayLineServer;

struct DelayLineRecord
{
    std::int32_t length = 0;         // ring length in samples; 0 when closed
    std::uint32_t control = 0;       // bits 0-7 type, 8-15 channel, 16-23 fresh, 24-31 index
    std::int32_t writePosition = 0;  // advanced by the owning module
    std::int32_t previousWritePosition = 0;
    std::int32_t delay = 0;          // samples from the write position back to the read window
    std::int32_t requestedLength = 0;
    float* ring = nullptr;

    int Type() const { return static_cast<int>(control & 0xFF); }
    int Channel() const { return static_cast<int>((control >> 8) & 0xFF); }
    bool IsFresh() const { return ((control >> 16) & 0xFF) != 0; }
};

struct DelayLineHandle
{
    DelayLineServer* server = nullptr;
    std::int32_t lineIndex = -1;
    float* writeBlock = nullptr;
    float* readBlock = nullptr;
    DelayLineRecord* record = nullptr;
    std::int32_t* writePosition = nullptr;

    // Closes the line and clears the handle, so a second Close cannot hit a line that
    // another module has opened since.
    void Close();
};

class DelayLineServer
{
public:
    static constexpr int kLineCount = 136;
    static constexpr int kChannelCount = 17;
    static constexpr int kWriteSamples = 32;
    static constexpr int kReadSamples = 64;

    enum LineType : int
    {
        kShortLine = 1,
        kLongLine = 2,
        kMediumLine = 3,
    };
    static constexpr int kClosedType = 255;

    static constexpr int kLongLength = 96000;
    static constexpr int kShortLength = 8192;
    static constexpr int kMediumLength = 16384;
    static constexpr int kLongLinesPerChannel = 2;
    static constexpr int kShortLinesPerChannel = 4;
    static constexpr std::size_t kLongLineBytes = kLongLength * sizeof(float);   // 384,000
    static constexpr std::size_t kShortLineBytes = kShortLength * sizeof(float); // 32,768
    static constexpr std::size_t kShortLinesOffset = kLongLinesPerChannel * kLongLineBytes;
    static constexpr std::size_t kRegionBytes = kShortLinesOffset + kShortLinesPerChannel * kShortLineBytes;
    static constexpr std::size_t kMemoryBytes = kLineCount * kRegionBytes; // room for 136 regions
    // The reserve: everything above the channel regions, in units of one short line.
    static constexpr std::size_t kReserveOffset = kChannelCount * kRegionBytes;
    static constexpr std::size_t kReserveUnitBytes = kShortLineBytes;
    static constexpr int kReserveUnits = static_cast<int>((kMemoryBytes - kReserveOffset) / kReserveUnitBytes);

    DelayLineServer();

    DelayLineServer(const DelayLineServer&) = delete;
    DelayLineServer& operator=(const DelayLineServer&) = delete;

    // Everything cleared and the line memory released.
    void Reset();
    // Clears the server, allocates the line memory (zero pages) and enables it.
    void Init(KernelGlobals* globals);

    // Opens a line of the type (1 short, 2 long, 3 medium) on the channel (0-16): a short or
    // long line at the channel's first free place of that type, else (and a medium line
    // always) in the reserve. Returns the line index, or -1 when the server is not enabled,
    // the type or channel is not valid, all 136 records are open, or the reserve has no room
    // left. The handle is filled only on success.
    int OpenLine(DelayLineHandle& handle, int type, int channel, int requestedLength);
    int OpenLineIndex(int type, int channel, int requestedLength);

    // Addresses of a line's blocks and fields; null for an index outside 0-135.
    float* ReadBlock(int index);
    float* WriteBlock(int index);
    std::int32_t* WritePosition(int index);
    std::int32_t* Delay(int index);
    const DelayLineRecord* Line(int index) const;

    // Closes an open line; nothing for an index outside 0-135 or a closed line.
    void CloseLine(int index);

    // The per-block data movement.
    void Transfer();

    bool IsEnabled() const { return m_enabled; }
    void SetSuspended(bool suspended) { m_suspended = suspended; }

    // Open lines of the type (1-4) on the channel.
    std::int32_t CountLines(int type, int channel) const;

    // Start of a channel's line region and of the reserve (for diagnosis and tests).
    const float* RegionStart(int channel) const;
    const float* ReserveStart() const;
    // Reserve units (of one short line) still free.
    int CountFreeReserveUnits() const;

private:
    struct Copy
    {
        const float* source;
        float* destination;
        std::int32_t count;
    };

    static int CounterRow(int type);
    static int LengthOf(int type);
    static int ReserveUnitsOf(int type);
    // First fit of `units` free reserve units; marks them used. -1 when none fits.
    int TakeReserve(int units);
    void GiveBackReserve(int first, int units);
    bool IsReserveUnitFree(int unit) const { return (m_reserve[unit / 64] >> (unit % 64) & 1u) == 0; }
    void QueueWrite(DelayLineRecord& line, int index);
    void QueueRead(DelayLineRecord& line, int index);

    bool m_enabled = false;
    std::int32_t m_counters[4][kChannelCount] = {}; // rows: type 2, 3, 1, 4
    DelayLineRecord m_lines[kLineCount];
    std::int32_t m_zeroWord = 0;
    Platform::PageMemory m_memory;
    float m_zeroBlock[kReadSamples] = {};
    KernelGlobals* m_globals = nullptr;
    float m_writeBlocks[kLineCount][kWriteSamples] = {};
    float m_readBlocks[kLineCount][kReadSamples] = {};
    // A write and a read may each wrap the ring's end: at most four copies per line.
    Copy m_copies[kLineCount * 4] = {};
    std::int32_t m_copyCount = 0;
    std::int32_t m_previousCopyCount = 0;
    bool m_suspended = false;
    // Which places of each channel hold an open line: bit n = the n-th long (or short) place.
    std::uint8_t m_longPlaces[kChannelCount] = {};
    std::uint8_t m_shortPlaces[kChannelCount] = {};
    // Which reserve units hold a line: bit u of word u / 64.
    std::uint64_t m_reserve[(kReserveUnits + 63) / 64] = {};
    // Which records hold an open line: bit i of word i / 64 (Transfer visits only these).
    std::uint64_t m_open[(kLineCount + 63) / 64] = {};
};

} // namespace Morvane::Kelto
