#pragma once

// The algorithm context record the host hands the callback, one per instance: nine pointers,
// field i at byte 8i (the fields the description declares).

#include "platform/aax/AAX_BinaryInterface.h"
#include "quillax/guest/QuillaxConstants.h"

#include <cstddef>
#include <cstdint>

namespace Morvane::Quillax {

struct Quillax_AlgorithmContext
{
    const std::int32_t* mBypass;           // 32-bit word, non-zero = bypassed
    const float* mSampleRate;              // hertz
    Aax::AAX_IMIDINode* mMidiInput;        // incoming MIDI
    Aax::AAX_IMIDINode* mMidiOutput;       // MIDI the guest sends out
    Aax::AAX_IMIDINode* mTransport;        // tempo, meter, position
    float* const* mInputs;                 // kInputChannels channel pointers
    float* const* mOutputs;                // kOutputChannels: the main pair, then the stems
    const std::int32_t* mBufferLength;     // samples of this call
    void* mPrivateData;                    // first 8 bytes: the instance's Quillax_Parameters
};

static_assert(sizeof(Quillax_AlgorithmContext) == 8 * kContextFields);
static_assert(offsetof(Quillax_AlgorithmContext, mSampleRate) == 8 * kFieldSampleRate);
static_assert(offsetof(Quillax_AlgorithmContext, mMidiInput) == 8 * kFieldMidiInput);
static_assert(offsetof(Quillax_AlgorithmContext, mMidiOutput) == 8 * kFieldMidiOutput);
static_assert(offsetof(Quillax_AlgorithmContext, mTransport) == 8 * kFieldTransport);
static_assert(offsetof(Quillax_AlgorithmContext, mInputs) == 8 * kFieldAudioInputs);
static_assert(offsetof(Quillax_AlgorithmContext, mOutputs) == 8 * kFieldAudioOutputs);
static_assert(offsetof(Quillax_AlgorithmContext, mBufferLength) == 8 * kFieldBufferLength);
static_assert(offsetof(Quillax_AlgorithmContext, mPrivateData) == 8 * kFieldPrivateData);

// The algorithm callback (registered as the component's native process procedure): each
// context from the first pointer up to the end pointer, in order.
void Quillax_AlgorithmProcessFunction(void* const instancesBegin[], const void* instancesEnd);

} // namespace Morvane::Quillax
