#pragma once

// The modal runner of tests: installed for its lifetime, it answers menus, file choosers,
// dialogs and alerts from a script queued in advance, in order, and records what was shown
// and the files dragged out (no OS drag starts). A run with no answer queued is recorded as
// unanswered and answers dismissed, so a test that forgets an answer fails its checks instead
// of hanging on a modal loop.

#include "ui/skin/Dialog.h"
#include "ui/skin/ModalRunner.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Morvane::Testing {

class ScriptedModalRunner final : public JuceMorvaneLib::ModalRunner
{
public:
    // Types into the dialog and clicks its buttons, as a user would.
    using DialogScript = std::function<void(JuceMorvaneLib::MorvaneDialog&)>;

    struct ShownMenu
    {
        // Enabled and disabled items alike, sub-menus flattened, separators left out.
        struct Item
        {
            int id = 0;
            juce::String text;
            bool enabled = true;
            bool ticked = false;
        };
        std::vector<Item> items;
        juce::Component* target = nullptr;
    };

    // A drag of files out of the editor, as asked.
    struct FileDrag
    {
        juce::StringArray files;
        bool canMoveFiles = false;
        juce::Component* source = nullptr;
    };

    ScriptedModalRunner();
    ~ScriptedModalRunner() override;

    ScriptedModalRunner(const ScriptedModalRunner&) = delete;
    ScriptedModalRunner& operator=(const ScriptedModalRunner&) = delete;

    // The next menu answers the id (0: dismissed).
    void AnswerMenu(int id) { m_menuAnswers.push_back(id); }
    // The next chooser answers the file (a default File: cancelled).
    void AnswerFile(const juce::File& file) { m_fileAnswers.push_back(file); }
    // The next dialog runs the script; the run ends with the button the script clicked, or
    // dismissed (0) when it clicked none that closes.
    void AnswerDialog(DialogScript script) { m_dialogAnswers.push_back(std::move(script)); }
    // The next alert is answered by a click on the button of that text (its result); a text
    // the alert has no button of counts as unanswered. With tick, its extra component (a
    // toggle button) is ticked first.
    void AnswerAlert(const juce::String& buttonText, bool tick = false)
    {
        m_alertAnswers.push_back({ buttonText, tick });
    }
    // The next alert's window is closed (0).
    void AnswerAlertClosed() { m_alertAnswers.push_back({ std::nullopt, false }); }

    const std::vector<ShownMenu>& Menus() const { return m_menus; }
    const std::vector<JuceMorvaneLib::FileChoice>& FileChoices() const { return m_fileChoices; }
    // The titles of the dialogs run, in order.
    const std::vector<std::string>& Dialogs() const { return m_dialogs; }
    // Their extra component and owner are gone once the run returned.
    const std::vector<JuceMorvaneLib::AlertChoice>& Alerts() const { return m_alerts; }
    const std::vector<FileDrag>& FileDrags() const { return m_fileDrags; }
    // Runs that found no answer queued ("menu", "file", "dialog", "alert").
    const std::vector<std::string>& Unanswered() const { return m_unanswered; }

    // The button with the text, clicked as a user would (its callback, then the close).
    static void ClickButton(JuceMorvaneLib::MorvaneDialog& dialog, const juce::String& text);
    // The text typed into the dialog's editor of the name (its callbacks run).
    static void TypeText(JuceMorvaneLib::MorvaneDialog& dialog, const std::string& editorName,
                         const juce::String& text);

    int ShowMenu(const juce::PopupMenu& menu, const juce::PopupMenu::Options& options) override;
    int RunDialog(JuceMorvaneLib::MorvaneDialog& dialog) override;
    juce::File ChooseFile(const JuceMorvaneLib::FileChoice& choice) override;
    int RunAlert(const JuceMorvaneLib::AlertChoice& alert) override;
    // Recorded; answers that the drag started.
    bool DragFilesOut(const juce::StringArray& files, bool canMoveFiles, juce::Component* source) override;

private:
    JuceMorvaneLib::ModalRunner* m_previous = nullptr;
    std::deque<int> m_menuAnswers;
    std::deque<juce::File> m_fileAnswers;
    std::deque<DialogScript> m_dialogAnswers;
    struct AlertAnswer
    {
        std::optional<juce::String> button;
        bool tick = false;
    };
    std::deque<AlertAnswer> m_alertAnswers;
    std::vector<ShownMenu> m_menus;
    std::vector<JuceMorvaneLib::FileChoice> m_fileChoices;
    std::vector<std::string> m_dialogs;
    std::vector<JuceMorvaneLib::AlertChoice> m_alerts;
    std::vector<FileDrag> m_fileDrags;
    std::vector<std::string> m_unanswered;
};

} // namespace Morvane::Testing
