#pragma once

// The dialog of confirmations and of names (presets, banks, preset types, MIDI configurations):
// Cancel then OK, every typed name checked by one rule before OK runs the caller's callback.
// Invalid input keeps the dialog open, shows the reason in red above the rows and disables OK
// until the text changes. Message thread only.

#include "ui/skin/Dialog.h"

#include <string>
#include <string_view>

namespace Morvane::JuceMorvaneLib {

// The characters a name may hold: ASCII letters and digits, and ._- (){}[]&'
inline constexpr std::string_view kNameCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._- (){}[]&'";

// The naming rule, first failure wins: longer than maxLength bytes ("The name's length cannot
// exceed " + maxLength + " characters"); empty, or only dots, which would name the current or
// parent folder once the name becomes a file or folder name ("Please enter a name for this
// config"); a byte outside kNameCharacters ("Please use alphanumeric characters or any of '
// _-.&(){}[]'"). The message is left as it was when the name passes.
bool CheckName(std::string_view name, int maxLength, std::string& message);

class OkCancelDialog : public MorvaneDialog
{
public:
    static constexpr int kCancelIndex = 0;
    static constexpr int kOkIndex = 1;

    // A 400 x 200 dialog titled by the name with the message above a Cancel button (empty
    // text: "Cancel"), whose callback closes the dialog, and an OK button (empty text: "Ok")
    // with the OK callback.
    OkCancelDialog(const std::string& name, const juce::String& message, Callback okCallback,
                   const std::string& okText = {}, const std::string& cancelText = {});

    void SetOkEnabled(bool enabled);
    // Sets OK's enabled state from the flag, then shows the text as an error.
    void ShowError(const juce::String& text, int okEnabled) override;
    // CheckName against the edit length; a failure is shown with OK disabled.
    bool ValidateName(const std::string& text);

    juce::TextButton& GetOkButton() const { return *GetButtons()[kOkIndex].button; }
    juce::TextButton& GetCancelButton() const { return *GetButtons()[kCancelIndex].button; }

    // OK: values collected, every editor then every combo box checked (the first failure
    // stops), the OK callback when all pass, the content callback in any case. Other buttons
    // as the dialog has them.
    void buttonClicked(juce::Button* button) override;
    // Non-empty text enables OK.
    void textEditorTextChanged(juce::TextEditor& editor) override;
    // With non-empty text, OK is enabled and clicked (posted).
    void textEditorReturnKeyPressed(juce::TextEditor& editor) override;
    // Cancel is clicked (posted).
    void textEditorEscapeKeyPressed(juce::TextEditor& editor) override;
    // The entry is checked; OK is enabled when it passes.
    void comboBoxChanged(juce::ComboBox* box) override;
};

} // namespace Morvane::JuceMorvaneLib
