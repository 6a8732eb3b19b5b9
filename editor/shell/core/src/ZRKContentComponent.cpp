/*
 * Holds the editor's main content: a set of panels that outlive the widget tree around them, plus
 * the toolbar and buttons found in that tree by name. Around a rebuild, UIAboutToRebuild lets go
 * of the buttons and takes the panels out of their slots, and UIRebuilt binds the new buttons and
 * puts the panels back. Much of the control runs through parameters: clicks write them, and
 * ParameterChanged turns changes into button lights, panel switches or the about page.
 * RefreshPreset replaces the preset pointer that the other methods share.
 */
#include "editor/shell/core/ZRKContentComponent.h"

#include "editor/shell/builder/KeltoUIBuilder.h"
#include "editor/shell/core/EditorIndices.h"
#include "editor/shell/builder/KeltoParameterController.h"
#include "editor/shell/presets/KeltoPresetManager.h"
#include "editor/shell/presets/PatternMidiFileHelper.h"
#include "editor/shell/widgets/DraggableImageButton.h"
#include "editor/shell/services/EditorServices.h"

#include "base/core/Log.h"
#include "base/presets/MorvanePreset.h"
#include "interface/ParameterIds.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "model/preset/ZRKPreset.h"
#include "ui/preset/IPresetManager.h"
#include "ui/preset/MorvaneToolbarPreset.h"
#include "ui/preset/PresetList.h"
#include "ui/skin/OkCancelDialog.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/TabbedGroup.h"

#include <cmath>
#include <set>

namespace Morvane::Kelto {

namespace {

using JuceMorvaneLib::Button;
using JuceMorvaneLib::OkCancelDialog;
using JuceMorvaneLib::PresetData;

// Third argument of SetParameterValue: play state and overlay writes use the first, panel
// selection the second.
constexpr int kUserEdit = TQGuiInterface::kUserEdit;
constexpr int kRefresh = TQGuiInterface::kRefresh;

// Names looked up in the built tree. A layout may lack any of them, in which case the lookup gives
// null and the code using it must cope.
constexpr const char* kToolbar = "Toolbar";
constexpr const char* kAboutButton = "ABOUT_BUTTON";
constexpr const char* kConnectButton = "CONNECT_BUTTON";
constexpr const char* kStartButton = "START_BUTTON";
constexpr const char* kStopButton = "STOP_BUTTON";
constexpr const char* kTabbedGroup = "TabbedComponent";
constexpr const char* kHostSyncButtons[] = { "HOST_TRANSPORT_SYNC", "BPM_SYNC" };

// The toolbar's option value the editor's save dialog needs.
constexpr int kToolbarOption = 2;
constexpr int kDialogWidth = 360;
constexpr int kDialogHeight = 340;
constexpr int kFieldHeight = 30;
constexpr int kFieldSpacing = 32;
constexpr int kAuthorFieldHeight = 20;

// The panels' creation order; the about panel comes first.
constexpr ContentSlot kCreationOrder[] = { ContentSlot::About,   ContentSlot::Main,    ContentSlot::Mixer,
                                           ContentSlot::Studio,  ContentSlot::Pattern, ContentSlot::Preferences,
                                           ContentSlot::Library, ContentSlot::Song,    ContentSlot::Modular };
// The slots a build places panels into.
constexpr ContentSlot kPlacedSlots[] = { ContentSlot::Main,    ContentSlot::Mixer,       ContentSlot::Library,
                                         ContentSlot::Studio,  ContentSlot::Pattern,     ContentSlot::Preferences,
                                         ContentSlot::Song,    ContentSlot::Modular };
// Slots that RefreshPreset hands the preset to; Modular and Song are updated there in their own
// way.
constexpr ContentSlot kPresetSlots[] = { ContentSlot::Main, ContentSlot::Mixer, ContentSlot::Pattern,
                                         ContentSlot::Studio };

bool Accept(JuceMorvaneLib::MorvaneDialog*)
{
    return true;
}

// JUCE produces UTF-8 here, so accented names keep their characters.
std::string Bytes(const juce::String& text)
{
    return text.toStdString();
}

} // namespace

// The panels are created before BuildUI so that PlacePanels finds them, and the preset is pushed
// last, once panels and listeners are in place.
ZRKContentComponent::ZRKContentComponent(const ContentPanelContext& context, UIToUICmdSender* commands,
                                         ConnectionToggle toggle)
    : m_gui(context.gui), m_context(context), m_commands(commands), m_toggleConnection(std::move(toggle)),
      m_view(context.gui, kLayoutFile, this, [](TQGuiInterface& gui, JuceMorvaneLib::DeclarativeUI::SmartComponent& root) {
          return std::make_unique<KeltoUIBuilder>(gui, &root);
      })
{
    setName(kComponentName);
    SetListenerName(kComponentName);
    // An opaque component tells JUCE not to paint what lies behind it, so paint must fill the
    // whole area.
    setOpaque(true);
    // The panel count follows the item texts of SelectedPanel. With one item or none the member
    // keeps its initial value, because SelectPanel divides by the count minus one.
    const int items = static_cast<int>(ControllerDescription(ParamId::SelectedPanel).itemTexts.size());
    if (items > 1)
        m_panelCount = items;

    for (ContentSlot slot : kCreationOrder)
        m_panels[static_cast<std::size_t>(slot)] = CreateContentPanel(slot, m_context);
    m_preset = m_gui.GetCurrentPreset();
    // The about panel is a direct child, not part of a slot, so it can cover the whole component.
    addChildComponent(*Panel(ContentSlot::About));
    Panel(ContentSlot::About)->addComponentListener(this);

    m_view.BuildUI();
    for (ParamId id : { ParamId::ShowAbout, ParamId::ControllerModel, ParamId::ReleaseVelocity, ParamId::Function,
                    ParamId::Momentary, ParamId::PlayState, ParamId::SelectedPanel })
        m_gui.AddParameterListener(id, this);
    m_gui.AddKernelListener(ToInt(KernelShortEvent::ControllerValue), this);
    RefreshPreset(m_preset);
}

// Listeners are removed first so that no callback arrives during teardown. UIAboutToRebuild then
// unhooks buttons and panels while m_view still exists, and the dialog content and panels are
// freed before the members are destroyed.
ZRKContentComponent::~ZRKContentComponent()
{
    m_gui.RemoveKernelListener(ToInt(KernelShortEvent::ControllerValue), this);
    if (ZRKContentPanel* about = Panel(ContentSlot::About))
        about->removeComponentListener(this);
    for (ParamId id : { ParamId::ShowAbout, ParamId::Function, ParamId::ReleaseVelocity, ParamId::PlayState,
                    ParamId::ControllerModel, ParamId::Momentary, ParamId::SelectedPanel })
        m_gui.RemoveParameterListener(id, this);
    UIAboutToRebuild();
    m_saveDialogContent.reset();
    for (auto it = m_panels.rbegin(); it != m_panels.rend(); ++it)
        it->reset();
}

void ZRKContentComponent::paint(juce::Graphics& g)
{
    g.fillAll(getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));
}

void ZRKContentComponent::resized()
{
    if (SmartComponent* root = m_view.GetRoot())
        root->setBounds(getLocalBounds());
    if (ZRKContentPanel* about = Panel(ContentSlot::About))
        about->setBounds(getLocalBounds());
}

// Gives null both before a builder exists and for an unknown name, so callers need a single check.
juce::Component* ZRKContentComponent::FindBuilt(const char* name) const
{
    auto* builder = m_view.GetBuilder();
    return builder != nullptr ? builder->GetComponent(name) : nullptr;
}

// ---- builds ----

void ZRKContentComponent::UIAboutToRebuild()
{
    // Listeners must come off before the pointers are cleared, as nothing else here remembers the
    // old buttons.
    for (Button* button : { m_aboutButton, m_connectButton, m_startButton, m_stopButton })
        if (button != nullptr)
            button->RemoveListener(this);
    m_aboutButton = m_connectButton = m_startButton = m_stopButton = nullptr;
    // The panels outlive the tree: they leave their old slots first.
    for (ContentSlot slot : kPlacedSlots)
        if (ZRKContentPanel* panel = Panel(slot); panel != nullptr)
            if (juce::Component* parent = panel->getParentComponent())
                parent->removeChildComponent(panel);
}

void ZRKContentComponent::UIRebuilt()
{
    // Buttons and panels are in place before the new root is made visible, so it first appears
    // complete.
    BindToolbar();
    PlacePanels();
    SmartComponent* root = m_view.GetRoot();
    addAndMakeVisible(root);
    // Stays behind the root until ShowAbout brings it to the front.
    if (ZRKContentPanel* about = Panel(ContentSlot::About))
        about->toBehind(root);
    // With no size yet, the component takes the layout's own size and resized fits the root;
    // otherwise the new root is fitted to the current size.
    if (getLocalBounds().isEmpty())
        setSize(root->getWidth(), root->getHeight());
    else
        root->setBounds(getLocalBounds());
}

void ZRKContentComponent::BindToolbar()
{
    if (auto* toolbar = dynamic_cast<JuceMorvaneLib::MorvaneToolbarPreset*>(FindBuilt(kToolbar)))
    {
        // A std::exception from the toolbar is logged and stops here, so the buttons below are
        // still bound; toolbar calls after the throwing one are skipped.
        try
        {
            // Both callbacks capture this, so the toolbar must not run them once this component is
            // gone.
            toolbar->AddSaveDialogFields(
                [this](OkCancelDialog& dialog, bool isNew, const PresetData& preset) { FillSaveDialog(dialog, isNew, preset); },
                [this](OkCancelDialog& dialog, PresetData& preset) { ReadSaveDialog(dialog, preset); });
            toolbar->SetOptionValue(kToolbarOption);
            toolbar->OnPresetListChanged();
        }
        catch (const std::exception& error)
        {
            MORVANE_LOG("internal", kLogError, "error while trying to set the AddSaveDialogFields method to the toolbar",
                        " (", error.what(), ") ZRKContentComponent::UIRebuilt");
        }
    }
    // Looks up a button and listens to it in one step; a missing component or one of another type
    // gives null.
    auto button = [this](const char* name) {
        auto* found = dynamic_cast<Button*>(FindBuilt(name));
        if (found != nullptr)
            found->AddListener(this);
        return found;
    };
    m_aboutButton = button(kAboutButton);
    // A rebuild can happen while the about panel is visible, so the new button takes its state
    // from the panel now instead of waiting for the next change.
    if (ZRKContentPanel* about = Panel(ContentSlot::About))
        componentVisibilityChanged(*about);
    if (static_cast<int>(m_gui.GetParameterValue(ParamId::HostKind)) == 1)
        for (const char* name : kHostSyncButtons)
            if (juce::Component* sync = FindBuilt(name))
                sync->setVisible(false);
    m_connectButton = button(kConnectButton);
    m_startButton = button(kStartButton);
    m_stopButton = button(kStopButton);
    // Fresh buttons do not know the current state, so their lights are set from the parameters
    // here; later changes arrive in ParameterChanged.
    SetTransportStates(m_gui.GetParameterValue(ParamId::PlayState));
    if (m_connectButton != nullptr)
    {
        const int state = static_cast<int>(m_gui.GetParameterValue(ParamId::ControllerModel));
        m_connectButton->SetButtonState(state == 1 || state == 3 ? 1 : 0);
    }
}

void ZRKContentComponent::PlacePanels()
{
    for (ContentSlot slot : kPlacedSlots)
    {
        ZRKContentPanel* panel = Panel(slot);
        juce::Component* holder = FindBuilt(GetContentSlotName(slot));
        // A panel whose slot is missing from this layout stays alive without a parent and can be
        // placed by a later build.
        if (panel == nullptr || holder == nullptr)
            continue;
        holder->addAndMakeVisible(panel);
        panel->setBounds(holder->getLocalBounds());
        // Comes last, when the panel already has its parent and its size.
        panel->OnSkinRebuilt();
    }
}

// ---- presets and panels ----

void ZRKContentComponent::RefreshPreset(MorvanePreset* preset)
{
    // Kept as a raw pointer that drag export, the save dialog and RebuildMainPanel use later, so
    // the preset must stay alive until another call replaces it.
    m_preset = preset;
    for (ContentSlot slot : kPresetSlots)
        if (ZRKContentPanel* panel = Panel(slot))
            panel->SetPreset(preset);
    // If SelectedInstrument does not convert to a pad index, the modular panel is not given a new
    // instrument.
    if (ZRKContentPanel* modular = Panel(ContentSlot::Modular))
        if (auto instrument = EditorIndexFromNormalised(EditorIndexKind::kPad,
                                                        m_gui.GetParameterValue(ParamId::SelectedInstrument)))
            modular->SetInstrument(*instrument);
    if (ZRKContentPanel* song = Panel(ContentSlot::Song))
        song->RebuildPatternGroups();
    if (GetSelectedPanelIndex() == kLibraryPanel)
        if (ZRKContentPanel* library = Panel(ContentSlot::Library))
            library->SetShown(true);
}

// Builds the replacement before letting go of the old main panel. The counter goes up even when
// nothing is made.
void ZRKContentComponent::RebuildMainPanel()
{
    ++m_mainPanelRebuilds;
    // Read before the new panel is made and written back after the swap, as 1 for any non-zero
    // value, so the replacement does not lose the overlay setting.
    const float overlay = m_gui.GetParameterValue(ParamId::EditorToggle);
    // A copy, so that clearing the filter manager for this panel leaves m_context as it was.
    ContentPanelContext context = m_context;
    context.libraryFilterManager = nullptr;
    auto panel = CreateContentPanel(ContentSlot::Main, context);
    // Nothing made: the panel shown stays rather than an empty slot.
    if (panel == nullptr)
        return;
    // The move deletes the old main panel, and a JUCE component leaves its parent when destroyed,
    // so the slot is free for the new one.
    m_panels[static_cast<std::size_t>(ContentSlot::Main)] = std::move(panel);
    m_gui.SetParameterValue(ParamId::EditorToggle, overlay != 0.0f ? 1.0f : 0.0f, kUserEdit);
    ZRKContentPanel* main = Panel(ContentSlot::Main);
    if (juce::Component* holder = FindBuilt(GetContentSlotName(ContentSlot::Main)))
    {
        holder->addAndMakeVisible(main);
        // Sized and given the kit at once, so the new edition is whole before the next refresh.
        main->setBounds(holder->getLocalBounds());
        main->OnSkinRebuilt();
    }
    main->SetPreset(m_preset);
}

void ZRKContentComponent::RunHiddenAction()
{
    if (ZRKContentPanel* main = Panel(ContentSlot::Main))
        main->ToggleWhiteLook();
}

// Rounds the 0 to 1 parameter to the nearest panel: with 8 panels, 0.43 * 7 + 0.5 is 3.51, which
// is cut to 3. A value that is not finite or lies outside 0 to 1 gives -1.
int ZRKContentComponent::GetSelectedPanelIndex()
{
    const float value = m_gui.GetParameterValue(ParamId::SelectedPanel);
    if (!std::isfinite(value) || value < 0.0f || value > 1.0f)
        return -1;
    return static_cast<int>(static_cast<double>(value) * (m_panelCount - 1) + 0.5);
}

// Inverse of GetSelectedPanelIndex: with 8 panels, index 3 is stored as 3 / 7, about 0.4286. The
// index is used as given, so callers must keep it between 0 and the count minus one.
void ZRKContentComponent::SelectPanel(int index)
{
    m_gui.SetParameterValue(ParamId::SelectedPanel, static_cast<float>(index) / static_cast<float>(m_panelCount - 1),
                            kRefresh);
}

// Opens the library on the given tab. A missing tabbed group is logged, but the library still gets
// its tab; only the page switch is left out.
void ZRKContentComponent::ShowLibraryTab(int mode)
{
    auto* builder = m_view.GetBuilder();
    auto* group = builder != nullptr ? dynamic_cast<JuceMorvaneLib::TabbedGroup*>(builder->GetAction(kTabbedGroup))
                                     : nullptr;
    if (group == nullptr)
        MORVANE_LOG("gui", kLogError, "assert fail  => ", "pTabbedGroup != nullptr", "\nat file : ", __FILE__, " +",
                    __LINE__, "\ncan not load component TabbedComponent");
    juce::Component* slot = FindBuilt(GetContentSlotName(ContentSlot::Library));
    ZRKContentPanel* library = Panel(ContentSlot::Library);
    if (slot == nullptr || library == nullptr)
        return;
    library->SetShown(true);
    library->SelectTab(mode);
    if (group != nullptr)
    {
        // A bound group follows the parameter; a plain one is told the page.
        if (dynamic_cast<JuceMorvaneLib::TabbedGroupControlled*>(group) == nullptr)
            if (auto* page = dynamic_cast<SmartComponent*>(slot))
                group->SelectTabOfPage(page);
        // Done for both kinds of group, so that the parameter agrees with the page shown.
        SelectPanel(kLibraryPanel);
    }
}

void ZRKContentComponent::ShowAbout()
{
    if (ZRKContentPanel* about = Panel(ContentSlot::About))
    {
        about->setBounds(getLocalBounds());
        about->setVisible(true);
        // Needed because UIRebuilt puts the panel behind the root; the false argument leaves
        // keyboard focus alone.
        about->toFront(false);
    }
}

// 1 lights start, 0 lights stop, and the 2 that a click on start writes during play lights
// neither.
void ZRKContentComponent::SetTransportStates(float playState)
{
    if (m_startButton != nullptr)
        m_startButton->SetButtonState(playState == 1.0f ? 1 : 0);
    if (m_stopButton != nullptr)
        m_stopButton->SetButtonState(playState == 0.0f ? 1 : 0);
}

// ---- listeners ----

void ZRKContentComponent::onSmartComponentClicked(SmartComponent* widget, const juce::MouseEvent&)
{
    // Must come first: a button the layout lacks is a null member, which a null widget would
    // match.
    if (widget == nullptr)
        return;
    if (widget == m_connectButton)
    {
        if (m_toggleConnection)
            m_toggleConnection();
    }
    else if (widget == m_startButton)
    {
        // A click turns 1 into 2 and any other value into 1, so repeated clicks alternate between
        // the two.
        const bool playing = m_gui.GetParameterValue(ParamId::PlayState) == 1.0f;
        m_gui.SetParameterValue(ParamId::PlayState, playing ? 2.0f : 1.0f, kUserEdit);
        if (m_stopButton != nullptr)
            m_stopButton->SetButtonState(0);
    }
    else if (widget == m_stopButton)
    {
        m_gui.SetParameterValue(ParamId::PlayState, 0.0f, kUserEdit);
        m_stopButton->SetButtonState(1);
        if (m_startButton != nullptr)
            m_startButton->SetButtonState(0);
    }
    else if (widget == m_aboutButton)
    {
        ShowAbout();
    }
}

// The button members are raw pointers, so the one whose widget goes away is cleared before a later
// call can use it.
void ZRKContentComponent::onSmartComponentDeleted(SmartComponent* widget)
{
    for (Button** button : { &m_aboutButton, &m_connectButton, &m_startButton, &m_stopButton })
        if (static_cast<SmartComponent*>(*button) == widget)
            *button = nullptr;
}

void ZRKContentComponent::ParameterChanged(ParamId id, float value)
{
    if (id == ParamId::ReleaseVelocity)
    {
        // -1 is ignored, and the finite check precedes the cast because converting NaN or infinity
        // to int is undefined.
        if (value != -1.0f && std::isfinite(value))
            ShowLibraryTab(static_cast<int>(value));
    }
    else if (id == ParamId::PlayState)
    {
        SetTransportStates(value);
    }
    else if (id == ParamId::Momentary)
    {
        // Any value but 1 opens the library, unless it is already selected.
        if (value != 1.0f && GetSelectedPanelIndex() != kLibraryPanel)
            SelectPanel(kLibraryPanel);
    }
    else if (id == ParamId::ControllerModel)
    {
        if (m_connectButton != nullptr)
            m_connectButton->SetButtonState(value == 1.0f || value == 3.0f ? 1 : 0);
    }
    else if (id == ParamId::Function)
    {
        // The value is a plain index here, not a normalised one: with 8 panels, 7 is accepted and
        // stored as 1.0, while 8 is ignored.
        if (std::isfinite(value) && value >= 0.0f && value < static_cast<float>(m_panelCount))
            SelectPanel(static_cast<int>(value));
    }
    else if (id == ParamId::ShowAbout)
    {
        // Any change opens the panel, whatever the value; none closes it.
        ShowAbout();
    }
    else if (id == ParamId::SelectedPanel)
    {
        // Works from the parameter's current value, not the argument, and tells the library both
        // when it is selected and when it is left.
        if (ZRKContentPanel* library = Panel(ContentSlot::Library))
            library->SetShown(GetSelectedPanelIndex() == kLibraryPanel);
    }
}

void ZRKContentComponent::componentVisibilityChanged(juce::Component& component)
{
    // The button toggles itself on a click, but the panel hides on a click of its own: left
    // alone, the button would stay lit over a hidden panel and go dark as it shows again.
    if (m_aboutButton != nullptr && &component == Panel(ContentSlot::About))
        m_aboutButton->SetButtonState(component.isVisible() ? 1 : 0);
}

// Sets the start light straight from the kernel's message, without writing a parameter.
void ZRKContentComponent::OnKernelMessage(int subCode, const std::int32_t* words, int wordCount)
{
    if (subCode != ToInt(KernelShortEvent::ControllerValue) || words == nullptr || wordCount < 1)
        return;
    // Bits 16 to 23 identify the report and bits 24 to 31 carry its value. A word of 0x01220000,
    // for example, splits into 0x22, which would have to equal kTransportReportByte, and 0x01,
    // which would light the button.
    const auto word = static_cast<std::uint32_t>(words[0]);
    if (((word >> 16) & 0xFFu) != kTransportReportByte)
        return;
    if (m_startButton != nullptr)
        m_startButton->SetButtonState(((word >> 24) & 0xFFu) != 0 ? 1 : 0);
}

// JUCE asks this when a drag leaves its windows; returning true with a path in files turns it into
// a drag of that file. The pattern is therefore exported on the spot, during the drag.
bool ZRKContentComponent::shouldDropFilesWhenDraggedExternally(const juce::DragAndDropTarget::SourceDetails& details,
                                                                juce::StringArray& files, bool& canMoveFiles)
{
    const int kind = GetDragKindIndex(details.description.toString());
    if (kind != kDragPattern && kind != kDragStep)
        return false;
    // A pattern button or a step button of the small edition, each its own class.
    auto* item = dynamic_cast<DraggedRowItem*>(details.sourceComponent.get());
    if (item == nullptr)
        return false;
    // Either conversion can fail, and the export needs both indices.
    const auto pattern = EditorIndex(EditorIndexKind::kPattern, item->GetIndex());
    const auto bank = EditorIndexFromValue(EditorIndexKind::kBank, m_gui.GetParameterValue(ParamId::Bank));
    if (!pattern || !bank)
        return false;
    // Lets the drop target move the exported file instead of copying it.
    canMoveFiles = true;
    ZRKPatternRecallInfoReader* store = m_context.chunks != nullptr ? &m_context.chunks->GetPatternInfoReader() : nullptr;
    PatternMidiFileHelper helper(&m_gui, store);
    const juce::String path =
        helper.ExportPattern({}, m_preset != nullptr ? m_preset->GetName() : juce::String(), *bank, *pattern);
    // Nothing written: nothing to drag.
    if (path.isEmpty())
        return false;
    files.add(path);
    return true;
}

// ---- the save dialog ----

void ZRKContentComponent::FillSaveDialog(OkCancelDialog& dialog, bool isNew, const PresetData& preset)
{
    // Non-zero AllSamples opens up the factory banks and the stored author details below.
    const bool soundDesigner = m_gui.GetParameterValue(ParamId::AllSamples) != 0.0f;
    std::set<std::string> banks;
    std::set<std::string> styles;
    // With no preset manager this stays empty, and so do the bank and style lists.
    JuceMorvaneLib::PresetList cache;
    if (JuceMorvaneLib::IPresetManager* manager = ServicesOf(m_gui).GetPresetManager())
        cache = manager->mPresetCache;
    for (const PresetData& entry : cache)
        {
            if (entry.mKind != PresetData::kWhole)
                continue;
            // A factory preset's bank is offered only when soundDesigner is set.
            if (!entry.mId.mBank.empty() && (!entry.mId.mIsFactory || soundDesigner))
                banks.insert(entry.mId.mBank);
            if (!entry.mId.mType.empty())
                styles.insert(entry.mId.mType);
        }
    const std::string name =
        JuceMorvaneLib::MakeUniquePresetName(cache, isNew ? std::string("New Preset") : preset.mId.mName);
    // A factory preset in bank "A" is proposed for "Default", since its own bank was not added to
    // the list above; with soundDesigner set it stays in "A".
    const std::string bank = preset.mId.mIsFactory && !soundDesigner ? std::string("Default") : preset.mId.mBank;
    // ReadSaveDialog fetches the fields by these same keys, so the two methods must be changed
    // together.
    dialog.AddComboBox("bank", "Bank: ", banks, bank, kFieldHeight, kFieldSpacing);
    dialog.AddComboBox("style", "Style: ", styles, preset.mId.mType, kFieldHeight, kFieldSpacing);
    dialog.AddTextEditor("preset", "Name: ", name, kFieldHeight, kFieldSpacing, &Accept);

    // The home folder's name, usually the login name, serves as author unless a stored one
    // replaces it.
    juce::String author = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getFileName();
    juce::String authorImage;
    // Stored details are used only with soundDesigner set and a preset that is not new; an empty
    // author or a missing image file leaves the defaults.
    if (soundDesigner && !isNew)
        if (auto* kit = dynamic_cast<ZRKPreset*>(m_preset))
        {
            if (const juce::String stored = kit->GetAttribute(KeltoPresetManager::kAuthorAttribute); stored.isNotEmpty())
                author = stored;
            if (const juce::File image = kit->GetStoredAuthorImage(); image.existsAsFile())
                authorImage = image.getFullPathName();
        }
    dialog.AddTextEditor("PresetAuthor", "Author: ", Bytes(author), kAuthorFieldHeight, kFieldSpacing, &Accept);

    // The content of an earlier dialog left unread (a cancel) goes now.
    m_saveDialogContent.reset();
    dialog.setSize(kDialogWidth, kDialogHeight);
    SaveDialogContext context { m_gui, dialog, m_context.presets, isNew, authorImage };
    // This component owns the content and gives the dialog a bare pointer, so the content must
    // live until ReadSaveDialog detaches it or the dialog is gone.
    m_saveDialogContent = CreateSaveDialogContent(context);
    if (m_saveDialogContent != nullptr)
        dialog.SetContent(m_saveDialogContent.get(), [] {});
}

void ZRKContentComponent::ReadSaveDialog(OkCancelDialog& dialog, PresetData& preset)
{
    preset.mId.mName = dialog.GetAttribute("preset");
    preset.mId.mBank = dialog.GetAttribute("bank");
    preset.mId.mType = dialog.GetAttribute("style");
    preset.InternalValues[KeltoPresetManager::kAuthorAttribute] = dialog.GetAttribute("PresetAuthor");
    juce::String image;
    // The comparison makes sure the content belongs to this dialog; otherwise the image path stays
    // empty.
    if (m_saveDialogContent != nullptr && dialog.GetContent() == m_saveDialogContent.get())
    {
        // The order matters: the path is read while the content exists, the dialog then lets go of
        // it, and only after that is it deleted.
        image = m_saveDialogContent->GetAuthorImagePath();
        dialog.SetContent(nullptr, {});
        m_saveDialogContent.reset();
    }
    // Written even when empty, so that an image path already in the preset is replaced.
    preset.InternalValues[ZRKPreset::kAuthorImage] = Bytes(image);
}

} // namespace Morvane::Kelto
