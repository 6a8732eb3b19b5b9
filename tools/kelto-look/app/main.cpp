// kelto-look: draws every image of the product's look at build time.
//   kelto-look <image table> <output folder> <sans font file> <mono font file>
// Fails, naming the row, on any row it cannot read or draw.

#include "look/LookPainter.h"
#include "look/LookTable.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>

int main(int argc, char** argv)
{
    using namespace Morvane::Kelto::Look;
    if (argc != 5)
    {
        std::cerr << "usage: kelto-look <image table> <output folder> <sans font file> <mono font file>\n";
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const juce::ScopedJuceInitialiser_GUI juce;

    std::ifstream in(argv[1], std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof())
    {
        std::cerr << "kelto-look: cannot read " << argv[1] << '\n';
        return 1;
    }
    std::vector<ImageRow> rows;
    std::string error;
    if (!ReadImageTable(text, rows, error))
    {
        std::cerr << "kelto-look: " << argv[1] << ": " << error << '\n';
        return 1;
    }
    const LookFonts fonts { LoadTypeface(argv[3]), LoadTypeface(argv[4]) };
    if (fonts.sans == nullptr || fonts.mono == nullptr)
    {
        std::cerr << "kelto-look: cannot load the fonts " << argv[3] << " and " << argv[4] << '\n';
        return 1;
    }
    if (!DrawTable(rows, argv[2], fonts, error))
    {
        std::cerr << "kelto-look: " << argv[1] << ": " << error << '\n';
        return 1;
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    std::cout << "kelto-look: drew " << rows.size() << " images in " << elapsed << " ms\n";
    return 0;
}
