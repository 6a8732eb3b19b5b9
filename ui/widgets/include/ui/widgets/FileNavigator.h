#pragma once

// A file (or folder) picker that steps through a folder ("file_navigator"): the child
// "file_selector" shows the current name and opens the file chooser (through the modal
// runner), "previous_file" and "next_file" step through the folder's entries (sorted by name,
// hidden names skipped; files whose extension the wildcard text names, or folders in folder
// mode), wrapping. Every accepted choice is emitted as "FileChanged" with the full path.
// Message thread only.

#include "ui/skin/SmartComponent.h"

#include <memory>
#include <string>

namespace Morvane::JuceMorvaneLib {

namespace DeclarativeUI {
class UIBuilder;
}
class Button;

class FileNavigator : public DeclarativeUI::SmartComponent, public DeclarativeUI::ISmartComponentListener
{
public:
    static constexpr int kModeFiles = 0;
    static constexpr int kModeFolders = 1;

    FileNavigator(const std::string& name, int mode, const std::string& wildcard);
    ~FileNavigator() override;

    // The factory of the "file_navigator" node ("wildcard", "mode").
    static std::unique_ptr<DeclarativeUI::SmartComponent> Create(DeclarativeUI::XmlNode* node, const std::string& name,
                                                                 DeclarativeUI::UIBuilder& builder);

    // Makes the path current when the mode takes it (an existing file, or folder in folder
    // mode); false changes nothing (an empty path clears the shown name, then answers false).
    bool SetCurrentFile(const std::string& path, bool notify);
    // +1 the next kept entry of the current one's folder, -1 the previous.
    bool SelectNextFile(int step);

    void UpdateAfterChildrenLoading() override;
    void onSmartComponentClicked(DeclarativeUI::SmartComponent* widget, const juce::MouseEvent& event) override;

    const std::string& GetCurrentPath() const { return m_currentPath; }
    int GetMode() const { return m_mode; }
    const std::string& GetWildcard() const { return m_wildcard; }

    DeclarativeUI::Signal<void(const std::string&)> m_fileChanged;

private:
    void ChooseFile();

    int m_mode;
    std::string m_wildcard;
    std::string m_currentPath;
    SmartComponent* m_fileSelector = nullptr;
    Button* m_nextButton = nullptr;
    Button* m_previousButton = nullptr;
};

} // namespace Morvane::JuceMorvaneLib
