// A part's reload in the product kernel: the sample bank forgets the cells of the instrument
// that goes (the new one's loads follow it), and a reload of every part works the pattern
// loop out afresh from the current bank and pattern.

#include "KitKernel.h"
#include "SampleFiles.h"

#include "engine/product/KernelSampleBank.h"
#include "interface/ParameterIds.h"
#include "testing/AllocationWatch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace Morvane::Kelto {
namespace {

using Testing::KitKernel;

// The editor's sample load request for cell (part, layer, row, column); the loader owns the
// file from then on.
void RequestSample(KitKernel& kit, int part, int layer, int row, int column, Testing::LoadWaiter& listener)
{
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(kit.DispatchCommand(Testing::kSampleLoadCommand,
                                  Testing::SampleLoadPayload(part, layer, row, column, file, &listener)),
              0);
}

// The block that runs the load command, watched: the reload allocates, locks and opens nothing.
void ReloadWatched(KitKernel& kit, int commandPart)
{
    ASSERT_TRUE(kit.Proxy().PostBeginPartLoad(static_cast<std::uint8_t>(commandPart)));
    Morvane::Testing::AllocationWatch watch;
    kit.Block();
    EXPECT_EQ(watch.Stop(), 0) << watch.Seen();
}

TEST(PartReload, APartForgetsItsBankCellsAndAllPartsWorkThePatternLoopOutAfresh)
{
    auto kit = std::make_unique<KitKernel>();
    Testing::LoadWaiter listener;
    RequestSample(*kit, 2, 1, 2, 3, listener);
    RequestSample(*kit, 5, 0, 4, 4, listener);
    const KernelSampleBank& bank = kit->SampleBank();
    ASSERT_GE(bank.GetCellEntry(2, 1, 2, 3), 0);
    ASSERT_GE(bank.GetCellEntry(5, 0, 4, 4), 0);
    kit->Block();

    // Stale loop controls of the project before: the loop levels of a 64-step pattern.
    kit->parameters.values[ParamId::LoopLevels] = 5.0f;
    kit->parameters.values[ParamId::LoopDivide] = 0.75f;
    kit->parameters.values[ParamId::Bank] = 1.0f;
    kit->parameters.values[ParamId::Pattern] = 4.0f;
    kit->patterns.length = 16;

    ReloadWatched(*kit, 3);
    EXPECT_EQ(bank.GetCellEntry(2, 1, 2, 3), -1) << "part 3's cells go with its instrument";
    EXPECT_GE(bank.GetCellEntry(5, 0, 4, 4), 0) << "another part keeps its own";
    EXPECT_EQ(kit->parameters.values[ParamId::LoopLevels], 5.0f) << "one part's reload leaves the loop";

    kit->processor.writes.clear();
    ReloadWatched(*kit, 0);
    EXPECT_EQ(bank.GetUsedEntryCount(), 0);
    EXPECT_EQ(kit->patterns.asked.bank, 1);
    EXPECT_EQ(kit->patterns.asked.pattern, 4);
    // 16 steps: three loop levels. The reset leaves the divide as the project has it.
    EXPECT_EQ(kit->parameters.values[ParamId::LoopLevels], 3.0f);
    EXPECT_EQ(kit->parameters.values[ParamId::LoopDivide], 0.75f);
    bool levelsSet = false;
    bool positionSet = false;
    for (const auto& write : kit->processor.writes)
    {
        levelsSet |= write.id == ParamId::LoopLevels;
        positionSet |= write.id == ParamId::LoopPosition;
        EXPECT_NE(write.id, ParamId::LoopDivide);
    }
    EXPECT_TRUE(levelsSet);
    EXPECT_TRUE(positionSet);

    EXPECT_TRUE(listener.WaitFor(2)) << "both requests still reach their listener";
    kit.reset();
}

} // namespace
} // namespace Morvane::Kelto
