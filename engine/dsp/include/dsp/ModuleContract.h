#pragma once

// What every module kind shares beyond the engine's instance header and dispatch tables:
// the stored parameter word and its scale, the display unit codes a setter reports, the
// setter's report, bounded reading of stored records, and small helpers for reading
// inputs and writing outputs.

#include "engine/modules/ConnectionWord.h"
#include "engine/modules/ModuleDispatch.h"
#include "engine/modules/ModuleInstance.h"
#include "engine/plumbing/KernelGlobals.h"
#include "engine/plumbing/ModulePools.h"
#include "engine/plumbing/SignalBuffer.h"

#include <cstdint>
#include <cstring>

namespace Morvane::Kelto {

// --- stored parameter word ----------------------------------------------------------------

// 16256 = 0x3F80 = 1.0. Words up to 16383 occur (slightly above 1.0); negative words give
// negative values.
inline constexpr float kStoredWordOne = 16256.0f;

inline float StoredToValue(std::int32_t word)
{
    return static_cast<float>(word) / kStoredWordOne;
}

// An enumerated or switch word: its integer value clamped to [low, high].
inline std::int32_t StoredToChoice(std::int32_t word, std::int32_t low, std::int32_t high)
{
    return word < low ? low : (word > high ? high : word);
}

// The display unit a setter reports with its display value; the editor and the controller
// display format the value by it. Codes not named here show as a number with two decimals.
enum ValueUnit : std::int32_t
{
    kUnitDecibels = 0,      // integer
    kUnitFrequency = 1,     // Hz below 1000, kHz above
    kUnitTempo = 2,         // bpm
    kUnitTempoDivision = 3,
    kUnitNumber = 4,        // two decimals
    kUnitMilliseconds = 5,  // integer
    kUnitSemitones = 6,     // signed integer
    kUnitSetting = 8,       // two decimals
    kUnitOnOff = 9,         // on only for exactly 1
    kUnitPercent = 11,
    kUnitDegrees = 12,
    kUnitBipolar = 13,      // two decimals
    kUnitNoDisplay = 14,    // packed words without a value of their own
    kUnitFrequencyWide = 15,
    kUnitPan = 16,          // 0..1, 0.5 = centre
    kUnitRatio = 19,
};

// The outputs of a SetParameter call, written through the pointers the caller gives (any of
// them may be null). Up to four changed record words; entries left 0 carry nothing.
class SetterReport
{
public:
    static constexpr int kMaxChangedWords = 4;

    SetterReport(float* display, std::int32_t* unit, std::int32_t* changedIndices, std::uint32_t* changedWords)
        : m_display(display), m_unit(unit), m_indices(changedIndices), m_words(changedWords)
    {
        for (int i = 0; i < kMaxChangedWords; ++i)
        {
            if (m_indices != nullptr)
                m_indices[i] = 0;
            if (m_words != nullptr)
                m_words[i] = 0;
        }
    }

    void Display(float value, std::int32_t unit)
    {
        if (m_display != nullptr)
            *m_display = value;
        if (m_unit != nullptr)
            *m_unit = unit;
    }

    // Reports record word `index` of `record` with its present contents.
    void Changed(const void* record, int index)
    {
        if (m_count >= kMaxChangedWords)
            return;
        std::uint32_t word;
        std::memcpy(&word, static_cast<const std::uint8_t*>(record) + 4 * index, sizeof(word));
        if (m_indices != nullptr)
            m_indices[m_count] = index;
        if (m_words != nullptr)
            m_words[m_count] = word;
        ++m_count;
    }

private:
    float* m_display;
    std::int32_t* m_unit;
    std::int32_t* m_indices;
    std::uint32_t* m_words;
    int m_count = 0;
};

// A stored module record as a loader reads it: parameter n is word n; words past the
// record's length read as `missing` (a short or damaged record never reads past its end).
class StoredRecord
{
public:
    StoredRecord(const std::int16_t* words, int count) : m_words(words), m_count(words != nullptr && count > 0 ? count : 0) {}

    bool Has(int n) const { return n >= 0 && n < m_count; }
    std::int32_t Word(int n, std::int32_t missing = 0) const { return Has(n) ? m_words[n] : missing; }
    float Value(int n, float missing = 0.0f) const { return Has(n) ? StoredToValue(m_words[n]) : missing; }
    // Layout version: bits 8-14 of word 0.
    int Version() const { return static_cast<int>((Word(0) >> 8) & 0x7F); }
    int Count() const { return m_count; }
    const std::int16_t* Words() const { return m_words; }

private:
    const std::int16_t* m_words;
    int m_count;
};

// --- records ---------------------------------------------------------------------------

// The bytes a kind's setter and loader may write into its record: the kind's record size,
// or for the kinds that live only inside an Effect, the Effect's inner area. 0 for kinds
// without a record.
int ModuleRecordBytes(int kind);

// The one way a kind's setter or loader is applied to a record of `recordBytes` bytes.
// Refused (false; the record and the outputs left as they were) when the kind's record does
// not fit in them, so no kind can write past the record it is given. A kind without a
// setter or loader changes nothing (true).
bool ApplyModuleSetter(int kind, std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                       std::int32_t* changedIndices, std::uint32_t* changedWords, void* record, int recordBytes,
                       KernelGlobals* owner);
bool ApplyModuleLoader(int kind, const std::int16_t* stored, int count, void* record, int recordBytes,
                       KernelGlobals* owner);

// Record word n (a 32-bit word at byte 4n, the header's six words counted).
template <typename T>
inline T& RecordWord(void* record, int n)
{
    return *reinterpret_cast<T*>(static_cast<std::uint8_t*>(record) + 4 * n);
}

// --- outputs -------------------------------------------------------------------------------

// True when the output has a record of its own (a connection reads it): not absent and not
// the shared default record that unconnected control outputs point at.
inline bool HasOwnRecord(const SignalBuffer* output)
{
    return output != nullptr && output != GetSharedDefaultOutput();
}

// The output when it has a record of its own, else null. Control outputs are written only
// through this: the shared default record serves every kernel of the process, so writing
// it from several audio threads would race, and nobody reads what would be written there.
inline SignalBuffer* OwnRecordOrNull(SignalBuffer* output)
{
    return HasOwnRecord(output) ? output : nullptr;
}

// --- inputs --------------------------------------------------------------------------------

// The connections of one input: where its records start in the module's connection list
// and how many there are. Inputs are laid out in order, input 0 first.
struct InputSpan
{
    int first = 0;
    int count = 0;
};

inline InputSpan SpanOfInput(const std::int32_t* inputCounts, int input)
{
    InputSpan span;
    if (inputCounts == nullptr)
        return span;
    for (int j = 0; j < input; ++j)
        span.first += inputCounts[j];
    span.count = inputCounts[input];
    return span;
}

// The first connection's source block of an audio input and its amount (16256 = 1.0), or
// null and 0 when the input has no connection. Further connections are ignored.
struct AudioInput
{
    const float* samples = nullptr;
    float amount = 0.0f;
};

inline AudioInput ReadAudioInput(const ConnectionRecord* connections, SignalBuffer* const* buffers,
                                 const std::int32_t* inputCounts, int input)
{
    AudioInput in;
    const InputSpan span = SpanOfInput(inputCounts, input);
    if (span.count <= 0 || connections == nullptr || buffers == nullptr || buffers[span.first] == nullptr)
        return in;
    in.samples = buffers[span.first]->data;
    in.amount = static_cast<float>(connections[span.first].amount) * kConnectionAmountScale;
    return in;
}

// Keeps a running value free of denormal numbers.
inline float FlushDenormal(float value)
{
    value += 1e-25f;
    value -= 1e-25f;
    return value;
}

// The value clamped to [low, high]; a value that is not a number gives low, so it can
// safely size a step or index a table.
inline float SafeClamp(float x, float low, float high)
{
    if (!(x >= low))
        return low;
    return x > high ? high : x;
}

// The next value of the modules' shared random step (32-bit).
inline std::uint32_t NextRandom(std::uint32_t x)
{
    return x * 196314165u + 907633515u;
}

// A random seed taken from the performance counter minus the engine's base value, or the
// fixed seed while one is set.
std::uint32_t SeedFromPerformanceCounter(const KernelGlobals* owner);

// --- pools ---------------------------------------------------------------------------------

// The bytes an instance of a pool class may use (the element less its header).
constexpr int ModulePoolPayloadBytes(int poolClass)
{
    return kModulePoolLayouts[poolClass].elementSize - kModuleElementHeaderBytes;
}

} // namespace Morvane::Kelto
