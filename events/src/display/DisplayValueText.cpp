/*
 * Turns parameter values into the text shown for them. FormatParameterText gives some parameters
 * their own names, tables or steps and passes the others to FormatValueByUnit, which picks a
 * format by unit code. ResolveDisplayValue finds a display value and unit: it maps the parameter
 * to module writes, and ResolveDisplayOfWrites runs the chosen write's setter on a copy of the
 * module record. ComputeDisplayValue and FormatTextForValue build on that path. Some texts also
 * read other parameters from the model, reached through the ValueDisplayState; without a model
 * those read as 0.
 */
#include "events/display/DisplayValueText.h"

#include "events/display/DisplayItemTexts.h"

#include "events/display/ValueDisplayState.h"
#include "interface/ParameterIds.h"

#include "engine/modules/ModuleDispatch.h"
#include "engine/modules/ModuleKind.h"
#include "engine/modules/ModuleSlotTable.h"
#include "engine/product/ParameterTranslation.h"
#include "model/ZRKParameterHandler.h"
#include "model/ZRKPatternRecallInfoReader.h"
#include "model/chunk/ZRKPresetChunkManager.h"

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

namespace Morvane::Kelto {

namespace {

// Longest text a format here makes, with room to spare.
constexpr int kTextBytes = 128;

template <typename... Args>
std::string Format(const char* format, Args... args)
{
    // snprintf returns the full length even when the text was cut, so the length is limited to 127
    // before it is used to build the string; a failed format gives an empty one.
    char text[kTextBytes];
    const int n = std::snprintf(text, sizeof(text), format, args...);
    if (n < 0)
        return {};
    return std::string(text, static_cast<std::size_t>(n < kTextBytes ? n : kTextBytes - 1));
}

bool IsIntegral(float x)
{
    return std::isfinite(x) && std::floor(x) == x;
}

// Pads numbers from -99 to 99 to three places, so that 5, -5, 12 and -12 all give texts of six
// characters.
std::string FormatDecibels(float x)
{
    const int n = SaturatingInt(x);
    if (n >= 0 && n <= 9)
        return Format("  %d db", n);
    if (n <= -10)
        return Format("%d db", n);
    return Format(" %d db", n);
}

std::string FormatFrequency(float x)
{
    const double d = x;
    // Precision and padding follow the size: 1500 gives 1.5kHz, 12000 gives 12kHz, 440 gives 440Hz
    // and 5 gives 5.00Hz. Exactly 10 still takes the two decimals.
    if (x >= 1000.0f)
    {
        const double k = d / 1000.0;
        return k < 10.0 ? Format("%.1fkHz", k) : Format(" %.0fkHz", k);
    }
    if (x >= 100.0f)
        return Format(" %.0fHz", d);
    if (x > 10.0f)
        return Format("  %.0fHz", d);
    return Format("  %.2fHz", d);
}

// Notes per quarter note as a division of the bar, in float arithmetic as the display
// always computed it.
std::string FormatTempoDivision(float x)
{
    if (x == 0.0f)
        return "Stopped";
    if (x < 0.0f)
        return Format("Tempo / %d", SaturatingInt(-static_cast<double>(x)));
    // Triplets are tested before straight notes because a value can pass both. For x = 3 this
    // product rounds to 4 and gives 1/8T, where the straight test would see 12 and give 1/12.
    const float triplet = 4.0f * x * 0.33333334f;
    if (IsIntegral(triplet))
        return Format("1/%dT", SaturatingInt(2.0 * triplet));
    const float straight = 4.0f * x;
    if (IsIntegral(straight))
        return Format("1/%d", SaturatingInt(straight));
    // For a dotted quarter x is 2/3: neither test above matches, 3x rounds to 2 and 6x gives the 4
    // of the text. A value that fits no division ends as an empty text.
    const float dotted = 3.0f * x;
    if (IsIntegral(dotted))
        return Format("1/%d.", SaturatingInt(6.0 * x));
    return {};
}

std::string FormatPan(float x)
{
    const double d = x;
    if (x == 0.5f)
        return "center";
    if (x > 0.5f)
        return Format("%.2f R", 2.0 * d - 1.0);
    return Format("%.2f L", 1.0 - 2.0 * d);
}

float Value(const ValueDisplayState& state, ParamId id)
{
    ZRKPresetChunkManager* model = state.GetModelLink();
    ZRKParameterHandler* parameters = model != nullptr ? model->GetParameterHandler() : nullptr;
    return parameters != nullptr ? parameters->GetParameter(id) : 0.0f;
}

int IntValue(const ValueDisplayState& state, ParamId id)
{
    return SaturatingInt(Value(state, id));
}

int CurrentPatternLength(const ValueDisplayState& state)
{
    ZRKPresetChunkManager* model = state.GetModelLink();
    if (model == nullptr)
        return 0;
    return model->GetPatternInfoReader().GetPatternLength(IntValue(state, ParamId::Bank),
                                                          IntValue(state, ParamId::Pattern));
}

// The lowest of the slicer's effect bits, as a row of the tables below: 0 none (Repeat),
// 1-6 for bits 1, 2, 4, 8, 16, 32.
int SlicerRow(int bits)
{
    for (int k = 0; k < 6; ++k)
        if ((bits & (1 << k)) != 0)
            return k + 1;
    return 0;
}

constexpr const char* kSlicerSizeRows[7] = {"Repeat", "Tape ", "Reverse", "Strobe", "Pan", "Repeat Mix", "Bit Crush"};
constexpr const char* kSlicerEffectNames[7] = {"Repeat", "Tape",   "Reverse",     "Strobe",
                                                "Pan",    "Repeat Mixed", "Bit Crusher"};
// Rows follow SlicerRow and columns the size index 0-6; the last column is blank. This table and
// the two name tables above must keep the same row order, since SlicerRow indexes them all.
constexpr const char* kSlicerSizes[7][7] = {
    {"1/4", "3/16", "1/8", "1/16", "1/32", "1/64", ""},
    {"8  ", "4  ", "2  ", "1  ", "1/2", "1/4", ""},
    {"1   ", "1/2 ", "1/4 ", "1/8 ", "1/16", "1/32", ""},
    {"1/2'", "3/8'", "1/4'", "1/4 ", "1/8 ", "1/16", ""},
    {"1/4 ", "3/16", "1/8 ", "1/16", "1/32", "1/64", ""},
    {"1   ", "1/2 ", "3/8 ", "1/4", "1/8", "1/16", ""},
    {"2bits", "3bits", "4bits", "5bits", "6bits", "7bits", ""},
};

constexpr const char* kMasterFilterNames[8] = {"LPF", "BPF", "HPF", "OB-LPF", "OB-BPF", "OB-HPF", "MMF 1", "MMF 2"};
constexpr int kResolutionDivisors[11] = {2, 4, 6, 8, 12, 16, 24, 32, 48, 64, 128};

std::string LoopDivideText(const ValueDisplayState& state, float x)
{
    const int n = std::max(1, IntValue(state, ParamId::LoopLevels));
    // Each started unit of y doubles p once more. With 4 levels, x = 0.5 gives y = 2, so p becomes
    // 4, then 8, shown as 1/8; x = 0 leaves 1/2.
    double y = static_cast<double>(n) * x;
    std::int64_t p = 2;
    // Bounded: past 2^40 the value has no meaning left, and a huge y must not spin.
    for (int k = 0; y > 0.0 && k < 40; ++k)
    {
        p *= 2;
        y -= 1.0;
    }
    return Format("1/%lld", static_cast<long long>(p));
}

// Turns a position x of 0-1 into a 1-based step. The loop is half the pattern, halved again as
// LoopDivide asks, and g is how far its start may move. A pattern of 16 with one further halving
// has loops of 4, so g is 12 and x = 1 gives Step 13.
std::string LoopPositionText(const ValueDisplayState& state, float x)
{
    const int length = CurrentPatternLength(state);
    const int n = std::max(1, IntValue(state, ParamId::LoopLevels));
    const int halvings = SaturatingInt(static_cast<double>(Value(state, ParamId::LoopDivide)) * n);
    int t = length / 2;
    for (int k = 0; k < halvings && t != 0; ++k)
        t /= 2;
    // An empty pattern or a loop halved to nothing divides by one.
    const int divisor = t == 0 || length == 0 ? 1 : t;
    const int loops = length / divisor;
    int g = 0;
    // The two modes differ when the loop does not divide the pattern evenly. With length 11 and t
    // = 5, single steps reach 11 - 5 = 6, while whole loops reach only 5.
    if (Value(state, ParamId::LoopMoveMode) != 0.0f)
        g = length - t;
    else
        g = loops > 1 ? (loops - 1) * divisor : loops * divisor;
    return Format("Step %d", SaturatingInt(static_cast<double>(g) * x + 1.0));
}

// Gives an empty text unless Roller is exactly one of the four rates. Below half, RollerRate adds
// Triplet or Swing, with RollerSwingMode 1 choosing Triplet.
std::string RollerText(const ValueDisplayState& state)
{
    const char* division = nullptr;
    switch (IntValue(state, ParamId::Roller))
    {
        case 1: division = "1/4"; break;
        case 2: division = "1/8"; break;
        case 4: division = "1/16"; break;
        case 8: division = "1/32"; break;
        default: return {};
    }
    std::string text = division;
    if (Value(state, ParamId::RollerRate) < 0.5f)
        text += Value(state, ParamId::RollerSwingMode) == 1.0f ? " Triplet" : " Swing";
    return text;
}

// Shows direction by sign and distance by count: 0.97 gives one minus, 0.92 two and 0.85 three;
// 1.02, 1.08 and 1.2 do the same with plus.
std::string TempoNudgeText(float x)
{
    if (x <= 1.0f)
        return x < 0.9f ? "---" : (x < 0.95f ? "--" : "-");
    return x > 1.1f ? "+++" : (x > 1.05f ? "++" : "+");
}

} // namespace

std::string FormatValueByUnit(int unit, float x)
{
    switch (unit)
    {
        case 0: return FormatDecibels(x);
        case 1:
        case 15: return FormatFrequency(x);
        case 2: return Format(x >= 100.0f ? "%.1f bpm" : " %.1f bpm", static_cast<double>(x));
        case 3: return FormatTempoDivision(x);
        case 5: return Format("%d ms", SaturatingInt(x));
        case 6: return Format("%+d semitone", SaturatingInt(x));
        case 9: return x == 1.0f ? "ON" : "OFF";
        case 11: return Format("%d%%", SaturatingInt(x));
        case 12: return Format("%d deg", SaturatingInt(x));
        case 16: return FormatPan(x);
        case 19: return Format("1:%.1f", static_cast<double>(x));
        default: return Format("%.2f", static_cast<double>(x));
    }
}

std::vector<std::string> DisplayItemTexts(ParamId id)
{
    if (id == ParamId::MasterFilterType)
        return {std::begin(kMasterFilterNames), std::end(kMasterFilterNames)};
    return {};
}

std::string FormatParameterText(const ValueDisplayState& state, ParamId id, float x, int unit)
{
    if (id.value < 0 || id.value >= kTranslatedParameterCount)
        return {};
    const int n = SaturatingInt(x);
    switch (id.value)
    {
        case ParamId::MasterFilterType.value: return n >= 0 && n <= 7 ? kMasterFilterNames[n] : std::string();
        case ParamId::LoopDivide.value: return LoopDivideText(state, x);
        case ParamId::LoopMoveMode.value: return x == 0.0f ? "Shift by loop size" : "Shift by one step";
        case ParamId::LoopPosition.value: return LoopPositionText(state, x);
        case ParamId::SlicerSize.value:
        {
            // A size outside the row's columns has no name.
            if (n < 0 || n > 6)
                return {};
            // The row comes from the stored SlicerEffect and only the column from x. An effect of
            // 0.0625 gives bits 2 and row 2, and n = 1 then shows Reverse 1/2.
            const int row = SlicerRow(SaturatingInt(32.0 * static_cast<double>(Value(state, ParamId::SlicerEffect))));
            return std::string(kSlicerSizeRows[row]) + " " + kSlicerSizes[row][n];
        }
        case ParamId::SlicerEffect.value: return kSlicerEffectNames[SlicerRow(n)];
        // The 0-1 range covers 16 patterns, so 1 gives 15 and shows 16. The final 1LL widens the
        // sum, since the largest int plus 1 would overflow.
        case ParamId::NextPattern.value: return Format("%lld", SaturatingInt(15.0 * static_cast<double>(x) + 0.5) + 1LL);
        case ParamId::NextBank.value: return Format("%lld", SaturatingInt(3.0 * static_cast<double>(x) + 0.5) + 1LL);
        case ParamId::ShowInstruments.value: return x == 0.0f ? "1 - 8" : " 9 - 16";
        case ParamId::CurrentSteps.value:
        {
            constexpr const char* kSteps[4] = {" 1 - 16", "17 - 32", "33 - 48", "49 - 64"};
            return n >= 0 && n <= 3 ? kSteps[n] : std::string();
        }
        case ParamId::PatternResolution.value:
        {
            // An x of 0.5 gives index 5 and 1/16. Outside 0-10 the case breaks out and the value
            // is shown by its unit.
            const int index = SaturatingInt(10.0 * static_cast<double>(x));
            if (index >= 0 && index <= 10)
                return Format("1/%d", kResolutionDivisors[index]);
            break;
        }
        case ParamId::PatternLength.value: return Format(n > 1 ? "%d steps" : "%d step", n);
        case ParamId::RecordOn.value: return x == 1.0f ? "ON" : "OFF";
        case ParamId::Roller.value:
        case ParamId::RollerRate.value: return RollerText(state);
        case ParamId::ControllerModel.value: return x == 0.0f ? "Disconnected" : "Connected";
        case ParamId::Tempo.value: return TempoNudgeText(x);
        case ParamId::RollerEffect.value:
        {
            constexpr const char* kEffects[4] = {"Roller", "Cut/Res", "Aux1/Aux2", "Vol/Pan"};
            const int effect = SaturatingInt(3.0 * static_cast<double>(x) + 0.5);
            return effect >= 0 && effect <= 3 ? kEffects[effect] : std::string();
        }
        case ParamId::StepMode.value:
        {
            constexpr const char* kModes[5] = {"Seq", "Bank", "Pattern", "Song", "Tune"};
            // The cast turns a negative n such as -1 into 255, so the single test below keeps it
            // out of the table.
            const auto mode = static_cast<std::uint8_t>(n);
            return mode <= 4 ? kModes[mode] : std::string();
        }
        case ParamId::PerformanceValue1.value:
        case ParamId::PerformanceValue2.value:
        case ParamId::PerformanceValue3.value:
        case ParamId::PerformanceValue4.value:
        case ParamId::PerformanceValue5.value:
        case ParamId::PerformanceValue6.value: return x != 0.0f ? "LATCH" : "TOUCH";
        default: break;
    }
    return FormatValueByUnit(unit, x);
}

DisplayOutcome ResolveDisplayValue(ValueDisplayState& state, KernelGlobals* kernel, ParamId id, float value,
                                   float& displayValue, int& unit, unsigned effects)
{
    if (id.value < 0 || id.value >= kTranslatedParameterCount)
        return DisplayOutcome::kNone;
    ModuleParamWrites writes;
    ResetModuleParamWrites(writes);
    int entry = 0;
    displayValue = value;
    unit = kDefaultDisplayUnit;
    MapParameterToModuleWrites(state, ParameterChange{id, value}, writes, entry,
                               displayValue, unit, effects);
    return ResolveDisplayOfWrites(state, kernel, writes, entry, displayValue, unit);
}

// Decides where the display value comes from. kFinal means the values passed in are ready to show,
// kFromSetter that a setter was run to supply them, and kNone that no usable write exists; with
// kFinal and kNone, displayValue and unit stay as passed.
DisplayOutcome ResolveDisplayOfWrites(ValueDisplayState& state, KernelGlobals* kernel, const ModuleParamWrites& writes,
                                      int displayEntry, float& displayValue, int& unit)
{
    if (displayEntry == kDisplayValueIsFinal)
        return DisplayOutcome::kFinal;
    if (displayEntry < 0 || displayEntry >= kMaxModuleParamWrites)
        return DisplayOutcome::kNone;
    const ModuleParamWrite& write = writes[static_cast<std::size_t>(displayEntry)];
    if (write.kind != kWriteParameterWord || write.program < 0 || write.slot < 0 || write.parameter < 0)
        return DisplayOutcome::kNone;
    ZRKPresetChunkManager* model = state.GetModelLink();
    const std::uint8_t* module = model != nullptr ? model->GetModulePointer(write.program, write.slot) : nullptr;
    const int kind = GetModuleSlotKind(write.slot);
    const int bytes = GetModuleRecordSize(kind);
    // The setter runs on a copy: asking what a value would show must not change the model.
    alignas(8) std::uint8_t scratch[1024];
    // The size check must come before the memcpy: a record larger than scratch would overrun it,
    // and a size of 0 or less leaves nothing to run a setter on.
    if (module == nullptr || bytes <= 0 || bytes > static_cast<int>(sizeof(scratch)))
        return DisplayOutcome::kNone;
    std::memcpy(scratch, module, static_cast<std::size_t>(bytes));
    // Local copies, seeded with the values passed in, so a setter that writes neither leaves the
    // result unchanged.
    float display = displayValue;
    std::int32_t setterUnit = unit;
    GetModuleSetter(kind)(write.value, write.parameter, &display, &setterUnit, nullptr, nullptr, scratch, kernel);
    displayValue = display;
    unit = setterUnit;
    return DisplayOutcome::kFromSetter;
}

// True only when a setter supplied the value. A kFinal outcome also returns false, although
// displayValue and unit then hold the mapping's result.
bool ComputeDisplayValue(ValueDisplayState& state, KernelGlobals* kernel, ParamId id, float value, float& displayValue,
                         int& unit, unsigned effects)
{
    return ResolveDisplayValue(state, kernel, id, value, displayValue, unit, effects) == DisplayOutcome::kFromSetter;
}

// Formats by unit alone, without the names and tables of FormatParameterText, and gives an empty
// text unless a setter supplied the value.
std::string FormatTextForValue(ValueDisplayState& state, KernelGlobals* kernel, ParamId id, float value)
{
    float display = 0.0f;
    int unit = kDefaultDisplayUnit;
    if (!ComputeDisplayValue(state, kernel, id, value, display, unit))
        return {};
    return FormatValueByUnit(unit, display);
}

} // namespace Morvane::Kelto
