#pragma once

// What the effect kinds share: their two audio outputs, their stereo input when they run in
// a module graph, and their long memory: delay lines at the kernel's delay-line server and
// buffers from its memory pool. Memory is taken all or nothing at Init; an effect that got
// none renders a silent wet signal (the effect slot still passes the dry share), touches no
// memory it does not hold, and gives back at Release exactly what it took.

#include "dsp/ModuleContract.h"

#include "engine/plumbing/DelayLineServer.h"
#include "engine/plumbing/KernelFatalError.h"
#include "engine/plumbing/KernelGlobals.h"
#include "engine/plumbing/KernelMemoryPool.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

namespace Morvane::Kelto {

// The top of the stored range (16383 / 16256): renderers keep values derived from a stored
// word inside what words 0..16383 give, so a damaged record cannot drive them unstable.
inline constexpr float kTopStoredValue = 16383.0f / kStoredWordOne;

inline constexpr int kEffectBlock = kSignalBlockSamples;

// A phase reduced by whole turns into [0, 2 pi); one that is not finite starts again at 0.
inline float WrapPhase(float phase)
{
    constexpr float kTurn = 2.0f * std::numbers::pi_v<float>;
    if (phase >= 0.0f && phase < kTurn)
        return phase;
    if (!std::isfinite(phase))
        return 0.0f;
    const float wrapped = phase - kTurn * std::floor(phase / kTurn);
    return wrapped >= 0.0f && wrapped < kTurn ? wrapped : 0.0f;
}

// The left and right output samples of an effect kind (outputs 0 and 1).
struct EffectOutputs
{
    float* left = nullptr;
    float* right = nullptr;

    bool Complete() const { return left != nullptr && right != nullptr; }

    void Clear() const
    {
        if (left != nullptr)
            std::fill(left, left + kEffectBlock, 0.0f);
        if (right != nullptr)
            std::fill(right, right + kEffectBlock, 0.0f);
    }
};

// The part every effect instance starts with: the common header and its two outputs.
struct EffectInstanceHead
{
    ModuleInstance common;
    SignalBuffer* outputs[2];
};

inline EffectOutputs OutputsOf(SignalBuffer* const outputs[2])
{
    return {outputs[0] != nullptr ? outputs[0]->data : nullptr, outputs[1] != nullptr ? outputs[1]->data : nullptr};
}

inline EffectOutputs OutputsOf(ModuleInstance* instance)
{
    return OutputsOf(reinterpret_cast<EffectInstanceHead*>(instance)->outputs);
}

// Both outputs, or a fatal error (code, 14) and false when one is missing: nothing may then
// be written.
inline bool RequireOutputs(const ModuleInstance* instance, const EffectOutputs& out, std::int32_t code)
{
    if (out.Complete())
        return true;
    if (instance->owner != nullptr)
        KernelFatalError(instance->owner->errors, code, 14);
    return false;
}

// The stereo input of an effect in a module graph: the first source connected to input 0
// (left) and to input 1 (right) with their amounts (16256 = 1.0); an unconnected input reads
// the kernel's silent block with amount 0.
struct GraphStereoInput
{
    const float* left = nullptr;
    const float* right = nullptr;
    float leftAmount = 0.0f;
    float rightAmount = 0.0f;
};

// False when the engine passed no input information (the module then renders silence).
inline bool ReadGraphStereoInput(const ModuleInstance* instance, const ConnectionRecord* connections,
                                 SignalBuffer* const* buffers, const std::int32_t* inputCounts, GraphStereoInput& in)
{
    if (inputCounts == nullptr)
        return false;
    static constexpr float kSilence[kEffectBlock] = {};
    const float* silent = instance->owner != nullptr ? instance->owner->silentBlock.data : kSilence;
    const AudioInput left = ReadAudioInput(connections, buffers, inputCounts, 0);
    const AudioInput right = ReadAudioInput(connections, buffers, inputCounts, 1);
    in.left = left.samples != nullptr ? left.samples : silent;
    in.right = right.samples != nullptr ? right.samples : silent;
    in.leftAmount = left.amount;
    in.rightAmount = right.amount;
    return true;
}

// The graph form of a kind that renders as an effect: the first sources connected to inputs
// 0 (left) and 1 (right) go to the kind's ProcessEffect, their amounts not applied; without
// input information the outputs are cleared.
template <typename Kind>
void ProcessEffectInGraph(ModuleInstance* instance, const ConnectionRecord* connections, SignalBuffer* const* buffers,
                          const std::int32_t* inputCounts)
{
    GraphStereoInput in;
    if (!ReadGraphStereoInput(instance, connections, buffers, inputCounts, in))
    {
        OutputsOf(instance).Clear();
        return;
    }
    Kind::ProcessEffect(instance, EffectInputPair{in.left, in.right}, nullptr, 0);
}

// The delay-line channel of a module: the part (1-16, 0 for the master section) its
// parameter record belongs to.
inline int LineChannelOf(const void* record)
{
    return record != nullptr ? static_cast<const ModuleParamHeader*>(record)->part : 0;
}

inline void CloseLines(DelayLineHandle* lines, int count)
{
    for (int i = 0; i < count; ++i)
        lines[i].Close(); // a handle that holds no line stays as it is
}

// Opens `count` lines of the type for the channel, all or none: false (no line held) when
// the kernel has no server or the server refuses one.
inline bool OpenLines(KernelGlobals* owner, DelayLineHandle* lines, int count, int type, int channel, int requested)
{
    CloseLines(lines, count);
    DelayLineServer* server = owner != nullptr ? owner->delayLines : nullptr;
    if (server == nullptr)
        return false;
    for (int i = 0; i < count; ++i)
    {
        if (server->OpenLine(lines[i], type, channel, requested) < 0)
        {
            CloseLines(lines, i);
            return false;
        }
    }
    return true;
}

// A zeroed buffer of `words` floats from the kernel's memory pool, or null.
inline float* TakePoolMemory(KernelGlobals* owner, std::int64_t words)
{
    KernelMemoryPool* pool = owner != nullptr ? owner->memoryPool : nullptr;
    return pool != nullptr ? static_cast<float*>(pool->Allocate(words)) : nullptr;
}

// Gives a buffer of `words` floats back and forgets it; nothing for null.
inline void GiveBackPoolMemory(KernelGlobals* owner, float*& memory, std::int64_t words)
{
    if (memory != nullptr && owner != nullptr && owner->memoryPool != nullptr)
        owner->memoryPool->Free(memory, words);
    memory = nullptr;
}

} // namespace Morvane::Kelto
