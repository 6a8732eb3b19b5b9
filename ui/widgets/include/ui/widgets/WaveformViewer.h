#pragma once

// The audio files of a folder, or one file, side by side as waveforms ("waveform_viewer"),
// each as wide as its share of the total duration; one may be highlighted. Fed through the
// slot "FileChanged" (a file navigator's signal fits it); a double click announces a waveform
// through "SelectWaveform". WAV and AIFF files are read by the sample server's file layer,
// Ogg Vorbis by JUCE's reader. Widths come from the files' headers at once; the waveforms
// fill in as the thumbnail cache's thread reads them. Message thread only.

#include "ui/skin/SmartComponent.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>
#include <string>
#include <vector>

namespace Morvane::JuceMorvaneLib {

namespace DeclarativeUI {
class UIBuilder;
}

// The reader of a file the viewer shows: ".wav", ".aif", ".aiff", ".aifc" (any case) through
// the sample server's file layer, ".ogg" through JUCE's Ogg Vorbis reader. Null for any other
// extension and for a file its reader refuses.
std::unique_ptr<juce::AudioFormatReader> CreateWaveformReader(const juce::File& file);
// True for the extensions CreateWaveformReader takes.
bool IsWaveformFile(const juce::File& file);

class WaveformViewer;

class Waveform : public DeclarativeUI::SmartComponent, private juce::ChangeListener
{
public:
    static constexpr int kSourceSamplesPerThumbnailSample = 512;
    static constexpr juce::uint32 kColour = 0xFF0078CDu;

    Waveform(const std::string& path, WaveformViewer& viewer, int index, juce::AudioFormatManager& formats,
             juce::AudioThumbnailCache& cache);
    ~Waveform() override;

    // Seconds, from the file's header; 0 for a file that cannot be read.
    double GetDuration() const { return m_duration; }
    int GetIndex() const { return m_index; }
    bool IsReversed() const { return m_reversed; }
    void SetReversed(bool reversed) { m_reversed = reversed; }
    juce::AudioThumbnail& GetThumbnail() { return *m_thumbnail; }

    // Draws the thumbnail into the widget's cache image (the file's start at the right when
    // reversed).
    void ResizeChildren() override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;

private:
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

    std::unique_ptr<juce::AudioThumbnail> m_thumbnail;
    WaveformViewer& m_viewer;
    int m_index;
    bool m_reversed = false;
    double m_duration = 0.0;
};

class WaveformViewer : public DeclarativeUI::SmartComponent
{
public:
    static constexpr int kThumbnailCacheSize = 128;

    explicit WaveformViewer(const std::string& name);
    ~WaveformViewer() override;

    // The factory of the "waveform_viewer" node.
    static std::unique_ptr<DeclarativeUI::SmartComponent> Create(DeclarativeUI::XmlNode* node, const std::string& name,
                                                                 DeclarativeUI::UIBuilder& builder);

    // Shows the audio files of the folder (by name, hidden names and folders skipped), or the
    // one file; the same path again changes nothing.
    void FileChanged(const std::string& path);
    bool AddWaveform(const std::string& path);
    // -1 (or any negative index) removes the highlight; an index beyond the last is ignored.
    void SelectWaveform(int index, bool notify);
    void SetWaveformDisplayFlag(int index, bool reversed);
    // A double click on the waveform of the index.
    void OnDoubleClick(int index);

    void PaintComponent(juce::Graphics& g) override;
    void ResizeChildren() override;

    int GetSelectedIndex() const { return m_selectedIndex; }
    const std::vector<std::unique_ptr<Waveform>>& GetWaveforms() const { return m_waveforms; }
    const std::string& GetSourcePath() const { return m_sourcePath; }

    DeclarativeUI::Signal<void(int)> m_selectSignal;

private:
    std::string m_sourcePath;
    // Made with the first waveform: each cache starts a thread, and most viewers a skin builds
    // (one per sample layer) never show a file.
    std::unique_ptr<juce::AudioThumbnailCache> m_cache;
    juce::AudioFormatManager m_formats;
    std::vector<std::unique_ptr<Waveform>> m_waveforms;
    int m_selectedIndex = -1;
};

} // namespace Morvane::JuceMorvaneLib
