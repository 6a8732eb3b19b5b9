#include "editor/instrument/label/ZRKLabel.h"

#include "editor/shell/look/ZRKLookAndFeel.h"

namespace Morvane::Kelto {

ZRKLabel::ZRKLabel(const juce::String& componentName, const juce::String& text) : juce::Label(componentName, text) {}

ZRKLabel::~ZRKLabel()
{
    if (m_inPlaceEditor != nullptr)
        m_inPlaceEditor->removeListener(this);
}

void ZRKLabel::mouseDoubleClick(const juce::MouseEvent&)
{
    if (!isEnabled())
        return;
    if (m_inPlaceEditor != nullptr)
        m_inPlaceEditor->removeListener(this);
    m_savedText = getText();
    setText({}, juce::dontSendNotification);
    m_inPlaceEditor = std::make_unique<juce::TextEditor>();
    auto& editor = *m_inPlaceEditor;
    editor.setFont(getFont());
    editor.setText(m_savedText, false);
    if (auto* look = GetZRKLookAndFeel())
        editor.setColour(juce::TextEditor::textColourId, look->findColour(juce::TextEditor::textColourId));
    editor.setColour(juce::TextEditor::highlightColourId, juce::Colour(kHighlightColour));
    editor.setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    editor.setInputRestrictions(kMaxCharacters);
    editor.setBounds(getLocalBounds());
    addAndMakeVisible(editor);
    editor.addListener(this);
    editor.grabKeyboardFocus();
}

void ZRKLabel::textEditorReturnKeyPressed(juce::TextEditor& editor)
{
    if (&editor != m_inPlaceEditor.get())
        return;
    const juce::String typed = editor.getText();
    if (typed.isNotEmpty())
        setText(typed, juce::sendNotificationAsync);
    else
        setText(m_savedText, juce::dontSendNotification);
    EndEditing();
}

void ZRKLabel::textEditorEscapeKeyPressed(juce::TextEditor& editor)
{
    if (&editor != m_inPlaceEditor.get())
        return;
    setText(m_savedText, juce::dontSendNotification);
    EndEditing();
}

void ZRKLabel::textEditorFocusLost(juce::TextEditor& editor)
{
    if (&editor != m_inPlaceEditor.get())
        return;
    setText(editor.getText(), juce::dontSendNotification);
    EndEditing();
}

void ZRKLabel::EndEditing()
{
    m_savedText.clear();
    // The editor's own callback is running: it checks for its deletion after telling us.
    m_inPlaceEditor->removeListener(this);
    m_inPlaceEditor.reset();
}

} // namespace Morvane::Kelto
