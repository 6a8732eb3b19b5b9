#pragma once

// The editor's sample preview as the product kernel plays it: a positionable source the
// editor owns and keeps alive while it is set in the kernel (it clears the kernel's pointer
// before releasing it). Every call comes from the audio thread: implementations take no
// lock, never allocate and never wait.

#include <cstdint>

namespace Morvane::Kelto {

class SamplePreviewSource
{
public:
    virtual ~SamplePreviewSource() = default;
    // Whether the source has its sample and can be played.
    virtual bool IsReady() = 0;
    // The playing mark the kernel sets when the preview starts and clears when it refuses it.
    virtual void SetPlaying(bool playing) = 0;
    virtual void SetNextReadPosition(std::int64_t frame) = 0;
    virtual std::int64_t GetNextReadPosition() = 0;
    virtual std::int64_t GetTotalLength() = 0;
    // The next `frames` frames of the sample's first channel; frames past the end are 0.
    virtual void GetNextBlock(float* samples, int frames) = 0;
};

} // namespace Morvane::Kelto
