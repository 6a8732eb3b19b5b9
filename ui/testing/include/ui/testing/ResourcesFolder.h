#pragma once

// A private resources folder for UI tests, with files written into it at test time.

#include "ui/testing/ImageFixtures.h"

#include "base/core/Resources.h"
#include "testing/TestEnvironment.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace Morvane::Testing {

// A private resources folder at the front of the resource lookup (whose other folders do not
// exist) and a private current directory, both given back on destruction.
class ScopedResourcesFolder
{
public:
    ScopedResourcesFolder()
    {
        Resources::DestroyInstance();
        Resources::GetInstance()->BuildSearchFolders(std::string("/nonexistent/kelto/data"),
                                                     "/nonexistent/kelto/x64/Kelto_vst.so");
        Resources::GetInstance()->SetResourcesFolderPath(m_folder.MakeFolder("resources").string());
        m_environment.ChangeDirectory(m_folder.MakeFolder("current"));
    }

    ~ScopedResourcesFolder()
    {
        m_environment.Restore();
        Resources::DestroyInstance();
    }

    ScopedResourcesFolder(const ScopedResourcesFolder&) = delete;
    ScopedResourcesFolder& operator=(const ScopedResourcesFolder&) = delete;

    std::filesystem::path Resources() const { return m_folder.Path() / "resources"; }
    std::filesystem::path Outside() const { return m_folder.Path(); }

    std::filesystem::path Write(const std::string& relative, std::string_view bytes) const
    {
        const auto path = Resources() / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // A PNG of one colour, drawn by JUCE.
    std::filesystem::path WritePng(const std::string& relative, int width, int height, juce::Colour colour) const
    {
        return Write(relative, PngBytes(width, height, colour));
    }

    std::filesystem::path WritePng(const std::string& relative, const juce::Image& image) const
    {
        return Write(relative, PngBytes(image));
    }

private:
    ScopedTempFolder m_folder { "kelto-skin" };
    ScopedEnvironment m_environment;
};

} // namespace Morvane::Testing
