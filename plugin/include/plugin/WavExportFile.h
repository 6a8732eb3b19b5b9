#pragma once

// The file a WAV render writes: a temporary file beside the target, in the target's folder,
// with a 16-bit stereo WAV writer on it. The target is replaced only by Commit, once the
// render has ended normally; a failed or cancelled render leaves the old file as it was and
// the temporary file is deleted with this object.

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace Morvane::Kelto {

class WavExportFile
{
public:
    static constexpr int kChannels = 2;
    static constexpr int kBitsPerSample = 16;
    static constexpr int kStreamBufferBytes = 32768;

    // Null when the temporary file cannot be created or opened in the target's folder (or the
    // target is a folder).
    static std::unique_ptr<WavExportFile> Create(const juce::File& target, double sampleRate);
    // The same with a writer of the caller's (tests: a writer that fails); Commit then only
    // moves what the temporary file holds.
    static std::unique_ptr<WavExportFile> CreateWithWriter(const juce::File& target,
                                                           std::unique_ptr<juce::AudioFormatWriter> writer);

    ~WavExportFile();

    juce::AudioFormatWriter& Writer() { return *m_writer; }
    const juce::File& GetTarget() const { return m_target; }
    const juce::File& GetTemporaryFile() const { return m_temporary.getFile(); }

    // Finishes the file (header and buffered samples) and moves it over the target; false
    // when any of it failed, the target then unchanged.
    bool Commit();

private:
    explicit WavExportFile(const juce::File& target);

    juce::File m_target;
    juce::TemporaryFile m_temporary;
    std::unique_ptr<juce::AudioFormatWriter> m_writer;
    // The writer's stream (owned by the writer), null for a writer of the caller's.
    juce::FileOutputStream* m_stream = nullptr;
};

} // namespace Morvane::Kelto
