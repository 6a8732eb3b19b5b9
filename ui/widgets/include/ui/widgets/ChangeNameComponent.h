#pragma once

// One row of a "save as" panel: a LED toggle that switches renaming on or off, a caption, a
// text field for the new name (shown and editable only while renaming is on; switching off
// puts the default name back) and a red comment line that takes room only when it has text.
// Every switch and every edit is emitted as "ChangeName_StateChanged" with the row's name.
// Message thread only.

#include "ui/skin/SmartComponent.h"
#include "ui/widgets/Button.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>

namespace Morvane::JuceMorvaneLib {

class ChangeNameComponent : public DeclarativeUI::SmartComponent,
                            public DeclarativeUI::ISmartComponentListener,
                            public juce::TextEditor::Listener
{
public:
    // Starts with renaming on and the initial text in the field (at most maxLength
    // characters, any character).
    ChangeNameComponent(const std::string& name, const std::string& defaultName, const std::string& initialText,
                        const std::string& caption, int maxLength);
    ~ChangeNameComponent() override;

    // 2, plus 1 with a comment, minus 1 with renaming off.
    int GetRowCount() const;
    bool IsButtonOn() const;
    // Switches renaming on (even when it is on already), then applies the state.
    void ActivateButton();
    // Applies the button's state to the field, emits the signal and lays the rows out.
    void UpdateButtonState();
    void SetComment(const std::string& text);

    // Rows of height / row count: button and caption, field, comment.
    void ResizeChildren() override;
    void onSmartComponentClicked(DeclarativeUI::SmartComponent* widget, const juce::MouseEvent& event) override;
    void textEditorTextChanged(juce::TextEditor& editor) override;
    void textEditorReturnKeyPressed(juce::TextEditor& editor) override;
    void textEditorEscapeKeyPressed(juce::TextEditor& editor) override;

    const std::string& GetDefaultName() const { return m_defaultName; }
    Button& GetButton() const { return *m_button; }
    DeclarativeUI::SmartComponent& GetLabel() { return m_label; }
    juce::TextEditor& GetEditor() { return m_editor; }
    DeclarativeUI::SmartComponent& GetComment() { return m_comment; }

    DeclarativeUI::Signal<void(const std::string&)> m_stateChanged;

private:
    void EmitStateChanged();

    std::string m_defaultName;
    std::unique_ptr<Button> m_button;
    DeclarativeUI::SmartComponent m_label;
    juce::TextEditor m_editor;
    DeclarativeUI::SmartComponent m_comment;
};

} // namespace Morvane::JuceMorvaneLib
