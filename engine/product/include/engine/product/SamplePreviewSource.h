#pragma once

// The editor's sample preview as the product kernel plays it: a positionable source the
// editor owns and keeps alive while it is set in the kernel (it clears the kernel's pointer
// before releasing it). Every call comes from the audio thread: implementations take no
// lock, never allocate and never wait.

#include <cstdint>

namespace Morvane::Kelto {

// Commands name a source by its handle, never by its address: each source takes a place in a
// process-wide table while it lives, and a handle names that place and the source's turn in
// it, so that a command naming a source gone (or one never made) finds nothing.
class SamplePreviewSource
{
public:
    static constexpr int kTablePlaces = 256;

    SamplePreviewSource();
    virtual ~SamplePreviewSource();
    SamplePreviewSource(const SamplePreviewSource&) = delete;
    SamplePreviewSource& operator=(const SamplePreviewSource&) = delete;

    // This source's handle; 0 (which names no source) when every place was taken.
    std::uint64_t Handle() const { return m_handle; }
    // The living source a handle names, null for any other handle. Audio thread: no lock.
    static SamplePreviewSource* Find(std::uint64_t handle);

    // Whether the source has its sample and can be played.
    virtual bool IsReady() = 0;
    // The playing mark the kernel sets when the preview starts and clears when it refuses it.
    virtual void SetPlaying(bool playing) = 0;
    virtual void SetNextReadPosition(std::int64_t frame) = 0;
    virtual std::int64_t GetNextReadPosition() = 0;
    virtual std::int64_t GetTotalLength() = 0;
    // The next `frames` frames of the sample's first channel; frames past the end are 0.
    virtual void GetNextBlock(float* samples, int frames) = 0;

private:
    std::uint64_t m_handle = 0;
};

} // namespace Morvane::Kelto
