#pragma once

// What the modular editor knows of an instrument program ("path"): its module slots 0-46,
// the seven cable types with their two numberings, colours and compatibility, and per
// module kind its pins, box look and panel skin. Constant data and pure functions; every
// lookup takes any int and answers "none" (0, -1, empty, false, null) outside its table.

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

namespace Morvane::Kelto {

// The slots of one instrument program the editor shows; a module is known by its slot.
constexpr int kPathSlotCount = 47;

constexpr bool IsPathSlot(int slot)
{
    return slot >= 0 && slot < kPathSlotCount;
}

// Kind and instance (rank among the slots of its kind) of a path slot; -1 outside 0-46.
int GetPathSlotKind(int slot);
int GetPathSlotInstance(int slot);

// The pad and the two outputs stay in every program.
bool IsDeletableModuleSlot(int slot);

// Whether the modules list offers the kind: a path kind other than SampleServerSettings (59)
// and SampleOscillator (75).
bool IsListedModuleKind(int kind);

// Cable types as input pins number them.
namespace CableInput {
constexpr int EnvModulation = 0;
constexpr int Trig = 1;
constexpr int Audio = 2;
constexpr int FastModulation = 3;
constexpr int MediumModulation = 4;
constexpr int SlowModulation = 5;
constexpr int Sync = 6;
constexpr int Count = 7;
} // namespace CableInput

// Cable types as output pins and the connection word's type field number them.
namespace CableOutput {
constexpr int EnvModulation = 0;
constexpr int Audio = 1;
constexpr int MediumModulation = 2;
constexpr int SlowModulation = 3;
constexpr int Trig = 4;
constexpr int Sync = 5;
constexpr int Count = 6;
} // namespace CableOutput

// Whether a cable may run from an output of outputType to an input of inputType.
bool isCableCompatible(int outputType, int inputType);

// The type record every pin and cable carries.
struct PinTypeInfo
{
    PinTypeInfo() = default;
    PinTypeInfo(int newType, bool newIsInput);

    // Stores the type and numbering and marks the record set; name and colour follow only
    // for a number of that numbering, any other keeps them.
    void setType(int newType, bool newIsInput);

    std::int32_t type = 0;
    bool isInput = false;
    bool set = false;
    juce::Colour colour{0xFF000000};
    juce::String name;
};

// Input counts include inputs the engine has but no pin shows (SampleOscillator 4, Sampler
// and Rex Player 3); output counts are the box's output pins. 0 for kinds outside the path.
int getModuleInputCount(int kind);
int getModuleOutputCount(int kind);
// The input pins shown: the first ones of the count.
int getModuleShownInputCount(int kind);

// Output pin n is engine output n, but the pad's pin 2 is its engine output 5.
int toEngineOutput(int kind, int pin);
int toDisplayOutput(int kind, int engineOutput);

// Type of an input (input numbering) or output pin (output numbering); -1 for none, and for
// the inputs no pin shows.
int getModuleInputType(int kind, int input);
int getModuleOutputType(int kind, int pin);

// Name shown on the pin; empty for none.
juce::String getModuleInputName(int kind, int input);
juce::String getModuleOutputName(int kind, int pin);

// The box's look: background image, white and black icon (paths from the resources root)
// and whether title and icon are the dark ones. Null for kinds without a look (59, 75 and
// every kind outside the path).
struct ModuleLook
{
    const char* background;
    const char* whiteIcon;
    const char* blackIcon;
    bool dark;

    const char* icon() const { return dark ? blackIcon : whiteIcon; }
    juce::Colour titleColour() const { return juce::Colour(dark ? 0xFF000000u : 0xFFFFFFFFu); }
};

const ModuleLook* getModuleLook(int kind);

// The panel inside a box and its skin (path from the resources root); None and null for
// kinds without a panel.
enum class ModulePanelClass
{
    None,
    Module,
    Filter,
    Envelope,
    StereoFilter,
    SpringMass,
};

ModulePanelClass getModulePanelClass(int kind);
const char* getModulePanelSkin(int kind);

} // namespace Morvane::Kelto
