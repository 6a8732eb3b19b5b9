/*
 * Answers menus, file choosers, dialogs and alerts from queues filled in advance, so that no user
 * is needed. The runner installs itself on construction and reinstalls the earlier one on
 * destruction. Each of these requests is recorded first and then takes the front answer of its own
 * queue. With an empty queue it returns 0 or an empty file and adds the kind of request to
 * m_unanswered.
 */
#include "ui/testing/ScriptedModalRunner.h"

#include "ui/testing/ModalRuns.h"

namespace Morvane::Testing {

namespace {

void CollectItems(const juce::PopupMenu& menu, std::vector<ScriptedModalRunner::ShownMenu::Item>& items)
{
    // The true makes the iterator descend into submenus. Their items end up in the same flat list,
    // while the entries that merely open a submenu are skipped.
    for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
    {
        const juce::PopupMenu::Item& item = it.getItem();
        if (item.isSeparator || item.subMenu != nullptr)
            continue;
        items.push_back({ item.itemID, item.text, item.isEnabled, item.isTicked });
    }
}

} // namespace

// Nested runners must be destroyed in reverse order of creation, since each one puts back the
// runner it found.
ScriptedModalRunner::ScriptedModalRunner() : m_previous(JuceMorvaneLib::ModalRunner::Install(this)) {}

ScriptedModalRunner::~ScriptedModalRunner()
{
    JuceMorvaneLib::ModalRunner::Install(m_previous);
}

int ScriptedModalRunner::ShowMenu(const juce::PopupMenu& menu, const juce::PopupMenu::Options& options)
{
    ShownMenu shown;
    shown.target = options.getTargetComponent();
    CollectItems(menu, shown.items);
    m_menus.push_back(std::move(shown));
    if (m_menuAnswers.empty())
    {
        m_unanswered.emplace_back("menu");
        return 0;
    }
    const int id = m_menuAnswers.front();
    m_menuAnswers.pop_front();
    return id;
}

juce::File ScriptedModalRunner::ChooseFile(const JuceMorvaneLib::FileChoice& choice)
{
    m_fileChoices.push_back(choice);
    if (m_fileAnswers.empty())
    {
        m_unanswered.emplace_back("file");
        return {};
    }
    juce::File file = m_fileAnswers.front();
    m_fileAnswers.pop_front();
    return file;
}

int ScriptedModalRunner::RunDialog(JuceMorvaneLib::MorvaneDialog& dialog)
{
    m_dialogs.push_back(dialog.GetTitle());
    if (m_dialogAnswers.empty())
    {
        m_unanswered.emplace_back("dialog");
        return 0;
    }
    // The script leaves the queue before it runs, so a dialog opened from inside it takes the next
    // answer.
    const DialogScript script = std::move(m_dialogAnswers.front());
    m_dialogAnswers.pop_front();

    // As the product's run: the dialog leaves its parent for the run and comes back after.
    const juce::Component::SafePointer<juce::Component> parent(dialog.getParentComponent());
    // Taken before the removal, so that the dialog can return to the same place among its
    // siblings; -1 means it had no parent.
    const int index = parent != nullptr ? parent->getIndexOfChildComponent(&dialog) : -1;
    const juce::Rectangle<int> bounds = dialog.getBounds();
    const bool wasVisible = dialog.isVisible();
    if (parent != nullptr)
        parent->removeChildComponent(&dialog);

    // Stays 0 when the script leaves the dialog open. The inner scope destroys the host before the
    // values are collected and the dialog goes back to its parent.
    int result = 0;
    {
        ModalHost host(dialog);
        script(dialog);
        // A click that closes ends the host's modal state at once; its value arrives with the
        // next message delivery.
        if (!host.IsRunning())
            result = host.WaitForResult().value_or(0);
    }
    dialog.CollectValues();
    // Skipped when the parent was deleted during the run, which the SafePointer shows as null, or
    // when the dialog has been given another parent.
    if (parent != nullptr && dialog.getParentComponent() == nullptr)
    {
        parent->addChildComponent(&dialog, index);
        dialog.setBounds(bounds);
        // The qualified call runs the base version and bypasses any override of setVisible in the
        // dialog.
        dialog.juce::Component::setVisible(wasVisible);
    }
    return result;
}

int ScriptedModalRunner::RunAlert(const JuceMorvaneLib::AlertChoice& alert)
{
    m_alerts.push_back(alert);
    if (m_alertAnswers.empty())
    {
        m_unanswered.emplace_back("alert");
        return 0;
    }
    const AlertAnswer answer = std::move(m_alertAnswers.front());
    m_alertAnswers.pop_front();
    // An answer without a button is a deliberate dismissal: it gives 0 and is not noted as
    // unanswered, unlike a button text that matches nothing below.
    if (!answer.button)
        return 0;
    // Ticked before the button is looked up, and with synchronous notification, so listeners have
    // run by the time the alert returns. A null or non-button extra is passed over.
    if (auto* toggle = dynamic_cast<juce::Button*>(alert.extra); toggle != nullptr && answer.tick)
        toggle->setToggleState(true, juce::sendNotificationSync);
    for (const JuceMorvaneLib::AlertChoice::Button& button : alert.buttons)
        if (button.text == *answer.button)
            return button.result;
    m_unanswered.emplace_back("alert");
    return 0;
}

bool ScriptedModalRunner::DragFilesOut(const juce::StringArray& files, bool canMoveFiles, juce::Component* source)
{
    m_fileDrags.push_back({ files, canMoveFiles, source });
    return true;
}

// Calls the dialog's handler directly for the first button with this text; without a match nothing
// happens. Returning at once also keeps the loop from going on over a button list the click may
// have changed.
void ScriptedModalRunner::ClickButton(JuceMorvaneLib::MorvaneDialog& dialog, const juce::String& text)
{
    for (const auto& entry : dialog.GetButtons())
        if (entry.button->getButtonText() == text)
        {
            dialog.buttonClicked(entry.button.get());
            return;
        }
}

void ScriptedModalRunner::TypeText(JuceMorvaneLib::MorvaneDialog& dialog, const std::string& editorName,
                                   const juce::String& text)
{
    for (const auto& entry : dialog.GetEditors())
        if (entry.editor->getName().toStdString() == editorName)
        {
            // The false stops the editor from announcing the change itself, so the dialog hears of
            // it once, from the direct call.
            entry.editor->setText(text, false);
            // Delivered now rather than through the editor's posted notice.
            dialog.textEditorTextChanged(*entry.editor);
            return;
        }
}

} // namespace Morvane::Testing
