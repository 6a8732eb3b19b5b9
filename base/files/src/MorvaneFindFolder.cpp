#include "base/files/MorvaneFindFolder.h"

#include "base/core/Log.h"
#include "base/core/Singleton.h"
#include "platform/System.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace Morvane {

std::atomic<MorvaneFindFolder*> MorvaneFindFolder::s_instance { nullptr };

namespace {

std::mutex& InstanceMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The process-wide object; guarded by InstanceMutex, read through s_instance.
std::unique_ptr<MorvaneFindFolder>& InstanceOwner()
{
    return ProcessWideOwner<MorvaneFindFolder>();
}

juce::File KnownFolder(Platform::KnownFolder folder)
{
    const auto path = Platform::GetKnownFolderPath(folder);
    return path ? juce::File(juce::String::fromUTF8(path->c_str())) : juce::File();
}

// Removes the entry without following symbolic links: a link is removed as a link, so
// whatever it points to is never touched.
void RemoveTree(const std::string& path)
{
    std::error_code error;
    std::filesystem::remove_all(path, error);
}

// Empties the folder by removing it and making it again, private to this user. A stale
// folder of ours is removed with its contents; a link or file in its place is removed
// itself; another user's folder is left alone. False when the name could not be made ours.
bool RecreatePrivateFolder(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0)
    {
        if (!S_ISDIR(info.st_mode))
            ::unlink(path.c_str());
        else if (info.st_uid == ::geteuid())
            RemoveTree(path);
        else
            return false;
    }
    return ::mkdir(path.c_str(), 0700) == 0;
}

} // namespace

MorvaneFindFolder::MorvaneFindFolder(const juce::String& basePath)
{
    if (basePath.isNotEmpty())
        m_baseFolder = juce::File::getCurrentWorkingDirectory().getChildFile(basePath);
    else
        m_baseFolder = KnownFolder(Platform::KnownFolder::ProgramData).getChildFile("Morvane").getChildFile(kProductName);

    PrepareTempFolder();

    m_standalonePrefsFile = m_baseFolder.getChildFile("standalone.prefs");
    m_lastPresetPrefsFile = m_baseFolder.getChildFile("last_preset.prefs");
    m_lastControllerPrefsFile = m_baseFolder.getChildFile("last_controller.prefs");
    m_sampleBrowserPrefsFile = m_baseFolder.getChildFile("sample_browser.prefs");
    m_pluginPrefsFile = m_baseFolder.getChildFile("plugin.prefs");
    m_presetEditPrefsFile = m_baseFolder.getChildFile("preset_edit.prefs");
    m_midiPrefsFile = m_baseFolder.getChildFile("midi.prefs");
    m_resourcesFolder = m_baseFolder.getChildFile("Resources");

    // Folders that cannot be made are not reported: their users fail on their own.
    const juce::File fxFolder = m_resourcesFolder.getChildFile("Fx");
    fxFolder.createDirectory();
    m_factoryFxPresetsFile = fxFolder.getChildFile("presets.fx");
    const juce::File userFxFolder = fxFolder.getChildFile("User");
    userFxFolder.createDirectory();
    m_userFxPresetsFile = userFxFolder.getChildFile("presets.fx");

    const juce::File routingFolder = m_resourcesFolder.getChildFile("Routing");
    routingFolder.createDirectory();
    m_routingPresetsFile = routingFolder.getChildFile("presets.routing");
}

MorvaneFindFolder::~MorvaneFindFolder()
{
    if (m_ownsTempFolder)
        RemoveTree(m_tempFolder.getFullPathName().toStdString());
}

// The temporary folder is per user and per process, so one process never wipes another's
// files, and it starts empty: a stale folder left under the same name is removed and made
// again. When the name is held by someone else, a fresh unique folder is taken instead.
void MorvaneFindFolder::PrepareTempFolder()
{
    const std::string base = Platform::GetKnownFolderPath(Platform::KnownFolder::Temp).value_or("/tmp");
    const std::string path = base + "/" + kProductName + "-" + std::to_string(Platform::GetCurrentUserId()) + "-"
                             + std::to_string(Platform::GetCurrentProcessId());
    std::string chosen = path;
    m_ownsTempFolder = RecreatePrivateFolder(path);
    if (!m_ownsTempFolder)
    {
        std::string pattern = path + "-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr)
        {
            chosen = pattern;
            m_ownsTempFolder = true;
        }
    }
    m_tempFolder = juce::File(juce::String::fromUTF8(chosen.c_str()));
}

juce::File MorvaneFindFolder::GetSavePresetFolder()
{
    if (m_libraryFolderResolved)
        return m_libraryFolder;

    const juce::File defaultFolder = m_baseFolder.getChildFile(kLibraryName);
    const auto stored = Platform::ReadRegistryString(kRegistryKey, kRegistryValue);
    const juce::String registryText =
        stored ? juce::String::fromUTF8(stored->c_str()) : defaultFolder.getFullPathName();
    // A relative setting would depend on the host's current directory: treat it as missing.
    juce::File candidate = juce::File::isAbsolutePath(registryText) ? juce::File(registryText) : juce::File();

    while (!candidate.isDirectory())
    {
        MORVANE_LOG("internal", kLogError, "library folder not found: ", registryText.toStdString());
        const juce::String message =
            juce::String("Can not find ") + kLibraryName + " folder:\n" + candidate.getFullPathName();
        if (ShowLibraryNotFoundAlert("Error", message) != kAlertLocate)
            break;
        const juce::File chosen = ChooseLibraryFolder(juce::String("Please select your ") + kLibraryName + " Folder",
                                                      KnownFolder(Platform::KnownFolder::Documents));
        if (chosen != juce::File())
        {
            candidate = chosen;
            SetSavePresetFolder(chosen.getFullPathName());
        }
    }

    m_libraryFolder = candidate;
    m_libraryFolderResolved = true;
    return m_libraryFolder;
}

void MorvaneFindFolder::SetSavePresetFolder(const juce::String& path)
{
    Platform::WriteRegistryString(kRegistryKey, kRegistryValue, path.toStdString());
    m_libraryFolder = juce::File();
    m_libraryFolderResolved = false;
}

juce::File MorvaneFindFolder::GetStandalonePrefsFile() { return m_standalonePrefsFile; }
juce::File MorvaneFindFolder::GetLastPresetPrefsFile() { return m_lastPresetPrefsFile; }
juce::File MorvaneFindFolder::GetLastControllerPrefsFile() { return m_lastControllerPrefsFile; }
juce::File MorvaneFindFolder::GetSampleBrowserPrefsFile() { return m_sampleBrowserPrefsFile; }
juce::File MorvaneFindFolder::GetPluginPrefsFile() { return m_pluginPrefsFile; }
juce::File MorvaneFindFolder::GetMidiPrefsFile() { return m_midiPrefsFile; }
juce::File MorvaneFindFolder::GetPresetEditPrefsFile() { return m_presetEditPrefsFile; }
juce::File MorvaneFindFolder::GetBaseFolder() { return m_baseFolder; }
juce::File MorvaneFindFolder::GetResourcesFolder() { return m_resourcesFolder; }
juce::File MorvaneFindFolder::GetTempFolder() { return m_tempFolder; }
juce::File MorvaneFindFolder::GetFactoryFxPresetsFile() { return m_factoryFxPresetsFile; }
juce::File MorvaneFindFolder::GetUserFxPresetsFile() { return m_userFxPresetsFile; }
juce::File MorvaneFindFolder::GetRoutingPresetsFile() { return m_routingPresetsFile; }

juce::File MorvaneFindFolder::GetRecordingsFolder()
{
    // Unresolved, an empty folder would otherwise turn into "/Recordings".
    if (!m_libraryFolderResolved || m_libraryFolder == juce::File())
        return juce::File();
    return m_libraryFolder.getChildFile("Recordings");
}

void MorvaneFindFolder::SetDialogs(LibraryFolderDialogs* dialogs)
{
    m_dialogs.store(dialogs, std::memory_order_release);
}

LibraryFolderDialogs* MorvaneFindFolder::GetDialogs() const
{
    return m_dialogs.load(std::memory_order_acquire);
}

int MorvaneFindFolder::ShowLibraryNotFoundAlert(const juce::String& title, const juce::String& message)
{
    LibraryFolderDialogs* dialogs = GetDialogs();
    return dialogs != nullptr && dialogs->AskToLocateLibrary(title, message) ? kAlertLocate : kAlertCancel;
}

juce::File MorvaneFindFolder::ChooseLibraryFolder(const juce::String& title, const juce::File& startFolder)
{
    LibraryFolderDialogs* dialogs = GetDialogs();
    return dialogs != nullptr ? dialogs->ChooseFolder(title, startFolder) : juce::File();
}

MorvaneFindFolder* MorvaneFindFolder::GetInstance()
{
    if (auto* instance = s_instance.load(std::memory_order_acquire))
        return instance;
    CreateInstance(juce::String());
    return s_instance.load(std::memory_order_acquire);
}

void MorvaneFindFolder::CreateInstance(const juce::String& basePath)
{
    std::lock_guard<std::mutex> lock(InstanceMutex());
    if (s_instance.load(std::memory_order_relaxed) == nullptr)
    {
        InstanceOwner() = std::make_unique<MorvaneFindFolder>(basePath);
        s_instance.store(InstanceOwner().get(), std::memory_order_release);
    }
}

void MorvaneFindFolder::DestroyInstance()
{
    std::lock_guard<std::mutex> lock(InstanceMutex());
    s_instance.store(nullptr, std::memory_order_release);
    InstanceOwner().reset();
}

} // namespace Morvane
