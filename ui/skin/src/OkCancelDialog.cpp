/*
 * Implements a dialog with an ok and a cancel button that accepts names from its editors and combo
 * boxes, together with the check for such names. A click on ok collects the values, runs the field
 * texts through the check and passes the click on to the base dialog when they succeed. A failure
 * shows its message and disables ok until text is typed or a valid combo entry is chosen. Return
 * and escape in an editor become clicks on the two buttons, so they take the same path.
 */
#include "ui/skin/OkCancelDialog.h"

#include <string>

namespace Morvane::JuceMorvaneLib {

// The first failing test sets message; success leaves it untouched. A name made of dots alone,
// such as "..", is treated like an empty one.
bool CheckName(std::string_view name, int maxLength, std::string& message)
{
    // Widening both sides keeps the comparison signed: a negative maxLength would otherwise turn
    // into a huge unsigned limit and let long names through.
    if (static_cast<long long>(maxLength) < static_cast<long long>(name.size()))
    {
        message = "The name's length cannot exceed " + std::to_string(maxLength) + " characters";
        return false;
    }
    if (name.empty() || name.find_first_not_of('.') == std::string_view::npos)
    {
        message = "Please enter a name for this config";
        return false;
    }
    if (name.find_first_not_of(kNameCharacters) != std::string_view::npos)
    {
        message = "Please use alphanumeric characters or any of ' _-.&(){}[]'";
        return false;
    }
    return true;
}

OkCancelDialog::OkCancelDialog(const std::string& name, const juce::String& message, Callback okCallback,
                               const std::string& okText, const std::string& cancelText)
    : MorvaneDialog(name, 400, 200, nullptr)
{
    SetText(message, -1);
    AddButton(cancelText.empty() ? juce::String("Cancel") : SkinTextToJuce(cancelText),
              [](MorvaneDialog*) { return true; });
    AddButton(okText.empty() ? juce::String("Ok") : SkinTextToJuce(okText), std::move(okCallback));
}

void OkCancelDialog::SetOkEnabled(bool enabled)
{
    GetOkButton().setEnabled(enabled);
}

void OkCancelDialog::ShowError(const juce::String& text, int okEnabled)
{
    SetOkEnabled(okEnabled != 0);
    MorvaneDialog::ShowError(text, okEnabled);
}

bool OkCancelDialog::ValidateName(const std::string& text)
{
    std::string message;
    if (CheckName(text, GetEditLength(), message))
        return true;
    ShowError(SkinTextToJuce(message), 0);
    return false;
}

void OkCancelDialog::buttonClicked(juce::Button* button)
{
    const int index = FindButton(button);
    if (index != kOkIndex)
    {
        HandleButton(index);
        return;
    }
    // The button's callback may delete this dialog. The SafePointer then turns null and the
    // content callback below is skipped.
    const juce::Component::SafePointer<OkCancelDialog> self(this);
    CollectValues();
    // Editors first, then combo boxes; the first failure is the one shown.
    bool valid = true;
    for (const DialogEditor& entry : GetEditors())
        if (valid)
            valid = ValidateName(entry.editor->getText().toStdString());
    for (const auto& box : GetComboBoxes())
        if (valid)
            valid = ValidateName(box->getText().toStdString());
    // A dialog without editors and combo boxes arrives here with valid still true, so its click
    // goes through.
    if (valid)
        HandleButton(index);
    if (self != nullptr)
        RunContentCallback();
}

void OkCancelDialog::textEditorTextChanged(juce::TextEditor& editor)
{
    // Just emptiness is tested while typing; the full check waits for the click in buttonClicked.
    if (editor.getText().isNotEmpty())
        SetOkEnabled(true);
}

void OkCancelDialog::textEditorReturnKeyPressed(juce::TextEditor& editor)
{
    if (editor.getText().isEmpty())
        return;
    // A failed check may have left the button disabled, and JUCE drops a triggered click on a
    // disabled button.
    SetOkEnabled(true);
    GetOkButton().triggerClick();
}

void OkCancelDialog::textEditorEscapeKeyPressed(juce::TextEditor&)
{
    GetCancelButton().triggerClick();
}

void OkCancelDialog::comboBoxChanged(juce::ComboBox* box)
{
    if (box != nullptr && ValidateName(box->getText().toStdString()))
        SetOkEnabled(true);
}

} // namespace Morvane::JuceMorvaneLib
