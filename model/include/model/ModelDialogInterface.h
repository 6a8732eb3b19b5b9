#pragma once

// What the model asks of the user: alerts, questions and a file chooser. The plug-in's own
// dialogs implement it (shown as windows of the editor, or logged and answered cautiously
// where nobody can answer); the model reaches them only through this interface. With none
// attached an alert goes to the log and a question gets its cautious answer.

#include <juce_core/juce_core.h>

#include <vector>

namespace Morvane::Kelto {

enum class AlertIcon
{
    None,
    Info,
    Warning,
    Question,
};

// A modal question: buttons with the result each gives, and an optional toggle button of the
// given size (empty text: none) below the message.
struct ModelQuestion
{
    AlertIcon icon = AlertIcon::None;
    juce::String title;
    juce::String message;
    juce::StringArray buttons;
    std::vector<int> results;
    // The answer when nobody answers (no editor on the screen, no display, another thread,
    // another dialog open, the window closed): the cautious one, which loses nothing.
    int unanswered = 0;
    juce::String toggleText;
    int toggleWidth = 0;
    int toggleHeight = 0;
};

struct ModelAnswer
{
    int result = 0;
    bool toggleOn = false;
};

class ModelDialogInterface
{
public:
    virtual ~ModelDialogInterface() = default;
    // A modal alert with the title, the message and one "Ok" button.
    virtual void ShowAlertMessage(AlertIcon icon, const juce::String& title, const juce::String& message) = 0;
    // An alert the user must see even when it comes before anyone can (what the start could
    // not load): shown now where someone can, else kept until someone can.
    virtual void ShowAlertWhenSeen(AlertIcon icon, const juce::String& title, const juce::String& message)
    {
        ShowAlertMessage(icon, title, message);
    }
    // Asks and waits for the answer. Dialogs that cannot ask answer `unanswered` with the
    // toggle off.
    virtual ModelAnswer AskQuestion(const ModelQuestion& question) { return { question.unanswered, false }; }
    // A native file chooser (title, starting folder, pattern such as "*.wav;*.aif"): the
    // chosen file's full path, or an empty text when the user cancels or nothing can ask.
    virtual juce::String ChooseFile(const juce::String& title, const juce::File& start, const juce::String& patterns)
    {
        juce::ignoreUnused(title, start, patterns);
        return {};
    }
};

// Shows the alert through dialogs, or logs it (category "preset", level error) when dialogs
// is null.
void ShowModelAlert(ModelDialogInterface* dialogs, AlertIcon icon, const juce::String& title,
                    const juce::String& message);

} // namespace Morvane::Kelto
