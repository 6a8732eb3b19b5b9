/*
 * Finds a program's files and libraries by trying an ordered list of folders until one yields a
 * file that opens for reading. The list is built on first need from the program data path and the
 * module's own path, and a folder set by the caller goes in front. Searches work on a copy of the
 * list, while changes to it happen under one mutex. A change of layout rebuilds it from the
 * remembered inputs.
 */
#include "base/core/Resources.h"

#include "base/core/Log.h"


namespace Morvane {

namespace {

// Every message from this file is logged under this one category.
constexpr const char* kCategory = "description";

template <class... Pieces>
void Log(int level, const Pieces&... pieces)
{
    CSingleton<CLog>::GetInstance()->LogArgs(kCategory, level, pieces...);
}

// An unknown folder becomes nullopt, which makes BuildSearchFoldersLocked fail instead of building
// paths from an empty root.
std::optional<std::string> ProgramDataPath()
{
    std::string path;
    if (!GetKnownFolderPathAnsi(Platform::KnownFolder::ProgramData, path))
        return std::nullopt;
    return path;
}

} // namespace

Resources::Resources() = default;
Resources::~Resources() = default;

void Resources::SetResourcesFolderPath(const std::string& folderPath)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The defaults must be in place before the custom folder is added: a list holding only that
    // folder would no longer be empty, so Find would not build the rest.
    if (m_searchFolders.empty())
        BuildSearchFoldersLocked(ProgramDataPath(), GetOwnModulePath());
    if (folderPath.empty())
        return;
    std::string folder = folderPath;
    if (folder.back() != '/')
        folder += '/';
    m_searchFolders.insert(m_searchFolders.begin(), folder);
    m_resourcesFolderPath = folder;
}

std::string Resources::GetResourcesFolderPath() const
{
    std::string path;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        path = m_resourcesFolderPath;
    }
    if (path.empty())
        Log(kLogError, "Resources Folder not yet defined");
    return path;
}

bool Resources::FindFile(const std::string& fileName, std::string& result, bool warn)
{
    return Find(fileName, result, warn, false);
}

bool Resources::FindLibrary(const std::string& fileName, std::string& result, bool warn)
{
    return Find(fileName, result, warn, true);
}

bool Resources::Find(const std::string& fileName, std::string& result, bool warn, bool absoluteFoldersOnly)
{
    std::vector<std::string> folders;
    {
        // Only the copy is taken under the lock, so opening candidate files does not block other
        // callers.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_searchFolders.empty())
            BuildSearchFoldersLocked(ProgramDataPath(), GetOwnModulePath());
        folders = m_searchFolders;
    }

    std::string tried;
    for (const auto& folder : folders)
    {
        // The empty folder is skipped here too, so a library name is not tried as it stands,
        // relative to the working directory.
        if (absoluteFoldersOnly && (folder.empty() || folder.front() != '/'))
            continue;
        const std::string candidate = folder + fileName;
        if (Platform::OpensForReading(candidate))
        {
            result = candidate;
            Log(kLogInfo, "[CONF] File found on ", candidate);
            return true;
        }
        tried += candidate;
        tried += '\n';
    }
    Log(warn ? kLogWarning : kLogInfo, "[CONF] File not found on ", tried);
    return false;
}

bool Resources::BuildSearchFolders()
{
    return BuildSearchFolders(ProgramDataPath(), GetOwnModulePath());
}

bool Resources::BuildSearchFolders(const std::optional<std::string>& programDataPath, const std::string& modulePath)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return BuildSearchFoldersLocked(programDataPath, modulePath);
}

// The caller already holds m_mutex, which is not recursive, so it must not be locked again here.
// Both failure returns come before any member changes.
bool Resources::BuildSearchFoldersLocked(const std::optional<std::string>& programDataPath,
                                         const std::string& modulePath)
{
    const std::string programData = programDataPath.value_or(std::string());
    Log(kLogInfo, "[CONF] ProgramData Path : ", programData);
    if (!programDataPath)
    {
        Log(kLogError, "[CONF] ProgramData not found - Path : ", programData);
        return false;
    }

    Log(kLogNotice, "[CONF] GetDyLibFullPath filename:", modulePath);
    if (modulePath.empty())
    {
        Log(kLogNotice, "[CONF] DyLibFullPath not found - Path : ", modulePath);
        return false;
    }

    // Only the last extension goes: /opt/app/Synth.1.so gives the product name Synth.1 and the
    // module folder /opt/app/.
    const auto slash = modulePath.find_last_of('/');
    std::string productName = slash == std::string::npos ? modulePath : modulePath.substr(slash + 1);
    if (const auto dot = productName.find_last_of('.'); dot != std::string::npos)
        productName.erase(dot);
    Log(kLogNotice, "[CONF] productname:", productName);

    const std::string moduleFolder = GetParentFolder(modulePath) + "/";
    Log(kLogNotice, "[CONF] Get Current Binary Folder absolute path:", moduleFolder);

    const std::string productDataFolder = programData + "/Morvane/" + productName + "/";
    Log(kLogNotice, "[CONF] Get Program Data Product Absolute path:", productDataFolder);

    // Kept so that SetSearchLayout can rebuild from the same inputs, including paths passed in
    // explicitly.
    m_builtProgramData = programDataPath;
    m_builtModulePath = modulePath;
    m_searchFolders.push_back(moduleFolder);
    m_searchFolders.push_back(moduleFolder + "resources/");
    m_searchFolders.push_back(moduleFolder + "../resources/");
    if (m_layout == SearchLayout::kPlugin)
        m_searchFolders.push_back(moduleFolder + "../");
    // An empty folder makes the candidate the bare file name, so this is where absolute paths and
    // names relative to the working directory are tried.
    m_searchFolders.emplace_back();
    m_searchFolders.push_back(productDataFolder);
    // The product data folder already ends with '/': the doubled separator is harmless.
    m_searchFolders.push_back(productDataFolder + "/resources/");
    return true;
}

void Resources::SetSearchLayout(SearchLayout layout)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (layout == m_layout)
        return;
    m_layout = layout;
    if (m_searchFolders.empty())
        return;
    // Building only appends, so the old entries must go first; the custom folder is then put back
    // in front.
    m_searchFolders.clear();
    BuildSearchFoldersLocked(m_builtProgramData, m_builtModulePath);
    if (!m_resourcesFolderPath.empty())
        m_searchFolders.insert(m_searchFolders.begin(), m_resourcesFolderPath);
}

std::vector<std::string> Resources::GetSearchFolders() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_searchFolders;
}

bool GetKnownFolderPathAnsi(Platform::KnownFolder folder, std::string& result)
{
    auto path = Platform::GetKnownFolderPath(folder);
    if (!path)
        return false;
    result = std::move(*path);
    return true;
}

std::string GetOwnModulePath()
{
    return Platform::GetOwnModulePath();
}

// Trailing slashes are dropped first, so /a/b/ and /a/b both give /a. A path with no slash, or
// only a leading one as in /a, gives an empty string.
std::string GetParentFolder(const std::string& path)
{
    std::string trimmed = path;
    while (!trimmed.empty() && trimmed.back() == '/')
        trimmed.pop_back();
    const auto slash = trimmed.find_last_of('/');
    if (slash == std::string::npos)
        return std::string();
    return trimmed.substr(0, slash);
}

} // namespace Morvane
