/*
 * Builds the mixer's strips: a shared base with a name label and effect buttons, and variants for
 * instruments, returns and the master, the first two with an output button as well. What a strip
 * shows is pulled from the parameters and from the FXEditorListener in SetPreset, and single
 * changes arrive later through ParameterChanged. Clicks go the other way, as parameter writes, a
 * pad message or a SelectTrack call. Strips and effect buttons register themselves as parameter
 * listeners, so each destructor has to take back the registrations its constructor made. Skin
 * places are shared and can be swapped at run time through SetPlaces.
 */
#include "editor/views/mixer/MixerStrips.h"

#include "editor/shell/look/ZRKFonts.h"
#include "editor/shell/widgets/DrumSetIcon.h"
#include "editor/views/effects/FxAddress.h"

#include "base/messages/EditorMessages.h"
#include "base/messages/TQGuiInterface.h"
#include "base/messages/TQMessage.h"
#include "interface/EffectKinds.h"
#include "interface/EffectParameters.h"
#include "interface/ParameterIds.h"
#include "model/FxSlotCatalogue.h"
#include "ui/skin/Colour.h"
#include "ui/skin/ImageManager.h"
#include "ui/skin/ModalRunner.h"

#include <algorithm>
#include <cmath>

namespace Morvane::Kelto {

namespace {

using JuceMorvaneLib::DeclarativeUI::SmartComponent;

constexpr const char* kStripPlaces = "mixer-strip";
// While not 0 every effect button shows off.
constexpr ParamId kEffectsOffParameter = ParamId::SongMode;
constexpr int kIconVelocity = 127;
constexpr int kOutputCount = 16;
// Half transparent, so the button's picture and name stay readable under it.
const juce::Colour kWash = juce::Colours::red.withAlpha(0.5f);

// Indexed by the drum category. Entry 0 is blank, and some neighbouring categories share a text:
// 11 and 12 both give "RD". A new category needs its entry at its own index.
const char* const kAbbreviations[] = { "",   "BD", "SD", "CH", "OH", "HT", "MT", "LT", "CR", "CP",
                                       "RS", "RD", "RD", "PC", "PC", "FX", "FX", "SY", "SY" };

// Truncates toward zero, so 2.9 gives 2. The clamp comes before the cast because casting a float
// outside int's range is undefined; NaN and infinities give 0.
int IntOf(float value)
{
    return std::isfinite(value) ? static_cast<int>(std::clamp(value, -1.0e6f, 1.0e6f)) : 0;
}

TQSwitchButton::Images FxImages(const SkinPlaces& places)
{
    TQSwitchButton::Images images;
    images[TQSwitchButton::kOff] = places.Image("fx-off");
    images[TQSwitchButton::kOn] = places.Image("fx-on");
    return images;
}

juce::Colour Named(const char* name)
{
    return JuceMorvaneLib::AColour::GetInstance()->GetColour(name);
}

} // namespace

// Out-of-range categories take the nearest end of the table: -1 gives the blank entry and 40 gives
// entry 18, "SY". The result points to static text, so callers need not copy or free it.
const char* GetDrumCategoryAbbreviation(float value)
{
    const int index = std::clamp(IntOf(value), 0, static_cast<int>(std::size(kAbbreviations)) - 1);
    return kAbbreviations[index];
}

// ---- effect button ----

ZRKFXButton::ZRKFXButton(TQGuiInterface& gui, FXEditorListener* listener, int track, int slot, const juce::String& name,
                         const SkinPlaces& places)
    : ZRKDraggableImageButton(&gui, kDragEffect, slot, name, FxImages(places)), m_gui(gui), m_listener(listener),
      m_slot(slot), m_track(track)
{
    // A track and slot without an address register no listener. The other methods recognise that
    // case by a disable id of -1 or a negative main base.
    if (const auto address = ResolveFxAddress(track, slot))
    {
        m_mainBase = address->mainBase;
        // The value 0 of this parameter means that the effect runs; ParameterChanged and
        // RefreshFxButtons both read it that way.
        m_disableId = m_mainBase + kFxEnableIndex;
        m_gui.AddParameterListener(m_disableId, this);
    }
}

ZRKFXButton::~ZRKFXButton()
{
    if (m_disableId != -1)
        m_gui.RemoveParameterListener(m_disableId, this);
}

void ZRKFXButton::SetPictures(const SkinPlaces& places)
{
    SetImages(FxImages(places));
    repaint();
}

// Decides whether the red wash is painted: either the kind is not offered on this track, or its
// first parameter stands at the one setting that the kind's row names.
bool ZRKFXButton::IsWashed()
{
    if (IsFxTypeNotOffered(m_kind, m_track))
        return true;
    // A setting of the kind's first parameter its row names.
    const EffectDescriptor* row = FindEffectKind(m_kind);
    // A negative mixerWashSetting means that the row names no setting. The parameter is scaled to
    // full scale and truncated before the comparison, since the row holds a whole number.
    return row != nullptr && row->mixerWashSetting >= 0 && m_mainBase >= 0
           && IntOf(m_gui.GetParameterValue(m_mainBase) * static_cast<float>(kEffectFullScale))
                  == row->mixerWashSetting;
}

// The order is the stacking: picture, then name, then the wash over both.
void ZRKFXButton::paintButton(juce::Graphics& g, bool over, bool down)
{
    ZRKDraggableImageButton::paintButton(g, over, down);
    g.setColour(juce::Colours::black);
    g.setFont(ZRKFonts::GetInstance()->GetSecondFont());
    g.drawText(getName(), getLocalBounds(), juce::Justification::centred, false);
    if (IsWashed())
    {
        g.setColour(kWash);
        g.fillRect(getLocalBounds());
    }
}

void ZRKFXButton::ParameterChanged(ParamId id, float value)
{
    // The button's own parameter is handled here and not passed on; other ids go to the base
    // class.
    if (id == m_disableId && m_disableId != -1)
    {
        // An empty slot stays off even when its parameter says that it runs.
        SetButtonToggleStateSilently(*this, value == 0.0f && m_kind != kEmptyFxType);
        repaint();
        return;
    }
    ZRKDraggableImageButton::ParameterChanged(id, value);
}

// ---- output button ----

ZRKOutputSelectButton::ZRKOutputSelectButton(TQGuiInterface& gui, ParamId parameterId, const std::string& image)
    : SmartComponent("ZRKOutputSelectButton"), m_gui(gui), m_parameterId(parameterId)
{
    // Read once, at construction. HostKind 1 is what the mixer view treats as standalone; the
    // button is then disabled and ChooseOutput returns at once.
    setEnabled(m_gui.GetParameterValue(ParamId::HostKind) != 1.0f);
    UpdateText(m_parameterId);
    juce::Font font = ZRKFonts::GetInstance()->GetSecondFont();
    // withHeight returns a changed copy, so the font that other widgets share keeps its height.
    SetFont(font.withHeight(12.0f));
    SetJustification(juce::Justification::centred);
    SetTextColour(juce::Colours::white);
    SetImage(image);
}

void ZRKOutputSelectButton::SetImage(const std::string& image)
{
    SetBackgroundImagePath(image);
    ReloadSkin({});
    repaint();
}

void ZRKOutputSelectButton::UpdateText(ParamId parameterId)
{
    // The parameter counts outputs from 0 and the text from 1: 0 shows "Master" and 3 shows "Out
    // 4".
    const int v = IntOf(m_gui.GetParameterValue(parameterId) + 1.0f);
    SetText(v == 1 ? std::string("Master") : "Out " + std::to_string(v));
    repaint();
}

// Runs the menu modally and stores the choice as a user edit. The item ids are the output numbers
// from 1, because JUCE keeps 0 for a menu closed without a choice.
void ZRKOutputSelectButton::ChooseOutput()
{
    if (!isEnabled())
        return;
    juce::PopupMenu menu;
    const int current = IntOf(m_gui.GetParameterValue(m_parameterId));
    for (int n = 1; n <= kOutputCount; ++n)
        menu.addItem(n, n == 1 ? juce::String("Master") : "Out " + juce::String(n), true, n - 1 == current);
    const int chosen = JuceMorvaneLib::ModalRunner::Get().ShowMenu(menu, juce::PopupMenu::Options().withTargetComponent(this));
    // Leaves the parameter alone when the menu was dismissed.
    if (chosen < 1 || chosen > kOutputCount)
        return;
    // Back to counting from 0: item 5 is stored as 4 and then shown as "Out 5".
    m_gui.SetParameterValue(m_parameterId, static_cast<float>(chosen - 1), TQGuiInterface::kUserEdit);
    UpdateText(m_parameterId);
}

// ---- strips ----

ZRKSlice::ZRKSlice(TQGuiInterface& gui, FXEditorListener* listener, int track, int slotCount, std::string unselectedKey,
                   std::string selectedKey)
    : SmartComponent("ZRKSlice"), m_listener(listener), m_label("slice_" + std::to_string(track)), m_gui(gui),
      m_track(track), m_places(ShippedPlaces(kMixerSkinName, kStripPlaces)), m_unselectedKey(std::move(unselectedKey)),
      m_selectedKey(std::move(selectedKey))
{
    m_label.SetFont(ZRKFonts::GetInstance()->GetSecondFont());
    m_label.SetJustification(juce::Justification::centred);
    m_label.SetBackgroundColour(juce::Colours::transparentBlack);
    // Lets a press on the name through to the strip, whose mouseDown selects the track.
    m_label.setInterceptsMouseClicks(false, false);
    addAndMakeVisible(m_label);
    for (int k = 0; k < slotCount; ++k)
    {
        // A provisional name, "FX" for a single slot or "FX 1" and "FX 2" for two, until SetPreset
        // puts the effect's name there.
        const juce::String name = slotCount < 2 ? juce::String("FX") : "FX " + juce::String(k + 1);
        auto button = std::make_unique<ZRKFXButton>(gui, listener, track, k, name, *m_places);
        // The listener is already called here, during the strip's construction, so its owner must
        // be able to answer IsFxActive and GetFxType by then.
        const bool active = listener != nullptr && listener->IsFxActive(track, k);
        button->SetKind(listener != nullptr ? listener->GetFxType(track, k) : kEmptyFxType);
        SetButtonToggleStateSilently(*button, active);
        button->addListener(this);
        addAndMakeVisible(*button);
        // The buttons are held by pointer, so their addresses stay the same when the vector grows;
        // buttonClicked identifies them by address.
        m_fxButtons.push_back(std::move(button));
    }
    m_gui.AddParameterListener(kEffectsOffParameter, this);
}

ZRKSlice::~ZRKSlice()
{
    m_gui.RemoveParameterListener(kEffectsOffParameter, this);
    for (auto& button : m_fxButtons)
        button->removeListener(this);
}

// Reads everything the strip shows afresh, so it also serves as the refresh after a single effect
// change. Without a listener every slot shows "-" and off.
void ZRKSlice::SetPreset(MorvanePreset* preset)
{
    m_preset = preset;
    // Only instrument strips take their label from the pad's category; returns and the master keep
    // the text set in their constructors.
    if (m_track < kFxReturnTrack)
    {
        m_label.SetText(GetDrumCategoryAbbreviation(m_gui.GetParameterValue(ParamId::PadColour1 + m_track)));
        // The new text may be wider or narrower than the one the font was last fitted to.
        FitLabel();
    }
    for (int k = 0; k < GetFxButtonCount(); ++k)
    {
        auto& button = GetFxButton(k);
        const bool active = m_listener != nullptr && m_listener->IsFxActive(m_track, k);
        const int kind = m_listener != nullptr ? m_listener->GetFxType(m_track, k) : kEmptyFxType;
        button.setName(m_listener != nullptr ? m_listener->GetFxName(m_track, k) : juce::String("-"));
        button.SetKind(kind);
        SetButtonToggleStateSilently(button, active && kind != kEmptyFxType);
    }
    repaint();
}

// The state is remembered so that SetPlaces can load the matching picture from a new skin.
void ZRKSlice::SetSelected(bool selected)
{
    m_selected = selected;
    SetBackgroundImagePath(m_places->ImagePath(selected ? m_selectedKey : m_unselectedKey));
    ReloadSkin({});
    m_label.SetTextColour(Named(selected ? "kelto-grey" : "kelto-darkgrey"));
    m_label.repaint();
    repaint();
}

void ZRKSlice::SetPlaces(std::shared_ptr<const SkinPlaces> places)
{
    if (places == nullptr)
        return;
    // Replaced first, because the button pictures, SetSelected and ResizeChildren below all read
    // m_places. A null argument keeps the old places.
    m_places = std::move(places);
    for (auto& button : m_fxButtons)
        button->SetPictures(*m_places);
    SetSelected(m_selected);
    ResizeChildren();
}

// The base strip asks the listener to select its track; instrument strips override this and write
// the selection parameter instead.
void ZRKSlice::mouseDown(const juce::MouseEvent&)
{
    if (m_listener != nullptr)
        m_listener->SelectTrack(m_track);
}

void ZRKSlice::ResizeChildren()
{
    const std::string fx = m_track >= kFxMasterTrack ? "master-fx" : "fx";
    // Place names count from 1: slot 0 goes to "fx1", or to "master-fx1" on the master strip.
    for (int k = 0; k < GetFxButtonCount(); ++k)
        m_places->Place(GetFxButton(k), fx + std::to_string(k + 1), *this);
    // The returns' and the master's names take the strip's width, short of its frame.
    m_places->Place(m_label, m_track >= kFxReturnTrack ? "wide-label" : "label", *this);
    // Has to follow the label's placement, since the fit depends on its new width.
    FitLabel();
}

void ZRKSlice::FitLabel()
{
    // The strip's font, narrowed to at most 70 % of its width and then made smaller, until the
    // whole name fits: "Return 1" and "Master" are wider than a strip at 12 pt.
    constexpr float kNarrowest = 0.7f;
    const juce::Font& base = ZRKFonts::GetInstance()->GetSecondFont();
    const float room = float(m_label.getWidth() - 2);
    const float width = base.getStringWidthFloat(juce::String::fromUTF8(m_label.GetText().c_str()));
    // Each fit starts from the unscaled font, so repeated calls do not shrink the name further and
    // a shorter name gets its full size back.
    juce::Font font = base;
    // Before the first layout the label has no width and room is negative; the font is then left
    // unscaled.
    if (room > 0.0f && width > room)
    {
        // With room 30, a name 40 wide gets a scale of 0.75 and is only narrowed. One 60 wide gets
        // 0.5: it is narrowed to 0.7 and its height multiplied by 0.5 / 0.7, about 0.71, which
        // together make 0.5 again.
        const float scale = room / width;
        font.setHorizontalScale(std::max(scale, kNarrowest));
        if (scale < kNarrowest)
            font.setHeight(base.getHeight() * scale / kNarrowest);
    }
    m_label.SetFont(font);
}

void ZRKSlice::buttonClicked(juce::Button* button)
{
    for (auto& fx : m_fxButtons)
        if (fx.get() == button)
        {
            // The button shows the slot's state; a click only chooses the track.
            const bool runs = m_gui.GetParameterValue(kEffectsOffParameter) == 0.0f && m_listener != nullptr
                              && m_listener->IsFxActive(m_track, fx->GetSlot()) && fx->GetKind() != kEmptyFxType;
            // Puts back the real state, whatever the click did to the toggle, before the track is
            // selected.
            SetButtonToggleStateSilently(*fx, runs);
            if (m_listener != nullptr)
                m_listener->SelectTrack(m_track);
            return;
        }
}

// Takes the switch's value from the caller, so the notification's own value is used. While it is
// not 0 all buttons go off; at 0 each follows its own disable parameter, and a slot without an
// address or an effect stays off.
void ZRKSlice::RefreshFxButtons(float effectsOff)
{
    for (auto& button : m_fxButtons)
    {
        bool on = false;
        if (effectsOff == 0.0f && button->GetDisableParameterId() != -1)
            on = m_gui.GetParameterValue(button->GetDisableParameterId()) == 0.0f && button->GetKind() != kEmptyFxType;
        SetButtonToggleStateSilently(*button, on);
        button->repaint();
    }
}

void ZRKSlice::ParameterChanged(ParamId id, float value)
{
    if (id == kEffectsOffParameter)
        RefreshFxButtons(value);
}

// An instrument strip has two effect slots, and the strip of instrument 0 starts out selected.
ZRKInstrumentSlice::ZRKInstrumentSlice(TQGuiInterface& gui, FXEditorListener* listener, int instrument)
    // The first strip's selected picture closes the row on the left.
    : ZRKSlice(gui, listener, instrument, 2, "channel", instrument == 0 ? "channel1-selected" : "channel-selected"),
      ISmartComponentListener("ZRKInstrumentSlice")
{
    // The icon is owned here but not added as a child: the mixer view puts it into a placeholder
    // of its own and must detach it separately.
    m_icon = std::make_unique<DrumSetIcon>(gui, 0, "Synth", 1, 0, nullptr, false);
    m_icon->addListener(this);
    m_output = std::make_unique<ZRKOutputSelectButton>(gui, ParamId::PartOutput1 + instrument,
                                                       m_places->ImagePath("output-select"));
    addAndMakeVisible(*m_output);
    m_output->AddListener(this);
    // Keeps the button's text right when the output is changed elsewhere, for example by a routing
    // preset.
    m_gui.AddParameterListener(ParamId::PartOutput1 + instrument, this);
    SetSelected(instrument == 0);
}

ZRKInstrumentSlice::~ZRKInstrumentSlice()
{
    // Runs while m_output and m_icon still exist; the base destructor then removes the effects-off
    // listener and the effect buttons' listeners.
    m_gui.RemoveParameterListener(ParamId::PartOutput1 + m_track, this);
    m_output->RemoveListener(this);
    m_icon->removeListener(this);
}

void ZRKInstrumentSlice::SetPreset(MorvanePreset* preset)
{
    ZRKSlice::SetPreset(preset);
    m_output->UpdateText(ParamId::PartOutput1 + m_track);
    // The icon takes the interface's current preset, not the one passed in.
    m_icon->SetPreset(m_gui.GetCurrentPreset());
    m_icon->SetPadIndex(m_track);
    m_icon->UpdateIcon(IntOf(m_gui.GetParameterValue(ParamId::PadColour1 + m_track)),
                       IntOf(m_gui.GetParameterValue(ParamId::PadType1 + m_track)), 1.0f);
}

void ZRKInstrumentSlice::SetPlaces(std::shared_ptr<const SkinPlaces> places)
{
    // The picture must be read before the next call, which moves the pointer away and leaves it
    // null.
    if (places != nullptr)
        m_output->SetImage(places->ImagePath("output-select"));
    ZRKSlice::SetPlaces(std::move(places));
}

void ZRKInstrumentSlice::mouseDown(const juce::MouseEvent&)
{
    // Maps tracks 0 to 15 onto 0 to 1, so track 3 writes 0.2. The mixer view listens to this
    // parameter and does the selecting.
    m_gui.SetParameterValue(ParamId::SelectedInstrument, static_cast<float>(m_track) / 15.0f, TQGuiInterface::kUserEdit);
}

void ZRKInstrumentSlice::ResizeChildren()
{
    ZRKSlice::ResizeChildren();
    m_places->Place(*m_output, "output", *this);
}

void ZRKInstrumentSlice::buttonClicked(juce::Button* button)
{
    if (button == m_icon.get())
    {
        // A click on the icon sounds the pad at a fixed velocity and, unlike one on an effect
        // button, selects no track.
        SendEditorMessage(m_gui, PlayPadMessage { m_track, kIconVelocity }, true);
        return;
    }
    ZRKSlice::buttonClicked(button);
}

void ZRKInstrumentSlice::onSmartComponentClicked(SmartComponent* widget, const juce::MouseEvent&)
{
    if (widget == m_output.get())
        m_output->ChooseOutput();
}

// Also receives the effects-off parameter that the base registered for, so ids other than the
// output's must be passed on or the effect buttons would miss it.
void ZRKInstrumentSlice::ParameterChanged(ParamId id, float value)
{
    if (id == ParamId::PartOutput1 + m_track)
        m_output->UpdateText(id);
    else
        ZRKSlice::ParameterChanged(id, value);
}

// Return r is track kFxReturnTrack + r, with a single effect slot and a selected picture of its
// own, such as "return1-selected" for r = 0.
ZRKReturnSlice::ZRKReturnSlice(TQGuiInterface& gui, FXEditorListener* listener, int r)
    : ZRKSlice(gui, listener, kFxReturnTrack + r, 1, "return", "return" + std::to_string(r + 1) + "-selected"),
      ISmartComponentListener("ZRKReturnSlice")
{
    m_output = std::make_unique<ZRKOutputSelectButton>(gui, ParamId::ReturnOutput1 + r,
                                                       m_places->ImagePath("output-select"));
    addAndMakeVisible(*m_output);
    m_output->AddListener(this);
    m_gui.AddParameterListener(ParamId::ReturnOutput1 + r, this);
    m_label.SetText("Return " + std::to_string(r + 1));
    SetSelected(false);
}

ZRKReturnSlice::~ZRKReturnSlice()
{
    // The id is asked of the button, so this has to happen in the destructor's body, before
    // m_output is destroyed.
    m_gui.RemoveParameterListener(m_output->GetParameterId(), this);
    m_output->RemoveListener(this);
}

void ZRKReturnSlice::SetPreset(MorvanePreset* preset)
{
    ZRKSlice::SetPreset(preset);
    m_output->UpdateText(m_output->GetParameterId());
}

void ZRKReturnSlice::SetPlaces(std::shared_ptr<const SkinPlaces> places)
{
    // As in the instrument strip, the picture is read before the pointer is moved away.
    if (places != nullptr)
        m_output->SetImage(places->ImagePath("output-select"));
    ZRKSlice::SetPlaces(std::move(places));
}

void ZRKReturnSlice::ResizeChildren()
{
    ZRKSlice::ResizeChildren();
    // Returns have their own place name for the output button, so a skin can put it elsewhere than
    // on instrument strips.
    m_places->Place(*m_output, "return-output", *this);
}

void ZRKReturnSlice::onSmartComponentClicked(SmartComponent* widget, const juce::MouseEvent&)
{
    if (widget == m_output.get())
        m_output->ChooseOutput();
}

void ZRKReturnSlice::ParameterChanged(ParamId id, float value)
{
    if (id == m_output->GetParameterId())
        m_output->UpdateText(id);
    else
        ZRKSlice::ParameterChanged(id, value);
}

// The master strip has two effect slots and no output button. Its label is set once, since
// SetPreset leaves it alone.
ZRKMasterSlice::ZRKMasterSlice(TQGuiInterface& gui, FXEditorListener* listener)
    : ZRKSlice(gui, listener, kFxMasterTrack, 2, "master", "master-selected")
{
    m_label.SetText("Master");
    SetSelected(false);
}

void ZRKMasterSlice::ResizeChildren()
{
    ZRKSlice::ResizeChildren();
}

} // namespace Morvane::Kelto
