#pragma once

// The thread a WAV render runs on: rendering a pattern offline takes far longer than the
// message thread may block. The thread hands the whole job to its target (the processor),
// which renders into the file and reports progress itself; asking the thread to stop is the
// render's cancel signal, which the target checks between blocks
// (juce::Thread::currentThreadShouldExit). The UI event manager owns at most one.

#include <juce_core/juce_core.h>

#include <atomic>

namespace Morvane {
class TQGuiInterface;
}

namespace Morvane::Kelto {

// What renders: the processor's export (file path, bank, pattern; a pattern of -1 writes an
// empty file).
class AudioExportTarget
{
public:
    virtual void ExportAudio(const juce::String& path, int bank, int pattern) = 0;

protected:
    ~AudioExportTarget() = default;
};

class ZRKAudioExporter : public juce::Thread
{
public:
    // The target is not owned and must outlive the exporter. The render reaches the processor
    // through the target, never through the editor, so it runs without one; the editor's
    // interface (null: none open) is only kept for the editor's sake.
    ZRKAudioExporter(AudioExportTarget& target, const juce::File& file, int bank, int pattern,
                     TQGuiInterface* editor = nullptr);
    // Cancels a render still running and waits for it to end: the render is never killed,
    // since it holds the processor suspended until it ends.
    ~ZRKAudioExporter() override;

    void run() override;

    // Asks a running render to stop and waits up to `milliseconds` for it; true when the
    // thread has ended.
    bool Cancel(int milliseconds);

    const juce::File& GetFile() const { return m_file; }
    // The editor opened or closed while the render runs.
    void SetGuiInterface(TQGuiInterface* editor) { m_editor.store(editor, std::memory_order_release); }
    TQGuiInterface* GetGuiInterface() const { return m_editor.load(std::memory_order_acquire); }

private:
    AudioExportTarget& m_target;
    juce::File m_file;
    int m_bank;
    int m_pattern;
    std::atomic<TQGuiInterface*> m_editor;
};

} // namespace Morvane::Kelto
