#include "quillax/GuestSetUp.h"

#include "quillax/QuillaxConstants.h"
#include "quillax/Quillax_Parameters.h"
#include "quillax/vst2/CFakeHostVST2.h"

#include "QuillaxLog.h"

#include "base/core/Resources.h"
#include "platform/System.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace Morvane::Quillax {

namespace {

constexpr const char* kFakeHost = "fakehost";
constexpr const char* kRule = "########################################";

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::optional<std::string> ProgramFolder(Platform::KnownFolder folder)
{
    std::string path;
    if (!GetKnownFolderPathAnsi(folder, path) || path.empty())
        return std::nullopt;
    return path;
}

} // namespace

void LoadGuestLogConfig()
{
    CSingleton<Resources>::GetInstance()->SetSearchLayout(Resources::SearchLayout::kAdapter);
    std::string path;
    if (!CSingleton<Resources>::GetInstance()->FindFile("log.conf", path, false))
        return;
    CSingleton<CLog>::GetInstance()->LoadConfig(path);
    Log(kFakeHost, kLogInfo, "Config file : ", path);
}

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

std::vector<std::string> GuestSearchOrder(const std::string& guestFile)
{
    std::vector<std::string> candidates;
    // Code is looked for in absolute folders only: never in the host's current folder.
    std::string found;
    if (CSingleton<Resources>::GetInstance()->FindLibrary("x64/" + guestFile, found, false))
        candidates.push_back(found);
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

std::string ProbeGuest(const std::vector<std::string>& candidates)
{
    for (const std::string& candidate : candidates)
    {
        if (!candidate.empty() && candidate.front() == '/' && Platform::OpensForReading(candidate))
            return candidate;
        Log(kFakeHost, kLogWarning, "VST file not found on ", candidate);
    }
    return std::string();
}

std::unique_ptr<IFakeHost> MakeFakeHost(Quillax_Parameters& owner, std::string_view kind, const std::string& path)
{
    if (kind == "vst")
        return std::make_unique<CFakeHostVST2>(&owner, path);
    Log(kFakeHost, kLogError, "Extension not well defined ", "\n[LOG] ## ", "VST_PLUGIN_NAME", " = ", kGuestPluginName,
        "\n[LOG] ## ", "file_extension", " = ", GuestFileExtension(kind));
    return nullptr;
}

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
    if (lowered != "morvane")
    {
        Log(kFakeHost, kLogError, "WARNING !!! Plugins not enabled, coming from ", lowered);
        return nullptr;
    }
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
    LoadGuestLogConfig();
    const std::string extension = GuestFileExtension(kGuestKind);
    LogBundleInfo(extension);
    const std::string path = ProbeGuest(GuestSearchOrder(std::string(kGuestFileName) + "." + extension));
    return AcceptGuest(MakeFakeHost(owner, kGuestKind, path));
}

} // namespace Morvane::Quillax
