/*
 * Converts stored 16-bit program words into the records the engine reads, and describes some
 * sample fields by number. For the settings modules, an Apply helper converts one parameter,
 * writes its field and reports the display value and changed index; SetParameter calls it for a
 * live edit, while LoadParameters loops over the words present with a report that has no
 * destinations. The program header is unpacked in one go, and the sample and REX records are
 * copied as raw bytes behind their header.
 */
#include "dsp/ProgramRecords.h"

#include "dsp/ValueCurves.h"
#include "engine/plumbing/EngineRecords.h"


#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace Morvane::Kelto {

namespace {

template <typename Record>
Record& As(void* record)
{
    // The cast is unchecked, so the caller must pass a record of exactly the module's own type.
    return *static_cast<Record*>(record);
}

// 20 log10(v) for a level, with a floor for the display.
float LevelToDb(float v, float floor)
{
    // The floor keeps the logarithm finite: with 1e-6 a level of 0 shows -120 dB.
    return 20.0f * std::log10(std::max(v, floor));
}

} // namespace

// --- ProgramHeader ------------------------------------------------------------------------

void ProgramHeaderModule::LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals*)
{
    const StoredRecord in(stored, count);
    auto& r = As<ProgramHeaderRecord>(record);
    using namespace PlayModeBits;

    // Masks before shifting, so stray high bits or a negative word cannot spill into neighbouring
    // fields. Word 8 holding 1 becomes bit 9, or 0x200.
    auto field = [&](int word, std::uint32_t mask, int shift) {
        return (static_cast<std::uint32_t>(in.Word(word)) & mask) << shift;
    };
    r.playMode = field(4, kVoiceModeMask, 0) | field(6, 1, 3) | field(7, kBendRangeMask, kBendRangeShift) |
                 field(8, 1, 9) | field(9, 1, 10) | field(10, 1, 11) | field(11, kGlideModeMask, kGlideModeShift) |
                 field(13, 1, 14) | field(14, 1, 15) | field(16, kVoicesPerNoteMask, kVoicesPerNoteShift);
    r.glideTime = in.Value(12);
    r.drift = in.Value(15);
    r.character = in.Value(17);
    // The cast keeps the low 8 bits, so a word outside 0..255 wraps: 300 becomes 44.
    r.lowKey = static_cast<std::uint8_t>(in.Word(25));
    r.highKey = static_cast<std::uint8_t>(in.Word(26));
    r.polyphony = static_cast<std::uint8_t>(in.Word(18));
    r.byte47 = 0;
}

// --- GlobalKernelLevels -------------------------------------------------------------------

namespace {

bool ApplyGlobalLevels(std::int32_t stored, int parameter, SetterReport& report, void* record)
{
    // Rejects other parameters before the record is touched, which also keeps the index into
    // levels within 0..2.
    if (parameter < 4 || parameter > 6)
        return false;
    auto& r = As<GlobalKernelLevelsRecord>(record);
    const float value = CutoffCurveToFraction(StoredToValue(stored));
    r.levels[parameter - 4] = value;
    if (parameter == 5)
        report.Display(value == 0.0f ? -90.0f : 20.0f * std::log10(2.0f * value), kUnitDecibels);
    else
        report.Display(value, kUnitNumber);
    report.Changed(record, 2 + parameter);
    return true;
}

} // namespace

void GlobalKernelLevelsModule::SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                                            std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                                            KernelGlobals*)
{
    SetterReport report(display, unit, changedIndices, changedWords);
    ApplyGlobalLevels(stored, parameter, report, record);
}

void GlobalKernelLevelsModule::LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals*)
{
    const StoredRecord in(stored, count);
    SetterReport ignored(nullptr, nullptr, nullptr, nullptr);
    for (int n = 4; n <= 6; ++n)
        if (in.Has(n))
            ApplyGlobalLevels(in.Word(n), n, ignored, record);
}

// --- GlobalKernelSettings -----------------------------------------------------------------

namespace {

bool ApplyGlobalSettings(std::int32_t stored, int parameter, SetterReport& report, void* record)
{
    auto& r = As<GlobalKernelSettingsRecord>(record);
    switch (parameter)
    {
    case 4:
        // The word counts steps above 10: 6166 gives a tempo of about 120.
        r.tempo = static_cast<float>(stored) * 0.017839568f + 10.0f;
        report.Display(r.tempo, kUnitTempo);
        break;
    case 5:
        r.transposition = stored;
        report.Display(static_cast<float>(stored), kUnitSemitones);
        break;
    case 6:
        // The word counts steps above 420 Hz: 8128 gives 440 Hz.
        r.tuning = static_cast<float>(stored) * 0.00246063f + 420.0f;
        report.Display(r.tuning, kUnitFrequency);
        break;
    case 7:
        // Anything other than 0 or 1, negative words included, selects 96000.
        r.sampleRate = stored == 0 ? 44100 : (stored == 1 ? 48000 : 96000);
        report.Display(static_cast<float>(r.sampleRate), kUnitFrequencyWide);
        break;
    case 8:
        r.setting8 = stored;
        report.Display(static_cast<float>(stored), kUnitSetting);
        break;
    case 9:
        r.setting9 = stored;
        report.Display(static_cast<float>(stored), kUnitSetting);
        break;
    default:
        // Parameters 10 to 25 map to the sixteen entries 0 to 15. This check guards the array
        // index, so it has to change together with the array and with the loop in LoadParameters.
        if (parameter < 10 || parameter > 25)
            return false;
        r.perPart[parameter - 10] = stored;
        report.Display(static_cast<float>(stored), kUnitBipolar);
        break;
    }
    // Reached by the accepted parameters only. The reported index is the parameter number plus
    // two, so 4 reports 6 and 25 reports 27.
    report.Changed(record, parameter + 2);
    return true;
}

} // namespace

void GlobalKernelSettingsModule::SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                                              std::int32_t* changedIndices, std::uint32_t* changedWords,
                                              void* record, KernelGlobals*)
{
    SetterReport report(display, unit, changedIndices, changedWords);
    ApplyGlobalSettings(stored, parameter, report, record);
}

void GlobalKernelSettingsModule::LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals*)
{
    const StoredRecord in(stored, count);
    SetterReport ignored(nullptr, nullptr, nullptr, nullptr);
    for (int n = 4; n <= 25; ++n)
        if (in.Has(n))
            ApplyGlobalSettings(in.Word(n), n, ignored, record);
}

// --- SampleServerSettings -----------------------------------------------------------------

namespace {

bool ApplySampleServerSettings(std::int32_t stored, int parameter, SetterReport& report, void* record,
                               bool clampValues)
{
    auto& r = As<SampleServerSettingsRecord>(record);
    if (parameter == 4)
    {
        r.setting = stored;
        report.Display(static_cast<float>(stored), kUnitSetting);
    }
    else if (parameter >= 5 && parameter <= 8)
    {
        float x = StoredToValue(stored);
        // Loading limits these four values to 0..1, while a live edit stores the converted value
        // as it comes.
        if (clampValues)
            x = std::clamp(x, 0.0f, 1.0f);
        r.values[parameter - 5] = x;
        report.Display(x, kUnitMilliseconds);
    }
    else if (parameter == 9)
    {
        r.level = StoredToValue(stored);
        // Doubling the level puts 0 dB at 0.5; silence shows -120 dB through the floor.
        report.Display(LevelToDb(2.0f * r.level, 1e-6f), kUnitDecibels);
    }
    else
    {
        return false;
    }
    report.Changed(record, parameter + 2);
    return true;
}

} // namespace

void SampleServerSettingsModule::SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                                              std::int32_t* changedIndices, std::uint32_t* changedWords,
                                              void* record, KernelGlobals*)
{
    SetterReport report(display, unit, changedIndices, changedWords);
    // The false leaves values unclamped, unlike LoadParameters. The result is ignored, so an
    // unknown parameter number changes nothing.
    ApplySampleServerSettings(stored, parameter, report, record, false);
}

void SampleServerSettingsModule::LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals*)
{
    const StoredRecord in(stored, count);
    SetterReport ignored(nullptr, nullptr, nullptr, nullptr);
    for (int n = 4; n <= 9; ++n)
        if (in.Has(n))
            ApplySampleServerSettings(in.Word(n), n, ignored, record, true);
}

// --- ZRKTopSpec ---------------------------------------------------------------------------

namespace {

bool ApplyTopSpec(std::int32_t stored, int parameter, SetterReport& report, void* record)
{
    auto& r = As<ZRKTopSpecRecord>(record);
    if (parameter == 4)
    {
        r.value = StoredToValue(stored);
        report.Display(r.value, kUnitNumber);
        // The two parameters report the adjacent indices 6 and 7, so the plus-two rule of the
        // other settings holds for parameter 4 but not for 24.
        report.Changed(record, 6);
        return true;
    }
    if (parameter == 24)
    {
        // Stored as a choice between 0 and 1 rather than as a scaled value.
        r.limiter = StoredToChoice(stored, 0, 1);
        report.Display(static_cast<float>(r.limiter), kUnitOnOff);
        report.Changed(record, 7);
        return true;
    }
    return false;
}

} // namespace

void ZRKTopSpecModule::SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                                    std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                                    KernelGlobals*)
{
    SetterReport report(display, unit, changedIndices, changedWords);
    ApplyTopSpec(stored, parameter, report, record);
}

void ZRKTopSpecModule::LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals*)
{
    const StoredRecord in(stored, count);
    SetterReport ignored(nullptr, nullptr, nullptr, nullptr);
    // Lists the two numbers ApplyTopSpec accepts; a new parameter must be added in both places.
    for (const int n : {4, 24})
        if (in.Has(n))
            ApplyTopSpec(in.Word(n), n, ignored, record);
}

// --- sample and REX records ---------------------------------------------------------------

namespace {

constexpr int kLongHeaderWords = 4;

// Copies `bodyBytes` of the stored body into the record after its header; the part of the
// body a short stored record lacks is cleared.
void CopyStoredBody(const std::int16_t* stored, int count, void* record, int bodyBytes)
{
    // Writing starts after the record's own header, which this function leaves untouched.
    auto* out = static_cast<std::uint8_t*>(record) + kModuleParamHeaderBytes;
    // The count is in 16-bit words, header included. A count of 20 leaves 16 words, or 32 bytes; a
    // null pointer or a count of 4 or less leaves none.
    const int available = stored != nullptr ? std::max(0, count - kLongHeaderWords) * 2 : 0;
    // A longer stored body is cut at the record's size. For a 44-byte body with 32 bytes
    // available, 32 are copied and the last 12 cleared.
    const int copied = std::min(available, bodyBytes);
    // The test keeps a null source away from memcpy.
    if (copied > 0)
        std::memcpy(out, stored + kLongHeaderWords, static_cast<std::size_t>(copied));
    if (copied < bodyBytes)
        std::memset(out + copied, 0, static_cast<std::size_t>(bodyBytes - copied));
}

} // namespace

namespace {

// Fills the gaps in the tables below, where an entry's position is its field number; removing one
// would renumber the fields after it.
constexpr ModuleParamDescriptor kNoField { kParamValueInvalid, 0, 0 };
constexpr std::uint16_t kByteValue = 0;
constexpr std::uint16_t kFloatValue = 8;

// Indexed by field number; only the fields a parameter writes are described.
constexpr ModuleParamDescriptor kSampleFields[] = {
    kNoField, kNoField, kNoField, kNoField,
    { kByteValue, 1, 9 }, // 4: direction (1 forward, 2 reversed)
    kNoField, kNoField, kNoField, kNoField, kNoField,
    { kFloatValue, 4, 40 }, // 10: gain
};
// Ties the table's length to its highest field number, so a missing or extra placeholder stops the
// build.
static_assert(std::size(kSampleFields) == SampleTypedFields::kSampleGain + 1);

constexpr ModuleParamDescriptor kZoneFields[] = {
    kNoField, kNoField, kNoField, kNoField, kNoField, kNoField,
    { kByteValue, 1, 4 }, // 6: how the zone picks its samples
};
static_assert(std::size(kZoneFields) == SampleTypedFields::kZoneMode + 1);

} // namespace

void RegisterSampleFieldDescriptors()
{
    // The tables have static storage, so pointers to them stay valid while the program runs.
    RegisterModuleParamDescriptors(ToInt(ModuleKind::Sample), kSampleFields, static_cast<int>(std::size(kSampleFields)));
    RegisterModuleParamDescriptors(ToInt(ModuleKind::SampleZone), kZoneFields, static_cast<int>(std::size(kZoneFields)));
}

void SampleModule::LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals*)
{
    // The body is 22 words, so a stored count of 26 fills it and a shorter one leaves zeros at the
    // end.
    CopyStoredBody(stored, count, record, 44);
}

void SampleZoneModule::LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals*)
{
    CopyStoredBody(stored, count, record, 116);
    // Set after the copy, so no stored or cleared byte can replace the end mark.
    As<SampleZoneRecord>(record).terminator = -1;
}

void SampleZoneGroupModule::LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals*)
{
    // Takes 84 words after the stored header; the byte count must match the record's layout, as
    // nothing here checks it.
    CopyStoredBody(stored, count, record, 168);
}

void SampleInstrumentModule::LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals*)
{
    CopyStoredBody(stored, count, record, 16);
}

void RexInfoModule::LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals*)
{
    CopyStoredBody(stored, count, record, 36);
}

void RexSliceInfoModule::LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals*)
{
    // Six words make up the body, so a full stored record has a count of 10.
    CopyStoredBody(stored, count, record, 12);
}

} // namespace Morvane::Kelto
