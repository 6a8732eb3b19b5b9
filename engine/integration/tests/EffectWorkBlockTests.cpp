/*
 * Checks how a kernel equips an Effect in its global section when a record arrives: the hosted
 * inner effect comes from a module pool and two work blocks come from the block pool. A test
 * kernel supplies the record bytes and the live instance through two overrides, and WriteEffect
 * sends it a record as a load command. The tests then compare pool free counts and reference
 * counts before and after, so a leaked or doubly returned block shows as a wrong number. The
 * instance must be taken before the first write.
 */
#include "VoiceGraphKernel.h"

#include "dsp/EffectModule.h"

#include "engine/plumbing/KernelCommand.h"
#include "engine/plumbing/ModulePools.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace Morvane::Kelto;
using namespace Morvane::Kelto::Testing;

namespace {

// A kernel whose global section holds one Effect, the way a product kernel keeps its
// master effects: the record and the live instance are the product's.
class MasterEffectKernel : public VoiceGraphKernel
{
public:
    const int effectSlot = GetModuleSlotIndex(kSectionMaster, ToInt(ModuleKind::Effect), 0);
    alignas(16) std::uint8_t record[sizeof(EffectRecord)] = {};
    // Null until TakeEffectInstance runs; it then points to an instance taken from this kernel's
    // own pool, so it must not be used after the kernel is gone.
    EffectModuleInstance* effect = nullptr;

    void TakeEffectInstance()
    {
        const int kind = ToInt(ModuleKind::Effect);
        effect = static_cast<EffectModuleInstance*>(TakeModuleInstance(ModulePools().Pool(GetModulePoolClass(kind)), kind));
    }

    // One whole Effect record holding `innerKind`, written as a single chunk.
    void WriteEffect(int innerKind, bool raw = false)
    {
        EffectRecord r{};
        r.innerKind = static_cast<std::uint8_t>(innerKind);
        r.mix = 0.5f;
        // One control word, then the record. The division drops a remainder, so the record's size
        // must be a multiple of 4: a 100-byte record would need 1 + 25 = 26 words.
        std::vector<std::uint32_t> chunk(1 + sizeof(r) / 4);
        std::memcpy(chunk.data() + 1, &r, sizeof(r));
        // The size field sits in bits 8 to 15, right below the flag at bit 16, so sizeof(r) / 2 +
        // 4 has to stay under 256; 100 bytes would give 54.
        chunk[0] = static_cast<std::uint32_t>(kSectionMaster) | (sizeof(r) / 2 + 4) << 8 | 1u << 16; // first, last
        const std::uint32_t header = CommandCode_LOAD_BLOCK | static_cast<std::uint32_t>(ToInt(ModuleKind::Effect)) << 16;
        WriteModuleBlock(header, chunk, raw);
    }

protected:
    std::uint8_t* GetGlobalModuleRecord(int slot, int* length) override
    {
        *length = slot == effectSlot ? static_cast<int>(sizeof(record)) : 0;
        // Slots other than the Effect's answer null with length 0; the length is written in both
        // cases, so the caller has to pass a valid pointer.
        return slot == effectSlot ? record : nullptr;
    }
    ModuleInstance* GetGlobalModuleInstance(int slot) override
    {
        // Dereferences effect for its slot, which is why SetUp takes the instance before a test
        // writes a record.
        return slot == effectSlot ? &effect->common : nullptr;
    }
};

class EffectWorkBlockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kernel = std::make_unique<MasterEffectKernel>();
        kernel->Init();
        kernel->TakeEffectInstance();
        ASSERT_NE(kernel->effect, nullptr);
    }
    SignalBufferPools& Blocks() { return kernel->SignalPools(); }

    std::unique_ptr<MasterEffectKernel> kernel;
};

} // namespace

TEST_F(EffectWorkBlockTest, EffectGetsTwoWorkBlocksThatARewriteReplaces)
{
    const int freeBefore = Blocks().blockFreeCount;
    kernel->WriteEffect(ToInt(ModuleKind::Bypass));

    EffectModuleInstance& e = *kernel->effect;
    ASSERT_NE(e.inner, nullptr);
    EXPECT_EQ(e.innerKind, ToInt(ModuleKind::Bypass));
    // Two blocks fewer, one for each output.
    EXPECT_EQ(Blocks().blockFreeCount, freeBefore - 2);
    for (int k = 0; k < 2; ++k)
    {
        ASSERT_NE(e.outputs[k], nullptr);
        EXPECT_EQ(e.outputs[k], kernel->GetEffectWorkBlock(0, 0, k));
        // One use only, although the Effect and its hosted effect both point to the block.
        EXPECT_EQ(e.outputs[k]->referenceCount, 1);
        EXPECT_EQ(GetModuleOutput(e.inner, k), e.outputs[k]); // the hosted effect writes there
    }
    EXPECT_NE(e.outputs[0], e.outputs[1]);

    // A second record gives the old blocks and hosted effect back before taking new ones.
    const int innerPoolFree = kernel->ModulePools().Pool(GetModulePoolClass(ToInt(ModuleKind::BitCrusher))).freeCount;
    kernel->WriteEffect(ToInt(ModuleKind::BitCrusher));
    EXPECT_EQ(e.innerKind, ToInt(ModuleKind::BitCrusher));
    // Still two down and not four: the rewrite returned the first pair.
    EXPECT_EQ(Blocks().blockFreeCount, freeBefore - 2);
    // The count was read while Bypass was hosted. It stays equal because both kinds draw on the
    // same pool: one instance goes back and one is taken.
    EXPECT_EQ(kernel->ModulePools().Pool(GetModulePoolClass(ToInt(ModuleKind::BitCrusher))).freeCount, innerPoolFree);

    // Raw writes only store the record.
    kernel->WriteEffect(ToInt(ModuleKind::Bypass), true);
    EXPECT_EQ(e.innerKind, ToInt(ModuleKind::BitCrusher));
    EXPECT_EQ(Blocks().blockFreeCount, freeBefore - 2);
    EXPECT_EQ(kernel->GetBufferShortageCount(), 0);
}

TEST_F(EffectWorkBlockTest, AnOutputAConnectionCarriesIsSharedNotReplaced)
{
    SignalBuffer* carried = TakeBlockBuffer(Blocks());
    carried->referenceCount = 1; // the connection's
    // Set before the write, so that the kernel finds output 0 already occupied and adds its own
    // use to the count, from 1 to 2, instead of taking a new block.
    kernel->effect->outputs[0] = carried;
    kernel->WriteEffect(ToInt(ModuleKind::Bypass));
    EXPECT_EQ(kernel->effect->outputs[0], carried);
    EXPECT_EQ(carried->referenceCount, 2);

    // The next record drops the kernel's use only: the connection keeps its buffer.
    const int freeBefore = Blocks().blockFreeCount;
    kernel->WriteEffect(ToInt(ModuleKind::Bypass));
    EXPECT_EQ(carried->referenceCount, 2);
    // The rewrite lowers the carried block's count from 2 to 1 and raises it again, so it never
    // returns to the pool; the other output's block is swapped one for one.
    EXPECT_EQ(Blocks().blockFreeCount, freeBefore);
}

TEST_F(EffectWorkBlockTest, AnEffectThePoolsCannotSupplyIsDroppedAndReported)
{
    struct Case
    {
        const char* name;
        bool drainBlocks;
        bool drainInnerPool;
    };
    const Case cases[] = {{"no work blocks", true, false}, {"no hosted effect", false, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh kernel for each case, on top of the one the framework set up: drained pools and
        // a shortage count of 1 must not carry over into the next case.
        SetUp();
        std::vector<SignalBuffer*> blocks;
        if (c.drainBlocks)
            while (SignalBuffer* b = TakeBlockBuffer(Blocks()))
                blocks.push_back(b);
        ModulePool& innerPool = kernel->ModulePools().Pool(GetModulePoolClass(ToInt(ModuleKind::Bypass)));
        if (c.drainInnerPool)
            while (TakeModuleInstance(innerPool, ToInt(ModuleKind::Bypass)) != nullptr)
            {
            }
        // Read after draining, so it is 0 in the first case. In the second, an equal count after
        // the write shows that no work block stays taken when the hosted effect is missing.
        const int freeBlocks = Blocks().blockFreeCount;

        kernel->WriteEffect(ToInt(ModuleKind::Bypass));
        EXPECT_EQ(kernel->GetBufferShortageCount(), 1);
        EXPECT_FALSE(kernel->Globals()->errors.IsRaised());
        EXPECT_EQ(kernel->effect->inner, nullptr);
        EXPECT_EQ(kernel->GetEffectWorkBlock(0, 0, 0), nullptr);
        EXPECT_EQ(Blocks().blockFreeCount, freeBlocks);
        for (SignalBuffer* b : blocks)
            GiveBackSignalBuffer(Blocks(), b);
    }
}

TEST_F(EffectWorkBlockTest, ARecordNamingAKindThatCannotLiveInTheSlotLeavesItEmpty)
{
    // A raw record from outside may name any kind: the slot is left empty (its input passes
    // through) and the write counted as refused, where Init would have stopped the engine.
    kernel->WriteEffect(ToInt(ModuleKind::Bypass));
    // Read while the Bypass effect holds its two blocks, hence the + 2 below. It holds in every
    // round: the first refused kind returns both, and later ones have none left to return.
    const int freeBlocks = Blocks().blockFreeCount;
    for (const int kind : {ToInt(ModuleKind::Mixer20), ToInt(ModuleKind::Effect), ToInt(ModuleKind::AudioIN), 255})
    {
        SCOPED_TRACE(kind);
        const int refused = kernel->GetRefusedWriteCount();
        kernel->WriteEffect(kind);
        EXPECT_EQ(kernel->GetRefusedWriteCount(), refused + 1);
        EXPECT_EQ(kernel->effect->inner, nullptr);
        EXPECT_FALSE(kernel->Globals()->errors.IsRaised());
        EXPECT_EQ(Blocks().blockFreeCount, freeBlocks + 2) << "the work blocks went back";
    }
    // A refused write does not disable the slot: a valid kind is hosted again.
    kernel->WriteEffect(ToInt(ModuleKind::BitCrusher));
    EXPECT_EQ(kernel->effect->innerKind, ToInt(ModuleKind::BitCrusher));
}
