#pragma once

// Every pop-up menu, dialog run and file chooser a widget opens goes through one runner. The
// product's runner uses JUCE's synchronous forms; a test installs a scripted one that answers
// without a modal loop (a menu id, a path or a cancel, or a script that types into a dialog
// and clicks). Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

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

    // The runner in use: the product's unless another is installed.
    static ModalRunner& Get();
    // Installs the runner (not owned) and answers the one it replaces; null puts the
    // product's back.
    static ModalRunner* Install(ModalRunner* runner);
};

// JUCE's modal forms: the menu's showMenu, the dialog's own modal window, JUCE's chooser.
class JuceModalRunner final : public ModalRunner
{
public:
    int ShowMenu(const juce::PopupMenu& menu, const juce::PopupMenu::Options& options) override;
    int RunDialog(MorvaneDialog& dialog) override;
    juce::File ChooseFile(const FileChoice& choice) override;
};

} // namespace Morvane::JuceMorvaneLib
