/*
 * Puts a text editor over the label on a double click and settles the label's text when that
 * editor ends. mouseDoubleClick saves the text and starts listening to the new field; Return,
 * Escape or lost focus then sets the final text and calls EndEditing. The typed text must be read
 * before EndEditing, which destroys the field.
 */
#include "editor/instrument/label/ZRKLabel.h"

#include "editor/shell/look/ZRKLookAndFeel.h"
#include "ui/skin/Drawable.h"

namespace Morvane::Kelto {

ZRKLabel::ZRKLabel(const juce::String& labelName, const juce::String& initialText) : juce::Label(labelName, initialText) {}

ZRKLabel::~ZRKLabel()
{
    if (m_inPlaceEditor != nullptr)
        m_inPlaceEditor->removeListener(this);
}

bool ZRKLabel::ShowsWholeText() const
{
    // A minimum scale of 0 is what a label has when none was set, so the shared smallest squeeze
    // stands in for it.
    const float squeeze = getMinimumHorizontalScale() > 0.0f ? getMinimumHorizontalScale()
                                                             : JuceMorvaneLib::kSmallestTextSqueeze;
    const auto area = getBorderSize().subtractedFrom(getLocalBounds());
    return JuceMorvaneLib::ShowsWhole(getFont(), getText(), static_cast<float>(area.getWidth()), squeeze);
}

juce::String ZRKLabel::getTooltip()
{
    const juce::String own = juce::Label::getTooltip();
    if (own.isNotEmpty() || IsEditing() || ShowsWholeText())
        return own;
    return getText();
}

void ZRKLabel::mouseDoubleClick(const juce::MouseEvent&)
{
    if (!isEnabled())
        return;
    if (m_inPlaceEditor != nullptr)
        m_inPlaceEditor->removeListener(this);
    m_savedText = getText();
    // Blanked silently, so that listeners do not take the empty text for a rename.
    setText({}, juce::dontSendNotification);
    m_inPlaceEditor = std::make_unique<juce::TextEditor>();
    auto& field = *m_inPlaceEditor;
    field.setFont(getFont());
    field.setText(m_savedText, false);
    if (auto* look = GetZRKLookAndFeel())
        field.setColour(juce::TextEditor::textColourId, look->findColour(juce::TextEditor::textColourId));
    field.setColour(juce::TextEditor::highlightColourId, juce::Colour(kHighlightColour));
    field.setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    field.setInputRestrictions(kMaxCharacters);
    field.setBounds(getLocalBounds());
    addAndMakeVisible(field);
    field.addListener(this);
    // Only a showing component can take the focus, so this follows addAndMakeVisible.
    field.grabKeyboardFocus();
}

void ZRKLabel::textEditorReturnKeyPressed(juce::TextEditor& field)
{
    // After EndEditing the pointer is null and matches no field, so a late callback changes
    // nothing and never reaches EndEditing without an editor.
    if (&field != m_inPlaceEditor.get())
        return;
    const juce::String typed = field.getText();
    if (typed.isNotEmpty())
        setText(typed, juce::sendNotificationAsync);
    else
        setText(m_savedText, juce::dontSendNotification);
    EndEditing();
}

void ZRKLabel::textEditorEscapeKeyPressed(juce::TextEditor& field)
{
    if (&field != m_inPlaceEditor.get())
        return;
    setText(m_savedText, juce::dontSendNotification);
    EndEditing();
}

void ZRKLabel::textEditorFocusLost(juce::TextEditor& field)
{
    if (&field != m_inPlaceEditor.get())
        return;
    setText(field.getText(), juce::dontSendNotification);
    EndEditing();
}

// Stops listening before the editor goes, so that a focus loss caused by its destruction cannot
// come back to textEditorFocusLost.
void ZRKLabel::EndEditing()
{
    m_savedText.clear();
    // The editor's own callback is running: it checks for its deletion after telling us.
    m_inPlaceEditor->removeListener(this);
    m_inPlaceEditor.reset();
}

} // namespace Morvane::Kelto
