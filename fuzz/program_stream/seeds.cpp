// Seeds for the program stream target: stored blocks written by ZRKProgramPreset: the four
// templates with and without the velocity connection, an edited program, and the same
// streams marked as older versions (which the reader converts).

#include "FuzzRegistry.h"
#include "FuzzSupport.h"

#include "model/ZRKProgramPreset.h"

#include <memory>

namespace {

using Morvane::Kelto::ProgramStreamBuffer;
using Morvane::Kelto::ZRKProgramPreset;

void WriteBlock(const std::filesystem::path& path, const std::uint8_t* bytes, int length)
{
    juce::MemoryOutputStream out;
    out.writeInt(length);
    out.write(bytes, static_cast<std::size_t>(length));
    Morvane::Fuzz::WriteBytes(path, Morvane::Fuzz::ToStd(out));
}

} // namespace

static int WriteSeeds(int argc, char** argv)
{
    std::filesystem::path folder;
    if (!Morvane::Fuzz::SeedFolder(argc, argv, folder))
        return 2;
    auto program = std::make_unique<ZRKProgramPreset>();
    program->SetInstrumentNumber(3);
    auto buffer = std::make_unique<ProgramStreamBuffer>();
    for (int number = 1; number <= 4; ++number)
    {
        for (bool velocity : {true, false})
        {
            const int length = program->BuildTemplateStream(*buffer, number, velocity);
            const std::string name = "template" + std::to_string(number) + (velocity ? "v" : "");
            WriteBlock(folder / name, buffer->data(), length);
            // The same records as a stream of version 1.
            (*buffer)[8] = 1;
            WriteBlock(folder / (name + "-old"), buffer->data(), length);
        }
    }

    // An edited program: more modules, connections into the stereo filter, positions.
    program->ResetToTemplate(2);
    program->AddModule(40, 0, 100, 100);
    program->AddModule(22, 0, 200, 100);
    program->AddConnection(22, 0, 40, 3, 8128, 0, 0);
    program->AddConnection(0, 1, 40, 2, 16256, 0, 2);
    program->SetRecordWord(50, 11, static_cast<std::int16_t>(95 << 8));
    juce::MemoryOutputStream edited;
    program->WriteToStream(edited);
    Morvane::Fuzz::WriteBytes(folder / "edited", Morvane::Fuzz::ToStd(edited));
    return 0;
}

KELTO_FUZZ_SEED_WRITER(program_stream, WriteSeeds);
