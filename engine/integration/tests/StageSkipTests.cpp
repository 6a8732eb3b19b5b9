// The work the kernel leaves out for stages with nothing to do (StageSkip): a kit rendered
// with every skip in force gives every output channel of every block, to the bit, that the
// same kit gives with one skip turned off, at the three test rates and through random host
// blocks. The song plays notes into inserts, sends that rise from zero and fall back,
// silences long enough for the meters to come to rest, and the limiter in place of the
// clipper.

#include "KitKernel.h"

#include "interface/ParameterIds.h"
#include "testing/AllocationWatch.h"
#include "testing/SignalAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <xmmintrin.h>

namespace Morvane::Kelto::Testing {
namespace StageSkipTests {

constexpr int kFrames = PluginSoftwareKernel::kBlockFrames;

// A record write as the command stream carries it, executed at the next block.
void PostRecord(KitKernel& kit, int part, ModuleKind kind, int instance, const std::vector<std::uint8_t>& record)
{
    const int section = part == 0 ? kSectionMaster : kSectionProgram;
    ASSERT_TRUE(kit.Proxy().PostBlock(static_cast<std::uint8_t>(instance), static_cast<std::uint8_t>(ToInt(kind)),
                                      static_cast<std::uint8_t>(part), static_cast<std::uint8_t>(section),
                                      record.data(), static_cast<std::int32_t>(record.size()), 0));
}

// Send mixer m (1 or 2) with part 0's channel at `level`, the others at zero.
void PostSendLevel(KitKernel& kit, int m, float level)
{
    std::vector<std::uint8_t> mixer = kit.DefaultRecord(ModuleKind::Mixer20, m);
    for (int c = 0; c < 20; ++c)
        KitKernel::SetMixerChannel(mixer, c, c == 0 ? level : 0.0f, false);
    PostRecord(kit, 0, ModuleKind::Mixer20, m, mixer);
}

void PostLimiter(KitKernel& kit, std::int32_t on)
{
    std::vector<std::uint8_t> top = kit.DefaultRecord(ModuleKind::ZRKTopSpec, 0);
    std::memcpy(top.data() + 28, &on, 4);
    PostRecord(kit, 0, ModuleKind::ZRKTopSpec, 0, top);
}

constexpr float kMasterLevel = 40.0f;

// Four parts loaded (part 3 never played, so silenced), the other twelve not: their inserts
// read silence. Part 0's inserts a Distortion and a Compressor, the others' Bypass. Both sends
// at zero: send 1's Effect passes its input on, send 2's renders a flanger. The clip meter on.
std::unique_ptr<KitKernel> MakeKit(float rate, std::uint32_t skips)
{
    auto kit = std::make_unique<KitKernel>();
    kit->Globals()->stageSkips = skips;
    kit->SetSampleRate(rate, 512);
    // Loud enough for the clip meter and the limiter to act.
    kit->WriteMasterSection(kMasterLevel, 0.0f);
    kit->WriteRecord(0, ModuleKind::Effect, 3, kit->EffectRecordOf(ModuleKind::MDAFlanger, 0.6f));
    kit->parameters.values[3043] = 1.0f;
    for (int p = 0; p < 4; ++p)
    {
        GraphSettings s;
        s.attackMs = 1.0f;
        s.releaseMs = 5.0f;
        s.sustain = 1.0f;
        s.filter = p % 2 == 0;
        if (!kit->LoadPart(p, s))
            return nullptr;
    }
    kit->WriteRecord(1, ModuleKind::Effect, 0, kit->EffectRecordOf(ModuleKind::Distortion, 0.5f));
    kit->WriteRecord(1, ModuleKind::Effect, 1, kit->EffectRecordOf(ModuleKind::Compressor, 0.8f));
    // Part 2's inserts dry Bypasses: at rest between its notes. Part 1's a Bypass still
    // gliding to its mix.
    kit->WriteRecord(3, ModuleKind::Effect, 0, kit->EffectRecordOf(ModuleKind::Bypass, 0.0f));
    kit->WriteRecord(3, ModuleKind::Effect, 1, kit->EffectRecordOf(ModuleKind::Bypass, 0.0f));
    kit->WriteRecord(2, ModuleKind::Effect, 1, kit->EffectRecordOf(ModuleKind::Bypass, 0.4f));
    const auto* sendEffect = reinterpret_cast<const EffectModuleInstance*>(
        kit->GetMasterModule(kFirstMasterEffectSlot + 3));
    EXPECT_TRUE(sendEffect != nullptr && EffectSlotRenders(sendEffect)) << "send 2's flanger does not render";
    return kit;
}

struct SongEvent
{
    double seconds;
    enum Kind
    {
        NoteOn,
        NoteOff,
        Send,
        Limiter,
    } kind;
    int part;     // the part, or the send mixer (1, 2)
    float value;  // velocity, send level or limiter switch
};

// Notes, a send raised from zero and back, the limiter switched on: with a silence after each
// sound long enough for the clip meter (then the limiter's meter) to come to rest.
constexpr SongEvent kSong[] = {
    {0.01, SongEvent::NoteOn, 0, 110},  {0.01, SongEvent::NoteOn, 1, 90},   {0.08, SongEvent::NoteOff, 0, 0},
    {0.09, SongEvent::NoteOff, 1, 0},   {0.3, SongEvent::Send, 1, 0.7f},    {0.31, SongEvent::Send, 2, 0.4f},
    {0.32, SongEvent::NoteOn, 0, 127},  {0.33, SongEvent::NoteOn, 2, 100},  {0.38, SongEvent::NoteOff, 0, 0},
    {0.39, SongEvent::NoteOff, 2, 0},   {0.4, SongEvent::Send, 1, 0.0f},    {0.41, SongEvent::Send, 2, 0.0f},
    {0.62, SongEvent::Limiter, 0, 1},   {0.63, SongEvent::NoteOn, 1, 127},  {0.68, SongEvent::NoteOff, 1, 0},
};
constexpr double kSongSeconds = 1.1;

void Post(KitKernel& kit, const SongEvent& e)
{
    switch (e.kind)
    {
    case SongEvent::NoteOn: kit.NoteOn(e.part, 60, static_cast<int>(e.value)); break;
    case SongEvent::NoteOff: kit.NoteOff(e.part, 60); break;
    case SongEvent::Send: PostSendLevel(kit, e.part, e.value); break;
    case SongEvent::Limiter: PostLimiter(kit, static_cast<std::int32_t>(e.value)); break;
    }
}

struct Rendered
{
    std::vector<float> samples; // every channel of every kernel block, then meter and limiter gain
    std::vector<float> clip;    // the clip indicator as the kernel set it, in order
};

// The song cut into the host blocks given.
Rendered RenderSong(float rate, std::uint32_t skips, const std::vector<int>& hostBlocks)
{
    auto kit = MakeKit(rate, skips);
    EXPECT_NE(kit, nullptr);
    if (kit == nullptr)
        return {};
    kit->processor.writes.clear();
    // As the plug-in renders: subnormals flushed, so tails end in zeros.
    const unsigned savedMode = _mm_getcsr();
    _mm_setcsr(savedMode | 0x8040u);
    std::vector<float> out;
    std::size_t next = 0;
    int rendered = 0;
    int delivered = 0;
    std::int32_t count = 0;
    for (const int size : hostBlocks)
    {
        kit->SetBlockSize(size);
        kit->SetHostBlockCounter(++count);
        delivered += size;
        while (rendered < delivered)
        {
            for (; next < std::size(kSong) && static_cast<int>(kSong[next].seconds * rate) < rendered + kFrames; ++next)
                Post(*kit, kSong[next]);
            Morvane::Testing::AllocationWatch watch;
            kit->Block();
            watch.Stop();
            EXPECT_EQ(watch.Seen().Total(), 0) << "at frame " << rendered << ": " << watch.Seen();
            out.insert(out.end(), kit->out.begin(), kit->out.end());
            // The meter and the limiter's gain carry on into later blocks: held to the bit too.
            out.push_back(kit->OutputStage().GetLevelMeter());
            out.push_back(kit->OutputStage().GetLimiterGain());
            rendered += kFrames;
        }
    }
    _mm_setcsr(savedMode);
    EXPECT_FALSE(kit->Globals()->errors.IsRaised());
    Rendered song{std::move(out), {}};
    for (const ParameterWrite& w : kit->processor.writes)
        if (w.id == ParamId::ClipIndicator)
            song.clip.push_back(w.value);
    return song;
}

TEST(KitStageSkips, EachSkipRendersTheSamplesOfTheFullWork)
{
    struct Case
    {
        const char* name;
        std::uint32_t off;
    };
    const Case cases[] = {
        {"repeater grid clear", StageSkip::kRepeaterGridClear},
        {"insert clears", StageSkip::kInsertClears},
        {"send at rest", StageSkip::kSendAtRest},
        {"meters at rest", StageSkip::kMeterAtRest},
        {"all", StageSkip::kAll},
    };
    for (const float rate : Morvane::Testing::kTestRates)
    {
        SCOPED_TRACE(testing::Message() << "rate " << rate);
        const int total = static_cast<int>(kSongSeconds * rate);
        const std::vector<int> hostBlocks = Morvane::Testing::RandomHostBlockSizes(total, static_cast<std::uint32_t>(rate));
        const Rendered song = RenderSong(rate, StageSkip::kAll, hostBlocks);
        const std::vector<float>& skipping = song.samples;
        ASSERT_FALSE(skipping.empty());
        // The song sounds, and its main pair ends in a long stretch at one level (the tails'
        // residue), where the meter comes to rest.
        const std::size_t blockFloats = static_cast<std::size_t>(KitKernel::kChannels * kFrames + 2);
        const std::size_t blocks = skipping.size() / blockFloats;
        float loudest = 0.0f;
        std::size_t restingAtEnd = 0;
        for (std::size_t b = 0; b < blocks; ++b)
        {
            const float* main = skipping.data() + b * blockFloats;
            bool level = true;
            for (int i = 0; i < 2 * kFrames; ++i)
            {
                loudest = std::max(loudest, std::fabs(main[i]));
                level = level && std::fabs(main[i]) == std::fabs(main[0]);
            }
            restingAtEnd = level ? restingAtEnd + 1 : 0;
        }
        EXPECT_GT(loudest, 0.9f);
        EXPECT_GT(restingAtEnd, 100u);
        // The clipper's meter went above 0 dB and back.
        ASSERT_NE(std::find(song.clip.begin(), song.clip.end(), 1.0f), song.clip.end());
        ASSERT_EQ(song.clip.back(), 0.0f);
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            const Rendered all = RenderSong(rate, StageSkip::kAll & ~c.off, hostBlocks);
            const std::vector<float>& full = all.samples;
            EXPECT_EQ(all.clip, song.clip);
            ASSERT_EQ(full.size(), skipping.size());
            for (std::size_t b = 0; b < blocks; ++b)
                ASSERT_EQ(std::memcmp(full.data() + b * blockFloats, skipping.data() + b * blockFloats,
                                      blockFloats * sizeof(float)),
                          0)
                    << "block " << b;
        }
    }
}

} // namespace StageSkipTests
} // namespace Morvane::Kelto::Testing
