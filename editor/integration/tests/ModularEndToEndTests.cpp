// The modular page on the real processor (factory content installed): pad 1's program cut down
// to the pad and the two outputs, an Envelope and an Oscillator dropped from the modules list
// and three cables drawn with the mouse make the pad sound; the project saved and restored in
// a new instance shows the same boxes, places and cables. Knob 1 aimed at the Oscillator's
// "Coarse" in its assignment window raises the pitch when dragged up, and one undo after the
// gesture brings the value and the sound back.

#include "EditorOnProcessor.h"
#include "CanvasPicture.h"

#include "editor/instrument/assign/ZRKParamAssignComp.h"
#include "editor/instrument/assign/ZRKParameterAssignPanel.h"
#include "editor/instrument/assign/ZRKParameterAssignSlide.h"
#include "editor/instrument/cables/CableViews.h"
#include "editor/instrument/canvas/GraphEditorPanel.h"
#include "editor/instrument/main/ZRKModularMainPanel.h"
#include "editor/instrument/paths/ModulePathVocabulary.h"
#include "editor/shell/widgets/ZRKAssignedParameterKnob.h"
#include "engine/modules/ConnectionWord.h"
#include "engine/modules/ModuleKind.h"
#include "engine/modules/ModuleSlotTable.h"
#include "model/ModuleRecordHeader.h"
#include "model/ZRKProgramPreset.h"
#include "model/preset/ZRKPresetManager.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/ScriptedModalRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace Morvane::Kelto::Testing {
namespace ModularEndToEndTests {

constexpr int kPad = 0;
constexpr int kOutput1 = 20;
constexpr int kOutput2 = 21;
constexpr int kPageWidth = 878;
constexpr int kPageHeight = 649;

// The modular page of pad 1 on the test editor, as the editor window shows it.
struct ModularPage
{
    explicit ModularPage(ZRKAudioProcessor& processor)
        : onProcessor(processor),
          page(onProcessor.editor, processor.GetFilterManager(0), processor.GetChunkManager(),
               ZRKPresetManager::GetInstance(), processor.GetUIEventManager(), 0)
    {
        onProcessor.editor.setSize(kPageWidth, kPageHeight);
        page.setBounds(0, 0, kPageWidth, kPageHeight);
        onProcessor.editor.addAndMakeVisible(page);
        page.OnSkinRebuilt();
        page.SetInstrument(0);
    }
    ~ModularPage() { onProcessor.editor.removeChildComponent(&page); }

    GraphEditorPanel& Canvas() { return page.GetDocument().GetCanvas(); }

    EditorOnProcessor onProcessor;
    Morvane::Testing::ScriptedModalRunner runner;
    ZRKModularMainPanel page;
};

// The centre of the named pin of a box, in canvas coordinates.
juce::Point<int> PinCentre(GraphEditorPanel& canvas, int slot, const juce::String& name, bool input)
{
    ModuleComponent* box = canvas.FindModuleView(slot);
    if (box == nullptr)
    {
        ADD_FAILURE() << "no box for slot " << slot;
        return {};
    }
    const int kind = GetPathSlotKind(slot);
    for (const auto& pin : input ? box->GetInputPins() : box->GetOutputPins())
    {
        const juce::String pinName = input ? getModuleInputName(kind, pin->GetPinIndex())
                                           : getModuleOutputName(kind, pin->GetPinIndex());
        if (pinName == name)
            return box->getPosition() + pin->getBounds().getCentre();
    }
    ADD_FAILURE() << "no pin " << name << " on slot " << slot;
    return {};
}

// The fundamental of the render's steady part (from 50 ms on), in Hz: the shortest lag at
// which the signal is nearly as like itself as it gets, between 50 Hz and 4 kHz.
double Pitch(const std::vector<float>& render)
{
    constexpr std::size_t kFrom = 2205;
    constexpr std::size_t kLength = 2048;
    constexpr std::size_t kShortest = 11;
    constexpr std::size_t kLongest = 882;
    if (render.size() < kFrom + kLength + kLongest + 1)
        return 0.0;
    std::vector<double> likeness(kLongest + 2, 0.0);
    double best = 0.0;
    for (std::size_t lag = kShortest; lag <= kLongest + 1; ++lag)
    {
        double product = 0.0, a = 0.0, b = 0.0;
        for (std::size_t i = kFrom; i < kFrom + kLength; ++i)
        {
            product += static_cast<double>(render[i]) * render[i + lag];
            a += static_cast<double>(render[i]) * render[i];
            b += static_cast<double>(render[i + lag]) * render[i + lag];
        }
        likeness[lag] = a > 0.0 && b > 0.0 ? product / std::sqrt(a * b) : 0.0;
        best = std::max(best, likeness[lag]);
    }
    for (std::size_t lag = kShortest + 1; lag <= kLongest; ++lag)
        if (likeness[lag] >= 0.9 * best && likeness[lag] >= likeness[lag - 1] && likeness[lag] >= likeness[lag + 1])
            return 44100.0 / static_cast<double>(lag);
    return 0.0;
}

// The RMS of every 10 ms of the render.
std::vector<double> Levels(const std::vector<float>& render)
{
    constexpr std::size_t kWindow = 441;
    std::vector<double> levels;
    for (std::size_t at = 0; at + kWindow <= render.size(); at += kWindow)
        levels.push_back(Morvane::Testing::Rms(std::vector<float>(render.begin() + static_cast<std::ptrdiff_t>(at),
                                                                  render.begin() + static_cast<std::ptrdiff_t>(at + kWindow))));
    return levels;
}

class ModularEndToEnd : public EditorOnProcessorTest
{
protected:
    ZRKProgramPreset& PadOne() { return *m_processor->GetChunkManager()->GetProgramAt(0); }

    void Settle()
    {
        for (int i = 0; i < 40; ++i)
        {
            RenderSilentKitBlock(*m_processor);
            juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
        }
    }

    // Pad 1 down to the pad and both outputs, none of them connected, placed on the canvas.
    void ReducePadOne()
    {
        ZRKUIEventManager& events = *m_processor->GetUIEventManager();
        ZRKProgramPreset& program = PadOne();
        while (program.GetConnectionManager().ConnectionCount() > 0)
        {
            const ConnectionWord word = program.GetConnectionManager().Connection(0).word;
            const std::uint32_t key = ConnectionKeyOf(word);
            ASSERT_GE(events.RemoveConnection(1, (key >> 4) & 0x7F, key & 0xF, (key >> 20) & 0x7F, (key >> 16) & 0xF),
                      0);
        }
        for (int slot = 0; slot < kPathSlotCount; ++slot)
            if (slot != kPad && slot != kOutput1 && slot != kOutput2 &&
                ModuleRecordHeader::GetSlotId(program.GetRecord(slot, nullptr)) >= 0)
                ASSERT_TRUE(events.RemoveModule(1, slot)) << slot;
        program.SetModulePosition(kPad, 40, 150);
        program.SetModulePosition(kOutput1, 700, 40);
        program.SetModulePosition(kOutput2, 700, 300);
        Settle();
    }

    // The list's row of the kind dropped on the canvas at `at`; the slot it took.
    static int DropFromList(ModularPage& page, int kind, juce::Point<int> at)
    {
        ModulesListComponent& list = page.page.GetDocument().GetModulesList();
        const auto& kinds = list.getKinds();
        for (std::size_t row = 0; row < kinds.size(); ++row)
        {
            if (kinds[row] != kind)
                continue;
            std::unique_ptr<juce::Component> made(list.refreshComponentForRow(static_cast<int>(row), false, nullptr));
            auto* item = dynamic_cast<ModulesListItem*>(made.get());
            if (item == nullptr)
                break;
            const int slot = item->getSlot();
            page.Canvas().itemDropped(
                juce::DragAndDropTarget::SourceDetails(ModulesListItem::kDragDescription, item, at));
            return slot;
        }
        ADD_FAILURE() << "the list offers no kind " << kind;
        return -1;
    }

    static void DrawCable(GraphEditorPanel& canvas, juce::Point<int> from, juce::Point<int> to)
    {
        Morvane::Testing::MouseDriver mouse(canvas);
        mouse.Down(from);
        mouse.DragTo((from + to) / 2);
        mouse.DragTo(to);
        mouse.Up(to);
    }
};

TEST_F(ModularEndToEnd, AGraphDrawnOnPadOneSoundsSurvivesARestoreAndItsKnobRaisesThePitchUntilUndone)
{
    ReducePadOne();
    ASSERT_EQ(PadOne().GetModuleCount(), 3);
    EXPECT_LT(PadOneLevel(), 1e-5) << "nothing left to sound";

    const int envelopeKind = ToInt(ModuleKind::Envelope);
    const int oscillatorKind = ToInt(ModuleKind::Oscillator);
    std::string picture;
    int oscillator = -1;
    juce::MemoryBlock project;
    {
        ModularPage page(*m_processor);
        GraphEditorPanel& canvas = page.Canvas();
        ASSERT_EQ(canvas.GetModuleViewCount(), 3);
        const int envelope = DropFromList(page, envelopeKind, {300, 60});
        oscillator = DropFromList(page, oscillatorKind, {300, 260});
        ASSERT_NE(canvas.FindModuleView(envelope), nullptr);
        ASSERT_NE(canvas.FindModuleView(oscillator), nullptr);

        DrawCable(canvas, PinCentre(canvas, kPad, "TRIG", false), PinCentre(canvas, envelope, "TRIG", true));
        DrawCable(canvas, PinCentre(canvas, envelope, "OUTPUT", false), PinCentre(canvas, kOutput1, "ENV", true));
        DrawCable(canvas, PinCentre(canvas, oscillator, "AUDIO", false), PinCentre(canvas, kOutput1, "AUDIO", true));
        EXPECT_EQ(PadOne().GetConnectionManager().ConnectionCount(), 3);
        EXPECT_EQ(canvas.GetConnectorCount(), 3);
        Settle();
        EXPECT_GT(PadOneLevel(), 1e-3) << "the drawn graph sounds";

        picture = CanvasPicture(canvas, PadOne());
        m_processor->getStateInformation(project);
    }

    // A new instance restored from the saved project shows the same graph.
    m_processor.reset();
    m_processor = MakeKitProcessor();
    std::string why;
    ASSERT_TRUE(RestoreKit(*m_processor, project, &why)) << why;
    ModularPage page(*m_processor);
    EXPECT_EQ(CanvasPicture(page.Canvas(), PadOne()), picture);
    ASSERT_GT(PadOneLevel(), 1e-3) << "the restored graph sounds";

    // Knob 1's first destination on the Oscillator's coarse tune.
    ZRKParameterAssignSlide& row = page.page.GetAssignWindow(0).GetRow(0);
    row.GetModuleBox().setSelectedId(oscillator + 1, juce::sendNotificationSync);
    juce::ComboBox& params = row.GetParamBox();
    int coarse = 0;
    for (int i = 0; i < params.getNumItems(); ++i)
        if (params.getItemText(i) == "Coarse")
            coarse = params.getItemId(i);
    ASSERT_NE(coarse, 0) << "the Oscillator offers Coarse";
    params.setSelectedId(coarse, juce::sendNotificationSync);
    Settle();

    const int knobId = ZRKAssignedParameterKnob::ParameterId(0, 0);
    ASSERT_EQ(knobId, 143);
    const float start = m_processor->GetParameter(ParamId{knobId});
    const std::vector<float> earlier = PadOneRender();
    const double pitch = Pitch(earlier);
    ASSERT_GT(pitch, 0.0) << "a pitched sound";
    juce::UndoManager* undo = page.onProcessor.editor.GetUndoManager();
    const int entriesBefore = undo->getUndoDescriptions().size();

    juce::Component& knob = page.page.GetKnobComponents()[0]->GetKnob();
    Morvane::Testing::MouseDriver mouse(page.onProcessor.editor);
    const juce::Point<int> centre =
        page.onProcessor.editor.getLocalPoint(&knob, knob.getLocalBounds().getCentre());
    mouse.Down(centre);
    mouse.DragTo(centre + juce::Point<int>(0, -60));
    mouse.DragTo(centre + juce::Point<int>(0, -120));
    mouse.Up(centre + juce::Point<int>(0, -120));
    EXPECT_GT(m_processor->GetParameter(ParamId{knobId}), start);
    Settle();
    const double raised = Pitch(PadOneRender());
    EXPECT_GT(raised, 1.2 * pitch) << pitch;

    ASSERT_TRUE(RunUntil([&] { return undo->getUndoDescriptions().size() > entriesBefore; }));
    ASSERT_TRUE(undo->undo());
    EXPECT_EQ(m_processor->GetParameter(ParamId{knobId}), start);
    Settle();
    // The oscillator runs free between hits: the same sound, another phase. Compared by pitch
    // and by the level of every 10 ms.
    const std::vector<float> after = PadOneRender();
    EXPECT_NEAR(Pitch(after), pitch, 0.01 * pitch);
    const std::vector<double> levels = Levels(after);
    const std::vector<double> expected = Levels(earlier);
    ASSERT_EQ(levels.size(), expected.size());
    for (std::size_t w = 0; w < levels.size(); ++w)
        EXPECT_NEAR(levels[w], expected[w], 0.05 * expected[w] + 1e-5) << "window " << w;
}

} // namespace ModularEndToEndTests
} // namespace Morvane::Kelto::Testing
