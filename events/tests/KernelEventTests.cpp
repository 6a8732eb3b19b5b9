// The UI event manager's whole-project transfer and the kernel event dispatcher: what the
// kernel's events start, and what reaches the kernel's command queue and the host.

#include "DisplayTestSupport.h"

#include "engine/plumbing/AudioKernelProxy.h"
#include "base/messages/TQGuiInterface.h"
#include "engine/plumbing/KernelCommand.h"
#include "events/ZRKKernelEventDispatcher.h"
#include "events/ZRKUIEventManager.h"
#include "model/preset/ZRKPresetFilterManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <mutex>
#include <string>
#include <vector>

namespace Morvane::Kelto {
namespace {

class RecordingHost : public KernelEventHost
{
public:
    float GetParameterValue(int id) override { return values[static_cast<std::size_t>(id)]; }
    void NotifyHostOfParameter(int id, float value) override { notified.push_back({ id, value }); }
    void BeginHostGesture(int id) override { calls.push_back("begin " + std::to_string(id)); }
    void EndHostGesture(int id) override { calls.push_back("end " + std::to_string(id)); }
    void Undo() override { calls.push_back("undo"); }
    void Redo() override { calls.push_back("redo"); }

    std::vector<float> values = std::vector<float>(5384, 0.0f);
    std::vector<std::pair<int, float>> notified;
    std::vector<std::string> calls;
};

// One kernel event: its bytes after the count word, as the kernel writes them.
KernelMessage Event(std::initializer_list<std::int32_t> words)
{
    KernelMessage message {};
    message.SetByteCount(static_cast<std::int32_t>(4 * words.size()));
    int i = 1;
    for (std::int32_t w : words)
        message.words[i++] = w;
    return message;
}

std::int32_t Float(float value)
{
    return std::bit_cast<std::int32_t>(value);
}

class KernelEventTest : public ::testing::Test
{
protected:
    // Room for a whole transfer: nothing empties the queue here.
    static constexpr int kEditorSlots = 32768;

    KernelEventTest()
    {
        m_manager.SetTransferListener([this] { ++transfers; });
    }

    // The editor commands queued so far: (code, byte 1) each.
    std::vector<std::pair<int, int>> TakeCommands()
    {
        std::vector<std::pair<int, int>> commands;
        KernelMessage message;
        while (m_proxy.PopUiMessage(message))
        {
            const auto header = static_cast<std::uint32_t>(message.words[1]);
            commands.push_back({ static_cast<int>(header & 0x7F), static_cast<int>((header >> 8) & 0xFF) });
            last = message;
        }
        return commands;
    }

    static std::vector<int> FinishedPrograms(const std::vector<std::pair<int, int>>& commands)
    {
        std::vector<int> programs;
        for (const auto& [code, byte1] : commands)
            if (code == CommandCode_FINISH_PART_LOAD)
                programs.push_back(byte1 & 0x7F);
        return programs;
    }

    juce::ScopedJuceInitialiser_GUI m_juce;
    DisplayFixture m_model;
    AudioKernelProxy m_proxy { 64, kEditorSlots, 64 };
    ZRKPresetFilterManager m_browser;
    ZRKPresetFilterManager m_instruments;
    juce::UndoManager m_undo;
    ZRKUIEventManager m_manager { m_proxy,       m_model.kernel.get(), *m_model.state, *m_model.handler,
                                  *m_model.model, m_browser,           m_instruments,  &m_undo };
    RecordingHost m_host;
    ZRKKernelEventDispatcher m_dispatcher { m_proxy, m_manager, m_host };
    int transfers = 0;
    KernelMessage last {};
};

TEST_F(KernelEventTest, WholeProjectTransferWaitsForEveryProgramThenFinishesEachAndTheProject)
{
    EXPECT_TRUE(m_manager.ReloadAllPrograms());
    EXPECT_TRUE(m_manager.IsBusy());
    auto commands = TakeCommands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0], std::make_pair(static_cast<int>(CommandCode_BEGIN_PART_LOAD), 0x80));

    // A second reload while the first waits is the same transfer.
    EXPECT_FALSE(m_manager.ReloadAllPrograms());
    EXPECT_TRUE(TakeCommands().empty());

    // Half the programs ready: nothing moves yet.
    m_dispatcher.HandleKernelMessage(Event({ 0x00FF << 8 | 90 }));
    EXPECT_TRUE(TakeCommands().empty());
    EXPECT_EQ(m_manager.GetWaitStage(), ZRKUIEventManager::kWaitAllPrograms);

    m_dispatcher.HandleKernelMessage(Event({ 0xFF00 << 8 | 90 }));
    commands = TakeCommands();
    std::vector<int> expected;
    for (int n = 1; n <= 16; ++n)
        expected.push_back(n);
    expected.push_back(0);
    EXPECT_EQ(FinishedPrograms(commands), expected);
    EXPECT_FALSE(m_manager.IsBusy());
    EXPECT_EQ(m_manager.GetWaitStage(), ZRKUIEventManager::kNoWait);
    EXPECT_EQ(transfers, 1);

    // Every program sent its modules and connection table before its finish, each block
    // addressed to its own part; the project's modules came first.
    int finished = 0;
    bool programBlockSeen = false;
    std::size_t blocks = 0;
    for (const auto& [code, byte1] : commands)
    {
        if (code == CommandCode_RAW_BLOCK || code == CommandCode_LOAD_BLOCK)
        {
            if (byte1 == 0)
                EXPECT_FALSE(programBlockSeen) << "a project block after the programs'";
            else
                EXPECT_EQ(byte1, finished + 1);
            programBlockSeen = programBlockSeen || byte1 != 0;
            ++blocks;
        }
        else if (code == CommandCode_FINISH_PART_LOAD)
        {
            ++finished;
        }
    }
    EXPECT_GT(blocks, 16u * 4u);
}

TEST_F(KernelEventTest, ParameterEventsReachTheHostOnlyWhenAskedAndForHostIds)
{
    struct Case
    {
        int id;
        int flags;
        bool notified;
    };
    for (const Case c : { Case { 40, 2, true }, Case { 40, 1, false }, Case { 40, 0, false }, Case { 768, 3, true },
                          Case { 769, 2, false }, Case { 3120, 2, false } })
    {
        m_host.notified.clear();
        m_dispatcher.HandleKernelMessage(Event({ 12 | c.id << 8 | c.flags << 24, Float(0.25f) }));
        EXPECT_EQ(m_host.notified.size(), c.notified ? 1u : 0u) << c.id << " flags " << c.flags;
        if (c.notified && !m_host.notified.empty())
            EXPECT_EQ(m_host.notified[0], std::make_pair(c.id, 0.25f));
    }
}

TEST_F(KernelEventTest, KernelMadeChangeOpensOneHostGestureAndItsEndMakesAnUndoEntryOnlyWhenItMoved)
{
    // Start (old value 0.2) with the host flag, then the end at 0.7: one gesture, one entry.
    m_dispatcher.HandleKernelMessage(Event({ 83 | 34 << 8, 40, Float(0.2f), Float(0.7f), 1 }));
    m_dispatcher.HandleKernelMessage(Event({ 83 | 35 << 8, 40, Float(0.7f) }));
    EXPECT_EQ(m_host.calls, (std::vector<std::string> { "begin 40", "end 40" }));
    EXPECT_FALSE(m_dispatcher.IsGestureOpen(40));
    EXPECT_TRUE(m_undo.canUndo());

    // Back where it started, and an id undo does not follow: no entry.
    m_undo.clearUndoHistory();
    m_dispatcher.HandleKernelMessage(Event({ 83 | 34 << 8, 41, Float(0.5f), Float(0.5f), 0 }));
    m_dispatcher.HandleKernelMessage(Event({ 83 | 35 << 8, 41, Float(0.5f) }));
    m_dispatcher.HandleKernelMessage(Event({ 83 | 34 << 8, 105, Float(0.0f), Float(1.0f), 0 }));
    m_dispatcher.HandleKernelMessage(Event({ 83 | 35 << 8, 105, Float(1.0f) }));
    EXPECT_FALSE(m_undo.canUndo());
}

TEST_F(KernelEventTest, AChangeThatHeldStillAsksTheKernelOnceWhetherItSettled)
{
    TakeCommands();
    m_host.values[5] = 0.4f;
    m_dispatcher.HandleKernelMessage(Event({ 83 | 34 << 8, 5, Float(0.1f), Float(0.4f), 0 }));
    // The first tick sees a new value, the next one the same: one question, then quiet.
    const auto until = juce::Time::getMillisecondCounter() + 3000;
    int questions = 0;
    while (juce::Time::getMillisecondCounter() < until)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
        for (const auto& [code, byte1] : TakeCommands())
            if (code == 83 && byte1 == 36)
            {
                ++questions;
                EXPECT_EQ(last.words[2], 5);
                EXPECT_EQ(std::bit_cast<float>(last.words[3]), 0.4f);
            }
    }
    EXPECT_EQ(questions, 1);
}

TEST_F(KernelEventTest, ControllerUndoAndRedoButtonsReachTheProcessor)
{
    struct Case
    {
        KernelMessage event;
        std::vector<std::string> calls;
    };
    KernelMessage shortEvent = Event({ 83 | 38 << 8 });
    for (const Case& c : { Case { Event({ 83 | 38 << 8, 1 }), { "undo" } }, Case { Event({ 83 | 38 << 8, 0 }), { "redo" } },
                           Case { Event({ 83 | 38 << 8, 2 }), { "redo" } }, Case { shortEvent, {} } })
    {
        m_host.calls.clear();
        m_dispatcher.HandleKernelMessage(c.event);
        EXPECT_EQ(m_host.calls, c.calls) << c.event.words[2];
    }
}

TEST_F(KernelEventTest, ControllerTextsGoToTheKernelAsDisplayCommands)
{
    TakeCommands();
    m_manager.ShowControllerText("Saving project...", 1, 0, 0, 0);
    const auto commands = TakeCommands();
    ASSERT_EQ(commands, (std::vector<std::pair<int, int>> { { 83, 3 } }));
    EXPECT_EQ(last.GetByte(0), 83 | 0x80);
    EXPECT_EQ(last.ByteCount(), 8 + 20);
    EXPECT_EQ(last.GetByte(4), 1);
    const std::string text = "Saving project...";
    for (std::size_t k = 0; k < text.size(); ++k)
        EXPECT_EQ(last.GetByte(8 + static_cast<int>(k)), static_cast<std::uint8_t>(text[k]));
}

// Renders until asked to stop; counts the renders begun and the ones cancelled.
class StoppableRender : public AudioExportTarget
{
public:
    void ExportAudio(const juce::String& path, int bank, int pattern) override
    {
        last = path + " " + juce::String(bank) + " " + juce::String(pattern);
        ++started;
        while (!juce::Thread::currentThreadShouldExit())
            juce::Thread::sleep(1);
        ++cancelled;
    }

    void WaitForStart(int count) const
    {
        const auto until = juce::Time::getMillisecondCounter() + 10000;
        while (started < count && juce::Time::getMillisecondCounter() < until)
            juce::Thread::sleep(1);
    }

    juce::String last;
    std::atomic<int> started { 0 };
    std::atomic<int> cancelled { 0 };
};

TEST_F(KernelEventTest, TheManagerRunsOneRenderAtATimeAndABankOfMinusOneOnlyStops)
{
    const juce::File file("/tmp/kelto-render.wav");
    // No processor: nothing to render on.
    EXPECT_FALSE(m_manager.StartAudioExporter(file, 0, 0));
    EXPECT_EQ(m_manager.GetAudioExporter(), nullptr);

    StoppableRender render;
    m_manager.SetExportTarget(&render);
    ASSERT_TRUE(m_manager.StartAudioExporter(file, 2, 7));
    render.WaitForStart(1);
    EXPECT_EQ(render.last, file.getFullPathName() + " 2 7");

    // A second render cancels the first before it begins.
    ASSERT_TRUE(m_manager.StartAudioExporter(file, 1, 3));
    render.WaitForStart(2);
    EXPECT_EQ(render.cancelled, 1);
    EXPECT_EQ(render.last, file.getFullPathName() + " 1 3");
    EXPECT_TRUE(m_manager.GetAudioExporter()->isThreadRunning());

    EXPECT_FALSE(m_manager.StartAudioExporter(file, -1, 0));
    EXPECT_EQ(render.cancelled, 2);
    EXPECT_EQ(render.started, 2);
    EXPECT_EQ(m_manager.GetAudioExporter(), nullptr);

    // The manager's end cancels a render still running.
    {
        ZRKUIEventManager other { m_proxy, nullptr, *m_model.state, *m_model.handler, *m_model.model, m_browser,
                                  m_instruments, &m_undo };
        other.SetExportTarget(&render);
        ASSERT_TRUE(other.StartAudioExporter(file, 0, 0));
        render.WaitForStart(3);
    }
    EXPECT_EQ(render.cancelled, 3);
}

// Logs each render's start and end in order; each render runs until asked to stop.
class LoggingRender : public AudioExportTarget
{
public:
    void ExportAudio(const juce::String&, int bank, int pattern) override
    {
        Log("start " + std::to_string(bank) + " " + std::to_string(pattern));
        while (!juce::Thread::currentThreadShouldExit())
            juce::Thread::sleep(1);
        Log("end " + std::to_string(bank) + " " + std::to_string(pattern));
    }

    void Log(const std::string& line)
    {
        const std::scoped_lock lock(m_mutex);
        m_log.push_back(line);
    }

    std::vector<std::string> Lines()
    {
        const std::scoped_lock lock(m_mutex);
        return m_log;
    }

    bool WaitFor(std::size_t lines)
    {
        const auto until = juce::Time::getMillisecondCounter() + 10000;
        while (Lines().size() < lines && juce::Time::getMillisecondCounter() < until)
            juce::Thread::sleep(1);
        return Lines().size() >= lines;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_log;
};

class NoEditor : public TQGuiInterface
{
public:
    void SendGuiMessage(int, std::unique_ptr<TQGuiMessage>, bool) override {}
    void SetParameterValue(int, float, int) override {}
    float GetParameterValue(int) override { return 0.0f; }
};

TEST_F(KernelEventTest, ARestartEndsTheFirstRenderBeforeTheSecondAndClosingTheEditorLeavesItRunning)
{
    const juce::File file("/tmp/kelto-render-order.wav");
    LoggingRender render;
    NoEditor editor;
    m_manager.SetExportTarget(&render);
    m_manager.SetEditorComponent(&editor);
    EXPECT_EQ(m_manager.GetGuiInterface(), &editor);
    ASSERT_TRUE(m_manager.StartAudioExporter(file, 0, 0));
    ASSERT_TRUE(render.WaitFor(1));
    EXPECT_EQ(m_manager.GetAudioExporter()->GetGuiInterface(), &editor);

    ASSERT_TRUE(m_manager.StartAudioExporter(file, 0, 1));
    ASSERT_TRUE(render.WaitFor(3));
    EXPECT_EQ(render.Lines(), (std::vector<std::string> { "start 0 0", "end 0 0", "start 0 1" }));

    // The editor goes: the render neither stops nor needs it.
    m_manager.SetEditorComponent(nullptr);
    juce::Thread::sleep(20);
    ASSERT_NE(m_manager.GetAudioExporter(), nullptr);
    EXPECT_TRUE(m_manager.GetAudioExporter()->isThreadRunning());
    EXPECT_EQ(m_manager.GetAudioExporter()->GetGuiInterface(), nullptr);
    EXPECT_EQ(m_manager.GetGuiInterface(), nullptr);
    EXPECT_EQ(render.Lines().size(), 3u);

    // A first index of -1 only cancels.
    EXPECT_FALSE(m_manager.StartAudioExporter(file, -1, 5));
    EXPECT_EQ(render.Lines(), (std::vector<std::string> { "start 0 0", "end 0 0", "start 0 1", "end 0 1" }));
    EXPECT_EQ(m_manager.GetAudioExporter(), nullptr);
}

} // namespace
} // namespace Morvane::Kelto
