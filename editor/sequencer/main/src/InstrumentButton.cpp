/*
 * Drives one drum pad: a press goes to the owner, which decides by pad mode what it means, while
 * drags and releases go out as editor messages. The pad's light is display only, set from code and
 * not by clicking. Copy mode sets m_eraseLock, which turns away flashes, drag highlights and
 * dropped sounds. Three timers end the flash and fade the pad's icon in and out, the two fades
 * sharing one step counter.
 */
#include "editor/sequencer/main/InstrumentButton.h"

#include "editor/sequencer/main/ZRKSection.h"

#include "base/messages/EditorMessages.h"
#include "base/messages/TQGuiInterface.h"
#include "base/messages/TQMessage.h"
#include "editor/shell/widgets/DrumSetIcon.h"
#include "editor/shell/services/EditorServices.h"
#include "events/ZRKUIEventManager.h"
#include "interface/ParameterIds.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace Morvane::Kelto {

using namespace MainWindow;

namespace {

constexpr std::array<int, 8> kPadImages { 31, 30, 29, -1, 28, -1, 32, -1 };

// Pads take WAV, AIFF and REX loops ("rex", "rx2" exactly as written).
bool IsSoundFile(const juce::File& file)
{
    const juce::String extension = file.getFileExtension();
    if (extension == ".rex" || extension == ".rx2")
        return true;
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    return wav.canHandleFile(file) || aiff.canHandleFile(file);
}

} // namespace

ZRKInstrumentButton::ZRKInstrumentButton(TQGuiInterface* gui, ZRKInstrumentButtonOwner* owner, int index)
    : TQSwitchButton(gui, ParamId::PadPress1 + index, SkinImages(*gui, kPadImages)), m_owner(owner), m_index(index),
      m_darkOverlay(PathImage(kDarkOverlay))
{
    setClickingTogglesState(false);
    setTriggeredOnMouseDown(true);
    m_icon = std::make_unique<DrumSetIcon>(*gui, 0, "Synth", 1, 17, nullptr, false);
    // The icon shows over the pad for a moment; the pad keeps every click.
    m_icon->setInterceptsMouseClicks(false, false);
    // Added hidden; the first fade-in tick makes it visible.
    addChildComponent(*m_icon);
    // Centred from the width the button has at this point: at a width of 100, x is 20 and the icon
    // spans 20 to 80.
    m_icon->setBounds(getWidth() / 2 - 30, 5, 60, 60);
    for (const ParamId id : { kSkin, kBank, ParamId::CopyMode })
        m_gui->AddParameterListener(id, this);
}

ZRKInstrumentButton::~ZRKInstrumentButton()
{
    stopTimer(kFlashTimer);
    stopTimer(kFadeInTimer);
    stopTimer(kFadeOutTimer);
    // The same three ids as in the constructor; the two lists must change together, or a deleted
    // pad stays registered.
    for (const ParamId id : { kSkin, kBank, ParamId::CopyMode })
        m_gui->RemoveParameterListener(id, this);
}

// Full at the top, zero at the bottom, with 15 pixels at either end that add nothing. At height 90
// the range is 60: y 15 gives 1.0, y 45 gives 0.5 and y 75 gives 0. A pad of 30 pixels or less has
// no range to divide by, so it gives full velocity.
float ZRKInstrumentButton::VelocityAt(float y, int height)
{
    const float range = static_cast<float>(height - 30);
    if (range <= 0.0f)
        return 1.0f;
    return juce::jlimit(0.0f, 1.0f, (range - (y - 15.0f)) / range);
}

void ZRKInstrumentButton::mouseDown(const juce::MouseEvent& event)
{
    if (event.mods.isCtrlDown())
    {
        m_gui->ShowMidiNoteBubble(ParamId::PadTrigger1 + m_index, this);
        return;
    }
    // Stored before the owner is called, because PadPressed reads it back through GetPressY to
    // work out the velocity.
    m_pressY = event.position.y;
    if (m_owner != nullptr)
        m_owner->PadPressed(m_index, false, this);
}

void ZRKInstrumentButton::mouseDrag(const juce::MouseEvent& event)
{
    // A drag can go on outside the pad; VelocityAt clamps it, so the pressure stays within 0 to
    // 127. Half way gives 63, as the cast cuts the fraction off.
    const float v = VelocityAt(event.position.y, getHeight());
    SendEditorMessage(*m_gui, PadPressureMessage { m_index, static_cast<int>(v * 127.0f) }, true);
}

void ZRKInstrumentButton::mouseUp(const juce::MouseEvent& event)
{
    juce::Button::mouseUp(event);
    if (IntegerParameter(*m_gui, kPadMode) != kSelect)
        SendEditorMessage(*m_gui, ReleasePadMessage { m_index },
                              true);
}

// With keepState the present light is saved and its opposite shown, so a pad that is already lit
// still visibly flashes; the timer then puts the saved state back. Without it the pad lights up
// and goes dark again.
void ZRKInstrumentButton::Flash(bool keepState)
{
    if (m_eraseLock)
        return;
    bool on = true;
    if (keepState)
    {
        m_savedState = getToggleState();
        on = !m_savedState;
    }
    SetButtonToggleStateSilently(*this, on);
    repaint();
    startTimer(kFlashTimer, kFlashMs);
}

void ZRKInstrumentButton::SetIconOpacity(float opacity)
{
    // The same picture is set again for the three button states, and just the normal state's
    // opacity varies. The icon takes no clicks, so the normal state is the one seen. The first
    // argument, false, keeps its 60 by 60 size.
    const juce::Image normal = m_icon->getNormalImage();
    m_icon->setImages(false, true, true, normal, opacity, {}, normal, 1.0f, {}, normal, 1.0f,
                      juce::Colours::white.withAlpha(0.4f), 0.1f);
}

void ZRKInstrumentButton::timerCallback(int id)
{
    switch (id)
    {
        case kFlashTimer:
            // Under the lock the light is left alone and the timer keeps running; the first tick
            // after the lock ends does the rest.
            if (m_eraseLock)
                break;
            if (m_savedState)
            {
                SetButtonToggleStateSilently(*this, true);
                m_savedState = false;
            }
            else
                SetButtonToggleStateSilently(*this, false);
            repaint();
            stopTimer(kFlashTimer);
            break;
        case kFadeInTimer:
        {
            if (!m_icon->isVisible())
                m_icon->setVisible(true);
            // Counts 0 to 8 give opacities 0.1 to 0.9. The tenth tick (count 9) leaves the counter
            // at 10 and hands over to the fade-out, which counts down from there.
            const int c = m_iconStep++;
            if (c >= 9)
            {
                stopTimer(kFadeInTimer);
                startTimer(kFadeOutTimer, kFadeOutMs);
            }
            else
                SetIconOpacity(static_cast<float>(c + 1) * 0.1f);
            break;
        }
        case kFadeOutTimer:
        {
            // Counts 10 down to 2 give 0.9 to 0.1; count 1 hides the icon and leaves the counter
            // at 0.
            const int c = m_iconStep--;
            if (c <= 1)
            {
                stopTimer(kFadeOutTimer);
                m_icon->setVisible(false);
            }
            else
                SetIconOpacity(static_cast<float>(c - 1) * 0.1f);
            break;
        }
        default: break;
    }
}

void ZRKInstrumentButton::RefreshIcon()
{
    // Both fades move this counter in opposite directions, so a running fade-out is stopped before
    // the fade-in starts again from 0.
    m_iconStep = 0;
    stopTimer(kFadeOutTimer);
    startTimer(kFadeInTimer, kFadeInMs);
    m_icon->SetPreset(m_gui->GetCurrentPreset());
    m_icon->SetPadIndex(m_index);
    m_icon->UpdateIcon(IntegerParameter(*m_gui, ParamId::PadColour1 + m_index, 0),
                       IntegerParameter(*m_gui, ParamId::PadType1 + m_index, 0), 1.0f);
}

void ZRKInstrumentButton::paintButton(juce::Graphics& g, bool over, bool down)
{
    TQSwitchButton::paintButton(g, over, down);
    if (getToggleState() || !m_darkOverlay.isValid())
        return;
    // The overlay marks the selected pad while it is unlit, as it is in play mode; a lit pad has
    // returned above.
    const auto selected = SelectedInstrument(*m_gui);
    if (selected && *selected == m_index)
        g.drawImageAt(m_darkOverlay, 0, 0);
}

void ZRKInstrumentButton::LoadImages()
{
    SetImages(SkinImages(*m_gui, kPadImages));
}

void ZRKInstrumentButton::ParameterChanged(ParamId id, float value)
{
    if (id == kSkin)
        LoadImages();
    else if (id == kBank)
    {
        setButtonText(juce::String(m_index + 1));
        repaint();
    }
    else if (id == ParamId::CopyMode)
    {
        // Copy mode lights the pad whatever the mode. When it ends, mute and solo modes show the
        // pad's own mixer state again, and other modes leave it dark.
        m_eraseLock = value == 1.0f;
        bool on = m_eraseLock;
        const int mode = IntegerParameter(*m_gui, kPadMode);
        if (mode == kMute)
            on = m_eraseLock || m_gui->GetParameterValue(ParamId::MixerInstTrack1Mute + m_index) != 0.0f;
        else if (mode == kSolo)
            on = m_eraseLock || m_gui->GetParameterValue(ParamId::MixerInstTrack1Solo + m_index) != 0.0f;
        SetButtonToggleStateSilently(*this, on);
        repaint();
    }
    else
        TQSwitchButton::ParameterChanged(id, value);
}

bool ZRKInstrumentButton::isInterestedInFileDrag(const juce::StringArray& files)
{
    // Judged by the count alone; the file's type is checked at the drop. An empty list passes too,
    // so filesDropped tests for it.
    return files.size() <= 1;
}

void ZRKInstrumentButton::fileDragEnter(const juce::StringArray&, int, int)
{
    if (!m_eraseLock)
        SetButtonToggleStateSilently(*this, true);
}

void ZRKInstrumentButton::fileDragExit(const juce::StringArray&)
{
    if (!m_eraseLock)
        SetButtonToggleStateSilently(*this, false);
}

void ZRKInstrumentButton::filesDropped(const juce::StringArray& files, int, int)
{
    if (files.isEmpty())
        return;
    const juce::File file(files[0]);
    if (IsSoundFile(file))
        LoadSoundFile(file);
}

void ZRKInstrumentButton::LoadSoundFile(const juce::File& file)
{
    if (m_eraseLock)
        return;
    const auto selected = SelectedInstrument(*m_gui);
    // The event below carries just the file, not a pad, so this pad has to be the selected one
    // first. A change of instrument also goes back to sample slot 0; on the pad already selected
    // the current slot is kept.
    if (!selected || *selected != m_index)
    {
        m_gui->SetParameterValue(kSelectedInstrument, static_cast<float>(m_index) * kInstrumentStep,
                                 TQGuiInterface::kRefresh);
        m_gui->SetParameterValue(ParamId::CurrentSampleSlot, 0.0f, TQGuiInterface::kRefresh);
    }
    if (auto* events = ServicesOf(*m_gui).GetUIEventManager())
        events->OnBrowserSampleSelected(file, true);
    SetButtonToggleStateSilently(*this, false);
}

void ZRKInstrumentButton::itemDragEnter(const SourceDetails&)
{
    if (!m_eraseLock)
        SetButtonToggleStateSilently(*this, true);
}

void ZRKInstrumentButton::itemDragExit(const SourceDetails&)
{
    if (!m_eraseLock)
        SetButtonToggleStateSilently(*this, false);
}

void ZRKInstrumentButton::SoundDropped(int a, int b)
{
    if (m_eraseLock)
        return;
    // The target pad travels in the message, so the selection is left as it is, unlike with a
    // dropped file.
    SendEditorMessage(*m_gui, LoadInstrumentMessage { a, m_index, b },
                          false);
}

} // namespace Morvane::Kelto
