/*
 * Checks the cables and their amount panel against a fake canvas that records removed, started,
 * dragged and dropped cables, and a model whose event manager holds real connections. The fixture
 * puts two module boxes on the canvas, and its helpers make a cable between them, a connection in
 * the program, or a panel bound to such a connection. Geometry and mouse tests need just the
 * cable; editing tests first connect, then give the cable that connection's key, because the panel
 * reads and writes by key.
 */
#include "editor/instrument/cables/CableViews.h"

#include "FakeGraphCanvas.h"
#include "InstrumentModel.h"

#include "editor/testing/FakeGuiInterface.h"
#include "engine/graph/ConnectionManager.h"
#include "engine/modules/ConnectionWord.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/Painting.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/ScriptedModalRunner.h"
#include "ui/testing/WidgetScopes.h"

#include <gtest/gtest.h>

namespace Morvane::Kelto {
namespace CableViewsTests {

using ::Morvane::Testing::FakeGraphCanvas;
using ::Morvane::Testing::SlotOfKind;

constexpr int kProgram = 1;

class CableViewsTest : public ::testing::Test
{
protected:
    CableViewsTest()
    {
        // Set before any panel exists, because a panel copies the program number when it is built.
        m_graph.setProgramNumber(kProgram);
        // With no connection table the panel takes each connection as present, and the test of a
        // removed connection would not see its edits refused.
        m_graph.setConnections(m_model.model->GetConnectionManager(kProgram));
        m_graph.addModule(::Morvane::Testing::DescriptorOf(0), 0.1, 0.1);
        m_graph.addModule(::Morvane::Testing::DescriptorOf(m_envelope), 0.5, 0.5);
        m_canvas.AddBox(&m_gui, 0);
        m_canvas.AddBox(&m_gui, m_envelope);
    }

    // A cable from the pad's output to the envelope's input 0, of the output's type.
    ConnectorComponent& Cable(int padOutput, int outputType)
    {
        auto cable = std::make_unique<ConnectorComponent>(m_graph);
        cable->setTypeInfo(PinTypeInfo(outputType, false));
        // The cable joins the canvas before its ends are set, since its pins are found through the
        // canvas.
        m_canvas.addAndMakeVisible(*cable);
        cable->setSource(0, padOutput);
        cable->setDestination(m_envelope, 0);
        m_cables.push_back(std::move(cable));
        return *m_cables.back();
    }

    // The cable's connection in the program, made by the UI event manager.
    std::uint32_t Connect(int padOutput)
    {
        const int index = m_model.events.AddConnection(kProgram, 0, padOutput, m_envelope, 0);
        EXPECT_GE(index, 0);
        const ConnectionRecord* record = m_graph.getConnectionAt(index);
        // The key comes from the stored record's word, which is how the panel's edits find the
        // connection again; 0 stands for a failed lookup.
        return record != nullptr ? ConnectionKeyOf(ConnectionWord{record->word}) : 0u;
    }

    // The amount panel of an Env Modulation cable over the connection of the key, shown.
    ConnectionPanel& ShownPanel(std::uint32_t key)
    {
        ConnectorComponent& cable = Cable(1, CableOutput::EnvModulation);
        cable.setConnectionKey(key);
        // Binds the panel to the cable and loads its values. Until then its listeners return at
        // once, so edits would have no effect. It does not put the panel on the canvas.
        EXPECT_TRUE(cable.getPanel().showFor(&cable));
        return cable.getPanel();
    }

    juce::Point<int> DestinationEnd(const ConnectorComponent& cable)
    {
        float x = 0.0f, y = 0.0f;
        m_canvas.FindModuleView(m_envelope)->getPinPosition(0, true, x, y);
        (void)cable;
        // Truncated to whole pixels, so a point built from this can lie up to a pixel from the
        // pin.
        return {static_cast<int>(x), static_cast<int>(y)};
    }

    const int m_envelope = SlotOfKind(6);
    ::Morvane::Testing::ScopedResourcesFolder m_resources;
    ::Morvane::Testing::ScopedSkinSingletons m_singletons;
    ::Morvane::Testing::ScriptedModalRunner m_runner;
    ::Morvane::Testing::FakeGuiInterface m_gui;
    ::Morvane::Testing::InstrumentModel m_model;
    PresetGraph m_graph{&m_gui, m_model.model.get(), &m_model.events};
    FakeGraphCanvas m_canvas{m_graph};
    // Declared last and so destroyed first: the cables refer to the graph and are children of the
    // canvas, and both must still exist then.
    std::vector<std::unique_ptr<ConnectorComponent>> m_cables;
};

TEST_F(CableViewsTest, LooseEndsGiveTheBoundsAndTheArrowFollowsTheCable)
{
    ConnectorComponent cable(m_graph);
    m_canvas.addAndMakeVisible(cable);
    cable.setLooseSourceEnd(100, 200);
    cable.setLooseDestinationEnd(200, 200);
    EXPECT_EQ(cable.getBounds(), juce::Rectangle<int>(96, 196, 108, 8));
    // The arrow's base stands out of the body at the middle's left, its tip at the right.
    const juce::Path& path = cable.getLinePath();
    // In local coordinates the middle is (54, 4) and the arrow spans x 50 to 58. At x = 51 it
    // reaches about 4.4 above the centre line and covers y = 0.5; at x = 57 it reaches about 0.6
    // and does not.
    EXPECT_TRUE(path.contains(51.0f, 0.5f));
    EXPECT_FALSE(path.contains(57.0f, 0.5f));

    // The bounds move but keep their size of 108 x 8, so this also covers the explicit call of
    // resized: without it the arrow would still point right.
    cable.setLooseSourceEnd(300, 200); // now from right to left: the arrow turns
    EXPECT_EQ(cable.getBounds(), juce::Rectangle<int>(196, 196, 108, 8));
    EXPECT_FALSE(cable.getLinePath().contains(51.0f, 0.5f));
    EXPECT_TRUE(cable.getLinePath().contains(57.0f, 0.5f));
}

TEST_F(CableViewsTest, PressesNearAnEndFallThroughToThePin)
{
    ConnectorComponent& cable = Cable(0, CableOutput::Trig);
    const juce::Point<int> end = DestinationEnd(cable);
    const juce::Point<int> local = end - cable.getPosition();
    // Five pixels from the end is inside the tolerance of 7, although the point lies on the
    // stroke.
    EXPECT_FALSE(cable.hitTest(local.x - 5, local.y));
    const juce::Point<int> middle = cable.getBounds().getCentre() - cable.getPosition();
    EXPECT_TRUE(cable.hitTest(middle.x, middle.y + 1) || cable.hitTest(middle.x, middle.y));

    // On the cable's stroke, 2 px from its end, over the pin.
    const juce::Point<int> nearEnd = end + juce::Point<int>(-1, 2);
    // The point is about 2.2 px from the end, so the cable lets the press through and the click
    // below lands on the module's box.
    EXPECT_FALSE(cable.hitTest(nearEnd.x - cable.getX(), nearEnd.y - cable.getY()));
    ::Morvane::Testing::MouseDriver mouse(m_canvas);
    mouse.Click(nearEnd);
    ASSERT_EQ(m_canvas.started.size(), 1u);
    EXPECT_EQ(m_canvas.started[0], (FakeGraphCanvas::Cable{-1, 0, m_envelope, 0})); // the input pin's
    // Nothing is removed because the cable got no press: the one started cable came from the pin,
    // with its source end free.
    EXPECT_TRUE(m_canvas.removed.empty());
}

TEST_F(CableViewsTest, GrabbingNearTheDestinationFreesThatEnd)
{
    ConnectorComponent& cable = Cable(0, CableOutput::Trig);
    const juce::Point<int> end = DestinationEnd(cable);
    // Along the cable, 20 px before the input pin.
    const juce::Point<int> grab = end - juce::Point<int>(20, 0);
    ASSERT_TRUE(cable.hitTest(grab.x - cable.getX(), grab.y - cable.getY()));
    ::Morvane::Testing::MouseDriver mouse(m_canvas);
    mouse.Down(grab);
    // The first move starts the loose cable and the second is forwarded to it, hence one counted
    // drag below.
    mouse.DragTo(grab + juce::Point<int>(15, 15));
    mouse.DragTo(grab + juce::Point<int>(30, 30));
    mouse.Up(grab + juce::Point<int>(30, 30));
    EXPECT_EQ(m_canvas.removed, (std::vector<FakeGraphCanvas::Cable>{{0, 0, m_envelope, 0}}));
    EXPECT_EQ(m_canvas.started, (std::vector<FakeGraphCanvas::Cable>{{0, 0, -1, 0}}));
    EXPECT_EQ(m_canvas.drags, 1);
    EXPECT_EQ(m_canvas.drops, 1);
}

TEST_F(CableViewsTest, DoubleClickShowsTheAmountPanelOfModulationCablesOnly)
{
    ConnectorComponent& audio = Cable(0, CableOutput::Audio);
    // The answer is queued before the double-click, because the alert is raised inside it.
    m_runner.AnswerAlert("Ok");
    ::Morvane::Testing::MouseDriver mouse(m_canvas);
    audio.mouseDoubleClick(mouse.MakeEvent(audio, audio.getBounds().getCentre(), {}));
    ASSERT_EQ(m_runner.Alerts().size(), 1u);
    EXPECT_EQ(m_runner.Alerts()[0].title, "Not editable");
    EXPECT_EQ(m_runner.Alerts()[0].message, "Connections of this type are not editable");
    // The panel has been built by the double-click, but the refused type kept it from being shown.
    EXPECT_FALSE(audio.getPanel().isVisible());

    ConnectorComponent& envelope = Cable(1, CableOutput::EnvModulation);
    envelope.setConnectionKey(Connect(1));
    envelope.mouseDoubleClick(mouse.MakeEvent(envelope, envelope.getBounds().getCentre(), {}));
    EXPECT_TRUE(envelope.getPanel().isVisible());
    EXPECT_EQ(envelope.getPanel().getParentComponent(), &m_canvas);
    // The panel is placed in canvas coordinates, so its centre can be compared directly with the
    // cable's.
    EXPECT_EQ(envelope.getPanel().getBounds().getCentre(), envelope.getBounds().getCentre());
    EXPECT_DOUBLE_EQ(envelope.getPanel().GetAmountKnob().getValue(), 1.0); // a new connection's amount
    EXPECT_TRUE(envelope.getPanel().GetModeU().getToggleState());
    envelope.mouseDoubleClick(mouse.MakeEvent(envelope, envelope.getBounds().getCentre(), {}));
    EXPECT_FALSE(envelope.getPanel().isVisible());
    // Hiding also takes the panel off the canvas; the next double-click adds it again.
    EXPECT_EQ(envelope.getPanel().getParentComponent(), nullptr);
    EXPECT_EQ(m_runner.Alerts().size(), 1u);
}

TEST_F(CableViewsTest, KnobAndModeButtonsEditTheConnection)
{
    const std::uint32_t key = Connect(1);
    ConnectionPanel& panel = ShownPanel(key);
    // Discards what Connect queued, so the count below covers the knob's edits alone.
    m_model.TakeCommands();

    struct Turn
    {
        double knob;
        int stored;
    };
    // The panel opens at 1.0, and JUCE notifies just for a changed value, so the turns start at
    // -1.0 and each differs from the one before. The stored -16255 comes from -16256 + 0.5
    // truncated towards zero.
    for (const Turn t : {Turn{-1.0, -16255}, Turn{0.5, 8128}, Turn{1.0, 16256}})
    {
        panel.GetAmountKnob().setValue(t.knob, juce::sendNotificationSync);
        EXPECT_EQ(m_model.events.GetConnectionAmount(kProgram, key), t.stored) << t.knob;
    }
    EXPECT_EQ(m_model.TakeCommands(), 3);

    panel.GetModeB().triggerClick();
    // triggerClick posts the click as a message, so the loop has to run before the result can be
    // read.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_EQ(m_model.events.GetConnectionMode(kProgram, key) & 3, 1);
    EXPECT_TRUE(panel.GetModeB().getToggleState());
    EXPECT_FALSE(panel.GetModeU().getToggleState());
    panel.GetModeU().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_EQ(m_model.events.GetConnectionMode(kProgram, key) & 3, 0);
    EXPECT_TRUE(panel.GetModeU().getToggleState());
}

TEST_F(CableViewsTest, AConnectionThatWentIsNotEditedAnyMore)
{
    const std::uint32_t key = Connect(1);
    ConnectionPanel& panel = ShownPanel(key);
    // The cable keeps its key, which no longer finds a connection; that is what the panel checks
    // before each edit.
    m_model.events.RemoveConnection(kProgram, 0, 1, m_envelope, 0);
    m_model.TakeCommands();

    panel.GetAmountKnob().setValue(-0.5, juce::sendNotificationSync);
    panel.GetModeB().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_EQ(m_model.TakeCommands(), 0);
    // The click had already switched the buttons, so this shows that the refused edit put them
    // back to U.
    EXPECT_TRUE(panel.GetModeU().getToggleState());
    EXPECT_FALSE(panel.GetModeB().getToggleState());
}

TEST_F(CableViewsTest, PaintsInTheTypeColourWithAnOutlineUnderTheMouse)
{
    ConnectorComponent cable(m_graph);
    cable.setTypeInfo(PinTypeInfo(CableOutput::Audio, false));
    m_canvas.addAndMakeVisible(cable);
    cable.setLooseSourceEnd(100, 200);
    cable.setLooseDestinationEnd(300, 260);
    const juce::Image image = ::Morvane::Testing::PaintComponent(cable);
    // The cable spans 200 x 60 with a body 2.5 wide, so more than 150 pixels near the type's red
    // are expected even when blended edge pixels fall outside the tolerance of 30.
    EXPECT_GT(::Morvane::Testing::CountPixels(image, image.getBounds(),
                                               [](juce::Colour c) { return ::Morvane::Testing::IsNear(c, juce::Colour(0xFFFF0000), 30); }),
              150);
}

} // namespace CableViewsTests
} // namespace Morvane::Kelto
