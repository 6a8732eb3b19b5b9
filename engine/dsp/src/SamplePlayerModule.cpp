/*
 * Plays the sample layers chosen for a voice's note and velocity by summing their streams into two
 * outputs. Init selects the samples, opens their streams and binds a window of frames to each;
 * Process then adds every usable layer to cleared blocks, and Release closes the streams. Stream
 * ids, layers and windows share one index, and an id of -1 marks a layer to skip. Init has to come
 * first, since Process and Release rely on those ids and on the owner.
 */
#include "dsp/SamplePlayers.h"

#include "PlayerSupport.h"

#include <algorithm>
#include <cmath>

#include <xmmintrin.h>

namespace Morvane::Kelto {

static_assert(sizeof(SamplePlayerInstance) <= ModulePoolPayloadBytes(0));
static_assert(sizeof(RexPlayerInstance) <= ModulePoolPayloadBytes(0));

namespace {

using namespace PlayerSupport;

// The number in the stored data; the record keeps the transposition in another word, which
// SetParameter reports as 8.
constexpr int kTransposeParameter = 5;

SamplePlayerInstance& AsPlayer(ModuleInstance* instance)
{
    return *reinterpret_cast<SamplePlayerInstance*>(instance);
}

// A block of zeros in eight stores written out: as a loop (or an initialiser) the compiler
// makes it a string store, whose start costs more than the stores.
void ClearBlock(float* block)
{
    // Eight stores of four floats cover exactly 32 samples; another block size would need a
    // different number of stores.
    static_assert(kSignalBlockSamples == 32);
    const __m128 zero = _mm_setzero_ps();
    _mm_storeu_ps(block, zero);
    _mm_storeu_ps(block + 4, zero);
    _mm_storeu_ps(block + 8, zero);
    _mm_storeu_ps(block + 12, zero);
    _mm_storeu_ps(block + 16, zero);
    _mm_storeu_ps(block + 20, zero);
    _mm_storeu_ps(block + 24, zero);
    _mm_storeu_ps(block + 28, zero);
}

} // namespace

void SamplePlayerModule::Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner)
{
    // Asked before InitModuleInstance touches the instance, as the answer decides whether the old
    // stream ids mean anything.
    const bool fresh = IsFreshStart(instance);
    InitModuleInstance(instance, record, voice, kind, owner);
    auto& p = AsPlayer(instance);
    const auto& header = *static_cast<const ModuleParamHeader*>(record);
    int note = 0, velocity = 0;
    GetVoiceNoteAndVelocity(*owner, voice, note, velocity);
    p.note = static_cast<float>(note);
    p.velocity = static_cast<float>(velocity);
    // Adding the voice number gives voices different seeds even at the same counter reading. On a
    // restart the random state runs on, and the old streams are closed before the loop below
    // overwrites their ids, which would leave them open.
    if (fresh)
        p.random = NextRandom(SeedFromPerformanceCounter(owner) + static_cast<std::uint32_t>(voice));
    else
        CloseSampleStreams(owner->sampleServerClient, kMaxSampleLayers, p.streamIds);
    for (int i = 0; i < kMaxSampleLayers; ++i)
    {
        p.streamIds[i] = -1;
        p.layers[i] = nullptr;
        ResetSampleStreamWindow(p.windows[i]);
    }
    // Fills the arrays from index 0 without gaps and returns how many layers it opened, which may
    // be none.
    p.layerCount = SelectZoneSamples(owner->sampleServerClient, 0, note, velocity,
                                     FindPartSampleTables(owner, header.part), kMaxSampleLayers, p.streamIds,
                                     p.layers, p.random);
    // A layer without a window can't be read, so its stream is closed at once. That sets its id to
    // -1 while the count stays, and Process passes over it.
    for (int i = 0; i < p.layerCount; ++i)
        if (!BindWindow(p.windows[i], *owner, voice, i))
            CloseSampleStreams(owner->sampleServerClient, 1, &p.streamIds[i]);
    // Passed to each layer's first read as the restart flag; Process clears it after one block.
    p.firstRead = 1;
}

void SamplePlayerModule::Process(ModuleInstance* instance, const ConnectionRecord* connections,
                                 SignalBuffer* const* buffers, const std::int32_t* inputCounts)
{
    auto& p = AsPlayer(instance);
    const auto& r = *reinterpret_cast<const SamplePlayerRecord*>(instance->parameters);
    // This call also updates the trigger gates, so it is needed even when no pitch is connected.
    const float pitch = ReadInputs(instance, connections, buffers, inputCounts);

    // The layers add straight into the outputs (a missing one into a block of its own); only
    // outputs that are one buffer take the blocks one after the other, the right one last.
    float left[kSignalBlockSamples];
    float right[kSignalBlockSamples];
    // Adding both sides straight into one shared buffer would sum left and right there, doubling a
    // mono sample.
    const bool direct = p.outputs[0] != p.outputs[1] || p.outputs[0] == nullptr;
    float* toLeft = direct && p.outputs[0] != nullptr ? p.outputs[0]->data : left;
    float* toRight = direct && p.outputs[1] != nullptr ? p.outputs[1]->data : right;
    // The layers only add, so old contents must go first; with no layers the cleared blocks are
    // the silent output.
    ClearBlock(toLeft);
    ClearBlock(toRight);
    for (int i = 0; i < p.layerCount && i < kMaxSampleLayers; ++i)
        if (p.streamIds[i] != -1 && p.layers[i] != nullptr)
            RenderSampleStream(p.windows[i], toLeft, toRight, *instance->owner, p.streamIds[i], *p.layers[i], p.note,
                               r.transpose, pitch, p.firstRead);
    if (!direct)
    {
        WriteOutput(p.outputs[0], left);
        WriteOutput(p.outputs[1], right);
    }
    p.firstRead = 0;
}

void SamplePlayerModule::Release(ModuleInstance* instance)
{
    auto& p = AsPlayer(instance);
    // Closing sets each id to -1, so a second Release sends nothing more for these streams.
    CloseSampleStreams(instance->owner->sampleServerClient, kMaxSampleLayers, p.streamIds);
    p.layerCount = 0;
}

void SamplePlayerModule::SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                                      std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                                      KernelGlobals*)
{
    SetterReport report(display, unit, changedIndices, changedWords);
    if (parameter != kTransposeParameter)
        return;
    auto& r = *static_cast<SamplePlayerRecord*>(record);
    // Gives whole semitones from -24 to 24: a stored value that converts to 0.5 becomes int(24.5)
    // - 24 = 0.
    r.transpose = StoredToTranspose(stored);
    report.Display(r.transpose, kUnitSemitones);
    report.Changed(record, 8);
}

void SamplePlayerModule::LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals*)
{
    const StoredRecord in(stored, count);
    if (in.Has(kTransposeParameter))
        static_cast<SamplePlayerRecord*>(record)->transpose = StoredToTranspose(in.Word(kTransposeParameter));
}

} // namespace Morvane::Kelto
