// No exception leaves the mouse handlers, slots, timers and listener callbacks of the choice
// and value-display widgets: a parameter whose reads and writes throw is logged on "gui" and
// the widget goes on.

#include "ui/testing/ImageFixtures.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/ScriptedModalRunner.h"
#include "ui/testing/WidgetScopes.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/Combobox.h"
#include "ui/widgets/ComboboxCustom.h"
#include "ui/widgets/StatusBar.h"
#include "ui/widgets/VuMeter.h"

#include "base/core/Exception.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

using namespace Morvane::JuceMorvaneLib;
using DeclarativeUI::IViewControlled;
using DeclarativeUI::SmartComponent;

// Three texts; every value read and write throws, as a controller CLog::Assert stopped would.
class ThrowingController : public IParameterController
{
public:
    // Reads fail with CException and SetValue fails with std::runtime_error, so between them the
    // callbacks have to contain two exception types.
    float GetValue() override { throw Morvane::CException("value unavailable", "test", __LINE__); }
    std::pair<double, double> GetRange() override { return { 0.0, 1.0 }; }
    bool IsValid() override { return true; }
    bool IsDiscrete() override { return true; }
    // This count has to agree with the array from GetTextArray, and the panel built in the test
    // has three items to match. These getters answer normally, so the widgets can be constructed
    // and the failure comes later, inside the callbacks.
    int GetNbTexts() override { return 3; }
    bool IsResetable() override { return true; }
    float GetDefaultValue() override { return 0.0f; }
    std::string GetName() override { return "Broken"; }
    std::string GetValueText() override { return {}; }
    std::vector<std::string> GetTextArray() override { return { "A", "B", "C" }; }
    Morvane::MappingTools::Mapping GetMapping() override { return {}; }
    bool IsMidiAssignable(IMidiAssignmentManager*, SmartComponent*, IParameterController*) override { return false; }
    void SetValue(double, bool) override { throw std::runtime_error("write refused"); }
    void SetRange(std::pair<double, double>, bool) override {}
};

class ThrowingControllers : public DeclarativeUI::IParameterControllerGenerator
{
public:
    // The id and both pointers are ignored. Each call makes a fresh controller that the caller
    // owns, so no state is shared between the five widgets.
    std::unique_ptr<IParameterController> CreateParameterController(ParamId, SmartComponent*, IViewControlled*) override
    {
        return std::make_unique<ThrowingController>();
    }
};

TEST(WidgetCallbackGuards, AThrowingParameterIsLoggedAndTheWidgetGoesOn)
{
    // Declared first and so destroyed last: JUCE has to stay initialised for as long as any
    // component below exists.
    juce::ScopedJuceInitialiser_GUI juce;
    Morvane::Testing::ScopedSkinSingletons singletons;
    Morvane::Testing::ScriptedModalRunner menus;
    ThrowingControllers controllers;
    SmartComponent root("Root");
    root.setSize(200, 100);
    root.setVisible(true);

    // A panel of three items for the custom combo box.
    auto panel = std::make_unique<SmartComponent>("Panel");
    // The raw pointer is taken here because the unique_ptr is moved away below. The move hands
    // over the object without relocating it, so the pointer stays good for the custom combo box.
    SmartComponent* panelPointer = panel.get();
    panel->setBounds(0, 0, 60, 20);
    int x = 0;
    for (const char* name : { "Panel_Item1", "Panel_Item2", "Panel_Item3" })
    {
        const juce::Image image = Morvane::Testing::SolidImage(20, 20, juce::Colours::green);
        auto item = std::make_unique<Button>(name, image, image);
        item->setBounds(x, 0, 20, 20);
        x += 20;
        // Must come before the next statement, which moves the item out of its unique_ptr;
        // item.get() would then be null.
        panel->addAndMakeVisible(item.get());
        EXPECT_EQ(panel->AddChildComponent(std::move(item)), nullptr);
    }
    root.addAndMakeVisible(panel.get());
    EXPECT_EQ(root.AddChildComponent(std::move(panel)), nullptr);

    Morvane::Testing::LogCapture log({ "gui" }, Morvane::kLogError);
    Combobox combo("Combo", &controllers, ParamId{1});
    ComboboxCustom custom("Custom", &controllers, ParamId{2}, panelPointer, 0, 0, false);
    VuMeter meter("Meter", &controllers, ParamId{3}, true, true, juce::Image());
    // Differs from the meter above in the second flag, which is false here. That one is driven
    // through its timer callback, this one through UpdateFromParameter.
    VuMeter direct("Direct", &controllers, ParamId{4}, true, false, juce::Image());
    StatusBar status("Status", &controllers, ParamId{5});
    for (SmartComponent* widget : std::initializer_list<SmartComponent*> { &combo, &custom, &meter, &direct, &status })
    {
        root.addAndMakeVisible(widget);
        // All five widgets share one rectangle, so a click at (5, 55) reaches whichever is in
        // front. That is why pressCombo raises its widget first.
        widget->setBounds(0, 50, 40, 10);
    }
    Morvane::Testing::MouseDriver mouse(root);
    const auto pressCombo = [&](SmartComponent& widget) {
        widget.toFront(false);
        mouse.Click({ 5, 55 });
    };
    DeclarativeUI::SignalSlotEntry slot;
    // The slot is fetched with an assertion before the table is built, since the table's entry
    // casts its value. The cast needs the exact type SlotFunction<void(int)>; any other would
    // throw bad_any_cast and fail the entry.
    ASSERT_TRUE(combo.GetSlot("SwitchToIdx", slot));

    const struct
    {
        const char* what;
        std::function<void()> call;
    } callbacks[] = {
        { "combo box update", [&] { combo.UpdateFromParameter(ParamId{1}); } },
        { "combo box menu pick", [&] { menus.AnswerMenu(2); pressCombo(combo); } },
        { "combo box slot", [&] { boost::any_cast<DeclarativeUI::SlotFunction<void(int)>>(slot.value)(1); } },
        { "custom item click", [&] {
             // The first click presses the combo box itself. With the panel at the root's origin,
             // the second one at (5, 5) falls in Panel_Item1, which covers x from 0 to 19.
             pressCombo(custom);
             mouse.Click({ 5, 5 });
         } },
        { "meter tick", [&] { meter.timerCallback(); } },
        { "direct meter update", [&] { direct.UpdateFromParameter(ParamId{4}); } },
        { "status update", [&] { status.UpdateFromParameter(ParamId{5}); } },
    };
    for (const auto& callback : callbacks)
    {
        // Emptied before each callback, so that a line logged by an earlier entry or by a
        // constructor cannot satisfy the check below.
        log.Clear();
        EXPECT_NO_THROW(callback.call()) << callback.what;
        bool logged = false;
        for (const std::string& line : log.Lines())
            logged = logged || line.find("Exception in") != std::string::npos;
        EXPECT_TRUE(logged) << callback.what;
    }
    // The root only points to these local widgets, so they are detached while all are still whole,
    // before the locals are destroyed in reverse order.
    for (SmartComponent* widget : std::initializer_list<SmartComponent*> { &combo, &custom, &meter, &direct, &status })
        root.removeChildComponent(widget);
}

} // namespace
