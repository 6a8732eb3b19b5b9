#pragma once

// The process-wide sample server: loads sample files on its worker thread, keeps each
// sample's first block (its head) in memory, and the whole of a sample of a few blocks (up to
// a budget), streams longer samples to audio threads block by block, and reports to one
// listener per client (plug-in instance).
//
// Threads: CreateServer/DestroyServer and the sample calls (LoadSample, LoadSampleFile,
// SetSampleRange, FreeSampleBuffers) come from the message thread; the stream calls
// (OpenStream, ReadStream, SendStreamCommand3) from the client's own audio thread and never
// allocate, lock or make a system call. Listener operations run on the worker thread.
// Without a server every call returns its failure value.

#include "sampleserver/AudioFile.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>

namespace StreamingService {

constexpr int kMaxSampleObjectNb = 2304;
constexpr int kMaxAudioFileHelperNb = kMaxSampleObjectNb * 2;
constexpr int kMaxClientNb = 4;
constexpr int kMaxStreamNb = 1024;
constexpr int kBlockFrames = 32768;
// A sample whose range spans at most this many blocks is read whole when it loads (while the
// server's budget for such samples lasts) and plays from memory; a longer one streams.
constexpr int kMaxResidentBlocks = 8;
constexpr std::uint16_t kNoSampleUID = 0xffff;

// Sample object mode of a sample that plays backwards; any other value plays forward.
constexpr std::uint8_t kModeReverse = 2;

struct SampleRange
{
    std::uint8_t mode = 0;
    std::int32_t startPercent = 0; // whole percent of the file's length, 0..100
    std::int32_t endPercent = 100;
};

class SampleServerListener
{
public:
    virtual ~SampleServerListener() = default;
    virtual void OnSampleHeadLoaded(std::uint16_t uid) = 0;
    virtual void OnSampleFileReplaced(std::uint16_t uid) = 0;
    virtual void OnSampleBuffersFreed(std::uint16_t uid) = 0;
};

// One sample: its file record and head blocks. Audio threads read it while the worker
// changes it, so every field that changes after the table is built is atomic.
struct SampleObject
{
    std::atomic<std::uint8_t> free { 1 };
    std::uint16_t uid = 0;
    std::atomic<std::int32_t> helperId { -1 };
    std::atomic<float*> head[2] { nullptr, nullptr }; // the silence block when a channel has none
    std::atomic<std::uint8_t> mode { 0 };
    std::atomic<std::int32_t> startFrame { -1 };
    std::atomic<std::int32_t> endFrame { -1 }; // exclusive; length = end - start
    // Blocks 1.. of the range of a sample read whole (block 0 is the head), written by the
    // worker only. Taken blocks stay the sample's until it is freed: `tailBlocks` only grows
    // until then, so a reader's pointer stays a block of the sample.
    std::atomic<float*> tail[kMaxResidentBlocks - 1][2] {};
    std::atomic<std::int32_t> tailBlocks { 0 };
    // 1 while head and tail hold the whole range as it stands: streams then play from memory
    // and ask nothing of the worker.
    std::atomic<std::uint8_t> resident { 0 };
};

void CreateServer();
void DestroyServer();

// Client 0..3, or -1 when all four are taken.
std::int32_t RegisterClient(SampleServerListener* listener);
// 0, or -1 for an index outside 0..3. When it returns, the worker is no longer inside a
// call of that client's listener (unless the caller is the worker itself).
std::int32_t UnregisterClient(std::int32_t client);

// Takes the file (the server closes it when the sample is freed or its file exchanged) and
// queues loading its head. The UID, or kNoSampleUID when no record is free, the file has no
// frames or the queue is full; then the file stays the caller's.
std::uint16_t LoadSample(std::int32_t client, std::FILE* file, const SampleRange& range,
                         const AudioFileHeader& header);
// Queues exchanging the sample's file for this one (head reloaded from frame 0). The new
// file record's index, or -1 (the file stays the caller's).
std::int32_t LoadSampleFile(std::int32_t client, std::uint16_t uid, std::FILE* file, const AudioFileHeader& header);
void SetSampleRange(std::uint16_t uid, const SampleRange& range);
void FreeSampleBuffers(std::int32_t client, std::uint16_t uid);
// Read-only; null for a UID of kMaxSampleObjectNb or more.
const SampleObject* GetSampleInfo(std::uint16_t uid);

// A stream handle (record index | UID << 16), or -1.
std::int32_t OpenStream(std::int32_t client, std::uint16_t uid);
// Reads n (0..32768) frames. 1, 0 past the range end (zeros), -1 for a sample without data
// or a bad handle (zeros). `channels` gets the file's channel count; `blockRequested` is set
// to 1 when the call asked the worker for the next block (either may be null).
std::int32_t ReadStream(std::int32_t client, std::int32_t handle, float* out0, float* out1, std::int32_t n,
                        std::int32_t restart, std::int32_t* channels, std::uint8_t* blockRequested);
// ReadStream for a reader that keeps the last `back` (0..32768) frames it was given in front
// of the next n, as a sliding window over the stream: frames position - back .. position + n
// - 1 of each channel start at view[0] and view[1] (a mono file's channel 1 is its channel 0).
// When they all lie short of the range end in the one block the stream holds for the reader
// and play forward, view points into that block, valid until the next call on the stream
// (the worker only ever writes the pair the reader left), and nothing is copied or asked of
// the worker. Otherwise view is {out0, out1}: the n frames are
// read into out0/out1 + back as ReadStream reads them, and the `back` frames in front of them
// are copied from the stream's block where it still holds them (else the caller's stay; a
// sample without data gives zeros there too). The same frames either way; ReadStream's result.
std::int32_t ReadStreamWindow(std::int32_t client, std::int32_t handle, std::int32_t back, std::int32_t n,
                              std::int32_t restart, float* out0, float* out1, const float** view,
                              std::int32_t* channels, std::uint8_t* blockRequested);
// Closes the stream (its blocks go back to the pool on the worker; a stream of a sample held
// whole has none, and its record is free at once).
void SendStreamCommand3(std::int32_t client, std::int32_t handle);

// For a client rendering faster than real time (an offline render), called by its render
// thread between blocks: when the client posted stream commands the worker has not run yet,
// wakes the worker and waits on its report (no polling) until it has run them all, so that
// each block a stream asked for is in before playback reaches it (a real-time reader instead
// plays what the pair holds when the worker is late). True when they all ran; false for a
// bad client, without a running worker, or after `limit`. It may wait and make system calls:
// never on a real-time audio thread.
bool FinishStreamCommands(std::int32_t client, std::chrono::milliseconds limit = std::chrono::seconds(2));

} // namespace StreamingService
