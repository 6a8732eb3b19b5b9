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

    // The product also has the processor reload its state when the rate changes, once
    // there is a state to reload.
    void SetSampleRate(double sampleRate, int blockSize) override;
    // The kernel's block; silence out until the product's output stage exists.
    void ProcessBlock(std::int32_t, std::int32_t, std::int32_t channelCount, float* output,
                      std::int32_t frames) override;
    // The pattern player takes these over; nothing plays yet.
    void StartSequencer(double position) override;
    void HaltSequencer(bool stop) override;
    void SetSongPosition(double position, std::int32_t flag) override;

protected:
    // Clears the pending-request word.
    std::int32_t ProductInitStep() override;

private:
    std::int32_t m_pendingRequest = 0;
};

} // namespace Morvane::Kelto
