// The timed return's tick allocates nothing: it runs every 10 ms after each release.

#include "ui/testing/MouseDriver.h"
#include "ui/widgets/Slider.h"

#include "testing/AllocationWatch.h"

#include <gtest/gtest.h>

namespace {

using namespace Morvane::JuceMorvaneLib;

// A parameter held in place, told to its view on every write as the editor's are; nothing
// here allocates.
class PlainController : public IParameterController
{
public:
    PlainController(float& value, DeclarativeUI::IViewControlled* view) : m_value(value), m_view(view) {}

    float GetValue() override { return m_value; }
    std::pair<double, double> GetRange() override { return { 0.0, 1.0 }; }
    bool IsValid() override { return true; }
    bool IsDiscrete() override { return false; }
    int GetNbTexts() override { return 0; }
    bool IsResetable() override { return true; }
    float GetDefaultValue() override { return 0.25f; }
    std::string GetName() override { return {}; }
    std::string GetValueText() override { return {}; }
    std::vector<std::string> GetTextArray() override { return {}; }
    Morvane::MappingTools::Mapping GetMapping() override { return {}; }
    bool IsMidiAssignable(IMidiAssignmentManager*, DeclarativeUI::SmartComponent*, IParameterController*) override
    {
        return false;
    }
    void SetValue(double value, bool) override
    {
        m_value = static_cast<float>(value);
        if (m_view != nullptr)
            m_view->UpdateFromParameter(1);
    }
    void SetRange(std::pair<double, double>, bool) override {}

private:
    float& m_value;
    DeclarativeUI::IViewControlled* m_view;
};

class PlainGenerator : public DeclarativeUI::IParameterControllerGenerator
{
public:
    std::unique_ptr<IParameterController> CreateParameterController(int, DeclarativeUI::SmartComponent*,
                                                                    DeclarativeUI::IViewControlled* view) override
    {
        return std::make_unique<PlainController>(value, view);
    }

    float value = 1.0f;
};

TEST(SliderResetTimer, ATickAllocatesNothing)
{
    PlainGenerator parameters;
    SliderAttributes attributes;
    attributes.automaticResetMs = 200;
    attributes.mappingPrecision = 2;
    Slider slider("S", attributes, &parameters, 1);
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
    EXPECT_EQ(parameters.value, 0.25f);
}

} // namespace
