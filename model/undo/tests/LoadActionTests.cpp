// The load actions on the real model and real preset files: an instrument of another preset
// loaded into a pad, a kit load and a sample load, each undone and redone through the undo
// manager, the model written after each step compared with the one before or after the load.

#include "ProductPresetTestSupport.h"
#include "RecordingUIEvents.h"
#include "WrittenBytes.h"

#include "model/ZRKParameterHandler.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "model/jobs/ZRKPresetLoader.h"
#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "model/undo/ZRKInstrumentPairAction.h"
#include "model/undo/ZRKLoadInstrumentAction.h"
#include "model/undo/ZRKLoadKitAction.h"
#include "model/undo/ZRKRexLoadAction.h"
#include "model/undo/ZRKSampleLoadAction.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Morvane::Kelto {
namespace LoadActionTests {

using namespace Morvane::Kelto::Testing;
using Bytes = std::vector<std::uint8_t>;

// What an undo must give back: the written model state, every value of the store and the
// instrument attributes of the current project.
struct ModelState
{
    Bytes chunk;
    Bytes values;
    std::vector<std::string> attributes;

    bool operator==(const ModelState&) const = default;
};

// Where two states first differ, instead of their bytes.
std::string FirstDifference(const ModelState& a, const ModelState& b)
{
    auto at = [](const Bytes& x, const Bytes& y) {
        const auto d = std::mismatch(x.begin(), x.end(), y.begin(), y.end());
        return std::to_string(d.first - x.begin()) + " of " + std::to_string(x.size()) + "/" + std::to_string(y.size());
    };
    if (a.chunk != b.chunk)
        return "chunk at " + at(a.chunk, b.chunk);
    if (a.values != b.values)
        return "values at " + at(a.values, b.values);
    if (a.attributes != b.attributes)
        return "attributes";
    return "none";
}

::testing::AssertionResult Same(const ModelState& actual, const ModelState& expected)
{
    if (actual == expected)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the states differ: " << FirstDifference(actual, expected);
}

constexpr int kMixerSlot = 1291;
constexpr int kMixerWord = 12;

class UndoModel : public ProductLibraryTest
{
protected:
    void SetUp() override
    {
        ProductLibraryTest::SetUp();
        m_handler = std::make_unique<ZRKParameterHandler>(0, LibraryFile("../plugin.prefs"));
        m_model = std::make_unique<ZRKPresetChunkManager>(m_handler.get());
        m_filters = std::make_unique<ZRKPresetFilterManager>();
        m_filters->InitWithPreset(m_model.get(), &Catalogue(), 0, nullptr);
        m_handler->SetFilterManager(m_filters.get());
        m_owner = std::make_unique<RecordingUIEvents>(m_model.get(), m_handler.get(), m_filters.get());
        m_owner->editor = &m_editor;

        // The project in use, in memory: the default model with samples on pads 3 and 5 (a
        // stored list without entries leaves a pad's list as it was until the engine reload
        // switches it).
        m_model->GetProgramAt(3)->ResetToTemplate(3);
        Active(*m_model, 3)[kFirstSampleSlot] = Entry(MakeFile("snare.wav"));
        Active(*m_model, 5)[kFirstSampleSlot] = Entry(MakeFile("rim.wav"));
        m_handler->SetParameter(ParamId::Instrument1Param1 + 3, 0.25f);
        m_current.SetInstrumentAttribute(3, "Drum", "Snare Drum", false);
        m_current.SetInstrumentAttribute(3, "Drum_name", "Tight", false);

        // Another project: pad 5 a sampled clap with its own values, another mixer level.
        ZRKParameterHandler otherValues(0, LibraryFile("../other.prefs"));
        ZRKPresetChunkManager other(&otherValues);
        other.GetProgramAt(5)->ResetToTemplate(2);
        Active(other, 5)[kFirstSampleSlot + 1] = Entry(MakeFile("clap.wav"));
        otherValues.SetParameter(ParamId::Instrument1Param1 + 5, 0.75f);
        otherValues.SetParameter(ParamId::MixerInstTrack1Volume1 + 7, 0.125f);
        other.GetProject().GetRecord(kMixerSlot)[kMixerWord] = 1234;
        SaveModel(other, "Other", "F_other", { { 5, "Drum", "Clap" }, { 5, "Drum_name", "Big Clap" } });

        Rescanned();
        m_filters->InitWithPreset(m_model.get(), &Catalogue(), 0, nullptr);
        m_filters->SetCurrentPresetPtr(&m_current);
        ASSERT_EQ(Current(), &m_current);
    }

    void TearDown() override
    {
        m_owner.reset();
        m_handler->SetFilterManager(nullptr);
        m_filters.reset();
        m_model.reset();
        m_handler.reset();
        ProductLibraryTest::TearDown();
    }

    static SamplePathEntry Entry(const juce::String& path)
    {
        SamplePathEntry entry;
        entry.path = path;
        entry.found = 1;
        return entry;
    }

    static SamplePathList& Active(ZRKPresetChunkManager& model, int pad)
    {
        ZRKProgramPreset& program = *model.GetProgramAt(pad);
        return program.GetSamplePathList(program.GetSamplePathSelector());
    }

    juce::String MakeFile(const std::string& name)
    {
        const juce::File file = juce::File(juce::String((m_samples.Path() / name).string()));
        file.replaceWithText("RIFF");
        return file.getFullPathName();
    }

    void SaveModel(ZRKPresetChunkManager& model, const juce::String& name, const juce::String& id,
                   const std::vector<std::tuple<int, juce::String, juce::String>>& instruments)
    {
        const juce::File file = LibraryFile("Factory/" + name.toStdString() + "/" + name.toStdString() + ".dat");
        ZRKPreset preset(nullptr, file, ZRKPreset::kTagName);
        preset.SetId(id);
        preset.SetName(name);
        for (const auto& [instrument, key, value] : instruments)
            preset.SetInstrumentAttribute(instrument, key, value, false);
        ASSERT_TRUE(preset.SaveAs(&model, file));
    }

    ZRKPreset* Current() { return dynamic_cast<ZRKPreset*>(m_filters->GetCurrentPreset()); }

    ModelState Capture()
    {
        ModelState state;
        state.chunk = WrittenBytes([&](juce::OutputStream& out) { EXPECT_TRUE(m_model->WriteChunk(out, Current())); });
        state.values.resize(kParameterValueImageBytes);
        CopyParameterValueImage(m_handler->GetStore(), state.values.data());
        for (int i = 0; i < ZRKPreset::kInstrumentCount; ++i)
            for (const auto& [key, value] : Current()->GetInstrumentAttributes(i))
                state.attributes.push_back(std::to_string(i) + " " + key.toStdString() + "=" + value.toStdString());
        return state;
    }

    bool Matches(const ModelState& state)
    {
        juce::MemoryInputStream in(state.chunk.data(), state.chunk.size(), false);
        return m_model->MatchesChunk(in, Current());
    }

    juce::UndoManager& Undo() { return m_owner->undoManager; }

    Morvane::Testing::ScopedTempFolder m_samples { "kelto-undo-samples" };
    std::unique_ptr<ZRKParameterHandler> m_handler;
    std::unique_ptr<ZRKPresetChunkManager> m_model;
    std::unique_ptr<ZRKPresetFilterManager> m_filters;
    ZRKPreset m_current { nullptr, LibraryFile("User/Song/Song.dat"), ZRKPreset::kTagName };
    RecordingEditor m_editor;
    std::unique_ptr<RecordingUIEvents> m_owner;
};

TEST_F(UndoModel, InstrumentLoadIsUndoneAndRedoneWhole)
{
    const ModelState before = Capture();
    auto action = ZRKLoadInstrumentAction<1>::Create(m_owner.get(), 3);
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(m_filters->LoadInstrumentOf(Listed("F_other"), 5, 3, false));
    const ModelState after = Capture();
    ASSERT_NE(after.chunk, before.chunk);
    ASSERT_NE(after.values, before.values);
    ASSERT_NE(after.attributes, before.attributes);
    m_owner->TakeCalls();

    // Handed over once the load is done: the first perform changes and reports nothing.
    ASSERT_TRUE(m_owner->PerformUndoableAction(std::move(action)));
    EXPECT_TRUE(Same(Capture(), after));
    EXPECT_TRUE(m_owner->TakeCalls().empty());
    EXPECT_EQ(Undo().getUndoDescription(), "Load Instrument");

    ASSERT_TRUE(Undo().undo());
    EXPECT_TRUE(Same(Capture(), before));
    EXPECT_TRUE(Matches(before));
    EXPECT_TRUE(Active(*m_model, 3).at(kFirstSampleSlot).path.endsWith("snare.wav"));
    EXPECT_EQ(Active(*m_model, 3).count(kFirstSampleSlot + 1), 0u);
    EXPECT_EQ(m_owner->TakeCalls(), (std::vector<std::string> { "LoadUndoRedoState 3", "Text Undo Load Instrument 1100",
                                                                 "Gui 0 16" }));

    ASSERT_TRUE(Undo().redo());
    EXPECT_TRUE(Same(Capture(), after));
    EXPECT_TRUE(Matches(after));
    EXPECT_EQ(m_owner->TakeCalls(), (std::vector<std::string> { "LoadUndoRedoState 3", "Text Redo Load Instrument 1100",
                                                                 "Gui 0 16" }));

    // An edit of the pad after the redo: the second undo takes its "after" images anew.
    m_handler->SetParameter(ParamId::Instrument1Param1 + 3, 0.5f);
    m_model->GetProgramAt(3)->ResetToTemplate(4);
    Current()->SetInstrumentAttribute(3, "Drum_name", "Edited", false);
    const ModelState edited = Capture();
    ASSERT_TRUE(Undo().undo());
    EXPECT_TRUE(Same(Capture(), before));
    ASSERT_TRUE(Undo().redo());
    EXPECT_TRUE(Same(Capture(), edited));
    EXPECT_TRUE(m_owner->pendingReloads.GetWaiting().empty());
}

TEST_F(UndoModel, KitLoadUndoRestoresTheKitButNeverPatternsOrSong)
{
    const ModelState before = Capture();
    const int mixerBefore = m_model->GetProject().GetRecordWord(kMixerSlot, kMixerWord);
    auto action = std::make_unique<ZRKLoadKitAction>(m_owner.get());
    ASSERT_TRUE(m_filters->LoadKit(Listed("F_other"), false));
    ASSERT_EQ(m_model->GetProject().GetRecordWord(kMixerSlot, kMixerWord), 1234);
    m_owner->TakeCalls();
    ASSERT_TRUE(m_owner->PerformUndoableAction(std::move(action)));
    EXPECT_TRUE(m_owner->TakeCalls().empty());

    // Patterns and song edited after the load stay as they are through undo and redo.
    ZRKPatternRecallInfoReader& store = m_model->GetPatternInfoReader();
    const Song original = store.GetSong();
    store.SetStepByte0(1, 2, 3, 4, 100);
    Song song = store.GetSong();
    ASSERT_TRUE(song.SetFromPatternList({ 1, 2, 3 }));
    store.SetSong(song);
    const ModelState after = Capture();

    ASSERT_TRUE(Undo().undo());
    EXPECT_EQ(m_model->GetProject().GetRecordWord(kMixerSlot, kMixerWord), mixerBefore);
    EXPECT_EQ(store.GetStepByte0(1, 2, 3, 4), 100);
    EXPECT_EQ(store.GetSong().GetGroupPatterns(0), (std::vector<std::int32_t> { 1, 2, 3 }));
    EXPECT_EQ(m_owner->TakeCalls(),
              (std::vector<std::string> { "LoadKitUndoState", "Text Undo Load Kit 1100", "Gui 0 16" }));
    // With the pattern edit and the song taken back by hand, the model is the one before.
    store.SetStepByte0(1, 2, 3, 4, 0);
    const Song edited = store.GetSong();
    store.SetSong(original);
    EXPECT_TRUE(Same(Capture(), before));
    store.SetStepByte0(1, 2, 3, 4, 100);
    store.SetSong(edited);

    ASSERT_TRUE(Undo().redo());
    EXPECT_TRUE(Same(Capture(), after));
    EXPECT_EQ(m_owner->TakeCalls(),
              (std::vector<std::string> { "LoadKitUndoState", "Text Redo Load Kit 1100", "Gui 0 16" }));
}

TEST_F(UndoModel, SampleLoadLoadsInItsFirstPerformAndUndoesThroughThePad)
{
    const ModelState before = Capture();
    const juce::String kick = MakeFile("kick.wav");
    auto action = ZRKSampleLoadAction::Create(m_owner.get(), TQGuiMessageWithFile({ 3, 2, 1, 1 }, juce::File(kick)));
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->GetDescription(), "Load sample");
    m_owner->TakeCalls();

    ASSERT_TRUE(m_owner->PerformUndoableAction(std::move(action)));
    EXPECT_EQ(Active(*m_model, 3).at(kFirstSampleSlot + 2).path, kick);
    EXPECT_EQ(m_owner->TakeCalls(),
              (std::vector<std::string> { "AssignSampleSlot 3 2 3 " + kick.toStdString() + " 1 1",
                                          "RefreshLongestSample 3", "Text Redo Load sample 1100",
                                          "RefreshCurrentPreset" }));
    const ModelState after = Capture();

    // Undone with the file gone: the action then calls itself "Unload sample".
    ASSERT_TRUE(juce::File(kick).deleteFile());
    ASSERT_TRUE(Undo().undo());
    EXPECT_TRUE(Same(Capture(), before));
    EXPECT_EQ(m_owner->TakeCalls(),
              (std::vector<std::string> { "LoadUndoRedoState 3", "Text Undo Load Instrument 1100", "Gui 0 16",
                                          "Text Undo Unload sample 1100", "RefreshCurrentPreset" }));
    // Redone with the file back.
    MakeFile("kick.wav");
    ASSERT_TRUE(Undo().redo());
    EXPECT_TRUE(Same(Capture(), after));
    EXPECT_EQ(m_owner->TakeCalls(),
              (std::vector<std::string> { "LoadUndoRedoState 3", "Text Redo Load Instrument 1100", "Gui 0 16",
                                          "Text Redo Load sample 1100", "RefreshCurrentPreset" }));
}

// A copy or exchange of pads is the newest edit from the moment it changed the model, while
// its samples still load: an undo meanwhile takes it back (its engine reload waits for the
// job), a redo puts it back, and the edit made before it stays where it was in the history.
TEST_F(UndoModel, AnUndoWhileAPadJobStillLoadsTakesBackThatJob)
{
    struct Case
    {
        int mode;
        std::vector<std::string> reloads;
    };
    const Case cases[] = { { ZRKInstrumentLoader::kCopyInstrument, { "LoadUndoRedoState 3" } },
                           { ZRKInstrumentLoader::kSwapInstruments,
                             { "LoadUndoRedoState 5", "LoadUndoRedoState 3" } } };
    const juce::String kick = MakeFile("kick.wav");
    for (const Case& c : cases)
    {
        Undo().clearUndoHistory();
        const ModelState before = Capture();
        ASSERT_TRUE(m_owner->PerformUndoableAction(
            ZRKSampleLoadAction::Create(m_owner.get(), TQGuiMessageWithFile({ 3, 2, 0, 1 }, juce::File(kick)))));
        const ModelState sampled = Capture();

        ZRKInstrumentLoader job(m_owner.get(), m_filters.get(), -1, 5, 3, c.mode, false);
        job.Start();
        job.AddPendingSamples(1);
        const ModelState done = Capture();
        ASSERT_FALSE(done == sampled) << c.mode;
        m_owner->TakeCalls();

        ASSERT_TRUE(Undo().undo()) << c.mode;
        EXPECT_TRUE(Same(Capture(), sampled)) << c.mode;
        job.OnSampleLoaded();
        job.OnSampleDone();
        job.FinishLoading();
        ASSERT_TRUE(job.IsComplete());
        EXPECT_TRUE(Same(Capture(), sampled)) << c.mode;
        const std::vector<std::string> calls = m_owner->TakeCalls();
        EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + static_cast<long>(c.reloads.size())),
                  c.reloads)
            << c.mode;

        ASSERT_TRUE(Undo().redo()) << c.mode;
        EXPECT_TRUE(Same(Capture(), done)) << c.mode;
        ASSERT_TRUE(Undo().undo()) << c.mode;
        ASSERT_TRUE(Undo().undo()) << c.mode;
        EXPECT_TRUE(Same(Capture(), before)) << c.mode;
        EXPECT_FALSE(Undo().canUndo()) << c.mode;
    }
}

// The transport and the selection are not the pads': a load made while pattern A1 stood at
// 120 bpm with pad 3 selected, undone and redone while pattern C8 plays and records at 140 bpm
// with B12 queued, the song moved on and pad 9 selected, leaves all of that as it is, while
// the pads go back and forth; the mirrors of the selected pad follow pad 9.
// One load kind per test: each undoes and redoes a load of its own (six states written each).
class UndoModelLoad : public UndoModel, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(UndoModelLoad, LoadUndoAndRedoLeaveTheTransportAndSelectionAsTheyAre)
{
    struct Live
    {
        int id;
        float atLoad;
        float later;
    };
    const Live live[] = {
        { 3120, (120.0f - 10.0f) / 290.0f, (140.0f - 10.0f) / 290.0f }, // tempo
        { 3122, 3.0f / 15.0f, 9.0f / 15.0f },                             // selected pad
        { 3140, 0.0f, 2.0f },   { 3141, 0.0f, 7.0f },                      // bank, pattern
        { 3142, -1.0f, 1.0f },  { 3143, -1.0f, 11.0f },                    // queued bank, pattern
        { 3144, 0.0f, 37.0f },  { 3146, 0.0f, 2.0f },                      // step, step page
        { 3152, 0.0f, 4.0f },   { 3153, 0.0f, 1.0f },                      // song entry, group
        { 3154, 0.0f, 1.0f },   { 3155, 0.0f, 1.0f },                      // record, play state
    };
    // The selected pad's mirrors and the first of the 16 values each follows.
    const std::pair<int, int> mirrors[] = { { 3124, 39 }, { 3125, 57 },  { 3126, 191 },
                                            { 3127, 207 }, { 3128, 73 }, { 3129, 89 } };
    // What the pads hold: the state without the live values and the mirrors.
    const auto pads = [&](ModelState state) {
        auto blank = [&](int id) {
            const int slot = GetParameterValueSlot(ParamId{id});
            std::fill_n(state.values.begin() + slot * static_cast<int>(sizeof(float)), sizeof(float), 0);
        };
        for (const Live& l : live)
            blank(l.id);
        for (const auto& [mirror, first] : mirrors)
            blank(mirror);
        return state;
    };
    const auto expectLiveStateKept = [&](const char* step) {
        for (const Live& l : live)
            EXPECT_EQ(m_handler->GetParameter(ParamId{l.id}), l.later) << step << ", parameter " << l.id;
        for (const auto& [mirror, first] : mirrors)
            EXPECT_EQ(m_handler->GetParameter(ParamId{mirror}), m_handler->GetParameter(ParamId{first + 9}))
                << step << ", " << mirror;
    };

    using Load = std::function<std::unique_ptr<ZRKUndoableAction>()>;
    struct Case
    {
        const char* name;
        Load load; // makes the action, and the load unless its first perform makes it
    };
    const Case cases[] = {
        { "sample",
          [&]() -> std::unique_ptr<ZRKUndoableAction> {
              return ZRKSampleLoadAction::Create(m_owner.get(),
                                                 TQGuiMessageWithFile({ 3, 2, 1, 1 }, juce::File(MakeFile("kick.wav"))));
          } },
        { "REX loop",
          [&]() -> std::unique_ptr<ZRKUndoableAction> {
              juce::StringArray slices;
              std::vector<StreamingService::RexSliceInfo> slicesInfo;
              for (int s = 0; s < 4; ++s)
              {
                  slices.add(MakeFile("slice" + std::to_string(s) + ".wav"));
                  slicesInfo.push_back({ 1000 * s, 500 });
              }
              StreamingService::RexLoopInfo loop {};
              const std::int32_t values[9] = { 2, 44100, 4, 120000, 4, 4, 100, 200, 300 };
              std::copy(std::begin(values), std::end(values), loop.values);
              return ZRKRexLoadAction::Create(m_owner.get(), TQGuiMessage({}, { 3, 1, 1 }), slices, loop, slicesInfo);
          } },
        { "instrument",
          [&]() -> std::unique_ptr<ZRKUndoableAction> {
              auto action = ZRKLoadInstrumentAction<1>::Create(m_owner.get(), 3);
              EXPECT_TRUE(m_filters->LoadInstrumentOf(Listed("F_other"), 5, 3, false));
              return action;
          } },
        { "pad copy",
          [&]() -> std::unique_ptr<ZRKUndoableAction> {
              auto action = ZRKLoadInstrumentAction<1>::Create(m_owner.get(), 3);
              EXPECT_TRUE(m_filters->CopyInstrument(5, 3, false));
              return action;
          } },
        { "pad swap",
          [&]() -> std::unique_ptr<ZRKUndoableAction> {
              auto action = ZRKLoadInstrumentAction<2>::Create(m_owner.get(), 5, 3);
              EXPECT_TRUE(m_filters->SwapInstruments(5, 3));
              return action;
          } },
        { "kit",
          [&]() -> std::unique_ptr<ZRKUndoableAction> {
              auto action = std::make_unique<ZRKLoadKitAction>(m_owner.get());
              EXPECT_TRUE(m_filters->LoadKit(Listed("F_other"), false));
              return action;
          } },
    };

    // Pad 9's own values tell its mirrors from pad 3's.
    m_handler->SetParameter(ParamId::MixerInstTrack1Volume1 + 9, 0.3f);
    m_handler->SetParameter(ParamId::MixerInstTrack1Pan1 + 9, 0.1f);
    for (const Case& c : cases)
    {
        if (std::string_view(c.name) != GetParam())
            continue;
        Undo().clearUndoHistory();
        for (const Live& l : live)
            m_handler->SetParameter(ParamId{l.id}, l.atLoad);
        const ModelState before = pads(Capture());
        std::unique_ptr<ZRKUndoableAction> action = c.load();
        ASSERT_NE(action, nullptr);
        ASSERT_TRUE(m_owner->PerformUndoableAction(std::move(action)));
        const ModelState after = pads(Capture());
        ASSERT_FALSE(after == before);

        for (const Live& l : live)
            m_handler->SetParameter(ParamId{l.id}, l.later);
        ASSERT_TRUE(Undo().undo());
        EXPECT_TRUE(Same(pads(Capture()), before));
        expectLiveStateKept("undo");
        ASSERT_TRUE(Undo().redo());
        EXPECT_TRUE(Same(pads(Capture()), after));
        expectLiveStateKept("redo");
        ASSERT_TRUE(Undo().undo());
        m_owner->TakeCalls();
    }
}

INSTANTIATE_TEST_SUITE_P(Loads, UndoModelLoad,
                         ::testing::Values("sample", "REX loop", "instrument", "pad copy", "pad swap", "kit"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name;
                             for (const char* c = info.param; *c != 0; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             return name;
                         });
} // namespace LoadActionTests
} // namespace Morvane::Kelto
