/*
 * Checks that the product's two fonts are read from files in the resources folder, and what
 * happens when one file is not there. Each test fills a folder of its own before it first asks for
 * the fonts, since they are made on that first request and then kept. The expected values come
 * from fonts built directly from the same files.
 */
#include "editor/shell/look/ZRKFonts.h"

#include "ui/skin/Font.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/WidgetScopes.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace Morvane::Kelto {
namespace {

std::string ReadBytes(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // A file that cannot be opened gives an empty string, not an error.
    return bytes.str();
}

juce::Font FontOfFile(const char* path)
{
    const std::string bytes = ReadBytes(path);
    return juce::Font(juce::Typeface::createSystemTypefaceFor(bytes.data(), bytes.size()));
}

// A private resources folder and fresh font singletons.
class ZRKFontsTest : public ::testing::Test
{
protected:
    // Drops any fonts an earlier test made, so the next request reads this test's folder. The
    // destructor's body runs before the members are destroyed, so the fonts are released while the
    // skin singletons still exist.
    ZRKFontsTest() { ZRKFonts::DestroyInstance(); }
    ~ZRKFontsTest() override { ZRKFonts::DestroyInstance(); }

    Morvane::Testing::ScopedResourcesFolder m_resources;
    Morvane::Testing::ScopedSkinSingletons m_singletons;
};

TEST_F(ZRKFontsTest, BothFontsComeFromTheResourcesFontFilesAtTheirPointSizes)
{
    m_resources.Write("fonts/INTERSRC", ReadBytes(KELTO_FONT_SANS));
    m_resources.Write("fonts/ericssonga628", ReadBytes(KELTO_FONT_MONO));
    // If the machine had a typeface of this name installed, a match below would not prove that the
    // file was used.
    ASSERT_FALSE(JuceMorvaneLib::AFont::GetInstance()->IsSystemTypeface("INTERSRC"));
    ASSERT_FALSE(JuceMorvaneLib::AFont::GetInstance()->IsSystemTypeface("ericssonga628"));

    const ZRKFonts* fonts = ZRKFonts::GetInstance();
    const struct
    {
        juce::Font font;
        const char* file;
        float points;
    } expected[] = { { fonts->GetFirstFont(), KELTO_FONT_MONO, 16.0f }, { fonts->GetSecondFont(), KELTO_FONT_SANS, 12.0f } };
    for (const auto& row : expected)
    {
        SCOPED_TRACE(row.file);
        EXPECT_NEAR(row.font.getHeightInPoints(), row.points, 1e-3f);
        const juce::Font file = FontOfFile(row.file).withPointHeight(row.points);
        EXPECT_EQ(row.font.getTypefaceName(), file.getTypefaceName());
        // Equal widths at the same point size back up the comparison of names.
        EXPECT_FLOAT_EQ(row.font.getStringWidthFloat("Kick 808 - 1/16T"), file.getStringWidthFloat("Kick 808 - 1/16T"));
    }
    // The two differ: the mono face is wider for the same text and size.
    EXPECT_NE(fonts->GetFirstFont().getTypefaceName(), fonts->GetSecondFont().getTypefaceName());
}

TEST_F(ZRKFontsTest, AFontFoundNowhereIsLoggedAndTheDefaultSansSerifTakesItsPlace)
{
    m_resources.Write("fonts/INTERSRC", ReadBytes(KELTO_FONT_SANS));
    // Only one of the two files is in the folder. The capture must start before the first request,
    // because that is when the missing font is logged.
    Morvane::Testing::LogCapture log({ "gui" }, kLogError);

    const ZRKFonts* fonts = nullptr;
    ASSERT_NO_THROW(fonts = ZRKFonts::GetInstance());
    EXPECT_EQ(fonts->GetFirstFont().getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    EXPECT_NEAR(fonts->GetFirstFont().getHeightInPoints(), 16.0f, 1e-3f);
    EXPECT_NE(log.LineWith("Font ericssonga628 not existing on folder fonts/"), "");
    // The other font is not affected.
    EXPECT_EQ(fonts->GetSecondFont().getTypefaceName(), FontOfFile(KELTO_FONT_SANS).getTypefaceName());
    EXPECT_NEAR(fonts->GetSecondFont().getHeightInPoints(), 12.0f, 1e-3f);
}

} // namespace
} // namespace Morvane::Kelto
