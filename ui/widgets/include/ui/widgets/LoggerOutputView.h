#pragma once

// The live log view ("logger_output"): every line the log writes is also shown in a code
// editor, each line coloured by the last level name it holds. Lines arrive from any thread
// through a bounded queue that never waits (lines beyond it are dropped and counted); the
// message thread moves them into the view, which keeps the last kMaxLines lines. One view at
// a time is the log's extra output: a later one replaces an earlier one, and a view going
// away clears the output only while it is its own.

#include "ui/skin/SmartComponent.h"

#include "base/core/Log.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <juce_gui_extra/juce_gui_extra.h>

namespace Morvane::JuceMorvaneLib {

namespace DeclarativeUI {
class UIBuilder;
}

class LoggerOutputView : public DeclarativeUI::SmartComponent, public CLog::Output, private juce::Timer
{
public:
    static constexpr int kMaxLines = 10000;
    static constexpr std::size_t kQueueCapacity = 4096;

    // Colours each line by the level names in it: the last one found in level order counts,
    // and a line naming none keeps the previous line's.
    class CodeTok : public juce::CodeTokeniser
    {
    public:
        int readNextToken(juce::CodeDocument::Iterator& source) override;
        juce::CodeEditorComponent::ColourScheme getDefaultColourScheme() override;
        int GetLastLevel() const { return m_lastLevel; }

    private:
        int m_lastLevel = 0;
    };

    explicit LoggerOutputView(const std::string& name);
    ~LoggerOutputView() override;

    // The factory of the "logger_output" node: the view becomes the log's extra output.
    static std::unique_ptr<DeclarativeUI::SmartComponent> Create(DeclarativeUI::XmlNode* node, const std::string& name,
                                                                 DeclarativeUI::UIBuilder& builder);

    // Any thread: queues the line, or drops and counts it when the queue is full.
    void OutputLine(const std::string& line) override;
    // Message thread: moves the queued lines into the view.
    void Drain();
    void ResizeChildren() override;

    std::uint64_t GetDroppedLines() const { return m_dropped.load(std::memory_order_relaxed); }
    juce::CodeDocument& GetDocument() { return m_document; }
    juce::CodeEditorComponent& GetEditor() { return *m_editor; }

private:
    void timerCallback() override;

    // A bounded multi-producer queue: one sequence number per slot tells whose turn it is.
    struct Slot
    {
        std::atomic<std::uint64_t> sequence { 0 };
        std::string line;
    };
    bool Push(const std::string& line);
    bool Pop(std::string& line);

    CodeTok m_tokeniser;
    juce::CodeDocument m_document;
    std::unique_ptr<juce::CodeEditorComponent> m_editor;
    std::unique_ptr<Slot[]> m_slots;
    std::atomic<std::uint64_t> m_head { 0 };
    std::atomic<std::uint64_t> m_tail { 0 };
    std::atomic<std::uint64_t> m_dropped { 0 };
};

} // namespace Morvane::JuceMorvaneLib
