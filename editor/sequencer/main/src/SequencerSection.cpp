/*
 * Runs a sequencer section, with its loop, page, accent and erase controls, and a separate row of
 * step buttons, both in a standard and an LE edition. Most user actions write a parameter or post
 * an editor message, and the display follows when ParameterChanged or OnKernelMessage brings a
 * value or a LED state back. The loop encoders get their ranges from the length of the current
 * pattern. In the LE row, kStepMode decides what a press, a light and a label mean. Constructors
 * register listeners once the children those listeners touch exist, and destructors take the same
 * ones off again.
 */
#include "editor/sequencer/main/SequencerSection.h"

#include "editor/sequencer/main/EditionFactory.h"
#include "editor/sequencer/main/InstrumentSelectSection.h"
#include "editor/sequencer/main/KnobParameters.h"

#include "base/messages/EditorMessages.h"
#include "base/messages/TQGuiInterface.h"
#include "base/song/Song.h"
#include "editor/sequencer/steps/StepButtons.h"
#include "editor/shell/look/ZRKFonts.h"
#include "editor/shell/core/EditorIndices.h"
#include "editor/shell/widgets/Knob.h"
#include "editor/shell/services/EditorServices.h"
#include "model/ZRKPatternRecallInfoReader.h"
#include "ui/skin/ModalRunner.h"
#include "ui/skin/SmartComponent.h"

#include <algorithm>
#include <cmath>

namespace Morvane::Kelto {

using namespace MainWindow;

namespace {

constexpr ParamId kFollowMode = ParamId::FollowMode;
constexpr ParamId kLoopMode = ParamId::LoopMode;
constexpr ParamId kLoopDivide = ParamId::LoopDivide;
constexpr ParamId kLoopMoveMode = ParamId::LoopMoveMode;
constexpr ParamId kLoopPosition = ParamId::LoopPosition;
constexpr ParamId kLoopLevels = ParamId::LoopLevels;
constexpr ParamId kAccentMode = ParamId::AccentMode;
constexpr ParamId kLengthEdit = ParamId::LengthEdit;
constexpr ParamId kSongOnOff = ParamId::SongOnOff;
constexpr ParamId kCopyMode = ParamId::CopyMode;
constexpr ParamId kPageDown = ParamId::PageDown;
constexpr ParamId kPageUp = ParamId::PageUp;
constexpr ParamId kStepMode = ParamId::StepMode;
constexpr ParamId kCurrentSteps = ParamId::CurrentSteps;
constexpr ParamId kStepPress = ParamId::StepButtons;

// Step-row LED elements and the section's.
constexpr int kPageForwardLight = 36;
constexpr int kPageBackLight = 37;
constexpr int kEraseLight = 48;

// An image set (off, off under the mouse, off pressed, on, on pressed) as the eight images.
TQSwitchButton::Images ImageSet(TQGuiInterface& gui, int a, int b, int c, int d, int e)
{
    // The slots with no number of their own get -1. kLoopModeSet thus becomes 223, 222, 221, -1,
    // 220, -1, 224, -1.
    return SkinImages(gui, { a, b, c, -1, d, -1, e, -1 });
}

// Holds one image set in the argument order of ImageSet, so the on image is the fourth number and
// not the first, although it is the lowest in these sets.
struct SetNumbers
{
    int a, b, c, d, e;
};
constexpr SetNumbers kLoopModeSet { 223, 222, 221, 220, 224 };
constexpr SetNumbers kPageBackSet { 243, 242, 241, 240, 244 };
constexpr SetNumbers kPageForwardSet { 203, 202, 201, 200, 204 };
constexpr SetNumbers kAccentSet { 193, 192, 191, 190, 194 };
constexpr SetNumbers kEraseSet { 198, 197, 196, 195, 199 };
constexpr SetNumbers kCopySet { 318, 317, 316, 315, 319 };

TQSwitchButton::Images ImageSet(TQGuiInterface& gui, SetNumbers n)
{
    return ImageSet(gui, n.a, n.b, n.c, n.d, n.e);
}

bool ShiftHeld()
{
    // Parameter callbacks carry no mouse event, so the modifier state JUCE last recorded is read
    // instead. It tells whether Shift is down when the callback runs, not when the click began.
    return juce::ModifierKeys::currentModifiers.isShiftDown();
}

void SendRefreshAllTracks(TQGuiInterface& gui)
{
    SendEditorMessage(gui, ReloadTracksMessage { ZRKSequencerSection::kRefreshAllTracks }, false);
}

// Shared by the constructor and the destructor so that adding and removing stay matched. A case in
// ZRKSequencerSection::ParameterChanged needs its id here, or a registration in a subclass as the
// LE section does for kCurrentSteps and kStepMode.
constexpr std::array<ParamId, 15> kSectionParameters { kLoopMoveMode, kLoopDivide, kLoopPosition, kLoopLevels,
                                                   kAccentMode,   kLengthEdit, ParamId::QueuedPattern,
                                                   ParamId::QueuedBank, kSongOnOff, kCopyMode, kLoopMode,
                                                   kFollowMode, kPageDown, kPageUp, kSkin };

// The step row's counterpart of the list above, also walked by both its constructor and its
// destructor.
constexpr std::array<ParamId, 7> kStepRowParameters { kSelectedInstrument,   kSongOnOff, ParamId::SongGroup,
                                                  ParamId::FullVelocity, ParamId::ClickOn, kStepMode,
                                                  ParamId::PlayState };

} // namespace

// --- ZRKPressShiftButton ---

ZRKPressShiftButton::ZRKPressShiftButton(TQGuiInterface* gui, ParamId parameterId, const Images& images)
    : TQSwitchButton(gui, ParamId{}, images), m_pressParameter(parameterId)
{
    // A click must not flip the toggle state: the section sets it from the page parameters, the
    // follow mode and the LED messages. The base is given an empty ParamId for the same reason,
    // and the page parameter is kept in m_pressParameter.
    setClickingTogglesState(false);
}

// Works as a momentary key: 1 is written while the button is held and 0 on release. The right
// button is left out here because mouseUp uses it for the menu, so a right click writes no press.
void ZRKPressShiftButton::mouseDown(const juce::MouseEvent& event)
{
    if (event.mods.isRightButtonDown())
        return;
    TQSwitchButton::mouseDown(event);
    m_gui->SetParameterValue(m_pressParameter, 1.0f, TQGuiInterface::kUserEdit);
}

void ZRKPressShiftButton::mouseUp(const juce::MouseEvent& event)
{
    // JUCE still reports the released button in the modifiers of a mouse-up event, which lets this
    // test tell the two kinds of release apart. The left-button path writes the 0 that ends the
    // press begun in mouseDown.
    if (!event.mods.isRightButtonDown())
    {
        TQSwitchButton::mouseUp(event);
        m_gui->SetParameterValue(m_pressParameter, 0.0f, TQGuiInterface::kUserEdit);
        return;
    }
    // Read before the menu opens, so the tick shown and the value written afterwards come from the
    // same state. Choosing the item inverts it; closing the menu without a choice changes nothing.
    const bool follow = m_gui->GetParameterValue(kFollowMode) != 0.0f;
    juce::PopupMenu menu;
    menu.addItem(1, "Follow current step", true, follow);
    if (JuceMorvaneLib::ModalRunner::Get().ShowMenu(menu, juce::PopupMenu::Options().withTargetComponent(this)) == 1)
        m_gui->SetParameterValue(kFollowMode, follow ? 0.0f : 1.0f, TQGuiInterface::kUserEdit);
}

// --- ZRKCopyButton ---

void ZRKCopyButton::buttonClicked(juce::Button*)
{
    // Switches between 0 and 2. A value of 1, or one that cannot be read and falls back to 0, also
    // leads to 2, so a single click turns the button on from any state but 2.
    const int mode = IntegerParameter(*m_gui, GetParameterId(), 0);
    m_gui->SetParameterValue(GetParameterId(), mode == 2 ? 0.0f : 2.0f, TQGuiInterface::kUserEdit);
}

// The button's own parameter has more than two values, so its state is worked out here and not in
// the base class: 2 shows as on, while 0 and 1 both show as off. Other ids go to the base and are
// followed by a new layout.
void ZRKCopyButton::ParameterChanged(ParamId id, float value)
{
    if (id != GetParameterId())
    {
        TQSwitchButton::ParameterChanged(id, value);
        resized();
        return;
    }
    SetButtonToggleStateSilently(*this, value == 2.0f);
}

// --- ZRKSequencerSection ---

ZRKSequencerSection::ZRKSequencerSection(TQGuiInterface* gui, ZRKTimer* timer, void* context,
                                         ZRKPatternRecallInfoReader* patterns)
    : ZRKSection("Sequencer"), UIEventSender(gui, timer, context), m_patterns(patterns)
{
    m_loopDivide = std::make_unique<ZRKEncoder>(gui, kLoopDivide, 1, ParamId{});
    addAndMakeVisible(*m_loopDivide);
    m_loopMode = std::make_unique<TQSwitchButton>(gui, kLoopMode, ImageSet(*gui, kLoopModeSet));
    addAndMakeVisible(*m_loopMode);
    m_loopPosition = std::make_unique<ZRKEncoder>(gui, kLoopPosition, 1, ParamId{});
    addAndMakeVisible(*m_loopPosition);
    // Lets mouseDown of the section see clicks on the encoder; passing true includes the encoder's
    // nested children, which would otherwise keep their clicks to themselves.
    m_loopPosition->addMouseListener(this, true);
    m_pageBack = std::make_unique<ZRKPressShiftButton>(gui, kPageDown, ImageSet(*gui, kPageBackSet));
    addAndMakeVisible(*m_pageBack);
    m_pageForward = std::make_unique<ZRKPressShiftButton>(gui, kPageUp, ImageSet(*gui, kPageForwardSet));
    addAndMakeVisible(*m_pageForward);
    m_accent = std::make_unique<TQSwitchButton>(gui, kAccentMode, ImageSet(*gui, kAccentSet));
    addAndMakeVisible(*m_accent);
    m_erase = CreateEraseButton(*gui);
    // Guarantees that m_erase is set after construction. ReloadImages, ParameterChanged and
    // OnKernelMessage use it without a null check.
    if (m_erase == nullptr)
        m_erase = std::make_unique<ZRKEraseButton>(gui);
    addAndMakeVisible(*m_erase);
    RefreshLoopRanges();
    // Registration comes last because both callbacks use the child buttons and encoders created
    // above.
    AddKernelListener(ToInt(KernelShortEvent::ControllerValue), this);
    for (const ParamId id : kSectionParameters)
        m_gui->AddParameterListener(id, this);
}

// Listeners are removed in the destructor body, while the children still exist; m_loopPosition in
// particular must be alive for removeMouseListener.
ZRKSequencerSection::~ZRKSequencerSection()
{
    RemoveKernelListener(ToInt(KernelShortEvent::ControllerValue), this);
    for (const ParamId id : kSectionParameters)
        m_gui->RemoveParameterListener(id, this);
    m_loopPosition->removeMouseListener(this);
}

// Brings the controls in line with a newly set preset: first the loop switch and encoder ranges,
// then the step row and the tracks. The pointer is stored as it is, and the step row is optional,
// so m_steps is checked before use.
void ZRKSequencerSection::SetPreset(MorvanePreset* preset)
{
    m_preset = preset;
    SetButtonToggleStateSilently(*m_loopMode, m_gui->GetParameterValue(kLoopMode) != 0.0f);
    RefreshLoopRanges();
    if (m_steps != nullptr)
        m_steps->Refresh();
    SendRefreshAllTracks(*m_gui);
    if (m_steps != nullptr)
        m_steps->Refresh();
}

// Recomputes the step size of both loop encoders. The divide encoder depends on kLoopLevels alone;
// the position encoder also needs the pattern length, the divide value and the move mode. It runs
// whenever one of the four loop parameters changes and when a preset is set.
void ZRKSequencerSection::RefreshLoopRanges()
{
    // Stays 0 when there is no current pattern or no reader. The divide encoder is still updated
    // in that case, but the position encoder keeps its earlier range.
    int length = 0;
    if (const auto current = CurrentPatternOf(*m_gui); current && m_patterns != nullptr)
        length = m_patterns->GetPatternLength(current->bank, current->pattern);
    // The engine writes 0-5; a larger stored value would halve for ever.
    const int levels = std::clamp(IntegerParameter(*m_gui, kLoopLevels, 0), 0, kMaxLoopLevels);
    // Too short to divide: the encoder stays at 0 (an empty slider range is refused, so it is
    // held there by being disabled).
    m_loopDivide->setEnabled(levels > 1);
    // One interval per level: with 5 levels the encoder stops at 0, 0.2, 0.4, 0.6, 0.8 and 1.
    if (levels > 1)
        m_loopDivide->setRange(0.0, 1.0, 1.0 / levels);
    else
    {
        // Zero is set before the coarse range because a slider snaps its value to the new
        // interval: an old 0.6 would round up to 1 with an interval of 1.
        m_loopDivide->setValue(0.0, juce::dontSendNotification);
        m_loopDivide->setRange(0.0, 1.0, 1.0);
    }
    if (length <= 0)
        return;
    // The undivided loop is half the pattern in whole steps, so 16 gives 8. A pattern of length 1
    // would give 0, which the next test raises to 1 so that the division further down stays
    // defined.
    float size = static_cast<float>(length / 2);
    if (size == 0.0f)
        size = 1.0f;
    // A NaN or infinite value counts as 0, and others are held to 0-1. This keeps the float-to-int
    // cast below in range and bounds the number of halvings by levels.
    float divide = m_gui->GetParameterValue(kLoopDivide);
    divide = std::isfinite(divide) ? std::clamp(divide, 0.0f, 1.0f) : 0.0f;
    // One halving per divide step; a value a rounding above a step counts as that step.
    const int halvings = static_cast<int>(std::ceil(divide * static_cast<float>(levels) - 1.0e-3f));
    for (int k = 0; k < halvings; ++k)
        size *= 0.5f;
    // Counts the moves between the first and the last loop position. With length 16, 5 levels and
    // divide 0.4 there are two halvings, so size goes from 8 to 2. Shifting by one step gives 16 -
    // 2 = 14 moves. Shifting by loop size gives 16 / 2 = 8 places and so 7 moves.
    float positions = 0.0f;
    if (m_gui->GetParameterValue(kLoopMoveMode) > 0.0f)
        positions = static_cast<float>(length) - size;
    else
    {
        positions = static_cast<float>(length) / size;
        if (positions > 1.0f)
            positions -= 1.0f;
    }
    // Both branches must leave a divisor for the interval. Length 1 with size 1 gives 1 - 1 = 0
    // moves when shifting by step, and is treated as a single move.
    if (positions == 0.0f)
        positions = 1.0f;
    m_loopPosition->setRange(0.0, 1.0, 1.0 / positions);
    // Set after the range, so that the value snaps to the new interval and not the old one. No
    // notification is sent, since a change of kLoopPosition itself leads back into this method.
    m_loopPosition->setValue(m_gui->GetParameterValue(kLoopPosition), juce::dontSendNotification);
}

// Receives clicks on the section itself as well as those forwarded by the position encoder, so
// anything outside the encoder is dropped first.
void ZRKSequencerSection::mouseDown(const juce::MouseEvent& event)
{
    if (event.eventComponent != m_loopPosition.get() && !m_loopPosition->isParentOf(event.eventComponent))
        return;
    // The event may come from a child of the encoder, with coordinates relative to that child.
    // They are converted before hitTest, which expects the encoder's own.
    const auto local = event.getEventRelativeTo(m_loopPosition.get()).getPosition();
    if (event.mods.isRightButtonDown() && m_loopPosition->hitTest(local.x, local.y))
        ShowLoopMoveMenu();
}

void ZRKSequencerSection::ShowLoopMoveMenu()
{
    // Any nonzero mode means shifting by one step, and the tick marks the mode in force. Choosing
    // an item writes 1 or 0 to kLoopMoveMode, whose change makes ParameterChanged recompute the
    // position range; a dismissed menu writes nothing.
    const bool byStep = m_gui->GetParameterValue(kLoopMoveMode) != 0.0f;
    juce::PopupMenu menu;
    menu.addItem(1, "Shift by one step", true, byStep);
    menu.addItem(2, "Shift by one loop size", true, !byStep);
    const int choice = JuceMorvaneLib::ModalRunner::Get().ShowMenu(
        menu, juce::PopupMenu::Options().withTargetComponent(m_loopPosition.get()));
    if (choice == 1 || choice == 2)
        m_gui->SetParameterValue(kLoopMoveMode, choice == 1 ? 1.0f : 0.0f, TQGuiInterface::kUserEdit);
}

// Takes a step press while length editing is on and reports true; otherwise it returns false and
// leaves m_pressedStep alone. The low byte is what gets stored, so 300 would be kept as 44.
bool ZRKSequencerSection::StepPressed(int step)
{
    if (!m_lengthEdit)
        return false;
    m_pressedStep = step & 0xFF;
    return true;
}

// Moves the child's top left corner and leaves its size alone. Without a place table, which the
// edition constructors assign after this base has been built, or without an entry for the key, the
// child stays where it is.
void ZRKSequencerSection::PlaceCorner(juce::Component& child, const std::string& key)
{
    if (m_places == nullptr)
        return;
    if (const auto place = m_places->Bounds(key, getWidth(), getHeight()))
        child.setTopLeftPosition(place->getPosition());
}

void ZRKSequencerSection::ReloadImages()
{
    m_erase->SetImages(ImageSet(*m_gui, kEraseSet));
    m_accent->SetImages(ImageSet(*m_gui, kAccentSet));
    m_pageBack->SetImages(ImageSet(*m_gui, kPageBackSet));
    m_pageForward->SetImages(ImageSet(*m_gui, kPageForwardSet));
    m_loopMode->SetImages(ImageSet(*m_gui, kLoopModeSet));
}

void ZRKSequencerSection::ParameterChanged(ParamId id, float value)
{
    // Needed by the two page cases at the end. While following, the page buttons are lit at rest,
    // so their display is inverted there.
    const bool follow = m_gui->GetParameterValue(kFollowMode) != 0.0f;
    switch (id)
    {
        case kLoopMode:
            // With Shift held, a loop mode change posts a message and skips the refresh of the
            // step row.
            if (ShiftHeld())
                PostStringListMessage(*m_gui, 0, 11);
            else if (m_steps != nullptr)
                m_steps->Refresh();
            break;
        case kLoopDivide:
        case kLoopMoveMode:
        case kLoopPosition:
        case kLoopLevels: RefreshLoopRanges(); break;
        case kFollowMode:
            SetButtonToggleStateSilently(*m_pageBack, value != 0.0f);
            SetButtonToggleStateSilently(*m_pageForward, value != 0.0f);
            break;
        case kSkin: ReloadImages(); break;
        case kAccentMode:
            // The switch follows the value itself, before or after this (listeners have no
            // order): the value says what it shows, and the inversion waits for its reaction.
            if (ShiftHeld())
            {
                PostStringListMessage(*m_gui, 0, 2);
                // The call runs later on the message thread, when the section may already be gone;
                // the SafePointer then reads as null. The value is copied too, so the inversion
                // belongs to this change even if the parameter moves again.
                juce::Component::SafePointer<TQSwitchButton> accent(m_accent.get());
                const bool shown = value > 0.5f;
                juce::MessageManager::callAsync([accent, shown] {
                    if (accent != nullptr)
                        SetButtonToggleStateSilently(*accent, !shown);
                });
                break;
            }
            // Switching accent on also puts kStepMode back to 0, the mode in which the LE section
            // shows the accent button. Both directions end by asking for a reload of the tracks,
            // which the Shift path above skips.
            if (value > 0.5f)
            {
                PostStringListMessage(*m_gui, 0, 0);
                m_gui->SetParameterValue(kStepMode, 0.0f, TQGuiInterface::kUserEdit);
            }
            else
                PostStringListReset(*m_gui);
            SendRefreshAllTracks(*m_gui);
            break;
        case kLengthEdit: m_lengthEdit = value != 0.0f; break;
        case kSongOnOff:
            // Entering song mode ends a pending copy or erase. The button's light is tested
            // besides the parameter because LED messages can set it on their own.
            if (value != 0.0f && (m_erase->getToggleState() || m_gui->GetParameterValue(kCopyMode) != 0.0f))
                m_gui->SetParameterValue(kCopyMode, 0.0f, TQGuiInterface::kUserEdit);
            break;
        // With follow on, a press (1) turns the button dark and the release (0) lights it again;
        // with follow off, it is lit just while pressed.
        case kPageDown: SetButtonToggleStateSilently(*m_pageBack, follow ? value == 0.0f : value != 0.0f); break;
        case kPageUp: SetButtonToggleStateSilently(*m_pageForward, follow ? value == 0.0f : value != 0.0f); break;
        default: break;
    }
}

// Messages that do not decode as a LED message are ignored, as are elements other than the three
// handled here; the step rows listen to the same kernel event and pick out their own.
void ZRKSequencerSection::OnKernelMessage(int kind, const std::int32_t* words, int wordCount)
{
    const auto led = ReadLedMessage(kind, words, wordCount);
    if (!led)
        return;
    if (led->element == kPageForwardLight)
        SetButtonToggleStateSilently(*m_pageForward, led->lit);
    else if (led->element == kPageBackLight)
        SetButtonToggleStateSilently(*m_pageBack, led->lit);
    else if (led->element == kEraseLight)
        SetButtonToggleStateSilently(*m_erase, led->lit);
}

// --- the editions ---

ZRKKeltoSequencerSection::ZRKKeltoSequencerSection(TQGuiInterface* gui, ZRKTimer* timer, void* context,
                                                   ZRKPatternRecallInfoReader* patterns)
    : ZRKSequencerSection(gui, timer, context, patterns)
{
    setName("ZRKKeltoSequencerSection");
    // Must be set before a layout can have any effect, since PlaceCorner returns early while
    // m_places is null.
    m_places = MainPagePlaces(*gui, "sequencer");
    const juce::Colour keep = juce::Colours::transparentBlack;
    m_erase->SetShortcutLabel("Copy", this, kShortcuts, -1, -1, keep);
    m_pageBack->SetShortcutLabel("Pattern", this, kShortcuts, -80, 1, keep);
    m_pageForward->SetShortcutLabel("Length", this, kShortcuts, -40, 1, keep);
}

void ZRKKeltoSequencerSection::resized()
{
    // The first entry spells out the pair type, from which the list type is deduced; the other
    // entries can then be bare braces. The strings are keys into m_places.
    for (const auto& [child, key] : { std::pair<juce::Component*, const char*> { m_pageBack.get(), "page-back" },
                                      { m_pageForward.get(), "page-forward" },
                                      { m_accent.get(), "accent" },
                                      { m_erase.get(), "erase" },
                                      { m_loopDivide.get(), "loop-divide" },
                                      { m_loopMode.get(), "loop-mode" },
                                      { m_loopPosition.get(), "loop-position" } })
        PlaceCorner(*child, key);
}

ZRKKeltoLESequencerSection::ZRKKeltoLESequencerSection(TQGuiInterface* gui, ZRKTimer* timer, void* context,
                                                       ZRKPatternRecallInfoReader* patterns)
    : ZRKSequencerSection(gui, timer, context, patterns)
{
    setName("ZRKKeltoLESequencerSection");
    m_places = MainPagePlaces(*gui, "le-sequencer");
    using JuceMorvaneLib::DeclarativeUI::SmartComponent;
    m_positionBg = std::make_unique<SmartComponent>("SeqPosBg");
    m_accentBg = std::make_unique<SmartComponent>("AccentBg");
    // The base constructor has already added its controls, so the backgrounds are sent behind
    // them. They also let mouse clicks through to whatever lies beneath.
    for (auto* background : { m_positionBg.get(), m_accentBg.get() })
    {
        addAndMakeVisible(*background);
        background->setInterceptsMouseClicks(false, false);
        background->toBack();
    }
    m_positionBg->SetBackgroundImagePath(m_places->ImagePath("position-background"));
    m_accentBg->SetBackgroundImagePath(m_places->ImagePath("accent-background"));
    m_positionBg->ReloadSkin("");
    m_accentBg->ReloadSkin("");

    // The indicators are display only: they have no parameter, and clicks do not toggle them.
    // Image 78 stands for both on and pressed, 79 for off.
    for (std::size_t i = 0; i < m_indicators.size(); ++i)
    {
        auto& indicator = m_indicators[i];
        indicator = std::make_unique<TQSwitchButton>(gui, ParamId{}, SkinImages(*gui, { 79, -1, 78, -1, 78, -1, -1, -1 }));
        indicator->setClickingTogglesState(false);
        addAndMakeVisible(*indicator);
    }
    // Lights the first indicator until kCurrentSteps reports a page.
    SetButtonToggleStateSilently(*m_indicators[0], true);
    m_copy = std::make_unique<ZRKCopyButton>(gui, kCopyMode, ImageSet(*gui, kCopySet));
    addAndMakeVisible(*m_copy);

    m_pageBack->SetShortcutLabel("Pattern", this, kShortcuts, -1, -1);
    m_pageForward->SetShortcutLabel("Length", this, kShortcuts, -1, -1);
    m_accent->SetImages(ImageSet(*gui, kAccentSet));
    // These two ids are not in kSectionParameters, so the base neither adds nor removes them; the
    // destructor below has to. They are added after the indicators and the accent background,
    // which ParameterChanged uses.
    m_gui->AddParameterListener(kCurrentSteps, this);
    m_gui->AddParameterListener(kStepMode, this);
    const juce::Image dials = SmallEditionDialFilm(*gui);
    m_loopDivide->SetImage(dials, ZRKKeltoLEKnobParameterMonoComp::kDialFrames);
    m_loopPosition->SetImage(dials, ZRKKeltoLEKnobParameterMonoComp::kDialFrames);
}

ZRKKeltoLESequencerSection::~ZRKKeltoLESequencerSection()
{
    m_gui->RemoveParameterListener(kCurrentSteps, this);
    m_gui->RemoveParameterListener(kStepMode, this);
}

void ZRKKeltoLESequencerSection::ParameterChanged(ParamId id, float value)
{
    // The base handles the shared controls first; kCurrentSteps and kStepMode have no case there
    // and are dealt with below.
    ZRKSequencerSection::ParameterChanged(id, value);
    if (id == kCurrentSteps)
    {
        // The page counts from 0, so a value of 2 lights the third indicator. If the value does
        // not yield an integer, or names no indicator, all of them go dark.
        const auto page = IntegerValue(value);
        for (std::size_t i = 0; i < m_indicators.size(); ++i)
            SetButtonToggleStateSilently(*m_indicators[i], page && *page == static_cast<int>(i));
    }
    else if (id == kStepMode)
    {
        // Accent applies to step editing, so the button and its background are shown in step mode
        // 0 and hidden together in the others.
        const bool seq = value == 0.0f;
        m_accent->setVisible(seq);
        m_accentBg->setVisible(seq);
    }
}

void ZRKKeltoLESequencerSection::resized()
{
    for (const auto& [child, key] : { std::pair<juce::Component*, const char*> { m_accent.get(), "accent" },
                                      { m_erase.get(), "erase" },
                                      { m_copy.get(), "copy" },
                                      { m_loopDivide.get(), "loop-divide" },
                                      { m_loopMode.get(), "loop-mode" },
                                      { m_loopPosition.get(), "loop-position" },
                                      { m_pageBack.get(), "page-back" },
                                      { m_pageForward.get(), "page-forward" } })
        PlaceCorner(*child, key);
    // Unlike PlaceCorner, these calls do not check m_places, so the constructor has to set it
    // before the section is given a size.
    m_places->Place(*m_positionBg, "position-background", *this);
    m_places->Place(*m_accentBg, "accent-background", *this);
    // Keys count from 1 while the array counts from 0, so m_indicators[0] takes its place from
    // "indicator1".
    for (std::size_t i = 0; i < m_indicators.size(); ++i)
        PlaceCorner(*m_indicators[i], "indicator" + std::to_string(i + 1));
}

// --- ZRKSeqSectionStepComp ---

ZRKSeqSectionStepComp::ZRKSeqSectionStepComp(TQGuiInterface& gui, SeqSectionStepCompListener* listener, int track,
                                             ZRKTimer* timer, ZRKPatternRecallInfoReader* patterns, bool keltoLE)
    : ZRKSequencerStepsComponent(gui, track, timer, patterns, true, keltoLE), m_listener(listener)
{
    setName(keltoLE ? "ZRKKeltoLESeqSectionStepComp" : "ZRKKeltoSeqSectionStepComp");
    m_stepWidth = keltoLE ? ZRKKeltoLESeqSectionStepComp::kLEPitch : kPitch;
    m_leftMargin = 8;
    for (const ParamId id : kStepRowParameters)
        Gui().AddParameterListener(id, this);
    AddKernelListener(ToInt(KernelShortEvent::ControllerValue), this);
    // Buttons of another type have no shortcut label to highlight, and the cast skips them. The
    // current values are applied here because the listeners report later changes, not the state at
    // construction.
    const auto highlight = [this](int i, bool on) {
        if (auto* button = dynamic_cast<ZRKHWSeqStepButton*>(&GetButton(i)))
            button->SetShortcutLabelHighlight(on);
    };
    highlight(15, Gui().GetParameterValue(ParamId::FullVelocity) != 0.0f);
    highlight(13, Gui().GetParameterValue(ParamId::ClickOn) != 0.0f);
    if (Gui().GetControllerGuiKind() == 0)
        highlight(12, Gui().GetParameterValue(kStepMode) == 4.0f);
    // If the selected instrument cannot be converted to a track, the track given to the
    // constructor stays in use.
    if (const auto track0 = InstrumentFromValue(Gui().GetParameterValue(kSelectedInstrument)))
        m_track = *track0;
}

ZRKSeqSectionStepComp::~ZRKSeqSectionStepComp()
{
    for (const ParamId id : kStepRowParameters)
        Gui().RemoveParameterListener(id, this);
    RemoveKernelListener(ToInt(KernelShortEvent::ControllerValue), this);
}

// The pitch sets the button positions and also where the step numbers are drawn, so a new layout
// and a repaint are both required.
void ZRKSeqSectionStepComp::SetStepPitch(int pitch)
{
    m_stepWidth = pitch;
    resized();
    repaint();
}

bool ZRKSeqSectionStepComp::SongMode() const
{
    return Gui().GetParameterValue(kSongOnOff) != 0.0f;
}

void ZRKSeqSectionStepComp::SetStep(int step, bool)
{
    // The engine presses its own step button; the pattern changes there, and comes back.
    Gui().SetParameterValue(kStepPress, static_cast<float>(step), TQGuiInterface::kUserEdit);
}

void ZRKSeqSectionStepComp::Refresh()
{
    // In song mode the pattern steps are not loaded, and the buttons keep what they show. LED
    // messages can still change them through OnKernelMessage.
    if (SongMode())
        return;
    SetAccentDisplay(Gui().GetParameterValue(kAccentMode) > 0.0f);
    ZRKSequencerStepsComponent::Refresh();
}

// The order of the tests matters. Label highlights come first, so they stay current in song mode
// too. Instrument changes are handled entirely here and do not reach the base class. Outside song
// mode everything else is passed on.
void ZRKSeqSectionStepComp::ParameterChanged(ParamId id, float value)
{
    const auto highlight = [this](int i, bool on) {
        if (auto* button = dynamic_cast<ZRKHWSeqStepButton*>(&GetButton(i)))
            button->SetShortcutLabelHighlight(on);
    };
    if (id == ParamId::ClickOn)
        highlight(13, value == 1.0f);
    else if (id == ParamId::FullVelocity)
        highlight(15, value == 1.0f);
    else if (id == kStepMode && Gui().GetControllerGuiKind() == 0)
        highlight(12, value == 4.0f);

    if (id == kSelectedInstrument)
    {
        if (const auto track = InstrumentFromValue(value))
        {
            // The track is stored even in song mode, where Refresh returns early, so the row has
            // the right track when song mode ends.
            m_track = *track;
            Refresh();
        }
        return;
    }
    if (SongMode())
    {
        // This class's own Refresh returns at once in song mode, while the LE version still
        // redraws in step modes other than 0, for instance to light the current group.
        if (id == kSongOnOff || id == ParamId::SongGroup)
            Refresh();
        return;
    }
    // Reached outside song mode only, because of the return above: stopping playback sets the song
    // entry back to the first one.
    if (id == ParamId::PlayState && value == 0.0f)
        Gui().SetParameterValue(ParamId::SongEntry, 0.0f, TQGuiInterface::kUserEdit);
    ZRKSequencerStepsComponent::ParameterChanged(id, value);
}

void ZRKSeqSectionStepComp::OnKernelMessage(int kind, const std::int32_t* words, int wordCount)
{
    const auto led = ReadLedMessage(kind, words, wordCount);
    // The element number is used directly as a button index, so the range check must come before
    // GetButton. Higher elements belong to the page, erase, pattern and bank lights.
    if (!led || led->element < 0 || led->element >= kSectionSteps)
        return;
    GetButton(led->element).SetOn(led->lit);
    GetButton(led->element).repaint();
}

// Puts the text in a 22 by 20 box that starts 8 pixels to the right of the button's left edge. It
// is kept to one line, and the scale of 1.0 prevents JUCE from squeezing it.
void ZRKSeqSectionStepComp::DrawUnder(juce::Graphics& g, int i, const juce::String& text, int y) const
{
    g.drawFittedText(text, 16 + i * m_stepWidth, y, 22, 20, juce::Justification::centred, 1, 1.0f);
}

void ZRKSeqSectionStepComp::paintOverChildren(juce::Graphics& g)
{
    g.setFont(ZRKFonts::GetInstance()->GetSecondFont());
    g.setColour(juce::Colours::black);
    // Steps are numbered through all pages: button 3 on page 2 shows 2 * 16 + 3 + 1 = 36. An
    // unknown page is shown as the first.
    const int page = CurrentPage().value_or(0);
    for (int i = 0; i < kSectionSteps; ++i)
        DrawUnder(g, i, juce::String(page * 16 + i + 1), 40);
}

void ZRKSeqSectionStepComp::resized()
{
    m_leftMargin = 8;
    // The width is fixed at 47 and the pitch changes just the spacing, so neighbours overlap if
    // the pitch is below 47.
    for (int i = 0; i < kSectionSteps; ++i)
        GetButton(i).setBounds(8 + i * m_stepWidth, 14, 47, 54);
}

void ZRKSeqSectionStepComp::LayOutButtons()
{
    // Here the pitch is also the width, which makes the buttons touch: with a pitch of 40, button
    // 2 covers 88 to 128.
    for (int i = 0; i < kSectionSteps; ++i)
        GetButton(i).setBounds(8 + i * m_stepWidth, 0, m_stepWidth, 34);
}

ZRKKeltoSeqSectionStepComp::ZRKKeltoSeqSectionStepComp(TQGuiInterface& gui, SeqSectionStepCompListener* listener,
                                                       int track, ZRKTimer* timer, ZRKPatternRecallInfoReader* patterns)
    : ZRKSeqSectionStepComp(gui, listener, track, timer, patterns, false)
{
}

// --- ZRKKeltoLESeqSectionStepComp ---

ZRKKeltoLESeqSectionStepComp::ZRKKeltoLESeqSectionStepComp(TQGuiInterface& gui, SeqSectionStepCompListener* listener,
                                                           int track, ZRKTimer* timer,
                                                           ZRKPatternRecallInfoReader* patterns)
    : ZRKSeqSectionStepComp(gui, listener, track, timer, patterns, true)
{
    Gui().AddParameterListener(ParamId::TuneOffset, this);
}

ZRKKeltoLESeqSectionStepComp::~ZRKKeltoLESeqSectionStepComp()
{
    Gui().RemoveParameterListener(ParamId::TuneOffset, this);
}

// The value chooses the role of the row: 0 for pattern steps, 1 for banks, 2 for patterns, 3 for
// song groups and 4 for tune offsets. A value that gives no integer counts as 0.
int ZRKKeltoLESeqSectionStepComp::StepMode() const
{
    return IntegerParameter(Gui(), kStepMode, 0);
}

// Modes 0 and 4, and the select pad mode in any step mode, pass the press to the engine as a plain
// step button. Otherwise the press is handled here as a choice of bank, pattern or song group.
void ZRKKeltoLESeqSectionStepComp::SetStep(int step, bool on)
{
    const int mode = StepMode();
    if (mode == 0 || mode == 4 || IntegerParameter(Gui(), kPadMode, 0) == kSelect)
    {
        ZRKSeqSectionStepComp::SetStep(step, on);
        return;
    }
    const auto post = [this](int pattern, int bank) {
        SendEditorMessage(Gui(), ChoosePatternMessage { pattern, bank }, false);
    };
    if (mode == 1)
    {
        if (!EditorIndex(EditorIndexKind::kBank, step))
            return;
        // The bank is remembered as queued so that a later pattern choice in mode 2 uses it.
        // Pressing button 2 here and then button 5 in mode 2 posts pattern 5 of bank 2. The post
        // made now keeps the current pattern number and changes the bank.
        Gui().SetParameterValue(ParamId::QueuedBank, static_cast<float>(step), TQGuiInterface::kUserEdit);
        post(IntegerParameter(Gui(), ParamId::Pattern, 0), step);
        Refresh();
    }
    else if (mode == 2)
    {
        // Falls back to the current bank when the queued value is not a valid bank index.
        const auto queued = EditorIndex(EditorIndexKind::kBank, IntegerParameter(Gui(), ParamId::QueuedBank));
        post(step, queued ? *queued : IntegerParameter(Gui(), ParamId::Bank, 0));
        Refresh();
    }
    else if (mode == 3)
    {
        Song* song = ServicesOf(Gui()).GetSong();
        // A group without any pattern set cannot be chosen, and neither can one when no song is
        // loaded; the current group and entry are then kept. A valid choice starts at entry 0.
        if (song == nullptr || AllEntriesUnset(song->GetGroupPatterns(step)))
            return;
        Gui().SetParameterValue(ParamId::SongGroup, static_cast<float>(step), TQGuiInterface::kUserEdit);
        Gui().SetParameterValue(ParamId::SongEntry, 0.0f, TQGuiInterface::kUserEdit);
        Refresh();
    }
}

// Mode 0 uses the pattern display of the base class. The other modes work out the lights from the
// current bank, pattern or group, which makes this the way to restore the row after a change of
// mode.
void ZRKKeltoLESeqSectionStepComp::Refresh()
{
    const int mode = StepMode();
    if (mode == 0)
    {
        ZRKSeqSectionStepComp::Refresh();
        return;
    }
    const bool copyErase = Gui().GetParameterValue(kCopyMode) != 0.0f;
    const int bank = IntegerParameter(Gui(), ParamId::Bank);
    const int pattern = IntegerParameter(Gui(), ParamId::Pattern);
    const int group = IntegerParameter(Gui(), ParamId::SongGroup);
    for (int i = 0; i < kSectionSteps; ++i)
    {
        bool lit = false;
        switch (mode)
        {
            // During copy or erase all possible targets light up: the four banks here, every
            // button in pattern mode. Normally just the current one is lit, so bank 2 lights
            // button 2.
            case 1: lit = i == bank || (copyErase && i < 4); break;
            case 2: lit = i == pattern || copyErase; break;
            case 3: lit = i == group; break;
            default: break;
        }
        ZRKStepSeqButton& button = GetButton(i);
        // Clears the running-step mark and enables the button, so that no state from the step
        // display of mode 0 carries over.
        button.SetCurrentStep(false);
        button.setEnabled(true);
        button.SetOn(lit);
        button.repaint();
    }
}

void ZRKKeltoLESeqSectionStepComp::ParameterChanged(ParamId id, float value)
{
    if (id == ParamId::TuneOffset || id == kStepMode)
    {
        // The base still has to see kStepMode, because it updates the highlight on button 12.
        // TuneOffset concerns this row alone and stops here.
        if (id == kStepMode)
            ZRKSeqSectionStepComp::ParameterChanged(id, value);
        Refresh();
        // The labels are drawn by this component and not by the buttons, so repainting the buttons
        // in Refresh does not guarantee new text.
        repaint();
        return;
    }
    ZRKSeqSectionStepComp::ParameterChanged(id, value);
}

// The engine numbers the pattern and bank lights after the steps, so the element is shifted down
// to a button index for the mode shown: 21 is button 5 in mode 2, and 34 is button 2 in mode 1.
// Lights of the other group are dropped, and in mode 3 the lights come from Refresh alone.
void ZRKKeltoLESeqSectionStepComp::OnKernelMessage(int kind, const std::int32_t* words, int wordCount)
{
    const int mode = StepMode();
    if (mode == 4)
        return;
    if (mode == 0)
    {
        ZRKSeqSectionStepComp::OnKernelMessage(kind, words, wordCount);
        return;
    }
    const auto led = ReadLedMessage(kind, words, wordCount);
    if (!led)
        return;
    int button = -1;
    if (mode == 2 && led->element >= 16 && led->element < 32)
        button = led->element - 16;
    else if (mode == 1 && led->element >= 32 && led->element < 36)
        button = led->element - 32;
    if (button < 0)
        return;
    GetButton(button).SetOn(led->lit);
    GetButton(button).repaint();
}

// Gives an empty string where a button has no meaning, such as those from index 4 up in bank mode;
// paintOverChildren skips these.
juce::String ZRKKeltoLESeqSectionStepComp::LabelOf(int i) const
{
    switch (StepMode())
    {
        case 0: return juce::String(CurrentPage().value_or(0) * 16 + i + 1);
        case 1: return i < 4 ? juce::String::charToString(static_cast<juce::juce_wchar>('A' + i)) : juce::String();
        case 2:
        {
            // Button 4 with bank 1 reads B5. Without a valid bank the letter is left out and the
            // number stands alone.
            const auto bank = EditorIndex(EditorIndexKind::kBank, IntegerParameter(Gui(), ParamId::Bank));
            return (bank ? juce::String::charToString(static_cast<juce::juce_wchar>('A' + *bank)) : juce::String()) +
                   juce::String(i + 1);
        }
        case 4:
        {
            float offset = Gui().GetParameterValue(ParamId::TuneOffset);
            // The limits come before the cast to int, which is undefined for NaN and for values
            // outside the int range.
            offset = std::isfinite(offset) ? std::clamp(offset, -1000.0f, 1000.0f) : 0.0f;
            // Button 8 is the centre: with offset 0 the row starts at -8 and button 8 shows 0. The
            // cast drops the fraction towards zero, so button 15 with offset 3.5 gives 10.5 and
            // shows +10.
            const int k = static_cast<int>(static_cast<float>(i - 8) + offset);
            return (k > 0 ? "+" : "") + juce::String(k);
        }
        default: return {};
    }
}

// Mode 0 keeps the step numbers of the base class; the other modes draw their labels 6 pixels
// higher, at 34 instead of 40.
void ZRKKeltoLESeqSectionStepComp::paintOverChildren(juce::Graphics& g)
{
    const int mode = StepMode();
    if (mode == 0)
    {
        ZRKSeqSectionStepComp::paintOverChildren(g);
        return;
    }
    g.setFont(ZRKFonts::GetInstance()->GetSecondFont());
    g.setColour(juce::Colours::black);
    for (int i = 0; i < kSectionSteps; ++i)
        if (const juce::String text = LabelOf(i); text.isNotEmpty())
            DrawUnder(g, i, text, 34);
}

} // namespace Morvane::Kelto
