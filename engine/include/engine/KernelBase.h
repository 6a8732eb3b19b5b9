#pragma once

#include <cstdint>

namespace Morvane::Kelto {

// Carries only the kernel's virtual table; the product-independent kernel derives from it.
class KernelMessenger
{
public:
    virtual ~KernelMessenger() = default; // slot 0
};

// The product-independent half of the kernel. The virtual operations are declared in
// their table order (slot numbers in the comments) so the product kernel overrides them
// by position; the parts, the command stream and the voice mapping join this class as
// the engine grows.
class KernelBase : public KernelMessenger
{
public:
    static constexpr double kDefaultSampleRate = 44100.0;
    static constexpr float kDefaultTempo = 120.0f;

    explicit KernelBase(std::int32_t kernelIndex);
    ~KernelBase() override;

    KernelBase(const KernelBase&) = delete;
    KernelBase& operator=(const KernelBase&) = delete;

    // slot 4: the owner calls it before deleting the kernel; hands over to the product's
    // program-change hook (slot 14) so the product can let go of its programs.
    virtual void OnProgramChange();
    // slot 5: base initialisation, run once by the owner after construction.
    virtual void Init();

    // Tempo in beats per minute and the sample rate the kernel renders at.
    float GetTempo() const { return m_tempo; }
    void SetTempo(float bpm) { m_tempo = bpm; }
    double GetSampleRate() const { return m_sampleRate; }

    std::int32_t GetKernelIndex() const { return m_kernelIndex; }

protected:
    // slot 14: product hook for a program change; nothing to release yet.
    virtual void ProgramChangeHook() {}
    // slot 17: product init step run inside Init; 0 on success.
    virtual std::int32_t ProductInitStep() { return 0; }

    // Rate and tempo live here until the kernel-wide settings object takes them over.
    void StoreSampleRate(double sampleRate);

    std::int32_t m_kernelIndex;
    double m_sampleRate = kDefaultSampleRate;
    float m_millisecondsPerSample = static_cast<float>(1000.0 / kDefaultSampleRate);
    float m_tempo = kDefaultTempo;
};

} // namespace Morvane::Kelto
