#pragma once

// The vocal filter of the effect slots (kind 98): five vowel points on an XY pad, weighted
// by their closeness to a cursor that follows the pad or circles the centre; the weighted
// formant frequencies tune five parallel band-passes per channel, mixed with the dry signal.
// While the cursor moves, its position goes to the editor every 80 blocks as a kernel event.

#include "dsp/EffectSupport.h"

#include <cstddef>
#include <cstdint>

namespace Morvane::Kelto {

inline constexpr int kVowelPoints = 5;
inline constexpr int kFormants = 5;

struct VowelPointWords
{
    std::int32_t flag; // stored, does not change the sound
    float x;
    float y;
};

struct VocalFilterRecord
{
    ModuleParamHeader header;
    float mix;                             // word 6, parameter 3
    float sharpness;                       // word 7, parameter 4
    std::int32_t lfoOn;                    // word 8, parameter 5
    float lfoRate;                         // word 9, parameter 6
    float lfoCos;                          // word 10: the rotation per block
    float lfoSin;                          // word 11
    float padX;                            // word 12, parameter 7
    float padY;                            // word 13, parameter 8
    VowelPointWords points[kVowelPoints];  // words 14 + 3v .. 16 + 3v, parameters 9 + 3v .. 11 + 3v
    std::int32_t changeCounter;            // word 29: raised by every pad move
};

static_assert(offsetof(VocalFilterRecord, changeCounter) == 4 * 29);

// The cursor event: 20 bytes (length, code, (instance << 8) | part, X, Y).
inline constexpr std::int32_t kVocalCursorEventBytes = 20;
inline constexpr std::int32_t kVocalCursorEventCode = 6483;
inline constexpr int kVocalReportBlocks = 80;
// Layout versions from this one on store the vowel points three words apart, as the setter
// numbers them; older records four apart when they are long enough to hold that.
inline constexpr int kVocalSetterLayoutVersion = 2;

struct VocalFormant
{
    float frequency;
    float b0; // the band-pass's working coefficients (b1 = 0, b2 = -b0)
    float a1;
    float a2;
    float left[4]; // x1, x2, y1, y2
    float right[4];
};

struct VocalFilterInstance
{
    ModuleInstance common;
    SignalBuffer* outputs[2];
    float pointX[kVowelPoints];
    float pointY[kVowelPoints];
    float cursorX;
    float cursorY;
    float radius;
    std::int32_t lastCounter;
    float weights[kVowelPoints];
    float smoothedWeights[kVowelPoints];
    float weightSmoothing; // 39690 / fs
    float bandwidth;
    float targetMix;
    float mix;
    VocalFormant formants[kFormants];
    std::int32_t countdown;
    float reportedX;
    float reportedY;
};

struct VocalFilterModule
{
    static void Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner);
    static void ProcessEffect(ModuleInstance* instance, const EffectInputPair& inputs, const float* values,
                              std::uint32_t word);
    static void SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                             std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                             KernelGlobals* owner);
    static void LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner);
};

// The formant frequencies of each vowel point and the points' start positions.
inline constexpr float kVowelFormants[kVowelPoints][kFormants] = {
    {800.0f, 1150.0f, 2900.0f, 3900.0f, 4950.0f}, {376.0f, 1200.0f, 2100.0f, 2900.0f, 4000.0f},
    {270.0f, 2140.0f, 2950.0f, 3900.0f, 4950.0f}, {450.0f, 800.0f, 2830.0f, 3800.0f, 4950.0f},
    {200.0f, 1500.0f, 2100.0f, 3500.0f, 4950.0f},
};
inline constexpr float kVowelStartX[kVowelPoints] = {0.5f, 0.7f, 0.6f, 0.4f, 0.3f};
inline constexpr float kVowelStartY[kVowelPoints] = {0.1f, 0.3f, 0.7f, 0.7f, 0.3f};

} // namespace Morvane::Kelto
