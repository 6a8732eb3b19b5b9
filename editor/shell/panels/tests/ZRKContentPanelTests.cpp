/*
 * Checks how a content slot gets its panel: from a creator registered for a limited scope, or else
 * from a placeholder that carries and paints the slot's name. The creator table outlives a single
 * test, so creators are registered here through a scope object that restores the earlier one.
 */
#include "editor/shell/panels/ZRKContentPanel.h"

#include "editor/testing/FakeGuiInterface.h"
#include "ui/testing/Painting.h"

#include <gtest/gtest.h>

namespace {

using namespace Morvane::Kelto;

// Keeps the timer it was built with, to show that the context reaches the creator.
class Recording : public ZRKContentPanel
{
public:
    explicit Recording(ZRKTimer* timer) : seenTimer(timer) {}
    ZRKTimer* seenTimer;
};

TEST(ContentPanelTest, ARegisteredCreatorMakesTheSlotsPanelAndTheScopePutsThePreviousOneBack)
{
    Morvane::Testing::FakeGuiInterface gui;
    // A made-up address is enough, as the pointer is only stored and compared.
    auto* timer = reinterpret_cast<ZRKTimer*>(0x10);
    ContentPanelContext context { gui };
    context.timer = timer;
    {
        ScopedContentPanelCreator scope(ContentSlot::Song, [](const ContentPanelContext& c) {
            return std::make_unique<Recording>(c.timer);
        });
        auto panel = CreateContentPanel(ContentSlot::Song, context);
        auto* recording = dynamic_cast<Recording*>(panel.get());
        ASSERT_NE(recording, nullptr);
        EXPECT_EQ(recording->seenTimer, timer);
        // Other slots keep their placeholder.
        EXPECT_EQ(dynamic_cast<Recording*>(CreateContentPanel(ContentSlot::Mixer, context).get()), nullptr);
    }
    // The scope has ended, so the placeholder is back.
    auto after = CreateContentPanel(ContentSlot::Song, context);
    EXPECT_EQ(dynamic_cast<Recording*>(after.get()), nullptr);
    EXPECT_EQ(after->getName(), "SONG_PANEL");
}

TEST(ContentPanelTest, ASlotWithoutPanelShowsItsNameRatherThanABlankArea)
{
    Morvane::Testing::FakeGuiInterface gui;
    // A creator that makes nothing is treated as none.
    ScopedContentPanelCreator scope(ContentSlot::Library,
                                    [](const ContentPanelContext&) { return std::unique_ptr<ZRKContentPanel>(); });
    auto panel = CreateContentPanel(ContentSlot::Library, ContentPanelContext { gui });
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getName(), "LIBRARY_PANEL");
    panel->setSize(200, 60);
    const juce::Image image = Morvane::Testing::PaintComponent(*panel);
    EXPECT_FALSE(Morvane::Testing::BoundsOfColour(image, juce::Colours::lightgrey, 60).isEmpty());
    // This corner lies clear of the name and shows the plain fill.
    EXPECT_EQ(image.getPixelAt(2, 2), juce::Colour(0xFF303030u));
}

} // namespace
