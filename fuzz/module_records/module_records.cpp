// Every module kind's record loader and setter on a record of exactly the kind's size (the
// sanitizer sees any write past it), the kind chosen by the input among whatever kinds the
// dispatch tables hold, so kinds registered later are covered without a change here. Then
// an instance of the kind is initialised from that record and renders a few blocks with
// its inputs connected.

#include "FuzzRegistry.h"
#include "ModuleRecordInput.h"

#include "dsp/AmplifierModules.h"
#include "dsp/DspModules.h"
#include "dsp/ModuleContract.h"

#include "engine/modules/ModuleDispatch.h"
#include "engine/modules/ModuleKind.h"
#include "engine/modules/ModuleSlotTable.h"
#include "engine/modules/ProgramStateBlock.h"
#include "engine/plumbing/DelayLineServer.h"
#include "engine/plumbing/KernelGlobals.h"
#include "engine/plumbing/KernelMemoryPool.h"
#include "engine/plumbing/ModulePools.h"
#include "engine/plumbing/SignalBuffer.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace Morvane::Kelto;

constexpr int kPart = 1;
constexpr int kBlocks = 4;

// The engine around one module: globals with signal and module pools, and part 1's program
// state block (voice kinds read the part's play settings through it). Built once.
struct Engine
{
    Engine()
    {
        RegisterDspModules();
        globals = std::make_unique<KernelGlobals>();
        globals->SetSampleRate(48000.0f);
        signalPools = std::make_unique<SignalBufferPools>();
        InitSignalBufferPools(*signalPools, &globals->errors);
        globals->signalPools = signalPools.get();
        modulePools = std::make_unique<ModulePoolSet>();
        modulePools->SetInstanceInitialiser(&InitModuleOutputs);
        globals->modulePools = modulePools.get();
        globals->voiceCount = KernelGlobals::kVoiceCount;
        globals->ResetVoiceTable();
        globals->SetVoiceBuffers(voiceFirst, voiceSecond);
        stateBlock = std::make_unique<ProgramStateBlock>();
        InitProgramStateBlock(*stateBlock);
        globals->partRecords[kPart - 1].stateBlock = stateBlock.get();
        // The kernel's long memory: the effect kinds take their lines here.
        delayLines = std::make_unique<DelayLineServer>();
        delayLines->Init(globals.get());
        globals->delayLines = delayLines.get();
        memoryPool = std::make_unique<KernelMemoryPool>();
        globals->memoryPool = memoryPool.get();
        for (int kind = 0; kind < kModuleKindCount; ++kind)
        {
            const ModuleKindOps ops = GetModuleKindOps(kind);
            if (ops.init || ops.process || ops.processEffect || ops.release || ops.setParameter || ops.loadParameters)
                kinds.push_back(kind);
        }
    }

    std::unique_ptr<KernelGlobals> globals;
    std::unique_ptr<SignalBufferPools> signalPools;
    std::unique_ptr<ModulePoolSet> modulePools;
    std::unique_ptr<ProgramStateBlock> stateBlock;
    std::unique_ptr<DelayLineServer> delayLines;
    std::unique_ptr<KernelMemoryPool> memoryPool;
    float voiceFirst[KernelGlobals::kVoiceCount] = {};
    float voiceSecond[KernelGlobals::kVoiceCount] = {};
    std::vector<int> kinds;
};

Engine& TheEngine()
{
    static Engine* engine = new Engine();
    return *engine;
}

class Input
{
public:
    Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_left(size) {}
    std::size_t Left() const { return m_left; }
    std::uint8_t Byte()
    {
        if (m_left == 0)
            return 0;
        --m_left;
        return *m_data++;
    }
    std::uint16_t Word() { return static_cast<std::uint16_t>(Byte() | Byte() << 8); }

private:
    const std::uint8_t* m_data;
    std::size_t m_left;
};

// The first slot of the kind, or -1 (the effect kinds live only inside an Effect).
int FirstSlotOf(int kind)
{
    for (int slot = 0; slot < kModuleSlotCount; ++slot)
        if (GetModuleSlotKind(slot) == kind)
            return slot;
    return -1;
}

// Instance, output buffers and inputs of one module for a few blocks.
void Render(Engine& e, int kind, std::uint8_t* record, int slot, Input& in)
{
    const std::uint8_t poolClass = GetModulePoolClass(kind);
    if (poolClass == kNoPoolClass)
        return;
    auto* instance =
        static_cast<ModuleInstance*>(TakeModuleInstance(e.modulePools->Pool(poolClass), kind));
    if (instance == nullptr)
        return;

    // Every output carries a buffer of its type, as a connection would give it.
    std::vector<SignalBuffer*> outputs;
    for (int i = 0; i < GetModuleOutputCount(kind); ++i)
    {
        SignalBuffer* buffer = TakeSignalBuffer(*e.signalPools, IsAudioOutputType(GetModuleOutputType(kind, i)));
        outputs.push_back(buffer);
        SetModuleOutputPointer(instance, i, buffer);
    }

    // Each input of the kind's slot fed by a block and a control source, with amounts and
    // modes from the input.
    SignalBuffer block;
    ConstructSignalBuffer(block, kSignalBlock);
    SignalBuffer lanes;
    ConstructSignalBuffer(lanes, kSignalVector);
    for (int i = 0; i < kSignalBlockSamples; ++i)
        block.data[i] = std::sin(0.3f * static_cast<float>(i));
    for (int k = 0; k < kSignalVectorLanes; ++k)
        lanes.data[k] = 0.25f * static_cast<float>(k) - 0.3f;
    const int inputs = slot >= 0 ? GetModuleSlotInputCount(slot) : 0;
    std::vector<ConnectionRecord> connections;
    std::vector<SignalBuffer*> sources;
    std::vector<std::int32_t> counts(static_cast<std::size_t>(inputs > 0 ? inputs : 1), 0);
    for (int input = 0; input < inputs; ++input)
    {
        const std::uint8_t shape = in.Byte();
        for (int c = 0; c < shape % 3; ++c)
        {
            ConnectionRecord r{};
            r.word = MakeConnectionWord(c == 0 ? 1 : 3, 0, 0, 0, shape >> 6, 0, static_cast<std::uint32_t>(input), 0);
            r.amount = static_cast<std::int16_t>(in.Word());
            connections.push_back(r);
            sources.push_back(c == 0 ? &block : &lanes);
            ++counts[static_cast<std::size_t>(input)];
        }
    }

    float bus[2][4 * kSignalBlockSamples] = {};
    instance->flags &= ~kModuleWarmFlag;
    InitModule(instance, kind, record, 0, e.globals.get());
    if (kind == ToInt(ModuleKind::Vca))
        VcaModule::SetDestination(instance, bus[0], bus[1]);
    const float values[4] = {0.5f, 0.25f, 0.75f, 1.0f};
    for (int b = 0; b < kBlocks && !e.globals->errors.IsRaised(); ++b)
    {
        if (kind == ToInt(ModuleKind::Effect))
            ProcessEffectSlot(reinterpret_cast<EffectModuleInstance*>(instance), EffectInputPair{block.data, block.data},
                              values, 0);
        else if (IsEffectInnerKind(kind) || kind == ToInt(ModuleKind::BeatRepeater))
            ProcessModuleEffect(instance, EffectInputPair{block.data, block.data}, values, 0);
        else
            ProcessModule(instance, connections.empty() ? nullptr : connections.data(),
                          sources.empty() ? nullptr : sources.data(), inputs > 0 ? counts.data() : nullptr);
        e.delayLines->Transfer();
    }

    ReleaseModule(instance);
    GiveBackModuleInstance(*e.modulePools, instance);
    // Release gives back every line and buffer the kind took.
    for (int i = 0; i < DelayLineServer::kLineCount; ++i)
        if (e.delayLines->Line(i)->length != 0)
            __builtin_trap();
    if (e.memoryPool->CountFreeBlocks() != KernelMemoryPool::kBlockCount)
        __builtin_trap();
    for (SignalBuffer* buffer : outputs)
        GiveBackSignalBuffer(*e.signalPools, buffer);
    e.globals->errors.Clear();
}

} // namespace

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    Engine& e = TheEngine();
    if (e.kinds.empty() || size == 0)
        return 0;
    Input in(data, size);
    // The kind named by the first byte, or the next one the tables hold a body for.
    const int named = in.Byte() % kModuleKindCount;
    int kind = e.kinds.front();
    for (const int k : e.kinds)
        if (k >= named)
        {
            kind = k;
            break;
        }
    const int bytes = ModuleRecordBytes(kind);
    const int slot = FirstSlotOf(kind);

    // Exactly the kind's record, with the header the model gives it.
    std::unique_ptr<std::uint8_t[]> record(bytes > 0 ? new std::uint8_t[static_cast<std::size_t>(bytes)]() : nullptr);
    if (bytes >= kModuleParamHeaderBytes)
    {
        auto* header = reinterpret_cast<ModuleParamHeader*>(record.get());
        header->owner = e.globals.get();
        header->kind = static_cast<std::uint8_t>(kind);
        header->part = kPart;
        header->outCount = 1;
        header->slot = static_cast<std::uint16_t>(slot >= 0 ? slot : 0);
        header->section = static_cast<std::uint8_t>(slot >= 0 ? GetModuleSlotSection(slot) : 3);
    }

    const int count = in.Byte();
    std::vector<std::int16_t> stored;
    for (int i = 0; i < count && in.Left() >= 2; ++i)
        stored.push_back(static_cast<std::int16_t>(in.Word()));
    ApplyModuleLoader(kind, stored.empty() ? nullptr : stored.data(), static_cast<int>(stored.size()), record.get(),
                      bytes, e.globals.get());

    for (int calls = 0; calls < 64 && in.Left() >= 4; ++calls)
    {
        const int parameter = in.Word() % 1024;
        const auto value = static_cast<std::int16_t>(in.Word());
        float display = 0.0f;
        std::int32_t unit = 0;
        std::int32_t indices[4] = {};
        std::uint32_t words[4] = {};
        ApplyModuleSetter(kind, value, parameter, &display, &unit, indices, words, record.get(), bytes,
                          e.globals.get());
        for (const std::int32_t index : indices)
            if (index < 0 || 4 * index >= (bytes > 0 ? bytes : 4))
                __builtin_trap(); // a changed word outside the record
    }

    if (record != nullptr)
        Render(e, kind, record.get(), slot, in);
    return 0;
}

KELTO_FUZZ_TARGET(module_records, TestOneInput);
