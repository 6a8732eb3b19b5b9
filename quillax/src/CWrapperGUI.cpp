/*
 * Passes the host's editor calls on to the guest plug-in, so the view the user sees is the guest's
 * own. The fake host is looked up when the view container is created and kept as a raw pointer for
 * the later size, timer and close calls. While that pointer is null, those calls leave everything
 * as it is.
 */
#include "quillax/CWrapperGUI.h"

#include "quillax/Quillax_Parameters.h"

#include "KitReports.h"
#include "QuillaxLog.h"

#include <new>

namespace Morvane::Quillax {

using namespace Aax;

namespace {

constexpr const char* kGui = "gui";

} // namespace

CWrapperGUI::CWrapperGUI()
{
    Log(kGui, kLogDebug, "CWrapperGUI::CTOR");
}

CWrapperGUI::~CWrapperGUI()
{
    Log(kGui, kLogDebug, "CWrapperGUI::DTOR");
    // The pointer is borrowed: the parameters object owns the fake host, so nothing is deleted
    // here.
    mFakeHost = nullptr;
}

AAX_CEffectGUI* CWrapperGUI::Create()
{
    RouteKitReports();
    Log(kGui, kLogDebug, "create gui aax callback");
    // A failed allocation gives the host a null pointer instead of a std::bad_alloc.
    return new (std::nothrow) CWrapperGUI();
}

void CWrapperGUI::CreateViewContents()
{
    Log(kGui, kLogDebug, "CWrapperGUI::CreateViewContents");
}

void CWrapperGUI::CreateViewContainer()
{
    Log(kGui, kLogDebug, "CWrapperGUI::CreateViewContainer");
    // The cast yields null for a parameters object of another class, and mFakeHost is then null as
    // well.
    const auto* parameters = dynamic_cast<const Quillax_Parameters*>(GetEffectParameters());
    mFakeHost = parameters != nullptr ? parameters->FakeHost() : nullptr;
    if (mFakeHost != nullptr)
        mFakeHost->CreateGUI(GetViewContainer());
}

void CWrapperGUI::DeleteViewContainer()
{
    Log(kGui, kLogDebug, "CWrapperGUI::DeleteViewContainer");
    if (mFakeHost != nullptr)
        mFakeHost->CloseGUI();
}

AAX_Result CWrapperGUI::GetViewSize(AAX_Point* effectViewSize) const
{
    Log(kGui, kLogDebug, "CWrapperGUI::GetViewSize");
    if (mFakeHost == nullptr || effectViewSize == nullptr)
        return AAX_SUCCESS;
    // A guest without an editor size leaves the host's.
    float width = effectViewSize->horz;
    float height = effectViewSize->vert;
    mFakeHost->GetViewSize(width, height);
    effectViewSize->horz = width;
    effectViewSize->vert = height;
    return AAX_SUCCESS;
}

AAX_Result CWrapperGUI::TimerWakeup()
{
    if (mFakeHost != nullptr)
        mFakeHost->TimerWakeup();
    return AAX_SUCCESS;
}

} // namespace Morvane::Quillax
