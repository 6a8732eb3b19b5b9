/*
 * Checks where AFont gets a font from: the system first, then its cache, then the "fonts/" folder
 * of the resources, and which names and files it refuses. Each test works in a scoped resources
 * folder, writes the files it needs there and asks the singleton for them. Parts that need a real
 * font copy the DejaVu file of the system and are skipped where it is not installed.
 */
#include "ui/skin/Font.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/WidgetScopes.h"

#include "base/core/Exception.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using namespace Morvane::JuceMorvaneLib;
using Morvane::CException;
using Morvane::Testing::LogCapture;

// A font file of the system's, from Debian's font packages.
const std::filesystem::path kSystemFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class FontTest : public ::testing::Test
{
protected:
    // Returns the error text up to its last "(", which drops the source location at the end and
    // lets tests compare the rest exactly. If LoadFont succeeds, the returned text matches none of
    // the expected messages.
    std::string LoadError(const std::string& name)
    {
        try
        {
            AFont::GetInstance()->LoadFont(name);
        }
        catch (const CException& error)
        {
            const std::string text = error.what();
            return text.substr(0, text.rfind('('));
        }
        return "nothing thrown";
    }

    juce::ScopedJuceInitialiser_GUI m_juce;
    Morvane::Testing::ScopedResourcesFolder m_resources;
    Morvane::Testing::ScopedSkinSingletons m_singletons;
};

TEST_F(FontTest, SystemFontElseCachedElseFromTheResources)
{
    if (!std::filesystem::exists(kSystemFontFile))
        GTEST_SKIP() << kSystemFontFile << " is not installed";
    LogCapture log({ "gui" });
    AFont& fonts = *AFont::GetInstance();
    ASSERT_TRUE(fonts.IsSystemTypeface("DejaVu Sans"));
    EXPECT_EQ(fonts.GetFont("DejaVu Sans").getTypefaceName(), "DejaVu Sans");
    // A font found on the system is served without a log line.
    EXPECT_EQ(log.Count(), 0u);

    // Under a name the system does not know, from "fonts/" of the resources, then cached.
    m_resources.Write("fonts/KeltoLabel.ttf", std::string());
    // Replaces the empty file written just above; without overwrite_existing the copy would fail.
    std::filesystem::copy_file(kSystemFontFile, m_resources.Resources() / "fonts/KeltoLabel.ttf",
                               std::filesystem::copy_options::overwrite_existing);
    const juce::Font loaded = fonts.GetFont("KeltoLabel.ttf");
    // The typeface name comes from the font data, not from the file name that was asked for.
    EXPECT_EQ(loaded.getTypefacePtr()->getName(), "DejaVu Sans");
    EXPECT_GT(loaded.getStringWidthFloat("Kelto"), 0.0f);
    EXPECT_NE(log.LineWith("Font KeltoLabel.ttf not available on the system"), "");
    // With the file gone, the next call can be answered from the cache alone, and it returns the
    // same typeface object.
    std::filesystem::remove(m_resources.Resources() / "fonts/KeltoLabel.ttf");
    EXPECT_EQ(fonts.GetFont("KeltoLabel.ttf").getTypefacePtr(), loaded.getTypefacePtr());
}

TEST_F(FontTest, WhatIsNoFontFileOfTheResourcesIsRefused)
{
    m_resources.Write("fonts/empty.ttf", "");
    m_resources.Write("fonts/text.ttf", "not a font at all");
    m_resources.Write("secret.ttf", "outside fonts/");
    const auto outside = m_resources.Outside() / "outside.ttf";
    // The file has to exist, so that its refusal below is due to its path and not to a missing
    // file. The text file takes its place where the system font is not installed.
    std::filesystem::copy_file(std::filesystem::exists(kSystemFontFile) ? kSystemFontFile
                                                                        : m_resources.Resources() / "fonts/text.ttf",
                               outside);
    // Larger than 32 MB: refused like a file that does not open.
    std::filesystem::resize_file(m_resources.Write("fonts/huge.ttf", "x"), (std::uintmax_t(32) << 20) + 1);

    const std::string fonts = (m_resources.Resources() / "fonts").string() + "/";
    EXPECT_EQ(LoadError("missing.ttf"), "Font missing.ttf not existing on folder fonts/");
    // The file named here was written above, so it is the name that gets refused.
    EXPECT_EQ(LoadError("../secret.ttf"), "Font ../secret.ttf not existing on folder fonts/");
    EXPECT_EQ(LoadError(outside.string()), "Font " + outside.string() + " not existing on folder fonts/");
    EXPECT_EQ(LoadError("sub\\x.ttf"), "Font sub\\x.ttf not existing on folder fonts/");
    EXPECT_EQ(LoadError(".."), "Font .. not existing on folder fonts/");
    // One byte over the limit: 32 x 1048576 + 1 = 33554433. The full path in this message and the
    // next two shows that the name was accepted and the failure came later.
    EXPECT_EQ(LoadError("huge.ttf"), "Failed to open file " + fonts + "huge.ttf");
    EXPECT_EQ(LoadError("empty.ttf"), "Failed to load font from file " + fonts + "empty.ttf");
    EXPECT_EQ(LoadError("text.ttf"), "Failed to load font from file " + fonts + "text.ttf");

    // A failed load caches nothing: the file put there later is taken.
    EXPECT_THROW(AFont::GetInstance()->GetFont("later.ttf"), CException);
    if (std::filesystem::exists(kSystemFontFile))
    {
        std::filesystem::copy_file(kSystemFontFile, m_resources.Resources() / "fonts/later.ttf");
        EXPECT_EQ(AFont::GetInstance()->GetFont("later.ttf").getTypefacePtr()->getName(), "DejaVu Sans");
    }
}

} // namespace
