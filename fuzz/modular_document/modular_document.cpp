// Arbitrary bytes as the file the modular editor's document loads: a project file whose kit
// goes into the model. A refused file must leave instrument 0's program as it was; a taken one
// is shown on the canvas, rebuilt and painted.

#include "FuzzRegistry.h"
#include "ModularDocument.h"

#include <cstdlib>

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Morvane;
    Fuzz::InitialiseJuce();
    static Fuzz::ModularDocument* fixture = new Fuzz::ModularDocument();   // lives as long as the process
    static const juce::File file = Fuzz::ToFile(Fuzz::ScratchFolder() / "document.dat");
    Fuzz::WriteBytes(file.getFullPathName().toStdString(), Fuzz::AsText(data, size));

    Kelto::ZRKProgramPreset& program = *fixture->model.GetProgramAt(0);
    const std::string before = Fuzz::ProgramBytes(program);
    if (!fixture->document.GetDocument().loadDocument(file).wasOk())
    {
        if (Fuzz::ProgramBytes(program) != before)
            std::abort();
    }
    else
    {
        juce::Image image(juce::Image::ARGB, 878, 649, true);
        juce::Graphics g(image);
        fixture->document.paintEntireComponent(g, false);
    }
    Fuzz::DeliverMessages();
    return 0;
}

KELTO_FUZZ_TARGET(modular_document, TestOneInput);
