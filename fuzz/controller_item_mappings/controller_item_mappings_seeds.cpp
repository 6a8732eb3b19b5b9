// Writes seed inputs for the controller_item_mappings fuzz target into the folder named by
// argv[1]: what a user does on each edition (pads in every pad mode, buttons, held steps
// edited by encoders and pressure, selection turns, the touch strip), in the target's
// format.

#include "FuzzRegistry.h"
#include "FuzzSupport.h"

#include "ItemMappingInput.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace Morvane::Kelto::FuzzItemMappings;

namespace {

// Composes thirteen seed inputs with InputWriter and saves each under its own name. Parameters and
// step fields set the state the target loads first, and messages then play out a user's gestures
// in the order they were added. The scenes cover pads and buttons in four pad modes, held steps,
// selection turns, the touch strip in six modes, and a processor that refuses controller events.
void Write(const std::filesystem::path& folder, const std::string& name, const InputWriter& input)
{
    const std::vector<std::uint8_t> bytes = input.Bytes();
    std::ofstream out(folder / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

static int WriteSeeds(int argc, char** argv)
{
    std::filesystem::path folder;
    if (!Morvane::Fuzz::SeedFolder(argc, argv, folder))
        return 2;

    for (int padMode = 0; padMode < 4; ++padMode)
    {
        InputWriter pads;
        pads.Parameter(3131, static_cast<float>(padMode)).Parameter(3130, padMode % 2 == 0 ? 0.0f : 1.0f);
        for (int note = 0; note < 8; ++note)
            pads.Message(false, Kind::NoteOn, note, 100).Message(false, Kind::NoteOff, note, 0);
        // LE releases are sent as note on with value 0, here one clock step (25 ms) after the
        // press; the full controller's pads above use a real note off.
        for (int note = 60; note < 68; ++note)
            pads.Message(true, Kind::NoteOn, note, 90).Message(true, Kind::NoteOn, note, 0, 1);
        // Full-controller buttons share number 17 and are told apart by the value byte, 0 to 55.
        // The LE loop below gives each button its own number.
        for (int button = 0; button < 56; ++button)
            pads.Message(false, Kind::NoteOn, 17, button).Message(false, Kind::NoteOff, 17, button);
        for (int note = 0; note < 76; ++note)
            pads.Message(true, Kind::NoteOn, note, 100).Message(true, Kind::NoteOn, note, 0);
        Write(folder, "pads-and-buttons-" + std::to_string(padMode), pads);
    }

    InputWriter held;
    // Plain and normalised values are mixed: 33 is given as it is, while 2/15 is 2 on a scale of 0
    // to 15.
    held.Parameter(3820, 33.0f).Parameter(3122, 2.0f / 15.0f).Parameter(3154, 1.0f).Parameter(41, 0.5f);
    held.StepField(0, 0, 0, 5, 0, 60).StepField(0, 0, 2, 0, 0, 100).StepField(0, 0, 0, 0, 4, 20);
    // Each number gets one value above 64 and one below it, so both directions are tried.
    for (int cc = 0; cc < 36; ++cc)
        held.Message(false, Kind::ControlChange, cc, 70).Message(false, Kind::ControlChange, cc, 10);
    for (int cc = 47; cc < 60; ++cc)
        held.Message(true, Kind::ControlChange, cc, 70);
    held.Message(false, Kind::Pressure, 2, 100).Message(false, Kind::Pressure, 2, 127, 1);
    // Eight clock steps put 200 ms between this pressure and the one before.
    held.Message(false, Kind::Pressure, 2, 20, 8).Message(true, Kind::Pressure, 66, 50);
    held.Message(false, Kind::NoteOn, 17, 54).Message(true, Kind::NoteOn, 55, 100);
    Write(folder, "held-steps", held);

    InputWriter selection;
    // Parameter drops an id that no family holds, so new ids must be in kFamilies. Id 841 is
    // stored as family 12, offset 3.
    selection.Parameter(3131, 1.0f).Parameter(841, 2.0f).Parameter(857, 10.0f).Parameter(789, 39.0f);
    // Twenty turns at 70, then ten at 58, each 325 ms after the last.
    for (int turn = 0; turn < 30; ++turn)
        selection.Message(false, Kind::ControlChange, 10, turn < 20 ? 70 : 58, 13);
    selection.Message(true, Kind::ControlChange, 49, 70, 13).Message(true, Kind::ControlChange, 51, 58, 13);
    Write(folder, "selection", selection);

    for (int mode = 0; mode < 6; ++mode)
    {
        // Mode 2 alone sets the range bit, which makes the target report a range of 1 instead of
        // 3.
        InputWriter strip(false, mode == 2);
        strip.Parameter(3917, static_cast<float>(mode)).Parameter(3856, 1.0f).Parameter(3893, 0.34f);
        strip.Parameter(3894, mode < 3 ? static_cast<float>(mode) : -1.0f).Parameter(3147, 0.0f);
        // Both strips are touched before their values move, and the values include the ends 0 and
        // 127.
        strip.Message(false, Kind::NoteOn, 64, 30).Message(false, Kind::NoteOn, 65, 90);
        for (int value : { 0, 40, 64, 100, 127 })
            strip.Message(false, Kind::ControlChange, 64, value).Message(false, Kind::ControlChange, 65, value);
        strip.Message(false, Kind::NoteOff, 64, 0).Message(true, Kind::NoteOn, 57, 100);
        strip.Message(true, Kind::ControlChange, 58, 100).Message(true, Kind::ControlChange, 59, 20);
        strip.Message(true, Kind::NoteOn, 57, 0);
        Write(folder, "touch-strip-" + std::to_string(mode), strip);
    }

    // The first argument sets bit 0 of the head, so events stay refused for the whole input,
    // across control change, note and pressure.
    InputWriter blocked(true);
    blocked.Parameter(3820, 1.0f);
    blocked.Message(false, Kind::ControlChange, 24, 70).Message(false, Kind::NoteOn, 2, 100);
    blocked.Message(false, Kind::Pressure, 0, 100).Message(true, Kind::NoteOn, 26, 100);
    Write(folder, "blocked", blocked);
    return 0;
}

KELTO_FUZZ_SEED_WRITER(controller_item_mappings, WriteSeeds);
