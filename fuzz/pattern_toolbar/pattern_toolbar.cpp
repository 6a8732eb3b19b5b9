// A pattern header (resolution, length, numerator, denominator, modified flag) and the three
// texts the toolbar reads back from its buttons (numerator, denominator, bars), then choices:
// the texts and menus end, offer at most 64 items, and every length they give is 1-64.

#include "FuzzRegistry.h"
#include "FuzzInput.h"

#include "editor/sequencer/pattern/PatternSettings.h"

#include <cstdint>
#include <string>

namespace {

using namespace Morvane::Kelto::PatternSettings;
using Morvane::Quillax::Fuzzing::Check;

juce::String NextText(Morvane::Quillax::Fuzzing::Input& input)
{
    const std::vector<std::uint8_t> bytes = input.Bytes(input.Number(1) % 12);
    return juce::String(std::string(bytes.begin(), bytes.end()));
}

void CheckMenu(const Menu& menu)
{
    Check(menu.size() <= static_cast<std::size_t>(kMaxMenuItems), "a menu offers at most 64 items");
}

void CheckLength(int length)
{
    Check(length >= 1 && length <= kMaxLength, "a length is 1-64");
}

} // namespace

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    Morvane::Quillax::Fuzzing::Input input(data, size);
    const std::vector<std::uint8_t> header = input.Bytes(5);
    if (header.size() < 5)
        return 0;
    const Settings settings = Settings::FromHeader(header.data());
    const ShownNumbers shown = ShownNumbers::FromTexts(NextText(input), NextText(input), NextText(input));
    Check(ShownBars(settings) >= 1, "a pattern shows at least one bar");
    Check(ResolutionText(settings.resolution).startsWith("1/"), "a resolution reads 1/n");

    const Menu resolutions = ResolutionMenu(settings);
    const Menu numerators = NumeratorMenu(settings);
    const Menu denominators = DenominatorMenu(settings);
    const Menu bars = BarsMenu(settings);
    for (const Menu* menu : { &resolutions, &numerators, &denominators, &bars })
        CheckMenu(*menu);
    CheckMenu(LengthMenu(settings.length));

    for (const MenuItem& item : resolutions)
        CheckLength(LengthForResolution(item.id - 1, shown));
    for (const MenuItem& item : numerators)
        CheckLength(LengthForNumerator(item.id, settings, shown));
    for (const MenuItem& item : denominators)
        CheckLength(LengthForDenominator(item.id, settings));
    for (const MenuItem& item : bars)
        if (const auto choice = ChooseBars(item.id, settings))
            CheckLength(choice->length);
    // Choices the menus did not offer, as a broken runner might answer.
    while (!input.Empty())
    {
        const int choice = static_cast<int>(static_cast<std::int8_t>(input.Number(1)));
        CheckLength(LengthForResolution(choice, shown));
        CheckLength(LengthForNumerator(choice, settings, shown));
        CheckLength(LengthForDenominator(choice, settings));
        if (const auto picked = ChooseBars(choice, settings))
            CheckLength(picked->length);
    }
    return 0;
}

KELTO_FUZZ_TARGET(pattern_toolbar, TestOneInput);
