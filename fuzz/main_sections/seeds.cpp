// Writes seed inputs in the target's record format: the LEDs of the pads, TAP and play lit and
// unlit, pads played, the pad modes, bank, selection and erase switch, wheel positions,
// transport states and notes.

#include "FuzzInput.h"
#include "MainSectionsInput.h"

#include <bit>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using Morvane::Quillax::Fuzzing::Append;

namespace {

void Led(std::vector<std::uint8_t>& out, int element, bool lit)
{
    out.push_back(MainSectionsFuzz::kLed);
    out.push_back(1);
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
    out.push_back(static_cast<std::uint8_t>(index));
    Append(out, std::bit_cast<std::uint32_t>(value), 4);
}

void Write(const std::filesystem::path& folder, const std::string& name, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

int main(int argc, char** argv)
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
        Pad(pads, mode * 5, 100);
    }
    Write(folder, "pads", pads);

    std::vector<std::uint8_t> parameters;
    for (std::size_t index = 0; index < MainSectionsFuzz::kParameters.size(); ++index)
        for (float value : { 0.0f, 1.0f, 0.5f, 12.0f / 15.0f })
            Parameter(parameters, static_cast<int>(index), value);
    Write(folder, "parameters", parameters);

    std::vector<std::uint8_t> notes { MainSectionsFuzz::kNote, 60, 1, MainSectionsFuzz::kNote, 75, 1,
                                      MainSectionsFuzz::kNote, 62, 0 };
    Write(folder, "notes", notes);
    return 0;
}
