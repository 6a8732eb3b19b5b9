#pragma once

// The image table of the product's look ("resources/GUI/images.txt"): one image a line,
//   <file below the resources folder> <width>x<height> <kind> <look> <caption...>
// where kind is one of the names below ("strip:<frames>" for a film strip) and look is "-"
// A button kind may end in a form: "@left" or "@right" puts the caption in that half (a pad
// whose other half holds an icon); "@ring" draws the button as a thin ring at its round edge (a
// ring around a dial) with the caption inside the ring's top, "@ring-low" inside its bottom.
// (the product palette), "0" to "3" (a skin, parameter 3033) or "le" (the KeltoLE edition).
// '#' starts a comment line. A path with spaces is written with "%20" for each space.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Morvane::Kelto::Look {

enum class ImageKind
{
    ButtonOff,
    ButtonOn,
    ButtonHover,
    ButtonPressed,
    ButtonOnPressed,
    ButtonDisabled,
    Strip,
    LedOn,
    LedOff,
    Background,
    Icon,
    Frame,
    Controller, // the controller seen from above, on a dark card the connection pop-up writes on
    Spinner,    // a ring of fading dots the connection pop-up turns
};

// How a button is shaped and where its caption sits.
enum class ImageForm
{
    Plain,
    CaptionLeft,
    CaptionRight,
    Ring,
    RingLow,
    // The button's body drawn 2 pixels inside the image on every side, the rest transparent: a
    // button placed partly outside its section still shows whole.
    Inset,
};

// The palettes: the product's own, the four skins, the KeltoLE edition.
enum class LookName
{
    Product,
    Default,
    Vintage,
    Dubstep,
    Edm,
    KeltoLE,
};

struct ImageRow
{
    int line = 0;
    std::string path; // relative, '/'-separated, checked by IsSafeRelativePath
    int width = 0;
    int height = 0;
    ImageKind kind = ImageKind::Icon;
    int frames = 1; // film strips: the frame count; the height is a whole number of frames
    LookName look = LookName::Product;
    std::string caption;
    ImageForm form = ImageForm::Plain;
};

// The largest side a row may ask for (a 110-frame strip of 48-px dials is 5280 rows tall).
constexpr int kMaxSide = 16384;

// A path made only of plain names below a folder: not empty, not absolute, no "." or ".."
// part, no empty part, no backslash and no control character.
bool IsSafeRelativePath(std::string_view path);

// Reads the table text; false with "line N: why" in error on the first row it refuses
// (unsafe or repeated path, bad size, unknown kind or look, a strip that is not a whole
// number of frames).
bool ReadImageTable(std::string_view text, std::vector<ImageRow>& rows, std::string& error);

} // namespace Morvane::Kelto::Look
