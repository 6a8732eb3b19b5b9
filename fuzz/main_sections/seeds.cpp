// Writes seed inputs in the target's record format: the LEDs of the pads, TAP and play lit and
// unlit, pads played, the pad modes, bank, selection and erase switch, wheel positions,
// transport states and notes.

#include "FuzzRegistry.h"
#include "FuzzInput.h"
#include "MainSectionsInput.h"

#include <bit>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

using Morvane::Quillax::Fuzzing::Append;

namespace {

// Builds byte buffers in the record format that the target decodes and writes each buffer as one
// seed file. Led, Pad and Parameter append a single record to the caller's buffer, while
// WriteSeeds spells out the note, display and GUI records by hand. Parameters and GUI kinds are
// given as positions in the tables of MainSectionsInput.h, so reordering those tables changes what
// the seeds mean.
void Led(std::vector<std::uint8_t>& out, int element, bool lit)
{
    out.push_back(MainSectionsFuzz::kLed);
    out.push_back(1);
    // The state goes in the top byte and the element in the one below: element 39 lit gives
    // 0x01270000, unlit 0x00270000.
    Append(out, (static_cast<std::uint32_t>(lit ? 1 : 0) << 24) | ((static_cast<std::uint32_t>(element) & 0xFFu) << 16), 4);
}

void Pad(std::vector<std::uint8_t>& out, std::int32_t pad, std::int32_t velocity)
{
    out.push_back(MainSectionsFuzz::kPadMessage);
    out.push_back(2);
    Append(out, static_cast<std::uint32_t>(pad), 4);
    Append(out, static_cast<std::uint32_t>(velocity), 4);
}

void Parameter(std::vector<std::uint8_t>& out, int index, float value)
{
    out.push_back(MainSectionsFuzz::kParameter);
    // This is the position in kParameters, not the parameter's id, and it must fit one byte.
    out.push_back(static_cast<std::uint8_t>(index));
    Append(out, std::bit_cast<std::uint32_t>(value), 4);
}

void Write(const std::filesystem::path& folder, const std::string& name, const std::vector<std::uint8_t>& bytes)
{
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file.
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

static int WriteSeeds(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const std::filesystem::path folder(argv[1]);
    std::vector<std::uint8_t> leds;
    for (int element : { 39, 40, 49, 50, 53, 56, 60 })
    {
        Led(leds, element, true);
        Led(leds, element, false);
    }
    Write(folder, "leds", leds);

    std::vector<std::uint8_t> pads;
    for (int mode = 0; mode < 4; ++mode)
    {
        Parameter(pads, 2, static_cast<float>(mode)); // 3131
        // The four modes play pads 0, 5, 10 and 15.
        Pad(pads, mode * 5, 100);
    }
    Write(folder, "pads", pads);

    std::vector<std::uint8_t> parameters;
    // Four values for each of 49 parameters make 196 records of 6 bytes, 1176 bytes in all.
    for (std::size_t index = 0; index < MainSectionsFuzz::kParameters.size(); ++index)
        for (float value : { 0.0f, 1.0f, 0.5f, 12.0f / 15.0f })
            Parameter(parameters, static_cast<int>(index), value);
    Write(folder, "parameters", parameters);

    std::vector<std::uint8_t> notes { MainSectionsFuzz::kNote, 60, 1, MainSectionsFuzz::kNote, 75, 1,
                                      MainSectionsFuzz::kNote, 62, 0 };
    Write(folder, "notes", notes);

    // Two display lines, an import result and a text message.
    const std::string text = "AB\nCD";
    std::vector<std::uint8_t> display { MainSectionsFuzz::kDisplay };
    // The length covers a 4-byte header and the text: 5 + 4 = 9 here. The header's third byte
    // repeats the text's own size, 5.
    Append(display, text.size() + 4, 2);
    display.insert(display.end(), { 0, 0, static_cast<std::uint8_t>(text.size()), 0 });
    display.insert(display.end(), text.begin(), text.end());
    display.push_back(MainSectionsFuzz::kGuiMessage);
    display.push_back(2); // kind 18
    display.push_back(4);
    for (const std::uint32_t v : { 0u, 3u, 4u, 2u })
        Append(display, v, 4);
    // The string count must be written even when it is zero, or the reader would take the next
    // record's kind byte for it.
    display.push_back(0);
    display.push_back(MainSectionsFuzz::kGuiMessage);
    display.push_back(3); // kind 27
    display.push_back(2);
    Append(display, 0u, 4);
    Append(display, 1u, 4);
    // One string, its length of 3, then its bytes.
    display.insert(display.end(), { 1, 3, 'K', 'i', 't' });
    Write(folder, "display", display);

    // A bank and a pattern chosen, the current one set, copy mode on and off.
    std::vector<std::uint8_t> recall;
    // Each tuple is a position in kGuiKinds and two ints, so positions 0 and 1 send kinds 2 and 3.
    for (const auto& [index, a, b] : std::vector<std::tuple<std::uint8_t, std::uint32_t, std::uint32_t>> {
             { 0, 4, 2 }, { 1, 5, 1 }, { 0, 20, 9 } })
    {
        recall.push_back(MainSectionsFuzz::kGuiMessage);
        recall.push_back(index);
        recall.push_back(2);
        Append(recall, a, 4);
        Append(recall, b, 4);
        recall.push_back(0);
    }
    Parameter(recall, 3, 2.0f); // 3837
    Parameter(recall, 3, 0.0f);
    Write(folder, "recall", recall);
    return 0;
}

KELTO_FUZZ_SEED_WRITER(main_sections, WriteSeeds);
