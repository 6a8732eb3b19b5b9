// Records of any words and any length, and parameter changes of any value, into the
// oscillator, filter, modulation and resonator kinds: no read or write outside a table,
// ring or line (the sanitizers watch), and nothing but finite samples out.

#include "AnyKindRig.h"

#include "testing/SignalAnalysis.h"

#include <string>
#include <vector>

namespace Morvane::Kelto {
namespace {

using namespace Testing;
using namespace Morvane::Testing;

// One generator runs through all 720 rigs (3 rates, 10 kinds, 24 rounds), so a round's input
// depends on every draw before it; adding or removing a draw changes all later rounds.
TEST(BadInput, AnyWordsKeepEveryKindInsideItsTablesAndFinite)
{
    TestRandom random{20240611u};
    for (const float rate : {44100.0f, 96000.0f, 192000.0f})
        for (const KindUnderTest& k : kRenderingKinds)
            for (int round = 0; round < 24; ++round)
            {
                SCOPED_TRACE("kind " + std::to_string(ToInt(k.kind)) + " round " + std::to_string(round) + " at " +
                             std::to_string(rate));
                AnyKindRig rig(k.kind, k.inputs, rate);
                rig.Header().slot = static_cast<std::uint16_t>(random.Next() % 128);
                rig.Header().instance = static_cast<std::uint16_t>(random.Next() % 16);

                // Between 1 and 48 words, so data() always points at real storage.
                std::vector<std::int16_t> stored(random.Next() % 48 + 1);
                for (std::int16_t& w : stored)
                    w = random.Word();
                // The length runs from 0 to the full size, so records may be empty or cut short
                // but never claim more words than exist.
                GetModuleLoader(ToInt(k.kind))(stored.data(), static_cast<int>(random.Next() % (stored.size() + 1)),
                                               rig.record.bytes, rig.h.globals.get());
                auto someChange = [&] {
                    GetModuleSetter(ToInt(k.kind))(random.Word(), static_cast<int>(random.Next() % 40), nullptr,
                                                   nullptr, nullptr, nullptr, rig.record.bytes, rig.h.globals.get());
                };
                // These changes land before Init, so the voice starts from a record already
                // altered.
                for (int i = 0; i < 8; ++i)
                    someChange();

                rig.InitAndBind(static_cast<int>(random.Next() % 32));
                rig.Connect(random);
                for (int block = 0; block < 24; ++block)
                {
                    // Blocks 5, 11, 17 and 23 change a parameter on the running voice just before
                    // rendering.
                    if (block % 6 == 5)
                        someChange();
                    rig.Block(random, block < 12 ? 1.0f : 2.0f);
                    const auto values = rig.Outputs();
                    // A failure here ends the whole test, skipping the remaining rounds.
                    ASSERT_TRUE(AllFinite(values)) << "block " << block;
                }
                EXPECT_FALSE(rig.h.globals->errors.IsRaised());
            }
}

} // namespace
} // namespace Morvane::Kelto
