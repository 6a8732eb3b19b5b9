#pragma once

// A voice-graph kernel whose part-insert hook runs one Effect per part, as a product kernel
// runs its parts' insert effects: the Effect and its work blocks come from the kernel's own
// pools, it renders in the effect slot on the part's stereo input after the voices, and the
// result replaces the part's input. The hook keeps the last block it saw on each side.

#include "VoiceGraphKernel.h"

#include "dsp/EffectModule.h"

#include "engine/modules/ModuleDispatch.h"
#include "engine/plumbing/ModulePools.h"
#include "engine/plumbing/SignalBuffer.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace Morvane::Kelto::Testing {

class InsertEffectKernel : public VoiceGraphKernel
{
public:
    struct Insert
    {
        alignas(16) EffectRecord record{};
        EffectModuleInstance* effect = nullptr;
        float input[2][kBlockFrames] = {};
        float output[2][kBlockFrames] = {};
    };

    ~InsertEffectKernel() override
    {
        for (int p = 0; p < kPartCount; ++p)
            RemoveEffect(p);
    }

    // Places an Effect holding `inner` on part index p. `innerStored` is the inner kind's
    // stored record as a loader reads it (parameter n = word n; words 0-3 its header, the
    // kind is filled in here). The smoothed mix starts at `mix` at once instead of fading
    // in. False (nothing placed) when the pools cannot supply it or Init raises an error.
    bool PlaceEffect(int p, ModuleKind inner, std::vector<std::int16_t> innerStored, float mix = 1.0f)
    {
        RemoveEffect(p);
        if (innerStored.size() < 4)
            innerStored.resize(4, 0);
        innerStored[1] = static_cast<std::int16_t>(ToInt(inner) << 8);
        std::vector<std::int16_t> stored(10, 0);
        stored[1] = static_cast<std::int16_t>(ToInt(ModuleKind::Effect) << 8);
        stored[9] = static_cast<std::int16_t>(mix * 16256.0f);
        stored.insert(stored.end(), innerStored.begin(), innerStored.end());
        stored[2] = static_cast<std::int16_t>(stored.size());

        Insert& in = m_inserts[p];
        in.record = EffectRecord{};
        ModuleParamHeader& header = in.record.header;
        header.owner = Globals();
        header.kind = static_cast<std::uint8_t>(ToInt(ModuleKind::Effect));
        header.section = 1;
        header.part = static_cast<std::uint8_t>(p + 1);
        header.slot = static_cast<std::uint16_t>(GetModuleSlotIndex(kSectionProgram, ToInt(ModuleKind::Effect), 0));
        GetModuleLoader(ToInt(ModuleKind::Effect))(stored.data(), static_cast<int>(stored.size()), &in.record,
                                                   Globals());
        if (in.record.innerKind != ToInt(inner))
            return false;

        const int kind = ToInt(ModuleKind::Effect);
        auto* effect = static_cast<EffectModuleInstance*>(
            TakeModuleInstance(ModulePools().Pool(GetModulePoolClass(kind)), kind));
        if (effect == nullptr)
            return false;
        for (int k = 0; k < 2; ++k)
            effect->outputs[k] = TakeBlockBuffer(SignalPools());
        in.effect = effect;
        if (effect->outputs[0] == nullptr || effect->outputs[1] == nullptr)
        {
            RemoveEffect(p);
            return false;
        }
        effect->common.flags &= ~kModuleWarmFlag;
        InitModule(&effect->common, kind, &in.record, 0, Globals());
        effect->mix = mix;
        if (Globals()->errors.IsRaised() || effect->inner == nullptr)
        {
            RemoveEffect(p);
            return false;
        }
        return true;
    }

    // Releases part p's Effect (and so its inner effect) and gives everything back.
    void RemoveEffect(int p)
    {
        Insert& in = m_inserts[p];
        if (in.effect == nullptr)
            return;
        // The common release gives the pool-owned work blocks back.
        ReleaseModule(&in.effect->common);
        GiveBackModuleInstance(ModulePools(), in.effect);
        in.effect = nullptr;
    }

    // A parameter of the inner effect (its own number), through the Effect's setter.
    void SetInnerParameter(int p, int parameter, std::int16_t stored)
    {
        float display;
        std::int32_t unit;
        std::int32_t indices[4];
        std::uint32_t words[4];
        GetModuleSetter(ToInt(ModuleKind::Effect))(stored, parameter + kEffectInnerParameterBase, &display, &unit,
                                                   indices, words, &m_inserts[p].record, Globals());
    }

    EffectModuleInstance* Effect(int p) { return m_inserts[p].effect; }
    EffectRecord& Record(int p) { return m_inserts[p].record; }
    // The last block the hook took from part p (channel 0 left, 1 right) and gave back.
    const float* InsertInput(int p, int channel) const { return m_inserts[p].input[channel]; }
    const float* InsertOutput(int p, int channel) const { return m_inserts[p].output[channel]; }

    void RenderPartInserts() override
    {
        static constexpr float kUnityGains[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        for (int p = 0; p < kPartCount; ++p)
        {
            Insert& in = m_inserts[p];
            if (in.effect == nullptr)
                continue;
            float* left = PartBuffer(4 * p);
            float* right = PartBuffer(4 * p + 1);
            std::memcpy(in.input[0], left, sizeof(in.input[0]));
            std::memcpy(in.input[1], right, sizeof(in.input[1]));
            ProcessEffectSlot(in.effect, EffectInputPair{in.input[0], in.input[1]}, kUnityGains, 0);
            std::memcpy(left, in.effect->outputs[0]->data, sizeof(in.output[0]));
            std::memcpy(right, in.effect->outputs[1]->data, sizeof(in.output[1]));
            std::memcpy(in.output[0], left, sizeof(in.output[0]));
            std::memcpy(in.output[1], right, sizeof(in.output[1]));
        }
    }

private:
    Insert m_inserts[kPartCount];
};

} // namespace Morvane::Kelto::Testing
