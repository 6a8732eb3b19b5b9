// The timed return's tick allocates nothing: it runs every 10 ms after each release.

#include "ui/testing/MouseDriver.h"
#include "ui/testing/ValueControllers.h"
#include "ui/widgets/Slider.h"

#include "testing/AllocationWatch.h"

#include <gtest/gtest.h>

namespace {

using namespace Morvane::JuceMorvaneLib;

TEST(SliderResetTimer, ATickAllocatesNothing)
{
    Morvane::Testing::ValueControllerGenerator parameters;
    parameters.At(1) = { 1.0f, 0.25f };
    SliderAttributes attributes;
    attributes.automaticResetMs = 200;
    attributes.mappingPrecision = 2;
    Slider slider("S", attributes, &parameters, ParamId{1});
    slider.setSize(40, 40);
    slider.setVisible(true);
    Morvane::Testing::MouseDriver mouse(slider);
    mouse.Click({ 20, 20 });
    ASSERT_TRUE(slider.GetResetTimer().isTimerRunning());
    // The first tick may set up JUCE's timer thread.
    slider.GetResetTimer().timerCallback();
    Morvane::Testing::AllocationWatch watch;
    for (int tick = 0; tick < 19; ++tick)
        slider.GetResetTimer().timerCallback();
    const Morvane::Testing::WatchCounts seen = watch.Seen();
    EXPECT_EQ(seen.allocations + seen.releases, 0) << seen;
    EXPECT_FALSE(slider.GetResetTimer().isTimerRunning());
    EXPECT_EQ(parameters.At(1).value, 0.25f);
}

} // namespace
