/*
 * Exercises the modular main panel against a fake GUI, a built program and the shipped skin
 * written into test resources. A shared fixture prepares images, program 5 and a stored pad type;
 * each test then makes its own panel and drives it through parameter writes, direct calls or mouse
 * events. Results are read back from the panel's built components, the recorded GUI writes and
 * messages, the captured log or painted pixels. Selecting an instrument is the common path: it
 * must reach the canvas, the knobs and the assignment targets together.
 */
#include "editor/instrument/main/ZRKModularMainPanel.h"

#include "CanvasFixture.h"
#include "LogCapture.h"

#include "editor/instrument/assign/KnobAssignmentTable.h"
#include "editor/instrument/assign/ZRKParamAssignComp.h"
#include "editor/instrument/assign/ZRKParameterAssignPanel.h"
#include "editor/instrument/main/InstrumentPanels.h"
#include "editor/shell/panels/ZRKContentPanel.h"
#include "editor/shell/widgets/ZRKAssignedParameterKnob.h"
#include "engine/modules/ModuleSlotTable.h"
#include "model/ParameterMaps.h"
#include "ui/skin/UIBuilder.h"
#include "ui/testing/Painting.h"
#include "ui/widgets/TabbedGroup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace Morvane::Kelto {
namespace {

using Testing::CanvasFixture;

class ModularMainPanelTest : public CanvasFixture
{
protected:
    // Resources and program are in place before a test body runs, because the panel looks up its
    // skin and images while it is being made.
    ModularMainPanelTest()
    {
        m_resources.Write("Resources/GUI/modular.xml", Testing::ShippedResource("modular.xml"));
        // The film is one tall strip, 48 wide and 48 * 110 = 5280 high.
        m_resources.WritePng(ZRKModularMainPanel::kKnobFilm, 48, 48 * 110, juce::Colours::grey);
        for (const char* state : {"Off", "On"})
            m_resources.WritePng(std::string("Resources/GUI/Images/modular/KnobTab") + state + ".png", 60, 66,
                                 juce::Colours::darkgrey);
        BuildProgram(5);
        m_gui.SetStored(ParamId::PadType1 + 5, 1.0f);
    }

    std::unique_ptr<ZRKModularMainPanel> MakePanel()
    {
        // The panel gets plain pointers to the fixture's model and event objects, so it must go
        // before the fixture does; as a local of the test body it does.
        auto panel = std::make_unique<ZRKModularMainPanel>(m_gui, nullptr, m_model.model.get(), nullptr,
                                                           &m_model.events, 0);
        // Run here so that each test starts with the skin's components in place for Built to find.
        panel->OnSkinRebuilt();
        return panel;
    }

    juce::Component* Built(ZRKModularMainPanel& panel, const std::string& name)
    {
        return panel.GetViewBuilder().GetBuilder()->GetComponent(name);
    }
};

TEST_F(ModularMainPanelTest, TheSkinPlacesEveryPartAndTheCreatorMakesThePanel)
{
    auto panel = MakePanel();
    ASSERT_NE(panel->GetViewBuilder().GetRoot(), nullptr);
    EXPECT_EQ(panel->getBounds().getWidth(), 878);
    EXPECT_EQ(panel->GetDocument().getParentComponent(), Built(*panel, "modular_editor"));
    EXPECT_EQ(panel->GetDocument().getBounds(), Built(*panel, "modular_editor")->getLocalBounds());
    // One knob per ParamComp placeholder; the loop below pairs index k with the skin's names,
    // which count from 1.
    EXPECT_EQ(panel->GetKnobComponents().size(), 6u);
    for (int k = 0; k < 6; ++k)
    {
        EXPECT_EQ(panel->GetAssignWindow(k).getParentComponent(), Built(*panel, "assignment_window" + std::to_string(k + 1)));
        EXPECT_EQ(panel->GetKnobComponents()[static_cast<std::size_t>(k)]->getParentComponent(),
                  Built(*panel, "ParamComp" + std::to_string(k + 1)));
    }
    EXPECT_EQ(panel->GetIcon().getParentComponent(), Built(*panel, "trigInstrument"));
    // The negative x is intended: the icon starts 15 pixels left of its holder.
    EXPECT_EQ(panel->GetIcon().getBounds(), juce::Rectangle<int>(-15, 0, 224, 125));

    // Declared ahead of the context and the made panel, so it is destroyed after both of them.
    const ScopedContentPanelCreator restore(ContentSlot::Modular, nullptr);
    RegisterInstrumentPanels();
    ContentPanelContext context{m_gui};
    context.chunks = m_model.model.get();
    context.uiEvents = &m_model.events;
    std::unique_ptr<ZRKContentPanel> made = CreateContentPanel(ContentSlot::Modular, context);
    // The factory returns the base type, so the cast is what proves that the registered creator
    // makes this panel.
    EXPECT_NE(dynamic_cast<ZRKModularMainPanel*>(made.get()), nullptr);
}

TEST_F(ModularMainPanelTest, SelectingAnInstrumentMovesTheKnobsAndRewritesTheTargetsFromItsTable)
{
    // Instrument 5: knob 1 destination 0 on the oscillator's coarse tune, knob 2 destination 1
    // on the oscillator -> filter cable; every other entry empty.
    const int filterAudio = FirstInput(GetPathSlotKind(kFilter), CableInput::Audio);
    // The assignments must be in the program before the selection below, since the targets are
    // written when the instrument changes.
    AssignModule(5, 0, kOscillator, 10);
    AssignCable(5, 5, kOscillator, 0, kFilter, filterAudio);
    // The cable's position in the connection list is looked up rather than assumed, because the
    // expected target is counted from it.
    const int cableIndex = Program(5).GetConnectionManager().FindConnection(kOscillator, 0, 0, kFilter, filterAudio);
    ASSERT_GE(cableIndex, 0);

    auto panel = MakePanel();
    // Drops the writes made while the panel was built, so that LastWrite can find only those
    // caused by the selection.
    m_gui.ClearWrites();
    // The parameter is normalised over sixteen instruments, 0 to 15, so instrument 5 is 5 / 15.
    m_gui.SetParameterValue(ParamId::SelectedInstrument, 5.0f / 15.0f, TQGuiInterface::kRefresh);
    EXPECT_EQ(panel->GetInstrument(), 5);
    EXPECT_EQ(panel->GetDocument().GetCanvas().GetInstrument(), 5);
    for (int e = 0; e < KnobAssign::kEntries; ++e)
    {
        const auto* write = m_gui.LastWrite(ParamId::AssignKnob1Destination1Target + e);
        ASSERT_NE(write, nullptr) << e;
        EXPECT_EQ(write->flags, 0) << e;
        // Entries run knob by knob with four destinations each, so knob 2 destination 1 is entry 1
        // * 4 + 1 = 5. Module targets are parameter indices, cable targets count up from
        // CableAmount1, and -1 marks an empty entry that must still be written, or a target of the
        // previous instrument would linger.
        const float expected = e == 0   ? static_cast<float>(GetModuleParameterIndex(kOscillator, 10))
                               : e == 5 ? static_cast<float>(ParamId::CableAmount1 + cableIndex)
                                        : -1.0f;
        EXPECT_EQ(write->value, expected) << e;
    }
    for (const auto& knob : panel->GetKnobComponents())
        EXPECT_EQ(knob->GetInstrument(), 5);

    // The knob registrations moved: ParamId::Instrument1Param1 + 5 ... Instrument1Param6 + 5 show
    // windows, instrument 0's ids do not.
    const int knobIds[] = {148, 164, 180, 292, 308, 324};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(ZRKAssignedParameterKnob::ParameterId(k, 5), knobIds[k]);
    auto* group = dynamic_cast<JuceMorvaneLib::TabbedGroup*>(panel->GetViewBuilder().GetBuilder()->GetAction("ParamAssignTab"));
    ASSERT_NE(group, nullptr);
    juce::Component* second = Built(*panel, "assignment_window2");
    juce::Component* first = Built(*panel, "assignment_window1");
    // Knob 2 of instrument 0, which is no longer shown, must not switch the tab.
    m_gui.SetParameterValue(ZRKAssignedParameterKnob::ParameterId(1, 0), 0.3f, TQGuiInterface::kRefresh);
    EXPECT_FALSE(second->isVisible());
    m_gui.SetParameterValue(ZRKAssignedParameterKnob::ParameterId(1, 5), 0.3f, TQGuiInterface::kRefresh);
    EXPECT_TRUE(second->isVisible());
    EXPECT_FALSE(first->isVisible());
    // Another tab picked elsewhere; the same knob again changes nothing.
    group->SetActive(0);
    m_gui.SetParameterValue(ZRKAssignedParameterKnob::ParameterId(1, 5), 0.4f, TQGuiInterface::kRefresh);
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(second->isVisible());
}

TEST_F(ModularMainPanelTest, SelectedInstrumentValuesOutsideTheInstrumentsAreRefused)
{
    auto panel = MakePanel();
    // A non-zero start shows that a bad value keeps the current instrument rather than falling
    // back to 0.
    panel->SetInstrument(5);
    // Covers not-a-number, too large, negative and infinite input; 7.0 would scale to 7 * 15 =
    // 105.
    for (float bad : {NAN, 7.0f, -0.5f, INFINITY})
    {
        m_gui.SetParameterValue(ParamId::SelectedInstrument, bad, TQGuiInterface::kRefresh);
        EXPECT_EQ(panel->GetInstrument(), 5) << bad;
        EXPECT_EQ(panel->GetDocument().GetCanvas().GetInstrument(), 5) << bad;
    }
    // The direct call has the same limits: 16 is the first index past the end and -1 the first
    // below 0.
    panel->SetInstrument(16);
    panel->SetInstrument(-1);
    EXPECT_EQ(panel->GetInstrument(), 5);
}

TEST_F(ModularMainPanelTest, TheIconPlaysTheInstrumentAtOnceWithTheVelocityOfItsHeight)
{
    auto panel = MakePanel();
    panel->SetInstrument(5);
    DrumSetIcon& icon = panel->GetIcon();
    // Builds a left click at x 100 and the given height, with the icon as both event and
    // originating component, and hands it straight to the handlers without a window.
    const auto press = [&](float y) {
        const juce::MouseEvent event(juce::Desktop::getInstance().getMainMouseSource(), {100.0f, y},
                                     juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure,
                                     juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                                     juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &icon,
                                     &icon, juce::Time::getCurrentTime(), {100.0f, y}, juce::Time::getCurrentTime(), 1,
                                     false);
        icon.mouseDown(event);
        icon.mouseUp(event);
    };
    // The top edge gives the full 127; half way down, 127 / 2 = 63.5 is expected as 63.
    press(0.0f);
    press(icon.getHeight() / 2.0f);
    std::vector<Testing::RecordingGui::Sent> played;
    // Other messages may have been sent as well, so only the pad messages are kept, in their
    // order.
    std::copy_if(m_gui.sent.begin(), m_gui.sent.end(), std::back_inserter(played),
                 [](const auto& s) { return s.kind == ToInt(Morvane::GuiMessageKind::PlayPad); });
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played[0].ints, (std::vector<std::int32_t>{5, 127}));
    EXPECT_EQ(played[1].ints, (std::vector<std::int32_t>{5, 63}));
    EXPECT_TRUE(played[0].now);
}

TEST_F(ModularMainPanelTest, MissingSkinPartsAreSkippedAndAMissingGroupIsLogged)
{
    std::string skin = Testing::ShippedResource("modular.xml");
    // Cuts from the start of the first marker through the end of the next closing marker,
    // inclusive.
    const auto drop = [&skin](const std::string& from, const std::string& to) {
        const auto begin = skin.find(from);
        ASSERT_NE(begin, std::string::npos) << from;
        skin.erase(begin, skin.find(to, begin) + to.size() - begin);
    };
    // Losing the third placeholder leaves five knobs, and the selection must still reach each of
    // them.
    drop("<smartcomponent title=\"ParamComp3\"", "/>");
    drop("<tabbed_group", "</tabbed_group>");
    m_resources.Write("Resources/GUI/modular.xml", skin);
    auto panel = MakePanel();
    ASSERT_NE(panel->GetViewBuilder().GetRoot(), nullptr);
    ASSERT_EQ(panel->GetKnobComponents().size(), 5u);
    panel->SetInstrument(5);
    for (const auto& knob : panel->GetKnobComponents())
        EXPECT_EQ(knob->GetInstrument(), 5);

    ::Morvane::Testing::LogCapture log({"gui"}, kLogError);
    panel->ShowAssignmentWindow(2);
    // Joined into one text, so a piece is found whichever log line carries it.
    std::string text;
    for (const std::string& line : log.Lines())
        text += line + "\n";
    for (const char* piece : {"assert fail  => pTabbedGroup != nullptr", "at file : zrkmodularmainpanel +251",
                              "can not load component TabbedComponent"})
        EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
    // The request was taken: the same window again logs nothing.
    log.Clear();
    panel->ShowAssignmentWindow(2);
    EXPECT_EQ(log.Count(), 0u);
}

TEST_F(ModularMainPanelTest, PaintsTheGraphTheListAndTheKnobsOfTheShownInstrument)
{
    auto panel = MakePanel();
    panel->setBounds(0, 0, 878, 649);
    m_gui.SetStored(ParamId::SelectedInstrument, 5 / 15.0f);
    panel->SetInstrument(5);
    const juce::Image image = ::Morvane::Testing::PaintComponent(*panel, 1.0f, juce::Colour(0xFF202020));
    // The modules list's black margin beside its rows, the page's own background under the
    // canvas, and the envelope box (at (100, 100): it had no position) with its picture.
    EXPECT_EQ(image.getPixelAt(878 - 180, 444 + 40 + 60), juce::Colour(0xFF000000));
    EXPECT_EQ(image.getPixelAt(600, 300), juce::Colour(0xFF101010));
    ModuleComponent* envelope = panel->GetDocument().GetCanvas().FindModuleView(kEnvelope);
    ASSERT_NE(envelope, nullptr);
    EXPECT_EQ(envelope->getPosition(), juce::Point<int>(100, 100));
    // Counting nearly white pixels inside the box shows that the picture was drawn without fixing
    // its exact shape.
    int bright = 0;
    for (int x = envelope->getX(); x < envelope->getRight(); ++x)
        for (int y = envelope->getY(); y < envelope->getBottom(); ++y)
            bright += image.getPixelAt(x, y).getBrightness() > 0.9f ? 1 : 0;
    EXPECT_GT(bright, 1000);
    // Only when the variable names a folder is the image also written there for viewing; the
    // checks do not depend on it.
    if (const char* out = std::getenv("KELTO_SAVE_PICTURES"))
    {
        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream(image, png);
        juce::File(juce::String(out)).getChildFile("modular.png").replaceWithData(png.getData(), png.getDataSize());
    }
}

} // namespace
} // namespace Morvane::Kelto
