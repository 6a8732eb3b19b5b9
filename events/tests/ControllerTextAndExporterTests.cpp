// The controller display text command and the exporter thread.

#include "events/ControllerText.h"
#include "events/ZRKAudioExporter.h"

#include "engine/plumbing/AudioKernelProxy.h"
#include "engine/plumbing/KernelMessage.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

namespace Morvane::Kelto {
namespace {

// Checks the bytes of the controller text command as they leave an AudioKernelProxy queue, and how
// an export thread starts, stops and is shut out of its target. The fake renders loop on the
// exporter's thread, so a test waits until the render has entered before it cancels, destroys or
// revokes, and then reads the atomics the render leaves behind. The last test works a gate and a
// pass directly, on the test's own thread.
struct TextCase
{
    std::string text;
    // Eight bytes come before the text, which is rounded up to a multiple of four: "Hello" gives 8
    // + 8 = 16, "Save" 8 + 4 = 12 with no terminator added, and the empty text 8.
    int length;          // the length field: header, flags and the padded text
    int textBytes;       // what of the text the command carries
};

TEST(ControllerTextTest, TextIsPaddedToWholeWordsAndCutToTheDisplay)
{
    AudioKernelProxy proxy(8, 8, 8);
    for (const TextCase& c : { TextCase { "Hello", 16, 5 }, TextCase { "Save", 12, 4 }, TextCase { "", 8, 0 },
                               TextCase { std::string(200, 'x'), 8 + 128, 128 } })
    {
        ASSERT_TRUE(PostControllerText(proxy, c.text, 1, 2, 3, 4));
        KernelMessage message;
        ASSERT_TRUE(proxy.PopUiMessage(message));
        EXPECT_EQ(message.GetByte(0), 83 | 0x80);
        EXPECT_EQ(message.GetByte(1), 3);
        // The length is stored low byte first: the cut text's 136 is 136 in byte 2 and 0 in byte
        // 3.
        EXPECT_EQ(message.GetByte(2) | message.GetByte(3) << 8, c.length) << c.text;
        EXPECT_EQ(message.ByteCount(), c.length) << c.text;
        // The four numbers passed after the text land in bytes 4 to 7 in the order given.
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(message.GetByte(4 + k), k + 1);
        for (int k = 0; k < c.textBytes; ++k)
            EXPECT_EQ(message.GetByte(8 + k), static_cast<std::uint8_t>(c.text[static_cast<std::size_t>(k)]));
        // The padding must be zero: bytes 13 to 15 for "Hello", none for "Save", whose four
        // letters fill their word.
        for (int k = 8 + c.textBytes; k < c.length; ++k)
            EXPECT_EQ(message.GetByte(k), 0) << c.text;
    }
}

TEST(ControllerTextTest, AFullQueueDropsTheText)
{
    AudioKernelProxy proxy(1, 1, 1);
    int posted = 0;
    // Nothing is popped, so the posts must sooner or later be refused. The bound of 100 ends the
    // loop if they never are; the exact capacity is not checked.
    while (PostControllerText(proxy, "x", 1, 0, 0, 0) && posted < 100)
        ++posted;
    EXPECT_LT(posted, 100);
}

// A render that runs until it is asked to stop.
class EndlessRender : public AudioExportTarget
{
public:
    void ExportAudio(const juce::String& path, int bank, int pattern) override
    {
        // The plain fields are written before the atomic started flag, so a thread that has seen
        // the flag can read them without a race.
        seenPath = path;
        seenBank = bank;
        seenPattern = pattern;
        started = true;
        // The check asks about the thread that calls it, so the exporter's stop request reaches
        // the render without the render knowing the exporter.
        while (!juce::Thread::currentThreadShouldExit())
            juce::Thread::sleep(1);
        // Set only once the loop has ended, so it proves that the render left and not merely that
        // it was asked to.
        cancelled = true;
    }

    juce::String seenPath;
    int seenBank = 0;
    int seenPattern = 0;
    std::atomic<bool> started { false };
    std::atomic<bool> cancelled { false };
};

TEST(AudioExporterTest, HandsTheJobToItsTargetAndAStopCancelsIt)
{
    EndlessRender render;
    const juce::File file = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("out.wav");
    ZRKAudioExporter exporter(render, file, 2, 7);
    EXPECT_EQ(exporter.getThreadName(), "Audio Exporter");
    exporter.startThread();
    // Without this wait the cancel could come before the render is entered, and there would be
    // nothing to check.
    while (!render.started)
        juce::Thread::sleep(1);
    EXPECT_TRUE(exporter.isThreadRunning());
    EXPECT_TRUE(exporter.Cancel(10000));
    EXPECT_TRUE(render.cancelled);
    EXPECT_EQ(render.seenPath, file.getFullPathName());
    EXPECT_EQ(render.seenBank, 2);
    EXPECT_EQ(render.seenPattern, 7);
}

TEST(AudioExporterTest, DeletingARunningExporterCancelsAndWaitsForTheRender)
{
    EndlessRender render;
    {
        ZRKAudioExporter exporter(render, juce::File("/tmp/x.wav"), 0, 0);
        exporter.startThread();
        while (!render.started)
            juce::Thread::sleep(1);
    }
    // The render is declared outside the inner scope and so outlives the exporter. The flag is
    // read right after the destructor, which must therefore have waited for the loop to end.
    EXPECT_TRUE(render.cancelled);
}


// A render that ignores the cancel until the test lets it go; it outlives its exporters, as
// the processor's gate lets a real render outlive its processor.
class StuckRender final : public AudioExportTarget
{
public:
    void ExportAudio(const juce::String&, int, int) override
    {
        // Counts entries instead of setting a flag, so a second render that gets in shows up as 2.
        ++entered;
        while (!released)
            juce::Thread::sleep(1);
    }

    using AudioExportTarget::RevokeExports;

    std::atomic<int> entered { 0 };
    std::atomic<bool> released { false };
};

bool WaitForAbandonedRendersToEnd()
{
    const auto until = juce::Time::getMillisecondCounter() + 10000;
    while (ZRKAudioExporter::CountAbandonedRenders() > 0 && juce::Time::getMillisecondCounter() < until)
        juce::Thread::sleep(1);
    // The count is read again after the loop, so renders that end right at the deadline still give
    // true.
    return ZRKAudioExporter::CountAbandonedRenders() == 0;
}

TEST(AudioExporterTest, ARenderThatDoesNotStopIsLeftToEndByItselfAfterTheBoundWithOneLogLine)
{
    Morvane::Testing::LogCapture log({ "internal" }, kLogWarning);
    // Held by pointer so that the test can give up ownership if the render never ends.
    auto render = std::make_unique<StuckRender>();
    const auto started = std::chrono::steady_clock::now();
    {
        ZRKAudioExporter exporter(*render, juce::File("/tmp/x.wav"), 0, 0);
        exporter.startThread();
        while (render->entered == 0)
            juce::Thread::sleep(1);
        // Ten milliseconds are not enough for a render that ignores the request, so this returns
        // false; the destructor then does its own, longer wait.
        EXPECT_FALSE(exporter.Cancel(10));
    }
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, std::chrono::milliseconds(ZRKAudioExporter::kStopWaitMilliseconds));
    EXPECT_LT(waited, std::chrono::milliseconds(ZRKAudioExporter::kStopWaitMilliseconds + 2000));
    EXPECT_EQ(log.Count(), 1u);
    EXPECT_NE(log.LineWith("did not stop within 1000 ms: left to end by itself"), "");
    EXPECT_EQ(ZRKAudioExporter::CountAbandonedRenders(), 1);

    // While it runs, no second render reaches the target: one render at a time.
    EXPECT_TRUE(render->GetExportGate()->IsRendering());
    {
        ZRKAudioExporter second(*render, juce::File("/tmp/y.wav"), 0, 1);
        second.startThread();
        EXPECT_TRUE(second.waitForThreadToExit(10000));
    }
    // The second thread ran to its end without entering, so the count is still that of the first
    // render.
    EXPECT_EQ(render->entered, 1);
    EXPECT_NE(log.LineWith("this one is refused"), "");

    // Once it ends its thread is freed; the target may go after that.
    render->released = true;
    if (!WaitForAbandonedRendersToEnd())
    {
        ADD_FAILURE() << "the render left running did not end";
        (void)render.release(); // still in use: never freed under it
    }
    // One line for the render left running and one for the refused render; the late end adds none.
    EXPECT_EQ(log.Count(), 2u);
    if (render != nullptr)
        EXPECT_FALSE(render->GetExportGate()->IsRendering());
}

TEST(AudioExporterTest, ATargetRevokedFirstIsNeverReachedAndRevokingWaitsBoundedForTheRenderInside)
{
    StuckRender render;
    {
        ZRKAudioExporter exporter(render, juce::File("/tmp/x.wav"), 0, 0);
        exporter.startThread();
        while (render.entered == 0)
            juce::Thread::sleep(1);
        // Inside the target: the revocation waits for it, and only as long as it is told to.
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(render.RevokeExports(100));
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2000));
        // Must come before the wait for the thread, since the render loops until it sees this.
        render.released = true;
        EXPECT_TRUE(exporter.waitForThreadToExit(10000));
        // With nobody inside, revoking again succeeds even with no time to wait.
        EXPECT_TRUE(render.RevokeExports(0));
    }
    // A render made after the revocation ends without entering.
    ZRKAudioExporter late(render, juce::File("/tmp/x.wav"), 0, 0);
    late.startThread();
    EXPECT_TRUE(late.waitForThreadToExit(10000));
    EXPECT_EQ(render.entered, 1);
}

TEST(AudioExporterTest, APassStepsOutForWorkOutsideAndIsShutOutOnceTheGateIsRevoked)
{
    auto gate = std::make_shared<ExportGate>();
    ExportPass pass(gate);
    ASSERT_TRUE(pass.IsInside());
    std::optional<ExportPass> own;
    EXPECT_EQ(&ExportPass::OnThisThread(gate, own), &pass) << "a nested call carries on with the thread's pass";
    EXPECT_FALSE(own.has_value());

    bool revokedWhileOutside = false;
    // The work runs while the pass is out, so Revoke(0) succeeds at once. Outside still returns
    // false: the result tells whether the pass got back in, not whether the work ran.
    EXPECT_FALSE(pass.Outside([&] { revokedWhileOutside = gate->Revoke(0); }));
    EXPECT_TRUE(revokedWhileOutside) << "nobody is inside while the pass is out";
    EXPECT_FALSE(pass.IsInside());
    EXPECT_FALSE(pass.Hold());
    bool ran = false;
    EXPECT_FALSE(pass.Outside([&] { ran = true; }));
    EXPECT_FALSE(ran) << "a pass shut out does not step out again";
    EXPECT_FALSE(ExportPass(gate).IsInside());
}

} // namespace
} // namespace Morvane::Kelto
