// Connection tables that arrive through the load commands are checked before a voice
// renders from them: records whose source cannot give them a buffer are dropped, a table out
// of key order is sorted, and whatever the table, no module reads through a null source.

#include "VoiceGraphKernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace Morvane::Kelto;
using namespace Morvane::Kelto::Testing;

namespace {

constexpr std::int16_t kFull = 16256;

ConnectionRecord Record(int signalKind, int source, int output, int destination, int input)
{
    return {MakeConnectionWord(static_cast<std::uint32_t>(signalKind), 0, static_cast<std::uint32_t>(source),
                               static_cast<std::uint32_t>(output), 0, static_cast<std::uint32_t>(destination),
                               static_cast<std::uint32_t>(input), 0),
            kFull, 0};
}

class ConnectionLoadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kernel = std::make_unique<VoiceGraphKernel>();
        kernel->Init();
        // The part's records (an enabled amplifier, an envelope) come from a working load.
        ASSERT_TRUE(kernel->LoadGraphPart(0, GraphSettings{}));
    }

    // A note on part 0, then a few blocks: under the sanitizers any read through a null
    // or stale source shows. Returns the part's peak level.
    float PlayAndRender()
    {
        float peak = 0.0f;
        EXPECT_TRUE(kernel->Proxy().PostHostMidi(0x90, 60, 100));
        for (int b = 0; b < 16; ++b)
        {
            if (b == 8)
            {
                EXPECT_TRUE(kernel->Proxy().PostHostMidi(0x80, 60, 0));
            }
            kernel->Block();
            for (int f = 0; f < PluginSoftwareKernel::kBlockFrames; ++f)
                peak = std::max(peak, std::abs(kernel->GetPartBuffer(0)[f]));
        }
        EXPECT_FALSE(kernel->Globals()->errors.IsRaised());
        return peak;
    }

    const ConnectionManager& Table() const { return kernel->programs[0].Manager(); }

    std::vector<ConnectionRecord> attached; // outlives the kernel that may point at it
    std::unique_ptr<VoiceGraphKernel> kernel;
};

const int kKeyboard = VoiceSlot(ModuleKind::Keyboard);
const int kOsc = VoiceSlot(ModuleKind::Oscillator);
const int kOsc2 = kOsc + 1;
const int kEnvelope = VoiceSlot(ModuleKind::Envelope);
const int kVca = VoiceSlot(ModuleKind::Vca);
const int kLfo = VoiceSlot(ModuleKind::Lfo);
const int kEffect = GetModuleSlotIndex(kSectionProgram, ToInt(ModuleKind::Effect), 0);
const int kProgramHeader = GetModuleSlotIndex(kSectionProgram, ToInt(ModuleKind::ProgramHeader), 0);

} // namespace

TEST_F(ConnectionLoadTest, TwoSourcesIntoOneAmplifierOneWithoutABuffer)
{
    // The keyboard's gate into the amplifier's audio input, the second oscillator's audio
    // output into its gain input, both marked as control signals (signal kind 0): the
    // oscillator's record would leave the gain input reading a null source.
    ASSERT_TRUE(kernel->PostConnectionTable(0, {Record(0, kKeyboard, 0, kVca, 0), Record(0, kOsc2, 0, kVca, 1)}));
    ASSERT_EQ(Table().ConnectionCount(), 1);
    EXPECT_EQ(Table().FindConnection(kKeyboard, 0, 0, kVca, 0), 0);
    PlayAndRender();
}

TEST_F(ConnectionLoadTest, RecordsWhoseSourceCannotFeedThemAreDropped)
{
    const ConnectionRecord gate = Record(4, kKeyboard, 0, kEnvelope, 0);
    const ConnectionRecord audio = Record(1, kOsc, 0, kVca, 0);
    const ConnectionRecord gain = Record(0, kEnvelope, 0, kVca, 1);
    struct Case
    {
        const char* name;
        ConnectionRecord bad;
    };
    const Case cases[] = {
        {"audio output carried as control", Record(3, kOsc, 0, kVca, 2)},
        {"control output carried as audio", Record(1, kLfo, 0, kVca, 2)},
        {"an output the kind does not have", Record(3, kKeyboard, 12, kVca, 2)},
        {"a source without instances", Record(3, kProgramHeader, 0, kVca, 2)},
        {"an effect feeding a voice module", Record(1, kEffect, 0, kVca, 2)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(kernel->PostConnectionTable(0, {gate, audio, gain, c.bad}));
        EXPECT_EQ(Table().ConnectionCount(), 3);
        EXPECT_EQ(Table().FindConnection(static_cast<int>(ConnectionWordBits::SourceSlot(c.bad.word)),
                                         static_cast<int>(ConnectionWordBits::SourceOutput(c.bad.word)), 0, kVca, 2),
                  -1);
        EXPECT_GT(PlayAndRender(), 0.0f) << "the valid records still play";
    }
}

TEST_F(ConnectionLoadTest, ATableOutOfKeyOrderIsSorted)
{
    // Out of order, the amplifier's connections would not form one run from its first.
    const ConnectionRecord gain = Record(0, kEnvelope, 0, kVca, 1);
    const ConnectionRecord gate = Record(4, kKeyboard, 0, kEnvelope, 0);
    const ConnectionRecord audio = Record(1, kOsc, 0, kVca, 0);
    ASSERT_TRUE(kernel->PostConnectionTable(0, {gain, gate, audio}));
    ASSERT_EQ(Table().ConnectionCount(), 3);
    for (int i = 1; i < 3; ++i)
        EXPECT_LE(ConnectionKeyOf(Table().Connection(i - 1).word), ConnectionKeyOf(Table().Connection(i).word));
    EXPECT_GT(PlayAndRender(), 0.0f);
}

TEST_F(ConnectionLoadTest, AVoiceNeverReadsANullSource)
{
    // A table attached as it stands (not read from outside) with a source the voice cannot
    // give a buffer: the voice reads the shared silent record there instead.
    GraphProgram& program = kernel->programs[0];
    attached = {Record(4, kKeyboard, 0, kEnvelope, 0), Record(1, kOsc, 0, kVca, 0), Record(3, kOsc2, 0, kVca, 1)};
    ConnectionManager::SortConnections(attached.data(), 3);
    program.Manager().AttachConnections(attached.data(), 3);
    program.UpdateVoiceGraph();
    ASSERT_TRUE(kernel->Proxy().PostHostMidi(0x90, 60, 100));
    kernel->Block();
    KernelVoice* voice = nullptr;
    for (int v = 0; v < KernelGlobals::kVoiceCount; ++v)
        if (kernel->Voices()[v].Part() == 0)
            voice = &kernel->Voices()[v];
    ASSERT_NE(voice, nullptr);
    for (int i = 0; i < program.graph.connectionCount; ++i)
        EXPECT_NE(voice->buffers[i], nullptr) << i;
    const int gain = program.Manager().FindConnection(kOsc2, 0, 0, kVca, 1);
    ASSERT_GE(gain, 0);
    EXPECT_EQ(voice->buffers[gain], GetSharedDefaultOutput());
    EXPECT_EQ(PlayAndRender(), 0.0f) << "the amplifier's gain input reads silence";
}
