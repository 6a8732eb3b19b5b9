// The loader, instrument loader and saver jobs driven by a scripted owner.

#include "ProductPresetTestSupport.h"
#include "ScriptedEventOwner.h"

#include "base/messages/TQGuiInterface.h"
#include "base/messages/TQMessage.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "model/undo/ZRKInstrumentPairAction.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "model/jobs/ZRKPresetLoader.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace Morvane::Kelto::Testing {
namespace {

class RecordingEditor : public TQGuiInterface
{
public:
    void SendGuiMessage(int kind, std::unique_ptr<TQGuiMessage> message, bool) override
    {
        auto* status = dynamic_cast<TQGuiMessageWithMultipleString*>(message.get());
        messages.push_back({ kind, status != nullptr ? status->m_strings.joinIntoString("|").toStdString() : "",
                             message->m_floats.empty() ? 0.0f : message->m_floats[0] });
    }
    void SetParameterValue(ParamId id, float value, int) override { writes.emplace_back(id, value); }
    float GetParameterValue(ParamId) override { return 0.0f; }

    struct Message
    {
        int kind;
        std::string text;
        float value;
    };
    std::vector<Message> messages;
    std::vector<std::pair<int, float>> writes;
};

class PresetLoaders : public ProductLibraryTest
{
protected:
    void SetUp() override
    {
        ProductLibraryTest::SetUp();
        WriteProductPreset("User", "Deep", "U_deep", {}, { { 0, "Generator", "Sample" } }, "deep");
        WriteProductPreset("User", "Nameless", "U_nameless", {}, {}, "nameless");
        m_manager = std::make_unique<ZRKPresetFilterManager>();
        m_manager->InitWithPreset(&m_model, &Catalogue(), 0, nullptr);
        m_owner.editor = &m_editor;
        m_owner.filterManager = m_manager.get();
        PumpMessages();
    }

    void TearDown() override
    {
        PumpMessages();
        m_owner.actions.clear();
        m_manager.reset();
        ProductLibraryTest::TearDown();
    }

    int IndexOf(const juce::String& id)
    {
        for (int i = 0; i < m_manager->GetCount(); ++i)
            if (m_manager->GetPresetAt(i)->GetId() == id)
                return i;
        return -1;
    }

    std::vector<std::string> Descriptions() const
    {
        std::vector<std::string> names;
        for (const auto& action : m_owner.actions)
            names.push_back(action->GetDescription().toStdString());
        return names;
    }

    RecordingModel m_model;
    RecordingEditor m_editor;
    ScriptedEventOwner m_owner;
    std::unique_ptr<ZRKPresetFilterManager> m_manager;
};

TEST_F(PresetLoaders, KitCountsProgramsAndSamplesThenCompletesOnce)
{
    ZRKPresetLoader job(&m_owner, ZRKPresetLoader::kModeKit, m_manager.get(), IndexOf("U_deep"), "Loading...", false);
    job.Start();
    EXPECT_EQ(m_editor.writes.front(), std::make_pair(4582, 1.0f));
    EXPECT_EQ(m_owner.texts.back(), "Loading Kit from\nDeep");
    EXPECT_EQ(m_model.calls.back(), "LoadKit deep");

    job.AddPendingSamples(40);
    EXPECT_EQ(job.GetPending(), 56.0);
    EXPECT_EQ(job.GetTotal(), 56.0);
    for (int i = 0; i < 28; ++i)
        (i % 2 == 0 ? job.OnSampleDone() : job.OnSampleLoaded());
    EXPECT_NEAR(job.GetProgressValue(), 0.6, 1e-12);
    for (int i = 28; i < 56; ++i)
        (i < 30 ? job.OnSampleLoaded() : job.OnSampleDone());
    EXPECT_FALSE(job.IsComplete()); // not before the owner asks it to finish
    EXPECT_TRUE(std::count(m_owner.kernel.begin(), m_owner.kernel.end(), "17 2") >= 1);
    EXPECT_TRUE(job.IsLoading() == false);
    job.FinishLoading();
    EXPECT_TRUE(job.IsComplete());
    job.FinishLoading();
    EXPECT_EQ(Descriptions(), std::vector<std::string>({ "Load Kit" }));
    ASSERT_FALSE(m_editor.messages.empty());
    EXPECT_EQ(m_editor.messages.back().kind, 39);
    EXPECT_EQ(m_editor.messages.back().value, -1.0f);
    EXPECT_EQ(m_editor.writes.back(), std::make_pair(4582, 0.0f));
    EXPECT_EQ(std::count_if(m_editor.messages.begin(), m_editor.messages.end(),
                            [](const auto& m) { return m.kind == 39 && m.value == -1.0f; }),
              1);
}

TEST_F(PresetLoaders, ProjectsWithoutSamplesAndWithoutAnEditor)
{
    ZRKPreset* nameless = Listed("U_nameless");
    nameless->SetName("");
    ZRKPresetLoader project(&m_owner, m_manager.get(), nameless);
    project.Start();
    EXPECT_EQ(m_owner.texts.back(), "Loading\nNew Project");
    EXPECT_TRUE(project.IsLoading() == false);
    project.FinishLoading();
    EXPECT_TRUE(project.IsComplete()); // inside FinishLoading
    EXPECT_TRUE(Descriptions().empty());

    // No editor: no GUI message, parameter 4582 untouched, the same counting.
    m_owner.editor = nullptr;
    m_editor.messages.clear();
    m_editor.writes.clear();
    ZRKPresetLoader kit(&m_owner, ZRKPresetLoader::kModeKit, m_manager.get(), IndexOf("U_deep"), "Loading...", false);
    kit.Start();
    kit.AddPendingSamples(2);
    for (int i = 0; i < 16; ++i)
        kit.OnSampleLoaded();
    kit.FinishLoading();
    EXPECT_FALSE(kit.IsComplete());
    kit.OnSampleDone();
    kit.OnSampleDone();
    EXPECT_TRUE(kit.IsComplete());
    EXPECT_TRUE(m_editor.messages.empty());
    EXPECT_TRUE(m_editor.writes.empty());
    EXPECT_EQ(Descriptions(), std::vector<std::string>({ "Load Kit" }));

    // Samples that will never arrive count as done; a cancelled batch completes at FinishLoading.
    ZRKPresetLoader lost(&m_owner, ZRKPresetLoader::kModeProject, m_manager.get(), -7, "Loading...", false);
    lost.Start();
    lost.AddPendingSamples(5);
    for (int i = 0; i < 16; ++i)
        lost.OnSampleLoaded();
    lost.FinishLoading();
    lost.CountSamplesAsDone(5);
    EXPECT_TRUE(lost.IsComplete());
    ZRKPresetLoader cancelled(&m_owner, ZRKPresetLoader::kModeProject, m_manager.get(), -7, "Loading...", false);
    cancelled.AddPendingSamples(5);
    cancelled.OnLoadingCancelled();
    cancelled.AddPendingSamples(3); // refused once cancelled
    EXPECT_EQ(cancelled.GetPending(), 0.0);
    cancelled.FinishLoading();
    EXPECT_TRUE(cancelled.IsComplete());
}

// The owner replaces a kit job before every sample was counted: the kit is in the model, so
// its entry is handed over then, exactly once, before the job goes; nothing the job hears
// afterwards adds another.
TEST_F(PresetLoaders, AKitJobReplacedBeforeItsSamplesCameHandsOverItsEntryOnce)
{
    struct Case
    {
        const char* name;
        int programsCounted;
        bool finishAsked;
    };
    const Case cases[] = {
        { "before the transfer", 0, false },
        { "during the transfer", 7, false },
        { "waiting for its samples", 16, true },
    };
    for (const Case& c : cases)
    {
        m_owner.actions.clear();
        m_editor.writes.clear();
        auto kit = std::make_unique<ZRKPresetLoader>(&m_owner, ZRKPresetLoader::kModeKit, m_manager.get(),
                                                     IndexOf("U_deep"), "Loading...", false);
        kit->Start();
        if (c.programsCounted > 0)
            kit->AddPendingSamples(3);
        for (int i = 0; i < c.programsCounted; ++i)
            kit->OnSampleLoaded();
        if (c.finishAsked)
            kit->FinishLoading();
        ASSERT_FALSE(kit->IsComplete()) << c.name;
        EXPECT_TRUE(Descriptions().empty()) << c.name;

        kit->FinishNow();
        EXPECT_TRUE(kit->IsComplete()) << c.name;
        EXPECT_FALSE(kit->IsLoading()) << c.name;
        EXPECT_EQ(Descriptions(), std::vector<std::string>({ "Load Kit" })) << c.name;
        EXPECT_EQ(m_editor.writes.back(), std::make_pair(4582, 0.0f)) << c.name << ": the progress ends";
        // Late counts and a second finish change nothing.
        kit->OnSampleDone();
        kit->FinishLoading();
        kit->FinishNow();
        kit.reset();
        PumpMessages();
        EXPECT_EQ(Descriptions(), std::vector<std::string>({ "Load Kit" })) << c.name;
    }
}

// The model refused the kit: nothing changed, so the job completes without an entry, also
// when replaced.
TEST_F(PresetLoaders, AKitTheModelRefusedLeavesNoEntry)
{
    m_model.refuse = true;
    ZRKPresetLoader finished(&m_owner, ZRKPresetLoader::kModeKit, m_manager.get(), IndexOf("U_deep"), "Loading...",
                             false);
    finished.Start();
    finished.FinishLoading();
    EXPECT_TRUE(finished.IsComplete());
    ZRKPresetLoader replaced(&m_owner, ZRKPresetLoader::kModeKit, m_manager.get(), IndexOf("U_deep"), "Loading...",
                             false);
    replaced.Start();
    replaced.FinishNow();
    EXPECT_TRUE(Descriptions().empty());
}

// The last sample arrives on a sample thread, which posts the completion; the owner replaces
// the job before the message thread got to it. The entry is handed over by the replacement,
// not lost with the posted message.
TEST_F(PresetLoaders, ACompletionPostedFromASampleThreadIsNotLostWhenTheJobIsReplaced)
{
    auto kit = std::make_unique<ZRKPresetLoader>(&m_owner, ZRKPresetLoader::kModeKit, m_manager.get(),
                                                 IndexOf("U_deep"), "Loading...", false);
    kit->Start();
    kit->AddPendingSamples(1);
    for (int i = 0; i < 16; ++i)
        kit->OnSampleLoaded();
    kit->FinishLoading();
    std::thread sampleThread([&] { kit->OnSampleDone(); });
    sampleThread.join();
    EXPECT_TRUE(kit->IsComplete());
    EXPECT_TRUE(Descriptions().empty()) << "posted, not yet delivered";

    kit->FinishNow();
    EXPECT_EQ(Descriptions(), std::vector<std::string>({ "Load Kit" }));
    PumpMessages(); // the posted completion, delivered while the job still stands
    EXPECT_EQ(Descriptions(), std::vector<std::string>({ "Load Kit" }));
    kit.reset();
    PumpMessages();
    EXPECT_EQ(Descriptions(), std::vector<std::string>({ "Load Kit" }));
}

// Counts as the owner reports them; each row says when the job completes.
TEST_F(PresetLoaders, PendingCountsAddUpAcrossBatchesAndCancels)
{
    enum Step
    {
        kAdd1,   // AddPendingSamples(1)
        kProgram,
        kSample,
        kFinish,
        kCancel, // the background loader dropped what was left
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        std::size_t completesAfter; // the number of steps after which the job is complete
    };
    const Case cases[] = {
        // Two pads handed over one at a time, the first one's sample still awaited when the
        // second comes: complete once both samples are in.
        { "two batches", { kAdd1, kProgram, kFinish, kAdd1, kProgram, kSample, kSample }, 7 },
        // A sample of an earlier load reported before this job awaited any: not held against it.
        { "a stray count first", { kSample, kAdd1, kProgram, kFinish, kSample }, 5 },
        // Cancelled after the owner asked it to finish: nothing more will come.
        { "cancelled while finishing", { kAdd1, kProgram, kFinish, kCancel }, 4 },
        { "cancelled, then finished", { kAdd1, kCancel, kFinish }, 3 },
    };
    for (const Case& c : cases)
    {
        ZRKInstrumentLoader job(&m_owner, m_manager.get(), IndexOf("U_deep"), 0, 5,
                                ZRKInstrumentLoader::kLoadInstrument, false);
        job.Start();
        for (std::size_t i = 0; i < c.steps.size(); ++i)
        {
            switch (c.steps[i])
            {
            case kAdd1: job.AddPendingSamples(1); break;
            case kProgram: job.OnSampleLoaded(); break;
            case kSample: job.OnSampleDone(); break;
            case kFinish: job.FinishLoading(); break;
            case kCancel: job.OnLoadingCancelled(); break;
            }
            EXPECT_EQ(job.IsComplete(), i + 1 >= c.completesAfter) << c.name << ", after step " << i + 1;
        }
        PumpMessages();
    }
}

TEST_F(PresetLoaders, InstrumentModesMakeTheirUndoActions)
{
    struct Case
    {
        int mode;
        std::vector<std::string> actions;
    };
    const Case cases[] = { { 1, {} }, { 2, { "Load Instrument" } }, { 3, {} }, { 4, { "Load Instrument" } } };
    for (const Case& c : cases)
    {
        m_owner.actions.clear();
        m_owner.kernel.clear();
        ZRKInstrumentLoader job(&m_owner, m_manager.get(), IndexOf("U_deep"), 0, 5, c.mode, false);
        EXPECT_EQ(job.GetMode(), 3);
        job.Start();
        EXPECT_EQ(m_owner.kernel, std::vector<std::string>({ "17 3" })) << c.mode; // the model change is done
        job.AddPendingSamples(1);
        job.OnSampleLoaded();
        job.FinishLoading();
        EXPECT_FALSE(job.IsComplete()) << c.mode;
        job.OnSampleDone();
        EXPECT_TRUE(job.IsComplete()) << c.mode;
        EXPECT_EQ(Descriptions(), c.actions) << c.mode;
        if (c.mode == 4)
        {
            auto* pair = dynamic_cast<ZRKLoadInstrumentAction<2>*>(m_owner.actions.front().get());
            ASSERT_NE(pair, nullptr);
            EXPECT_EQ(pair->GetPadA(), 0);
            EXPECT_EQ(pair->GetPadB(), 5);
        }
    }
}

TEST_F(PresetLoaders, UndoingASwapReloadsBothPadsInOrderWithoutSleeping)
{
    auto action = ZRKLoadInstrumentAction<2>::Create(&m_owner, 3, 7);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(ZRKLoadInstrumentAction<2>::Create(&m_owner, 3, 16), nullptr);
    EXPECT_TRUE(action->perform()); // the exchange itself was the job's
    EXPECT_TRUE(m_owner.reloads.empty());
    EXPECT_TRUE(action->undo());
    EXPECT_EQ(m_owner.reloads, std::vector<int>({ 3, 7 }));
    EXPECT_EQ(m_owner.texts.back(), "Undo Load Instrument");

    // A busy owner: both wait in the pending reloads and are asked again in order.
    m_owner.reloads.clear();
    m_owner.busy = true;
    EXPECT_TRUE(action->perform());
    EXPECT_TRUE(m_owner.reloads.empty());
    EXPECT_EQ(m_owner.pending.GetWaiting(), std::deque<int>({ 3, 7 }));
    m_owner.busy = false;
    m_owner.pending.Retry();
    EXPECT_EQ(m_owner.reloads, std::vector<int>({ 3, 7 }));
    EXPECT_EQ(m_owner.texts.back(), "Redo Load Instrument");
}

TEST_F(PresetLoaders, PlayAfterLoadingSoundsThePadThenReleasesIt)
{
    m_owner.values[3922] = 0.5f;
    ZRKInstrumentLoader job(&m_owner, m_manager.get(), IndexOf("U_deep"), 0, 9, 1, true);
    job.Start();
    // Timers fire in the order they fall due, counted from when they were started: one of half
    // the delay started before the load ends fires before the pad sounds, and one a
    // millisecond shorter than the delay, started as the pad sounds (before its release is
    // timed), fires before the release. What the pads heard then shows both delays.
    struct Fence : juce::Timer
    {
        explicit Fence(const std::vector<std::string>& p) : pads(p) {}
        void timerCallback() override
        {
            stopTimer();
            heard = pads;
            fired = true;
        }
        const std::vector<std::string>& pads;
        std::vector<std::string> heard;
        bool fired = false;
    } beforeSound(m_owner.pads), beforeRelease(m_owner.pads);
    m_owner.onTrigger = [&] { beforeRelease.startTimer(ZRKInstrumentLoader::kPlayDelayMilliseconds - 1); };
    beforeSound.startTimer(ZRKInstrumentLoader::kPlayDelayMilliseconds / 2);
    job.FinishLoading();
    ASSERT_TRUE(job.IsComplete());
    EXPECT_TRUE(m_owner.pads.empty());
    const auto started = juce::Time::getMillisecondCounter();
    while ((m_owner.pads.size() < 2 || !beforeRelease.fired) && juce::Time::getMillisecondCounter() - started < 20000)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    m_owner.onTrigger = nullptr;
    EXPECT_EQ(m_owner.pads, std::vector<std::string>({ "on 9 63", "off 9" }));
    EXPECT_TRUE(beforeSound.fired && beforeSound.heard.empty());
    EXPECT_TRUE(beforeRelease.fired);
    EXPECT_EQ(beforeRelease.heard, std::vector<std::string>({ "on 9 63" }));
}

// A preset saved to be loaded after (a numbered copy of a factory project) is not loaded when
// its save failed: its file still holds what it was copied from, and loading that would
// replace the edits that could not be saved.
TEST_F(PresetLoaders, FailedSaveLoadsNothingOverTheModel)
{
    ZRKPreset* deep = Listed("U_deep");
    const MorvanePreset* current = m_manager->GetCurrentPreset();
    const auto data = [&] {
        const std::string bytes = ReadBytes(deep->GetFile());
        return bytes.substr(bytes.find(std::string("DATA", 5)));
    };
    const std::string before = data();
    m_model.failWrite = true;
    m_model.calls.clear();
    m_owner.kernel.clear();
    ZRKPresetSaver saver(&m_owner, m_manager.get(), deep, false, true);
    saver.Start();
    PumpMessages();
    EXPECT_TRUE(m_model.calls.empty()); // "ReadChunk deep" had the file been loaded
    EXPECT_EQ(m_manager->GetCurrentPreset(), current);
    EXPECT_TRUE(data() == before); // the header is rewritten before the save, the data stay
    EXPECT_EQ(m_owner.kernel, std::vector<std::string>({ "clear busy", "save 0", "17 0" }));
    saver.FinishLoading();
    EXPECT_TRUE(saver.IsComplete());
}

TEST_F(PresetLoaders, SaverCopiesSamplesIntoThePresetAndSavesIt)
{
    ZRKPresetChunkManager model(nullptr);
    m_owner.model = &model;
    ZRKPreset* deep = Listed("U_deep");
    deep->SetInstrumentAttribute(1, "Generator", "Sample", false);
    deep->SetInstrumentAttribute(4, "Generator", "Rex", false);
    const juce::File kick = ToFile(m_root / "elsewhere" / "kick.wav");
    WriteBytes(kick, "kick");
    const auto list = [&](int pad) -> SamplePathList& {
        ZRKProgramPreset& program = *model.GetProgramAt(pad);
        return program.GetSamplePathList(program.GetSamplePathSelector());
    };
    SamplePathEntry entry;
    entry.path = kick.getFullPathName();
    list(1)[58] = entry;
    entry.path = ToFile(m_root / "elsewhere" / "missing.wav").getFullPathName();
    list(1)[59] = entry;
    const juce::File drum = deep->GetFolder().getChildFile("Audio/Drum5");
    WriteBytes(drum.getChildFile("old.wav"), "old");
    WriteBytes(drum.getChildFile("kept.wav"), "kept");
    entry.path = drum.getChildFile("kept.wav").getFullPathName();
    entry.relative = 1;
    list(4)[57] = entry;

    ZRKPresetSaver saver(&m_owner, m_manager.get(), deep, true, false);
    saver.Start();
    const juce::File copied = deep->GetFolder().getChildFile("Audio/Drum2/Layer1/kick.wav");
    EXPECT_EQ(ReadBytes(copied), "kick");
    EXPECT_EQ(ReadBytes(kick), "kick");
    EXPECT_EQ(list(1).at(58).path, copied.getFullPathName());
    EXPECT_EQ(list(1).at(58).relative, 1);
    EXPECT_EQ(list(1).at(58).found, 1);
    EXPECT_EQ(list(1).at(59).relative, 0); // no file: left alone
    EXPECT_FALSE(drum.getChildFile("old.wav").exists());
    EXPECT_TRUE(drum.getChildFile("kept.wav").existsAsFile());
    EXPECT_EQ(deep->GetAttribute("KeltoByGenreVersion"), "HJB");
    EXPECT_NE(deep->GetAttribute("SEQ_EMPTY"), "");
    EXPECT_EQ(m_owner.kernel, std::vector<std::string>({ "clear busy", "save 0", "17 0" }));
    EXPECT_EQ(saver.IsLoading(), true); // finishing: the owner completes it
    saver.FinishLoading();
    EXPECT_TRUE(saver.IsComplete());
    m_owner.model = nullptr;
}

} // namespace
} // namespace Morvane::Kelto::Testing
