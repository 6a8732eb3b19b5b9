#pragma once

// A one-line field bound to a parameter that carries a short data message ("data_message_textbox"):
// typed as hexadecimal, decimal, free text or a file name, committed on Return or when the
// field loses the focus (a number becomes 4 little-endian bytes), then shown again in its
// normal form; Escape restores the last committed text. "ReturnKeyPressed" and
// "EscapeKeyPressed" announce the keys. Message thread only.

#include "ui/skin/IViewControlled.h"
#include "ui/skin/SmartComponent.h"

#include <memory>
#include <string>

namespace Morvane::JuceMorvaneLib {

namespace DeclarativeUI {
class UIBuilder;
}

enum DataMessageType : std::int32_t
{
    kDataMessageHex = 0,
    kDataMessageDec = 1,
    kDataMessageString = 2,
    kDataMessageFilename = 3,
};

// Strips the given characters from what is typed or pasted, then keeps at most maxLength
// characters in the editor (0: no limit).
class RemoveCharactersFilter : public juce::TextEditor::InputFilter
{
public:
    RemoveCharactersFilter(juce::String charactersToRemove, int maxLength);
    juce::String filterNewText(juce::TextEditor& editor, const juce::String& newInput) override;

private:
    juce::String m_charactersToRemove;
    int m_maxLength;
};

class DataMessageTextBox : public DeclarativeUI::SmartComponent,
                           public DeclarativeUI::IViewControlled,
                           public juce::TextEditor::Listener
{
public:
    // The characters a file name may not hold.
    static constexpr const char* kFilenameForbidden = "\\/:*?\"<>|";

    DataMessageTextBox(const std::string& name, DeclarativeUI::IParameterControllerGenerator* generator,
                       ParamId parameterId, DataMessageType type, juce::juce_wchar passwordCharacter,
                       bool editable);
    ~DataMessageTextBox() override;

    // The factory of the "data_message_textbox" node; an unknown "data-type" or a
    // "password-char" that is not one character throws CException.
    static std::unique_ptr<DeclarativeUI::SmartComponent> Create(DeclarativeUI::XmlNode* node, const std::string& name,
                                                                 DeclarativeUI::UIBuilder& builder);

    // Text to message bytes: the text itself, or a number as 4 little-endian bytes (invalid
    // digits: logged, empty; more than 8 digits: logged, the first 8 kept).
    static std::string Encode(const std::string& text, DataMessageType type);
    // Message bytes to text: the bytes (invalid UTF-8 replaced), or "0x" + lower-case hex /
    // decimal of the first 4 bytes read little-endian.
    static std::string Decode(const std::string& bytes, DataMessageType type);
    void Commit();

    void UpdateAfterChildrenLoading() override;
    void ResizeChildren() override;
    void UpdateFromParameter(ParamId parameterId) override;
    void enablementChanged() override;
    void focusOfChildComponentChanged(FocusChangeType cause) override;

    void textEditorReturnKeyPressed(juce::TextEditor& editor) override;
    void textEditorEscapeKeyPressed(juce::TextEditor& editor) override;
    void textEditorFocusLost(juce::TextEditor& editor) override;

    juce::TextEditor& GetEditor() { return m_editor; }
    const std::string& GetCommittedText() const { return m_committedText; }
    DataMessageType GetDataType() const { return m_dataType; }
    bool IsEditable() const { return m_editable; }
    void SetFocusedBorderColour(juce::Colour colour)
    {
        m_focusedBorderColour = colour;
        m_hasFocusedBorderColour = true;
    }

    DeclarativeUI::Signal<void()> m_returnSignal;
    DeclarativeUI::Signal<void()> m_escapeSignal;

private:
    DataMessageType m_dataType;
    juce::TextEditor m_editor;
    std::string m_committedText;
    bool m_editable;
    bool m_hasFocusedBorderColour = false;
    juce::Colour m_focusedBorderColour { juce::Colours::transparentWhite };
    juce::Colour m_normalBorderColour { juce::Colours::transparentWhite };
    juce::Colour m_normalBackgroundColour { juce::Colours::transparentWhite };
};

} // namespace Morvane::JuceMorvaneLib
