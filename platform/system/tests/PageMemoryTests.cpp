/*
 * Checks PageMemory from two sides: the bytes a caller reads, and the pages the kernel counts as
 * resident. ResidentPages supplies the second view through mincore, so the tests can tell a page
 * that merely reads as zero from one that takes up memory. Counts are taken before nearby bytes
 * are read, because a read alone can map a page and change the result.
 */
#include "platform/PageMemory.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

using Morvane::Platform::PageMemory;

namespace {

// Pages of the range that are resident, as the kernel reports them.
int ResidentPages(const void* data, std::size_t bytes)
{
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // mincore fills one flag byte per page, so the size is rounded up: one byte past a page needs
    // two flags.
    std::vector<unsigned char> flags((bytes + page - 1) / page);
    if (mincore(const_cast<void*>(data), bytes, flags.data()) != 0)
        return -1;
    int resident = 0;
    // Only the lowest bit of a flag means resident; the other bits are not defined.
    for (unsigned char f : flags)
        resident += (f & 1) != 0;
    return resident;
}

TEST(PageMemory, IsAlignedZeroAndResidentOnlyWhereWritten)
{
    constexpr std::size_t kBytes = 64u << 20;
    PageMemory memory(kBytes);
    ASSERT_NE(memory.Data(), nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory.Data()) % 4096, 0u);
    EXPECT_EQ(ResidentPages(memory.Data(), kBytes), 0);

    auto* bytes = static_cast<unsigned char*>(memory.Data());
    // One byte at 32 MiB, the middle of the range, must bring in exactly one page.
    bytes[kBytes / 2] = 7;
    EXPECT_EQ(ResidentPages(memory.Data(), kBytes), 1);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[kBytes - 1], 0);
}

TEST(PageMemory, DiscardedPagesReadAsZerosAndLeaveMemory)
{
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    PageMemory memory(8 * page);
    auto* bytes = static_cast<unsigned char*>(memory.Data());
    std::memset(bytes, 0xab, 8 * page);
    ASSERT_EQ(ResidentPages(bytes, 8 * page), 8);

    memory.Discard(2 * page, 3 * page);
    // Pages 2, 3 and 4 are gone, so 8 - 3 = 5 remain.
    EXPECT_EQ(ResidentPages(bytes, 8 * page), 5);
    EXPECT_EQ(bytes[2 * page], 0);
    EXPECT_EQ(bytes[5 * page - 1], 0);
    EXPECT_EQ(bytes[5 * page], 0xab);
    EXPECT_EQ(bytes[2 * page - 1], 0xab);

    // Partial pages at the ends are cleared, their neighbours kept.
    memory.Discard(6 * page + 10, page);
    EXPECT_EQ(bytes[6 * page + 9], 0xab);
    EXPECT_EQ(bytes[6 * page + 10], 0);
    EXPECT_EQ(bytes[7 * page + 9], 0);
    EXPECT_EQ(bytes[7 * page + 10], 0xab);
    memory.Discard(100 * page, page); // outside: nothing
}

// Populating maps whole pages over the range without changing a byte, and keeps to the
// mapping's end.
TEST(PageMemory, PopulatedPagesAreResidentAndKeepTheirBytes)
{
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    PageMemory memory(8 * page);
    auto* bytes = static_cast<unsigned char*>(memory.Data());
    bytes[3 * page + 5] = 0x5a;
    memory.Populate(page + 10, 2 * page);
    const int resident = ResidentPages(bytes, 8 * page);
    if (resident == 1)
        GTEST_SKIP() << "the system does not populate on request";
    // The range runs from page + 10 to 3 * page + 10 and so touches pages 1, 2 and 3; page 3 was
    // already resident from the write.
    EXPECT_EQ(resident, 3);
    EXPECT_EQ(ResidentPages(bytes + page, 3 * page), 3);
    EXPECT_EQ(bytes[3 * page + 5], 0x5a);
    EXPECT_EQ(bytes[page + 10], 0);
    // Only page 7 lies inside the mapping here, and the next call starts past its end, so the
    // count goes from 3 to 4.
    memory.Populate(7 * page, 100 * page);
    memory.Populate(100 * page, page);
    EXPECT_EQ(ResidentPages(bytes, 8 * page), 4);
}

TEST(PageMemory, MoveHandsOverTheMapping)
{
    PageMemory a(4096);
    void* data = a.Data();
    PageMemory b(std::move(a));
    EXPECT_EQ(a.Data(), nullptr);
    EXPECT_EQ(a.Size(), 0u);
    EXPECT_EQ(b.Data(), data);
    PageMemory c;
    c = std::move(b);
    EXPECT_EQ(c.Data(), data);
    c.Release();
    EXPECT_EQ(c.Data(), nullptr);
    // A size of zero gives no mapping at all.
    EXPECT_EQ(PageMemory(0).Data(), nullptr);
}

} // namespace
