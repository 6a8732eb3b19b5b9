#include "events/ZRKAudioExporter.h"

namespace Morvane::Kelto {

ZRKAudioExporter::ZRKAudioExporter(AudioExportTarget& target, const juce::File& file, int bank, int pattern,
                                   TQGuiInterface* editor)
    : juce::Thread("Audio Exporter"), m_target(target), m_file(file), m_bank(bank), m_pattern(pattern), m_editor(editor)
{
}

ZRKAudioExporter::~ZRKAudioExporter()
{
    signalThreadShouldExit();
    // Without a limit: the render runs on the whole processor, which goes once this returns.
    waitForThreadToExit(-1);
}

void ZRKAudioExporter::run()
{
    m_target.ExportAudio(m_file.getFullPathName(), m_bank, m_pattern);
}

bool ZRKAudioExporter::Cancel(int milliseconds)
{
    signalThreadShouldExit();
    return waitForThreadToExit(milliseconds);
}

} // namespace Morvane::Kelto
