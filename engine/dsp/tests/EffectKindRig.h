#pragma once

// One effect kind on its own, the way an Effect slot (or the master section, for the
// BeatRepeater) runs it, for kinds that need none of the kernel's services: unlike the
// pool-backed EffectRig, the instance lives in a heap block of exactly its pool element's
// payload, so the sanitizers see any write past it. A parameter record of the Effect's inner
// area, both outputs bound, whole signals rendered block by block, and the word argument of
// ProcessEffect (the BeatRepeater's bypass).

#include "AnyKindRig.h"
#include "EffectRig.h"
#include "ModuleTestSupport.h"

#include "dsp/EffectKindSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace Morvane::Kelto::Testing {

// The effect kinds built here, none of which needs the kernel's services (and the master
// section's BeatRepeater).
inline constexpr ModuleKind kEffectKinds[] = {
    ModuleKind::Distortion, ModuleKind::BitCrusher,     ModuleKind::MDADegrade, ModuleKind::AnalogDualPhaser,
    ModuleKind::MDAFlanger, ModuleKind::Compressor,     ModuleKind::MDALimiter, ModuleKind::MDASubBass,
    ModuleKind::MDARoundPanner, ModuleKind::MDADetune,  ModuleKind::MDALeslie,  ModuleKind::BeatRepeater,
};

inline StereoSignal SilentSignal(std::size_t n)
{
    return StereoSignal{std::vector<float>(n, 0.0f), std::vector<float>(n, 0.0f)};
}

class EffectKindRig
{
public:
    static constexpr int kRecordBytes = 120;

    EffectKindRig(ModuleKind kind, float rate) : m_kind(kind)
    {
        h.globals->SetSampleRate(rate);
        const int poolClass = GetModulePoolClass(ToInt(kind));
        // Exactly the pool element's payload (a multiple of 16 bytes).
        m_memory.resize(static_cast<std::size_t>(ModulePoolPayloadBytes(poolClass)) / sizeof(Chunk));
        instance = reinterpret_cast<ModuleInstance*>(m_memory.data());
        InitModuleOutputs(instance, ToInt(kind));
        auto& header = reinterpret_cast<ModuleParamHeader&>(record);
        header.owner = h.globals.get();
        header.kind = static_cast<std::uint8_t>(kind);
        header.section = 3;
        header.part = ModuleHarness::kPart;
        left = h.Connect(instance, 0);
        right = h.Connect(instance, 1);
    }

    // Stored words by parameter index (others 0) through the kind's loader.
    void Load(std::initializer_list<std::pair<int, std::int16_t>> words, int count = 32)
    {
        std::vector<std::int16_t> stored(static_cast<std::size_t>(count), 0);
        stored[0] = 1 << 8;
        for (const auto& [n, w] : words)
            stored[static_cast<std::size_t>(n)] = w;
        GetModuleLoader(ToInt(m_kind))(stored.data(), count, record.bytes, h.globals.get());
    }

    SetterResult Set(int parameter, std::int32_t stored)
    {
        return CallSetter(m_kind, stored, parameter, record.bytes, h.globals.get());
    }

    void Init() { h.Init(instance, m_kind, record.bytes); }

    void Block(const float* l, const float* r, std::uint32_t word = 0)
    {
        static constexpr float kValues[4] = {1.0f, 1.0f, 0.0f, 0.0f};
        ProcessModuleEffect(instance, EffectInputPair{l, r}, kValues, word);
    }

    // The signal through the effect, block by block (a length that is not a whole number of
    // blocks is padded with silence); before is called ahead of each block.
    template <typename BeforeBlock>
    StereoSignal Run(const StereoSignal& in, BeforeBlock before)
    {
        StereoSignal out = SilentSignal(in.left.size());
        for (std::size_t at = 0; at < in.left.size(); at += kEffectBlock)
        {
            float l[kEffectBlock] = {};
            float r[kEffectBlock] = {};
            const std::size_t n = std::min<std::size_t>(kEffectBlock, in.left.size() - at);
            std::memcpy(l, in.left.data() + at, n * sizeof(float));
            std::memcpy(r, in.right.data() + at, n * sizeof(float));
            before(at / kEffectBlock);
            Block(l, r);
            std::memcpy(out.left.data() + at, left->data, n * sizeof(float));
            std::memcpy(out.right.data() + at, right->data, n * sizeof(float));
        }
        return out;
    }
    StereoSignal Run(const StereoSignal& in)
    {
        return Run(in, [](std::size_t) {});
    }

    template <typename Instance>
    Instance& As()
    {
        return *reinterpret_cast<Instance*>(instance);
    }
    template <typename Record>
    Record& RecordAs()
    {
        return *reinterpret_cast<Record*>(record.bytes);
    }

    float Rate() const { return static_cast<float>(h.globals->sampleRate); }

    ModuleHarness h;
    struct alignas(16) RecordBytes
    {
        std::uint8_t bytes[kRecordBytes];
    } record{};
    ModuleInstance* instance = nullptr;
    SignalBuffer* left = nullptr;
    SignalBuffer* right = nullptr;

private:
    struct alignas(16) Chunk
    {
        std::uint8_t bytes[16];
    };
    ModuleKind m_kind;
    std::vector<Chunk> m_memory;
};

// A rig rendered in a batch against the same rig rendered alone: both output blocks, sample by
// sample, and the instance's bytes [stateFrom, stateEnd), to the bit.
inline ::testing::AssertionResult RenderedAlike(const EffectKindRig& together, const EffectKindRig& alone,
                                                std::size_t stateFrom, std::size_t stateEnd)
{
    // Bits, not values: a not-a-number sample matches its like, and -0 is not +0.
    const auto differ = [](float a, float b) { return std::memcmp(&a, &b, sizeof(float)) != 0; };
    for (int i = 0; i < kEffectBlock; ++i)
    {
        if (differ(together.left->data[i], alone.left->data[i]))
            return ::testing::AssertionFailure()
                   << "left sample " << i << ": " << together.left->data[i] << " != " << alone.left->data[i];
        if (differ(together.right->data[i], alone.right->data[i]))
            return ::testing::AssertionFailure()
                   << "right sample " << i << ": " << together.right->data[i] << " != " << alone.right->data[i];
    }
    if (std::memcmp(reinterpret_cast<const char*>(together.instance) + stateFrom,
                    reinterpret_cast<const char*>(alone.instance) + stateFrom, stateEnd - stateFrom) != 0)
        return ::testing::AssertionFailure() << "the stored state differs";
    return ::testing::AssertionSuccess();
}

inline StereoSignal Sine(float hz, float amplitude, float rate, std::size_t n)
{
    StereoSignal s = SilentSignal(n);
    for (std::size_t i = 0; i < n; ++i)
        s.left[i] = s.right[i] =
            amplitude * static_cast<float>(std::sin(2.0 * 3.14159265358979 * hz * static_cast<double>(i) / rate));
    return s;
}

inline StereoSignal Constant(float l, float r, std::size_t n)
{
    StereoSignal s = SilentSignal(n);
    std::fill(s.left.begin(), s.left.end(), l);
    std::fill(s.right.begin(), s.right.end(), r);
    return s;
}

// Noise whose level moves block by block (quiet, loud past full scale, silent, a lone click)
// and, in the last block, a not-a-number sample: the paths a kind's faster form must take as
// its reference does.
inline StereoSignal MovingNoise(int blocks, std::uint32_t seed)
{
    StereoSignal s = SilentSignal(static_cast<std::size_t>(blocks) * kEffectBlock);
    for (std::size_t i = 0; i < s.left.size(); ++i)
    {
        const std::size_t block = i / kEffectBlock;
        const float level = block % 12 < 4 ? 0.3f : block % 12 < 7 ? 3.0f : block % 12 < 10 ? 0.0f : 0.01f;
        for (float* x : {&s.left[i], &s.right[i]})
        {
            seed = seed * 1664525u + 1013904223u;
            *x = level * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
        }
        if (block % 12 == 9 && i % kEffectBlock == 3)
            s.left[i] = 1.0f;
    }
    s.left[s.left.size() - 5] = std::numeric_limits<float>::quiet_NaN();
    return s;
}

// Two rigs of one kind loaded with the same words, one run by the kind's ProcessEffect and one
// by reference(instance, inputs), over the same signal: the index of the first sample where
// they differ in a bit, or -1.
template <typename Reference>
long FirstDifferenceFromReference(ModuleKind kind, float rate,
                                  std::initializer_list<std::pair<int, std::int16_t>> words,
                                  const StereoSignal& in, Reference reference)
{
    EffectKindRig fast(kind, rate);
    EffectKindRig slow(kind, rate);
    for (EffectKindRig* rig : {&fast, &slow})
    {
        rig->Load(words);
        rig->Init();
    }
    for (std::size_t at = 0; at + kEffectBlock <= in.left.size(); at += kEffectBlock)
    {
        fast.Block(in.left.data() + at, in.right.data() + at);
        reference(slow.instance, EffectInputPair{in.left.data() + at, in.right.data() + at});
        for (std::size_t i = 0; i < kEffectBlock; ++i)
            if (std::memcmp(&fast.left->data[i], &slow.left->data[i], sizeof(float)) != 0 ||
                std::memcmp(&fast.right->data[i], &slow.right->data[i], sizeof(float)) != 0)
                return static_cast<long>(at + i);
    }
    return -1;
}

inline std::vector<float> Tail(const std::vector<float>& x, std::size_t from)
{
    return std::vector<float>(x.begin() + static_cast<std::ptrdiff_t>(from), x.end());
}

} // namespace Morvane::Kelto::Testing
