#pragma once

// The disk browser's sample preview ("Resources/GUI/disk_preview.xml"): the selected audio
// file's name, format, rate, bit depth and duration; a play button that plays it through the
// kernel (ZRKAudioSource) or, with the in-patch switch (ParamId::SampleInPatchPreview) on, through
// the selected pad; automatic play on selection (ParamId::SampleAutoPreviewEnabled); a chooser of
// the pad's six sample layers (ParamId::CurrentSampleSlot).
// Selections within 100 ms load only the last; the file's samples are read on a worker
// thread, so the message thread only opens the file. An unreadable file hides the panel.
// Message thread only.

#include "editor/views/previews/PreviewComponent.h"
#include "editor/views/previews/ZRKAudioSource.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <mutex>

namespace Morvane::Kelto {

class AudioSamplePreviewComponent : public PreviewComponent,
                                    public juce::ComboBox::Listener,
                                    public juce::MultiTimer,
                                    public juce::ChangeListener,
                                    private juce::AsyncUpdater
{
public:
    static constexpr const char* kSkinFile = "Resources/GUI/disk_preview.xml";
    static constexpr int kLoadTimer = 0;
    static constexpr int kStartTimer = 1;
    static constexpr int kStopTimer = 2;
    // Watches a playing preview for its end (the kernel stops it on the audio thread).
    static constexpr int kEndWatchTimer = 3;
    static constexpr int kLoadDelayMs = 100;
    // How long destruction waits for the kernel to let the source go.
    static constexpr int kReleaseWaitMs = 500;

    AudioSamplePreviewComponent(TQGuiInterface& gui, ZRKBrowserListener& browser, SamplePreviewServices& services,
                                KeltoUIBuilderHelper::BuilderFactory factory = {});
    ~AudioSamplePreviewComponent() override;

    void SetFile(const juce::File& file, bool autoPlay);
    void Stop();
    void FillLayerSelector(int pad);
    std::unique_ptr<juce::XmlElement> SaveState();
    void RestoreState(const juce::XmlElement* element);

    void UIRebuilt() override;
    void onSmartComponentClicked(SmartComponent* widget, const juce::MouseEvent& event) override;
    void timerCallback(int id) override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    void comboBoxChanged(juce::ComboBox* box) override;

    const juce::File& GetFile() const { return m_file; }
    ZRKAudioSource* GetSource() const { return m_source.get(); }
    juce::ComboBox& GetLayerSelector() { return m_layers; }
    // True once the last file's samples are in the source.
    bool IsLoaded() const { return m_loaded; }
    // Files opened so far (each load opens one).
    int GetLoadCount() const { return m_loadCount; }

private:
    struct LoadJob;

    void LoadFile();
    void handleAsyncUpdate() override;
    void StartPlayback();
    void ReplaceSource();
    void CancelLoad();

    SamplePreviewServices& m_previewServices;
    bool m_autoPlay = false;
    juce::File m_file;
    std::unique_ptr<ZRKAudioSource> m_source;
    bool m_handedOver = false;
    bool m_loaded = false;
    bool m_playWhenLoaded = false;
    int m_loadCount = 0;
    juce::ComboBox m_layers;

    // The worker that reads a file's samples, and what it hands back.
    juce::ThreadPool m_loader { 1 };
    std::mutex m_resultLock;
    std::unique_ptr<juce::AudioBuffer<float>> m_result;
    int m_generation = 0;
    int m_resultGeneration = -1;
};

} // namespace Morvane::Kelto
