#pragma once

// The library's general-purpose dialog: a message, rows of captioned text editors and combo
// boxes, an optional content component of the caller and a right-aligned row of text buttons,
// each bound to a callback. RunModal shows it in a window of its own, runs it modally, keeps
// what the user typed by editor and combo-box name and returns the index of the button that
// closed it. Built in code or from a skin's "dialog" node. Message thread only.

#include "ui/skin/SmartComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace Morvane::JuceMorvaneLib {

class MorvaneDialog : public DeclarativeUI::SmartComponent,
                      public juce::ComboBox::Listener,
                      public juce::TextEditor::Listener,
                      public juce::Button::Listener
{
public:
    // A button's or editor's callback; a button's answer true closes the dialog.
    using Callback = std::function<bool(MorvaneDialog*)>;

    struct DialogButton
    {
        std::unique_ptr<juce::TextButton> button;
        Callback callback;
    };

    struct DialogEditor
    {
        std::unique_ptr<juce::TextEditor> editor;
        Callback callback;
    };

    static constexpr int kMargin = 10;
    static constexpr int kButtonGap = 20;
    static constexpr int kDefaultEditorInset = 100;
    static constexpr int kRowSpacing = 5;
    static constexpr int kButtonRowHeight = 32;
    static constexpr int kButtonWidth = 80;
    static constexpr int kDefaultEditLength = 128;
    // With buttons, a content component's growth first makes room for them.
    static constexpr int kContentButtonRoom = 30;
    static constexpr int kErrorHeight = 30;

    // Named and titled by the name; the window is centred around the component (null: the
    // active window, else the screen).
    MorvaneDialog(const std::string& name, int width, int height, juce::Component* centreComponent);
    // Deletes its editors, combo boxes, buttons and captions; the content stays the caller's.
    ~MorvaneDialog() override;

    MorvaneDialog(const MorvaneDialog&) = delete;
    MorvaneDialog& operator=(const MorvaneDialog&) = delete;

    // The skin element "dialog": a 0 x 0 dialog named by the title, centred around the build's
    // root, titled by "window-title" (required: CException "Attribute (window-title) required
    // not defined"), with "padding-w" (editor inset), "comp-h" (component height) and
    // "edit-length" read as atoi reads them (held within the skin's pixel range).
    static std::unique_ptr<MorvaneDialog> Create(const DeclarativeUI::XmlNode* node, const std::string& title,
                                                 const DeclarativeUI::UIBuildContext& context);

    // The message, at (margin, row spacing, width - 2 margins, height); a height of -1 fills
    // the dialog above the button row; an empty text collapses the label to 0 x 0.
    virtual void SetText(const juce::String& text, int height);
    // The text as the message, 30 pixels high, bold and opaque red. The flag is for
    // subclasses.
    virtual void ShowError(const juce::String& text, int flag);
    // Runs the callbacks of the editor's entries (answers ignored): on every text change and
    // on Return and Escape in it.
    virtual void OnEditorEvent(juce::TextEditor* editor);

    void AddButton(const juce::String& text, Callback callback);
    // A text editor row named by the name (its value's key), captioned on its left, at most
    // maxLength characters (which becomes the edit length), selecting all on focus.
    void AddTextEditor(const std::string& name, const std::string& caption, const std::string& initialText,
                       int height, int maxLength, Callback callback);
    // An editable combo box row named by the name, with the items in set order (ids 1, 2, ...)
    // and the selected text, captioned on its left; maxLength becomes the edit length.
    void AddComboBox(const std::string& name, const std::string& caption, const std::set<std::string>& items,
                     const std::string& selectedText, int height, int maxLength);
    // Shows the caller's component below the rows (not owned); the dialog then keeps the size
    // it had when content was first set, grown by the content's height. The callback runs
    // after a click on OK of an OkCancelDialog.
    void SetContent(juce::Component* content, std::function<void()> callback);

    // Shows the dialog modally in a window of its own, titled by the title, on "window-bg"
    // (always on top inside a plug-in); the first editor has the keyboard focus. Returns the
    // index of the button whose callback closed it, 0 when the window was closed or Escape
    // pressed. Afterwards the values are collected and the dialog is back where it was.
    int RunModal();
    // The current text of every combo box, then every editor, by name.
    void CollectValues();
    // The value collected under the name; "" (logged) when there is none.
    std::string GetAttribute(const std::string& name) const;

    // Runs the dialog.
    void OpenComponent(const std::string& text) override;
    // Places the message, buttons, rows and content (not the skin's child widgets).
    void ResizeChildren() override;
    void childBoundsChanged(juce::Component* child) override;

    // --- Listeners ---
    void buttonClicked(juce::Button* button) override;
    void buttonStateChanged(juce::Button*) override {}
    void comboBoxChanged(juce::ComboBox*) override {}
    void textEditorTextChanged(juce::TextEditor& editor) override;
    void textEditorReturnKeyPressed(juce::TextEditor& editor) override;
    void textEditorEscapeKeyPressed(juce::TextEditor& editor) override;
    void textEditorFocusLost(juce::TextEditor&) override {}

    // --- Parts, for subclasses and tests ---
    const std::string& GetTitle() const { return m_title; }
    void SetTitle(const std::string& title) { m_title = title; }
    juce::Label& GetMessageLabel() { return m_messageLabel; }
    const std::vector<DialogButton>& GetButtons() const { return m_buttons; }
    const std::vector<DialogEditor>& GetEditors() const { return m_editors; }
    const std::vector<std::unique_ptr<juce::ComboBox>>& GetComboBoxes() const { return m_comboBoxes; }
    const std::vector<std::unique_ptr<juce::Label>>& GetCaptionLabels() const { return m_captionLabels; }
    juce::Component* GetContent() const { return m_content.getComponent(); }
    int GetEditLength() const { return m_editLength; }
    int GetMargin() const { return m_margin; }
    // The space around the dialog's contents (10 unless set); lays the rows out again.
    void SetMargin(int margin)
    {
        m_margin = margin;
        ResizeChildren();
    }
    int GetEditorInset() const { return m_editorInset; }
    // The left margin of the rows (a skin dialog's "padding-w"); lays the rows out again.
    void SetEditorInset(int inset)
    {
        m_editorInset = inset;
        ResizeChildren();
    }
    float GetComponentHeight() const { return m_componentHeight; }
    juce::Component* GetCentreComponent() const { return m_centreComponent; }

protected:
    // The index of the button in the row, -1 when it is none of them.
    int FindButton(const juce::Button* button) const;
    // The row's handling of a click on the button at the index: its callback, then, when
    // that answers true, the end of the modal run with the index.
    void HandleButton(int index);
    void RunContentCallback();

private:
    int m_margin = kMargin;
    int m_buttonGap = kButtonGap;
    int m_editorInset = kDefaultEditorInset;
    int m_rowSpacing = kRowSpacing;
    int m_buttonRowHeight = kButtonRowHeight;
    std::string m_title;
    int m_baseWidth;
    int m_baseHeight;
    std::vector<DialogButton> m_buttons;
    juce::Label m_messageLabel;
    int m_editLength = kDefaultEditLength;
    std::vector<std::unique_ptr<juce::ComboBox>> m_comboBoxes;
    std::vector<DialogEditor> m_editors;
    std::vector<std::unique_ptr<juce::Label>> m_captionLabels;
    // The caller's; it may go first.
    juce::Component::SafePointer<juce::Component> m_content;
    std::function<void()> m_contentCallback;
    juce::Component* m_centreComponent;
    float m_componentHeight = -1.0f;
    std::vector<juce::Component*> m_rows;
    std::unordered_map<std::string, std::string> m_attributes;
    bool m_contentSetBefore = false;
    bool m_layingOut = false;
};

// The window a dialog runs in: a dialog window whose title bar is drawn by the look-and-feel
// from 6 pixels in, without icon; its close button and Escape hide it, which ends the run.
class TempDialog : public juce::DialogWindow
{
public:
    TempDialog(const juce::String& name, juce::Colour background, bool escapeCloses);
    ~TempDialog() override;

    void paint(juce::Graphics& g) override;
    void closeButtonPressed() override;
};

} // namespace Morvane::JuceMorvaneLib
