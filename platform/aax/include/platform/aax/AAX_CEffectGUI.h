#pragma once

// The plug-in side of one editor object: AAX_CEffectGUI keeps the instance's controller and
// effect parameters and the host's view container, and calls the plug-in's hooks when the
// container comes and goes. The kit hands the object to the host as an AAX_BinaryEffectGUI.

#include "platform/aax/AAX_BinaryInterface.h"
#include "platform/aax/AAX_CEffectParameters.h"

namespace Morvane::Aax {

class AAX_CEffectGUI : public AAX_CACFUnknown
{
public:
    AAX_CEffectGUI();
    // Gives back the reference to the effect parameters. A view container still set is
    // taken away first (DeleteViewContainer), by the kit's release.
    ~AAX_CEffectGUI() override;

    // Keeps the controller and the effect parameters (one reference), then CreateViewContents.
    AAX_Result Initialize(AAX_IController* controller, AAX_CEffectParameters* effectParameters);
    // A new container replaces the one set (DeleteViewContainer first), then
    // CreateViewContainer; null only takes the current one away.
    AAX_Result SetViewContainer(AAX_IViewContainer* container);

    // The plug-in's hooks.
    virtual AAX_Result GetViewSize(AAX_Point* effectViewSize) const;
    virtual AAX_Result TimerWakeup() { return AAX_SUCCESS; }
    virtual void CreateViewContents() {}
    virtual void CreateViewContainer() {}
    virtual void DeleteViewContainer() {}
    virtual AAX_Result ParameterUpdated(AAX_CParamID /*parameterID*/) { return AAX_SUCCESS; }

    AAX_IViewContainer* GetViewContainer() const { return mViewContainer; }
    AAX_CEffectParameters* GetEffectParameters() const { return mEffectParameters; }
    AAX_IController* GetController() const { return mController; }

    AAX_BinaryEffectGUI* Binary() { return &mBinary; }
    static AAX_CEffectGUI* FromBinary(AAX_BinaryEffectGUI* binary);

protected:
    void OnFinalRelease() override;

private:
    AAX_IController* mController = nullptr;
    AAX_CEffectParameters* mEffectParameters = nullptr;
    AAX_IViewContainer* mViewContainer = nullptr;
    AAX_BinaryEffectGUI mBinary;
};

// The creation procedures registered with AddProcPtr, as the void pointer the host keeps.
inline void* AAX_ProcPtr(AAX_CEffectParameters* (*create)())
{
    return reinterpret_cast<void*>(create);
}
inline void* AAX_ProcPtr(AAX_CEffectGUI* (*create)())
{
    return reinterpret_cast<void*>(create);
}

} // namespace Morvane::Aax
