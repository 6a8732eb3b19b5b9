// The places the window-driven end-state tests click (vst/EditorPlaces.h) on the product
// editor as the real processor opens it with the factory demo: each place is over the
// component it stands for, on its page.

#include "EditorOnProcessor.h"
#include "vst/EditorPlaces.h"

#include "content/FactoryLibrary.h"
#include "editor/sequencer/main/InstrumentSelectSection.h"
#include "editor/sequencer/main/MainPanel.h"
#include "editor/sequencer/pattern/SequencerView.h"
#include "editor/sequencer/steps/StepButtons.h"
#include "editor/views/library/BrowserPanel.h"
#include "editor/views/library/PresetBrowser.h"
#include "interface/ParameterIds.h"
#include "ui/testing/ScriptedModalRunner.h"

#include <gtest/gtest.h>

#include <string>

#include <functional>

namespace Morvane::Kelto::Testing {
namespace {

using EditorPlacesOnProcessor = EditorOnProcessorTest;
namespace Places = EditorPlaces;

// The first visible component (under visible parents) for which the test holds.
juce::Component* FindVisible(juce::Component& component, const std::function<bool(juce::Component&)>& test)
{
    // isVisible() reads only the component's own flag, so stopping here leaves out its whole
    // subtree: a match inside a hidden page is not found.
    if (!component.isVisible())
        return nullptr;
    // Tested before the children, so an outer match wins over one nested in it.
    if (test(component))
        return &component;
    for (auto* child : component.getChildren())
        if (auto* found = FindVisible(*child, test))
            return found;
    return nullptr;
}

// Null if no visible T exists. The second cast turns the Component found back into a T and passes
// null through.
template <class T>
T* FindFirst(juce::Component& root)
{
    return dynamic_cast<T*>(FindVisible(root, [](juce::Component& c) { return dynamic_cast<T*>(&c) != nullptr; }));
}

juce::Component* FindNamed(juce::Component& root, const juce::String& name)
{
    return FindVisible(root, [&](juce::Component& c) { return c.getName() == name; });
}

TEST_F(EditorPlacesOnProcessor, EachPlaceIsOverItsComponentOnItsPage)
{
    // Set before the editor is created and waited for, as the write may not have reached the
    // processor when the call returns.
    m_processor->GetUIEventManager()->SetParameter(ParamId::ShowStartScreen, 0.0f, {});
    ASSERT_TRUE(RunUntil([&] { return m_processor->GetParameter(ParamId::ShowStartScreen) == 0.0f; }));
    // Declared before the editor, so it outlives it even when a failed ASSERT leaves the test
    // early.
    Morvane::Testing::ScriptedModalRunner runner;
    std::unique_ptr<juce::AudioProcessorEditor> editor(m_processor->createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    editor->setVisible(true);
    auto& gui = dynamic_cast<TQGuiInterface&>(*editor);
    const auto showPage = [&](int page) {
        // The parameter is normalised over eight pages, 0 to 7: page 3 is written as 3/7, about
        // 0.43.
        gui.SetParameterValue(ParamId::SelectedPanel, static_cast<float>(page) / 7.0f, TQGuiInterface::kUserEdit);
        // About 300 ms of blocks and message loop in turn, for the page change to take effect
        // before anything is looked up on it.
        for (int i = 0; i < 30; ++i)
        {
            RenderSilentKitBlock(*m_processor);
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        }
    };
    // The place is over the component (or one of its children); else where its middle is.
    const auto expectOver = [&](Places::Place place, juce::Component* component, const char* what) {
        // Leaves only this lambda: the test goes on with the next place.
        ASSERT_NE(component, nullptr) << what << " not found";
        // Brought into the editor's coordinates, in which the places are given.
        const juce::Rectangle<int> area = editor->getLocalArea(component, component->getLocalBounds());
        const juce::Point<int> middle = area.getCentre();
        // The topmost component at that point, so a place inside the right bounds still fails if
        // something else covers it. Null outside the editor, which fails too.
        juce::Component* hit = editor->getComponentAt(place.x, place.y);
        EXPECT_TRUE(hit == component || component->isParentOf(hit))
            << what << ": the place (" << place.x << ", " << place.y << ") misses it; its middle is at (" << middle.x
            << ", " << middle.y << ") of " << area.toString();
    };

    showPage(0);
    auto* mainPanel = FindFirst<ZRKMainPanel>(*editor);
    ASSERT_NE(mainPanel, nullptr);
    auto* section = dynamic_cast<ZRKInstrumentSelectSection*>(mainPanel->GetInstrumentSelectSection());
    ASSERT_NE(section, nullptr);
    expectOver(Places::kMuteMode, &section->GetMuteModeButton(), "the mute mode button");
    for (int pad = 0; pad < kKitPads; ++pad)
        expectOver(Places::PadPlace(pad), &section->GetPad(pad), ("pad " + std::to_string(pad + 1)).c_str());

    showPage(1);
    for (int track = 0; track < kKitPads; ++track)
    {
        // The step must be free of demo trigs on every track, though only track 0's button is
        // checked below.
        const std::vector<int> steps = Content::GetDemoTrigSteps(track);
        EXPECT_EQ(std::count(steps.begin(), steps.end(), Places::kEmptyStep), 0) << "track " << track;
    }
    auto* view = FindFirst<ZRKSequencerView>(*editor);
    ASSERT_NE(view, nullptr);
    expectOver(Places::kEmptyStepOfTrackOne, &view->GetTracksView().GetTrack(0).GetSteps().GetButton(Places::kEmptyStep),
               "the empty step of track 0");

    showPage(3);
    expectOver(Places::kPadOneFader, FindNamed(*editor, "volume_1"), "pad 1's volume fader");

    showPage(6);
    auto* library = FindFirst<ZRKBrowserPanel>(*editor);
    ASSERT_NE(library, nullptr);
    expectOver(Places::kInstrumentTab, &library->GetSelector().GetButton(ZRKBrowserPanel::kInstrumentTab),
               "the INSTR. tab");
    // Only after the tab's own place was checked; the loop then lets the list be laid out and
    // filled.
    library->SelectTab(ZRKBrowserPanel::kInstrumentTab);
    for (int i = 0; i < 10; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    juce::ListBox& list = library->GetInstrumentBrowser().GetList().GetListBox();
    // Rows 0 and 1 are both measured below, so two must exist.
    ASSERT_GT(list.getModel()->getNumRows(), 1);
    for (int row : { 0, 1 })
    {
        // Row 0 is the constant itself, row 1 one row height lower.
        const Places::Place place { Places::kFirstInstrument.x,
                                    Places::kFirstInstrument.y + row * Places::kInstrumentRowHeight };
        const juce::Rectangle<int> area = editor->getLocalArea(&list, list.getRowPosition(row, true));
        // The area tells one row from the other, which the hit test under the list cannot; the hit
        // test shows that nothing covers the list.
        EXPECT_TRUE(area.contains(place.x, place.y) && list.isParentOf(editor->getComponentAt(place.x, place.y)))
            << "row " << row << ": the place (" << place.x << ", " << place.y << ") misses it; its middle is at ("
            << area.getCentreX() << ", " << area.getCentreY() << ") of " << area.toString();
    }
    // JUCE needs an editor deleted before its processor. The pointers and references taken from it
    // above dangle from here on.
    editor.reset();
}

} // namespace
} // namespace Morvane::Kelto::Testing
