// The look as the build made it: every row of resources/GUI/images.txt drawn into
// <build>/resources at its size, the embedded registry valid for every id the views name,
// skins, editions and button states telling apart, the fonts measuring as DejaVu, and a second
// drawing giving the same bytes.

#include "look/LookPainter.h"
#include "look/LookTable.h"

#include "ui/skin/EmbeddedResources.h"
#include "ui/skin/Font.h"
#include "ui/skin/ImageDecoding.h"
#include "ui/skin/ProductEmbeddedResources.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/WidgetScopes.h"

#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <tuple>

namespace {

using namespace Morvane::Kelto::Look;
using Morvane::JuceMorvaneLib::EmbeddedResources;
namespace fs = std::filesystem;

// Table paths are appended to this folder with operator/, which replaces the left side when the
// right one is absolute, so rows must hold relative paths.
const fs::path kResources = KELTO_BUILD_RESOURCES_DIR;

// Binary mode keeps the bytes exact for the comparisons below. A file that cannot be opened gives
// an empty string and no error.
std::string ReadBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// The table is parsed on the first call and kept for the whole process. Because the vector never
// changes afterwards, the row pointers handed out by FindRow and gathered in the button map stay
// valid.
const std::vector<ImageRow>& Table()
{
    static const std::vector<ImageRow> rows = [] {
        std::vector<ImageRow> read;
        std::string error;
        // A refused table fails the test that asks first; later tests get the stored result
        // without a second report. ADD_FAILURE is used because an ASSERT can only return from a
        // void function.
        if (!ReadImageTable(ReadBytes(KELTO_LOOK_TABLE), read, error))
            ADD_FAILURE() << error;
        return read;
    }();
    return rows;
}

// Matches the whole path exactly, after the reader has decoded it, and gives null when no row has
// it.
const ImageRow* FindRow(const std::string& path)
{
    for (const ImageRow& row : Table())
        if (row.path == path)
            return &row;
    return nullptr;
}

juce::Image Decode(const fs::path& file)
{
    const std::string bytes = ReadBytes(file);
    return Morvane::JuceMorvaneLib::DecodeImage(bytes.data(), bytes.size());
}

// Compares area ra of one image with area rb of the other, so two frames of a single strip can be
// compared too. Areas of different size count as different. Neither area is clipped, so both must
// lie inside their images.
bool SamePixels(const juce::Image& a, const juce::Image& b, juce::Rectangle<int> ra, juce::Rectangle<int> rb)
{
    if (ra.getWidth() != rb.getWidth() || ra.getHeight() != rb.getHeight())
        return false;
    // Equal formats share one pixel size, so the stride of the first image serves both. Line
    // strides may still differ, which is why each row's start is looked up separately.
    if (a.getFormat() == b.getFormat())
    {
        // Row by row over the pixel data: the tables hold a few thousand images.
        const juce::Image::BitmapData da(a, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData db(b, juce::Image::BitmapData::readOnly);
        // Only the pixels of the area are compared, not the padding that may follow a row: 24
        // pixels of 4 bytes make 96 bytes.
        const auto bytes = static_cast<std::size_t>(ra.getWidth() * da.pixelStride);
        for (int y = 0; y < ra.getHeight(); ++y)
            if (std::memcmp(da.getPixelPointer(ra.getX(), ra.getY() + y), db.getPixelPointer(rb.getX(), rb.getY() + y),
                            bytes) != 0)
                return false;
        return true;
    }
    // With different formats the raw bytes cannot be compared, so both pixels are turned into
    // colours first. A pixel without an alpha channel then equals the same colour at full alpha.
    for (int y = 0; y < ra.getHeight(); ++y)
        for (int x = 0; x < ra.getWidth(); ++x)
            if (a.getPixelAt(ra.getX() + x, ra.getY() + y) != b.getPixelAt(rb.getX() + x, rb.getY() + y))
                return false;
    return true;
}

bool SamePixels(const juce::Image& a, const juce::Image& b)
{
    return SamePixels(a, b, a.getBounds(), b.getBounds());
}

TEST(BuiltLook, EveryRowIsDrawnAtItsSizeAndStripsTurnFrameByFrame)
{
    // Without this an empty table would pass, as the loop would have nothing to check.
    ASSERT_FALSE(Table().empty());
    for (const ImageRow& row : Table())
    {
        const juce::Image image = Decode(kResources / row.path);
        ASSERT_TRUE(image.isValid()) << row.path;
        EXPECT_EQ(image.getWidth(), row.width) << row.path;
        EXPECT_EQ(image.getHeight(), row.height) << row.path;
        if (row.kind != ImageKind::Strip)
            continue;
        // Frames are stacked from top to bottom. A 24x1560 strip of 65 frames gives 24 rows each,
        // so frame 2 starts at row 48. The division is exact because the reader refuses a height
        // that is not a whole number of frames.
        const int frame = row.height / row.frames;
        // Only neighbours are compared, 0 with 1 up to 63 with 64 in a strip of 65. The last frame
        // is not compared with the first.
        for (int i = 0; i + 1 < row.frames; ++i)
            EXPECT_FALSE(SamePixels(image, image, { 0, i * frame, row.width, frame }, { 0, (i + 1) * frame, row.width, frame }))
                << row.path << " frames " << i << " and " << i + 1;
    }
}

TEST(BuiltLook, TheTableHoldsEveryNamedImageWithTheSizesTheViewsNeed)
{
    const std::string images = "Resources/GUI/Images/";
    std::vector<std::string> named = {
        images + "sequencer/SmallDialsFilm.png", "bitmap/predefined/CrossBtn_Pressed.png",
        "bitmap/predefined/CrossBtn_Hover.png", "bitmap/predefined/CrossBtn_Inactive.png",
        "bitmap/buttons/VoicesLEDOn.png", "bitmap/buttons/VoicesLEDOff.png", "Project/DefaultProject.png",
        images + "main/Logo.png", images + "modular/MediumModule.png", images + "modular/icons/VCABlack.png",
        images + "sequencer/EraserOn.png", images + "General/close_button.png",
    };
    for (int n = 1; n <= 16; ++n)
        named.push_back(images + "sequencer/Track" + std::to_string(n) + ".png");
    for (int n = 1; n <= 8; ++n)
        for (const char* side : { "Left", "Right" })
            named.push_back(images + "studio/" + std::to_string(n) + side + ".png");
    for (int n = 1; n <= 6; ++n)
        for (const char* state : { "On", "Off" })
            named.push_back(images + "studio/Sampler/" + std::to_string(n) + state + ".png");
    for (int n = 1; n <= 5; ++n)
        named.push_back(images + "main/modes/" + std::to_string(n) + ".png");
    for (const char* vowel : { "A", "E", "I", "O", "U" })
        named.push_back(images + "FX/VocalFilter/" + vowel + ".png");
    // Thirteen types in three folders make 39 paths. The folder names hold plain spaces here,
    // since the reader has already turned the table's %20 into a space.
    for (const char* type : { "BD", "SD", "CH", "OH", "HT", "MT", "LT", "CR", "CP", "RS", "RD", "PERC", "FX" })
        for (const std::string folder : { "default", "Generated Kit", "Modelled Kit" })
            named.push_back("Icons/" + folder + "/" + type + "_125x125.png");
    named.push_back("Icons/Generated Kit_125x125.png");
    named.push_back("Icons/Modelled Kit_125x125.png");
    for (const std::string& path : named)
        EXPECT_NE(FindRow(path), nullptr) << path;

    // Strip heights are written as frame height times frame count, so 24 * 65 stands for 1560 and
    // a wrong count shows up beside a wrong height.
    const struct
    {
        std::string path;
        int width, height, frames;
    } sizes[] = {
        { images + "tabs/MainBackground.png", 878, 636, 1 },
        { images + "main/PadSelected.png", 95, 96, 1 },
        { "Embedded/1-0.png", 878, 649, 1 },
        { "Embedded/2-3.png", 878, 649, 1 },
        { "Embedded/360.png", 80, 31, 1 },
        { "Embedded/363.png", 234, 142, 1 },
        { "Embedded/364.png", 64, 56, 1 }, // one picture, turned as it is drawn
        { images + "studio/SmallWhiteDialsFilm.png", 24, 24 * 65, 65 },
        { images + "General/Kelto2UniPolarDials.png", 48, 48 * 110, 110 },
        { images + "main/MainDialsFilm.png", 64, 64 * 24, 24 },
        { images + "sequencer/SmallDialsFilm.png", 24, 24 * 65, 65 },
    };
    for (const auto& size : sizes)
    {
        const ImageRow* row = FindRow(size.path);
        // This must stop the test, because the row is dereferenced next.
        ASSERT_NE(row, nullptr) << size.path;
        EXPECT_EQ(std::tie(row->width, row->height, row->frames), std::tie(size.width, size.height, size.frames))
            << size.path;
    }
    for (const ImageRow& row : Table())
        if (row.path.starts_with("Icons/") || row.path == "Project/DefaultProject.png")
            EXPECT_TRUE(row.width == 125 && row.height == 125) << row.path;
}

// The ids the views name, and the registry's answer for every skin (4 falls back to 0) and
// both editions.
std::vector<int> NamedIds()
{
    std::vector<int> ids;
    // Both ends of a range are included, so the eight ranges give 250 ids. The gaps between them
    // matter: id 3, just after the first range, serves below as one that must have no image.
    for (const auto& [first, last] : { std::pair { 0, 2 }, { 17, 32 }, { 78, 179 }, { 185, 214 }, { 220, 284 },
                                      { 286, 294 }, { 315, 334 }, { 360, 364 } })
        for (int id = first; id <= last; ++id)
            ids.push_back(id);
    return ids;
}

// The registry is reached through static calls, so its state outlives a single test. The fixture
// installs the product's list before each test and leaves an empty list behind, so tests outside
// it do not depend on which ran before.
class ProductRegistry : public ::testing::Test
{
protected:
    ProductRegistry()
    {
        EmbeddedResources::Destroy();
        EmbeddedResources::SetRegistrationList(Morvane::JuceMorvaneLib::ProductEmbeddedResources());
    }
    ~ProductRegistry() override
    {
        EmbeddedResources::Destroy();
        EmbeddedResources::SetRegistrationList({});
    }
};

TEST_F(ProductRegistry, EveryNamedIdHasAnImageForEverySkinAndEdition)
{
    for (const int id : NamedIds())
        for (int skin = 0; skin <= 4; ++skin)
            for (int variant = 0; variant <= 1; ++variant)
                EXPECT_TRUE(EmbeddedResources::GetImage(id, skin, variant).isValid())
                    << id << " skin " << skin << " variant " << variant;
    // Shows that an unknown id gives an invalid image, without which the validity checks above
    // would prove nothing.
    EXPECT_FALSE(EmbeddedResources::GetImage(3, 0, 0).isValid()) << "an id nobody names";
    EXPECT_TRUE(SamePixels(EmbeddedResources::GetImage(230, 4, 0), EmbeddedResources::GetImage(230, 0, 0)));
}

TEST_F(ProductRegistry, SkinsAndEditionsDifferInPixels)
{
    // Only some ids have a line with variant 1. They are collected from the list itself, so the
    // edition comparison below covers just the ids that have a picture of their own for it.
    std::set<int> withEdition;
    for (const auto& line : Morvane::JuceMorvaneLib::ProductEmbeddedResources())
        if (line.variant == 1)
            withEdition.insert(line.id);
    // Guards against a list that has lost its edition lines, for which the comparison below would
    // be skipped and pass.
    EXPECT_TRUE(withEdition.contains(320) && withEdition.contains(334) && withEdition.contains(26));
    for (const int id : NamedIds())
    {
        if (id >= 360)
            continue; // the dialog and connection pictures do not follow the skin
        // Starting b after a gives each of the six pairs of skins 0 to 3 once. Skin 4 is left out
        // because it shows skin 0's pictures and could not differ.
        for (int a = 0; a < 4; ++a)
            for (int b = a + 1; b < 4; ++b)
                EXPECT_FALSE(SamePixels(EmbeddedResources::GetImage(id, a, 0), EmbeddedResources::GetImage(id, b, 0)))
                    << id << " skins " << a << " and " << b;
        if (withEdition.contains(id))
            EXPECT_FALSE(SamePixels(EmbeddedResources::GetImage(id, 0, 0), EmbeddedResources::GetImage(id, 0, 1))) << id;
    }
}

TEST_F(ProductRegistry, RegistersExactlyTheTablesEmbeddedFilesWithTheirBytes)
{
    std::set<std::string> registered;
    for (const auto& line : Morvane::JuceMorvaneLib::ProductEmbeddedResources())
    {
        const int id = line.id;
        const int sub = line.subId;
        const int variant = line.variant;
        // Rebuilds the file name from the line's numbers. Id 24 with sub 0 and variant 0 gives
        // Embedded/24-0.png, id 26 with variant 1 gives Embedded/26-le.png, and id 360 gives
        // Embedded/360.png. The test for 360 comes first, so those ids never get a suffix.
        const std::string path = "Embedded/" + std::to_string(id) +
                                 (id >= 360 ? std::string() : variant == 1 ? "-le" : "-" + std::to_string(sub)) + ".png";
        registered.insert(path);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(line.data), static_cast<std::size_t>(line.size)),
                  ReadBytes(kResources / path))
            << path;
    }
    std::set<std::string> drawn;
    for (const ImageRow& row : Table())
        if (row.path.starts_with("Embedded/"))
            drawn.insert(row.path);
    // Equality works both ways: a registered file without a row fails, and so does a row whose
    // file was never registered.
    EXPECT_EQ(registered, drawn);
}

// Images of one button (same size, look and caption) differ between any two of its states.
TEST(BuiltLook, AButtonsStatesDifferInPixels)
{
    const std::set<ImageKind> states = { ImageKind::ButtonOff, ImageKind::ButtonOn, ImageKind::ButtonHover,
                                         ImageKind::ButtonPressed, ImageKind::ButtonOnPressed, ImageKind::ButtonDisabled };
    // The key leaves out path and form. When two rows share a key and a kind, emplace keeps the
    // first, so one picture stands for each state of a button.
    std::map<std::tuple<int, int, LookName, std::string>, std::map<ImageKind, const ImageRow*>> buttons;
    for (const ImageRow& row : Table())
        if (states.contains(row.kind))
            buttons[{ row.width, row.height, row.look, row.caption }].emplace(row.kind, &row);
    // Counts the pairs compared: a button with n states adds n(n-1)/2, so all six states add 15.
    // The minimum after the loop catches a grouping that leaves buttons with a single state and
    // compares next to nothing.
    int compared = 0;
    for (const auto& [key, kinds] : buttons)
        for (auto a = kinds.begin(); a != kinds.end(); ++a)
            for (auto b = std::next(a); b != kinds.end(); ++b, ++compared)
                EXPECT_FALSE(SamePixels(Decode(kResources / a->second->path), Decode(kResources / b->second->path)))
                    << a->second->path << " and " << b->second->path;
    EXPECT_GT(compared, 500);
    // The step buttons' eight states include a disabled one.
    EXPECT_EQ(FindRow("Embedded/24-0.png")->kind, ImageKind::ButtonDisabled);
}

// The columns and rows of an image that hold ink of a colour near the given one.
juce::Rectangle<int> InkOf(const juce::Image& image, juce::Colour colour)
{
    // The right and bottom edges lie one past the last matching pixel: ink ending in column 36
    // gives a right edge of 37. An empty result means no pixel matched.
    juce::Rectangle<int> ink;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            // A pixel counts when it is nearly opaque and each channel is at most 39 away. Faint
            // antialiased edges drop out, so the box can be slightly tighter than the drawn
            // letters.
            const juce::Colour c = image.getPixelAt(x, y);
            if (c.getAlpha() > 200 && std::abs(c.getRed() - colour.getRed()) < 40
                && std::abs(c.getGreen() - colour.getGreen()) < 40 && std::abs(c.getBlue() - colour.getBlue()) < 40)
                ink = ink.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1) : ink.getUnion({ x, y, 1, 1 });
        }
    return ink;
}

// A caption wider than its button is drawn whole in a smaller font, inside the half its form
// names; a ring leaves its middle clear for the dial it surrounds.
TEST(BuiltLook, CaptionsAreDrawnWholeWhereTheirFormPutsThem)
{
    // Declared before the fonts so that JUCE is up when they load and is shut down only after they
    // are released.
    const juce::ScopedJuceInitialiser_GUI juce;
    const LookFonts fonts { LoadTypeface(KELTO_FONT_SANS), LoadTypeface(KELTO_FONT_MONO) };
    ASSERT_NE(fonts.sans, nullptr);
    const juce::Colour text = PaletteOf(LookName::Product).text;
    const struct
    {
        const char* caption;
        int width, height;
        ImageForm form;
        int inkLeft, inkRight; // the columns the caption's ink must keep within
    } cases[] = {
        { "ACCENT", 38, 24, ImageForm::Plain, 1, 37 },
        { "SONG", 44, 19, ImageForm::Plain, 1, 43 },
        { "10", 60, 48, ImageForm::CaptionLeft, 0, 30 },
        { "16", 60, 48, ImageForm::CaptionRight, 30, 60 },
    };
    for (const auto& c : cases)
    {
        ImageRow row;
        row.path = "a.png", row.width = c.width, row.height = c.height, row.kind = ImageKind::ButtonOff;
        row.look = LookName::Product, row.caption = c.caption, row.form = c.form;
        const juce::Image image = DrawRow(row, fonts);
        const juce::Rectangle<int> ink = InkOf(image, text);
        ASSERT_FALSE(ink.isEmpty()) << c.caption;
        EXPECT_GE(ink.getX(), c.inkLeft) << c.caption;
        EXPECT_LE(ink.getRight(), c.inkRight) << c.caption;
        // Whole: the font's width of the caption fits the area the button gives it.
        const auto area = juce::Rectangle<float>(0.0f, 0.0f, float(c.width), float(c.height)).reduced(0.5f);
        // For ACCENT the 38x24 button shrinks to 37x23, then by 3.45 on each side to a width of
        // 30.1. For the 60x48 buttons the width is 44.9, of which a caption on one side gets half,
        // 22.45.
        const auto captionArea = area.reduced(area.getHeight() * 0.15f);
        const float room = c.form == ImageForm::Plain ? captionArea.getWidth() : captionArea.getWidth() * 0.5f;
        EXPECT_LE(CaptionFont(c.caption, captionArea.withWidth(room), fonts, 0.75f).getStringWidthFloat(c.caption), room)
            << c.caption;
    }

    for (const ImageForm form : { ImageForm::Ring, ImageForm::RingLow })
    {
        ImageRow ring;
        ring.path = "r.png", ring.width = 68, ring.height = 68, ring.kind = ImageKind::ButtonOn;
        ring.caption = "KIT", ring.form = form;
        const juce::Image image = DrawRow(ring, fonts);
        // The 68x68 ring has its centre at (34, 34). The next check, 16 pixels higher, makes sure
        // the opening is wide and not just a hole in the middle.
        EXPECT_EQ(image.getPixelAt(34, 34).getAlpha(), 0) << "the dial inside shows";
        EXPECT_EQ(image.getPixelAt(34, 18).getAlpha(), 0);
        EXPECT_GT(image.getPixelAt(1, 34).getAlpha(), 200) << "the band at the edge";
        const juce::Rectangle<int> ink = InkOf(image, PaletteOf(LookName::Product).accent.brighter(0.25f));
        ASSERT_FALSE(ink.isEmpty());
        // Cuts out a middle column, x 26 to 41 and y 6 to 61, so the ring's outer edge is not
        // taken for lettering. Rows count from the cut's top: the limits 10 and 40 below are rows
        // 16 and 46 of the whole image.
        const juce::Rectangle<int> caption = InkOf(image.getClippedImage({ 26, 6, 16, 56 }), PaletteOf(LookName::Product).accent.brighter(0.25f));
        ASSERT_FALSE(caption.isEmpty());
        if (form == ImageForm::Ring)
            EXPECT_LT(caption.getBottom(), 10) << "inside the ring's top";
        else
            EXPECT_GT(caption.getY(), 40) << "inside the ring's bottom";
    }
}

TEST(BuiltLook, FontsMeasureAsDejaVu)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    Morvane::Testing::ScopedResourcesFolder resources;
    Morvane::Testing::ScopedSkinSingletons singletons;
    Morvane::Resources::GetInstance()->SetResourcesFolderPath(kResources.string());
    const struct
    {
        const char* name;
        const char* file;
    } fonts[] = { { "INTERSRC", KELTO_FONT_SANS }, { "ericssonga628", KELTO_FONT_MONO } };
    for (const auto& font : fonts)
    {
        auto* loader = Morvane::JuceMorvaneLib::AFont::GetInstance();
        // A system typeface would be measured from whatever the machine has installed, and the
        // widths below would say nothing about the built fonts.
        ASSERT_FALSE(loader->IsSystemTypeface(font.name)) << font.name;
        // The name the loader is asked for is also the file's name in the fonts folder, with no
        // extension.
        EXPECT_EQ(ReadBytes(kResources / "fonts" / font.name), ReadBytes(font.file));
        juce::Font product = loader->GetFont(font.name).withHeight(14.0f);
        const juce::Font dejaVu = juce::Font(LoadTypeface(font.file)).withHeight(14.0f);
        const juce::String text = "Kick 808 - Save As...";
        EXPECT_FLOAT_EQ(product.getStringWidthFloat(text), dejaVu.getStringWidthFloat(text)) << font.name;
    }
    EXPECT_TRUE(fs::is_regular_file(kResources / "fonts" / "DejaVu-LICENCE.txt"));
}

TEST(BuiltLook, ASecondDrawingGivesTheSameBytes)
{
    Morvane::Testing::ScopedTempFolder folder("kelto-look-again");
    const std::string command = std::string(KELTO_LOOK_EXECUTABLE) + " " + KELTO_LOOK_TABLE + " '" +
                                folder.Path().string() + "' " + KELTO_FONT_SANS + " " + KELTO_FONT_MONO + " > /dev/null";
    // A failed run leaves nothing worth comparing, so the test stops here.
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Comparing inside EXPECT_TRUE makes a failure print the path, where EXPECT_EQ would print
    // both images' bytes.
    for (const ImageRow& row : Table())
        EXPECT_TRUE(ReadBytes(folder.Path() / row.path) == ReadBytes(kResources / row.path)) << row.path;
}

} // namespace
