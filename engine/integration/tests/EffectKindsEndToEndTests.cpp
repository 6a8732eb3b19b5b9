// The distortion, lo-fi, sweep, dynamics, sub-bass, panning, detune and rotary-speaker
// kinds in a part's insert slot of a whole kernel, and a BeatRepeater on the part's output
// fed the song position the way the product kernel feeds its master chain.

#include "InsertEffectKernel.h"

#include "dsp/BeatRepeaterModule.h"

#include "engine/plumbing/ModulePools.h"
#include "testing/AllocationWatch.h"
#include "testing/SignalAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Morvane::Kelto;
using namespace Morvane::Kelto::Testing;

namespace EffectKindsEndToEndTests {

constexpr int kPart = 0;
constexpr int kBlock = PluginSoftwareKernel::kBlockFrames;

void NoteOn(InsertEffectKernel& kernel, int note)
{
    ASSERT_TRUE(kernel.Proxy().PostHostMidi(static_cast<std::uint8_t>(0x90 | kPart), note, 100));
}

// Stored words of a sounding setting for each kind (parameter n = word n).
std::vector<std::int16_t> SoundingWords(ModuleKind kind)
{
    std::vector<std::int16_t> w(30, 8128);
    w[0] = 1 << 8;
    switch (kind)
    {
    case ModuleKind::Distortion:
        w[11] = 2; // the oversampled type
        break;
    case ModuleKind::BitCrusher:
        w[9] = 7;
        w[10] = 1;
        break;
    case ModuleKind::AnalogDualPhaser:
        w[13] = 1; // noise on A
        w[22] = 0;
        w[23] = 1; // serial
        break;
    case ModuleKind::MDALeslie:
        w[3] = 0; // fast
        break;
    default:
        break;
    }
    return w;
}

TEST(EffectKindsEndToEnd, EveryKindInAnInsertSlotRendersASoundingPartWithoutAllocating)
{
    const ModuleKind kinds[] = {
        ModuleKind::Distortion,     ModuleKind::BitCrusher, ModuleKind::MDADegrade, ModuleKind::AnalogDualPhaser,
        ModuleKind::MDAFlanger,     ModuleKind::Compressor, ModuleKind::MDALimiter, ModuleKind::MDASubBass,
        ModuleKind::MDARoundPanner, ModuleKind::MDADetune,  ModuleKind::MDALeslie,
    };
    for (const ModuleKind kind : kinds)
    {
        SCOPED_TRACE(ToInt(kind));
        auto kernel = std::make_unique<InsertEffectKernel>();
        kernel->Init();
        ASSERT_TRUE(kernel->LoadGraphPart(kPart, GraphSettings{}));
        ASSERT_TRUE(kernel->PlaceEffect(kPart, kind, SoundingWords(kind), 1.0f));
        NoteOn(*kernel, 60);

        std::vector<float> out;
        out.reserve(400 * 2 * kBlock);
        Morvane::Testing::AllocationWatch watch;
        for (int b = 0; b < 400; ++b)
        {
            if (b == 200)
                kernel->SetInnerParameter(kPart, 9, 12000); // a change while it plays
            kernel->Block();
            for (int channel = 0; channel < 2; ++channel)
            {
                const float* o = kernel->InsertOutput(kPart, channel);
                out.insert(out.end(), o, o + kBlock);
            }
        }
        EXPECT_EQ(watch.Stop(), 0) << watch.Seen();
        EXPECT_TRUE(Morvane::Testing::AllFinite(out));
        EXPECT_GT(Morvane::Testing::Rms(out, out.size() / 2), 1e-3);
        EXPECT_FALSE(kernel->Globals()->errors.IsRaised());
        kernel->RemoveEffect(kPart);
    }
}

// The insert kernel with a BeatRepeater after part 1's insert, on the part's own pair, as
// the master chain runs it on the main bus.
class RepeaterKernel : public InsertEffectKernel
{
public:
    ~RepeaterKernel() override
    {
        if (repeater == nullptr)
            return;
        ReleaseModule(repeater);
        GiveBackModuleInstance(ModulePools(), repeater);
    }

    bool PlaceRepeater()
    {
        const int kind = ToInt(ModuleKind::BeatRepeater);
        repeater = static_cast<ModuleInstance*>(TakeModuleInstance(ModulePools().Pool(GetModulePoolClass(kind)), kind));
        if (repeater == nullptr)
            return false;
        for (int k = 0; k < 2; ++k)
            SetModuleOutputPointer(repeater, k, TakeBlockBuffer(SignalPools()));
        record.header.owner = Globals();
        record.header.kind = static_cast<std::uint8_t>(kind);
        record.header.section = 2;
        std::vector<std::int16_t> stored(12, 0);
        stored[0] = 2 << 8;
        stored[7] = 16256;
        stored[11] = 1; // hold off: the repeats wait
        GetModuleLoader(kind)(stored.data(), static_cast<int>(stored.size()), &record, Globals());
        InitModule(repeater, kind, &record, 0, Globals());
        return GetModuleOutput(repeater, 0) != nullptr && GetModuleOutput(repeater, 1) != nullptr;
    }

    void SetRepeaterParameter(int parameter, std::int32_t stored)
    {
        GetModuleSetter(ToInt(ModuleKind::BeatRepeater))(stored, parameter, nullptr, nullptr, nullptr, nullptr, &record,
                                                        Globals());
    }

    void RenderPartInserts() override
    {
        InsertEffectKernel::RenderPartInserts();
        if (repeater == nullptr)
            return;
        float* left = PartBuffer(4 * kPart);
        float* right = PartBuffer(4 * kPart + 1);
        std::memcpy(input[0], left, sizeof(input[0]));
        std::memcpy(input[1], right, sizeof(input[1]));
        ProcessModuleEffect(repeater, EffectInputPair{input[0], input[1]}, nullptr, 0);
        std::memcpy(left, GetModuleOutput(repeater, 0)->data, sizeof(input[0]));
        std::memcpy(right, GetModuleOutput(repeater, 1)->data, sizeof(input[1]));
    }

    ModuleInstance* repeater = nullptr;
    alignas(16) BeatRepeaterRecord record{};
    float input[2][kBlock] = {};
};

TEST(EffectKindsEndToEnd, BeatRepeaterFedAMovingSongPositionReplaysTheRecordedBar)
{
    // 120 bpm at 48 kHz: a bar is 3000 blocks, a beat (pattern 0's slice) 24,000 samples.
    constexpr std::size_t kBarBlocks = 3000;
    constexpr std::size_t kBeat = 24000;
    auto kernel = std::make_unique<RepeaterKernel>();
    kernel->Init();
    kernel->SetSampleRate(48000.0, kBlock);
    GraphSettings settings;
    settings.keyboardPitch = true;
    settings.oscillatorRatio = 0.0f;
    ASSERT_TRUE(kernel->LoadGraphPart(kPart, settings));
    ASSERT_TRUE(kernel->PlaceRepeater());
    kernel->Globals()->tempo[0] = 120.0f;

    std::vector<float> in;
    std::vector<float> out;
    std::size_t block = 0;
    auto play = [&](std::size_t blocks) {
        for (std::size_t k = 0; k < blocks; ++k, ++block)
        {
            // A new note every half beat keeps the part changing.
            if (block % 375 == 0)
                NoteOn(*kernel, 48 + static_cast<int>(block / 375 % 24));
            kernel->Globals()->songPositionBeats = static_cast<double>(block) / 750.0;
            kernel->Block();
            in.insert(in.end(), kernel->input[0], kernel->input[0] + kBlock);
            out.insert(out.end(), GetModuleOutput(kernel->repeater, 0)->data,
                       GetModuleOutput(kernel->repeater, 0)->data + kBlock);
        }
    };
    play(2 * kBarBlocks);
    // Held: the part passes unchanged.
    for (std::size_t i = 0; i < in.size(); ++i)
        ASSERT_EQ(out[i], in[i]) << i;

    // Released on the start of bar 2: the first beat of bar 2 repeats from then on, also
    // through bars 3 and 4 while the part plays on.
    kernel->SetRepeaterParameter(11, 0);
    const std::size_t released = block * kBlock;
    play(3 * kBarBlocks);
    const std::size_t fade = 544;
    double energy = 0.0;
    for (std::size_t j = fade; j < 3 * kBarBlocks * kBlock; ++j)
    {
        const std::size_t t = j % kBeat;
        const float v = std::min(1.0f, static_cast<float>(t) * 0.005f);
        ASSERT_NEAR(out[released + j], v * in[released + t], 1e-5f) << j;
        energy += std::fabs(in[released + t]);
    }
    EXPECT_GT(energy, 1.0);
    // And the part did move on meanwhile: the output is not the input.
    std::size_t differ = 0;
    for (std::size_t j = kBarBlocks * kBlock; j < 2 * kBarBlocks * kBlock; ++j)
        differ += std::fabs(out[released + j] - in[released + j]) > 1e-4f ? 1 : 0;
    EXPECT_GT(differ, kBarBlocks * kBlock / 2);
    EXPECT_FALSE(kernel->Globals()->errors.IsRaised());
}

} // namespace EffectKindsEndToEndTests
