#pragma once

// The editor object of one instance: opens the guest's own editor inside the host's view
// through the instance's fake host, reports its size and passes the GUI timer on.

#include "platform/aax/AAX_CEffectGUI.h"
#include "quillax/guest/IFakeHost.h"

namespace Morvane::Quillax {

class CWrapperGUI : public Aax::AAX_CEffectGUI
{
public:
    CWrapperGUI();
    ~CWrapperGUI() override;

    // Factory procedure 1.
    static Aax::AAX_CEffectGUI* Create();

    Aax::AAX_Result GetViewSize(Aax::AAX_Point* effectViewSize) const override;
    Aax::AAX_Result TimerWakeup() override;
    void CreateViewContents() override;
    void CreateViewContainer() override;
    void DeleteViewContainer() override;

private:
    // The instance's fake host, taken when a view container comes (owned by the instance).
    IFakeHost* mFakeHost = nullptr;
};

} // namespace Morvane::Quillax
