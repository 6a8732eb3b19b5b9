// Seeds for the modular document target: files the document's own save writes, of the launch
// model and of an edited program with positions (one off the canvas), cables and a module
// without a position.

#include "FuzzRegistry.h"
#include "ModularDocument.h"

static int WriteSeeds(int argc, char** argv)
{
    std::filesystem::path folder;
    if (!Morvane::Fuzz::SeedFolder(argc, argv, folder))
        return 2;
    Morvane::Fuzz::InitialiseJuce();
    {
        Morvane::Fuzz::ModularDocument fixture;
        Morvane::Kelto::PresetGraph& graph = fixture.document.GetDocument();
        if (!graph.saveDocument(Morvane::Fuzz::ToFile(folder / "launch.dat")).wasOk())
            return 1;

        Morvane::Kelto::ZRKProgramPreset& program = *fixture.model.GetProgramAt(0);
        program.ResetToTemplate(1);
        program.AddModule(10, 0, 400, 100);
        program.AddModule(14, 0, -1, -1);
        program.AddModule(22, 0, 3000, 2000);
        program.AddConnection(14, 0, 10, 3, 8000, 0, 0);
        program.AddConnection(1, 0, 10, 0, 16256, 0, 0);
        fixture.document.SetInstrument(0);
        if (!graph.saveDocument(Morvane::Fuzz::ToFile(folder / "edited.dat")).wasOk())
            return 1;
    }
    Morvane::Fuzz::DeliverMessages();
    return 0;
}

KELTO_FUZZ_SEED_WRITER(modular_document, WriteSeeds);
