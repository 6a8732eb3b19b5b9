// The program transfers the loader and saver jobs lead to, through the UI event manager's
// entry points against a scripted kernel: the order in which a load reaches the kernel, the
// wait stages, refusals while busy, cancels, time-outs of a silent kernel, pad type changes
// and effect-slot changes.

#include "DisplayTestSupport.h"
#include "LogCapture.h"
#include "ScriptedKernel.h"

#include "base/core/Resources.h"
#include "base/messages/TQGuiInterface.h"
#include "dsp/DspModules.h"
#include "engine/modules/ModuleSlotTable.h"
#include "events/ui/PresetJobs.h"
#include "model/FxSlotCatalogue.h"
#include "model/KeltoParameterLoader.h"
#include "model/ModuleRecordHeader.h"
#include "model/jobs/ZRKPresetLoader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace Morvane::Kelto {
namespace {

using Testing::ScriptedKernel;
using Testing::SentCommand;

constexpr int kParameterCode = CommandCode_PARAMETER;
constexpr int kPrepare = CommandCode_BEGIN_PART_LOAD;
constexpr int kFinish = CommandCode_FINISH_PART_LOAD;
constexpr int kRawBlock = CommandCode_RAW_BLOCK;
constexpr int kLoadBlock = CommandCode_LOAD_BLOCK;
constexpr int kShortCommand = 83;

// An instrument program's modules in the order the kernel takes them: (program kind, kind,
// instances).
struct ModuleRun
{
    int section;
    int kind;
    int instances;
};
constexpr ModuleRun kProgramOrder[] = {
    { 0, 2, 1 },    { 0, 3, 9 },   { 0, 4, 4 },   { 0, 6, 6 },   { 0, 7, 2 },    { 0, 8, 2 },    { 0, 9, 4 },
    { 0, 13, 2 },   { 0, 14, 2 },  { 0, 59, 6 },  { 0, 75, 1 },  { 0, 73, 2 },   { 0, 82, 2 },   { 0, 83, 1 },
    { 0, 74, 1 },   { 0, 104, 1 }, { 1, 1, 1 },   { 1, 45, 1 },  { 1, 47, 1 },   { 1, 49, 2 },   { 1, 58, 1 },
    { 1, 62, 1 },   { 1, 100, 1024 }, { 1, 101, 64 }, { 1, 102, 8 }, { 1, 103, 1 }, { 1, 105, 1 }, { 1, 106, 128 },
    { 0, 107, 1 },
};
constexpr int kPadParameterOrder[] = { 143, 159, 175, 287, 303, 319, 191, 207, 223, 73, 89, 39, 57 };
constexpr std::uint8_t kTrackUndoFlag = 0x10;

bool IsBlock(const SentCommand& c)
{
    return c.code == kRawBlock || c.code == kLoadBlock;
}

std::vector<int> Finishes(const std::vector<SentCommand>& commands)
{
    std::vector<int> programs;
    for (const SentCommand& c : commands)
        if (c.code == kFinish)
            programs.push_back(c.Program());
    return programs;
}

int BlocksOf(const std::vector<SentCommand>& commands, int program)
{
    int count = 0;
    for (const SentCommand& c : commands)
        count += IsBlock(c) && c.a1 == program ? 1 : 0;
    return count;
}

std::vector<int> AllFinishes()
{
    std::vector<int> expected;
    for (int n = 1; n <= 16; ++n)
        expected.push_back(n);
    expected.push_back(0);
    return expected;
}

class RecordingEditorLink : public EditorLink
{
public:
    void RefreshCurrentPreset(int pad) override { refreshed.push_back(pad); }
    std::vector<int> refreshed;
};

class LoaderJobTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { RegisterDspModules(); }

    LoaderJobTest()
    {
        m_manager.SetMessageLoopPause([this](int milliseconds) {
            ++pauses;
            if (onPause)
                onPause(pauses);
            if (sleepInPause)
                juce::MessageManager::getInstance()->runDispatchLoopUntil(std::min(milliseconds, 5));
        });
        m_manager.SetEditorLink(&link);
        m_browser.SetCurrentPresetPtr(&m_project);
    }
    ~LoaderJobTest() override { m_browser.SetCurrentPresetPtr(nullptr); }

    // Lets the message loop run until the manager is idle or the time is up.
    bool RunUntilIdle(int milliseconds)
    {
        const auto until = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(milliseconds);
        while (juce::Time::getMillisecondCounter() < until)
        {
            m_kernel.Step();
            if (!m_manager.IsBusy() && m_manager.GetWaitStage() == 0)
                return true;
            juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        }
        return false;
    }

    juce::ScopedJuceInitialiser_GUI m_juce;
    DisplayFixture m_model;
    AudioKernelProxy m_proxy { 64, 32768, 64 };
    ZRKPresetFilterManager m_browser;
    ZRKPresetFilterManager m_instruments;
    ZRKPreset m_project { nullptr, juce::File(), "ZRKProject" };
    juce::UndoManager m_undo;
    ZRKUIEventManager m_manager { m_proxy,        m_model.kernel.get(), *m_model.state, *m_model.handler,
                                  *m_model.model, m_browser,            m_instruments,  &m_undo };
    ScriptedKernel m_kernel { m_proxy, m_manager };
    RecordingEditorLink link;
    std::function<void(int)> onPause;
    bool sleepInPause = false;
    int pauses = 0;
};

TEST_F(LoaderJobTest, ProjectLoadSendsTheProjectThenEveryProgramInTableOrderFinishesWithZeroThenTheStoredValues)
{
    ASSERT_TRUE(m_manager.ReloadAllPrograms());
    m_kernel.Step();
    m_kernel.Step();
    const std::vector<SentCommand> sent = m_kernel.Take();
    EXPECT_FALSE(m_manager.IsBusy());
    EXPECT_EQ(m_manager.GetWaitStage(), 0);

    std::size_t at = 0;
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[at].code, kPrepare);
    EXPECT_EQ(sent[at].Program(), 0);
    ++at;

    // The project: every module, the effect slots as loads.
    struct ProjectBlock
    {
        int kind;
        int code;
    };
    std::vector<ProjectBlock> project = { { 64, kRawBlock }, { 55, kRawBlock } };
    for (int i = 0; i < 3; ++i)
        project.push_back({ 33, kRawBlock });
    for (int i = 0; i < 8; ++i)
        project.push_back({ 5, kRawBlock });
    for (int i = 0; i < 4; ++i)
        project.push_back({ 49, kLoadBlock });
    project.push_back({ 87, kRawBlock });
    project.push_back({ 85, kRawBlock });
    for (const ProjectBlock& expected : project)
    {
        ASSERT_LT(at, sent.size());
        const SentCommand& c = sent[at++];
        EXPECT_EQ(c.a2, expected.kind);
        EXPECT_EQ(c.code, expected.code) << "kind " << expected.kind;
        EXPECT_EQ(c.a1, 0);
        EXPECT_EQ(c.selector, 2);
    }

    for (int n = 1; n <= 16; ++n)
    {
        SCOPED_TRACE("program " + std::to_string(n));
        // The used modules of the program, in table order, each as its raw state.
        for (const ModuleRun& run : kProgramOrder)
            for (int i = 0; i < run.instances; ++i)
            {
                const int slot = GetModuleSlotIndex(run.section, run.kind, i);
                int length = 0;
                const std::int16_t* stored = m_model.model->GetModuleData(n, slot, &length);
                if (slot < 0 || stored == nullptr || !ModuleRecordHeader::IsUsed(stored))
                    continue;
                ASSERT_LT(at, sent.size());
                const SentCommand& c = sent[at++];
                ASSERT_TRUE(IsBlock(c));
                EXPECT_EQ(c.code, kRawBlock);
                EXPECT_EQ(c.a1, n);
                EXPECT_EQ(c.a2, run.kind);
                EXPECT_EQ(c.a3, i);
                EXPECT_EQ(c.selector, run.section);
                if (run.kind == 45)
                {
                    // The key range the program answers: its pad's note.
                    ASSERT_GE(c.data.size(), 46u);
                    EXPECT_EQ(c.data[44], n + 59);
                    EXPECT_EQ(c.data[45], n + 59);
                }
            }
        // The connection table, then the finish and the pad's parameters.
        ASSERT_LT(at + 14, sent.size());
        const SentCommand& connections = sent[at++];
        EXPECT_EQ(connections.code, kRawBlock);
        EXPECT_EQ(connections.a2, 50);
        EXPECT_EQ(connections.selector, 1);
        EXPECT_EQ(static_cast<int>(connections.data.size()),
                  m_model.model->GetProgramPreset(n)->GetConnectionCount() * 8 + 32);
        EXPECT_EQ(sent[at].code, kFinish);
        EXPECT_EQ(sent[at++].Program(), n);
        for (int base : kPadParameterOrder)
        {
            const SentCommand& c = sent[at++];
            EXPECT_EQ(c.code, kParameterCode);
            EXPECT_EQ(c.ParameterId(), n - 1 + base);
            EXPECT_EQ(c.a3, kTrackUndoFlag);
        }
    }
    // The finish of the project, then the store's values over what the records carried.
    ASSERT_EQ(at + 2, sent.size());
    EXPECT_EQ(sent[at].code, kFinish);
    EXPECT_EQ(sent[at].Program(), 0);
    EXPECT_EQ(sent[at + 1].code, kShortCommand);
    EXPECT_EQ(sent[at + 1].a1, 45);
}

TEST_F(LoaderJobTest, WithLevelsOffTheMainMixerGoesOutWithItsTwentyLevelsAtZero)
{
    // Every channel of the main mixer at full level in the project.
    int length = 0;
    std::int16_t* stored = m_model.model->GetModuleRecordByKind(0, 2, 33, 0, &length);
    ASSERT_NE(stored, nullptr);
    ASSERT_GT(length, 4 + 4 * 19);
    for (int channel = 0; channel < 20; ++channel)
        stored[4 + 4 * channel] = 16256;

    // The three mixers as sent: levels off silences the main one only.
    auto sendMixers = [this](float levelsOff) {
        m_model.handler->SetParameter(ParamId::HostKind, levelsOff);
        EXPECT_TRUE(m_manager.ReloadAllPrograms());
        m_kernel.Step();
        m_kernel.Step();
        std::vector<std::vector<std::uint8_t>> mixers;
        for (const SentCommand& c : m_kernel.Take())
            if (IsBlock(c) && c.a1 == 0 && c.a2 == 33)
                mixers.push_back(c.data);
        return mixers;
    };
    auto level = [](const std::vector<std::uint8_t>& mixer, int channel) {
        float value = -1.0f;
        if (mixer.size() >= 28u + 16u * 20u)
            std::memcpy(&value, mixer.data() + 28 + 16 * channel, sizeof(value));
        return value;
    };
    const auto on = sendMixers(0.0f);
    const auto off = sendMixers(1.0f);
    ASSERT_EQ(on.size(), 3u);
    ASSERT_EQ(off.size(), 3u);
    for (int channel = 0; channel < 20; ++channel)
    {
        EXPECT_GT(level(on[0], channel), 0.0f) << channel;
        EXPECT_EQ(level(off[0], channel), 0.0f) << channel;
    }
    EXPECT_EQ(on[1], off[1]);
    EXPECT_EQ(on[2], off[2]);
}

TEST_F(LoaderJobTest, APartialReadyMaskLogsTheFirstMissingProgramAndTransfersNothing)
{
    Morvane::Testing::LogCapture capture({ "preset" }, kLogNotice);
    ASSERT_TRUE(m_manager.ReloadAllPrograms());
    m_kernel.readyMask = 0x00FF;
    m_kernel.Step();
    m_kernel.Step();
    const std::vector<SentCommand> sent = m_kernel.Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, kPrepare);
    EXPECT_EQ(m_manager.GetWaitStage(), ZRKUIEventManager::kWaitAllPrograms);
    EXPECT_TRUE(m_manager.IsBusy());
    EXPECT_NE(capture.LineWith("Prog not ready: 8"), "");

    // The rest arrives: the whole transfer follows.
    m_manager.OnProgramsReady(0xFF00);
    m_kernel.Step();
    EXPECT_EQ(Finishes(m_kernel.Take()), AllFinishes());
    EXPECT_FALSE(m_manager.IsBusy());
}

TEST_F(LoaderJobTest, TwoPadsWaitForBothAndSecondJobsAreRefusedMeanwhile)
{
    ASSERT_TRUE(m_manager.MoveInstrument(2, 5));
    EXPECT_TRUE(m_manager.IsBusy());
    // Refused while the first runs, which is left as it was.
    ZRKPreset other { nullptr, juce::File(), "ZRKProject" };
    EXPECT_FALSE(m_manager.LoadPreset(&other, nullptr));
    EXPECT_FALSE(m_manager.SavePreset(&other, false, false));
    EXPECT_FALSE(m_manager.LoadUndoRedoState(1));
    EXPECT_FALSE(m_manager.CopyInstrument(0, 1));

    // The filter manager tells that pads 2 and 5 changed: both are prepared.
    m_manager.OnFilterManagerNotification(ZRKPresetFilterManager::kMessagePadsChanged, 2, 5, nullptr);
    EXPECT_EQ(m_manager.GetWaitStage(), ZRKUIEventManager::kWaitTwoPrograms);
    EXPECT_EQ(link.refreshed, (std::vector<int> { 2, 5 }));

    // Only the source is ready: it goes, the target waits.
    m_kernel.readyMask = 1u << 2;
    m_kernel.Step();
    m_kernel.Step();
    std::vector<SentCommand> sent = m_kernel.Take();
    std::vector<int> prepared;
    for (const SentCommand& c : sent)
        if (c.code == kPrepare)
            prepared.push_back(c.Program());
    EXPECT_EQ(prepared, (std::vector<int> { 3, 6 }));
    EXPECT_EQ(Finishes(sent), std::vector<int> { 3 });
    EXPECT_GT(BlocksOf(sent, 3), 0);
    EXPECT_EQ(BlocksOf(sent, 6), 0);
    EXPECT_EQ(m_manager.GetWaitStage(), ZRKUIEventManager::kWaitOneProgram);

    m_manager.OnProgramsReady(1u << 5);
    m_kernel.Step();
    sent = m_kernel.Take();
    EXPECT_EQ(Finishes(sent), std::vector<int> { 6 });
    EXPECT_GT(BlocksOf(sent, 6), 0);
    EXPECT_EQ(m_manager.GetWaitStage(), 0);
    EXPECT_FALSE(m_manager.IsBusy());
}

TEST_F(LoaderJobTest, ACancelledJobTellsTheKernelAndTheTransferStillFinishesEveryProgram)
{
    // The kit reload after an undo runs as a job; a pad type change during the transfer
    // cancels it.
    onPause = [this](int pause) {
        if (pause == 5)
            m_manager.ChangePadInstrumentType(0, 2);
    };
    ASSERT_TRUE(m_manager.LoadKitUndoState());
    EXPECT_EQ(link.refreshed, std::vector<int> { -1 });
    m_kernel.Step();
    m_kernel.Step();
    const std::vector<SentCommand> sent = m_kernel.Take();

    int cancels = 0;
    for (const SentCommand& c : sent)
        cancels += c.code == kShortCommand && c.a1 == 13 ? 1 : 0;
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(Finishes(sent), AllFinishes());
    for (int n = 1; n <= 3; ++n)
        EXPECT_GT(BlocksOf(sent, n), 0) << n;
    for (int n = 4; n <= 16; ++n)
        EXPECT_EQ(BlocksOf(sent, n), 0) << n;
    EXPECT_FALSE(m_manager.IsBusy());
}

class NoGui : public TQGuiInterface
{
public:
    void SendGuiMessage(int, std::unique_ptr<TQGuiMessage>, bool) override {}
    void SetParameterValue(ParamId, float, int) override {}
    float GetParameterValue(ParamId) override { return 0.0f; }
};

// Without an editor the processor brings the controller in step after every transfer, of the
// whole project or of one program; an open editor does it itself.
TEST_F(LoaderJobTest, TransfersWithoutAnEditorRefreshTheController)
{
    int refreshes = 0;
    m_manager.SetControllerRefresh([&] { ++refreshes; });
    ASSERT_TRUE(m_manager.ReloadAllPrograms());
    EXPECT_EQ(refreshes, 0) << "not before the programs were sent";
    m_kernel.Step();
    m_kernel.Step();
    EXPECT_EQ(refreshes, 1);
    ASSERT_TRUE(m_manager.LoadUndoRedoState(4));
    m_kernel.Step();
    m_kernel.Step();
    EXPECT_EQ(refreshes, 2);

    NoGui editor;
    m_manager.SetEditorComponent(&editor);
    ASSERT_TRUE(m_manager.LoadUndoRedoState(5));
    m_kernel.Step();
    m_kernel.Step();
    ASSERT_TRUE(m_manager.ReloadAllPrograms());
    m_kernel.Step();
    m_kernel.Step();
    EXPECT_EQ(refreshes, 2);
    m_manager.SetEditorComponent(nullptr);
}

TEST_F(LoaderJobTest, UndoReloadOfOnePadSendsThatProgramOnly)
{
    ASSERT_TRUE(m_manager.LoadUndoRedoState(4));
    EXPECT_EQ(link.refreshed, std::vector<int> { 4 });
    EXPECT_FALSE(m_manager.LoadUndoRedoState(4));
    m_kernel.Step();
    m_kernel.Step();
    const std::vector<SentCommand> sent = m_kernel.Take();
    EXPECT_EQ(Finishes(sent), std::vector<int> { 5 });
    for (const SentCommand& c : sent)
        if (IsBlock(c))
        {
            EXPECT_EQ(c.a1, 5);
        }
    EXPECT_FALSE(m_manager.IsBusy());
    // Refused arguments change nothing.
    EXPECT_FALSE(m_manager.LoadUndoRedoState(16));
    EXPECT_FALSE(m_manager.LoadUndoRedoState(-1));
    EXPECT_FALSE(m_manager.IsBusy());
}

TEST_F(LoaderJobTest, ASilentKernelEndsInALoggedTimeOutAndLaterLoadsRun)
{
    Morvane::Testing::LogCapture capture({ "preset" }, kLogNotice);
    m_manager.SetReadyTimeout(150);
    m_kernel.answers = false;
    ASSERT_TRUE(m_manager.ReloadAllPrograms());
    EXPECT_TRUE(RunUntilIdle(3000));
    EXPECT_FALSE(m_manager.IsBusy());
    EXPECT_EQ(m_manager.GetWaitStage(), 0);
    EXPECT_NE(capture.LineWith("Prog not ready: 0"), "");

    // A restore waiting for a stuck job gives up as well.
    ASSERT_TRUE(m_manager.LoadKitUndoState());
    sleepInPause = true;
    m_manager.RestoreCurrentInstrument();
    EXPECT_FALSE(m_manager.IsBusy());
    EXPECT_EQ(m_manager.GetWaitStage(), 0);

    m_kernel.Step();
    m_kernel.answers = true;
    m_kernel.Take();
    EXPECT_TRUE(m_manager.PrepareInstrumentTransfer(7));
    m_kernel.Step();
    m_kernel.Step();
    EXPECT_EQ(Finishes(m_kernel.Take()), std::vector<int> { 8 });
    EXPECT_FALSE(m_manager.IsBusy());
}

TEST_F(LoaderJobTest, ARestoreThatReportsItsEndReportsAtOnceWhenNothingWasPreviewed)
{
    // Also while a job runs: nothing waits for it, the message loop is not run.
    ASSERT_TRUE(m_manager.LoadKitUndoState());
    const int pausesBefore = pauses;
    int ends = 0;
    m_manager.Jobs().StartRestoreCurrentInstrument([&] { ++ends; });
    m_manager.Jobs().StartRestoreCurrentInstrument({});
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(pauses, pausesBefore);
    EXPECT_TRUE(RunUntilIdle(3000));
}

TEST_F(LoaderJobTest, ALateAnswerAfterATimeOutStillTransfers)
{
    m_manager.SetReadyTimeout(100);
    m_kernel.answers = false;
    ASSERT_TRUE(m_manager.ReloadAllPrograms());
    EXPECT_TRUE(RunUntilIdle(3000));
    m_manager.OnProgramsReady(0xFFFF);
    m_kernel.Step();
    EXPECT_EQ(Finishes(m_kernel.Take()), AllFinishes());
    EXPECT_FALSE(m_manager.IsBusy());
}

// The kernel answers a project load only after its time-out (a message thread held up past
// it: a rate change's reload on a loaded machine), and a reload after the time-out sent a
// prepare of its own. The kernel, still loading, starts that second load once the first is
// through and asks for the programs again, part by part: nobody waits for them any more,
// yet without them those parts stay silent for good.
TEST_F(LoaderJobTest, ProgramsAskedForOutsideAnyWaitAreSentAgain)
{
    m_manager.SetReadyTimeout(100);
    m_kernel.answers = false;
    ASSERT_TRUE(m_manager.ReloadAllPrograms());
    EXPECT_TRUE(RunUntilIdle(3000));
    ASSERT_TRUE(m_manager.ReloadAllPrograms());
    m_kernel.Step();
    m_kernel.Take();

    m_manager.OnProgramsReady(0xFFFF);
    m_kernel.Step();
    EXPECT_EQ(Finishes(m_kernel.Take()), AllFinishes());
    EXPECT_EQ(m_manager.GetWaitStage(), 0);
    EXPECT_FALSE(m_manager.IsBusy());

    for (const std::uint32_t mask : { 0x0090u, 0xFF6Fu })
    {
        m_manager.OnProgramsReady(mask);
        m_kernel.Step();
        const std::vector<SentCommand> sent = m_kernel.Take();
        std::vector<int> asked;
        for (int n = 1; n <= 16; ++n)
            if ((mask & (1u << (n - 1))) != 0)
                asked.push_back(n);
        EXPECT_EQ(Finishes(sent), asked) << std::hex << mask;
        for (int n = 1; n <= 16; ++n)
            EXPECT_EQ(BlocksOf(sent, n) > 0, (mask & (1u << (n - 1))) != 0) << n;
    }
    EXPECT_EQ(m_manager.GetWaitStage(), 0);
    EXPECT_FALSE(m_manager.IsBusy());
}

// Programs sent again outside any wait are the model's as it stands (a restored project's,
// when the kernel asks again after the restore): their pads' values go to the kernel only.
// Written into the records, the values the store holds would replace the module words the
// project was read with, and the next save would differ from what was restored.
TEST_F(LoaderJobTest, ProgramsSentAgainOutsideAnyWaitLeaveTheModelAsItWas)
{
    constexpr int kPad = 2;
    // Values the store holds that the records do not (a host's automation).
    for (int base : kPadParameterOrder)
        m_model.handler->SetParameter(ParamId{kPad + base}, 0.25f);
    const auto modelBytes = [this] {
        juce::MemoryOutputStream out;
        EXPECT_TRUE(m_model.model->WriteChunk(out, &m_project));
        return out.getMemoryBlock();
    };
    const juce::MemoryBlock before = modelBytes();

    ASSERT_EQ(m_manager.GetWaitStage(), 0);
    m_manager.OnProgramsReady(1u << kPad);
    m_kernel.Step();
    const std::vector<SentCommand> sent = m_kernel.Take();
    EXPECT_EQ(Finishes(sent), std::vector<int> { kPad + 1 });
    EXPECT_TRUE(modelBytes() == before) << "the records keep what the model was read with";
    // The kernel still plays the store's values.
    for (int base : kPadParameterOrder)
    {
        const auto it = std::find_if(sent.begin(), sent.end(), [&](const SentCommand& c) {
            return c.code == kParameterCode && c.ParameterId() == kPad + base;
        });
        ASSERT_NE(it, sent.end()) << kPad + base;
        EXPECT_EQ(it->ParameterValue(), 0.25f) << kPad + base;
    }
}

// A pad reload the kernel answers only after its time-out (a loaded machine) is still
// transferred, and its job, ended by the time-out, stays ended: the next reload is not refused
// as if it were still loading.
TEST_F(LoaderJobTest, APadReloadAnsweredAfterItsTimeOutLeavesItsJobEnded)
{
    constexpr int kPad = 4;
    m_manager.SetReadyTimeout(100);
    m_kernel.answers = false;
    ASSERT_TRUE(m_manager.LoadUndoRedoState(kPad));
    EXPECT_TRUE(RunUntilIdle(3000));
    m_manager.OnProgramsReady(1u << kPad);
    m_kernel.Step();
    EXPECT_EQ(Finishes(m_kernel.Take()), std::vector<int> { kPad + 1 });
    ASSERT_NE(m_manager.Jobs().GetRunningJob(), nullptr);
    EXPECT_FALSE(m_manager.Jobs().GetRunningJob()->IsLoading());

    m_kernel.answers = true;
    ASSERT_TRUE(m_manager.LoadUndoRedoState(kPad));
    m_kernel.Step();
    m_kernel.Step();
    EXPECT_EQ(Finishes(m_kernel.Take()), std::vector<int> { kPad + 1 });
    EXPECT_FALSE(m_manager.IsBusy());
}

TEST_F(LoaderJobTest, PadTypeChangeRebuildsTheProgramAndSetsTheControlsOfSampledPads)
{
    struct Case
    {
        int type;
        std::vector<const char*> names; // empty: no control is set
    };
    const Case cases[] = {
        { 3, { "Pitch", "Attack", "Decay", "Freq Shift", "Shift Rate", "Shift Range" } },
        { 4, { "Pitch", "Attack", "Decay", "Slice", "Mode", "Random" } },
        { 2, {} },
    };
    constexpr int kPad = 6;
    constexpr int kControls[] = { 143, 159, 175, 287, 303, 319 };
    constexpr float kValues[] = { 0.5f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("type " + std::to_string(c.type));
        for (int i = 0; i < 6; ++i)
            m_project.RemoveInstrumentAttribute(kPad, "AssignParameter_" + juce::String(i), {}, false);
        m_manager.ChangePadInstrumentType(kPad, c.type);
        EXPECT_EQ(m_manager.GetWaitStage(), ZRKUIEventManager::kWaitTypeChange);
        m_kernel.Step();
        m_kernel.Step();
        const std::vector<SentCommand> sent = m_kernel.Take();
        EXPECT_EQ(Finishes(sent), std::vector<int> { kPad + 1 });
        EXPECT_GT(BlocksOf(sent, kPad + 1), 0);
        EXPECT_EQ(m_manager.GetWaitStage(), 0);

        for (int i = 0; i < 6; ++i)
        {
            const int id = kPad + kControls[i];
            const juce::String name = m_project.GetInstrumentAttribute(kPad, "AssignParameter_" + juce::String(i));
            const SentCommand* first = nullptr;
            for (const SentCommand& s : sent)
                if (s.code == kParameterCode && s.ParameterId() == id)
                {
                    first = &s;
                    break;
                }
            if (c.names.empty())
            {
                EXPECT_TRUE(name.isEmpty());
                continue;
            }
            EXPECT_EQ(name, juce::String(c.names[static_cast<std::size_t>(i)]));
            EXPECT_EQ(m_model.handler->GetParameter(ParamId{id}), kValues[i]);
            ASSERT_NE(first, nullptr) << id;
            EXPECT_EQ(first->ParameterValue(), kValues[i]);
        }
    }
    // Out of range: nothing.
    m_manager.ChangePadInstrumentType(16, 3);
    m_manager.ChangePadInstrumentType(0, 9);
    m_kernel.Step();
    EXPECT_TRUE(m_kernel.Take().empty());
}

class EffectSlotTest : public LoaderJobTest
{
protected:
    EffectSlotTest()
    {
        Resources::DestroyInstance();
        Resources::GetInstance()->SetResourcesFolderPath(std::string(KELTO_SOURCE_DIR) + "/resources");
        KeltoParameterLoader::DestroyInstance();
    }
    ~EffectSlotTest() override
    {
        KeltoParameterLoader::DestroyInstance();
        Resources::DestroyInstance();
    }
};

TEST_F(EffectSlotTest, ChorusInTheFirstSlotOfInstrumentOneFillsItsHostParametersAndReachesTheKernel)
{
    constexpr int kChorus = 24;
    constexpr int kBase = 335;
    ASSERT_TRUE(m_manager.ChangeEffectSlot(0, 0, true, kChorus));
    int length = 0;
    const std::int16_t* record = m_model.model->GetModuleRecordByKind(1, 1, 49, 0, &length);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(record)[23], kChorus);

    auto value = [this](int id) { return m_model.handler->GetParameter(ParamId{id}); };
    EXPECT_EQ(value(838), 2.0f);
    EXPECT_FLOAT_EQ(value(kBase + 11), record[9] / 16256.0f);
    EXPECT_EQ(value(kBase + 10), record[7] != 0 ? 1.0f : 0.0f);
    const int count = GetFxParameterCount(kChorus, true);
    ASSERT_EQ(count, 7);
    for (int k = 0; k < count; ++k)
        EXPECT_FLOAT_EQ(value(kBase + k), GetFxParameterValue(record, kChorus, k, true)) << k;
    for (int k = count; k < 10; ++k)
        EXPECT_EQ(value(kBase + k), 0.0f) << k;
    // The shipped definitions of the type now describe the slot's ids.
    EXPECT_EQ(KeltoParameterLoader::GetInstance()->GetParameterDescription(ParamId{kBase}).name, "Rate");
    EXPECT_EQ(KeltoParameterLoader::GetInstance()->GetParameterDescription(ParamId{kBase + 5}).name, "Feedback");

    m_kernel.Step();
    const std::vector<SentCommand> sent = m_kernel.Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, kRawBlock);
    EXPECT_EQ(sent[0].a1, 1);
    EXPECT_EQ(sent[0].a2, 49);
    EXPECT_EQ(sent[0].selector, 1);

    // Not final: a load; out of range: refused.
    ASSERT_TRUE(m_manager.ChangeEffectSlot(-1, 3, false));
    m_kernel.Step();
    const std::vector<SentCommand> project = m_kernel.Take();
    ASSERT_EQ(project.size(), 1u);
    EXPECT_EQ(project[0].code, kLoadBlock);
    EXPECT_EQ(project[0].a1, 0);
    EXPECT_FALSE(m_manager.ChangeEffectSlot(0, 2, true));
    EXPECT_FALSE(m_manager.ChangeEffectSlot(-1, 4, true));
    EXPECT_FALSE(m_manager.ChangeEffectSlot(16, 0, true));
}

} // namespace
} // namespace Morvane::Kelto
