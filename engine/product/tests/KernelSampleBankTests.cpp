// The kernel sample bank: layer choice by mode and velocity, the rendered source window of
// single, crossfaded, reversed and all layers, cell and oscillator bookkeeping, resets, and
// what it refuses.

#include "SampleBankRig.h"

#include "testing/AllocationWatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <set>

namespace Morvane::Kelto {
namespace {

using Testing::BankRig;

// The default of 2000 frames outlasts the blocks these tests render from it (160 frames at most),
// so no sample ends in the middle of a check.
std::vector<float> Constant(float v, int n = 2000)
{
    return std::vector<float>(static_cast<std::size_t>(n), v);
}

// Sample i holds i / n, so a rendered value names the source frame it came from: with n = 1000,
// 0.749 can only be frame 749. That is how the reverse test tells the read direction and the exact
// offset.
std::vector<float> Ramp(int n)
{
    std::vector<float> s(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        s[static_cast<std::size_t>(i)] = static_cast<float>(i) / static_cast<float>(n);
    return s;
}

TEST(KernelSampleBank, LayersChosenByModeAndVelocity)
{
    // In primary and secondary, 255 stands for no layer and 6 for all filled layers together. The
    // velocity rows of mode 0 with several layers fit position = ((layers - 1) * velocity + 32) /
    // 128: the whole part picks among the filled layers and the rest is the crossfade. Two layers
    // at velocity 64 give 96 / 128 = 0.75, so layer 0 fading to 1; three at 127 give 286 / 128 =
    // 2.234375, so layer 2, with none above it to pair with.
    struct Row
    {
        int mode, velocity;
        std::vector<int> filled;
        int primary, secondary;
        float crossfade;
    };
    const Row rows[] = {
        {0, 127, {0, 1, 2}, 2, 255, 0.234375f},
        {0, 64, {0, 1}, 0, 1, 0.75f},
        {0, 100, {0, 1}, 1, 255, 0.03125f},
        {0, 64, {3}, 3, 255, 0.0f},
        {4, 64, {0, 1}, 0, 255, 0.0f},
        {3, 127, {2, 4}, 2, 255, 0.0f},
        {1, 10, {1, 5}, 6, 255, 0.0f},
        {5, 64, {0, 1}, 255, 255, 0.0f},
        {-1, 64, {0, 1}, 255, 255, 0.0f},
        {0, 64, {}, 255, 255, 0.0f},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(::testing::Message() << "mode " << row.mode << " velocity " << row.velocity);
        // A new rig for each row, since layers left from the row before would change the choice.
        BankRig rig;
        for (int layer : row.filled)
            ASSERT_TRUE(rig.Load(2, layer, 1, 4, Constant(0.1f, 64)));
        // Selection is asked for by oscillator place (0) but its result is read by part (2). The
        // link's part index joins the two, so it is set before the selection.
        rig.links[0].partIndex = 2;
        ASSERT_EQ(rig.bank->RegisterOscillator(&rig.links[0]), 0);
        rig.bank->SelectLayers(0, row.mode, row.velocity, 1, 4);
        EXPECT_EQ(rig.bank->GetPrimaryLayer(2), row.primary);
        EXPECT_EQ(rig.bank->GetSecondaryLayer(2), row.secondary);
        // With no layer or all layers there is no pair to fade, so the table's 0.0 in those rows
        // is only a filler and is not compared.
        if (row.primary != 255 && row.primary != 6)
        {
            EXPECT_NEAR(rig.bank->GetCrossfade(2), row.crossfade, 1e-6);
        }
    }
}

TEST(KernelSampleBank, RandomModeDrawsAmongTheFilledLayers)
{
    BankRig rig;
    for (int layer : {1, 3, 4})
        ASSERT_TRUE(rig.Load(0, layer, 0, 0, Constant(0.1f, 64)));
    rig.links[0].partIndex = 0;
    rig.bank->RegisterOscillator(&rig.links[0]);
    std::set<int> seen;
    // With equal chances, 200 draws miss one of three layers with a probability of about 3 *
    // (2/3)^200, far too small to fail by chance. Comparing the whole set also shows that the
    // empty layers 0, 2 and 5 are not drawn.
    for (int i = 0; i < 200; ++i)
    {
        rig.bank->SelectLayers(0, 2, 64, 0, 0);
        seen.insert(rig.bank->GetPrimaryLayer(0));
    }
    EXPECT_EQ(seen, (std::set<int>{1, 3, 4}));
}

TEST(KernelSampleBank, ACrossfadedPairMixesBothLayers)
{
    BankRig rig;
    ASSERT_TRUE(rig.Load(5, 0, 2, 2, Constant(0.2f)));
    // Layer 0 is mono and layer 1 has opposite sides, so a swapped or dropped channel shows:
    // velocity 64 weighs them 0.25 and 0.75, giving 0.5 on the left and -0.4 on the right.
    ASSERT_TRUE(rig.Load(5, 1, 2, 2, Constant(0.6f), Constant(-0.6f)));
    SampleOscillatorLink& link = rig.links[0];
    link.partIndex = 5;
    link.framesPerBlock = 32.0f;
    rig.bank->RegisterOscillator(&link);
    rig.bank->SelectLayers(0, 0, 64, 2, 2);
    link.trigger = 1;
    EXPECT_FALSE(rig.Render(0));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(link.sourceLeft[i], 0.0f) << "history before the start";
    // The block's first frame sits at index 4, behind four frames of history. Its 32 frames end at
    // index 35, and the four after them must be filled as well.
    for (int i = 4; i < 40; ++i)
    {
        EXPECT_NEAR(link.sourceLeft[i], 0.25f * 0.2f + 0.75f * 0.6f, 1e-6) << i;
        EXPECT_NEAR(link.sourceRight[i], 0.25f * 0.2f - 0.75f * 0.6f, 1e-6) << "mono serves both sides";
    }
    EXPECT_FLOAT_EQ(rig.bank->GetPlayPosition(0), 32.0f);
    // The block length may change while a sample plays: the second block goes on from 32 and adds
    // 128.
    link.framesPerBlock = 128.0f;
    rig.Render(0);
    EXPECT_FLOAT_EQ(rig.bank->GetPlayPosition(0), 160.0f);
}

TEST(KernelSampleBank, AReverseLayerRunsFromItsEndToItsStart)
{
    BankRig rig;
    // The four fractions are start, fade-in end, fade-out start and end. Equal pairs leave no
    // fade, so the ramp comes through unscaled between frames 250 and 750.
    rig.Settings(0, 0, true, 0.25f, 0.25f, 0.75f, 0.75f, 0.5f);
    const std::vector<float> ramp = Ramp(1000);
    ASSERT_TRUE(rig.Load(0, 0, 0, 0, ramp));
    SampleOscillatorLink& link = rig.links[0];
    link.partIndex = 0;
    link.framesPerBlock = 100.0f;
    rig.bank->RegisterOscillator(&link);
    rig.bank->SelectLayers(0, 3, 100, 0, 0);
    link.trigger = 1;
    rig.Render(0);
    EXPECT_EQ(link.sourceLeft[0], 0.0f) << "beyond the end";
    // Reverse play starts at frame 750 on index 4 and steps down, so index i holds frame 754 - i:
    // index 5 is 749 and index 54 is 700.
    EXPECT_NEAR(link.sourceLeft[5], ramp[749], 1e-6);
    EXPECT_NEAR(link.sourceLeft[54], ramp[700], 1e-6);
    EXPECT_FLOAT_EQ(rig.bank->GetPlayPosition(0), 650.0f);
    // Four blocks of 100 take the position from 650 to 250. The other six must leave it there
    // instead of running below the start.
    for (int block = 0; block < 10; ++block)
        rig.Render(0);
    EXPECT_FLOAT_EQ(rig.bank->GetPlayPosition(0), 250.0f) << "finished at its start";
    rig.Render(0);
    for (int i = 6; i < 108; ++i)
        EXPECT_EQ(link.sourceLeft[i], 0.0f);
}

TEST(KernelSampleBank, FadesAndOrderedFractions)
{
    BankRig rig;
    // Given out of order and with a NaN: taken as 0.1, 0.2, 0.4, 1.0 (NaN is the end's 1.0).
    rig.Settings(0, 0, false, 0.4f, 0.2f, NAN, 0.1f, 0.5f);
    // A constant 1.0 makes the output the fade gain itself. Index 4 is frame 100, index 54 is
    // frame 150, half way to 200, and index 124 is frame 220, past the fade-in and well before the
    // fade-out at 400.
    ASSERT_TRUE(rig.Load(0, 0, 0, 0, Constant(1.0f, 1000)));
    SampleOscillatorLink& link = rig.links[0];
    link.partIndex = 0;
    link.framesPerBlock = 128.0f;
    rig.bank->RegisterOscillator(&link);
    rig.bank->SelectLayers(0, 3, 100, 0, 0);
    link.trigger = 1;
    rig.Render(0);
    EXPECT_FLOAT_EQ(rig.bank->GetPlayPosition(0), 100.0f + 128.0f) << "starts at 0.1";
    EXPECT_NEAR(link.sourceLeft[4], 0.0f, 1e-6) << "fade-in from the start";
    EXPECT_NEAR(link.sourceLeft[4 + 50], 0.5f, 1e-6) << "half way to the fade-in end at 0.2";
    EXPECT_NEAR(link.sourceLeft[4 + 120], 1.0f, 1e-6);
}

TEST(KernelSampleBank, AllLayersPlayTogether)
{
    BankRig rig;
    // The filled layers have gaps between them. The expected 0.6 is the plain sum 0.1 + 0.2 + 0.3,
    // not divided by the number of layers.
    ASSERT_TRUE(rig.Load(1, 0, 0, 0, Constant(0.1f)));
    ASSERT_TRUE(rig.Load(1, 2, 0, 0, Constant(0.2f)));
    ASSERT_TRUE(rig.Load(1, 5, 0, 0, Constant(0.3f)));
    SampleOscillatorLink& link = rig.links[0];
    link.partIndex = 1;
    link.framesPerBlock = 32.0f;
    rig.bank->RegisterOscillator(&link);
    rig.bank->SelectLayers(0, 1, 100, 0, 0);
    link.trigger = 1;
    rig.Render(0);
    EXPECT_NEAR(link.sourceLeft[10], 0.6f, 1e-6);
}

TEST(KernelSampleBank, CellsAndOscillatorPlaces)
{
    BankRig rig;
    ASSERT_TRUE(rig.Load(3, 0, 0, 0, Constant(0.1f, 64)));
    ASSERT_TRUE(rig.Load(3, 1, 0, 0, Constant(0.1f, 64)));
    const int first = rig.bank->GetCellEntry(3, 0, 0, 0);
    // The old entry has to be freed before the new one is sought: in the other order the sample
    // would land in a different entry.
    ASSERT_TRUE(rig.Load(3, 0, 0, 0, Constant(0.2f, 64)));
    EXPECT_EQ(rig.bank->GetUsedEntryCount(), 2) << "assigning a cell again frees its first entry";
    EXPECT_EQ(rig.bank->GetCellEntry(3, 0, 0, 0), first) << "and takes the first free one";

    for (int o = 0; o < 16; ++o)
    {
        rig.links[o].partIndex = 3;
        EXPECT_EQ(rig.bank->RegisterOscillator(&rig.links[o]), o);
    }
    EXPECT_EQ(rig.bank->RegisterOscillator(&rig.links[5]), 5) << "registered already";
    rig.links[16].partIndex = 3;
    EXPECT_EQ(rig.bank->RegisterOscillator(&rig.links[16]), -1) << "a 17th never registers";
    // The freed place is the only one open, so the link refused before now gets 7. Unregistering
    // link 7 again must then fail although place 7 is in use: the match is by link, not by place.
    EXPECT_EQ(rig.bank->UnregisterOscillator(&rig.links[7]), 7);
    EXPECT_EQ(rig.bank->RegisterOscillator(&rig.links[16]), 7);
    EXPECT_EQ(rig.bank->UnregisterOscillator(&rig.links[7]), -1);
    // Each link is told the place it holds.
    EXPECT_EQ(rig.links[16].place, 7);
    EXPECT_EQ(rig.links[7].place, -1);
    EXPECT_EQ(rig.links[5].place, 5);
}

// An idle loader wakes every pause (2 ms here) and finds nothing to load: the part it
// loaded last plays on through those looks, block after block.
TEST(KernelSampleBank, ThePartLoadedLastPlaysOnWhileTheLoaderIdles)
{
    BankRig rig;
    ASSERT_TRUE(rig.Load(5, 0, 0, 0, Constant(0.25f, 200000)));
    rig.links[0].partIndex = 5;
    ASSERT_EQ(rig.bank->RegisterOscillator(&rig.links[0]), 0);
    rig.bank->SelectLayers(0, 3, 100, 0, 0);
    rig.links[0].framesPerBlock = 32.0f;
    rig.links[0].trigger = 1;

    // Blocks back to back through some hundred loader looks (a finished sample is quiet,
    // not silenced). A request outside the grid is told at the loader's next look: two of
    // them in turn span at least one look that found nothing to load.
    int silentBlocks = 0;
    int blocks = 0;
    Testing::LoadWaiter looks;
    for (int look = 1; look <= 200; ++look)
    {
        StreamingService::SampleFile none;
        // Part 16 is one past the last, so nothing is loaded, yet the waiter is still told.
        // Waiting for each answer before the next request keeps the looks apart.
        ASSERT_EQ(rig.bank->Loader().Request(none, &looks, 16, 0, 0, 0),
                  StreamingService::ZRKSampleLoader::RequestOutcome::Dropped);
        // The bound turns a loader that never answers into a failure at the check below instead of
        // a hang.
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (; looks.Done() < look && std::chrono::steady_clock::now() < bound; ++blocks)
            silentBlocks += rig.Render(0) ? 1 : 0;
        ASSERT_EQ(looks.Done(), look);
    }
    EXPECT_EQ(silentBlocks, 0) << "of " << blocks;
}

TEST(KernelSampleBank, ASampleAtAnotherRateIsSilent)
{
    BankRig rig;
    ASSERT_TRUE(rig.Load(0, 0, 0, 0, Constant(0.5f)));
    SampleOscillatorLink& link = rig.links[0];
    link.partIndex = 0;
    link.framesPerBlock = 32.0f;
    rig.bank->RegisterOscillator(&link);
    rig.bank->SelectLayers(0, 3, 100, 0, 0);
    link.trigger = 1;
    // The control: the same link and layer sound at the rig's own rate, so the silence that
    // follows comes from the rate change alone. This block also leaves 0.5 in the window, which
    // the silent one has to clear.
    EXPECT_FALSE(rig.Render(0));
    rig.globals.SetSampleRate(48000.0f);
    EXPECT_TRUE(rig.Render(0));
    for (int i = 0; i < KernelSampleBank::kWindowFrames; ++i)
        EXPECT_EQ(link.sourceLeft[i], 0.0f);
}

TEST(KernelSampleBank, ResetClearsAPartOrEverything)
{
    BankRig rig;
    ASSERT_TRUE(rig.Load(0, 0, 0, 0, Constant(0.5f, 64)));
    ASSERT_TRUE(rig.Load(4, 2, 5, 5, Constant(0.5f, 64)));
    rig.links[0].partIndex = 0;
    rig.links[1].partIndex = 4;
    rig.bank->RegisterOscillator(&rig.links[0]);
    rig.bank->RegisterOscillator(&rig.links[1]);
    rig.bank->SelectLayers(1, 3, 100, 5, 5);
    ASSERT_EQ(rig.bank->GetPrimaryLayer(4), 2);

    // ResetBank counts parts from 1, because 0 means everything: 5 clears the part that the other
    // calls name 4. Values outside 0 to 16 change nothing.
    rig.bank->ResetBank(5);
    EXPECT_EQ(rig.links[1].place, -1) << "the reset part's oscillator is told its place is gone";
    EXPECT_EQ(rig.links[0].place, 0);
    EXPECT_EQ(rig.bank->GetCellEntry(4, 2, 5, 5), -1);
    EXPECT_EQ(rig.bank->GetPrimaryLayer(4), 255);
    EXPECT_GE(rig.bank->GetCellEntry(0, 0, 0, 0), 0) << "other parts keep theirs";
    EXPECT_EQ(rig.bank->GetRegisteredCount(), 1);
    EXPECT_EQ(rig.bank->GetUsedEntryCount(), 1);
    for (int bad : {-1, 17})
    {
        rig.bank->ResetBank(bad);
        EXPECT_EQ(rig.bank->GetUsedEntryCount(), 1);
    }
    rig.bank->ResetBank(0);
    EXPECT_EQ(rig.bank->GetCellEntry(0, 0, 0, 0), -1);
    EXPECT_EQ(rig.bank->GetUsedEntryCount(), 0);
    EXPECT_EQ(rig.bank->GetRegisteredCount(), 0);
    EXPECT_EQ(rig.links[0].place, -1);
}

TEST(KernelSampleBank, RefusesWhatIsOutsideItsTables)
{
    BankRig rig;
    const auto path = rig.folder.Path() / "x.wav";
    ASSERT_TRUE(Testing::WriteFloatWav(path, Constant(0.5f, 64), {}, 44100.0f));
    // Each tuple breaks one limit: parts run from 0 to 15, layers and rows from 0 to 5, and a
    // column may not be negative. The first names the type for the others.
    for (const auto& [part, layer, row, column] :
         {std::tuple{16, 0, 0, 0}, {-1, 0, 0, 0}, {0, 6, 0, 0}, {0, 0, 6, 0}, {0, 0, 0, -1}})
    {
        StreamingService::SampleFile file = Testing::OpenSampleFile(path);
        EXPECT_FALSE(rig.bank->AssignSample(part, layer, row, column, file, nullptr, nullptr));
        EXPECT_NE(file, nullptr) << "the file stays the caller's";
    }
    EXPECT_EQ(rig.bank->GetUsedEntryCount(), 0);
    // Starts false, so the true after the first call must have been written by the bank.
    bool silent = false;
    rig.bank->RenderOscillatorSource(16, silent);
    EXPECT_TRUE(silent);
    rig.bank->RenderOscillatorSource(-1, silent);
    EXPECT_TRUE(silent);
    rig.bank->SelectLayers(99, 0, 64, 0, 0);
    EXPECT_EQ(rig.bank->GetPlayPosition(99), 0.0f);
    rig.links[0].partIndex = 0;
    rig.bank->RegisterOscillator(&rig.links[0]);
    rig.bank->SelectLayers(0, 0, 64, 6, 0);
    EXPECT_EQ(rig.bank->GetPrimaryLayer(0), 255);
    // The part index changes after registration, so rendering itself has to check it before using
    // it.
    rig.links[0].partIndex = 40;
    EXPECT_TRUE(rig.Render(0));
    rig.links[0].partIndex = 0;
    rig.links[0].framesPerBlock = NAN;
    EXPECT_TRUE(rig.Render(0)) << "no layer selected";
}

TEST(KernelSampleBank, RenderingAllocatesNothing)
{
    BankRig rig;
    // 100 blocks of 32 frames use 3200 of the 40000, so all 16 oscillators are still reading
    // samples in the last watched block.
    ASSERT_TRUE(rig.Load(0, 0, 0, 0, Constant(0.2f, 40000)));
    ASSERT_TRUE(rig.Load(0, 1, 0, 0, Constant(0.4f, 40000)));
    for (int o = 0; o < 16; ++o)
    {
        rig.links[o].partIndex = 0;
        rig.links[o].framesPerBlock = 32.0f;
        rig.bank->RegisterOscillator(&rig.links[o]);
    }
    // Velocity 64 over two layers gives a crossfaded pair, so the watched path reads and mixes
    // both.
    rig.bank->SelectLayers(0, 0, 64, 0, 0);
    // Started only after loading, registering and selecting, which are not held to the rule.
    Morvane::Testing::AllocationWatch watch;
    for (int block = 0; block < 100; ++block)
    {
        rig.bank->BeginBlock();
        for (int o = 0; o < 16; ++o)
        {
            bool silent = false;
            // Only the first block starts the samples; the rest cover the path that plays on.
            rig.links[o].trigger = block == 0 ? 1 : 0;
            rig.bank->RenderOscillatorSource(o, silent);
        }
        rig.bank->EndBlock();
    }
    EXPECT_EQ(watch.Stop(), 0) << watch.Seen();
}

} // namespace
} // namespace Morvane::Kelto
