/*
 * A dialog made of a message, rows of text editors and combo boxes, an optional content component
 * and a row of buttons. Adding a part runs ResizeChildren(), which places rows, content and
 * buttons from the current size. RunModal() lends the finished dialog to a temporary window and
 * blocks until a button or closing ends the modal state; it then copies the field texts into
 * m_attributes, where GetAttribute() finds them by field name. Callbacks get the dialog and may
 * delete it, so the code that runs them holds a safe pointer to it.
 */
#include "ui/skin/Dialog.h"

#include "ui/skin/Colour.h"
#include "ui/skin/ModalRunner.h"

#include "base/core/Exception.h"
#include "base/core/Log.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace Morvane::JuceMorvaneLib {

namespace {

using DeclarativeUI::AttributeAsInt;
using DeclarativeUI::XmlNode;

constexpr const char* kCreateSource = "Morvane::JuceMorvaneLib::MorvaneDialog::Create";
constexpr int kTitleInset = 6;

// Layout arithmetic in 64 bits, put back into an int: skin values are held within the skin's
// pixel range, but sums of them must not overflow either.
int ToInt(std::int64_t value)
{
    return int(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

int HeldPixels(int value)
{
    // Applied to attributes read as plain integers, which have not been through TruncateToPixels.
    return std::clamp(value, -DeclarativeUI::kMaxSkinPixels, DeclarativeUI::kMaxSkinPixels);
}

} // namespace

MorvaneDialog::MorvaneDialog(const std::string& name, int width, int height, juce::Component* centreComponent)
    : SmartComponent(name),
      m_title(name),
      m_baseWidth(width),
      m_baseHeight(height),
      m_messageLabel("DialogDescription", juce::String()),
      m_centreComponent(centreComponent)
{
    // With no size the label takes no room in the layout until SetText() gives it bounds.
    m_messageLabel.setSize(0, 0);
    addAndMakeVisible(m_messageLabel);
    setSize(width, height);
}

MorvaneDialog::~MorvaneDialog()
{
    // The dialog does not own the content, so it is detached here and left alive.
    if (m_content != nullptr)
        removeChildComponent(m_content.getComponent());
    m_content = nullptr;
    // m_rows holds plain pointers to the editors and combo boxes, so it is emptied before their
    // owners below delete them.
    m_rows.clear();
    m_captionLabels.clear();
    for (DialogEditor& entry : m_editors)
        entry.editor->removeListener(this);
    m_editors.clear();
    for (auto& box : m_comboBoxes)
        box->removeListener(this);
    m_comboBoxes.clear();
    for (DialogButton& entry : m_buttons)
        entry.button->removeListener(this);
    m_buttons.clear();
}

std::unique_ptr<MorvaneDialog> MorvaneDialog::Create(const XmlNode* node, const std::string& title,
                                                     const DeclarativeUI::UIBuildContext& context)
{
    auto dialog = std::make_unique<MorvaneDialog>(title, 0, 0, context.root);
    const DeclarativeUI::XmlAttribute* windowTitle = node != nullptr ? node->first_attribute("window-title") : nullptr;
    // A null node is treated like a missing window-title. Both have to end here, because node is
    // dereferenced further down.
    ThrowAttributeRequired(windowTitle, kCreateSource, __LINE__, "window-title");
    dialog->m_title = DeclarativeUI::AttributeValue(windowTitle);
    if (const auto* inset = node->first_attribute("padding-w"))
        dialog->m_editorInset = HeldPixels(AttributeAsInt(inset));
    if (const auto* height = node->first_attribute("comp-h"))
        dialog->m_componentHeight = float(HeldPixels(AttributeAsInt(height)));
    if (const auto* length = node->first_attribute("edit-length"))
        dialog->m_editLength = AttributeAsInt(length);
    return dialog;
}

// --- Contents ---

void MorvaneDialog::SetText(const juce::String& text, int height)
{
    m_messageLabel.setText(text, juce::dontSendNotification);
    // A height of -1 takes what is left above the button row: a dialog 200 high with a button row
    // of 40 and a spacing of 5 gives 155.
    const int labelHeight = height == -1 ? getHeight() - m_buttonRowHeight - m_rowSpacing : height;
    m_messageLabel.setBounds(m_margin, m_rowSpacing, getWidth() - 2 * m_margin, labelHeight);
    // An empty message gives up its room, so the rows move up.
    if (text.isEmpty())
        m_messageLabel.setSize(0, 0);
    ResizeChildren();
}

void MorvaneDialog::ShowError(const juce::String& text, int)
{
    SetText(text, kErrorHeight);
    // Bold and red stay on the label, so a later SetText() appears in the same style.
    m_messageLabel.setFont(m_messageLabel.getFont().boldened());
    m_messageLabel.setColour(juce::Label::textColourId, juce::Colour(0xFFFF0000u));
    m_messageLabel.setVisible(true);
}

void MorvaneDialog::AddButton(const juce::String& text, Callback callback)
{
    auto button = std::make_unique<juce::TextButton>(text);
    button->addListener(this);
    addAndMakeVisible(*button);
    // The position in m_buttons becomes the result of RunModal(), so the order of the AddButton()
    // calls is part of the caller's contract: the first button gives 0, the second 1.
    m_buttons.push_back({ std::move(button), std::move(callback) });
    ResizeChildren();
}

void MorvaneDialog::AddTextEditor(const std::string& name, const std::string& caption, const std::string& initialText,
                                  int height, int maxLength, Callback callback)
{
    auto editor = std::make_unique<juce::TextEditor>(SkinTextToJuce(name), 0);
    addAndMakeVisible(*editor);
    editor->setWantsKeyboardFocus(true);
    m_editLength = maxLength;
    editor->setInputRestrictions(maxLength, juce::String());
    // The listener is in place before the initial text is set with a notification, so the callback
    // can run for that text as well as for typing.
    editor->addListener(this);
    editor->setText(SkinTextToJuce(initialText), true);
    editor->setSize(ToInt(getWidth() - 2 * std::int64_t(m_editorInset)), height);
    editor->setSelectAllWhenFocused(true);
    auto label = std::make_unique<juce::Label>(SkinTextToJuce(caption), SkinTextToJuce(caption));
    // The attached caption follows the editor on its left, so the layout moves just the editor.
    label->attachToComponent(editor.get(), true);
    addAndMakeVisible(*label);
    m_captionLabels.push_back(std::move(label));
    // The plain pointer is taken before ownership moves into m_editors. It stays valid when that
    // vector grows, because the editor itself does not move.
    m_rows.push_back(editor.get());
    m_editors.push_back({ std::move(editor), std::move(callback) });
    ResizeChildren();
}

void MorvaneDialog::AddComboBox(const std::string& name, const std::string& caption, const std::set<std::string>& items,
                                const std::string& selectedText, int height, int maxLength)
{
    auto box = std::make_unique<juce::ComboBox>(SkinTextToJuce(name));
    addAndMakeVisible(*box);
    m_editLength = maxLength;
    box->setEditableText(true);
    box->addListener(this);
    box->clear();
    // JUCE keeps item id 0 for "nothing selected", so the ids start at 1. The set supplies the
    // items sorted and without duplicates.
    int id = 1;
    for (const std::string& item : items)
        box->addItem(SkinTextToJuce(item), id++);
    box->setText(SkinTextToJuce(selectedText), juce::sendNotification);
    box->setSize(ToInt(getWidth() - 2 * std::int64_t(m_editorInset)), height);
    auto label = std::make_unique<juce::Label>(SkinTextToJuce(caption), SkinTextToJuce(caption));
    label->attachToComponent(box.get(), true);
    addAndMakeVisible(*label);
    m_captionLabels.push_back(std::move(label));
    m_rows.push_back(box.get());
    m_comboBoxes.push_back(std::move(box));
    ResizeChildren();
}

void MorvaneDialog::SetContent(juce::Component* content, std::function<void()> callback)
{
    // The base size is taken once, before the first content enlarges the dialog. With a base
    // height of 200, a content of 100 gives 300 and a later one of 50 gives 250; taking the base
    // again in between would give 350.
    if (content != nullptr && !m_contentSetBefore)
    {
        m_contentSetBefore = true;
        m_baseWidth = getWidth();
        m_baseHeight = getHeight();
    }
    // Only the current content is laid out here, so only it stays a child.
    if (m_content != nullptr && m_content != content)
        removeChildComponent(m_content.getComponent());
    m_content = content;
    m_contentCallback = std::move(callback);
    if (content == nullptr)
        return;
    const int widest = getWidth() - 2 * m_margin;
    // A content without a width gets all the room between the margins, a wider one is cut to that
    // room and a narrower one keeps its width.
    const int width = content->getWidth() < 1 ? widest : std::min(content->getWidth(), widest);
    content->setSize(width, content->getHeight());
    addAndMakeVisible(content);
    ResizeChildren();
}

// --- Layout ---

void MorvaneDialog::ResizeChildren()
{
    if (m_content != nullptr)
    {
        const int width = m_baseWidth;
        const int height = ToInt(std::int64_t(m_content->getHeight()) + m_baseHeight);
        if (getWidth() != width || getHeight() != height)
        {
            setSize(width, height); // lays out again at the new size
            // If the new size was taken, the nested layout has placed everything. Otherwise the
            // layout goes on below with the size the dialog really has, without trying again.
            if (getWidth() == width && getHeight() == height)
                return;
        }
    }
    // Moving the content below raises childBoundsChanged(), which would resize the dialog in the
    // middle of its layout. The setter restores the earlier value on leaving, so nested layouts
    // work too.
    const juce::ScopedValueSetter<bool> layingOut(m_layingOut, true);
    const std::int64_t width = getWidth();
    const std::int64_t height = getHeight();

    if (const std::int64_t count = std::int64_t(m_buttons.size()); count > 0)
    {
        std::int64_t buttonWidth = kButtonWidth;
        // Buttons that do not fit at full width share the row equally: 4 buttons in a width of 300
        // with a gap of 10 get 300 / 4 - 10 = 65 each.
        if ((m_buttonGap + kButtonWidth) * count > width)
            buttonWidth = width / count - m_buttonGap;
        // Positions count back from the right edge: the last button ends one gap before it, and
        // the first button stands leftmost.
        for (std::int64_t i = 0; i < count; ++i)
            m_buttons[std::size_t(i)].button->setBounds(ToInt(width - (count - i) * (buttonWidth + m_buttonGap)),
                                                        ToInt(height + m_rowSpacing - m_buttonRowHeight),
                                                        ToInt(buttonWidth), m_buttonRowHeight - 2 * m_rowSpacing);
    }

    // Rows stack from below the message in the order they were added and keep their own heights; y
    // ends up where the content goes.
    std::int64_t y = std::int64_t(m_messageLabel.getY()) + m_messageLabel.getHeight() + m_rowSpacing;
    for (juce::Component* row : m_rows)
    {
        row->setBounds(m_editorInset, ToInt(y), ToInt(width - 2 * std::int64_t(m_editorInset)), row->getHeight());
        y += std::int64_t(row->getHeight()) + m_rowSpacing;
    }
    if (m_content != nullptr)
        m_content->setTopLeftPosition(m_margin, ToInt(y));

    // The drawable part (background, border, text) follows the dialog's size.
    SetParentBounds(getWidth(), getHeight());
    for (const auto& drawable : m_extraDrawables)
        drawable->SetParentBounds(getWidth(), getHeight());
}

void MorvaneDialog::childBoundsChanged(juce::Component* child)
{
    // The layout's own moves are not the caller's resizes.
    if (child == nullptr || child != m_content || m_layingOut)
        return;
    const int room = m_buttons.empty() ? 0 : kContentButtonRoom;
    setSize(getWidth(), ToInt(std::int64_t(m_content->getHeight()) + room));
}

// --- Running ---

int MorvaneDialog::RunModal()
{
    const juce::Colour background = AColour::GetInstance()->GetColour("window-bg");
    // A skin's dialog belongs to its parent widget: it comes back there after the run.
    const juce::Component::SafePointer<juce::Component> parent(getParentComponent());
    // The index keeps the dialog's place in the drawing order among its siblings.
    const int index = parent != nullptr ? parent->getIndexOfChildComponent(this) : -1;
    const juce::Rectangle<int> bounds = getBounds();
    const bool wasVisible = isVisible();

    auto window = std::make_unique<TempDialog>(juce::String(), background, true);
    // In a plug-in the main window belongs to the host, and the dialog could otherwise fall behind
    // it while it blocks input.
    if (!juce::JUCEApplicationBase::isStandaloneApp())
        window->setAlwaysOnTop(true);
    // This moves the dialog out of its parent and sizes the window to fit it. As the window does
    // not own it, the dialog outlives window.reset() below.
    window->setContentNonOwned(this, true);
    window->setName(SkinTextToJuce(m_title));
    window->centreAroundComponent(m_centreComponent, window->getWidth(), window->getHeight());
    window->addToDesktop();
    window->enterModalState(true);
    // JUCE gives the keyboard focus to components that are on screen, so this has to follow
    // addToDesktop() and enterModalState().
    if (!m_editors.empty())
        m_editors.front().editor->grabKeyboardFocus();

    // Messages are dispatched in here until HandleButton() ends the modal state with a button's
    // index or the window is closed, which gives 0.
    const int result = window->runModalLoop();

    window->exitModalState(0);
    window->removeFromDesktop();
    // The fields are read whatever the result is, so the caller has to look at the result to know
    // whether to use them.
    CollectValues();
    window.reset();
    // The safe pointer is null if the old parent was deleted during the run, and a dialog that has
    // found another parent stays there.
    if (parent != nullptr && getParentComponent() == nullptr)
    {
        parent->addChildComponent(this, index);
        setBounds(bounds);
        // Naming the base class passes over overrides of setVisible(), so just the component's own
        // visibility is put back.
        juce::Component::setVisible(wasVisible);
    }
    return result;
}

void MorvaneDialog::OpenComponent(const std::string&)
{
    ModalRunner::Get().RunDialog(*this);
}

void MorvaneDialog::CollectValues()
{
    for (const auto& box : m_comboBoxes)
        m_attributes[box->getName().toStdString()] = box->getText().toStdString();
    // Editors are stored after the combo boxes, so an editor with the same name as a box wins.
    for (const DialogEditor& entry : m_editors)
        m_attributes[entry.editor->getName().toStdString()] = entry.editor->getText().toStdString();
}

// A missing name is logged and gives an empty text, which looks the same to the caller as a field
// left empty.
std::string MorvaneDialog::GetAttribute(const std::string& name) const
{
    const auto found = m_attributes.find(name);
    if (found != m_attributes.end())
        return found->second;
    CSingleton<CLog>::GetInstance()->LogArgs("gui", kLogError, "Attribute ", name, " not found for dialog ",
                                             GetNameUtf8());
    return std::string();
}

// --- Listeners ---

int MorvaneDialog::FindButton(const juce::Button* button) const
{
    for (std::size_t i = 0; i < m_buttons.size(); ++i)
        if (m_buttons[i].button.get() == button)
            return int(i);
    // HandleButton() ignores this value, so a click from an unknown button does nothing.
    return -1;
}

void MorvaneDialog::HandleButton(int index)
{
    if (index < 0 || std::size_t(index) >= m_buttons.size())
        return;
    // The callback may delete the dialog. The pointer is then null, and the function returns
    // without touching a member.
    const juce::Component::SafePointer<MorvaneDialog> self(this);
    const Callback& callback = m_buttons[std::size_t(index)].callback;
    // A button without a callback closes the dialog; otherwise the callback decides by its result,
    // and false keeps the dialog open.
    const bool close = callback ? callback(this) : true;
    if (self == nullptr || !close)
        return;
    // During RunModal() the parent is the temporary window, so this is what makes its modal loop
    // return.
    if (juce::Component* window = getParentComponent())
        window->exitModalState(index);
}

void MorvaneDialog::RunContentCallback()
{
    // m_content turns null when the content is deleted elsewhere, and the callback is then
    // skipped.
    if (m_content != nullptr && m_contentCallback)
        m_contentCallback();
}

void MorvaneDialog::buttonClicked(juce::Button* button)
{
    HandleButton(FindButton(button));
}

// Text changes, Return and Escape all arrive here, so a callback cannot tell them apart. Its
// result is dropped and does not close the dialog, and self is tested before each access to
// m_editors because a callback may delete the dialog.
void MorvaneDialog::OnEditorEvent(juce::TextEditor* editor)
{
    const juce::Component::SafePointer<MorvaneDialog> self(this);
    // By index: a callback may add editors.
    for (std::size_t i = 0; self != nullptr && i < m_editors.size(); ++i)
        if (m_editors[i].editor.get() == editor && m_editors[i].callback)
            (void)m_editors[i].callback(this);
}

void MorvaneDialog::textEditorTextChanged(juce::TextEditor& editor)
{
    OnEditorEvent(&editor);
}

void MorvaneDialog::textEditorReturnKeyPressed(juce::TextEditor& editor)
{
    OnEditorEvent(&editor);
}

void MorvaneDialog::textEditorEscapeKeyPressed(juce::TextEditor& editor)
{
    OnEditorEvent(&editor);
}

// --- The window ---

TempDialog::TempDialog(const juce::String& name, juce::Colour background, bool escapeCloses)
    : juce::DialogWindow(name, background, escapeCloses, true)
{
}

TempDialog::~TempDialog() = default;

void TempDialog::paint(juce::Graphics& g)
{
    // Calling this base directly passes over DocumentWindow's own title bar, which is drawn below
    // with kTitleInset pixels free on either side of the title.
    juce::ResizableWindow::paint(g);
    const juce::Rectangle<int> titleBar = getTitleBarArea();
    const juce::Graphics::ScopedSaveState saved(g);
    g.reduceClipRegion(titleBar);
    // The look and feel draws from 0, 0, so the origin moves to the title bar; the saved state
    // undoes this and the clipping afterwards.
    g.setOrigin(titleBar.getPosition());
    getLookAndFeel().drawDocumentWindowTitleBar(*this, g, titleBar.getWidth(), titleBar.getHeight(), kTitleInset,
                                                std::max(1, titleBar.getWidth() - 2 * kTitleInset), nullptr, true);
}

void TempDialog::closeButtonPressed()
{
    // Hidden, the window leaves its modal state with 0.
    setVisible(false);
}

} // namespace Morvane::JuceMorvaneLib
