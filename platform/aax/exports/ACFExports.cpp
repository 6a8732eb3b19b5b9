// The seven exports of a plug-in library built with the kit. They must be objects of the
// library itself: a symbol that comes from a static archive is hidden by --exclude-libs,ALL.

#include "platform/aax/AAX_CEffectParameters.h"
#include "platform/aax/AAX_Exports.h"

#include <atomic>
#include <exception>
#include <string>

using namespace Morvane::Aax;

namespace {

std::atomic<int> gStartups{0};

bool Started()
{
    return gStartups.load(std::memory_order_acquire) > 0;
}

} // namespace

extern "C" {

AAX_Result ACFStartup(void*)
{
    gStartups.fetch_add(1, std::memory_order_acq_rel);
    return AAX_SUCCESS;
}

AAX_Result ACFShutdown(void*)
{
    int started = gStartups.load(std::memory_order_acquire);
    while (started > 0 && !gStartups.compare_exchange_weak(started, started - 1, std::memory_order_acq_rel))
    {
    }
    return started > 0 ? AAX_SUCCESS : AAX_ERROR_NOT_INITIALIZED;
}

AAX_Result ACFGetSDKVersion(std::uint64_t* version)
{
    if (version == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    *version = AAX_BINARY_INTERFACE_VERSION;
    return AAX_SUCCESS;
}

AAX_Result ACFRegisterPlugin(void*, AAX_ICollection* collection)
{
    if (!Started())
        return AAX_ERROR_NOT_INITIALIZED;
    if (collection == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    try
    {
        return GetEffectDescriptions(collection);
    }
    catch (const std::exception& error)
    {
        AAX_KitLog(kAAX_KitLogError, std::string("exception in GetEffectDescriptions: ") + error.what());
    }
    catch (...)
    {
        AAX_KitLog(kAAX_KitLogError, "exception in GetEffectDescriptions");
    }
    return AAX_ERROR_PLUGIN_EXCEPTION;
}

// Every effect and its components come with ACFRegisterPlugin: nothing more to register.
AAX_Result ACFRegisterComponent(void*, std::int32_t, AAX_ICollection*)
{
    return Started() ? AAX_SUCCESS : AAX_ERROR_NOT_INITIALIZED;
}

AAX_Result ACFGetClassFactory(void*, std::int32_t procId, const AAX_BinaryClassFactory** factory)
{
    if (factory == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    *factory = nullptr;
    if (!Started())
        return AAX_ERROR_NOT_INITIALIZED;
    *factory = AAX_GetClassFactory(procId);
    return *factory != nullptr ? AAX_SUCCESS : AAX_ERROR_INVALID_ARGUMENT;
}

AAX_Result ACFCanUnloadNow(void*)
{
    return AAX_CACFUnknown::LiveObjects() == 0 ? AAX_SUCCESS : AAX_ERROR_OBJECTS_ALIVE;
}

} // extern "C"
