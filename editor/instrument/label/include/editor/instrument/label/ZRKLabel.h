#pragma once

// A label whose text is edited in place after a double click: Return keeps a non-empty text
// and tells the listeners later (they store it), Escape and an empty Return bring the old
// text back silently, and leaving the editor shows the typed text without telling anyone.
// Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Morvane::Kelto {

class ZRKLabel : public juce::Label
{
public:
    // Names longer than this do not fit the views that show them.
    static constexpr int kMaxCharacters = 16;
    // The editor's selection: orange at 0.4.
    static constexpr juce::uint32 kHighlightColour = 0x66FF9900u;

    ZRKLabel(const juce::String& labelName = {}, const juce::String& initialText = {});
    ~ZRKLabel() override;

    bool IsEditing() const { return m_inPlaceEditor != nullptr; }
    juce::TextEditor* GetInPlaceEditor() const { return m_inPlaceEditor.get(); }

    void mouseDoubleClick(const juce::MouseEvent& event) override;
    void textEditorReturnKeyPressed(juce::TextEditor& field) override;
    void textEditorEscapeKeyPressed(juce::TextEditor& field) override;
    void textEditorFocusLost(juce::TextEditor& field) override;
    // The whole text while the label cuts it short with an ellipsis (a tooltip set on the
    // label takes precedence).
    juce::String getTooltip() override;
    // Whether the text shows whole, squeezed at most to the label's smallest scale.
    bool ShowsWholeText() const;

private:
    void EndEditing();

    juce::String m_savedText;
    std::unique_ptr<juce::TextEditor> m_inPlaceEditor;
};

} // namespace Morvane::Kelto
