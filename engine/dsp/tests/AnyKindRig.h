#pragma once

// One module of any rendering kind with every output bound and every input fed by a block
// source of its own: for checks that run all kinds alike (bad records, allocation).

#include "dsp/StereoFilterModules.h"

#include "ModuleTestSupport.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace Morvane::Kelto::Testing {

struct KindUnderTest
{
    ModuleKind kind;
    int inputs;
};

// The kinds of the oscillator, filter, modulation and resonator modules.
inline constexpr KindUnderTest kRenderingKinds[] = {
    {ModuleKind::Oscillator, 4},      {ModuleKind::Filter, 4},        {ModuleKind::DualStereoFilter, 0},
    {ModuleKind::Lfo, 4},             {ModuleKind::RingMod, 3},       {ModuleKind::BodShift, 3},
    {ModuleKind::MultiModeFilter, 5}, {ModuleKind::StereoFilter, 5}, {ModuleKind::KarplusStrong, 3},
    {ModuleKind::SpringMass, 5},
};

// The modules' shared random step, as a test's source of words and samples.
struct TestRandom
{
    std::uint32_t state;
    std::uint32_t Next()
    {
        state = state * 196314165u + 907633515u;
        return state;
    }
    // Uniform in [-1, 1).
    float Unit() { return static_cast<float>(static_cast<std::int32_t>(Next())) * 4.656613e-10f; }
    // Any stored word, with the extremes and small integers well represented.
    std::int16_t Word()
    {
        const std::uint32_t r = Next();
        switch (r % 4)
        {
        case 0:
            return static_cast<std::int16_t>(static_cast<int>((r >> 8) % 21) - 5);
        case 1:
            return (r & 0x100) != 0 ? std::int16_t{32767} : std::int16_t{-32768};
        default:
            return static_cast<std::int16_t>(r >> 16);
        }
    }
};

class AnyKindRig
{
public:
    static constexpr int kRecordBytes = 352;

    AnyKindRig(ModuleKind kind, int inputCount, float rate) : m_kind(kind), m_inputs(inputCount)
    {
        h.globals->SetSampleRate(rate);
        instance = &h.Make<ModuleInstance>(kind, record);
        m_sources.resize(static_cast<std::size_t>(inputCount));
        for (auto& source : m_sources)
            ConstructSignalBuffer(source.buffer, kSignalBlock);
    }

    ModuleParamHeader& Header() { return *reinterpret_cast<ModuleParamHeader*>(record.bytes); }

    // Init, then every output bound (the multimode filter's table exists only after Init),
    // then Init again as the engine would for a fresh voice.
    void InitAndBind(int voice)
    {
        h.Init(instance, m_kind, &record, voice);
        for (int i = 0; i < GetModuleOutputCount(ToInt(m_kind)); ++i)
            if (GetModuleOutputArray(instance) != nullptr && !HasOwnRecord(GetModuleOutput(instance, i)))
                h.Connect(instance, i);
        h.Init(instance, m_kind, &record, voice);
    }

    // One connection per input, each with its amount and mode.
    void Connect(TestRandom& random)
    {
        for (int input = 0; input < static_cast<int>(m_sources.size()); ++input)
            m_inputs.Add(input, &m_sources[static_cast<std::size_t>(input)].buffer, 2.0f * random.Unit(),
                         static_cast<int>(random.Next() % 3));
    }

    void Block(TestRandom& random, float level)
    {
        for (auto& source : m_sources)
        {
            for (float& v : source.buffer.data)
                v = level * random.Unit();
            source.buffer.offset = 0.5f * random.Unit();
        }
        if (m_kind == ModuleKind::DualStereoFilter)
        {
            float frames[kSignalBlockSamples][kDualLadderLanes];
            for (auto& frame : frames)
                for (float& v : frame)
                    v = level * random.Unit();
            DualStereoFilterModule::Render(instance, frames);
            return;
        }
        ProcessModule(instance, m_inputs.Records(), m_inputs.Sources(), m_inputs.Counts());
    }

    // Every sample (or lane) of every output the kind writes.
    std::vector<float> Outputs()
    {
        std::vector<float> values;
        if (m_kind == ModuleKind::DualStereoFilter)
        {
            for (int filter = 0; filter < 2; ++filter)
            {
                const DualLadderOutputs out = DualStereoFilterModule::Outputs(instance, filter);
                values.insert(values.end(), out.left, out.left + kSignalBlockSamples);
                values.insert(values.end(), out.right, out.right + kSignalBlockSamples);
            }
            return values;
        }
        for (int i = 0; i < GetModuleOutputCount(ToInt(m_kind)); ++i)
            if (const SignalBuffer* out = GetModuleOutput(instance, i))
                values.insert(values.end(), out->data,
                              out->data + (out->Kind() == kSignalBlock ? kSignalBlockSamples : kSignalVectorLanes));
        return values;
    }

    ModuleHarness h;
    struct alignas(16) RecordBytes
    {
        std::uint8_t bytes[kRecordBytes];
    } record{};
    ModuleInstance* instance = nullptr;

private:
    ModuleKind m_kind;
    Inputs m_inputs;
    std::vector<Source> m_sources;
};

} // namespace Morvane::Kelto::Testing
