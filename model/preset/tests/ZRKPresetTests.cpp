// The product preset on files: its layout, placement, copies, moves, legacy headers and the
// four grains it applies to the model.

#include "ProductPresetTestSupport.h"

#include "base/files/XmlFile.h"

#include <gtest/gtest.h>

namespace Morvane::Kelto {
namespace {

using namespace Morvane::Kelto::Testing;

// Builds the value from the highest byte down, so the bytes are read as little-endian: 01 00 00 00
// gives 1. A file too short for four bytes makes at() throw, which fails the test instead of
// reading past the end.
std::int32_t Int32At(const std::string& bytes, size_t at)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes.at(at + static_cast<size_t>(i)));
    return static_cast<std::int32_t>(value);
}

// The size is only the room offered to zlib, not the expected length: uncompress writes the real
// count into length and the string is cut to it. Data that needs more room than offered returns an
// error code and fails the expectation.
std::string Inflate(const std::string& zlib, size_t size)
{
    std::string out(size, '\0');
    uLongf length = static_cast<uLongf>(size);
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(zlib.data()),
                         static_cast<uLong>(zlib.size())),
              Z_OK);
    out.resize(length);
    return out;
}

// The tests take presets from NewPreset and hand them m_model, whose recorded calls and saved
// state show what reached the model. A test that needs other behaviour sets the model's fields
// before the call it examines.
class ProductPreset : public ProductLibraryTest
{
protected:
    // A user preset of the catalogue, not listed, with attributes on pads 1 and 16.
    std::unique_ptr<ZRKPreset> NewPreset(const juce::String& name)
    {
        auto preset = std::make_unique<ZRKPreset>(&Catalogue(), ZRKPreset::kTagName, ZRKPreset::kFileExtension,
                                                  Library());
        preset->SetName(name);
        preset->SetAttribute("Style", "Deep House", false);
        preset->SetInstrumentAttribute(0, "Drum", "Clap", false);
        preset->SetInstrumentAttribute(0, "Drum_name", "Clap 2", false);
        // Instrument indexes are zero-based, so 15 is the last pad. Filling the first and the last
        // one shows up an index that is off by one.
        preset->SetInstrumentAttribute(15, "Generator", "Rex", false);
        return preset;
    }

    // The list of calls grows through the whole test, so a comparison sees the earlier ones too
    // unless the test clears it or removes entries first.
    RecordingModel m_model;
};

// Walks the saved file by offsets. A four-byte tag is followed by the header length n and the
// header at 8, then a five-byte tag at 8 + n, a number at 13 + n and the zlib stream at 17 + n.
// With n = 100 these last three lie at 108, 113 and 117.
TEST_F(ProductPreset, SaveWritesTheContainerWithSixteenInstrumentElements)
{
    // The column is multi-value, so the two values set on pad 4 below can stand side by side in
    // memory while the header has room for one.
    Catalogue().RegisterAttributeColumn("Tag", MorvanePresetAttributeColumns::kMultiValue
                                                   | MorvanePresetAttributeColumns::kSaved, -1);
    auto preset = NewPreset("Deep Kit");
    preset->SetInstrumentAttribute(3, "Tag", "first", false);
    preset->SetInstrumentAttribute(3, "Tag", "last", false);      // two entries, one XML value
    preset->SetInstrumentAttribute(3, "bad key", "lost", false);  // no XML name: left out
    m_model.state = "deep kit state";
    ASSERT_TRUE(preset->Save(&m_model, false));

    const juce::File file = LibraryFile("User/Deep Kit/Deep Kit.dat");
    ASSERT_EQ(preset->GetFile(), file);
    const std::string bytes = ReadBytes(file);
    ASSERT_EQ(bytes.substr(0, 4), Text("XML"));
    // n counts the terminating zero byte as part of the header, which is why the parser is later
    // given n - 1 characters.
    const auto n = static_cast<size_t>(Int32At(bytes, 4));
    const std::string header = bytes.substr(8, n);
    ASSERT_EQ(header.back(), '\0');
    // The XML has to be written on a single line.
    EXPECT_EQ(header.find('\n'), std::string::npos);
    EXPECT_EQ(bytes.substr(8 + n, 5), Text("DATA"));
    EXPECT_EQ(Int32At(bytes, 13 + n), 1);
    // 1000 is just an upper bound for the inflated state, which is far shorter.
    EXPECT_EQ(Inflate(bytes.substr(17 + n), 1000), StateBytes("deep kit state"));

    const auto root = ParseXmlElement(std::string_view(header.data(), n - 1));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getTagName(), "ZRKProject");
    const auto* id = root->getChildByName("PresetId");
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->getStringAttribute("version"), "3");
    EXPECT_EQ(id->getStringAttribute("name"), "Deep Kit");
    // Collected in document order, so the comparison checks the order of the elements as well as
    // their number and their zero-based names.
    juce::StringArray instrumentTags;
    for (const auto* child : root->getChildIterator())
        if (child->getTagName().startsWith("Instrument"))
            instrumentTags.add(child->getTagName());
    ASSERT_EQ(instrumentTags.size(), 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(instrumentTags[i], "Instrument" + juce::String(i) + "Attributes");
    const auto* pad4 = root->getChildByName("Instrument3Attributes");
    // Three attributes were set on this pad, but one has no legal name and two share a key, which
    // leaves one.
    EXPECT_EQ(pad4->getNumAttributes(), 1);
    EXPECT_EQ(pad4->getStringAttribute("Tag"), "last");
    // A pad without attributes still gets its element, so the count stays at sixteen.
    EXPECT_EQ(root->getChildByName("Instrument7Attributes")->getNumAttributes(), 0);

    // A new catalogue lists it as it was saved.
    ZRKPreset* listed = dynamic_cast<ZRKPreset*>(Rescanned().FindPresetById(preset->GetId(), nullptr));
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->GetName(), "Deep Kit");
    EXPECT_EQ(listed->GetAttribute("Style"), "Deep House");
    // Whole maps are compared only for pads 1 and 16. Pad 4 was given more than the file can hold,
    // so just its surviving value is checked.
    EXPECT_EQ(listed->GetInstrumentAttributes(0), preset->GetInstrumentAttributes(0));
    EXPECT_EQ(listed->GetInstrumentAttributes(15), preset->GetInstrumentAttributes(15));
    EXPECT_EQ(listed->GetInstrumentAttribute(3, "Tag"), "last");
}

// The slash and the colon each turn into an underscore in both the folder and the file name, while
// GetName keeps the text as it was typed.
TEST_F(ProductPreset, NamesBecomeLegalFolderAndFileNamesAndStayAsTyped)
{
    auto preset = NewPreset("Kick/Snare: 1");
    ASSERT_TRUE(preset->Save(&m_model, false));
    EXPECT_EQ(preset->GetFile(), LibraryFile("User/Kick_Snare_ 1/Kick_Snare_ 1.dat"));
    EXPECT_EQ(preset->GetName(), "Kick/Snare: 1");
    // Used unchanged as a folder name, this would lead out of the user area into its parent.
    auto dots = NewPreset("..");
    ASSERT_TRUE(dots->Save(&m_model, false));
    EXPECT_TRUE(dots->GetFile().isAChildOf(LibraryFile("User")));

    // "~" and "~user" name home folders to a juce::File: the preset stays in its area.
    MoveHomeAndCurrentFolderIntoTheTree();
    // Covers the bare tilde, a tilde before ordinary text and a tilde before an account name that
    // Unix systems have.
    for (const char* name : { "~", "~Kit", "~root" })
    {
        auto tilde = NewPreset(name);
        ASSERT_TRUE(tilde->Save(&m_model, false)) << name;
        EXPECT_TRUE(tilde->GetFile().isAChildOf(LibraryFile("User"))) << name;
        EXPECT_EQ(tilde->GetName(), name);
    }
    // Home and current folder now lie inside the test's tree, so a preset written to either of
    // them would be found here.
    EXPECT_TRUE(FilesUnder(ToFile(m_root / "home")).empty());
    EXPECT_TRUE(FilesUnder(ToFile(m_root / "cwd")).empty());
}

// In a version 1 header a numeric "Drum" is a category number and is turned into its name, while
// text stays as it is. From version 3 the same digits are plain text, so "1" remains "1".
TEST_F(ProductPreset, HeaderVersionsAndForeignElementsWhenRead)
{
    struct Case
    {
        int version;
        const char* drum;
        const char* expected;
    };
    // 14 is an empty entry of the category table that GetDrumCategoryName reads as 13, hence
    // "Perc".
    for (const Case& c : { Case { 1, "1", "Bass Drum" }, Case { 1, "14", "Perc" }, Case { 1, "Clap", "Clap" },
                           Case { 3, "1", "1" } })
    {
        // Index 16 is one past the last pad and "Other" is no instrument element. Both carry a
        // "Drum" value that would show up if either were read into a pad.
        const std::string xml = "<ZRKProject><PresetId ids=\"P1\" name=\"Old\" version=\"" + std::to_string(c.version)
                                + "\"/><Instrument2Attributes Drum=\"" + c.drum
                                + "\" Drum_name=\"Kick\"/><Instrument16Attributes Drum=\"Fx\"/><Other Drum=\"Ride\"/>"
                                  "</ZRKProject>";
        const juce::File file = LibraryFile("Factory/Old/Old.dat");
        WriteBytes(file, PresetFileBytes(xml, "old state"));
        ZRKPreset preset(&Catalogue(), file, ZRKPreset::kTagName);
        ASSERT_TRUE(preset.ReadHeader());
        EXPECT_EQ(preset.GetInstrumentAttribute(2, "Drum"), c.expected) << c.version << " " << c.drum;
        // Pad 3 holds exactly "Drum" and "Drum_name"; the remaining fifteen must be empty, so the
        // foreign elements left nothing behind.
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(preset.GetInstrumentAttributes(i).size(), i == 2 ? 2u : 0u) << i;
    }
}

// A header with the old flag is converted when the catalogue lists the preset: the flag
// disappears, the code "FRW" takes its place and the file is written again.
TEST_F(ProductPreset, LegacyBankFlagBecomesTheBankCode)
{
    const juce::File file = LibraryFile("Factory/Frw/Frw.dat");
    WriteBytes(file, PresetFileBytes("<ZRKProject><PresetId ids=\"F1\" name=\"Frw\" version=\"5\"/>"
                                     "<PresetAttributes FrwPreset=\"True\"/></ZRKProject>",
                                     "frw state"));
    // The listing has to come before the second read below, because it is what brings the file up
    // to date.
    ZRKPreset* preset = Listed("F1");
    ASSERT_NE(preset, nullptr);
    EXPECT_EQ(preset->GetAttribute("KeltoByGenreVersion"), "FRW");
    // An attribute that is not there reads as an empty string, so this checks that the flag was
    // removed and not just set to another value.
    EXPECT_EQ(preset->GetAttribute("FrwPreset"), "");
    // The file says so too, and its data is kept.
    ZRKPreset reread(nullptr, file, ZRKPreset::kTagName);
    ASSERT_TRUE(reread.ReadHeader());
    EXPECT_EQ(reread.GetAttribute("KeltoByGenreVersion"), "FRW");
    EXPECT_EQ(reread.GetAttribute("FrwPreset"), "");
    // The header was stored with version 5, so reading 3 here shows that it was really rewritten.
    EXPECT_EQ(reread.GetVersion(), 3);
    RecordingModel model;
    EXPECT_TRUE(reread.Load(&model));
    // The model receives the original state, so rewriting the header did not touch the data behind
    // it.
    EXPECT_EQ(model.calls, std::vector<std::string>({ "ReadChunk frw state" }));
}

// The copy must differ from its source in name, id, area and demo flag, yet keep the instrument
// attributes and the sound data.
TEST_F(ProductPreset, UserCopyGetsItsOwnFolderIdentityAndAuthorImage)
{
    auto source = NewPreset("Deep");
    // Both values are set to what a user copy must not have, so the checks below prove that they
    // were replaced.
    source->SetAttribute("Fact_User", "Factory", false);
    source->SetAttribute("Demo", "True", false);
    ASSERT_TRUE(source->SaveAs(&m_model, LibraryFile("Factory/Deep/Deep.dat")));
    // The image shares the preset's file name and no attribute mentions it. The copy has to find
    // it by that name, take it along under the same name and record it in "PresetAuthorImage".
    WriteBytes(LibraryFile("Factory/Deep/Deep.png"), "png bytes");

    const juce::File folder = LibraryFile("Copies");
    // The id is "U_" followed by the time in whole seconds. Taking the clock before and after the
    // call bounds the number without depending on how long the copy takes.
    const juce::int64 before = juce::Time::currentTimeMillis() / 1000;
    const auto made = source->CreateUserCopy(&m_model, folder, "Deep Kit");
    auto* copy = dynamic_cast<ZRKPreset*>(made.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetFile(), folder.getChildFile("Deep Kit/Deep Kit.dat"));
    ASSERT_TRUE(copy->GetId().startsWith("U_"));
    const juce::int64 seconds = copy->GetId().substring(2).getLargeIntValue();
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, juce::Time::currentTimeMillis() / 1000);
    EXPECT_EQ(copy->GetAttribute("Fact_User"), "User");
    EXPECT_EQ(copy->GetAttribute("Demo"), "False");
    EXPECT_EQ(copy->GetAttribute("PresetAuthorImage"), "Deep.png");
    EXPECT_EQ(ReadBytes(folder.getChildFile("Deep Kit/Deep.png")), "png bytes");
    // The copy counts as modified although its file has already been written.
    EXPECT_TRUE(copy->IsModified());
    EXPECT_EQ(copy->GetInstrumentAttributes(0), source->GetInstrumentAttributes(0));

    // The file is the source's data under the copy's header.
    ZRKPreset reread(nullptr, copy->GetFile(), ZRKPreset::kTagName);
    RecordingModel model;
    ASSERT_TRUE(reread.Load(&model));
    EXPECT_EQ(reread.GetName(), "Deep Kit");
    EXPECT_EQ(reread.GetId(), copy->GetId());
    // This test never sets m_model.state, so "model" is the state the source was saved with.
    EXPECT_EQ(model.calls, std::vector<std::string>({ "ReadChunk model" }));
}

// Each stored value is one that must not be followed to a file: a path climbing out of the folder,
// an absolute path, an empty text and a name starting with a tilde. The text itself is still
// copied unchanged.
TEST_F(ProductPreset, AuthorImageCountsOnlyAsAPlainNameInThePresetsFolder)
{
    // The preset lies two folders below the library, so "../../Secret.png" leads exactly to this
    // file.
    WriteBytes(LibraryFile("Secret.png"), "not the preset's");
    MoveHomeAndCurrentFolderIntoTheTree();
    // A real file for the tilde name too: without one, nothing could be copied and the check would
    // pass for the wrong reason.
    WriteBytes(ToFile(m_root / "cwd" / "~Secret.png"), "not the preset's");
    auto source = NewPreset("Deep");
    ASSERT_TRUE(source->Save(&m_model, false));
    for (const char* stored : { "../../Secret.png", "/etc/passwd", "", "~Secret.png" })
    {
        source->SetAttribute("PresetAuthorImage", stored, false);
        // The stored text is part of the copy's name, which gives each round a folder of its own
        // to count files in.
        const auto copy = source->CreateUserCopy(&m_model, LibraryFile("Copies"), juce::String("Copy ") + stored);
        EXPECT_EQ(copy->GetAttribute("PresetAuthorImage"), stored) << stored;
        // One file means that only the preset was written and no image came along.
        EXPECT_EQ(FilesUnder(copy->GetFile().getParentDirectory()).size(), 1u) << stored;
    }
}

// The bank code lives in "KeltoByGenreVersion" in the factory area and in "Bank" in the user area.
// A move carries it from one to the other and empties the one it left, so a round trip ends where
// it began.
TEST_F(ProductPreset, MovesBetweenTheAreasCarryTheBankCode)
{
    auto preset = NewPreset("Deep");
    preset->SetAttribute("Fact_User", "Factory", false);
    preset->SetAttribute("KeltoByGenreVersion", "HJB", false);
    // "Fact_User" decides the area that Save picks, so this preset lands under Factory.
    ASSERT_TRUE(preset->Save(&m_model, false));
    // The image stands for whatever else lies in the preset's folder and has to travel with it.
    WriteBytes(LibraryFile("Factory/Deep/Deep.png"), "png");
    ASSERT_EQ(preset->GetFile(), LibraryFile("Factory/Deep/Deep.dat"));

    ASSERT_TRUE(preset->MoveToUser());
    EXPECT_EQ(preset->GetFile(), LibraryFile("User/Deep/Deep.dat"));
    EXPECT_EQ(preset->GetAttribute("Bank"), "HJB");
    EXPECT_EQ(preset->GetAttribute("KeltoByGenreVersion"), "");
    EXPECT_EQ(preset->GetAttribute("Fact_User"), "User");
    // Listing the whole library also shows that nothing stayed behind in the old area.
    EXPECT_EQ(FilesUnder(Library()), std::set<std::string>({ "User/Deep/Deep.dat", "User/Deep/Deep.png" }));
    // A fresh object reads the moved file, so the new attributes must be on disk and not only in
    // memory.
    ZRKPreset reread(nullptr, preset->GetFile(), ZRKPreset::kTagName);
    ASSERT_TRUE(reread.ReadHeader());
    EXPECT_EQ(reread.GetAttribute("Bank"), "HJB");

    ASSERT_TRUE(preset->MoveToFactory());
    EXPECT_EQ(preset->GetFile(), LibraryFile("Factory/Deep/Deep.dat"));
    EXPECT_EQ(preset->GetAttribute("KeltoByGenreVersion"), "HJB");
    EXPECT_EQ(preset->GetAttribute("Bank"), "");
    EXPECT_EQ(preset->GetAttribute("Fact_User"), "Factory");
    EXPECT_EQ(FilesUnder(Library()), std::set<std::string>({ "Factory/Deep/Deep.dat", "Factory/Deep/Deep.png" }));
}

// A refused move must leave path, attributes, folder contents and file bytes as they were, so the
// attributes may not be changed for good before the move is known to succeed.
TEST_F(ProductPreset, MoveThatCannotBeMadeChangesNothing)
{
    auto preset = NewPreset("Deep");
    preset->SetAttribute("Fact_User", "Factory", false);
    preset->SetAttribute("KeltoByGenreVersion", "HJB", false);
    ASSERT_TRUE(preset->Save(&m_model, false));
    // The target folder already exists and belongs to something else, which is what blocks the
    // move.
    WriteBytes(LibraryFile("User/Deep/Other.dat"), "another preset's folder");
    const std::string bytes = ReadBytes(preset->GetFile());
    // Taken after the blocking file was written, so that file is part of the expected set.
    const auto files = FilesUnder(Library());

    EXPECT_FALSE(preset->MoveToUser());
    EXPECT_EQ(preset->GetFile(), LibraryFile("Factory/Deep/Deep.dat"));
    EXPECT_EQ(preset->GetAttribute("KeltoByGenreVersion"), "HJB");
    EXPECT_EQ(preset->GetAttribute("Fact_User"), "Factory");
    EXPECT_EQ(preset->GetAttribute("Bank"), "");
    EXPECT_EQ(FilesUnder(Library()), files);
    EXPECT_EQ(ReadBytes(preset->GetFile()), bytes);

    // A preset lying in the area itself never moves the area.
    auto loose = NewPreset("Loose");
    loose->SetAttribute("Fact_User", "Factory", false);
    // This file has no folder of its own: its parent is Factory itself, and moving that folder
    // would take the other presets along.
    ASSERT_TRUE(loose->SaveAs(&m_model, LibraryFile("Factory/Loose.dat")));
    EXPECT_FALSE(loose->MoveToUser());
    EXPECT_TRUE(LibraryFile("Factory/Deep/Deep.dat").existsAsFile());
}

// Each grain is tried on the same source: kit, single instrument and patterns, with a clear in
// between. The checks cover both halves of the work, the attributes copied between presets and the
// state handed to the model.
TEST_F(ProductPreset, GrainsCopyAttributesAndHandTheSourcesStateToTheModel)
{
    // A version-1 source: its pad 4 keeps the stored "Drum" number when copied alone.
    const std::string xml = "<ZRKProject><PresetId ids=\"S\" name=\"Source\" version=\"1\"/>"
                            "<Instrument3Attributes Drum=\"2\" Drum_name=\"Snare A\"/>"
                            "<Instrument9Attributes Generator=\"Analog\"/><instrument9attributes Drum=\"Fx\"/>"
                            "</ZRKProject>";
    const juce::File file = LibraryFile("Factory/Source/Source.dat");
    WriteBytes(file, PresetFileBytes(xml, "source state"));
    ZRKPreset source(&Catalogue(), file, ZRKPreset::kTagName);
    ASSERT_TRUE(source.ReadHeader());

    auto target = NewPreset("Target");
    // Cleared so that the flag checked after the load can only come from the load.
    target->SetModified(false);
    ASSERT_TRUE(target->LoadKitFrom(&m_model, source));
    for (int i = 0; i < 16; ++i)
    {
        // Pad 4 is left out because its "Drum" text reads differently in the two presets. For the
        // others an empty source map must replace what the target had, as with "Clap" on pad 1.
        if (i != 3)
        {
            EXPECT_EQ(target->GetInstrumentAttributes(i), source.GetInstrumentAttributes(i)) << i;
        }
    }
    // Read by the receiving preset's version (3), the number stays as stored.
    EXPECT_EQ(source.GetInstrumentAttribute(3, "Drum"), "Snare Drum");
    EXPECT_EQ(target->GetInstrumentAttribute(3, "Drum"), "2");
    EXPECT_EQ(target->GetInstrumentAttribute(3, "Drum_name"), "Snare A");
    EXPECT_TRUE(target->IsModified());

    auto pad = NewPreset("Pad");
    // The source pad comes first and the receiving pad second: index 3 is copied to index 7, and
    // the model is told the same pair.
    ASSERT_TRUE(pad->LoadInstrumentFrom(&m_model, source, 3, 7));
    EXPECT_EQ(pad->GetInstrumentAttribute(7, "Drum"), "2");
    EXPECT_EQ(pad->GetInstrumentAttribute(7, "Drum_name"), "Snare A");
    EXPECT_EQ(pad->GetInstrumentAttribute(0, "Drum"), "Clap");   // other pads stay

    // Tags compare with case.
    ASSERT_TRUE(pad->LoadInstrumentFrom(&m_model, source, 9, 10));
    // The source also has a lower-case element for this pad with a "Drum" value, and none of it
    // may arrive.
    EXPECT_EQ(pad->GetInstrumentAttributes(10), MorvanePreset::AttributeMap({ { "Generator", "Analog" } }));
    // Drops the call recorded for the case check, so the list compared below holds one call for
    // each operation that matters.
    m_model.calls.pop_back();

    pad->SetModified(false);
    // The preset takes the instrument first and the other number second, while the model records
    // them the other way round, as "ResetInstrument 3 0".
    pad->ClearInstrument(&m_model, 0, 3);
    EXPECT_TRUE(pad->GetInstrumentAttributes(0).empty());
    EXPECT_TRUE(pad->IsModified());

    ASSERT_TRUE(pad->LoadPatternsFrom(&m_model, source));
    EXPECT_EQ(m_model.calls, std::vector<std::string>({ "LoadKit source state", "LoadInstrument 3 7 source state",
                                                        "ResetInstrument 3 0", "LoadPatterns source state" }));

    // Without a file the model is left alone, but the preset counts as modified.
    ZRKPreset fileless(&Catalogue(), juce::File(), ZRKPreset::kTagName);
    m_model.calls.clear();
    for (int grain = 0; grain < 3; ++grain)
    {
        // Reset in each round, or the flag raised by the previous grain would satisfy the check.
        pad->SetModified(false);
        const bool done = grain == 0   ? pad->LoadKitFrom(&m_model, fileless)
                          : grain == 1 ? pad->LoadInstrumentFrom(&m_model, fileless, 1, 2)
                                       : pad->LoadPatternsFrom(&m_model, fileless);
        EXPECT_TRUE(done);
        EXPECT_TRUE(pad->IsModified()) << grain;
    }
    EXPECT_TRUE(m_model.calls.empty());
    // Not even the kit grain may wipe attributes when the source has no file to read them from.
    EXPECT_EQ(pad->GetInstrumentAttribute(7, "Drum_name"), "Snare A");
}

// Attributes may change only once the state has been unpacked and the model has accepted it. The
// cases cover a broken stream, a model that refuses, and a header that cannot be parsed.
TEST_F(ProductPreset, DamagedOrRefusedSourceLeavesTheAttributes)
{
    const juce::File file = LibraryFile("Factory/Source/Source.dat");
    const std::string bytes = PresetFileBytes("<ZRKProject><PresetId ids=\"S\" name=\"Source\"/>"
                                              "<Instrument0Attributes Drum=\"Ride\"/></ZRKProject>",
                                              "source state");
    // Made before the file exists and never told to read its header, so each load below must take
    // the file as it is at that moment.
    ZRKPreset source(&Catalogue(), file, ZRKPreset::kTagName);
    auto target = NewPreset("Target");

    WriteBytes(file, bytes.substr(0, bytes.size() - 2));   // the zlib stream cut short
    EXPECT_FALSE(target->LoadKitFrom(&m_model, source));
    EXPECT_EQ(target->GetInstrumentAttribute(0, "Drum"), "Clap");

    WriteBytes(file, bytes);
    m_model.refuse = true;
    // The model is asked, as the recorded call shows, but its refusal keeps "Clap" on the pad.
    EXPECT_FALSE(target->LoadInstrumentFrom(&m_model, source, 0, 0));
    EXPECT_EQ(target->GetInstrumentAttribute(0, "Drum"), "Clap");
    EXPECT_EQ(m_model.calls, std::vector<std::string>({ "LoadInstrument 0 0 source state" }));

    // A header that is no XML gives no attributes, but the data is still found.
    m_model.refuse = false;
    // Removes the refused call so that the last comparison sees only the kit load.
    m_model.calls.clear();
    WriteBytes(file, PresetFileBytes("not <xml", "source state"));
    EXPECT_TRUE(target->LoadKitFrom(&m_model, source));
    // The load succeeds with an empty set of attributes, so the target's own "Clap" is replaced by
    // nothing.
    EXPECT_TRUE(target->GetInstrumentAttributes(0).empty());
    EXPECT_EQ(m_model.calls, std::vector<std::string>({ "LoadKit source state" }));
}

// The match is one-sided: what the header holds must be in the preset with the same value, but the
// preset may hold more.
TEST_F(ProductPreset, HeaderMatchesTheInstrumentMapsItWasWrittenFrom)
{
    auto preset = NewPreset("Deep");
    juce::XmlElement root(ZRKPreset::kTagName);
    preset->WriteXml(root);
    EXPECT_TRUE(preset->MatchesXml(&root));
    preset->SetInstrumentAttribute(9, "Drum", "Perc", false);   // more than the header holds
    EXPECT_TRUE(preset->MatchesXml(&root));
    preset->SetInstrumentAttribute(0, "Drum", "Ride", false);
    EXPECT_FALSE(preset->MatchesXml(&root));
    // Restores the value so that the attribute removed next is the only thing the header has and
    // the preset lacks.
    preset->SetInstrumentAttribute(0, "Drum", "Clap", false);
    preset->RemoveInstrumentAttribute(15, "Generator", {}, false);
    EXPECT_FALSE(preset->MatchesXml(&root));
}

// The old file must survive byte for byte when the model cannot deliver its state.
TEST_F(ProductPreset, FailedModelWriteKeepsTheOldFile)
{
    auto preset = NewPreset("Deep");
    ASSERT_TRUE(preset->Save(&m_model, false));
    const std::string before = ReadBytes(preset->GetFile());
    m_model.failWrite = true;
    // With a different state, a file that had been overwritten could not pass for the old one.
    m_model.state = "newer";
    EXPECT_FALSE(preset->Save(&m_model, false));
    EXPECT_EQ(ReadBytes(preset->GetFile()), before);
}

} // namespace
} // namespace Morvane::Kelto
