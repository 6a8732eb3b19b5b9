// Effects in a part's insert slot of a whole kernel: the part's voices through an Effect
// whose inner effect keeps its lines at the kernel's own delay-line server, moved by the
// kernel after every block.

#include "InsertEffectKernel.h"

#include "dsp/DelayModules.h"

#include "engine/plumbing/DelayLineServer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace Morvane::Kelto;
using namespace Morvane::Kelto::Testing;

namespace {

constexpr int kPart = 0; // part 1: its lines go to channel 1

class InsertEffectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kernel = std::make_unique<InsertEffectKernel>();
        kernel->Init();
        ASSERT_TRUE(kernel->LoadGraphPart(kPart, GraphSettings{}));
    }

    void NoteOn(int note)
    {
        ASSERT_TRUE(kernel->Proxy().PostHostMidi(static_cast<std::uint8_t>(0x90 | kPart), note, 100));
    }

    // The part's left channel before and after its insert, over `blocks` blocks.
    void Record(int blocks, std::vector<float>& dry, std::vector<float>& wet)
    {
        for (int b = 0; b < blocks; ++b)
        {
            kernel->Block();
            const float* in = kernel->InsertInput(kPart, 0);
            const float* out = kernel->InsertOutput(kPart, 0);
            dry.insert(dry.end(), in, in + PluginSoftwareKernel::kBlockFrames);
            wet.insert(wet.end(), out, out + PluginSoftwareKernel::kBlockFrames);
        }
    }

    int OpenLines() const
    {
        int open = 0;
        for (int i = 0; i < DelayLineServer::kLineCount; ++i)
            open += kernel->DelayLines().Line(i)->length > 0 ? 1 : 0;
        return open;
    }

    std::unique_ptr<InsertEffectKernel> kernel;
};

std::size_t FirstAbove(const std::vector<float>& x, float level)
{
    for (std::size_t i = 0; i < x.size(); ++i)
        if (std::fabs(x[i]) > level)
            return i;
    return x.size();
}

} // namespace

TEST_F(InsertEffectTest, ANotePlayedAfterTheDelaysSilentBlocksReturnsAtTheSetTime)
{
    // Left and right time at v = 0.25 (1600 samples), no feedback, no colour, fully wet.
    std::vector<std::int16_t> delay(21, 0);
    delay[9] = 4064;
    delay[10] = 4064;
    ASSERT_TRUE(kernel->PlaceEffect(kPart, ModuleKind::Delay, delay, 1.0f));
    const int time = static_cast<int>(reinterpret_cast<const DelayRecord*>(kernel->Record(kPart).inner)->leftTime);
    ASSERT_EQ(time, 1600);
    EXPECT_EQ(kernel->DelayLines().CountLines(DelayLineServer::kLongLine, kPart + 1), 2);

    // The lines fill for 3001 blocks; the slot passes silence meanwhile.
    std::vector<float> dry;
    std::vector<float> wet;
    Record(3001, dry, wet);
    EXPECT_EQ(FirstAbove(wet, 0.0f), wet.size());

    NoteOn(60);
    dry.clear();
    wet.clear();
    Record((time + 2) / 32 + 20, dry, wet);
    const std::size_t played = FirstAbove(dry, 1e-6f);
    ASSERT_LT(played, dry.size());
    const std::size_t heard = FirstAbove(wet, 1e-6f);
    ASSERT_LT(heard, wet.size());
    EXPECT_EQ(heard - played, static_cast<std::size_t>(time + 2));
    // The repeat is the note at 0.6 of its level (no colour, far below saturation).
    for (std::size_t n = heard; n < wet.size(); n += 37)
        EXPECT_NEAR(wet[n], 0.6f * dry[n - time - 2], 0.02f * std::fabs(dry[n - time - 2]) + 1e-6f) << n;

    // Release closes every line the delay opened.
    kernel->RemoveEffect(kPart);
    EXPECT_EQ(OpenLines(), 0);
    EXPECT_EQ(kernel->DelayLines().CountLines(DelayLineServer::kLongLine, kPart + 1), 0);
}
