#include "editor/instrument/paths/ModulePathVocabulary.h"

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

constexpr bool IsPathKind(int kind)
{
    switch (kind)
    {
    case 2: case 3: case 4: case 6: case 7: case 8: case 9: case 13: case 14:
    case 59: case 73: case 74: case 75: case 82: case 83: case 104: case 107:
        return true;
    default:
        return false;
    }
}

// Input types by kind, input numbering.
using I = std::span<const std::int8_t>;
constexpr std::int8_t kOscillatorIn[] = {CableInput::FastModulation, CableInput::SlowModulation,
                                         CableInput::SlowModulation, CableInput::Sync};
constexpr std::int8_t kFilterIn[] = {CableInput::Audio, CableInput::MediumModulation, CableInput::SlowModulation,
                                     CableInput::SlowModulation};
constexpr std::int8_t kEnvelopeIn[] = {CableInput::Trig,           CableInput::SlowModulation,
                                       CableInput::SlowModulation, CableInput::SlowModulation,
                                       CableInput::SlowModulation, CableInput::SlowModulation};
constexpr std::int8_t kVcaIn[] = {CableInput::Audio, CableInput::EnvModulation, CableInput::SlowModulation,
                                  CableInput::SlowModulation};
constexpr std::int8_t kLfoIn[] = {CableInput::Trig, CableInput::SlowModulation, CableInput::SlowModulation,
                                  CableInput::SlowModulation};
constexpr std::int8_t kMiniMixerIn[] = {CableInput::Audio, CableInput::Audio, CableInput::Audio,
                                        CableInput::Audio, CableInput::Audio, CableInput::SlowModulation};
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

I InputTypes(int kind)
{
    switch (kind)
    {
    case 3: return kOscillatorIn;
    case 4: return kFilterIn;
    case 6: return kEnvelopeIn;
    case 7: return kVcaIn;
    case 8: return kLfoIn;
    case 9: return kMiniMixerIn;
    case 13: return kRingModIn;
    case 14: return kBodShiftIn;
    case 73: return kCVModulatorIn;
    case 74: return kStereoFilterIn;
    case 82: return kKarplusIn;
    case 83: return kSpringMassIn;
    case 75:
    case 104:
    case 107: return kPlayerIn;
    default: return {};
    }
}

struct LookRow
{
    int kind;
    ModuleLook look;
};

#define KELTO_MODULAR "Resources/GUI/Images/modular/"
#define KELTO_ICONS KELTO_MODULAR "icons/"
constexpr LookRow kLooks[] = {
    {2, {KELTO_MODULAR "MediumModule.png", KELTO_ICONS "PadWhite.png", KELTO_ICONS "PadBlack.png", true}},
    {6, {KELTO_MODULAR "MediumModule.png", KELTO_ICONS "EnvWhite.png", KELTO_ICONS "EnvBlack.png", true}},
    {8, {KELTO_MODULAR "MediumModule.png", KELTO_ICONS "LfoWhite.png", KELTO_ICONS "LfoBlack.png", true}},
    {3, {KELTO_MODULAR "LightModule.png", KELTO_ICONS "OscWhite.png", KELTO_ICONS "OscBlack.png", false}},
    {104, {KELTO_MODULAR "LightModule.png", KELTO_ICONS "SamplerWhite.png", KELTO_ICONS "SamplerBlack.png", false}},
    {107,
     {KELTO_MODULAR "LightModule.png", KELTO_ICONS "RexPlayerWhite.png", KELTO_ICONS "RexPlayerBlack.png", false}},
    {4, {KELTO_MODULAR "BlueModule.png", KELTO_ICONS "FilterWhite.png", KELTO_ICONS "FilterBlack.png", true}},
    {74, {KELTO_MODULAR "BlueModule.png", KELTO_ICONS "FilterWhite.png", KELTO_ICONS "FilterBlack.png", true}},
    {9, {KELTO_MODULAR "BlueModule.png", KELTO_ICONS "MixerWhite.png", KELTO_ICONS "MixerBlack.png", true}},
    {13, {KELTO_MODULAR "BlueModule.png", KELTO_ICONS "RingModWhite.png", KELTO_ICONS "RingModBlack.png", true}},
    {14, {KELTO_MODULAR "BlueModule.png", KELTO_ICONS "BodShiftWhite.png", KELTO_ICONS "BodShiftBlack.png", true}},
    {73, {KELTO_MODULAR "BlueModule.png", KELTO_ICONS "CVModWhite.png", KELTO_ICONS "CVModBlack.png", true}},
    {82,
     {KELTO_MODULAR "BlueModule.png", KELTO_ICONS "KarplusStrongWhite.png", KELTO_ICONS "KarplusStrongBlack.png",
      true}},
    {83,
     {KELTO_MODULAR "BlueModule.png", KELTO_ICONS "SpringMassWhite.png", KELTO_ICONS "SpringMassBlack.png", true}},
    {7, {KELTO_MODULAR "Output.png", KELTO_ICONS "VCAWhite.png", KELTO_ICONS "VCABlack.png", true}},
};
#undef KELTO_ICONS
#undef KELTO_MODULAR

struct PanelRow
{
    int kind;
    ModulePanelClass panel;
    const char* skin;
};

#define KELTO_PANELS "Resources/GUI/modular/"
constexpr PanelRow kPanels[] = {
    {3, ModulePanelClass::Module, KELTO_PANELS "oscillator/oscillator.xml"},
    {4, ModulePanelClass::Filter, KELTO_PANELS "filter/filter.xml"},
    {6, ModulePanelClass::Envelope, KELTO_PANELS "envelope/envelope.xml"},
    {8, ModulePanelClass::Module, KELTO_PANELS "lfo/lfo.xml"},
    {9, ModulePanelClass::Module, KELTO_PANELS "mini_mixer/mini_mixer.xml"},
    {13, ModulePanelClass::Module, KELTO_PANELS "ring_mod/ring_mod.xml"},
    {14, ModulePanelClass::Module, KELTO_PANELS "bod_shift/bod_shift.xml"},
    {73, ModulePanelClass::Module, KELTO_PANELS "cv_modulator/cv_modulator.xml"},
    {74, ModulePanelClass::StereoFilter, KELTO_PANELS "stereo_filter/stereo_filter.xml"},
    {82, ModulePanelClass::Module, KELTO_PANELS "karplus_strong/karplus_strong.xml"},
    {83, ModulePanelClass::SpringMass, KELTO_PANELS "spring_mass/spring_mass.xml"},
};
#undef KELTO_PANELS

const PanelRow* FindPanel(int kind)
{
    for (const PanelRow& row : kPanels)
        if (row.kind == kind)
            return &row;
    return nullptr;
}

} // namespace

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
    return IsPathSlot(slot) && slot != kKeyboardSlot && slot != kFirstVcaSlot && slot != kFirstVcaSlot + 1;
}

bool IsListedModuleKind(int kind)
{
    return IsPathKind(kind) && kind != ToInt(ModuleKind::SampleServerSettings) &&
           kind != ToInt(ModuleKind::SampleOscillator);
}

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
    type = newType;
    isInput = newIsInput;
    set = true;
    const std::span<const CableTypeRow> rows = newIsInput ? std::span<const CableTypeRow>(kInputTypes)
                                                          : std::span<const CableTypeRow>(kOutputTypes);
    if (newType < 0 || static_cast<std::size_t>(newType) >= rows.size())
        return;
    const CableTypeRow& row = rows[static_cast<std::size_t>(newType)];
    name = row.name;
    colour = juce::Colour(row.colour);
}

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
    return kind == ToInt(ModuleKind::Keyboard) && pin == 2 ? 5 : pin;
}

int toDisplayOutput(int kind, int engineOutput)
{
    return kind == ToInt(ModuleKind::Keyboard) && engineOutput == 5 ? 2 : engineOutput;
}

int getModuleInputType(int kind, int input)
{
    if (input < 0 || input >= getModuleInputCount(kind))
        return -1;
    const I types = InputTypes(kind);
    return static_cast<std::size_t>(input) < types.size() ? types[static_cast<std::size_t>(input)] : -1;
}

int getModuleOutputType(int kind, int pin)
{
    if (pin < 0 || pin >= getModuleOutputCount(kind))
        return -1;
    // The engine's output type codes are the output numbering.
    return GetModuleOutputType(kind, toEngineOutput(kind, pin));
}

juce::String getModuleInputName(int kind, int input)
{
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
    for (const LookRow& row : kLooks)
        if (row.kind == kind)
            return &row.look;
    return nullptr;
}

ModulePanelClass getModulePanelClass(int kind)
{
    const PanelRow* row = FindPanel(kind);
    return row != nullptr ? row->panel : ModulePanelClass::None;
}

const char* getModulePanelSkin(int kind)
{
    const PanelRow* row = FindPanel(kind);
    return row != nullptr ? row->skin : nullptr;
}

} // namespace Morvane::Kelto
