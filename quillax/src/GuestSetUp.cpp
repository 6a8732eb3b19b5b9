/*
 * Finds the guest plug-in's file, wraps it in a VST2 or VST3 fake host and decides whether it may
 * run. SetUpGuest is the whole path: log configuration, choice of kind and name, list of candidate
 * paths, first candidate that opens, fake host for that kind, and last the comparison of vendor
 * and unique ID. A refused guest comes back as null, and the parameters object then works without
 * one.
 */
#include "quillax/GuestSetUp.h"

#include "quillax/guest/QuillaxConstants.h"
#include "quillax/Quillax_Parameters.h"
#include "quillax/vst2/CFakeHostVST2.h"
#include "quillax/vst3/CFakeHostVST3.h"

#include "QuillaxLog.h"

#include "base/core/Resources.h"
#include "platform/System.h"
#include "platform/vst3host/Module.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace Morvane::Quillax {

namespace {

constexpr const char* kFakeHost = "fakehost";
constexpr const char* kRule = "########################################";

std::string Lower(std::string text)
{
    // The lambda takes an unsigned char because std::tolower is undefined for negative values
    // other than EOF, and a plain char may be negative for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// An empty path counts as a failure: used as a base, it would turn the candidates into paths at
// the root of the file system.
std::optional<std::string> ProgramFolder(Platform::KnownFolder folder)
{
    std::string path;
    if (!GetKnownFolderPathAnsi(folder, path) || path.empty())
        return std::nullopt;
    return path;
}

// What is opened to try a candidate: a bundle's library, any other file itself.
std::string OpenedFile(const std::string& candidate)
{
    return IsGuestBundle(candidate) ? Vst3::BundleLibraryPath(candidate) : candidate;
}

} // namespace

// As a weak symbol, this default gives way to a strong definition of the same function linked into
// the build, which can then name another guest.
GuestChoice __attribute__((weak)) BuildGuestChoice()
{
    return {kGuestKind, kGuestFileName};
}

bool IsGuestBundle(const std::string& path)
{
    // ".vst3" alone is five characters long and has no name before the extension, so it is not a
    // bundle; "a.vst3" with six is.
    return path.size() > 5 && path.ends_with(".vst3");
}

void LoadGuestLogConfig()
{
    CSingleton<Resources>::GetInstance()->SetSearchLayout(Resources::SearchLayout::kAdapter);
    std::string path;
    if (!CSingleton<Resources>::GetInstance()->FindFile("log.conf", path, false))
        return;
    CSingleton<CLog>::GetInstance()->LoadConfig(path);
    Log(kFakeHost, kLogInfo, "Config file : ", path);
}

// "vst" becomes "so" and "vst3" stays as it is. An unknown kind becomes its own extension here and
// is turned down later by MakeFakeHost.
std::string GuestFileExtension(std::string_view kind)
{
    return kind == "vst" ? std::string("so") : std::string(kind);
}

void LogBundleInfo(const std::string& extension)
{
    Log(kFakeHost, kLogNotice, kRule);
    Log(kFakeHost, kLogNotice, "###########   Bundle Info   ############");
    Log(kFakeHost, kLogNotice, "## Bundle id           : ", kBundleIdentifier);
    Log(kFakeHost, kLogNotice, "## Quillax Version : ", kAdapterVersion);
    Log(kFakeHost, kLogNotice, "## VST Plugin          : ", kGuestPluginName);
    Log(kFakeHost, kLogNotice, "## File extension      : ", extension);
    Log(kFakeHost, kLogNotice, "## AAX Unique ID       : ", Quillax_Parameters::UIntToText(kProductCode));
    Log(kFakeHost, kLogNotice, "## Git Revision        : ", kBuildRevision);
    Log(kFakeHost, kLogNotice, kRule);
}

// The order matters, because ProbeGuest takes the first candidate that opens: the resource
// folders, then the x86 program folder, then three places under the x64 one. A folder that cannot
// be resolved just drops its candidates, so the list may be empty.
std::vector<std::string> GuestSearchOrder(const std::string& guestFile)
{
    std::vector<std::string> candidates;
    // Code is looked for in absolute folders only: never in the host's current folder.
    // A bundle is found by its library, and named by its folder.
    const std::string inner = IsGuestBundle(guestFile) ? OpenedFile(guestFile).substr(guestFile.size()) : std::string();
    std::string found;
    // For a bundle, inner is the part BundleLibraryPath puts after the name: "Synth.vst3" has ten
    // characters, so substr(10) leaves just that tail. The search includes the tail and the next
    // line cuts it off again, which leaves the bundle's folder. For other files the tail is empty
    // and nothing is cut.
    if (CSingleton<Resources>::GetInstance()->FindLibrary("x64/" + guestFile + inner, found, false))
        candidates.push_back(found.substr(0, found.size() - inner.size()));
    if (const auto x86 = ProgramFolder(Platform::KnownFolder::ProgramFilesX86))
        candidates.push_back(*x86 + "/Morvane/" + kGuestPluginName + "/x64/" + guestFile);
    if (const auto x64 = ProgramFolder(Platform::KnownFolder::ProgramFilesX64))
    {
        candidates.push_back(*x64 + "/VstPlugins/" + guestFile);
        candidates.push_back(*x64 + "/Common Files/" + guestFile);
        candidates.push_back(*x64 + "/Steinberg/VstPlugins/" + guestFile);
    }
    return candidates;
}

// Gives an empty string when no candidate opens, and SetUpGuest hands that on to MakeFakeHost as
// the path. A relative candidate is reported as not found even if such a file exists.
std::string ProbeGuest(const std::vector<std::string>& candidates)
{
    for (const std::string& candidate : candidates)
    {
        if (!candidate.empty() && candidate.front() == '/' && Platform::OpensForReading(OpenedFile(candidate)))
            return candidate;
        // Tells an incomplete bundle from a path with nothing there. An incomplete one gets both
        // warnings.
        if (IsGuestBundle(candidate) && Platform::OpensForReading(candidate + "/Contents"))
            Log(kFakeHost, kLogWarning, "Bundle without its library: ", candidate);
        Log(kFakeHost, kLogWarning, "VST file not found on ", candidate);
    }
    return std::string();
}

std::unique_ptr<IFakeHost> MakeFakeHost(Quillax_Parameters& owner, std::string_view kind, const std::string& path)
{
    if (kind == "vst")
        return std::make_unique<CFakeHostVST2>(&owner, path);
    if (kind == "vst3")
        return std::make_unique<CFakeHostVST3>(&owner, path);
    Log(kFakeHost, kLogError, "Extension not well defined ", "\n[LOG] ## ", "VST_PLUGIN_NAME", " = ", kGuestPluginName,
        "\n[LOG] ## ", "file_extension", " = ", GuestFileExtension(kind));
    return nullptr;
}

// Takes ownership, so each refusal also destroys the fake host, and CreateEffect runs for accepted
// guests only. Vendor, version and unique ID are read before that call, so a fake host must be
// able to answer them by then.
std::unique_ptr<IFakeHost> AcceptGuest(std::unique_ptr<IFakeHost> fakeHost)
{
    if (fakeHost == nullptr)
    {
        Log(kFakeHost, kLogError, "Fakehost null.");
        return nullptr;
    }
    const std::string vendor = fakeHost->GetVendorString();
    const std::int32_t uniqueID = fakeHost->GetUniqueID();
    Log(kFakeHost, kLogNotice, "###########   Plugins Info   ###########");
    Log(kFakeHost, kLogNotice, "## Vendor   : ", vendor);
    Log(kFakeHost, kLogNotice, "## Version  : ", fakeHost->GetVersionString());
    Log(kFakeHost, kLogNotice, "## Unique ID: ", Quillax_Parameters::IntToText(uniqueID));
    Log(kFakeHost, kLogNotice, kRule);

    // Not a security check: it keeps other makers' plug-ins out, nothing more.
    const std::string lowered = Lower(vendor);
    // Upper and lower case do not matter, but the whole string must match: an extra word or a
    // trailing space is refused.
    if (lowered != "morvane")
    {
        Log(kFakeHost, kLogError, "WARNING !!! Plugins not enabled, coming from ", lowered);
        return nullptr;
    }
    // The cast makes the signed ID comparable with the unsigned product code, so -1 becomes
    // 4294967295. An ID of 0 passes whatever the product code is.
    const auto id = static_cast<std::uint32_t>(uniqueID);
    if (id != 0 && id != kProductCode)
    {
        Log(kFakeHost, kLogError, "WARNING !!! AAX Plugins product ID different of VST unique id ", "\n[LOG] ## ",
            "VSTUniqueID", " = ", Quillax_Parameters::UIntToText(id), "\n[LOG] ## ", "cWrapper_ProductID", " = ",
            Quillax_Parameters::UIntToText(kProductCode));
        return nullptr;
    }
    fakeHost->CreateEffect();
    return fakeHost;
}

std::unique_ptr<IFakeHost> SetUpGuest(Quillax_Parameters& owner)
{
    // Comes first so that the bundle details and the search warnings below are logged under the
    // loaded configuration.
    LoadGuestLogConfig();
    const GuestChoice choice = BuildGuestChoice();
    const std::string extension = GuestFileExtension(choice.kind);
    LogBundleInfo(extension);
    const std::string path = ProbeGuest(GuestSearchOrder(std::string(choice.fileName) + "." + extension));
    return AcceptGuest(MakeFakeHost(owner, choice.kind, path));
}

} // namespace Morvane::Quillax
