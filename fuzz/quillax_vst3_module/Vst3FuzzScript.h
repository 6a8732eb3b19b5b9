#pragma once

// A scripted VST3 guest whose every answer comes from the fuzz input, and the writer of such
// inputs for the seed program. The input, little-endian:
//   1 byte flags (bit 0 controller class first, 1 factory2, 2 audio class, 3 single
//   component, 4 MIDI mapping, 5 unit info, 6 view)
//   vendor and class name: 1 byte length (% 81), the bytes
//   input and output buses: 1 byte count (% 5), each 1 byte type (% 2), 4 bytes channels,
//   1 byte flags
//   1 byte event inputs (% 3)
//   parameters: 1 byte count (% 17), each 4 bytes id, 4 bytes flags, 4 bytes steps,
//   8 bytes default, 1 byte title length (% 129), the bytes
//   controllers: 1 byte count (% 8), each 1 byte number, 4 bytes id
//   component and controller states: 1 byte length (% 64), the bytes
//   output changes: 1 byte count (% 4), each 4 bytes id, 4 bytes offset, 8 bytes value
// What follows is the target's own.

#include "FuzzInput.h"
#include "Vst3Fakes.h"

#include <string>

namespace Morvane::Quillax::Fuzzing {

inline std::string Text(Input& in, std::size_t limit)
{
    const std::vector<std::uint8_t> bytes = in.Bytes(in.Number(1) % (limit + 1));
    return std::string(bytes.begin(), bytes.end());
}

inline Testing::GuestScript ReadScript(Input& in)
{
    using namespace Testing;
    GuestScript script;
    const auto flags = in.Number(1);
    script.controllerClassFirst = flags & 1;
    script.factory2 = flags & 2;
    script.audioClass = flags & 4;
    script.singleComponent = flags & 8;
    script.midiMapping = flags & 16;
    script.unitInfo = flags & 32;
    script.view = flags & 64;
    script.vendor = Text(in, 80);
    script.className = Text(in, 80);
    for (auto* buses : {&script.inputs, &script.outputs})
    {
        buses->clear();
        const auto count = in.Number(1) % 5;
        for (std::uint64_t i = 0; i < count; ++i)
        {
            const auto type = in.Number(1) % 2 == 0 ? SbVst::kMain : SbVst::kAux;
            const std::int32_t channels = in.Int32();
            buses->push_back(Bus(type, channels, static_cast<Sb::uint32>(in.Number(1))));
        }
    }
    script.eventInputs = static_cast<int>(in.Number(1) % 3);
    script.parameters.clear();
    const auto parameters = in.Number(1) % 17;
    for (std::uint64_t i = 0; i < parameters; ++i)
    {
        SbVst::ParameterInfo info{};
        info.id = static_cast<SbVst::ParamID>(in.Number(4));
        info.flags = in.Int32();
        info.stepCount = in.Int32();
        info.defaultNormalizedValue = in.Double();
        const std::vector<std::uint8_t> title = in.Bytes(in.Number(1) % 129);
        for (std::size_t c = 0; c < title.size() && c < std::size(info.title); ++c)
            info.title[c] = static_cast<Sb::char16>(title[c] | (c % 3 == 2 ? 0x100 : 0));
        script.parameters.push_back(info);
    }
    const auto controllers = in.Number(1) % 8;
    for (std::uint64_t i = 0; i < controllers; ++i)
    {
        const auto number = static_cast<int>(in.Number(1));
        script.controllers[number] = static_cast<SbVst::ParamID>(in.Number(4));
    }
    for (auto* state : {&script.componentState, &script.controllerState})
        *state = in.Bytes(in.Number(1) % 64);
    const auto changes = in.Number(1) % 4;
    for (std::uint64_t i = 0; i < changes; ++i)
    {
        const auto id = static_cast<SbVst::ParamID>(in.Number(4));
        const std::int32_t offset = in.Int32();
        script.outputChanges.push_back({id, offset, in.Double()});
    }
    return script;
}

// The writer: a script of the usual guest, as ReadScript reads it.
inline void WriteScript(std::vector<std::uint8_t>& out, std::uint8_t flags, int parameters)
{
    out.push_back(flags);
    for (const char* text : {"Morvane", "Fake"})
    {
        out.push_back(static_cast<std::uint8_t>(std::strlen(text)));
        out.insert(out.end(), text, text + std::strlen(text));
    }
    out.push_back(0);  // no input bus
    out.push_back(1);  // one stereo main output
    out.push_back(0);
    Append(out, 2, 4);
    out.push_back(1);
    out.push_back(1);  // one event input
    out.push_back(static_cast<std::uint8_t>(parameters));
    for (int i = 0; i < parameters; ++i)
    {
        Append(out, static_cast<std::uint64_t>(i), 4);
        Append(out, i == 1 ? 0x8000 : 1, 4);
        Append(out, i == 1 ? 10 : 0, 4);
        double value = 0.5;
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        Append(out, bits, 8);
        out.push_back(4);
        out.insert(out.end(), {'G', 'a', 'i', 'n'});
    }
    out.push_back(1);
    out.push_back(7);
    Append(out, 0, 4);
    out.push_back(10);
    out.insert(out.end(), 10, 0xC0);
    out.push_back(20);
    out.insert(out.end(), 20, 0x5E);
    out.push_back(1);
    Append(out, 1, 4);
    Append(out, 3, 4);
    Append(out, 0, 8);
}

} // namespace Morvane::Quillax::Fuzzing
