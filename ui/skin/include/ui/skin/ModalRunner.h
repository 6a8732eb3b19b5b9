#pragma once

// Every pop-up menu, dialog run, alert, file chooser and file drag out of the editor a widget
// opens goes through one runner. The product's runner uses JUCE's synchronous forms and the
// OS's drag; a test installs a scripted one that answers without a modal loop (a menu id, a
// path or a cancel, a script that types into a dialog and clicks, an alert's button) and
// records the drags instead of starting them. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace Morvane::JuceMorvaneLib {

class MorvaneDialog;

// What a file chooser asks for.
struct FileChoice
{
    enum class Kind
    {
        kOpenFile,
        kSaveFile,
        kFolder
    };

    Kind kind = Kind::kOpenFile;
    juce::String title;
    // The folder (or, to save, the file) it starts at.
    juce::File start;
    // "*.wav;*.aif"; empty offers every file.
    juce::String patterns;
};

// An alert window to show: its buttons in order, each with the value the run answers when it
// is clicked.
struct AlertChoice
{
    struct Button
    {
        juce::String text;
        int result = 0;
    };

    juce::MessageBoxIconType icon = juce::MessageBoxIconType::NoIcon;
    juce::String title;
    juce::String message;
    std::vector<Button> buttons;
    // Not owned; none keeps the default look.
    juce::LookAndFeel* lookAndFeel = nullptr;
    // Not owned: shown below the message (a toggle the caller reads after the run); none:
    // nothing.
    juce::Component* extra = nullptr;
    // Not owned: the window the alert belongs to (none: the screen). The alert is centred over
    // it, and closes (0) when that window is deleted.
    juce::Component* owner = nullptr;
};

class ModalRunner
{
public:
    virtual ~ModalRunner() = default;

    // The id of the item chosen; 0 when the menu was dismissed.
    virtual int ShowMenu(const juce::PopupMenu& menu, const juce::PopupMenu::Options& options) = 0;
    // The index of the button that closed the dialog; 0 when it was dismissed.
    virtual int RunDialog(MorvaneDialog& dialog) = 0;
    // The file or folder chosen; a default File when the chooser was cancelled.
    virtual juce::File ChooseFile(const FileChoice& choice) = 0;
    // The result of the button clicked; 0 when the window was closed.
    virtual int RunAlert(const AlertChoice& alert) = 0;
    // Starts the OS's drag of the files (full paths) out of the editor, from the source
    // component; false when it could not start.
    virtual bool DragFilesOut(const juce::StringArray& files, bool canMoveFiles, juce::Component* source) = 0;

    // The runner in use: the product's unless another is installed.
    static ModalRunner& Get();
    // Installs the runner (not owned) and answers the one it replaces; null puts the
    // product's back.
    static ModalRunner* Install(ModalRunner* runner);
};

// JUCE's modal forms: the menu's showMenu, the dialog's own modal window, JUCE's chooser, a
// JUCE alert window run modally; JUCE's external drag of files.
class JuceModalRunner final : public ModalRunner
{
public:
    int ShowMenu(const juce::PopupMenu& menu, const juce::PopupMenu::Options& options) override;
    int RunDialog(MorvaneDialog& dialog) override;
    juce::File ChooseFile(const FileChoice& choice) override;
    int RunAlert(const AlertChoice& alert) override;
    bool DragFilesOut(const juce::StringArray& files, bool canMoveFiles, juce::Component* source) override;
};

} // namespace Morvane::JuceMorvaneLib
