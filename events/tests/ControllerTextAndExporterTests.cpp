// The controller display text command and the exporter thread.

#include "events/ControllerText.h"
#include "events/ZRKAudioExporter.h"

#include "engine/plumbing/AudioKernelProxy.h"
#include "engine/plumbing/KernelMessage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace Morvane::Kelto {
namespace {

struct TextCase
{
    std::string text;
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
        EXPECT_EQ(message.GetByte(2) | message.GetByte(3) << 8, c.length) << c.text;
        EXPECT_EQ(message.ByteCount(), c.length) << c.text;
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(message.GetByte(4 + k), k + 1);
        for (int k = 0; k < c.textBytes; ++k)
            EXPECT_EQ(message.GetByte(8 + k), static_cast<std::uint8_t>(c.text[static_cast<std::size_t>(k)]));
        for (int k = 8 + c.textBytes; k < c.length; ++k)
            EXPECT_EQ(message.GetByte(k), 0) << c.text;
    }
}

TEST(ControllerTextTest, AFullQueueDropsTheText)
{
    AudioKernelProxy proxy(1, 1, 1);
    int posted = 0;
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
        seenPath = path;
        seenBank = bank;
        seenPattern = pattern;
        started = true;
        while (!juce::Thread::currentThreadShouldExit())
            juce::Thread::sleep(1);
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
    EXPECT_TRUE(render.cancelled);
}

} // namespace
} // namespace Morvane::Kelto
