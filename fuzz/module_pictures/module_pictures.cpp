// Each of the modular editor's response pictures painted at the size the input asks over a
// record holding the input's bytes: NaN, infinities, huge, negative and zero fields, any
// response type, mass index and direction code. Undefined behaviour or a crash fails.

#include "FuzzRegistry.h"
#include "FuzzSupport.h"
#include "PictureInput.h"

#include "editor/instrument/pictures/ModuleCurveViews.h"

#include <algorithm>
#include <cstring>

namespace {

using namespace Morvane::Kelto;

template <class Record, class Picture>
void Paint(const std::uint8_t* bytes, std::size_t size, int width, int height)
{
    Record record{};
    std::memcpy(&record, bytes, std::min(size, sizeof(Record)));
    Picture picture(&record);
    picture.setSize(width, height);
    juce::Image image(juce::Image::ARGB, std::max(width, 1), std::max(height, 1), true);
    juce::Graphics g(image);
    picture.paintEntireComponent(g, false);
}

} // namespace

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < Morvane::Fuzz::kPictureHeaderBytes)
        return 0;
    Morvane::Fuzz::InitialiseJuce();
    const int width = data[1] * 2;
    const int height = data[2] * 2;
    const std::uint8_t* record = data + Morvane::Fuzz::kPictureHeaderBytes;
    const std::size_t bytes = size - Morvane::Fuzz::kPictureHeaderBytes;
    switch (data[0] % 4)
    {
    case 0:
        Paint<EnvelopeRecord, EnvelopeCurveView>(record, bytes, width, height);
        break;
    case 1:
        Paint<FilterRecord, FilterCurveView>(record, bytes, width, height);
        break;
    case 2:
        Paint<StereoFilterRecord, StereoFilterCurveView>(record, bytes, width, height);
        break;
    default:
        Paint<SpringMassRecord, SpringMassView>(record, bytes, width, height);
        break;
    }
    return 0;
}

KELTO_FUZZ_TARGET(module_pictures, TestOneInput);
