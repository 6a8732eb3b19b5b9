// The zip archive: the bytes it writes, what standard tools make of them, and what it refuses.

#include "PresetTestSupport.h"

#include "LogCapture.h"
#include "base/core/Exception.h"
#include "testing/Processes.h"
#include "testing/TestEnvironment.h"
#include "ui/preset/ZipFile.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <sstream>

namespace Morvane::zip {
namespace {

using Testing::LogCapture;
using Testing::ScopedTempFolder;

// 2024-01-01 13:45:59 local time.
bool NewYear(std::tm& now)
{
    // Clears the fields not set below, so the result does not depend on what the caller passed in.
    now = {};
    now.tm_year = 2024 - 1900;
    now.tm_mon = 0;
    now.tm_mday = 1;
    now.tm_hour = 13;
    now.tm_min = 45;
    now.tm_sec = 59;
    return true;
}

// Copies the bytes because a field can start at an unaligned offset. Zip fields are little-endian
// and the copy keeps host order, so the expected values assume a little-endian host. The caller
// must make sure four bytes exist at the offset.
std::uint32_t U32(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

std::uint16_t U16(const std::string& bytes, std::size_t at)
{
    std::uint16_t value = 0;
    std::memcpy(&value, bytes.data() + at, 2);
    return value;
}

// The small archive whose offsets the tests use. Each local header is 30 bytes plus a 3-byte name:
// the first entry takes 30 + 3 + 3 = 36 bytes, the second 30 + 3 + 5 = 38, so the directory starts
// at 74. Its two records of 46 + 3 bytes make 98, and the 22-byte end record brings the total to
// 194. Changing a name or content shifts these numbers.
std::string TwoFiles()
{
    // The fixed clock makes the date and time fields, and so the whole archive, the same on every
    // run.
    ZipFile zip(&NewYear);
    EXPECT_TRUE(zip.AddFile("a/x", "abc"));
    EXPECT_TRUE(zip.AddFile("b/y", "hello"));
    return zip.Write();
}

// The output is handed over on failure too, so that a caller can print what the tool said. The
// time limit keeps a hanging tool from blocking the test run.
bool RunTool(const std::vector<std::string>& arguments, std::string* output = nullptr)
{
    const auto run = Testing::RunBounded(arguments, Testing::ChangedEnvironment({}), std::chrono::seconds(30));
    if (output != nullptr)
        *output = run.output;
    return run.Succeeded();
}

TEST(ZipFile, WritesTheStoredLayoutThatStandardToolsAccept)
{
    const std::string bytes = TwoFiles();
    // Fatal, since the checks below read at fixed offsets in these bytes.
    ASSERT_EQ(bytes.size(), 194u);
    EXPECT_EQ(U32(bytes, 0), 0x04034b50u);
    EXPECT_EQ(U16(bytes, 6), 0u);                  // flags: no UTF-8 flag, no data descriptor
    EXPECT_EQ(U16(bytes, 8), 0u);                  // stored
    // Hours, minutes and half seconds packed in 5, 6 and 5 bits: 13 * 2048 + 45 * 32 + 29 = 28093.
    // The odd second is lost, 59 becoming 58.
    EXPECT_EQ(U16(bytes, 10), 28093u);             // 13:45:59
    // Years since 1980, month and day: 44 * 512 + 1 * 32 + 1 = 22561. The month counts from 1 here
    // but from 0 in std::tm.
    EXPECT_EQ(U16(bytes, 12), 22561u);             // 2024-01-01
    EXPECT_EQ(U32(bytes, 14), 0x352441C2u);        // CRC-32 of "abc"
    EXPECT_EQ(U32(bytes, 18), 3u);
    EXPECT_EQ(U16(bytes, 28), 0u);                 // no extra field
    EXPECT_EQ(U32(bytes, 36), 0x04034b50u);        // second local header
    EXPECT_EQ(U16(bytes, 36 + 28), 0u);
    EXPECT_EQ(U32(bytes, 74), 0x02014b50u);        // central directory
    EXPECT_EQ(U32(bytes, 74 + 42), 0u);
    // The second directory record starts 49 bytes after the first, and its field at 42 points back
    // to the local header at 36.
    EXPECT_EQ(U32(bytes, 74 + 49 + 42), 36u);
    // The end record is 22 bytes when it carries no archive comment, so it can be found from the
    // back.
    const std::size_t end = bytes.size() - 22;
    EXPECT_EQ(U32(bytes, end), 0x06054b50u);
    EXPECT_EQ(U16(bytes, end + 8), 2u);
    EXPECT_EQ(U16(bytes, end + 10), 2u);
    EXPECT_EQ(U32(bytes, end + 12), 98u);
    EXPECT_EQ(U32(bytes, end + 16), 74u);

    ScopedTempFolder folder("kelto-zip");
    const auto path = folder.Path() / "two.zip";
    JuceMorvaneLib::WriteWhole(path, bytes);
    std::string output;
    EXPECT_TRUE(RunTool({ "/usr/bin/unzip", "-t", path.string() }, &output)) << output;
    EXPECT_TRUE(RunTool({ "/usr/bin/unzip", "-p", path.string(), "b/y" }, &output));
    EXPECT_EQ(output, "hello");

    ZipFile read;
    read.Read(bytes);
    EXPECT_EQ(read.GetData(), (std::map<std::string, std::string>{ { "a/x", "abc" }, { "b/y", "hello" } }));
    ASSERT_EQ(read.GetDirectory().size(), 2u);
    EXPECT_EQ(read.GetDirectory()[0].crc32, 0x352441C2u);
    EXPECT_EQ(read.GetDirectory()[0].lastModDate, 22561u);
    EXPECT_EQ(read.GetDirectory()[0].lastModTime, 28093u);

    // Writes an archive that was filled by reading, not by AddFile, and takes it through the
    // stream overloads.
    std::stringstream stream;
    read.Write(stream);
    ZipFile fromStream;
    stream.seekg(0);
    fromStream.Read(stream);
    EXPECT_EQ(fromStream.GetData(), read.GetData());
}

TEST(ZipFile, AddFileRefusesARepeatedNameAndKeepsTheFirst)
{
    LogCapture log({ "common" }, kLogWarning);
    ZipFile zip(&NewYear);
    ASSERT_TRUE(zip.AddFile("a/x", "abc"));
    EXPECT_FALSE(zip.AddFile("a/x", "other"));
    EXPECT_NE(log.LineWith("This file a/x is already in the ZipFile"), "");
    EXPECT_EQ(zip.GetData().at("a/x"), "abc");
    EXPECT_EQ(zip.GetDirectory().size(), 1u);

    // Empty content is allowed, unlike an empty name. Its CRC-32 is 0, and its header follows the
    // first entry at 30 + 3 + 3 = 36.
    std::istringstream empty("");
    ASSERT_TRUE(zip.AddFile("empty", empty));
    EXPECT_EQ(zip.GetDirectory()[1].crc32, 0u);
    EXPECT_EQ(zip.GetDirectory()[1].localHeaderOffset, 36u);
    EXPECT_FALSE(zip.AddFile("", "x"));
    // The explicit length 3 keeps the NUL inside the name; built from the bare literal the string
    // would be just "a" and be accepted.
    EXPECT_FALSE(zip.AddFile(std::string("a\0b", 3), "x"));

    ZipFile full(&NewYear);
    // The numbers give distinct names, so only the entry limit can cause the refusal that follows.
    for (std::size_t i = 0; i < ZipFile::kMaxEntries; ++i)
        ASSERT_TRUE(full.AddFile(std::to_string(i), ""));
    EXPECT_FALSE(full.AddFile("one more", ""));
    EXPECT_EQ(full.GetDirectory().size(), ZipFile::kMaxEntries);

    // Without a time there is no entry: a failing clock makes AddFile return false and leaves the
    // archive unchanged.
    ZipFile noClock([](std::tm&) { return false; });
    EXPECT_FALSE(noClock.AddFile("a", "b"));
    EXPECT_TRUE(noClock.GetData().empty());
}

TEST(ZipFile, EmptyArchivesAndDataThatIsNoZip)
{
    LogCapture log({ "common" }, kLogWarning);
    const std::string empty = ZipFile().Write();
    ASSERT_EQ(empty.size(), 22u);
    EXPECT_EQ(U32(empty, 0), 0x06054b50u);
    // After the 4-byte signature the counts, sizes, offset and comment length are all zero, which
    // fills the remaining 18 bytes.
    EXPECT_EQ(empty.substr(4), std::string(18, '\0'));

    // These inputs are not errors: the read returns with no entries and logs a warning. The valid
    // empty archive gets the same message as text that is no zip at all.
    for (const std::string& bytes : { empty, std::string(), std::string("PK"), std::string("not a zip file") })
    {
        // Cleared per input, or the warning of the first one would satisfy the check for the
        // others.
        log.Clear();
        ZipFile read;
        read.Read(bytes);
        EXPECT_TRUE(read.GetData().empty());
        EXPECT_NE(log.LineWith("there is no data in this zip, or it is corrupted"), "");
    }
}

TEST(ZipFile, DamagedArchivesThrow)
{
    // Hundreds of refusals: their lines would only flood the log.
    LogCapture quiet({ "common" }, kLogExcept);
    const std::string good = TwoFiles();
    // Accepts only a CException with the common message prefix. A read that succeeds is reported
    // as a failure, and an exception of another type leaves the lambda and fails the test.
    const auto expectRefused = [](const std::string& bytes, const std::string& what) {
        ZipFile read;
        try
        {
            read.Read(bytes);
            ADD_FAILURE() << what << " was read";
        }
        catch (const CException& e)
        {
            EXPECT_NE(std::string(e.what()).find("incorrect zip file : "), std::string::npos) << what << ": " << e.what();
        }
    };
    // Starts at 4, the first cut that holds a whole signature; a shorter piece such as "PK" counts
    // as no zip and does not throw. With 194 bytes this makes 190 cuts, the last one missing a
    // single byte.
    for (std::size_t length = 4; length < good.size(); ++length)
        expectRefused(good.substr(0, length), "cut at " + std::to_string(length));

    std::string badCrc = good;
    // The first data byte follows the 30-byte header and the 3-byte name, at offset 33. The stored
    // checksum is left as it was.
    badCrc[30 + 3] = 'X';   // "abc" -> "Xbc"
    expectRefused(badCrc, "a wrong CRC-32");
    std::string localUnlike = good;
    localUnlike[36 + 30] = 'c';   // the second local name "b/y" -> "c/y"
    expectRefused(localUnlike, "a local header unlike the directory");
    std::string sizePast = good;
    const std::uint32_t huge = 0x7fffffff;
    // Both sizes in the directory record, at 20 and 24, get the same value, so they still agree
    // with each other as a stored entry's must.
    std::memcpy(sizePast.data() + 74 + 20, &huge, 4);
    std::memcpy(sizePast.data() + 74 + 24, &huge, 4);
    expectRefused(sizePast, "a size past the data");
    std::string offsetMoved = good;
    // Changes the low byte of the directory offset from 74 to 75, one past where the directory
    // really starts.
    offsetMoved[good.size() - 22 + 16] = 75;
    expectRefused(offsetMoved, "a directory offset that disagrees");

    // 70,000 entries claimed by the end record.
    std::string many = good;
    // The field has 16 bits, so 70,000 wraps to 4,464, still far more than the two records
    // present. Both count fields get the value, so they do not contradict each other.
    const std::uint16_t count = 70000 & 0xffff;
    std::memcpy(many.data() + good.size() - 22 + 8, &count, 2);
    std::memcpy(many.data() + good.size() - 22 + 10, &count, 2);
    expectRefused(many, "more entries claimed than present");
}

// Appends the low bytes of the value, lowest first, whatever the host's byte order: 20 in two
// bytes becomes 0x14 0x00. The 64-bit parameter allows up to eight bytes, which the runs of zero
// fields below use in one call.
void Put(std::string& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xff);
}

std::uint32_t Crc(const std::string& bytes)
{
    return static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// A stored archive whose entry k holds the local headers and data of every entry after it and
// the payload: each entry consistent with its local header, all of them nested in each other.
std::string NestedEntries(int count, const std::string& payload)
{
    std::vector<std::string> names;
    std::vector<std::string> contents(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k)
        names.push_back("e" + std::to_string(k));
    std::string inner = payload;
    // Built from the innermost entry outwards, because the checksum and size of an entry cover
    // everything nested inside it.
    for (int k = count - 1; k >= 0; --k)
    {
        // Taken before this entry's own header is put in front, so the content of entry k begins
        // with the header of entry k + 1.
        contents[static_cast<std::size_t>(k)] = inner;
        std::string header;
        Put(header, 0x04034b50, 4);
        Put(header, 20, 2);
        // Eight zero bytes for four fields at once: flags, method (0 means stored), time and date.
        Put(header, 0, 2 + 2 + 2 + 2);
        Put(header, Crc(inner), 4);
        Put(header, static_cast<std::uint32_t>(inner.size()), 4);
        Put(header, static_cast<std::uint32_t>(inner.size()), 4);
        Put(header, static_cast<std::uint32_t>(names[static_cast<std::size_t>(k)].size()), 2);
        Put(header, 0, 2);
        inner = header + names[static_cast<std::size_t>(k)] + inner;
    }
    std::string directory;
    std::uint32_t offset = 0;
    for (std::size_t k = 0; k < names.size(); ++k)
    {
        Put(directory, 0x02014b50, 4);
        Put(directory, 20, 2);
        Put(directory, 20, 2);
        Put(directory, 0, 2 + 2 + 2 + 2);
        Put(directory, Crc(contents[k]), 4);
        Put(directory, static_cast<std::uint32_t>(contents[k].size()), 4);
        Put(directory, static_cast<std::uint32_t>(contents[k].size()), 4);
        Put(directory, static_cast<std::uint32_t>(names[k].size()), 2);
        Put(directory, 0, 2 + 2 + 2 + 2);
        Put(directory, 0, 4);
        Put(directory, offset, 4);
        directory += names[k];
        // The headers lie back to back at the front, since each entry's data begins with the next
        // header. With two-letter names they sit at 0, 32, 64 and so on.
        offset += static_cast<std::uint32_t>(30 + names[k].size());
    }
    std::string end;
    Put(end, 0x06054b50, 4);
    Put(end, 0, 2 + 2);
    Put(end, static_cast<std::uint32_t>(count), 2);
    Put(end, static_cast<std::uint32_t>(count), 2);
    Put(end, static_cast<std::uint32_t>(directory.size()), 4);
    // After the loop the outermost block is the whole data part, so its size is also the offset of
    // the directory.
    Put(end, static_cast<std::uint32_t>(inner.size()), 4);
    Put(end, 0, 2);
    return inner + directory + end;
}

// Entries nested in each other pass libzip's consistency checks, and each would hold the
// file again: 2,000 entries over 64 KB would ask for 128 MB from 200 KB. Entries holding
// more bytes than the file are refused (so what a read holds is bounded by the file), and a
// refused archive leaves what the archive held.
TEST(ZipFile, OverlappingEntriesAreRefused)
{
    LogCapture log({ "common" }, kLogError);
    ZipFile one;
    // Shows that the builder makes a readable archive when nothing is nested, so the refusals
    // below are due to the overlap.
    one.Read(NestedEntries(1, "abc"));
    ASSERT_EQ(one.GetData().size(), 1u) << "one entry overlaps nothing";
    EXPECT_EQ(one.GetData().at("e0"), "abc");

    ZipFile read;
    // Filled first, so that the checks after the refusal can tell whether the old two entries were
    // kept.
    read.Read(TwoFiles());
    const std::string nested = NestedEntries(2000, std::string(65536, 'x'));
    EXPECT_THROW(read.Read(nested), CException);
    EXPECT_NE(log.LineWith("overlaps another"), "");
    EXPECT_EQ(read.GetData().size(), 2u);
    EXPECT_EQ(read.GetDirectory().size(), 2u);
    // The same on a small scale: the entries hold 200, 232 and 264 bytes, 696 together, while the
    // file has only 462.
    EXPECT_THROW(ZipFile().Read(NestedEntries(3, std::string(200, 'x'))), CException);
}

TEST(ZipFile, DeflatedEntriesOfOtherToolsAreRefusedStoredOnesRead)
{
    ScopedTempFolder folder("kelto-zip");
    // Ten thousand equal letters shrink well, so zip deflates them when it is not told otherwise.
    const std::string text(10000, 'a');
    JuceMorvaneLib::WriteWhole(folder.Path() / "in/Drums/Kick", text);
    std::string output;
    const std::string deflated = (folder.Path() / "deflated.zip").string();
    const std::string stored = (folder.Path() / "stored.zip").string();
    // Changing into the folder first makes the entry names relative, as "Drums/Kick". The -0
    // option stores without compression, and -r adds an entry for the folder itself.
    ASSERT_TRUE(RunTool({ "/bin/sh", "-c", "cd '" + (folder.Path() / "in").string() + "' && zip -q -r '" + deflated +
                                           "' Drums && zip -q -0 -r '" + stored + "' Drums" },
                    &output))
        << output;
    LogCapture log({ "common" }, kLogError);
    ZipFile read;
    // The archive is valid, but its method is not the stored one, so the read throws instead of
    // returning compressed bytes as content.
    EXPECT_THROW(read.Read(JuceMorvaneLib::ReadWhole(deflated)), CException);
    EXPECT_NE(log.LineWith("is not stored"), "");

    ZipFile storedRead;
    storedRead.Read(JuceMorvaneLib::ReadWhole(stored));
    EXPECT_EQ(storedRead.GetData().at("Drums/Kick"), text);
}

} // namespace
} // namespace Morvane::zip
