/*
 * Checks the integer vocabulary of the module path: which outputs may feed which inputs, what kind
 * and instance a slot holds, and which pins, look and panel a kind has. The tests compare literal
 * tables with the vocabulary's functions, then probe numbers outside the valid range, where the
 * answer must be false, 0, -1, empty, null or the number unchanged. InputPins, OutputPins and
 * KindFacts gather many small queries into text, so that one comparison covers a whole kind. Input
 * and output pin types are numbered separately, so a type number has a meaning only together with
 * its direction.
 */
#include "editor/instrument/paths/ModulePathVocabulary.h"

#include "interface/ModuleKind.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>
#include <vector>

namespace Morvane::Kelto {
namespace {

TEST(ModulePathVocabulary, CompatibilityMatrixAndItsBounds)
{
    // Rows by output type, columns by input type (Env, Trig, Audio, Fast, Medium, Slow, Sync).
    const char* const expected[] = {"1001110", "0011100", "0001110", "0001110", "0100000", "0000001"};
    // Row 1, "0011100", lets an Audio output feed Audio, Fast and Medium inputs but not Slow,
    // which is column 5. The loops index the strings directly, so the table needs as many rows and
    // columns as the two Count values.
    for (int o = 0; o < CableOutput::Count; ++o)
        for (int i = 0; i < CableInput::Count; ++i)
            EXPECT_EQ(isCableCompatible(o, i), expected[o][i] == '1') << o << ", " << i;

    // These two go through the named constants instead of loop numbers: the first is the '1' at
    // row 1, column 2, the second the '0' at row 1, column 5.
    EXPECT_TRUE(isCableCompatible(CableOutput::Audio, CableInput::Audio));
    EXPECT_FALSE(isCableCompatible(CableOutput::Audio, CableInput::SlowModulation));
    // The list's element type is deduced from the first entry, which is why it spells out
    // std::pair and the bare braces after it need not. 6 is the first output number past the six
    // rows and 7 the first input number past the seven columns.
    for (auto [o, i] : {std::pair{6, 0}, {0, 7}, {-1, 0}, {0, -1}, {INT_MIN, INT_MAX}, {INT_MAX, 2}})
        EXPECT_FALSE(isCableCompatible(o, i)) << o << ", " << i;
}

TEST(ModulePathVocabulary, PinTypeInfoTakesNameAndColourFromItsNumbering)
{
    // Only the set flag tells a blank record from a real pin, because type 0 is itself a valid
    // number: Env Modulation in both directions.
    const PinTypeInfo blank;
    EXPECT_EQ(blank.type, 0);
    EXPECT_FALSE(blank.isInput);
    EXPECT_FALSE(blank.set);
    EXPECT_EQ(blank.colour.getARGB(), 0xFF000000u);
    EXPECT_TRUE(blank.name.isEmpty());

    struct Case
    {
        int type;
        bool isInput;
        const char* name;
        juce::uint32 colour;
    };
    // The same number reads differently by direction: 1 is Trig as an input but Audio as an
    // output, and Medium Modulation is 4 in but 2 out. Audio also has two reds, one per direction,
    // while the other names that occur in both directions share one colour.
    const Case cases[] = {
        {2, true, "Audio", 0xFFDE0000},           {1, false, "Audio", 0xFFFF0000},
        {0, true, "Env Modulation", 0xFF008000},  {0, false, "Env Modulation", 0xFF008000},
        {1, true, "Trig", 0xFFFFDE00},            {4, false, "Trig", 0xFFFFDE00},
        {3, true, "Fast Modulation", 0xFF0088FF}, {4, true, "Medium Modulation", 0xFF0088FF},
        {2, false, "Medium Modulation", 0xFF0088FF}, {5, true, "Slow Modulation", 0xFF0088FF},
        {3, false, "Slow Modulation", 0xFF0088FF}, {6, true, "Sync", 0xFFFF8400},
        {5, false, "Sync", 0xFFFF8400},
    };
    for (const Case& c : cases)
    {
        const PinTypeInfo info(c.type, c.isInput);
        EXPECT_TRUE(info.set);
        EXPECT_EQ(info.type, c.type);
        EXPECT_EQ(info.isInput, c.isInput);
        EXPECT_EQ(info.name, c.name) << c.type << (c.isInput ? " in" : " out");
        EXPECT_EQ(info.colour.getARGB(), c.colour) << c.type << (c.isInput ? " in" : " out");
    }

    // A number outside the numbering keeps what the record had, but marks it set.
    PinTypeInfo info(2, true);
    // 6 is a valid input number, Sync, but one past the last output number, 5, so with isInput
    // false it counts as unknown. One record goes through the three calls, so the name and colour
    // checked are still those of the Audio input it was built as.
    for (int type : {6, -1, 100})
    {
        info.setType(type, false);
        EXPECT_TRUE(info.set);
        EXPECT_EQ(info.type, type);
        EXPECT_FALSE(info.isInput);
        EXPECT_EQ(info.name, "Audio");
        EXPECT_EQ(info.colour.getARGB(), 0xFFDE0000u);
    }
    // Built straight from an unknown number, the record has nothing earlier to keep, so the blank
    // name and opaque black remain although set is true.
    const PinTypeInfo unknown(7, true);
    EXPECT_TRUE(unknown.set);
    EXPECT_TRUE(unknown.name.isEmpty());
    EXPECT_EQ(unknown.colour.getARGB(), 0xFF000000u);
}

TEST(ModulePathVocabulary, SlotsOfAPath)
{
    struct Case
    {
        int slot, kind, instance;
        bool deletable;
    };
    // The instance is the slot's place within the run of its kind: kind 3 starts at slot 1, so
    // slot 9 is instance 9 - 1 = 8. The rows for kinds 2 and 7, at slots 0, 20 and 21, are the
    // ones that may not be deleted.
    const Case cases[] = {
        {0, 2, 0, false},  {1, 3, 0, true},   {9, 3, 8, true},   {10, 4, 0, true},  {16, 6, 2, true},
        {20, 7, 0, false}, {21, 7, 1, false}, {23, 8, 1, true},  {27, 9, 3, true},  {28, 13, 0, true},
        {31, 14, 1, true}, {37, 59, 5, true}, {39, 73, 1, true}, {40, 74, 0, true}, {41, 75, 0, true},
        {43, 82, 1, true}, {44, 83, 0, true}, {45, 104, 0, true}, {46, 107, 0, true},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(GetPathSlotKind(c.slot), c.kind) << c.slot;
        EXPECT_EQ(GetPathSlotInstance(c.slot), c.instance) << c.slot;
        EXPECT_EQ(IsDeletableModuleSlot(c.slot), c.deletable) << c.slot;
    }
    // Program and master slots, and anything else, are outside the path.
    for (int slot : {-1, 47, 56, 1304, 1305, INT_MIN, INT_MAX})
    {
        // The answer for no slot is -1 because 0 is a real instance. 47 is the first number after
        // the last path slot, 46.
        EXPECT_EQ(GetPathSlotKind(slot), -1) << slot;
        EXPECT_EQ(GetPathSlotInstance(slot), -1) << slot;
        EXPECT_FALSE(IsDeletableModuleSlot(slot)) << slot;
    }
}

// Pins as a box shows them: "NAME:type" in the pin's numbering.
std::vector<std::string> InputPins(int kind)
{
    std::vector<std::string> pins;
    // Walks the shown inputs only, so kind 75 yields two entries although it counts four inputs.
    for (int i = 0; i < getModuleShownInputCount(kind); ++i)
        pins.push_back((getModuleInputName(kind, i) + ":" + juce::String(getModuleInputType(kind, i))).toStdString());
    return pins;
}

std::vector<std::string> OutputPins(int kind)
{
    std::vector<std::string> pins;
    // Outputs have no separate shown count, so this is the kind's full list; a kind without
    // outputs, such as 7, gives an empty vector.
    for (int i = 0; i < getModuleOutputCount(kind); ++i)
        pins.push_back((getModuleOutputName(kind, i) + ":" + juce::String(getModuleOutputType(kind, i))).toStdString());
    return pins;
}

using Pins = std::vector<std::string>;

TEST(ModulePathVocabulary, PinsOfEachKind)
{
    struct Case
    {
        int kind;
        // The full count, hidden inputs included, so it can exceed the entries in inputs: kind 104
        // has 3 against 2.
        int inputCount;
        Pins inputs;
        Pins outputs;
    };
    // The number after the colon follows the pin's direction: "AUDIO:2" among inputs and "AUDIO:1"
    // among outputs are both Audio, and the SYNC pins of kind 3 are 6 in and 5 out.
    const Case cases[] = {
        {2, 0, {}, {"TRIG:4", "KF 1:3", "VELOCITY:3"}},
        {3, 4, {"FM:3", "AM:5", "PWM:5", "SYNC:6"}, {"AUDIO:1", "SYNC:5"}},
        {4, 4, {"AUDIO:2", "FM:4", "RM:5", "AM:5"}, {"AUDIO:1"}},
        {6, 6, {"TRIG:1", "ATT:5", "DEC:5", "REL:5", "SUS:5", "AM:5"}, {"OUTPUT:0", "END:4"}},
        {7, 4, {"AUDIO:2", "ENV:0", "AM:5", "PAN:5"}, {}},
        {8, 4, {"TRIG:1", "AM:5", "FM:5", "PWM:5"}, {"OUTPUT:3"}},
        {9, 6, {"Audio 1:2", "Audio 2:2", "Audio 3:2", "Audio 4:2", "Audio 5:2", "AM:5"}, {"AUDIO:1"}},
        {13, 3, {"TRIG:1", "AUDIO:2", "MULT:2"}, {"AUDIO:1"}},
        {14, 3, {"AUDIO:2", "FM:5", "AM:5"}, {"Audio A:1", "Audio B:1", "MIX:1"}},
        {59, 0, {}, {}},
        {73, 2, {"CV IN:5", "AM:5"}, {"CV OUT:3"}},
        {74, 5, {"Audio L:2", "Audio R:2", "FM1:4", "RM1:5", "AM1:5"}, {"Audio L:1", "Audio R:1"}},
        {75, 4, {"TRIG:1", "FM:3"}, {"Audio L:1", "Audio R:1"}},
        {82, 3, {"Audio IN:2", "FM:4", "DAMP:5"}, {"OUT:1"}},
        {83, 5, {"Audio IN:2", "AM:5", "MASS:5", "STIF:5", "DAMP:5"}, {"OUT:1"}},
        {104, 3, {"TRIG:1", "FM:3"}, {"Audio L:1", "Audio R:1"}},
        {107, 3, {"TRIG:1", "FM:3"}, {"Audio L:1", "Audio R:1"}},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(getModuleInputCount(c.kind), c.inputCount) << c.kind;
        // Comparing whole vectors also checks the order, which matters because a pin is addressed
        // by its index.
        EXPECT_EQ(InputPins(c.kind), c.inputs) << c.kind;
        EXPECT_EQ(OutputPins(c.kind), c.outputs) << c.kind;
    }

    // Hidden inputs are counted but have no type.
    EXPECT_EQ(getModuleInputType(75, 2), -1);
    EXPECT_EQ(getModuleInputType(104, 2), -1);
    // Kind 75 has inputs 0 to 3, so 4 does not exist, while 2 is counted but hidden. Both answer
    // -1, so the type alone cannot tell the two cases apart; the counts can.
    EXPECT_EQ(getModuleInputType(75, 4), -1);

    // Kinds outside the path and pins outside a kind have nothing.
    for (int kind : {-1, 0, 1, 5, 33, 108, INT_MAX})
    {
        // A count of 0 lets callers loop over a kind number without checking it first, as
        // InputPins, OutputPins and KindFacts do.
        EXPECT_EQ(getModuleInputCount(kind), 0) << kind;
        EXPECT_EQ(getModuleShownInputCount(kind), 0) << kind;
        EXPECT_EQ(getModuleOutputCount(kind), 0) << kind;
        EXPECT_EQ(getModuleInputType(kind, 0), -1) << kind;
        EXPECT_EQ(getModuleOutputType(kind, 0), -1) << kind;
        EXPECT_TRUE(getModuleInputName(kind, 0).isEmpty()) << kind;
        EXPECT_TRUE(getModuleOutputName(kind, 0).isEmpty()) << kind;
    }
    // Kind 2 has outputs 0 to 2, so 3 is the first number past them. For kind 6, with six inputs,
    // 3 is a real pin, so the input checks swap it for 6.
    for (int pin : {-1, 3, INT_MIN, INT_MAX})
    {
        EXPECT_EQ(getModuleOutputType(2, pin), -1) << pin;
        EXPECT_TRUE(getModuleOutputName(2, pin).isEmpty()) << pin;
        EXPECT_EQ(getModuleInputType(6, pin == 3 ? 6 : pin), -1) << pin;
        EXPECT_TRUE(getModuleInputName(6, pin == 3 ? 6 : pin).isEmpty()) << pin;
    }

    // Every shown input can be fed by some output.
    for (int kind = 0; kind < 108; ++kind)
        for (int i = 0; i < getModuleShownInputCount(kind); ++i)
        {
            // Only shown inputs are tried, because a hidden one has type -1, which lies outside
            // the matrix and would fail here. For a Sync input, type 6, the flag turns true at
            // output 5. An input type whose matrix column held no '1' would be caught by this
            // scan.
            bool fed = false;
            for (int o = 0; o < CableOutput::Count; ++o)
                fed = fed || isCableCompatible(o, getModuleInputType(kind, i));
            EXPECT_TRUE(fed) << kind << " input " << i;
        }
}

TEST(ModulePathVocabulary, PadOutputsRemapOnlyThePadsThirdPin)
{
    // The pad is kind 2: its third pin, index 2 on display, is output 5 in the engine, and the
    // second call undoes the first.
    EXPECT_EQ(toEngineOutput(2, 2), 5);
    EXPECT_EQ(toDisplayOutput(2, 5), 2);
    for (int pin : {0, 1})
    {
        EXPECT_EQ(toEngineOutput(2, pin), pin);
        EXPECT_EQ(toDisplayOutput(2, pin), pin);
    }
    // 2 and 5 are tried on other kinds to show that the remap depends on the kind as well as the
    // number. Negative kinds and pins come back unchanged, so these functions translate but do not
    // validate.
    for (int kind : {3, 6, 14, 104, -1})
        for (int n : {0, 1, 2, 5, -1})
        {
            EXPECT_EQ(toEngineOutput(kind, n), n) << kind;
            EXPECT_EQ(toDisplayOutput(kind, n), n) << kind;
        }
}

TEST(ModulePathVocabulary, LooksAndPanelsByKind)
{
    struct Case
    {
        int kind;
        const char* background;
        const char* icon;
        juce::uint32 title;
    };
    // Icon and title go together: a dark look takes the black icon and black title, a light one
    // the white pair.
    const Case cases[] = {
        {2, "MediumModule.png", "icons/PadBlack.png", 0xFF000000},
        {6, "MediumModule.png", "icons/EnvBlack.png", 0xFF000000},
        {3, "LightModule.png", "icons/OscWhite.png", 0xFFFFFFFF},
        {104, "LightModule.png", "icons/SamplerWhite.png", 0xFFFFFFFF},
        {107, "LightModule.png", "icons/RexPlayerWhite.png", 0xFFFFFFFF},
        {74, "BlueModule.png", "icons/FilterBlack.png", 0xFF000000},
        {83, "BlueModule.png", "icons/SpringMassBlack.png", 0xFF000000},
        {7, "Output.png", "icons/VCABlack.png", 0xFF000000},
    };
    const juce::String root = "Resources/GUI/Images/modular/";
    for (const Case& c : cases)
    {
        const ModuleLook* look = getModuleLook(c.kind);
        // An assertion, because the lines after it dereference the pointer; a missing look ends
        // the test here instead of crashing it.
        ASSERT_NE(look, nullptr) << c.kind;
        EXPECT_EQ(juce::String(look->background), root + c.background);
        EXPECT_EQ(juce::String(look->icon()), root + c.icon);
        EXPECT_EQ(look->titleColour().getARGB(), c.title);
    }
    // The modules list draws every kind with its white icon.
    EXPECT_EQ(juce::String(getModuleLook(82)->whiteIcon), root + "icons/KarplusStrongWhite.png");
    // Kinds 59 and 75 do occupy path slots, 37 and 41 in the slot table, yet have no look, so a
    // caller must expect null even for a kind that is in the path.
    for (int kind : {59, 75, 0, -1, 108})
        EXPECT_EQ(getModuleLook(kind), nullptr) << kind;

    EXPECT_EQ(getModulePanelClass(3), ModulePanelClass::Module);
    EXPECT_STREQ(getModulePanelSkin(3), "Resources/GUI/modular/oscillator/oscillator.xml");
    EXPECT_EQ(getModulePanelClass(4), ModulePanelClass::Filter);
    EXPECT_EQ(getModulePanelClass(6), ModulePanelClass::Envelope);
    EXPECT_EQ(getModulePanelClass(74), ModulePanelClass::StereoFilter);
    EXPECT_STREQ(getModulePanelSkin(74), "Resources/GUI/modular/stereo_filter/stereo_filter.xml");
    EXPECT_EQ(getModulePanelClass(83), ModulePanelClass::SpringMass);
    EXPECT_STREQ(getModulePanelSkin(82), "Resources/GUI/modular/karplus_strong/karplus_strong.xml");
    // A look does not imply a panel: 2, 7, 104 and 107 have a box look but no panel class, and a
    // class of None goes with a null skin.
    for (int kind : {2, 7, 104, 107, 59, 75, -1})
    {
        EXPECT_EQ(getModulePanelClass(kind), ModulePanelClass::None) << kind;
        EXPECT_EQ(getModulePanelSkin(kind), nullptr) << kind;
    }

    for (int kind : {2, 3, 4, 6, 7, 8, 9, 13, 14, 73, 74, 82, 83, 104, 107})
        EXPECT_TRUE(IsListedModuleKind(kind)) << kind;
    for (int kind : {59, 75, 0, 5, -1, 108})
        EXPECT_FALSE(IsListedModuleKind(kind)) << kind;
}

// What the vocabulary says of one kind on one line: whether the modules list offers it, its
// input types by input ('-' for an input without a pin), its box look and its panel.
std::string KindFacts(int kind)
{
    std::string types;
    // Uses the full count, unlike InputPins, so hidden inputs leave a mark: kind 75 gives "13--".
    for (int i = 0; i < getModuleInputCount(kind); ++i)
    {
        const int type = getModuleInputType(kind, i);
        // Types run from 0 to 6, so one digit per input is enough and the position in the string
        // is the input's index.
        types += type < 0 ? '-' : static_cast<char>('0' + type);
    }
    const juce::String images = "Resources/GUI/Images/modular/";
    const juce::String panels = "Resources/GUI/modular/";
    std::string look = "-";
    // A kind without a look keeps the "-". Cutting the common folder shortens the expected rows;
    // an image outside that folder would keep its full path and fail the comparison.
    if (const ModuleLook* l = getModuleLook(kind))
        look = (juce::String(l->background).replace(images, "") + " " + juce::String(l->whiteIcon).replace(images, "") +
                " " + juce::String(l->blackIcon).replace(images, "") + (l->dark ? " dark" : " light"))
                   .toStdString();
    const char* skin = getModulePanelSkin(kind);
    // The class is printed as its enum value, so the rows also fix the order of ModulePanelClass,
    // from None as 0 to SpringMass as 5. The explicit std::string at the front makes the chain of
    // + join strings.
    return std::string(IsListedModuleKind(kind) ? "listed" : "-") + " [" + types + "] " + look + " | " +
           std::to_string(static_cast<int>(getModulePanelClass(kind))) + " " +
           (skin != nullptr ? juce::String(skin).replace(panels, "").toStdString() : std::string("-"));
}

TEST(ModulePathVocabulary, EveryKindHasTheFactsOfItsRowAndNoOtherKindHasAny)
{
    using K = ModuleKind;
    // SampleServerSettings has a row equal to the empty answer: it is a named kind about which the
    // vocabulary has no facts.
    const std::map<ModuleKind, std::string> expected = {
        {K::Keyboard, "listed [] MediumModule.png icons/PadWhite.png icons/PadBlack.png dark | 0 -"},
        {K::Oscillator, "listed [3556] LightModule.png icons/OscWhite.png icons/OscBlack.png light | 1 "
                        "oscillator/oscillator.xml"},
        {K::Filter, "listed [2455] BlueModule.png icons/FilterWhite.png icons/FilterBlack.png dark | 2 "
                    "filter/filter.xml"},
        {K::Envelope, "listed [155555] MediumModule.png icons/EnvWhite.png icons/EnvBlack.png dark | 3 "
                      "envelope/envelope.xml"},
        {K::Vca, "listed [2055] Output.png icons/VCAWhite.png icons/VCABlack.png dark | 0 -"},
        {K::Lfo, "listed [1555] MediumModule.png icons/LfoWhite.png icons/LfoBlack.png dark | 1 lfo/lfo.xml"},
        {K::MiniMixer, "listed [222225] BlueModule.png icons/MixerWhite.png icons/MixerBlack.png dark | 1 "
                       "mini_mixer/mini_mixer.xml"},
        {K::RingMod, "listed [122] BlueModule.png icons/RingModWhite.png icons/RingModBlack.png dark | 1 "
                     "ring_mod/ring_mod.xml"},
        {K::BodShift, "listed [255] BlueModule.png icons/BodShiftWhite.png icons/BodShiftBlack.png dark | 1 "
                      "bod_shift/bod_shift.xml"},
        {K::SampleServerSettings, "- [] - | 0 -"},
        {K::CVModulator, "listed [55] BlueModule.png icons/CVModWhite.png icons/CVModBlack.png dark | 1 "
                         "cv_modulator/cv_modulator.xml"},
        {K::StereoFilter, "listed [22455] BlueModule.png icons/FilterWhite.png icons/FilterBlack.png dark | 4 "
                          "stereo_filter/stereo_filter.xml"},
        {K::SampleOscillator, "- [13--] - | 0 -"},
        {K::KarplusStrong, "listed [245] BlueModule.png icons/KarplusStrongWhite.png icons/KarplusStrongBlack.png "
                           "dark | 1 karplus_strong/karplus_strong.xml"},
        {K::SpringMass, "listed [25555] BlueModule.png icons/SpringMassWhite.png icons/SpringMassBlack.png dark | 5 "
                        "spring_mass/spring_mass.xml"},
        {K::SamplePlayer, "listed [13-] LightModule.png icons/SamplerWhite.png icons/SamplerBlack.png light | 0 -"},
        {K::RexPlayer, "listed [13-] LightModule.png icons/RexPlayerWhite.png icons/RexPlayerBlack.png light | 0 -"},
    };
    const std::string nothing = "- [] - | 0 -";
    // Walks the numbers without a row too, and those must give the empty answer. A kind that gains
    // facts therefore needs a row here.
    for (int kind = 0; kind <= ToInt(ModuleKind::RexPlayer); ++kind)
    {
        const auto row = expected.find(static_cast<ModuleKind>(kind));
        EXPECT_EQ(KindFacts(kind), row != expected.end() ? row->second : nothing) << "kind " << kind;
    }
    for (int kind : {-1, ToInt(ModuleKind::RexPlayer) + 1, 255, 256, INT_MIN, INT_MAX})
        EXPECT_EQ(KindFacts(kind), nothing) << "kind " << kind;
}

} // namespace
} // namespace Morvane::Kelto
