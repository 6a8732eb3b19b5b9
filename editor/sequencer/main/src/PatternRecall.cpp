/*
 * Shows and switches the sequencer's current bank and pattern, along with the song mode button and
 * the erase buttons. A click on a pattern doesn't light anything itself: it sends a message that
 * comes back through OnGuiMessage, and the section then either switches at once or keeps the
 * choice as pending. Pending choices become current through SetCurrent, when a message or a
 * parameter change reports the new position. The current and pending fields hold 0-based indices,
 * with -1 for none. The button lights are a separate matter, as controller messages and the
 * copy/erase mode can change them without touching those fields.
 */
#include "editor/sequencer/main/PatternRecall.h"

#include "editor/sequencer/main/InstrumentSelectSection.h"

#include "base/messages/EditorMessages.h"
#include "base/messages/TQGuiInterface.h"
#include "editor/shell/look/ZRKFonts.h"
#include "editor/shell/core/EditorIndices.h"
#include "editor/shell/widgets/DraggableImageButton.h"
#include "ui/widgets/Button.h"

namespace Morvane::Kelto {

using namespace MainWindow;

namespace {

// When nonzero, ChoosePattern switches during playback without queuing, provided song mode is off.
constexpr ParamId kInstantSwitch = ParamId::Quantise;
constexpr ParamId kCurrentBank = ParamId::Bank;
constexpr ParamId kCurrentPatternId = ParamId::Pattern;
constexpr ParamId kNextBank = ParamId::QueuedBank;
constexpr ParamId kTransport = ParamId::PlayState;
constexpr const char* kRecallPlaces = "pattern-recall";

// The picture of the key in the section, as the image manager gives it.
juce::Image RecallPicture(const SkinPlaces& places, const char* key)
{
    return PathImage(places.ImagePath(key).c_str());
}

// Puts the button's corner at the key's place, its size kept (its pictures').
void PlaceRecallButton(const SkinPlaces& places, juce::Component& button, const std::string& key, const juce::Component& within)
{
    if (const auto place = places.Bounds(key, within.getWidth(), within.getHeight()))
        button.setTopLeftPosition(place->getPosition());
}

// Each button owns five consecutive picture numbers ending at its top, which is why neighbouring
// tops are 5 apart.
constexpr std::array<int, 4> kBankTops { 164, 169, 174, 179 };
// Indexed by pattern, not sorted: patterns 1 to 9 use tops 119 to 159, and patterns 10 to 16 go
// back to 84 to 114.
constexpr std::array<int, 16> kPatternTops { 119, 124, 129, 134, 139, 144, 149, 154, 159, 84, 89, 94, 99, 104, 109, 114 };

// A bank or pattern button's eight images from its top number.
TQSwitchButton::Images RecallImages(TQGuiInterface& gui, int top)
{
    // For top 164 this gives 162, 162, 161, -1, 160, 161, 164, -1.
    return SkinImages(gui, { top - 2, top - 2, top - 3, -1, top - 4, top - 3, top, -1 });
}

// Empty for a value that is no bank index. Callers either skip the update or store -1.
std::optional<int> BankIndex(int value)
{
    return EditorIndex(EditorIndexKind::kBank, value);
}

std::optional<int> PatternIndex(int value)
{
    return EditorIndex(EditorIndexKind::kPattern, value);
}

} // namespace

// --- Erase buttons ---

ZRKEraseButton::ZRKEraseButton(TQGuiInterface* gui, ParamId parameterId)
    : ZRKEraseButton(gui, parameterId, SkinImages(*gui, { 198, 197, 199, -1, 195, -1, 199, -1 }))
{
}

ZRKEraseButton::ZRKEraseButton(TQGuiInterface* gui, ParamId parameterId, const Images& images)
    : TQSwitchButton(gui, parameterId, images)
{
    setName("ZRKEraseButton");
}

void ZRKEraseButton::buttonClicked(juce::Button*)
{
    const int mode = IntegerParameter(*m_gui, GetParameterId(), 0);
    // Any active mode is switched off first. From 0 the new mode depends on the pad mode: 2 when
    // it is kSelect, otherwise 1.
    const float next = mode != 0 ? 0.0f : IntegerParameter(*m_gui, kPadMode, 0) == kSelect ? 2.0f : 1.0f;
    m_gui->SetParameterValue(GetParameterId(), next, TQGuiInterface::kUserEdit);
}

void ZRKEraseButton::mouseDown(const juce::MouseEvent& event)
{
    TQSwitchButton::mouseDown(event);
    // The running timer marks the press as still short; mouseUp decides between click and long
    // press by asking whether it is running.
    startTimer(kHoldMilliseconds);
}

void ZRKEraseButton::mouseUp(const juce::MouseEvent& event)
{
    // The check has to come before stopTimer below, which would make every press look long.
    // Stopping it afterwards keeps a short click from sending LongPress later.
    if (isTimerRunning())
        TQSwitchButton::mouseUp(event);
    else
        setState(juce::Button::buttonNormal); // the long press clicks nothing
    stopTimer();
}

void ZRKEraseButton::timerCallback()
{
    // Stopping here makes the timer fire once per press and tells mouseUp that the long press has
    // already been dealt with.
    stopTimer();
    m_gui->SendGuiMessage(ToInt(GuiMessageKind::LongPress), std::make_unique<TQGuiMessage>(), true);
}

void ZRKKeltoLEEraseButton::buttonClicked(juce::Button*)
{
    const int mode = IntegerParameter(*m_gui, GetParameterId(), 0);
    // The pad mode plays no part here: 1 goes to 0, and anything else, including 2, goes to 1.
    m_gui->SetParameterValue(GetParameterId(), mode == 1 ? 0.0f : 1.0f, TQGuiInterface::kUserEdit);
}

void ZRKKeltoLEEraseButton::ParameterChanged(ParamId id, float value)
{
    if (id != GetParameterId())
    {
        // The shortcut caption's parameter.
        TQSwitchButton::ParameterChanged(id, value);
        resized();
        return;
    }
    // Only mode 1 lights this button; a mode of 2 leaves it dark.
    SetButtonToggleStateSilently(*this, value == 1.0f);
}

// --- ZRKPatternRecallSection ---

ZRKPatternRecallSection::ZRKPatternRecallSection(TQGuiInterface* gui, ZRKTimer* timer, void* context,
                                                 ZRKPatternRecallInfoReader* patterns)
    : UIEventSender(gui, timer, context), ZRKSection("Pattern Recall"),
      ISmartComponentListener("ZRKPatternRecallSection"), m_patterns(patterns),
      m_places(MainPagePlaces(*gui, kRecallPlaces))
{
    const juce::Image on = RecallPicture(*m_places, "song-on");
    auto song = std::make_unique<JuceMorvaneLib::Button>("song_on_off", on, juce::Image(),
                                                         RecallPicture(*m_places, "song-off"), juce::Image(), true);
    song->SetText("Song");
    song->SetFont(ZRKFonts::GetInstance()->GetSecondFont());
    song->SetJustification(juce::Justification::horizontallyCentred | juce::Justification::top);
    // Its caption sits 10 pixels above the button's middle, where the step-mode buttons beside
    // it have theirs, not at its top edge.
    const int height = song->getHeight() > 0 ? song->getHeight() : on.getHeight();
    if (height > 0)
        song->SetTextOffset(0.0f, (static_cast<float>(height) / 2.0f - 10.0f) / static_cast<float>(height));
    SetSongButton(std::move(song));
    AddKernelListener(ToInt(KernelShortEvent::ControllerValue), this);
    m_gui->AddParameterListener(kSongMode, this);
}

ZRKPatternRecallSection::~ZRKPatternRecallSection()
{
    RemoveKernelListener(ToInt(KernelShortEvent::ControllerValue), this);
    m_gui->RemoveParameterListener(kSongMode, this);
    if (m_songButton != nullptr)
        m_songButton->RemoveListener(this);
}

// Replaces the song button, which a subclass does to bring its own pictures. The new button must
// not be null. The old one is detached from listener and parent first, because the assignment
// destroys it.
void ZRKPatternRecallSection::SetSongButton(std::unique_ptr<JuceMorvaneLib::Button> button)
{
    if (m_songButton != nullptr)
    {
        m_songButton->RemoveListener(this);
        removeChildComponent(m_songButton.get());
    }
    m_songButton = std::move(button);
    addAndMakeVisible(*m_songButton);
    m_songButton->AddListener(this);
}

// Accepts only points on the song button, so JUCE passes clicks on the rest of the section to
// whatever lies behind it. The point is converted first, as the button's own hitTest expects its
// local coordinates.
bool ZRKPatternRecallSection::hitTest(int x, int y)
{
    const auto local = m_songButton->getLocalPoint(this, juce::Point<int>(x, y));
    return m_songButton->getLocalBounds().contains(local) && m_songButton->hitTest(local.x, local.y);
}

void ZRKPatternRecallSection::SetPreset(MorvanePreset* preset)
{
    m_preset = preset;
    m_songButton->SetButtonState(0);
}

void ZRKPatternRecallSection::onSmartComponentClicked(JuceMorvaneLib::DeclarativeUI::SmartComponent* widget,
                                                      const juce::MouseEvent&)
{
    if (widget != m_songButton.get())
        return;
    // Only the parameter is written here; ParameterChanged translates it into the button's state.
    m_gui->SetParameterValue(kSongMode, m_gui->GetParameterValue(kSongMode) != 0.0f ? 0.0f : 1.0f,
                             TQGuiInterface::kUserEdit);
}

void ZRKPatternRecallSection::ParameterChanged(ParamId id, float value)
{
    if (id == kSongMode)
        m_songButton->SetButtonState(value > 0.0f ? 1 : 0);
}

void ZRKPatternRecallSection::OnKernelMessage(int kind, const std::int32_t* words, int wordCount)
{
    // Only the full edition's song button follows the controller's light.
    if (m_gui->GetControllerGuiKind() != 0)
        return;
    if (const auto led = ReadLedMessage(kind, words, wordCount); led && led->element == kSongLight)
        m_songButton->SetButtonState(led->lit ? 1 : 0);
}

// --- ZRKKeltoPatternRecallSection ---

ZRKKeltoPatternRecallSection::ZRKKeltoPatternRecallSection(TQGuiInterface* gui, ZRKTimer* timer, void* context,
                                                           ZRKPatternRecallInfoReader* patterns)
    : ZRKPatternRecallSection(gui, timer, context, patterns)
{
    // Takes the place of the song button the base constructor has just made.
    SetSongButton(std::make_unique<JuceMorvaneLib::Button>(
        "song_on_off", RecallPicture(*m_places, "ring-song-active"), RecallPicture(*m_places, "ring-song-down"),
        RecallPicture(*m_places, "ring-song-passive"), RecallPicture(*m_places, "ring-song-hover"), true));
    static const char* const kLetters[kBanks] = { "A", "B", "C", "D" };
    for (int i = 0; i < kBanks; ++i)
    {
        auto& bank = m_banks[static_cast<std::size_t>(i)];
        // Banks are captioned with letters but get a 1-based number as their string, so index 0 is
        // built with "1" and shows "A".
        bank = std::make_unique<ZRKPatternRecallDraggableImageButton>(gui, kDragBank, i, juce::String(i + 1),
                                                                     RecallImages(*gui, kBankTops[static_cast<std::size_t>(i)]));
        addAndMakeVisible(*bank);
        bank->setButtonText(kLetters[i]);
        bank->addListener(this);
    }
    for (int j = 0; j < kPatterns; ++j)
    {
        auto& pattern = m_patternButtons[static_cast<std::size_t>(j)];
        pattern = std::make_unique<ZRKPatternDraggableImageButton>(
            gui, kDragPattern, j, juce::String(j + 1), RecallImages(*gui, kPatternTops[static_cast<std::size_t>(j)]),
            this);
        addAndMakeVisible(*pattern);
        pattern->setButtonText(juce::String(j + 1));
        pattern->addListener(this);
    }
    // An index that can't be resolved becomes -1, and each use as a button index is guarded by a
    // check for that: at() would throw on it.
    m_currentBank = BankIndex(IntegerParameter(*gui, kCurrentBank)).value_or(-1);
    m_currentPattern = PatternIndex(IntegerParameter(*gui, kCurrentPatternId)).value_or(-1);
    if (m_currentBank >= 0)
        SetButtonToggleStateSilently(GetBankButton(m_currentBank), true);
    if (m_currentPattern >= 0)
        SetButtonToggleStateSilently(GetPatternButton(m_currentPattern), true);
    AddKernelListener(ToInt(KernelShortEvent::ControllerValue), this);
    m_gui->AddGuiMessageListener(ToInt(GuiMessageKind::CurrentPattern), this);
    m_gui->AddGuiMessageListener(ToInt(GuiMessageKind::ChoosePattern), this);
    // These ids and the two message kinds above are undone one for one in the destructor.
    for (const ParamId id : { ZRKEraseButton::kMode, kCurrentPatternId, kSkin })
        m_gui->AddParameterListener(id, this);
}

ZRKKeltoPatternRecallSection::~ZRKKeltoPatternRecallSection()
{
    m_gui->RemoveGuiMessageListener(ToInt(GuiMessageKind::CurrentPattern), this);
    m_gui->RemoveGuiMessageListener(ToInt(GuiMessageKind::ChoosePattern), this);
    for (const ParamId id : { ZRKEraseButton::kMode, kCurrentPatternId, kSkin })
        m_gui->RemoveParameterListener(id, this);
    RemoveKernelListener(ToInt(KernelShortEvent::ControllerValue), this);
    for (auto& bank : m_banks)
        bank->removeListener(this);
    for (auto& pattern : m_patternButtons)
        pattern->removeListener(this);
}

TQSwitchButton& ZRKKeltoPatternRecallSection::GetBankButton(int i) const
{
    // at() throws on a bad index instead of reading past the array, so callers must rule out -1
    // first.
    return *m_banks.at(static_cast<std::size_t>(i));
}

TQSwitchButton& ZRKKeltoPatternRecallSection::GetPatternButton(int j) const
{
    return *m_patternButtons.at(static_cast<std::size_t>(j));
}

void ZRKKeltoPatternRecallSection::ReloadImages()
{
    for (int i = 0; i < kBanks; ++i)
        GetBankButton(i).SetImages(RecallImages(*m_gui, kBankTops[static_cast<std::size_t>(i)]));
    for (int j = 0; j < kPatterns; ++j)
        GetPatternButton(j).SetImages(RecallImages(*m_gui, kPatternTops[static_cast<std::size_t>(j)]));
}

bool ZRKKeltoPatternRecallSection::hitTest(int x, int y)
{
    if (ZRKPatternRecallSection::hitTest(x, y))
        return true;
    // Same test as for the song button: bounds first, then the child's own hitTest, so clicks
    // between the buttons still fall through.
    const auto takes = [&](juce::Component& child) {
        const auto local = child.getLocalPoint(this, juce::Point<int>(x, y));
        return child.getLocalBounds().contains(local) && child.hitTest(local.x, local.y);
    };
    for (auto& bank : m_banks)
        if (takes(*bank))
            return true;
    for (auto& pattern : m_patternButtons)
        if (takes(*pattern))
            return true;
    return false;
}

void ZRKKeltoPatternRecallSection::resized()
{
    // Place keys count from 1 while the indices count from 0, so bank index 0 sits at "bank1" and
    // pattern index 15 at "pattern16".
    PlaceRecallButton(*m_places, *m_songButton, "song", *this);
    for (int i = 0; i < kBanks; ++i)
        PlaceRecallButton(*m_places, GetBankButton(i), "bank" + std::to_string(i + 1), *this);
    for (int j = 0; j < kPatterns; ++j)
        PlaceRecallButton(*m_places, GetPatternButton(j), "pattern" + std::to_string(j + 1), *this);
}

void ZRKKeltoPatternRecallSection::SetPreset(MorvanePreset* preset)
{
    ZRKPatternRecallSection::SetPreset(preset);
    // The old lights go out before the fields are overwritten, since afterwards nothing would
    // remember which buttons they were.
    if (m_currentBank >= 0)
        SetButtonToggleStateSilently(GetBankButton(m_currentBank), false);
    if (m_currentPattern >= 0)
        SetButtonToggleStateSilently(GetPatternButton(m_currentPattern), false);
    m_currentBank = BankIndex(IntegerParameter(*m_gui, kCurrentBank)).value_or(-1);
    m_currentPattern = PatternIndex(IntegerParameter(*m_gui, kCurrentPatternId)).value_or(-1);
    if (m_currentBank >= 0)
        SetButtonToggleStateSilently(GetBankButton(m_currentBank), true);
    if (m_currentPattern >= 0)
        SetButtonToggleStateSilently(GetPatternButton(m_currentPattern), true);
    m_pendingBank = -1;
}

bool ZRKKeltoPatternRecallSection::CopyEraseMode() const
{
    return m_gui->GetParameterValue(ZRKEraseButton::kMode) != 0.0f;
}

// Makes a reported position current and ends the matching pending choice. Pattern and bank are
// checked separately, so a valid pattern with an invalid bank moves only the pattern and leaves
// the bank and its pending choice alone.
void ZRKKeltoPatternRecallSection::SetCurrent(int pattern, int bank)
{
    if (const auto b = BankIndex(bank))
    {
        for (int i = 0; i < kBanks; ++i)
            SetButtonToggleStateSilently(GetBankButton(i), i == *b);
        m_currentBank = *b;
        m_pendingBank = -1;
    }
    if (const auto p = PatternIndex(pattern))
    {
        for (int j = 0; j < kPatterns; ++j)
            SetButtonToggleStateSilently(GetPatternButton(j), j == *p);
        m_currentPattern = *p;
        m_pendingPattern = -1;
    }
}

// Remembers the bank to use with the next pattern choice without making it current. Ignored during
// copy/erase, when the buttons are lit for another purpose.
void ZRKKeltoPatternRecallSection::SetPendingBank(int bank)
{
    if (CopyEraseMode() || !BankIndex(bank))
        return;
    // The bank that was pending before loses its light, unless it is the current one, which stays
    // lit.
    if (m_pendingBank >= 0 && m_pendingBank != m_currentBank)
        SetButtonToggleStateSilently(GetBankButton(m_pendingBank), false);
    m_pendingBank = bank;
    // Bank and pattern both point back at what is already current, so the pattern is lit again in
    // case a controller message left it dark.
    if (bank == m_currentBank && m_pendingPattern == m_currentPattern && m_currentPattern >= 0)
        SetButtonToggleStateSilently(GetPatternButton(m_currentPattern), true);
}

// Switches at once when stopped, or when instant switching is on and song mode is off; otherwise
// it queues the pattern. With the transport at 1, kInstantSwitch at 1 and song mode at 1, the
// choice waits.
void ZRKKeltoPatternRecallSection::ChoosePattern(int pattern)
{
    if (CopyEraseMode() || !PatternIndex(pattern))
        return;
    const bool stopped = m_gui->GetParameterValue(kTransport) == 0.0f;
    const bool instant = m_gui->GetParameterValue(kSongMode) == 0.0f && m_gui->GetParameterValue(kInstantSwitch) != 0.0f;
    if (stopped || instant)
    {
        for (int j = 0; j < kPatterns; ++j)
            SetButtonToggleStateSilently(GetPatternButton(j), j == pattern);
        m_currentPattern = pattern;
        m_pendingPattern = -1;
        // A pending bank takes effect together with the pattern. With bank 0 current and bank 2
        // pending, choosing pattern 5 makes both 2 and 5 current.
        if (m_pendingBank >= 0)
        {
            for (int i = 0; i < kBanks; ++i)
                SetButtonToggleStateSilently(GetBankButton(i), i == m_pendingBank);
            m_currentBank = m_pendingBank;
            m_pendingBank = -1;
        }
        return;
    }
    // The queued pattern that is being replaced returns to its resting light: lit only if it is
    // also the current one.
    if (m_pendingPattern >= 0)
        SetButtonToggleStateSilently(GetPatternButton(m_pendingPattern), m_pendingPattern == m_currentPattern);
    m_pendingPattern = pattern;
}

void ZRKKeltoPatternRecallSection::buttonClicked(juce::Button* button)
{
    for (int i = 0; i < kBanks; ++i)
        if (button == &GetBankButton(i))
        {
            SetPendingBank(i);
            m_gui->SetParameterValue(kNextBank, static_cast<float>(i), TQGuiInterface::kUserEdit);
        }
    for (int j = 0; j < kPatterns; ++j)
        if (button == &GetPatternButton(j))
            SendEditorMessage(*m_gui, ChoosePatternMessage { j, IntegerParameter(*m_gui, kNextBank, 0) }, false);
}

void ZRKKeltoPatternRecallSection::OnGuiMessage(int kind, TQGuiMessage* message)
{
    if (kind == ToInt(CurrentPatternMessage::kKind))
    {
        if (const auto current = CurrentPatternMessage::Decode(message))
            SetCurrent(static_cast<std::int8_t>(current->pattern & 0xFF), static_cast<std::int8_t>(current->bank & 0xFF));
    }
    else if (kind == ToInt(ChoosePatternMessage::kKind) && !CopyEraseMode())
    {
        if (const auto chosen = ChoosePatternMessage::Decode(message))
        {
            // The bank has to be set first, because ChoosePattern commits whatever bank is
            // pending. A negative bank keeps the earlier pending choice.
            if (chosen->bank >= 0)
                SetPendingBank(chosen->bank);
            ChoosePattern(chosen->pattern);
        }
    }
}

void ZRKKeltoPatternRecallSection::OnKernelMessage(int kind, const std::int32_t* words, int wordCount)
{
    ZRKPatternRecallSection::OnKernelMessage(kind, words, wordCount);
    const auto led = ReadLedMessage(kind, words, wordCount);
    if (!led)
        return;
    // Lights from 16 on belong to patterns and from 32 on to banks: element 18 is pattern index 2,
    // element 33 is bank index 1. Only the light changes, not the current or pending fields.
    if (led->element >= 16 && led->element < 16 + kPatterns)
        SetButtonToggleStateSilently(GetPatternButton(led->element - 16), led->lit);
    else if (led->element >= 32 && led->element < 32 + kBanks)
        SetButtonToggleStateSilently(GetBankButton(led->element - 32), led->lit);
}

void ZRKKeltoPatternRecallSection::ParameterChanged(ParamId id, float value)
{
    // The base class handles song mode, so it has to be called before the ids of this class are
    // looked at.
    ZRKPatternRecallSection::ParameterChanged(id, value);
    if (id == kSkin)
        ReloadImages();
    else if (id == kCurrentPatternId)
    {
        if (const auto pattern = IntegerValue(value))
            SetCurrent(*pattern, IntegerParameter(*m_gui, kCurrentBank));
    }
    else if (id == ZRKEraseButton::kMode)
    {
        // In copy/erase mode every bank and pattern lights up. Back at 0, only the current ones
        // stay lit, or none where the field is -1.
        const bool all = value != 0.0f;
        for (int j = 0; j < kPatterns; ++j)
            SetButtonToggleStateSilently(GetPatternButton(j), all || j == m_currentPattern);
        for (int i = 0; i < kBanks; ++i)
            SetButtonToggleStateSilently(GetBankButton(i), all || i == m_currentBank);
    }
}

} // namespace Morvane::Kelto
