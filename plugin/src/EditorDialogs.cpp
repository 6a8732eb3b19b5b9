#include "plugin/EditorDialogs.h"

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

JuceLibraryFolderDialogs& JuceLibraryFolderDialogs::Get()
{
    static JuceLibraryFolderDialogs dialogs;
    return dialogs;
}

bool JuceLibraryFolderDialogs::AskToLocateLibrary(const juce::String& title, const juce::String& message)
{
    constexpr int kCancel = 0;
    constexpr int kLocate = 1;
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
    juce::FileChooser chooser(title, startFolder);
    if (chooser.browseForDirectory())
        return chooser.getResult();
    return juce::File();
}

} // namespace Morvane
