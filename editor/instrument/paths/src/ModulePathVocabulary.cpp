/*
 * Answers the modular editor's questions about slots, pins, cables and boxes. Lookups by kind
 * search kKinds through FindKind, and a kind without a row turns into each function's own empty
 * answer. Slot kinds, pin counts, output types and pin names come from the engine's tables, and
 * some engine functions differ from the ones here only in a capital G. Inputs and outputs number
 * the cable types differently, so a type number means something only together with its direction.
 * The data is constant, so no call depends on an earlier one.
 */
#include "editor/instrument/paths/ModulePathVocabulary.h"
#include "editor/instrument/paths/ModuleKnobParameters.h"

#include "engine/modules/ModuleKind.h"
#include "engine/modules/ModuleSlotTable.h"
#include "model/ModulePinNames.h"

#include <array>
#include <span>

namespace Morvane::Kelto {

namespace {

struct CableTypeRow
{
    const char* name;
    std::uint32_t colour;
};

// Indexed by input number.
constexpr CableTypeRow kInputTypes[CableInput::Count] = {
    {"Env Modulation", 0xFF008000},  {"Trig", 0xFFFFDE00},   {"Audio", 0xFFDE0000},
    {"Fast Modulation", 0xFF0088FF}, {"Medium Modulation", 0xFF0088FF},
    {"Slow Modulation", 0xFF0088FF}, {"Sync", 0xFFFF8400},
};

// Indexed by output number; an Audio output and its cables are a brighter red than an
// Audio input.
constexpr CableTypeRow kOutputTypes[CableOutput::Count] = {
    {"Env Modulation", 0xFF008000},    {"Audio", 0xFFFF0000},          {"Medium Modulation", 0xFF0088FF},
    {"Slow Modulation", 0xFF0088FF},   {"Trig", 0xFFFFDE00},           {"Sync", 0xFFFF8400},
};

// [output][input], input order Env, Trig, Audio, Fast, Medium, Slow, Sync.
constexpr bool kCompatible[CableOutput::Count][CableInput::Count] = {
    {true, false, false, true, true, true, false},    // Env Modulation
    {false, false, true, true, true, false, false},   // Audio
    {false, false, false, true, true, true, false},   // Medium Modulation
    {false, false, false, true, true, true, false},   // Slow Modulation
    {false, true, false, false, false, false, false}, // Trig
    {false, false, false, false, false, false, true}, // Sync
};

// Input types by kind, input numbering.
constexpr std::int8_t kOscillatorIn[] = {CableInput::FastModulation, CableInput::SlowModulation,
                                         CableInput::SlowModulation, CableInput::Sync};
// The position is the input number, which the pin's type and name lookups share. For the filter,
// input 1 gives MediumModulation, 4 in the input numbering; reordering entries would move types to
// other pins.
constexpr std::int8_t kFilterIn[] = {CableInput::Audio, CableInput::MediumModulation, CableInput::SlowModulation,
                                     CableInput::SlowModulation};
constexpr std::int8_t kEnvelopeIn[] = {CableInput::Trig,           CableInput::SlowModulation,
                                       CableInput::SlowModulation, CableInput::SlowModulation,
                                       CableInput::SlowModulation, CableInput::SlowModulation};
// The only input of type EnvModulation is here, and kCompatible lets only an Env Modulation output
// reach it.
constexpr std::int8_t kVcaIn[] = {CableInput::Audio, CableInput::EnvModulation, CableInput::SlowModulation,
                                  CableInput::SlowModulation};
constexpr std::int8_t kLfoIn[] = {CableInput::Trig, CableInput::SlowModulation, CableInput::SlowModulation,
                                  CableInput::SlowModulation};
constexpr std::int8_t kMiniMixerIn[] = {CableInput::Audio, CableInput::Audio, CableInput::Audio,
                                        CableInput::Audio, CableInput::Audio, CableInput::SlowModulation};
// Three entries, because getModuleInputCount takes the internal inputs off the end of the engine's
// count.
constexpr std::int8_t kRingModIn[] = {CableInput::Trig, CableInput::Audio, CableInput::Audio};
constexpr std::int8_t kBodShiftIn[] = {CableInput::Audio, CableInput::SlowModulation, CableInput::SlowModulation};
constexpr std::int8_t kCVModulatorIn[] = {CableInput::SlowModulation, CableInput::SlowModulation};
constexpr std::int8_t kStereoFilterIn[] = {CableInput::Audio, CableInput::Audio, CableInput::MediumModulation,
                                           CableInput::SlowModulation, CableInput::SlowModulation};
// The sample players' further inputs get no pin, so no type.
constexpr std::int8_t kPlayerIn[] = {CableInput::Trig, CableInput::FastModulation};
constexpr std::int8_t kKarplusIn[] = {CableInput::Audio, CableInput::MediumModulation, CableInput::SlowModulation};
constexpr std::int8_t kSpringMassIn[] = {CableInput::Audio, CableInput::SlowModulation, CableInput::SlowModulation,
                                         CableInput::SlowModulation, CableInput::SlowModulation};

// What a macro knob may drive, by kind: text and record word.
using KnobParameter = ModuleKnobParameter;
// The entries are in menu order, not word order: here the words run 10, 9, 8.
constexpr KnobParameter kOscillatorKnob[] = {{"Coarse", 10}, {"Fine", 9}, {"Width", 8}};
// Shared by the Filter and StereoFilter rows, so words 7 and 8 must mean cutoff and resonance in
// both records.
constexpr KnobParameter kFilterKnob[] = {{"Cutoff", 7}, {"Resonance", 8}};
constexpr KnobParameter kEnvelopeKnob[] = {{"Delay", 17},          {"Attack", 8},        {"Decay Time", 9},
                                           {"Decay Level", 11},    {"Release", 10},      {"Predecay Time", 14},
                                           {"Predecay Level", 13}, {"Attack Slope", 12}, {"Decay Slope", 19},
                                           {"Release Slope", 16}};
constexpr KnobParameter kLfoKnob[] = {{"Rate", 8}, {"Width", 10}, {"Delay", 13}, {"Fade In", 14}};
constexpr KnobParameter kMiniMixerKnob[] = {{"Gain 1", 7}, {"Gain 2", 8}, {"Gain 3", 9}, {"Gain 4", 10},
                                            {"Gain 5", 11}};
constexpr KnobParameter kRingModKnob[] = {{"Depth", 7}, {"Rate", 13}};
constexpr KnobParameter kBodShiftKnob[] = {{"Shift Amount", 10}, {"Mixture", 11}};
constexpr KnobParameter kCVModulatorKnob[] = {{"Gain", 7}, {"AM Offset", 9}, {"DC Offset", 8}};
constexpr KnobParameter kSampleOscillatorKnob[] = {{"Pitch", 7}, {"Sample Param1", 13}, {"Sample Param2", 14}};
constexpr KnobParameter kKarplusStrongKnob[] = {{"Damping", 7}, {"Frequency", 9}, {"Noise", 8}};
constexpr KnobParameter kSpringMassKnob[] = {{"Global Damping", 11}, {"Global Mass", 9}, {"Global Stiffness", 10}};
constexpr KnobParameter kSampleZoneGroupKnob[] = {{"Matrix X", 1}, {"Matrix Y", 2}};
// Used by the SamplePlayer row only; RexPlayer shares kPlayerIn but has no knob parameters.
constexpr KnobParameter kSamplePlayerKnob[] = {{"Pitch", 5}};

// Everything the editors know of one module kind. A kind without a row is none of the
// modular editor's and offers the knobs nothing.
struct KindRow
{
    // Search key. FindKind stops at the first match, so a second row for the same kind would never
    // be read.
    ModuleKind kind;
    // The modular editor places it (a voice module of an instrument program).
    bool path;
    // Views one of the static arrays above without copying it. The list may be shorter than the
    // engine's input count; the surplus inputs then have no type.
    std::span<const std::int8_t> inputs;
    // A null background: no box look.
    ModuleLook look;
    ModulePanelClass panel;
    const char* skin;
    std::span<const KnobParameter> knob;
};

// Adjacent string literals join at compile time, which const char* constants could not do:
// KELTO_ICONS "OscWhite.png" becomes Resources/GUI/Images/modular/icons/OscWhite.png. The macros
// are undefined again after the table.
#define KELTO_MODULAR "Resources/GUI/Images/modular/"
#define KELTO_ICONS KELTO_MODULAR "icons/"
#define KELTO_PANELS "Resources/GUI/modular/"
constexpr ModuleLook kNoLook = {nullptr, nullptr, nullptr, false};
// The lookups hand out pointers and spans into this table, which stay valid for the whole run. In
// a row the last look field picks the white or black icon: the rows with LightModule.png have
// false, so their icon and title are white.
constexpr KindRow kKinds[] = {
    {ModuleKind::Keyboard, true, {},
     {KELTO_MODULAR "MediumModule.png", KELTO_ICONS "PadWhite.png", KELTO_ICONS "PadBlack.png", true},
     ModulePanelClass::None, nullptr, {}},
    {ModuleKind::Oscillator, true, kOscillatorIn,
     {KELTO_MODULAR "LightModule.png", KELTO_ICONS "OscWhite.png", KELTO_ICONS "OscBlack.png", false},
     ModulePanelClass::Module, KELTO_PANELS "oscillator/oscillator.xml", kOscillatorKnob},
    {ModuleKind::Filter, true, kFilterIn,
     {KELTO_MODULAR "BlueModule.png", KELTO_ICONS "FilterWhite.png", KELTO_ICONS "FilterBlack.png", true},
     ModulePanelClass::Filter, KELTO_PANELS "filter/filter.xml", kFilterKnob},
    {ModuleKind::Envelope, true, kEnvelopeIn,
     {KELTO_MODULAR "MediumModule.png", KELTO_ICONS "EnvWhite.png", KELTO_ICONS "EnvBlack.png", true},
     ModulePanelClass::Envelope, KELTO_PANELS "envelope/envelope.xml", kEnvelopeKnob},
    {ModuleKind::Vca, true, kVcaIn,
     {KELTO_MODULAR "Output.png", KELTO_ICONS "VCAWhite.png", KELTO_ICONS "VCABlack.png", true},
     ModulePanelClass::None, nullptr, {}},
    {ModuleKind::Lfo, true, kLfoIn,
     {KELTO_MODULAR "MediumModule.png", KELTO_ICONS "LfoWhite.png", KELTO_ICONS "LfoBlack.png", true},
     ModulePanelClass::Module, KELTO_PANELS "lfo/lfo.xml", kLfoKnob},
    {ModuleKind::MiniMixer, true, kMiniMixerIn,
     {KELTO_MODULAR "BlueModule.png", KELTO_ICONS "MixerWhite.png", KELTO_ICONS "MixerBlack.png", true},
     ModulePanelClass::Module, KELTO_PANELS "mini_mixer/mini_mixer.xml", kMiniMixerKnob},
    {ModuleKind::RingMod, true, kRingModIn,
     {KELTO_MODULAR "BlueModule.png", KELTO_ICONS "RingModWhite.png", KELTO_ICONS "RingModBlack.png", true},
     ModulePanelClass::Module, KELTO_PANELS "ring_mod/ring_mod.xml", kRingModKnob},
    {ModuleKind::BodShift, true, kBodShiftIn,
     {KELTO_MODULAR "BlueModule.png", KELTO_ICONS "BodShiftWhite.png", KELTO_ICONS "BodShiftBlack.png", true},
     ModulePanelClass::Module, KELTO_PANELS "bod_shift/bod_shift.xml", kBodShiftKnob},
    {ModuleKind::SampleServerSettings, true, {}, kNoLook, ModulePanelClass::None, nullptr, {}},
    {ModuleKind::CVModulator, true, kCVModulatorIn,
     {KELTO_MODULAR "BlueModule.png", KELTO_ICONS "CVModWhite.png", KELTO_ICONS "CVModBlack.png", true},
     ModulePanelClass::Module, KELTO_PANELS "cv_modulator/cv_modulator.xml", kCVModulatorKnob},
    {ModuleKind::StereoFilter, true, kStereoFilterIn,
     {KELTO_MODULAR "BlueModule.png", KELTO_ICONS "FilterWhite.png", KELTO_ICONS "FilterBlack.png", true},
     ModulePanelClass::StereoFilter, KELTO_PANELS "stereo_filter/stereo_filter.xml", kFilterKnob},
    {ModuleKind::SampleOscillator, true, kPlayerIn, kNoLook, ModulePanelClass::None, nullptr,
     kSampleOscillatorKnob},
    {ModuleKind::KarplusStrong, true, kKarplusIn,
     {KELTO_MODULAR "BlueModule.png", KELTO_ICONS "KarplusStrongWhite.png", KELTO_ICONS "KarplusStrongBlack.png",
      true},
     ModulePanelClass::Module, KELTO_PANELS "karplus_strong/karplus_strong.xml", kKarplusStrongKnob},
    {ModuleKind::SpringMass, true, kSpringMassIn,
     {KELTO_MODULAR "BlueModule.png", KELTO_ICONS "SpringMassWhite.png", KELTO_ICONS "SpringMassBlack.png", true},
     ModulePanelClass::SpringMass, KELTO_PANELS "spring_mass/spring_mass.xml", kSpringMassKnob},
    // Sample zone groups sit among the program records, outside the path; the knobs reach them.
    {ModuleKind::SampleZoneGroup, false, {}, kNoLook, ModulePanelClass::None, nullptr, kSampleZoneGroupKnob},
    {ModuleKind::SamplePlayer, true, kPlayerIn,
     {KELTO_MODULAR "LightModule.png", KELTO_ICONS "SamplerWhite.png", KELTO_ICONS "SamplerBlack.png", false},
     ModulePanelClass::None, nullptr, kSamplePlayerKnob},
    {ModuleKind::RexPlayer, true, kPlayerIn,
     {KELTO_MODULAR "LightModule.png", KELTO_ICONS "RexPlayerWhite.png", KELTO_ICONS "RexPlayerBlack.png", false},
     ModulePanelClass::None, nullptr, {}},
};
#undef KELTO_PANELS
#undef KELTO_ICONS
#undef KELTO_MODULAR

// Linear search over a short table. The enum is turned into an int, not the reverse, so a number
// that is no ModuleKind is simply not found and gives null.
const KindRow* FindKind(int kind)
{
    for (const KindRow& row : kKinds)
        if (ToInt(row.kind) == kind)
            return &row;
    return nullptr;
}

// Having a row is not enough: SampleZoneGroup has one for its knob parameters, but its path flag
// is false.
bool IsPathKind(int kind)
{
    const KindRow* row = FindKind(kind);
    return row != nullptr && row->path;
}

} // namespace

// The range check runs first, so a slot from 47 up gives -1 whatever the engine's slot table holds
// there. Slot 16 gives kind 6.
int GetPathSlotKind(int slot)
{
    return IsPathSlot(slot) ? GetModuleSlotKind(slot) : -1;
}

int GetPathSlotInstance(int slot)
{
    return IsPathSlot(slot) ? GetModuleSlotInstance(slot) : -1;
}

bool IsDeletableModuleSlot(int slot)
{
    // The two outputs are kFirstVcaSlot and the slot after it, so the VCA slots have to stay next
    // to each other. A number outside the path is not deletable either.
    return IsPathSlot(slot) && slot != kKeyboardSlot && slot != kFirstVcaSlot && slot != kFirstVcaSlot + 1;
}

bool IsListedModuleKind(int kind)
{
    // The path test already drops SampleZoneGroup; the two kinds named here are in the path but
    // have no box look.
    return IsPathKind(kind) && kind != ToInt(ModuleKind::SampleServerSettings) &&
           kind != ToInt(ModuleKind::SampleOscillator);
}

// The arguments use different numberings: Audio is 1 as an output and 2 as an input, so (1, 2) is
// true. Swapped, (2, 1) asks about Medium Modulation into Trig and is false.
bool isCableCompatible(int outputType, int inputType)
{
    if (outputType < 0 || outputType >= CableOutput::Count || inputType < 0 || inputType >= CableInput::Count)
        return false;
    return kCompatible[outputType][inputType];
}

PinTypeInfo::PinTypeInfo(int newType, bool newIsInput)
{
    setType(newType, newIsInput);
}

void PinTypeInfo::setType(int newType, bool newIsInput)
{
    // These three are stored before the range check, so even an unknown number is kept and marks
    // the record set.
    type = newType;
    isInput = newIsInput;
    set = true;
    // The two arrays differ in length, 7 and 6, so both branches are made spans to have one type.
    // Number 6 is therefore Sync for an input and out of range for an output; number 1 is Trig or
    // Audio.
    const std::span<const CableTypeRow> rows = newIsInput ? std::span<const CableTypeRow>(kInputTypes)
                                                          : std::span<const CableTypeRow>(kOutputTypes);
    if (newType < 0 || static_cast<std::size_t>(newType) >= rows.size())
        return;
    const CableTypeRow& row = rows[static_cast<std::size_t>(newType)];
    name = row.name;
    colour = juce::Colour(row.colour);
}

// Instance 0 in the voice section stands for every slot of the kind. Kinds outside the path return
// before that slot is looked up.
int getModuleInputCount(int kind)
{
    if (!IsPathKind(kind))
        return 0;
    // The engine counts inputs per slot; the ring modulator's last three are internal.
    const int count = GetModuleSlotInputCount(GetModuleSlotIndex(kSectionVoice, kind, 0));
    return kind == ToInt(ModuleKind::RingMod) ? count - 3 : count;
}

int getModuleOutputCount(int kind)
{
    if (!IsPathKind(kind) || kind == ToInt(ModuleKind::Vca))
        return 0;
    // The pad shows its trigger, first key follow and velocity of its ten engine outputs.
    if (kind == ToInt(ModuleKind::Keyboard))
        return GetModuleOutputCount(kind) - 7;
    // Capital G: this is the engine's count. The lower-case name would call this function again
    // without end.
    return GetModuleOutputCount(kind);
}

int getModuleShownInputCount(int kind)
{
    switch (kind)
    {
    case ToInt(ModuleKind::SampleOscillator):
    case ToInt(ModuleKind::SamplePlayer):
    case ToInt(ModuleKind::RexPlayer):
        return 2;
    default:
        return getModuleInputCount(kind);
    }
}

int toEngineOutput(int kind, int pin)
{
    // For the pad, pins 0 and 1 pass unchanged and pin 2 becomes 5. There is no range check, so
    // the callers below test the pin first.
    return kind == ToInt(ModuleKind::Keyboard) && pin == 2 ? 5 : pin;
}

int toDisplayOutput(int kind, int engineOutput)
{
    // Takes 5 back to 2, so the pad's pins 0, 1 and 2 survive a trip through toEngineOutput and
    // back.
    return kind == ToInt(ModuleKind::Keyboard) && engineOutput == 5 ? 2 : engineOutput;
}

int getModuleInputType(int kind, int input)
{
    if (input < 0 || input >= getModuleInputCount(kind))
        return -1;
    const KindRow* row = FindKind(kind);
    const std::span<const std::int8_t> types = row != nullptr ? row->inputs : std::span<const std::int8_t>();
    // A second bound is needed because a sample player's input 2 is below its count of 3 but
    // beyond the two types in kPlayerIn, and gives -1.
    return static_cast<std::size_t>(input) < types.size() ? types[static_cast<std::size_t>(input)] : -1;
}

int getModuleOutputType(int kind, int pin)
{
    // The pin is checked before it is translated. For the pad, pin 2 passes a count of 3 and is
    // then read as engine output 5.
    if (pin < 0 || pin >= getModuleOutputCount(kind))
        return -1;
    // The engine's output type codes are the output numbering.
    return GetModuleOutputType(kind, toEngineOutput(kind, pin));
}

juce::String getModuleInputName(int kind, int input)
{
    // Bounded by the full count, so an input without a pin still has its name looked up, though
    // its type is -1.
    if (input < 0 || input >= getModuleInputCount(kind))
        return {};
    return juce::String(GetModuleInputName(kind, input));
}

juce::String getModuleOutputName(int kind, int pin)
{
    if (pin < 0 || pin >= getModuleOutputCount(kind))
        return {};
    return juce::String(GetModuleOutputName(kind, toEngineOutput(kind, pin)));
}

const ModuleLook* getModuleLook(int kind)
{
    const KindRow* row = FindKind(kind);
    // A row alone does not make a look: kNoLook rows have a null background and give null. The
    // pointer is into kKinds, so the caller must not free it.
    return row != nullptr && row->look.background != nullptr ? &row->look : nullptr;
}

ModulePanelClass getModulePanelClass(int kind)
{
    const KindRow* row = FindKind(kind);
    return row != nullptr ? row->panel : ModulePanelClass::None;
}

const char* getModulePanelSkin(int kind)
{
    // Null both for a kind without a row and for a row without a panel.
    const KindRow* row = FindKind(kind);
    return row != nullptr ? row->skin : nullptr;
}

std::span<const ModuleKnobParameter> getModuleKnobParameters(int kind)
{
    // The path flag is not asked here, so SampleZoneGroup gives Matrix X and Matrix Y although the
    // pin functions count it as having no inputs.
    const KindRow* row = FindKind(kind);
    return row != nullptr ? row->knob : std::span<const ModuleKnobParameter>();
}

} // namespace Morvane::Kelto
