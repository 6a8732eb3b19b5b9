// Damaged preset files and bundles: each ends in a logged skip, false or an exception, never
// in a crash, a hang or an allocation the input does not carry.

#include "PresetTestSupport.h"

#include "LogCapture.h"
#include "base/core/Exception.h"
#include "testing/TestEnvironment.h"
#include "ui/preset/PresetBundle.h"
#include "ui/preset/ZipFile.h"

#include <boost/archive/archive_exception.hpp>

#include <gtest/gtest.h>

#include <cstring>

namespace Morvane::JuceMorvaneLib {
namespace {

namespace fs = std::filesystem;
using Testing::LogCapture;
using Testing::ScopedTempFolder;

// A multi with one child, so its archive has a child list to damage as well as names. The name
// "Kick 1" differs from the "Kick" used for paths and entries further down, which shows where a
// loaded name came from.
PresetData Sample()
{
    PresetData preset = MakePreset("Drums", "Kick 1");
    preset.mKind = PresetData::kMulti;
    preset.mChildren = { PresetDataId("B", "A", "T") };
    return preset;
}

// Read, or refused by the archive: nothing else may come out.
enum class Outcome
{
    kRead,
    kRefused,
};

// Any exception other than archive_exception leaves this function and fails the calling test. On a
// refusal `read` keeps its old value; it may be null when the outcome alone matters.
Outcome ReadArchive(std::string_view bytes, PresetData* read = nullptr)
{
    try
    {
        PresetData preset;
        ReadPresetArchive(preset, bytes);
        if (read != nullptr)
            *read = preset;
        return Outcome::kRead;
    }
    catch (const boost::archive::archive_exception&)
    {
        return Outcome::kRefused;
    }
}

// Overwrites in place, so at + 2 must not pass the end. The value goes in with the host's byte
// order, which matches the ZIP fields on a little-endian machine.
void PutU16(std::string& bytes, std::size_t at, std::uint16_t value)
{
    std::memcpy(bytes.data() + at, &value, 2);
}

void PutU32(std::string& bytes, std::size_t at, std::uint32_t value)
{
    std::memcpy(bytes.data() + at, &value, 4);
}

// The width written is that of T, so callers name the type: a bare 0 would add the bytes of an int
// where a record field may need eight.
template <class T>
void Append(std::string& bytes, T value)
{
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

class PresetBadInputTest : public ::testing::Test
{
protected:
    // The bundle's presets as the reader gives them, from bytes put in a file.
    std::vector<PresetData> ReadBundleBytes(const std::string& bytes)
    {
        const fs::path path = m_folder.Path() / "in.zip";
        WriteWhole(path, bytes);
        return ReadPresetBundle(path.string());
    }

    ScopedTempFolder m_folder { "kelto-bad-preset" };
    // Thousands of refusals: only their count matters, not their lines.
    LogCapture m_quiet { { "preset" }, kLogExcept };
};

TEST_F(PresetBadInputTest, DamagedArchivesAreRefusedOrReadWhole)
{
    const PresetData sample = Sample();
    const std::string good = WritePresetArchive(sample);
    for (std::size_t length = 0; length < good.size(); ++length)
    {
        // A fresh preset each round, so nothing read at an earlier length can make this one
        // compare equal.
        PresetData read;
        const Outcome outcome = ReadArchive(std::string_view(good).substr(0, length), &read);
        // Only the final line break may go.
        if (outcome == Outcome::kRead)
            EXPECT_TRUE(length == good.size() - 1 && read == sample) << "cut at " << length;
    }
    // The outcome is not checked, because a flipped digit can still make a valid archive: '0' ^
    // 0x01 is '1', while ' ' ^ 0x20 is a NUL. A crash or another type of exception is what fails
    // here.
    for (std::size_t at = 0; at < good.size(); ++at)
        for (const char flip : { '\x01', '\x20', '\x7f' })
        {
            std::string damaged = good;
            damaged[at] = static_cast<char>(damaged[at] ^ flip);
            ReadArchive(damaged);   // either way, within the bytes given
        }

    // Text archives put a string's length before it: 22 is the length of "serialization::archive",
    // and the name in the second claim would honestly read "4 Kick".
    const std::string header = "22 serialization::archive 18 ";
    const std::pair<const char*, std::string> claims[] = {
        { "a signature of 2^40 bytes", "1099511627776 serialization::archive 18 0 0" },
        { "a name of 2^40 bytes", header + "0 0 0 7 0 1 0 0 0 1099511627776 Kick" },
        { "4,000,000,000 children", header + "0 0 0 7 0 1 0 0 0 1 K 1 D 1 P 0 0 0 4000000000 0 " },
        { "a negative count", header + "0 0 0 7 0 1 0 0 0 1 K 1 D 1 P 0 0 0 -1 0 " },
        { "4,000,000,000 values", header + "0 0 0 7 0 1 0 0 0 1 K 1 D 1 P 0 0 0 0 0 0 0 4000000000 0 0 0 2 a0 1" },
        { "a bool of 2", header + "0 0 0 7 0 2 0 0 0 1 K 1 D 1 P 0" },
    };
    for (const auto& [what, text] : claims)
        EXPECT_EQ(ReadArchive(text), Outcome::kRefused) << what;
}

TEST_F(PresetBadInputTest, DamagedBundlesGiveWhatIsSoundOrNothing)
{
    const std::string path = (m_folder.Path() / "good.zip").string();
    ASSERT_TRUE(ExportPresets(path, { Sample(), MakePreset("Drums", "Snare") }));
    const std::string good = ReadWhole(path);
    const std::vector<PresetData> expected = ReadPresetBundle(path);
    ASSERT_EQ(expected.size(), 2u);

    // The file ends with the ZIP end record, so losing even one byte leaves that record
    // incomplete. The whole bundle then gives nothing, even if its first entries are intact.
    for (std::size_t length = 0; length < good.size(); ++length)
        EXPECT_TRUE(ReadBundleBytes(good.substr(0, length)).empty()) << "cut at " << length;
    // The byte hit may belong to an entry, the directory or the end record, so fewer presets are
    // acceptable, but never more than the two written.
    for (std::size_t at = 0; at < good.size(); at += 3)
    {
        std::string damaged = good;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x5a);
        EXPECT_LE(ReadBundleBytes(damaged).size(), 2u);
    }
}

TEST_F(PresetBadInputTest, BundleClaimsBeyondTheirBytesAreRefused)
{
    zip::ZipFile zip;
    ASSERT_TRUE(zip.AddFile("Drums/Kick", WritePresetArchive(Sample())));
    const std::string good = zip.Write();
    // The directory follows the single entry: 30 fixed bytes of local header, 10 characters of
    // "Drums/Kick", then the data. Another entry name changes the 10.
    const std::size_t directory = 30 + 10 + zip.GetDirectory()[0].compressedSize;
    // An end record without a comment takes 22 bytes.
    const std::size_t end = good.size() - 22;

    // An entry that says it is deflated to 1 GB: refused before anything is inflated.
    std::string inflating = good;
    // The method sits at offset 8 of the local header and 10 of the directory entry. Both copies
    // are changed so that they agree.
    for (const std::size_t method : { std::size_t(8), directory + 10 })
        PutU16(inflating, method, 8);
    PutU32(inflating, 22, 1u << 30);
    PutU32(inflating, directory + 24, 1u << 30);
    EXPECT_TRUE(ReadBundleBytes(inflating).empty());

    // 70,000 entries claimed through a ZIP64 end record.
    std::string many = good.substr(0, end);
    // Taken before the record is appended, because the locator further down has to hold the
    // record's offset.
    const std::uint64_t zip64End = many.size();
    Append<std::uint32_t>(many, 0x06064b50);
    // Counts the record after its first 12 bytes: 56 in all, less the signature and this size
    // field.
    Append<std::uint64_t>(many, 44);
    Append<std::uint16_t>(many, 45);
    Append<std::uint16_t>(many, 45);
    Append<std::uint32_t>(many, 0);
    Append<std::uint32_t>(many, 0);
    // Entries on this disk, then in total. The directory size and offset that follow are true, so
    // the count alone is false.
    Append<std::uint64_t>(many, 70000);
    Append<std::uint64_t>(many, 70000);
    Append<std::uint64_t>(many, end - directory);
    Append<std::uint64_t>(many, directory);
    // The ZIP64 locator, which has to stand directly before the ordinary end record.
    Append<std::uint32_t>(many, 0x07064b50);
    Append<std::uint32_t>(many, 0);
    Append<std::uint64_t>(many, zip64End);
    Append<std::uint32_t>(many, 1);
    many += good.substr(end);
    // All-ones counts, size and offset in the ordinary end record send a reader to the ZIP64
    // record for the real values.
    PutU16(many, many.size() - 22 + 8, 0xffff);
    PutU16(many, many.size() - 22 + 10, 0xffff);
    PutU32(many, many.size() - 22 + 12, 0xffffffff);
    PutU32(many, many.size() - 22 + 16, 0xffffffff);
    EXPECT_TRUE(ReadBundleBytes(many).empty());

    // An entry larger than the whole file.
    std::string past = good;
    // Compressed and uncompressed size, first in the local header and then in the directory entry,
    // all say 2,147,483,647, so the headers agree with each other.
    PutU32(past, 18, 0x7fffffff);
    PutU32(past, 22, 0x7fffffff);
    PutU32(past, directory + 20, 0x7fffffff);
    PutU32(past, directory + 24, 0x7fffffff);
    EXPECT_TRUE(ReadBundleBytes(past).empty());
}

TEST_F(PresetBadInputTest, OversizedFilesAreSkippedUnread)
{
    const fs::path root = m_folder.Path() / "root";
    WriteWhole(root / "User/Drums/Big", std::string(kMaxPresetFileBytes + 1, ' '));
    WriteWhole(root / "User/Drums/Kick", WritePresetArchive(Sample()));
    std::vector<PresetData> presets;
    LoadPresetFiles(root.string(), presets);
    ASSERT_EQ(presets.size(), 1u);
    // The loader names the preset after its file; the archive inside says "Kick 1".
    EXPECT_EQ(presets[0].mId.mName, "Kick");

    zip::ZipFile big;
    ASSERT_TRUE(big.AddFile("Drums/Big", std::string(kMaxPresetFileBytes + 1, ' ')));
    ASSERT_TRUE(big.AddFile("Drums/Kick", WritePresetArchive(Sample())));
    const std::vector<PresetData> read = ReadBundleBytes(big.Write());
    ASSERT_EQ(read.size(), 1u);
    // Here the archive's own "Kick 1" stands, although the entry is called "Drums/Kick".
    EXPECT_EQ(read[0], Sample());
}

} // namespace
} // namespace Morvane::JuceMorvaneLib
