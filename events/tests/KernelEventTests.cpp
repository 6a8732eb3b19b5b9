// The UI event manager's whole-project transfer and the kernel event dispatcher: what the
// kernel's events start, and what reaches the kernel's command queue and the host.

#include "DisplayTestSupport.h"
#include "LogCapture.h"

#include "base/midi/MorvaneMidiManager.h"
#include "base/messages/TQGuiInterface.h"
#include "engine/plumbing/AudioKernelProxy.h"
#include "engine/plumbing/KernelCommand.h"
#include "engine/plumbing/KernelProtocol.h"
#include "engine/product/ControlParameterMap.h"
#include "events/TQParameterMessenger.h"
#include "events/ZRKKernelEventDispatcher.h"
#include "events/ZRKUIEventManager.h"
#include "events/ui/ProgramTransfer.h"
#include "model/ZRKPatternRecallInfoReader.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "model/preset/ZRKPresetFilterManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Morvane::Kelto {
namespace KernelEventTests {

class RecordingHost : public KernelEventHost
{
public:
    float GetParameterValue(ParamId id) override { return values[static_cast<std::size_t>(id)]; }
    void NotifyHostOfParameter(ParamId id, float value) override { notified.push_back({ id, value }); }
    void BeginHostGesture(ParamId id) override { calls.push_back("begin " + std::to_string(id)); }
    void EndHostGesture(ParamId id) override { calls.push_back("end " + std::to_string(id)); }
    void Undo() override { calls.push_back("undo"); }
    void Redo() override { calls.push_back("redo"); }
    const std::uint8_t* TryGetPatternSnapshot() override
    {
        ++asks;
        held += snapshot != nullptr ? 1 : 0;
        return snapshot;
    }
    void ReleasePatternSnapshot() override { --held; }

    const std::uint8_t* snapshot = nullptr;
    // Times the dispatcher asked for the image, and images given and not let go.
    int asks = 0;
    int held = 0;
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

// A browser whose "loaded" announcements the tests make, as a load or a restore does once the
// model holds the project.
class AnnouncingFilterManager : public ZRKPresetFilterManager
{
public:
    using ZRKPresetFilterManager::AnnounceLoaded;
};

class KernelEventTest : public ::testing::Test
{
protected:
    // Room for a whole transfer: nothing empties the queue here.
    static constexpr int kEditorSlots = 32768;

    KernelEventTest()
    {
        m_manager.SetTransferListener([this] { ++transfers; });
    }

    // The header words of the editor commands queued so far.
    std::vector<std::uint32_t> TakeHeaders()
    {
        std::vector<std::uint32_t> headers;
        KernelMessage message;
        while (m_proxy.PopUiMessage(message))
            headers.push_back(static_cast<std::uint32_t>(message.words[1]));
        return headers;
    }

    // The editor commands queued so far: (code, byte 1) each.
    std::vector<std::pair<int, int>> TakeCommands()
    {
        return TakeEditorCommands(m_proxy, last);
    }

    // Runs the message loop until `done` holds, or (generously) 20 seconds pass.
    static void RunMessagesUntil(const std::function<bool()>& done)
    {
        const auto until = juce::Time::getMillisecondCounter() + 20000;
        while (juce::Time::getMillisecondCounter() < until && !done())
            juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
    }

    // Runs the message loop until a timer of `milliseconds` started now fires, and gives what
    // `check` saw at that moment. Timers fire in the order they fall due, so by then every
    // timer running now with that period or a shorter one has ticked, and none due later
    // has: what such a tick would have done (or not yet done) shows, with no guess at how
    // long that takes on a loaded machine.
    template <typename Check>
    static auto AtTimerFence(int milliseconds, Check check)
    {
        using Seen = decltype(check());
        struct Fence : juce::Timer
        {
            explicit Fence(Check& c) : check(c) {}
            void timerCallback() override
            {
                stopTimer();
                seen = check();
            }
            Check& check;
            std::optional<Seen> seen;
        } fence(check);
        fence.startTimer(milliseconds);
        RunMessagesUntil([&] { return fence.seen.has_value(); });
        EXPECT_TRUE(fence.seen.has_value()) << "the fence timer never fired";
        return fence.seen.value_or(Seen {});
    }

    static void RunUntilTimerFence(int milliseconds)
    {
        AtTimerFence(milliseconds, [] { return true; });
    }

    static int Prepares(const std::vector<std::pair<int, int>>& commands)
    {
        return static_cast<int>(std::count_if(commands.begin(), commands.end(), [](const auto& command) {
            return command == std::make_pair(static_cast<int>(CommandCode_BEGIN_PART_LOAD), 0x80);
        }));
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
    AnnouncingFilterManager m_browser;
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

// A restore just before the launch's transfer (a host opening the plug-in at another rate)
// is announced only after that transfer read it: one transfer, one report. A project
// announced after the transfer, or without a stamp, is transferred.
TEST_F(KernelEventTest, AProjectAnnouncedAfterTheTransferThatReadItIsNotTransferredAgain)
{
    constexpr int kMuteAll = 105;
    const auto allReady = Event({ 0xFFFF << 8 | 90 });

    m_browser.AnnounceLoaded(nullptr);
    RunMessagesUntil([&] { return m_manager.IsBusy(); });
    EXPECT_EQ(Prepares(TakeCommands()), 1);

    // The restore changes the model; its announcement waits behind the transfer.
    m_browser.AnnounceLoaded(nullptr);
    m_dispatcher.HandleKernelMessage(allReady);
    EXPECT_EQ(FinishedPrograms(TakeCommands()).size(), 17u);
    EXPECT_EQ(transfers, 1);
    m_model.handler->SetParameter(ParamId{kMuteAll}, 1.0f);
    // Once the waiting load has been looked at again.
    RunUntilTimerFence(ZRKUIEventManager::kPendingLoadMilliseconds + 1);
    EXPECT_TRUE(TakeCommands().empty());
    EXPECT_FALSE(m_manager.IsBusy());
    EXPECT_EQ(transfers, 1);
    // The rest of a new project's work is still done.
    EXPECT_EQ(m_model.handler->GetParameter(ParamId{kMuteAll}), 0.0f);

    // Loaded after the transfer: transferred again.
    m_browser.AnnounceLoaded(nullptr);
    RunMessagesUntil([&] { return m_manager.IsBusy(); });
    EXPECT_EQ(Prepares(TakeCommands()), 1);
    m_dispatcher.HandleKernelMessage(allReady);
    EXPECT_EQ(transfers, 2);
    TakeCommands();

    // An announcement without a stamp cannot be placed: it is transferred.
    m_manager.OnFilterManagerNotification(MorvanePresetFilterManager::kMessageLoaded, 0, 0, nullptr);
    EXPECT_EQ(Prepares(TakeCommands()), 1);
}

// With a probe of the kernel, the host hears of a transfer once the kernel took it; transfers
// that end before then share the one report.
TEST_F(KernelEventTest, TheHostHearsOfATransferOnceTheKernelTookIt)
{
    bool taken = false;
    m_manager.SetTransferTakenProbe([&] { return taken; });
    for (int transfer = 0; transfer < 2; ++transfer)
    {
        EXPECT_TRUE(m_manager.ReloadAllPrograms());
        m_dispatcher.HandleKernelMessage(Event({ 0xFFFF << 8 | 90 }));
        EXPECT_EQ(FinishedPrograms(TakeCommands()).size(), 17u);
        EXPECT_FALSE(m_manager.IsBusy());
        RunUntilTimerFence(ZRKUIEventManager::kTransferTakenMilliseconds + 1);
        EXPECT_EQ(transfers, 0);
    }
    taken = true;
    RunMessagesUntil([&] { return transfers > 0; });
    EXPECT_EQ(transfers, 1);
    RunUntilTimerFence(ZRKUIEventManager::kTransferTakenMilliseconds + 1);
    EXPECT_EQ(transfers, 1);

    // A kernel that never takes it (a host rendering nothing): reported after the ready
    // time-out, logged.
    Morvane::Testing::LogCapture capture({ "preset" }, kLogNotice);
    taken = false;
    m_manager.SetReadyTimeout(1000);
    EXPECT_TRUE(m_manager.ReloadAllPrograms());
    m_dispatcher.HandleKernelMessage(Event({ 0xFFFF << 8 | 90 }));
    EXPECT_EQ(AtTimerFence(ZRKUIEventManager::kTransferTakenMilliseconds + 1, [&] { return transfers; }), 1)
        << "reported before the time-out";
    RunMessagesUntil([&] { return transfers > 1; });
    EXPECT_EQ(transfers, 2);
    EXPECT_NE(capture.LineWith("did not take the project"), "");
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
        {
            EXPECT_EQ(m_host.notified[0], std::make_pair(c.id, 0.25f));
        }
    }
}

TEST_F(KernelEventTest, KernelMadeChangeOpensOneHostGestureAndItsEndMakesAnUndoEntryOnlyWhenItMoved)
{
    // Start (old value 0.2) with the host flag, then the end at 0.7: one gesture, one entry.
    m_dispatcher.HandleKernelMessage(Event({ 83 | 34 << 8, 40, Float(0.2f), Float(0.7f), 1 }));
    m_dispatcher.HandleKernelMessage(Event({ 83 | 35 << 8, 40, Float(0.7f) }));
    EXPECT_EQ(m_host.calls, (std::vector<std::string> { "begin 40", "end 40" }));
    EXPECT_FALSE(m_dispatcher.IsGestureOpen(ParamId::MixerInstTrack2Volume1));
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
    // The first tick sees a new value, the next one the same: one question, then quiet (no
    // more by the time another tick would have come).
    int questions = 0;
    const auto count = [&] {
        for (const auto& [code, byte1] : TakeCommands())
            if (code == 83 && byte1 == 36)
            {
                ++questions;
                EXPECT_EQ(last.words[2], 5);
                EXPECT_EQ(std::bit_cast<float>(last.words[3]), 0.4f);
            }
        return questions;
    };
    RunMessagesUntil([&] { return count() > 0; });
    EXPECT_EQ(AtTimerFence(ZRKKernelEventDispatcher::kCoalesceMilliseconds + 1, count), 1);
}

TEST_F(KernelEventTest, AChangeThatMovedOnWhileTheKernelWasAskedKeepsWhereItStarted)
{
    // 0.2 to 0.5; asked at 0.5, the kernel answers that it moved on to 0.6, then settles at
    // 0.8: one entry, back to 0.2.
    m_dispatcher.HandleKernelMessage(Event({ 83 | 34 << 8, 40, Float(0.2f), Float(0.5f), 0 }));
    m_dispatcher.HandleKernelMessage(Event({ 83 | 34 << 8, 40, Float(0.6f), 0 }));
    m_dispatcher.HandleKernelMessage(Event({ 83 | 35 << 8, 40, Float(0.8f) }));
    ASSERT_TRUE(m_undo.canUndo());
    m_manager.SetParameter(ParamId::MixerInstTrack2Volume1, 0.8f, ParameterSets::kUndoRedo);
    ASSERT_TRUE(m_undo.undo());
    EXPECT_EQ(m_manager.GetParameter(ParamId::MixerInstTrack2Volume1), 0.2f);
    EXPECT_FALSE(m_undo.canUndo());

    // Moved on and settled where the kernel was asked: the entry is still there.
    m_dispatcher.HandleKernelMessage(Event({ 83 | 34 << 8, 41, Float(0.2f), Float(0.5f), 0 }));
    m_dispatcher.HandleKernelMessage(Event({ 83 | 34 << 8, 41, Float(0.6f), 0 }));
    m_dispatcher.HandleKernelMessage(Event({ 83 | 35 << 8, 41, Float(0.6f) }));
    EXPECT_TRUE(m_undo.canUndo());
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

// The editor's MIDI manager as the dispatcher reaches it: what it was told, in order.
class RecordingMidiManager : public MorvaneMidiManager
{
public:
    void HandleIncomingMidi(const juce::MidiMessage& message) override
    {
        std::string text = "midi";
        for (int i = 0; i < message.getRawDataSize(); ++i)
        {
            text += ' ';
            text += std::to_string(message.getRawData()[i]);
        }
        calls.push_back(text);
    }
    void LearnController(int controller) override { calls.push_back("controller " + std::to_string(controller)); }
    void LearnNote(int note) override { calls.push_back("note " + std::to_string(note)); }
    void NotifyParameterValue(int id, float value) override
    {
        calls.push_back("value " + std::to_string(id) + " " + std::to_string(value));
    }
    void NotifyActivity() override { calls.push_back("activity"); }

    std::vector<std::string> calls;
};

class RecordingKernelListener : public TQKernelListener
{
public:
    void OnKernelMessage(int subCode, const std::int32_t* words, int wordCount) override
    {
        heard.push_back({ subCode, std::vector<std::int32_t>(words, words + wordCount) });
    }

    std::vector<std::pair<int, std::vector<std::int32_t>>> heard;
};

// An event of `count` bytes whose words are given (words past the count stay as given, so
// that a reader that looks beyond the count is caught).
KernelMessage EventOf(int count, std::initializer_list<std::int32_t> words)
{
    KernelMessage message = Event(words);
    message.SetByteCount(count);
    return message;
}

TEST_F(KernelEventTest, FieldsBeyondTheByteCountReadZeroAndUnknownIdsAreIgnored)
{
    // The value lies beyond a 4-byte parameter event: the host hears 0.
    m_dispatcher.HandleKernelMessage(EventOf(4, { 12 | 40 << 8 | 2 << 24, Float(0.25f) }));
    ASSERT_EQ(m_host.notified.size(), 1u);
    EXPECT_EQ(m_host.notified[0], std::make_pair(40, 0.0f));

    // The kernel's own 20-byte change start has no gesture flag; one beyond the count opens
    // no gesture either.
    m_dispatcher.HandleKernelMessage(EventOf(16, { 83 | 34 << 8, 41, Float(0.2f), Float(0.0f), 1 }));
    EXPECT_TRUE(m_host.calls.empty());
    EXPECT_FALSE(m_dispatcher.IsGestureOpen(ParamId::MixerInstTrack3Volume1));
    // An end whose final value lies beyond the count ends at 0: a real change from 0.2.
    m_dispatcher.HandleKernelMessage(EventOf(8, { 83 | 35 << 8, 41, Float(0.2f) }));
    ASSERT_TRUE(m_undo.canUndo());
    m_undo.undo();
    EXPECT_FLOAT_EQ(m_model.handler->GetParameter(ParamId{41}), 0.2f);

    // Counts outside 0-264 are held to it, and ids from 5384 up (or negative) change nothing.
    m_undo.clearUndoHistory();
    m_host.notified.clear();
    for (int id : { 5384, 0xFFFF, -1 })
    {
        m_dispatcher.HandleKernelMessage(EventOf(300, { 83 | 34 << 8, id, Float(0.1f), Float(0.0f), 1 }));
        m_dispatcher.HandleKernelMessage(EventOf(-5, { 83 | 35 << 8, id, Float(0.9f) }));
        m_dispatcher.HandleKernelMessage(Event({ 83 | 35 << 8, id, Float(0.9f) }));
    }
    m_dispatcher.HandleKernelMessage(Event({ 12 | 5384 << 8 | 3 << 24, Float(0.5f) }));
    EXPECT_TRUE(m_host.calls.empty());
    EXPECT_TRUE(m_host.notified.empty());
    EXPECT_FALSE(m_undo.canUndo());
}

TEST_F(KernelEventTest, TheSharedTransportIdsEndTheGesturesTheyCarry)
{
    struct Case
    {
        int id;
        std::vector<int> carried;
    };
    for (const Case& c : { Case { 6, { 3, 4 } }, Case { 110, { 109 } } })
    {
        m_host.calls.clear();
        for (int carried : c.carried)
            m_dispatcher.HandleKernelMessage(Event({ 83 | 34 << 8, carried, Float(0.0f), Float(0.0f), 1 }));
        // The end mark 1.0: the carried gestures end and none opens for the id itself.
        m_dispatcher.HandleKernelMessage(Event({ 83 | 34 << 8, c.id, Float(1.0f), Float(1.0f), 1 }));
        std::vector<std::string> expected;
        for (int carried : c.carried)
            expected.push_back("begin " + std::to_string(carried));
        for (int carried : c.carried)
            expected.push_back("end " + std::to_string(carried));
        EXPECT_EQ(m_host.calls, expected) << c.id;
        EXPECT_FALSE(m_dispatcher.IsGestureOpen(ParamId{c.id}));
        for (int carried : c.carried)
            EXPECT_FALSE(m_dispatcher.IsGestureOpen(ParamId{carried}));
    }
    // Without the end mark the id's own gesture opens.
    m_host.calls.clear();
    m_dispatcher.HandleKernelMessage(Event({ 83 | 34 << 8, 6, Float(1.0f), Float(0.0f), 1 }));
    EXPECT_EQ(m_host.calls, (std::vector<std::string> { "begin 6" }));
}

TEST_F(KernelEventTest, CancelSeenAndReadyEventsReachTheManager)
{
    EXPECT_FALSE(m_manager.Transfer().IsCancelSeen());
    m_dispatcher.HandleKernelMessage(Event({ 83 | 13 << 8 }));
    EXPECT_TRUE(m_manager.Transfer().IsCancelSeen());
}

TEST_F(KernelEventTest, WithoutAnEditorNoListenerOrLearnIsServedWithOneEverySubKindReachesItsListeners)
{
    RecordingMidiManager midi;
    TQParameterMessenger messenger;
    RecordingKernelListener lcd;
    RecordingKernelListener other;
    messenger.AddObjectListener(3, &lcd);
    messenger.AddObjectListener(77, &other);
    const KernelMessage text = EventOf(10, { 83 | 3 << 8 | 6 << 16, 0x6C6C6548, 0x216F, 0x7777 });
    const std::vector<KernelMessage> events = {
        text,
        Event({ 83 | 24 << 8 | 0 << 16 | 21 << 24 }),
        Event({ 83 | 24 << 8 | 1 << 16 | 64 << 24 }),
        Event({ 83 | 24 << 8 | 2 << 16 | 5 << 24 }),
        Event({ 83 | 77 << 8, 9 }),
        Event({ 12 | 40 << 8 | 1 << 24, Float(0.5f) }),
        Event({ 18 | 0x93 << 8 | 60 << 16 | 100 << 24 }),
        Event({ 18 | 0xC1 << 8 | 7 << 16 }),
        Event({ 18 | 0x40 << 8 | 60 << 16 | 100 << 24 }),
    };

    for (const KernelMessage& e : events)
        m_dispatcher.HandleKernelMessage(e);
    EXPECT_TRUE(midi.calls.empty());
    EXPECT_TRUE(lcd.heard.empty());
    EXPECT_TRUE(other.heard.empty());

    m_dispatcher.SetEditor(&midi, &messenger);
    for (const KernelMessage& e : events)
        m_dispatcher.HandleKernelMessage(e);
    EXPECT_EQ(midi.calls, (std::vector<std::string> { "controller 21", "note 64", "activity",
                                                      "value 40 " + std::to_string(0.5f), "activity",
                                                      "midi 147 60 100", "activity", "midi 193 7" }));
    // The words of the event within its count, the code word first.
    ASSERT_EQ(lcd.heard.size(), 1u);
    EXPECT_EQ(lcd.heard[0].first, 3);
    EXPECT_EQ(lcd.heard[0].second, (std::vector<std::int32_t> { text.words[1], 0x6C6C6548, 0x216F }));
    ASSERT_EQ(other.heard.size(), 1u);
    EXPECT_EQ(other.heard[0].second, (std::vector<std::int32_t> { 83 | 77 << 8, 9 }));

    // The editor closed: nobody is served again.
    m_dispatcher.SetEditor(nullptr, nullptr);
    midi.calls.clear();
    for (const KernelMessage& e : events)
        m_dispatcher.HandleKernelMessage(e);
    EXPECT_TRUE(midi.calls.empty());
    EXPECT_EQ(lcd.heard.size(), 1u);
}

// The kernel stopped after a broken invariant: the message thread logs it once, keeps the words
// it tells the user (an editor opened later shows them), and the open editor hears of it.
TEST_F(KernelEventTest, TheKernelsStopIsLoggedOnceAndKeptForAnyEditor)
{
    Morvane::Testing::LogCapture capture({ "internal" }, kLogError);
    const KernelMessage stop = Event({ 83 | ToInt(Morvane::Kelto::KernelShortEvent::EngineStopped) << 8, 4, 23 });
    EXPECT_TRUE(m_dispatcher.GetEngineStoppedText().isEmpty());
    m_dispatcher.HandleKernelMessage(stop);
    EXPECT_TRUE(m_dispatcher.GetEngineStoppedText().contains("(4/23)"));
    EXPECT_NE(capture.LineWith("codes 4, 23"), "");

    RecordingMidiManager midi;
    TQParameterMessenger messenger;
    RecordingKernelListener editor;
    messenger.AddObjectListener(ToInt(Morvane::Kelto::KernelShortEvent::EngineStopped), &editor);
    m_dispatcher.SetEditor(&midi, &messenger);
    m_dispatcher.HandleKernelMessage(Event({ 83 | ToInt(Morvane::Kelto::KernelShortEvent::EngineStopped) << 8, 5, 15 }));
    EXPECT_EQ(editor.heard.size(), 1u);
    EXPECT_TRUE(m_dispatcher.GetEngineStoppedText().contains("(4/23)")) << "the first stop is the one told";
    EXPECT_NE(capture.LineWith("broken invariant"), "") << "exactly one line";
    m_dispatcher.SetEditor(nullptr, nullptr);
}

class KernelPatternEventTest : public KernelEventTest
{
protected:
    ZRKPatternRecallInfoReader& Store() { return m_model.model->GetPatternInfoReader(); }

    std::vector<std::uint8_t> PatternBytes(int bank, int pattern)
    {
        const auto* record = reinterpret_cast<const std::uint8_t*>(Store().GetPattern(bank, pattern));
        return std::vector<std::uint8_t>(record, record + kPatternRecordBytes);
    }

    // A pattern unlike the default one: trigs, an accent, a motion value, another length.
    void Fill(int bank, int pattern, int seed)
    {
        for (int track = 0; track < 16; track += 3)
            Store().SetStepByte0(bank, pattern, (track + seed) % 64, track, 100);
        Store().SetStepByte1(bank, pattern, seed % 64, 1, 1);
        Store().SetStepField(kPanLane, bank, pattern, 2, seed % 64, 0, 0.25f);
        Store().SetPatternLength(bank, pattern, 16 + seed % 48);
    }

    KernelMessage CopyEvent(std::initializer_list<std::pair<int, int>> pairs)
    {
        KernelMessage message = Event({ 83 | 41 << 8, 0, 0, 0, 0, 0, 0, 0, 0 });
        int i = 0;
        for (const auto& [kind, value] : pairs)
        {
            message.words[2 + 2 * i] = kind;
            message.words[3 + 2 * i] = value;
            ++i;
        }
        return message;
    }

    juce::String LastTransaction() { return m_undo.getUndoDescription(); }
};

TEST_F(KernelPatternEventTest, CopyingMovesPatternsOrBanksNamesTheTransactionAndUndoesInOne)
{
    struct Case
    {
        std::initializer_list<std::pair<int, int>> pairs;
        int fromBank, fromPattern, toBank, toPattern; // pattern -1: the whole bank
        const char* name;
    };
    m_host.values[3140] = 1.0f;
    m_host.values[3141] = 4.0f;
    const Case cases[] = {
        { { { 2, 5 }, { 2, 9 } }, 1, 5, 1, 9, "Copy Pattern B6 to B10" },
        { { { 2, 5 }, { 3, 3 }, { 2, 0 } }, 1, 5, 3, 0, "Copy Pattern B6 to D1" },
        { { { 2, 7 }, { 1, 0 } }, 1, 7, 1, 0, "Copy Pattern B8 to B1" },
        { { { 3, 2 }, { 2, 1 }, { 2, 15 } }, 2, 1, 2, 15, "Copy Pattern C2 to C16" },
        { { { 3, 2 }, { 2, 1 }, { 3, 0 }, { 2, 7 } }, 2, 1, 0, 7, "Copy Pattern C2 to A8" },
        { { { 3, 0 }, { 3, 3 } }, 0, -1, 3, -1, "Copy Bank A to D" },
    };
    for (const Case& c : cases)
    {
        Store().InitPatternStore();
        for (int p = 0; p < 16; ++p)
            Fill(c.fromBank, p, 3 * p + 1);
        m_undo.clearUndoHistory();
        const int first = c.toPattern < 0 ? 0 : c.toPattern;
        const int lastPattern = c.toPattern < 0 ? 15 : c.toPattern;
        std::vector<std::vector<std::uint8_t>> before;
        for (int p = first; p <= lastPattern; ++p)
            before.push_back(PatternBytes(c.toBank, p));

        m_dispatcher.HandleKernelMessage(CopyEvent(c.pairs));
        EXPECT_EQ(LastTransaction(), juce::String(c.name));
        for (int p = first; p <= lastPattern; ++p)
        {
            const int source = c.fromPattern < 0 ? p : c.fromPattern;
            EXPECT_EQ(PatternBytes(c.toBank, p), PatternBytes(c.fromBank, source)) << c.name << " pattern " << p;
        }
        ASSERT_TRUE(m_undo.undo());
        for (int p = first; p <= lastPattern; ++p)
            EXPECT_EQ(PatternBytes(c.toBank, p), before[static_cast<std::size_t>(p - first)]) << c.name << " undone";
        EXPECT_FALSE(m_undo.canUndo());
    }
}

TEST_F(KernelPatternEventTest, CopiesAndErasuresOutsideTheBanksAndPatternsChangeNothing)
{
    struct Case
    {
        KernelMessage event;
        float bank;
        float pattern;
    };
    const std::vector<Case> cases = {
        { CopyEvent({ { 2, 16 }, { 2, 1 } }), 0.0f, 0.0f },
        { CopyEvent({ { 2, 1 }, { 2, -1 } }), 0.0f, 0.0f },
        { CopyEvent({ { 2, 1 }, { 3, 4 }, { 2, 1 } }), 0.0f, 0.0f },
        { CopyEvent({ { 3, 4 }, { 3, 0 } }), 0.0f, 0.0f },
        { CopyEvent({ { 3, 0 }, { 2, 1 }, { 3, 9 }, { 2, 2 } }), 0.0f, 0.0f },
        { CopyEvent({ { 2, 1 }, { 2, 2 } }), 4.0f, 0.0f },
        { CopyEvent({ { 2, 1 }, { 2, 2 } }), std::nanf(""), 0.0f },
        // Shapes that name no copy.
        { CopyEvent({ { 3, 1 }, { 2, 2 } }), 0.0f, 0.0f },
        { CopyEvent({ { 1, 1 }, { 2, 2 } }), 0.0f, 0.0f },
        { CopyEvent({}), 0.0f, 0.0f },
        // The pairs lie beyond a short event.
        { EventOf(4, { 83 | 41 << 8, 2, 1, 2, 2 }), 0.0f, 0.0f },
        { Event({ 83 | 40 << 8, 1, 16 }), 0.0f, 0.0f },
        { Event({ 83 | 40 << 8, 2, -1 }), 0.0f, 0.0f },
        { Event({ 83 | 40 << 8, 3, 4 }), 0.0f, 0.0f },
        { Event({ 83 | 40 << 8, 5, 0 }), 0.0f, 0.0f },
        { Event({ 83 | 40 << 8, 4, 3120 }), 0.0f, 0.0f },
        { Event({ 83 | 40 << 8, 1, 0 }), 0.0f, 16.0f },
        { Event({ 83 | 40 << 8, 1, 0 }), -1.0f, 0.0f },
        { EventOf(4, { 83 | 40 << 8, 1, 0 }), 0.0f, 0.0f },
    };
    for (int b = 0; b < 4; ++b)
        for (int p = 0; p < 16; ++p)
            Fill(b, p, b * 16 + p);
    std::vector<std::vector<std::uint8_t>> before;
    for (int b = 0; b < 4; ++b)
        for (int p = 0; p < 16; ++p)
            before.push_back(PatternBytes(b, p));
    TakeHeaders();
    int i = 0;
    for (const Case& c : cases)
    {
        m_host.values[3140] = c.bank;
        m_host.values[3141] = c.pattern;
        m_dispatcher.HandleKernelMessage(c.event);
        EXPECT_FALSE(m_undo.canUndo()) << "case " << i;
        ++i;
    }
    EXPECT_TRUE(TakeHeaders().empty());
    for (int b = 0; b < 4; ++b)
        for (int p = 0; p < 16; ++p)
            EXPECT_EQ(PatternBytes(b, p), before[static_cast<std::size_t>(b * 16 + p)]) << b << "/" << p;
}

TEST_F(KernelPatternEventTest, ErasuresNameTheirTransactionAndTellTheKernelOfEveryUsedLane)
{
    const auto laneEvent = [](int track, int lane) {
        return static_cast<std::uint32_t>(83u | 44u << 8 | static_cast<std::uint32_t>(track) << 16 |
                                          static_cast<std::uint32_t>(lane) << 24);
    };
    m_host.values[3140] = 0.0f;
    m_host.values[3141] = 2.0f;
    m_host.values[3122] = 0.0f;
    // Track 2 of the current pattern A3 holds cutoff (lane 0) and pan (lane 3) motion and trigs.
    const auto prepare = [&] {
        Store().InitPatternStore();
        Fill(0, 2, 5);
        Fill(1, 2, 6);
        Store().SetStepField(kCutoffLane, 0, 2, 2, 7, 0, 0.5f);
        m_undo.clearUndoHistory();
        TakeHeaders();
    };

    prepare();
    const auto untouched = PatternBytes(0, 2);
    m_dispatcher.HandleKernelMessage(Event({ 83 | 40 << 8, 1, 2 }));
    EXPECT_EQ(LastTransaction(), "Erase Pad 3");
    EXPECT_EQ(TakeHeaders(), (std::vector<std::uint32_t> { laneEvent(2, 0), laneEvent(2, 3) }));
    EXPECT_FALSE(Store().TrackLaneHasData(0, 2, 2, 3));
    EXPECT_EQ(Store().GetStepByte0(0, 2, 7, 0), 0) << "another track";
    EXPECT_EQ(Store().GetStepByte0(0, 2, 5, 0), 100) << "another track";
    ASSERT_TRUE(m_undo.undo());
    EXPECT_EQ(PatternBytes(0, 2), untouched);

    // Another bank: its patterns are reset, no lane of the current pattern is touched.
    prepare();
    m_dispatcher.HandleKernelMessage(Event({ 83 | 40 << 8, 3, 1 }));
    EXPECT_EQ(LastTransaction(), "Erase Bank B");
    EXPECT_TRUE(TakeHeaders().empty());
    EXPECT_TRUE(Store().IsPatternEmpty(1, 2));
    EXPECT_FALSE(Store().IsPatternEmpty(0, 2));

    prepare();
    m_dispatcher.HandleKernelMessage(Event({ 83 | 40 << 8, 3, 0 }));
    EXPECT_EQ(LastTransaction(), "Erase Bank A");
    EXPECT_EQ(TakeHeaders(), (std::vector<std::uint32_t> { laneEvent(2, 0), laneEvent(2, 3) }));
    EXPECT_TRUE(Store().IsPatternEmpty(0, 2));

    prepare();
    m_dispatcher.HandleKernelMessage(Event({ 83 | 40 << 8, 2, 2 }));
    EXPECT_EQ(LastTransaction(), "Erase Pattern A3");
    EXPECT_EQ(TakeHeaders().size(), 2u);
    EXPECT_TRUE(Store().IsPatternEmpty(0, 2));
    EXPECT_EQ(Store().GetPatternLength(0, 2), 16);

    // Motion: the pan lane (kind 3) of instrument 2, by its host id.
    prepare();
    const int panOfTrack2 = GetParameterIdForControl(3, 2);
    ASSERT_GE(panOfTrack2, 0);
    m_dispatcher.HandleKernelMessage(Event({ 83 | 40 << 8, 4, panOfTrack2 }));
    EXPECT_EQ(LastTransaction(), "Erase Motion " + m_manager.GetParameterName(ParamId{panOfTrack2}));
    EXPECT_EQ(TakeHeaders(), (std::vector<std::uint32_t> { laneEvent(2, 3) }));
    EXPECT_FALSE(Store().TrackLaneHasData(0, 2, 2, 3));
    EXPECT_TRUE(Store().TrackLaneHasData(0, 2, 2, 0));
}

TEST_F(KernelPatternEventTest, APatternEditOfTheKernelBecomesAnUndoEntry)
{
    // A trig (kind 2) at bank 1, pattern 2, step 3, track 4: new 100 (byte 12), old 0 (byte 13).
    const auto edit = [](int count, int kind, int bank) {
        return EventOf(count, { 83 | 39 << 8, kind, bank | 2 << 8 | 3 << 16 | 4 << 24, 100, 0, 0 });
    };
    for (const KernelMessage& refused : { edit(12, 2, 1), edit(24, 43, 1), edit(24, -1, 1), edit(24, 2, 4) })
        m_dispatcher.HandleKernelMessage(refused);
    EXPECT_FALSE(m_undo.canUndo());

    m_dispatcher.HandleKernelMessage(edit(24, 2, 1));
    EXPECT_EQ(LastTransaction(), "Set trig");
    EXPECT_EQ(Store().GetStepByte0(1, 2, 3, 4), 100);
    ASSERT_TRUE(m_undo.undo());
    EXPECT_EQ(Store().GetStepByte0(1, 2, 3, 4), 0);
    ASSERT_TRUE(m_undo.redo());
    EXPECT_EQ(Store().GetStepByte0(1, 2, 3, 4), 100);
}

// The controller's pads toggle steps through the processor, which sends the values in bytes
// 12 and 13 and the store's address after them: the entry takes the values, never the address.
TEST_F(KernelPatternEventTest, AStepToggleOfTheControllerBecomesAnUndoEntryOfItsValues)
{
    struct Case
    {
        int kind;
        std::uint8_t before;
        std::uint8_t after;
        const char* transaction;
    };
    const Case cases[] = {
        { 2, 0, 127, "Set trig" },
        { 2, 90, 0, "Set trig" },
        { 3, 0, 1, "Set accent" },
        { 3, 1, 0, "Set accent" },
    };
    const auto step = [&](int kind) {
        return kind == 2 ? Store().GetStepByte0(1, 2, 3, 4) : Store().GetStepByte1(1, 2, 3, 4);
    };
    for (const Case& c : cases)
    {
        Store().InitPatternStore();
        if (c.kind == 2)
            Store().SetStepByte0(1, 2, 3, 4, c.before);
        else
            Store().SetStepByte1(1, 2, 3, 4, c.before);
        KernelMessage message;
        message.Clear();
        Encode(PatternEditEvent { c.kind, 1, 2, 3, 4, c.after, c.before, 0xFFFFFFFF00000000u | 0xA5A5A5A5u },
               message.words);
        m_dispatcher.HandleKernelMessage(message);
        EXPECT_EQ(LastTransaction(), c.transaction) << c.kind << " " << int { c.after };
        EXPECT_EQ(step(c.kind), c.after) << c.transaction;
        ASSERT_TRUE(m_undo.undo());
        EXPECT_EQ(step(c.kind), c.before) << c.transaction;
        ASSERT_TRUE(m_undo.redo());
        EXPECT_EQ(step(c.kind), c.after) << c.transaction;
    }
}

TEST_F(KernelPatternEventTest, AChangeStillSettlingWhenAnEditComesIsTakenBackAfterTheEdit)
{
    // The user picks A2 (the next pattern, 1 of 15), then edits before the choice settled.
    constexpr int kNextPattern = 767;
    const float a2 = 1.0f / 15.0f;
    struct Case
    {
        KernelMessage edit;
        const char* transaction;
    };
    const Case cases[] = {
        { CopyEvent({ { 2, 0 }, { 2, 1 } }), "Copy Pattern A1 to A2" },
        { Event({ 83 | 40 << 8, 2, 1 }), "Erase Pattern A2" },
        { EventOf(24, { 83 | 39 << 8, 2, 0 | 1 << 8 | 3 << 16 | 4 << 24, 100, 0, 0 }), "Set trig" },
    };
    m_host.values[3140] = 0.0f;
    m_host.values[3141] = 0.0f;
    for (const Case& c : cases)
    {
        Store().InitPatternStore();
        Fill(0, 0, 1);
        Fill(0, 1, 8);
        const auto before = PatternBytes(0, 1);
        m_undo.clearUndoHistory();
        m_host.values[kNextPattern] = 0.0f;
        m_manager.SetParameter(ParamId{kNextPattern}, 0.0f, ParameterSets::kUndoRedo);
        TakeCommands();

        m_dispatcher.HandleKernelMessage(Event({ 83 | 34 << 8, kNextPattern, Float(0.0f), Float(0.0f), 0 }));
        m_host.values[kNextPattern] = a2;
        m_manager.SetParameter(ParamId{kNextPattern}, a2, ParameterSets::kUndoRedo);
        m_dispatcher.HandleKernelMessage(c.edit);
        EXPECT_EQ(LastTransaction(), juce::String(c.transaction));
        // The kernel is asked at once whether the choice settled, as its timer would ask.
        const auto commands = TakeCommands();
        EXPECT_EQ(std::count(commands.begin(), commands.end(), std::make_pair(83, 36)), 1) << c.transaction;

        ASSERT_TRUE(m_undo.undo()) << c.transaction;
        EXPECT_EQ(PatternBytes(0, 1), before) << c.transaction;
        EXPECT_EQ(LastTransaction(), m_manager.GetParameterName(ParamId{kNextPattern})) << c.transaction;
        ASSERT_TRUE(m_undo.undo()) << c.transaction;
        EXPECT_EQ(m_manager.GetParameter(ParamId{kNextPattern}), 0.0f) << c.transaction;
        // The kernel's answer ends nothing more: the choice has its one entry.
        m_dispatcher.HandleKernelMessage(Event({ 83 | 35 << 8, kNextPattern, Float(a2) }));
        EXPECT_FALSE(m_undo.canUndo()) << c.transaction;
    }
}

TEST_F(KernelPatternEventTest, ARecordingPassWaitsForTheKernelsImageAndGivesUpWithoutAnEntry)
{
    // Before the pass: pattern A1 as the kernel's image holds it; the pass then adds a trig.
    std::vector<std::uint8_t> image(kPatternStoreBytes);
    std::memcpy(image.data(), Store().GetRecordingBanks(), kPatternStoreBytes);
    Store().SetStepByte0(0, 0, 5, 5, 100);

    m_dispatcher.HandleKernelMessage(Event({ 83 | 42 << 8 }));
    EXPECT_TRUE(m_dispatcher.IsRecordPending());
    // Asked again and again while there is no image: it waits on.
    const int asked = m_host.asks;
    RunMessagesUntil([&] { return m_host.asks >= asked + 2; });
    EXPECT_TRUE(m_dispatcher.IsRecordPending());
    EXPECT_FALSE(m_undo.canUndo());
    m_host.snapshot = image.data();
    RunMessagesUntil([&] { return !m_dispatcher.IsRecordPending(); });
    EXPECT_FALSE(m_dispatcher.IsRecordPending());
    EXPECT_EQ(LastTransaction(), "Record Session");
    EXPECT_EQ(m_host.held, 0) << "the kernel's image is let go once the entry is made";
    ASSERT_TRUE(m_undo.undo());
    EXPECT_EQ(Store().GetStepByte0(0, 0, 5, 5), 0);

    // No image within the limit: given up, no entry.
    m_undo.clearUndoHistory();
    m_host.snapshot = nullptr;
    m_dispatcher.SetRecordWaitLimit(300);
    m_dispatcher.HandleKernelMessage(Event({ 83 | 42 << 8 }));
    RunMessagesUntil([&] { return !m_dispatcher.IsRecordPending(); });
    EXPECT_FALSE(m_dispatcher.IsRecordPending());
    // An image that comes after is not taken: no entry by the time another look would have
    // come.
    m_host.snapshot = image.data();
    RunUntilTimerFence(ZRKKernelEventDispatcher::kRecordRetryMilliseconds + 1);
    EXPECT_FALSE(m_undo.canUndo());
    EXPECT_EQ(m_host.held, 0);
}

// The hits a pass records before the kernel's image of the patterns arrives belong to the
// pass: undoing the pass takes them back, and the entry made before the pass neither holds
// them nor brings them back when it is undone and redone.
TEST_F(KernelPatternEventTest, HitsRecordedBeforeTheKernelsImageCameBelongToTheirPass)
{
    constexpr int kRecordOn = 3154;
    constexpr int kPlayState = 3155;
    const auto trig = [](int step, int track) {
        return EventOf(24, { 83 | 39 << 8, 2, step << 16 | track << 24, 100, 0, 0 });
    };
    const auto hits = [this] {
        return std::vector<int> { Store().GetStepByte0(0, 0, 1, 1), Store().GetStepByte0(0, 0, 5, 5),
                                  Store().GetStepByte0(0, 0, 9, 9) };
    };
    m_dispatcher.HandleKernelMessage(trig(1, 1));
    ASSERT_EQ(LastTransaction(), "Set trig");
    std::vector<std::uint8_t> image(kPatternStoreBytes);
    std::memcpy(image.data(), Store().GetRecordingBanks(), kPatternStoreBytes);

    m_model.handler->SetParameter(ParamId{kRecordOn}, 1.0f);
    m_model.handler->SetParameter(ParamId{kPlayState}, 1.0f);
    m_dispatcher.HandleKernelMessage(Event({ 83 | 42 << 8 }));
    m_dispatcher.HandleKernelMessage(trig(5, 5));
    m_host.snapshot = image.data();
    RunMessagesUntil([&] { return !m_dispatcher.IsRecordPending(); });
    ASSERT_FALSE(m_dispatcher.IsRecordPending());
    m_dispatcher.HandleKernelMessage(trig(9, 9));
    m_model.handler->SetParameter(ParamId{kPlayState}, 0.0f);
    ASSERT_EQ(hits(), (std::vector<int> { 100, 100, 100 }));

    EXPECT_EQ(LastTransaction(), "Record Session");
    ASSERT_TRUE(m_undo.undo());
    EXPECT_EQ(hits(), (std::vector<int> { 100, 0, 0 }));
    EXPECT_EQ(LastTransaction(), "Set trig");
    ASSERT_TRUE(m_undo.undo());
    EXPECT_EQ(hits(), (std::vector<int> { 0, 0, 0 }));
    EXPECT_FALSE(m_undo.canUndo());
    ASSERT_TRUE(m_undo.redo());
    EXPECT_EQ(hits(), (std::vector<int> { 100, 0, 0 }));
    ASSERT_TRUE(m_undo.redo());
    EXPECT_EQ(hits(), (std::vector<int> { 100, 100, 100 }));
}

// A new project clears the history: a change that began in the old project and a pass that
// still waited for its image make no entry in the new one.
TEST_F(KernelPatternEventTest, ANewProjectTakesNoEntryOfTheProjectBeforeIt)
{
    std::vector<std::uint8_t> image(kPatternStoreBytes);
    std::memcpy(image.data(), Store().GetRecordingBanks(), kPatternStoreBytes);
    m_dispatcher.HandleKernelMessage(Event({ 83 | 34 << 8, 40, Float(0.2f), Float(0.7f), 0 }));
    m_dispatcher.HandleKernelMessage(Event({ 83 | 42 << 8 }));
    ASSERT_TRUE(m_dispatcher.IsRecordPending());

    m_manager.OnFilterManagerNotification(MorvanePresetFilterManager::kMessageLoaded, 0, 0, nullptr);
    EXPECT_FALSE(m_dispatcher.IsRecordPending());
    // An image now is not taken: no entry by the time another look would have come.
    m_host.snapshot = image.data();
    RunUntilTimerFence(ZRKKernelEventDispatcher::kRecordRetryMilliseconds + 1);
    // The kernel's answer ends the change at the new project's value.
    m_dispatcher.HandleKernelMessage(Event({ 83 | 35 << 8, 40, Float(0.5f) }));
    EXPECT_FALSE(m_undo.canUndo());
    EXPECT_EQ(m_host.held, 0);

    // Changes that begin in the new project make their entries as before.
    m_dispatcher.HandleKernelMessage(Event({ 83 | 34 << 8, 40, Float(0.5f), Float(0.6f), 0 }));
    m_dispatcher.HandleKernelMessage(Event({ 83 | 35 << 8, 40, Float(0.6f) }));
    EXPECT_TRUE(m_undo.canUndo());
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
    void SetParameterValue(ParamId, float, int) override {}
    float GetParameterValue(ParamId) override { return 0.0f; }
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

    // The editor goes: the render neither stops nor is asked to, nor needs the editor.
    m_manager.SetEditorComponent(nullptr);
    ASSERT_NE(m_manager.GetAudioExporter(), nullptr);
    EXPECT_TRUE(m_manager.GetAudioExporter()->isThreadRunning());
    EXPECT_FALSE(m_manager.GetAudioExporter()->threadShouldExit());
    EXPECT_EQ(m_manager.GetAudioExporter()->GetGuiInterface(), nullptr);
    EXPECT_EQ(m_manager.GetGuiInterface(), nullptr);
    EXPECT_EQ(render.Lines().size(), 3u);

    // A first index of -1 only cancels.
    EXPECT_FALSE(m_manager.StartAudioExporter(file, -1, 5));
    EXPECT_EQ(render.Lines(), (std::vector<std::string> { "start 0 0", "end 0 0", "start 0 1", "end 0 1" }));
    EXPECT_EQ(m_manager.GetAudioExporter(), nullptr);
}


// Holds the dispatcher's thread at the start of its passes while set.
std::atomic<bool> g_holdWakes { false };
std::atomic<int> g_heldWakes { 0 };

void HoldWake()
{
    if (!g_holdWakes)
        return;
    ++g_heldWakes;
    while (g_holdWakes)
        juce::Thread::sleep(1);
}

TEST_F(KernelEventTest, AnEventThreadHeldInAPassIsLeftAfterTheBoundWithOneLogLine)
{
    Morvane::Testing::LogCapture capture({ "internal" }, kLogWarning);
    // The thread's proxy outlives it, as the processor keeps its kernel for it.
    auto proxy = std::make_unique<AudioKernelProxy>(8, 8, 64);
    // The observer holds any dispatcher's thread: the fixture's would be counted as held while
    // the one made here, started late under load, saw the stop before its first pass.
    ASSERT_TRUE(m_dispatcher.Stop());
    g_holdWakes = true;
    ZRKKernelEventDispatcher::SetWakeObserver(&HoldWake);
    auto dispatcher = std::make_unique<ZRKKernelEventDispatcher>(*proxy, m_manager, m_host);
    // Its first pass holds it.
    const auto held = juce::Time::getMillisecondCounter() + 10000;
    while (g_heldWakes == 0 && juce::Time::getMillisecondCounter() < held)
        juce::Thread::sleep(1);
    if (g_heldWakes == 0)
    {
        ADD_FAILURE() << "the thread made no pass";
        g_holdWakes = false;
        ZRKKernelEventDispatcher::SetWakeObserver(nullptr);
        return;
    }
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(dispatcher->Stop());
    dispatcher.reset();
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, std::chrono::milliseconds(ZRKKernelEventDispatcher::kStopWaitMilliseconds));
    EXPECT_LT(waited, std::chrono::milliseconds(ZRKKernelEventDispatcher::kStopWaitMilliseconds + 2000));
    EXPECT_EQ(capture.Count(), 1u);
    EXPECT_NE(capture.LineWith("The kernel event thread did not stop within 1000 ms: left to end by itself"), "");
    EXPECT_GE(g_heldWakes, 1);
    EXPECT_EQ(ZRKKernelEventDispatcher::CountThreadsLeftRunning(), 1);

    // Let go, it ends by itself, touching only what it shares and the proxy.
    g_holdWakes = false;
    const auto until = juce::Time::getMillisecondCounter() + 10000;
    while (ZRKKernelEventDispatcher::CountThreadsLeftRunning() > 0 && juce::Time::getMillisecondCounter() < until)
        juce::Thread::sleep(1);
    ZRKKernelEventDispatcher::SetWakeObserver(nullptr);
    EXPECT_EQ(ZRKKernelEventDispatcher::CountThreadsLeftRunning(), 0);
    if (ZRKKernelEventDispatcher::CountThreadsLeftRunning() != 0)
        (void)proxy.release(); // still in use: never freed under it
    EXPECT_EQ(capture.Count(), 1u);
}

TEST_F(KernelEventTest, AStoppedDispatcherHandsOnWhatItsThreadMovedAndAnswersTheSameAgain)
{
    // A kind only an open editor hears of.
    const auto viewsOnly = static_cast<Morvane::Kelto::KernelShortEvent>(37);
    ASSERT_TRUE(m_proxy.PostShortEvent(viewsOnly, 0, 0));
    const auto until = juce::Time::getMillisecondCounter() + 10000;
    while (m_dispatcher.GetPendingEvents() == 0 && juce::Time::getMillisecondCounter() < until)
        juce::Thread::sleep(1);
    EXPECT_TRUE(m_dispatcher.Stop());
    EXPECT_TRUE(m_dispatcher.Stop());
    EXPECT_EQ(ZRKKernelEventDispatcher::CountThreadsLeftRunning(), 0);
    // Stopped, it no longer empties the kernel's queue; what is in its ring is still handled.
    ASSERT_TRUE(m_proxy.PostShortEvent(viewsOnly, 0, 0));
    juce::Thread::sleep(20);
    EXPECT_EQ(m_dispatcher.GetPendingEvents(), 1);
    m_dispatcher.HandleKernelMessages();
    EXPECT_EQ(m_dispatcher.GetPendingEvents(), 0);
    KernelMessage left;
    EXPECT_TRUE(m_proxy.PopKernelEvent(left));
}

} // namespace KernelEventTests
} // namespace Morvane::Kelto
