// The host's output channels with a part routed to a pair of its own, then back to the main
// pair: a channel the kernel leaves silent must read exact +0.0 in every host buffer, whatever
// the buffer held before, and every channel must equal, bit for bit, the kernel that fills all
// of its channels in every block.

#include "PluginTestSupport.h"
#include "SoundingKit.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace Morvane::Kelto::Testing {
namespace OutputRoutingTests {

constexpr int kChannels = ZRKAudioProcessor::kOutputChannelCount;
constexpr int kPartZeroOutput = 1735;
// Pair 3 of the extra outputs: host channels 8 and 9.
constexpr float kRoutedPair = 4.0f;
constexpr int kRoutedLeft = 8;
constexpr int kPhaseSamples = 700;

struct Played
{
    // Per channel, every sample in order; per sample, its phase (0 main, 1 routed, 2 main).
    std::vector<std::vector<float>> channels = std::vector<std::vector<float>>(kChannels);
    std::vector<int> phase;
    std::vector<int> sinceSwitch;
};

// Three phases of kPhaseSamples or a little more, host blocks cycling through `sizes`, a buffer
// full of a different non-zero value each block; the part is routed at the first block of
// phase 1 and back at the first block of phase 2. A note on pad 0 at the start of each phase.
Played Play(ZRKAudioProcessor& processor, const std::vector<int>& sizes)
{
    Played played;
    int block = 0;
    for (int phase = 0; phase < 3; ++phase)
    {
        processor.SetParameter(ParamId{kPartZeroOutput}, phase == 1 ? kRoutedPair : 0.0f, ParameterChanges::kStandardChange);
        for (int done = 0; done < kPhaseSamples; ++block)
        {
            const int size = sizes[static_cast<size_t>(block) % sizes.size()];
            juce::MidiBuffer midi;
            if (done == 0)
                midi.addEvent(juce::MidiMessage::noteOn(1, kKitFirstNote, juce::uint8(120)), 0);
            const auto buffer = RunBlock(processor, size, midi, 0.25f + static_cast<float>(block));
            for (int c = 0; c < kChannels; ++c)
                for (int i = 0; i < size; ++i)
                    played.channels[static_cast<size_t>(c)].push_back(buffer.getSample(c, i));
            for (int i = 0; i < size; ++i)
            {
                played.phase.push_back(phase);
                played.sinceSwitch.push_back(done + i);
            }
            done += size;
        }
    }
    return played;
}

bool IsPositiveZero(float x)
{
    return std::bit_cast<std::uint32_t>(x) == 0u;
}

// One test per cycle of host block sizes: each plays two processors of its own.
class OutputRoutingTest : public ::testing::TestWithParam<std::vector<int>>
{
};

TEST_P(OutputRoutingTest, APairRoutedAndUnroutedAgainIsExactSilenceAndEveryChannelMatchesTheFullForm)
{
    const juce::MemoryBlock chunk = KitChunk();
    ASSERT_FALSE(chunk.isEmpty());
    const std::vector<int>& sizes = GetParam();
    const std::string label = "host blocks from " + std::to_string(sizes.front()) + " (" +
                              std::to_string(sizes.size()) + " sizes)";
    Played forms[2];
    for (int full = 0; full < 2; ++full)
    {
        auto processor = MakeKitProcessor();
        std::string why;
        ASSERT_TRUE(RestoreKit(*processor, chunk, &why)) << why;
        processor->GetProductKernel()->SetSparseOutputs(full == 0);
        forms[full] = Play(*processor, sizes);
    }
    const Played& sparse = forms[0];
    const Played& full = forms[1];
    ASSERT_EQ(sparse.phase, full.phase) << label;
    const size_t samples = sparse.phase.size();

    bool routedSounds = false;
    for (int c = 0; c < kChannels; ++c)
    {
        const auto& x = sparse.channels[static_cast<size_t>(c)];
        const auto& y = full.channels[static_cast<size_t>(c)];
        ASSERT_EQ(x.size(), samples);
        for (size_t i = 0; i < samples; ++i)
        {
            ASSERT_EQ(std::bit_cast<std::uint32_t>(x[i]), std::bit_cast<std::uint32_t>(y[i]))
                << label << " channel " << c << " sample " << i << ": " << x[i] << " vs " << y[i];
            const bool routed = c == kRoutedLeft || c == kRoutedLeft + 1;
            if (c < 2)
                continue;
            // The routing follows within two kernel blocks of its change.
            const bool settledOff = sparse.phase[i] == 0 || (sparse.phase[i] == 2 && sparse.sinceSwitch[i] >= 64);
            if (!routed || settledOff)
            {
                ASSERT_TRUE(IsPositiveZero(x[i])) << label << " channel " << c << " sample " << i << ": " << x[i];
            }
            if (routed && sparse.phase[i] == 1 && std::fabs(x[i]) > 1e-4f)
                routedSounds = true;
        }
    }
    EXPECT_TRUE(routedSounds) << label;
}

INSTANTIATE_TEST_SUITE_P(HostBlocks, OutputRoutingTest,
                         ::testing::Values(std::vector<int> { 1, 31, 32, 33, 64, 100 }, std::vector<int> { 32 },
                                           std::vector<int> { 100 }, std::vector<int> { 33, 31, 7 },
                                           std::vector<int> { 512 }, std::vector<int> { 13, 1, 47, 200 }),
                         [](const ::testing::TestParamInfo<std::vector<int>>& sizes) {
                             std::string name = "Blocks";
                             for (const int size : sizes.param)
                                 name += "_" + std::to_string(size);
                             return name;
                         });

} // namespace OutputRoutingTests
} // namespace Morvane::Kelto::Testing
