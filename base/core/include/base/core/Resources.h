#pragma once

#include "base/core/Singleton.h"
#include "platform/System.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Morvane {

// Finds the plug-in's configuration and resource files: an ordered list of candidate
// folders built from the plug-in module's location and the application-data folder,
// with the resources folder of the folder finder in front. Lives until the process ends.
class Resources : public CSingleton<Resources>
{
public:
    // Which folders the list holds: the plug-in's, or the AAX adapter's (the same without
    // the module's parent folder itself).
    enum class SearchLayout
    {
        kPlugin,
        kAdapter,
    };

    Resources();
    ~Resources() override;

    Resources(const Resources&) = delete;
    Resources& operator=(const Resources&) = delete;

    // Builds the list when it is empty, then puts the folder (given a trailing '/')
    // at the front and keeps it as the resources folder path. An empty path adds nothing.
    void SetResourcesFolderPath(const std::string& folderPath);
    std::string GetResourcesFolderPath() const;

    // Data and configuration files: the first folder of the list (the empty entry being
    // the current directory) where the file opens for reading. The result is left
    // unchanged when nothing is found.
    bool FindFile(const std::string& fileName, std::string& result, bool warn);

    // Code to be loaded into the process: the same order, but only absolute folders, so
    // a library is never picked up from the host's current directory.
    bool FindLibrary(const std::string& fileName, std::string& result, bool warn);

    // Fills the list from the application-data folder and this module's path; false
    // (list unchanged) when either is unknown.
    bool BuildSearchFolders();
    // The same from given inputs (nullopt: no application-data folder).
    bool BuildSearchFolders(const std::optional<std::string>& programDataPath, const std::string& modulePath);

    std::vector<std::string> GetSearchFolders() const;

    // Chooses the layout; a list already built is built again from the same inputs (a
    // resources folder set before stays in front).
    void SetSearchLayout(SearchLayout layout);

private:
    bool BuildSearchFoldersLocked(const std::optional<std::string>& programDataPath, const std::string& modulePath);
    bool Find(const std::string& fileName, std::string& result, bool warn, bool absoluteFoldersOnly);

    // Built and extended during set-up, read by lookups on any thread afterwards.
    mutable std::mutex m_mutex;
    std::vector<std::string> m_searchFolders;
    std::string m_resourcesFolderPath;
    SearchLayout m_layout = SearchLayout::kPlugin;
    std::optional<std::string> m_builtProgramData;
    std::string m_builtModulePath;
};

// The known folder's path; false when it cannot be determined. Paths are UTF-8 byte
// strings here, so no code-page conversion is needed.
bool GetKnownFolderPathAnsi(Platform::KnownFolder folder, std::string& result);

// Full path of the module (the plug-in library, not the host) that holds this code.
std::string GetOwnModulePath();

// The folder part of a path without trailing '/'; empty when the path has no '/'.
std::string GetParentFolder(const std::string& path);

} // namespace Morvane
