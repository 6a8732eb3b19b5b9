#pragma once

// What the model asks of the editor: alerts (and, later, questions) shown to the user. The
// editor implements it; the model reaches it only through this interface. With none
// attached (no editor, tests, a host without a window) an alert goes to the log.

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
    // Asks and waits for the answer. Dialogs that cannot ask answer the last button's result
    // with the toggle off.
    virtual ModelAnswer AskQuestion(const ModelQuestion& question)
    {
        return { question.results.empty() ? 0 : question.results.back(), false };
    }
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
