/*
 * Shows the plug-in's popup menus, alerts, questions and file or folder choosers as blocking
 * windows, after checking for the dialogs that somebody is there to answer. Model dialogs share
 * one process-wide turn: an alert that finds it taken waits in a queue, while a question or file
 * chooser is refused at once with its fallback answer. When a dialog closes, the next alert is
 * started by a message posted to the message loop. Alerts can also be held per instance until its
 * editor is visible. What cannot be shown is written to the log, except for the library folder
 * chooser, which just returns an empty result.
 */
#include "plugin/EditorDialogs.h"

#include "base/core/Log.h"
#include "editor/shell/look/ZRKLookAndFeel.h"
#include "editor/views/browser/BrowserButtons.h"
#include "ui/skin/ModalRunner.h"
#include "ui/skin/NobodyToAnswer.h"

#include <algorithm>
#include <deque>
#include <string>
#include <utility>

namespace Morvane {

// Choice ids should not be 0, because JUCE reports 0 for a menu dismissed without a choice.
juce::PopupMenu BuildPopupMenu(const MenuChoices& choices, juce::LookAndFeel* lookAndFeel)
{
    juce::PopupMenu menu;
    if (lookAndFeel != nullptr)
        menu.setLookAndFeel(lookAndFeel);
    for (const MenuChoice& choice : choices)
        menu.addItem(choice.id, juce::String::fromUTF8(choice.text.c_str()), true, choice.ticked);
    return menu;
}

// The returned function holds the bare look-and-feel pointer, so that object must outlive the last
// call. The call blocks until the menu closes and returns the chosen id, or 0.
ShowMenuFunction ModalPopupMenu(juce::LookAndFeel* lookAndFeel)
{
    return [lookAndFeel](const MenuChoices& choices) { return BuildPopupMenu(choices, lookAndFeel).show(); };
}

// Returns the reason as text, or null when a question can be put to the user; CanShowWindows is
// just that null test.
const char* JuceLibraryFolderDialogs::WhyNoWindows()
{
    if (const char* why = JuceMorvaneLib::WhyNobodyCanAnswer())
        return why;
    // A host that only creates the plug-in (a scan, a render, a session loading) shows none
    // of its windows: a question there would hold the host for an answer nobody sees.
    const juce::Desktop& desktop = juce::Desktop::getInstance();
    // One visible top-level component is enough, and it may belong to another instance, since the
    // JUCE desktop is shared by all instances in the module.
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
    // JUCE also ends an alert's modal loop with 0 when it is dismissed without a button, so that
    // case counts as Cancel too.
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

// An empty File stands both for a cancelled chooser and for one that could not be shown.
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

namespace Morvane::Kelto {

namespace {

constexpr const char* kLogCategory = "gui";

juce::MessageBoxIconType IconOf(AlertIcon icon)
{
    switch (icon)
    {
        case AlertIcon::Info:
            return juce::MessageBoxIconType::InfoIcon;
        case AlertIcon::Warning:
            return juce::MessageBoxIconType::WarningIcon;
        case AlertIcon::Question:
            return juce::MessageBoxIconType::QuestionIcon;
        case AlertIcon::None:
            break;
    }
    return juce::MessageBoxIconType::NoIcon;
}

// Keeps a log entry on one line. Characters are swapped one for one, so "A\r\nB" becomes "A" and
// "B" with two spaces between them.
std::string Flat(const juce::String& text)
{
    return text.replaceCharacters("\r\n", "  ").toStdString();
}

// A dialog open marks the turn taken until it closes; then the next waiting alert gets its
// turn from the message loop, not from inside the caller of the one that closed.
class ScopedTurn
{
public:
    // The previous value is not restored, so turns must not nest: the inner one would mark the
    // outer dialog as closed. Callers check that the turn is free first.
    explicit ScopedTurn(bool& open) : m_open(open) { m_open = true; }
    ~ScopedTurn() { m_open = false; }
    ScopedTurn(const ScopedTurn&) = delete;
    ScopedTurn& operator=(const ScopedTurn&) = delete;

private:
    bool& m_open;
};

} // namespace

// The state shared by all instances. It has no lock, so it must be used on the message thread
// only.
struct JuceModelDialogs::Turns
{
    struct Waiting
    {
        // Points to a cell holding the instance's address, not to the instance. The entry keeps
        // the cell alive and can see from a null in it that the instance is gone.
        std::shared_ptr<JuceModelDialogs*> dialogs;
        Alert alert;
    };
    bool open = false;
    // True while a message for the next turn is on its way, so that no second one is posted.
    bool nextPosted = false;
    std::deque<Waiting> waiting;
};

JuceModelDialogs::Turns& JuceModelDialogs::GetTurns()
{
    static Turns turns;
    return turns;
}

void JuceModelDialogs::PostNextTurn()
{
    Turns& turns = GetTurns();
    if (turns.nextPosted || turns.waiting.empty())
        return;
    // If the message cannot be posted, callAsync returns false and the mark stays clear, so a
    // later call can try again.
    turns.nextPosted = juce::MessageManager::callAsync([] {
        Turns& current = GetTurns();
        // Cleared before anything is shown, because Present comes back to PostNextTurn when its
        // dialog closes.
        current.nextPosted = false;
        // With a dialog still open the queue is left alone; closing that dialog posts a new turn.
        if (current.open || current.waiting.empty())
            return;
        // The alert leaves the queue before it is shown, because the modal loop handles messages
        // that may change the queue meanwhile.
        Turns::Waiting next = std::move(current.waiting.front());
        current.waiting.pop_front();
        if (*next.dialogs != nullptr)
            (*next.dialogs)->Present(next.alert);
        else
            MORVANE_LOG(kLogCategory, kLogError, "alert not shown (its instance closed): ", Flat(next.alert.title), ": ",
                        Flat(next.alert.message));
        // Needed when nothing was shown, since then no closing dialog moves the queue on. If
        // Present has already posted the next turn, this call does nothing.
        PostNextTurn();
    });
}

void JuceModelDialogs::Enqueue(std::shared_ptr<JuceModelDialogs*> dialogs, Alert alert)
{
    GetTurns().waiting.push_back({ std::move(dialogs), std::move(alert) });
    PostNextTurn();
}

JuceModelDialogs::JuceModelDialogs(EditorWindow editorWindow)
    : m_editorWindow(std::move(editorWindow)), m_self(std::make_shared<JuceModelDialogs*>(this))
{
}

// Emptying the cell makes alerts still queued for this instance end up in the log instead of
// calling a destroyed object. Alerts held for the editor are logged here.
JuceModelDialogs::~JuceModelDialogs()
{
    stopTimer();
    *m_self = nullptr;
    for (const Alert& alert : m_whenSeen)
        MORVANE_LOG(kLogCategory, kLogError, "alert not shown (no editor opened): ", Flat(alert.title), ": ",
                    Flat(alert.message));
}

bool JuceModelDialogs::IsDialogOpen()
{
    return GetTurns().open;
}

const char* JuceModelDialogs::WhyNotShown() const
{
    if (const char* why = JuceMorvaneLib::WhyNobodyCanAnswer())
        return why;
    // Someone looking at this instance: a host that only runs the plug-in (a scan, a render,
    // a session loading) shows no editor, and a question there would hold it for nobody.
    const juce::Component* editor = m_editorWindow != nullptr ? m_editorWindow() : nullptr;
    if (editor == nullptr || !editor->isShowing())
        return "the editor is not open";
    return nullptr;
}

const char* JuceModelDialogs::WhyNotAsked() const
{
    // The thread is checked first, because the turn state and the editor component belong to the
    // message thread.
    if (!juce::MessageManager::existsAndIsCurrentThread())
        return "not on the message thread";
    return GetTurns().open ? "another dialog is open" : WhyNotShown();
}

// Calls m_editorWindow without a test, so WhyNotShown must have returned null beforehand. Adding
// the buttons is left to the caller.
JuceMorvaneLib::AlertChoice JuceModelDialogs::MakeChoice(AlertIcon icon, const juce::String& title,
                                                         const juce::String& message) const
{
    JuceMorvaneLib::AlertChoice choice;
    choice.icon = IconOf(icon);
    choice.title = title;
    choice.message = message;
    choice.lookAndFeel = GetZRKLookAndFeel();
    choice.owner = m_editorWindow();
    return choice;
}

int JuceModelDialogs::RunInTurn(const JuceMorvaneLib::AlertChoice& choice)
{
    int result = 0;
    {
        // The inner block ends the turn before the next one is posted, and the destructor frees it
        // even if an exception leaves the dialog.
        const ScopedTurn turn(GetTurns().open);
        result = JuceMorvaneLib::ModalRunner::Get().RunAlert(choice);
    }
    PostNextTurn();
    return result;
}

void JuceModelDialogs::Present(const Alert& alert)
{
    // Checked at the moment of showing, because the editor may have closed while the alert waited.
    if (const char* why = WhyNotShown())
    {
        MORVANE_LOG(kLogCategory, kLogError, "alert not shown (", why, "): ", Flat(alert.title), ": ",
                    Flat(alert.message));
        return;
    }
    JuceMorvaneLib::AlertChoice choice = MakeChoice(alert.icon, alert.title, alert.message);
    choice.buttons = { { "Ok", 1 } };
    RunInTurn(choice);
}

void JuceModelDialogs::ShowAlertMessage(AlertIcon icon, const juce::String& title, const juce::String& message)
{
    Alert alert { icon, title, message };
    if (!juce::MessageManager::existsAndIsCurrentThread())
    {
        // Another thread (a render's, say) never waits for the user: the alert waits instead.
        auto self = m_self;
        // The lambda carries copies of the cell and the alert, so it does not depend on this
        // object still existing when it runs.
        if (!juce::MessageManager::callAsync([self, alert] { Enqueue(self, alert); }))
            MORVANE_LOG(kLogCategory, kLogError, "alert not shown (no message thread): ", Flat(title), ": ", Flat(message));
        return;
    }
    Turns& turns = GetTurns();
    // Waiting alerts count as well as an open dialog, to keep the order: if B waits when A closes,
    // a C arriving before B's turn goes behind B.
    if (turns.open || !turns.waiting.empty())
    {
        Enqueue(m_self, std::move(alert));
        return;
    }
    Present(alert);
}

void JuceModelDialogs::ShowAlertWhenSeen(AlertIcon icon, const juce::String& title, const juce::String& message)
{
    // Only an alert raised on the message thread is held. One from another thread takes the normal
    // queue and is logged if no editor is showing at its turn.
    if (!juce::MessageManager::existsAndIsCurrentThread() || WhyNotShown() == nullptr)
    {
        ShowAlertMessage(icon, title, message);
        return;
    }
    MORVANE_LOG(kLogCategory, kLogNotice, "alert kept until the editor is on the screen: ", Flat(title), ": ",
                Flat(message));
    m_whenSeen.push_back({ icon, title, message });
    // Starting a running timer resets its countdown, so each held alert begins a fresh interval.
    startTimer(kSeenPollMilliseconds);
}

void JuceModelDialogs::timerCallback()
{
    if (WhyNotShown() != nullptr)
        return;
    // Stopped first, since showing an alert runs a modal loop in which the timer would go on
    // firing.
    stopTimer();
    // The list is taken out before the loop, because an alert held during one of these dialogs
    // would otherwise change it while it is being walked. Such a newcomer starts the timer again.
    for (Alert& alert : std::exchange(m_whenSeen, {}))
        ShowAlertMessage(alert.icon, alert.title, alert.message);
}

// A question does not queue, as the caller needs its answer on return. When it cannot be asked,
// the result is question.unanswered with the toggle off.
ModelAnswer JuceModelDialogs::AskQuestion(const ModelQuestion& question)
{
    const ModelAnswer unanswered { question.unanswered, false };
    const char* why = WhyNotAsked();
    if (why != nullptr)
    {
        MORVANE_LOG(kLogCategory, kLogWarning, "question not asked (", why, "), answered ", question.unanswered, ": ",
                    Flat(question.title), ": ", Flat(question.message));
        return unanswered;
    }
    JuceMorvaneLib::AlertChoice choice = MakeChoice(question.icon, question.title, question.message);
    // A button without a matching result gives the unanswered value: with three buttons and
    // results {1, 2}, the third returns question.unanswered.
    for (int i = 0; i < question.buttons.size(); ++i)
        choice.buttons.push_back({ question.buttons[i], i < static_cast<int>(question.results.size())
                                                            ? question.results[static_cast<std::size_t>(i)]
                                                            : question.unanswered });
    // Owned here and only lent to the dialog, so that its state can still be read after the window
    // has closed.
    std::unique_ptr<ZRKBrowserToggleButton> toggle;
    if (question.toggleText.isNotEmpty())
    {
        toggle = std::make_unique<ZRKBrowserToggleButton>(question.toggleText);
        toggle->setSize(question.toggleWidth, question.toggleHeight);
        choice.extra = toggle.get();
    }
    const int result = RunInTurn(choice);
    // A closed window is no button's answer.
    if (std::find(question.results.begin(), question.results.end(), result) == question.results.end())
        return unanswered;
    return { result, toggle != nullptr && toggle->getToggleState() };
}

// Returns an empty string both when the user cancels and when the chooser cannot be shown. It
// takes the turn itself, since RunInTurn handles alerts only.
juce::String JuceModelDialogs::ChooseFile(const juce::String& title, const juce::File& start,
                                          const juce::String& patterns)
{
    const char* why = WhyNotAsked();
    if (why != nullptr)
    {
        MORVANE_LOG(kLogCategory, kLogWarning, "file chooser not shown (", why, "): ", Flat(title));
        return {};
    }
    JuceMorvaneLib::FileChoice choice;
    choice.kind = JuceMorvaneLib::FileChoice::Kind::kOpenFile;
    choice.title = title;
    choice.start = start;
    choice.patterns = patterns;
    juce::File chosen;
    {
        const ScopedTurn turn(GetTurns().open);
        chosen = JuceMorvaneLib::ModalRunner::Get().ChooseFile(choice);
    }
    PostNextTurn();
    return chosen == juce::File() ? juce::String() : chosen.getFullPathName();
}

} // namespace Morvane::Kelto
