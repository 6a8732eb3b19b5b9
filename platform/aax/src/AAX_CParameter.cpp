/*
 * Normalised value changes and touch or release gestures go from here to the controller when one
 * is attached. A set is then only a request: nothing is stored until UpdateNormalizedValue is
 * called. Without a controller a set stores directly, and gestures do nothing.
 */
#include "platform/aax/AAX_CParameter.h"

namespace Morvane::Aax {

AAX_IParameter::AAX_IParameter(AAX_CParamID identifier, const AAX_CString& name, bool automatable)
    : mIdentifier(identifier != nullptr ? identifier : ""), mName(name), mAutomatable(automatable)
{
}

void AAX_IParameter::SetNormalizedValue(double normalizedValue)
{
    // Clamping can't catch a NaN, since every ordered comparison with it is false.
    if (std::isnan(normalizedValue))
        return;
    normalizedValue = std::clamp(normalizedValue, 0.0, 1.0);
    if (mController != nullptr)
        mController->PostSetValueRequest(Identifier(), normalizedValue);
    else
        UpdateNormalizedValue(normalizedValue);
}

bool AAX_IParameter::UpdateNormalizedValue(double normalizedValue)
{
    if (std::isnan(normalizedValue))
        return false;
    StoreNormalizedValue(std::clamp(normalizedValue, 0.0, 1.0));
    return true;
}

void AAX_IParameter::Touch()
{
    if (mController != nullptr)
        mController->PostTouchRequest(Identifier());
}

void AAX_IParameter::Release()
{
    if (mController != nullptr)
        mController->PostReleaseRequest(Identifier());
}

} // namespace Morvane::Aax
