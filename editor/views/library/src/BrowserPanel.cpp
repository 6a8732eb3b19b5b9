/*
 * Runs the library panel: a row of four tab buttons above three browsers, with the project and kit
 * tabs sharing one browser. A tab click only sets ParamId::ReleaseVelocity; the notification of
 * that parameter comes back to the panel, which shows the matching browser and hands it the preset
 * shown last. Encoder and pad parameters go to the tab row or to the current browser, depending on
 * one position that counts through both. On the instrument tab a selection starts a delayed
 * preview on the pad, and the pad's own instrument must be put back before the tab, the pad or the
 * panel's visibility changes. Browser states are read from the preferences at construction and
 * written back at destruction.
 */
#include "editor/views/library/BrowserPanel.h"

#include "base/files/MorvaneFindFolder.h"
#include "base/messages/TQGuiInterface.h"
#include "base/presets/MorvanePresetFilterManager.h"
#include "editor/views/library/BrowserState.h"
#include "editor/views/library/LibraryServices.h"
#include "editor/views/library/PresetBrowser.h"
#include "editor/views/library/SampleBrowser.h"
#include "interface/ParameterIds.h"
#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetFilterManager.h"

#include <algorithm>

namespace Morvane::Kelto {

namespace {

// The index is the tab number that ParamId::ReleaseVelocity carries, so a changed order changes
// what a click on each text opens.
constexpr const char* kTabTexts[ZRKBrowserSelector::kTabCount] = { "PROJECT", "KIT", "INSTR.", "DISK" };
// Controller positions below this are the tab buttons; from it on, items of the browser.
constexpr int kFirstBrowserPosition = 4;

bool IsTab(int tab)
{
    return tab >= 0 && tab < ZRKBrowserSelector::kTabCount;
}


} // namespace

// --- the tab row ------------------------------------------------------------------------------

ZRKBrowserSelector::ZRKBrowserSelector(LibraryServices& services, const SkinPlaces& places) : m_services(services)
{
    for (int i = 0; i < kTabCount; ++i)
    {
        auto& button = m_buttons[static_cast<std::size_t>(i)];
        button = std::make_unique<ZRKBrowserButton>(kTabTexts[i], places.Image("tab-on"), places.Image("tab-off"),
                                                    juce::Image(), places.Image("tab-glow"));
        addAndMakeVisible(*button);
        button->addListener(this);
    }
}

ZRKBrowserSelector::~ZRKBrowserSelector()
{
    for (auto& button : m_buttons)
        button->removeListener(this);
}

// Gives null for a number outside 0..3, so that m_chosen and m_focused can be passed in without a
// check of their own.
ZRKBrowserButton* ZRKBrowserSelector::ButtonAt(int tab)
{
    return IsTab(tab) ? m_buttons[static_cast<std::size_t>(tab)].get() : nullptr;
}

void ZRKBrowserSelector::resized()
{
    int x = 0;
    for (auto& button : m_buttons)
    {
        button->setBounds(x, kButtonTop, kButtonWidth, kButtonHeight);
        x += kButtonWidth;
    }
}

// Moves the chosen and the focused tab together. It sends no notification, because it follows a
// choice already made and must not start another.
void ZRKBrowserSelector::SetTab(int tab)
{
    m_chosen = tab;
    m_focused = tab;
    for (int i = 0; i < kTabCount; ++i)
        ButtonAt(i)->setToggleState(i == tab, juce::dontSendNotification);
}

// Does not switch browsers itself: the panel does that when the parameter's notification arrives,
// and SetTab then updates m_chosen and m_focused. A button that is not one of the tabs is ignored.
void ZRKBrowserSelector::buttonClicked(juce::Button* button)
{
    int clicked = -1;
    for (int i = 0; i < kTabCount; ++i)
        if (ButtonAt(i) == button)
            clicked = i;
    if (clicked < 0)
        return;
    m_services.SetControlParameter(ParamId::ReleaseVelocity, static_cast<float>(clicked));
    for (int i = 0; i < kTabCount; ++i)
    {
        if (i != clicked)
            ButtonAt(i)->SetSelected(false);
        ButtonAt(i)->setToggleState(i == clicked, juce::dontSendNotification);
    }
}

// Takes the encoder's messages for the tab row. Unlike in the panel, the value of ParamId::Jog is
// an absolute tab position here, not a step.
void ZRKBrowserSelector::HandleController(int id, float value)
{
    if (id == ParamId::PadMode)
    {
        if (ZRKBrowserButton* focused = ButtonAt(m_focused))
        {
            // Browse focus lights the focused tab. Losing it dims the tab, except under the mouse
            // pointer, where the highlight belongs to the mouse.
            if (value == 1.0f)
                focused->SetSelected(true);
            else if (!focused->isMouseOver())
                focused->SetSelected(false);
        }
    }
    else if (id == ParamId::Jog)
    {
        const int tab = std::clamp(static_cast<int>(value), 0, kTabCount - 1);
        // Both are dimmed because the highlight can be on either one: with tab 0 chosen and tab 2
        // focused, moving to 3 clears 0 and 2 before 3 lights up.
        for (int old : { m_chosen, m_focused })
            if (ZRKBrowserButton* button = ButtonAt(old))
                button->SetSelected(false);
        m_focused = tab;
        ButtonAt(tab)->SetSelected(true);
    }
    else if (id == ParamId::Momentary && value == 0.0f)
    {
        // Acts on the release (value 0) and goes through the button's own click, so that the
        // encoder and the mouse take the same path through buttonClicked.
        if (ZRKBrowserButton* focused = ButtonAt(m_focused))
            focused->triggerClick();
    }
}

// --- the panel --------------------------------------------------------------------------------

ZRKBrowserPanel::ZRKBrowserPanel(MorvanePresetFilterManager& projects, MorvanePresetFilterManager& instruments,
                                 TQGuiInterface& gui, LibraryServices& services, int pad, int tab,
                                 const juce::File& prefsFile)
    : m_gui(gui),
      m_services(services),
      m_projects(projects),
      m_instruments(instruments),
      m_samplePreview(gui, *this, services),
      m_tab(tab),
      m_prefs(prefsFile)
{
    m_samplePreview.BuildUI();
    m_samplePreview.FillLayerSelector(pad);
    // Clicks on the panel's own area pass through to what lies behind it; its children still
    // receive theirs.
    setInterceptsMouseClicks(false, true);
    setName(kPanelName);

    m_places = ResourceSkinPlaces(gui, kLibrarySkinName, "library-panel");
    m_selector = std::make_unique<ZRKBrowserSelector>(services, *m_places);
    addAndMakeVisible(*m_selector);
    m_sampleBrowser = std::make_unique<ZRKSampleBrowserComponent>(m_samplePreview, *this, services);
    m_sampleBrowser->SetPlaces(ResourceSkinPlaces(gui, kLibrarySkinName, "sample-browser"));
    // The three browsers are added hidden. TabChosen makes one of them visible once the panel is
    // shown.
    addChildComponent(*m_sampleBrowser);
    m_instrumentBrowser = std::make_unique<ZRKInstrumentBrowserComponent>(instruments, gui, services, *this);
    addChildComponent(*m_instrumentBrowser);
    // The instrument browser also listens to the project manager, so the destructor has to remove
    // it there before deleting it.
    m_projects.AddListener(m_instrumentBrowser.get());
    m_projectBrowser = std::make_unique<ZRKProjectBrowserComponent>(projects, gui, services, *this);
    addChildComponent(*m_projectBrowser);

    for (ParamId id : { ParamId::SelectedInstrument, ParamId::PadMode, ParamId::ReleaseVelocity, ParamId::Momentary,
                    ParamId::Jog })
        m_gui.AddParameterListener(id, this);

    // A value that does not parse leaves every browser as built.
    if (m_prefs.ContainsKey(kStateKey))
        m_stored = ParseBrowserState(m_prefs.GetValue(kStateKey).toStdString());
    // m_stored stays null when nothing was stored, and the browsers are called all the same. It is
    // kept afterwards because SaveState copies from it.
    m_sampleBrowser->RestoreState(m_stored.get());
    m_instrumentBrowser->RestoreState(m_stored.get());
    m_projectBrowser->RestoreState(m_stored.get());
}

// The order matters: the state is collected while the browsers still exist, the parameter
// listeners go before the browsers they forward to, and the instrument browser leaves the project
// manager before it is deleted.
ZRKBrowserPanel::~ZRKBrowserPanel()
{
    stopTimer(kPreviewTimer);
    if (auto state = SaveState())
        m_prefs.SetValue(kStateKey, state->toString(juce::XmlElement::TextFormat().singleLine()));
    for (ParamId id : { ParamId::SelectedInstrument, ParamId::PadMode, ParamId::ReleaseVelocity, ParamId::Momentary,
                    ParamId::Jog })
        m_gui.RemoveParameterListener(id, this);
    m_samplePreview.Stop();
    m_samplePreview.SetFile(juce::File(), false);
    m_projects.RemoveListener(m_instrumentBrowser.get());
    m_prefs.Save();
    m_selector.reset();
    m_projectBrowser.reset();
    m_instrumentBrowser.reset();
    m_sampleBrowser.reset();
}

// The sample browser's state is always written anew. A preset browser that was never shown passes
// on its stored element instead, so opening and closing the panel on the DISK tab does not lose
// what the other tabs had saved.
std::unique_ptr<juce::XmlElement> ZRKBrowserPanel::SaveState()
{
    auto root = std::make_unique<juce::XmlElement>(kStateRoot);
    root->addChildElement(m_sampleBrowser->SaveState().release());
    const auto keep = [&](ZRKPresetBrowserComponent& browser, auto fresh, const char* tag) {
        auto element = browser.WasShown() ? fresh() : CopyStoredState(tag);
        if (element != nullptr)
            root->addChildElement(element.release());
    };
    keep(*m_instrumentBrowser, [this] { return m_instrumentBrowser->SaveState(); },
         ZRKInstrumentBrowserComponent::kStateTag);
    keep(*m_projectBrowser, [this] { return m_projectBrowser->SaveState(); }, ZRKProjectBrowserComponent::kStateTag);
    return root;
}

// Returns a deep copy, since the new root takes ownership of its children while m_stored keeps its
// own; null when the tag was not stored.
std::unique_ptr<juce::XmlElement> ZRKBrowserPanel::CopyStoredState(const juce::String& tag) const
{
    const juce::XmlElement* stored = m_stored != nullptr ? m_stored->getChildByName(tag) : nullptr;
    return stored != nullptr ? std::make_unique<juce::XmlElement>(*stored) : nullptr;
}

void ZRKBrowserPanel::resized()
{
    m_places->Place(*m_selector, "selector", *this);
    // All three share one place, as only one of them is visible at a time.
    for (juce::Component* browser : { static_cast<juce::Component*>(m_projectBrowser.get()),
                                      static_cast<juce::Component*>(m_instrumentBrowser.get()),
                                      static_cast<juce::Component*>(m_sampleBrowser.get()) })
        m_places->Place(*browser, "browser", *this);
}

// Showing the panel applies m_tab again, so a tab selected while it was hidden takes effect.
// Hiding it puts the pad's own instrument back.
void ZRKBrowserPanel::SetShown(bool shown)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    if (!shown)
    {
        StopInstrumentPreview();
        return;
    }
    m_selector->SetTab(m_tab);
    TabChosen(m_tab);
}

void ZRKBrowserPanel::SelectTab(int tab)
{
    if (!IsTab(tab))
        return;
    // The root view passes on every notification of ParamId::ReleaseVelocity, the kernel's echo of
    // a tab click too: the tab already shown is no new choice (it would undo a preview started
    // since).
    if (m_shown && tab == m_tab)
    {
        m_selector->SetTab(tab);
        return;
    }
    m_tab = tab;
    m_selector->SetTab(tab);
    TabChosen(tab);
}

void ZRKBrowserPanel::RebuildPreviews()
{
    m_projectBrowser->GetPreview().BuildUI();
    m_instrumentBrowser->GetPreview().BuildUI();
    m_samplePreview.BuildUI();
}

void ZRKBrowserPanel::OnSkinRebuilt()
{
    resized();
}

void ZRKBrowserPanel::ForwardToCurrentBrowser(int id, float value)
{
    if (m_tab == kProjectTab || m_tab == kKitTab)
        m_projectBrowser->HandleController(id, value);
    else if (m_tab == kInstrumentTab)
        m_instrumentBrowser->HandleController(id, value);
    else if (m_tab == kDiskTab)
        m_sampleBrowser->HandleController(id, value);
}

// Cancels a waiting preview and, if one is on the pad, starts putting the pad's own instrument
// back. m_busy stays true until that has finished, and timerCallback starts no preview in the
// meantime.
void ZRKBrowserPanel::StopInstrumentPreview()
{
    // A preview still waiting to start would change the pad after it was put back.
    stopTimer(kPreviewTimer);
    if (m_busy || !m_previewRunning)
        return;
    m_busy = true;
    m_previewRunning = false;
    // The callback can arrive after the panel is gone. The weak pointer expires with m_alive, so
    // m_busy is touched only while the panel exists.
    std::weak_ptr<bool> alive = m_alive;
    m_services.StartRestoreCurrentInstrument([this, alive] {
        if (alive.lock() != nullptr)
            m_busy = false;
    });
}

void ZRKBrowserPanel::TabChosen(int tab)
{
    StopInstrumentPreview();
    m_tab = tab;
    // If the preview that took m_lastShown now reports another preset, the remembered pointer is
    // out of date and is dropped instead of being passed to the new tab.
    if (m_lastShownIn != nullptr && m_lastShownIn->GetShownPreset() != m_lastShown)
        m_lastShown = nullptr;
    ShowPreset(m_lastShown, tab);
    if (tab == kProjectTab || tab == kKitTab)
    {
        m_sampleBrowser->setVisible(false);
        m_projectBrowser->setVisible(true);
        m_instrumentBrowser->setVisible(false);
    }
    else if (tab == kInstrumentTab)
    {
        m_sampleBrowser->setVisible(false);
        m_projectBrowser->setVisible(false);
        m_instrumentBrowser->setVisible(true);
    }
    else if (tab == kDiskTab)
    {
        m_sampleBrowser->setVisible(true);
        m_projectBrowser->setVisible(false);
        m_instrumentBrowser->setVisible(false);
    }
}

// Remembers the preset and shows it only if the mode fits the current tab; mode 0 also counts for
// the kit tab. On the DISK tab it is just remembered: a preset shown under INSTR. is offered again
// when the user comes back from DISK.
void ZRKBrowserPanel::ShowPreset(MorvanePreset* preset, int mode)
{
    m_lastShown = preset;
    m_lastShownIn = nullptr;
    if (!(mode == m_tab || (mode == 0 && m_tab == kKitTab)))
        return;
    if (m_tab == kProjectTab || m_tab == kKitTab)
        m_lastShownIn = &m_projectBrowser->GetPreview();
    else if (m_tab == kInstrumentTab)
        m_lastShownIn = &m_instrumentBrowser->GetPreview();
    else
        return;
    m_lastShownIn->ShowPreset(preset, m_tab);
    // m_lastShownIn is set only when the preview really took the preset; otherwise the comparison
    // in TabChosen would drop a preset that was merely not displayed.
    if (m_lastShownIn->GetShownPreset() != preset)
        m_lastShownIn = nullptr;
}

// Reports the selection without loading it: the last argument is false here and true in LoadIndex.
void ZRKBrowserPanel::NotifySelection()
{
    if (m_tab >= kProjectTab && m_tab <= kInstrumentTab)
        m_services.OnBrowserPresetSelected(m_tab, m_selectedIndex, false);
    else if (m_tab == kDiskTab)
        m_services.OnBrowserSampleSelected(m_sampleBrowser->GetSelectedFile(), false);
}

void ZRKBrowserPanel::LoadSelected()
{
    LoadIndex(m_selectedIndex);
}

// The index counts for the preset tabs only. On the DISK tab the file selected in the sample
// browser is loaded, whatever the index.
void ZRKBrowserPanel::LoadIndex(int index)
{
    m_selectedIndex = index;
    if (m_tab >= kProjectTab && m_tab <= kInstrumentTab)
    {
        if (m_tab == kInstrumentTab)
        {
            // The load keeps the instrument: nothing is to be put back, nor previewed later.
            stopTimer(kPreviewTimer);
            m_previewRunning = false;
        }
        m_services.OnBrowserPresetSelected(m_tab, index, true);
    }
    else if (m_tab == kDiskTab)
    {
        m_services.OnBrowserSampleSelected(m_sampleBrowser->GetSelectedFile(), true);
    }
}

void ZRKBrowserPanel::PresetSelected(int index, const juce::String& name, bool startPreview)
{
    if (m_tab == kProjectTab || m_tab == kKitTab)
    {
        m_selectedIndex = index;
        // A preset that is not a ZRKPreset becomes null here and is passed on as such. On the
        // instrument tab below, the preview keeps its preset in that case and only the name
        // changes.
        ShowPreset(dynamic_cast<ZRKPreset*>(m_projects.GetPresetAt(index)), m_tab);
    }
    else if (m_tab == kInstrumentTab)
    {
        m_selectedIndex = index;
        m_selectedName = name;
        // Each selection restarts the delay, so scrolling quickly through the list previews only
        // the row where it stops.
        if (startPreview)
            startTimer(kPreviewTimer, kPreviewDelayMs);
        m_instrumentBrowser->GetPreview().SetSelectedInstrumentName(index, name);
        if (auto* preset = dynamic_cast<ZRKPreset*>(m_instruments.GetPresetAt(index)))
            ShowPreset(preset, kInstrumentTab);
    }
}

void ZRKBrowserPanel::timerCallback(int id)
{
    if (id != kPreviewTimer)
        return;
    // The timer would repeat by itself; stopping it makes each start count for one preview.
    stopTimer(kPreviewTimer);
    if (m_busy)
    {
        // The pad's own instrument is still on its way back; the preview follows it.
        startTimer(kPreviewTimer, kPreviewDelayMs);
        return;
    }
    // A failed preview must not clear the flag while an earlier one is still on the pad. If row 3
    // was previewed and row 5 fails, the flag stays true and the pad's instrument is still put
    // back later.
    m_previewRunning = m_services.PreviewInstrument(m_selectedIndex) || m_previewRunning;
}

// The file only serves to rule out folders; what is loaded is the current selection.
void ZRKBrowserPanel::fileDoubleClicked(const juce::File& file)
{
    if (file.isDirectory())
        return;
    LoadSelected();
}

bool ZRKBrowserPanel::IsBrowseFocus()
{
    return m_services.GetParameterValue(ParamId::PadMode) == 1.0f;
}

// On the DISK tab this is the tree's position, not the list's, because the tree is what the
// encoder walks in browse focus.
int ZRKBrowserPanel::CurrentBrowserPosition() const
{
    if (m_tab == kProjectTab || m_tab == kKitTab)
        return m_projectBrowser->GetControllerPosition();
    if (m_tab == kInstrumentTab)
        return m_instrumentBrowser->GetControllerPosition();
    if (m_tab == kDiskTab)
        return m_sampleBrowser->GetTree().GetControllerPosition();
    return 0;
}

// Routes parameters while the panel is shown and ignores them while it is hidden. m_position
// decides who gets them: 0..3 are the tabs, 4 and up the browser's items.
void ZRKBrowserPanel::ParameterChanged(ParamId id, float value)
{
    if (!m_shown)
        return;
    if (id == ParamId::ReleaseVelocity)
    {
        // The range is checked before the conversion to int, so -1 or 4 changes nothing.
        if (value != static_cast<float>(m_tab) && value >= 0.0f && value < ZRKBrowserSelector::kTabCount)
            SelectTab(static_cast<int>(value));
    }
    else if (id == ParamId::SelectedInstrument)
    {
        // The previewed pad gets its instrument back before the browser hears of the new
        // selection.
        StopInstrumentPreview();
        ForwardToCurrentBrowser(id, value);
    }
    else if (id == ParamId::PadMode)
    {
        if (m_position < kFirstBrowserPosition)
            m_selector->HandleController(id, value);
        else
            ForwardToCurrentBrowser(id, value);
    }
    else if (id == ParamId::Jog)
    {
        if (IsBrowseFocus())
        {
            // The value is a step here. From 4, a step of -1 gives 3: the DISK tab lights up and
            // the browser loses its highlight. From 0 the same step gives -1 and the position
            // stays 0.
            const int position = static_cast<int>(static_cast<float>(m_position) + value);
            if (position < 0)
            {
                m_position = 0;
                return;
            }
            if (position < kFirstBrowserPosition)
            {
                m_position = position;
                m_selector->HandleController(ParamId::Jog, static_cast<float>(position));
                ForwardToCurrentBrowser(ParamId::PadMode, 0.0f);
                return;
            }
        }
        // Reached without browse focus, or from position 4 on. From 3, a step of +1 dims the tab
        // and hands the step to the browser.
        m_selector->HandleController(ParamId::PadMode, 0.0f);
        ForwardToCurrentBrowser(ParamId::Jog, value);
        // Read back from the browser instead of keeping the sum, so the position follows where the
        // browser really went.
        m_position = kFirstBrowserPosition + CurrentBrowserPosition();
    }
    else if (id == ParamId::Momentary)
    {
        if (IsBrowseFocus() && m_position < kFirstBrowserPosition)
            m_selector->HandleController(id, value);
        else
            ForwardToCurrentBrowser(id, value);
    }
    else
    {
        ForwardToCurrentBrowser(id, value);
    }
}

// --- the product's panel ------------------------------------------------------------------------

namespace {

// The services live as long as the panel that uses them.
struct ServicesHolder
{
    explicit ServicesHolder(std::unique_ptr<LibraryServices> services) : held(std::move(services)) {}
    std::unique_ptr<LibraryServices> held;
};

// Bases are constructed in the order they are listed, so held is filled before ZRKBrowserPanel
// receives *held, and it is destroyed after the panel's destructor has run. Swapping the bases
// would break both.
class ProductBrowserPanel final : private ServicesHolder, public ZRKBrowserPanel
{
public:
    ProductBrowserPanel(std::unique_ptr<LibraryServices> services, MorvanePresetFilterManager& projects,
                        MorvanePresetFilterManager& instruments, TQGuiInterface& gui, int pad, int tab)
        : ServicesHolder(std::move(services)),
          ZRKBrowserPanel(projects, instruments, gui, *held, pad, tab,
                          MorvaneFindFolder::GetInstance()->GetSampleBrowserPrefsFile())
    {
    }
};

} // namespace

// Returns null without UI events or a filter manager, as both are dereferenced below.
std::unique_ptr<ZRKContentPanel> CreateLibraryPanel(const ContentPanelContext& context)
{
    if (context.uiEvents == nullptr || context.filterManager == nullptr)
        return nullptr;
    // Without a library manager of its own, the instrument tab works on the same manager as the
    // projects.
    ZRKPresetFilterManager* instruments =
        context.libraryFilterManager != nullptr ? context.libraryFilterManager : context.filterManager;
    const int pad = PadOfSelectedInstrument(context.gui.GetParameterValue(ParamId::SelectedInstrument));
    const float tabValue = context.gui.GetParameterValue(ParamId::ReleaseVelocity);
    // A value of 2 opens INSTR.; values outside the range, such as -1 or 7, open the first tab.
    const int tab = tabValue >= 0.0f && tabValue < ZRKBrowserSelector::kTabCount ? static_cast<int>(tabValue) : 0;
    return std::make_unique<ProductBrowserPanel>(MakeLibraryServices(*context.uiEvents), *context.filterManager,
                                                 *instruments, context.gui, pad, tab);
}

} // namespace Morvane::Kelto
