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

const char* JuceLibraryFolderDialogs::WhyNoWindows()
{
    // Test and render runs have nobody to answer, even with a display.
    const char* off = std::getenv(kNoDialogsVariable);
    if (off != nullptr && *off != 0)
        return "dialogs are turned off";
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((display == nullptr || *display == 0) && (wayland == nullptr || *wayland == 0))
        return "no display";
    // A modal window needs the message loop, whose thread this must be.
    if (!juce::MessageManager::existsAndIsCurrentThread())
        return "not on the message thread";
    // A host that only creates the plug-in (a scan, a render, a session loading) shows none
    // of its windows: a question there would hold the host for an answer nobody sees.
    const juce::Desktop& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (const juce::Component* window = desktop.getComponent(i); window != nullptr && window->isShowing())
            return nullptr;
    return "no window of the plug-in is open";
}

bool JuceLibraryFolderDialogs::CanShowWindows()
{
    return WhyNoWindows() == nullptr;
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
    if (const char* reason = WhyNoWindows())
    {
        // Nobody can answer: the answer is Cancel, and the plug-in goes on without a library.
        CSingleton<CLog>::GetInstance()->LogArgs("init", kLogWarning, "The library folder question is not asked (",
                                                 reason, "): going on as if cancelled");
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
