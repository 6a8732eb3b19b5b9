#include "engine/plumbing/DelayLineServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Morvane::Kelto;

namespace {

class DelayLines : public testing::Test
{
protected:
    void SetUp() override { server->Init(nullptr); }

    // Byte offset of a line's ring inside its channel's region.
    std::ptrdiff_t Offset(const DelayLineHandle& h, int channel) const
    {
        return reinterpret_cast<const std::uint8_t*>(h.record->ring) -
               reinterpret_cast<const std::uint8_t*>(server->RegionStart(channel));
    }

    // A line that has been written to its requested length reads its ring directly.
    DelayLineHandle OpenSettledLine(int type, int channel)
    {
        DelayLineHandle h;
        EXPECT_GE(server->OpenLine(h, type, channel, 64), 0);
        *h.writePosition = 64;
        server->Transfer();
        return h;
    }

    static void FillRing(DelayLineHandle& h)
    {
        for (int i = 0; i < h.record->length; ++i)
            h.record->ring[i] = static_cast<float>(i);
    }

    std::unique_ptr<DelayLineServer> server = std::make_unique<DelayLineServer>();
};

} // namespace

TEST_F(DelayLines, LinesTakeTheFirstFreePlaceOfTheirChannel)
{
    DelayLineHandle first, second;
    ASSERT_GE(server->OpenLine(first, DelayLineServer::kLongLine, 3, 96000), 0);
    ASSERT_GE(server->OpenLine(second, DelayLineServer::kLongLine, 3, 96000), 0);
    EXPECT_EQ(Offset(first, 3), 0);
    EXPECT_EQ(Offset(second, 3), 384000);
    EXPECT_EQ(server->CountLines(DelayLineServer::kLongLine, 3), 2);

    // Reopening after closing the second line lands on the second place again...
    second.Close();
    ASSERT_GE(server->OpenLine(second, DelayLineServer::kLongLine, 3, 96000), 0);
    EXPECT_EQ(Offset(second, 3), 384000);
    // ...and after closing the first, on the first place: never on top of the open second.
    first.Close();
    ASSERT_GE(server->OpenLine(first, DelayLineServer::kLongLine, 3, 96000), 0);
    EXPECT_EQ(Offset(first, 3), 0);

    std::vector<DelayLineHandle> shorts(4);
    for (int n = 0; n < 4; ++n)
    {
        ASSERT_GE(server->OpenLine(shorts[n], DelayLineServer::kShortLine, 3, 3172), 0);
        EXPECT_EQ(Offset(shorts[n], 3), 768000 + n * 32768);
        EXPECT_EQ(shorts[n].record->length, 8192);
    }
}

// A channel's lines beyond its own places, and every medium line, go into the reserve above
// the 17 channel regions: two delays or choruses on one part both get memory of their own.
TEST_F(DelayLines, LinesBeyondTheChannelsPlacesAndMediumLinesGoIntoTheReserve)
{
    struct Opened
    {
        DelayLineHandle handle;
        int type;
    };
    std::vector<Opened> lines;
    auto open = [&](int type) {
        Opened o{{}, type};
        EXPECT_GE(server->OpenLine(o.handle, type, 5, 1000), 0);
        lines.push_back(o);
        return lines.back().handle;
    };
    for (int n = 0; n < 4; ++n)
        open(DelayLineServer::kLongLine);
    for (int n = 0; n < 8; ++n)
        open(DelayLineServer::kShortLine);
    for (int n = 0; n < 8; ++n)
        open(DelayLineServer::kMediumLine);
    EXPECT_EQ(server->CountLines(DelayLineServer::kLongLine, 5), 4);
    EXPECT_EQ(server->CountLines(DelayLineServer::kShortLine, 5), 8);
    EXPECT_EQ(server->CountLines(DelayLineServer::kMediumLine, 5), 8);

    const auto* reserve = reinterpret_cast<const std::uint8_t*>(server->ReserveStart());
    const auto* region = reinterpret_cast<const std::uint8_t*>(server->RegionStart(5));
    int inReserve = 0;
    for (std::size_t i = 0; i < lines.size(); ++i)
    {
        const DelayLineRecord& r = *lines[i].handle.record;
        const auto* start = reinterpret_cast<const std::uint8_t*>(r.ring);
        const auto bytes = static_cast<std::size_t>(r.length) * sizeof(float);
        const int expectedLength = lines[i].type == DelayLineServer::kLongLine    ? 96000
                                   : lines[i].type == DelayLineServer::kShortLine ? 8192
                                                                                  : 16384;
        EXPECT_EQ(r.length, expectedLength) << i;
        if (start >= reserve)
        {
            ++inReserve;
            EXPECT_LE(start + bytes, reserve + (DelayLineServer::kMemoryBytes - DelayLineServer::kReserveOffset)) << i;
        }
        else
        {
            EXPECT_GE(start, region) << i;
            EXPECT_LE(start + bytes, region + DelayLineServer::kRegionBytes) << i;
            EXPECT_NE(lines[i].type, DelayLineServer::kMediumLine) << i;
        }
        // No two open lines share a sample.
        for (std::size_t j = 0; j < i; ++j)
        {
            const DelayLineRecord& o = *lines[j].handle.record;
            const bool apart = r.ring + r.length <= o.ring || o.ring + o.length <= r.ring;
            EXPECT_TRUE(apart) << i << " overlaps " << j;
        }
    }
    EXPECT_EQ(inReserve, 2 + 4 + 8);
    const int unitsUsed = 2 * 12 + 4 * 1 + 8 * 2;
    EXPECT_EQ(server->CountFreeReserveUnits(), DelayLineServer::kReserveUnits - unitsUsed);

    // Closing gives the reserve back exactly; the next line takes the lowest free run.
    for (Opened& o : lines)
        o.handle.Close();
    EXPECT_EQ(server->CountFreeReserveUnits(), DelayLineServer::kReserveUnits);
    EXPECT_EQ(server->CountLines(DelayLineServer::kMediumLine, 5), 0);
    DelayLineHandle again;
    ASSERT_GE(server->OpenLine(again, DelayLineServer::kMediumLine, 0, 10000), 0);
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(again.record->ring), reserve);
}

TEST_F(DelayLines, OpeningIsRefusedForBadArgumentsOrWhenNoRecordIsLeft)
{
    DelayLineHandle h;
    EXPECT_EQ(server->OpenLine(h, DelayLineServer::kLongLine, 17, 100), -1);
    EXPECT_EQ(server->OpenLine(h, DelayLineServer::kLongLine, -1, 100), -1);
    EXPECT_EQ(server->OpenLine(h, 4, 0, 100), -1);
    EXPECT_EQ(server->OpenLine(h, 0, 0, 100), -1);
    DelayLineServer disabled;
    EXPECT_EQ(disabled.OpenLine(h, DelayLineServer::kShortLine, 0, 100), -1);

    // All 136 records: long lines on one channel, the region's two and 134 in the reserve
    // (which has room for all of them).
    int opened = 0;
    while (server->OpenLineIndex(DelayLineServer::kLongLine, 0, 100) >= 0)
        ++opened;
    EXPECT_EQ(opened, DelayLineServer::kLineCount);
    EXPECT_EQ(server->OpenLineIndex(DelayLineServer::kShortLine, 1, 100), -1);
    EXPECT_EQ(h.server, nullptr);
}

TEST_F(DelayLines, ClosingTwiceOrAStaleHandleTouchesNoOtherLine)
{
    DelayLineHandle h;
    const int index = server->OpenLine(h, DelayLineServer::kShortLine, 2, 3172);
    ASSERT_GE(index, 0);
    h.writeBlock[0] = 1.0f;
    h.readBlock[63] = 2.0f;
    h.readBlock[0] = 3.0f;
    h.Close();
    EXPECT_EQ(h.server, nullptr);
    EXPECT_EQ(server->Line(index)->length, 0);
    EXPECT_EQ(server->Line(index)->Type(), DelayLineServer::kClosedType);
    EXPECT_EQ(server->WriteBlock(index)[0], 0.0f);
    EXPECT_EQ(server->ReadBlock(index)[63], 0.0f);
    EXPECT_EQ(server->ReadBlock(index)[0], 3.0f); // only the last 32 read samples are cleared
    EXPECT_EQ(server->CountLines(DelayLineServer::kShortLine, 2), 0);

    // Another module now owns the same record; closing the old index again does nothing to it.
    DelayLineHandle other;
    ASSERT_EQ(server->OpenLine(other, DelayLineServer::kLongLine, 5, 96000), index);
    h.Close();
    server->CloseLine(index + 200);
    EXPECT_EQ(server->Line(index)->length, 96000);
    other.Close();
    server->CloseLine(index);
    EXPECT_EQ(server->CountLines(DelayLineServer::kLongLine, 5), 0);

    EXPECT_EQ(server->ReadBlock(136), nullptr);
    EXPECT_EQ(server->WriteBlock(-1), nullptr);
    EXPECT_EQ(server->Delay(136), nullptr);
    EXPECT_EQ(server->WritePosition(136), nullptr);
}

TEST_F(DelayLines, ReadWindowStartsTwoSamplesBeforeTheWritePositionMinusTheDelay)
{
    DelayLineHandle h = OpenSettledLine(DelayLineServer::kShortLine, 0);
    struct Case
    {
        std::int32_t writePosition, delay, firstSample, samplesBeforeWrap;
    };
    const Case cases[] = {
        {1000, 0, 998, 64},                     // delay 0
        {1000, 100, 898, 64},
        {8172, 0, 8170, 22},                    // 22 from the end, 42 from the start
        {10, 0, 8, 64},
        {1, 0, 8191, 1},                        // window starts before the ring: wraps back
        {1000, 8192 + 100, 898, 64},            // a delay longer than the ring wraps round
        {1000, 3 * 8192 + 100, 898, 64},
        {1000, -100, 1098, 64},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.writePosition << " " << c.delay);
        FillRing(h);
        h.record->previousWritePosition = 4000; // this block's write lands away from the windows
        *h.writePosition = c.writePosition;
        *server->Delay(h.lineIndex) = c.delay;
        server->Transfer();
        for (int i = 0; i < DelayLineServer::kReadSamples; ++i)
        {
            const int expected = i < c.samplesBeforeWrap ? c.firstSample + i : i - c.samplesBeforeWrap;
            ASSERT_EQ(h.readBlock[i], static_cast<float>(expected)) << i;
        }
    }
}

TEST_F(DelayLines, WriteBlockLandsAtThePreviousWritePosition)
{
    DelayLineHandle h = OpenSettledLine(DelayLineServer::kShortLine, 1);
    for (int i = 0; i < 32; ++i)
        h.writeBlock[i] = 100.0f + i;

    *h.writePosition = 96; // this block's write goes where the position was last block (64)
    server->Transfer();
    EXPECT_EQ(h.record->ring[64], 100.0f);
    EXPECT_EQ(h.record->ring[95], 131.0f);
    EXPECT_EQ(h.record->previousWritePosition, 96);

    // A write that crosses the ring's end continues at its start instead of running on.
    h.record->previousWritePosition = 8192 - 16;
    server->Transfer();
    EXPECT_EQ(h.record->ring[8191], 115.0f);
    EXPECT_EQ(h.record->ring[0], 116.0f);
    EXPECT_EQ(h.record->ring[15], 131.0f);
}

TEST_F(DelayLines, FreshLineReadsSilenceUntilWrittenToItsRequestedLength)
{
    DelayLineHandle h;
    ASSERT_GE(server->OpenLine(h, DelayLineServer::kShortLine, 0, 3172), 0);
    FillRing(h);
    EXPECT_TRUE(h.record->IsFresh());
    for (std::int32_t position = 32; position < 3172 - 32; position += 32)
    {
        *h.writePosition = position;
        server->Transfer();
        ASSERT_EQ(h.readBlock[0], 0.0f) << position;
        ASSERT_TRUE(h.record->IsFresh()) << position;
    }
    *h.writePosition = 3172 - 32;
    server->Transfer();
    EXPECT_FALSE(h.record->IsFresh());
    FillRing(h); // the writes so far put the (silent) write block into the ring
    h.record->previousWritePosition = 6000;
    *h.writePosition = 3172;
    server->Transfer();
    EXPECT_EQ(h.readBlock[0], 3170.0f);

    // A request longer than the ring settles once the whole ring has been written.
    DelayLineHandle longRequest;
    ASSERT_GE(server->OpenLine(longRequest, DelayLineServer::kShortLine, 0, 20000), 0);
    *longRequest.writePosition = 8192 - 32;
    server->Transfer();
    EXPECT_FALSE(longRequest.record->IsFresh());
}

TEST_F(DelayLines, SuspendedServerMovesNothing)
{
    DelayLineHandle h = OpenSettledLine(DelayLineServer::kShortLine, 0);
    FillRing(h);
    *h.writePosition = 500;
    server->SetSuspended(true);
    server->Transfer();
    EXPECT_EQ(h.readBlock[0], 0.0f);
    server->SetSuspended(false);
    server->Transfer();
    EXPECT_EQ(h.readBlock[0], 498.0f);
}

// Every record open, then holes closed across the whole range (both ends of each word of 64
// records among them), some reopened: each block moves the data of exactly the open lines,
// and a reset leaves none.
TEST_F(DelayLines, TransferMovesTheOpenLinesAndNoOther)
{
    std::vector<DelayLineHandle> lines(DelayLineServer::kLineCount);
    for (int i = 0; i < DelayLineServer::kLineCount; ++i)
        ASSERT_EQ(server->OpenLine(lines[static_cast<std::size_t>(i)], DelayLineServer::kShortLine, i % 17, 64), i);
    std::vector<bool> open(lines.size(), true);
    for (const int i : {0, 1, 5, 62, 63, 64, 65, 90, 126, 127, 128, 129, 134, 135})
    {
        lines[static_cast<std::size_t>(i)].Close();
        open[static_cast<std::size_t>(i)] = false;
    }
    for (const int i : {0, 1, 5}) // the first free records, in order
    {
        ASSERT_EQ(server->OpenLine(lines[static_cast<std::size_t>(i)], DelayLineServer::kShortLine, 3, 64), i);
        open[static_cast<std::size_t>(i)] = true;
    }

    const auto check = [&](int block) {
        for (int i = 0; i < DelayLineServer::kLineCount; ++i)
        {
            SCOPED_TRACE(testing::Message() << "record " << i << ", block " << block);
            float* write = server->WriteBlock(i);
            float* read = server->ReadBlock(i);
            write[0] = static_cast<float>(1000 * block + i);
            read[0] = -1.0f;
            const bool isOpen = open[static_cast<std::size_t>(i)];
            if (isOpen)
            {
                *server->WritePosition(i) = 32 * (block + 1);
                *server->Delay(i) = -2; // the read window starts at the write position
            }
            server->Transfer();
            // The transfer of every other record must leave this one as it was, open or not.
            for (int j = 0; j < DelayLineServer::kLineCount; ++j)
            {
                const int moved = open[static_cast<std::size_t>(j)] ? 32 * (j < i ? block + 1 : block) : 0;
                if (j != i)
                {
                    ASSERT_EQ(server->Line(j)->previousWritePosition, moved) << j;
                }
            }
            if (isOpen)
            {
                EXPECT_EQ(server->Line(i)->previousWritePosition, 32 * (block + 1));
                EXPECT_EQ(server->Line(i)->ring[32 * block], static_cast<float>(1000 * block + i));
                EXPECT_NE(read[0], -1.0f);
            }
            else
            {
                EXPECT_EQ(server->Line(i)->length, 0);
                EXPECT_EQ(read[0], -1.0f);
            }
        }
    };
    check(0);
    check(1);

    server->Reset();
    server->Init(nullptr);
    DelayLineHandle fresh;
    ASSERT_EQ(server->OpenLine(fresh, DelayLineServer::kShortLine, 0, 64), 0);
    server->ReadBlock(70)[0] = -1.0f;
    *fresh.writePosition = 32;
    server->Transfer();
    EXPECT_EQ(fresh.record->previousWritePosition, 32);
    EXPECT_EQ(server->ReadBlock(70)[0], -1.0f);
}
