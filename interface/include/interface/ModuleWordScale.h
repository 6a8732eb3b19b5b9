#pragma once

// A module parameter's stored word and its normalised value: most words scale by 16256, the
// switches count their settings. The parameter translation, the model's parameter maps and
// the editor's module panels share it.

#include <cmath>
#include <cstdint>

namespace Morvane::Kelto {

namespace ModuleWordScaleDetail {

// The switches that count their settings: (kind, word, settings - 1, offset of the stored word).
struct SwitchWord
{
    int kind;
    int word;
    float steps;
    int offset;
};

inline constexpr SwitchWord kSwitchWords[] = {
    {3, 7, 6.0f, -3}, {3, 12, 5.0f, 0}, {4, 11, 7.0f, 0}, {8, 9, 4.0f, 0},
    {14, 9, 4.0f, 0}, {74, 9, 2.0f, 0}, {82, 10, 2.0f, 0},
};

constexpr const SwitchWord* FindSwitch(int kind, int word)
{
    for (const SwitchWord& entry : kSwitchWords)
        if (entry.kind == kind && entry.word == word)
            return &entry;
    return nullptr;
}

// Truncated toward zero; a value that is not a number or does not fit an int gives 0 or
// the nearest int.
inline int TruncateSaturating(float x)
{
    if (std::isnan(x))
        return 0;
    if (x >= 2147483647.0f)
        return 2147483647;
    if (x <= -2147483648.0f)
        return -2147483647 - 1;
    return static_cast<int>(x);
}

} // namespace ModuleWordScaleDetail

// Normalised value x to the stored word of word of a module kind and back; most words scale
// by 16256, the switches count their settings. The stored result is taken as 16 bits.
inline std::int16_t QuantizeModuleParameter(int kind, int word, float x)
{
    using namespace ModuleWordScaleDetail;
    const SwitchWord* entry = FindSwitch(kind, word);
    const long long stored = entry != nullptr
                                 ? static_cast<long long>(TruncateSaturating(entry->steps * x + 0.5f)) + entry->offset
                                 : TruncateSaturating(16256.0f * x + 0.5f);
    return static_cast<std::int16_t>(stored);
}

inline float NormaliseModuleParameter(int kind, int word, int stored)
{
    const ModuleWordScaleDetail::SwitchWord* entry = ModuleWordScaleDetail::FindSwitch(kind, word);
    if (entry != nullptr)
        return static_cast<float>(stored - entry->offset) / entry->steps;
    return static_cast<float>(stored) / 16256.0f;
}

} // namespace Morvane::Kelto
