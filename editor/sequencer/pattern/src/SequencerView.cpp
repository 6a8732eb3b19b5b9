/*
 * Assembles the sequencer page: a toolbar, sixteen instrument rows and one automation track for
 * the selected instrument, over shaded beat bands. ZRKTracksView reads the page's places from the
 * skin file, so it has to exist before ZRKSequencerView can lay anything out. A change of
 * SelectedInstrument moves the highlight and replaces the automation track, while a change of
 * pattern length sends the current preset down to all children again. Recorded notes refresh the
 * steps of the row they belong to.
 */
#include "editor/sequencer/pattern/SequencerView.h"

#include "base/core/Exception.h"
#include "base/core/Log.h"
#include "base/core/Resources.h"
#include "base/messages/TQGuiInterface.h"
#include "base/presets/MorvanePreset.h"
#include "editor/shell/builder/KeltoUIBuilder.h"
#include "editor/shell/core/EditorIndices.h"
#include "editor/shell/presets/PatternMidiFileHelper.h"
#include "interface/ParameterIds.h"
#include "model/ZRKPatternRecallInfoReader.h"

#include <cmath>

namespace Morvane::Kelto {

namespace {

// Counts both the rows and the notes listened to: note kFirstNote + i belongs to row i.
constexpr int kNoteCount = 16;
constexpr const char* kPatternSkinFile = "Resources/GUI/pattern.xml";
// Resolution index to the note division the beat bands count in.
constexpr std::array<int, PatternSettings::kResolutionCount> kDivisions { 2, 4, 6, 8, 12, 16, 24, 32, 48, 64, 128 };

} // namespace

// --- the tracks ---

ZRKTracksView::ZRKTracksView(TQGuiInterface& gui, ZRKTimer* timer, ZRKPatternRecallInfoReader* store,
                             ZRKPresetFilterManager* filterManager)
    : m_gui(gui), m_timer(timer), m_store(store), m_filterManager(filterManager)
{
    // The instrument selected already: a view built later must not show instrument 0's
    // automation under another instrument's highlight.
    m_selected = EditorIndexFromNormalised(EditorIndexKind::kPad, gui.GetParameterValue(ParamId::SelectedInstrument))
                     .value_or(0);
    // The builder comes first and the file is read into it next, because each GetPlaces call below
    // looks the places up through it.
    m_builder = std::make_unique<KeltoUIBuilder>(gui, nullptr);
    ReadPatternPlaces();
    m_places = GetPlaces("tracks-view");
    m_automationPlaces = GetPlaces("automation-track");
    const std::shared_ptr<const SkinPlaces> trackPlaces = GetPlaces("sequencer-track");
    m_automation =
        std::make_unique<ZRKAutomationSequencerTrack>(gui, m_selected, timer, store, filterManager, m_automationPlaces);
    for (int i = 0; i < kNoteCount; ++i)
    {
        m_tracks[static_cast<std::size_t>(i)] =
            std::make_unique<ZRKBasicSequencerTrack>(gui, i, timer, store, filterManager, *m_builder, trackPlaces);
        // Added without being shown; resized makes the rows visible once they have a place.
        addChildComponent(*m_tracks[static_cast<std::size_t>(i)]);
    }
    for (int i = 0; i < kNoteCount; ++i)
        GetTrack(i).SetSelected(i == m_selected);
    addAndMakeVisible(*m_automation);
    m_gui.AddParameterListener(ParamId::SelectedInstrument, this);
    m_midi = m_gui.GetMidiManager();
    // There may be no MIDI manager. The pointer is kept so that the destructor unregisters from
    // the same one.
    if (m_midi != nullptr)
        for (int note = kFirstNote; note < kFirstNote + kNoteCount; ++note)
            m_midi->AddNoteListener(this, note);
}

ZRKTracksView::~ZRKTracksView()
{
    if (m_midi != nullptr)
        for (int note = kFirstNote; note < kFirstNote + kNoteCount; ++note)
            m_midi->RemoveNoteListener(this, note);
    // The rows go before the builder, whose address their knobs and switches were given.
    for (auto& track : m_tracks)
        track.reset();
    m_gui.RemoveParameterListener(ParamId::SelectedInstrument, this);
    m_builder.reset();
    m_automation.reset();
}

void ZRKTracksView::ReadPatternPlaces()
{
    // The page's widgets are all made here: of its skin only the places are read. Without
    // the file, or with a file in error, the shipped places stand (logged).
    std::string path;
    if (!Resources::GetInstance()->FindFile(kPatternSkinFile, path, true))
        return;
    try
    {
        (void)m_builder->ReadPlaces(path);
    }
    catch (const CException& error)
    {
        CSingleton<CLog>::GetInstance()->LogArgs("gui", kLogError, "[XML] ", path, ": ", error.what());
    }
}

std::shared_ptr<const SkinPlaces> ZRKTracksView::GetPlaces(const std::string& title) const
{
    return ViewPlaces(m_builder.get(), kPatternSkinName, title);
}

void ZRKTracksView::SetPreset(MorvanePreset* preset)
{
    m_preset = preset;
    for (auto& track : m_tracks)
        track->SetPreset(preset);
    m_automation->SetPreset(preset);
    // Changing the size lays the children out only if the size really differs, so resized is
    // called outright: the new preset may need a fresh layout at the same size.
    setSize(getWidth(), kHeight);
    resized();
}

void ZRKTracksView::resized()
{
    for (int i = 0; i < kNoteCount; ++i)
    {
        m_places->Place(GetTrack(i), "row" + std::to_string(i + 1), *this);
        GetTrack(i).setVisible(true);
    }
    m_places->Place(*m_automation, "automation", *this);
}

void ZRKTracksView::ParameterChanged(ParamId id, float value)
{
    if (id != ParamId::SelectedInstrument)
        return;
    const auto selected = EditorIndexFromNormalised(EditorIndexKind::kPad, value);
    // A value that gives no valid instrument leaves rows and automation track as they are.
    if (!selected)
        return;
    GetTrack(m_selected).SetSelected(false);
    m_selected = *selected;
    removeChildComponent(m_automation.get());
    // An automation track is tied to its instrument for life, so a new selection needs a new one.
    // It starts without a preset, and its lane list is filled by the SetPreset call below.
    m_automation = std::make_unique<ZRKAutomationSequencerTrack>(m_gui, m_selected, m_timer, m_store, m_filterManager,
                                                                 m_automationPlaces);
    addAndMakeVisible(*m_automation);
    resized();
    m_automation->SetPreset(m_preset);
    for (int i = 0; i < kNoteCount; ++i)
        GetTrack(i).SetSelected(i == m_selected);
    repaint();
}

void ZRKTracksView::OnNote(int note, bool /*on*/)
{
    // The MIDI manager tells its note listeners on the message thread; a call from elsewhere
    // (its processing of incoming MIDI) is left to that delivery.
    if (!juce::MessageManager::existsAndIsCurrentThread())
        return;
    // The range check also guards the row lookup below, since note - kFirstNote has to lie in 0 to
    // 15. Outside recording, notes do not change the steps shown.
    if (m_gui.GetParameterValue(ParamId::RecordOn) == 0.0f || note < kFirstNote || note >= kFirstNote + kNoteCount)
        return;
    // Runs for note on and note off alike.
    GetTrack(note - kFirstNote).GetSteps().Refresh();
}

bool ZRKTracksView::shouldDropFilesWhenDraggedExternally(const juce::DragAndDropTarget::SourceDetails& details,
                                                         juce::StringArray& files, bool& canMoveFiles)
{
    // Turns a row dragged out of the window into a file: the source is matched by address to find
    // its instrument, whose track is then exported. Any other source returns false, so no file is
    // offered.
    for (int i = 0; i < kNoteCount; ++i)
    {
        if (details.sourceComponent.get() != &GetTrack(i))
            continue;
        canMoveFiles = true;
        const juce::String path = PatternMidiFileHelper(&m_gui, m_store)
                                      .ExportTrack({}, m_preset != nullptr ? m_preset->GetName() : juce::String(), i);
        // An empty path means there is no exported file to hand over.
        if (path.isEmpty())
            return false;
        files.add(path);
        return true;
    }
    return false;
}

// --- the view ---

ZRKSequencerView::ZRKSequencerView(TQGuiInterface& gui, ZRKTimer* timer, ZRKPatternRecallInfoReader* store,
                                   ZRKPresetFilterManager* filterManager)
    : m_gui(gui), m_store(store)
{
    setName("ZRKSequencerView");
    m_toolbar = std::make_unique<ZRKSequencerToolBar>(gui, store);
    addAndMakeVisible(*m_toolbar);
    m_tracks = std::make_unique<ZRKTracksView>(gui, timer, store, filterManager);
    addAndMakeVisible(*m_tracks);
    // Asked of the tracks view because its builder has read the skin. The toolbar was made
    // earlier, so it receives its places afterwards.
    m_places = m_tracks->GetPlaces("sequencer-view");
    m_toolbar->SetPlaces(m_tracks->GetPlaces("sequencer-toolbar"));
    for (const ParamId id : { ParamId::PatternLength, ParamId::LengthEdit, ParamId::CurrentSteps })
        m_gui.AddParameterListener(id, this);
}

ZRKSequencerView::~ZRKSequencerView()
{
    for (const ParamId id : { ParamId::PatternLength, ParamId::LengthEdit, ParamId::CurrentSteps })
        m_gui.RemoveParameterListener(id, this);
    m_tracks.reset();
    m_toolbar.reset();
}

void ZRKSequencerView::SetPreset(MorvanePreset* preset)
{
    m_preset = preset;
    m_toolbar->SetPreset(preset);
    m_tracks->SetPreset(preset);
    repaint();
}

void ZRKSequencerView::ParameterChanged(ParamId id, float value)
{
    if (id == ParamId::CurrentSteps)
    {
        repaint();
    }
    else if (id == ParamId::PatternLength)
    {
        // The preset is the same one as before; handing it over again makes the children reread
        // the pattern at its new length.
        m_toolbar->SetPreset(m_preset);
        m_tracks->SetPreset(m_preset);
        repaint();
    }
    else if (id == ParamId::LengthEdit && value == 0.0f)
    {
        // Acts only when LengthEdit returns to 0; other values are passed over, so the children
        // are not rebuilt for them.
        SetPreset(m_preset);
    }
}

void ZRKSequencerView::resized()
{
    m_places->Place(*m_toolbar, "toolbar", *this);
    m_places->Place(*m_tracks, "tracks", *this);
    // Painting reads the bands' places as they are now: it must not allocate.
    m_rowBands = m_places->Bounds("bands", getWidth(), getHeight()).value_or(juce::Rectangle<int>());
    m_automationBands = m_places->Bounds("automation-bands", getWidth(), getHeight()).value_or(juce::Rectangle<int>());
}

// Width of one beat in pixels, or 0 when there is no pattern to measure. Only the denominator of
// the time signature matters: at 16 divisions, a denominator of 4 gives 16 / 4 = 4 steps, and 8
// gives 2.
int ZRKSequencerView::BeatBandWidth() const
{
    const auto current = CurrentPatternOf(m_gui);
    if (!current || m_store == nullptr)
        return 0;
    int numerator = 0;
    int denominator = 0;
    m_store->GetPatternTimeBytes(current->bank, current->pattern, numerator, denominator);
    int resolution = m_store->GetPatternResolution(current->bank, current->pattern);
    // The index comes from stored data and goes straight into kDivisions, so one out of range is
    // replaced by the default.
    if (resolution < 0 || resolution >= PatternSettings::kResolutionCount)
        resolution = PatternSettings::kDefaultResolution;
    // A denominator of 0 counts as 1, which avoids the division by zero.
    const double d = denominator == 0 ? 1.0 : denominator;
    const double r = kDivisions[static_cast<std::size_t>(resolution)];
    return static_cast<int>(r / d * kStepWidth);
}

void ZRKSequencerView::paint(juce::Graphics& g)
{
    const int w = BeatBandWidth();
    // Also keeps the loop below finite: with a width of 0, x would never advance.
    if (w <= 0)
        return;
    g.setColour(juce::Colours::white.withAlpha(0.06f));
    // Every other beat is banded, from the rows' first step to their right edge.
    for (int x = m_rowBands.getX(); x + w < m_rowBands.getRight(); x += 2 * w)
    {
        // Both areas use the same x, so the bands of the automation track line up with those of
        // the rows. With a start at 100, a width of 40 and a right edge at 420, bands begin at
        // 100, 180, 260 and 340.
        g.fillRect(x, m_rowBands.getY(), w, m_rowBands.getHeight());
        g.fillRect(x, m_automationBands.getY(), w, m_automationBands.getHeight());
    }
}

} // namespace Morvane::Kelto
