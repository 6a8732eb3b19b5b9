// The order a voice runs its modules in: the keyboard, the envelopes, the modulators, the
// sources, the filters, the rest, then the amplifiers, each group in position order and only
// modules that feed something; the same through Render, through RenderVoices without batches,
// and through RenderVoices with the filters handed to a batch in step.

#include "engine/modules/ModuleDispatch.h"
#include "engine/modules/ModuleKind.h"
#include "engine/plumbing/KernelGlobals.h"
#include "engine/plumbing/ModulePools.h"
#include "engine/plumbing/SignalBuffer.h"
#include "engine/voices/KernelVoice.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace Morvane::Kelto {
namespace {

std::vector<const ModuleInstance*> g_ran;

void Record(ModuleInstance* m, const ConnectionRecord*, SignalBuffer* const*, const std::int32_t*)
{
    g_ran.push_back(m);
}

void FiltersInStep(ModuleCall* calls, int count)
{
    for (int c = 0; c < count; ++c)
        g_ran.push_back(calls[c].instance);
}

int BusyEnvelope(const ModuleInstance*)
{
    return 2;
}

void NoBus(ModuleInstance*, float*, float*) {}

constexpr int kVoices = 3;

struct Slot
{
    ModuleKind kind;
    bool feeds;
};

// Positions 0-2 the keyboard, an envelope and an amplifier; the rest mixed on purpose.
constexpr Slot kSlots[] = {
    {ModuleKind::Keyboard, true},     {ModuleKind::Envelope, true}, {ModuleKind::Vca, true},
    {ModuleKind::Filter, true},       {ModuleKind::Oscillator, true}, {ModuleKind::BodShift, true},
    {ModuleKind::Lfo, true},          {ModuleKind::Oscillator, false}, {ModuleKind::CVModulator, true},
    {ModuleKind::Filter, true},       {ModuleKind::SamplePlayer, true}, {ModuleKind::BodShift, true},
    {ModuleKind::Filter, false},
};
constexpr int kSlotCount = static_cast<int>(std::size(kSlots));
// What one voice runs, by position.
const std::vector<int> kOrder = {0, 1, 6, 8, 4, 10, 3, 9, 5, 11, 2};

struct VoiceRig
{
    std::unique_ptr<KernelGlobals> globals = std::make_unique<KernelGlobals>();
    std::unique_ptr<ModulePoolSet> pools = std::make_unique<ModulePoolSet>();
    std::unique_ptr<SignalBufferPools> signalPools = std::make_unique<SignalBufferPools>();
    std::uint8_t records[kSlotCount][64] = {};
    VoiceGraph graph;
    KernelVoice voices[kVoices] = {};
    ModuleInstance* modules[kVoices][kVoiceModuleCount] = {};
    SignalBuffer* buffers[kVoices][kVoiceConnectionCount] = {};
    float busStorage[kVoices][4][32] = {};
    // The tables RenderVoices takes: each voice's four buses, and the voices.
    float* buses[kVoices][4] = {};
    float* const* busTable[kVoices] = {};
    KernelVoice* voiceTable[kVoices] = {};
    std::vector<std::pair<int, ModuleKindOps>> saved;

    VoiceRig()
    {
        for (int v = 0; v < kVoices; ++v)
        {
            for (int b = 0; b < 4; ++b)
                buses[v][b] = busStorage[v][b];
            busTable[v] = buses[v];
            voiceTable[v] = &voices[v];
        }
        ModuleKindOps ops;
        ops.process = Record;
        for (const Slot& s : kSlots)
        {
            const int kind = static_cast<int>(s.kind);
            bool known = false;
            for (const auto& k : saved)
                known = known || k.first == kind;
            if (!known)
                saved.emplace_back(kind, GetModuleKindOps(kind));
            RegisterModuleKindOps(kind, ops);
        }
        RegisterVoiceKindHooks(BusyEnvelope, NoBus, nullptr, nullptr);
        pools->SetInstanceInitialiser(InitModuleOutputs);
        InitSignalBufferPools(*signalPools, &globals->errors);
        globals->signalPools = signalPools.get();

        graph.moduleCount = kSlotCount;
        graph.keyboardPosition = 0;
        graph.envelopeCount = 1;
        graph.amplifierCount = 1;
        graph.gatePositions[0] = 2;
        for (int p = 0; p < kSlotCount; ++p)
        {
            graph.kinds[p] = static_cast<std::int16_t>(kSlots[p].kind);
            graph.records[p] = records[p];
            records[p][9] = kSlots[p].feeds ? 1 : 0; // outgoing connections
            graph.firstConnection[p] = -1;
        }
        for (int v = 0; v < kVoices; ++v)
        {
            voices[v].Init(v, modules[v], buffers[v], globals.get(), pools.get());
            EXPECT_EQ(voices[v].Start(&graph, 60, 100, v, false, false), 0);
            voices[v].Gate(60, 1.0f);
        }
    }

    ~VoiceRig()
    {
        for (KernelVoice& v : voices)
            v.Stop(1);
        for (const auto& k : saved)
            RegisterModuleKindOps(k.first, k.second);
        RegisterVoiceKindHooks(nullptr, nullptr, nullptr, nullptr);
        RegisterVoiceFilterBatch(nullptr);
        RegisterVoiceAmplifierBatch(nullptr);
    }

    // The log's entries of voice v, as positions.
    std::vector<int> RanBy(int v) const
    {
        std::vector<int> positions;
        for (const ModuleInstance* m : g_ran)
            for (int p = 0; p < kSlotCount; ++p)
                if (m != nullptr && modules[v][p] == m)
                    positions.push_back(p);
        return positions;
    }
};

TEST(VoiceRenderOrder, EveryPathRunsTheModulesInPassThenPositionOrder)
{
    enum class Path
    {
        Render,
        AllTogether,
        FiltersInStep,
    };
    for (const Path path : {Path::Render, Path::AllTogether, Path::FiltersInStep})
    {
        SCOPED_TRACE(testing::Message() << "path " << static_cast<int>(path));
        VoiceRig rig;
        for (int p = 0; p < kSlotCount; ++p)
            ASSERT_NE(rig.modules[0][p], nullptr) << "no instance at " << p;
        if (path == Path::FiltersInStep)
            RegisterVoiceFilterBatch(FiltersInStep);
        for (int block = 0; block < 2; ++block)
        {
            g_ran.clear();
            if (path == Path::Render)
                for (int v = 0; v < kVoices; ++v)
                    rig.voices[v].Render(rig.buses[v], 4);
            else
                RenderVoices(rig.voiceTable, rig.busTable, 4, kVoices);
            for (int v = 0; v < kVoices; ++v)
                EXPECT_EQ(rig.RanBy(v), kOrder) << "block " << block << " voice " << v;
            if (path != Path::FiltersInStep)
                continue;
            // The voices' first filters, then their second ones, each round in voice order.
            std::vector<std::pair<int, int>> filters;
            for (const ModuleInstance* m : g_ran)
                for (int v = 0; v < kVoices; ++v)
                    for (const int p : {3, 9})
                        if (rig.modules[v][p] == m)
                            filters.emplace_back(v, p);
            const std::vector<std::pair<int, int>> inStep = {{0, 3}, {1, 3}, {2, 3}, {0, 9}, {1, 9}, {2, 9}};
            EXPECT_EQ(filters, inStep);
        }
    }
}

std::vector<const ModuleInstance*> g_batched;
bool g_batchedFlagged = true;

void AmplifiersTogether(ModuleInstance* const* amplifiers, int count)
{
    for (int k = 0; k < count; ++k)
    {
        g_batched.push_back(amplifiers[k]);
        g_batchedFlagged = g_batchedFlagged && (amplifiers[k]->flags & kModuleBatchedFlag) != 0;
    }
}

// The amplifier batch gets the group's Vcas flagged, in voice order, after every back, and
// the flags are gone afterwards; an instance that is not of the kind its graph names stays
// out; an amplifier of another kind anywhere in the group keeps all its Vcas out (they would
// add into the buses around it).
TEST(VoiceRenderOrder, TheAmplifierBatchGetsTheGroupsVcasOrNone)
{
    constexpr int kAmplifier = 2;
    struct Case
    {
        const char* what;
        int otherKindVoice;  // whose graph names another kind at the amplifier position
        int foreignInstance; // whose amplifier instance is of another kind than its graph says
        std::vector<int> batched;
    };
    const Case cases[] = {
        {"every amplifier a Vca", -1, -1, {0, 1, 2}},
        {"an instance that is not what the graph names", -1, 1, {0, 2}},
        {"an amplifier of another kind in the first voice", 0, -1, {}},
        {"an amplifier of another kind in the last voice", 2, -1, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        VoiceRig rig;
        RegisterVoiceAmplifierBatch(AmplifiersTogether);
        VoiceGraph other = rig.graph;
        other.kinds[kAmplifier] = static_cast<std::int16_t>(ModuleKind::Filter);
        if (c.otherKindVoice >= 0)
            rig.voices[c.otherKindVoice].program = &other;
        ModuleInstance* foreign = c.foreignInstance >= 0 ? rig.modules[c.foreignInstance][kAmplifier] : nullptr;
        const std::uint32_t kept = foreign != nullptr ? foreign->state : 0u;
        if (foreign != nullptr)
            foreign->state = (kept & ~ModuleStateBits::kKindMask) |
                             static_cast<std::uint32_t>(ModuleKind::Filter) << ModuleStateBits::kKindShift;

        g_batched.clear();
        g_batchedFlagged = true;
        RenderVoices(rig.voiceTable, rig.busTable, 4, kVoices);

        std::vector<int> batched;
        for (const ModuleInstance* m : g_batched)
            for (int v = 0; v < kVoices; ++v)
                if (rig.modules[v][kAmplifier] == m)
                    batched.push_back(v);
        EXPECT_EQ(batched, c.batched);
        EXPECT_TRUE(g_batchedFlagged);
        for (int v = 0; v < kVoices; ++v)
            for (int p = 0; p < kSlotCount; ++p)
                EXPECT_EQ(rig.modules[v][p]->flags & kModuleBatchedFlag, 0u) << "voice " << v << " position " << p;
        // Every voice still ran its amplifier itself.
        for (int v = 0; v < kVoices; ++v)
            EXPECT_EQ(rig.RanBy(v).back(), kAmplifier) << "voice " << v;

        if (foreign != nullptr)
            foreign->state = kept; // the pools take instances back by kind
        for (KernelVoice& v : rig.voices)
            v.program = &rig.graph;
    }
}

} // namespace
} // namespace Morvane::Kelto
