#pragma once

// The pop-up menus and dialogs the base library describes as data, shown with JUCE: the MIDI
// mapping manager's assignment menus and the folder finder's missing-library dialogs.

#include "base/files/MorvaneFindFolder.h"
#include "base/midi/MorvaneMidiManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Morvane {

// The choices as a JUCE pop-up menu with the given look-and-feel (none: the default).
juce::PopupMenu BuildPopupMenu(const MenuChoices& choices, juce::LookAndFeel* lookAndFeel);

// Shows the choices as a modal pop-up menu and returns the chosen id (0: dismissed).
ShowMenuFunction ModalPopupMenu(juce::LookAndFeel* lookAndFeel);

// The missing-library alert ("Locate", "Cancel" on Escape) and a folder chooser, modal.
class JuceLibraryFolderDialogs : public LibraryFolderDialogs
{
public:
    // The one the plug-in gives the process-wide folder finder.
    static JuceLibraryFolderDialogs& Get();

    bool AskToLocateLibrary(const juce::String& title, const juce::String& message) override;
    juce::File ChooseFolder(const juce::String& title, const juce::File& startFolder) override;

    // Set (not empty) in runs without a user: the dialogs answer as dismissed.
    static constexpr const char* kNoDialogsVariable = "KELTO_NO_DIALOGS";

    // Whether the dialogs can be shown and answered: a user (the variable above unset), a
    // display, the message thread, and a window of the plug-in already open (an editor), so
    // that someone is looking. Otherwise both dialogs answer as dismissed at once.
    static bool CanShowWindows();
    // Why they cannot (a short text for the log), or null when they can.
    static const char* WhyNoWindows();

    // Not owned; used by the alert when set (message thread).
    void SetLookAndFeel(juce::LookAndFeel* lookAndFeel) { m_lookAndFeel = lookAndFeel; }

private:
    juce::LookAndFeel* m_lookAndFeel = nullptr;
};

} // namespace Morvane
