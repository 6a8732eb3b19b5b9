/*
 * Keeps the editor of one effect tied to its controller, its parameters and the host's view.
 * Initialize stores both links and lets the derived class build its contents; SetViewContainer
 * then runs the create and delete hooks as views come and go. The old container is let go before a
 * new one is taken.
 */
#include "platform/aax/AAX_CEffectGUI.h"

#include "BinaryTables.h"

namespace Morvane::Aax {

AAX_CEffectGUI::AAX_CEffectGUI()
    : mBinary{&Detail::kEffectGUICalls, this}
{
}

AAX_CEffectGUI::~AAX_CEffectGUI()
{
    if (mEffectParameters != nullptr)
        mEffectParameters->Release();
}

void AAX_CEffectGUI::OnFinalRelease()
{
    // Done here because in the destructor the derived part, with its hooks, would already be gone.
    SetViewContainer(nullptr);
}

AAX_Result AAX_CEffectGUI::Initialize(AAX_IController* controller, AAX_CEffectParameters* effectParameters)
{
    if (mEffectParameters != nullptr || mController != nullptr)
        return AAX_ERROR_INVALID_ARGUMENT;
    mController = controller;
    if (effectParameters != nullptr)
    {
        // This reference keeps the parameters alive until the destructor gives it back.
        effectParameters->AddRef();
        mEffectParameters = effectParameters;
    }
    CreateViewContents();
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectGUI::SetViewContainer(AAX_IViewContainer* container)
{
    if (mViewContainer != nullptr)
    {
        // The host frees the container once it is taken away, whatever the hook does.
        struct Forget
        {
            AAX_IViewContainer*& container;
            ~Forget() { container = nullptr; }
        } forget{mViewContainer};
        DeleteViewContainer();
    }
    if (container != nullptr)
    {
        mViewContainer = container;
        CreateViewContainer();
    }
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectGUI::GetViewSize(AAX_Point*) const
{
    return AAX_SUCCESS;
}

AAX_CEffectGUI* AAX_CEffectGUI::FromBinary(AAX_BinaryEffectGUI* binary)
{
    if (binary == nullptr || binary->mCalls != &Detail::kEffectGUICalls)
        return nullptr;
    return static_cast<AAX_CEffectGUI*>(binary->mObject);
}

} // namespace Morvane::Aax
