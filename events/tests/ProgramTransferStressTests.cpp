// The sample server's thread reports finished samples to the running job and the transfer's
// awaited heads while the message thread starts, cancels and replaces jobs and transfers
// (run under ThreadSanitizer too).

#include "DisplayTestSupport.h"
#include "ScriptedKernel.h"

#include "events/ZRKUIEventManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace Morvane::Kelto {
namespace {

// A UI event manager over the display fixture's model, its kernel answered by a script.
struct ManagerRig
{
    ManagerRig() { manager.SetMessageLoopPause([](int) {}); }

    const juce::ScopedJuceInitialiser_GUI juceSetUp;
    DisplayFixture model;
    AudioKernelProxy proxy { 64, 32768, 64 };
    ZRKPresetFilterManager browser;
    ZRKPresetFilterManager instruments;
    juce::UndoManager undo;
    ZRKUIEventManager manager { proxy, model.kernel.get(), *model.state, *model.handler, *model.model,
                                browser, instruments, &undo };
    Testing::ScriptedKernel kernel { proxy, manager };
};

TEST(LoaderJobStressTests, SampleReportsMeetJobsBeingReplaced)
{
    ManagerRig rig;
    ZRKUIEventManager& manager = rig.manager;
    Testing::ScriptedKernel& kernel = rig.kernel;

    std::atomic<bool> stop { false };
    std::atomic<int> reports { 0 };
    std::thread server([&] {
        // A sample server reports a sample at a time, not in a tight loop.
        while (!stop.load())
        {
            manager.OnSampleHeadLoaded(1);
            reports.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    int started = 0;
    for (int round = 0; round < 100; ++round)
    {
        // A reload of one pad or of the kit, and now and then a type change that cancels it.
        const bool accepted = round % 7 == 0 ? manager.LoadKitUndoState() : manager.LoadUndoRedoState(round % 16);
        started += accepted ? 1 : 0;
        if (round % 5 == 0)
            manager.ChangePadInstrumentType(round % 16, 2);
        kernel.Step();
        kernel.Step();
        kernel.sent.clear();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    }
    stop.store(true);
    server.join();
    kernel.Step();
    EXPECT_GT(started, 0);
    EXPECT_GT(reports.load(), 0);
    EXPECT_FALSE(manager.IsBusy());
}

// The job's count and the restore's heads are guarded apart: a whole-project transfer
// clears the heads and a restore asks for them while the server reports.
TEST(ProgramTransferStressTests, HeadReportsMeetWholeProjectTransfersAndRestoreQuestions)
{
    ManagerRig rig;
    ZRKUIEventManager& manager = rig.manager;
    Testing::ScriptedKernel& kernel = rig.kernel;

    std::atomic<bool> stop { false };
    std::thread server([&] {
        for (std::uint16_t uid = 0; !stop.load(); uid = static_cast<std::uint16_t>((uid + 1) % 64))
        {
            manager.OnSampleHeadLoaded(uid);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    int transferred = 0;
    for (int round = 0; round < 40; ++round)
    {
        transferred += manager.ReloadAllPrograms() ? 1 : 0;
        kernel.Step();
        kernel.Step();
        kernel.sent.clear();
        (void)manager.IsRestoreInProgress();
    }
    stop.store(true);
    server.join();
    kernel.Step();
    EXPECT_GT(transferred, 0);
    EXPECT_FALSE(manager.IsBusy());
    // No sample was handed over: nothing is awaited once the last transfer is through.
    EXPECT_FALSE(manager.IsRestoreInProgress());
}

} // namespace
} // namespace Morvane::Kelto
