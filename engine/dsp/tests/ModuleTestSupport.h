#pragma once

// A small engine around single modules: globals with signal pools, instance memory, output
// records taken from the pools, source outputs and connection lists built input by input.

#include "dsp/DspModules.h"
#include "dsp/ModuleContract.h"
#include "dsp/ProgramRecords.h"

#include "engine/modules/ConnectionWord.h"
#include "engine/modules/ModuleDispatch.h"
#include "engine/modules/ModuleInstance.h"
#include "engine/modules/ProgramStateBlock.h"
#include "engine/plumbing/KernelGlobals.h"
#include "engine/plumbing/SignalBuffer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace Morvane::Kelto::Testing {

// A stored word of value x (16256 = 1.0).
inline std::int16_t Word(float x)
{
    return static_cast<std::int16_t>(x * 16256.0f);
}

// A free-standing output record (a source for a module's input).
struct Source
{
    SignalBuffer buffer;

    static Source Lanes(float l0, float l1, float l2, float l3, float bias = 0.5f)
    {
        Source s;
        ConstructSignalBuffer(s.buffer, kSignalVector);
        s.buffer.data[0] = l0;
        s.buffer.data[1] = l1;
        s.buffer.data[2] = l2;
        s.buffer.data[3] = l3;
        s.buffer.offset = bias;
        return s;
    }
    // A control value as a reader sees it: the lane holds value - bias.
    static Source Control(float value, float bias = 0.5f)
    {
        return Lanes(value - bias, value - bias, value - bias, value - bias, bias);
    }
    static Source Block(const float* samples)
    {
        Source s;
        ConstructSignalBuffer(s.buffer, kSignalBlock);
        std::memcpy(s.buffer.data, samples, sizeof(s.buffer.data));
        return s;
    }
};

// The inputs of one module: per input, its connections (source and amount) in order.
class Inputs
{
public:
    explicit Inputs(int inputCount) : m_counts(static_cast<std::size_t>(inputCount), 0) {}

    Inputs& Add(int input, SignalBuffer* source, float amount = 1.0f, int mode = 0)
    {
        // Connections are kept input by input, as the engine's table orders them.
        int at = 0;
        for (int j = 0; j <= input; ++j)
            at += m_counts[static_cast<std::size_t>(j)];
        ConnectionRecord record{};
        record.word = MakeConnectionWord(0, 0, 0, 0, static_cast<std::uint32_t>(mode), 0, static_cast<std::uint32_t>(input), 0);
        record.amount = static_cast<std::int16_t>(amount * 16256.0f);
        m_records.insert(m_records.begin() + at, record);
        m_sources.insert(m_sources.begin() + at, source);
        ++m_counts[static_cast<std::size_t>(input)];
        return *this;
    }

    const ConnectionRecord* Records() const { return m_records.empty() ? nullptr : m_records.data(); }
    SignalBuffer* const* Sources() const { return m_sources.empty() ? nullptr : m_sources.data(); }
    const std::int32_t* Counts() const { return m_counts.data(); }

private:
    std::vector<ConnectionRecord> m_records;
    std::vector<SignalBuffer*> m_sources;
    std::vector<std::int32_t> m_counts;
};

// Globals, signal pools and one part's program state block with its ProgramHeader.
class ModuleHarness
{
public:
    static constexpr int kPart = 3;

    ModuleHarness()
        : stateBlock(std::make_unique<ProgramStateBlock>()), programHeader(BuildStateBlock(*stateBlock))
    {
        globals = std::make_unique<KernelGlobals>();
        pools = std::make_unique<SignalBufferPools>();
        InitSignalBufferPools(*pools, &globals->errors);
        globals->signalPools = pools.get();
        globals->voiceCount = KernelGlobals::kVoiceCount;
        globals->ResetVoiceTable();
        globals->SetVoiceBuffers(voiceFirst.data(), voiceSecond.data());
        globals->partRecords[kPart - 1].stateBlock = stateBlock.get();
    }

    // Zeroed instance memory for a module of the kind, outputs at their defaults, and a
    // parameter record with the header the model would give it.
    template <typename Instance, typename Record>
    Instance& Make(ModuleKind kind, Record& record)
    {
        std::memset(&record, 0, sizeof(record));
        auto& header = reinterpret_cast<ModuleParamHeader&>(record);
        header.owner = globals.get();
        header.kind = static_cast<std::uint8_t>(kind);
        header.part = kPart;
        header.outCount = 1;
        auto& memory = m_instances.emplace_back(std::make_unique<Memory>());
        auto* instance = reinterpret_cast<Instance*>(memory->bytes);
        InitModuleOutputs(instance, ToInt(kind));
        return *instance;
    }

    void Init(ModuleInstance* instance, ModuleKind kind, void* record, int voice = 0)
    {
        InitModule(instance, ToInt(kind), record, voice, globals.get());
    }

    // Gives output `index` of the instance a record of its own, as a connection would.
    SignalBuffer* Connect(ModuleInstance* instance, int index)
    {
        const int kind = instance->Kind();
        const bool block = IsAudioOutputType(GetModuleOutputType(kind, index));
        SignalBuffer* buffer = TakeSignalBuffer(*pools, block);
        SetModuleOutputPointer(instance, index, buffer);
        return buffer;
    }

    // The part's records; its ProgramHeader carries the play mode the voice modules read.
    std::unique_ptr<ProgramStateBlock> stateBlock;
    ProgramHeaderRecord& programHeader;
    std::unique_ptr<KernelGlobals> globals;
    std::unique_ptr<SignalBufferPools> pools;
    std::array<float, KernelGlobals::kVoiceCount> voiceFirst{};
    std::array<float, KernelGlobals::kVoiceCount> voiceSecond{};

private:
    static ProgramHeaderRecord& BuildStateBlock(ProgramStateBlock& block)
    {
        InitProgramStateBlock(block);
        return *reinterpret_cast<ProgramHeaderRecord*>(block.records[kProgramHeaderSlot]);
    }

    struct Memory
    {
        alignas(16) std::uint8_t bytes[8192] = {};
    };
    std::vector<std::unique_ptr<Memory>> m_instances;
};

// SetParameter through the engine's table, with everything it reports.
struct SetterResult
{
    float display = -12345.0f;
    std::int32_t unit = -1;
    std::int32_t indices[4] = {-1, -1, -1, -1};
    std::uint32_t words[4] = {};
};

inline SetterResult CallSetter(ModuleKind kind, std::int32_t stored, int parameter, void* record,
                               KernelGlobals* globals = nullptr)
{
    SetterResult r;
    GetModuleSetter(ToInt(kind))(stored, parameter, &r.display, &r.unit, r.indices, r.words, record, globals);
    return r;
}

template <typename T>
T ReadWord(const void* record, int n)
{
    T value;
    std::memcpy(&value, static_cast<const std::uint8_t*>(record) + 4 * n, sizeof(value));
    return value;
}

} // namespace Morvane::Kelto::Testing
