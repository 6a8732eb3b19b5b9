// The product kernel end to end: a kit of 16 parts with real voice graphs, insert and send
// Effects, the master chain and the output stage, rendered offline into 32 channels.

#include "KitKernel.h"

#include "engine/product/ZRKSequencerEventInterface.h"
#include "base/core/Resources.h"
#include "testing/AllocationWatch.h"
#include "testing/SignalAnalysis.h"
#include "testing/TestEnvironment.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace Morvane::Kelto::Testing {
namespace KitRenderTests {

// Renders the kit kernel block by block and checks its samples, buffers, messages and parameter
// values. A test builds a kernel, often with MakeKit, writes records or parameter values, posts
// notes and then calls Block, which renders kFrames frames for each channel into out. Notes and
// connection commands take effect at the end of a block, so a test renders at least one more block
// before it looks for their sound. The output-stage tests put fixed samples in place of the main
// mix through SignalKit, and the click tests make their sound files with WriteClick.
constexpr int kFrames = PluginSoftwareKernel::kBlockFrames;

// Largest absolute sample of the first n, one block by default. A NaN compares false inside
// std::max and leaves the peak as it was, so a test that cares about NaN has to check
// std::isfinite separately, as the sixteen-part render does.
float Peak(const float* x, int n = kFrames)
{
    float p = 0.0f;
    for (int i = 0; i < n; ++i)
        p = std::max(p, std::fabs(x[i]));
    return p;
}

// A kit: 16 parts, each a voice graph of the real kinds; the master section written by
// module-write commands.
std::unique_ptr<KitKernel> MakeKit(float masterLevel = 0.5f, float sendLevel = 0.0f)
{
    // The master section is written first, then the parts are loaded with two variants of the
    // voice graph, one for even and one for odd parts. A part that fails to load marks the calling
    // test as failed, but the kit is still returned and the test goes on.
    auto kit = std::make_unique<KitKernel>();
    kit->WriteMasterSection(masterLevel, sendLevel);
    for (int p = 0; p < 16; ++p)
        EXPECT_TRUE(kit->LoadPart(p, HeldKitVoice(p % 2 == 0))) << p;
    return kit;
}

// Fills each insert of the 16 parts and the four master Effects. The first argument of WriteRecord
// is 0 for the master section and the part index plus one for a part, so part 0 is written as 1
// and part 15 as 16.
void WriteKitEffects(KitKernel& kit)
{
    for (int p = 0; p < 16; ++p)
    {
        kit.WriteRecord(p + 1, ModuleKind::Effect, 0, kit.EffectRecordOf(ModuleKind::Distortion, 0.5f));
        kit.WriteRecord(p + 1, ModuleKind::Effect, 1, kit.EffectRecordOf(ModuleKind::MDAFlanger, 0.5f));
    }
    const ModuleKind master[4] = {ModuleKind::Compressor, ModuleKind::MDALimiter, ModuleKind::MDAFlanger,
                                  ModuleKind::MDADetune};
    for (int e = 0; e < 4; ++e)
        kit.WriteRecord(0, ModuleKind::Effect, e, kit.EffectRecordOf(master[e], 1.0f));
}

TEST(KitRender, SixteenPartsPlayThroughInsertsSendsAndMasterChainIntoThirtyTwoChannels)
{
    auto kit = MakeKit(0.5f, 0.5f);
    WriteKitEffects(*kit);
    // The four master records land in slots 1294 to 1297, in the order they were written. An
    // Effect has an inner module only once a kind has been written to it, so a null here means
    // that the command did not arrive.
    for (int slot = 1294; slot <= 1297; ++slot)
        EXPECT_NE(reinterpret_cast<EffectModuleInstance*>(kit->GetMasterModule(slot))->inner, nullptr) << slot;
    for (int p = 0; p < 16; ++p)
        EXPECT_NE(kit->ProductProgram(p).Effect(1)->inner, nullptr) << p;
    for (int p = 0; p < 16; ++p)
        kit->NoteOn(p, 60);
    // The peaks are gathered over all 40 blocks, because the notes start at the end of the first
    // block and the voices need some time to rise.
    float mainPeak = 0.0f;
    float sendPeak = 0.0f;
    for (int b = 0; b < 40; ++b)
    {
        kit->Block();
        mainPeak = std::max({mainPeak, Peak(kit->Channel(0)), Peak(kit->Channel(1))});
        // Slot 1296 is the third master Effect, the flanger in WriteKitEffects. Its own output is
        // read, so this shows that the send bus reaches it whatever the rest of the master chain
        // adds.
        auto* send = reinterpret_cast<EffectModuleInstance*>(kit->GetMasterModule(1296));
        sendPeak = std::max(sendPeak, Peak(send->outputs[0]->data));
        for (int c = 2; c < 32; ++c)
            ASSERT_EQ(Peak(kit->Channel(c)), 0.0f) << "no part is routed to output " << c / 2;
        for (float x : kit->out)
            ASSERT_TRUE(std::isfinite(x));
    }
    EXPECT_GT(mainPeak, 0.01f);
    // Send 1 reaches Effect 1296, whose output is the main mixer's input 17.
    EXPECT_GT(sendPeak, 0.001f);
}

// Shows that an output pair carries its part times the master level v, not 2v as the main pair
// does in the LevelClipperAndLimiter test. The comparison is made against the part's own output
// buffers of the same block.
TEST(KitRender, APartRoutedToAnOutputSoundsAloneOnItsPairAtTheMasterLevel)
{
    auto kit = MakeKit(0.5f);
    // Parts 1-15 on the main mixer's own buses and outputs 1-15.
    std::vector<std::uint8_t> mixer = kit->DefaultRecord(ModuleKind::Mixer20, 0);
    // The change covers the first 15 mixer channels, one for each routed part. Part 15 stays on
    // the main mix, since outputs 1 to 15 already use up channels 2 to 31.
    for (int c = 0; c < 20; ++c)
        KitKernel::SetMixerChannel(mixer, c, 1.0f, c < 15);
    kit->WriteRecord(0, ModuleKind::Mixer20, 0, mixer);
    for (int p = 0; p < 15; ++p)
        kit->parameters.values[static_cast<std::size_t>(1735 + p)] = static_cast<float>(p + 1);
    // The level starts at 1.0 and moves 1% of the remaining distance per sample. After 200 blocks
    // of 32 frames, 6400 steps, nothing measurable is left of the distance to 0.5, so the products
    // below can use a constant.
    for (int i = 0; i < 200; ++i) // the master level settles at 0.5
        kit->Block();

    for (int p : {0, 6, 14})
    {
        kit->NoteOn(p, 60);
        // Part 0 goes to channels 2 and 3, part 6 to 14 and 15, and part 14 to the last pair, 30
        // and 31.
        const int pair = 2 * (p + 1);
        for (int b = 0; b < 12; ++b)
        {
            kit->Block();
            const float* left = nullptr;
            const float* right = nullptr;
            kit->GetOutputBuffers(p + 1, left, right);
            for (int c = 0; c < 32; ++c)
            {
                if (c != pair && c != pair + 1)
                {
                    ASSERT_EQ(Peak(kit->Channel(c)), 0.0f) << "part " << p << " block " << b << " channel " << c;
                }
            }
            for (int s = 0; s < kFrames; ++s)
            {
                ASSERT_NEAR(kit->Channel(pair)[s], left[s] * 0.5f, 1e-6f);
                ASSERT_NEAR(kit->Channel(pair + 1)[s], right[s] * 0.5f, 1e-6f);
            }
            // The first blocks may be silent or faint while the voice starts, so loudness is asked
            // for from the sixth block on. The checks above hold from the first block, silent or
            // not.
            if (b > 4)
            {
                EXPECT_GT(Peak(kit->Channel(pair)), 0.01f) << p;
            }
        }
        // The part has to die away completely before the next one is tried, because the next pass
        // demands silence on each channel outside its own pair, this part's pair included.
        kit->NoteOff(p, 60);
        for (int b = 0; b < 40; ++b)
            kit->Block();
    }
}

TEST(KitRender, WithoutReadersTheKernelIsSilentAndTwoChannelsNeverReceiveParts)
{
    KitKernel unconnected(false);
    // The buffer is filled with ones first, so that zeros afterwards prove that the kernel wrote
    // silence and did not merely leave the buffer alone.
    unconnected.out.assign(unconnected.out.size(), 1.0f);
    unconnected.Block();
    for (float x : unconnected.out)
        ASSERT_EQ(x, 0.0f);

    // More channels than the kernel has: nothing is written past its 32.
    {
        KitKernel wide;
        // Channels lie one after another, kFrames samples each, so the kernel's 32 channels are
        // the first 32 * kFrames values. The remaining eight channels must keep their 7.
        std::vector<float> forty(40 * kFrames, 7.0f);
        wide.ProcessBlock(0, 0, 40, forty.data(), kFrames);
        for (int i = 0; i < 40 * kFrames; ++i)
            ASSERT_EQ(forty[static_cast<std::size_t>(i)], i < 32 * kFrames ? 0.0f : 7.0f) << i;
    }

    // Only two host channels: a part routed to output 2 lands nowhere (ASan guards the
    // buffer's end), the main pair still plays.
    auto kit = MakeKit(0.5f);
    // Value 1 sends part 0 to channels 2 and 3, which this host does not have. The mixer record
    // stays as MakeKit wrote it, unlike in the routing test above, and the part is still heard on
    // the main pair.
    kit->parameters.values[1735] = 1.0f;
    std::vector<float> two(2 * kFrames);
    kit->NoteOn(0, 60);
    float peak = 0.0f;
    for (int b = 0; b < 10; ++b)
    {
        kit->ProcessBlock(0, 0, 2, two.data(), kFrames);
        peak = std::max(peak, Peak(two.data(), 2 * kFrames));
    }
    EXPECT_GT(peak, 0.0f);
}

TEST(KitRender, AfterAFatalErrorTheOutputIsSilentNotTheLastBlockAgain)
{
    auto kit = MakeKit(0.5f);
    kit->NoteOn(0, 60);
    for (int b = 0; b < 10; ++b)
        kit->Block();
    // There must be sound in the buffer before the error is raised. Otherwise the zeros checked
    // below could not be told from a block that was silent anyway.
    ASSERT_GT(Peak(kit->Channel(0)), 0.0f);
    KernelFatalError(kit->Globals()->errors, 1, 2);
    kit->Block();
    for (float x : kit->out)
        ASSERT_EQ(x, 0.0f);
}

// --- the output stage on a known main signal ---------------------------------------------------

class SignalKit : public KitKernel
{
public:
    // The main mix that the output stage sees, silent until Fill is called. It stays the same from
    // block to block, so whatever changes in the output comes from the output stage.
    float mainLeft[kFrames] = {};
    float mainRight[kFrames] = {};

    // Output 0 is the main mix, and the kernel fetches it through this virtual call, so the fixed
    // samples go through the level, limiter and clipper like a real mix. The other outputs still
    // come from ZRKSoftwareKernel.
    void GetOutputBuffers(int n, const float*& left, const float*& right) override
    {
        if (n == 0)
        {
            left = mainLeft;
            right = mainRight;
            return;
        }
        ZRKSoftwareKernel::GetOutputBuffers(n, left, right);
    }
    // The right channel gets the negated value, so swapped channels show up and the clipper is
    // tried at both its upper and its lower bound.
    void Fill(float value)
    {
        std::fill(std::begin(mainLeft), std::end(mainLeft), value);
        std::fill(std::begin(mainRight), std::end(mainRight), -value);
    }
    // Writes the master level and the limiter switch through the same record commands as the rest
    // of the kit. Both sit at byte 28 of their own record, the level as a float and the switch as
    // a 32-bit integer. Starting from the default records keeps the other fields valid, because a
    // write replaces the whole record.
    void SetMaster(float level, std::int32_t limiter)
    {
        std::vector<std::uint8_t> levels = DefaultRecord(ModuleKind::GlobalKernelLevels, 0);
        std::memcpy(levels.data() + 28, &level, 4);
        WriteRecord(0, ModuleKind::GlobalKernelLevels, 0, levels);
        std::vector<std::uint8_t> top = DefaultRecord(ModuleKind::ZRKTopSpec, 0);
        std::memcpy(top.data() + 28, &limiter, 4);
        WriteRecord(0, ModuleKind::ZRKTopSpec, 0, top);
    }
};

TEST(KitOutputStage, LevelClipperAndLimiter)
{
    struct Case
    {
        const char* name;
        std::int32_t limiter;
        float clipMeter;
        float level; // T
        float input;
        // Zero blocks catch the ramp while it is still moving away from 1.0. A hundred blocks are
        // 3200 steps of 1%, after which the level has settled and just the clipper or limiter
        // remains to be seen.
        int settleBlocks;
        // What one main-left sample must be, given the level v the ramp holds there.
        float (*expected)(float input, float v);
    };
    // In the first row the first sample has v = 1 + (0.25 - 1) * 0.01 = 0.9925, which gives 0.3 *
    // 2 * 0.9925 = 0.5955. In the clipper rows the settled level gives 1.5 * 2 * 0.5 = 1.5, cut to
    // 1.0 or passed on. In the limiter row the result is 0.2, about -14 dB, below the -12 dB where
    // the limiter begins to act.
    const Case cases[] = {
        {"ramp to T, main x 2v", 0, 0.0f, 0.25f, 0.3f, 0, [](float x, float v) { return x * 2.0f * v; }},
        {"clipper on clamps", 0, 1.0f, 0.5f, 1.5f, 100, [](float, float) { return 1.0f; }},
        {"clipper off passes", 0, 0.0f, 0.5f, 1.5f, 100, [](float x, float v) { return x * 2.0f * v; }},
        {"limiter leaves quiet signals", 1, 0.0f, 0.5f, 0.2f, 100, [](float x, float v) { return x * 2.0f * v; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SignalKit kit;
        kit.parameters.values[3043] = c.clipMeter;
        kit.SetMaster(c.level, c.limiter);
        kit.Fill(c.input);
        for (int b = 0; b < c.settleBlocks; ++b)
            kit.Block();
        // The level has to be read before the block, because the kernel moves it on with each
        // sample. The loop repeats that ramp and steps v before it is used, so frame 0 already
        // carries the first step.
        float v = kit.GetMasterLevel();
        kit.Block();
        for (int s = 0; s < kFrames; ++s)
        {
            v += (c.level - v) * 0.01f;
            EXPECT_NEAR(kit.Channel(0)[s], c.expected(c.input, v), 1e-6f) << s;
            EXPECT_NEAR(kit.Channel(1)[s], -c.expected(c.input, v), 1e-6f) << s;
        }
    }

    // The limiter pulls a loud signal down once its meter climbs past -12 dB.
    SignalKit loud;
    // The settled level would pass 2.0 * 2 * 0.5 = 2.0. The upper bound shows that the limiter has
    // pulled this down, and the lower one that it has not muted the signal.
    loud.SetMaster(0.5f, 1);
    loud.Fill(2.0f);
    for (int b = 0; b < 200; ++b)
        loud.Block();
    EXPECT_LT(Peak(loud.Channel(0)), 1.2f);
    EXPECT_GT(Peak(loud.Channel(0)), 0.1f);
}

// Meter messages come every 40 ms of blocks: 56 blocks at 44.1 kHz, 60 at 48, 120 at 96.
TEST(KitOutputStage, MeterMessagesAndClipIndicatorKeepTheirPace)
{
    for (float rate : Morvane::Testing::kTestRates)
    {
        SCOPED_TRACE(rate);
        SignalKit kit;
        // The rate comes before the blocks are counted, since the length of a block in
        // milliseconds follows from it and sets the pace of the meters.
        kit.SetSampleRate(rate, 512);
        kit.SetMaster(0.5f, 0);
        kit.parameters.values[3043] = 1.0f;
        kit.SetEditorOpen(true); // the meters are sent only while an editor shows them
        kit.Fill(3.0f); // clips
        KernelMessage m;
        // Empties the queue of whatever the setup has posted, so that the messages found later
        // were sent by the blocks rendered below.
        while (kit.Proxy().PopKernelEvent(m))
        {
        }
        // The interval as the accumulator counts it.
        int interval = 0;
        // Adds up block lengths just as the kernel does. At 44.1 kHz a block of 32 frames lasts
        // about 0.7256 ms: 55 blocks give 39.91 ms and 56 give 40.63 ms, so the interval is 56.
        // Dividing would be less exact a copy, because at 48 kHz 60 blocks make 40 ms and float
        // rounding in the sum can decide the count.
        for (float ms = 0.0f; ms < 40.0f; ms += kit.Globals()->blockMs)
            ++interval;
        std::vector<int> meterBlocks;
        std::vector<float> clipWrites;
        float lastPeak = 0.0f;
        kit.processor.writes.clear();
        // Four intervals leave room for at least three messages wherever in its interval the
        // accumulator starts. The queue is emptied after each block, so a message can be tied to
        // the block that sent it.
        for (int b = 1; b <= 4 * interval; ++b)
        {
            kit.Block();
            while (kit.Proxy().PopKernelEvent(m))
            {
                if (m.ByteCount() == 176 && m.GetByte(0) == 83 && m.GetByte(1) == 23)
                {
                    meterBlocks.push_back(b);
                    // The peak is the float at byte 168 of the 176-byte message. Each message
                    // overwrites the last, so the value checked in the end comes from a time when
                    // the master level has settled.
                    std::memcpy(&lastPeak, reinterpret_cast<const std::uint8_t*>(m.words) + 168, 4);
                }
            }
        }
        for (const ParameterWrite& w : kit.processor.writes)
            if (w.id == 3819)
                clipWrites.push_back(w.value);
        ASSERT_GE(meterBlocks.size(), 3u);
        kit.SetEditorOpen(false);
        // The queue was emptied after the last metered block, so a message counted here was sent
        // after the editor closed. Two intervals are long enough for at least one to fall due.
        int sentClosed = 0;
        for (int b = 0; b < 2 * interval; ++b)
        {
            kit.Block();
            while (kit.Proxy().PopKernelEvent(m))
                if (m.ByteCount() == 176 && m.GetByte(0) == 83 && m.GetByte(1) == 23)
                    ++sentClosed;
        }
        EXPECT_EQ(sentClosed, 0) << "no editor shows them";
        // Peaks are taken after the master level (settled at 0.5: x 2v = x 1) and before the clipper.
        EXPECT_NEAR(lastPeak, 3.0f, 1e-3f);
        for (std::size_t i = 1; i < meterBlocks.size(); ++i)
            EXPECT_EQ(meterBlocks[i] - meterBlocks[i - 1], interval);
        if (rate == 44100.0f)
        {
            EXPECT_EQ(interval, 56);
        }
        // The mix of 3.0 is over full scale at the settled level, so the indicator must have been
        // written, and its first value must switch it on.
        ASSERT_FALSE(clipWrites.empty());
        EXPECT_EQ(clipWrites.front(), 1.0f);
    }
}

// Writes an AIFF of `frames` frames (value i + 1 on frame i, in 1/256 steps of full scale).
std::string WriteClick(const std::filesystem::path& folder, int frames)
{
    const juce::File file(juce::String((folder / "click.aif").string()));
    juce::AiffAudioFormat format;
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    // The file is mono with 24 bits at 44.1 kHz. Steps of 1/256 fit exactly into 24-bit samples,
    // so reading the file back adds no rounding. The writer takes over the released stream and
    // deletes it together with itself.
    std::unique_ptr<juce::AudioFormatWriter> writer(
        format.createWriterFor(stream.release(), 44100.0, 1, 24, {}, 0));
    juce::AudioBuffer<float> buffer(1, frames);
    for (int i = 0; i < frames; ++i)
        buffer.setSample(0, i, static_cast<float>(i + 1) / 256.0f);
    writer->writeFromAudioSampleBuffer(buffer, 0, frames);
    // Destroying the writer completes the header and closes the stream. This has to happen before
    // the path is returned, because callers load the file right away.
    writer.reset();
    return file.getFullPathName().toStdString();
}

TEST(KitOutputStage, AClickShorterThanABlockPlaysOnceAndNotInExportMode)
{
    Morvane::Testing::ScopedTempFolder folder;
    const std::string path = WriteClick(folder.Path(), 20);
    for (bool exportMode : {false, true})
    {
        SignalKit kit;
        // No settling blocks follow, so the master level is still on its way from 1.0 while the
        // click plays. The expected samples contain just the click volume, which shows that the
        // click is added after the master level.
        kit.SetMaster(0.5f, 0);
        ASSERT_TRUE(kit.LoadClick(0, path));
        kit.SetExportMode(exportMode);
        kit.parameters.values[3161] = 1.0f; // ClickOn
        kit.parameters.values[3015] = 0.5f; // ClickVolume
        kit.player.playState = 1;
        kit.player.beat = {true, false};
        kit.Block();
        for (int s = 0; s < kFrames; ++s)
        {
            // Frame 0 is 0.5 * 1 / 256, about 0.00195, and frame 19 is 0.5 * 20 / 256, about
            // 0.039. From frame 20 on the click is over and the rest of the block must be zero.
            const float expected = exportMode || s >= 20 ? 0.0f : 0.5f * static_cast<float>(s + 1) / 256.0f;
            EXPECT_NEAR(kit.Channel(0)[s], expected, 1e-5f) << s;
            EXPECT_NEAR(kit.Channel(1)[s], expected, 1e-5f) << s;
        }
        kit.Block();
        EXPECT_EQ(Peak(kit.Channel(0)), 0.0f);
        // The beat is reported once over the two blocks, in export mode too, although the click
        // itself is not heard there.
        EXPECT_EQ(kit.services.beats, 1);
    }
}

TEST(KitOutputStage, ClickFilesThatCannotBeTrustedStaySilent)
{
    Morvane::Testing::ScopedTempFolder folder;
    const std::string good = WriteClick(folder.Path(), 100);
    juce::MemoryBlock bytes;
    juce::File(juce::String(good)).loadFileAsData(bytes);

    auto write = [&](const char* name, const void* data, std::size_t size) {
        const std::filesystem::path p = folder.Path() / name;
        juce::File(juce::String(p.string())).replaceWithData(data, size);
        return p.string();
    };
    SignalKit kit;
    // A good click is loaded first, so the HasClick check after the missing file shows that a
    // failed load also drops the click that was there before.
    EXPECT_TRUE(kit.LoadClick(0, good));
    EXPECT_FALSE(kit.LoadClick(0, (folder.Path() / "missing.aif").string()));
    EXPECT_FALSE(kit.HasClick(0));
    EXPECT_FALSE(kit.LoadClick(0, write("text.aif", "not an aiff file", 16)));
    // The file cut short: its header still announces 100 frames.
    EXPECT_FALSE(kit.LoadClick(0, write("short.aif", bytes.getData(), bytes.getSize() - 200)));
    EXPECT_FALSE(kit.HasClick(0));

    // Sample sizes the reader cannot take a whole frame of (0 made it divide by zero).
    const auto* begin = static_cast<const char*>(bytes.getData());
    // The length is passed explicitly, because the file contains zero bytes that would otherwise
    // end the string early.
    const std::string whole(begin, bytes.getSize());
    const std::size_t comm = whole.find("COMM");
    ASSERT_NE(comm, std::string::npos);
    const std::size_t bitsAt = comm + 8 + 2 + 4; // after the chunk head, channels and frames
    for (const int bits : {0, 1, 4, 12, 40})
    {
        std::string changed = whole;
        // AIFF stores numbers with the high byte first. Each pass starts again from the intact
        // file, so the sample size is the one thing wrong with it.
        changed[bitsAt] = static_cast<char>(bits >> 8);
        changed[bitsAt + 1] = static_cast<char>(bits & 0xFF);
        EXPECT_FALSE(kit.LoadClick(0, write("bits.aif", changed.data(), changed.size()))) << bits;
        EXPECT_FALSE(kit.HasClick(0)) << bits;
    }
}

// --- the per-block chain ------------------------------------------------------------------------

TEST(KitChain, PartFilterModesDecideWhetherTheBusFilterRuns)
{
    struct Case
    {
        float mode;   // parameter 223 + i
        float enable; // 191 + i
        float second; // 3195 + i
        bool filtered;
    };
    // Read together with the table of the next test, the rows give this rule. A mode between 0 and
    // 1 keeps the filter whatever the switches say, and a mode below 0 or above 1 drops it. Mode 0
    // drops it in the rows where both switches are on, and mode 1 in the rows where both are off.
    const Case cases[] = {
        {0.5f, 0.0f, 0.0f, true},  {0.0f, 1.0f, 1.0f, false}, {0.0f, 0.0f, 1.0f, true},
        {1.0f, 0.0f, 0.0f, false}, {1.0f, 1.0f, 0.0f, true},  {1.5f, 1.0f, 1.0f, false},
        {-1.0f, 1.0f, 1.0f, false},
    };
    auto kit = MakeKit();
    for (const Case& c : cases)
    {
        kit->parameters.values[223 + 4] = c.mode;
        kit->parameters.values[191 + 4] = c.enable;
        kit->parameters.values[3195 + 4] = c.second;
        kit->NoteOn(4, 60);
        // The first block starts the voice at its end, and the second is the first one in which
        // the part has a voice to filter.
        kit->Block();
        kit->Block();
        EXPECT_EQ((kit->GetFilteredPartMask() >> 4 & 1) != 0, c.filtered) << c.mode << " " << c.enable;
        kit->NoteOff(4, 60);
        for (int b = 0; b < 30; ++b)
            kit->Block();
        EXPECT_EQ(kit->GetFilteredPartMask(), 0u) << "no voice, no filter";
    }
}

// Parts playing together each answer for themselves: a pair's bus filter runs when either of
// its parts has a voice and settings that keep the filter, also when that part's voices do
// not reach the buses; it stops once no part of the pair has a voice.
TEST(KitChain, EveryPlayingPartsOwnFilterSettingsDecideItsPairsFilter)
{
    // The settings of one part. The field kept says whether they keep the filter by the rule of
    // the table above, without regard to the other part of the pair.
    struct Setting
    {
        float mode, enable, second;
        bool kept;
    };
    // Part p's settings; the two parts of a pair mostly disagree.
    const Setting settings[16] = {
        {0.5f, 0.0f, 0.0f, true},   {0.0f, 1.0f, 1.0f, false}, {1.0f, 0.0f, 0.0f, false}, {0.0f, 0.0f, 1.0f, true},
        {1.5f, 1.0f, 1.0f, false},  {1.0f, 1.0f, 0.0f, true},  {-1.0f, 1.0f, 1.0f, false}, {0.0f, 1.0f, 1.0f, false},
        {0.5f, 1.0f, 1.0f, true},   {0.0f, 1.0f, 0.0f, true},  {1.0f, 0.0f, 0.0f, false}, {-1.0f, 0.0f, 0.0f, false},
        {1.0f, 0.0f, 1.0f, true},   {1.5f, 0.0f, 0.0f, false}, {0.0f, 1.0f, 1.0f, false}, {0.5f, 1.0f, 1.0f, true},
    };
    struct Case
    {
        std::vector<int> playing;
        int offBuses; // a playing part whose voices do not reach the buses, or -1
    };
    const Case cases[] = {
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, -1},
        {{0, 2, 4, 6, 8, 10, 12, 14}, -1},
        {{1, 3, 5, 7, 9, 11, 13, 15}, -1},
        {{3, 6, 12}, -1},
        {{1, 6, 10, 13}, -1},
        {{5}, 5},
        {{2, 9, 15}, 9},
    };
    auto kit = MakeKit();
    for (int p = 0; p < 16; ++p)
    {
        kit->parameters.values[223 + p] = settings[p].mode;
        kit->parameters.values[191 + p] = settings[p].enable;
        kit->parameters.values[3195 + p] = settings[p].second;
    }
    for (const Case& c : cases)
    {
        std::uint32_t expected = 0;
        for (int p : c.playing)
            if (settings[p].kept)
                expected |= 3u << (2 * (p / 2));
        // A reference to the program's live mode word, so clearing the output bit takes effect in
        // the kernel at once. In cases without such a part it refers to part 0 and is left
        // unchanged. The old value is put back before the next case.
        std::uint32_t& mode = kit->ProductProgram(c.offBuses < 0 ? 0 : c.offBuses).modeWord;
        const std::uint32_t modeBefore = mode;
        if (c.offBuses >= 0)
            mode &= ~PartModeBits::kOutput;
        for (int p : c.playing)
            kit->NoteOn(p, 60);
        // The notes start voices at the end of the first block.
        kit->Block();
        for (int b = 1; b < 4; ++b)
        {
            kit->Block();
            EXPECT_EQ(kit->GetFilteredPartMask(), expected) << "case " << (&c - cases) << " block " << b;
        }
        mode = modeBefore;
        for (int p : c.playing)
            kit->NoteOff(p, 60);
        for (int b = 0; b < 30; ++b)
            kit->Block();
        EXPECT_EQ(kit->GetFilteredPartMask(), 0u) << "case " << (&c - cases) << ": no voice, no filter";
    }
}

TEST(KitChain, MasterSelectPicksTheMultimodeFilter)
{
    auto kit = MakeKit();
    kit->NoteOn(0, 60);
    for (int b = 0; b < 5; ++b)
        kit->Block();
    // The addresses are compared, not the samples: each filter renders into its own buffer, and
    // the main output points to the one that is selected.
    const float* stereo = nullptr;
    const float* right = nullptr;
    kit->GetOutputBuffers(0, stereo, right);
    kit->SetMasterChainSelect(1);
    kit->Block();
    const float* multi = nullptr;
    kit->GetOutputBuffers(0, multi, right);
    EXPECT_NE(stereo, multi);
    EXPECT_GT(Peak(multi), 0.0f);
    EXPECT_GT(Peak(kit->Channel(0)), 0.0f) << "the main pair carries the multimode filter's output";
}

TEST(KitChain, ConnectionEditsReachASoundingPartFromTheNextBlock)
{
    auto kit = MakeKit();
    kit->NoteOn(3, 60); // part 3: oscillator straight into the amplifier
    for (int b = 0; b < 8; ++b)
        kit->Block();
    // The buffer index is four times the part, so 12 belongs to part 3 here and 20 to part 5 in
    // the tuning test. The commands below count parts from 1 and name the same part as 4.
    ASSERT_GT(Peak(kit->GetPartBuffer(12)), 0.01f);
    ModuleManager& manager = kit->ProductProgram(3).Manager();
    const int source = VoiceSlot(ModuleKind::Oscillator);
    const int vca = VoiceSlot(ModuleKind::Vca);
    const int index = manager.FindConnection(source, 0, 0, vca, 0);
    ASSERT_GE(index, 0);
    // The record is copied, because removing the connection takes it out of the table and the copy
    // is needed to insert it again.
    const ConnectionRecord record = manager.Connection(index);
    // Taken before the edits and compared at the end, so that a signal block left behind by the
    // removal or taken twice by the insertion would show.
    const int freeBefore = kit->SignalPools().blockFreeCount;

    ASSERT_TRUE(kit->Proxy().PostConnectionRemove(4, static_cast<std::uint8_t>(index)));
    kit->Block(); // executed at the end of this block
    kit->Block();
    EXPECT_EQ(Peak(kit->GetPartBuffer(12)), 0.0f) << "removed: the oscillator no longer reaches the amplifier";
    EXPECT_EQ(manager.FindConnection(source, 0, 0, vca, 0), -1);

    std::uint8_t description[16] = {};
    std::memcpy(description, &record, sizeof(record));
    ASSERT_TRUE(kit->Proxy().PostConnectionInsert(4, static_cast<std::uint8_t>(index), description));
    kit->Block();
    kit->Block();
    EXPECT_GT(Peak(kit->GetPartBuffer(12)), 0.0f) << "inserted: heard from the next block";
    for (int b = 0; b < 6; ++b)
        kit->Block();
    EXPECT_GT(Peak(kit->GetPartBuffer(12)), 0.01f) << "and at full level once the connection has faded in";
    EXPECT_EQ(kit->SignalPools().blockFreeCount, freeBefore);

    // Amount, second amount and mode reach the table; commands for parts outside 1-16 and
    // indexes outside the table change nothing.
    ASSERT_TRUE(kit->Proxy().PostConnectionAmount(4, static_cast<std::uint8_t>(index), 1234));
    // Posting these succeeds, since the command is judged when it is executed. It is then dropped
    // without raising a kernel error.
    ASSERT_TRUE(kit->Proxy().PostConnectionAmount(0, 0, 99));
    ASSERT_TRUE(kit->Proxy().PostConnectionAmount(17, 0, 99));
    ASSERT_TRUE(kit->Proxy().PostConnectionAmount(4, 200, 99));
    ASSERT_TRUE(kit->Proxy().PostConnectionRemove(4, 200));
    kit->Block();
    kit->Block();
    EXPECT_EQ(manager.Connection(index).amount, 1234);
    EXPECT_FALSE(kit->Globals()->errors.IsRaised());
}

// --- the part program ---------------------------------------------------------------------------

TEST(KitProgram, SilentUntilItsFirstNoteOnAndAChokeCutsAtOnce)
{
    auto kit = MakeKit();
    ZRKProgram& program = kit->ProductProgram(3);
    float input[kFrames];
    std::fill(std::begin(input), std::end(input), 0.5f);
    float* left = nullptr;
    float* right = nullptr;
    // The output pointers are fetched once and read after each call, so the program has to keep
    // rendering into the same two buffers, silenced or not. The program is driven directly here,
    // and no block of the kernel is rendered.
    program.GetOutputSamples(left, right);
    program.ProcessInsertEffects(1, input, input);
    EXPECT_EQ(Peak(left), 0.0f) << "a fresh program is silenced";
    program.OnNote(60, 100, true);
    program.ProcessInsertEffects(1, input, input);
    EXPECT_GT(Peak(left), 0.0f);
    program.ChokeProgram();
    program.ProcessInsertEffects(1, input, input);
    EXPECT_EQ(Peak(left), 0.0f);
    EXPECT_EQ(Peak(right), 0.0f);
    program.ProcessInsertEffects(2, input, input);
    EXPECT_EQ(Peak(left), 0.0f) << "stages other than 1 do nothing";
    EXPECT_EQ(program.GetProgramModule(49), nullptr);
    EXPECT_EQ(program.GetProgramModule(52), nullptr);
    EXPECT_NE(program.GetProgramModule(50), nullptr);
    EXPECT_EQ(program.GetHeldNoteGate(kit->Voices(), KernelGlobals::kVoiceCount, 61), 0.0f);
}

// Every insert renders into its own program's records: after its outputs were pointed
// elsewhere (as a command naming the Effect's slot may do), and after inserts changed kind so
// that the pool hands an instance one part gave back to another part.
TEST(KitProgram, InsertsRenderIntoTheirOwnProgramsRecords)
{
    // Both kits get the same commands, notes and blocks. The twin's outputs are never moved, so
    // its samples are the reference for the kit whose insert is.
    auto kit = MakeKit();
    auto twin = MakeKit();
    for (KitKernel* k : {kit.get(), twin.get()})
    {
        WriteKitEffects(*k);
        for (int p = 0; p < 16; ++p)
            k->NoteOn(p, 60);
        for (int b = 0; b < 4; ++b)
            k->Block();
    }
    // An insert has two sets of output pointers, one in the Effect and one in its inner module,
    // and both must lead to the program's own records. The record index is 2 * insert + channel,
    // so the right channel of insert 1 is record 3.
    const auto expectOwnRecords = [&kit](const char* when) {
        for (int p = 0; p < 16; ++p)
            for (int i = 0; i < ZRKProgram::kEffectCount; ++i)
            {
                ZRKProgram& program = kit->ProductProgram(p);
                EffectModuleInstance* effect = program.Effect(i);
                ASSERT_NE(effect->inner, nullptr) << when;
                for (int k = 0; k < 2; ++k)
                {
                    EXPECT_EQ(effect->outputs[k], program.OutputRecord(2 * i + k))
                        << when << ": part " << p << " insert " << i;
                    EXPECT_EQ(GetModuleOutput(effect->inner, k), program.OutputRecord(2 * i + k))
                        << when << ": part " << p << " insert " << i << "'s effect";
                }
            }
    };

    // Part 5's first insert pointed at blocks of nobody's.
    SignalBuffer elsewhere[2];
    // The foreign targets are properly constructed signal buffers, so an effect that did render
    // into them would write to valid memory and be found by the checks, not by a crash.
    for (SignalBuffer& b : elsewhere)
        ConstructSignalBuffer(b, kSignalBlock);
    EffectModuleInstance* moved = kit->ProductProgram(5).Effect(0);
    for (int k = 0; k < 2; ++k)
    {
        moved->outputs[k] = &elsewhere[k];
        SetModuleOutputPointer(moved->inner, k, &elsewhere[k]);
    }
    // One block on both kits has to bring the pointers back and still render the same samples as
    // the twin, bit for bit. The twin is advanced as well to keep the two in step.
    for (KitKernel* k : {kit.get(), twin.get()})
        k->Block();
    expectOwnRecords("outputs pointed elsewhere");
    for (int p = 0; p < 16; ++p)
    {
        float* left[2];
        float* right[2];
        kit->ProductProgram(p).GetOutputSamples(left[0], right[0]);
        twin->ProductProgram(p).GetOutputSamples(left[1], right[1]);
        EXPECT_EQ(std::memcmp(left[0], left[1], sizeof(float) * kFrames), 0) << "part " << p;
        EXPECT_EQ(std::memcmp(right[0], right[1], sizeof(float) * kFrames), 0) << "part " << p;
    }

    // Inserts changing kind so that an effect part 0 gave back goes to part 1.
    EffectModuleInstance* first = kit->ProductProgram(0).Effect(0);
    ModuleInstance* given = first->inner;
    // The order matters. Part 1 gives back its first effect, then part 0 gives back the one
    // remembered as given, and the compressor of part 1 takes the one returned last. The two
    // asserts make sure this exchange took place, as the check after it would otherwise prove
    // nothing.
    kit->WriteRecord(2, ModuleKind::Effect, 0, kit->EffectRecordOf(ModuleKind::PlateReverb, 0.5f));
    kit->WriteRecord(1, ModuleKind::Effect, 0, kit->EffectRecordOf(ModuleKind::PlateReverb, 0.5f));
    kit->WriteRecord(2, ModuleKind::Effect, 0, kit->EffectRecordOf(ModuleKind::Compressor, 0.5f));
    ASSERT_NE(first->inner, given);
    ASSERT_EQ(kit->ProductProgram(1).Effect(0)->inner, given) << "the pool hands the effect on";
    for (int b = 0; b < 2; ++b)
        kit->Block();
    expectOwnRecords("inserts that changed kind");
    EXPECT_FALSE(kit->Globals()->errors.IsRaised());
}

TEST(KitProgram, ChokeGroupsSilencePartsSharingAMaskBit)
{
    struct Case
    {
        std::uint32_t maskA, maskB;
        int velocity;
        bool bChoked;
    };
    // Masks 3 and 2 share bit 1 and choke, while 1 and 2 share none. A mask of 0 belongs to no
    // group, whichever side has it. The row with velocity 0 shows that such a note-on chokes as
    // well.
    const Case cases[] = {{1, 1, 100, true}, {1, 1, 0, true}, {3, 2, 100, true},
                          {1, 2, 100, false}, {0, 1, 100, false}, {1, 0, 100, false}};
    for (const Case& c : cases)
    {
        auto kit = MakeKit();
        std::vector<std::uint8_t> settings = kit->DefaultRecord(ModuleKind::GlobalKernelSettings, 0);
        // The choke masks are 32-bit values from byte 48 of the settings record, one for each
        // part.
        std::memcpy(settings.data() + 48 + 4 * 0, &c.maskA, 4);
        std::memcpy(settings.data() + 48 + 4 * 1, &c.maskB, 4);
        kit->WriteRecord(0, ModuleKind::GlobalKernelSettings, 0, settings);
        // Each part holds one key, as pads do: part 0 note 60, part 1 note 62.
        for (int p : {0, 1})
        {
            std::uint8_t* head = kit->ProductProgram(p).Record(kProgramHeaderSlot);
            head[kProgramHeaderLowKeyByte] = head[kProgramHeaderHighKeyByte] = static_cast<std::uint8_t>(60 + 2 * p);
        }
        kit->NoteOn(1, 62);
        for (int b = 0; b < 10; ++b)
            kit->Block();
        // Part 1 must be sounding before the other note arrives, or being silenced afterwards
        // would say nothing about the choke.
        ASSERT_FALSE(kit->ProductProgram(1).IsSilenced());
        kit->NoteOn(0, 60, c.velocity);
        kit->Block();
        EXPECT_EQ(kit->ProductProgram(1).IsSilenced(), c.bChoked) << c.maskA << " " << c.maskB << " " << c.velocity;
        // The choked part's outputs are silent at once.
        if (c.bChoked)
        {
            float* l = nullptr;
            float* r = nullptr;
            kit->ProductProgram(1).GetOutputSamples(l, r);
            EXPECT_EQ(Peak(l), 0.0f);
        }
    }
}

// --- life cycle, globals and hooks ----------------------------------------------------------------

TEST(KitLifeCycle, AFreshKernelAndItsMasterLookups)
{
    KitKernel kit;
    EXPECT_EQ(kit.GetMasterLevel(), 1.0f);
    EXPECT_FALSE(kit.HasPreviewSource());
    for (int t = 0; t < 16; ++t)
        for (int l = 0; l < 36; ++l)
            ASSERT_EQ(kit.GetMotionHold(t, l), -1.0f);
    for (int slot = 1280; slot < 1310; ++slot)
    {
        // Slots 1283 to 1304 make up the master section. Four of them have no module, but three of
        // those four still have a record, so the two lookups give different answers for 1299, 1301
        // and 1303.
        const bool inRange = slot >= 1283 && slot <= 1304;
        const bool hasModule = inRange && slot != 1299 && slot != 1300 && slot != 1301 && slot != 1303;
        EXPECT_EQ(kit.GetMasterModule(slot) != nullptr, hasModule) << slot;
        EXPECT_EQ(kit.GetMasterModuleRecord(slot) != nullptr, inRange && slot != 1300) << slot;
    }
    // The master records: the settings record follows the levels record.
    EXPECT_EQ(kit.Globals()->masterRecords, kit.GetMasterModuleRecord(1299));
    EXPECT_EQ(kit.Globals()->masterRecords + 40, kit.GetMasterModuleRecord(1301));
    // Empty master Effects (nothing written yet) are counted, not fatal.
    EXPECT_EQ(kit.GetEmptyEffectCount(), 4);
    EXPECT_FALSE(kit.Globals()->errors.IsRaised());
    kit.ResetEffectModules();
    // 36 is the four master Effects and two inserts for each of the 16 parts.
    EXPECT_EQ(kit.GetEmptyEffectCount(), 4 + 32);
    EXPECT_FALSE(kit.Globals()->errors.IsRaised());
}

// Only a kernel that rendered at the old rate may hold what was built for it: a rate set
// before the first block (a host resuming at a default rate, then at its own) asks nothing.
TEST(KitLifeCycle, ANewRateAsksOnceForAReloadOnceTheKernelHasRendered)
{
    KitKernel kit;
    kit.SetSampleRate(48000.0, 512);
    kit.SetSampleRate(96000.0, 512);
    EXPECT_EQ(kit.services.reloads, 0);
    kit.Block();
    kit.SetSampleRate(96000.0, 256);
    EXPECT_EQ(kit.services.reloads, 0) << "the same rate";
    kit.SetSampleRate(48000.0, 512);
    kit.SetSampleRate(48000.0, 512);
    EXPECT_EQ(kit.services.reloads, 1);
    EXPECT_EQ(kit.services.lastReloadRate, 48000.0);
    // A request uses up the rendering done so far. The change from 96000 to 48000 asked for a
    // reload, and since no block was rendered at 48000, moving on to 44100 asks for nothing.
    kit.SetSampleRate(44100.0, 512);
    EXPECT_EQ(kit.services.reloads, 1) << "nothing rendered at 48000";
    kit.Block();
    kit.SetSampleRate(96000.0, 512);
    EXPECT_EQ(kit.services.reloads, 2);
    EXPECT_EQ(kit.services.lastReloadRate, 96000.0);
}

TEST(KitGlobals, TheSettingsRecordSetsTheGlobalTransposition)
{
    KitKernel kit;
    std::vector<std::uint8_t> settings = kit.DefaultRecord(ModuleKind::GlobalKernelSettings, 0);
    const std::int32_t twelve = 12;
    std::memcpy(settings.data() + 28, &twelve, 4);
    kit.WriteRecord(0, ModuleKind::GlobalKernelSettings, 0, settings);
    EXPECT_EQ(kit.Globals()->globalTransposition, 12);
}

// The master settings record written by the command stream reaches the voices: its tuning
// retunes every oscillator, its transposition moves every keyboard.
TEST(KitGlobals, MasterTuningAndTranspositionReachTheVoices)
{
    auto kit = std::make_unique<KitKernel>();
    kit->WriteMasterSection(0.5f, 0.0f);
    GraphSettings s = HeldKitVoice(false);
    s.keyboardPitch = true;
    s.oscillatorRatio = 0.0f; // middle C at 440 Hz tuning
    ASSERT_TRUE(kit->LoadPart(5, s));
    // Plays one note on part 5 and returns its sound. Eight blocks are skipped so that the onset
    // is left out, then 256 blocks of 32 frames give 8192 samples. The 40 blocks after the
    // note-off let the voice end before the settings change.
    auto play = [&] {
        std::vector<float> x;
        kit->NoteOn(5, 60);
        for (int b = 0; b < 8; ++b)
            kit->Block();
        for (int b = 0; b < 256; ++b)
        {
            kit->Block();
            x.insert(x.end(), kit->GetPartBuffer(20), kit->GetPartBuffer(20) + kFrames);
        }
        kit->NoteOff(5, 60);
        for (int b = 0; b < 40; ++b)
            kit->Block();
        return x;
    };
    // Each call starts from the default record and sets both values, so nothing carries over from
    // the call before.
    auto settingsWith = [&](float tuning, std::int32_t transposition) {
        std::vector<std::uint8_t> settings = kit->DefaultRecord(ModuleKind::GlobalKernelSettings, 0);
        std::memcpy(settings.data() + 28, &transposition, 4);
        std::memcpy(settings.data() + 32, &tuning, 4);
        kit->WriteRecord(0, ModuleKind::GlobalKernelSettings, 0, settings);
    };
    const double rate = 44100.0;
    settingsWith(440.0f, 0);
    EXPECT_NEAR(Morvane::Testing::PeakFrequency(play(), rate, 200.0, 330.0, 2.0, 4096), 261.6, 0.5);
    settingsWith(430.0f, 0);
    // Tuning scales the pitch in proportion: 261.6 * 430 / 440 is about 255.7 Hz, well outside the
    // 0.5 Hz tolerance around the untuned note. Twelve semitones double it to about 523.3 Hz,
    // which is why the last search range lies higher.
    EXPECT_NEAR(Morvane::Testing::PeakFrequency(play(), rate, 200.0, 330.0, 2.0, 4096), 261.6 * 430.0 / 440.0, 0.5);
    settingsWith(440.0f, 12);
    EXPECT_EQ(kit->Globals()->globalTransposition, 12);
    EXPECT_NEAR(Morvane::Testing::PeakFrequency(play(), rate, 400.0, 650.0, 2.0, 4096), 523.3, 1.0);
}

// The clicks are looked up below the resources folder when the kernel is initialised.
TEST(KitLifeCycle, ClicksComeFromTheResourcesFolder)
{
    Morvane::Testing::ScopedTempFolder folder;
    std::filesystem::create_directories(folder.Path() / "Audio");
    const std::string written = WriteClick(folder.Path(), 40);
    // The file must be in place and the folder set before the kernel is constructed, because that
    // is when it looks for its clicks.
    std::filesystem::rename(written, folder.Path() / "Audio" / "ClickHigh.aif");
    Morvane::Resources::GetInstance()->SetResourcesFolderPath(folder.Path().string());
    KitKernel kit;
    EXPECT_TRUE(kit.HasClick(0));
    EXPECT_FALSE(kit.HasClick(1)) << "no low click file: that click stays silent";
}

// Keeps the latest event and a count, so a test can check both what was delivered and that it was
// delivered once.
class RecordingSink : public ZRKSequencerEventInterface
{
public:
    void RecordSequencerEvent(std::uint8_t status, std::uint8_t note, std::uint8_t velocity, std::int32_t) override
    {
        last = {status, note, velocity};
        ++count;
    }
    std::array<int, 3> last{};
    int count = 0;
};

TEST(KitHooks, SequencerEventsByKind)
{
    KitKernel kit;
    RecordingSink sink;
    kit.ProductGlobals().sequencerEvents = &sink;
    kit.SetEditorOpen(true);
    KernelMessage m;
    while (kit.Proxy().PopKernelEvent(m))
        ;

    // The event is packed into one word: the kind in the lowest byte, then status, pad and
    // velocity. Pad 5 becomes note 36 + 5 = 41 for the sink, and the same event also goes to the
    // host queue and the editor.
    kit.EmitSequencerEvent(91u | 0x90u << 8 | 5u << 16 | 100u << 24, 0.0f);
    EXPECT_EQ(sink.count, 1);
    EXPECT_EQ(sink.last, (std::array<int, 3>{0x90, 36 + 5, 100}));
    KernelMessage host;
    ASSERT_TRUE(kit.Proxy().PopHostMessage(host));
    EXPECT_EQ(host.GetByte(0), 91);
    ASSERT_TRUE(kit.Proxy().PopKernelEvent(m)) << "MIDI activity for the open editor";

    // Kind 92 reaches the sink as well, but is also passed to the processor as a control event
    // whose id is 2986 plus the pad, here 2993.
    kit.EmitSequencerEvent(92u | 0x90u << 8 | 7u << 16 | 90u << 24, 1.0f);
    EXPECT_EQ(sink.count, 2);
    ASSERT_EQ(kit.processor.controlEvents.size(), 1u);
    EXPECT_EQ(kit.processor.controlEvents[0].id, 2986 + 7);
    EXPECT_EQ(kit.processor.controlEvents[0].source, 1);

    kit.EmitSequencerEvent(83u | 0x1234u << 8, 0.0f);
    ASSERT_TRUE(kit.Proxy().PopHostMessage(host));

    // For kind 12 the bits above the lowest byte are a parameter number, and the float argument is
    // written to that parameter.
    kit.EmitSequencerEvent(12u | 3140u << 8, 7.0f);
    EXPECT_EQ(kit.parameters.values[3140], 7.0f);
    kit.EmitSequencerEvent(77u, 1.0f); // nothing
}

TEST(KitHooks, PatternLoopLengthsOutsideOneToSixtyFourAreBounded)
{
    struct Case
    {
        int length;
        float levels; // 3147
    };
    // From length 2 on, the expected level is log2(length) - 1: 16 gives 3 and 64 gives 5.
    // Shorter, zero and negative lengths give 0, and 100000 is treated like 64.
    const Case cases[] = {{-5, 0.0f}, {0, 0.0f}, {1, 0.0f}, {2, 0.0f}, {16, 3.0f}, {64, 5.0f}, {100000, 5.0f}};
    for (const Case& c : cases)
    {
        KitKernel kit;
        kit.patterns.length = c.length;
        kit.parameters.values[106] = 1.0f;
        // Set to a value that no row expects, so a call that writes nothing fails in each case.
        kit.parameters.values[3147] = 2.0f;
        kit.UpdatePatternLoop(0, 0, false);
        EXPECT_EQ(kit.parameters.values[3147], c.levels) << c.length;
        EXPECT_TRUE(std::isfinite(kit.parameters.values[108])) << c.length;
    }
}

TEST(KitHooks, SongAdvanceFollowsTheNextGroupsOfTheImage)
{
    SongImage song;
    song.groupCount = 3;
    song.groups[0].entryCount = 2;
    song.groups[0].codes[0] = 17;
    song.groups[0].codes[1] = 3;
    song.groups[0].next = 2;
    song.groups[1].entryCount = 1;
    song.groups[1].codes[0] = 5;
    song.groups[1].next = 0;
    song.groups[2].entryCount = 1;
    song.groups[2].codes[0] = 40;
    song.groups[2].next = 1;
    KitKernel kit;
    // The kernel reads the image through this pointer at each step, so the change made to song
    // further down is seen by the next call.
    kit.patterns.song = &song;
    kit.StartSongAtPosition();
    EXPECT_EQ(kit.parameters.values[3142], 1.0f);
    EXPECT_EQ(kit.parameters.values[3143], 1.0f);
    // Each pair is the group in 3153 and the entry in 3152. Group 0 first plays its second entry,
    // then the next links lead to group 2, to group 1 and back to group 0, which starts again at
    // entry 0.
    const float expected[][2] = {{0, 1}, {2, 0}, {1, 0}, {0, 0}, {0, 1}};
    for (const auto& step : expected)
    {
        kit.AdvanceSong();
        EXPECT_EQ(kit.parameters.values[3153], step[0]);
        EXPECT_EQ(kit.parameters.values[3152], step[1]);
    }
    // An entry without a pattern is passed over, here a whole group of one.
    song.groups[1].codes[0] = -1;
    // From group 2 the next group is 1, whose one entry now has no pattern. The step therefore
    // follows that group's own link as well and ends at group 0, entry 0.
    kit.parameters.values[3153] = 2.0f;
    kit.parameters.values[3152] = 0.0f;
    kit.AdvanceSong();
    EXPECT_EQ(kit.parameters.values[3153], 0.0f);
    EXPECT_EQ(kit.parameters.values[3152], 0.0f);
    // A group or entry outside the image is ignored.
    kit.parameters.values[3153] = 9.0f;
    kit.AdvanceSong();
    kit.StartSongAtPosition();
    EXPECT_EQ(kit.parameters.values[3153], 9.0f);
}

// What the transport tells the kernel reaches its pattern player: the song position as the
// player's host position, a followed MIDI clock tick's flags with the next block only, and
// the clock's tempo as the second tempo of the globals.
TEST(KitHooks, TransportPositionAndClockFlagsReachThePlayer)
{
    KitKernel kit;
    kit.SetSongPosition(6.5, 0);
    EXPECT_EQ(kit.player.hostPosition, 6.5);
    kit.SetSongPosition(std::numeric_limits<double>::quiet_NaN(), 1);
    EXPECT_EQ(kit.player.hostPosition, 6.5) << "no position is no move";
    kit.Block();
    EXPECT_EQ(kit.Globals()->songPositionBeats, 6.5);
    EXPECT_EQ(kit.player.clockFlags, (std::array<std::uint8_t, 2>{0, 0}));

    kit.SetMidiClockFlags(1, 1);
    kit.SetClockTempo(97.0f);
    kit.Block();
    EXPECT_EQ(kit.player.clockFlags, (std::array<std::uint8_t, 2>{1, 1}));
    EXPECT_EQ(kit.Globals()->tempo[1], 97.0f);
    kit.Block();
    EXPECT_EQ(kit.player.clockFlags, (std::array<std::uint8_t, 2>{0, 0})) << "a tick's flags last one block";
    // Zero, negative and infinite tempos are refused, and the last usable one stays in force.
    for (const float bad : {0.0f, -5.0f, std::numeric_limits<float>::infinity()})
        kit.SetClockTempo(bad);
    EXPECT_EQ(kit.Globals()->tempo[1], 97.0f);
}

TEST(KitRender, AFullRenderNeitherAllocatesNorLocksNorOpensFiles)
{
    Morvane::Testing::ScopedTempFolder folder;
    const std::string click = WriteClick(folder.Path(), 300);
    auto kit = MakeKit(0.5f, 0.5f);
    WriteKitEffects(*kit);
    ASSERT_TRUE(kit->LoadClick(0, click));
    ASSERT_TRUE(kit->LoadClick(1, click));
    std::vector<std::uint8_t> settings = kit->DefaultRecord(ModuleKind::GlobalKernelSettings, 0);
    // Parts 0 and 1 share a choke group, so the watched blocks also go through the choke path.
    // Further down, value 1740 routes part 5 to output 3.
    const std::uint32_t group = 1;
    std::memcpy(settings.data() + 48, &group, 4);
    std::memcpy(settings.data() + 52, &group, 4);
    kit->WriteRecord(0, ModuleKind::GlobalKernelSettings, 0, settings);
    kit->parameters.values[3161] = 1.0f;
    kit->parameters.values[3015] = 0.5f;
    kit->parameters.values[1740] = 3.0f;
    kit->player.playState = 1;
    kit->processor.writes.clear();

    // Notes are posted from this thread too (the producer side may lock): only the
    // blocks are watched.
    Morvane::Testing::WatchCounts seen;
    // The notes go on and off every 50 blocks and a beat comes every 20, so the 400 blocks cover
    // eight rounds of notes, releases, chokes and both settings of the second beat flag.
    for (int b = 0; b < 400; ++b)
    {
        if (b % 50 == 0)
            for (int p = 0; p < 16; ++p)
                kit->NoteOn(p, 60);
        if (b % 50 == 25)
            for (int p = 0; p < 16; ++p)
                kit->NoteOff(p, 60);
        if (b % 20 == 0)
            kit->player.beat = {true, b % 80 == 0};
        if (b == 200)
        {
            // Song mode moves on at a pattern change.
            kit->parameters.values[3151] = 1.0f;
            kit->player.step = {1, true, true};
        }
        // The watch starts after the notes and parameters are set and stops before the counts are
        // added up, so what it sees belongs to Block alone.
        Morvane::Testing::AllocationWatch watch;
        kit->Block();
        watch.Stop();
        seen += watch.Seen();
    }
    EXPECT_EQ(seen.Total(), 0) << seen;
}

} // namespace KitRenderTests
} // namespace Morvane::Kelto::Testing
