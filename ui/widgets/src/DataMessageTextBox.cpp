/*
 * Shows a parameter's raw bytes in a text editor and writes the edited text back to the parameter.
 * The data type decides the form: hex and dec treat the bytes as a 32-bit little-endian integer,
 * while string and filename carry them as text. Decode turns bytes into text and Encode does the
 * reverse; Commit chains both, so the box ends up showing the stored value in its normal form.
 * Return and loss of focus commit, Escape goes back to the last committed text.
 */
#include "ui/widgets/DataMessageTextBox.h"

#include "ui/skin/Colour.h"
#include "ui/skin/NodeExpansion.h"
#include "ui/skin/ParametersAttributes.h"
#include "ui/skin/UIBuilder.h"

#include "base/core/Exception.h"
#include "base/core/Log.h"
#include "base/files/Utf8.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdint>
#include <cstring>

namespace Morvane::JuceMorvaneLib {

using namespace DeclarativeUI;

namespace {

constexpr const char* kMessageBoxSource = "jucemorvanelib/src/datamessagetextbox";
// Eight hex digits fill 32 bits exactly and eight decimal digits reach at most 99999999, so the
// 32-bit value in Encode cannot overflow.
constexpr std::size_t kMaxDigits = 8;
constexpr const char* kReplacement = "\xEF\xBF\xBD";

bool IsNumeric(DataMessageType type)
{
    return type == kDataMessageHex || type == kDataMessageDec;
}

// Each byte that starts no valid UTF-8 sequence becomes U+FFFD.
std::string ReplaceInvalidUtf8(const std::string& bytes)
{
    if (IsValidUtf8(bytes))
        return bytes;
    std::string result;
    std::size_t at = 0;
    while (at < bytes.size())
    {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        // The top bits of the lead byte give the sequence length: 0xC3 >> 5 is 6, hence 2 bytes,
        // and 0xE2 >> 4 is 0xE, hence 3. A continuation byte such as 0x80 matches none and gives
        // 0.
        const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length != 0 && at + length <= bytes.size() && IsValidUtf8(std::string_view(bytes).substr(at, length)))
        {
            result.append(bytes, at, length);
            at += length;
        }
        else
        {
            result += kReplacement;
            // Moves on by one byte, not by the announced length, so a valid character right after
            // a broken lead survives: C3 41 gives the replacement followed by 'A'.
            ++at;
        }
    }
    return result;
}

// Whole, NUL bytes included.
juce::String ToJuce(const std::string& text)
{
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

DataMessageType ParseDataType(const std::string& text, const std::string& name)
{
    if (text == "hex")
        return kDataMessageHex;
    if (text == "dec")
        return kDataMessageDec;
    if (text == "string")
        return kDataMessageString;
    if (text == "filename")
        return kDataMessageFilename;
    throw CException("data_message_textbox " + name + ": unknown data type '" + text + "'", kMessageBoxSource, __LINE__);
}

} // namespace

RemoveCharactersFilter::RemoveCharactersFilter(juce::String charactersToRemove, int maxLength)
    : m_charactersToRemove(std::move(charactersToRemove)), m_maxLength(maxLength)
{
}

juce::String RemoveCharactersFilter::filterNewText(juce::TextEditor& editor, const juce::String& newInput)
{
    juce::String text = m_charactersToRemove.isEmpty() ? newInput : newInput.removeCharacters(m_charactersToRemove);
    if (m_maxLength > 0)
    {
        // Highlighted text is about to be replaced, so it does not count: with a limit of 10, 8
        // characters present and 3 highlighted, 10 - (8 - 3) leaves room for 5. Text already past
        // the limit would give a negative room, hence the clamp to 0 below.
        const int room = m_maxLength - (editor.getTotalNumChars() - editor.getHighlightedRegion().getLength());
        text = text.substring(0, std::max(0, room));
    }
    return text;
}

DataMessageTextBox::DataMessageTextBox(const std::string& name, IParameterControllerGenerator* generator,
                                       ParamId parameterId, DataMessageType type, juce::juce_wchar passwordCharacter,
                                       bool editable)
    : SmartComponent(name), IViewControlled(generator, parameterId, this), m_dataType(type), m_editor(name, passwordCharacter),
      m_editable(editable)
{
    RegisterSignal<void()>("ReturnKeyPressed", kSignalVoid, &m_returnSignal);
    RegisterSignal<void()>("EscapeKeyPressed", kSignalVoid, &m_escapeSignal);
    // The skin's common attributes may override these.
    SetBackgroundColour(juce::Colours::black);
    SetBorderColour(juce::Colours::white);
    SetTextColour(juce::Colours::white);
    SetBorder(editable);
    // Only the box's own background and border show.
    m_editor.setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    m_editor.setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    m_editor.setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    m_editor.setColour(juce::TextEditor::shadowColourId, juce::Colours::transparentBlack);
    m_editor.setReadOnly(!editable);
    m_editor.setCaretVisible(editable);
    switch (type)
    {
    // The x is allowed because Decode writes hex values with a 0x prefix; Encode rejects an x
    // anywhere else.
    case kDataMessageHex: m_editor.setInputRestrictions(0, "0123456789ABCDEFabcdefx"); break;
    case kDataMessageDec: m_editor.setInputRestrictions(0, "0123456789"); break;
    case kDataMessageFilename:
        // The true flag hands the filter over to the editor, which deletes it.
        m_editor.setInputFilter(new RemoveCharactersFilter(kFilenameForbidden, 0), true);
        break;
    case kDataMessageString: break;
    }
    m_editor.addListener(this);
    addAndMakeVisible(m_editor);
}

DataMessageTextBox::~DataMessageTextBox()
{
    m_editor.removeListener(this);
}

std::unique_ptr<SmartComponent> DataMessageTextBox::Create(XmlNode* node, const std::string& name, UIBuilder& builder)
{
    const UIBuildContext& context = builder.GetContext();
    const ParametersAttributes binding = ReadMultiParametersAttributes(node, name, context);
    const XmlNode* style = GetPredefinedStyle(GetAttribute("predefined-style", node, nullptr), context.predefinedStyles);
    const auto attribute = [&](const char* attributeName) { return GetAttribute(attributeName, node, style); };

    DataMessageType type = kDataMessageHex;
    if (const XmlAttribute* dataType = attribute("data-type"))
        type = ParseDataType(AttributeValue(dataType), name);
    juce::juce_wchar password = 0;
    if (const XmlAttribute* passwordChar = attribute("password-char"))
    {
        const std::string text = AttributeValue(passwordChar);
        // Invalid UTF-8 becomes an empty string and so fails the same length test. Characters are
        // counted, not bytes, so a single multi-byte character is accepted.
        const juce::String characters = IsValidUtf8(text) ? juce::String::fromUTF8(text.data(), static_cast<int>(text.size()))
                                                          : juce::String();
        if (characters.length() != 1)
            throw CException("data_message_textbox " + name + ": password-char: must be only one character.", kMessageBoxSource,
                             __LINE__);
        password = characters[0];
    }
    bool editable = true;
    if (const XmlAttribute* editableAttribute = attribute("editable"))
        editable = GetBoolAttribute(editableAttribute, name);

    auto box = std::make_unique<DataMessageTextBox>(name, &builder, binding.id, type, password, editable);
    if (const XmlAttribute* colour = attribute("highlight-color"))
        box->m_editor.setColour(juce::TextEditor::highlightColourId, AColour::ParseColour(colour));
    if (const XmlAttribute* colour = attribute("highlighted-text-color"))
        box->m_editor.setColour(juce::TextEditor::highlightedTextColourId, AColour::ParseColour(colour));
    if (const XmlAttribute* colour = attribute("focused-border-color"))
        box->SetFocusedBorderColour(AColour::ParseColour(colour));
    return box;
}

// Numeric types read at most four bytes, lowest first, and fill absent ones with 0: bytes 2A 01
// give 0x12a in hex or 298 in dec, and empty data gives 0x0 or 0. Bytes after the fourth are
// ignored. Other types keep their text, with broken UTF-8 replaced.
std::string DataMessageTextBox::Decode(const std::string& bytes, DataMessageType type)
{
    if (!IsNumeric(type))
        return ReplaceInvalidUtf8(bytes);
    std::uint8_t little[4] {};
    std::memcpy(little, bytes.data(), std::min<std::size_t>(4, bytes.size()));
    const std::uint32_t value = std::uint32_t(little[0]) | (std::uint32_t(little[1]) << 8) |
                                (std::uint32_t(little[2]) << 16) | (std::uint32_t(little[3]) << 24);
    if (type == kDataMessageDec)
        return std::to_string(value);
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(value));
    return text;
}

// Numeric text becomes four bytes, lowest first: 0x00FF loses its prefix and leading zeros, gives
// 255 and is stored as FF 00 00 00. Empty text gives four zero bytes, while text with a foreign
// character gives an empty string.
std::string DataMessageTextBox::Encode(const std::string& text, DataMessageType type)
{
    if (!IsNumeric(type))
        return text;
    const bool hex = type == kDataMessageHex;
    std::string digits = text;
    if (hex && digits.size() >= 2 && digits.starts_with("0x"))
        digits.erase(0, 2);
    // Leading zeros go before the length test so that they do not use up the eight digits. Text
    // made of zeros alone is kept and still reads as 0.
    if (const std::size_t first = digits.find_first_not_of('0'); first != std::string::npos)
        digits.erase(0, first);
    for (const char c : digits)
    {
        // The ctype functions need a value in the unsigned char range; a negative char would be
        // undefined behaviour.
        const auto u = static_cast<unsigned char>(c);
        if (hex ? std::isxdigit(u) == 0 : std::isdigit(u) == 0)
        {
            CSingleton<CLog>::GetInstance()->LogArgs("gui", kLogError, "the text entered in datamessagebox encode is non ",
                                                     hex ? "hexa" : "", "decimal : ", text);
            return {};
        }
    }
    if (digits.size() > kMaxDigits)
    {
        CSingleton<CLog>::GetInstance()->LogArgs("gui", kLogWarning, "the text entered in datamessagebox encode is too long : ",
                                                 text, "it will be truncated to the 8 first digits");
        digits.resize(kMaxDigits);
    }
    std::uint32_t value = 0;
    for (const char c : digits)
    {
        const auto u = static_cast<unsigned char>(c);
        const std::uint32_t digit = std::isdigit(u) != 0 ? std::uint32_t(c - '0') : std::uint32_t(std::tolower(u) - 'a' + 10);
        // Takes in one digit at a time: 1f goes from 1 to 1 * 16 + 15 = 31.
        value = value * (hex ? 16u : 10u) + digit;
    }
    const std::uint8_t little[4] = { std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16),
                                     std::uint8_t(value >> 24) };
    return std::string(reinterpret_cast<const char*>(little), 4);
}

// Stores the bytes, then shows them decoded again, so typing 00FF in a hex box leaves 0xff on
// screen. m_committedText keeps that form for Escape.
void DataMessageTextBox::Commit()
{
    const std::string bytes = Encode(m_editor.getText().toStdString(), m_dataType);
    m_committedText = Decode(bytes, m_dataType);
    GetParameterController(GetParamIdAtIndex(0))->SetData(bytes.data(), bytes.size(), false);
    m_editor.setText(ToJuce(m_committedText), false);
}

void DataMessageTextBox::UpdateFromParameter(ParamId)
{
    const ParameterDataBlock block = GetParameterController(GetParamIdAtIndex(0))->GetData();
    // A null block is handled apart, since a std::string cannot be built from a null pointer.
    const std::string bytes = block.data == nullptr ? std::string() : std::string(static_cast<const char*>(block.data), block.bytes);
    m_editor.setText(ToJuce(Decode(bytes, m_dataType)), false);
}

void DataMessageTextBox::UpdateAfterChildrenLoading()
{
    m_editor.setBounds(getLocalBounds());
    // Setting the colour or font alone affects text added later, so each is also applied to the
    // text already there.
    m_editor.setColour(juce::TextEditor::textColourId, GetTextColour());
    m_editor.applyColourToAllText(GetTextColour());
    m_editor.setFont(GetFont());
    m_editor.applyFontToAllText(GetFont());
    // Taken once the skin's colours are set; enablementChanged and focusOfChildComponentChanged go
    // back to these values.
    m_normalBorderColour = GetBorderColour();
    m_normalBackgroundColour = GetBackgroundColour();
}

void DataMessageTextBox::ResizeChildren()
{
    SmartComponent::ResizeChildren();
    m_editor.setBounds(0, 0, getWidth(), getHeight());
}

void DataMessageTextBox::enablementChanged()
{
    SetBackgroundColour(isEnabled() ? m_normalBackgroundColour : GetDisabledColour());
    repaint();
}

// The inner editor takes the focus, not the box, so its state picks the border. Without a focused
// colour the border stays as it is.
void DataMessageTextBox::focusOfChildComponentChanged(FocusChangeType)
{
    if (!m_hasFocusedBorderColour)
        return;
    SetBorderColour(m_editor.hasKeyboardFocus(true) ? m_focusedBorderColour : m_normalBorderColour);
    repaint();
}

void DataMessageTextBox::textEditorReturnKeyPressed(juce::TextEditor&)
{
    RunGuarded("textEditorReturnKeyPressed", [this] {
        // The parameter is written before the signal goes out, so slots run after the new value is
        // set.
        Commit();
        m_returnSignal();
    });
}

// Resets the text on screen alone; the parameter is not written.
void DataMessageTextBox::textEditorEscapeKeyPressed(juce::TextEditor&)
{
    RunGuarded("textEditorEscapeKeyPressed", [this] {
        m_editor.setText(ToJuce(m_committedText), false);
        m_escapeSignal();
    });
}

// Leaving the field commits like Return but sends no ReturnKeyPressed signal.
void DataMessageTextBox::textEditorFocusLost(juce::TextEditor&)
{
    RunGuarded("textEditorFocusLost", [this] { Commit(); });
}

} // namespace Morvane::JuceMorvaneLib
