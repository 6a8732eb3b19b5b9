#pragma once

// The pop-up menus and dialogs the lower layers describe as data, shown with JUCE: the MIDI
// mapping manager's assignment menus, the folder finder's missing-library dialogs and the
// model's alerts, questions and file chooser.

#include "base/files/MorvaneFindFolder.h"
#include "base/midi/MorvaneMidiManager.h"
#include "model/ModelDialogInterface.h"
#include "ui/skin/ModalRunner.h"
#include "ui/skin/NobodyToAnswer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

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
    static constexpr const char* kNoDialogsVariable = JuceMorvaneLib::kNoDialogsVariable;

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

namespace Morvane::Kelto {

// The model's dialogs as one instance shows them: each alert, question and file chooser a
// modal window of the instance's editor in the product's look, run through the modal runner
// (a test's script answers in its place). Shown only where someone can answer: a user (no
// KELTO_NO_DIALOGS), a display, the message thread, and the instance's editor on the screen.
// Elsewhere an alert goes to the log and a question gets its cautious answer (the question's
// `unanswered`), logged with the question; nothing ever waits for a user who is not there.
//
// One dialog at a time in the process: an alert that comes while another dialog is open, or
// from another thread, waits its turn on the message thread (in order); a question or file
// chooser asked then gets its cautious answer at once (a modal question inside another's
// loop could never wait for it to close).
class JuceModelDialogs final : public ModelDialogInterface, private juce::Timer
{
public:
    // The editor's window while it is open (null: none); asked on the message thread.
    using EditorWindow = std::function<juce::Component*()>;
    explicit JuceModelDialogs(EditorWindow editorWindow);
    // Message thread. Alerts of this instance still waiting are logged, not shown.
    ~JuceModelDialogs() override;

    JuceModelDialogs(const JuceModelDialogs&) = delete;
    JuceModelDialogs& operator=(const JuceModelDialogs&) = delete;

    // Any thread.
    void ShowAlertMessage(AlertIcon icon, const juce::String& title, const juce::String& message) override;
    // Kept (logged) until the editor is on the screen, then shown.
    void ShowAlertWhenSeen(AlertIcon icon, const juce::String& title, const juce::String& message) override;
    ModelAnswer AskQuestion(const ModelQuestion& question) override;
    juce::String ChooseFile(const juce::String& title, const juce::File& start, const juce::String& patterns) override;

    // Why nothing can be shown now (a short text for the log), or null. Message thread.
    const char* WhyNotShown() const;
    // Whether a dialog of any instance is open (message thread).
    static bool IsDialogOpen();
    // How often kept alerts look for the editor.
    static constexpr int kSeenPollMilliseconds = 250;

private:
    struct Alert
    {
        AlertIcon icon = AlertIcon::None;
        juce::String title;
        juce::String message;
    };
    // Shows the alert now (message thread, no dialog open), or logs why not.
    void Present(const Alert& alert);
    // The window's texts, look and owner (the editor).
    JuceMorvaneLib::AlertChoice MakeChoice(AlertIcon icon, const juce::String& title, const juce::String& message) const;
    // Runs the window with the process's turn taken; then the next waiting alert gets it.
    static int RunInTurn(const JuceMorvaneLib::AlertChoice& choice);
    // Why a question or chooser cannot be shown now (also: another dialog is open), or null.
    const char* WhyNotAsked() const;
    void timerCallback() override;

    EditorWindow m_editorWindow;
    // Kept by what waits for this instance (queued alerts, posted calls); cleared when it goes.
    std::shared_ptr<JuceModelDialogs*> m_self;
    std::vector<Alert> m_whenSeen;

    // The process's one turn and the alerts waiting for it (message thread).
    struct Turns;
    static Turns& GetTurns();
    static void PostNextTurn();
    static void Enqueue(std::shared_ptr<JuceModelDialogs*> dialogs, Alert alert);
};

} // namespace Morvane::Kelto
