/*
 * Lets the user switch pattern steps on and off with the mouse, follow the playing step, and drop
 * MIDI or Rex files on a row of step buttons. The mouse base class turns a press and its drag into
 * EditAt calls under one undo transaction, and the steps component answers by writing to the
 * pattern store through SetStep. In the other direction, parameter changes and reload messages
 * lead to Refresh, which reads the store back into the buttons. Bank, pattern and page are looked
 * up from gui parameters when needed, so edits go to whatever pattern is current at that moment.
 */
#include "editor/sequencer/pattern/StepEditor.h"

#include "editor/sequencer/steps/StepButtons.h"

#include "base/messages/EditorMessages.h"
#include "base/messages/TQGuiInterface.h"
#include "editor/shell/core/EditorIndices.h"
#include "editor/shell/presets/PatternMidiFileHelper.h"
#include "editor/shell/services/EditorServices.h"
#include "events/ZRKTimer.h"
#include "events/ZRKUIEventManager.h"
#include "interface/ParameterIds.h"
#include "model/ZRKPatternRecallInfoReader.h"
#include "model/undo/ZRKPatternAction.h"

#include <algorithm>
#include <cmath>

namespace Morvane::Kelto {

namespace {

// Kinds handed to ZRKPatternAction. SetStep pairs 2 with step byte 0 and 3 with step byte 1, and
// the old value it passes has to come from the matching byte.
constexpr int kTrigKind = 2;
constexpr int kAccentKind = 3;
// A reload message with this number in place of a track refreshes a row whatever its own track is.
constexpr int kAllTracks = 16;
constexpr const char* kPatternEdit = "Pattern Edit";

} // namespace

// --- files ---

bool ZRKMidiAndRexFileDragAndDropTarget::IsRexFile(const juce::String& path)
{
    const juce::String extension = juce::File::createFileWithoutCheckingPath(path).getFileExtension();
    return extension.equalsIgnoreCase(".rex") || extension.equalsIgnoreCase(".rx2") ||
           extension.equalsIgnoreCase(".rcy");
}

bool ZRKMidiAndRexFileDragAndDropTarget::isInterestedInFileDrag(const juce::StringArray& /*files*/)
{
    // Every drag is accepted; which importer runs is settled at the drop, from the file extension.
    return true;
}

void ZRKMidiAndRexFileDragAndDropTarget::filesDropped(const juce::StringArray& files, int /*x*/, int /*y*/)
{
    // Only the first file of a drop is used. Whatever is not .rex, .rx2 or .rcy goes to the MIDI
    // handler.
    if (files.isEmpty())
        return;
    if (IsRexFile(files[0]))
        OnRexFileDropped(files[0]);
    else
        OnMidiFileDropped(files[0]);
}

// --- the mouse front end ---

ZRKSeqMouseEditableComponent::ZRKSeqMouseEditableComponent(TQGuiInterface& gui, int track, ZRKTimer* timer,
                                                           ZRKPatternRecallInfoReader* store)
    : UIEventSender(&gui, timer, nullptr), m_track(track), m_store(store)
{
    // The motion edit ids follow one another, one per track. The destructor has to remove the same
    // range, or the gui would be left with a pointer to a dead listener.
    for (int i = 0; i < kPatternTracks; ++i)
        Gui().AddParameterListener(ParamId::MotionEdit1 + i, this);
}

ZRKSeqMouseEditableComponent::~ZRKSeqMouseEditableComponent()
{
    for (int i = 0; i < kPatternTracks; ++i)
        Gui().RemoveParameterListener(ParamId::MotionEdit1 + i, this);
}

// Gives no pattern when either parameter value maps to no index, so callers must test the result
// before they go to the store.
std::optional<PatternRef> CurrentPatternOf(TQGuiInterface& gui)
{
    const auto bank = EditorIndexFromValue(EditorIndexKind::kBank, gui.GetParameterValue(ParamId::Bank));
    const auto pattern = EditorIndexFromValue(EditorIndexKind::kPattern, gui.GetParameterValue(ParamId::Pattern));
    if (!bank || !pattern)
        return std::nullopt;
    return PatternRef { *bank, *pattern };
}

std::optional<int> ZRKSeqMouseEditableComponent::CurrentPage() const
{
    return EditorIndexFromValue(EditorIndexKind::kPage, Gui().GetParameterValue(ParamId::CurrentSteps));
}

void ZRKSeqMouseEditableComponent::mouseEnter(const juce::MouseEvent& event)
{
    // Hover is passed on in the parent's own coordinates, so the parent can follow the pointer
    // while this child covers it.
    if (auto* parent = getParentComponent())
        parent->mouseEnter(event.getEventRelativeTo(parent));
}

void ZRKSeqMouseEditableComponent::mouseExit(const juce::MouseEvent& event)
{
    if (auto* parent = getParentComponent())
        parent->mouseExit(event.getEventRelativeTo(parent));
}

void ZRKSeqMouseEditableComponent::mouseDown(const juce::MouseEvent& event)
{
    const int h = getHeight();
    const int y = event.y;
    // In a 16-step row the top 15 pixels and the bottom 3 belong to the parent. m_pressed stays
    // false here, which makes mouseDrag send the rest of the gesture to the parent too.
    if (m_stepCount == 16 && (y < 15 || y > h - 4))
    {
        if (auto* parent = getParentComponent())
            parent->mouseDown(event.getEventRelativeTo(parent));
        return;
    }
    if (m_stepCount != 16 && m_stepCount != 32)
        return;
    m_pressed = true;
    // x may equal the right edge, and that divides to m_stepCount, one past the last index. With
    // 16 steps of 20 pixels and no margin, x = 320 gives 16, which the min below turns into 15.
    const int x = std::max(std::min(event.x, m_leftMargin + m_stepWidth * m_stepCount), m_leftMargin);
    m_startIndex = std::min((x - m_leftMargin) / m_stepWidth, m_stepCount - 1);
    const int clampedY = std::min(y, h);
    // Height as a fraction, 0 at the bottom edge and 1 at the top; a component without height
    // gives 0.
    m_startValue = h > 0 ? static_cast<float>(h - clampedY) / static_cast<float>(h) : 0.0f;
    // -1 tells EditAt that this gesture has edited nothing yet, so it must be set before the call
    // below.
    m_lastIndex = -1;
    // Opened at the press and not during the drag, so a single undo takes back the whole gesture.
    if (auto* undo = Gui().GetUndoManager())
        undo->beginNewTransaction(kPatternEdit);
    if (EditAt(x, clampedY, event))
        repaint();
}

void ZRKSeqMouseEditableComponent::mouseDrag(const juce::MouseEvent& event)
{
    m_moved = true;
    if (m_pressed)
    {
        EditAt(event.x, event.y, event);
        return;
    }
    if (auto* parent = getParentComponent())
        parent->mouseDrag(event.getEventRelativeTo(parent));
}

void ZRKSeqMouseEditableComponent::mouseUp(const juce::MouseEvent& /*event*/)
{
    m_moved = false;
    m_pressed = false;
    m_startIndex = -1;
    m_lastIndex = -1;
}

// --- the steps ---

ZRKSequencerStepsComponent::ZRKSequencerStepsComponent(TQGuiInterface& gui, int track, ZRKTimer* timer,
                                                       ZRKPatternRecallInfoReader* store, bool sectionMode,
                                                       bool keltoLE)
    : ZRKSeqMouseEditableComponent(gui, track, timer, store), m_sectionMode(sectionMode),
      m_dropHighlight()
{
    m_dropHighlight.setShadowProperties(juce::DropShadow(juce::Colours::black.withAlpha(static_cast<juce::uint8>(0x90)), 4, {}));
    m_stepCount = sectionMode ? kSectionSteps : kPatternViewSteps;
    for (int i = 0; i < m_stepCount; ++i)
    {
        std::unique_ptr<ZRKStepSeqButton> button;
        if (!sectionMode)
            button = std::make_unique<ZRKPatternViewSeqStepButton>(i, gui);
        else if (keltoLE)
            button = std::make_unique<ZRKKeltoLESeqStepButton>(i, gui);
        else
            button = std::make_unique<ZRKHWSeqStepButton>(i, gui);
        addAndMakeVisible(*button);
        m_buttons.push_back(std::move(button));
    }
    // The buttons must exist by now: both the labels and Refresh index into m_buttons.
    ApplyShortcutLabels();
    if (const auto current = CurrentPattern(); current && m_store != nullptr)
        m_patternLength = m_store->GetPatternLength(current->bank, current->pattern);
    Refresh();

    // Listening and polling start only after the buttons are built and filled, because the
    // callbacks index m_buttons as well.
    Gui().AddGuiMessageListener(ToInt(GuiMessageKind::ReloadTracks), this);
    Gui().AddParameterListener(ParamId::PlayState, this);
    Gui().AddParameterListener(ParamId::Pattern, this);
    Gui().AddParameterListener(ParamId::CurrentSteps, this);
    Gui().AddParameterListener(ParamId::StepButtons, this);
    if (m_sectionMode)
    {
        Gui().AddParameterListener(ParamId::ControllerGui, this);
        Gui().AddParameterListener(ParamId::ControllerModel, this);
    }
    startTimer(kPollMilliseconds);
}

ZRKSequencerStepsComponent::~ZRKSequencerStepsComponent()
{
    // Polling and listening end before the buttons go. The removals mirror the constructor,
    // including the pair that depends on section mode, so a listener added there needs its
    // counterpart here.
    stopTimer();
    Gui().RemoveGuiMessageListener(ToInt(GuiMessageKind::ReloadTracks), this);
    Gui().RemoveParameterListener(ParamId::PlayState, this);
    Gui().RemoveParameterListener(ParamId::Pattern, this);
    Gui().RemoveParameterListener(ParamId::CurrentSteps, this);
    Gui().RemoveParameterListener(ParamId::StepButtons, this);
    if (m_sectionMode)
    {
        Gui().RemoveParameterListener(ParamId::ControllerGui, this);
        Gui().RemoveParameterListener(ParamId::ControllerModel, this);
    }
    // The component holds a bare pointer to m_dropHighlight, a member that is destroyed before the
    // Component base.
    setComponentEffect(nullptr);
    for (auto& button : m_buttons)
        removeChildComponent(button.get());
    m_buttons.clear();
}

// First pattern step in view for a page. Pages count 16 steps, and the integer division rounds
// down to a whole window: page 3 starts at step 48 with 16 buttons, but at 32 with 32 buttons,
// since 48 / 32 is 1.
int ZRKSequencerStepsComponent::WindowStart(int page) const
{
    return m_stepCount * (page * 16 / m_stepCount);
}

// The first call of a gesture toggles the pressed step; later calls paint that new state onto the
// steps the pointer reaches. Pressing dark step 3 lights it, and dragging on to dark step 4 then
// finds the start button lit and lights 4 too, while a step already lit is left alone. Returns
// true only when it asked for a change.
bool ZRKSequencerStepsComponent::EditAt(int x, int /*y*/, const juce::MouseEvent& /*event*/)
{
    x = std::clamp(x, m_leftMargin, m_leftMargin + m_stepWidth * m_stepCount);
    const int k = std::min((x - m_leftMargin) / m_stepWidth, m_stepCount - 1);
    if (m_startIndex < 0 || m_startIndex >= m_stepCount)
        return false;
    const bool startLit = GetButton(m_startIndex).IsOn();
    if (m_lastIndex == -1)
    {
        SetStep(k, !startLit);
        m_lastIndex = k;
        return true;
    }
    if (k == m_lastIndex || k == m_startIndex)
        return false;
    m_lastIndex = k;
    if (GetButton(k).IsOn() == startLit)
        return false;
    SetStep(k, startLit);
    return true;
}

void ZRKSequencerStepsComponent::SetStep(int k, bool on)
{
    const auto current = CurrentPattern();
    const auto page = CurrentPage();
    const auto track = EditorIndex(EditorIndexKind::kTrack, m_track);
    if (!current || !page || !track || m_store == nullptr || k < 0 || k >= m_stepCount)
        return;
    const int step = k + WindowStart(*page);
    int kind = kAccentKind;
    int newValue = on ? 1 : 0;
    int oldValue = 0;
    if (m_accentDisplay)
    {
        oldValue = m_store->GetStepByte1(current->bank, current->pattern, step, *track);
    }
    else
    {
        float velocity = Gui().GetParameterValue(ParamId::PadVelocity);
        // A velocity that is not finite counts as full, since clamping would let a NaN through to
        // the integer cast.
        velocity = std::isfinite(velocity) ? std::clamp(velocity, 0.0f, 1.0f) : 1.0f;
        kind = kTrigKind;
        // Velocity 0 to 1 becomes 1 to 127, so a lit step never stores 0, which Refresh would read
        // as off. For example, 0.5 gives 0.5 * 126 + 1 = 64.
        newValue = on ? static_cast<int>(velocity * 126.0f + 1.0f) : 0;
        oldValue = m_store->GetStepByte0(current->bank, current->pattern, step, *track);
    }
    auto action = std::make_unique<ZRKPatternAction>(kind, current->bank, current->pattern, step, *track,
                                                     static_cast<std::uint32_t>(newValue),
                                                     static_cast<std::uint32_t>(oldValue), m_store,
                                                     ServicesOf(Gui()).GetUIEventManager(), 0);
    // UndoManager::perform takes ownership of the action, hence the release. Without a manager the
    // action runs once and is freed with the unique_ptr.
    if (auto* undo = Gui().GetUndoManager())
        undo->perform(action.release());
    else
        action->perform();
    // EditAt reads the state to paint from the start button, so the button has to show the new
    // state before the next drag event.
    GetButton(k).SetOn(on);
}

// Leaves the buttons as they are when bank, pattern, page, track or store is unavailable. Steps at
// or past the pattern length are disabled: with length 20 and 16 buttons, page 1 shows steps 16 to
// 31 and only the first four buttons stay enabled.
void ZRKSequencerStepsComponent::Refresh()
{
    const auto current = CurrentPattern();
    const auto page = CurrentPage();
    const auto track = EditorIndex(EditorIndexKind::kTrack, m_track);
    if (!current || !page || !track || m_store == nullptr)
        return;
    const int oldPage = m_page;
    m_page = *page;
    m_patternLength = m_store->GetPatternLength(current->bank, current->pattern);
    const int start = WindowStart(m_page);
    for (int i = 0; i < m_stepCount; ++i)
    {
        const int step = i + start;
        ZRKStepSeqButton& button = GetButton(i);
        const int byte = m_accentDisplay ? m_store->GetStepByte1(current->bank, current->pattern, step, *track)
                                         : m_store->GetStepByte0(current->bank, current->pattern, step, *track);
        const bool enabled = step < m_patternLength;
        const bool lookChanged = button.SetAccentDisplay(m_accentDisplay);
        // Compared before the setters below overwrite the old state, so that only buttons that
        // really changed repaint.
        const bool changed = button.IsOn() != (byte != 0) || button.isEnabled() != enabled;
        button.SetOn(byte != 0);
        button.setEnabled(enabled);
        if (changed || lookChanged)
            button.repaint();
    }
    if (oldPage != m_page)
        repaint();
}

void ZRKSequencerStepsComponent::resized()
{
    LayOutButtons();
}

void ZRKSequencerStepsComponent::ParameterChanged(ParamId id, float value)
{
    // The base class listens to the motion edits of all tracks; only this row's own one counts
    // here.
    if (id == ParamId::Pattern || id == ParamId::StepButtons || id == ParamId::MotionEdit1 + m_track)
    {
        Refresh();
        return;
    }
    if (id == ParamId::CurrentSteps)
    {
        const auto page = EditorIndexFromValue(EditorIndexKind::kPage, value);
        if (page && *page != m_page)
            Refresh();
        return;
    }
    if (m_sectionMode && (id == ParamId::ControllerGui || id == ParamId::ControllerModel))
        ApplyShortcutLabels();
}

void ZRKSequencerStepsComponent::OnGuiMessage(int kind, TQGuiMessage* message)
{
    if (kind != ToInt(ReloadTracksMessage::kKind))
        return;
    const auto reload = ReloadTracksMessage::Decode(message);
    if (reload && (reload->track == m_track || reload->track == kAllTracks))
        Refresh();
}

void ZRKSequencerStepsComponent::OnTimer(int id, int value)
{
    if (id != ZRKTimer::kCurrentStepId)
        return;
    // A window starts at a multiple of m_stepCount, so the remainder is the button index: step 37
    // on page 2 with 16 buttons is button 5. The incoming value switches that button's marker on
    // or off.
    const int start = WindowStart(m_page);
    if (m_playPosition >= start && m_playPosition < start + m_stepCount)
        GetButton(m_playPosition % m_stepCount).SetCurrentStep(value != 0);
}

void ZRKSequencerStepsComponent::timerCallback()
{
    const float value = Gui().GetParameterValue(ParamId::Step);
    // Checked before the cast, because converting a NaN or a float outside the int range is
    // undefined.
    if (!std::isfinite(value) || value < 0.0f || value >= static_cast<float>(kPatternSteps))
        return;
    const int p = static_cast<int>(value);
    if (p == m_playPosition)
        return;
    // The old marker is cleared even if its step was out of view. The new position is stored
    // before the page lookup, so OnTimer has it even when there is no valid page.
    GetButton(m_playPosition % m_stepCount).SetCurrentStep(false);
    m_playPosition = p;
    const auto page = CurrentPage();
    if (!page)
        return;
    // Same rounding as WindowStart, but from the page parameter read just now and not from m_page.
    const int start = 16 * *page - (16 * *page) % m_stepCount;
    if (p >= start && p < start + m_stepCount)
        GetButton(p % m_stepCount).SetCurrentStep(true);
}

void ZRKSequencerStepsComponent::fileDragEnter(const juce::StringArray& /*files*/, int /*x*/, int /*y*/)
{
    setComponentEffect(&m_dropHighlight);
}

void ZRKSequencerStepsComponent::fileDragExit(const juce::StringArray& /*files*/)
{
    setComponentEffect(nullptr);
}

void ZRKSequencerStepsComponent::OnMidiFileDropped(const juce::String& path)
{
    PatternMidiFileHelper(&Gui(), m_store).ImportMidiFile(path);
    setComponentEffect(nullptr);
}

void ZRKSequencerStepsComponent::OnRexFileDropped(const juce::String& path)
{
    PatternMidiFileHelper(&Gui(), m_store).ImportRexFile(path);
    // Comes back through OnGuiMessage, where rows of this track reread the imported steps from the
    // store.
    SendEditorMessage(Gui(), ReloadTracksMessage { m_track }, false);
    setComponentEffect(nullptr);
}

// Labels 12 and 13 depend on the controller. State 1 keeps "Tune" and blanks "Metro", state 3 does
// the reverse; in other states guiKind 0 shows "Tune" and guiKind 1 shows "Metro". Indices outside
// 0 to 15 give an empty text.
juce::String ZRKSequencerStepsComponent::ShortcutLabelText(int i, int guiKind, int controllerState)
{
    static const char* const kLabels[16] = { "Main", "Seq",  "Song", "Studio", "Modular", "Mixer", "Library", "Prefs",
                                             "Save", "Redo", "Undo", "",       "Tune",    "Metro", "",        "F.Velo" };
    if (i < 0 || i >= 16)
        return {};
    if (i == 12 && ((guiKind == 1 && controllerState != 1) || controllerState == 3))
        return {};
    if (i == 13 && ((guiKind == 0 && controllerState != 3) || controllerState == 1))
        return {};
    return kLabels[i];
}

void ZRKSequencerStepsComponent::ApplyShortcutLabels()
{
    if (!m_sectionMode)
        return;
    const int kind = static_cast<int>(Gui().GetParameterValue(ParamId::ControllerGui));
    const int state = static_cast<int>(Gui().GetParameterValue(ParamId::ControllerModel));
    // The cast gives null for buttons of another type, which are then skipped.
    for (int i = 0; i < m_stepCount; ++i)
        if (auto* button = dynamic_cast<ZRKHWSeqStepButton*>(m_buttons[static_cast<std::size_t>(i)].get()))
            button->SetShortcutLabel(ShortcutLabelText(i, kind, state), this);
}

// --- a track's row ---

ZRKTrackStepComp::ZRKTrackStepComp(TQGuiInterface& gui, int track, ZRKTimer* timer, ZRKPatternRecallInfoReader* store)
    : ZRKSequencerStepsComponent(gui, track, timer, store, false, false)
{
}

// EditAt finds a step from m_leftMargin and m_stepWidth, not from the button's bounds, so these
// positions have to agree with those two values.
void ZRKTrackStepComp::LayOutButtons()
{
    for (int i = 0; i < GetStepCount(); ++i)
        GetButton(i).setTopLeftPosition(kDefaultStepWidth * i, 0);
}

} // namespace Morvane::Kelto
