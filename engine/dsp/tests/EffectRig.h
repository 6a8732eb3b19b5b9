#pragma once

// Effect kinds outside a kernel: an engine of globals with the kernel's services (signal and
// module pools, a delay-line server moved after every block, a memory pool) and rigs that
// each hold one effect instance from the module pools, its inner record and two output
// blocks, and render it block by block as an effect slot would.

#include "ModuleTestSupport.h"

#include "engine/plumbing/DelayLineServer.h"
#include "engine/plumbing/KernelMemoryPool.h"
#include "engine/plumbing/ModulePools.h"

#include <cmath>
#include <memory>
#include <vector>

namespace Morvane::Kelto::Testing {

struct EffectEngine
{
    explicit EffectEngine(float rate = 44100.0f)
    {
        globals = std::make_unique<KernelGlobals>();
        globals->SetSampleRate(rate);
        signalPools = std::make_unique<SignalBufferPools>();
        InitSignalBufferPools(*signalPools, &globals->errors);
        globals->signalPools = signalPools.get();
        modulePools = std::make_unique<ModulePoolSet>();
        modulePools->SetInstanceInitialiser(&InitModuleOutputs);
        globals->modulePools = modulePools.get();
        delayLines = std::make_unique<DelayLineServer>();
        delayLines->Init(globals.get());
        globals->delayLines = delayLines.get();
        memory = std::make_unique<KernelMemoryPool>();
        globals->memoryPool = memory.get();
    }

    std::unique_ptr<KernelGlobals> globals;
    std::unique_ptr<SignalBufferPools> signalPools;
    std::unique_ptr<ModulePoolSet> modulePools;
    std::unique_ptr<DelayLineServer> delayLines;
    std::unique_ptr<KernelMemoryPool> memory;
};

struct StereoSignal
{
    std::vector<float> left;
    std::vector<float> right;
};

class EffectRig
{
public:
    static constexpr int kPart = 3;

    EffectRig(EffectEngine& engine, ModuleKind kind, int part = kPart) : e(engine), m_kind(kind)
    {
        auto& header = reinterpret_cast<ModuleParamHeader&>(record);
        header.owner = e.globals.get();
        header.kind = static_cast<std::uint8_t>(kind);
        header.section = 3;
        header.part = static_cast<std::uint8_t>(part);
        header.instance = 1;
        instance = static_cast<ModuleInstance*>(
            TakeModuleInstance(e.modulePools->Pool(GetModulePoolClass(ToInt(kind))), ToInt(kind)));
        for (int k = 0; k < 2; ++k)
        {
            outputs[k] = TakeSignalBuffer(*e.signalPools, true);
            SetModuleOutputPointer(instance, k, outputs[k]);
        }
    }

    ~EffectRig()
    {
        if (instance == nullptr)
            return;
        ReleaseModule(instance); // gives the output blocks back too
        GiveBackModuleInstance(*e.modulePools, instance);
    }

    EffectRig(const EffectRig&) = delete;
    EffectRig& operator=(const EffectRig&) = delete;

    // The kind's loader on stored words (parameter n = word n; words 0-3 a header of
    // layout version 1).
    void Load(std::vector<std::int16_t> stored)
    {
        if (stored.size() < 4)
            stored.resize(4, 0);
        if (stored[0] == 0)
            stored[0] = 1 << 8;
        GetModuleLoader(ToInt(m_kind))(stored.data(), static_cast<int>(stored.size()), record.bytes,
                                       e.globals.get());
    }

    SetterResult Set(int parameter, std::int32_t stored)
    {
        return CallSetter(m_kind, stored, parameter, record.bytes, e.globals.get());
    }

    void Init()
    {
        instance->flags &= ~kModuleWarmFlag;
        InitModule(instance, ToInt(m_kind), record.bytes, kPart, e.globals.get());
    }

    // One block through the kind's effect renderer, then the kernel's line transfer.
    void Block(const float* left, const float* right, const float* gains = nullptr)
    {
        ProcessModuleEffect(instance, EffectInputPair{left, right}, gains, 0);
        e.delayLines->Transfer();
    }

    // The whole input (lengths a multiple of 32) block by block; both outputs.
    StereoSignal Run(const std::vector<float>& left, const std::vector<float>& right, const float* gains = nullptr)
    {
        StereoSignal out;
        for (std::size_t at = 0; at + kSignalBlockSamples <= left.size(); at += kSignalBlockSamples)
        {
            Block(left.data() + at, right.data() + at, gains);
            out.left.insert(out.left.end(), outputs[0]->data, outputs[0]->data + kSignalBlockSamples);
            out.right.insert(out.right.end(), outputs[1]->data, outputs[1]->data + kSignalBlockSamples);
        }
        return out;
    }

    StereoSignal Silence(int blocks)
    {
        const std::vector<float> zeros(static_cast<std::size_t>(blocks) * kSignalBlockSamples, 0.0f);
        return Run(zeros, zeros);
    }

    template <typename T>
    T& State()
    {
        return *reinterpret_cast<T*>(instance);
    }

    template <typename T>
    T& Record()
    {
        return *reinterpret_cast<T*>(record.bytes);
    }

    EffectEngine& e;
    struct alignas(16) RecordBytes
    {
        std::uint8_t bytes[120];
    } record{};
    ModuleInstance* instance = nullptr;
    SignalBuffer* outputs[2] = {};

private:
    ModuleKind m_kind;
};

// A rig with an engine of its own, for tests of one instance.
struct SoloEffect
{
    explicit SoloEffect(ModuleKind kind, float rate = 44100.0f) : engine(rate), rig(engine, kind) {}
    EffectEngine engine;
    EffectRig rig;
};

inline std::vector<float> Impulse(std::size_t length, std::size_t at, float height = 1.0f)
{
    std::vector<float> x(length, 0.0f);
    x[at] = height;
    return x;
}

// The first sample above `level` in magnitude, or the length when none is.
inline std::size_t FirstAbove(const std::vector<float>& x, float level = 1e-6f)
{
    for (std::size_t i = 0; i < x.size(); ++i)
        if (std::fabs(x[i]) > level)
            return i;
    return x.size();
}

// White noise in [-a, a) from the modules' random step.
inline std::vector<float> Noise(std::size_t length, std::uint32_t seed, float a = 0.5f)
{
    std::vector<float> x(length);
    for (float& v : x)
    {
        seed = seed * 196314165u + 907633515u;
        v = a * static_cast<float>(static_cast<std::int32_t>(seed)) * 4.656613e-10f;
    }
    return x;
}

} // namespace Morvane::Kelto::Testing
