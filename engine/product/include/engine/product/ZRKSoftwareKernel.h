#pragma once

#include "engine/kernel/PluginSoftwareKernel.h"

#include <cstdint>

namespace Morvane::Kelto {

// The product's audio engine object. For now it has no parameter or pattern reader
// connected, and without them its block entry renders silence.
class ZRKSoftwareKernel : public PluginSoftwareKernel
{
public:
    ZRKSoftwareKernel();
    ~ZRKSoftwareKernel() override;

    // slot 24: the product also has the processor reload its state when the rate
    // changes, once there is a state to reload.
    void SetSampleRate(double sampleRate, int blockSize) override;
    // slot 25: the kernel's block; silence out until the product's output stage exists.
    void ProcessBlock(std::int32_t unused1, std::int32_t unused2, std::int32_t channelCount, float* output,
                      std::int32_t frames) override;
    // slots 32, 33, 35: the pattern player takes these over; nothing plays yet.
    void StartSequencer(double position) override;
    void HaltSequencer(bool stop) override;
    void SetSongPosition(double position, std::int32_t flag) override;

protected:
    // slot 17: clears the base's pending-request word.
    std::int32_t ProductInitStep() override;

    std::int32_t m_pendingRequest = 0;
};

} // namespace Morvane::Kelto
