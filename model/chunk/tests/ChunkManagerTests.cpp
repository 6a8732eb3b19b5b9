/*
 * Exercises how a project state is written, read back, compared and partly loaded by the chunk
 * manager, and how the sample files it names are found, converted and loaded. The helpers take a
 * written state apart by its byte counts, so tests can patch single bytes and feed the result
 * back. The base fixture joins one parameter handler, one preset and two managers, so a state
 * written by one manager can be read by the other while parameter values stay common to both.
 * Derived fixtures add REX loops with their slice folders, and audio files with a cache folder
 * inside the test's own folder. Tests that load samples into the server must create it and
 * register a client first, and unregister before destroying it.
 */
#include "model/chunk/ZRKPresetChunkManager.h"

#include "LogCapture.h"
#include "SineAudioFile.h"
#include "WrittenBytes.h"

#include "base/core/Resources.h"
#include "base/files/MorvaneFindFolder.h"
#include "model/ModelDialogInterface.h"
#include "model/RexFileImport.h"
#include "model/ZRKParameterHandler.h"
#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "platform/rex/LoopFile.h"
#include "sampleserver/FileLayer.h"
#include "sampleserver/SampleServer.h"
#include "testing/TestEnvironment.h"
#include "testing/ThreadWatch.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace Morvane::Kelto {
namespace ChunkManagerTests {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Reads a little-endian 32-bit count, the form in which the state stores its block and chunk
// sizes. Nothing checks the range, so a caller must know that `at + 3` lies inside the bytes.
std::uint32_t U32(const Bytes& b, std::size_t at)
{
    // The bytes are widened before the shift because a uint8_t would be promoted to a signed int,
    // where a high byte shifted by 24 reaches the sign bit. The bytes C4 00 00 00 give 196, the
    // size of an empty REX path LIST.
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8)
           | (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// The length is passed explicitly since a chunk tag has no terminating zero in the stream.
std::string Tag(const Bytes& b, std::size_t at)
{
    return std::string(reinterpret_cast<const char*>(b.data() + at), 4);
}

// Builds a list entry as if its file had been found. The reader decides `found` again, so an entry
// made here for a missing path comes back with 0. With `relative` left at 0 the path is meant to
// be stored as it stands; with 1 it is written relative to the preset's folder.
SamplePathEntry Entry(const juce::String& path, std::uint8_t relative = 0)
{
    SamplePathEntry entry;
    entry.path = path;
    entry.relative = relative;
    entry.found = 1;
    return entry;
}

// The inverse of U32: overwrites four bytes in place, low byte first, and leaves the length of the
// state as it was. 0x7fffff00 becomes 00 FF FF 7F.
void PutU32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A preset whose file-format version a test sets.
class TestPreset : public ZRKPreset
{
public:
    using ZRKPreset::ZRKPreset;
    using MorvanePreset::SetVersion;
};

// Scripts the missing-file dialog: answers in order, then the file the chooser gives.
class ScriptedDialogs : public ModelDialogInterface
{
public:
    // The icon is left out of the record, so tests compare only "title|message".
    void ShowAlertMessage(AlertIcon, const juce::String& title, const juce::String& message) override
    {
        alerts.push_back((title + "|" + message).toStdString());
    }
    ModelAnswer AskQuestion(const ModelQuestion& question) override
    {
        // Title, message and button names go into one string, which lets a test check the wording
        // and the order of the buttons in a single comparison.
        questions.push_back((question.title + "|" + question.message + "|" + question.buttons.joinIntoString("/"))
                                .toStdString());
        // Answers count the buttons from 1, so with Yes/Skip/Skip all a 2 means Skip. Once the
        // script runs out the answer is 2 as well, which drops the missing file instead of opening
        // the chooser.
        const int answer = next < answers.size() ? answers[next++] : 2;
        return { answer, false };
    }
    // Keeps the title and patterns for the test and hands back `chosen`. A test that leaves
    // `chosen` unset gets an empty path, which plays the part of a cancelled chooser.
    juce::String ChooseFile(const juce::String& title, const juce::File&, const juce::String& patterns) override
    {
        chooser = (title + "|" + patterns).toStdString();
        return chosen;
    }

    std::vector<int> answers;
    // Index of the next answer. It is not reset when `answers` is assigned, so a test that starts
    // a second script replaces the whole object.
    std::size_t next = 0;
    std::vector<std::string> questions;
    std::vector<std::string> alerts;
    std::string chooser;
    juce::String chosen;
};

// Holds everything a read or write needs, in an order that matters: members are built from top to
// bottom and destroyed in reverse. The folder comes first because the handler and the preset take
// paths inside it, and the dialogs come before the managers that are given a pointer to them.
class ChunkManagerTest : public ::testing::Test
{
protected:
    ChunkManagerTest()
    {
        // The wiring has to be done before a test writes or reads: the filter manager is told of
        // the preset, the handler of the filter manager, and both models share the same scripted
        // dialogs, so a question raised by either lands in one list.
        m_manager.SetCurrentPresetPtr(&m_preset);
        m_handler.SetFilterManager(&m_manager);
        m_model.SetDialogs(&m_dialogs);
        m_other.SetDialogs(&m_dialogs);
        // Converted samples go to the user's cache folder: this test's own.
        m_environment.Set("XDG_CACHE_HOME", (m_folder.Path() / "cache").string());
    }
    // The filter manager is declared after the handler and therefore destroyed before it.
    // Detaching it here keeps the handler from holding a pointer to a destroyed object during its
    // own destruction.
    ~ChunkManagerTest() override { m_handler.SetFilterManager(nullptr); }

    // The preset passed along supplies the folder against which relative paths are written. A
    // failed write shows up as a test failure at this point, while the caller still gets whatever
    // bytes were produced.
    Bytes Write(ZRKPresetChunkManager& model)
    {
        return Morvane::Testing::WrittenBytes([&](juce::OutputStream& out) { EXPECT_TRUE(model.WriteChunk(out, &m_preset)); });
    }

    // The stream refers to the caller's bytes without copying them, which is enough because it
    // ends with this call.
    bool Read(ZRKPresetChunkManager& model, const Bytes& bytes)
    {
        juce::MemoryInputStream in(bytes.data(), bytes.size(), false);
        return model.ReadChunk(in, &m_preset);
    }

    // Asks whether the model's present state equals the stored bytes, without loading them. The
    // version counts too: the same state marked 6 in its first byte does not match.
    bool Matches(ZRKPresetChunkManager& model, const Bytes& bytes)
    {
        juce::MemoryInputStream in(bytes.data(), bytes.size(), false);
        return model.MatchesChunk(in, &m_preset);
    }

    // Creates the parent folders and replaces an existing file. The stream is a temporary that
    // closes at the end of its statement, so the content is on disk before the path is returned.
    // The default "x" is no audio, but it is enough where a test needs a path that exists.
    juce::String MakeFile(const std::string& name, const std::string& content = "x")
    {
        const auto path = m_folder.Path() / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
        return juce::String(path.string());
    }

    // A program holds more than one path list, and its selector names the one in use. A read may
    // switch the selector, as it does once samples are loaded, so a reference taken before a read
    // can afterwards be the inactive list. The pad must be 0 to 15, because GetProgramAt returns
    // null beyond that.
    SamplePathList& Active(ZRKPresetChunkManager& model, int pad)
    {
        ZRKProgramPreset& program = *model.GetProgramAt(pad);
        return program.GetSamplePathList(program.GetSamplePathSelector());
    }

    // The state as versions before 6 wrote it: without the path LISTs.
    static Bytes Older(Bytes b, int version)
    {
        // Both sizes are measured before anything is erased, since the second LIST is found
        // through the first one's count. A LIST takes 8 bytes of tag and count plus its content,
        // so with empty lists 204 + 396 = 600 bytes go. Then the low byte of the version is
        // changed; its high byte is already 0.
        const std::size_t at = PathListsAt(b);
        const std::size_t rex = 8 + U32(b, at + 4);
        const std::size_t paths = 8 + U32(b, at + rex + 4);
        b.erase(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + rex + paths));
        b[0] = static_cast<std::uint8_t>(version);
        return b;
    }

    // Where the path LISTs begin: after the version and the project block.
    static std::size_t PathListsAt(const Bytes& b) { return 6 + U32(b, 2); }

    // Where the program blocks begin, in a state whose path LISTs are empty.
    static std::size_t ProgramsAt(const Bytes& b) { return PathListsAt(b) + 8 + 196 + 8 + 388; }

    // Where the parameter text begins, in a state whose path LISTs are empty.
    static std::size_t ParameterTextAt(const Bytes& b)
    {
        // Each program block starts with a count that does not include its own four bytes, hence
        // the 4 added per step. In a fresh state that is 1819 + 4 = 1823 bytes a pad. Non-empty
        // path LISTs would shift the start, so the result holds only for states without stored
        // paths.
        std::size_t at = ProgramsAt(b);
        for (int pad = 0; pad < 16; ++pad)
            at += 4 + U32(b, at);
        return at;
    }

    // The state with its parameter text replaced.
    static Bytes WithParameterText(const Bytes& b, const std::string& xml)
    {
        // Keeps all that comes before the text and closes the new text with the single zero byte
        // that ends a state. The path LISTs must be empty, as ParameterTextAt requires.
        Bytes out(b.begin(), b.begin() + static_cast<long>(ParameterTextAt(b)));
        out.insert(out.end(), xml.begin(), xml.end());
        out.push_back(0);
        return out;
    }

    Morvane::Testing::ScopedTempFolder m_folder { "kelto-chunk" };
    Morvane::Testing::ScopedEnvironment m_environment;
    // The handler is given a preferences file inside the test's folder, so one test's settings do
    // not meet another's.
    ZRKParameterHandler m_handler { 0, juce::File(juce::String((m_folder.Path() / "p.prefs").string())) };
    ZRKPresetFilterManager m_manager;
    // The preset lies in the "song" folder, which makes files below that folder candidates for
    // relative storage: song/samples/kick.wav is written as samples/kick.wav.
    TestPreset m_preset { nullptr, juce::File(juce::String((m_folder.Path() / "song" / "song.dat").string())),
                         "ZRKProject" };
    ScriptedDialogs m_dialogs;
    // Both managers use the same handler. A parameter set by a test therefore appears in the
    // states of both, while programs, path lists and patterns belong to one manager alone.
    ZRKPresetChunkManager m_model { &m_handler };
    ZRKPresetChunkManager m_other { &m_handler };
};

// Pins the byte layout that the offset helpers rely on: a two-byte version, the project block's
// count at byte 2, the block at byte 6, two path LISTs, sixteen program blocks and the
// zero-terminated parameter text. A change to the sizes asserted here has to be carried into
// ProgramsAt as well.
TEST_F(ChunkManagerTest, FreshStateHasItsLayout)
{
    const Bytes b = Write(m_model);
    ASSERT_GT(b.size(), 100u);
    EXPECT_EQ(b[0], 7);
    EXPECT_EQ(b[1], 0);
    const std::uint32_t n = U32(b, 2);
    EXPECT_EQ(std::memcmp(b.data() + 6, "PRJ ZRK\0", 8), 0);
    EXPECT_EQ(b[14], 7);
    // The project block alone must exceed 9 + 38535424 + 8 + 1306 = 38536747 bytes. The 9 covers
    // the eight magic bytes and the version byte checked just above.
    EXPECT_GT(n, 9u + 38535424u + 8u + 1306u);
    std::size_t at = PathListsAt(b);
    EXPECT_EQ(Tag(b, at), "LIST");
    // The 196 is the four-byte RPth tag plus 16 Path chunks of 12 bytes. An empty path takes 8
    // bytes of tag and count, 2 leading bytes, and its zero padded to 2.
    EXPECT_EQ(U32(b, at + 4), 196u);
    EXPECT_EQ(Tag(b, at + 8), "RPth");
    at += 8 + 196;
    EXPECT_EQ(Tag(b, at), "LIST");
    // Here it is the SPth tag plus 16 empty Slot LISTs of 24 bytes: 12 for LIST, count and Slot
    // tag, and 12 for a Head chunk whose four data bytes include the pad number.
    EXPECT_EQ(U32(b, at + 4), 388u);
    EXPECT_EQ(Tag(b, at + 8), "SPth");
    at += 8 + 388;
    for (int pad = 0; pad < 16; ++pad)
    {
        // The count leaves out its own four bytes, so the program's magic starts at offset 4 and
        // its stream version sits at 4 + 8 = 12. KnobTargetsOfOlderProgramVersions patches that
        // very byte.
        EXPECT_EQ(U32(b, at), 1819u) << pad;
        EXPECT_EQ(std::memcmp(b.data() + at + 4, "PGM ZRK\0", 8), 0) << pad;
        EXPECT_EQ(b[at + 12], 7) << pad;
        at += 4 + U32(b, at);
    }
    ASSERT_EQ(b.back(), 0);
    // The closing zero is excluded, so the search below proves there is no other zero inside the
    // text that would cut it short for a reader.
    const std::string text(reinterpret_cast<const char*>(b.data() + at), b.size() - at - 1);
    EXPECT_EQ(text.find('\0'), std::string::npos);
    // rfind with start position 0 can only match at the beginning, which makes it a test for a
    // prefix.
    EXPECT_EQ(text.rfind("<VstParams>", 0), 0u);
    auto xml = juce::parseXML(juce::String(text));
    ASSERT_NE(xml, nullptr);
    ASSERT_EQ(xml->getNumChildElements(), 2987);
    int id = 0;
    for (auto* child : xml->getChildIterator())
    {
        ASSERT_EQ(child->getTagName(), "VstParam");
        ASSERT_EQ(child->getNumAttributes(), 3);
        EXPECT_EQ(child->getAttributeName(0), "id");
        EXPECT_EQ(child->getAttributeName(1), "name");
        EXPECT_EQ(child->getAttributeName(2), "value");
        // Ids run from 0 to 2986 without gaps, so an element's position equals its parameter id.
        // ParameterTextFollowsEveryChangeFromSaveToSave looks elements up by position on that
        // ground.
        EXPECT_EQ(child->getIntAttribute("id"), id++);
    }
}

// Sets something away from its default in several parts of the state: sample paths, a REX path, a
// program and a parameter. The state then goes through the second manager and has to come out byte
// for byte the same.
TEST_F(ChunkManagerTest, WriteReadWriteKeepsTheBytesAndMatches)
{
    const juce::String kick = MakeFile("song/samples/kick.wav");
    const juce::String snare = MakeFile("elsewhere/snare.aif");
    // Slot 57 + 5 = 62 holds a file below the preset's folder with the relative flag, slot 66 one
    // outside it without the flag.
    Active(m_model, 2)[57 + 5] = Entry(kick, 1);
    Active(m_model, 2)[57 + 9] = Entry(snare);
    m_model.SetRexPath(4, "/loops/a.rx2");
    m_model.GetProgramAt(3)->ResetToTemplate(4);
    m_handler.SetParameter(ParamId::MixerInstTrack2Volume1, 0.25f);

    const Bytes first = Write(m_model);
    ASSERT_TRUE(Read(m_other, first));
    const Bytes second = Write(m_other);
    // The lengths must agree before the mismatch search, which walks the second range without
    // knowing its end.
    ASSERT_EQ(first.size(), second.size());
    // Comparing by first mismatch reports one offset on failure; comparing the vectors directly
    // could print states of more than 38 million bytes.
    const auto differ = std::mismatch(first.begin(), first.end(), second.begin());
    EXPECT_EQ(differ.first - first.begin(), static_cast<long>(first.size()));
    EXPECT_TRUE(Matches(m_other, first));
    // After the read the path is absolute again, although the flag still marks it as relative.
    EXPECT_EQ(Active(m_other, 2).at(62).path, kick);
    EXPECT_EQ(Active(m_other, 2).at(62).relative, 1);
    EXPECT_EQ(Active(m_other, 2).at(62).factory, 0);
    EXPECT_EQ(m_other.GetRexPath(4), "/loops/a.rx2");

    // A relative path is written relative to the preset's folder.
    const std::string text(first.begin(), first.end());
    // The length 17 takes in the terminating zero after the 16 characters of the path. The next
    // check, that the absolute path does not occur, is what shows that nothing stands before
    // "samples/".
    EXPECT_NE(text.find(std::string("samples/kick.wav\0", 17)), std::string::npos);
    EXPECT_EQ(text.find(kick.toStdString()), std::string::npos);

    m_other.SetRexPath(0, "/other.rx2");
    EXPECT_FALSE(Matches(m_other, first));
    // The REX path is put back first, so the following mismatch can come only from the reset
    // program.
    m_other.SetRexPath(0, "");
    m_other.GetProgramAt(9)->ResetToTemplate(4);
    EXPECT_FALSE(Matches(m_other, first));
    Bytes older = first;
    older[0] = 6;
    EXPECT_FALSE(Matches(m_model, older));
}

// The sample server's ids of this run depend on what else it held when the samples came: a
// state holds its loaded samples by their number in it, so the same samples under other ids
// save the same bytes, the model keeps its ids, and the state still matches it.
TEST_F(ChunkManagerTest, AStateNumbersItsLoadedSamplesWhateverTheirIds)
{
    // Returns a pointer into the program's live record, so writing through it changes the model
    // itself. The ids are then copied with memcpy because the record is treated as plain bytes.
    const auto record = [](ZRKPresetChunkManager& model, int pad, int slot) {
        return reinterpret_cast<std::uint8_t*>(model.GetProgramAt(pad)->GetRecord(slot, nullptr));
    };
    const auto idAt = [&](ZRKPresetChunkManager& model, int pad, int slot) {
        std::int32_t id = 0;
        std::memcpy(&id, record(model, pad, slot) + kSampleUidByte, 4);
        return id;
    };
    constexpr std::int32_t kNone = StreamingService::kNoSampleUID;
    // `idHere` and `idThere` are the ids the same sample has in the two managers; `stored` is the
    // number the written state must carry for both.
    struct Sample
    {
        int pad;
        int slot;
        std::int32_t idHere;
        std::int32_t idThere;
        std::int32_t stored;
    };
    // Numbers follow the order of pad and slot, not the size of the ids: 40 at slot 57 becomes 0,
    // 7 at slot 60 becomes 1, and 12 on pad 5 becomes 2. The record without a sample keeps its
    // "none" value and uses up no number. The id 0 in the second manager is an ordinary id.
    const Sample samples[] = {
        { 0, 57, 40, 3, 0 }, { 0, 58, kNone, kNone, kNone }, { 0, 60, 7, 41, 1 }, { 5, 57, 12, 0, 2 },
    };
    for (const Sample& s : samples)
        for (auto [model, id] : { std::pair { &m_model, s.idHere }, std::pair { &m_other, s.idThere } })
        {
            std::uint8_t* bytes = record(*model, s.pad, s.slot);
            ASSERT_NE(bytes, nullptr);
            // Sets the top bit of the record's fourth byte. It is set before the first write, so
            // these records count as used when the numbers are given out.
            bytes[3] |= 0x80; // in use
            std::memcpy(bytes + kSampleUidByte, &id, 4);
        }

    const Bytes here = Write(m_model);
    EXPECT_EQ(Write(m_other), here);
    EXPECT_TRUE(Matches(m_model, here));
    EXPECT_TRUE(Matches(m_other, here));
    // A third manager reads the state, because the first two must still hold their own ids when
    // the loop compares them with the stored numbers.
    ZRKPresetChunkManager restored(&m_handler);
    ASSERT_TRUE(Read(restored, here));
    for (const Sample& s : samples)
    {
        EXPECT_EQ(idAt(m_model, s.pad, s.slot), s.idHere) << "writing changes nothing, pad " << s.pad << " slot " << s.slot;
        EXPECT_EQ(idAt(restored, s.pad, s.slot), s.stored) << "pad " << s.pad << " slot " << s.slot;
    }
    // Another sample is another state.
    std::memset(record(m_other, 5, 57) + 12, 0x11, 4);
    EXPECT_FALSE(Matches(m_other, here));
}

TEST_F(ChunkManagerTest, PathChunksArePaddedToEvenLengths)
{
    // "ab" + zero: 3 bytes, padded to 4; "abc" + zero: 4 bytes, not padded.
    m_model.SetRexPath(0, "ab");
    // A path of odd length next to one of even length covers both sides of the padding; the zero
    // belongs to the length that is padded.
    m_model.SetRexPath(1, "abc");
    const Bytes b = Write(m_model);
    // Skips the LIST tag, its count and the RPth tag, four bytes each, to land on the first Path
    // chunk.
    const std::size_t at = PathListsAt(b) + 12;
    EXPECT_EQ(Tag(b, at), "Path");
    // The count includes two leading bytes and the padded text: 2 + 4 = 6. For "abc" it is 6 as
    // well, since its four bytes need no padding.
    EXPECT_EQ(U32(b, at + 4), 6u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + at + 8), 6), std::string("\0\0ab\0\0", 6));
    // The second chunk begins 8 + 6 = 14 bytes after the first, and its count four bytes further
    // on.
    EXPECT_EQ(U32(b, at + 14 + 4), 6u);
    // An empty path holds 2 + 2 = 4 bytes, so both paths add 2 each to the empty LIST's 196.
    EXPECT_EQ(U32(b, PathListsAt(b) + 4), 196u + 2 + 2);
}

// A refused state must leave the model as it was, which means the damage has to be noticed before
// anything is taken over. The state offered differs from the model in its REX path and in program
// 0, so a partial load would show in the next write.
TEST_F(ChunkManagerTest, RefusedStatesChangeNothing)
{
    m_handler.SetParameter(ParamId::MixerInstTrack2Volume1, 0.75f);
    m_model.SetRexPath(1, "/kept.rx2");
    const Bytes good = Write(m_model);
    ZRKPresetChunkManager source(&m_handler);
    source.GetProgramAt(0)->ResetToTemplate(4);
    const Bytes other = Write(source);

    auto withVersion = [&](int v) { Bytes b = other; b[0] = static_cast<std::uint8_t>(v); return b; };
    auto cut = [&](std::size_t n) { return Bytes(other.begin(), other.begin() + static_cast<long>(n)); };
    Bytes badProject = other;
    // Byte 6 is the first byte of the project's magic, right after the two version bytes and the
    // four count bytes.
    badProject[6] = 'X';
    Bytes badProgram = other;
    const std::size_t programs = ProgramsAt(other);
    // The program's magic begins four bytes into the block, so offset 5 spoils its second
    // character.
    badProgram[programs + 5] = 'X';
    Bytes negative = other;
    // As a signed number this count is -1, while 0x7fffff00 below is positive but reaches far past
    // the end. The two take different paths through a range check.
    PutU32(negative, programs, 0xffffffffu);
    Bytes longBlock = other;
    PutU32(longBlock, programs, 0x7fffff00u);
    Bytes longProject = other;
    PutU32(longProject, 2, 0x7fffff00u);

    // The cut at 1000 falls inside the project block, and the one at programs + 100 inside the
    // first program's 1819 bytes, after a complete project block has been read.
    const std::vector<std::pair<const char*, Bytes>> cases = {
        { "version 0", withVersion(0) },    { "version 8", withVersion(8) },
        { "empty", {} },                    { "one byte", cut(1) },
        { "inside the project", cut(1000) }, { "inside a program", cut(programs + 100) },
        { "project magic", badProject },    { "program magic", badProgram },
        { "negative block", negative },     { "block past the end", longBlock },
        { "project past the end", longProject },
    };
    for (const auto& [name, bytes] : cases)
    {
        EXPECT_FALSE(Read(m_model, bytes)) << name;
        // The state is written again after each case, so the first one that leaves a trace is
        // named in the failure.
        EXPECT_EQ(Write(m_model), good) << name;
    }
}

// A state's header (the project block's byte count and magic after the version) bounds how
// far a preset's compressed data is inflated: states of every version pass it, and data
// without it is refused as soon as its first bytes are in, however far it would inflate.
TEST_F(ChunkManagerTest, TheStateHeaderBoundsInflating)
{
    // A state's first bytes as every version writes them (the layout FreshStateHasItsLayout
    // shows): the version, the project block's count and the project stream's magic.
    Bytes header = { 7, 0 };
    // Grows the header with four zero bytes, the room PutU32 then fills; it writes in place and
    // would otherwise run past the end.
    header.resize(6);
    // 38540000 is just above the smallest project block that FreshStateHasItsLayout accepts. The
    // header comes to 2 + 4 + 8 = 14 bytes, which must equal what the model asks to see.
    PutU32(header, 2, 38540000u);
    header.insert(header.end(), { 'P', 'R', 'J', ' ', 'Z', 'R', 'K', 0 });
    ASSERT_EQ(header.size(), m_model.DataHeaderBytes());
    for (int version = 1; version <= 7; ++version)
    {
        Bytes state = header;
        state[0] = static_cast<std::uint8_t>(version);
        // The limit does not depend on the version or on the count in the header: a plausible
        // header gets the full bound, and a refused one gets 0.
        EXPECT_EQ(m_model.MaxDataBytes(state), static_cast<juce::int64>(kMaxModelStateBytes)) << version;
    }
    Bytes badProject = header;
    badProject[6] = 'X';
    Bytes longProject = header;
    PutU32(longProject, 2, 0x7fffff00u);
    Bytes negativeProject = header;
    PutU32(negativeProject, 2, 0xffffffffu);
    // Covers a wrong magic, a count that is too large, one that is negative when taken as signed,
    // and a header of nothing but zeros, which is how the stream inflated further down begins.
    for (const Bytes& refused : { badProject, longProject, negativeProject, Bytes(header.size(), 0) })
        EXPECT_EQ(m_model.MaxDataBytes(refused), 0);

    // A project file whose data inflates to 64 MB of zeros: refused after a little of it.
    juce::MemoryOutputStream image;
    const std::string xml = "<ZRKProject><PresetId ids=\"Z\" name=\"Zeros\"/></ZRKProject>";
    // The lengths 4 and 5 for "XML" and "DATA" include the terminating zeros, and so does the
    // text's count of size + 1.
    image.write("XML", 4);
    image.writeInt(static_cast<int>(xml.size() + 1));
    image.write(xml.c_str(), xml.size() + 1);
    image.write("DATA", 5);
    image.writeInt(1);
    {
        // The compressor lives in a block of its own because it must be destroyed, and so write
        // out what it still holds, before the image's data and size are used.
        juce::GZIPCompressorOutputStream zlib(image, 9);
        const std::string block(1 << 20, '\0');
        for (int i = 0; i < 64; ++i)
            zlib.write(block.data(), block.size());
    }
    m_handler.SetParameter(ParamId::MixerInstTrack2Volume1, 0.75f);
    m_model.SetRexPath(1, "/kept.rx2");
    juce::MemoryInputStream in(image.getData(), image.getDataSize(), false);
    ZRKPreset zeros(nullptr, juce::File(), "ZRKProject");
    // The load goes through the preset, so the check covers the bound where it takes effect: while
    // the compressed data is being inflated.
    EXPECT_FALSE(zeros.LoadFromStream(&m_model, in));
    // The read position shows how much input was consumed. Less than half means the load stopped
    // early; a refusal after inflating everything would have moved it close to the end.
    EXPECT_LT(in.getPosition(), static_cast<juce::int64>(image.getDataSize()) / 2);
    EXPECT_EQ(m_handler.GetParameter(ParamId{40}), 0.75f);
    EXPECT_EQ(m_model.GetRexPath(1), "/kept.rx2");
}

// Feeds hand-written parameter texts to a restore and checks what becomes of values that may not
// be taken as stored. The base state has no paths, which keeps the offset of its text valid for
// the cases built from it.
TEST_F(ChunkManagerTest, RestoredValuesAndTheirFixups)
{
    ZRKPresetChunkManager source(&m_handler);
    const Bytes base = Write(source);
    const std::size_t xmlAt = ParameterTextAt(base);
    // Joins the base state's leading part with a text and its closing zero. Versions below 6 also
    // go through Older, which removes the path LISTs and sets the version byte.
    auto withXml = [&](int version, const std::string& xml) {
        Bytes b(base.begin(), base.begin() + static_cast<long>(xmlAt));
        b.insert(b.end(), xml.begin(), xml.end());
        b.push_back(0);
        return version >= 6 ? b : Older(b, version);
    };

    // Ids 767 and 768 are given values beforehand to show they survive. The text stores 1 for 767
    // and nothing for 768, and both keep what the handler had.
    m_handler.SetParameter(ParamId::NextPattern, 0.5f);
    m_handler.SetParameter(ParamId::NextBank, 0.25f);
    m_handler.SetParameter(ParamId::MixerInstTrack12Send2Amount1, 0.5f);
    // Besides valid ids the text holds -1, 2987 (one past the last written id), an element without
    // an id and one without a value. None of them may make the read fail.
    ASSERT_TRUE(Read(m_model, withXml(7, "<VstParams><VstParam id=\"767\" value=\"1\"/><VstParam id=\"7\" value=\"1\"/>"
                                         "<VstParam id=\"30\" value=\"1\"/><VstParam id=\"-1\" value=\"1\"/>"
                                         "<VstParam id=\"2987\" value=\"1\"/><VstParam value=\"1\"/>"
                                         "<VstParam id=\"100\"/><VstParam id=\"3120\" value=\"0\"/>"
                                         "<VstParam id=\"1\" value=\"0.5\"/><VstParam id=\"802\" value=\"12\"/>"
                                         "<VstParam id=\"770\" value=\"5\"/></VstParams>")));
    EXPECT_EQ(m_handler.GetParameter(ParamId{767}), 0.5f);
    EXPECT_EQ(m_handler.GetParameter(ParamId{768}), 0.25f);
    EXPECT_EQ(m_handler.GetParameter(ParamId{7}), 0.0f);   // mute
    EXPECT_EQ(m_handler.GetParameter(ParamId{30}), 0.0f);  // solo
    EXPECT_EQ(m_handler.GetParameter(ParamId{100}), 0.0f); // no value: 0
    // The result for 3120 follows id 1 rather than its own stored 0: with 0.5 stored for id 1 it
    // comes out as 0.5, and with 0 stored in the next read as about 0.379.
    EXPECT_EQ(m_handler.GetParameter(ParamId{3120}), 0.5f);
    // The text stores 5 for 770 and 12 for 802, and says nothing about 786. The unusable 12 makes
    // all of them fall back to 143, 159 and 175, which lie 16 apart.
    EXPECT_EQ(m_handler.GetParameter(ParamId{770}), 143.0f); // an invalid third knob target resets all three
    EXPECT_EQ(m_handler.GetParameter(ParamId{786}), 159.0f);
    EXPECT_EQ(m_handler.GetParameter(ParamId{802}), 175.0f);

    ASSERT_TRUE(Read(m_model, withXml(7, "<VstParams><VstParam id=\"3120\" value=\"0\"/>"
                                         "<VstParam id=\"1\" value=\"0\"/></VstParams>")));
    EXPECT_FLOAT_EQ(m_handler.GetParameter(ParamId{3120}), 0.3793103f);

    // In a version 1 state a 1 stored for id 1636 turns into 1 for 1634 and 1635 and 0 for 1636
    // itself.
    ASSERT_TRUE(Read(m_model, withXml(1, "<VstParams><VstParam id=\"1636\" value=\"1\"/></VstParams>")));
    EXPECT_EQ(m_handler.GetParameter(ParamId{1634}), 1.0f);
    EXPECT_EQ(m_handler.GetParameter(ParamId{1635}), 1.0f);
    EXPECT_EQ(m_handler.GetParameter(ParamId{1636}), 0.0f);

    // No XML root: the values and the fix-ups are left out, the rest restores.
    m_handler.SetParameter(ParamId::MixerInstTrack1Mute, 1.0f);
    source.SetRexPath(2, "/r.rx2");
    const Bytes withRex = Write(source);
    // Keeps four characters of the text. The path "/r.rx2" takes 8 bytes with its zero and padding
    // where an empty one takes 2, so the text starts 6 bytes later than in the base state. The cut
    // is therefore at xmlAt + 6 + 4.
    Bytes noRoot(withRex.begin(), withRex.end() - static_cast<long>(withRex.size() - (xmlAt + 4 + 6)));
    noRoot.push_back(0);
    ASSERT_TRUE(Read(m_model, noRoot));
    // Id 7 is the mute set above. A restore with a readable text sets it to 0, so the surviving 1
    // proves that the fix-ups were left out too.
    EXPECT_EQ(m_handler.GetParameter(ParamId{7}), 1.0f);
    EXPECT_EQ(m_model.GetRexPath(2), "/r.rx2");
}

// Programs of older stream versions named their knob targets differently.
TEST_F(ChunkManagerTest, KnobTargetsOfOlderProgramVersions)
{
    Bytes b = Write(m_other);
    std::size_t at = ProgramsAt(b);
    for (int pad = 0; pad < 5; ++pad)
    {
        // The version byte follows the block's four count bytes and eight magic bytes.
        if (pad >= 2)
            b[at + 4 + 8] = static_cast<std::uint8_t>(pad); // the program's stream version
        at += 4 + U32(b, at);
    }
    auto param = [](int id, int value) {
        return "<VstParam id=\"" + std::to_string(id) + "\" value=\"" + std::to_string(value) + "\"/>";
    };
    // Pad 3 stores 146, 162 and 178, which are 143, 159 and 175 with the pad number added. Pad 4
    // stores pairs such as 39 at 770 + 4 and 191 at 335 + 4.
    const std::string xml = "<VstParams>" + param(287 + 2, 1) + param(770 + 2, 191) + param(802 + 2, 207)
                            + param(770 + 3, 146) + param(786 + 3, 162) + param(802 + 3, 178)
                            + param(770 + 4, 39) + param(335 + 4, 191) + param(786 + 4, 57) + param(351 + 4, 73)
                            + param(802 + 4, 89) + param(367 + 4, 207) + "</VstParams>";
    ASSERT_TRUE(Read(m_model, WithParameterText(b, xml)));
    // The tables alternate parameter id and expected value. Pad 2 returns to the three defaults
    // and its value at 287 + 2 is cleared; pad 3 loses the added pad number; pad 4 has its pairs
    // exchanged, so 39 and 191 change places.
    const int version2[] = { 287 + 2, 0, 303 + 2, 0, 319 + 2, 0, 770 + 2, 143, 786 + 2, 159, 802 + 2, 175 };
    const int version3[] = { 770 + 3, 143, 786 + 3, 159, 802 + 3, 175 };
    const int version4[] = { 770 + 4, 191, 335 + 4, 39, 786 + 4, 73, 351 + 4, 57, 802 + 4, 207, 367 + 4, 89 };
    for (const auto& table : { std::vector<int>(std::begin(version2), std::end(version2)),
                               std::vector<int>(std::begin(version3), std::end(version3)),
                               std::vector<int>(std::begin(version4), std::end(version4)) })
        for (std::size_t i = 0; i < table.size(); i += 2)
            EXPECT_EQ(m_handler.GetParameter(ParamId{table[i]}), static_cast<float>(table[i + 1])) << "P" << table[i];
}

// Closed and open hi-hats are matched in order of appearance: pads 0 and 2 form group 1, pads 1
// and 3 group 2. That gives the expected 1, 2, 1, 2.
TEST_F(ChunkManagerTest, OldStatesPairHiHatsByDrumType)
{
    for (int pad : { 0, 1 })
        m_preset.SetInstrumentAttribute(pad, "Drum", "Closed Hi-Hat", false);
    for (int pad : { 2, 3 })
        m_preset.SetInstrumentAttribute(pad, "Drum", "Open Hi-Hat", false);
    // The preset's own version is made old as well, which is what TestPreset exposes SetVersion
    // for. The state itself is cut back to version 3 by Older.
    m_preset.SetVersion(2);
    ASSERT_TRUE(Read(m_model, Older(Write(m_other), 3)));
    const float expected[] = { 1, 2, 1, 2 };
    for (int k = 0; k < 4; ++k)
    {
        // The group has to arrive in two places, the parameter and the module word, so both are
        // compared with the same table.
        EXPECT_EQ(m_handler.GetParameter(ParamId{2375 + k}), expected[k]) << k;
        EXPECT_EQ(m_model.GetModuleWord(0, 1301, 10 + k), static_cast<int>(expected[k])) << k;
    }
}

// Makes a Slot's place in the LIST disagree with the pad number in its Head, to tell apart which
// of them the reader uses for switching lists and which for filling them.
TEST_F(ChunkManagerTest, SlotsSwitchByPlaceAndFillByTheirHead)
{
    const juce::String file = MakeFile("a.wav");
    Active(m_other, 4)[60] = Entry(file);
    Bytes b = Write(m_other);
    // The fifth Slot (pad 4's entry) names pad 3, the fourth (empty) pad 4.
    std::size_t at = PathListsAt(b) + 8 + 196 + 12;
    std::size_t fourth = 0;
    // Walks from Slot to Slot by their counts. Index 3 is remembered as the fourth, and after the
    // loop `at` stands on the fifth.
    for (int g = 0; g < 4; ++g)
    {
        if (g == 3)
            fourth = at;
        at += 8 + U32(b, at + 4);
    }
    // Offset 20 is the pad number: 12 bytes of LIST, count and Slot tag, then 8 bytes of the
    // Head's tag and count.
    b[fourth + 20] = 4;
    b[at + 20] = 3;

    // Only pad 4 is marked as loaded, so it is the pad whose active list must be preserved by
    // switching. Pad 3 is not loaded and keeps selector 0.
    m_model.GetProgramAt(4)->SetSamplesLoaded(true);
    m_model.GetProgramAt(3)->SetSamplesLoaded(false);
    ASSERT_TRUE(Read(m_model, b));
    EXPECT_EQ(m_model.GetProgramAt(4)->GetSamplePathSelector(), 1); // switched by place
    EXPECT_EQ(m_model.GetProgramAt(3)->GetSamplePathSelector(), 0);
    EXPECT_EQ(Active(m_model, 3).count(60), 1u); // filled by the Head naming pad 3
    EXPECT_TRUE(Active(m_model, 4).empty());
}

TEST_F(ChunkManagerTest, OnePadReaderTakesOnlyItsSlot)
{
    const juce::String a = MakeFile("a.wav");
    const juce::String c = MakeFile("c.wav");
    Active(m_other, 2)[70] = Entry(a);
    Active(m_other, 5)[71] = Entry(c);
    m_other.SetRexPath(2, "/two.rx2");
    const Bytes b = Write(m_other);
    // The stream starts at the path LISTs because this reader expects the version and project
    // block to have been passed.
    juce::MemoryInputStream in(b.data() + PathListsAt(b), b.size() - PathListsAt(b), false);
    m_model.LoadSamplePathListForTarget(in, 2, 9, &m_preset);
    const std::size_t at = PathListsAt(b);
    const std::size_t rex = 8 + U32(b, at + 4);
    // Though a single slot is taken, the reader consumes both LISTs to their end, which leaves a
    // caller at the first program block.
    EXPECT_EQ(static_cast<std::size_t>(in.getPosition()), rex + 8 + U32(b, at + rex + 4));
    EXPECT_EQ(Active(m_model, 9).size(), 1u);
    EXPECT_EQ(Active(m_model, 9).at(70).path, a);
    EXPECT_EQ(m_model.GetRexPath(9), "/two.rx2");
    // The source pad 2 is among those that must stay empty: the content goes to pad 9 and nowhere
    // else.
    for (int pad = 0; pad < 16; ++pad)
        if (pad != 9)
        {
            EXPECT_TRUE(Active(m_model, pad).empty()) << pad;
            EXPECT_TRUE(m_model.GetRexPath(pad).isEmpty()) << pad;
        }
}

// REX loops through the project's REX library stand-in, their slices in a temporary folder
// of the test's own.
class ChunkManagerRexTest : public ChunkManagerTest
{
protected:
    // The variables are set first and the folder finder is made anew afterwards, so the new
    // instance starts under this test's folders. The project rate comes last, once the library is
    // there to import with.
    void SetUp() override
    {
        m_environment.Set("XDG_DATA_HOME", m_folder.MakeFolder("data"));
        m_environment.Set("XDG_CONFIG_HOME", m_folder.MakeFolder("config"));
        m_environment.Set("TMPDIR", m_folder.MakeFolder("tmp"));
        MorvaneFindFolder::DestroyInstance();
        MorvaneFindFolder::CreateInstance(juce::String((m_folder.Path() / "base").string()));
        CSingleton<Resources>::GetInstance()->SetResourcesFolderPath(std::string(KELTO_BINARY_DIR) + "/resources");
        m_library = StreamingService::LoadRexLibrary();
        ASSERT_NE(m_library, nullptr);
        m_handler.SetParameter(ParamId::SampleRate, 48000.0f);
    }

    // Destroying the folder finder keeps its paths, which point into a folder that is about to
    // disappear, from reaching a later test.
    void TearDown() override
    {
        StreamingService::UnloadRexLibrary(m_library);
        MorvaneFindFolder::DestroyInstance();
    }

    // Builds a stereo loop of 100 frames a slice at a constant level. The first slice starts at
    // frame 0 and needs no cue, so four slices give cues at 100, 200 and 300.
    juce::File WriteLoop(const std::string& name, int slices)
    {
        Platform::Rex::LoopFileContent content;
        content.channels.assign(2, std::vector<float>(static_cast<std::size_t>(slices * 100), 0.25f));
        for (int s = 1; s < slices; ++s)
            content.cues.push_back(static_cast<std::uint32_t>(s * 100));
        const auto bytes = Platform::Rex::BuildLoopFile(content);
        const auto path = m_folder.Path() / "loops" / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return juce::File(juce::String(path.string()));
    }

    // Hides the base fixture's member of the same name. The cache variable set by the base
    // constructor belongs to that one, the variables set in SetUp to this one.
    Morvane::Testing::ScopedEnvironment m_environment;
    void* m_library = nullptr;
};

// Slice files lie in the per-process temporary folder, so the paths a state stores for them
// are stale in the next process: the slices imported afresh stand in for them.
TEST_F(ChunkManagerRexTest, StaleSlicePathsPointToTheFreshSlices)
{
    const juce::File loop = WriteLoop("Groove.wav", 4);
    const juce::File slices = GetRexSliceFolder(loop);
    m_other.SetRexPath(2, loop.getFullPathName());
    // Slots 57 to 60 name slices in a folder that does not exist, under the file names a fresh
    // import gives them. Slot 61 names a missing file unrelated to the loop.
    for (int s = 0; s < 4; ++s)
        Active(m_other, 2)[57 + s] = Entry("/gone/tmp/Groove.wav/Groove_Slice_00" + juce::String(s + 1) + ".wav");
    Active(m_other, 2)[61] = Entry("/gone/elsewhere.wav");
    const Bytes b = Write(m_other);
    // Writing the state must not import the loop; otherwise the later check would prove nothing
    // about the read.
    ASSERT_FALSE(slices.exists());

    // The single answer is for the unrelated file and skips it, which is why four entries remain
    // out of five.
    m_dialogs.answers = { 2 };
    ASSERT_TRUE(Read(m_model, b));
    EXPECT_TRUE(slices.isDirectory()) << "the whole read imports the loop again";
    const SamplePathList& list = Active(m_model, 2);
    ASSERT_EQ(list.size(), 4u);
    for (int s = 0; s < 4; ++s)
    {
        EXPECT_EQ(list.at(57 + s).path, slices.getChildFile("Groove_Slice_00" + juce::String(s + 1) + ".wav")
                                            .getFullPathName());
        EXPECT_EQ(list.at(57 + s).found, 1);
    }
    ASSERT_EQ(m_dialogs.questions.size(), 1u) << "only the file that is no slice is asked for";
    EXPECT_EQ(m_dialogs.questions[0], "File not found|Can not find /gone/elsewhere.wav|Yes/Skip/Skip all");
    EXPECT_EQ(m_model.GetRexPath(2), loop.getFullPathName());

    // The one-pad reader imports only when the slice folder is missing.
    ASSERT_TRUE(slices.deleteRecursively());
    // This reader takes the whole state and moves pad 2 to pad 9. The slice folder was deleted
    // just before, so the import has to happen again.
    juce::MemoryInputStream in(b.data(), b.size(), false);
    ASSERT_TRUE(m_model.LoadInstrumentFromState(in, 2, 9, &m_preset, &m_preset));
    EXPECT_TRUE(slices.isDirectory());
    // All five entries arrive this time: the slices are found, and the unrelated file is kept
    // because nobody could be asked about it.
    ASSERT_EQ(Active(m_model, 9).size(), 5u);
    EXPECT_EQ(Active(m_model, 9).at(61).found, 0) << "no message thread to ask on: kept, not dropped";
    EXPECT_EQ(Active(m_model, 9).at(60).path, slices.getChildFile("Groove_Slice_004.wav").getFullPathName());
    EXPECT_EQ(m_model.GetRexPath(9), loop.getFullPathName());
}

// A loop whose name starts with "~" (a home folder's name to a juce::File) keeps its slices
// in the temporary folder, and a state's stale slice paths find them there.
TEST_F(ChunkManagerRexTest, LoopNamedLikeAHomeFolderFindsItsSlicesInTheTemporaryFolder)
{
    // The home folder and the current folder are both pointed at new empty folders, so a slice
    // written to either by mistake shows up in the checks at the end.
    m_environment.Set("HOME", m_folder.MakeFolder("home"));
    const std::filesystem::path current = m_folder.MakeFolder("cwd");
    m_environment.ChangeDirectory(current);
    const juce::File loop = WriteLoop("~Groove.wav", 2);
    const juce::File slices = GetRexSliceFolder(loop);
    EXPECT_EQ(slices.getParentDirectory(), MorvaneFindFolder::GetInstance()->GetTempFolder());
    m_other.SetRexPath(2, loop.getFullPathName());
    for (int s = 0; s < 2; ++s)
        Active(m_other, 2)[57 + s] = Entry("/gone/tmp/~Groove.wav/~Groove_Slice_00" + juce::String(s + 1) + ".wav");
    const Bytes b = Write(m_other);

    ASSERT_TRUE(Read(m_model, b));
    const SamplePathList& list = Active(m_model, 2);
    ASSERT_EQ(list.size(), 2u);
    for (int s = 0; s < 2; ++s)
    {
        // The expected path is joined as text. juce::File::getChildFile would take a name starting
        // with "~" for an absolute path and leave the slice folder.
        EXPECT_EQ(list.at(57 + s).path, slices.getFullPathName() + "/~Groove_Slice_00" + juce::String(s + 1) + ".wav");
        EXPECT_EQ(list.at(57 + s).found, 1);
    }
    EXPECT_TRUE(m_dialogs.questions.empty());
    EXPECT_TRUE(std::filesystem::is_empty(m_folder.Path() / "home"));
    EXPECT_TRUE(std::filesystem::is_empty(current));
}

// Sample files at and away from the project rate, written with JUCE's own writers.
class ChunkManagerSampleTest : public ChunkManagerTest
{
protected:
    // The project rate is 48000 Hz here, so files at 44100 Hz need conversion. Alerts are switched
    // on because the loader's messages are shown only while that parameter allows them.
    void SetUp() override
    {
        m_handler.SetParameter(ParamId::SampleRate, 48000.0f);
        m_handler.SetParameter(ParamId::AlertsEnabled, 1.0f);
    }

    // MakeFile is used for creating the folders. Its placeholder, or an earlier file of the same
    // name, is deleted so that the audio does not start behind old content.
    juce::File WriteAudio(const std::string& name, bool aiff, double rate, int frames)
    {
        juce::File file(MakeFile(name));
        file.deleteFile();
        juce::AiffAudioFormat aiffFormat;
        juce::WavAudioFormat wavFormat;
        // The cast gives both branches the common base type; without it the conditional expression
        // has no single type to refer to.
        juce::AudioFormat& format = aiff ? static_cast<juce::AudioFormat&>(aiffFormat) : wavFormat;
        return WriteSineAudioFile(file, format, rate, frames);
    }

    // Rate and length of a file as a WAV reader sees it; 0, 0 when it is no WAV.
    static std::pair<double, juce::int64> WavShape(const juce::File& file)
    {
        juce::WavAudioFormat wav;
        // The reader takes over the stream, and the `true` has the stream deleted when the file
        // turns out to be no WAV.
        std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(new juce::FileInputStream(file), true));
        return reader != nullptr ? std::pair(reader->sampleRate, reader->lengthInSamples) : std::pair(0.0, juce::int64{});
    }

    // Writes a mono 16-bit file of chosen length and loudness. A level of 0 gives silence, which
    // lets a test recognise samples taken from this file.
    static void WriteWav(const fs::path& path, double rate, int frames, float level = 0.5f)
    {
        // A juce::FileOutputStream opened on an existing file continues at its end, so the old
        // file has to go first.
        fs::remove(path);
        juce::WavAudioFormat wav;
        auto out = std::make_unique<juce::FileOutputStream>(juce::File(juce::String(path.string())));
        std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(out.get(), rate, 1, 16, {}, 0));
        ASSERT_NE(writer, nullptr);
        // The writer owns the stream once it exists. Ownership is given up only after the check,
        // so a failed creation still leaves the stream to be freed here.
        out.release();
        juce::AudioBuffer<float> buffer(1, frames);
        for (int i = 0; i < frames; ++i)
            buffer.setSample(0, i, level * std::sin(0.05f * static_cast<float>(i)));
        writer->writeFromAudioSampleBuffer(buffer, 0, frames);
    }

    static std::pair<double, juce::int64> WavShape(const fs::path& file)
    {
        return WavShape(juce::File(juce::String(file.string())));
    }

    static std::string ReadBytes(const fs::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // The files in the cache folder of the test's own.
    std::vector<fs::path> CacheFiles() const
    {
        std::vector<fs::path> files;
        std::error_code error;
        for (fs::directory_iterator it(m_folder.Path() / "cache" / "Morvane" / "Kelto" / "Samples", error), end;
             !error && it != end; it.increment(error))
            files.push_back(it->path());
        std::sort(files.begin(), files.end());
        return files;
    }

    // The sample data a model opens at the project rate; empty when it did not open.
    static std::string LoadData(ZRKPresetChunkManager& model, const juce::String& path)
    {
        std::FILE* file = nullptr;
        StreamingService::AudioFileHeader header;
        if (model.LoadSampleFile(path, file, header) != 0 || file == nullptr)
            return {};
        // The expected byte count is frames times bytes per sample times channels. A shorter read
        // returns an empty string, so a truncated file cannot pass for a valid one.
        std::string data(static_cast<std::size_t>(header.frames) * static_cast<std::size_t>(header.bytesPerSample)
                             * static_cast<std::size_t>(header.channels),
                         '\0');
        const bool read = StreamingService::SeekFile(file, header.dataOffset)
                          && std::fread(data.data(), 1, data.size(), file) == data.size();
        // The file is closed whether or not the read succeeded, through the counting function that
        // keeps GetOpenFileCount right.
        StreamingService::CloseFileCounted(file);
        return read ? data : std::string();
    }

    // Opens and closes a sample for its result and header. It also checks the rule that a file is
    // handed over exactly when the result is 0, so callers of this helper test that along the way.
    int Load(const juce::String& path, StreamingService::AudioFileHeader& header)
    {
        std::FILE* file = nullptr;
        const int result = m_model.LoadSampleFile(path, file, header);
        EXPECT_EQ(result == 0, file != nullptr);
        if (file != nullptr)
            StreamingService::CloseFileCounted(file);
        return result;
    }
};

TEST_F(ChunkManagerSampleTest, SamplesAwayFromTheProjectRateAreConvertedIntoTheUsersCache)
{
    constexpr int kFrames = 1000;
    // The length is rounded down: 1000 * 48000 / 44100 is 1088.4, so 1088 frames are expected.
    constexpr juce::int64 kConverted = kFrames * 48000LL / 44100;
    StreamingService::AudioFileHeader header;

    // Away from the project rate: a WAV copy at that rate in the cache folder.
    const juce::File kick = WriteAudio("kit/kick.aif", true, 44100.0, kFrames);
    ASSERT_EQ(Load(kick.getFullPathName(), header), 0);
    EXPECT_EQ(header.sampleRate, 48000.0f);
    EXPECT_EQ(header.frames, static_cast<std::uint32_t>(kConverted));
    std::vector<fs::path> copies = CacheFiles();
    ASSERT_EQ(copies.size(), 1u) << "no temporary file stays";
    EXPECT_EQ(WavShape(copies[0]), std::pair(48000.0, kConverted));
    // A copy's name has 33 characters before this ending. The source was an AIFF file, yet the
    // copy is named and written as WAV, with the rate as the last part.
    EXPECT_EQ(copies[0].filename().string().substr(33), ".wav.48000");

    // Taken again as it is; a copy of the wrong length (an interrupted write) is made again.
    const auto written = fs::last_write_time(copies[0]);
    // The unchanged write time shows that the existing copy was used, not written again with the
    // same content.
    ASSERT_EQ(Load(kick.getFullPathName(), header), 0);
    EXPECT_EQ(fs::last_write_time(copies[0]), written);
    // Puts a readable WAV of the right rate but only 10 frames in the copy's place, so length is
    // the one thing that can give it away.
    WriteWav(copies[0], 48000.0, 10);
    ASSERT_EQ(Load(kick.getFullPathName(), header), 0);
    EXPECT_EQ(WavShape(copies[0]).second, kConverted);
    EXPECT_EQ(CacheFiles().size(), 1u);

    // A file of the same name elsewhere, and the same file once changed, each have a copy of
    // their own: never the other's samples.
    const juce::File other = WriteAudio("elsewhere/kick.aif", true, 44100.0, 2 * kFrames);
    ASSERT_EQ(Load(other.getFullPathName(), header), 0);
    EXPECT_EQ(header.frames, static_cast<std::uint32_t>(2 * kFrames * 48000LL / 44100));
    // Rewrites the source at the same path with half the frames, 500, which convert to 544.
    // Together with the first copy and the one for the other folder that makes three files in the
    // cache.
    WriteAudio("kit/kick.aif", true, 44100.0, kFrames / 2);
    ASSERT_EQ(Load(kick.getFullPathName(), header), 0);
    EXPECT_EQ(header.frames, static_cast<std::uint32_t>(kFrames / 2 * 48000LL / 44100));
    EXPECT_EQ(CacheFiles().size(), 3u);

    // At the project rate: the file itself, no copy.
    const juce::File hat = WriteAudio("kit/hat.wav", false, 48000.0, kFrames);
    // No fourth copy appears, since a file at the project rate is opened directly.
    ASSERT_EQ(Load(hat.getFullPathName(), header), 0);
    EXPECT_EQ(header.frames, static_cast<std::uint32_t>(kFrames));
    EXPECT_EQ(CacheFiles().size(), 3u);
    EXPECT_TRUE(m_dialogs.alerts.empty());
    EXPECT_EQ(Morvane::Testing::FileNamesIn(m_folder.Path() / "kit"), std::set<std::string>({ "kick.aif", "hat.wav" }));
}

// A project, kit, bundle or host chunk may name any file by its absolute path: nothing is
// written beside it, and what lies there under the old cache names is not taken (it may be
// stale, or anyone's), whatever the file's own folder allows.
TEST_F(ChunkManagerSampleTest, NothingBesideASampleIsWrittenOrTakenForItsCopy)
{
    constexpr int kFrames = 800;
    const juce::File shared = WriteAudio("shared/loop.wav", false, 44100.0, kFrames);
    // A copy of the old naming beside it, of the right rate and length but other samples.
    const fs::path beside = m_folder.Path() / "shared" / "loop.wav.48000";
    // The decoy has the expected 800 * 48000 / 44100 = 870 frames and the right rate, so neither
    // could rule it out. Its level of 0 makes it recognisable by content.
    WriteWav(beside, 48000.0, static_cast<int>(kFrames * 48000LL / 44100), 0.0f);
    const std::string besideBytes = ReadBytes(beside);
    const auto besideTime = fs::last_write_time(beside);

    const std::string converted = LoadData(m_model, shared.getFullPathName());
    ASSERT_FALSE(converted.empty());
    // Compares with a string of zeros of the same length, which is what the decoy would have
    // delivered.
    EXPECT_NE(converted, std::string(converted.size(), '\0')) << "the old copy's silence was taken";
    EXPECT_EQ(ReadBytes(beside), besideBytes);
    EXPECT_EQ(fs::last_write_time(beside), besideTime);
    EXPECT_EQ(Morvane::Testing::FileNamesIn(m_folder.Path() / "shared"), std::set<std::string>({ "loop.wav", "loop.wav.48000" }));
    EXPECT_EQ(CacheFiles().size(), 1u);
}

// Where no copy can be kept (the cache folder cannot be made or written), the sample is
// converted in memory: the same samples as a kept copy, nothing written anywhere, said once.
TEST_F(ChunkManagerSampleTest, WithoutAWritableCacheSamplesAreConvertedInMemory)
{
    const juce::File kick = WriteAudio("library/kick.wav", false, 44100.0, 1200);
    const juce::File snare = WriteAudio("library/snare.wav", false, 44100.0, 900);
    // The reference is made by the other manager while the cache still works. The cache is then
    // removed, so no kept copy can serve the cases below.
    const std::string expected = LoadData(m_other, kick.getFullPathName());
    ASSERT_FALSE(expected.empty());
    fs::remove_all(m_folder.Path() / "cache");

    // `make` prepares the unusable cache at the path it is given. `needsUserRights` marks a case
    // that depends on file permissions being enforced.
    struct Case
    {
        const char* what;
        std::function<void(const fs::path& cache)> make;
        bool needsUserRights;
    };
    const Case cases[] = {
        { "the cache folder's place is a file", [](const fs::path& cache) {
             fs::create_directories(cache.parent_path());
             std::ofstream(cache) << "not a folder";
         }, false },
        { "the cache folder is read-only", [](const fs::path& cache) {
             fs::create_directories(cache);
             fs::permissions(cache, fs::perms::owner_read | fs::perms::owner_exec);
         }, true },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.needsUserRights && ::geteuid() == 0)
            continue; // file permissions do not bind the super-user
        // Each case uses a folder named after its description, so the obstacle made by one does
        // not affect the next.
        const fs::path cache = m_folder.Path() / c.what;
        m_environment.Set("XDG_CACHE_HOME", cache.string());
        c.make(cache);
        ZRKPresetChunkManager model { &m_handler };
        Morvane::Testing::LogCapture log({ "preset" }, kLogWarning);
        // The count is compared after the loads because a conversion in memory also hands out an
        // open file, which has to be counted and closed like one from disk.
        const int openBefore = StreamingService::GetOpenFileCount();
        EXPECT_EQ(LoadData(model, kick.getFullPathName()), expected);
        EXPECT_FALSE(LoadData(model, snare.getFullPathName()).empty());
        EXPECT_EQ(StreamingService::GetOpenFileCount(), openBefore);
        EXPECT_EQ(log.Count(), 1u) << "said once, not once per sample";
        EXPECT_NE(log.LineWith("converted in memory"), "");
        std::error_code error;
        // The rights are given back before looking inside the folder. The overload with an error
        // code keeps a failure here from throwing.
        fs::permissions(cache, fs::perms::owner_all, fs::perm_options::add, error);
        EXPECT_FALSE(fs::is_directory(cache / "Morvane" / "Kelto" / "Samples")) << "nothing was kept";
        EXPECT_EQ(Morvane::Testing::FileNamesIn(m_folder.Path() / "library"), std::set<std::string>({ "kick.wav", "snare.wav" }));
    }
    EXPECT_TRUE(m_dialogs.alerts.empty());
}

// The engine's own rates all play samples of any rate; a rate it has no constants for says
// so once, to the user, the log and the host's error output, until the rate changes.
TEST_F(ChunkManagerSampleTest, RatesWithoutEngineConstantsSaySoOnceAndTheOthersConvert)
{
    const juce::File kick = WriteAudio("kick.wav", false, 44100.0, 441);
    const juce::File snare = WriteAudio("snare.aif", true, 48000.0, 480);
    StreamingService::AudioFileHeader header;
    for (const float rate : { 44100.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f })
    {
        SCOPED_TRACE(rate);
        m_handler.SetParameter(ParamId::SampleRate, rate);
        ASSERT_EQ(Load(kick.getFullPathName(), header), 0);
        EXPECT_EQ(header.sampleRate, rate);
        // The source lasts a hundredth of a second, so the expected length is rate / 100: 480
        // frames at 48000 Hz and 1920 at 192000 Hz.
        EXPECT_EQ(header.frames, static_cast<std::uint32_t>(441.0 * rate / 44100.0));
    }

    Morvane::Testing::LogCapture log({ "preset" }, kLogWarning);
    // Sets the rate and tries two files three times, six refusals in all, and returns what went to
    // the error output. The files differ in format and rate, so the single message cannot depend
    // on either.
    const auto refusals = [&](float rate) {
        m_handler.SetParameter(ParamId::SampleRate, rate);
        ::testing::internal::CaptureStderr();
        for (int round = 0; round < 3; ++round)
        {
            EXPECT_EQ(Load(kick.getFullPathName(), header), -1);
            EXPECT_EQ(Load(snare.getFullPathName(), header), -1);
        }
        return ::testing::internal::GetCapturedStderr();
    };
    const std::string told = refusals(22050.0f);
    EXPECT_EQ(m_dialogs.alerts, std::vector<std::string>(
                                    { "AUDIO SAMPLES LOADER:|Unsupported project sample rate (must be 44.1, 48, 88.2 or 96 KHz)" }));
    EXPECT_EQ(log.Count(), 1u);
    EXPECT_NE(log.LineWith("the host plays at 22050 Hz"), "");
    EXPECT_NE(told.find("Unsupported project sample rate (must be 44.1, 48, 88.2 or 96 KHz): the host plays at 22050 Hz"),
              std::string::npos)
        << told;
    // Searches again from just behind the first hit; finding nothing proves the rate was printed
    // once for six refusals.
    EXPECT_EQ(told.find("22050", told.find("22050") + 1), std::string::npos) << "once: " << told;

    // Another rate is told of anew; back at a rate the engine knows and away again, too.
    EXPECT_NE(refusals(32000.0f).find("32000 Hz"), std::string::npos);
    m_handler.SetParameter(ParamId::SampleRate, 48000.0f);
    EXPECT_EQ(Load(kick.getFullPathName(), header), 0);
    EXPECT_NE(refusals(22050.0f).find("22050 Hz"), std::string::npos);
    // Three messages: one for 22050, one for 32000, and one more for 22050 after a supported rate
    // had come between.
    EXPECT_EQ(m_dialogs.alerts.size(), 3u);
    EXPECT_EQ(log.Count(), 3u);
}

TEST_F(ChunkManagerSampleTest, SamplesThatCannotOpenSayWhy)
{
    const juce::File kick = WriteAudio("kick.aif", true, 44100.0, 100);
    const juce::String missing = juce::String(m_folder.Path().string()) + "/none.wav";
    const juce::String text = MakeFile("text.wav", "no audio here");
    // The name alone is 600 characters long. The message must still quote the full path, as the
    // expected text shows.
    const juce::String longPath = juce::String(m_folder.Path().string()) + "/" + juce::String::repeatedString("a", 600) + ".wav";
    StreamingService::AudioFileHeader header;

    EXPECT_EQ(Load(missing, header), -1);
    EXPECT_EQ(Load(longPath, header), -1) << "an over-long path is refused, not cut";
    EXPECT_EQ(Load(text, header), -1);
    m_handler.SetParameter(ParamId::SampleRate, 22050.0f);
    EXPECT_EQ(Load(kick.getFullPathName(), header), -1);
    // The order of these messages is the order of the four loads above, one message for each
    // failure.
    const std::vector<std::string> expected = {
        "AUDIO SAMPLES LOADER:|No file \"" + missing.toStdString() + "\"",
        "AUDIO SAMPLES LOADER:|No file \"" + longPath.toStdString() + "\"",
        "AUDIO SAMPLES LOADER:|Unsupported sample format",
        "AUDIO SAMPLES LOADER:|Unsupported project sample rate (must be 44.1, 48, 88.2 or 96 KHz)",
    };
    EXPECT_EQ(m_dialogs.alerts, expected);
    EXPECT_FALSE(kick.getSiblingFile("kick.wav.22050").exists());

    // A file of the project's own rate opens whatever that rate is.
    const juce::File low = WriteAudio("low.wav", false, 22050.0, 100);
    // The project rate is still 22050 here, the one refused for the other file. Nothing has to be
    // converted for this file, so the rate does not stand in its way.
    EXPECT_EQ(Load(low.getFullPathName(), header), 0);

    // Messages only while they are allowed.
    m_dialogs.alerts.clear();
    m_handler.SetParameter(ParamId::AlertsEnabled, 0.0f);
    EXPECT_EQ(Load(missing, header), -1);
    EXPECT_EQ(Load(kick.getFullPathName(), header), -1);
    EXPECT_TRUE(m_dialogs.alerts.empty());
}

class CountingListener : public StreamingService::SampleServerListener
{
public:
    void OnSampleHeadLoaded(std::uint16_t) override {}
    void OnSampleFileReplaced(std::uint16_t) override {}
    void OnSampleBuffersFreed(std::uint16_t) override { ++freed; }
    // Atomic because the test polls it while the server may be calling from a thread of its own.
    std::atomic<int> freed { 0 };
};

// The list a program's loaded samples came from is never overwritten by a later read; a
// release frees exactly what was handed over.
TEST_F(ChunkManagerSampleTest, LoadedListsSurviveTheNextRead)
{
    // The server must exist before a client can register, and the client number has to reach the
    // model before it loads samples. The listener is a local, so it must be unregistered before
    // the test returns.
    StreamingService::CreateServer();
    CountingListener listener;
    const std::int32_t client = StreamingService::RegisterClient(&listener);
    ASSERT_GE(client, 0);
    m_model.SetSampleServerClient(client);

    const juce::String a = WriteAudio("a.wav", false, 48000.0, 500).getFullPathName();
    const juce::String b = WriteAudio("b.wav", false, 48000.0, 500).getFullPathName();
    const juce::String c = WriteAudio("c.wav", false, 48000.0, 500).getFullPathName();
    Active(m_other, 0)[57] = Entry(a);
    Active(m_other, 0)[58] = Entry(b);
    const Bytes first = Write(m_other);
    // The second state differs from the first in the same pad: one entry, c, at a slot that a used
    // before.
    Active(m_other, 0).clear();
    Active(m_other, 0)[57] = Entry(c);
    const Bytes second = Write(m_other);

    auto uidAt = [&](int slot) {
        std::int32_t uid = 0;
        std::memcpy(&uid, reinterpret_cast<const std::uint8_t*>(m_model.GetProgramAt(0)->GetRecord(slot, nullptr)) + 8, 4);
        return uid;
    };

    ASSERT_TRUE(Read(m_model, first));
    ASSERT_TRUE(Read(m_model, first)); // before a load the same list is read again
    ZRKProgramPreset& program = *m_model.GetProgramAt(0);
    const int selector = program.GetSamplePathSelector();
    int handed = 0;
    // LoadSamplesForProgram counts programs from 1, so 1 means pad 0. The second argument receives
    // how many samples were handed to the server.
    ASSERT_EQ(m_model.LoadSamplesForProgram(1, &handed), 0);
    EXPECT_EQ(handed, 2);
    // A copy, not a reference: the original list is emptied later and would be useless for
    // comparison.
    const SamplePathList loaded = Active(m_model, 0);
    EXPECT_EQ(uidAt(57), loaded.at(57).sampleId);
    EXPECT_EQ(uidAt(58), loaded.at(58).sampleId);
    EXPECT_NE(loaded.at(57).sampleId, loaded.at(58).sampleId);

    ASSERT_TRUE(Read(m_model, second));
    // With samples loaded, the read fills the other list and makes it the active one. The old list
    // keeps the ids that a release needs.
    EXPECT_NE(program.GetSamplePathSelector(), selector);
    const SamplePathList& kept = program.GetSamplePathList(selector);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept.at(57).sampleId, loaded.at(57).sampleId);
    EXPECT_EQ(kept.at(58).path, b);
    EXPECT_EQ(Active(m_model, 0).at(57).path, c);

    // Releases the list the loaded samples came from, which is now the inactive one. The new
    // active list is left alone.
    EXPECT_EQ(m_model.ReleaseSamplesForProgram(1), 0);
    EXPECT_TRUE(kept.empty());
    EXPECT_FALSE(program.AreSamplesLoaded());
    EXPECT_TRUE(Morvane::Testing::WaitUntil([&] { return listener.freed.load() >= 2; }));
    // The wait ends at two or more; this line makes sure it was not more than the two samples
    // handed over.
    EXPECT_EQ(listener.freed, 2);

    // The load now works from the active list that the second read filled, which is why a single
    // sample is handed over.
    ASSERT_EQ(m_model.LoadSamplesForProgram(1, &handed), 0);
    EXPECT_EQ(handed, 1);
    EXPECT_EQ(uidAt(57), Active(m_model, 0).at(57).sampleId);
    EXPECT_EQ(m_model.ReleaseSamplesForProgram(1), 0) << "the inactive list is empty: only the flag clears";
    EXPECT_EQ(Active(m_model, 0).size(), 1u);

    // The client leaves before the server is destroyed, while its listener still exists.
    StreamingService::UnregisterClient(client);
    StreamingService::DestroyServer();
}

TEST_F(ChunkManagerTest, MissingFilesAskTheUser)
{
    const juce::String located = MakeFile("song/found/here.wav");
    for (int i = 0; i < 4; ++i)
        Active(m_other, 0)[57 + i] = Entry("/missing/" + juce::String(i) + ".wav");
    const Bytes b = Write(m_other);

    // Three answers for four missing files: Yes opens the chooser and takes `located`, Skip drops
    // the second, Skip all drops the third and, without another question, the fourth.
    m_dialogs.answers = { 1, 2, 3 };
    m_dialogs.chosen = located;
    ASSERT_TRUE(Read(m_model, b));
    ASSERT_EQ(m_dialogs.questions.size(), 3u); // the fourth is skipped silently
    EXPECT_EQ(m_dialogs.questions[0], "File not found|Can not find /missing/0.wav|Yes/Skip/Skip all");
    EXPECT_EQ(m_dialogs.chooser, "Please locate file...|*.wav;*.aif;*.aiff");
    const SamplePathList& list = Active(m_model, 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.at(57).path, located);
    EXPECT_EQ(list.at(57).found, 1);
    // The located file lies below the preset's folder, so the entry becomes relative although it
    // was stored as absolute.
    EXPECT_EQ(list.at(57).relative, 1);

    // Cancelled: the entry stays, not found.
    m_dialogs = ScriptedDialogs {};
    // `chosen` is empty again after the reset. The first Yes therefore ends in a cancelled
    // chooser, and three Skips drop the other entries, leaving the one that was not found.
    m_dialogs.answers = { 1, 2, 2, 2 };
    ASSERT_TRUE(Read(m_model, b));
    EXPECT_EQ(Active(m_model, 0).size(), 1u);
    EXPECT_EQ(Active(m_model, 0).at(57).found, 0);
}

// Without the message thread's lock nobody can be asked: the missing files stay, unasked,
// and the log says so once for the lock and once per file.
TEST_F(ChunkManagerTest, OnePadReaderWithoutTheMessageLockKeepsTheMissingFilesUnasked)
{
    for (int i = 0; i < 3; ++i)
        Active(m_other, 1)[57 + i] = Entry("/missing/" + juce::String(i) + ".wav");
    const Bytes b = Write(m_other);
    juce::MemoryInputStream in(b.data() + PathListsAt(b), b.size() - PathListsAt(b), false);
    Morvane::Testing::LogCapture log({ "preset" }, kLogWarning);
    // No message manager runs in this test: the lock cannot be taken.
    m_model.LoadSamplePathListForTarget(in, 1, 1, &m_preset);
    EXPECT_TRUE(m_dialogs.questions.empty());
    ASSERT_EQ(Active(m_model, 1).size(), 3u);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(Active(m_model, 1).at(57 + i).path, "/missing/" + juce::String(i) + ".wav");
        EXPECT_EQ(Active(m_model, 1).at(57 + i).found, 0);
        EXPECT_NE(log.LineWith("kept in the project unloaded: /missing/" + std::to_string(i) + ".wav"), "");
    }
    EXPECT_NE(log.LineWith("unable to lock messagemanager"), "");
}

// A missing sample is dropped only by a user's "Skip" or "Skip all": where nobody answers
// (no dialogs, or dialogs that cannot ask) it stays in the list, unloaded and silent, the log
// names it, every state written afterwards holds it, and a read once the file is back finds
// it.
// A sample file that cannot be loaded (unsupported, or gone since the read) is told of and
// silences its own layer only: the program's other samples load, and a Sample record the
// list does not name (its file skipped) plays nothing.
TEST_F(ChunkManagerSampleTest, ASampleThatFailsSilencesOnlyItsOwnLayer)
{
    StreamingService::CreateServer();
    CountingListener listener;
    const std::int32_t client = StreamingService::RegisterClient(&listener);
    ASSERT_GE(client, 0);
    m_model.SetSampleServerClient(client);
    auto uidAt = [&](int slot) {
        std::int32_t uid = 0;
        std::memcpy(&uid, reinterpret_cast<const std::uint8_t*>(m_model.GetProgramAt(0)->GetRecord(slot, nullptr)) + 8, 4);
        return uid;
    };
    const juce::String a = WriteAudio("a.wav", false, 48000.0, 500).getFullPathName();
    const juce::String text = MakeFile("text.wav", "no audio here");
    const juce::String c = WriteAudio("c.wav", false, 48000.0, 500).getFullPathName();
    Active(m_other, 0)[57] = Entry(a);
    Active(m_other, 0)[58] = Entry(text);
    Active(m_other, 0)[59] = Entry(c);
    Active(m_other, 0)[60] = Entry("/gone/skipped.wav");
    const Bytes stored = Write(m_other);
    m_dialogs.answers = { 2 };
    ASSERT_TRUE(Read(m_model, stored));
    ASSERT_EQ(Active(m_model, 0).size(), 3u) << "the user skipped the fourth";
    for (int slot = 57; slot <= 60; ++slot)
    {
        auto* record = reinterpret_cast<std::uint8_t*>(m_model.GetProgramAt(0)->GetRecord(slot, nullptr));
        ASSERT_NE(record, nullptr);
        record[3] |= 0x80; // in use, as the program the state came with has them
        // A leftover id makes the test strict: a slot that is just passed over would still show 7
        // instead of "no sample".
        const std::int32_t stale = 7;
        std::memcpy(record + 8, &stale, 4);
    }

    int handed = 0;
    // The result reports that something failed, while the count still tells of the two samples
    // that were handed over. A caller must not read -1 as nothing loaded.
    EXPECT_EQ(m_model.LoadSamplesForProgram(1, &handed), -1);
    EXPECT_EQ(handed, 2);
    EXPECT_EQ(m_dialogs.alerts, std::vector<std::string> { "AUDIO SAMPLES LOADER:|Unsupported sample format" });
    EXPECT_EQ(uidAt(57), Active(m_model, 0).at(57).sampleId);
    EXPECT_EQ(uidAt(59), Active(m_model, 0).at(59).sampleId);
    EXPECT_NE(uidAt(57), StreamingService::kNoSampleUID);
    EXPECT_NE(uidAt(59), StreamingService::kNoSampleUID);
    EXPECT_EQ(uidAt(58), StreamingService::kNoSampleUID);
    EXPECT_EQ(uidAt(60), StreamingService::kNoSampleUID);
    EXPECT_EQ(Active(m_model, 0).at(58).path, text) << "kept: the file may be mended";

    StreamingService::UnregisterClient(client);
    StreamingService::DestroyServer();
}

TEST_F(ChunkManagerSampleTest, WithNobodyToAskAMissingSampleStaysInTheProject)
{
    // Overrides the alert alone, so questions and the file chooser fall back to what the interface
    // itself provides.
    class NobodyThere : public ModelDialogInterface
    {
    public:
        void ShowAlertMessage(AlertIcon, const juce::String&, const juce::String&) override {}
    };
    NobodyThere nobody;
    const juce::File kick = WriteAudio("kick.wav", false, 48000.0, 200);
    const juce::File away = kick.getSiblingFile("away.wav");
    // The same file is put on every pad, so the log check can expect one line per pad, 16 in all.
    for (int pad = 0; pad < 16; ++pad)
        Active(m_other, pad)[57] = Entry(kick.getFullPathName());
    const Bytes stored = Write(m_other);
    // The file is moved away after the state was written. It is moved instead of deleted so that
    // it can come back unchanged later in the loop.
    ASSERT_TRUE(kick.moveFileTo(away));

    for (ModelDialogInterface* dialogs : { static_cast<ModelDialogInterface*>(nullptr),
                                           static_cast<ModelDialogInterface*>(&nobody) })
    {
        SCOPED_TRACE(dialogs == nullptr ? "no dialogs" : "dialogs that cannot ask");
        m_model.SetDialogs(dialogs);
        Morvane::Testing::LogCapture log({ "preset" }, kLogWarning);
        ASSERT_TRUE(Read(m_model, stored));
        for (int pad = 0; pad < 16; ++pad)
        {
            ASSERT_EQ(Active(m_model, pad).size(), 1u) << pad;
            EXPECT_EQ(Active(m_model, pad).at(57).path, kick.getFullPathName());
            EXPECT_EQ(Active(m_model, pad).at(57).found, 0);
        }
        const std::string kept = "kept in the project unloaded: " + kick.getFullPathName().toStdString();
        const auto lines = log.Lines();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& line) { return line.find(kept) != std::string::npos; }),
                  16);

        // Its pad plays nothing: the sample id its record kept names no sample of this run.
        std::int32_t uid = 0;
        auto* record = reinterpret_cast<std::uint8_t*>(m_model.GetProgramAt(0)->GetRecord(57, nullptr));
        const std::int32_t stale = 3;
        std::memcpy(record + 8, &stale, 4);
        // Returns 0: an entry whose file was not found by the read does not count as a failed
        // load. The stale id in its record is cleared all the same.
        EXPECT_EQ(m_model.LoadSamplesForProgram(1), 0);
        std::memcpy(&uid, record + 8, 4);
        EXPECT_EQ(uid, StreamingService::kNoSampleUID);

        // What the model writes now still names the file, pad by pad.
        const Bytes written = Write(m_model);
        // Parses the written bytes directly, without a model, so the check does not depend on how
        // a read treats missing files.
        const StoredPathLists lists =
            ZRKPresetChunkManager::ParseSamplePathChunks(written.data(), written.size(), PathListsAt(written), std::nullopt);
        ASSERT_EQ(lists.slots.size(), 16u);
        for (const StoredSlotList& slot : lists.slots)
        {
            ASSERT_EQ(slot.entries.size(), 1u) << slot.index;
            EXPECT_EQ(slot.entries[0].path, kick.getFullPathName().toStdString());
        }

        // The file back: the next read of that state finds it.
        ASSERT_TRUE(away.moveFileTo(kick));
        ZRKPresetChunkManager again(&m_handler);
        ASSERT_TRUE(Read(again, written));
        EXPECT_EQ(Active(again, 15).at(57).found, 1);
        // Takes the file away again, since the second round of the loop starts from a missing file
        // too.
        ASSERT_TRUE(kick.moveFileTo(away));
    }
    // `nobody` is a local and ends before the fixture's models do, so the pointer to it is
    // replaced here.
    m_model.SetDialogs(&m_dialogs);
}

TEST_F(ChunkManagerTest, MalformedPathChunksStopTheReading)
{
    Active(m_other, 0)[57] = Entry(MakeFile("a.wav"));
    const Bytes good = Write(m_other);
    const std::size_t spth = PathListsAt(good) + 8 + 196;
    // From the start of the SPth LIST, 12 bytes lead to the first Slot and 12 more to its Head
    // chunk.
    const std::size_t head = spth + 12 + 12;
    Bytes highPad = good;
    // Pads run from 0 to 15, so 16 is the first number that must be refused.
    highPad[head + 8] = 16;
    Bytes longHead = good;
    // The Head's real count is 4; a 6 would make it swallow the first bytes of the entry that
    // follows.
    PutU32(longHead, head + 4, 6);
    Bytes bigId = good;
    // The slot number of the entry is stored in two bytes, low byte first, so 00 04 reads as 1024.
    bigId[head + 12 + 8] = 0x00;
    bigId[head + 12 + 9] = 0x04; // 1024
    Bytes shortPath = good;
    // A Path chunk holds two leading bytes before its text, so a count of 1 cannot even cover
    // those.
    PutU32(shortPath, head + 12 + 10 + 4, 1);
    for (const Bytes* bytes : { &highPad, &longHead, &bigId, &shortPath })
    {
        const StoredPathLists lists =
            ZRKPresetChunkManager::ParseSamplePathChunks(bytes->data(), bytes->size(), PathListsAt(*bytes), std::nullopt);
        // The REX LIST comes before the damage and is still delivered in full; the reading stops
        // inside the SPth LIST, as the check on `end` shows.
        EXPECT_EQ(lists.rexPaths.size(), 16u);
        EXPECT_TRUE(lists.slots.empty() || lists.slots.front().entries.empty());
        EXPECT_LT(lists.end, spth + 8 + U32(good, spth + 4));
        // The programs are then read from the stop: not there, so the state is refused.
        EXPECT_FALSE(Read(m_model, *bytes));
    }
}

TEST_F(ChunkManagerTest, PartialLoadsTouchOnlyTheirPart)
{
    const juce::String a = MakeFile("a.wav");
    m_other.GetProgramAt(3)->ResetToTemplate(4);
    Active(m_other, 3)[58] = Entry(a);
    m_other.SetRexPath(3, "/three.rx2");
    m_handler.SetParameter(ParamId::Instrument1Param1 + 3, 0.7f);
    // The id belongs to the source pad here, 335 + 36 + 4 = 375. After the load the same value is
    // expected at 335 + 84 + 4 = 423 for pad 7.
    m_handler.SetParameter(ParamId{335 + 12 * 3 + 4}, 0.6f);
    const Bytes stored = Write(m_other);
    // The values are changed after the state was written, so a match with the stored 0.7 can come
    // only from the load. Pad 8 is the neighbour that must keep its 0.3.
    m_handler.SetParameter(ParamId::Instrument1Param1 + 3, 0.1f);
    m_handler.SetParameter(ParamId::Instrument1Param1 + 7, 0.2f);
    m_handler.SetParameter(ParamId::Instrument1Param1 + 8, 0.3f);

    const Bytes before = Write(m_model);
    juce::MemoryInputStream in(stored.data(), stored.size(), false);
    ASSERT_TRUE(m_model.LoadInstrumentFromState(in, 3, 7, &m_preset, &m_preset));
    EXPECT_EQ(Active(m_model, 7).at(58).path, a);
    EXPECT_EQ(m_model.GetRexPath(7), "/three.rx2");
    EXPECT_FLOAT_EQ(m_handler.GetParameter(ParamId{143 + 7}), 0.7f);
    EXPECT_FLOAT_EQ(m_handler.GetParameter(ParamId{335 + 12 * 7 + 4}), 0.6f);
    EXPECT_FLOAT_EQ(m_handler.GetParameter(ParamId{143 + 8}), 0.3f);
    // The program takes the number of its new place, pad 7 plus 1, and not the 4 of the pad it
    // came from.
    EXPECT_EQ(m_model.GetProgramAt(7)->GetInstrumentNumber(), 8);
    juce::MemoryOutputStream mine;
    m_model.GetProgramAt(7)->WriteToStream(mine);
    juce::MemoryOutputStream theirs;
    m_other.GetProgramAt(3)->WriteToStream(theirs);
    EXPECT_EQ(mine.getDataSize(), theirs.getDataSize());
    const Bytes after = Write(m_model);
    // The project block is untouched.
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + static_cast<long>(PathListsAt(before)), after.begin()));

    // The kit keeps the values the song owns.
    for (int id : { 2, 767, 768, 1735, 1750, 2983, 2984 })
        m_handler.SetParameter(ParamId{id}, 0.5f);
    // Saves a state with 0.125 in the song's values and sets the handler back to 0.5 before
    // returning. A kit load that took them over would leave 0.125 behind.
    const Bytes kit = [&] {
        for (int id : { 2, 767, 768, 1735, 1750, 2983, 2984 })
            m_handler.SetParameter(ParamId{id}, 0.125f);
        Bytes b = Write(m_other);
        for (int id : { 2, 767, 768, 1735, 1750, 2983, 2984 })
            m_handler.SetParameter(ParamId{id}, 0.5f);
        return b;
    }();
    juce::MemoryInputStream kitIn(kit.data(), kit.size(), false);
    ASSERT_TRUE(m_model.LoadKitFromState(kitIn, &m_preset, &m_preset));
    for (int id : { 2, 767, 768, 1735, 1750, 2983, 2984 })
        EXPECT_EQ(m_handler.GetParameter(ParamId{id}), 0.5f) << id;
    EXPECT_EQ(Active(m_model, 3).at(58).path, a);

    // A hundred bytes end inside the project block, so a partial load has to refuse them like a
    // whole read does.
    juce::MemoryInputStream cut(stored.data(), 100, false);
    EXPECT_FALSE(m_model.LoadInstrumentFromState(cut, 3, 7, &m_preset, &m_preset));
}

TEST_F(ChunkManagerTest, PatternLoadsTakeTheirBankOrPattern)
{
    ZRKPatternRecallInfoReader& theirs = m_other.GetPatternInfoReader();
    ZRKPatternRecallInfoReader& mine = m_model.GetPatternInfoReader();
    // Marks two patterns of bank 2 and one of bank 0 in the source, and different places in the
    // target, so that a load shows both what arrived and what was overwritten.
    theirs.SetStepByte0(2, 5, 10, 4, 99);
    theirs.SetLaneValue(0, 2, 5, 4, 10, 0, 0.25f);
    theirs.SetStepByte0(2, 6, 0, 0, 77);
    theirs.SetStepByte0(0, 0, 1, 1, 55);
    mine.SetStepByte0(0, 0, 1, 1, 11);
    mine.SetStepByte0(1, 5, 10, 4, 33);
    const Bytes stored = Write(m_other);
    // The stream is returned in place without a copy and refers to the caller's bytes, which must
    // outlive it.
    auto in = [&](const Bytes& b) { return juce::MemoryInputStream(b.data(), b.size(), false); };

    // Bank 2 into bank 0: bank 0 becomes bank 2 (its step of pattern 0 gone), bank 1 stays.
    auto bank = in(stored);
    ASSERT_TRUE(m_model.LoadBankFromState(bank, 2, 0));
    EXPECT_EQ(mine.GetStepByte0(0, 5, 10, 4), 99);
    EXPECT_FLOAT_EQ(mine.GetLaneValue(0, 0, 5, 4, 10, 0), 0.25f);
    EXPECT_EQ(mine.GetStepByte0(0, 6, 0, 0), 77);
    EXPECT_EQ(mine.GetStepByte0(0, 0, 1, 1), 0);
    EXPECT_EQ(mine.GetStepByte0(1, 5, 10, 4), 33);
    EXPECT_EQ(mine.GetStepByte0(2, 5, 10, 4), 0);

    // Pattern 5 of bank 2 into pattern 9 of bank 1: only that pattern changes.
    auto pattern = in(stored);
    // The arguments are source bank, target bank, source pattern and target pattern. The 33 at
    // pattern 5 of bank 1 survives because the data goes to pattern 9.
    ASSERT_TRUE(m_model.LoadPatternFromState(pattern, 2, 1, 5, 9));
    EXPECT_EQ(mine.GetStepByte0(1, 9, 10, 4), 99);
    EXPECT_EQ(mine.GetStepByte0(1, 5, 10, 4), 33);
    EXPECT_EQ(mine.GetStepByte0(1, 10, 0, 0), 0);

    // A damaged project block: refused, nothing changes.
    const Bytes before = Write(m_model);
    Bytes damaged = stored;
    damaged[6] = 'X';
    for (const Bytes& b : { damaged, Bytes(stored.begin(), stored.begin() + 4000) })
    {
        // Every call gets a stream of its own, since a read moves the position and the next one
        // would start in the wrong place.
        auto a = in(b);
        auto c = in(b);
        auto d = in(b);
        EXPECT_FALSE(m_model.LoadBankFromState(a, 2, 0));
        EXPECT_FALSE(m_model.LoadPatternFromState(c, 2, 1, 5, 9));
        EXPECT_FALSE(m_model.LoadPatternsFromState(d));
    }
    EXPECT_EQ(Write(m_model), before);

    // All patterns: the stored ones, every bank.
    auto all = in(stored);
    ASSERT_TRUE(m_model.LoadPatternsFromState(all));
    EXPECT_EQ(mine.GetStepByte0(0, 0, 1, 1), 55);
    // The 33 that survived both partial loads is gone now, because the stored bank 1 is empty and
    // replaces the whole bank.
    EXPECT_EQ(mine.GetStepByte0(1, 5, 10, 4), 0);
    EXPECT_EQ(mine.GetStepByte0(2, 5, 10, 4), 99);
}

// On a pitched pad's track the last three values of lane 6 are not levels: a restore leaves
// them as stored. On other tracks they are levels like any lane's.
TEST_F(ChunkManagerTest, RestoresKeepPitchLaneValuesOfPitchedPadsOnly)
{
    constexpr int kPitchLane = 6; // the first instrument lane, 0 among them
    m_other.GetProgramAt(5)->ResetToTemplate(1); // knob 0 on no pitch
    // The precondition of the test: the default program's first knob controls pitch and the reset
    // one's does not. Were a template to change, the failure would show here and not in the lane
    // values below.
    ASSERT_EQ(m_other.GetProgramAt(0)->GetPitchControlKind(0), 2);
    ASSERT_EQ(m_other.GetProgramAt(5)->GetPitchControlKind(0), 0);
    // Both tracks get the same 1.5, so a difference after the restore can come only from the kind
    // of pad.
    for (int track : { 0, 5 })
        m_other.GetPatternInfoReader().SetLaneValue(0, 1, 2, track, 3, 1, 1.5f);
    ASSERT_TRUE(Read(m_model, Write(m_other)));
    ZRKPatternRecallInfoReader& patterns = m_model.GetPatternInfoReader();
    EXPECT_EQ(patterns.GetLaneValue(0, 1, 2, 0, 3, 1), 1.5f);
    EXPECT_FALSE(patterns.TrackLaneHasData(1, 2, 0, kPitchLane)) << "value 0 alone counts";
    // The same 1.5 is not accepted as a level, and the restore puts -2 in its place.
    EXPECT_EQ(patterns.GetLaneValue(0, 1, 2, 5, 3, 1), -2.0f);
    EXPECT_FALSE(patterns.TrackLaneHasData(1, 2, 5, kPitchLane));
    // The parameter at 3179 plus the pad carries the same kind as GetPitchControlKind gave above:
    // 2 for pad 0 and 0 for pad 5.
    EXPECT_FLOAT_EQ(m_handler.GetParameter(ParamId{3179 + 0}), 2.0f);
    EXPECT_FLOAT_EQ(m_handler.GetParameter(ParamId{3179 + 5}), 0.0f);
}

TEST_F(ChunkManagerTest, ResetInstrumentChecksThePad)
{
    const Bytes before = Write(m_model);
    // One past the last pad and one before the first: both calls must leave the written state
    // exactly as it was.
    m_model.ResetInstrument(2, 16);
    m_model.ResetInstrument(2, -1);
    EXPECT_EQ(Write(m_model), before);
    m_model.ResetInstrument(2, 15);
    EXPECT_NE(Write(m_model), before);
    EXPECT_EQ(m_model.GetProgramAt(15)->GetInstrumentNumber(), 16);
    EXPECT_EQ(m_model.GetProgramAt(16), nullptr);
    // GetProgramPreset counts from 1 where GetProgramAt counts from 0, so 0 and 17 are its first
    // invalid numbers on either side, and 16 is that of GetProgramAt.
    EXPECT_EQ(m_model.GetProgramPreset(0), nullptr);
    EXPECT_EQ(m_model.GetProgramPreset(17), nullptr);
}

TEST_F(ChunkManagerTest, PitchReportTexts)
{
    juce::MemoryOutputStream out;
    ZRKPresetChunkInterface::PitchReportCounters counters {};
    m_model.WritePitchReport(out, false, counters);
    // Every piece is written zero-terminated.
    std::string text(static_cast<const char*>(out.getData()), out.getDataSize());
    // Taking out the zeros joins the pieces, so a label is found even where it was written in more
    // than one.
    std::erase(text, '\0');
    EXPECT_NE(text.find("\tInstrument with no pitch: "), std::string::npos);
    EXPECT_NE(text.find("\tInstrument with multiple param pitch: "), std::string::npos);
    EXPECT_NE(text.find("\tInstrument with param handling multi pitch: "), std::string::npos);
    EXPECT_EQ(counters[0] + counters[1] <= 16, true);
}

// A handler whose parameter 7 has a name the test sets.
class RenamingHandler : public ZRKParameterHandler
{
public:
    using ZRKParameterHandler::ZRKParameterHandler;
    void FormatParameterName(ParamId id, char* buffer, int& length) override
    {
        if (id != 7)
            return ZRKParameterHandler::FormatParameterName(id, buffer, length);
        // snprintf returns the length without the terminating zero, which is the length the caller
        // expects. The name has to fit into kNameBytes, as the short names used here do; a longer
        // one would report more characters than were stored.
        length = std::snprintf(buffer, kNameBytes, "%s", name.c_str());
    }
    std::string name = "Kick & Snare";
};

// A save keeps the last parameter text while no name or value changed: every later change
// shows in the next save, and the kept text is the one a fresh build gives.
TEST_F(ChunkManagerTest, ParameterTextFollowsEveryChangeFromSaveToSave)
{
    RenamingHandler handler { 0, juce::File(juce::String((m_folder.Path() / "r.prefs").string())) };
    ZRKPresetChunkManager model { &handler };
    // The text is read up to its closing zero. ParameterTextAt applies because no path is set on
    // this manager.
    const auto text = [](const Bytes& b) {
        return std::unique_ptr<juce::XmlElement>(juce::parseXML(juce::String::fromUTF8(
            reinterpret_cast<const char*>(b.data() + ParameterTextAt(b)))));
    };
    // Uses the id as the element's position. A missing element yields "<missing>", which no
    // expected value equals, so the check fails visibly instead of crashing.
    const auto attribute = [&](const Bytes& b, int id, const char* name) {
        const auto xml = text(b);
        const auto* child = xml != nullptr ? xml->getChildElement(id) : nullptr;
        return child != nullptr ? child->getStringAttribute(name) : juce::String("<missing>");
    };

    const Bytes first = Write(model);
    // The ampersand has to be escaped in the written text for the parse to give it back unchanged.
    EXPECT_EQ(attribute(first, 7, "name"), "Kick & Snare");
    EXPECT_EQ(Write(model), first);

    handler.SetParameter(ParamId::MixerInstTrack2Volume1, 0.25f);
    const Bytes changed = Write(model);
    EXPECT_EQ(attribute(changed, 40, "value"), "0.25");
    // A second change to the same parameter makes sure that a kept text is renewed after every
    // change and not just after the first.
    handler.SetParameter(ParamId::MixerInstTrack2Volume1, 0.75f);
    EXPECT_EQ(attribute(Write(model), 40, "value"), "0.75");

    handler.name = "Kick 2";
    const Bytes renamed = Write(model);
    EXPECT_EQ(attribute(renamed, 7, "name"), "Kick 2");
    // The new name must not bring back an older value: 0.75 was set before the renaming and has to
    // appear in the same text.
    EXPECT_EQ(attribute(renamed, 40, "value"), "0.75");

    // What a manager that never saved builds from the same names and values.
    ZRKPresetChunkManager fresh { &handler };
    // Compares complete states, so the text built up over several saves must equal a first build
    // in every byte.
    EXPECT_EQ(Write(fresh), renamed);
}

TEST_F(ChunkManagerTest, ModuleNames)
{
    EXPECT_EQ(ZRKPresetChunkManager::GetModuleInstanceName(45), "Sampler");
    EXPECT_EQ(ZRKPresetChunkManager::GetModuleInstanceName(2), "Oscillator 2");
    EXPECT_EQ(ZRKPresetChunkManager::GetDefaultInstrumentName(3), "Hi Hat");
    // An index outside the valid range yields -1 rather than a word.
    EXPECT_EQ(m_model.GetModuleWord(17, 1, 0), -1);
}

} // namespace ChunkManagerTests
} // namespace Morvane::Kelto
