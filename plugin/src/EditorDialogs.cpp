#include "plugin/EditorDialogs.h"

#include "base/core/Log.h"

#include <cstdlib>

namespace Morvane {

juce::PopupMenu BuildPopupMenu(const MenuChoices& choices, juce::LookAndFeel* lookAndFeel)
{
    juce::PopupMenu menu;
    if (lookAndFeel != nullptr)
        menu.setLookAndFeel(lookAndFeel);
    for (const MenuChoice& choice : choices)
        menu.addItem(choice.id, juce::String::fromUTF8(choice.text.c_str()), true, choice.ticked);
    return menu;
}

ShowMenuFunction ModalPopupMenu(juce::LookAndFeel* lookAndFeel)
{
    return [lookAndFeel](const MenuChoices& choices) { return BuildPopupMenu(choices, lookAndFeel).show(); };
}

bool JuceLibraryFolderDialogs::CanShowWindows()
{
    // Test and render runs have nobody to answer, even with a display.
    const char* off = std::getenv(kNoDialogsVariable);
    if (off != nullptr && *off != 0)
        return false;
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return juce::MessageManager::getInstanceWithoutCreating() != nullptr &&
           ((display != nullptr && *display != 0) || (wayland != nullptr && *wayland != 0));
}

JuceLibraryFolderDialogs& JuceLibraryFolderDialogs::Get()
{
    static JuceLibraryFolderDialogs dialogs;
    return dialogs;
}

bool JuceLibraryFolderDialogs::AskToLocateLibrary(const juce::String& title, const juce::String& message)
{
    constexpr int kCancel = 0;
    constexpr int kLocate = 1;
    if (!CanShowWindows())
    {
        // A headless process (a render, a test host) cannot answer: the answer is Cancel.
        CSingleton<CLog>::GetInstance()->LogArgs("init", kLogWarning, "No display for the library folder question: ",
                                                 title.toStdString());
        return false;
    }
    juce::AlertWindow window(title, message, juce::MessageBoxIconType::NoIcon);
    if (m_lookAndFeel != nullptr)
        window.setLookAndFeel(m_lookAndFeel);
    window.addButton("Locate", kLocate);
    window.addButton("Cancel", kCancel, juce::KeyPress(juce::KeyPress::escapeKey));
    const int result = window.runModalLoop();
    window.setLookAndFeel(nullptr);
    return result == kLocate;
}

juce::File JuceLibraryFolderDialogs::ChooseFolder(const juce::String& title, const juce::File& startFolder)
{
    if (!CanShowWindows())
        return juce::File();
    juce::FileChooser chooser(title, startFolder);
    if (chooser.browseForDirectory())
        return chooser.getResult();
    return juce::File();
}

} // namespace Morvane
