/*
 * Answers what an input or output pin of a module kind is called. Both public lookups go through
 * NamesOf, which asks the effect table first and then a switch over the constant arrays, and end
 * in Pick, which checks the pin against the list's length. An unknown kind yields two empty lists,
 * so it needs no handling of its own and ends as a null name. The mixer's forty names are
 * generated instead of listed, and are built on the first request for any pin of that kind.
 */
#include "model/ModulePinNames.h"

#include "interface/EffectKinds.h"

#include <span>

namespace Morvane::Kelto {

namespace {

using Names = std::span<const char* const>;

// In these arrays the position is the pin number, counted from 0. Inserting or reordering an entry
// therefore renames the pins after it.
constexpr const char* kTrig[] = {"TRIG"};
constexpr const char* kKeyboardOut[] = {"TRIG", "KF 1", "KF 2", "KF 3", "KF 4", "VELOCITY", "Trig 1", "Trig 2",
                                        "Trig 3", "Trig 4"};
constexpr const char* kOscillatorIn[] = {"FM", "AM", "PWM", "SYNC"};
constexpr const char* kOscillatorOut[] = {"AUDIO", "SYNC"};
constexpr const char* kFilterIn[] = {"AUDIO", "FM", "RM", "AM"};
constexpr const char* kAudio[] = {"AUDIO"};
constexpr const char* kDualStereo[] = {"Audio L1", "Audio R1", "Audio L2", "Audio R2"};
constexpr const char* kEnvelopeIn[] = {"TRIG", "ATT", "DEC", "REL", "SUS", "AM"};
constexpr const char* kEnvelopeOut[] = {"OUTPUT", "END"};
constexpr const char* kVcaIn[] = {"AUDIO", "ENV", "AM", "PAN"};
constexpr const char* kStereoLR[] = {"Audio L", "Audio R"};
constexpr const char* kLfoIn[] = {"TRIG", "AM", "FM", "PWM"};
constexpr const char* kOutput[] = {"OUTPUT"};
constexpr const char* kMiniMixerIn[] = {"Audio 1", "Audio 2", "Audio 3", "Audio 4", "Audio 5", "AM"};
constexpr const char* kAudio12[] = {"Audio 1", "Audio 2"};
constexpr const char* kRingModIn[] = {"TRIG", "AUDIO", "MULT", "HFO_FREQ", "HFO_AMOUNT", "DC_OFFSET"};
constexpr const char* kBodShiftIn[] = {"AUDIO", "FM", "AM"};
constexpr const char* kBodShiftOut[] = {"Audio A", "Audio B", "MIX"};
constexpr const char* kProgInputsOut[] = {"Pitch Bend", "Pressure", "Mod Wheel", "Expression"};
constexpr const char* kEffectIn[] = {"Audio L", "Audio R", "Mod 1", "Mod 2", "Mod 3", "Mod 4",
                                     "Mod 5",   "Mod 6",   "Mod 7", "Mod 8"};
constexpr const char* kMultiModeIn[] = {"Audio L", "Audio R", "FM1", "RM1", "MM1"};
constexpr const char* kFakeSourceOut[] = {"Audio 1", "Audio 2", "Audio 3", "Audio 4",
                                          "Audio 5", "Audio 6", "Audio 7", "Audio 8"};
constexpr const char* kCVModulatorIn[] = {"CV IN", "AM"};
constexpr const char* kCVOut[] = {"CV OUT"};
constexpr const char* kStereoFilterIn[] = {"Audio L", "Audio R", "FM1", "RM1", "AM1"};
constexpr const char* kSampleOscillatorIn[] = {"TRIG", "FM", "AM", "VELOCITY"};
constexpr const char* kKarplusIn[] = {"Audio IN", "FM", "DAMP"};
constexpr const char* kOut[] = {"OUT"};
constexpr const char* kSpringMassIn[] = {"Audio IN", "AM", "MASS", "STIF", "DAMP"};
constexpr const char* kPlayerIn[] = {"TRIG", "FM", "AM"};

// "INP01_L", "INP01_R" ... "INP20_R".
struct MixerInputNames
{
    // Seven characters and the terminator, as in "INP20_R", fill the 8 bytes exactly, so a longer
    // pattern needs a wider row.
    char text[40][8];
    const char* pointers[40];
};

// Fills in the text alone and leaves the pointers null, because pointers into this local object
// would not survive its return.
constexpr MixerInputNames BuildMixerInputNames()
{
    MixerInputNames names{};
    for (int i = 0; i < 40; ++i)
    {
        // Two pins share a channel, left before right: i = 0 gives channel 1 and "INP01_L", i = 39
        // gives 39 / 2 + 1 = 20 and "INP20_R".
        const int channel = i / 2 + 1;
        char* t = names.text[i];
        t[0] = 'I';
        t[1] = 'N';
        t[2] = 'P';
        t[3] = static_cast<char>('0' + channel / 10);
        t[4] = static_cast<char>('0' + channel % 10);
        t[5] = '_';
        t[6] = i % 2 == 0 ? 'L' : 'R';
        t[7] = '\0';
    }
    return names;
}

// Sets the pointers in the constructor body, when the text already sits at its final address. They
// point into the object itself, so a copy would still refer to the text of its source.
struct MixerInputTable
{
    MixerInputNames names = BuildMixerInputNames();
    MixerInputTable()
    {
        for (int i = 0; i < 40; ++i)
            names.pointers[i] = names.text[i];
    }
};

Names MixerInputs()
{
    // A function-local static is built once, even with concurrent first calls, and is not moved
    // afterwards, so the span and the names in it stay valid after the return.
    static const MixerInputTable table;
    return Names(table.names.pointers);
}

struct PinNames
{
    Names inputs;
    Names outputs;
};

// The effect kinds' names are in their rows.
PinNames NamesOf(int kind)
{
    // A row in the effect table wins over the switch, so a case below has an effect only for a
    // kind without such a row.
    if (const EffectDescriptor* row = FindEffectKind(kind))
        return {row->inputPins, row->outputPins};
    switch (kind)
    {
        // An empty list on one side means the kind has no named pins there, and Pick then returns
        // null for whatever pin is asked.
        case 1: return {{}, kTrig};
        case 2: return {{}, kKeyboardOut};
        case 3: return {kOscillatorIn, kOscillatorOut};
        case 4: return {kFilterIn, kAudio};
        case 5: return {kDualStereo, kDualStereo};
        case 6: return {kEnvelopeIn, kEnvelopeOut};
        case 7: return {kVcaIn, kStereoLR};
        case 8: return {kLfoIn, kOutput};
        case 9: return {kMiniMixerIn, kAudio};
        case 13: return {kRingModIn, kAudio};
        case 14: return {kBodShiftIn, kBodShiftOut};
        case 33: return {MixerInputs(), kStereoLR};
        case 47: return {{}, kProgInputsOut};
        case 49: return {kEffectIn, kStereoLR};
        case 51: return {kMultiModeIn, kStereoLR};
        case 58: return {{}, kFakeSourceOut};
        case 62: return {kAudio, {}};
        case 73: return {kCVModulatorIn, kCVOut};
        case 74: return {kStereoFilterIn, kStereoLR};
        case 75: return {kSampleOscillatorIn, kStereoLR};
        case 82: return {kKarplusIn, kOut};
        case 83: return {kSpringMassIn, kOut};
        case 87: return {kAudio12, kAudio12};
        case 104: return {kPlayerIn, kStereoLR};
        case 107: return {kPlayerIn, kStereoLR};
        default: return {};
    }
}

// Valid pins run from 0 to size - 1: with the four oscillator inputs, pin 3 gives "SYNC", while 4
// and -1 both give null.
const char* Pick(Names names, int pin)
{
    return pin >= 0 && static_cast<std::size_t>(pin) < names.size() ? names[static_cast<std::size_t>(pin)] : nullptr;
}

} // namespace

const char* GetModuleInputName(int kind, int pin) { return Pick(NamesOf(kind).inputs, pin); }
const char* GetModuleOutputName(int kind, int pin) { return Pick(NamesOf(kind).outputs, pin); }

} // namespace Morvane::Kelto
