#include "editor/sequencer/main/LcdScreen.h"

#include "editor/sequencer/main/InstrumentSelectSection.h"

#include "base/messages/TQGuiInterface.h"
#include "base/presets/MorvanePreset.h"
#include "editor/shell/look/ZRKFonts.h"
#include "ui/skin/Colour.h"

#include <cstring>

namespace Morvane::Kelto {

using namespace MainWindow;

namespace {

// Integer division rounding towards minus infinity: a text longer than the grid starts left
// of the line.
int FloorHalf(int v)
{
    // Plain int division truncates towards zero, so -3 / 2 would be -1; the negative branch gives
    // -((3 + 1) / 2) = -2.
    return v >= 0 ? v / 2 : -((-v + 1) / 2);
}

} // namespace

// --- ZRKLcdScreenLabel ---

ZRKLcdScreenLabel::ZRKLcdScreenLabel(TQGuiInterface* gui, const juce::String& name)
    : SmartComponent(name.toStdString()), m_font(ZRKFonts::GetInstance()->GetFirstFont()),
      m_colour(IsKeltoLE(gui) ? JuceMorvaneLib::AColour::GetInstance()->GetColour("kelto-blue")
                              : juce::Colours::white.withAlpha(0.8f)),
      m_cellWidth(IsKeltoLE(gui) ? 10 : 9)
{
    // Clicks pass through to whatever lies behind the label.
    setInterceptsMouseClicks(false, false);
}

// The step is one pixel wider than a cell, the same advance LayOut uses. A text three characters
// longer than kCells, with 10-pixel cells, starts at 11 * -2 = -22.
int ZRKLcdScreenLabel::FirstCellX(int n, int cellWidth)
{
    return (cellWidth + 1) * FloorHalf(kCells - n);
}

void ZRKLcdScreenLabel::SetText(std::string text)
{
    m_text = std::move(text);
    LayOut();
    repaint();
}

void ZRKLcdScreenLabel::resized()
{
    SmartComponent::resized();
    LayOut();
}

// Depends on both the text and the height, so SetText and resized each run it. Every character
// gets its own cell, which keeps columns aligned even in a proportional font.
void ZRKLcdScreenLabel::LayOut()
{
    m_glyphs.clear();
    const int n = static_cast<int>(m_text.size());
    int x = FirstCellX(n, m_cellWidth);
    const float height = static_cast<float>(getHeight());
    for (const char c : m_text)
    {
        // One byte is one character, read as a code point 0-255.
        const juce::juce_wchar code = static_cast<unsigned char>(c);
        m_glyphs.addFittedText(m_font, juce::String::charToString(code), static_cast<float>(x), 0.0f,
                               static_cast<float>(m_cellWidth), height, juce::Justification::centred, 1, 1.0f);
        x += m_cellWidth + 1;
    }
}

void ZRKLcdScreenLabel::PaintComponent(juce::Graphics& g)
{
    g.setColour(m_colour);
    m_glyphs.draw(g);
}

// --- ZRKLcdScreenComponent ---

ZRKLcdScreenComponent::ZRKLcdScreenComponent(TQGuiInterface* gui, MorvanePresetFilterManager* filterManager)
    : ZRKSection("ZRKLcdScreenComponent"), m_gui(gui), m_filterManager(filterManager),
      m_line1(std::make_unique<ZRKLcdScreenLabel>(gui, "Screen1")),
      m_line2(std::make_unique<ZRKLcdScreenLabel>(gui, "Screen2")),
      m_places(MainPagePlaces(*gui, IsKeltoLE(gui) ? "le-lcd" : "lcd"))
{
    addAndMakeVisible(*m_line1);
    addAndMakeVisible(*m_line2);
    for (const GuiMessageKind kind : { GuiMessageKind::ModuleParameter, GuiMessageKind::MidiImported, GuiMessageKind::Refresh,
                               GuiMessageKind::DisplayText, GuiMessageKind::StatusText })
        m_gui->AddGuiMessageListener(ToInt(kind), this);
    if (m_filterManager != nullptr)
        m_filterManager->AddListener(this);
    m_gui->AddKernelListener(ToInt(KernelShortEvent::DisplayText), this);
}

ZRKLcdScreenComponent::~ZRKLcdScreenComponent()
{
    if (m_filterManager != nullptr)
        m_filterManager->RemoveListener(this);
    // This list must match the one in the constructor, or a sender would keep a pointer to a
    // destroyed component.
    for (const GuiMessageKind kind : { GuiMessageKind::ModuleParameter, GuiMessageKind::MidiImported, GuiMessageKind::Refresh,
                               GuiMessageKind::DisplayText, GuiMessageKind::StatusText })
        m_gui->RemoveGuiMessageListener(ToInt(kind), this);
    m_gui->RemoveKernelListener(ToInt(KernelShortEvent::DisplayText), this);
}

void ZRKLcdScreenComponent::SetTextColourMode(bool on)
{
    m_line1->setColour(juce::Label::textColourId, (on ? juce::Colours::black : juce::Colours::white).withAlpha(0.8f));
}

void ZRKLcdScreenComponent::resized()
{
    m_places->Place(*m_line1, "line1", *this);
    m_places->Place(*m_line2, "line2", *this);
}

void ZRKLcdScreenComponent::OnFilterManagerNotification(int type, int, int, void*)
{
    if ((type != 1 && type != 8) || m_filterManager == nullptr)
        return;
    MorvanePreset* preset = m_filterManager->GetCurrentPreset();
    m_line1->SetText(preset != nullptr ? preset->GetName().toStdString() : std::string());
    repaint();
}

void ZRKLcdScreenComponent::OnKernelMessage(int kind, const std::int32_t* words, int wordCount)
{
    // At least one word is needed: the count is read from bytes 2 and 3, and the text starts at
    // byte 4.
    if (kind != ToInt(KernelShortEvent::DisplayText) || words == nullptr || wordCount < 1)
        return;
    // The byte count at byte 2, then the text; never more than the record carries.
    const auto available = static_cast<std::size_t>(wordCount) * 4u;
    std::string bytes(available, '\0');
    std::memcpy(bytes.data(), words, available);
    const auto count = static_cast<std::size_t>(static_cast<unsigned char>(bytes[2]) |
                                                (static_cast<unsigned char>(bytes[3]) << 8));
    // Three words carry 12 bytes, so a count of 20 is cut to the 8 that follow the header. With a
    // single word the text is empty.
    const std::string text = bytes.substr(4, std::min(count, available - 4u));
    const auto feed = text.find('\n');
    m_line1->SetText(text.substr(0, feed));
    m_line2->SetText(feed == std::string::npos ? std::string() : text.substr(feed + 1));
    repaint();
}

void ZRKLcdScreenComponent::OnGuiMessage(int kind, TQGuiMessage* message)
{
    if (message == nullptr)
        return;
    if (kind == ToInt(GuiMessageKind::MidiImported))
    {
        const auto& ints = message->m_ints;
        if (ints.empty())
            return;
        // A first value of -1 means failure. Otherwise four values are needed, and 0, 3, 4, 16
        // would show "3/4 - 16 mes"; a shorter list leaves both lines as they were.
        if (ints[0] == -1)
        {
            m_line1->SetText("Import Midi Error");
            m_line2->SetText("File not Supported...");
        }
        else if (ints.size() >= 4)
        {
            m_line1->SetText("Import Midi OK");
            m_line2->SetText(std::to_string(ints[1]) + "/" + std::to_string(ints[2]) + " - " + std::to_string(ints[3]) +
                             " mes");
        }
        repaint();
    }
    else if (kind == ToInt(GuiMessageKind::DisplayText))
    {
        // The kind alone does not prove the message's class, so the cast is checked before the
        // strings are read.
        const auto* texts = dynamic_cast<TQGuiMessageWithMultipleString*>(message);
        if (texts == nullptr || texts->m_strings.isEmpty())
            return;
        const bool marked = message->m_ints.size() >= 2 && message->m_ints[1] == 1;
        m_line1->SetText((marked ? ">" : "") + texts->m_strings[0].toStdString());
        repaint();
    }
}

} // namespace Morvane::Kelto
