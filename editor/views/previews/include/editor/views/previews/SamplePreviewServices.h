#pragma once

// What the sample preview uses of the UI event manager: the audio format manager, the
// preview parameters, the pad's note, the kernel hand-over of the preview source and the
// pad's layer sample paths. The product's form is over the editor's ZRKUIEventManager; tests
// give a fake. Message thread only.

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace Morvane::Kelto {

class SamplePreviewSource;
class ZRKUIEventManager;

class SamplePreviewServices
{
public:
    virtual ~SamplePreviewServices() = default;
    virtual juce::AudioFormatManager& GetAudioFormatManager() = 0;
    virtual float GetParameterValue(int id) = 0;
    // Stored, shown and passed on to the editor's listeners.
    virtual void SetParameterValue(int id, float value) = 0;
    // Mode 2: the preset preview's volume (ParamId::InstrSliderValue), 3: the sample preview's
    // (ParamId::SampleSliderValue).
    virtual void PlaySamplePreview(bool start, int mode) = 0;
    // Hands the source to the kernel (null takes back what it holds).
    virtual void HandOverPreviewSource(SamplePreviewSource* source) = 0;
    virtual void RefreshLayerSamplePaths() = 0;
    virtual juce::String GetLayerSamplePath(int instrument, int layer) = 0;
};

std::unique_ptr<SamplePreviewServices> MakeSamplePreviewServices(ZRKUIEventManager& manager);

} // namespace Morvane::Kelto
