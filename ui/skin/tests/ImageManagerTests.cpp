#include "ui/skin/ImageManager.h"
#include "ui/testing/ResourcesFolder.h"

#include "LogCapture.h"
#include "SkinFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using Morvane::JuceMorvaneLib::MorvaneImageManager;
using Morvane::Testing::LogCapture;
using Morvane::Testing::ScopedResourcesFolder;

class ImageManagerTest : public testing::Test
{
protected:
    ImageManagerTest() { MorvaneImageManager::DestroyInstance(); }
    ~ImageManagerTest() override { MorvaneImageManager::DestroyInstance(); }

    MorvaneImageManager& Manager() { return *MorvaneImageManager::GetInstance(); }

    juce::ScopedJuceInitialiser_GUI m_juce;
    ScopedResourcesFolder m_resources;
};

int CountLinesWith(LogCapture& log, const std::string& text)
{
    int count = 0;
    for (const std::string& line : log.Lines())
        count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
}

TEST_F(ImageManagerTest, EachFileIsDecodedOnce)
{
    m_resources.WritePng("bitmap/knob.png", 6, 4, juce::Colours::red);
    const juce::Image first = Manager().GetImageByPath("bitmap/knob.png", "");
    ASSERT_TRUE(first.isValid());
    EXPECT_EQ(first.getWidth(), 6);
    const std::int32_t loadingTime = Manager().GetLoadingTime();

    // A changed file is not seen again: the second request is the cached image.
    m_resources.WritePng("bitmap/knob.png", 2, 2, juce::Colours::blue);
    const juce::Image second = Manager().GetImageByPath("bitmap/knob.png", "");
    EXPECT_EQ(second.getPixelData(), first.getPixelData());
    EXPECT_EQ(Manager().GetLoadingTime(), loadingTime);
}

TEST_F(ImageManagerTest, SkinNamesArePutIntoThePath)
{
    m_resources.WritePng("bitmap/__SKIN__/a.png", 1, 1, juce::Colours::green);
    m_resources.WritePng("bitmap/x/a.png", 3, 3, juce::Colours::red);

    // No skin: "__SKIN__" is part of the file name.
    EXPECT_EQ(Manager().GetImageByPath("bitmap/__SKIN__/a.png", "").getWidth(), 1);
    // Skin "x": one cache entry with the path written out.
    const juce::Image skinned = Manager().GetImageByPath("bitmap/__SKIN__/a.png", "x");
    EXPECT_EQ(skinned.getWidth(), 3);
    EXPECT_EQ(Manager().GetImageByPath("bitmap/x/a.png", "").getPixelData(), skinned.getPixelData());
}

TEST_F(ImageManagerTest, MissingUnreadableAndRefusedFiles)
{
    LogCapture log({ "description", "gui" });
    // A missing file: null now and later, looked up once.
    EXPECT_FALSE(Manager().GetImageByPath("bitmap/missing.png", "").isValid());
    EXPECT_FALSE(Manager().GetImageByPath("bitmap/missing.png", "").isValid());
    EXPECT_EQ(CountLinesWith(log, "[CONF] File not found on"), 1);
    // Its name logged as an error once, however often a widget asks.
    EXPECT_EQ(CountLinesWith(log, "Image not found or unreadable, the widget draws without it : bitmap/missing.png"), 1);
    m_resources.WritePng("bitmap/missing.png", 2, 2, juce::Colours::red);
    EXPECT_FALSE(Manager().GetImageByPath("bitmap/missing.png", "").isValid());

    // A file that is no image: likewise.
    m_resources.Write("bitmap/notes.png", "not a picture");
    EXPECT_FALSE(Manager().GetImageByPath("bitmap/notes.png", "").isValid());
    EXPECT_FALSE(Manager().GetImageByPath("bitmap/notes.png", "").isValid());
    EXPECT_EQ(CountLinesWith(log, "unreadable, the widget draws without it : bitmap/notes.png"), 1);

    // Paths outside the resources folders, given or made by the skin name: refused with a
    // line each time, even where a file is there.
    const std::string outside = (m_resources.Outside() / "outside.png").string();
    m_resources.WritePng("../outside.png", 2, 2, juce::Colours::red);
    log.Clear();
    struct Case
    {
        std::string path;
        std::string skin;
    };
    for (const Case& c : { Case { outside, "" }, Case { "../outside.png", "" }, Case { "bitmap/../../outside.png", "" },
                           Case { "bitmap\\..\\..\\outside.png", "" }, Case { "~/outside.png", "" },
                           Case { "__SKIN__/outside.png", ".." }, Case { "bitmap/\xFB\xF2.png", "" } })
    {
        EXPECT_FALSE(Manager().GetImageByPath(c.path, c.skin).isValid()) << c.path;
        if (c.skin.empty())
        {
            EXPECT_EQ(Manager().GetDrawable(c.path), nullptr) << c.path;
        }
    }
    EXPECT_EQ(CountLinesWith(log, "refused, not below the resources folders"), 13);
    EXPECT_EQ(CountLinesWith(log, "File found"), 0);

    // Names that only look like ".." parts are ordinary file names.
    m_resources.WritePng("bitmap/a..b/..png", 2, 2, juce::Colours::red);
    EXPECT_TRUE(Manager().GetImageByPath("bitmap/a..b/..png", "").isValid());
}

TEST_F(ImageManagerTest, PredefinedImages)
{
    LogCapture log({ "gui" });
    m_resources.WritePng("bitmap/predefined/CrossBtn_Hover.png", 7, 7, juce::Colours::white);
    EXPECT_EQ(Manager().GetImage(MorvaneImageManager::kCrossButtonHover).getWidth(), 7);
    EXPECT_FALSE(Manager().GetImage(MorvaneImageManager::kCrossButtonPressed).isValid()); // no file
    EXPECT_FALSE(Manager().GetImage(3).isValid());
    EXPECT_FALSE(Manager().GetImage(3).isValid());
    EXPECT_EQ(CountLinesWith(log, "Predefined image path not found : 3"), 2);
    EXPECT_NE(log.Lines().back().find("GetImage"), std::string::npos); // located line
}

TEST_F(ImageManagerTest, ResolvedPathsAreAbsolute)
{
    // Found in the current directory (the lookup's relative entry): made absolute.
    const std::filesystem::path current = std::filesystem::current_path();
    std::filesystem::create_directories(current / "here");
    std::ofstream(current / "here" / "x.png") << "x";
    const std::string resolved = Manager().ResolveImagePath("here/x.png");
    EXPECT_EQ(resolved, current.string() + "/here/x.png");
    m_resources.Write("in/resources.png", "x");
    EXPECT_EQ(Manager().ResolveImagePath("in/resources.png"), (m_resources.Resources() / "in/resources.png").string());
    EXPECT_EQ(Manager().ResolveImagePath("in/none.png"), "");
}

TEST_F(ImageManagerTest, Drawables)
{
    m_resources.Write("svg/knob.svg", Morvane::Testing::kFixtureSvg);
    juce::Drawable* svg = Manager().GetDrawable("svg/knob.svg");
    ASSERT_NE(svg, nullptr);
    EXPECT_EQ(Manager().GetDrawable("svg/knob.svg"), svg);
    juce::Image painted(juce::Image::ARGB, 20, 10, true);
    {
        juce::Graphics g(painted);
        svg->drawWithin(g, painted.getBounds().toFloat(), juce::RectanglePlacement::stretchToFit, 1.0f);
    }
    EXPECT_EQ(painted.getPixelAt(10, 5), juce::Colour(0xFF00FF00u));

    m_resources.WritePng("bitmap/knob.png", 5, 5, juce::Colours::red);
    EXPECT_NE(dynamic_cast<juce::DrawableImage*>(Manager().GetDrawable("bitmap/knob.png")), nullptr);

    // Not found: null and not kept, so the file is found once it is there.
    EXPECT_EQ(Manager().GetDrawable("svg/later.svg"), nullptr);
    m_resources.Write("svg/later.svg", R"(<svg width="2" height="2"><rect width="2" height="2"/></svg>)");
    EXPECT_NE(Manager().GetDrawable("svg/later.svg"), nullptr);
    // Found but not readable as a drawable: null, kept.
    m_resources.Write("svg/broken.svg", "<svg><unclosed></svg>");
    EXPECT_EQ(Manager().GetDrawable("svg/broken.svg"), nullptr);
    m_resources.Write("svg/broken.svg", R"(<svg width="2" height="2"><rect width="2" height="2"/></svg>)");
    EXPECT_EQ(Manager().GetDrawable("svg/broken.svg"), nullptr);
}

} // namespace
