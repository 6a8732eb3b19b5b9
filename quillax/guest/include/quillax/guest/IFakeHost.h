#pragma once

// The adapter's hidden host of one guest plug-in: what the effect parameters, the algorithm
// callback and the editor object drive a guest through, whatever its plug-in standard. The
// instance's Quillax_Parameters owns it. Slots 0-17 are in this order; GetParameterValue
// comes after them.

#include "platform/aax/AAX_BinaryInterface.h"
#include "quillax/guest/AlgorithmContext.h"

#include <cstdint>
#include <string>

namespace Morvane::Aax {
class AAX_CEffectParameters;
}

namespace Morvane::Quillax {

class IFakeHost
{
public:
    // The owner is called back when the guest automates a parameter.
    explicit IFakeHost(Aax::AAX_CEffectParameters* owner) : mOwner(owner) {}
    virtual ~IFakeHost() = default;  // unloads the guest

    IFakeHost(const IFakeHost&) = delete;
    IFakeHost& operator=(const IFakeHost&) = delete;

    // Opens the guest effect.
    virtual void CreateEffect() = 0;
    // Called at the end of EffectInit.
    virtual void Start() = 0;
    // Stops and closes the guest effect.
    virtual void Quit() = 0;
    virtual std::string GetVendorString() = 0;
    virtual std::string GetVersionString() = 0;
    virtual std::int32_t GetUniqueID() = 0;
    virtual std::int32_t GetParameterCount() = 0;
    // The guest parameter's name and a value (its current one for a VST2 guest, its default
    // for a VST3 guest); true.
    virtual bool GetParameterInfo(std::int32_t index, std::string& name, float& value) = 0;
    // Renders one block of the context (audio thread).
    virtual void Process(const Quillax_AlgorithmContext* context) = 0;
    virtual void AddInputChangeForProcessing(std::int32_t index, double normalizedValue) = 0;
    virtual void SetEditorParameter(std::int32_t index, double normalizedValue) = 0;
    virtual void CloseGUI() = 0;
    virtual void CreateGUI(Aax::AAX_IViewContainer* container) = 0;
    // Writes the guest editor's size; leaves both as they are when the guest gives none.
    virtual void GetViewSize(float& width, float& height) = 0;
    virtual std::int32_t TimerWakeup() { return 0; }
    // The guest's chunk: returns its length L and sets `size` to L + 60. The L bytes are
    // copied into `destination` only when it is given and they fit its `capacity`.
    virtual std::int32_t GetChunk(std::int32_t& size, void* destination, std::int32_t capacity) = 0;
    // Hands the guest size - 60 bytes of `data` (nothing when size is below 60).
    virtual void SetChunk(std::int32_t size, const void* data) = 0;

    // The guest parameter's current normalised value; -1.0 when it cannot give one.
    virtual double GetParameterValue(std::int32_t index) = 0;

protected:
    Aax::AAX_CEffectParameters* mOwner;
};

} // namespace Morvane::Quillax
