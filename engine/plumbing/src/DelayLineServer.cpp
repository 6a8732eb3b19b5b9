/*
 * Keeps a fixed set of delay lines whose ring buffers lie in one block of page memory, while the
 * users of a line work on small read and write blocks. Init has to run before a line can be
 * opened; opening picks a free record and ring memory, and the handle then points straight at the
 * line's blocks and position. Transfer moves samples between blocks and rings: it queues the
 * copies for the open lines, then runs them in queue order. A record length of zero marks a closed
 * line, and the counters and the open, place and reserve bits must change together with it.
 */
#include "engine/plumbing/DelayLineServer.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <cstring>

namespace Morvane::Kelto {

namespace {

// Packs four bytes, lowest first: type, channel, fresh mark, index. Type 2, channel 3, fresh,
// index 5 gives 0x05010302. CloseLine gets type and channel back from this word through the
// record's accessors, so the two layouts must agree.
std::uint32_t MakeControl(int type, int channel, bool fresh, int index)
{
    return static_cast<std::uint32_t>(type & 0xFF) | static_cast<std::uint32_t>(channel & 0xFF) << 8 |
           (fresh ? 1u : 0u) << 16 | static_cast<std::uint32_t>(index & 0xFF) << 24;
}

// x modulo length, in 0 .. length-1 for any x.
std::int32_t Wrap(std::int64_t x, std::int32_t length)
{
    // The remainder takes the sign of x in C++: -12 with length 1000 leaves -12, and adding the
    // length gives 988. The length must not be zero.
    const std::int64_t r = x % length;
    return static_cast<std::int32_t>(r < 0 ? r + length : r);
}

} // namespace

void DelayLineHandle::Close()
{
    if (server != nullptr)
        server->CloseLine(lineIndex);
    *this = DelayLineHandle{};
}

DelayLineServer::DelayLineServer()
{
    Reset();
}

int DelayLineServer::CounterRow(int type)
{
    switch (type)
    {
    case 2:
        return 0;
    case 3:
        return 1;
    case 1:
        return 2;
    case 4:
        return 3;
    default:
        return -1;
    }
}

int DelayLineServer::LengthOf(int type)
{
    switch (type)
    {
    case kShortLine:
        return kShortLength;
    case kLongLine:
        return kLongLength;
    case kMediumLine:
        return kMediumLength;
    default:
        return 0;
    }
}

// Rounds up to whole units; if a unit were 4096 bytes, 5000 bytes would take 2. Taking and giving
// back both rely on this count, so it must depend on the type alone.
int DelayLineServer::ReserveUnitsOf(int type)
{
    const auto bytes = static_cast<std::size_t>(LengthOf(type)) * sizeof(float);
    return static_cast<int>((bytes + kReserveUnitBytes - 1) / kReserveUnitBytes);
}

// First-fit search for a run of free units, which it then marks as taken. With units 0 and 1 free,
// 2 taken and 3 to 5 free, a request for 3 completes its run at u = 5 and returns 3. The request
// must be at least 1; OpenLineIndex refuses types without a length before it gets here.
int DelayLineServer::TakeReserve(int units)
{
    int run = 0;
    for (int u = 0; u < kReserveUnits; ++u)
    {
        run = IsReserveUnitFree(u) ? run + 1 : 0;
        if (run == units)
        {
            const int first = u - units + 1;
            for (int k = first; k <= u; ++k)
                m_reserve[k / 64] |= std::uint64_t{1} << (k % 64);
            return first;
        }
    }
    return -1;
}

void DelayLineServer::GiveBackReserve(int first, int units)
{
    for (int k = first; k < first + units && k < kReserveUnits; ++k)
        if (k >= 0)
            m_reserve[k / 64] &= ~(std::uint64_t{1} << (k % 64));
}

// The free units need not be adjacent, so a line can fail to open although this count covers its
// size.
int DelayLineServer::CountFreeReserveUnits() const
{
    int count = 0;
    for (int u = 0; u < kReserveUnits; ++u)
        count += IsReserveUnitFree(u) ? 1 : 0;
    return count;
}

void DelayLineServer::Reset()
{
    // While this is false, OpenLineIndex refuses new lines and Transfer returns at once; Init sets
    // it again.
    m_enabled = false;
    std::memset(m_counters, 0, sizeof(m_counters));
    for (int i = 0; i < kLineCount; ++i)
        m_lines[i] = DelayLineRecord{};
    m_zeroWord = 0;
    m_memory.Release();
    std::fill(std::begin(m_zeroBlock), std::end(m_zeroBlock), 0.0f);
    m_globals = nullptr;
    std::memset(m_writeBlocks, 0, sizeof(m_writeBlocks));
    std::memset(m_readBlocks, 0, sizeof(m_readBlocks));
    m_copyCount = 0;
    m_previousCopyCount = 0;
    m_suspended = false;
    std::memset(m_longPlaces, 0, sizeof(m_longPlaces));
    std::memset(m_shortPlaces, 0, sizeof(m_shortPlaces));
    std::memset(m_reserve, 0, sizeof(m_reserve));
    std::memset(m_open, 0, sizeof(m_open));
}

void DelayLineServer::Init(KernelGlobals* globals)
{
    Reset();
    m_memory = Platform::PageMemory(kMemoryBytes);
    m_globals = globals;
    m_enabled = true;
}

// On failure the handle stays as it was. On success its pointers lead into the server's own
// storage, so they must not be used after the server is gone.
int DelayLineServer::OpenLine(DelayLineHandle& handle, int type, int channel, int requestedLength)
{
    const int index = OpenLineIndex(type, channel, requestedLength);
    if (index < 0)
        return -1;
    handle.server = this;
    handle.lineIndex = index;
    handle.writeBlock = m_writeBlocks[index];
    handle.readBlock = m_readBlocks[index];
    handle.record = &m_lines[index];
    handle.writePosition = &m_lines[index].writePosition;
    return index;
}

int DelayLineServer::OpenLineIndex(int type, int channel, int requestedLength)
{
    const int length = LengthOf(type);
    if (!m_enabled || length == 0 || channel < 0 || channel >= kChannelCount)
        return -1;

    int index = -1;
    for (int i = 0; i < kLineCount; ++i)
    {
        if (m_lines[i].length == 0)
        {
            index = i;
            break;
        }
    }
    if (index < 0)
        return -1;

    // The first free place of the type in the channel's region; two open lines never share
    // memory. Medium lines, and lines the region has no place for, go into the reserve.
    auto* memory = static_cast<std::uint8_t*>(m_memory.Data());
    auto* region = memory + static_cast<std::size_t>(channel) * kRegionBytes;
    float* ring = nullptr;
    if (type == kLongLine || type == kShortLine)
    {
        const bool isLong = type == kLongLine;
        std::uint8_t& places = isLong ? m_longPlaces[channel] : m_shortPlaces[channel];
        const int placeCount = isLong ? kLongLinesPerChannel : kShortLinesPerChannel;
        for (int n = 0; n < placeCount && ring == nullptr; ++n)
        {
            if ((places & (1u << n)) != 0)
                continue;
            // Bit n stands for place n, and n also fixes the address, which lets CloseLine find
            // the bit again by dividing the offset by the line size.
            places = static_cast<std::uint8_t>(places | (1u << n));
            const std::size_t offset = isLong ? static_cast<std::size_t>(n) * kLongLineBytes
                                              : kShortLinesOffset + static_cast<std::size_t>(n) * kShortLineBytes;
            ring = reinterpret_cast<float*>(region + offset);
        }
    }
    if (ring == nullptr)
    {
        // A place bit is set only together with ring, so nothing has been changed when the reserve
        // is tried and a failure here needs no undoing.
        const int first = TakeReserve(ReserveUnitsOf(type));
        if (first < 0)
            return -1;
        ring = reinterpret_cast<float*>(memory + kReserveOffset + static_cast<std::size_t>(first) * kReserveUnitBytes);
    }

    DelayLineRecord& line = m_lines[index];
    line.length = length;
    line.ring = ring;
    ++m_counters[CounterRow(type)][channel];
    line.control = MakeControl(type, channel, true, index);
    line.writePosition = 0;
    line.previousWritePosition = 0;
    line.delay = 0;
    line.requestedLength = requestedLength;
    m_open[index / 64] |= std::uint64_t{1} << (index % 64);
    return index;
}

// Only the range is checked: an index in range gives its block even when the line is closed.
float* DelayLineServer::ReadBlock(int index)
{
    return index >= 0 && index < kLineCount ? m_readBlocks[index] : nullptr;
}

float* DelayLineServer::WriteBlock(int index)
{
    return index >= 0 && index < kLineCount ? m_writeBlocks[index] : nullptr;
}

std::int32_t* DelayLineServer::WritePosition(int index)
{
    return index >= 0 && index < kLineCount ? &m_lines[index].writePosition : nullptr;
}

std::int32_t* DelayLineServer::Delay(int index)
{
    return index >= 0 && index < kLineCount ? &m_lines[index].delay : nullptr;
}

const DelayLineRecord* DelayLineServer::Line(int index) const
{
    return index >= 0 && index < kLineCount ? &m_lines[index] : nullptr;
}

void DelayLineServer::CloseLine(int index)
{
    if (index < 0 || index >= kLineCount)
        return;
    DelayLineRecord& line = m_lines[index];
    if (line.length == 0)
        return; // closing twice must not lower the counters again

    std::fill(std::begin(m_writeBlocks[index]), std::end(m_writeBlocks[index]), 0.0f);
    std::fill(m_readBlocks[index] + kWriteSamples, m_readBlocks[index] + kReadSamples, 0.0f);

    // Type and channel come from the control word, so they must be read before the record is
    // cleared below.
    const int type = line.Type();
    const int channel = line.Channel();
    const int row = CounterRow(type);
    if (row >= 0 && channel < kChannelCount)
        --m_counters[row][channel];

    if (channel < kChannelCount && m_memory.Data() != nullptr)
    {
        const auto* memory = static_cast<const std::uint8_t*>(m_memory.Data());
        const auto at = static_cast<std::size_t>(reinterpret_cast<const std::uint8_t*>(line.ring) - memory);
        // The ring's address tells where its memory came from, with the reserve starting at
        // kReserveOffset. The type alone would not do, because long and short lines also go to the
        // reserve when their region is full.
        if (at >= kReserveOffset)
        {
            GiveBackReserve(static_cast<int>((at - kReserveOffset) / kReserveUnitBytes), ReserveUnitsOf(type));
        }
        else
        {
            const std::size_t offset = at - static_cast<std::size_t>(channel) * kRegionBytes;
            if (type == kLongLine)
                m_longPlaces[channel] &= static_cast<std::uint8_t>(~(1u << (offset / kLongLineBytes)));
            else if (type == kShortLine)
                m_shortPlaces[channel] &=
                    static_cast<std::uint8_t>(~(1u << ((offset - kShortLinesOffset) / kShortLineBytes)));
        }
    }

    // The cleared length frees the record for OpenLineIndex, and the cleared open bit takes it out
    // of Transfer's walk.
    line = DelayLineRecord{};
    line.control = kClosedType;
    m_open[index / 64] &= ~(std::uint64_t{1} << (index % 64));
}

std::int32_t DelayLineServer::CountLines(int type, int channel) const
{
    const int row = CounterRow(type);
    if (row < 0 || channel < 0 || channel >= kChannelCount)
        return 0;
    return m_counters[row][channel];
}

const float* DelayLineServer::RegionStart(int channel) const
{
    if (m_memory.Data() == nullptr || channel < 0 || channel >= kChannelCount)
        return nullptr;
    return reinterpret_cast<const float*>(static_cast<const std::uint8_t*>(m_memory.Data()) +
                                          static_cast<std::size_t>(channel) * kRegionBytes);
}

const float* DelayLineServer::ReserveStart() const
{
    if (m_memory.Data() == nullptr)
        return nullptr;
    return reinterpret_cast<const float*>(static_cast<const std::uint8_t*>(m_memory.Data()) + kReserveOffset);
}

void DelayLineServer::QueueWrite(DelayLineRecord& line, int index)
{
    // A write position the module left outside the ring is taken modulo its length, and
    // a write that crosses the ring's end continues at its start.
    const std::int32_t at = Wrap(line.previousWritePosition, line.length);
    // In a ring of 1000 with at = 990, the first piece is 10 samples if kWriteSamples is larger
    // than that, and the rest goes to the ring's start. Two pieces are enough only for a ring of
    // at least kWriteSamples.
    const std::int32_t first = std::min<std::int32_t>(kWriteSamples, line.length - at);
    m_copies[m_copyCount++] = {m_writeBlocks[index], line.ring + at, first};
    if (first < kWriteSamples)
        m_copies[m_copyCount++] = {m_writeBlocks[index] + first, line.ring, kWriteSamples - first};
}

void DelayLineServer::QueueRead(DelayLineRecord& line, int index)
{
    // A delay longer than the ring wraps round to a place inside it.
    const std::int32_t t = Wrap(std::int64_t(line.writePosition) - line.delay - 2, line.length);
    const bool fresh = line.IsFresh();
    float* out = m_readBlocks[index];
    const std::int32_t first = std::min<std::int32_t>(kReadSamples, line.length - t);
    m_copies[m_copyCount++] = {fresh ? m_zeroBlock : line.ring + t, out, first};
    if (first < kReadSamples)
        m_copies[m_copyCount++] = {line.ring, out + first, kReadSamples - first};

    if (fresh)
    {
        // The mark goes once the write position is within kWriteSamples of the requested length,
        // or of the ring length if that is shorter. The copy queued above has already picked its
        // source, so the change first counts in the next Transfer.
        const std::int32_t filled = std::min(line.requestedLength, line.length) - kWriteSamples;
        if (line.writePosition >= filled)
            line.control &= ~(0xFFu << 16);
    }
}

void DelayLineServer::Transfer()
{
    if (m_suspended || !m_enabled)
        return;

    m_previousCopyCount = m_copyCount;
    m_copyCount = 0;
    // Open lines in the order of their records; most records are closed in most kits.
    for (int word = 0; word < static_cast<int>(std::size(m_open)); ++word)
        for (std::uint64_t open = m_open[word]; open != 0; open &= open - 1)
        {
            const int i = 64 * word + std::countr_zero(open);
            DelayLineRecord& line = m_lines[i];
            if (line.length <= 0)
                continue;
            // The write goes to the position remembered from the last Transfer, the read starts
            // from the present one, and only then is the present one remembered. Queuing the write
            // first lets a short delay read samples stored in the same call.
            QueueWrite(line, i);
            QueueRead(line, i);
            line.previousWritePosition = line.writePosition;
        }
    for (int i = 0; i < m_copyCount; ++i)
        std::memcpy(m_copies[i].destination, m_copies[i].source, static_cast<std::size_t>(m_copies[i].count) * sizeof(float));
}

} // namespace Morvane::Kelto
