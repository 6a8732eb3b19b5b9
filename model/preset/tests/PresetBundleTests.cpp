// Preset bundles: the stream the export writes, what an import may and may not write, the
// importer thread, and the sample-file helpers of the catalogue.

#include "ProductPresetTestSupport.h"

#include "base/files/MorvaneFindFolder.h"
#include "base/messages/TQGuiInterface.h"
#include "base/messages/TQMessage.h"
#include "model/ZRKParameterHandler.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "model/preset/ZRKPresetImporter.h"

#include "LogCapture.h"
#include "testing/ThreadWatch.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <thread>
#include <condition_variable>
#include <mutex>

namespace Morvane::Kelto::Testing {
namespace {

// The recording model with a program per pad, so that pads have sample-path lists.
class PadsModel : public RecordingModel
{
public:
    // Every slot is filled up front because List dereferences its program without a null check.
    PadsModel()
    {
        for (auto& program : programs)
            program = std::make_unique<ZRKProgramPreset>();
    }
    // Programs are numbered from 1 here and from 0 in the array: program 3 is programs[2]. Numbers
    // outside 1 to 16 give null.
    ZRKProgramPreset* GetProgramPreset(int program) override
    {
        return program >= 1 && program <= 16 ? programs[static_cast<std::size_t>(program - 1)].get() : nullptr;
    }
    // Takes a pad counted from 0, unlike GetProgramPreset, so List(2) belongs to program 3. The
    // list returned is the one the program's current selector picks, and it can be edited in
    // place.
    SamplePathList& List(int pad)
    {
        ZRKProgramPreset& p = *programs[static_cast<std::size_t>(pad)];
        return p.GetSamplePathList(p.GetSamplePathSelector());
    }
    std::array<std::unique_ptr<ZRKProgramPreset>, 16> programs;
};

// Stands in for the plug-in's editor and keeps a flat copy of each message, including whether it
// arrived on the message thread. The copy is needed because the message itself is destroyed when
// SendGuiMessage returns.
class ProgressEditor : public TQGuiInterface
{
public:
    void SendGuiMessage(int kind, std::unique_ptr<TQGuiMessage> message, bool now) override
    {
        // A message without strings is still recorded, with empty text, and one without floats
        // gets the value 0.
        auto* status = dynamic_cast<TQGuiMessageWithMultipleString*>(message.get());
        std::lock_guard<std::mutex> lock(m_lock);
        messages.push_back({ kind, status != nullptr ? status->m_strings.joinIntoString("|") : juce::String(),
                             message->m_floats.empty() ? 0.0f : message->m_floats[0], now,
                             juce::MessageManager::getInstance()->isThisTheMessageThread() });
    }
    void SetParameterValue(ParamId, float, int) override {}
    float GetParameterValue(ParamId) override { return 0.0f; }

    struct Message
    {
        int kind;
        juce::String text;
        float value;
        bool now;
        bool onMessageThread;
    };
    // Written under m_lock but read directly by the tests, which do so after pumping the messages.
    std::vector<Message> messages;

private:
    std::mutex m_lock;
};

// Reads the fields of a bundle in order.
class BundleReader
{
public:
    explicit BundleReader(std::string bytes) : m_bytes(std::move(bytes)) {}
    // Takes the bytes up to the next zero and steps over that zero, so the next read starts at the
    // following field. A terminator has to lie ahead.
    std::string Text()
    {
        const std::size_t end = m_bytes.find('\0', m_at);
        std::string text = m_bytes.substr(m_at, end - m_at);
        m_at = end + 1;
        return text;
    }
    // Copies four bytes in the machine's own order. The copy also matters for alignment, since a
    // field after a text can start at any offset.
    std::int32_t Int()
    {
        std::int32_t v = 0;
        std::memcpy(&v, m_bytes.data() + m_at, 4);
        m_at += 4;
        return v;
    }
    std::string Bytes(std::size_t n)
    {
        std::string b = m_bytes.substr(m_at, n);
        m_at += n;
        return b;
    }
    // True when the last read ended exactly on the last byte, which shows that nothing follows the
    // end marker.
    bool AtEnd() const { return m_at == m_bytes.size(); }

private:
    std::string m_bytes;
    std::size_t m_at = 0;
};

// Gives each test a library with one user preset, "Song", and a manager working on PadsModel.
// Export and Import go through memory streams, while the static helpers build bundle bytes by
// hand, so that tests can also form bundles the export would not write.
class PresetBundles : public ProductLibraryTest
{
protected:
    void SetUp() override
    {
        ProductLibraryTest::SetUp();
        // Pad 2 plays samples and pad 5 a REX file; the export test relies on these two kinds. The
        // preset is written before the catalogue is first asked for, so that Listed can find it.
        WriteProductPreset("User", "Song", "U_song", {}, { { 2, "Generator", "Sample" }, { 5, "Generator", "Rex" } },
                           "song state");
        Catalogue();
        m_owned = std::make_unique<ZRKPresetFilterManager>();
        Manager().InitWithPreset(&m_model, &Catalogue(), 0, Listed("U_song"));
        PumpMessages();
    }

    void TearDown() override
    {
        // Posted work runs while the manager still exists. The manager then goes before the base
        // class takes down the library.
        PumpMessages();
        m_owned.reset();
        ProductLibraryTest::TearDown();
    }

    // Returns the raw bytes, which BundleReader or a second import can take apart.
    std::string Export(const std::set<juce::String>& ids)
    {
        juce::MemoryOutputStream out;
        Manager().ExportBundle(ids, out, {});
        return ToStd(out);
    }

    // The stream refers to the caller's bytes without copying them. Messages are pumped before
    // returning because presets are listed on the message thread; without that, a test looking in
    // the catalogue could miss the new one.
    bool Import(const std::string& bytes, const juce::String& name = "Bundle")
    {
        juce::MemoryInputStream in(bytes.data(), bytes.size(), false);
        const bool result = Manager().ImportBundle(in, name, {}, 0);
        PumpMessages();
        return result;
    }

    // A version-2 bundle of one preset record around the given samples block bytes.
    std::string OneRecordBundle(const std::string& name, const std::string& samples, bool withEnd = true)
    {
        // The payload is Song's own file, so the record holds a real preset under another name and
        // identity. The samples argument is inserted as it stands, which lets a test append more
        // blocks, such as an author image, after the samples.
        const std::string file = ReadBytes(Listed("U_song")->GetFile());
        return Text("PFM_start") + Int32Bytes(2) + Int32Bytes(1) + Text(name) + Text("U_in")
               + Int32Bytes(static_cast<std::int32_t>(file.size())) + file + samples + (withEnd ? Text("PFM_end") : "");
    }

    // Three numbers, then path and bytes. With no bytes the path is left out too, so an empty
    // entry is exactly 12 bytes; "a.wav" with "aaaa" takes 12 + 6 + 4 = 22.
    static std::string Entry(int instrument, int layer, const std::string& path, const std::string& bytes)
    {
        return Int32Bytes(instrument) + Int32Bytes(layer) + Int32Bytes(static_cast<std::int32_t>(bytes.size()))
               + (bytes.empty() ? "" : Text(path) + bytes);
    }

    static std::string Samples(const std::string& entries)
    {
        return Text("SAMPLES_EXPORT_BEGIN") + entries + Text("SAMPLES_EXPORT_END");
    }

    // The manager is given this model's address, so the model is declared first and destroyed
    // last.
    PadsModel m_model;
    std::unique_ptr<ZRKPresetFilterManager> m_owned;
    ZRKPresetFilterManager& Manager() { return *m_owned; }
};

// Reads the exported stream field by field, so the order of the reads below is the format itself:
// header, record, samples of pad 2, samples of pad 5, end marker.
TEST_F(PresetBundles, ExportCarriesThePresetAndItsSamples)
{
    const juce::File kick = ToFile(m_root / "elsewhere" / "kick.aif");
    WriteBytes(kick, "AIFF kick bytes");
    const juce::File slice = ToFile(m_root / "elsewhere" / "slice1.wav");
    WriteBytes(slice, "slice");
    SamplePathEntry entry;
    entry.path = kick.getFullPathName();
    entry.found = 1;
    // Key 57 + 1 is layer 1 of the pad, counted from 0, and should come out as that layer in the
    // stream.
    m_model.List(2)[57 + 1] = entry;
    entry.path = slice.getFullPathName();
    // On the REX pad the key does not become a layer: the slice at key 60 is exported with layer
    // 0.
    m_model.List(5)[60] = entry;
    entry.factory = 1;
    entry.relative = 1;
    m_model.List(5)[61] = entry; // factory content stays out of a REX pad's samples
    // Taken just before the export so that a temporary folder left behind in the library would
    // show up as a difference.
    const auto before = FilesUnder(Library());

    BundleReader r(Export({ "U_song" }));
    EXPECT_EQ(r.Text(), "PFM_start");
    EXPECT_EQ(r.Int(), 2);
    EXPECT_EQ(r.Int(), 1);
    EXPECT_EQ(r.Text(), "Song");
    const std::string identity = r.Text();
    EXPECT_TRUE(juce::String(identity).startsWith("U_"));
    // The size of the preset data includes its four leading bytes, so after checking those the
    // reader skips m - 4 to reach the samples.
    const std::int32_t m = r.Int();
    ASSERT_GT(m, 0);
    // The explicit length 4 keeps the zero byte, which a plain string literal would lose.
    EXPECT_EQ(r.Bytes(4), std::string("XML\0", 4));
    r.Bytes(static_cast<std::size_t>(m) - 4);
    EXPECT_EQ(r.Text(), "SAMPLES_EXPORT_BEGIN");
    // A sample pad writes one entry for each of its six layers, even unused ones. Those have size
    // 0 and no path, so the reader must go straight on to the next entry.
    for (int layer = 0; layer < 6; ++layer)
    {
        EXPECT_EQ(r.Int(), 2);
        EXPECT_EQ(r.Int(), layer);
        const std::int32_t size = r.Int();
        if (layer != 1)
        {
            EXPECT_EQ(size, 0) << layer;
            continue;
        }
        EXPECT_EQ(size, 15);
        // Stored paths use backslashes and count from 1: pad 2, layer 1 becomes Drum3 and Layer2.
        // The extension changes from .aif to .aiff while the bytes stay the same.
        EXPECT_EQ(r.Text(), "Audio\\Drum3\\Layer2\\kick.aiff");
        EXPECT_EQ(r.Bytes(15), "AIFF kick bytes");
    }
    // The REX pad gives one entry and no empty ones, and its path has no layer folder.
    EXPECT_EQ(r.Int(), 5);
    EXPECT_EQ(r.Int(), 0);
    EXPECT_EQ(r.Int(), 5);
    EXPECT_EQ(r.Text(), "Audio\\Drum6\\slice1.wav");
    EXPECT_EQ(r.Bytes(5), "slice");
    EXPECT_EQ(r.Text(), "SAMPLES_EXPORT_END");
    EXPECT_EQ(r.Text(), "PFM_end");
    EXPECT_TRUE(r.AtEnd());

    // Nothing of the library, the samples or the lists changed; no export folder is left.
    EXPECT_EQ(FilesUnder(Library()), before);
    EXPECT_EQ(ReadBytes(kick), "AIFF kick bytes");
    EXPECT_EQ(m_model.List(2).at(58).path, kick.getFullPathName());
    EXPECT_EQ(m_model.List(2).at(58).relative, 0);
}

// Paths in a bundle are taken relative to the new preset's folder, User/Imported. Each entry below
// ends in one of three ways: written, passed over because it leaves the library, or passed over
// because the file already exists.
TEST_F(PresetBundles, ImportWritesOnlyNewFilesInsideTheLibrary)
{
    // "Audio/../../Song/Song.dat" resolves to User/Song/Song.dat, which is inside the library but
    // taken. "Audio/../../../../escape.wav" climbs from Imported through User and the library to
    // its parent. "Imported.dat" is the file of the preset being imported.
    const std::string bytes = OneRecordBundle(
        "Imported", Samples(Entry(0, 0, "Audio\\Drum1\\Layer1\\a.wav", "aaaa") + Entry(0, 1, "", "")
                            + Entry(1, 0, "..\\..\\..\\outside.wav", "evil")
                            + Entry(1, 1, "/tmp/absolute.wav", "evil") + Entry(1, 2, "C:\\drive.wav", "evil")
                            + Entry(1, 3, "Audio/../../Song/Song.dat", "evil")
                            + Entry(1, 4, "Audio/../../../../escape.wav", "evil")
                            + Entry(2, 0, "../Shared/b.wav", "bbbb") + Entry(2, 1, "Imported.dat", "evil"))
                        + Text("AUTHOR_IMAGE_TAG") + Int32Bytes(3) + Text("face.png") + "png");
    const std::string song = ReadBytes(Listed("U_song")->GetFile());
    // Entries that are passed over do not fail the import: the result is still true and the rest
    // of the record is read.
    ASSERT_TRUE(Import(bytes));

    const juce::File folder = LibraryFile("User/Imported");
    EXPECT_EQ(ReadBytes(folder.getChildFile("Audio/Drum1/Layer1/a.wav")), "aaaa");
    EXPECT_EQ(ReadBytes(LibraryFile("User/Shared/b.wav")), "bbbb"); // ".." inside the library stays allowed
    EXPECT_EQ(ReadBytes(folder.getChildFile("face.png")), "png");
    EXPECT_EQ(ReadBytes(Listed("U_song")->GetFile()), song); // never replaced
    EXPECT_NE(ReadBytes(folder.getChildFile("Imported.dat")), "evil");
    EXPECT_FALSE(ToFile(m_root / "outside.wav").exists());
    EXPECT_FALSE(Library().getParentDirectory().getChildFile("escape.wav").exists());
    EXPECT_FALSE(juce::File("/tmp/absolute.wav").exists());

    ZRKPreset* imported = nullptr;
    for (MorvanePreset* preset : Catalogue().GetPresets())
        if (preset->GetName() == "Imported")
            imported = dynamic_cast<ZRKPreset*>(preset);
    ASSERT_NE(imported, nullptr);
    // The identity stored in the bundle is kept because no listed preset has it yet.
    EXPECT_EQ(imported->GetId(), "U_in");
    EXPECT_EQ(imported->GetAttribute("PresetAuthorImage"), "face.png");
    EXPECT_EQ(imported->GetFile(), folder.getChildFile("Imported.dat"));

    // Again: a folder and identity of its own, each with its samples.
    ASSERT_TRUE(Import(bytes));
    // Name and identity are both taken now, so the folder, the file and the identity each get the
    // suffix "_2", and the samples go to the new folder.
    const juce::File second = LibraryFile("User/Imported_2");
    EXPECT_EQ(ReadBytes(second.getChildFile("Audio/Drum1/Layer1/a.wav")), "aaaa");
    bool found = false;
    for (MorvanePreset* preset : Catalogue().GetPresets())
        found = found || (preset->GetId() == "U_in_2" && preset->GetFile() == second.getChildFile("Imported_2.dat"));
    EXPECT_TRUE(found);
}

// Covers two kinds of damage. A bad header must leave the library untouched, whereas damage in a
// later record makes the import return false but keeps the records completed before it.
TEST_F(PresetBundles, DamagedBundlesKeepOnlyCompletePresets)
{
    const auto before = FilesUnder(Library());
    const std::string good = OneRecordBundle("Good", Samples(Entry(0, 0, "a.wav", "aaaa")));
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    // A count of 1000 with two bytes behind it is refused along with the plainly wrong headers,
    // before any folder is made.
    const Case refused[] = {
        { "no bundle", Text("HELLO") + Int32Bytes(2) + Int32Bytes(0) + Text("PFM_end") },
        { "version 3", Text("PFM_start") + Int32Bytes(3) + Int32Bytes(0) + Text("PFM_end") },
        { "negative count", Text("PFM_start") + Int32Bytes(2) + Int32Bytes(-1) },
        { "count past the bytes", Text("PFM_start") + Int32Bytes(2) + Int32Bytes(1000) + Text("x") },
        { "empty", "" },
    };
    for (const Case& c : refused)
    {
        EXPECT_FALSE(Import(c.bytes)) << c.what;
        EXPECT_EQ(FilesUnder(Library()), before) << c.what;
    }

    // A second preset cut inside its sample, or with a size past the end: the first stays.
    const std::string two = [&] {
        // Cuts off the end marker, 7 letters and a zero, so that another record can follow.
        std::string b = good.substr(0, good.size() - std::string("PFM_end").size() - 1);
        // The search starts at 10, just after "PFM_start" and its zero. It passes the version,
        // which is 2, and finds the count at 14; starting there keeps it clear of equal bytes in
        // the preset data.
        b.replace(b.find(Int32Bytes(1), 10), 4, Int32Bytes(2)); // two presets
        return b;
    }();
    // Skips the start marker and the 8 bytes of version and count, leaving the record from its
    // name through the end marker.
    const std::string record = good.substr(Text("PFM_start").size() + 8);
    // The last 10 bytes are the 8 of the end marker and the final 2 of the samples end marker, so
    // the second record is never closed.
    const std::string cut = two + record.substr(0, record.size() - 10);
    EXPECT_FALSE(Import(cut));
    EXPECT_TRUE(LibraryFile("User/Good/a.wav").existsAsFile());
    // The second record is also called "Good", so a leftover of it would be in Good_2.
    EXPECT_FALSE(LibraryFile("User/Good_2").exists());

    // The size claims 1073741824 bytes where two follow. No folder may appear for such a record.
    const std::string oversized = two + Text("Big") + Text("U_big") + Int32Bytes(1 << 30) + "xx";
    EXPECT_FALSE(Import(oversized));
    EXPECT_FALSE(LibraryFile("User/Big").exists());
    // Good already exists from the previous import, hence the suffix.
    EXPECT_TRUE(LibraryFile("User/Good_2/a.wav").existsAsFile()); // the first of this bundle stays

    // A name that is no plain file name; "~..." names a home folder to a juce::File.
    MoveHomeAndCurrentFolderIntoTheTree();
    EXPECT_FALSE(Import(OneRecordBundle("../Up", Samples(""))));
    EXPECT_FALSE(LibraryFile("Up").exists());
    for (const char* name : { "~", "~Up" })
        EXPECT_FALSE(Import(OneRecordBundle(name, Samples(Entry(0, 0, "a.wav", "aaaa"))))) << name;
    // Had "~" been expanded or taken as a relative path, the file would have landed in one of
    // these two folders.
    EXPECT_TRUE(FilesUnder(ToFile(m_root / "home")).empty());
    EXPECT_TRUE(FilesUnder(ToFile(m_root / "cwd")).empty());
}

TEST_F(PresetBundles, LegacyBundlesAndTheEntryLimit)
{
    const std::string file = ReadBytes(Listed("U_song")->GetFile());
    // Version 0: no name field, no samples markers, no end marker.
    const std::string legacy = Text("FRW bundle") + Int32Bytes(0) + Int32Bytes(1) + Text("F_old")
                               + Int32Bytes(static_cast<std::int32_t>(file.size())) + file
                               + Entry(0, 0, "x.wav", "xx");
    ASSERT_TRUE(Import(legacy, "Oldies"));
    EXPECT_EQ(ReadBytes(LibraryFile("User/Oldies/x.wav")), "xx");
    EXPECT_NE(Listed("F_old"), nullptr);

    // At most 1024 entries are read; the rest stays in the stream.
    std::string entries;
    // 1030 empty entries make 12360 bytes. Reading stops after 1024 of them at byte 12288, leaving
    // 72 unread, and still counts as success.
    for (int i = 0; i < 1030; ++i)
        entries += Entry(0, 0, "", "");
    juce::MemoryInputStream in(entries.data(), entries.size(), false);
    EXPECT_TRUE(Catalogue().ExtractSamples(LibraryFile("User/Song"), in, Library(), {}));
    EXPECT_EQ(in.getPosition(), 1024 * 12);

    // No image tag: the stream stays where it was.
    const std::string notImage = Text("SOMETHING") + Int32Bytes(4);
    juce::MemoryInputStream image(notImage.data(), notImage.size(), false);
    juce::String name;
    EXPECT_TRUE(Catalogue().ReadAuthorImage(LibraryFile("User/Song"), image, name));
    EXPECT_EQ(image.getPosition(), 0);
    EXPECT_EQ(name, "");

    // An image name that is no plain file name is passed over.
    MoveHomeAndCurrentFolderIntoTheTree();
    for (const char* stored : { "../x.png", "~x.png" })
    {
        // The block holds the tag, the size, the name and the bytes "ab"; "rest" stands for
        // whatever comes next in a bundle.
        const std::string evil = Text("AUTHOR_IMAGE_TAG") + Int32Bytes(2) + Text(stored) + "ab" + "rest";
        juce::MemoryInputStream evilIn(evil.data(), evil.size(), false);
        EXPECT_TRUE(Catalogue().ReadAuthorImage(LibraryFile("User/Song"), evilIn, name)) << stored;
        EXPECT_EQ(name, "") << stored;
        // The image bytes are consumed even though nothing is written, which leaves the stream at
        // "rest", where the next field begins.
        EXPECT_EQ(evilIn.getPosition(), static_cast<juce::int64>(evil.size() - 4)) << stored;
    }
    EXPECT_FALSE(LibraryFile("User/x.png").exists());
    EXPECT_TRUE(FilesUnder(ToFile(m_root / "cwd")).empty());
}

// Runs a whole import from a file on the importer's own thread and checks what the editor is told,
// then repeats it with no editor attached.
TEST_F(PresetBundles, ImporterThreadPostsProgressAndListsOnTheMessageThread)
{
    ProgressEditor editor;
    Manager().SetEditor(&editor);
    const std::string file = ReadBytes(Listed("U_song")->GetFile());
    std::string bundle = Text("PFM_start") + Int32Bytes(2) + Int32Bytes(3);
    // Three records make the progress move in several steps, and each has its own identity so that
    // all three can be listed.
    for (const char* name : { "One", "Two", "Three" })
        bundle += Text(name) + Text(std::string("U_") + name) + Int32Bytes(static_cast<std::int32_t>(file.size()))
                  + file + Samples(Entry(0, 0, "s.wav", "ssss"));
    bundle += Text("PFM_end");
    const juce::File path = ToFile(m_root / "drop" / "Three Songs.ktk");
    WriteBytes(path, bundle);

    Manager().StartImport({ path.getFullPathName() });
    PumpMessages();
    for (const char* id : { "U_One", "U_Two", "U_Three" })
        EXPECT_NE(Listed(id), nullptr) << id;
    // Stops here on an empty list, since the loop below would otherwise check nothing.
    ASSERT_FALSE(editor.messages.empty());
    float last = 0.0f;
    for (const auto& message : editor.messages)
    {
        EXPECT_EQ(message.kind, 39);
        EXPECT_EQ(message.text, "Importing project...");
        EXPECT_FALSE(message.now);
        EXPECT_TRUE(message.onMessageThread);
        // Progress may repeat a value but not fall, and it has to end at exactly 1.
        EXPECT_GE(message.value, last);
        last = message.value;
    }
    EXPECT_EQ(last, 1.0f);

    // An editor that closed gets nothing more.
    Manager().SetEditor(nullptr);
    const std::size_t count = editor.messages.size();
    Manager().StartImport({ path.getFullPathName() });
    PumpMessages();
    EXPECT_EQ(editor.messages.size(), count);
    EXPECT_NE(Listed("U_One_2"), nullptr);
}

// Layer 1 reads SAMPLE_PATH_1 and SAMPLE_PACKED_1, while layer -1 stands for the folder in
// ROOT_PATH with SAMPLE_PACKED. The loop runs both through the same three packing values.
TEST_F(PresetBundles, SamplePathsOfLegacyAttributes)
{
    ZRKPreset* song = Listed("U_song");
    song->SetInstrumentAttribute(4, "SAMPLE_PATH_1", "Kicks/k.wav", false);
    song->SetInstrumentAttribute(4, "ROOT_PATH", "Multi", false);
    const juce::String root = Library().getFullPathName();
    struct Case
    {
        const char* packed;
        juce::String layer1;
        juce::String folder;
    };
    // "True" puts the path under the preset's folder, "SAMPLE_IN_LIB" under the library root, and
    // an empty value leaves it as stored.
    const Case cases[] = {
        { "True", root + "/User/Song/Kicks/k.wav", root + "/User/Song/Multi" },
        { "SAMPLE_IN_LIB", root + "/Kicks/k.wav", root + "/Multi" },
        { "", "Kicks/k.wav", "Multi" },
    };
    for (const Case& c : cases)
    {
        song->SetInstrumentAttribute(4, "SAMPLE_PACKED_1", c.packed, false);
        song->SetInstrumentAttribute(4, "SAMPLE_PACKED", c.packed, false);
        EXPECT_EQ(ZRKPresetManager::GetInstrumentSamplePath(*song, 4, 1), c.layer1) << c.packed;
        EXPECT_EQ(ZRKPresetManager::GetInstrumentSamplePath(*song, 4, -1), c.folder) << c.packed;
        // Layer 2 has no path attribute, so the packing value alone must not produce a path.
        EXPECT_EQ(ZRKPresetManager::GetInstrumentSamplePath(*song, 4, 2), "") << c.packed;
    }

    // The three patterns in order: the first that matches wins.
    const juce::File folder = ToFile(m_root / "multi");
    // The numbers 0, 1 and 2 appear in file names one higher and with three digits: 001, 002 and
    // 003.
    const auto find = [&] { return ZRKPresetManager::FindNumberedSampleFile(folder.getFullPathName(), 0, 1, 2); };
    EXPECT_EQ(find(), "");
    // Files are added from the last pattern to the first, and earlier ones stay in place. Each new
    // file therefore has to win over those already there, which proves the order and not just the
    // match.
    WriteBytes(folder.getChildFile("kit_001_velo_003_x_002.wav"), "3");
    EXPECT_TRUE(find().endsWith("kit_001_velo_003_x_002.wav"));
    WriteBytes(folder.getChildFile("kit_velo_003_x_001_y_002.wav"), "2");
    EXPECT_TRUE(find().endsWith("kit_velo_003_x_001_y_002.wav"));
    WriteBytes(folder.getChildFile("kit_001_x_002_velo_003.wav"), "1");
    EXPECT_TRUE(find().endsWith("kit_001_x_002_velo_003.wav"));
    // A folder that does not exist gives an empty result, like a folder with no match.
    EXPECT_EQ(ZRKPresetManager::FindNumberedSampleFile(folder.getChildFile("none").getFullPathName(), 0, 1, 2), "");
}

TEST_F(PresetBundles, CopiesIntoThePresetAndRexSliceCollection)
{
    ZRKPreset* song = Listed("U_song");
    const juce::File source = ToFile(m_root / "elsewhere" / "snare.wav");
    WriteBytes(source, "snare");
    // Pad 2 and layer 3 are counted from 0, the folders from 1, which gives Drum3/Layer4.
    const juce::File copy = Manager().CopySampleIntoPreset(song, source, 2, 3, "Sample");
    EXPECT_EQ(copy, song->GetFolder().getChildFile("Audio/Drum3/Layer4/snare.wav"));
    EXPECT_EQ(ReadBytes(copy), "snare");
    // Copying a sample onto itself leaves it whole.
    EXPECT_EQ(Manager().CopySampleIntoPreset(song, copy, 2, 3, "Sample"), copy);
    EXPECT_EQ(ReadBytes(copy), "snare");
    // "Analog" has no place for samples, so nothing is copied and an empty file comes back.
    EXPECT_EQ(Manager().CopySampleIntoPreset(song, source, 2, 3, "Analog"), juce::File());

    const juce::File drum = song->GetFolder().getChildFile("Audio/Drum6");
    for (const char* name : { "s1.wav", "s2.wav", "keep.rx2" })
        WriteBytes(drum.getChildFile(name), "x");
    SamplePathList list;
    // Slices are kept by path: s1.wav is named in the list and stays, s2.wav is not and goes. The
    // .rx2 file stays although no list names it.
    list[57].path = drum.getChildFile("s1.wav").getFullPathName();
    Manager().CollectRexSlices(song, 5, list);
    EXPECT_TRUE(drum.getChildFile("s1.wav").existsAsFile());
    EXPECT_FALSE(drum.getChildFile("s2.wav").exists());
    EXPECT_TRUE(drum.getChildFile("keep.rx2").existsAsFile());
    // An empty list means that no slice is in use, so the last one goes as well.
    Manager().CollectRexSlices(song, 5, {});
    EXPECT_FALSE(drum.getChildFile("s1.wav").exists());
}


// Bytes whose reads stop at `holdAt` until the test opens the gate: an import held there in
// its file work, as by a mount that no longer answers.
class HeldStream : public juce::InputStream
{
public:
    // Shared between the test and the stream through a shared_ptr, because the importer thread may
    // still be reading after its owner has let it go. The mutex guards both flags.
    struct Gate
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool held = false;
        bool open = false;

        // Returns at once if the reader is already held. After 20 seconds it gives false, so an
        // import that never gets that far fails the test and does not hang it.
        bool WaitUntilHeld()
        {
            std::unique_lock lock(mutex);
            return changed.wait_for(lock, std::chrono::seconds(20), [&] { return held; });
        }
        // The gate does not close again, so reads after this one pass without waiting.
        void Open()
        {
            const std::scoped_lock lock(mutex);
            open = true;
            changed.notify_all();
        }
    };

    HeldStream(std::string bytes, std::size_t holdAt, std::shared_ptr<Gate> gate)
        : m_bytes(std::move(bytes)), m_holdAt(holdAt), m_gate(std::move(gate))
    {
    }

    juce::int64 getTotalLength() override { return static_cast<juce::int64>(m_bytes.size()); }
    bool isExhausted() override { return m_position >= m_bytes.size(); }
    juce::int64 getPosition() override { return static_cast<juce::int64>(m_position); }
    bool setPosition(juce::int64 position) override
    {
        // Negative positions become 0 and those past the end become the size. read depends on
        // this, as it subtracts the position from the size.
        m_position = std::min(static_cast<std::size_t>(std::max<juce::int64>(position, 0)), m_bytes.size());
        return true;
    }
    int read(void* destination, int bytes) override
    {
        const std::size_t wanted = static_cast<std::size_t>(std::max(bytes, 0));
        // Waits before handing out anything if the read would go past the hold point. With the
        // point at 100 and the position at 96, a read of 4 passes and a read of 5 is held.
        if (m_position + wanted > m_holdAt)
        {
            std::unique_lock lock(m_gate->mutex);
            m_gate->held = true;
            m_gate->changed.notify_all();
            // Waiting releases the mutex, without which neither WaitUntilHeld nor Open could get
            // in.
            m_gate->changed.wait(lock, [&] { return m_gate->open; });
        }
        // Near the end the read comes back short, and at the end it returns 0.
        const std::size_t n = std::min(wanted, m_bytes.size() - m_position);
        std::memcpy(destination, m_bytes.data() + m_position, n);
        m_position += n;
        return static_cast<int>(n);
    }

private:
    std::string m_bytes;
    std::size_t m_holdAt;
    std::shared_ptr<Gate> m_gate;
    std::size_t m_position = 0;
};

// An import held in its samples block past the stop bound: its owner returns within the bound
// with one warning and keeps it counted; the manager goes, and the thread, let go, ends by
// itself without touching it (the address checker says so if it does) and lists nothing.
// An import let go within the bound is waited for and lists its preset.
TEST_F(PresetBundles, ImporterStopIsBoundedAndAnImportLetGoInTimeCompletes)
{
    using namespace std::chrono_literals;
    // After the sample's four bytes come 19 bytes of samples end marker and 8 of bundle end
    // marker. The hold point lies 2 + 27 = 29 bytes before the end, between the second and the
    // third "s".
    const std::string bundle = OneRecordBundle("Held", Samples(Entry(0, 0, "s.wav", "ssss")));
    // Inside the sample's bytes.
    const std::size_t holdAt = bundle.size() - Text("PFM_end").size() - Text("SAMPLES_EXPORT_END").size() - 2;
    // The callback ignores the file it is given and returns a held stream, so Held.ktk is just a
    // name here. The gate is captured by value so that the thread keeps it alive, and each stream
    // has its own copy of the bundle.
    const auto importerOf = [&](const std::shared_ptr<HeldStream::Gate>& gate) {
        auto importer = std::make_unique<ZRKPresetImporter>(
            Manager(), juce::StringArray(ToFile(m_root / "Held.ktk").getFullPathName()), 0,
            [&bundle, holdAt, gate](const juce::File&) { return std::make_unique<HeldStream>(bundle, holdAt, gate); });
        importer->startThread();
        return importer;
    };
    const std::size_t presets = Catalogue().GetPresets().size();

    {
        auto gate = std::make_shared<HeldStream::Gate>();
        auto importer = importerOf(gate);
        // Makes sure that Stop meets the import in the middle of a read and not before it has
        // begun.
        ASSERT_TRUE(gate->WaitUntilHeld());
        // Stop blocks this thread, so another one has to open the gate. 200 ms is meant to fall
        // after the wait has begun and well inside the bound.
        std::thread opener([gate] {
            std::this_thread::sleep_for(200ms);
            gate->Open();
        });
        EXPECT_TRUE(importer->Stop());
        opener.join();
        EXPECT_EQ(ZRKPresetImporter::LeftRunning(), 0);
        importer.reset();
        // The listing arrives by message, so it still happens after the importer object is gone,
        // as long as the manager exists.
        PumpMessages();
        EXPECT_EQ(Catalogue().GetPresets().size(), presets + 1) << "the preset read whole is listed";
    }

    auto gate = std::make_shared<HeldStream::Gate>();
    auto importer = importerOf(gate);
    ASSERT_TRUE(gate->WaitUntilHeld());
    // Starts once the import is held, so the lines counted below come from stopping it and from
    // what follows.
    Morvane::Testing::LogCapture log({ "bundle" }, kLogWarning);
    const auto started = std::chrono::steady_clock::now();
    // Ownership passes in here and is not given back. The gate is still closed, so the thread
    // cannot end within the bound.
    ZRKPresetImporter::StopOrKeep(std::move(importer));
    const auto waited = std::chrono::steady_clock::now() - started;
    // A shorter wait would mean that the import was given up before its time.
    EXPECT_GE(waited, ZRKPresetImporter::kStopWait);
    // Slack for a loaded machine under the sanitizers.
    EXPECT_LT(waited, ZRKPresetImporter::kStopWait + 2s);
    EXPECT_EQ(ZRKPresetImporter::LeftRunning(), 1);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_NE(log.Lines()[0].find("left to end by itself"), std::string::npos) << log.Lines()[0];

    // The order matters: the manager goes first and the gate opens afterwards, so the thread
    // resumes its work with no manager left to reach.
    m_owned.reset();
    gate->Open();
    // The count falls to 0 when the thread has ended by itself, which has to happen before the
    // fixture removes the library.
    EXPECT_TRUE(Morvane::Testing::WaitUntil([] { return ZRKPresetImporter::LeftRunning() == 0; }));
    PumpMessages();
    // The one extra preset is from the first half of the test.
    EXPECT_EQ(Catalogue().GetPresets().size(), presets + 1) << "a manager that is gone lists nothing";
    EXPECT_EQ(log.Lines().size(), 1u);
}

} // namespace
} // namespace Morvane::Kelto::Testing

namespace Morvane::Kelto::Testing {
namespace {

// The parts of a model state that are the project: everything but the sample-path LISTs
// (whose paths name the library they live in) and the values.
struct StateParts
{
    std::string project;
    std::string programs;
};

// Finds its way through the chunk by its length fields. The project length is at byte 2 and its
// bytes start at 6, so with n = 100 the lists begin at 106. The two lists are skipped and the 16
// programs are returned as one block.
StateParts PartsOf(ZRKPresetChunkManager& model, MorvanePreset* preset)
{
    juce::MemoryOutputStream out;
    EXPECT_TRUE(model.WriteChunk(out, preset));
    const std::string b = ToStd(out);
    std::uint32_t n = 0;
    std::memcpy(&n, b.data() + 2, 4);
    StateParts parts;
    parts.project = b.substr(6, n);
    std::size_t at = 6 + n;
    // Each list has 4 bytes of its own, then a 4-byte size, then the data: from 106, a list of 20
    // bytes leads to 106 + 8 + 20 = 134.
    for (int list = 0; list < 2; ++list)
    {
        std::uint32_t size = 0;
        std::memcpy(&size, b.data() + at + 4, 4);
        at += 8 + size;
    }
    std::size_t end = at;
    // Adds up size and data of the 16 programs to find where they end. The size fields stay in the
    // result, so a program of another length also shows as a difference.
    for (int pad = 0; pad < 16; ++pad)
    {
        std::uint32_t size = 0;
        std::memcpy(&size, b.data() + end, 4);
        end += 4 + size;
    }
    parts.programs = b.substr(at, end - at);
    return parts;
}

// Takes a project the whole way round with two complete sets of parameter handler, model, manager
// and catalogue. The sets share nothing but the bundle bytes, so whatever the second one holds at
// the end must have travelled in them.
TEST_F(PresetBundles, ExportedProjectImportsIntoAnotherLibraryWithItsSamples)
{
    // The project in the first library, its sample outside any library, its author image.
    ZRKParameterHandler values(0, ToFile(m_root / "a.prefs"));
    ZRKPresetChunkManager model(&values);
    ZRKPresetFilterManager exporter;
    exporter.InitWithPreset(&model, &Catalogue(), 0, nullptr);
    // The handler keeps this pointer and is destroyed after the manager, so the link has to be
    // cleared before the test ends.
    values.SetFilterManager(&exporter);
    ZRKPreset* song = Listed("U_song");
    WriteBytes(song->GetFolder().getChildFile("face.png"), "image");
    song->SetAttribute("PresetAuthorImage", "face.png", false);
    const juce::File kick = ToFile(m_root / "elsewhere" / "kick.aif");
    WriteBytes(kick, std::string(5000, 'k'));
    // Counted from 0: pad 2 with key 58 is layer 1, which becomes Audio/Drum3/Layer2 in the
    // bundle.
    ZRKProgramPreset& pad = *model.GetProgramAt(2);
    SamplePathEntry entry;
    entry.path = kick.getFullPathName();
    entry.found = 1;
    pad.GetSamplePathList(pad.GetSamplePathSelector())[58] = entry;
    // Changes a program, a pattern step and a parameter, so that a model left at its defaults
    // could not pass the comparisons at the end.
    model.GetProgramAt(7)->ResetToTemplate(4);
    model.GetPatternInfoReader().SetStepField(2, 1, 3, 5, 7, 0, 0.25f);
    values.SetParameter(ParamId::MixerInstTrack2Volume1, 0.375f);
    // Recorded before the export, as the state that the second model has to match.
    const StateParts exported = PartsOf(model, song);

    juce::MemoryOutputStream bundle;
    exporter.ExportBundle({ "U_song" }, bundle, {});
    values.SetFilterManager(nullptr);
    // The export gives the sample a new path in the bundle, but the live model must go on pointing
    // at the original file.
    EXPECT_EQ(pad.GetSamplePathList(pad.GetSamplePathSelector()).at(58).path, kick.getFullPathName());
    // With the original gone, the sample found later can only have come out of the bundle.
    ASSERT_TRUE(kick.deleteFile());

    // A second library.
    m_folder.MakeFolder("base2/Kelto Library");
    // The folder lookup is a single shared instance, so the old one is destroyed and a new one
    // made for the second base folder. This comes before the new catalogue, which is built from
    // that instance.
    MorvaneFindFolder::DestroyInstance();
    MorvaneFindFolder::CreateInstance(juce::String((m_root / "base2").string()));
    const juce::File library = ToFile(m_root / "base2" / "Kelto Library");
    auto catalogue = std::make_unique<ZRKPresetManager>(MorvaneFindFolder::GetInstance());
    ZRKParameterHandler otherValues(0, ToFile(m_root / "b.prefs"));
    ZRKPresetChunkManager other(&otherValues);
    auto importer = std::make_unique<ZRKPresetFilterManager>();
    importer->InitWithPreset(&other, catalogue.get(), 0, nullptr);
    otherValues.SetFilterManager(importer.get());
    juce::MemoryInputStream in(bundle.getData(), bundle.getDataSize(), false);
    // A version 2 record carries its own name, so the name passed here is not used and the preset
    // is called "Song". It gets no suffix because this library has no Song yet.
    ASSERT_TRUE(importer->ImportBundle(in, "ignored", {}, 0));
    PumpMessages();

    ZRKPreset* imported = nullptr;
    for (MorvanePreset* preset : catalogue->GetPresets())
        if (preset->GetName() == "Song")
            imported = dynamic_cast<ZRKPreset*>(preset);
    ASSERT_NE(imported, nullptr);
    const juce::File folder = library.getChildFile("User/Song");
    EXPECT_EQ(imported->GetFolder(), folder);
    EXPECT_EQ(ReadBytes(folder.getChildFile("Audio/Drum3/Layer2/kick.aiff")), std::string(5000, 'k'));
    EXPECT_EQ(ReadBytes(folder.getChildFile("face.png")), "image");
    EXPECT_EQ(imported->GetAttribute("PresetAuthorImage"), "face.png");

    // Importing has put the preset on disk and in the list; the second model does not hold its
    // state until this load.
    ASSERT_TRUE(imported->Load(&other));
    ZRKProgramPreset& loaded = *other.GetProgramAt(2);
    const SamplePathEntry& found = loaded.GetSamplePathList(loaded.GetSamplePathSelector()).at(58);
    // The loaded path is a full one inside the second library, although the bundle stored it
    // relative to the preset.
    EXPECT_EQ(found.path, folder.getChildFile("Audio/Drum3/Layer2/kick.aiff").getFullPathName());
    EXPECT_EQ(found.found, 1);
    const StateParts read = PartsOf(other, imported);
    // Compared as a plain truth value, so a mismatch does not print both binary blocks.
    EXPECT_TRUE(read.project == exported.project);
    EXPECT_TRUE(read.programs == exported.programs);
    // The value set on the first handler through MixerInstTrack2Volume1 is read back here by its
    // number.
    EXPECT_FLOAT_EQ(otherValues.GetParameter(ParamId{40}), 0.375f);
    // Taken down in the reverse order of setting up: the handler lets go of the manager, the
    // manager goes while its model and catalogue still exist, and then remaining messages are run.
    otherValues.SetFilterManager(nullptr);
    importer.reset();
    PumpMessages();
}

} // namespace
} // namespace Morvane::Kelto::Testing
