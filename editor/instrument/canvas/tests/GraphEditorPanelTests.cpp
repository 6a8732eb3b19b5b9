/*
 * Google Test cases that drive the graph canvas of one instrument and compare its boxes and cables
 * with the program held by the model. The fixture builds a program before each test body, then a
 * document component is created on top of it and switched to an instrument, which fills the
 * canvas. Tests act through drops, mouse events, menu answers and parameter writes, then read back
 * three places that must agree: the canvas views, the program, and the writes and messages
 * recorded by m_gui. Anything stored with SetStored has to be in place before the document or
 * SetInstrument reads it, while SetParameterValue with kRefresh reaches a canvas that is already
 * open.
 */
#include "editor/instrument/canvas/GraphEditorPanel.h"

#include "CanvasFixture.h"
#include "CanvasPicture.h"

#include "editor/instrument/assign/KnobAssignmentTable.h"
#include "editor/instrument/panels/ModulePanels.h"
#include "FakeGraphCanvas.h"
#include "base/files/MorvaneFindFolder.h"
#include "model/preset/ZRKPresetManager.h"
#include "model/ModuleRecordHeader.h"
#include "model/ParameterMaps.h"
#include "editor/shell/widgets/ZRKAssignedParameterKnob.h"
#include "engine/modules/ModuleSlotTable.h"
#include "ui/skin/SmartComponent.h"
#include "ui/testing/MouseDriver.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace Morvane::Kelto {
namespace {

using Testing::CanvasFixture;
using Testing::CanvasPicture;
using JuceMorvaneLib::DeclarativeUI::SmartComponent;

// Message number that the tests count in m_gui.sent: one is expected for each cable added or
// removed, and none for a cable dropped in empty space.
constexpr int kConnectionsChanged = 20;

class GraphEditorPanelTest : public CanvasFixture
{
protected:
    // Google Test constructs a new fixture for each test, so the program starts out the same every
    // time and edits made by one test can't reach another.
    GraphEditorPanelTest() { BuildProgram(); }

    // The catalogue argument is null here, so a test that saves or loads files has to build its
    // own document. The size is set before the instrument, and the layout test derives its
    // expected bounds from these same 878 by 649 pixels.
    std::unique_ptr<GraphDocumentComponent> MakeDocument(int instrument = kInstrument)
    {
        auto document = std::make_unique<GraphDocumentComponent>(&m_gui, m_model.model.get(), nullptr, nullptr,
                                                                 &m_model.events, false);
        document->setSize(878, 649);
        document->SetInstrument(instrument);
        return document;
    }

    // A drop of the list's row for the slot at a canvas position, as the drag container
    // delivers it.
    void Drop(GraphEditorPanel& canvas, int slot, juce::Point<int> at)
    {
        // The item lives on the stack and the drag details only refer to it, so it is valid just
        // for the duration of the itemDropped call.
        ModulesListItem item(ZRKPresetChunkManager::GetModuleDisplayName(GetPathSlotKind(slot)));
        item.setSlot(slot);
        canvas.itemDropped(juce::DragAndDropTarget::SourceDetails(ModulesListItem::kDragDescription, &item, at));
    }

    // The centre of a box's pin in canvas coordinates.
    static juce::Point<int> PinCentre(GraphEditorPanel& canvas, int slot, int pin, bool input)
    {
        // The slot must already have a box, because the result is used without a check. Pin bounds
        // are relative to the box, so the box position is added to get canvas coordinates.
        ModuleComponent* box = canvas.FindModuleView(slot);
        const auto& pins = input ? box->GetInputPins() : box->GetOutputPins();
        for (const auto& p : pins)
            if (p->GetPinIndex() == pin)
                return box->getPosition() + p->getBounds().getCentre();
        // ADD_FAILURE marks the test as failed but does not stop it, so the caller carries on with
        // the origin as its point.
        ADD_FAILURE() << "no pin " << pin << " on slot " << slot;
        return {};
    }

    int ConnectionCount() { return Program().GetConnectionManager().ConnectionCount(); }
};

TEST_F(GraphEditorPanelTest, TheCanvasShowsTheProgramAndWritesTheBoxesPositionsBack)
{
    auto document = MakeDocument();
    GraphEditorPanel& canvas = document->GetCanvas();
    // Fatal on purpose: the rest of the test looks boxes up and uses them directly, which only
    // makes sense if all six exist.
    ASSERT_EQ(canvas.GetModuleViewCount(), 6);
    EXPECT_EQ(canvas.GetConnectorCount(), 4);
    for (int slot : {kPad, kOscillator, kFilter, kEnvelope, kOutput1, kOutput2})
    {
        ModuleComponent* box = canvas.FindModuleView(slot);
        ASSERT_NE(box, nullptr) << slot;
        EXPECT_EQ(box->GetTitle(), ZRKPresetChunkManager::GetModuleInstanceName(slot));
        // Starting at -1 means that a position lookup which leaves the outputs untouched can't
        // match a box by way of leftover values from the previous slot.
        int x = -1;
        int y = -1;
        Program().GetModulePosition(slot, x, y);
        EXPECT_EQ(juce::Point<int>(x, y), box->getPosition()) << slot;
        EXPECT_TRUE(document->GetModulesList().isSlotUsed(slot));
    }
    EXPECT_EQ(canvas.FindModuleView(kOscillator)->getPosition(), juce::Point<int>(500, 500));
    // The envelope had no position: its connections place it at (100, 100).
    EXPECT_EQ(canvas.FindModuleView(kEnvelope)->getPosition(), juce::Point<int>(100, 100));
    // Going from the program's connections to the views catches a cable that has a connector under
    // the wrong key, which the plain count above would miss.
    for (int i = 0; i < ConnectionCount(); ++i)
        EXPECT_NE(canvas.FindConnector(ConnectionKeyOf(Program().GetConnectionManager().Connection(i).word)), nullptr) << i;

    // Another instrument: everything anew from its program.
    ZRKProgramPreset& other = Program(7);
    // The second program is emptied first and then gets three modules and no cables, so after the
    // switch every surplus box and cable of the first instrument must be gone.
    other.ResetToDefaults(true);
    for (int slot : {kPad, kOutput1, kOutput2})
        ASSERT_EQ(other.AddModule(slot, 0, 50 + slot, 60), 0);
    document->SetInstrument(7);
    EXPECT_EQ(canvas.GetModuleViewCount(), 3);
    EXPECT_EQ(canvas.GetConnectorCount(), 0);
    EXPECT_EQ(canvas.FindModuleView(kOscillator), nullptr);
    EXPECT_FALSE(document->GetModulesList().isSlotUsed(kOscillator));
    // Instruments count from 0 and program numbers from 1, so instrument 7 is program 8. The same
    // offset explains the kInstrument + 1 and kOther + 1 arguments passed to the model.
    EXPECT_EQ(document->GetDocument().getProgramNumber(), 8);
}

// Boxes of slots both programs hold are kept across a switch: what they show must still be
// the new program's, with no mark of the old instrument left on them.
TEST_F(GraphEditorPanelTest, ASwitchShowsTheOtherProgramsValuesPicturesAndNoOldMarks)
{
    // Both instruments get the same set of slots from BuildProgram, so the switch keeps the boxes
    // and only their contents may change. Each value below is made to differ between the two
    // programs, otherwise stale contents would go unnoticed.
    constexpr int kOther = 7;
    constexpr int kCoarseWord = 10;
    BuildProgram(kOther);
    // Translates a word of the module's record into the index of the GUI parameter that shows it;
    // a negative result would mean that the word has no parameter.
    const int coarse = GetModuleParameterIndex(kOscillator, kCoarseWord);
    ASSERT_GE(coarse, 0);
    const int here = m_model.model->GetModuleWord(kInstrument + 1, kOscillator, kCoarseWord);
    // The other program's word is 12 above this one's, so a knob still showing the old program's
    // value fails the comparison after the switch.
    ASSERT_EQ(m_model.model->SetRecordWord(kOther + 1, kOscillator, kCoarseWord, static_cast<std::int16_t>(here + 12)), 0);
    auto* otherEnvelope = reinterpret_cast<EnvelopeRecord*>(m_model.model->GetModulePointer(kOther + 1, kEnvelope));
    ASSERT_NE(otherEnvelope, nullptr);
    // Written straight into the model's record before any document exists, so the panel can only
    // learn of the longer attack by copying the record again on the switch.
    otherEnvelope->attackMs += 250.0f;

    // Stored before the document is made, so the mark has to be picked up while the canvas is
    // being built rather than from a later parameter change.
    m_gui.SetStored(ParamId::AssignKnob1Destination1Target + 2, static_cast<float>(coarse));
    auto document = MakeDocument();
    GraphEditorPanel& canvas = document->GetCanvas();
    // Looks the panel up again on every call instead of holding a pointer, so it stays correct
    // whether the switch keeps a panel or rebuilds it. It yields null when there is no panel or
    // the named component is of another type.
    const auto knobOf = [&](const char* name) {
        ModulePanel* panel = canvas.FindModuleView(kOscillator)->GetContainer()->GetPanel();
        return panel != nullptr ? dynamic_cast<SmartComponent*>(panel->GetBuiltComponent(name)) : nullptr;
    };
    ASSERT_NE(knobOf("Coarse"), nullptr);
    ASSERT_NE(knobOf("Fine"), nullptr);
    // Fine has no assignment, so its colour serves as the unmarked reference that Coarse must
    // return to.
    const juce::Colour built = knobOf("Fine")->GetForegroundColour();
    ASSERT_FALSE(knobOf("Coarse")->isEnabled());

    // Instrument 7 assigns nothing.
    m_gui.SetStored(ParamId::AssignKnob1Destination1Target + 2, -1.0f);
    // The target was changed only in storage, with no refresh, so clearing the old mark is up to
    // SetInstrument itself.
    m_gui.ClearWrites();
    document->SetInstrument(kOther);
    ASSERT_EQ(canvas.GetModuleViewCount(), 6);
    EXPECT_TRUE(knobOf("Coarse")->isEnabled());
    EXPECT_EQ(knobOf("Coarse")->GetForegroundColour(), built);
    EXPECT_EQ(canvas.FindModuleView(kOscillator)->GetContainer()->GetPanel()->GetProgramNumber(), kOther + 1);
    // The GUI holds the value normalised while the record holds a raw word, so the expected value
    // is put through the same conversion the parameter uses.
    EXPECT_FLOAT_EQ(m_gui.GetParameterValue(ParamId{coarse}),
                    NormaliseModuleParameter(GetPathSlotKind(kOscillator), kCoarseWord,
                                             static_cast<std::int16_t>(here + 12)));
    auto* envelope = dynamic_cast<EnvelopePanel*>(canvas.FindModuleView(kEnvelope)->GetContainer()->GetPanel());
    ASSERT_NE(envelope, nullptr);
    ASSERT_NE(envelope->GetRecordCopy(), nullptr);
    EXPECT_FLOAT_EQ(envelope->GetRecordCopy()->attackMs, otherEnvelope->attackMs);
    ASSERT_NE(envelope->GetPicture(), nullptr);
    // The picture must still hang on a component of the current panel; one left on a discarded
    // parent would exist but never be drawn.
    EXPECT_EQ(envelope->GetPicture()->getParentComponent(), envelope->GetBuiltComponent("filter_curve_panel"));
    for (int slot : {kPad, kOscillator, kFilter, kEnvelope, kOutput1, kOutput2})
        EXPECT_EQ(canvas.FindModuleView(slot)->GetTitle(), ZRKPresetChunkManager::GetModuleInstanceName(slot)) << slot;

    // Marks of the new instrument still reach the kept boxes, once.
    m_gui.SetParameterValue(ParamId::AssignKnob1Destination1Target + 3, static_cast<float>(coarse),
                            TQGuiInterface::kRefresh);
    // This time the assignment sits in target entry 3 instead of 2, yet the colour is still that
    // of knob 0: several target entries belong to one knob.
    EXPECT_FALSE(knobOf("Coarse")->isEnabled());
    EXPECT_EQ(knobOf("Coarse")->GetForegroundColour(), GraphEditorPanel::GetKnobColour(0));
}

TEST_F(GraphEditorPanelTest, APhysicalModelHidesTheCanvasAndPaintsItsNoteAboveTheList)
{
    auto document = MakeDocument();
    // The viewport leaves 205 pixels at the bottom, so it is 649 - 205 = 444 high. The list starts
    // 40 pixels below that, at y = 484, and at x = 878 - 180 = 698.
    EXPECT_EQ(document->GetViewport().getBounds(), juce::Rectangle<int>(0, 0, 878, 649 - 205));
    EXPECT_EQ(document->GetModulesList().getBounds(), juce::Rectangle<int>(878 - 180, 649 - 205 + 40, 183, 140));

    // Renders the document with all its children into an image and counts the fully white pixels
    // in an area. Because children are included, a note covered by another component would not be
    // counted.
    const auto whiteIn = [&](juce::Rectangle<int> area) {
        juce::Image image(juce::Image::ARGB, document->getWidth(), document->getHeight(), true);
        juce::Graphics g(image);
        document->paintEntireComponent(g, false);
        int white = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                white += image.getPixelAt(x, y) == juce::Colours::white ? 1 : 0;
        return white;
    };
    // The selected instrument is stored normalised, as index / 15, which maps 0 to 15 onto 0 to 1.
    // The pad type beside it is stored as a plain number.
    m_gui.SetStored(ParamId::SelectedInstrument, kInstrument / 15.0f);
    m_gui.SetStored(ParamId::PadType1 + kInstrument, 2.0f);
    document->SetInstrument(kInstrument);
    EXPECT_FALSE(document->GetCanvas().isVisible());
    EXPECT_TRUE(document->GetModulesList().isVisible());
    // Only a lower bound is checked, as the number of fully white pixels depends on how the glyphs
    // are rendered and smoothed.
    EXPECT_GT(whiteIn({250, 200, 380, 45}), 50);

    m_gui.SetStored(ParamId::PadType1 + kInstrument, 1.0f);
    // The instrument is the same as before, so this also requires SetInstrument to read the type
    // again instead of returning early when the number has not changed.
    document->SetInstrument(kInstrument);
    EXPECT_TRUE(document->GetCanvas().isVisible());
}

TEST_F(GraphEditorPanelTest, CtrlDragZoomsTheWheelStaysWithinItsRangeAndAPlainDragPans)
{
    auto document = MakeDocument();
    GraphEditorPanel& canvas = document->GetCanvas();
    ::Morvane::Testing::MouseDriver mouse(canvas);
    const juce::Point<int> empty(1500, 900);

    mouse.Down(empty, juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);
    mouse.DragTo(empty - juce::Point<int>(0, 100));
    mouse.Up(empty - juce::Point<int>(0, 100));
    // Dragging up by 100 pixels with Ctrl held brings the zoom to 2. The canvas's parent takes the
    // scaled size, which is what gives the viewport its scroll range.
    EXPECT_FLOAT_EQ(canvas.GetZoom(), 2.0f);
    EXPECT_EQ(canvas.getParentComponent()->getWidth(), 2 * GraphEditorPanel::kWidth);

    const juce::MouseWheelDetails up{0.0f, 1.0f, false, false, false};
    const juce::MouseWheelDetails down{0.0f, -1.0f, false, false, false};
    // The modifiers travel in the mouse event and the direction in the wheel details, so one event
    // without modifiers serves both directions.
    const juce::MouseEvent plain = mouse.MakeEvent(canvas, empty, {});
    for (int i = 0; i < 5; ++i)
        canvas.mouseWheelMove(plain, up);
    // The wheel's upper limit is 1, below the 2 that the drag reached, so even turning up brings
    // the zoom back down to 1.
    EXPECT_FLOAT_EQ(canvas.GetZoom(), 1.0f);
    for (int i = 0; i < 5; ++i)
        canvas.mouseWheelMove(plain, down);
    // One notch up from here gives 0.7, a change of 0.2. At that step, going down from 1 passes
    // 0.8 and 0.6 and is then held at 0.5, so five notches are more than enough to reach the
    // limit.
    EXPECT_FLOAT_EQ(canvas.GetZoom(), 0.5f);
    canvas.mouseWheelMove(plain, up);
    EXPECT_FLOAT_EQ(canvas.GetZoom(), 0.7f);
    // With Ctrl the wheel scrolls and leaves the zoom.
    canvas.mouseWheelMove(mouse.MakeEvent(canvas, empty, juce::ModifierKeys::ctrlModifier), up);
    EXPECT_FLOAT_EQ(canvas.GetZoom(), 0.7f);

    document->GetViewport().setViewPosition(200, 150);
    ::Morvane::Testing::MouseDriver pan(canvas);
    pan.Down(empty);
    pan.DragTo(empty - juce::Point<int>(30, 20));
    // The view moves against the drag so that the content follows the mouse: pulling 30 left and
    // 20 up takes it from (200, 150) to (230, 170).
    EXPECT_EQ(document->GetViewport().getViewPosition(), juce::Point<int>(230, 170));
}

TEST_F(GraphEditorPanelTest, AssignmentMarksColourAndDisableTheirTargetsAndClearWhenMoved)
{
    const int coarse = GetModuleParameterIndex(kOscillator, 10);
    ASSERT_GE(coarse, 0);
    m_gui.SetStored(ParamId::AssignKnob1Destination1Target + 2, static_cast<float>(coarse));
    // Targets can be module parameters or cable amounts. CableAmount1 + 2 stands for the program's
    // connection with index 2, which is the cable looked up further down.
    m_gui.SetStored(ParamId::AssignKnob1Destination1Target + 5, static_cast<float>(ParamId::CableAmount1 + 2));
    auto document = MakeDocument();
    GraphEditorPanel& canvas = document->GetCanvas();
    ModulePanel* panel = canvas.FindModuleView(kOscillator)->GetContainer()->GetPanel();
    ASSERT_NE(panel, nullptr);
    auto* knob = dynamic_cast<SmartComponent*>(panel->GetBuiltComponent("Coarse"));
    ASSERT_NE(knob, nullptr);
    EXPECT_FALSE(knob->isEnabled());
    EXPECT_EQ(knob->GetForegroundColour(), GraphEditorPanel::GetKnobColour(0));
    // 204 of 255 is 80 percent opacity.
    EXPECT_EQ(knob->GetForegroundColour().getAlpha(), 204);
    ConnectorComponent* cable = canvas.FindConnector(ConnectionKeyOf(Program().GetConnectionManager().Connection(2).word));
    ASSERT_NE(cable, nullptr);
    EXPECT_FALSE(cable->getPanel().GetAmountKnob().isEnabled());

    m_gui.SetParameterValue(ParamId::AssignKnob1Destination1Target + 2, -1.0f, TQGuiInterface::kRefresh);
    EXPECT_TRUE(knob->isEnabled());
    // Fully transparent black is the colour of a knob without a mark.
    EXPECT_EQ(knob->GetForegroundColour(), juce::Colour(0x00000000u));
    EXPECT_EQ(canvas.GetAssignedTargets().at(2), -1);
    m_gui.SetParameterValue(ParamId::AssignKnob1Destination1Target + 5, -1.0f, TQGuiInterface::kRefresh);
    EXPECT_TRUE(cable->getPanel().GetAmountKnob().isEnabled());

    // Stored targets a host may write: out of range, fractional, beyond the connections.
    for (float bad : {NAN, 2.5f, 9999.0f, -7.0f})
    {
        // Each of these must end up as -1, the value for no target. NaN and 9999 need a test
        // before they are used as an index, since converting NaN to an integer is undefined in
        // C++.
        m_gui.SetParameterValue(ParamId::AssignKnob1Destination1Target + 2, bad, TQGuiInterface::kRefresh);
        EXPECT_TRUE(knob->isEnabled()) << bad;
        EXPECT_EQ(canvas.GetAssignedTargets().at(2), -1) << bad;
    }
    // A cable index the program does not hold marks no cable.
    m_gui.SetParameterValue(ParamId::AssignKnob1Destination1Target + 5,
                            static_cast<float>(ParamId::CableAmount1 + 60), TQGuiInterface::kRefresh);
    // The program holds four connections, so index 60 is a valid parameter but names no cable.
    // Every connector is checked because a wrong lookup could mark any one of them.
    for (int c = 0; c < canvas.GetConnectorCount(); ++c)
        EXPECT_TRUE(canvas.GetConnectorAt(c)->getPanel().GetAmountKnob().isEnabled()) << c;
}

TEST_F(GraphEditorPanelTest, DroppedModulesJoinProgramDocumentAndViewsUpToTheLimit)
{
    auto document = MakeDocument();
    GraphEditorPanel& canvas = document->GetCanvas();
    const int lfo = ::Morvane::Testing::SlotOfKind(8);
    Drop(canvas, lfo, {500, 400});
    ASSERT_NE(canvas.FindModuleView(lfo), nullptr);
    EXPECT_EQ(canvas.FindModuleView(lfo)->getPosition(), juce::Point<int>(500, 400));
    EXPECT_EQ(canvas.FindModuleView(lfo)->GetTitle(), "Lfo 1");
    EXPECT_EQ(Program().GetModuleCount(), 7);
    EXPECT_TRUE(document->GetModulesList().isSlotUsed(lfo));
    // A successful drop writes the selected instrument again, in its normalised form and with the
    // refresh flag; the test of a refused module relies on this write being absent.
    const auto* refresh = m_gui.LastWrite(ParamId::SelectedInstrument);
    ASSERT_NE(refresh, nullptr);
    EXPECT_NEAR(refresh->value, kInstrument / 15.0f, 1e-6);
    EXPECT_EQ(refresh->flags, TQGuiInterface::kRefresh);

    // Fill up to 20 modules, then a 21st is refused with or without the alert.
    for (int slot = 2; slot < kPathSlotCount && Program().GetModuleCount() < GraphEditorPanel::kMaxModules; ++slot)
        if (!document->GetModulesList().isSlotUsed(slot) && GetPathSlotKind(slot) != 104 && GetPathSlotKind(slot) != 107 &&
            IsListedModuleKind(GetPathSlotKind(slot)))
            Drop(canvas, slot, {40 * slot, 500});
    ASSERT_EQ(canvas.GetModuleViewCount(), GraphEditorPanel::kMaxModules);
    const std::vector<std::int32_t>& offered = document->GetModulesList().getKinds();
    ASSERT_FALSE(offered.empty());
    // The slot comes from a kind the list still offers and is free, so the refusal below can only
    // be due to the limit and not to an occupied slot.
    const int free = document->GetModulesList().findFreeSlot(offered.front());
    ASSERT_GE(free, 0);
    for (float alerts : {1.0f, 0.0f})
    {
        m_gui.SetStored(ParamId::AlertsEnabled, alerts);
        // Alerts pile up across the passes, so the count is taken before the drop and compared as
        // a difference: one more with alerts on, none with them off.
        const std::size_t shown = m_runner.Alerts().size();
        if (alerts != 0.0f)
            m_runner.AnswerAlert("Ok");
        Drop(canvas, free, {100, 900});
        EXPECT_EQ(canvas.GetModuleViewCount(), GraphEditorPanel::kMaxModules) << alerts;
        EXPECT_EQ(Program().GetModuleCount(), GraphEditorPanel::kMaxModules) << alerts;
        ASSERT_EQ(m_runner.Alerts().size(), shown + (alerts != 0.0f ? 1u : 0u));
        if (alerts != 0.0f)
        {
            EXPECT_EQ(m_runner.Alerts().back().title, "Error");
            EXPECT_EQ(m_runner.Alerts().back().message,
                      "Unable to add module. You have reached the maximum number of modules.");
        }
    }
}

TEST_F(GraphEditorPanelTest, PlayersAskFirstAndSetTheInstrumentKind)
{
    auto document = MakeDocument();
    GraphEditorPanel& canvas = document->GetCanvas();
    // No dialogs allowed: a REX player is not added.
    m_gui.SetStored(ParamId::AlertsEnabled, 0.0f);
    Drop(canvas, kRex, {300, 500});
    EXPECT_EQ(canvas.FindModuleView(kRex), nullptr);
    EXPECT_EQ(Program().GetModuleCount(), 6);
    // Declined, then confirmed.
    m_gui.SetStored(ParamId::AlertsEnabled, 1.0f);
    // The answer has to be set before the drop, because the question is asked and answered within
    // that call.
    m_runner.AnswerAlert("Cancel");
    Drop(canvas, kSampler, {300, 500});
    EXPECT_EQ(canvas.FindModuleView(kSampler), nullptr);
    m_runner.AnswerAlert("Ok");
    Drop(canvas, kSampler, {300, 500});
    ASSERT_NE(canvas.FindModuleView(kSampler), nullptr);
    EXPECT_EQ(m_runner.Alerts().back().title, "Warning");
    const auto* kind = m_gui.LastWrite(ParamId::PadType1 + kInstrument);
    ASSERT_NE(kind, nullptr);
    // Confirming the sampler sets the instrument's type to 3, written as a user edit rather than
    // as a refresh.
    EXPECT_EQ(kind->value, 3.0f);
    EXPECT_EQ(kind->flags, TQGuiInterface::kUserEdit);

    // Wired, then deleted: cables, node and program module go, the kind goes back to 1.
    const int samplerInput = FirstInput(GetPathSlotKind(kSampler), CableInput::Trig);
    ASSERT_GE(samplerInput, 0);
    ASSERT_GE(m_model.events.AddConnection(kInstrument + 1, kPad, OutputOfType(GetPathSlotKind(kPad), CableOutput::Trig),
                                           kSampler, samplerInput),
              0);
    // The connection was added in the model behind the canvas's back, so the views must be brought
    // up to date before the cables are counted.
    canvas.UpdateComponents();
    const int cables = canvas.GetConnectorCount();
    // Cleared so that the single message expected below can only come from the deletion, which
    // removes exactly one cable.
    m_gui.sent.clear();
    m_runner.AnswerAlert("Ok");
    canvas.DeleteModule(kSampler);
    canvas.UpdateComponents();
    EXPECT_EQ(canvas.FindModuleView(kSampler), nullptr);
    EXPECT_EQ(document->GetDocument().findModule(kSampler), nullptr);
    EXPECT_EQ(canvas.GetConnectorCount(), cables - 1);
    EXPECT_EQ(m_gui.SentCount(kConnectionsChanged), 1);
    // A negative slot id in the record header means that the record holds no module.
    EXPECT_LT(ModuleRecordHeader::GetSlotId(Program().GetRecord(kSampler, nullptr)), 0);
    EXPECT_EQ(m_gui.LastWrite(ParamId::PadType1 + kInstrument)->value, 1.0f);
    EXPECT_FALSE(document->GetModulesList().isSlotUsed(kSampler));
}

TEST_F(GraphEditorPanelTest, TheBoxMenuDisconnectsAndDeletesThroughTheCanvas)
{
    auto document = MakeDocument();
    GraphEditorPanel& canvas = document->GetCanvas();
    ModuleComponent* filter = canvas.FindModuleView(kFilter);
    ::Morvane::Testing::MouseDriver mouse(canvas);
    // Answer 2 disconnects the box and answer 1 deletes it. Like alert answers, it must be set
    // before the click that opens the menu.
    m_runner.AnswerMenu(2);
    mouse.Click(filter->getPosition() + juce::Point<int>(filter->getWidth() / 2, 8), juce::ModifierKeys::rightButtonModifier);
    // Three of the program's four cables touch the filter, so three messages are sent and one
    // cable remains.
    EXPECT_EQ(m_gui.SentCount(kConnectionsChanged), 3);
    for (const auto& s : m_gui.sent)
        EXPECT_FALSE(s.now);
    EXPECT_EQ(ConnectionCount(), 1);
    EXPECT_EQ(canvas.GetConnectorCount(), 1);

    // The box deletes its own module from its menu and goes with the refresh.
    m_runner.AnswerMenu(1);
    // The box survived the disconnect, so the pointer is still good for this click. Afterwards the
    // box is gone and the pointer must not be used.
    mouse.Click(filter->getPosition() + juce::Point<int>(filter->getWidth() / 2, 8), juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ(canvas.FindModuleView(kFilter), nullptr);
    EXPECT_EQ(Program().GetModuleCount(), 5);
    EXPECT_EQ(canvas.GetModuleViewCount(), 5);
}

TEST_F(GraphEditorPanelTest, DrawnCablesSnapOnlyToCompatiblePinsAndDuplicatesAreRefused)
{
    auto document = MakeDocument();
    GraphEditorPanel& canvas = document->GetCanvas();
    ::Morvane::Testing::MouseDriver mouse(canvas);
    const int outputAudio = FirstInput(GetPathSlotKind(kOutput2), CableInput::Audio);
    const int outputTrig = FirstInput(GetPathSlotKind(kOutput2), CableInput::Trig);
    const juce::Point<int> oscillatorAudio = PinCentre(canvas, kOscillator, 0, false);

    // Over an incompatible input the loose end follows the mouse; over a compatible one it snaps.
    juce::Component* pressed = mouse.Down(oscillatorAudio);
    // Pressing on an output pin starts a cable. If it does not, the message names the component
    // that took the press, which shows what was lying over the pin.
    ASSERT_NE(canvas.GetDraggedCable(), nullptr) << (pressed != nullptr ? typeid(*pressed).name() : "none") << oscillatorAudio.toString();
    // A negative index means this kind has no trigger input, and then there is no incompatible pin
    // to try.
    if (outputTrig >= 0)
    {
        const juce::Point<int> trig = PinCentre(canvas, kOutput2, outputTrig, true);
        mouse.DragTo(trig);
        EXPECT_FALSE(canvas.IsConnectionAllowed(kOscillator, 0, kOutput2, outputTrig));
    }
    const juce::Point<int> audio = PinCentre(canvas, kOutput2, outputAudio, true);
    mouse.DragTo(audio);
    EXPECT_TRUE(canvas.IsConnectionAllowed(kOscillator, 0, kOutput2, outputAudio));
    // Cleared just before the release, so the one message counted below belongs to finishing the
    // cable and not to the drag.
    m_gui.sent.clear();
    mouse.Up(audio);
    EXPECT_EQ(canvas.GetDraggedCable(), nullptr);
    EXPECT_GE(Program().GetConnectionManager().FindConnection(kOscillator, 0, 0, kOutput2, outputAudio), 0);
    EXPECT_EQ(canvas.GetConnectorCount(), 5);
    EXPECT_EQ(m_gui.SentCount(kConnectionsChanged), 1);

    // The same cable again, and any other cable from output 0 into that audio input.
    struct Case
    {
        int source;
        int output;
        int input;
        bool allowed;
    };
    const int lfo = ::Morvane::Testing::SlotOfKind(8);
    Drop(canvas, lfo, {900, 900});
    // The first row repeats the cable just drawn, the second brings another module's output 0 to
    // the same audio input, and the third shows that a modulation input on the same box still
    // accepts a cable.
    for (const Case c : {Case{kOscillator, 0, outputAudio, false}, Case{kFilter, 0, outputAudio, false},
                         Case{kEnvelope, 0, FirstModulation(GetPathSlotKind(kOutput2)), true}})
        EXPECT_EQ(canvas.IsConnectionAllowed(c.source, c.output, kOutput2, c.input), c.allowed) << c.source;
    // A slot without a box must give a plain refusal, since there are no pins to look at.
    EXPECT_FALSE(canvas.IsConnectionAllowed(kOscillator, 0, 33, 0)) << "no box";

    // Released away from any pin: nothing added, no message.
    m_gui.sent.clear();
    mouse.Down(PinCentre(canvas, kEnvelope, 0, false));
    mouse.DragTo({1800, 1000});
    mouse.Up({1800, 1000});
    EXPECT_EQ(canvas.GetConnectorCount(), 5);
    EXPECT_EQ(m_gui.SentCount(kConnectionsChanged), 0);
}

TEST_F(GraphEditorPanelTest, AGrabbedCableReleasedInEmptySpaceStaysRemoved)
{
    auto document = MakeDocument();
    GraphEditorPanel& canvas = document->GetCanvas();
    // Taken by value, so the key can still be formed whatever happens to the connection later.
    const ConnectionWord word = Program().GetConnectionManager().Connection(0).word;
    ConnectorComponent* cable = canvas.FindConnector(ConnectionKeyOf(word));
    ASSERT_NE(cable, nullptr);
    const juce::Point<int> middle = cable->getBounds().getCentre();
    // The path is in the cable's own coordinates, so its position is subtracted from the canvas
    // point. The margin of 2 pixels allows for rounding.
    ASSERT_TRUE(cable->getLinePath().getBounds().expanded(2).contains((middle - cable->getPosition()).toFloat()));
    // The arrow at the middle of the curve is a safe place to grab it.
    ::Morvane::Testing::MouseDriver mouse(canvas);
    const int before = ConnectionCount();
    juce::Point<int> grab = middle;
    // The middle itself is tried first, then points from 20 pixels above to 20 below it, stopping
    // at the first where the cable is topmost. The last point is not tested inside the loop, so
    // the assertion after it is needed.
    for (int dy = -20; dy <= 20 && canvas.getComponentAt(grab) != cable; ++dy)
        grab = middle + juce::Point<int>(0, dy);
    ASSERT_EQ(canvas.getComponentAt(grab), cable);
    mouse.Down(grab);
    mouse.DragTo(grab + juce::Point<int>(5, 5));
    mouse.DragTo({2000, 1100});
    // The connection goes while the mouse is still down, as soon as the cable is pulled off.
    // Releasing over nothing then neither restores it nor removes another.
    EXPECT_EQ(ConnectionCount(), before - 1);
    EXPECT_EQ(m_gui.SentCount(kConnectionsChanged), 1);
    mouse.Up({2000, 1100});
    EXPECT_EQ(ConnectionCount(), before - 1);
    EXPECT_EQ(canvas.GetDraggedCable(), nullptr);
    canvas.UpdateComponents();
    EXPECT_EQ(canvas.GetConnectorCount(), before - 1);
}

TEST_F(GraphEditorPanelTest, AModuleTheProgramRefusesGetsNoBox)
{
    // The program is full with modules the canvas does not show (no position, no cable).
    ZRKProgramPreset& program = Program();
    program.ResetToDefaults(true);
    for (int slot : {kPad, kOutput1, kOutput2})
        ASSERT_EQ(program.AddModule(slot, 0, 40 * slot, 40), 0);
    // These modules count towards the program's limit but have no position and no cable, so they
    // get no box. The LFO slot is left out to keep it free for the drop, and the assertion after
    // the loop checks that the limit was really reached.
    for (int slot = 1; slot < kPathSlotCount && program.GetModuleCount() < GraphEditorPanel::kMaxModules; ++slot)
        if (IsDeletableModuleSlot(slot) && slot != ::Morvane::Testing::SlotOfKind(8))
            program.AddModule(slot, 0, -1, -1);
    ASSERT_EQ(program.GetModuleCount(), GraphEditorPanel::kMaxModules);
    auto document = MakeDocument();
    GraphEditorPanel& canvas = document->GetCanvas();
    // With 3 boxes on the canvas and 20 modules in the program, a limit based on the boxes would
    // let the drop through. The refusal has to come from the program, and document and list must
    // then be left without the module.
    ASSERT_EQ(canvas.GetModuleViewCount(), 3);
    m_gui.ClearWrites();
    const int lfo = ::Morvane::Testing::SlotOfKind(8);
    Drop(canvas, lfo, {600, 600});
    EXPECT_EQ(canvas.FindModuleView(lfo), nullptr);
    EXPECT_EQ(document->GetDocument().findModule(lfo), nullptr);
    EXPECT_FALSE(document->GetModulesList().isSlotUsed(lfo));
    EXPECT_EQ(m_gui.LastWrite(ParamId::SelectedInstrument), nullptr);
}

TEST_F(GraphEditorPanelTest, AKnobMoveMirrorsOntoTheModuleKnobsAndTheCableAmounts)
{
    const int filterAudio = FirstInput(GetPathSlotKind(kFilter), CableInput::Audio);
    // Entries 0 and 1 go to a module parameter and to a cable amount, and both follow knob 0, so
    // the single knob write below has to move two different kinds of target.
    AssignModule(kInstrument, 0, kOscillator, 10);
    AssignCable(kInstrument, 1, kOscillator, 0, kFilter, filterAudio);

    auto document = MakeDocument();
    GraphEditorPanel& canvas = document->GetCanvas();
    const int index = Program().GetConnectionManager().FindConnection(kOscillator, 0, 0, kFilter, filterAudio);
    ASSERT_GE(index, 0);
    ConnectorComponent* view = canvas.FindConnector(ConnectionKeyOf(Program().GetConnectionManager().Connection(index).word));
    ASSERT_NE(view, nullptr);
    const int coarse = GetModuleParameterIndex(kOscillator, 10);
    m_gui.ClearWrites();
    m_gui.SetParameterValue(ZRKAssignedParameterKnob::ParameterId(0, kInstrument), 0.25f, TQGuiInterface::kRefresh);
    const auto* write = m_gui.LastWrite(ParamId{coarse});
    ASSERT_NE(write, nullptr);
    // The mirrored value carries the echo flag, not the refresh flag that the knob write itself
    // used.
    EXPECT_EQ(write->flags, TQGuiInterface::kEchoToViews);
    EXPECT_NEAR(write->value, 0.25f, 1e-3);
    // The cable amount runs from -1 to 1 while the knob runs from 0 to 1, so 0.25 becomes 2 * 0.25
    // - 1 = -0.5.
    EXPECT_NEAR(view->getPanel().GetAmountKnob().getValue(), -0.5, 1e-3);
    // Another instrument's knob moves nothing here.
    m_gui.ClearWrites();
    m_gui.SetParameterValue(ZRKAssignedParameterKnob::ParameterId(0, kInstrument + 1), 0.75f, TQGuiInterface::kRefresh);
    EXPECT_EQ(m_gui.LastWrite(ParamId{coarse}), nullptr);
}


// Serialises the program so that two states can be compared byte for byte. The string is built
// with an explicit length, so zero bytes in the data don't cut it short.
std::string ProgramBytes(ZRKProgramPreset& program)
{
    juce::MemoryOutputStream out;
    program.WriteToStream(out);
    return {static_cast<const char*>(out.getData()), out.getDataSize()};
}

TEST_F(GraphEditorPanelTest, TheDocumentsFileLoadsBackTheSavedGraphAndABadFileChangesNothing)
{
    ZRKPresetManager catalogue(MorvaneFindFolder::GetInstance());
    // Built by hand because saving and loading are tested with a catalogue, which MakeDocument
    // leaves null.
    GraphDocumentComponent document(&m_gui, m_model.model.get(), &catalogue, nullptr, &m_model.events, false);
    document.setSize(878, 649);
    document.SetInstrument(kInstrument);
    GraphEditorPanel& canvas = document.GetCanvas();
    const std::string saved = CanvasPicture(canvas, Program());
    ASSERT_EQ(canvas.GetConnectorCount(), 4);

    const ::Morvane::Testing::ScopedTempFolder folder("kelto-graph-document");
    const juce::File file(juce::String(folder.Path().string()) + "/graph.dat");
    PresetGraph& graph = document.GetDocument();
    ASSERT_TRUE(graph.saveDocument(file).wasOk());
    ASSERT_TRUE(file.existsAsFile());

    // Edited afterwards: the filter and its cables gone, the oscillator moved.
    canvas.DeleteModule(kFilter);
    canvas.FindModuleView(kOscillator)->setTopLeftPosition(40, 50);
    canvas.SetModulePosition(kOscillator, 40, 50);
    // Three of the four cables went with the filter, so the load has to bring back cables and a
    // box as well as the old position.
    ASSERT_EQ(canvas.GetConnectorCount(), 1);

    ASSERT_TRUE(graph.loadDocument(file).wasOk());
    EXPECT_EQ(CanvasPicture(canvas, Program()), saved);
    EXPECT_EQ(canvas.GetModuleViewCount(), 6);
    EXPECT_EQ(canvas.GetConnectorCount(), 4);

    // Files the catalogue or the model refuses leave the program and the canvas as they were.
    canvas.DeleteModule(kFilter);
    // Taken after the filter has been deleted again, so this state differs from the saved file and
    // a load that got only part of the way would show up in the comparison.
    const std::string before = ProgramBytes(Program());
    const std::string shown = CanvasPicture(canvas, Program());
    juce::MemoryBlock bytes;
    ASSERT_TRUE(file.loadFileAsData(bytes));
    const juce::File bad(juce::String(folder.Path().string()) + "/bad.dat");
    struct Case
    {
        const char* what;
        std::size_t keep;   // bytes of the saved file kept; 0: a text file
    };
    // The first row keeps the whole header but loses the last 40 bytes, and the second keeps only
    // 12 bytes. A keep of 1 matches neither writing branch below, so that file is simply never
    // created.
    for (const Case c : {Case{"cut in its data", bytes.getSize() - 40}, Case{"cut in its header", 12},
                         Case{"not a preset", 0}, Case{"missing", 1}})
    {
        // Removes what the previous row wrote; without it the missing file would still exist from
        // the row before.
        bad.deleteFile();
        if (c.keep == 0)
            ASSERT_TRUE(bad.replaceWithText("<ZRKProject/>"));
        else if (c.keep > 1)
            ASSERT_TRUE(bad.replaceWithData(bytes.getData(), c.keep));
        EXPECT_FALSE(graph.loadDocument(bad).wasOk()) << c.what;
        EXPECT_EQ(ProgramBytes(Program()), before) << c.what;
        EXPECT_EQ(CanvasPicture(canvas, Program()), shown) << c.what;
    }

    // A save that cannot replace its target keeps what is there.
    const juce::File taken(juce::String(folder.Path().string()) + "/taken.dat");
    // A directory with a file in it can't be replaced by a file, which gives a dependable way to
    // make the save fail. The save must report this and leave the contents alone.
    ASSERT_TRUE(taken.createDirectory());
    ASSERT_TRUE(taken.getChildFile("inside").replaceWithText("kept"));
    EXPECT_FALSE(graph.saveDocument(taken).wasOk());
    EXPECT_EQ(taken.getChildFile("inside").loadFileAsString(), "kept");
}

} // namespace
} // namespace Morvane::Kelto
