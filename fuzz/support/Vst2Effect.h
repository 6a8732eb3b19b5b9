#pragma once

// One instance of the real processor opened through its VST2 client for a whole fuzz run:
// opening one starts the plug-in's message thread and its process-wide services, so a target
// keeps it, as a host keeps an instance. Also the host's block buffers and the plainest host.

#include "platform/vst2/AEffect.h"
#include "platform/vst2/PluginClient.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <vector>

namespace Morvane::Kelto::Fuzzing {

// The time information the plainest host hands out; targets move its position as they play.
inline Morvane::Vst2::VstTimeInfo g_hostTime {};

// A host that answers its version and the time information, and nothing else.
inline Morvane::Vst2::VstIntPtr TimeOnlyHost(Morvane::Vst2::AEffect*, Morvane::Vst2::VstInt32 opcode,
                                             Morvane::Vst2::VstInt32, Morvane::Vst2::VstIntPtr, void*, float)
{
    switch (opcode)
    {
    case Morvane::Vst2::audioMasterVersion:
        return 2400;
    case Morvane::Vst2::audioMasterGetTime:
        return reinterpret_cast<Morvane::Vst2::VstIntPtr>(&g_hostTime);
    default:
        return 0;
    }
}

// Creates and opens the effect; a target without one has nothing to test, so it aborts.
inline Morvane::Vst2::AEffect* OpenEffect(Morvane::Vst2::audioMasterCallback host)
{
    Morvane::Vst2::AEffect* effect = Morvane::Vst2::CreateEffect(host);
    if (effect == nullptr)
        std::abort();
    effect->dispatcher(effect, Morvane::Vst2::effOpen, 0, 0, nullptr, 0.0f);
    return effect;
}

// The host's buffers for blocks of up to `maxFrames`: one per output, and the inputs (at
// least one) all reading one silent buffer.
class HostBuffers
{
public:
    HostBuffers(const Morvane::Vst2::AEffect& effect, int maxFrames)
        : mOutputs(static_cast<std::size_t>(effect.numOutputs) * static_cast<std::size_t>(maxFrames)),
          mInputs(static_cast<std::size_t>(maxFrames), 0.0f)
    {
        for (int c = 0; c < effect.numOutputs; ++c)
            mOutputPointers.push_back(mOutputs.data() + static_cast<std::size_t>(c) * static_cast<std::size_t>(maxFrames));
        mInputPointers.assign(static_cast<std::size_t>(std::max(effect.numInputs, 1)), mInputs.data());
    }
    float** Outputs() { return mOutputPointers.data(); }
    float** Inputs() { return mInputPointers.data(); }

private:
    std::vector<float> mOutputs;
    std::vector<float*> mOutputPointers;
    std::vector<float> mInputs;
    std::vector<float*> mInputPointers;
};

} // namespace Morvane::Kelto::Fuzzing
