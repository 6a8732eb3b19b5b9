#pragma once

// A plug-in library loaded by absolute path through its seven exports.

#include "quillax-host/Description.h"

#include <string>

namespace Morvane::QuillaxHost {

class PluginModule
{
public:
    // Loads the library, finds the seven exports, checks the interface version and starts
    // the plug-in (ACFStartup). Throws HostError with the reason: a path that is not
    // absolute, a library that does not load, a missing export, another version, a refused
    // start.
    explicit PluginModule(const std::string& absolutePath);
    // Shuts the plug-in down (ACFShutdown) and unloads the library. Every object it made
    // must be released before.
    ~PluginModule();

    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    const std::string& Path() const { return path; }

    // ACFRegisterPlugin over a recording collection.
    Description Describe(const DescribeOptions& options = {}) const;
    // The class factory of a procedure kind; throws HostError when the plug-in has none.
    const AAX_BinaryClassFactory& ClassFactory(std::int32_t procId) const;
    // ACFCanUnloadNow: no object of the plug-in is alive.
    bool CanUnloadNow() const;
    // ACFRegisterComponent's answer for an index.
    AAX_Result RegisterComponent(std::int32_t index) const;

private:
    std::string path;
    void* library = nullptr;
    ACFStartupProc startup = nullptr;
    ACFShutdownProc shutdown = nullptr;
    ACFGetSDKVersionProc getSdkVersion = nullptr;
    ACFRegisterPluginProc registerPlugin = nullptr;
    ACFRegisterComponentProc registerComponent = nullptr;
    ACFGetClassFactoryProc getClassFactory = nullptr;
    ACFCanUnloadNowProc canUnloadNow = nullptr;
};

} // namespace Morvane::QuillaxHost
