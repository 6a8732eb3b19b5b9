/*
 * Drives the preset class and the file helpers below it through real files in a test library.
 * Presets are saved, loaded, renamed, moved and copied; damaged, oversized or half-written data is
 * put in their way, and the bytes on disk, the modified flag and the owner's recorded events are
 * compared with what is expected. PresetTest supplies the two collaborators a preset talks to: an
 * owner that records notifications and a fake chunk that stands for the model data. The small
 * functions at the top rebuild the file layout by hand, so the format is checked independently of
 * the code that writes it. The PresetFiles tests need no library and work on memory streams.
 */
#include "PresetTestSupport.h"

#include "base/files/MorvanePresetFiles.h"
#include "base/presets/MorvanePreset.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <span>
#include <stdexcept>

namespace {

using namespace Morvane;
using namespace Morvane::Testing;
using ::testing::ElementsAre;
using ::testing::Pair;

// The caller has to know the exact size. A stream holding more than expectedSize bytes does not
// fit the buffer and fails the Z_OK check, while one holding less shortens the result, so the
// caller's comparison notices both.
std::string Uncompress(const std::string& compressed, size_t expectedSize)
{
    std::string out(expectedSize, '\0');
    uLongf size = static_cast<uLongf>(out.size());
    const int result = uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                                  reinterpret_cast<const Bytef*>(compressed.data()), compressed.size());
    EXPECT_EQ(result, Z_OK);
    out.resize(size);
    return out;
}

// The bytes of a preset file around a given header text and data block.
std::string FileBytes(const std::string& header, std::int32_t flags, const std::string& data)
{
    return Text("XML") + Int32Bytes(static_cast<std::int32_t>(header.size() + 1)) + Text(header) + Text("DATA")
           + Int32Bytes(flags) + data;
}

// Reads four bytes, lowest first, without a bounds check, so offset + 3 must lie inside the
// string. The bytes 2A 01 00 00 give 0x2A + (1 << 8) = 298.
std::int32_t Int32At(const std::string& bytes, size_t offset)
{
    std::uint32_t value = 0;
    // The byte goes through unsigned char first; as a plain char, 0x80 and above could be
    // sign-extended and spoil the higher bits. The sum is built unsigned because shifting into the
    // sign bit is no concern there.
    for (size_t i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
    return static_cast<std::int32_t>(value);
}

// Same form as the data a FakeChunk writes: the payload's length in four bytes, then the payload.
// "plain" becomes 5 followed by five characters, nine bytes in all.
std::string RawChunk(const std::string& payload)
{
    return Int32Bytes(static_cast<std::int32_t>(payload.size())) + payload;
}

// Replaces the upgrade step with a counter, so a test can see whether Load called it and how
// often, without any change to the preset itself.
class UpgradeCountingPreset : public MorvanePreset
{
public:
    using MorvanePreset::MorvanePreset;
    void UpgradeLegacyPreset() override { ++upgrades; }
    int upgrades = 0;
};

class PresetTest : public PresetLibraryTest
{
protected:
    // A user preset of the library, not yet saved.
    MorvanePreset NewUserPreset(const juce::String& name = "Kick")
    {
        // The preset keeps pointing at the fixture's m_owner, so it must not outlive the test.
        // SetName leaves it modified and records a "renamed" event, which is why tests that use
        // this helper do not expect an empty event list or a clear flag.
        MorvanePreset preset(&m_owner, kTag, ".dat", Library());
        preset.SetName(name);
        return preset;
    }

    // Shared by the presets of one test. Its multiValued and unsaved lists steer how attributes
    // are stored and written, and events collects the notifications in order.
    RecordingOwner m_owner;
    // payload is what a save writes; what a load delivers lands in read, apart from it, so the two
    // can be compared.
    FakeChunk m_chunk { "kick drum model data" };
};

TEST_F(PresetTest, SavedFileHasTheHeaderAndCompressedDataLayout)
{
    // "Demo" is set on the preset further down but must be missing from the header, as the owner
    // lists it as unsaved.
    m_owner.unsaved = { "Demo" };
    const juce::File file = LibraryFile("User/Kick/Kick.dat");
    MorvanePreset preset(&m_owner, file, kTag);
    preset.SetId("U_42");
    preset.SetName("Kick");
    preset.SetAttribute("Fact_User", "User", false);
    preset.SetAttribute("Demo", "False", false);
    ASSERT_TRUE(preset.Save(&m_chunk, false));

    const std::string bytes = ReadBytes(file);
    const std::string header =
        "<TestPreset><PresetId ids=\"U_42\" name=\"Kick\" version=\"3\"/><PresetAttributes Fact_User=\"User\"/></TestPreset>";
    // The stored size counts the header's closing zero byte. The offsets below follow from it: 4
    // bytes of "XML" with its zero, 4 of size, n of header, 5 of "DATA" with its zero and 4 of
    // flags put the data at 17 + n.
    const size_t n = header.size() + 1;
    // Fatal on purpose: with a shorter file the substr calls below could start past the end and
    // throw.
    ASSERT_GT(bytes.size(), 17 + n);
    EXPECT_EQ(bytes.substr(0, 4), Text("XML"));
    EXPECT_EQ(bytes.substr(4, 4), Int32Bytes(static_cast<std::int32_t>(n)));
    EXPECT_EQ(bytes.substr(8, n), Text(header));
    EXPECT_EQ(bytes.substr(8 + n, 5), Text("DATA"));
    // Flag 1 marks compressed data; a file with 0 here has its data block taken as it stands.
    EXPECT_EQ(bytes.substr(13 + n, 4), Int32Bytes(1));

    // A zlib stream (RFC 1950) at the highest compression level, holding what WriteChunk wrote.
    const std::string zlib = bytes.substr(17 + n);
    // The two header bytes read together, 0x78DA = 30938 = 31 * 998, must be a multiple of 31, and
    // the top two bits of 0xDA carry the compression level class.
    EXPECT_EQ(static_cast<unsigned char>(zlib[0]), 0x78);
    EXPECT_EQ(static_cast<unsigned char>(zlib[1]), 0xDA);
    // WriteChunk puts a four-byte length in front of the payload, so 4 + 20 = 24 bytes are
    // expected here.
    EXPECT_EQ(Uncompress(zlib, 4 + m_chunk.payload.size()), RawChunk(m_chunk.payload));
}

TEST_F(PresetTest, SavedPresetReadsBackAndSavesToTheSameBytes)
{
    // Makes the second SetAttribute on "Tag" add a value. For a key not listed here it would
    // replace the first one.
    m_owner.multiValued = { "Tag" };
    // Quotes, an ampersand and angle brackets all have a meaning in XML, so the name survives only
    // if it is escaped on writing and unescaped on reading.
    MorvanePreset preset = NewUserPreset("Kick & \"Snare\" <1>");
    preset.SetAttribute("Tag", "dark", false);
    preset.SetAttribute("Tag", "punchy", false);
    preset.SetAttribute("Style", "House", false);
    ASSERT_TRUE(preset.Save(&m_chunk, false));
    const std::string saved = ReadBytes(preset.GetFile());

    // Starts from the file path alone, so whatever matches below must have come from the file.
    MorvanePreset loaded(&m_owner, preset.GetFile(), kTag);
    FakeChunk chunk("other");
    ASSERT_TRUE(loaded.Load(&chunk));
    EXPECT_EQ(loaded.GetId(), preset.GetId());
    EXPECT_EQ(loaded.GetName(), "Kick & \"Snare\" <1>");
    EXPECT_EQ(loaded.GetVersion(), 3);
    EXPECT_FALSE(loaded.IsModified());
    EXPECT_EQ(chunk.read, m_chunk.payload);
    juce::StringArray tags;
    loaded.GetAttributeValues("Tag", tags);
    EXPECT_EQ(tags, juce::StringArray({ "dark", "punchy" }));
    EXPECT_EQ(loaded.GetAttributes(), preset.GetAttributes());

    // The fake does not write back what it has read, so the loaded data is made its payload by
    // hand. Equal files then need the same attribute order and the same compressor output on both
    // saves.
    chunk.payload = chunk.read;
    ASSERT_TRUE(loaded.Save(&chunk, false));
    EXPECT_EQ(ReadBytes(loaded.GetFile()), saved);
}

TEST_F(PresetTest, SaveReplacesTheFileOnlyOnceTheNewOneIsComplete)
{
    MorvanePreset preset = NewUserPreset();
    ASSERT_TRUE(preset.Save(&m_chunk, false));
    const std::string before = ReadBytes(preset.GetFile());

    // The model fails half-way through writing: the old file stays as it was.
    class ThrowingChunk : public FakeChunk
    {
    public:
        bool WriteChunk(juce::OutputStream& stream, MorvanePreset* preset) override
        {
            // Lets the base class write its data first, so the exception arrives when part of the
            // new file has already gone out.
            FakeChunk::WriteChunk(stream, preset);
            throw std::runtime_error("model gone");
        }
    } throwing;
    // Marks the preset as modified again after the successful save; without this the last check
    // would have nothing to show.
    preset.SetName("Renamed");
    // The exception has to reach the caller. Save may clean up behind itself but must not turn it
    // into a return value.
    EXPECT_THROW(preset.Save(&throwing, false), std::runtime_error);
    EXPECT_EQ(ReadBytes(preset.GetFile()), before);
    EXPECT_EQ(FilesUnder(Library()), std::set<std::string>({ "User/" + preset.GetFileName().toStdString() }));
    EXPECT_TRUE(preset.IsModified());
}

TEST_F(PresetTest, ModelStateNotWrittenFailsTheSaveAndKeepsTheOldFile)
{
    MorvanePreset preset = NewUserPreset();
    ASSERT_TRUE(preset.Save(&m_chunk, false));
    const std::string before = ReadBytes(preset.GetFile());
    FakeChunk failing("new model");
    // The second way a model can fail: WriteChunk reports it by its result instead of throwing,
    // and Save must answer false with the same outcome on disk.
    failing.failWrite = true;
    preset.SetName("Renamed");
    EXPECT_FALSE(preset.Save(&failing, false));
    EXPECT_EQ(ReadBytes(preset.GetFile()), before);
    EXPECT_EQ(FilesUnder(Library()), std::set<std::string>({ "User/" + preset.GetFileName().toStdString() }));
    EXPECT_TRUE(preset.IsModified());
}

TEST_F(PresetTest, RefusedOrDamagedDataFailsTheLoad)
{
    MorvanePreset preset = NewUserPreset();
    ASSERT_TRUE(preset.Save(&m_chunk, false));
    FakeChunk refusing;
    refusing.refuseRead = true;
    // Has no owner, so this also shows that loading works when there is nobody to notify.
    MorvanePreset reader(nullptr, preset.GetFile(), kTag);
    EXPECT_FALSE(reader.Load(&refusing));
    // The model was asked once, and its refusal became the result of Load.
    EXPECT_EQ(refusing.readCount, 1);

    // Cut inside the compressed data: the model is never handed a part of it.
    const std::string bytes = ReadBytes(preset.GetFile());
    // Three bytes are fewer than the four-byte check value that ends a zlib stream. The model data
    // would still inflate completely here, but it cannot be verified, and that alone must keep it
    // from the model.
    WriteBytes(preset.GetFile(), bytes.substr(0, bytes.size() - 3));
    FakeChunk cut;
    EXPECT_FALSE(reader.Load(&cut));
    EXPECT_EQ(cut.readCount, 0);
}

TEST_F(PresetTest, FailedSaveIsReportedAndKeepsTheModifiedFlag)
{
    MorvanePreset preset = NewUserPreset();
    ASSERT_TRUE(preset.GetFile().createDirectory());   // a folder where the file should go
    EXPECT_FALSE(preset.Save(&m_chunk, true));
    EXPECT_TRUE(preset.IsModified());
    EXPECT_TRUE(preset.GetFile().isDirectory());
    // Looks for "saved" instead of expecting no events, because naming the preset has already
    // recorded a "renamed".
    for (const auto& event : m_owner.events)
        EXPECT_NE(event.first, "saved");
    EXPECT_TRUE(FilesUnder(Library()).empty());
}

TEST_F(PresetTest, UncompressedDataIsHandedOverAsItIs)
{
    const juce::File file = LibraryFile("User/Raw/Raw.dat");
    // With flags 0 the block after them is not inflated. The header also carries no version and no
    // attributes, which a reader has to accept.
    WriteBytes(file, FileBytes("<TestPreset><PresetId ids=\"R\" name=\"Raw\"/></TestPreset>", 0, RawChunk("plain")));
    MorvanePreset preset(&m_owner, file, kTag);
    EXPECT_TRUE(preset.Load(&m_chunk));
    EXPECT_EQ(m_chunk.read, "plain");
    EXPECT_EQ(preset.GetName(), "Raw");
}

TEST_F(PresetTest, HeaderVersionDecidesKindDerivationAndUpgrade)
{
    // One header per case, differing only in its version attribute. The file is rewritten for each
    // and read by a fresh preset.
    struct Case
    {
        const char* versionAttribute;
        int version;
        int upgrades;
        const char* factUser;   // after Load: derived from the folder only for version 0
    };
    // A header without a version counts as version 3. Version 0 has its kind worked out from the
    // folder, here "User", and is not upgraded; 5 is upgraded once; 3 is taken as it is, so
    // Fact_User stays empty although the file lies in "User".
    const Case cases[] = {
        { "", 3, 0, "" },
        { " version=\"0\"", 0, 0, "User" },
        { " version=\"5\"", 5, 1, "" },
        { " version=\"3\"", 3, 0, "" },
    };
    for (const Case& test : cases)
    {
        const juce::File file = LibraryFile("User/V/V.dat");
        const std::string header =
            std::string("<TestPreset><PresetId ids=\"V\" name=\"V\"") + test.versionAttribute + "/></TestPreset>";
        WriteBytes(file, FileBytes(header, 0, RawChunk("x")));
        UpgradeCountingPreset preset(&m_owner, file, kTag);
        preset.Load(&m_chunk);
        EXPECT_EQ(preset.GetVersion(), test.version) << header;
        EXPECT_EQ(preset.upgrades, test.upgrades) << header;
        EXPECT_EQ(preset.GetAttribute("Fact_User"), test.factUser) << header;
    }
}

TEST_F(PresetTest, KindComesFromTheNearestKindFolderWithinTenLevels)
{
    struct Case
    {
        std::string path;
        const char* factUser;
        const char* demo;
        // An empty string is the library folder itself. "Inner" shows that the root is the parent
        // of the kind folder found, even if that is not the real library.
        std::string root;   // relative to the library; "-" when nothing matched
    };
    // The search goes upwards from the file and stops at the first kind folder. "Demo" counts as
    // part of "Factory": Factory/Demo/A gives kind "Factory" with Demo "True", and the root is
    // still the folder above "Factory".
    const Case cases[] = {
        { "Factory/Demo/A/x.dat", "Factory", "True", "" },
        { "Factory/A/x.dat", "Factory", "False", "" },
        { "User/a/b/x.dat", "User", "False", "" },
        { "Inner/User/x.dat", "User", "False", "Inner" },
        { "User/1/2/3/4/5/6/7/8/9/x.dat", "User", "False", "" },   // "User" is the tenth folder up
        { "User/1/2/3/4/5/6/7/8/9/10/x.dat", "", "", "-" },       // ... the eleventh
    };
    for (const Case& test : cases)
    {
        // The test writes no file at these paths, so the kind must come from the path alone.
        MorvanePreset preset(&m_owner, LibraryFile(test.path), kTag);
        EXPECT_EQ(preset.DeriveKindFromFolder(), std::string(test.root) != "-") << test.path;
        EXPECT_EQ(preset.GetAttribute("Fact_User"), test.factUser) << test.path;
        EXPECT_EQ(preset.GetAttribute("Demo"), test.demo) << test.path;
        if (test.root != "-")
        {
            EXPECT_EQ(preset.GetLibraryRoot(), test.root.empty() ? Library() : LibraryFile(test.root)) << test.path;
        }
        // Deriving the kind fills in what the path already says. It is no edit by the user, so it
        // neither marks the preset nor tells the owner.
        EXPECT_FALSE(preset.IsModified()) << test.path;
        EXPECT_TRUE(m_owner.events.empty()) << test.path;
    }
}

TEST_F(PresetTest, KindChangesMoveTheFileBetweenKindFolders)
{
    const juce::File demoFile = WritePreset(LibraryFile("Factory/Demo/A/A.dat"), kTag, "A", "A", {}, "a-data");
    MorvanePreset preset(&m_owner, demoFile, kTag);
    ASSERT_TRUE(preset.ReadHeader());

    struct Step
    {
        // A pointer to one of the Make... methods, so that a single loop can run the whole chain.
        bool (MorvanePreset::*change)();
        const char* path;
        const char* factUser;
        const char* demo;
    };
    // The order matters, as each step starts where the one before left the file: demo, user,
    // factory, demo, factory, user. The subfolder "A" is kept throughout and only the kind part of
    // the path is exchanged.
    const Step steps[] = {
        { &MorvanePreset::MakeUser, "User/A/A.dat", "User", "False" },
        { &MorvanePreset::MakeFactory, "Factory/A/A.dat", "Factory", "False" },
        { &MorvanePreset::MakeDemo, "Factory/Demo/A/A.dat", "Factory", "True" },
        { &MorvanePreset::MakeFactory, "Factory/A/A.dat", "Factory", "False" },
        { &MorvanePreset::MakeUser, "User/A/A.dat", "User", "False" },
    };
    for (const Step& step : steps)
    {
        // Clears the flag left by the previous step, so that the check at the end of the loop sees
        // this step's own change.
        preset.SetModified(false);
        ASSERT_TRUE((preset.*step.change)()) << step.path;
        EXPECT_EQ(preset.GetFile(), LibraryFile(step.path));
        // Exactly one path in the library shows that the file was moved and not copied, and that
        // no earlier place still holds it.
        EXPECT_EQ(FilesUnder(Library()), std::set<std::string>({ step.path }));
        EXPECT_EQ(preset.GetAttribute("Fact_User"), step.factUser) << step.path;
        EXPECT_EQ(preset.GetAttribute("Demo"), step.demo) << step.path;
        EXPECT_TRUE(preset.IsModified()) << step.path;
    }
    // After five moves the data block must still be the one written at the start.
    FakeChunk chunk;
    preset.Load(&chunk);
    EXPECT_EQ(chunk.read, "a-data");
}

TEST_F(PresetTest, FailedMoveKeepsThePathAndKind)
{
    const juce::File file = WritePreset(LibraryFile("Factory/A/A.dat"), kTag, "A", "A", {}, "a-data");
    // A plain file called "User" makes it impossible to create the folder of that name, so the
    // move fails on every platform without touching permissions.
    WriteBytes(LibraryFile("User"), "a file where the user folder should be");
    MorvanePreset preset(&m_owner, file, kTag);
    ASSERT_TRUE(preset.ReadHeader());

    EXPECT_FALSE(preset.MakeUser());
    // Path, attributes and flag may change only after the file has really moved; otherwise the
    // preset would point to a file that does not exist.
    EXPECT_EQ(preset.GetFile(), file);
    EXPECT_TRUE(file.existsAsFile());
    EXPECT_EQ(preset.GetAttribute("Fact_User"), "Factory");
    EXPECT_FALSE(preset.IsModified());
}

TEST_F(PresetTest, KindChangeWithoutLibraryRootMovesNothing)
{
    // Lies beside the library with no kind folder above it, so there is no root from which a
    // target path could be built.
    const juce::File outside = ToFile(m_root / "elsewhere" / "x.dat");
    WriteBytes(outside, "x");
    MorvanePreset preset(&m_owner, outside, kTag);
    EXPECT_FALSE(preset.MakeUser());
    EXPECT_EQ(preset.GetFile(), outside);
    EXPECT_TRUE(outside.existsAsFile());
}

TEST_F(PresetTest, UserCopyGetsItsOwnIdFileAndHeaderOverTheSourceData)
{
    // The source says "Factory" in its own header and its data is "kick", not m_chunk's payload.
    // Both differences are needed below to tell where the copy's parts came from.
    const juce::File file =
        WritePreset(LibraryFile("Factory/Kick/Kick.dat"), kTag, "F_kick", "Kick", { { "Fact_User", "Factory" } }, "kick");
    MorvanePreset source(&m_owner, file, kTag);
    ASSERT_TRUE(source.ReadHeader());
    const std::string sourceBytes = ReadBytes(file);

    const juce::File folder = LibraryFile("User");
    auto first = source.CreateUserCopy(&m_chunk, folder, "My Kick");
    // An empty name means that the copy keeps the name of its source.
    auto second = source.CreateUserCopy(&m_chunk, folder, "");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(first->GetId().startsWith("U_"));
    EXPECT_NE(first->GetId(), second->GetId());
    // The file is named after the new id and not after the display name, so two copies with
    // different ids can share a folder.
    EXPECT_EQ(first->GetFile(), folder.getChildFile(first->GetId() + ".dat"));
    EXPECT_EQ(second->GetName(), "Kick");
    EXPECT_TRUE(first->IsUserPreset());
    EXPECT_EQ(first->GetAttribute("Demo"), "False");
    // The copy is already on disk and yet counts as modified.
    EXPECT_TRUE(first->IsModified());
    EXPECT_EQ(ReadBytes(file), sourceBytes);

    // Reads the copy back from disk, since the object could hold the right values without having
    // written them. The data must be "kick" from the source file; m_chunk's payload here would
    // mean the current model state had been saved instead.
    MorvanePreset reread(&m_owner, first->GetFile(), kTag);
    FakeChunk chunk;
    ASSERT_TRUE(reread.Load(&chunk));
    EXPECT_EQ(reread.GetId(), first->GetId());
    EXPECT_EQ(reread.GetName(), "My Kick");
    EXPECT_EQ(reread.GetAttribute("Fact_User"), "User");
    EXPECT_EQ(chunk.read, "kick");

    ASSERT_FALSE(m_owner.events.empty());
    EXPECT_THAT(m_owner.events[0], Pair("renamed", first.get()));
}

TEST_F(PresetTest, CopyNamesAreMadeLegalFileNames)
{
    // A product preset that names its file after the display name.
    class NamedFilePreset : public MorvanePreset
    {
    public:
        using MorvanePreset::MorvanePreset;
        juce::String GetFileName() const override { return GetName() + GetFileExtension(); }
        // The copy must have this type too. With the base class's Clone it would lose the
        // GetFileName above and be named after its id.
        std::unique_ptr<MorvanePreset> Clone() const override { return std::make_unique<NamedFilePreset>(*this); }
    };
    NamedFilePreset source(&m_owner, kTag, ".dat", Library());
    ASSERT_TRUE(source.Save(&m_chunk, false));

    // Used unchanged as a path, this name would climb two folders up from "User".
    auto copy = source.CreateUserCopy(&m_chunk, LibraryFile("User"), "../../Kick/Snare");
    EXPECT_EQ(copy->GetName(), "../../Kick/Snare");
    // The display name keeps its slashes; in the file name each of the four becomes an underscore,
    // so the file stays directly in the folder asked for.
    EXPECT_EQ(copy->GetFile(), LibraryFile("User/.._.._Kick_Snare.dat"));
    EXPECT_TRUE(copy->GetFile().existsAsFile());
}

TEST_F(PresetTest, LegalFileNamesAndSafePathComponents)
{
    // One underscore replaces each forbidden character, so "a*b?<>|\"" ends in five of them. An
    // empty name becomes "_", names that are nothing but one or two dots get an underscore in
    // front, and "~" is replaced only at the start, where JUCE would read it as the home folder.
    const std::pair<const char*, const char*> legal[] = {
        { "Kick", "Kick" },       { "a/b", "a_b" },         { "..\\x", ".._x" }, { "C:drive", "C_drive" },
        { "a*b?<>|\"", "a_b_____" }, { "", "_" },          { ".", "_." },       { "..", "_.." },
        { "tab\there", "tab_here" }, { "Grüße", "Grüße" }, { "~", "_" },          { "~Kit", "_Kit" },
        { "Kit~", "Kit~" },
    };
    // The literals hold UTF-8 bytes, and juce::String's constructor from plain characters expects
    // ASCII, so both sides are converted explicitly.
    for (const auto& [name, expected] : legal)
        EXPECT_EQ(MorvanePreset::MakeLegalFileName(juce::String::fromUTF8(name)), juce::String::fromUTF8(expected))
            << name;

    // Here names are judged and not repaired. Dots are fine inside or in front of a name, as in
    // "a..b" or ".hidden"; only "." and ".." as a whole are refused, since they name a folder
    // relative to another.
    const std::pair<const char*, bool> safe[] = {
        { "U_123", true }, { "a..b", true }, { ".hidden", true }, { "", false },    { ".", false },
        { "..", false },   { "a/b", false }, { "/abs", false },   { "a\\b", false }, { "C:x", false },
        { "~", false },    { "~root", false }, { "a~", true },  { "a\nb", false }, { "tab\t", false },
        { "del\x7f", false }, { "Grüße", true },
    };
    for (const auto& [text, expected] : safe)
    {
        EXPECT_EQ(MorvanePreset::IsSafePathComponent(juce::String::fromUTF8(text)), expected) << text;
        // The same text in its 8-bit form must get the same answer as the juce::String.
        EXPECT_EQ(MorvanePreset::IsSafePathComponent(text), expected) << text;
    }
    // 8-bit names must be UTF-8 to name a file here.
    EXPECT_FALSE(MorvanePreset::IsSafePathComponent("bad\xff"));
    // A 0 byte would end the name early: "a" would be used where "a\0/../x" was meant.
    EXPECT_FALSE(MorvanePreset::IsSafePathComponent(std::string_view("a\0/../x", 7)));
    // The length 3 has to be given. Built from the literal alone, the view would end at the zero
    // byte and hold just "a", which is accepted.
    EXPECT_FALSE(MorvanePreset::IsSafePathComponent(std::string_view("a\0b", 3)));
}

TEST_F(PresetTest, AttributeChangesNotifyOnlyWhenSomethingChanged)
{
    m_owner.multiValued = { "Tag" };
    MorvanePreset preset(&m_owner, LibraryFile("User/x.dat"), kTag);

    // Stands for a map that a derived class keeps beside the preset's own attributes.
    MorvanePreset::AttributeMap derivedMap { { "Tag", "x" } };
    struct Step
    {
        std::function<void()> action;
        bool notifies;
        bool modified;
        std::vector<const char*> values;   // of the key touched, in the preset
        const char* key;
    };
    // The steps build on each other. Setting the value a key already has does nothing, but a
    // multi-valued key takes "dark" twice, and removing "dark" then drops one of the two. With the
    // last argument false, a change is neither marked nor announced. Removing a whole key by an
    // empty value marks and announces even when the key is missing.
    const Step steps[] = {
        { [&] { preset.SetAttribute("Style", "House", true); }, true, true, { "House" }, "Style" },
        { [&] { preset.SetAttribute("Style", "House", true); }, false, false, { "House" }, "Style" },
        { [&] { preset.SetAttribute("Style", "Techno", true); }, true, true, { "Techno" }, "Style" },
        { [&] { preset.SetAttribute("Tag", "dark", true); }, true, true, { "dark" }, "Tag" },
        { [&] { preset.SetAttribute("Tag", "dark", true); }, true, true, { "dark", "dark" }, "Tag" },
        { [&] { preset.SetAttribute("Style", "Ambient", false); }, false, false, { "Ambient" }, "Style" },
        { [&] { preset.RemoveAttribute("Style", "Nope"); }, false, false, { "Ambient" }, "Style" },
        { [&] { preset.RemoveAttribute("Tag", "dark"); }, true, true, { "dark" }, "Tag" },
        { [&] { preset.RemoveAttribute("Missing", ""); }, true, true, {}, "Missing" },
        // A map of a derived class: removing a whole key marks the preset without telling.
        { [&] { preset.RemoveAttributeFromMap(derivedMap, "Tag", "", false); }, false, true, { "dark" }, "Tag" },
    };
    int index = 0;
    for (const Step& step : steps)
    {
        // Flag and events are cleared before each action, so the checks see that action alone.
        preset.SetModified(false);
        m_owner.events.clear();
        step.action();
        EXPECT_EQ(!m_owner.events.empty(), step.notifies) << "step " << index;
        EXPECT_EQ(preset.IsModified(), step.modified) << "step " << index;
        juce::StringArray values;
        preset.GetAttributeValues(step.key, values);
        EXPECT_EQ(values, juce::StringArray(step.values.data(), static_cast<int>(step.values.size())))
            << "step " << index;
        ++index;
    }
    // The last step emptied this map while the preset's own "Tag" kept its "dark".
    EXPECT_TRUE(derivedMap.empty());
}

TEST_F(PresetTest, RenamingNotifiesOnce)
{
    MorvanePreset preset(&m_owner, LibraryFile("User/x.dat"), kTag);
    preset.SetName("Kick");
    // The same name again is no change and must not add a second event.
    preset.SetName("Kick");
    EXPECT_THAT(m_owner.events, ElementsAre(Pair("renamed", &preset)));
    EXPECT_TRUE(preset.IsModified());
}

TEST_F(PresetTest, MatchesXmlComparesIdentityAndFirstAttributeValues)
{
    m_owner.multiValued = { "Tag" };
    MorvanePreset preset = NewUserPreset();
    preset.SetAttribute("Tag", "a", false);
    preset.SetAttribute("Tag", "b", false);
    // The preset's own output is compared with the preset it came from, which shows that a match
    // is not guaranteed once a key has several values.
    juce::XmlElement own(kTag);
    preset.WriteXml(own);
    EXPECT_FALSE(preset.MatchesXml(&own));   // the second "Tag" element differs from the first value

    const auto parse = [](const char* text) { return juce::parseXML(juce::String(text)); };
    MorvanePreset plain(&m_owner, LibraryFile("User/x.dat"), kTag);
    plain.SetId("P");
    plain.SetName("Plain");
    plain.SetAttribute("Style", "House", false);
    plain.SetModified(false);
    struct Case
    {
        const char* xml;
        bool matches;
    };
    // A part that the XML lacks is not compared, so the attribute cases carry no PresetId. A
    // missing version is read as 3 and therefore differs from this preset's 0. An attribute the
    // preset does not have, such as "Mood", is a mismatch, while an element of another name is not
    // compared at all and counts as a match.
    const Case cases[] = {
        { "<TestPreset><PresetId ids=\"P\" name=\"Plain\" version=\"0\"/></TestPreset>", true },
        { "<TestPreset><PresetId ids=\"P\" name=\"Other\" version=\"0\"/></TestPreset>", false },
        { "<TestPreset><PresetId ids=\"Q\" name=\"Plain\" version=\"0\"/></TestPreset>", false },
        { "<TestPreset><PresetId ids=\"P\" name=\"Plain\"/></TestPreset>", false },   // version 3 by default
        { "<TestPreset><PresetAttributes Style=\"House\"/></TestPreset>", true },
        { "<TestPreset><PresetAttributes Style=\"Techno\"/></TestPreset>", false },
        { "<TestPreset><PresetAttributes Mood=\"Dark\"/></TestPreset>", false },
        { "<OtherPreset><PresetId ids=\"Q\"/></OtherPreset>", true },
    };
    // The parsed tree is a temporary that lives until the end of the whole expression, long enough
    // for MatchesXml to use the bare pointer.
    for (const Case& test : cases)
        EXPECT_EQ(plain.MatchesXml(parse(test.xml).get()), test.matches) << test.xml;
    EXPECT_TRUE(plain.MatchesXml(nullptr));
}

TEST_F(PresetTest, StreamFormLeavesTheStreamJustAfterThePreset)
{
    // Large incompressible data spans several read-ahead blocks of the decompressor.
    juce::Random random(7);
    // Random bytes hardly shrink, so the compressed data stays near 100000 bytes. The fixed seed
    // gives the same bytes on each run.
    std::string large(100000, '\0');
    for (char& c : large)
        c = static_cast<char>(random.nextInt(256));

    // The second round has a model that leaves part of its data unread. The loader must then find
    // the end of the preset by itself.
    for (const bool readWhole : { true, false })
    {
        MorvanePreset preset = NewUserPreset();
        FakeChunk chunk(large);
        juce::MemoryOutputStream out;
        ASSERT_TRUE(preset.SaveToStream(&chunk, out));
        // Written straight after the preset, these two values serve as a marker for where reading
        // must go on.
        out.writeInt(12345);
        out.writeString("tail");

        // The stream refers to out's memory without copying it, so out must not change or go away
        // while in is used.
        juce::MemoryInputStream in(out.getData(), out.getDataSize(), false);
        MorvanePreset loaded(&m_owner, juce::File(), kTag);
        FakeChunk reader;
        reader.readWhole = readWhole;
        ASSERT_TRUE(loaded.LoadFromStream(&reader, in));
        EXPECT_EQ(loaded.GetId(), preset.GetId());
        EXPECT_EQ(reader.read == large, readWhole);
        // The decompressor reads ahead in blocks and so takes in bytes that belong to what
        // follows. Unless those are given back, this would read from the wrong position.
        EXPECT_EQ(in.readInt(), 12345);
        EXPECT_EQ(in.readString(), "tail");
    }

    // Without a chunk interface nothing is read or written.
    MorvanePreset preset = NewUserPreset();
    juce::MemoryOutputStream out;
    // Fails before the first marker is written, so the caller's stream is not left with half a
    // preset.
    EXPECT_FALSE(preset.SaveToStream(nullptr, out));
    EXPECT_EQ(out.getDataSize(), 0u);
}

TEST_F(PresetTest, DamagedFilesAreReadSafelyAndKept)
{
    MorvanePreset good = NewUserPreset();
    ASSERT_TRUE(good.Save(&m_chunk, false));
    const std::string bytes = ReadBytes(good.GetFile());
    // Taken from the size field, so n includes the header's closing zero, and the header text is n
    // - 1 characters long.
    const auto n = static_cast<size_t>(Int32At(bytes, 4));
    const std::string header = bytes.substr(8, n - 1);

    struct Case
    {
        const char* what;
        std::string bytes;
        bool headerRead;
    };
    // The cuts follow the layout: 8 + n is the end of the header, 15 + n leaves two of the four
    // flag bytes, and 19 + n leaves two bytes of compressed data before the filler. Taking six
    // bytes off the end removes the check value and two bytes of deflated data. A header can be
    // read if it is whole, whatever comes after it, and even without its closing zero.
    const Case cases[] = {
        { "empty", "", false },
        { "cut in the first marker", bytes.substr(0, 2), false },
        { "cut in the header size", bytes.substr(0, 6), false },
        { "cut in the header", bytes.substr(0, 8 + n / 2), false },
        { "cut before the data", bytes.substr(0, 8 + n), true },
        { "cut in the flags", bytes.substr(0, 15 + n), true },
        { "cut in the compressed data", bytes.substr(0, bytes.size() - 6), true },
        { "damaged compressed data", bytes.substr(0, 19 + n) + std::string(40, '\x55'), true },
        { "negative header size", Text("XML") + Int32Bytes(-1) + bytes.substr(8), false },
        { "header size past the end", Text("XML") + Int32Bytes(0x7fffffff) + bytes.substr(8), false },
        { "unreadable header", FileBytes("<<<not xml", 1, ""), false },
        { "another preset element", FileBytes("<Other><PresetId ids=\"O\"/></Other>", 0, RawChunk("o")), false },
        { "wrong first marker", "XMX" + bytes.substr(3), false },
        { "no final zero in the header", Text("XML") + Int32Bytes(static_cast<std::int32_t>(n - 1)) + header, true },
    };

    LogCapture log({ "preset", "bundle" });
    for (const Case& test : cases)
    {
        const juce::File file = LibraryFile("User/Bad/Bad.dat");
        WriteBytes(file, test.bytes);
        log.Clear();

        MorvanePreset preset(&m_owner, file, kTag);
        EXPECT_EQ(preset.ReadHeader(), test.headerRead) << test.what;
        FakeChunk chunk;
        // Load is free to fail or not; what must not happen is that it succeeds with the undamaged
        // payload.
        EXPECT_FALSE(preset.Load(&chunk) && chunk.read == m_chunk.payload) << test.what;
        EXPECT_TRUE(file.existsAsFile()) << test.what;
        // The labels are part of the test: a case whose header is readable must leave a log line
        // only if its label contains "compressed". Rewording such a label would drop the check.
        if (!test.headerRead || std::string(test.what).find("compressed") != std::string::npos)
        {
            EXPECT_GT(log.Count(), 0u) << test.what;
        }
    }
}

// A header that is there but cut short or not well-formed stops the load: the model data
// after it is never handed to the chunk interface. Among the cases, preset files that once
// made the XML parser loop for ever or read past the header's end.
TEST_F(PresetTest, DamagedHeaderStopsTheLoadBeforeTheData)
{
    std::string deep;
    for (int i = 0; i < 300; ++i)
        deep += "<a>";
    struct Case
    {
        std::string what;
        std::string bytes;
    };
    // Flags and data after these headers are intact and uncompressed, so they could be read
    // without trouble. Only the refused header keeps them from the model.
    std::vector<Case> cases = {
        { "not XML", FileBytes("<<<not xml", 0, RawChunk("model")) },
        { "element not closed", FileBytes("<TestPreset><PresetId ids=\"A\"/>", 0, RawChunk("model")) },
        { "not UTF-8", FileBytes("<TestPreset><PresetId ids=\"\xFF\"/></TestPreset>", 0, RawChunk("model")) },
        { "nested too deep", FileBytes("<TestPreset>" + deep, 0, RawChunk("model")) },
    };
    const fs::path corpus = fs::path(KELTO_SOURCE_DIR) / "fuzz" / "preset_file" / "corpus";
    for (const char* name :
         { "preset-header-pi-hang.dat", "preset-header-utf8-oob-read.dat", "preset-header-utf8-oob-read-fuzzed.dat" })
    {
        cases.push_back({ name, ReadBytes(ToFile(corpus / name)) });
        // An empty case would be refused as well and prove nothing, so a missing corpus file stops
        // the test here.
        ASSERT_FALSE(cases.back().bytes.empty()) << name;
    }

    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.what);
        const juce::File file = LibraryFile("User/Bad/Bad.dat");
        WriteBytes(file, test.bytes);

        MorvanePreset preset(&m_owner, file, kTag);
        EXPECT_FALSE(preset.ReadHeader());
        // Nothing is taken over from a header that fails later on: in the unclosed one, the id "A"
        // comes before the damage and must still not be set.
        EXPECT_EQ(preset.GetId(), "");
        FakeChunk chunk;
        EXPECT_FALSE(preset.Load(&chunk));
        EXPECT_EQ(chunk.readCount, 0);

        // The same bytes take the stream path, which has no file behind it. The chunk is used
        // again, so its count covers both ways of loading.
        juce::MemoryInputStream in(test.bytes.data(), test.bytes.size(), false);
        MorvanePreset streamed(&m_owner, juce::File(), kTag);
        EXPECT_FALSE(streamed.LoadFromStream(&chunk, in));
        EXPECT_EQ(chunk.readCount, 0);
        EXPECT_EQ(streamed.GetId(), "");
    }
}

TEST(PresetFiles, InflatingStopsAtTheCap)
{
    const std::string zeros(1 << 20, '\0');
    juce::MemoryOutputStream compressed;
    {
        // The inner block matters: the compressor writes the end of its stream when it is
        // destroyed, and only after that is the output complete.
        juce::GZIPCompressorOutputStream zlib(compressed, 9);
        zlib.write(zeros.data(), zeros.size());
    }
    ASSERT_LT(compressed.getDataSize(), 4096u);   // a small input that inflates a lot

    // Well below the size, exactly the size, and one above it. A cap equal to the data's size
    // still counts as enough.
    for (const juce::int64 cap : { juce::int64(4096), juce::int64(zeros.size()), juce::int64(zeros.size()) + 1 })
    {
        juce::MemoryInputStream in(compressed.getData(), compressed.getDataSize(), false);
        PresetFiles::ZlibInputStream data(in, cap);
        // A hundred bytes longer than the data, so that a read past the end would have room to
        // show itself.
        std::string read(zeros.size() + 100, 'x');
        juce::int64 total = 0;
        // got starts at 1 just to enter the loop. The step adds what the body has read, and a read
        // of 0 adds nothing and ends the loop. A request is at most 8192 bytes and no more than
        // the room left, so at total = 1048576 it asks for the last 100.
        for (int got = 1; got > 0; total += got)
            got = data.read(read.data() + total, static_cast<int>(std::min<juce::int64>(8192, 100 + zeros.size() - total)));
        const bool withinCap = cap >= static_cast<juce::int64>(zeros.size());
        EXPECT_EQ(total, withinCap ? static_cast<juce::int64>(zeros.size()) : cap);
        // Finish tells data that ended from data that was stopped: with the cap of 4096, reading
        // ends quietly after 4096 bytes, and only this result shows that there was more.
        EXPECT_EQ(data.Finish(), withinCap);
    }
}

// Data whose first four bytes give the length of the rest, compressed (level 9).
std::string CompressedPayload(std::int32_t stated, std::size_t zeros)
{
    // The stated length is written as given and need not agree with the number of zeros, so a case
    // can claim 100 and hold 64 MiB.
    juce::MemoryOutputStream compressed;
    {
        juce::GZIPCompressorOutputStream zlib(compressed, 9);
        zlib.writeInt(stated);
        const std::string block(1 << 20, '\0');
        // Writes blocks of at most 1 MiB, so large data is not held in memory as a whole. The step
        // subtracts the same minimum that the body writes, which makes the last, shorter block end
        // the loop exactly at 0.
        for (std::size_t left = zeros; left > 0; left -= std::min(left, block.size()))
            zlib.write(block.data(), std::min(left, block.size()));
    }
    return { static_cast<const char*>(compressed.getData()), compressed.getDataSize() };
}

// Inflating goes only as far as the data's header allows: data past it is refused as soon as
// it passes, after little of its compressed bytes were read, not at the stream's cap of
// 256 MB (which took half a minute under the sanitizers). Without a header, or data that ends
// inside it, the stream's cap alone holds.
TEST(PresetFiles, InflatingStopsWhereTheDataHeaderSays)
{
    // The first member is how many inflated bytes the rule needs to see; the function then gives
    // the total allowed, with those four included.
    const PresetFiles::InflateBound lengthHeader{ 4, [](std::span<const std::uint8_t> header) {
        std::int32_t stated = 0;
        std::memcpy(&stated, header.data(), 4);
        // A stated 100 allows 104 bytes. A negative length counts as 0, so -5 allows the header
        // alone and the single byte after it is too much. The sum is 64-bit, so the largest stated
        // length cannot overflow it.
        return 4 + std::max<juce::int64>(stated, 0);
    } };
    const PresetFiles::InflateBound refuseAll{ 4, [](std::span<const std::uint8_t>) { return juce::int64(0); } };
    struct Case
    {
        const char* what;
        std::string compressed;
        PresetFiles::InflateBound bound;
        bool whole;
    };
    const std::size_t big = std::size_t{64} << 20;
    // The second case is the boundary: 105 bytes against 104 allowed. The last has no rule, so its
    // 1004 bytes pass although the first four claim 100.
    const Case cases[] = {
        { "as long as it says", CompressedPayload(100, 100), lengthHeader, true },
        { "one byte more", CompressedPayload(100, 101), lengthHeader, false },
        { "megabytes more", CompressedPayload(100, big), lengthHeader, false },
        { "a negative length", CompressedPayload(-5, 1), lengthHeader, false },
        { "a header that refuses", CompressedPayload(100, 100), refuseAll, false },
        { "no header rule", CompressedPayload(100, 1000), {}, true },
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.what);
        juce::MemoryInputStream in(test.compressed.data(), test.compressed.size(), false);
        // Filled beforehand, so the check below shows that a refusal empties the block and does
        // not merely leave it alone.
        juce::MemoryBlock out("left over", 9);
        EXPECT_EQ(PresetFiles::InflateWhole(in, out, test.bound), test.whole);
        EXPECT_EQ(out.isEmpty(), !test.whole);
    }

    // The refusal came early: within the first block the decompressor read.
    const std::string bomb = CompressedPayload(100, big);
    // Makes the limit below mean something: 16384 bytes must be well short of the whole input.
    ASSERT_GT(bomb.size(), 40000u);
    juce::MemoryInputStream in(bomb.data(), bomb.size(), false);
    juce::MemoryBlock out;
    EXPECT_FALSE(PresetFiles::InflateWhole(in, out, lengthHeader));
    EXPECT_LE(in.getPosition(), 16384);

    // Data that ends inside its header is given whole; the reader judges it.
    juce::MemoryOutputStream shortData;
    {
        juce::GZIPCompressorOutputStream zlib(shortData, 9);
        zlib.writeShort(7);
    }
    juce::MemoryInputStream shortIn(shortData.getData(), shortData.getDataSize(), false);
    // refuseAll allows nothing, but it needs four bytes and there are two, so it is not applied.
    // out still comes from the refused call above and must now hold just these two bytes.
    EXPECT_TRUE(PresetFiles::InflateWhole(shortIn, out, refuseAll));
    EXPECT_EQ(out.getSize(), 2u);
}

// A run compressed once and spliced into zlib streams: every zlib reader (JUCE's, as earlier
// builds read) and ours, told of the run or not, give the same bytes, whatever comes around
// it, also data that reaches back into the run; a damaged stream is refused as before; and a
// stream with no run spliced is byte for byte what JUCE's writer makes.
TEST(PresetFiles, SplicedRunsReadTheSameEverywhere)
{
    std::vector<std::uint8_t> runBytes(200000);
    // Each stretch of 588 bytes starts with 12 that count 0 to 6 and begin again; the rest is
    // zero. As 588 is a multiple of 7, every stretch is alike, so the run compresses well and data
    // that repeats it finds matches far back.
    for (std::size_t i = 0; i < runBytes.size(); ++i)
        runBytes[i] = static_cast<std::uint8_t>(i % 588 < 12 ? i % 7 : 0);
    const PresetFiles::DeflateSegment run = PresetFiles::MakeDeflateSegment(runBytes, 9);
    ASSERT_FALSE(run.deflated.empty());
    const std::string text = "some data before and after the runs, repeated. some data before and after.";
    // Equal to the run's last 3000 bytes, so a compressor that could see the run would refer back
    // to it.
    const std::string tail(reinterpret_cast<const char*>(runBytes.data()) + runBytes.size() - 3000, 3000);

    // What goes in: text pieces and runs, in order.
    struct Case
    {
        const char* what;
        std::vector<std::string> pieces;   // "" stands for the run
    };
    // The order matters to the damage checks further down, which take the second case for its runs
    // with text around them.
    const Case cases[] = {
        { "a run alone", { "" } },
        { "runs between data", { text, "", "", text, "", text } },
        { "data only", { text, text } },
        { "data like the run's end after it", { "", tail } },
    };
    // Both ways take the same pieces. With splice the run goes in already compressed; without it
    // JUCE's writer gets the run's plain bytes, so the two streams differ but must inflate alike.
    auto compressed = [&](const Case& test, bool splice) {
        juce::MemoryOutputStream out;
        if (splice)
        {
            PresetFiles::ZlibOutputStream zlib(out, 9);
            for (const std::string& piece : test.pieces)
                EXPECT_TRUE(piece.empty() ? zlib.WriteSegment(run) : zlib.write(piece.data(), piece.size()));
            EXPECT_TRUE(zlib.Finish());
        }
        else
        {
            juce::GZIPCompressorOutputStream zlib(out, 9);
            for (const std::string& piece : test.pieces)
                piece.empty() ? zlib.write(runBytes.data(), runBytes.size()) : zlib.write(piece.data(), piece.size());
        }
        return juce::MemoryBlock(out.getData(), out.getDataSize());
    };
    auto inflatedByJuce = [](const juce::MemoryBlock& bytes) {
        juce::MemoryInputStream in(bytes, false);
        juce::GZIPDecompressorInputStream zlib(in);
        juce::MemoryOutputStream out;
        out.writeFromInputStream(zlib, -1);
        return juce::MemoryBlock(out.getData(), out.getDataSize());
    };
    auto inflatedByUs = [&](const juce::MemoryBlock& bytes, bool told, juce::MemoryBlock& out) {
        juce::MemoryInputStream in(bytes, false);
        // Knowing the run may change how the stream is read, but not the result, so each check is
        // made with and without it.
        return PresetFiles::InflateWhole(in, out, { .known = told ? &run : nullptr });
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.what);
        juce::MemoryOutputStream whole;
        for (const std::string& piece : test.pieces)
            piece.empty() ? whole.write(runBytes.data(), runBytes.size()) : whole.write(piece.data(), piece.size());
        const juce::MemoryBlock expected(whole.getData(), whole.getDataSize());
        for (const bool splice : { true, false })
        {
            const juce::MemoryBlock bytes = compressed(test, splice);
            EXPECT_TRUE(inflatedByJuce(bytes) == expected);
            for (const bool told : { true, false })
            {
                juce::MemoryBlock out;
                EXPECT_TRUE(inflatedByUs(bytes, told, out));
                EXPECT_TRUE(out == expected);
            }
        }
        // With no run in it, a stream must be the same to the byte from either writer, not just
        // inflate to the same data.
        const bool spliced = std::find(test.pieces.begin(), test.pieces.end(), "") != test.pieces.end();
        if (!spliced)
            EXPECT_TRUE(compressed(test, true) == compressed(test, false));
    }

    // Data that reaches back into a run: a raw deflate of the run's end, with the run as its
    // window, after the run (no writer of ours makes it, but a stream may hold it).
    {
        juce::MemoryOutputStream out;
        // The stream is put together by hand: the two header bytes, the run's deflated bytes, a
        // raw deflate of the tail, and the check value.
        out.writeByte(0x78);
        out.writeByte(static_cast<char>(0xda));
        out.write(run.deflated.data(), run.deflated.size());
        z_stream z {};
        // Negative window bits give raw deflate without a header or check value, as this part goes
        // into the middle of a stream that has its own.
        ASSERT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
        // The last 32768 bytes of the run are the history a reader has at this point, so the tail
        // can be coded as references into it. A reader that skips over a known run must still keep
        // that history.
        deflateSetDictionary(&z, runBytes.data() + runBytes.size() - 32768, 32768);
        std::vector<Bytef> buffer(8192);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(tail.data()));
        z.avail_in = static_cast<uInt>(tail.size());
        z.next_out = buffer.data();
        z.avail_out = static_cast<uInt>(buffer.size());
        // Z_FINISH in one call needs enough output room; 8192 bytes are plenty for 3000, and
        // anything but Z_STREAM_END would mean an incomplete block.
        ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
        out.write(buffer.data(), buffer.size() - z.avail_out);
        deflateEnd(&z);
        ASSERT_LT(buffer.size() - z.avail_out, 200u);   // it did reach back
        // Starts from zlib's initial value 1 and carries on over the tail, because the check value
        // covers the uncompressed bytes of the whole stream in order.
        uLong adler = adler32_z(1, runBytes.data(), runBytes.size());
        adler = adler32_z(adler, reinterpret_cast<const Bytef*>(tail.data()), tail.size());
        // zlib stores the check value with its highest byte first, unlike the little-endian sizes
        // in the preset file.
        for (int shift : { 24, 16, 8, 0 })
            out.writeByte(static_cast<char>(adler >> shift));
        juce::MemoryOutputStream whole;
        whole.write(runBytes.data(), runBytes.size());
        whole.write(tail.data(), tail.size());
        const juce::MemoryBlock bytes(out.getData(), out.getDataSize());
        for (const bool told : { true, false })
        {
            juce::MemoryBlock inflated;
            EXPECT_TRUE(inflatedByUs(bytes, told, inflated));
            EXPECT_TRUE(inflated == juce::MemoryBlock(whole.getData(), whole.getDataSize()));
        }
    }

    // Damage, told of the run or not: refused.
    const juce::MemoryBlock good = compressed(cases[1], true);
    // Where the first run's bytes lie in the stream.
    const auto* goodBegin = static_cast<const std::uint8_t*>(good.getData());
    // The run's deflated bytes stand unchanged in the stream, so they can be searched for. If they
    // were not found, the result would be the stream's size, which the next check catches.
    const std::size_t runStarts = static_cast<std::size_t>(
        std::search(goodBegin, goodBegin + good.getSize(), run.deflated.begin(), run.deflated.end()) - goodBegin);
    ASSERT_LT(runStarts, good.getSize());
    struct Damage
    {
        const char* what;
        std::function<void(juce::MemoryBlock&)> apply;
    };
    // Damage in each part of the stream: header, run and check value. Changing the second header
    // byte from 0xDA to 0xDB makes 30939, no longer a multiple of 31. Half-way into the run's
    // bytes is where a reader that knows the run might be tempted not to look.
    const Damage damages[] = {
        { "cut inside a run", [&](juce::MemoryBlock& b) { b.setSize(runStarts + run.deflated.size() / 2); } },
        { "cut before the check value", [](juce::MemoryBlock& b) { b.setSize(b.getSize() - 2); } },
        { "check value changed", [](juce::MemoryBlock& b) { b[b.getSize() - 1] ^= 0x01; } },
        { "header changed", [](juce::MemoryBlock& b) { b[1] ^= 0x01; } },
        { "a run's byte changed", [&](juce::MemoryBlock& b) { b[runStarts + run.deflated.size() / 2] ^= 0x10; } },
    };
    for (const Damage& damage : damages)
    {
        SCOPED_TRACE(damage.what);
        // Works on a fresh copy, so the damages do not add up.
        juce::MemoryBlock bytes = good;
        damage.apply(bytes);
        for (const bool told : { true, false })
        {
            juce::MemoryBlock out;
            EXPECT_FALSE(inflatedByUs(bytes, told, out));
            EXPECT_TRUE(out.isEmpty());
        }
    }
}

// A preset's data block is inflated only as far as its chunk interface's header rule allows;
// the interface never sees data past it.
TEST_F(PresetTest, DataInflatingPastItsHeaderIsRefusedBeforeTheModelSeesIt)
{
    LogCapture lines({ "preset" }, kLogWarning);
    // Claims five bytes of payload and holds 64 MiB.
    const std::string bomb = CompressedPayload(5, std::size_t{64} << 20);
    const std::string bytes = FileBytes("<TestPreset><PresetId ids=\"B\" name=\"Bomb\"/></TestPreset>", 1, bomb);
    juce::MemoryInputStream in(bytes.data(), bytes.size(), false);
    MorvanePreset preset(&m_owner, juce::File(), kTag);
    FakeChunk chunk;
    EXPECT_FALSE(preset.LoadFromStream(&chunk, in));
    EXPECT_EQ(chunk.readCount, 0);
    // Less than half of the input was read, so the data was refused while inflating and not after
    // it had all been inflated.
    EXPECT_LT(in.getPosition(), static_cast<juce::int64>(bytes.size()) / 2);
    EXPECT_NE(lines.LineWith("inflates to more than its header allows"), "");
}

TEST_F(PresetTest, AtomicWriteCheckSeesTheNewFileAndCanKeepTheOldOne)
{
    const juce::File target = LibraryFile("User/checked.dat");
    WriteBytes(target, "old");
    std::string seen;
    juce::File checkedFile;
    // The verdict is what the check callback answers, so one lambda covers both a rejected and an
    // accepted file.
    const auto write = [&](bool verdict) {
        return PresetFiles::WriteFileAtomically(
            target, [](juce::OutputStream& out) { return out.write("new!", 4); }, true,
            [&](const juce::File& written) {
                // The callback gets the new file under its temporary name, already complete and
                // readable, while the target still holds the old bytes. The name is kept for the
                // leftover check.
                checkedFile = written;
                seen = ReadBytes(written);
                return verdict;
            });
    };
    EXPECT_FALSE(write(false));
    EXPECT_EQ(seen, "new!");
    EXPECT_EQ(ReadBytes(target), "old");
    // The rejected file must be gone, and not only left out of use.
    EXPECT_EQ(AllFilesIn(target.getParentDirectory()), std::set<std::string>({ "checked.dat" }));
    // What such a file is called when a crash leaves it behind.
    EXPECT_TRUE(PresetFiles::IsAtomicWriteLeftover(checkedFile.getFileName().toStdString()))
        << checkedFile.getFileName();

    EXPECT_TRUE(write(true));
    EXPECT_EQ(ReadBytes(target), "new!");

    // A leftover starts with a dot and has "_temp" followed by at least one hex digit, then at
    // most one extension. So ".Kick_tempff.old" counts, while ".Kick_tempxyz" has no hex digit and
    // ".x_temp0.c.d" has two extensions. Dots before "_temp" do not matter.
    const std::pair<const char*, bool> names[] = {
        { ".Kick_temp1a2b3c4d", true }, { ".Kick_tempff.old", true },
        { ".Kick_temp12ab2", true },    { "Kick_temp12", false },          { ".Kick_temp", false },
        { ".Kick_tempxyz", false },     { ".a.b_temp0.c", true },          { ".x_temp0.c.d", false },
        { "Kick", false },
    };
    for (const auto& [name, expected] : names)
        EXPECT_EQ(PresetFiles::IsAtomicWriteLeftover(name), expected) << name;
}

TEST_F(PresetTest, DiskThatFillsUpFailsTheWriteAndKeepsTheOldFile)
{
    // Both test sizes, 6000 and 40000, exceed this limit, so each write must fail at some point.
    constexpr std::uint64_t kRoom = 4096;
    const juce::File target = LibraryFile("User/target.dat");
    const std::string small(6000, 'n');   // within the write buffer: written out only at the end
    const std::string large(40000, 'n');
    // Lies outside the "User" folder, so it does not appear when the target's folder is listed.
    const juce::File source = LibraryFile("source.bin");
    WriteBytes(source, small);
    const auto writeBytes = [&](const std::string& bytes, bool synced) {
        return PresetFiles::WriteFileAtomically(
            target, [&](juce::OutputStream& out) { return out.write(bytes.data(), bytes.size()); }, synced);
    };
    struct Case
    {
        const char* what;
        std::function<bool()> write;
    };
    const Case cases[] = {
        { "the buffered bytes cut short at the end", [&] { return writeBytes(small, true); } },
        { "a write longer than the buffer", [&] { return writeBytes(large, true); } },
        { "unbuffered", [&] { return writeBytes(small, false); } },
        { "a copy, which does not look at each write", [&] { return PresetFiles::CopyFileReplacing(source, target); } },
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.what);
        WriteBytes(target, "old");
        // Starts as true, so the check below passes only if the write really answered false.
        bool written = true;
        {
            // The limit holds for this block only; the "old" file of the next round and the reads
            // below need it lifted.
            const ScopedFileSizeLimit limit(kRoom);
            written = test.write();
        }
        EXPECT_FALSE(written);
        const std::string kept = ReadBytes(target);
        // Compares inside EXPECT_TRUE and reports the size, so a failure does not print thousands
        // of bytes.
        EXPECT_TRUE(kept == "old") << "the file now holds " << kept.size() << " bytes";
        EXPECT_EQ(AllFilesIn(target.getParentDirectory()), std::set<std::string>({ "target.dat" }));
    }

    // A preset's save: reported as failed, the old file as it was, the preset still modified.
    MorvanePreset preset = NewUserPreset();
    ASSERT_TRUE(preset.Save(&m_chunk, false));
    const std::string before = ReadBytes(preset.GetFile());
    // 8192 bytes of noise stay above the limit even after compression; a regular payload would
    // shrink and might fit.
    FakeChunk noise(NoiseBytes(2 * kRoom));
    preset.SetName("Renamed");
    bool saved = true;
    {
        const ScopedFileSizeLimit limit(kRoom);
        saved = preset.Save(&noise, false);
    }
    EXPECT_FALSE(saved);
    const std::string after = ReadBytes(preset.GetFile());
    EXPECT_TRUE(after == before) << "the file now holds " << after.size() << " bytes";
    EXPECT_TRUE(preset.IsModified());
    // target.dat is left from the cases above. Besides it, only the preset's own file may be
    // there.
    EXPECT_EQ(AllFilesIn(preset.GetFile().getParentDirectory()),
              std::set<std::string>({ "target.dat", preset.GetFileName().toStdString() }));
}

TEST_F(PresetTest, RewritingTheHeaderKeepsTheDataBytes)
{
    MorvanePreset preset = NewUserPreset();
    ASSERT_TRUE(preset.Save(&m_chunk, false));
    const std::string before = ReadBytes(preset.GetFile());
    // From the marker to the end of the file, flags included. The search text contains the
    // marker's closing zero.
    const std::string data = before.substr(before.find(Text("DATA")));

    // A longer header moves the data block to a new offset, so the file cannot simply be patched
    // in place.
    preset.SetName("A much longer name than before");
    preset.SetAttribute("Style", "House", true);
    // Takes no chunk interface, so the data can come only from the file that is already there.
    ASSERT_TRUE(preset.RewriteFileHeader());
    const std::string after = ReadBytes(preset.GetFile());
    EXPECT_EQ(after.substr(after.find(Text("DATA"))), data);

    MorvanePreset reread(&m_owner, preset.GetFile(), kTag);
    FakeChunk chunk;
    ASSERT_TRUE(reread.Load(&chunk));
    EXPECT_EQ(reread.GetName(), "A much longer name than before");
    EXPECT_EQ(reread.GetAttribute("Style"), "House");
    EXPECT_EQ(chunk.read, m_chunk.payload);
    EXPECT_EQ(FilesUnder(Library()).size(), 1u);
}

TEST_F(PresetTest, BundleRecordIsTheIdSizeAndFileBytes)
{
    MorvanePreset preset = NewUserPreset();
    ASSERT_TRUE(preset.Save(&m_chunk, false));
    juce::MemoryOutputStream out;
    EXPECT_TRUE(preset.WriteBundleRecord(out));
    const std::string file = ReadBytes(preset.GetFile());
    // The id ends with a zero byte and the size comes before the file's bytes, so a reader can
    // step from record to record without understanding the preset.
    EXPECT_EQ(ToStd(out), Text(preset.GetId().toStdString()) + Int32Bytes(static_cast<std::int32_t>(file.size())) + file);

    // A missing file gives an empty record, so the records after it stay readable.
    MorvanePreset missing(&m_owner, LibraryFile("User/none.dat"), kTag);
    missing.SetId("none");
    juce::MemoryOutputStream empty;
    // The result is false and yet nine bytes are written: "none" with its zero, then a size of 0.
    EXPECT_FALSE(missing.WriteBundleRecord(empty));
    EXPECT_EQ(ToStd(empty), Text("none") + Int32Bytes(0));
}

} // namespace
