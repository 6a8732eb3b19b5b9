// The vocal filter: formants weighted by the cursor, the mix, the cursor's reports to the
// editor, and both stored layouts of the vowel points.

#include "dsp/VocalFilterModule.h"

#include "EffectRig.h"

#include "engine/kernel/KernelBase.h"
#include "testing/SignalAnalysis.h"

#include <array>
#include <cmath>
#include <cstring>

namespace Morvane::Kelto {
namespace VocalFilterTests {

using namespace Testing;
using namespace Morvane::Testing;

struct VowelPlace
{
    float x;
    float y;
};

// A stored record in the setter's layout (parameter n = word n, the points three apart).
std::vector<std::int16_t> VocalWords(float mix, bool lfo, float padX, float padY, const std::array<VowelPlace, 5>& points)
{
    // Nine leading words and five points of three words each: 9 + 5 * 3 = 24, the length that word
    // 2 also carries. The last point fills words 21 to 23.
    std::vector<std::int16_t> w(24, 0);
    w[2] = 24;
    w[3] = Word(mix);
    w[4] = Word(0.5f);
    w[5] = lfo ? 1 : 0;
    w[6] = Word(0.5f);
    w[7] = Word(padX);
    w[8] = Word(padY);
    for (int v = 0; v < 5; ++v)
    {
        w[static_cast<std::size_t>(9 + 3 * v)] = 1;
        w[static_cast<std::size_t>(10 + 3 * v)] = Word(points[static_cast<std::size_t>(v)].x);
        w[static_cast<std::size_t>(11 + 3 * v)] = Word(points[static_cast<std::size_t>(v)].y);
    }
    return w;
}

constexpr std::array<VowelPlace, 5> kStartPlaces = {{{0.5f, 0.1f}, {0.7f, 0.3f}, {0.6f, 0.7f}, {0.4f, 0.7f}, {0.3f, 0.3f}}};

TEST(VocalFilter, TheCursorOnAVowelTunesTheFormantsToItsSet)
{
    // Vowel point 2 under the cursor, the others in the far corners.
    const std::array<VowelPlace, 5> places = {{{0.0f, 0.0f}, {1.0f, 0.0f}, {0.5f, 0.5f}, {0.0f, 1.0f}, {1.0f, 1.0f}}};
    for (const float rate : kTestRates)
    {
        SCOPED_TRACE(rate);
        SoloEffect s(ModuleKind::VocalFilter, rate);
        s.rig.Load(VocalWords(1.0f, false, 0.5f, 0.5f, places));
        s.rig.Init();
        // Fifty blocks of noise give the smoothed weights time to settle before the formants are
        // read; the two seeds make the channels differ.
        s.rig.Run(Noise(32 * 50, 1u), Noise(32 * 50, 2u));
        const VocalFilterInstance& v = s.rig.State<VocalFilterInstance>();
        for (int j = 0; j < kFormants; ++j)
            EXPECT_NEAR(v.formants[j].frequency, kVowelFormants[2][j], 1.0f) << j;
    }
}

TEST(VocalFilter, MixZeroGivesTheInput)
{
    SoloEffect s(ModuleKind::VocalFilter);
    s.rig.Load(VocalWords(0.0f, false, 0.3f, 0.6f, kStartPlaces));
    s.rig.Init();
    s.rig.Run(Noise(32 * 2500, 3u), Noise(32 * 2500, 4u)); // the mix settles from 0.5
    const std::vector<float> input = Noise(32 * 20, 5u);
    const StereoSignal out = s.rig.Run(input, input);
    for (std::size_t n = 0; n < input.size(); ++n)
        ASSERT_NEAR(out.left[n], input[n], 1e-6f) << n;
}

// An outbox that keeps what the filter posts.
class Outbox : public KernelBase
{
public:
    // AllocateOutgoingMessage returns a pointer into entries, and the filter fills it in
    // afterwards. Reserving 64 places keeps the vector from moving its elements while such a
    // pointer is in use; a test that posts more would need a larger reserve.
    explicit Outbox(KernelGlobals* globals) : KernelBase(1, globals, nullptr) { entries.reserve(64); }
    // Each entry is 268 bytes whatever size is asked for, so the requested size is kept separately
    // for the test to check.
    void* AllocateOutgoingMessage(std::int32_t size) override
    {
        sizes.push_back(size);
        entries.emplace_back();
        return entries.back().data();
    }
    // Sends nothing, so that the posted entries stay in place for inspection.
    void FlushOutgoingMessages() override {}

    std::vector<std::int32_t> sizes;
    std::vector<std::array<std::uint8_t, 268>> entries;
};

TEST(VocalFilter, AMovingCursorIsReportedEveryEightyBlocksAndARestingOneNot)
{
    SoloEffect s(ModuleKind::VocalFilter);
    Outbox outbox(s.engine.globals.get());
    s.engine.globals->kernelBase = &outbox;
    s.rig.Load(VocalWords(0.5f, false, 0.8f, 0.5f, kStartPlaces));
    s.rig.Init();

    // Resting: the first report gives its place, then nothing.
    s.rig.Silence(80 * 6);
    ASSERT_EQ(outbox.sizes.size(), 1u);

    // Circling (the Lfo on): a report every 80 blocks, on the circle of the pad's radius.
    s.rig.Set(5, 1);
    s.rig.Silence(80 * 5);
    // The resting report plus one for each of the five intervals of 80 blocks.
    ASSERT_EQ(outbox.sizes.size(), 6u);
    for (std::size_t k = 0; k < outbox.sizes.size(); ++k)
    {
        SCOPED_TRACE(k);
        EXPECT_EQ(outbox.sizes[k], kVocalCursorEventBytes);
        const auto& e = outbox.entries[k];
        std::int32_t words[3];
        float place[2];
        std::memcpy(words, e.data(), sizeof(words));
        // The position follows three 32-bit words, so it starts at byte 12.
        std::memcpy(place, e.data() + 12, sizeof(place));
        EXPECT_EQ(words[0], 20);
        EXPECT_EQ(words[1], 6483);
        EXPECT_EQ(words[2], (1 << 8) | EffectRig::kPart);
        // The pad was loaded at (0.8, 0.5), 0.3 from the centre (0.5, 0.5). The resting report
        // lies on that circle too, so the loop can include it.
        EXPECT_NEAR(std::hypot(place[0] - 0.5f, place[1] - 0.5f), 0.3f, 1e-3f);
    }
    // The outbox is declared after s and so destroyed before it; clearing the pointer keeps the
    // engine from holding a dead object while s is torn down.
    s.engine.globals->kernelBase = nullptr;
}

TEST(VocalFilter, BothStoredLayoutsOfTheVowelPointsLoadToTheSamePlaces)
{
    struct Case
    {
        const char* name;
        int version;
        int length;
        int stride;
    };
    // Neither version nor length settles the layout alone: version 1 appears with both spacings,
    // and so does a length of 30. Four apart, the points end at word 9 + 5 * 4 = 29, which a
    // record of 24 words could not hold.
    const Case cases[] = {
        {"four apart in the older files", 1, 30, 4},
        {"three apart as the setter numbers them", 1, 24, 3},
        {"three apart in the setter's layout version", 2, 30, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::int16_t> w(static_cast<std::size_t>(c.length), 0);
        // The version sits in the high byte of word 0, so version 1 is stored as 256.
        w[0] = static_cast<std::int16_t>(c.version << 8);
        w[2] = static_cast<std::int16_t>(c.length);
        for (int v = 0; v < 5; ++v)
        {
            const auto at = static_cast<std::size_t>(9 + c.stride * v);
            // The two layouts mark a set flag with different words, but both must load as 1.
            w[at] = static_cast<std::int16_t>(c.stride == 4 ? 16256 : 1);
            // x rises from 0.1 to 0.9 while y falls from 0.9 to 0.5, so each point has its own
            // pair and a wrong spacing cannot pass unnoticed.
            w[at + 1] = Word(0.1f + 0.2f * static_cast<float>(v));
            w[at + 2] = Word(0.9f - 0.1f * static_cast<float>(v));
        }
        SoloEffect s(ModuleKind::VocalFilter);
        s.rig.Load(w);
        const auto& r = s.rig.Record<VocalFilterRecord>();
        EXPECT_EQ(r.changeCounter, 1);
        for (int v = 0; v < 5; ++v)
        {
            EXPECT_EQ(r.points[v].flag, 1) << v;
            EXPECT_NEAR(r.points[v].x, 0.1f + 0.2f * static_cast<float>(v), 1e-4f) << v;
            EXPECT_NEAR(r.points[v].y, 0.9f - 0.1f * static_cast<float>(v), 1e-4f) << v;
        }
    }
}

TEST(VocalFilter, WeightsThatAreNotANumberBecomeOne)
{
    // Every point exactly one away from the cursor: all weights 0, their sum 0.
    const std::array<VowelPlace, 5> places = {{{1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}}};
    // The cursor is at (0, 0) and each point at (1, 0), so normalising the weights would divide 0
    // by 0. One NaN reaching a recursive filter would stay in its state, which is why the output
    // is checked as well as the weights.
    SoloEffect s(ModuleKind::VocalFilter);
    s.rig.Load(VocalWords(1.0f, false, 0.0f, 0.0f, places));
    s.rig.Init();
    const StereoSignal out = s.rig.Run(Noise(32 * 20, 6u), Noise(32 * 20, 7u));
    for (const float w : s.rig.State<VocalFilterInstance>().smoothedWeights)
        EXPECT_EQ(w, 1.0f);
    EXPECT_TRUE(AllFinite(out.left));
    EXPECT_TRUE(AllFinite(out.right));
}

} // namespace VocalFilterTests
} // namespace Morvane::Kelto
