#pragma once

// The thread a WAV render runs on: rendering a pattern offline takes far longer than the
// message thread may block. The thread hands the whole job to its target (the processor),
// which renders into the file and reports progress itself; asking the thread to stop is the
// render's cancel signal, which the target checks between blocks
// (juce::Thread::currentThreadShouldExit). The UI event manager owns at most one.

#include <juce_core/juce_core.h>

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
    // The target is not owned and must outlive the exporter.
    ZRKAudioExporter(AudioExportTarget& target, const juce::File& file, int bank, int pattern);
    // Cancels a render still running and waits for it to end: the render is never killed,
    // since it holds the processor suspended until it ends.
    ~ZRKAudioExporter() override;

    void run() override;

    // Asks a running render to stop and waits up to `milliseconds` for it; true when the
    // thread has ended.
    bool Cancel(int milliseconds);

    const juce::File& GetFile() const { return m_file; }

private:
    AudioExportTarget& m_target;
    juce::File m_file;
    int m_bank;
    int m_pattern;
};

} // namespace Morvane::Kelto
