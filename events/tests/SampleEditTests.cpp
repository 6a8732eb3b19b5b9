// Sample and REX instrument edits through the UI event manager, on WAV and AIFF files made
// here: what lands in the program's records and sample-path list, what the kernel is sent,
// and that refused edits (full record tables, out-of-range places, unreadable files) change
// nothing.

#include "DisplayTestSupport.h"

#include "base/core/Resources.h"
#include "base/files/MorvaneFindFolder.h"
#include "dsp/DspModules.h"
#include "dsp/ValueCurves.h"
#include "engine/modules/ConnectionWord.h"
#include "engine/modules/ModuleKind.h"
#include "engine/modules/ModuleSlotTable.h"
#include "engine/plumbing/AudioKernelProxy.h"
#include "engine/plumbing/KernelProtocol.h"
#include "events/ZRKUIEventManager.h"
#include "events/ui/SampleInstrumentEdits.h"
#include "model/ModuleRecordHeader.h"
#include "platform/rex/LoopFile.h"
#include "sampleserver/SampleServer.h"
#include "testing/TestEnvironment.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <utility>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace Morvane::Kelto {
namespace {

namespace fs = std::filesystem;
using Morvane::Testing::ScopedEnvironment;

// Record slots come in consecutive ranges: samples fill 57 to 1080, zones 1081 to 1144, groups
// 1145 to 1152 and the root is 1153. So kZone is the first of 64 zones, and a list entry n means
// slot 57 + n, 1081 + n or 1145 + n, depending on the list.
constexpr int kZone = 1081;
constexpr int kRoot = 1153;
// The title expected on the full-table alerts and on the refusal to give a new file to a sample
// that is not loaded. The alert for an unsupported dropped file carries another title.
constexpr const char* kTitle = "Sample Instrument Editor";

// Keeps each alert instead of showing it, so a test can check how many were raised and with what
// icon, title and text. The list grows until a test clears it, so loops over cases clear it before
// each edit.
class ScriptedDialogs : public ModelDialogInterface
{
public:
    void ShowAlertMessage(AlertIcon icon, const juce::String& title, const juce::String& message) override
    {
        alerts.push_back({ icon, title, message });
    }

    struct Alert
    {
        AlertIcon icon;
        juce::String title;
        juce::String message;
    };
    std::vector<Alert> alerts;
};

// Answers every request with the file in `answer`, so a test sets that field before the edit that
// asks. A default-constructed juce::File plays the user cancelling. Each request is logged as
// title, patterns and start folder joined by bars.
class ScriptedChooser : public EditorFileChooser
{
public:
    juce::File ChooseFileToOpen(const juce::String& title, const juce::File& start, const juce::String& patterns) override
    {
        asked.push_back(title + "|" + patterns + "|" + start.getFullPathName());
        return answer;
    }

    juce::File answer;
    std::vector<juce::String> asked;
};

// Builds a whole model, sample server and event manager for each test, with the kernel's command
// queue left standing so that a test can read what was sent. Pads are 0-based in the helpers,
// while LoadSampleIntoZone and RemoveSample take 1-based pad numbers.
class SampleEditTest : public ::testing::Test
{
protected:
    // Room for every command of a test: nothing empties the queue here.
    static constexpr int kEditorSlots = 32768;

    // Runs once, before the first test's fixture is constructed.
    static void SetUpTestSuite() { RegisterDspModules(); }

    // The XDG and TMPDIR variables are set before the folder singleton, the server and the manager
    // are made, so whatever those look up through them lands inside the test's own folder.
    SampleEditTest()
    {
        m_environment.Set("XDG_DATA_HOME", m_model.folder.MakeFolder("data"));
        m_environment.Set("XDG_CONFIG_HOME", m_model.folder.MakeFolder("config"));
        m_environment.Set("TMPDIR", m_model.folder.MakeFolder("tmp"));
        m_environment.Set("XDG_CACHE_HOME", m_model.folder.MakeFolder("cache"));
        MorvaneFindFolder::CreateInstance(juce::String((m_model.folder.Path() / "base").string()));
        StreamingService::CreateServer();
        m_manager = std::make_unique<ZRKUIEventManager>(m_proxy, m_model.kernel.get(), *m_model.state,
                                                        *m_model.handler, *m_model.model, m_browser, m_instruments,
                                                        &m_undo);
        // The manager and the model get the same recorder, so an alert raised by either is
        // counted, and a test that expects exactly one also notices a second from the other.
        m_manager->SetDialogs(&m_dialogs);
        m_model.model->SetDialogs(&m_dialogs);
        m_manager->SetFileChooser(&m_chooser);
        Set(ParamId::AlertsEnabled, 1.0f);
        Set(ParamId::SampleRate, 44100.0f);
        // Parameter 3102 + pad holds the pad's type. All 16 pads start as type 3, the sampled
        // type; the tests use 4 for a pad that holds a loop and 1 for a pad of another kind.
        for (int pad = 0; pad < 16; ++pad)
            Set(3102 + pad, 3.0f);
    }

    ~SampleEditTest() override
    {
        // The manager goes first, while the sample server and the folder singleton it was built on
        // still exist. Left to the member destructors, it would be destroyed only after both were
        // gone.
        m_manager.reset();
        StreamingService::DestroyServer();
        MorvaneFindFolder::DestroyInstance();
    }

    // Writes through the model's handler, not through the manager. The tests that need a parameter
    // to reach the records call the manager's SetParameter with flags instead.
    void Set(int id, float value) { m_model.handler->SetParameter(ParamId{id}, value); }

    // A mono 16-bit file of `frames` frames at `rate`, by JUCE's WAV or AIFF writer.
    juce::File WriteSample(const std::string& name, int frames, double rate = 44100.0)
    {
        const juce::File file(juce::String((m_model.folder.MakeFolder("samples") / name).string()));
        // JUCE's output stream appends to a file that already exists, so without the delete a
        // second call with the same name would leave the old content in front. One test below does
        // write layer.wav three times.
        file.deleteFile();
        std::unique_ptr<juce::AudioFormat> format;
        // Only .aif and .aiff select the AIFF writer, and JUCE compares extensions without regard
        // to case. Any other extension gets WAV content, which is how loop.REX comes to hold an
        // ordinary sample.
        if (file.hasFileExtension(".aif;.aiff"))
            format = std::make_unique<juce::AiffAudioFormat>();
        else
            format = std::make_unique<juce::WavAudioFormat>();
        auto stream = file.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer(
            format->createWriterFor(stream.get(), rate, 1, 16, {}, 0));
        // On failure the stream still belongs to the unique_ptr, which closes it on return, and
        // the caller receives an empty File.
        if (writer == nullptr)
            return {};
        // A writer that was created owns the stream and deletes it, so the unique_ptr must let go
        // here or the stream would be deleted twice. The writer's destructor finishes the file on
        // return, before the caller opens it.
        stream.release();
        // The buffer has at least one sample even when `frames` is 0; the fill loop then does
        // nothing and no frame is written, which gives the empty file of the length test.
        juce::AudioBuffer<float> buffer(1, std::max(frames, 1));
        for (int i = 0; i < frames; ++i)
            buffer.setSample(0, i, 0.5f * std::sin(0.05f * static_cast<float>(i)));
        writer->writeFromAudioSampleBuffer(buffer, 0, frames);
        return file;
    }

    juce::File WriteBytes(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        const fs::path path = m_model.folder.MakeFolder("samples") / name;
        // The stream is a temporary that ends with this statement, so the bytes are flushed and
        // the file is closed before its path is handed out.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return juce::File(juce::String(path.string()));
    }

    // The REX library stand-in the build made (null when it is missing).
    static void* LoadBuiltRexLibrary()
    {
        // The resources folder is pointed at the build's own before the library is asked for.
        // Callers assert that the handle is not null and pass it to UnloadRexLibrary at the end.
        CSingleton<Resources>::GetInstance()->SetResourcesFolderPath(std::string(KELTO_BINARY_DIR) + "/resources");
        return StreamingService::LoadRexLibrary();
    }

    // A stereo loop of `frames` frames cut at the cues.
    juce::File WriteLoop(const std::string& name, int frames, std::vector<std::uint32_t> cues)
    {
        // Both channels hold the constant 0.25, since the tests check only paths and types. A cue
        // starts each slice after the first: 1200 frames with cues at 300, 600 and 900 give four
        // slices.
        Morvane::Platform::Rex::LoopFileContent content;
        content.channels.assign(2, std::vector<float>(static_cast<std::size_t>(frames), 0.25f));
        content.cues = std::move(cues);
        return WriteBytes(name, Morvane::Platform::Rex::BuildLoopFile(content));
    }

    // The model numbers its programs from 1, so pad 0 is program 1. Every record, path and
    // snapshot helper goes through here and shares the 0-based numbering.
    ZRKProgramPreset& Program(int pad) { return *m_model.model->GetProgramPreset(pad + 1); }
    std::int16_t* Record(int pad, int slot) { return Program(pad).GetRecord(slot, nullptr); }
    // A byte view of the same memory that Record gives as 16-bit words: word 26 is byte 52. Fields
    // wider than a byte are copied out with memcpy, because a byte pointer may not be read as a
    // float or int.
    const std::uint8_t* Bytes(int pad, int slot) { return reinterpret_cast<const std::uint8_t*>(Record(pad, slot)); }
    bool InUse(int pad, int slot) { return ModuleRecordHeader::IsUsed(Record(pad, slot)); }
    // A zone keeps its 36 positions in words 26 to 61. Each holds a sample's index counted from
    // slot 57, or -1 when the position is empty.
    std::int16_t ZoneEntry(int pad, int position, int zone = kZone) { return Record(pad, zone)[26 + position]; }
    // Returns the program's own list for its current selector, a map keyed by record slot.
    // Indexing it with [] would insert a missing slot, so checks for absence use find, count or
    // empty.
    SamplePathList& Paths(int pad) { return Program(pad).GetSamplePathList(Program(pad).GetSamplePathSelector()); }
    // The file the pad's zone plays at a position (empty: none).
    juce::String PathAt(int pad, int position)
    {
        // Follows the stored entry instead of assuming slot 57 + position. An entry of 2 leads to
        // slot 59; the -1 of an empty position must be caught first, as it would otherwise point
        // at record 56.
        const int entry = ZoneEntry(pad, position);
        if (entry < 0)
            return {};
        auto found = Paths(pad).find(57 + entry);
        return found == Paths(pad).end() ? juce::String() : found->second.path;
    }

    // Serialises the program and returns just the bytes written, so comparing two snapshots shows
    // a change in anything the stream holds, not only in the fields a test thought of.
    std::vector<std::uint8_t> Snapshot(int pad)
    {
        auto buffer = std::make_unique<ProgramStreamBuffer>();
        const int length = Program(pad).WriteToBuffer(*buffer);
        return { buffer->begin(), buffer->begin() + length };
    }

    // (code, sub-kind or kind byte) of each queued editor command.
    std::vector<std::pair<int, int>> TakeCommands()
    {
        // Empties the editor queue, so the next call returns only what was sent in between. Tests
        // call it once to discard the commands of their setup and again after the edit they
        // examine.
        return TakeEditorCommands(m_proxy, last);
    }

    // Counts by code alone and ignores the second number of each pair, so commands of the same
    // code but different kinds are added together.
    static int Count(const std::vector<std::pair<int, int>>& commands, int code)
    {
        return static_cast<int>(std::count_if(commands.begin(), commands.end(),
                                              [code](const auto& c) { return c.first == code; }));
    }

    // Members are destroyed in reverse order, so JUCE's message system, made first, outlasts the
    // model, the undo manager and everything else here.
    juce::ScopedJuceInitialiser_GUI m_juce;
    DisplayFixture m_model;
    ScopedEnvironment m_environment;
    AudioKernelProxy m_proxy { 64, kEditorSlots, 64 };
    ZRKPresetFilterManager m_browser;
    ZRKPresetFilterManager m_instruments;
    juce::UndoManager m_undo;
    ScriptedDialogs m_dialogs;
    ScriptedChooser m_chooser;
    // Filled in the constructor's body, after the environment and the sample server are in place.
    // It holds pointers to the undo manager, dialogs and chooser declared above it.
    std::unique_ptr<ZRKUIEventManager> m_manager;
    // The message record handed to every take. The preview test reads payload words from it, right
    // after a take that returned exactly one command.
    KernelMessage last {};
};

TEST_F(SampleEditTest, SamplesLoadIntoAZoneAndRedistributionSpreadsTheSplitPoints)
{
    // The three differ in length, format and spelling of the extension, so both AIFF endings and
    // WAV go through the same load path.
    const juce::File files[] = { WriteSample("a.wav", 441), WriteSample("b.aif", 882), WriteSample("c.aiff", 100) };
    // Discards what the fixture and the writes queued, so that the later count of six covers the
    // three loads alone.
    TakeCommands();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(m_manager->LoadSampleIntoZone(files[i], 1, kZone, i, true), 57 + i);

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(ZoneEntry(0, i), i);
        EXPECT_TRUE(InUse(0, 57 + i));
        EXPECT_EQ(PathAt(0, i), files[i].getFullPathName());
        EXPECT_EQ(Paths(0)[57 + i].loaded, 1);
        // Byte 44 holds the end of the play range as a float in percent, so a fresh load plays to
        // the end of the file. Byte 40 holds the start in the same way.
        float end = 0.0f;
        std::memcpy(&end, Bytes(0, 57 + i) + 44, 4);
        EXPECT_EQ(end, 100.0f);
        // Starts at -1 so that a value left unread cannot pass for an id. Bytes 8 to 11 of the
        // record must agree with the path list, because the two together tie a slot to one sample
        // of the server.
        std::int32_t id = -1;
        std::memcpy(&id, Bytes(0, 57 + i) + 8, 4);
        EXPECT_EQ(id, Paths(0)[57 + i].sampleId);
    }
    EXPECT_EQ(ZoneEntry(0, 3), -1);
    // floor(127 / 3) x 1 and x 2; the unused split points stay unset.
    EXPECT_EQ(Bytes(0, kZone)[16], 42);
    EXPECT_EQ(Bytes(0, kZone)[17], 84);
    EXPECT_EQ(Bytes(0, kZone)[18], 0xFF);
    // The sample and the zone module per load, as module state.
    EXPECT_EQ(Count(TakeCommands(), 71), 6);

    // Removing the middle sample respreads the two left.
    m_manager->RemoveSample(1, kZone, 58, 1, true);
    // The emptied position stays where it is and the third sample keeps its own. This differs from
    // removing a zone, which moves the later zones up.
    EXPECT_EQ(ZoneEntry(0, 1), -1);
    EXPECT_FALSE(InUse(0, 58));
    EXPECT_EQ(Paths(0).count(58), 0u);
    // Two samples need one split point, floor(127 / 2) = 63, and the second point, 84 before the
    // removal, goes back to unset.
    EXPECT_EQ(Bytes(0, kZone)[16], 63);
    EXPECT_EQ(Bytes(0, kZone)[17], 0xFF);
    std::int32_t id = 0;
    std::memcpy(&id, Bytes(0, 58) + 8, 4);
    // 0xFFFF is the id of a record without a sample. The variable starts at 0 so that the check
    // depends on the copy.
    EXPECT_EQ(id, 0xFFFF);
    EXPECT_TRUE(m_dialogs.alerts.empty());
}

// Fills the group, zone and sample tables and then asks for one more of each. Each refusal must
// return -1, leave the program's bytes alone and send nothing, with or without alerts shown.
TEST_F(SampleEditTest, FullRecordTablesAlertAndChangeNothing)
{
    const juce::File file = WriteSample("full.wav", 441);
    // Eight groups in the root (the pad's own group 1145 and seven more); every zone and
    // sample record in use.
    ASSERT_TRUE(InUse(0, 1145));
    // The pad already owns group 1145, so seven more at positions 1 to 7 reach 1152, the last
    // group slot. The returned slots also show that free records are taken in rising order.
    for (int g = 1; g < 8; ++g)
        ASSERT_EQ(m_manager->AddSampleInstrumentItem(ZRKUIEventManager::kNewGroup, { .instrument = 0 }, g), 1145 + g);
    // Sets the in-use bit, 0x8000 in word 1, directly on 1024 sample and 64 zone records. No file
    // is loaded and no parent list refers to them, so what refuses the edits is the search for a
    // free record.
    for (int s = 57; s <= 1144; ++s)
        Record(0, s)[1] = static_cast<std::int16_t>(Record(0, s)[1] | 0x8000);

    struct Case
    {
        const char* what;
        std::function<int()> edit;
        const char* message;
    };
    const Case cases[] = {
        { "ninth group", [&] { return m_manager->AddSampleInstrumentItem(1, { .instrument = 0 }, 0); },
          "No More Available Zone Group" },
        { "65th zone", [&] { return m_manager->AddSampleInstrumentItem(2, { .instrument = 0, .groupSlot = 1146 }, 0); },
          "No More Available Sample Zone" },
        { "1025th sample", [&] { return m_manager->LoadSampleIntoZone(file, 1, kZone, 0, true); }, "Too Many Samples" },
    };
    // Each case runs with alerts on and off, since turning them off may silence the message but
    // must not change the refusal itself.
    for (bool shown : { true, false })
        for (const Case& c : cases)
        {
            Set(ParamId::AlertsEnabled, shown ? 1.0f : 0.0f);
            m_dialogs.alerts.clear();
            // Drained and snapshotted only after the alert parameter is set, so that nothing
            // caused by that setting is blamed on the edit.
            TakeCommands();
            const auto before = Snapshot(0);
            EXPECT_EQ(c.edit(), -1) << c.what;
            EXPECT_EQ(Snapshot(0), before) << c.what;
            EXPECT_TRUE(TakeCommands().empty()) << c.what;
            if (shown)
            {
                // An ASSERT, so the test stops here instead of indexing an empty list in the next
                // lines.
                ASSERT_EQ(m_dialogs.alerts.size(), 1u) << c.what;
                EXPECT_EQ(m_dialogs.alerts[0].icon, AlertIcon::Warning);
                EXPECT_EQ(m_dialogs.alerts[0].title, kTitle);
                EXPECT_EQ(m_dialogs.alerts[0].message, c.message);
            }
            else
            {
                EXPECT_TRUE(m_dialogs.alerts.empty()) << c.what;
            }
        }
}

// Adds a group to the root and a zone to that group on pad 2. The slot returned by the first add
// is the parent named in the second, so their order matters.
TEST_F(SampleEditTest, NewGroupsAndZonesAreEnteredInTheirParentsAndSent)
{
    TakeCommands();
    // The pad's own group and zone are 1145 and 1081: the next free ones are taken.
    EXPECT_EQ(m_manager->AddSampleInstrumentItem(1, { .instrument = 2 }, 3), 1146);
    // The root lists its groups from word 4 on, by index from 1145: slot 1146 at position 3 is
    // stored as 1 in word 7.
    EXPECT_EQ(Record(2, kRoot)[4 + 3], 1);
    EXPECT_TRUE(InUse(2, 1146));
    EXPECT_EQ(m_manager->AddSampleInstrumentItem(2, { .instrument = 2, .groupSlot = 1146 }, 5), 1082);
    // A group lists its zones from word 24 on, by index from 1081, so slot 1082 at position 5 is
    // stored as 1 in word 29.
    EXPECT_EQ(Record(2, 1146)[24 + 5], 1);
    const auto commands = TakeCommands();
    // Each add queues one command of either code: 71, which carries module state, and 94, which a
    // single field edit also queues in the item value test.
    EXPECT_EQ(Count(commands, 71), 2);
    EXPECT_EQ(Count(commands, 94), 2);
    EXPECT_EQ(m_manager->AddSampleInstrumentItem(7, { .instrument = 2 }, 0), -1) << "no such item type";
}

// Each call breaks one limit and the rest of its arguments are valid, so one missing check would
// show up as a changed snapshot, a queued command or a wrong return value.
TEST_F(SampleEditTest, PositionsBeyondAListAndOutOfRangeArgumentsAreRefused)
{
    const juce::File file = WriteSample("p.wav", 441);
    const auto before = Snapshot(0);
    TakeCommands();
    // Positions run from 0 to 35, so 36 is the first one past the list. The calls after it try -1,
    // the pad numbers on either side of 1 to 16, and 1145, which is a group's slot and not a
    // zone's.
    EXPECT_EQ(m_manager->LoadSampleIntoZone(file, 1, kZone, 36, true), -1);
    EXPECT_EQ(m_manager->LoadSampleIntoZone(file, 1, kZone, -1, true), -1);
    EXPECT_EQ(m_manager->LoadSampleIntoZone(file, 0, kZone, 0, true), -1);
    EXPECT_EQ(m_manager->LoadSampleIntoZone(file, 17, kZone, 0, true), -1);
    EXPECT_EQ(m_manager->LoadSampleIntoZone(file, 1, 1145, 0, true), -1);
    // The root has room for groups at 0 to 7 and a group for zones at 0 to 63, so 8 and 64 are the
    // first positions refused. Instruments are 0-based here, which makes 16 the first invalid one.
    EXPECT_EQ(m_manager->AddSampleInstrumentItem(1, { .instrument = 0 }, 8), -1);
    EXPECT_EQ(m_manager->AddSampleInstrumentItem(2, { .instrument = 0, .groupSlot = 1145 }, 64), -1);
    EXPECT_EQ(m_manager->AddSampleInstrumentItem(1, { .instrument = 16 }, 0), -1);
    // AssignSampleSlot takes pads 0 to 15 and layers 0 to 5. The third argument is 3 in every
    // accepted call of these tests and 5 is refused, as is a path that is not absolute.
    EXPECT_FALSE(m_manager->AssignSampleSlot(16, 0, 3, file.getFullPathName(), false, true));
    EXPECT_FALSE(m_manager->AssignSampleSlot(0, 6, 3, file.getFullPathName(), false, true));
    EXPECT_FALSE(m_manager->AssignSampleSlot(0, 0, 5, file.getFullPathName(), false, true));
    EXPECT_FALSE(m_manager->AssignSampleSlot(0, 0, 3, "relative.wav", false, true));
    // Returns nothing to test, so the snapshot, queue and alert checks below are what show that
    // position 36 was ignored.
    m_manager->RemoveSample(1, kZone, 57, 36, true);
    EXPECT_EQ(Snapshot(0), before);
    EXPECT_TRUE(TakeCommands().empty());
    EXPECT_TRUE(m_dialogs.alerts.empty());
}

// A load that fails must leave no used record, zone entry or path behind. Otherwise slot 57 would
// stay taken, and the position would point at a sample that does not exist.
TEST_F(SampleEditTest, AFailedLoadTakesItsReservationBack)
{
    // Two ways to fail: a file that exists but holds no audio, and a path with no file at all.
    const juce::File files[] = {
        WriteBytes("text.wav", { 'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o' }),
        juce::File(juce::String((m_model.folder.Path() / "missing.wav").string())),
    };
    for (bool shown : { true, false })
        for (const juce::File& file : files)
        {
            Set(ParamId::AlertsEnabled, shown ? 1.0f : 0.0f);
            m_dialogs.alerts.clear();
            const auto before = Snapshot(0);
            // Any negative result counts as a failure here; the test does not fix which value each
            // cause gives.
            EXPECT_LT(m_manager->LoadSampleIntoZone(file, 1, kZone, 0, true), 0);
            EXPECT_EQ(ZoneEntry(0, 0), -1);
            EXPECT_FALSE(InUse(0, 57));
            EXPECT_TRUE(Paths(0).empty());
            EXPECT_EQ(Snapshot(0), before);
            EXPECT_EQ(m_dialogs.alerts.size(), shown ? 1u : 0u);
        }
}

// Zones 1082, 1083 and 1084 sit at positions 0 to 2 of group 1146, and only the middle one holds a
// sample. Removing it therefore exercises the shift in the list and the release of the sample
// together.
TEST_F(SampleEditTest, RemovingAZoneMovesTheLaterOnesUpAndEmptiesItsSamples)
{
    ASSERT_EQ(m_manager->AddSampleInstrumentItem(1, { .instrument = 0 }, 1), 1146);
    for (int z = 0; z < 3; ++z)
        ASSERT_EQ(m_manager->AddSampleInstrumentItem(2, { .instrument = 0, .groupSlot = 1146 }, z), 1082 + z)
            << "1081 is the pad's own zone";
    const juce::File file = WriteSample("zone.wav", 441);
    ASSERT_EQ(m_manager->LoadSampleIntoZone(file, 1, 1083, 0, false), 57);

    m_manager->RemoveSampleInstrumentItem(kSampleItemZone,
                                          { .instrument = 0, .groupSlot = 1146, .zoneSlot = 1083, .position = 1 });
    // The list held 1, 2, 3 and must become 1, 3, -1. The last of the 64 entries is checked too,
    // because a shift that read one entry too far would bring a foreign word in there.
    const std::int16_t* list = Record(0, 1146) + 24;
    EXPECT_EQ(list[0], 1);
    EXPECT_EQ(list[1], 3);
    EXPECT_EQ(list[2], -1);
    EXPECT_EQ(list[63], -1);
    EXPECT_FALSE(InUse(0, 1083));
    EXPECT_FALSE(InUse(0, 57));
    EXPECT_TRUE(Paths(0).empty());

    // A whole group goes with its zones.
    m_manager->RemoveSampleInstrumentItem(kSampleItemGroup, { .instrument = 0, .groupSlot = 1146 });
    EXPECT_FALSE(InUse(0, 1146));
    EXPECT_FALSE(InUse(0, 1082));
    EXPECT_FALSE(InUse(0, 1084));
    // Zone 1081 belongs to group 1145, so freeing zones by slot range instead of by the group's
    // list would fail here.
    EXPECT_TRUE(InUse(0, 1081)) << "another group's zone stays";
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(Record(0, 1146)[24 + i], -1);
}

TEST_F(SampleEditTest, ClearingASlotRemovesTheSampleAtThatPositionOnly)
{
    // Layers take record 57 + layer while it is free; a project made before they did may hold
    // position 1 at record 57 and position 0 at record 58.
    const juce::File a = WriteSample("one.wav", 441);
    const juce::File b = WriteSample("two.wav", 441);
    ASSERT_TRUE(m_manager->AssignSampleSlot(0, 0, 3, a.getFullPathName(), false, true));
    ASSERT_TRUE(m_manager->AssignSampleSlot(0, 1, 3, b.getFullPathName(), false, true));
    ASSERT_EQ(ZoneEntry(0, 0), 0);
    ASSERT_EQ(ZoneEntry(0, 1), 1);
    // After the swap, position 0 leads to record 58 with two.wav and position 1 to record 57 with
    // one.wav, so slot 57 + position is wrong for both.
    std::swap(Record(0, kZone)[26], Record(0, kZone)[27]);
    ASSERT_EQ(PathAt(0, 1), a.getFullPathName());

    // Must go through the zone's entry and free record 58. Computing 57 + 0 would drop one.wav,
    // which position 1 still plays.
    m_manager->ClearSampleSlot(0, 0);
    EXPECT_EQ(ZoneEntry(0, 0), -1);
    EXPECT_EQ(PathAt(0, 1), a.getFullPathName());
    EXPECT_TRUE(InUse(0, 57));
    EXPECT_FALSE(InUse(0, 58));

    // Assigning over a held slot replaces its file; clearing the zone empties it.
    ASSERT_TRUE(m_manager->AssignSampleSlot(0, 1, 3, b.getFullPathName(), false, true));
    EXPECT_EQ(PathAt(0, 1), b.getFullPathName());
    // One path is left, so the replaced file's entry did not linger beside the new one.
    EXPECT_EQ(Paths(0).size(), 1u);
    m_manager->ClearZoneSamples(0, true);
    EXPECT_TRUE(Paths(0).empty());
    for (int i = 0; i < 36; ++i)
        EXPECT_EQ(ZoneEntry(0, i), -1);
}

// GetLayerSamplePath answers from a stored copy that only RefreshLayerSamplePaths fills. A caller
// that edits a slot keeps seeing the old path until it refreshes.
TEST_F(SampleEditTest, LayerSamplePathsAreReadAgainOnlyOnRefresh)
{
    const juce::File a = WriteSample("one.wav", 441);
    const juce::File b = WriteSample("two.wav", 441);
    ASSERT_TRUE(m_manager->AssignSampleSlot(3, 2, 3, a.getFullPathName(), false, true));
    // Pad 15, layer 5 is the last cell of the 16 by 6 table, so an indexing slip at its end would
    // show in the lookup after the refresh.
    ASSERT_TRUE(m_manager->AssignSampleSlot(15, 5, 3, b.getFullPathName(), false, true));
    EXPECT_EQ(m_manager->GetLayerSamplePath(3, 2), "") << "nothing before the first refresh";

    m_manager->RefreshLayerSamplePaths();
    EXPECT_EQ(m_manager->GetLayerSamplePath(3, 2), a.getFullPathName());
    EXPECT_EQ(m_manager->GetLayerSamplePath(15, 5), b.getFullPathName());
    EXPECT_EQ(m_manager->GetLayerSamplePath(3, 1), "");
    for (const auto& [instrument, layer] : { std::pair { -1, 0 }, { 16, 0 }, { 0, -1 }, { 0, 6 } })
        EXPECT_EQ(m_manager->GetLayerSamplePath(instrument, layer), "") << instrument << "/" << layer;

    m_manager->ClearSampleSlot(3, 2);
    // The sample is already gone from the program here, yet the stored copy still names it.
    EXPECT_EQ(m_manager->GetLayerSamplePath(3, 2), a.getFullPathName());
    m_manager->RefreshLayerSamplePaths();
    EXPECT_EQ(m_manager->GetLayerSamplePath(3, 2), "");
}

TEST_F(SampleEditTest, PreviewsInOneSlotAreUndoneByARestore)
{
    const juce::File held = WriteSample("held.wav", 441);
    const juce::File first = WriteSample("first.aif", 441);
    const juce::File second = WriteSample("second.wav", 441);
    ASSERT_TRUE(m_manager->AssignSampleSlot(2, 0, 3, held.getFullPathName(), false, true));
    // Parameter 3122 selects the pad as a fraction of 15, so 2 / 15 means pad 2. Parameter 3921
    // selects the layer as a plain number. Previews go to whatever these two name at the time of
    // the call.
    Set(3122, 2.0f / 15.0f);
    Set(3921, 0.0f);

    m_manager->PreviewSampleInSlot(first);
    EXPECT_EQ(PathAt(2, 0), first.getFullPathName());
    m_manager->PreviewSampleInSlot(second);
    EXPECT_EQ(PathAt(2, 0), second.getFullPathName());
    // The memory keeps the file held before the first preview. If the second preview overwrote it
    // with first.aif, the restore would bring back a preview instead of the user's sample.
    EXPECT_EQ(m_manager->Samples().GetRememberedSample(2, 0), held.getFullPathName());

    // A slot that was empty is empty again after the restore.
    Set(3921, 3.0f);
    m_manager->PreviewSampleInSlot(first);
    EXPECT_EQ(PathAt(2, 3), first.getFullPathName());

    // One call restores every slot that was previewed, though the selection has moved from layer 0
    // to layer 3 since, and then forgets what it remembered.
    m_manager->RestoreSampleSlots();
    EXPECT_EQ(PathAt(2, 0), held.getFullPathName());
    EXPECT_EQ(PathAt(2, 3), "");
    EXPECT_EQ(Paths(2).size(), 1u);
    EXPECT_EQ(m_manager->Samples().GetRememberedSample(2, 0), "");
}

// The loop path is chosen by the exact extension, so loop.REX, written with WAV content, has to
// load as a sample into pad 0, layer 2.
TEST_F(SampleEditTest, BrowsedFilesLoadUndoablyAndOnlyExactRexExtensionsAreLoops)
{
    Set(3122, 0.0f);
    Set(3921, 2.0f);
    // A WAV file named like a loop in capitals is a sample.
    const juce::File capitals = WriteSample("loop.REX", 441);
    ASSERT_TRUE(capitals.existsAsFile());
    m_manager->OnBrowserSampleSelected(capitals, false);
    EXPECT_FALSE(m_undo.canUndo()) << "without commit nothing loads";

    m_manager->OnBrowserSampleSelected(capitals, true);
    EXPECT_TRUE(m_undo.canUndo());
    EXPECT_EQ(m_undo.getUndoDescription(), "Load sample");
    EXPECT_EQ(PathAt(0, 2), capitals.getFullPathName());

    // A single undo empties the layer again, since it held nothing before the load.
    m_undo.undo();
    EXPECT_EQ(PathAt(0, 2), "");
}

TEST_F(SampleEditTest, UnsupportedDroppedFilesAlertAndChangeNothing)
{
    // A WAV header with format tag 2 (ADPCM): a compressed file.
    std::vector<std::uint8_t> compressed = { 'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                             16, 0, 0, 0, 2, 0, 1, 0, 0x44, 0xAC, 0, 0, 0x88, 0x58, 1, 0, 2, 0, 16, 0,
                                             'd', 'a', 't', 'a', 0, 0, 0, 0 };
    const juce::File files[] = { WriteBytes("adpcm.wav", compressed), WriteBytes("notes.txt", { 'h', 'i' }),
                                 juce::File(juce::String((m_model.folder.Path() / "gone.aif").string())) };
    // The pad is given type 4, so a successful drop would have to switch it. Its keeping type 4
    // shows that the file is judged before the pad is touched.
    Set(3102, 4.0f);
    for (bool shown : { true, false })
        for (const juce::File& file : files)
        {
            Set(ParamId::AlertsEnabled, shown ? 1.0f : 0.0f);
            m_dialogs.alerts.clear();
            const auto before = Snapshot(0);
            EXPECT_FALSE(m_manager->LoadDroppedSampleFile(file)) << file.getFileName();
            EXPECT_EQ(Snapshot(0), before);
            EXPECT_FALSE(m_undo.canUndo());
            EXPECT_EQ(m_model.handler->GetParameter(ParamId{3102}), 4.0f) << "the pad keeps its type";
            if (shown)
            {
                ASSERT_EQ(m_dialogs.alerts.size(), 1u);
                // No icon here, whereas the full-table alerts use the warning icon.
                EXPECT_EQ(m_dialogs.alerts[0].icon, AlertIcon::None);
                EXPECT_EQ(m_dialogs.alerts[0].title, "File not supported");
                EXPECT_EQ(m_dialogs.alerts[0].message, "The file you selected is not supported by the application");
            }
            else
            {
                EXPECT_TRUE(m_dialogs.alerts.empty());
            }
        }
}

// A pad takes six layers, so eight files run over into the next pad. Alternating WAV and AIFF also
// shows that the order in the list, not the format, decides the place.
TEST_F(SampleEditTest, EightFilesFillPadOneWithSixAndPadTwoWithTwo)
{
    juce::StringArray files;
    for (int i = 0; i < 8; ++i)
        files.add(WriteSample("kit" + std::to_string(i) + (i % 2 ? ".aif" : ".wav"), 441).getFullPathName());
    // Pad index 1 is given type 4 so that the load has to switch it to 3, which is checked further
    // down.
    Set(3102 + 1, 4.0f);
    ASSERT_TRUE(m_manager->LoadSampleFilesIntoPads(files));
    EXPECT_TRUE(m_manager->IsBusy()) << "the reload waits for the kernel";
    // The first load is still waiting for the kernel, which never answers in this fixture, so the
    // second call returns false and the checks after it see the first result.
    EXPECT_FALSE(m_manager->LoadSampleFilesIntoPads(files)) << "refused while busy";

    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(PathAt(0, i), files[i]);
    EXPECT_EQ(PathAt(1, 0), files[6]);
    EXPECT_EQ(PathAt(1, 1), files[7]);
    EXPECT_EQ(PathAt(1, 2), "");
    EXPECT_EQ(m_model.handler->GetParameter(ParamId{3103}), 3.0f);
    // Byte 12 is the zone's mode, the field the ZoneMode parameters write. The load sets it to 4
    // in both pads.
    EXPECT_EQ(Bytes(0, kZone)[12], 4);
    EXPECT_EQ(Bytes(1, kZone)[12], 4);
    EXPECT_EQ(Bytes(1, kZone)[16], 63);
    EXPECT_EQ(Bytes(1, kZone)[17], 0xFF);
    // Six samples split the range at multiples of floor(127 / 6) = 21, from 21 to 105. Five points
    // separate them, so the sixth byte stays unset.
    const std::uint8_t sixWay[] = { 21, 42, 63, 84, 105, 0xFF };
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(Bytes(0, kZone)[16 + k], sixWay[k]);
    // The whole-project transfer is asked for.
    EXPECT_EQ(m_manager->GetWaitStage(), ZRKUIEventManager::kWaitAllPrograms);
}

// Ties an envelope time to the pad's longest sample: RefreshLongestSample must turn length times
// span into a stored amount and add one further destination beside it.
TEST_F(SampleEditTest, TheAmpEnvelopeFollowsTheLongestSample)
{
    // The pad's amp envelope: the envelope its program connects into an amplifier.
    int envelope = -1;
    // Takes the first connection that runs from an envelope to an amplifier. The slot is looked
    // up, so the test does not depend on which envelope the default program uses.
    const ConnectionManager& connections = Program(0).GetConnectionManager();
    for (int i = 0; i < connections.ConnectionCount() && envelope < 0; ++i)
    {
        const ConnectionWord word = connections.Connection(i).word;
        const int source = static_cast<int>(ConnectionWordBits::SourceSlot(word));
        if (GetModuleSlotKind(source) == ToInt(ModuleKind::Envelope)
            && GetModuleSlotKind(static_cast<int>(ConnectionWordBits::DestinationSlot(word))) == ToInt(ModuleKind::Vca))
            envelope = source;
    }
    ASSERT_GE(envelope, 0);
    // Destinations lie in blocks of 15 words, so offsets 0, 15 and 30 start the first three.
    // Within a block word 0 marks it in use, 3 is the module kind, 4 the instance, 5 the parameter
    // and 6 the amount.
    std::int16_t* control = Record(0, 56) + 4;
    control[0] = 1;
    control[3] = static_cast<std::int16_t>(ToInt(ModuleKind::Envelope));
    control[4] = static_cast<std::int16_t>(GetModuleSlotInstance(envelope));
    control[5] = 8;

    struct Case
    {
        int frames;
        float span;
        float fraction;
    };
    // 1380 ms of 13800; half the span of a sample twice as long; anything past 13.8 s is full.
    const Case cases[] = { { 60859, 1.0f, 0.1f }, { 121718, 0.5f, 0.1f }, { 44100 * 20, 1.0f, 1.0f } };
    // The cases run on the same pad in turn, so from the second one on, each load replaces the
    // file in layer 0 and the refresh finds the second block already taken.
    for (const Case& c : cases)
    {
        const juce::File file = WriteSample("long" + std::to_string(c.frames) + ".wav", c.frames);
        ASSERT_TRUE(m_manager->AssignSampleSlot(0, 0, 3, file.getFullPathName(), false, true));
        // Parameter 1394 is the part of the sample that is played. With 121718 frames at 44100 Hz,
        // 2760 ms times 0.5 gives 1380 ms, the same tenth of 13800 ms that 60859 frames give in
        // full.
        Set(1394, c.span);
        Set(1106, 0.0f);
        control[5] = 8;
        m_manager->RefreshLongestSample(0);
        // 16256 stands for full amount, and adding 0.5 before the cast rounds to the nearest step.
        // The fraction passes through the curve first, so a tenth of the time is not simply a
        // tenth of 16256.
        EXPECT_EQ(control[6], static_cast<int>(CutoffFractionToCurve(c.fraction) * 16256.0f + 0.5f)) << c.frames;
        // The first free destination now drives the envelope's parameter 12 fully.
        EXPECT_EQ(control[15 + 0], 1);
        EXPECT_EQ(control[15 + 3], ToInt(ModuleKind::Envelope));
        EXPECT_EQ(control[15 + 5], 12);
        EXPECT_EQ(control[15 + 6], 16256);
        EXPECT_EQ(control[30], 0) << "taken once, reused after";
    }
}

TEST_F(SampleEditTest, TheLengthProbeCountsUnreadableAndEmptyFilesSafely)
{
    struct Case
    {
        juce::File file;
        int milliseconds;
    };
    // The length uses the file's own rate: 24000 frames at 48000 Hz are 500 ms, where the
    // session's 44100 would give 544. A readable file without frames is 0 and an unreadable or
    // unnamed one is -1, so callers can tell them apart.
    const Case cases[] = {
        { WriteSample("second.wav", 44100), 1000 },
        { WriteSample("half.aif", 24000, 48000.0), 500 },
        { WriteSample("empty.wav", 0), 0 },
        { WriteBytes("junk.wav", { 1, 2, 3 }), -1 },
        { juce::File(), -1 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZRKUIEventManager::ProbeSampleLengthMs(c.file), c.milliseconds) << c.file.getFileName();
}

// Item type 3 is a sample and has no file argument, so the manager asks the chooser and then loads
// the answer into the named zone and position.
TEST_F(SampleEditTest, AddingASampleAsksTheChooser)
{
    m_chooser.answer = WriteSample("chosen.wav", 441);
    EXPECT_EQ(m_manager->AddSampleInstrumentItem(3, { .instrument = 4, .zoneSlot = kZone }, 0), 57);
    ASSERT_EQ(m_chooser.asked.size(), 1u);
    EXPECT_EQ(m_chooser.asked[0], "Please choose a sample file|*.wav;*.aif;*.aiff|"
                                      + juce::File::getSpecialLocation(juce::File::userDesktopDirectory).getFullPathName());
    EXPECT_EQ(PathAt(4, 0), m_chooser.answer.getFullPathName());

    // A cancelled chooser changes nothing.
    m_chooser.answer = juce::File();
    // The empty answer is passed on as -1 and position 1 stays free; the sample added at position
    // 0 is not involved.
    EXPECT_EQ(m_manager->AddSampleInstrumentItem(3, { .instrument = 4, .zoneSlot = kZone }, 1), -1);
    EXPECT_EQ(ZoneEntry(4, 1), -1);
}

TEST_F(SampleEditTest, ItemValuesReachTheRecordAndTheKernel)
{
    const juce::File file = WriteSample("value.wav", 441);
    ASSERT_EQ(m_manager->LoadSampleIntoZone(file, 1, kZone, 0, false), 57);
    TakeCommands();
    // Names the sample by zone, record and position together. The same item serves all edits
    // below, because replacing the file keeps record 57.
    const SampleInstrumentItem sample { .instrument = 0, .zoneSlot = kZone, .sampleSlot = 57, .position = 0 };

    // Field 2 is stored as a float at byte 12 of the sample's record, and setting it sends one
    // field command to the kernel.
    ModuleFieldValue transpose = ModuleFieldValue::FromFloat(-3.0f);
    m_manager->SetSampleInstrumentItemValue(kSampleItemSample, sample, 2, transpose);
    float stored = 0.0f;
    std::memcpy(&stored, Bytes(0, 57) + 12, 4);
    EXPECT_EQ(stored, -3.0f);
    EXPECT_EQ(Count(TakeCommands(), 94), 1);

    // The play range goes to the sample server only.
    ModuleFieldValue start = ModuleFieldValue::FromFloat(25.0f);
    m_manager->SetSampleInstrumentItemValue(kSampleItemSample, sample, 8, start);
    std::memcpy(&stored, Bytes(0, 57) + 40, 4);
    EXPECT_EQ(stored, 25.0f);
    EXPECT_TRUE(TakeCommands().empty());

    // A new file through the chooser: the path comes back in the value.
    m_chooser.answer = WriteSample("other.aif", 441);
    ModuleFieldValue chosen;
    // Field 1 is the file itself. The value passed in is ignored as input and filled with the
    // chosen path on success, so an empty text afterwards means that nothing was loaded.
    m_manager->SetSampleInstrumentItemValue(kSampleItemSample, sample, 1, chosen);
    EXPECT_EQ(chosen.text, m_chooser.answer.getFullPathName());
    EXPECT_EQ(PathAt(0, 0), m_chooser.answer.getFullPathName());

    // A file that is no sample keeps the old one, and the user hears of it once.
    m_chooser.answer = WriteBytes("bad.wav", { 0 });
    ModuleFieldValue refused;
    m_dialogs.alerts.clear();
    m_manager->SetSampleInstrumentItemValue(kSampleItemSample, sample, 1, refused);
    EXPECT_TRUE(refused.text.isEmpty());
    EXPECT_EQ(PathAt(0, 0), chosen.text);
    EXPECT_EQ(m_dialogs.alerts.size(), 1u);

    // A sample this process has not loaded cannot take a new file.
    Paths(0).at(57).loaded = 0;
    m_chooser.answer = WriteSample("third.wav", 441);
    m_dialogs.alerts.clear();
    m_manager->SetSampleInstrumentItemValue(kSampleItemSample, sample, 1, refused);
    EXPECT_EQ(PathAt(0, 0), chosen.text);
    ASSERT_EQ(m_dialogs.alerts.size(), 1u);
    EXPECT_EQ(m_dialogs.alerts[0].title, kTitle);
    EXPECT_EQ(m_dialogs.alerts[0].message, "Unsupported File Format (Must Be uncompressed AIFF/WAV)");
}

// Until a program's samples are loaded, its Sample records hold what the state read gave (a
// saved state numbers its samples), which may be the id of another pad's sample: editing such a
// record frees, re-ranges and replaces nothing of the sample server.
TEST_F(SampleEditTest, ARecordWhoseSampleIsNotLoadedLeavesTheServersSamplesAlone)
{
    const juce::File held = WriteSample("held.wav", 4410);
    ASSERT_TRUE(m_manager->AssignSampleSlot(0, 0, 3, held.getFullPathName(), false, true));
    // The record stores the id in 32 bits, but the server is asked with 16.
    const auto heldId = static_cast<std::uint16_t>(Paths(0).at(57).sampleId);
    const StreamingService::SampleObject* object = StreamingService::GetSampleInfo(heldId);
    ASSERT_NE(object, nullptr);
    // Copied before the edits, as the server's object is live and its frames are atomics that
    // another thread may change.
    const std::int32_t heldStart = object->startFrame.load();
    const std::int32_t heldEnd = object->endFrame.load();
    // Pad 1 first gets a real sample so that its record, zone entry and path are in order. Then
    // the loaded mark is cleared and pad 0's id is written over its own, which leaves a record
    // that names a sample it does not own.
    ASSERT_TRUE(m_manager->AssignSampleSlot(1, 0, 3, WriteSample("read.wav", 441).getFullPathName(), false, true));
    Paths(1).at(57).loaded = 0;
    const std::int32_t number = heldId;
    std::memcpy(const_cast<std::uint8_t*>(Bytes(1, 57)) + 8, &number, 4);

    const SampleInstrumentItem read { .instrument = 1, .zoneSlot = kZone, .sampleSlot = 57, .position = 0 };
    ModuleFieldValue start = ModuleFieldValue::FromFloat(50.0f);
    // Taken at face value, the id would move the start of pad 0's sample to half its length. The
    // replacement and the clear that follow would likewise swap or free it.
    m_manager->SetSampleInstrumentItemValue(kSampleItemSample, read, 8, start);
    m_chooser.answer = WriteSample("replacement.wav", 441);
    ModuleFieldValue replaced;
    m_manager->SetSampleInstrumentItemValue(kSampleItemSample, read, 1, replaced);
    EXPECT_TRUE(replaced.text.isEmpty());
    m_manager->ClearSampleSlot(1, 0);

    // The server runs its queue in order: once a later load's head is in, those edits ran.
    ASSERT_TRUE(m_manager->AssignSampleSlot(2, 0, 3, WriteSample("later.wav", 441).getFullPathName(), false, true));
    const StreamingService::SampleObject* later =
        StreamingService::GetSampleInfo(static_cast<std::uint16_t>(Paths(2).at(57).sampleId));
    // The highest object index holds no sample in this test, so its head pointer shows what an
    // object looks like before anything is loaded.
    const StreamingService::SampleObject* unused = StreamingService::GetSampleInfo(StreamingService::kMaxSampleObjectNb - 1);
    ASSERT_NE(later, nullptr);
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls until the later sample's head differs from the idle one, for at most ten seconds.
    // Checking the held sample earlier could pass just because the queued edits had not run yet.
    while (later->head[0].load() == unused->head[0].load() && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_NE(later->head[0].load(), unused->head[0].load()) << "the later load never ran";

    EXPECT_EQ(object->free.load(), 0) << "pad 1's sample is still loaded";
    EXPECT_EQ(object->startFrame.load(), heldStart);
    EXPECT_EQ(object->endFrame.load(), heldEnd);
    EXPECT_EQ(PathAt(0, 0), held.getFullPathName());
}

// Four slices of 300 frames go to layers 0 to 3 of pad 5, the pad's type changes from 3 to 4, and
// the loop's path is stored with the model.
TEST_F(SampleEditTest, ARexLoopLoadsItsSlicesAsOneUndoableStep)
{
    void* library = LoadBuiltRexLibrary();
    ASSERT_NE(library, nullptr);
    constexpr int kSlices = 4;
    constexpr int kSliceFrames = 300;
    const juce::File loop = WriteLoop("Groove.rx2", kSlices * kSliceFrames, { kSliceFrames, 2 * kSliceFrames, 3 * kSliceFrames });
    Set(3122, 5.0f / 15.0f);

    EXPECT_TRUE(m_manager->LoadRexFile(loop.getFullPathName()));
    EXPECT_EQ(m_model.handler->GetParameter(ParamId{3102 + 5}), 4.0f);
    EXPECT_EQ(m_model.model->GetRexPath(5), loop.getFullPathName());
    EXPECT_TRUE(m_undo.canUndo());
    // One action in the transaction means that type, path and slices are undone together, never
    // slice by slice.
    EXPECT_EQ(m_undo.getNumActionsInCurrentTransaction(), 1);
    for (int s = 0; s < kSlices; ++s)
        EXPECT_TRUE(PathAt(5, s).contains("Groove")) << s;
    EXPECT_EQ(PathAt(5, kSlices), "");

    // A file that is no loop is refused before anything changes.
    Set(3122, 6.0f / 15.0f);
    Set(ParamId::AlertsEnabled, 0.0f);
    EXPECT_FALSE(m_manager->LoadRexFile(WriteBytes("broken.rx2", { 1, 2, 3 }).getFullPathName()));
    // The pad still has the type the fixture gave it, so the loop was read before the switch.
    EXPECT_EQ(m_model.handler->GetParameter(ParamId{3102 + 6}), 3.0f);
    EXPECT_EQ(m_model.model->GetRexPath(6), "");
    StreamingService::UnloadRexLibrary(library);
}

// A load that switched the pad's type (a sample dropped on a pad of another kind, a loop on a
// sampled pad) is taken back whole: the pad's type, its loop and its samples as before the
// load; the redo gives the loaded ones back.
TEST_F(SampleEditTest, UndoingALoadThatSwitchedThePadsTypeGivesBackTypeLoopAndSamples)
{
    void* library = LoadBuiltRexLibrary();
    ASSERT_NE(library, nullptr);
    const juce::File loop = WriteLoop("Groove.rx2", 900, { 300, 600 });
    const juce::File held = WriteSample("held.wav", 441);
    const juce::File dropped = WriteSample("dropped.wav", 441);

    // What an undo has to bring back: the pad's type, the loop's path and the file in the first
    // layer. The defaulted comparison covers all three, so the redo can be checked with one test.
    struct Pad
    {
        float type;
        juce::String loop;
        juce::String first;
        bool operator==(const Pad&) const = default;
    };
    struct Case
    {
        const char* name;
        int pad;
        float type;
        std::function<bool()> load;
    };
    // The dropped sample lands on a pad of type 1 and the loop on one of type 3, so both loads
    // have to switch the type. The second pad also holds a sample that the undo must return.
    const Case cases[] = {
        { "dropped sample", 4, 1.0f, [&] { return m_manager->LoadDroppedSampleFile(dropped); } },
        { "loop", 5, 3.0f, [&] { return m_manager->LoadRexFile(loop.getFullPathName()); } },
    };
    Set(3921, 0.0f);
    for (const Case& c : cases)
    {
        const auto state = [&] {
            return Pad { m_model.handler->GetParameter(ParamId{3102 + c.pad}), m_model.model->GetRexPath(c.pad),
                         PathAt(c.pad, 0) };
        };
        // Cleared for each case, so the single undo below can only take back this case's load.
        m_undo.clearUndoHistory();
        if (c.type == 3.0f)
        {
            ASSERT_TRUE(m_manager->AssignSampleSlot(c.pad, 0, 3, held.getFullPathName(), false, true));
        }
        Set(3102 + c.pad, c.type);
        Set(3122, static_cast<float>(c.pad) / 15.0f);
        const Pad before = state();

        ASSERT_TRUE(c.load()) << c.name;
        const Pad after = state();
        // Without a visible change in type and first sample, the comparison after the undo would
        // pass even if the undo did nothing.
        ASSERT_NE(after.type, before.type) << c.name;
        ASSERT_NE(after.first, before.first) << c.name;

        ASSERT_TRUE(m_undo.undo()) << c.name;
        const Pad undone = state();
        EXPECT_EQ(undone.type, before.type) << c.name;
        EXPECT_EQ(undone.loop, before.loop) << c.name;
        EXPECT_EQ(undone.first, before.first) << c.name;
        ASSERT_TRUE(m_undo.redo()) << c.name;
        EXPECT_TRUE(state() == after) << c.name;
    }
    StreamingService::UnloadRexLibrary(library);
}

// A load onto a pad of another type while the kernel still takes an earlier load: the pad's
// new program is there at once, so the load lands in it and stays once the kernel is ready.
TEST_F(SampleEditTest, ALoadThatSwitchesThePadsTypeWhileTheKernelIsBusyKeepsWhatItLoaded)
{
    void* library = LoadBuiltRexLibrary();
    ASSERT_NE(library, nullptr);
    const juce::File loop = WriteLoop("Busy.rx2", 900, { 300, 600 });
    const juce::File first = WriteSample("first.wav", 441);
    const juce::File second = WriteSample("second.wav", 441);
    // The kernel never answers here, so each wait runs to its time-out; 100 keeps that short.
    m_manager->SetReadyTimeout(100);

    struct Case
    {
        const char* name;
        std::function<bool()> load;
        const char* expected;
    };
    const Case cases[] = {
        { "dropped sample", [&] { return m_manager->LoadDroppedSampleFile(second); }, "second.wav" },
        { "loop", [&] { return m_manager->LoadRexFile(loop.getFullPathName()); }, "Busy" },
    };
    Set(3921, 0.0f);
    for (const Case& c : cases)
    {
        // Both pads go back to type 1 in every round, so that each load has to switch a type even
        // after an earlier round left the pads changed.
        Set(3102 + 4, 1.0f);
        Set(3102 + 6, 1.0f);
        Set(3122, 4.0f / 15.0f);
        ASSERT_TRUE(m_manager->LoadDroppedSampleFile(first)) << c.name;
        // The kernel has not answered the first load: the second waits for it.
        Set(3122, 6.0f / 15.0f);
        ASSERT_TRUE(c.load()) << c.name;
        ASSERT_TRUE(PathAt(6, 0).contains(c.expected)) << c.name;

        // The kernel never answers: the wait ends in its time-out and what waited runs.
        const auto bound = juce::Time::getMillisecondCounter() + 20000;
        // The wait advances only while messages are dispatched, so the loop pumps them in 5 ms
        // turns. The 20 second bound ends it if the manager stays busy, and the checks after it
        // then fail.
        while ((m_manager->IsBusy() || m_manager->GetWaitStage() != 0) && juce::Time::getMillisecondCounter() < bound)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        EXPECT_FALSE(m_manager->IsBusy()) << c.name;
        EXPECT_EQ(m_manager->GetWaitStage(), 0) << c.name;
        EXPECT_TRUE(PathAt(4, 0).endsWith("first.wav")) << c.name;
        EXPECT_TRUE(PathAt(6, 0).contains(c.expected)) << c.name;
    }
    StreamingService::UnloadRexLibrary(library);
}

// The layer's direction and gain and the zone's mode are typed fields: the parameters reach
// the stored records only through the descriptors the sample kinds register at start-up.
TEST_F(SampleEditTest, LayerDirectionGainAndZoneModeParametersReachTheRecords)
{
    constexpr int kPadIndex = 5;
    constexpr int kLayer = 2;
    // Loads layers 0, 1 and 2 in turn, so they take records 57, 58 and 59 and the layer under test
    // is the last of them.
    for (int layer = 0; layer <= kLayer; ++layer)
        ASSERT_EQ(m_manager->LoadSampleIntoZone(WriteSample("layer.wav", 441), kPadIndex + 1, kZone, layer, false),
                  57 + layer);
    const ParameterSetFlags flags { .postToEngine = true, .updateModel = true };
    // Each pad has six layers in a row: pad 5, layer 2 is direction parameter 1010 + 30 + 2 =
    // 1042, and gain is 1506 + 32 = 1538.
    m_manager->SetParameter(ParamId{1010 + 6 * kPadIndex + kLayer}, 2.0f, flags);
    m_manager->SetParameter(ParamId{1506 + 6 * kPadIndex + kLayer}, 0.25f, flags);
    m_manager->SetParameter(ParamId::ZoneMode1 + kPadIndex, 4.0f, flags);

    EXPECT_EQ(Bytes(kPadIndex, 57 + kLayer)[17], 2);
    float gain = 0.0f;
    std::memcpy(&gain, Bytes(kPadIndex, 57 + kLayer) + 48, 4);
    EXPECT_EQ(gain, 0.25f);
    EXPECT_EQ(Bytes(kPadIndex, kZone)[12], 4);
    // The other layers' records are untouched.
    EXPECT_NE(Bytes(kPadIndex, 57 + kLayer - 1)[17], 2);
}

// The layer parameters address record 57 + layer: a sample loaded into a layer above empty
// ones is what that layer's gain and direction edit, not the sample of another layer.
TEST_F(SampleEditTest, ALayerLoadedAboveEmptyOnesIsWhatItsParametersEdit)
{
    constexpr int kPadIndex = 4;
    // Layer 2 takes record 59 although 57 and 58 are free. Taking the first free record would put
    // it at 57, and the parameters of layer 0 would then edit it.
    ASSERT_EQ(m_manager->LoadSampleIntoZone(WriteSample("upper.wav", 441), kPadIndex + 1, kZone, 2, false), 59);
    ASSERT_EQ(m_manager->LoadSampleIntoZone(WriteSample("lower.wav", 441), kPadIndex + 1, kZone, 0, false), 57);
    EXPECT_EQ(ZoneEntry(kPadIndex, 2), 2);
    EXPECT_EQ(ZoneEntry(kPadIndex, 0), 0);
    const ParameterSetFlags flags { .postToEngine = true, .updateModel = true };
    m_manager->SetParameter(ParamId{1010 + 6 * kPadIndex + 2}, 2.0f, flags);
    m_manager->SetParameter(ParamId{1506 + 6 * kPadIndex + 2}, 0.25f, flags);
    const auto gain = [&](int slot) {
        float g = 0.0f;
        std::memcpy(&g, Bytes(kPadIndex, slot) + 48, sizeof(g));
        return g;
    };
    EXPECT_EQ(Bytes(kPadIndex, 59)[17], 2);
    EXPECT_EQ(gain(59), 0.25f);
    // Direction 1 and gain 1.0 are what a freshly loaded record holds, so layer 0 shows no trace
    // of the edits to layer 2.
    EXPECT_EQ(Bytes(kPadIndex, 57)[17], 1) << "layer 0 untouched";
    EXPECT_EQ(gain(57), 1.0f);
}

TEST_F(SampleEditTest, PreviewNotesAndBufferReleasesGoToTheKernel)
{
    Set(3122, 3.0f / 15.0f);
    // Half of the velocity range, sent as 63 in the note below.
    Set(3923, 0.5f);
    TakeCommands();
    m_manager->PlaySamplePreview(true, 3);
    auto commands = TakeCommands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0], std::make_pair(83, 31));
    // The upper half of the word packs two bytes, the note in the lower one and the velocity in
    // the higher one.
    EXPECT_EQ(static_cast<std::uint32_t>(last.words[1]) >> 16, 63u | (63u << 8)); // pad 3's note, velocity 63

    const std::uint8_t reference[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    m_manager->ReleaseSamplePreview(reference);
    commands = TakeCommands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0], std::make_pair(83, 15));
    // The address travels as the announced payload (the kernel reads nothing unannounced).
    EXPECT_EQ(static_cast<std::uint32_t>(last.words[1]), ShortRequestWord(ShortRequest::SamplePreview, 12, 0, true));
    // The eight bytes follow the request word unchanged, beginning at word 2.
    EXPECT_EQ(std::memcmp(&last.words[2], reference, 8), 0);
}

TEST_F(SampleEditTest, TheKeyboardsVelocityReachesTheEnvelopeThatShapesTheLevel)
{
    ZRKProgramPreset& program = Program(2);
    ConnectionManager& connections = program.GetConnectionManager();
    // Removes the first connection until none is left, since the remaining ones move down. The
    // assert also ends the test if a removal fails, as the count would then never reach zero.
    while (connections.ConnectionCount() > 0)
    {
        const ConnectionWord word = connections.Connection(0).word;
        ASSERT_GE(program.RemoveConnection(static_cast<int>(ConnectionWordBits::SourceSlot(word)),
                                           static_cast<int>(ConnectionWordBits::SourceOutput(word)),
                                           static_cast<int>(ConnectionWordBits::DestinationSlot(word)),
                                           static_cast<int>(ConnectionWordBits::DestinationInput(word))),
                  0);
    }
    TakeCommands();
    // No envelope reaches an amplifier: nothing to link, nothing sent.
    EXPECT_LT(m_manager->AddKeyboardEnvelopeLink(2), 0);
    EXPECT_LT(m_manager->AddKeyboardEnvelopeLink(16), 0);
    EXPECT_TRUE(TakeCommands().empty());

    // Envelope 15 drives something else, envelope 17 the second amplifier: 17 shapes the level.
    constexpr std::int16_t kFull = 16256;
    // Two envelopes are connected, and the one with the lower number does not lead to an
    // amplifier. Picking the first envelope found would link 15 instead of 17.
    ASSERT_GE(program.AddConnection(15, 0, 22, 1, kFull, 0, 0), 0);
    ASSERT_GE(program.AddConnection(17, 0, 21, 1, kFull, 0, 0), 0);
    ASSERT_GE(m_manager->AddKeyboardEnvelopeLink(2), 0);
    EXPECT_GE(connections.FindConnection(kKeyboardSlot, 5, 0, 17, 5), 0);
    EXPECT_LT(connections.FindConnection(kKeyboardSlot, 5, 0, 15, 5), 0);
    EXPECT_EQ(Count(TakeCommands(), 15), 1);

    // The removal finds the same envelope by itself and sends one command of code 16, where the
    // link was announced with code 15.
    ASSERT_GE(m_manager->RemoveKeyboardEnvelopeLink(2), 0);
    EXPECT_LT(connections.FindConnection(kKeyboardSlot, 5, 0, 17, 5), 0);
    EXPECT_EQ(Count(TakeCommands(), 16), 1);
}

} // namespace
} // namespace Morvane::Kelto
