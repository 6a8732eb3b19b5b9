/*
 * Keeps the modular page in step with two things that change under it: the skin tree and the
 * selected instrument. UIAboutToRebuild() takes the panel's own parts out of the old tree and
 * UIRebuilt() places them in the new one. Parameter changes arrive in ParameterChanged(), which
 * switches the instrument, brings a moved knob's window to the front or refreshes the windows
 * after a new assignment. m_instrument also says whose knob parameters are being listened to, so
 * it may change only together with those registrations.
 */
#include "editor/instrument/main/ZRKModularMainPanel.h"

#include "editor/instrument/assign/KnobAssignmentTable.h"
#include "editor/instrument/assign/ZRKParamAssignComp.h"
#include "editor/instrument/assign/ZRKParameterAssignPanel.h"
#include "editor/shell/builder/KeltoUIBuilder.h"
#include "editor/shell/core/EditorIndices.h"
#include "editor/shell/widgets/ZRKAssignedParameterKnob.h"
#include "editor/shell/services/EditorServices.h"

#include "base/messages/EditorMessages.h"
#include "base/core/Log.h"
#include "base/core/Singleton.h"
#include "base/messages/TQGuiInterface.h"
#include "base/messages/TQMessage.h"
#include "engine/modules/ModuleSlotTable.h"
#include "interface/ParameterIds.h"
#include "model/ParameterMaps.h"
#include "model/ZRKProgramPreset.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "ui/skin/UIBuilder.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/TabbedGroup.h"

#include <cmath>

namespace Morvane::Kelto {

using JuceMorvaneLib::DeclarativeUI::SmartComponent;

namespace {

constexpr const char* kGroupName = "ParamAssignTab";

// Handed to the builder helper as its factory, so the tree is built with the Kelto builder.
std::unique_ptr<KeltoUIBuilderHelper::UIBuilder> MakeBuilder(TQGuiInterface& gui, SmartComponent& root)
{
    return std::make_unique<KeltoUIBuilder>(gui, &root);
}

ParamId KnobIdOf(int knob, int instrument)
{
    return ZRKAssignedParameterKnob::ParameterId(knob, instrument);
}

int WholeValue(float value)
{
    return EditorIntFromValue(value, 0);
}

} // namespace

// Plays the instrument with the velocity of the press's height.
class ZRKModularMainPanel::TriggerIcon : public PressRecordingIcon<DrumSetIcon>
{
public:
    using PressRecordingIcon<DrumSetIcon>::PressRecordingIcon;
};

// An instrument outside 0-15 becomes 0. The assignment windows are made here once and live as long
// as the panel, while the knob components have to wait for a built skin because they need its
// builder.
ZRKModularMainPanel::ZRKModularMainPanel(TQGuiInterface& gui, ZRKPresetFilterManager* filterManager,
                                         ZRKPresetChunkManager* chunkManager, ZRKPresetManager* presetManager,
                                         ZRKUIEventManager* eventManager, int instrument)
    : m_gui(gui),
      m_filterManager(filterManager),
      m_chunkManager(chunkManager),
      m_viewBuilder(gui, kSkinFile, this, &MakeBuilder),
      m_icon(std::make_unique<TriggerIcon>(gui, 0, "Synth", 1, 17, nullptr, false)),
      m_document(&gui, chunkManager, presetManager, filterManager, eventManager, true),
      m_instrument(EditorIndex(EditorIndexKind::kPad, instrument).value_or(0))
{
    setName("ZRKModularMainPanel");
    // Knob parameters exist per instrument; only those of the shown one are listened to, and
    // SetInstrument() moves the registrations.
    for (int k = 0; k < KnobAssign::kKnobs; ++k)
        m_gui.AddParameterListener(KnobIdOf(k, m_instrument), this);
    m_gui.AddParameterListener(ParamId::SelectedInstrument, this);
    // The target ids follow one another, knob by knob. With four destinations per knob, entry 5 is
    // the second destination of the second knob.
    for (int e = 0; e < KnobAssign::kEntries; ++e)
        m_gui.AddParameterListener(ParamId::AssignKnob1Destination1Target + e, this);
    m_icon->addListener(this);
    // buttonClicked() then comes with the press and not with the release, so the note starts at
    // once.
    m_icon->setTriggeredOnMouseDown(true);
    // A click plays the instrument; the note ends by itself.
    m_icon->SetReleaseMessage(false);
    for (int k = 0; k < KnobAssign::kKnobs; ++k)
        m_assignWindows.push_back(
            std::make_unique<ZRKParameterAssignPanel>(&gui, chunkManager, ServicesOf(gui).GetUIBuilder(), m_instrument, k));
}

// The knob listeners are removed for m_instrument, which works because that field always names the
// instrument they were added for.
ZRKModularMainPanel::~ZRKModularMainPanel()
{
    for (int e = 0; e < KnobAssign::kEntries; ++e)
        m_gui.RemoveParameterListener(ParamId::AssignKnob1Destination1Target + e, this);
    for (int k = 0; k < KnobAssign::kKnobs; ++k)
        m_gui.RemoveParameterListener(KnobIdOf(k, m_instrument), this);
    m_gui.RemoveParameterListener(ParamId::SelectedInstrument, this);
    // Runs while the skin tree and the panel's parts both still exist, so the mouse listeners
    // between them can be taken off.
    Detach();
    m_icon->removeListener(this);
}

DrumSetIcon& ZRKModularMainPanel::GetIcon()
{
    return *m_icon;
}

bool ZRKModularMainPanel::BuildUI()
{
    return m_viewBuilder.BuildUI();
}

// Builds only when there is no tree yet; an existing one is just fitted to the panel again.
void ZRKModularMainPanel::OnSkinRebuilt()
{
    if (m_viewBuilder.GetRoot() == nullptr)
        BuildUI();
    resized();
}

// The argument is not used: the icon gets the filter manager's current product preset, or null
// without a manager.
void ZRKModularMainPanel::SetPreset(MorvanePreset*)
{
    m_icon->SetPreset(m_filterManager != nullptr ? m_filterManager->GetCurrentProductPreset() : nullptr);
}

// Can be called repeatedly, since a second run finds empty lists and parts without a parent. The
// document, icon and windows are only taken out of their parents and kept for the next tree; the
// knob components are destroyed.
void ZRKModularMainPanel::Detach()
{
    // Our children leave the built tree before it goes; the knob components are made anew.
    for (const auto& button : m_toggleButtons)
        if (juce::Component* b = button.getComponent())
            for (const auto& knob : m_knobComps)
                knob->removeMouseListener(b);
    // Cleared only after the listeners are off. The safe pointers read as null for buttons that
    // are already gone, so those are skipped.
    m_toggleButtons.clear();
    for (juce::Component* child : std::initializer_list<juce::Component*>{&m_document, m_icon.get()})
        if (juce::Component* parent = child->getParentComponent())
            parent->removeChildComponent(child);
    for (const auto& window : m_assignWindows)
        if (juce::Component* parent = window->getParentComponent())
            parent->removeChildComponent(window.get());
    for (const auto& knob : m_knobComps)
        if (juce::Component* parent = knob->getParentComponent())
            parent->removeChildComponent(knob.get());
    m_knobComps.clear();
}

void ZRKModularMainPanel::UIAboutToRebuild()
{
    Detach();
}

// Puts the panel's parts into the freshly built tree, each sized to the holder the skin provides.
// Without a root or builder, nothing is touched.
void ZRKModularMainPanel::UIRebuilt()
{
    SmartComponent* root = m_viewBuilder.GetRoot();
    KeltoUIBuilderHelper::UIBuilder* builder = m_viewBuilder.GetBuilder();
    if (root == nullptr || builder == nullptr)
        return;
    // Makes the lists start empty even if no UIAboutToRebuild() came before; otherwise the loop
    // below would append a second set of knobs.
    Detach();
    if (juce::Component* editor = builder->GetComponent("modular_editor"))
    {
        m_document.setBounds(editor->getLocalBounds());
        editor->addAndMakeVisible(m_document);
    }
    // Skin names count from 1 and the tables from 0: n = 3 places m_assignWindows[2] in
    // "assignment_window3".
    for (int n = 1; n <= KnobAssign::kKnobs; ++n)
    {
        const int k = n - 1;
        if (juce::Component* holder = builder->GetComponent("assignment_window" + std::to_string(n)))
        {
            ZRKParameterAssignPanel& window = *m_assignWindows[static_cast<std::size_t>(k)];
            window.setBounds(holder->getLocalBounds());
            // Z-order 0 puts the window behind the holder's other children.
            holder->addAndMakeVisible(window, 0);
        }
        // A missing holder leaves its knob out, so a position in m_knobComps is not always the
        // knob number: without "ParamComp4", knob 5 sits at index 3.
        juce::Component* holder = builder->GetComponent("ParamComp" + std::to_string(n));
        if (holder == nullptr)
            continue;
        auto knob = std::make_unique<ZRKParamAssignComp>(&m_gui, m_chunkManager, m_filterManager, m_instrument, k,
                                                         builder, kKnobFilm, kKnobFrames);
        knob->setBounds(holder->getLocalBounds());
        holder->addAndMakeVisible(*knob);
        if (auto* toggle = dynamic_cast<JuceMorvaneLib::Button*>(builder->GetComponent("ToggleTabbed" + std::to_string(n))))
        {
            toggle->SetClickOnMouseDown(true);
            // The toggle hears presses on the knob and, with true, on the knob's children. The
            // knob keeps a plain pointer to the toggle, so the pair is remembered in
            // m_toggleButtons for Detach() to separate.
            knob->addMouseListener(toggle, true);
            m_toggleButtons.emplace_back(toggle);
        }
        m_knobComps.push_back(std::move(knob));
    }
    if (juce::Component* trigger = builder->GetComponent("trigInstrument"))
    {
        // Fixed bounds, independent of the holder's size; the icon starts 15 pixels left of the
        // holder's edge.
        m_icon->setBounds(-15, 0, 224, 125);
        trigger->addAndMakeVisible(*m_icon);
    }
    addAndMakeVisible(*root);
    // The page takes its size from the skin; resized() then keeps the root filling the panel.
    setSize(root->getWidth(), root->getHeight());
}

void ZRKModularMainPanel::resized()
{
    if (SmartComponent* root = m_viewBuilder.GetRoot())
        root->setBounds(getLocalBounds());
}

// Removes before it adds, so a move to the same instrument still ends with one registration per
// knob. In the reverse order that case would leave none.
void ZRKModularMainPanel::MoveKnobRegistrations(int from, int to)
{
    for (int k = 0; k < KnobAssign::kKnobs; ++k)
        m_gui.RemoveParameterListener(KnobIdOf(k, from), this);
    for (int k = 0; k < KnobAssign::kKnobs; ++k)
        m_gui.AddParameterListener(KnobIdOf(k, to), this);
}

// Translates the instrument's stored knob assignments into parameter ids and publishes them as the
// target parameters. Every entry is written, with kNoTarget where nothing can be resolved, so no
// target of the previously shown instrument stays behind.
void ZRKModularMainPanel::WriteAssignmentTargets(int instrument)
{
    using namespace ControlEntryWords;
    // A missing or short record reads as every entry empty.
    const std::span<std::int16_t> table = KnobAssign::GetTable(m_chunkManager, instrument);
    ZRKProgramPreset* program = m_chunkManager != nullptr ? m_chunkManager->GetProgramAt(instrument) : nullptr;
    for (int e = 0; e < KnobAssign::kEntries; ++e)
    {
        int target = KnobAssign::kNoTarget;
        if (!table.empty())
        {
            const std::int16_t* entry = KnobAssign::Entry(table, e);
            if (entry[kTargetKind] == kControlModuleParameter)
            {
                // Two lookups in a row: the module's slot from its kind and instance words, then
                // the parameter within that slot. A negative result from either gives kNoTarget.
                const int slot = GetModuleSlotIndex(entry[kProgramKind], entry[kKind], entry[kInstance]);
                const int id = slot >= 0 ? GetModuleParameterIndex(slot, entry[kWord]) : -1;
                target = id >= 0 ? id : KnobAssign::kNoTarget;
            }
            else if (entry[kTargetKind] == kControlConnectionAmount && program != nullptr)
            {
                // The flat entry number is split into knob and destination: with four
                // destinations, e = 6 gives knob 1, destination 2, both counted from 0. The
                // returned index is an offset from the first cable amount.
                const int index = program->RefreshAssignedValue(e / KnobAssign::kDestinations, e % KnobAssign::kDestinations);
                target = index >= 0 ? ParamId::CableAmount1 + index : KnobAssign::kNoTarget;
            }
        }
        // The panel listens to these ids itself; ParameterChanged() answers a change by refreshing
        // the windows.
        m_gui.SetParameterValue(ParamId::AssignKnob1Destination1Target + e, static_cast<float>(target), 0);
    }
}

// Refuses a bad index before anything changes. The current instrument is not skipped, so selecting
// it again refreshes the whole page.
void ZRKModularMainPanel::SetInstrument(int instrument)
{
    if (!EditorIndex(EditorIndexKind::kPad, instrument))
        return;
    // Needs the old m_instrument to find the registrations to remove, so it comes before the
    // assignment.
    MoveKnobRegistrations(m_instrument, instrument);
    m_instrument = instrument;
    WriteAssignmentTargets(instrument);
    m_document.SetInstrument(instrument);
    for (const auto& window : m_assignWindows)
        window->SetInstrument(instrument, window->GetKnob());
    // Empty until a skin has been built; UIRebuilt() gives later knobs m_instrument directly.
    for (const auto& knob : m_knobComps)
        knob->SetInstrument(instrument);
    m_icon->SetPadIndex(instrument);
    // Colour and type are stored per instrument, at the first id plus the index.
    m_icon->UpdateIcon(WholeValue(m_gui.GetParameterValue(ParamId::PadColour1 + instrument)),
                       WholeValue(m_gui.GetParameterValue(ParamId::PadType1 + instrument)), 1.0f);
    m_icon->SetPreset(m_filterManager != nullptr ? m_filterManager->GetCurrentProductPreset() : nullptr);
}

// Turning a knob asks for the same window with each new value, so the repeat is dropped before any
// lookup by name.
void ZRKModularMainPanel::ShowAssignmentWindow(int window)
{
    if (window == m_currentWindow)
        return;
    m_currentWindow = window;
    KeltoUIBuilderHelper::UIBuilder* builder = m_viewBuilder.GetBuilder();
    // The tab group is registered with the builder as an action, not as a component.
    auto* group = builder != nullptr ? dynamic_cast<JuceMorvaneLib::TabbedGroup*>(builder->GetAction(kGroupName)) : nullptr;
    if (group == nullptr)
    {
        CSingleton<CLog>::GetInstance()->LogArgs("gui", kLogError, "assert fail  => ", "pTabbedGroup != nullptr", "\n",
                                                 "at file : ", "zrkmodularmainpanel", " +", "251", "\n",
                                                 "can not load component TabbedComponent");
        return;
    }
    // The tab page is the skin's holder, not the assignment window placed inside it.
    if (auto* page = dynamic_cast<SmartComponent*>(builder->GetComponent("assignment_window" + std::to_string(window))))
        group->SelectTabOfPage(page);
}

// Handles three groups of ids: the selected instrument, the shown instrument's knobs and the
// assignment targets.
void ZRKModularMainPanel::ParameterChanged(ParamId id, float value)
{
    if (id == ParamId::SelectedInstrument)
    {
        // The value is normalised, so 0.4 selects instrument 6 (0.4 * 15). An unreadable value
        // leaves the page as it is.
        if (const auto instrument = EditorIndexFromNormalised(EditorIndexKind::kPad, value))
            SetInstrument(*instrument);
        return;
    }
    for (int k = 0; k < KnobAssign::kKnobs; ++k)
        if (id == KnobIdOf(k, m_instrument))
        {
            // Knobs count from 0 here, windows from 1.
            ShowAssignmentWindow(k + 1);
            return;
        }
    // The range check relies on the target ids being consecutive from the first to the last.
    if (id >= ParamId::AssignKnob1Destination1Target && id <= ParamId::AssignKnob6Destination4Target)
    {
        // Taken from the parameter, with m_instrument standing in only when the stored value is
        // unreadable.
        const int selected =
            EditorIndexFromNormalised(EditorIndexKind::kPad, m_gui.GetParameterValue(ParamId::SelectedInstrument))
                .value_or(m_instrument);
        // Any changed target refreshes all windows; each keeps the knob it already shows.
        for (const auto& window : m_assignWindows)
            window->SetInstrument(selected, window->GetKnob());
    }
}

void ZRKModularMainPanel::buttonClicked(juce::Button* button)
{
    if (button != m_icon.get())
        return;
    // Sends the shown instrument's index with the velocity the icon recorded for this press.
    SendEditorMessage(m_gui, PlayPadMessage { m_instrument, m_icon->GetClickVelocity() }, true);
}

} // namespace Morvane::Kelto
