/*
 * Shows log lines in a code editor without making the logging threads wait for the user interface.
 * OutputLine puts each line into a fixed ring of slots, and a timer empties the ring into the
 * document in one insertion and trims the oldest lines. Each slot's sequence number tells writers
 * and the reader whose turn it is, so no lock is needed; when the ring is full, the line is
 * counted as dropped. The tokeniser colours whole lines by the level name they contain.
 */
#include "ui/widgets/LoggerOutputView.h"

#include "ui/skin/UIBuilder.h"

#include <array>

namespace Morvane::JuceMorvaneLib {

using namespace DeclarativeUI;

namespace {

// Lets a mask replace the remainder when a position is turned into a slot index.
static_assert((LoggerOutputView::kQueueCapacity & (LoggerOutputView::kQueueCapacity - 1)) == 0,
              "the queue's capacity is a power of two");

// The index in this table is the token type, so names and colours must stay in the same order.
constexpr std::array<const char*, 7> kLevelNames { "debug", "info", "notice", "warning", "error", "except", "assert" };
constexpr std::array<juce::uint32, 7> kLevelColours { 0xFF0000FF, 0xFF000000, 0xFF000000, 0xFFFFA500,
                                                      0xFFFF0000, 0xFF800080, 0xFFFF0000 };
constexpr int kDrainHz = 20;

} // namespace

// Makes one token of each line. If several level names occur, the one latest in the table wins; if
// none does, the previous level stays, so continuation lines keep their colour.
int LoggerOutputView::CodeTok::readNextToken(juce::CodeDocument::Iterator& source)
{
    juce::String line;
    while (!source.isEOF() && source.peekNextChar() != '\n')
        line += juce::String::charToString(source.nextChar());
    for (std::size_t level = 0; level < kLevelNames.size(); ++level)
        if (line.contains(kLevelNames[level]))
            m_lastLevel = static_cast<int>(level);
    if (!source.isEOF())
        source.skip();
    return m_lastLevel;
}

juce::CodeEditorComponent::ColourScheme LoggerOutputView::CodeTok::getDefaultColourScheme()
{
    juce::CodeEditorComponent::ColourScheme scheme;
    for (std::size_t level = 0; level < kLevelNames.size(); ++level)
        scheme.set(kLevelNames[level], juce::Colour(kLevelColours[level]));
    return scheme;
}

LoggerOutputView::LoggerOutputView(const std::string& name)
    : SmartComponent(name), m_slots(std::make_unique<Slot[]>(kQueueCapacity))
{
    // A sequence equal to the position marks a slot as free for that position. No other thread
    // knows the queue yet, so relaxed stores are enough.
    for (std::size_t i = 0; i < kQueueCapacity; ++i)
        m_slots[i].sequence.store(i, std::memory_order_relaxed);
    m_editor = std::make_unique<juce::CodeEditorComponent>(m_document, &m_tokeniser);
    addAndMakeVisible(*m_editor);
    startTimerHz(kDrainHz);
}

LoggerOutputView::~LoggerOutputView()
{
    stopTimer();
    // Returns once no logging thread is inside OutputLine.
    CSingleton<CLog>::GetInstance()->ClearOutput(this);
}

std::unique_ptr<SmartComponent> LoggerOutputView::Create(XmlNode*, const std::string& name, UIBuilder&)
{
    auto view = std::make_unique<LoggerOutputView>(name);
    // Registered only once fully built, since logging threads may call OutputLine from then on.
    CSingleton<CLog>::GetInstance()->SetOutput(view.get());
    return view;
}

bool LoggerOutputView::Push(const std::string& line)
{
    std::uint64_t position = m_tail.load(std::memory_order_relaxed);
    Slot* slot = nullptr;
    for (;;)
    {
        slot = &m_slots[position & (kQueueCapacity - 1)];
        const std::uint64_t sequence = slot->sequence.load(std::memory_order_acquire);
        // 0 means the slot is free for this position, below 0 that it still holds an unread line
        // from the previous lap, and above 0 that another writer has taken the position.
        const auto difference = static_cast<std::int64_t>(sequence - position);
        if (difference == 0)
        {
            // On failure this loads the current tail into position, and the loop tries again with
            // it.
            if (m_tail.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
                break;
        }
        else if (difference < 0)
            return false;
        else
            position = m_tail.load(std::memory_order_relaxed);
    }
    slot->line = line;
    // Publishes the line: the release pairs with the acquire in Pop, so the reader sees the
    // complete string.
    slot->sequence.store(position + 1, std::memory_order_release);
    return true;
}

// The head is advanced without a compare and exchange, so only one thread may pop.
bool LoggerOutputView::Pop(std::string& line)
{
    const std::uint64_t position = m_head.load(std::memory_order_relaxed);
    Slot& slot = m_slots[position & (kQueueCapacity - 1)];
    if (slot.sequence.load(std::memory_order_acquire) != position + 1)
        return false;
    line = std::move(slot.line);
    slot.line = std::string();
    // Frees the slot for the writer one full lap later.
    slot.sequence.store(position + kQueueCapacity, std::memory_order_release);
    m_head.store(position + 1, std::memory_order_relaxed);
    return true;
}

void LoggerOutputView::OutputLine(const std::string& line)
{
    if (!Push(line))
        m_dropped.fetch_add(1, std::memory_order_relaxed);
}

void LoggerOutputView::Drain()
{
    juce::String text;
    std::string line;
    while (Pop(line))
        text += juce::String::fromUTF8(line.data(), static_cast<int>(line.size()));
    if (text.isEmpty())
        return;
    m_document.insertText(m_editor->getCaretPos(), text);
    // The text ends with a newline: the last document line is the empty one after it.
    const int excess = m_document.getNumLines() - 1 - kMaxLines;
    if (excess > 0)
        m_document.deleteSection(juce::CodeDocument::Position(m_document, 0, 0),
                                 juce::CodeDocument::Position(m_document, excess, 0));
    // A log view has nothing to undo; the history would only grow.
    m_document.clearUndoHistory();
}

void LoggerOutputView::timerCallback()
{
    RunGuarded("timerCallback", [this] { Drain(); });
}

void LoggerOutputView::ResizeChildren()
{
    SmartComponent::ResizeChildren();
    m_editor->setBounds(0, 0, getWidth(), getHeight());
}

} // namespace Morvane::JuceMorvaneLib
