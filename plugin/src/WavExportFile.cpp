#include "plugin/WavExportFile.h"

#include "base/files/MorvanePresetFiles.h"

namespace Morvane::Kelto {

WavExportFile::WavExportFile(const juce::File& target)
    : m_target(target), m_temporary(target, juce::TemporaryFile::useHiddenFile)
{
}

WavExportFile::~WavExportFile()
{
    // The writer finishes its header into the temporary file before the file goes.
    m_writer.reset();
}

std::unique_ptr<WavExportFile> WavExportFile::Create(const juce::File& target, double sampleRate)
{
    if (target.isDirectory())
        return nullptr;
    std::unique_ptr<WavExportFile> file(new WavExportFile(target));
    const juce::File& temporary = file->GetTemporaryFile();
    if (!temporary.create())
        return nullptr;
    auto stream = std::make_unique<juce::FileOutputStream>(temporary, kStreamBufferBytes);
    if (!stream->openedOk())
        return nullptr;
    juce::WavAudioFormat format;
    auto* raw = stream.get();
    // The format takes the stream only when it made a writer.
    std::unique_ptr<juce::AudioFormatWriter> writer(
        format.createWriterFor(raw, sampleRate, kChannels, kBitsPerSample, juce::StringPairArray(), 0));
    if (writer == nullptr)
        return nullptr;
    stream.release();
    file->m_writer = std::move(writer);
    file->m_stream = raw;
    return file;
}

std::unique_ptr<WavExportFile> WavExportFile::CreateWithWriter(const juce::File& target,
                                                               std::unique_ptr<juce::AudioFormatWriter> writer)
{
    if (writer == nullptr || target.isDirectory())
        return nullptr;
    std::unique_ptr<WavExportFile> file(new WavExportFile(target));
    if (!file->GetTemporaryFile().create())
        return nullptr;
    file->m_writer = std::move(writer);
    return file;
}

bool WavExportFile::Commit()
{
    if (m_writer == nullptr)
        return false;
    bool ok = m_writer->flush();
    juce::int64 length = -1;
    if (m_stream != nullptr)
    {
        m_stream->flush();
        ok = ok && m_stream->getStatus().wasOk();
        length = m_stream->getPosition();
    }
    // The writer closes the file; what it wrote last must all be there.
    m_writer.reset();
    m_stream = nullptr;
    if (!ok || (length >= 0 && GetTemporaryFile().getSize() != length))
        return false;
    // One rename: the target is either the old file or the new one, never missing.
    return PresetFiles::MoveFileReplacing(GetTemporaryFile(), m_target);
}

} // namespace Morvane::Kelto
