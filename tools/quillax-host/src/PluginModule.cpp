/*
 * Loads a plug-in library and calls its exported C entry points for as long as the PluginModule
 * lives. The constructor resolves the seven entries, checks the interface version and starts the
 * plug-in, so the other methods can use the pointers without checks. The destructor shuts the
 * plug-in down and unloads it, so class factories and objects from the library must be gone by
 * then.
 */
#include "quillax-host/PluginModule.h"

#include <dlfcn.h>

namespace Morvane::QuillaxHost {

namespace {

template <class Proc>
Proc Find(void* library, const std::string& path, const char* name)
{
    void* symbol = ::dlsym(library, name);
    if (symbol == nullptr)
        throw HostError("'" + path + "' does not export " + name);
    return reinterpret_cast<Proc>(symbol);
}

} // namespace

PluginModule::PluginModule(const std::string& absolutePath) : path(absolutePath)
{
    // A name without a slash would make dlopen search the system's library folders.
    if (path.empty() || path.front() != '/')
        throw HostError("a plug-in is loaded by absolute path, not '" + path + "'");
    // RTLD_NOW makes unresolved symbols fail here instead of at a later call, and RTLD_LOCAL keeps
    // the library's symbols from resolving those of others.
    library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
    {
        const char* reason = ::dlerror();
        throw HostError("cannot load '" + path + "': " + (reason != nullptr ? reason : "unknown reason"));
    }
    try
    {
        startup = Find<ACFStartupProc>(library, path, "ACFStartup");
        shutdown = Find<ACFShutdownProc>(library, path, "ACFShutdown");
        getSdkVersion = Find<ACFGetSDKVersionProc>(library, path, "ACFGetSDKVersion");
        registerPlugin = Find<ACFRegisterPluginProc>(library, path, "ACFRegisterPlugin");
        registerComponent = Find<ACFRegisterComponentProc>(library, path, "ACFRegisterComponent");
        getClassFactory = Find<ACFGetClassFactoryProc>(library, path, "ACFGetClassFactory");
        canUnloadNow = Find<ACFCanUnloadNowProc>(library, path, "ACFCanUnloadNow");

        std::uint64_t version = 0;
        // The version must match exactly; a newer one is refused too.
        if (getSdkVersion(&version) != AAX_SUCCESS || version != AAX_BINARY_INTERFACE_VERSION)
            throw HostError("'" + path + "' is built for interface version " + std::to_string(version) + ", not " +
                            std::to_string(AAX_BINARY_INTERFACE_VERSION));
        const AAX_Result started = startup(nullptr);
        if (started != AAX_SUCCESS)
            throw HostError("'" + path + "' refused to start (" + std::to_string(started) + ")");
    }
    catch (...)
    {
        ::dlclose(library);
        // The destructor does not run, so shutdown is not called for a plug-in that failed to
        // start.
        throw;
    }
}

PluginModule::~PluginModule()
{
    // Shutdown is code inside the library, so it has to run before the unloading.
    shutdown(nullptr);
    ::dlclose(library);
}

Description PluginModule::Describe(const DescribeOptions& options) const
{
    return QuillaxHost::Describe([this](AAX_ICollection* collection) { return registerPlugin(nullptr, collection); },
                                 options);
}

const AAX_BinaryClassFactory& PluginModule::ClassFactory(std::int32_t procId) const
{
    const AAX_BinaryClassFactory* factory = nullptr;
    const AAX_Result result = getClassFactory(nullptr, procId, &factory);
    // The factory must also name the requested procedure, so one made for another is refused.
    if (result != AAX_SUCCESS || factory == nullptr || factory->CreateInstance == nullptr || factory->mProcPtrID != procId)
        throw HostError("'" + path + "' has no class factory for procedure " + std::to_string(procId) + " (" +
                        std::to_string(result) + ")");
    return *factory;
}

bool PluginModule::CanUnloadNow() const
{
    return canUnloadNow(nullptr) == AAX_SUCCESS;
}

AAX_Result PluginModule::RegisterComponent(std::int32_t index) const
{
    return registerComponent(nullptr, index, nullptr);
}

} // namespace Morvane::QuillaxHost
