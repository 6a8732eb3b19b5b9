// Seeds for the modular canvas target: programs the editor makes, written by the program's
// own writer: the four templates and an edited program with positions (one off the canvas),
// connections and a module without a position.

#include "FuzzRegistry.h"
#include "FuzzSupport.h"

#include "model/ZRKProgramPreset.h"

#include <memory>

static int WriteSeeds(int argc, char** argv)
{
    std::filesystem::path folder;
    if (!Morvane::Fuzz::SeedFolder(argc, argv, folder))
        return 2;
    using Morvane::Kelto::ZRKProgramPreset;
    auto program = std::make_unique<ZRKProgramPreset>();
    for (int number = 1; number <= 4; ++number)
    {
        program->ResetToTemplate(number);
        juce::MemoryOutputStream out;
        program->WriteToStream(out);
        Morvane::Fuzz::WriteBytes(folder / ("template" + std::to_string(number)), Morvane::Fuzz::ToStd(out));
    }
    program->ResetToTemplate(1);
    program->AddModule(10, 0, 400, 100);
    program->AddModule(14, 0, -1, -1);
    program->AddModule(22, 0, 3000, 2000);
    program->AddConnection(14, 0, 10, 3, 8000, 0, 0);
    program->AddConnection(1, 0, 10, 0, 16256, 0, 0);
    juce::MemoryOutputStream edited;
    program->WriteToStream(edited);
    Morvane::Fuzz::WriteBytes(folder / "edited", Morvane::Fuzz::ToStd(edited));
    return 0;
}

KELTO_FUZZ_SEED_WRITER(modular_canvas, WriteSeeds);
