// A pad's instrument loaded again through the plug-in: the kernel's sample bank forgets the
// pad's cells (the samples of the instrument that goes), and a load of the whole project works
// the pattern loop out afresh from the project's pattern.

#include "PluginTestSupport.h"
#include "SoundingKit.h"

#include "engine/plumbing/KernelProtocol.h"
#include "engine/product/KernelSampleBank.h"
#include "model/ZRKPatternRecallInfoReader.h"
#include "testing/ThreadWatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>

namespace Morvane::Kelto::Testing {
namespace {

class CountingListener : public StreamingService::SampleLoaderListener
{
public:
    void OnSampleDone() override { done.fetch_add(1); }
    void OnLoadingCancelled() override {}
    std::atomic<int> done { 0 };
};

// A sample load request (83/14) for cell (pad, layer, row, column), into the kernel's queue as
// the editor side sends it; the loader owns the file from then on.
bool RequestSample(ZRKAudioProcessor& processor, int pad, int layer, int row, int column, CountingListener& listener)
{
    std::FILE* file = std::tmpfile();
    if (file == nullptr)
        return false;
    const auto stream = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(file));
    const auto callback = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&listener));
    const std::uint32_t payload[] = { static_cast<std::uint32_t>(pad | layer << 8 | row << 16 | column << 24),
                                      static_cast<std::uint32_t>(stream), static_cast<std::uint32_t>(stream >> 32),
                                      static_cast<std::uint32_t>(callback), static_cast<std::uint32_t>(callback >> 32) };
    const std::uint32_t word = ShortRequestWord(ShortRequest::LoadSample, 0, 0, true) | (4u + sizeof payload) << 16;
    return processor.GetKernel()->Proxy().PostToHostQueue(word, sizeof payload, payload);
}

TEST(PadReload, APadsReloadForgetsItsBankCellsAndAProjectReloadItsLoopLevels)
{
    auto processor = MakeKitProcessor();
    std::string why;
    ASSERT_TRUE(SettleKit(*processor, &why)) << why;
    const KernelSampleBank& bank = processor->GetProductKernel()->SampleBank();
    CountingListener listener;
    ASSERT_TRUE(RequestSample(*processor, 2, 1, 2, 3, listener));
    ASSERT_TRUE(RequestSample(*processor, 5, 0, 4, 4, listener));
    RenderSilentKitBlock(*processor);
    ASSERT_GE(bank.GetCellEntry(2, 1, 2, 3), 0);
    ASSERT_GE(bank.GetCellEntry(5, 0, 4, 4), 0);

    ASSERT_TRUE(processor->GetUIEventManager()->StartPadRefresh(2));
    ASSERT_TRUE(SettleKit(*processor, &why)) << why;
    EXPECT_EQ(bank.GetCellEntry(2, 1, 2, 3), -1) << "pad 3's cells went with its instrument";
    EXPECT_GE(bank.GetCellEntry(5, 0, 4, 4), 0) << "pad 6 kept its own";

    // Loop levels left from another pattern; the project's pattern decides them again.
    processor->SetParameter(ParamId::LoopLevels, 5.0f, ParameterChanges::kModelOnly);
    const int length = processor->GetChunkManager()->GetPatternInfoReader().GetPatternLength(
        static_cast<int>(processor->GetParameter(ParamId::Bank)),
        static_cast<int>(processor->GetParameter(ParamId::Pattern)));
    ASSERT_GE(length, 2);
    ASSERT_TRUE(processor->GetUIEventManager()->ReloadAllPrograms());
    ASSERT_TRUE(SettleKit(*processor, &why)) << why;
    EXPECT_EQ(bank.GetUsedEntryCount(), 0);
    EXPECT_EQ(processor->GetParameter(ParamId::LoopLevels), std::floor(std::log2(static_cast<float>(length))) - 1.0f);

    EXPECT_TRUE(Morvane::Testing::WaitUntil([&] { return listener.done.load() >= 2; }))
        << "both requests reached their listener";
}

} // namespace
} // namespace Morvane::Kelto::Testing
