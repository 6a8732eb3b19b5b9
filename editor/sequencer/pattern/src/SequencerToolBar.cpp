/*
 * Shows the current pattern's bank, number, time signature, bar count, length and resolution, lets
 * the user change them through popup menus, and handles page switching, reset and the drag exports
 * to audio and MIDI files. ReadCurrent fetches the pattern's values from the store, and
 * RefreshTexts and RefreshPageButtons display them. An edit goes to the store first and then
 * through ApplyPatternLength, which sets the new length, posts a track reload and refreshes the
 * display. Bank and pattern choices only set the queued parameters. An audio export finishes
 * later, through the ExportProgress parameter, whereas a MIDI export is written and dragged out at
 * once.
 */
#include "editor/sequencer/pattern/SequencerToolBar.h"
#include "editor/sequencer/pattern/StepEditor.h"

#include "base/messages/EditorMessages.h"
#include "base/files/MorvaneFindFolder.h"
#include "base/messages/TQGuiInterface.h"
#include "base/presets/MorvanePreset.h"
#include "editor/shell/builder/KeltoUIBuilder.h"
#include "editor/shell/look/ZRKFonts.h"
#include "editor/shell/core/EditorIndices.h"
#include "editor/shell/presets/PatternMidiFileHelper.h"
#include "editor/shell/services/EditorServices.h"
#include "interface/ParameterIds.h"
#include "model/ZRKPatternRecallInfoReader.h"
#include "ui/skin/ModalRunner.h"
#include "ui/skin/Tooltip.h"
#include "ui/widgets/Button.h"

#include <cmath>

namespace Morvane::Kelto {

namespace {

using JuceMorvaneLib::Button;
using SmartComponent = JuceMorvaneLib::DeclarativeUI::SmartComponent;
namespace PS = PatternSettings;
constexpr int kToolBarAllTracks = 16;
// Control numbers as OnKernelMessage receives them: 16 to 31 light the pattern button, 32 to 35
// the bank button.
constexpr int kFirstPatternPad = 16;
constexpr int kLastPatternPad = 31;
constexpr int kFirstBankButton = 32;
constexpr int kLastBankButton = 35;

// The array below is indexed by the Value enum, so its order must follow the enum's.
constexpr const char* kToolBarPlaces = "sequencer-toolbar";
// The places of the value buttons, by Value.
constexpr std::array<const char*, ZRKSequencerToolBar::kValueCount> kValueKeys {
    "bank", "pattern", "numerator", "denominator", "bars", "length", "resolution",
};
// The picture buttons and their places' keys (their pictures: key + "-off" / "-on").
constexpr const char* kAudioKey = "audio";
constexpr const char* kMidiKey = "midi";
constexpr const char* kDeleteKey = "delete";
constexpr std::array<const char*, 2> kPageKeys { "page1", "page2" };

std::unique_ptr<Button> MakeImageButton(const char* name, const SkinPlaces& places, const std::string& key)
{
    return std::make_unique<Button>(name, places.Image(key + "-on"), juce::Image(), places.Image(key + "-off"),
                                    juce::Image(), false);
}

void ReplacePictures(Button& button, const SkinPlaces& places, const std::string& key)
{
    button.SetOnOffImages({ {}, places.Image(key + "-on") }, { {}, places.Image(key + "-off") });
}

// A picture button keeps its picture's size, at its place's corner.
void PlaceAtCorner(const SkinPlaces& places, juce::Component& button, const char* key, const juce::Component& bar)
{
    if (const auto place = places.Bounds(key, bar.getWidth(), bar.getHeight()))
        button.setTopLeftPosition(place->getPosition());
}

// Takes a zero-based bank: 0 gives A and 3 gives D. The range is not checked here.
juce::String BankLetter(int bank)
{
    return juce::String::charToString(static_cast<juce::juce_wchar>('A' + bank));
}

// An empty file counts as unusable, so a failed or unfinished export is not dragged out.
bool IsUsableFile(const juce::File& file)
{
    return file.existsAsFile() && file.getSize() > 0;
}

} // namespace

// --- the value buttons ---

ZRKToolbarButton::ZRKToolbarButton() : juce::TextButton(juce::String())
{
    // The menu opens on the press, without waiting for the release.
    setTriggeredOnMouseDown(true);
}

void ZRKToolbarButton::paintButton(juce::Graphics& g, bool over, bool /*down*/)
{
    g.setFont(ZRKFonts::GetInstance()->GetSecondFont());
    // The toggle state is not a user choice here; OnKernelMessage sets it to light the button in
    // the same colour as hovering does.
    g.setColour(over || getToggleState() ? juce::Colour(255, 153, 0) : juce::Colour(122, 172, 222));
    g.drawFittedText(getButtonText(), getLocalBounds(), juce::Justification::centred, 1, 0.0f);
}

// --- the toolbar ---

ZRKSequencerToolBar::ZRKSequencerToolBar(TQGuiInterface& gui, ZRKPatternRecallInfoReader* store)
    : ISmartComponentListener("ZRKSequencerToolBar"), m_gui(gui), m_store(store),
      m_places(ShippedPlaces(kPatternSkinName, kToolBarPlaces))
{
    m_audioExport = MakeImageButton("audio_export", *m_places, kAudioKey);
    m_midiExport = MakeImageButton("midi_export", *m_places, kMidiKey);
    m_delete = MakeImageButton("delete", *m_places, kDeleteKey);
    m_delete->SetClickOnMouseDown(true);
    m_audioExport->SetClickOnMouseDown(true);
    m_midiExport->SetClickOnMouseDown(true);
    m_audioExport->SetTooltipText("Drag this to export current pattern as wave file.");
    m_midiExport->SetTooltipText("Drag this to export current pattern as MIDI file.");
    // The tooltips are optional: without a builder or a tooltip manager the buttons work without
    // them.
    if (auto* builder = ServicesOf(gui).GetUIBuilder(); builder != nullptr && builder->GetTextTooltipManager() != nullptr)
    {
        builder->GetTextTooltipManager()->AddComponent(m_audioExport.get(), m_audioExport.get());
        builder->GetTextTooltipManager()->AddComponent(m_midiExport.get(), m_midiExport.get());
    }
    for (Button* button : { m_audioExport.get(), m_midiExport.get(), m_delete.get() })
    {
        button->AddListener(this);
        addAndMakeVisible(*button);
    }
    // The toolbar needs the buttons' own mouse events because mouseUp ends a drag and, for audio,
    // the export.
    m_audioExport->addMouseListener(this, true);
    m_midiExport->addMouseListener(this, true);

    for (auto& value : m_values)
    {
        value = std::make_unique<ZRKToolbarButton>();
        addAndMakeVisible(*value);
        value->addListener(this);
    }

    for (std::size_t page = 0; page < m_pages.size(); ++page)
        m_pages[page] = MakeImageButton("seq_button_0", *m_places, kPageKeys[page]);
    for (auto& page : m_pages)
    {
        addAndMakeVisible(*page);
        page->AddListener(this);
    }
    // Each page button covers two parameter values: 0 and 1 belong to the first, 2 and 3 to the
    // second. Without a valid value neither is lit.
    const auto shown = EditorIndexFromValue(EditorIndexKind::kPage, gui.GetParameterValue(ParamId::CurrentSteps));
    if (shown)
        m_pages[static_cast<std::size_t>(*shown / 2)]->SetButtonState(1);

    // What is registered from here on must be matched in the destructor, id for id, or a listener
    // pointer would outlive the toolbar.
    for (const int kind : { ToInt(GuiMessageKind::MidiImported), ToInt(GuiMessageKind::Refresh), ToInt(GuiMessageKind::ReloadTracks) })
        m_gui.AddGuiMessageListener(kind, this);
    m_gui.AddKernelListener(ToInt(KernelShortEvent::ControllerValue), this);
    for (const ParamId id : { ParamId::QueuedPattern, ParamId::QueuedBank, ParamId::Pattern,
                          ParamId::CurrentSteps, ParamId::ExportProgress })
        m_gui.AddParameterListener(id, this);
    PostTracksReload();
    // Fills the texts directly; OnGuiMessage does so again whenever a reload message arrives.
    RefreshTexts();
}

ZRKSequencerToolBar::~ZRKSequencerToolBar()
{
    for (const ParamId id : { ParamId::QueuedPattern, ParamId::QueuedBank, ParamId::Pattern,
                          ParamId::CurrentSteps, ParamId::ExportProgress })
        m_gui.RemoveParameterListener(id, this);
    m_gui.RemoveKernelListener(ToInt(KernelShortEvent::ControllerValue), this);
    for (const int kind : { ToInt(GuiMessageKind::MidiImported), ToInt(GuiMessageKind::Refresh), ToInt(GuiMessageKind::ReloadTracks) })
        m_gui.RemoveGuiMessageListener(kind, this);
    m_audioExport->removeMouseListener(this);
    m_midiExport->removeMouseListener(this);
    for (Button* button : { m_audioExport.get(), m_midiExport.get(), m_delete.get(), m_pages[0].get(), m_pages[1].get() })
        button->RemoveListener(this);
}

void ZRKSequencerToolBar::SetPreset(MorvanePreset* preset)
{
    // The preset supplies the name for export files. Null is allowed and gives an empty name.
    m_preset = preset;
    RefreshTexts();
    RefreshPageButtons();
}

// Gives nothing when there is no current pattern or no store, so callers that get a value may use
// m_store without a check of their own. Make replaces invalid stored numbers, so the settings
// returned can be used in the step calculations.
std::optional<ZRKSequencerToolBar::Current> ZRKSequencerToolBar::ReadCurrent() const
{
    const auto current = CurrentPatternOf(m_gui);
    if (!current || m_store == nullptr)
        return std::nullopt;
    const int bank = current->bank;
    const int pattern = current->pattern;
    int numerator = 0;
    int denominator = 0;
    m_store->GetPatternTimeBytes(bank, pattern, numerator, denominator);
    return Current { bank, pattern,
                     PS::Settings::Make(numerator, denominator, m_store->GetPatternResolution(bank, pattern),
                                        m_store->GetPatternLength(bank, pattern)) };
}

// Takes the numbers from the button texts, not the store. The bar count is therefore the
// rounded-up one the user sees, and it stays the old one until RefreshTexts runs.
PS::ShownNumbers ZRKSequencerToolBar::Shown() const
{
    return PS::ShownNumbers::FromTexts(GetValueButton(kNumerator).getButtonText(),
                                       GetValueButton(kDenominator).getButtonText(),
                                       GetValueButton(kBars).getButtonText());
}

void ZRKSequencerToolBar::RefreshTexts()
{
    // Without a current pattern the old texts stay in place.
    const auto current = ReadCurrent();
    if (!current)
        return;
    const PS::Settings& s = current->settings;
    // These texts are more than display: Shown parses numerator, denominator and bars back into
    // numbers, so they must remain plain integers.
    GetValueButton(kDenominator).setButtonText(juce::String(s.denominator));
    GetValueButton(kNumerator).setButtonText(juce::String(s.numerator));
    GetValueButton(kResolution).setButtonText(PS::ResolutionText(s.resolution));
    GetValueButton(kBars).setButtonText(juce::String(PS::ShownBars(s)));
    GetValueButton(kLength).setButtonText(juce::String(s.length));
    GetValueButton(kBank).setButtonText(BankLetter(current->bank));
    GetValueButton(kPattern).setButtonText(juce::String(current->pattern + 1));
}

void ZRKSequencerToolBar::RefreshPageButtons()
{
    const auto current = ReadCurrent();
    if (!current)
        return;
    const auto page = EditorIndexFromValue(EditorIndexKind::kPage, m_gui.GetParameterValue(ParamId::CurrentSteps));
    for (int i = 0; i < 2; ++i)
    {
        Button& button = GetPageButton(i);
        // A page beyond the end of the pattern cannot be clicked: with 32 steps or fewer only the
        // first button is enabled.
        button.setEnabled(PS::PageEnabled(current->settings.length, i));
        button.SetButtonState(page && *page / 2 == i ? 1 : 0);
    }
}

void ZRKSequencerToolBar::PostTracksReload()
{
    SendEditorMessage(m_gui, ReloadTracksMessage { kToolBarAllTracks }, false);
}

// The common last step of the edits that change the length. The store is written before the
// refresh because RefreshTexts and RefreshPageButtons read the length back from it.
void ZRKSequencerToolBar::ApplyPatternLength(int steps)
{
    const auto current = ReadCurrent();
    if (!current)
        return;
    steps = PS::ClampLength(steps);
    m_store->SetPatternLength(current->bank, current->pattern, steps);
    m_gui.SetParameterValue(ParamId::PatternLength, static_cast<float>(steps), TQGuiInterface::kUserEdit);
    PostTracksReload();
    RefreshTexts();
    RefreshPageButtons();
}

int ZRKSequencerToolBar::ShowMenu(const PS::Menu& items, juce::Component& target) const
{
    juce::PopupMenu menu;
    for (const PS::MenuItem& item : items)
        menu.addItem(item.id, item.text, true, item.ticked);
    // Waits until the menu closes and returns the chosen id, or 0 when it was dismissed.
    return JuceMorvaneLib::ModalRunner::Get().ShowMenu(menu, juce::PopupMenu::Options().withTargetComponent(&target));
}

void ZRKSequencerToolBar::OpenMenu(Value value)
{
    const auto current = ReadCurrent();
    if (!current)
        return;
    // These settings are a copy read before the menu opens. They keep their old values after the
    // store is changed below, and the length calculations depend on that.
    const PS::Settings& s = current->settings;
    ZRKToolbarButton& button = GetValueButton(value);
    PS::Menu items;
    switch (value)
    {
        case kBank:
            for (int k = 1; k <= 4; ++k)
                items.push_back({ k, BankLetter(k - 1), k == current->bank + 1 });
            break;
        case kPattern:
            for (int k = 1; k <= 16; ++k)
                items.push_back({ k, juce::String(k), k == current->pattern + 1 });
            break;
        case kNumerator: items = PS::NumeratorMenu(s); break;
        case kDenominator: items = PS::DenominatorMenu(s); break;
        case kBars: items = PS::BarsMenu(s); break;
        case kLength: items = PS::LengthMenu(s.length); break;
        case kResolution: items = PS::ResolutionMenu(s); break;
        case kValueCount: return;
    }
    const int chosen = ShowMenu(items, button);
    // Only an id that was in the menu is acted on, so the cases below can rely on its range, such
    // as 1 to 4 for a bank.
    const bool offered = std::any_of(items.begin(), items.end(), [chosen](const PS::MenuItem& item) {
        return item.id == chosen;
    });
    if (chosen <= 0 || !offered)
        return;
    switch (value)
    {
        case kBank:
            // Nothing is written to the store here. The button text follows when ParameterChanged
            // reports the queued value.
            m_gui.SetParameterValue(ParamId::QueuedBank, static_cast<float>(chosen - 1), TQGuiInterface::kUserEdit);
            break;
        case kPattern:
            m_gui.SetParameterValue(ParamId::QueuedPattern, static_cast<float>(chosen - 1), TQGuiInterface::kUserEdit);
            break;
        case kNumerator:
        {
            const PS::ShownNumbers shown = Shown();
            // The store has the new numerator after this, but s still has the old one and so
            // yields the old bar count. Going from 4/4 to 3/4 with 32 steps at 4 per quarter keeps
            // 2 bars and gives 24 steps.
            m_store->SetPatternTimeBytes(current->bank, current->pattern, chosen, shown.denominator);
            ApplyPatternLength(PS::LengthForNumerator(chosen, s, shown));
            break;
        }
        case kDenominator:
            m_store->SetPatternTimeBytes(current->bank, current->pattern, s.numerator, chosen);
            // For 4/4 with 32 steps at 4 per quarter, choosing 8 halves the bar to 8 steps, and
            // the 2 bars become 16 steps.
            ApplyPatternLength(PS::LengthForDenominator(chosen, s));
            break;
        case kBars:
        {
            const auto choice = PS::ChooseBars(chosen, s);
            if (!choice)
                return;
            // Only a longer pattern gets its new bars filled; shortening leaves the steps as they
            // are.
            if (s.length < choice->length && choice->currentBars < chosen)
            {
                const int c = choice->currentBars;
                const int perBar = choice->stepsPerBar;
                // The existing bars repeat into the new ones. Going from 2 bars to 5, bars 2, 3
                // and 4 copy bars 0, 1 and 0. Sources lie below c and targets at c or above, so no
                // bar is read after being overwritten. c is at least 1, which keeps the remainder
                // valid.
                for (int bar = c; bar < chosen; ++bar)
                    for (int track = 0; track < kPatternTracks; ++track)
                        for (int i = 0; i < perBar; ++i)
                        {
                            const PatternStep* source = m_store->GetStep(current->bank, current->pattern, track,
                                                                         (bar % c) * perBar + i);
                            PatternStep* target =
                                m_store->GetStep(current->bank, current->pattern, track, bar * perBar + i);
                            if (source != nullptr && target != nullptr)
                                *target = *source;
                        }
            }
            // Comes after the copying, so that the reload it posts finds the new bars filled.
            ApplyPatternLength(choice->length);
            break;
        }
        case kLength: ApplyPatternLength(chosen); break;
        case kResolution:
        {
            const int resolution = chosen - 1;
            m_store->SetPatternResolution(current->bank, current->pattern, resolution);
            // The parameter holds the index in tenths: resolution 3 is sent as 0.3.
            m_gui.SetParameterValue(ParamId::PatternResolution, static_cast<float>(resolution) * 0.1f,
                                    TQGuiInterface::kUserEdit);
            // The bar count comes from the button text, which ApplyPatternLength rewrites only
            // after this argument has been worked out.
            ApplyPatternLength(PS::LengthForResolution(resolution, Shown()));
            break;
        }
        case kValueCount: break;
    }
}

void ZRKSequencerToolBar::OpenResetMenu()
{
    juce::PopupMenu menu;
    menu.addItem(1, "All");
    menu.addItem(2, "Automations");
    const int chosen =
        JuceMorvaneLib::ModalRunner::Get().ShowMenu(menu, juce::PopupMenu::Options().withTargetComponent(m_delete.get()));
    // Read after the menu closes, so the reset goes to the pattern that is current at the time of
    // the choice.
    const auto current = ReadCurrent();
    if ((chosen != 1 && chosen != 2) || !current)
        return;
    // Menu ids 1 and 2 become reset kinds 0 and 1, since 0 as an id would mean a dismissed menu.
    SendEditorMessage(m_gui, ResetMessage { chosen - 1, kToolBarAllTracks, current->bank, current->pattern }, true);
}

void ZRKSequencerToolBar::buttonClicked(juce::Button* button)
{
    // The position in m_values is the Value itself, which is why the index can be cast.
    for (int v = 0; v < kValueCount; ++v)
        if (button == m_values[static_cast<std::size_t>(v)].get())
            OpenMenu(static_cast<Value>(v));
}

void ZRKSequencerToolBar::onSmartComponentClicked(SmartComponent* widget, const juce::MouseEvent& /*event*/)
{
    if (widget == m_delete.get())
    {
        OpenResetMenu();
        return;
    }
    for (int i = 0; i < 2; ++i)
        if (widget == m_pages[static_cast<std::size_t>(i)].get())
        {
            // Writes the first of the two values that belong to the page: 0 or 2.
            m_gui.SetParameterValue(ParamId::CurrentSteps, static_cast<float>(2 * i), TQGuiInterface::kUserEdit);
            PostTracksReload();
        }
}

juce::String ZRKSequencerToolBar::PresetName() const
{
    return m_preset != nullptr ? m_preset->GetName() : juce::String();
}

// Picks a new .wav path in the recordings folder, named after the preset and the pattern. An empty
// File means failure: no folder service, a folder that cannot be made, or a name that leads
// elsewhere.
juce::File ZRKSequencerToolBar::AudioExportTarget(const juce::String& presetName, int bank, int pattern)
{
    MorvaneFindFolder* folders = MorvaneFindFolder::GetInstance();
    if (folders == nullptr)
        return {};
    const juce::File folder = folders->GetRecordingsFolder();
    // A first export makes the folder.
    if (!folder.createDirectory())
        return {};
    const juce::String stem =
        PatternMidiFileHelper::MakeFileNameOfKit(presetName) + "_" + PatternMidiFileHelper::PatternLabel(bank, pattern);
    juce::File target = folder.getChildFile(stem + ".wav");
    // An earlier export is kept; the new one gets a name that is not yet taken.
    if (target.exists())
        target = folder.getNonexistentChildFile(stem, ".wav", false);
    // getChildFile follows parent steps and absolute paths, so a stem built from a preset name has
    // to be checked against the folder.
    if (!target.isAChildOf(folder))
        return {};
    return target;
}

void ZRKSequencerToolBar::StartAudioExport()
{
    // A path in the list marks an export in progress, so a second one cannot start until the list
    // is cleared by completion or by releasing the mouse.
    if (!m_exportFiles.isEmpty())
        return;
    const auto current = ReadCurrent();
    if (!current)
        return;
    const juce::File target = AudioExportTarget(PresetName(), current->bank, current->pattern);
    if (target == juce::File())
        return;
    // The path is listed before the request goes out, so that it is there when ExportProgress
    // reports the end.
    m_exportFiles.add(target.getFullPathName());
    SendEditorMessage(m_gui, AudioExportMessage { target, current->bank, current->pattern }, true);
}

void ZRKSequencerToolBar::StartMidiExport()
{
    const auto current = ReadCurrent();
    if (!current)
        return;
    // The folder is made before the helper writes its file.
    if (MorvaneFindFolder* folders = MorvaneFindFolder::GetInstance())
        folders->GetRecordingsFolder().createDirectory();
    const juce::String path =
        PatternMidiFileHelper(&m_gui, m_store).ExportPattern({}, PresetName(), current->bank, current->pattern);
    // The helper has returned by now, so the file can be checked and dragged out straight away,
    // unlike the audio one.
    if (path.isEmpty() || !IsUsableFile(juce::File(path)))
        return;
    JuceMorvaneLib::ModalRunner::Get().DragFilesOut(juce::StringArray(path), true, m_midiExport.get());
}

void ZRKSequencerToolBar::onSmartComponentDragged(SmartComponent* widget, const juce::MouseEvent& /*event*/)
{
    // Drag events repeat while the mouse moves. The flag lets the first one start the export and
    // holds back the rest until mouseUp clears it.
    if (m_dragStarted || (widget != m_audioExport.get() && widget != m_midiExport.get()))
        return;
    m_dragStarted = true;
    if (widget == m_audioExport.get())
        StartAudioExport();
    else
        StartMidiExport();
}

void ZRKSequencerToolBar::mouseUp(const juce::MouseEvent& event)
{
    if (event.eventComponent == m_audioExport.get())
    {
        // Releasing the audio button sends a message without a target and forgets the listed file.
        // A later completion report then finds an empty list and starts no drag.
        SendEditorMessage(m_gui, AudioExportMessage {}, true);
        m_exportFiles.clear();
    }
    m_dragStarted = false;
}

void ZRKSequencerToolBar::ParameterChanged(ParamId id, float value)
{
    if (id == ParamId::Pattern)
    {
        RefreshTexts();
        RefreshPageButtons();
    }
    else if (id == ParamId::QueuedBank)
    {
        // Shows the queued bank at once, before the pattern itself changes. An invalid value
        // leaves the text alone.
        if (const auto bank = EditorIndexFromValue(EditorIndexKind::kBank, value))
            GetValueButton(kBank).setButtonText(BankLetter(*bank));
    }
    else if (id == ParamId::QueuedPattern)
    {
        if (const auto pattern = EditorIndexFromValue(EditorIndexKind::kPattern, value))
            GetValueButton(kPattern).setButtonText(juce::String(*pattern + 1));
    }
    else if (id == ParamId::CurrentSteps)
    {
        if (const auto page = EditorIndexFromValue(EditorIndexKind::kPage, value))
        {
            GetPageButton(0).SetButtonState(*page / 2 == 0 ? 1 : 0);
            GetPageButton(1).SetButtonState(*page / 2 == 1 ? 1 : 0);
        }
        repaint();
    }
    else if (id == ParamId::ExportProgress && value == 1.0f)
    {
        // A value of exactly 1 means the export is done. Files that are missing or empty are
        // dropped, and no drag starts if none remain.
        juce::StringArray files;
        for (const juce::String& path : m_exportFiles)
            if (IsUsableFile(juce::File(path)))
                files.add(path);
        // Cleared before the drag begins, so that a repeated report does not drag the same file
        // again and a new export may start.
        m_exportFiles.clear();
        if (!files.isEmpty())
            JuceMorvaneLib::ModalRunner::Get().DragFilesOut(files, true, m_audioExport.get());
    }
}

void ZRKSequencerToolBar::OnGuiMessage(int kind, TQGuiMessage* /*message*/)
{
    if (kind == ToInt(GuiMessageKind::ReloadTracks) || kind == ToInt(GuiMessageKind::MidiImported) || kind == ToInt(GuiMessageKind::Refresh))
    {
        RefreshTexts();
        RefreshPageButtons();
    }
}

// Lights the pattern or bank button from a packed word: bits 16 to 23 hold the control number and
// bits 24 to 31 a value that lights it when not zero. The word 0x7F140000 gives control 20, which
// lights the pattern button.
void ZRKSequencerToolBar::OnKernelMessage(int kind, const std::int32_t* words, int wordCount)
{
    if (kind != ToInt(KernelShortEvent::ControllerValue) || words == nullptr || wordCount < 1)
        return;
    const auto word = static_cast<std::uint32_t>(words[0]);
    // Read as a signed byte, so numbers from 0x80 up turn negative and match neither range.
    const int control = static_cast<std::int8_t>((word >> 16) & 0xFFu);
    const bool lit = ((word >> 24) & 0xFFu) != 0;
    // dontSendNotification matters: a notified toggle would reach buttonClicked and open the menu.
    if (control >= kFirstPatternPad && control <= kLastPatternPad)
        GetValueButton(kPattern).setToggleState(lit, juce::dontSendNotification);
    else if (control >= kFirstBankButton && control <= kLastBankButton)
        GetValueButton(kBank).setToggleState(lit, juce::dontSendNotification);
}

void ZRKSequencerToolBar::SetPlaces(std::shared_ptr<const SkinPlaces> places)
{
    // Null is refused because resized uses m_places without a check.
    if (places == nullptr)
        return;
    m_places = std::move(places);
    ReplacePictures(*m_audioExport, *m_places, kAudioKey);
    ReplacePictures(*m_midiExport, *m_places, kMidiKey);
    ReplacePictures(*m_delete, *m_places, kDeleteKey);
    for (std::size_t page = 0; page < m_pages.size(); ++page)
        ReplacePictures(*m_pages[page], *m_places, kPageKeys[page]);
    // Runs after the pictures are replaced, so that the new places are applied to the new
    // pictures.
    resized();
}

void ZRKSequencerToolBar::resized()
{
    const SkinPlaces& places = *m_places;
    PlaceAtCorner(places, *m_audioExport, kAudioKey, *this);
    PlaceAtCorner(places, *m_midiExport, kMidiKey, *this);
    PlaceAtCorner(places, *m_delete, kDeleteKey, *this);
    // Value buttons take the bounds of their place, while the picture buttons are only moved to
    // its corner.
    for (std::size_t v = 0; v < m_values.size(); ++v)
        places.Place(*m_values[v], kValueKeys[v], *this);
    for (std::size_t page = 0; page < m_pages.size(); ++page)
        PlaceAtCorner(places, *m_pages[page], kPageKeys[page], *this);
}

} // namespace Morvane::Kelto
