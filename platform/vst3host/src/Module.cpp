/*
 * Finds the library inside a bundle, calls a module's optional entry and exit functions, and
 * checks a module, returning the report as lines of text. The check loads the library, calls its
 * entry, lists the factory's classes and tries to initialise one audio class. It then undoes this
 * in reverse: the factory is released, the exit called and the library freed.
 */
#include "platform/vst3host/Module.h"

#include "platform/System.h"
#include "platform/vst3host/Vst3Kit.h"

#include <cstring>
#include <string_view>

namespace Morvane::Vst3 {

std::string BundleLibraryPath(const std::string& bundle)
{
    std::string_view folder = bundle;
    // Trailing slashes go first, or the name after the last slash would be empty. A lone "/" is
    // kept.
    while (folder.size() > 1 && folder.back() == '/')
        folder.remove_suffix(1);
    const std::size_t slash = folder.rfind('/');
    std::string_view name = slash == std::string_view::npos ? folder : folder.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    // A dot at the front belongs to the name, so a folder called ".vst3" isn't cut down to
    // nothing.
    if (dot != std::string_view::npos && dot > 0)
        name = name.substr(0, dot);
    return std::string(folder) + "/Contents/x86_64-linux/" + std::string(name) + ".so";
}

bool CallModuleEntry(void* entry, void* handle)
{
    // The function is optional: a module without it counts as having agreed.
    if (entry == nullptr)
        return true;
    return reinterpret_cast<ModuleEntryProc>(entry)(handle);
}

bool CallModuleExit(void* exit)
{
    if (exit == nullptr)
        return true;
    return reinterpret_cast<ModuleExitProc>(exit)();
}

namespace {

// What the checked instance is given as its host.
class ValidatorHost final : public SbVst::IHostApplication
{
public:
    Sb::tresult PLUGIN_API queryInterface(const Sb::TUID queried, void** object) override
    {
        if (object == nullptr)
            return Sb::kInvalidArgument;
        if (Sb::FUnknownPrivate::iidEqual(queried, SbVst::IHostApplication::iid) ||
            Sb::FUnknownPrivate::iidEqual(queried, Sb::FUnknown::iid))
        {
            *object = static_cast<SbVst::IHostApplication*>(this);
            return Sb::kResultOk;
        }
        *object = nullptr;
        return Sb::kNoInterface;
    }
    // The host lives on the validator's stack and outlasts the component's release, so the count
    // is fixed and frees nothing.
    Sb::uint32 PLUGIN_API addRef() override { return 1; }
    Sb::uint32 PLUGIN_API release() override { return 1; }
    Sb::tresult PLUGIN_API getName(SbVst::String128 name) override
    {
        const char text[] = "vstvalidator";
        // sizeof takes in the closing zero, so 13 characters are copied, well within the 128 of a
        // String128.
        for (std::size_t i = 0; i < sizeof text; ++i)
            name[i] = static_cast<Sb::char16>(text[i]);
        return Sb::kResultOk;
    }
    Sb::tresult PLUGIN_API createInstance(Sb::TUID, Sb::TUID, void** object) override
    {
        if (object != nullptr)
            *object = nullptr;
        return Sb::kResultFalse;
    }
};

std::string FixedText(const char* text, std::size_t size)
{
    // A field filled to its end has no closing zero, so the search stops at the field's size.
    return std::string(text, strnlen(text, size));
}

} // namespace

std::vector<std::string> Validator(const std::vector<std::string>& args)
{
    std::vector<std::string> lines;
    if (args.size() < 2)
    {
        lines.push_back("Usage: " + (args.empty() ? std::string("vstvalidator") : args[0]) + " <module>");
        return lines;
    }
    std::string path = args[1];
    // A path that can't be opened, or that ends in ".vst3", is taken for a bundle. A library path
    // that opens is loaded as given.
    if (!Platform::OpensForReading(path) || (path.size() > 5 && path.ends_with(".vst3")))
        path = BundleLibraryPath(args[1]);
    std::string error;
    void* module = Platform::LoadModule(path, &error);
    if (module == nullptr)
    {
        lines.push_back("Could not load " + path + ": " + error);
        return lines;
    }
    if (!CallModuleEntry(Platform::FindModuleSymbol(module, kModuleEntryName), module))
    {
        // The module is not to be used, and its ModuleExit pairs with an entry that succeeded.
        lines.push_back("ModuleEntry failed");
        Platform::FreeModule(module);
        return lines;
    }
    auto getFactory = reinterpret_cast<GetFactoryProc>(Platform::FindModuleSymbol(module, kFactoryEntryName));
    Sb::IPluginFactory* factory = getFactory != nullptr ? getFactory() : nullptr;
    if (factory == nullptr)
        lines.push_back("No factory in " + path);
    else
    {
        Sb::PFactoryInfo info{};
        factory->getFactoryInfo(&info);
        lines.push_back("Factory: " + FixedText(info.vendor, sizeof info.vendor));
        const Sb::int32 count = factory->countClasses();
        bool checked = false;
        for (Sb::int32 i = 0; i < count; ++i)
        {
            Sb::PClassInfo classInfo{};
            if (factory->getClassInfo(i, &classInfo) != Sb::kResultOk)
                continue;
            const std::string category = FixedText(classInfo.category, sizeof classInfo.category);
            lines.push_back("Class " + std::to_string(i) + ": " + FixedText(classInfo.name, sizeof classInfo.name) +
                            " (" + category + ")");
            if (checked || category != kAudioModuleClass)
                continue;
            // Set before the attempt, so when this class fails the next audio class is listed but
            // not tried.
            checked = true;
            SbVst::IComponent* component = nullptr;
            if (factory->createInstance(classInfo.cid, SbVst::IComponent::iid, reinterpret_cast<void**>(&component)) !=
                    Sb::kResultOk ||
                component == nullptr)
            {
                lines.push_back("Could not create an instance");
                continue;
            }
            ValidatorHost host;
            const bool initialised = component->initialize(&host) == Sb::kResultOk;
            lines.push_back(initialised ? "Instance initialised" : "Instance not initialised");
            // terminate pairs with an initialize that succeeded. The release below is due either
            // way, as createInstance handed over a reference.
            if (initialised)
                component->terminate();
            component->release();
        }
        // The factory's code lives in the library, so its reference must go before the exit call
        // and the unloading.
        factory->release();
    }
    // Reached without a factory too, because the entry has succeeded by then.
    if (!CallModuleExit(Platform::FindModuleSymbol(module, kModuleExitName)))
        lines.push_back("ModuleExit failed");
    Platform::FreeModule(module);
    return lines;
}

} // namespace Morvane::Vst3
