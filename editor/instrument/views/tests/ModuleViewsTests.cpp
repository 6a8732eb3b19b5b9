/*
 * Checks the module boxes by building them over a real preset graph, driving them with simulated
 * mouse input on the fake canvas, and comparing layout, painted pixels, log lines and recorded
 * requests with expected values. Box() puts a module into the graph and then its view on the
 * canvas; pictures a test needs are written before that, since the box takes its look when it is
 * built and updated. Menu and alert answers are likewise queued before the click that opens them.
 * Tests that loop over cases clear the boxes and then the modules, so that slots can be used
 * again.
 */
#include "editor/instrument/views/ModuleViews.h"

#include "FakeGraphCanvas.h"

#include "editor/shell/look/ZRKFonts.h"
#include "editor/testing/FakeGuiInterface.h"
#include "interface/ParameterIds.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/Painting.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/ScriptedModalRunner.h"
#include "ui/testing/WidgetScopes.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Morvane::Kelto {
namespace ModuleViewsTests {

using ::Morvane::Testing::FakeGraphCanvas;
using ::Morvane::Testing::SlotOfKind;

// A module kind, not a slot: SlotOfKind turns it into the first slot that holds such a module.
constexpr int kSampler = 104;

// The width expected of a box that a long title widens: the text in the second font at height 12,
// plus 14.
int ZRKFontsWidth(const juce::String& title)
{
    return ZRKFonts::GetInstance()->GetSecondFont().withHeight(12.0f).getStringWidth(title) + 14;
}
constexpr int kEnvelope = 6;

class ModuleViewsTest : public ::testing::Test
{
protected:
    ModuleViewsTest() { m_graph.setOwner(nullptr); }

    // The box of the slot's module, placed at (x, y) of the canvas.
    ModuleComponent& Box(int slot, double x = 0.1, double y = 0.1, const juce::String& title = "Module")
    {
        // The module goes in first, because AddBox reads its descriptor from the graph.
        m_graph.addModule(Morvane::Testing::DescriptorOf(slot, title), x, y);
        return m_canvas.AddBox(&m_gui, slot);
    }

    juce::StringArray PinNames(const std::vector<std::unique_ptr<PinComponent>>& pins)
    {
        juce::StringArray names;
        for (const auto& pin : pins)
            names.add(pin->getName());
        return names;
    }

    // Members are destroyed in reverse order, so the canvas and its boxes go before the graph and
    // the interface they refer to, and the skin singletons before the resources folder.
    Morvane::Testing::ScopedResourcesFolder m_resources;
    Morvane::Testing::ScopedSkinSingletons m_singletons;
    Morvane::Testing::ScriptedModalRunner m_runner;
    Morvane::Testing::FakeGuiInterface m_gui;
    PresetGraph m_graph{&m_gui, nullptr, nullptr};
    FakeGraphCanvas m_canvas{m_graph};
};

TEST_F(ModuleViewsTest, SamplerShowsTwoInputsAndIsAsHighAsItsPinsOrBackground)
{
    struct Case
    {
        int backgroundHeight;
        int height;
    };
    // Two inputs and two outputs need 12 * 2 + 60 = 84, which wins over a background of 70; a
    // background of 120 wins over the 84.
    for (const Case c : {Case{70, 84}, Case{120, 120}})
    {
        // Opened anew in each pass, before the picture is written, as both passes write the same
        // file with a different height.
        Morvane::Testing::ScopedSkinSingletons images;
        m_resources.WritePng("Resources/GUI/Images/modular/LightModule.png", 160, c.backgroundHeight,
                             juce::Colours::grey);
        const int slot = SlotOfKind(kSampler);
        ModuleComponent& box = Box(slot);
        EXPECT_EQ(PinNames(box.GetInputPins()), juce::StringArray({"TRIG", "FM"}));
        EXPECT_EQ(box.GetOutputPinCount(), 2);
        EXPECT_EQ(box.getHeight(), c.height);
        // A second update must not let the height grow or shrink.
        box.update();
        EXPECT_EQ(box.getHeight(), c.height);
        EXPECT_EQ(box.GetTitleColour(), juce::Colour(0xFFFFFFFF)); // a light look
        // Ends the life of `box` before its module goes; the next pass fills the same slot again.
        m_canvas.boxes.clear();
        m_graph.removeModule(slot);
    }
}

TEST_F(ModuleViewsTest, PadOutputsAndTheCablesItsPinsStart)
{
    ModuleComponent& pad = Box(0);
    EXPECT_EQ(PinNames(pad.GetOutputPins()), juce::StringArray({"TRIG", "KF 1", "VELOCITY"}));
    Morvane::Testing::MouseDriver mouse(m_canvas);
    const PinComponent& third = *pad.GetOutputPins()[2];
    // The mouse works in canvas coordinates, so the pin's centre within the box is added to the
    // box's position.
    mouse.Down(pad.getPosition() + third.getBounds().getCentre());
    mouse.DragTo(pad.getPosition() + third.getBounds().getCentre() + juce::Point<int>(30, 0));
    mouse.Up(pad.getPosition() + third.getBounds().getCentre() + juce::Point<int>(30, 0));
    ASSERT_EQ(m_canvas.started.size(), 1u);
    // The third pin of the list stands for output 5: a pin's place in the list is not its output
    // number. The open end has slot -1.
    EXPECT_EQ(m_canvas.started[0], (FakeGraphCanvas::Cable{0, 5, -1, 2}));
    EXPECT_EQ(m_canvas.drags, 1);
    EXPECT_EQ(m_canvas.drops, 1);

    ModuleComponent& envelope = Box(SlotOfKind(kEnvelope), 0.5, 0.5);
    const PinComponent& input = *envelope.GetInputPins()[0];
    // A plain click is enough to start a cable. From an input the source is the open end, and
    // back() is read because the pad's cable is still in the list.
    mouse.Click(envelope.getPosition() + input.getBounds().getCentre());
    EXPECT_EQ(m_canvas.started.back(), (FakeGraphCanvas::Cable{-1, 0, SlotOfKind(kEnvelope), 0}));
    EXPECT_EQ(input.GetTypeInfo().colour, PinTypeInfo(getModuleInputType(kEnvelope, 0), true).colour);
}

TEST_F(ModuleViewsTest, PositionSizeAndLayout)
{
    ModuleComponent& box = Box(SlotOfKind(kEnvelope), 0.5, 0.5);
    // The fractions are of the 2500 x 1200 canvas: 0.5 * 2500 = 1250 and 0.5 * 1200 = 600.
    EXPECT_EQ(box.getPosition(), juce::Point<int>(1250, 600));
    EXPECT_EQ(box.getWidth(), 96); // a short title, no panel
    const int inputs = box.GetInputPinCount();
    // Input pins stack down the left edge in rows of 12 below the title, so the second one begins
    // at 30 + 12 = 42.
    for (int n = 0; n < inputs; ++n)
        EXPECT_EQ(box.GetInputPins()[static_cast<std::size_t>(n)]->getBounds(),
                  juce::Rectangle<int>(0, 30 + 12 * n, 43, 12));
    // Output pins line up with the right edge: 96 - 43 = 53.
    EXPECT_EQ(box.GetOutputPins()[0]->getBounds(), juce::Rectangle<int>(96 - 43, 30, 43, 12));
    EXPECT_EQ(box.getHeight(), std::max(12 * std::max(inputs, box.GetOutputPinCount()) + 60, 50));
    ASSERT_NE(box.GetContainer(), nullptr);
    EXPECT_EQ(box.GetContainer()->getPosition(), juce::Point<int>(48, 20));

    // Start values that no pin here can have, so a call that writes nothing would show.
    float x = -1.0f;
    float y = -1.0f;
    box.getPinPosition(0, true, x, y);
    EXPECT_FLOAT_EQ(x, 1250.0f + 2.0f);
    EXPECT_FLOAT_EQ(y, 600.0f + 30.0f + 6.0f);
    box.getPinPosition(0, false, x, y);
    // The output's cable end is at 1250 + 53 + 41 = 1344, 2 short of the box's right edge at 1346,
    // as the input's is 2 in from the left.
    EXPECT_FLOAT_EQ(x, 1250.0f + 96 - 43 + 41);
    box.getPinPosition(99, false, x, y); // no such pin: unchanged
    EXPECT_FLOAT_EQ(x, 1250.0f + 96 - 43 + 41);
    // Indices just outside either end of the pins get a fixed answer, which differs between inputs
    // and outputs.
    EXPECT_EQ(box.getInputPinType(-1), 7);
    EXPECT_EQ(box.getInputPinType(inputs), 7);
    EXPECT_EQ(box.getOutputPinType(box.GetOutputPinCount()), 6);

    // A long title widens the box; a position past the canvas is kept, below 0 is not.
    const juce::String title = "A rather long title for a module box";
    // Takes the next slot, as the first one is in use by the box above. The height fraction 1.7
    // gives 1.7 * 1200 = 2040, while -0.2 ends at 0.
    ModuleComponent& wide = Box(SlotOfKind(kEnvelope) + 1, -0.2, 1.7, title);
    EXPECT_EQ(wide.getWidth(), ZRKFontsWidth(title));
    EXPECT_EQ(wide.getPosition(), juce::Point<int>(0, 2040));
}

TEST_F(ModuleViewsTest, BackgroundIsDrawnInSlicesAndTheIconAtItsPlace)
{
    // Three bands of 20, 77 and 23 rows, each in its own colour, so a painted pixel tells which
    // part of the picture it came from.
    juce::Image background(juce::Image::ARGB, 160, 120, true);
    {
        juce::Graphics g(background);
        g.fillAll(juce::Colours::green);
        g.setColour(juce::Colours::red);
        g.fillRect(0, 0, 160, 20);
        g.setColour(juce::Colours::blue);
        g.fillRect(0, 97, 160, 23);
    }
    m_resources.WritePng("Resources/GUI/Images/modular/MediumModule.png", background);
    m_resources.WritePng("Resources/GUI/Images/modular/icons/EnvBlack.png", 16, 16, juce::Colours::yellow);
    ModuleComponent& box = Box(SlotOfKind(kEnvelope), 0.0, 0.0, "");
    box.setSize(300, 200); // stretched beyond the image: the slices keep the title bar and foot
    const juce::Image image = Morvane::Testing::PaintComponent(box);
    EXPECT_TRUE(Morvane::Testing::IsNear(image.getPixelAt(150, 10), juce::Colours::red));
    EXPECT_TRUE(Morvane::Testing::IsNear(image.getPixelAt(150, 100), juce::Colours::green));
    EXPECT_TRUE(Morvane::Testing::IsNear(image.getPixelAt(150, 190), juce::Colours::blue));
    EXPECT_TRUE(Morvane::Testing::IsNear(image.getPixelAt(10, 9), juce::Colours::yellow)); // icon at (2, 2, 17, 16)
    EXPECT_EQ(box.GetTitleColour(), juce::Colour(0xFF000000)); // a dark look
}

// The title colour depends on the art as well as on the look: each look is tried on one strip that
// suits the colour it asks for and on one that forces the other colour.
TEST_F(ModuleViewsTest, TitlesStayReadableOverTheirArt)
{
    struct Case
    {
        int kind;
        const char* art;
        juce::Colour strip;
        juce::Colour title;
    };
    // The envelope's look asks for a dark title, the oscillator's for a light one.
    const Case cases[] = {{kEnvelope, "MediumModule.png", juce::Colour(0xFFD0D0D0), juce::Colours::black},
                          {kEnvelope, "MediumModule.png", juce::Colour(0xFF303438), juce::Colours::white},
                          {3, "LightModule.png", juce::Colour(0xFF202020), juce::Colours::white},
                          {3, "LightModule.png", juce::Colour(0xFFE8E8E8), juce::Colours::black}};
    for (const Case& c : cases)
    {
        Morvane::Testing::ScopedSkinSingletons images;
        m_resources.WritePng(std::string("Resources/GUI/Images/modular/") + c.art, 160, 120, c.strip);
        const int slot = SlotOfKind(c.kind);
        ModuleComponent& box = Box(slot);
        EXPECT_EQ(box.GetTitleColour(), c.title) << c.kind << " " << c.strip.toString();
        const juce::Image image = Morvane::Testing::PaintComponent(box);
        // The title's strokes stand out of the strip.
        int contrasting = 0;
        // Counting starts at x = 20, right of the icon's area, which ends at 2 + 17 = 19. The
        // absolute difference serves light strokes on dark art and dark strokes on light art
        // alike.
        for (int y = 0; y < ModuleComponent::kTitleHeight; ++y)
            for (int x = 20; x < box.getWidth(); ++x)
                contrasting += std::abs(image.getPixelAt(x, y).getPerceivedBrightness() -
                                        c.strip.getPerceivedBrightness()) > 0.4f
                                   ? 1
                                   : 0;
        EXPECT_GT(contrasting, 20) << c.kind << " " << c.strip.toString();
        m_canvas.boxes.clear();
        m_graph.removeModule(slot);
    }
}

TEST_F(ModuleViewsTest, KindsWithoutALookLogAndKeepTheDefaults)
{
    // Has to listen before the box is built, since that is when the missing look is logged.
    Morvane::Testing::LogCapture log({"gui"}, kLogError);
    const int slot = SlotOfKind(75);
    ModuleComponent& box = Box(slot);
    EXPECT_FALSE(box.GetBackgroundImage().isValid());
    EXPECT_EQ(box.GetInputPinCount(), 2); // inputs 2 and 3 have no pin
    // (The product font's first load may log too.)
    std::vector<std::string> lines;
    // Keeps only the entries about the background, so other messages do not upset the count.
    for (const std::string& line : log.Lines())
        if (line.find("No background image") != std::string::npos)
            lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u);
    // The source position and function name are part of the expected text, so moving the logging
    // code changes what has to be matched here.
    EXPECT_NE(lines[0].find(":292 [ Morvane::Kelto::ModuleComponent::update ] No background image for module: 75"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find(":295 ["), std::string::npos) << lines[1];
}

// Slots 0, 20 and 21 refuse to be deleted whatever the alert setting is; the setting decides only
// whether the user is told. The envelope is deleted without an alert.
TEST_F(ModuleViewsTest, DeleteRefusesThePadAndOutputsWithAnAlertOnlyWhenAllowed)
{
    struct Case
    {
        int slot;
        float alerts;
        bool deleted;
        bool alerted;
    };
    const int envelope = SlotOfKind(kEnvelope);
    const Case cases[] = {{0, 1.0f, false, true},  {20, 1.0f, false, true},      {21, 0.0f, false, false},
                          {0, 0.0f, false, false}, {envelope, 1.0f, true, false}};
    for (const Case& c : cases)
    {
        m_gui.SetStored(ParamId::AlertsEnabled, c.alerts);
        ModuleComponent& box = Box(c.slot);
        // Answers are queued ahead of the click that opens the menu. The alert's answer is queued
        // only where an alert is expected, as the test ends by checking that none is left over.
        m_runner.AnswerMenu(1);
        if (c.alerted)
            m_runner.AnswerAlert("Ok");
        // The runner keeps its alerts from one pass to the next, so each pass compares with the
        // count before its own click.
        const std::size_t alerts = m_runner.Alerts().size();
        Morvane::Testing::MouseDriver mouse(m_canvas);
        // The point (60, 10) lies in the title strip, above the pins, which begin at 30. Where the
        // module is deleted, `box` must not be used after this click.
        mouse.Click(box.getPosition() + juce::Point<int>(60, 10), juce::ModifierKeys::rightButtonModifier);
        ASSERT_FALSE(m_runner.Menus().empty());
        EXPECT_EQ(m_runner.Menus().back().items.size(), 2u);
        EXPECT_EQ(m_runner.Menus().back().items[0].text, "Delete this module");
        EXPECT_EQ(m_graph.findModule(c.slot) == nullptr, c.deleted) << c.slot;
        // The canvas drops a view only in UpdateComponents, so this also shows that a deletion was
        // followed by a refresh.
        EXPECT_EQ(m_canvas.FindModuleView(c.slot) == nullptr, c.deleted) << c.slot;
        ASSERT_EQ(m_runner.Alerts().size(), alerts + (c.alerted ? 1u : 0u)) << c.slot;
        if (c.alerted)
        {
            EXPECT_EQ(m_runner.Alerts().back().title, "Error");
            EXPECT_EQ(m_runner.Alerts().back().message, "You can not delete this kind of module");
        }
        // Slot 0 and the envelope's slot are used again later, so both the views and the modules
        // are emptied.
        m_canvas.boxes.clear();
        m_graph.clearModules();
    }
    ModuleComponent& box = Box(envelope);
    // The second entry disconnects the module; the canvas only records the slot, and the module
    // stays in the graph.
    m_runner.AnswerMenu(2);
    Morvane::Testing::MouseDriver mouse(m_canvas);
    mouse.Click(box.getPosition() + juce::Point<int>(60, 10), juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ(m_canvas.disconnected, std::vector<int>{envelope});
    EXPECT_TRUE(m_runner.Unanswered().empty());
}

TEST_F(ModuleViewsTest, ClickLeavesTheDocumentAndDragMovesByTheZoom)
{
    const int slot = SlotOfKind(kEnvelope);
    ModuleComponent& box = Box(slot, 0.2, 0.2);
    // A copy, because the box's own position changes during the drag.
    const juce::Point<int> start = box.getPosition();
    // Cleared after the module was added, so that a set flag can only come from the mouse.
    m_graph.setChangedFlag(false);
    Morvane::Testing::MouseDriver mouse(m_canvas);
    mouse.Click(start + juce::Point<int>(60, 10));
    EXPECT_FALSE(m_graph.hasChangedSinceSaved());
    EXPECT_TRUE(m_canvas.positions.empty());

    // Mouse distances are multiplied by the zoom: a drag of (25, 10) at zoom 2 moves the box by
    // (50, 20), from (500, 240) to (550, 260).
    m_canvas.zoom = 2.0f;
    mouse.Down(start + juce::Point<int>(60, 10));
    mouse.DragTo(start + juce::Point<int>(60 + 25, 10 + 10));
    mouse.Up(start + juce::Point<int>(60 + 25, 10 + 10));
    EXPECT_EQ(box.getPosition(), start + juce::Point<int>(50, 20));
    EXPECT_TRUE(m_graph.hasChangedSinceSaved());
    // One press, move and release report the new position to the canvas once.
    ASSERT_EQ(m_canvas.positions.size(), 1u);
    EXPECT_EQ(m_canvas.positions[0].x, start.x + 50);
    EXPECT_EQ(m_canvas.positions[0].y, start.y + 20);
}

TEST_F(ModuleViewsTest, UpdateAnswersFalseOnceTheModuleWent)
{
    const int slot = SlotOfKind(kEnvelope);
    ModuleComponent& box = Box(slot);
    // Removed directly in the graph, without the canvas's DeleteModule, so the box is still alive
    // to be asked.
    m_graph.removeModule(slot);
    EXPECT_FALSE(box.update());
    // Destroys the box, so `box` dangles from here on and the view is looked up by its slot
    // instead.
    m_canvas.UpdateComponents();
    EXPECT_EQ(m_canvas.FindModuleView(slot), nullptr);
}

} // namespace ModuleViewsTests
} // namespace Morvane::Kelto
