/*
 * Offers a choice between a default name and a typed one: a toggle button shows a text editor, and
 * switching it off hides the editor and puts the default back. UpdateButtonState is the centre: it
 * reads the button, adapts the editor, emits the change and lays the children out again. Text
 * edits, Return and Escape go straight to EmitStateChanged. The layout depends on the button and
 * on whether there is a comment, so a change to either must end in ResizeChildren.
 */
#include "ui/widgets/ChangeNameComponent.h"

#include "ui/skin/ImageManager.h"

#include "base/core/Log.h"

#include <memory>

namespace Morvane::JuceMorvaneLib {

ChangeNameComponent::ChangeNameComponent(const std::string& name, const std::string& defaultName,
                                         const std::string& initialText, const std::string& caption, int maxLength)
    : SmartComponent(name),
      ISmartComponentListener(name + "_Listener"),
      m_defaultName(defaultName),
      m_label("ChangeNameComponent_Label"),
      m_editor(juce::String(), 0),
      m_comment("ChangeNameComponent_Comment")
{
    MorvaneImageManager& images = *MorvaneImageManager::GetInstance();
    const juce::Image off = images.GetImageByPath("bitmap/buttons/VoicesLEDOff.png", "");
    const juce::Image on = images.GetImageByPath("bitmap/buttons/VoicesLEDOn.png", "");
    m_button = std::make_unique<Button>("ChangeNameComponent_Button", on, on, off, off, true);
    m_button->AddListener(this);
    m_button->SetButtonState(1);

    m_label.SetJustification(juce::Justification::centredLeft);
    m_label.SetText(caption);
    m_editor.addListener(this);
    m_editor.setInputRestrictions(maxLength);
    m_editor.setText(juce::String::fromUTF8(initialText.c_str()), true);
    m_comment.SetJustification(juce::Justification::centredLeft);
    m_comment.SetTextColour(juce::Colour(0xFFFF0000u));

    addAndMakeVisible(*m_button);
    addAndMakeVisible(m_label);
    addAndMakeVisible(m_editor);
    addAndMakeVisible(m_comment);
    RegisterSignal<void(const std::string&)>("ChangeName_StateChanged", DeclarativeUI::kSignalString, &m_stateChanged);
    // Comes last because it emits the signal and lays out the children, which must be set up by
    // then.
    UpdateButtonState();
}

ChangeNameComponent::~ChangeNameComponent()
{
    // The editor and the button are destroyed after this body, so they are detached while they
    // still exist.
    m_editor.removeListener(this);
    m_button->RemoveListener(this);
}

// Label and editor make two rows; a comment adds one, and a button that is off takes the editor's
// away. The result is 1 to 3, so ResizeChildren never divides by zero.
int ChangeNameComponent::GetRowCount() const
{
    return 2 + (m_comment.GetText().empty() ? 0 : 1) - (IsButtonOn() ? 0 : 1);
}

bool ChangeNameComponent::IsButtonOn() const
{
    return m_button->GetButtonState() != 0;
}

void ChangeNameComponent::ActivateButton()
{
    m_button->SetButtonState(1);
    UpdateButtonState();
}

void ChangeNameComponent::SetComment(const std::string& text)
{
    m_comment.SetText(text);
    ResizeChildren();
}

void ChangeNameComponent::UpdateButtonState()
{
    const bool on = IsButtonOn();
    CSingleton<CLog>::GetInstance()->LogArgs("gui", kLogNotice, on ? "Activate" : "Disable",
                                             " button for ChangeNameComponent ", m_defaultName);
    m_editor.setEnabled(on);
    m_editor.setVisible(on);
    m_editor.setWantsKeyboardFocus(on);
    m_editor.setSelectAllWhenFocused(on);
    // What the user typed is dropped here, so switching on again starts from the default name.
    if (!on)
        m_editor.setText(juce::String::fromUTF8(m_defaultName.c_str()), true);
    EmitStateChanged();
    ResizeChildren();
}

void ChangeNameComponent::ResizeChildren()
{
    SmartComponent::ResizeChildren();
    const int width = getWidth();
    // With height 60, the button on and a comment, a row is 20: label from 0, editor from 20,
    // comment from 40. With the button off, a row is 30, the editor has height 0 and the comment
    // starts at 30.
    const int row = getHeight() / GetRowCount();
    m_button->setTopLeftPosition(0, (row - m_button->getHeight()) / 2);
    m_label.setBounds(m_button->getWidth(), 0, width, row);
    m_editor.setBounds(0, m_label.getBottom(), width, IsButtonOn() ? row : 0);
    m_comment.setBounds(0, m_editor.getBottom(), width, m_comment.GetText().empty() ? 0 : row);
}

void ChangeNameComponent::onSmartComponentClicked(DeclarativeUI::SmartComponent* widget, const juce::MouseEvent&)
{
    if (widget == m_button.get())
        RunGuarded("onSmartComponentClicked", [this] { UpdateButtonState(); });
}

void ChangeNameComponent::textEditorTextChanged(juce::TextEditor&)
{
    EmitStateChanged();
}

void ChangeNameComponent::textEditorReturnKeyPressed(juce::TextEditor&)
{
    EmitStateChanged();
}

void ChangeNameComponent::textEditorEscapeKeyPressed(juce::TextEditor&)
{
    EmitStateChanged();
}

void ChangeNameComponent::EmitStateChanged()
{
    RunGuarded("ChangeName_StateChanged", [this] { m_stateChanged(GetNameUtf8()); });
}

} // namespace Morvane::JuceMorvaneLib
