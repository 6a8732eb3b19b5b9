// The editor's sample preview in the product kernel's output stage: a source that is ready
// is rewound and marked playing, its first channel is added at the preview gain to the
// metronome's pair (the main pair when the host lacks that pair), and it stops at its end,
// when the pointer is cleared or when the source is not ready.

#include "KitKernel.h"

#include "testing/AllocationWatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace Morvane::Kelto::Testing {
namespace KitPreviewTests {

constexpr int kFrames = PluginSoftwareKernel::kBlockFrames;

// A preview of `length` frames whose frame i is (i + 1) / 128; past the end it gives zeros.
class FakePreview : public SamplePreviewSource
{
public:
    explicit FakePreview(int length) : samples(static_cast<std::size_t>(length))
    {
        for (int i = 0; i < length; ++i)
            samples[static_cast<std::size_t>(i)] = static_cast<float>(i + 1) / 128.0f;
    }
    bool IsReady() override { return ready; }
    void SetPlaying(bool on) override { playing = on; }
    void SetNextReadPosition(std::int64_t frame) override { position = frame; }
    std::int64_t GetNextReadPosition() override { return position; }
    std::int64_t GetTotalLength() override { return static_cast<std::int64_t>(samples.size()); }
    void GetNextBlock(float* out, int frames) override
    {
        ++pulls;
        for (int i = 0; i < frames; ++i, ++position)
            out[i] = position < GetTotalLength() ? samples[static_cast<std::size_t>(position)] : 0.0f;
    }
    float At(std::int64_t frame) const
    {
        return frame < static_cast<std::int64_t>(samples.size()) ? samples[static_cast<std::size_t>(frame)] : 0.0f;
    }

    std::vector<float> samples;
    bool ready = true;
    bool playing = false;
    std::int64_t position = 0;
    int pulls = 0;
};

float Peak(const float* x)
{
    float p = 0.0f;
    for (int i = 0; i < kFrames; ++i)
        p = std::max(p, std::fabs(x[i]));
    return p;
}

// No part sounds, so every channel holds the preview alone.
TEST(KitPreview, PlaysItsFirstChannelOnceAtThePreviewGainWithoutAllocating)
{
    KitKernel kit;
    kit.parameters.values[3923] = 0.75f;
    FakePreview preview(70);
    preview.position = 50; // left over from an earlier preview: the kernel rewinds it
    kit.SetPreviewSource(&preview);
    EXPECT_TRUE(kit.HasPreviewSource());
    EXPECT_TRUE(preview.playing);
    EXPECT_EQ(preview.position, 0);

    Morvane::Testing::WatchCounts seen;
    for (int b = 0; b < 4; ++b)
    {
        Morvane::Testing::AllocationWatch watch;
        kit.Block();
        watch.Stop();
        seen.allocations += watch.Seen().allocations;
        seen.releases += watch.Seen().releases;
        seen.locks += watch.Seen().locks;
        seen.opens += watch.Seen().opens;
        for (int s = 0; s < kFrames; ++s)
        {
            const float expected = 0.75f * preview.At(b * kFrames + s);
            ASSERT_EQ(kit.Channel(0)[s], expected) << "block " << b << " frame " << s;
            ASSERT_EQ(kit.Channel(1)[s], expected) << "block " << b << " frame " << s;
        }
        for (int c = 2; c < KitKernel::kChannels; ++c)
            ASSERT_EQ(Peak(kit.Channel(c)), 0.0f) << c;
    }
    EXPECT_EQ(seen.Total(), 0) << seen;
    // Three blocks reach the end of 70 frames; at its end the source is no longer pulled.
    EXPECT_EQ(preview.pulls, 3);
}

TEST(KitPreview, GoesToTheMetronomePairTheHostHas)
{
    struct Case
    {
        float output;  // parameter 3014
        int channels;  // the host's
        int left;      // the pair's first channel
    };
    const Case cases[] = {
        {0.0f, 32, 0}, {1.0f, 32, 2}, {3.0f, 32, 6}, {15.0f, 32, 30},
        {3.0f, 8, 6},  {4.0f, 8, 0},  {1.0f, 2, 0},  {16.0f, 32, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "output " << c.output << ", " << c.channels << " channels");
        KitKernel kit;
        kit.parameters.values[3923] = 1.0f;
        kit.parameters.values[3014] = c.output;
        FakePreview preview(1000);
        kit.SetPreviewSource(&preview);
        std::fill(kit.out.begin(), kit.out.end(), 9.0f);
        kit.Block(c.channels);
        for (int ch = 0; ch < KitKernel::kChannels; ++ch)
        {
            if (ch >= c.channels)
            {
                ASSERT_EQ(kit.Channel(ch)[0], 9.0f) << "past the host's channels: " << ch;
                continue;
            }
            const bool inPair = ch == c.left || ch == c.left + 1;
            for (int s = 0; s < kFrames; ++s)
                ASSERT_EQ(kit.Channel(ch)[s], inPair ? preview.At(s) : 0.0f) << ch << " " << s;
        }
    }
}

TEST(KitPreview, ASourceNotReadyIsForgottenAndANullPointerStopsAtTheNextBlock)
{
    KitKernel kit;
    kit.parameters.values[3923] = 1.0f;

    FakePreview notReady(500);
    notReady.ready = false;
    notReady.playing = true;
    notReady.position = 7;
    kit.SetPreviewSource(&notReady);
    EXPECT_FALSE(kit.HasPreviewSource());
    EXPECT_FALSE(notReady.playing);
    EXPECT_EQ(notReady.position, 7) << "a refused source is not rewound";
    kit.Block();
    EXPECT_EQ(Peak(kit.Channel(0)), 0.0f);
    EXPECT_EQ(notReady.pulls, 0);

    FakePreview preview(500);
    kit.SetPreviewSource(&preview);
    kit.Block();
    EXPECT_GT(Peak(kit.Channel(0)), 0.0f);
    // A source that stops being ready while set is skipped, not pulled.
    preview.ready = false;
    kit.Block();
    EXPECT_EQ(Peak(kit.Channel(0)), 0.0f);
    EXPECT_EQ(preview.pulls, 1);
    preview.ready = true;
    kit.SetPreviewSource(nullptr);
    EXPECT_FALSE(kit.HasPreviewSource());
    kit.Block();
    EXPECT_EQ(Peak(kit.Channel(0)), 0.0f);
    EXPECT_EQ(preview.pulls, 1);
}

} // namespace KitPreviewTests
} // namespace Morvane::Kelto::Testing
