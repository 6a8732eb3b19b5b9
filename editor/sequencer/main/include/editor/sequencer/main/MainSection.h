/*
 * Declares a transport section and a tempo section, the second owning the first through a plain
 * ZRKSection pointer. Each base class owns its controls and takes the callbacks: clicks and
 * encoder moves come in from JUCE, while changes made elsewhere arrive through ParameterChanged
 * and OnKernelMessage. The edition subclasses add a constructor, and for KeltoLE a layout of its
 * own. The objects are handed around as ZRKSection, so code that needs a particular button must
 * know the concrete type.
 */
#pragma once

// The tempo area of the main window: the transport section (play, stop, record), the tempo
// encoder and TAP. In the select pad mode (ParamId::PadMode = 1, the controller's Shift) the
// encoder pushes or pulls the groove (ParamId::Tempo) and TAP switches the metronome. Message
// thread only.

#include "editor/sequencer/main/ZRKSection.h"

#include "events/TQParameterMessenger.h"
#include "events/ZRKTimerListener.h"
#include "editor/shell/builder/ViewPlaces.h"
#include "editor/shell/widgets/SwitchButton.h"

#include <memory>

namespace Morvane::Kelto {

class ZRKEncoder;

class ZRKPlayPauseButton : public TQSwitchButton
{
public:
    using TQSwitchButton::TQSwitchButton;
    void mouseUp(const juce::MouseEvent& event) override;
};

class ZRKStopButton : public TQSwitchButton
{
public:
    using TQSwitchButton::TQSwitchButton;
    void mouseUp(const juce::MouseEvent& event) override;
};

class ZRKRecordButton : public ZRKSwitchButton
{
public:
    using ZRKSwitchButton::ZRKSwitchButton;
    void mouseDown(const juce::MouseEvent& event) override;
};

// ZRKSection is not the first base, so a ZRKSection pointer may hold a different address from the
// whole object. Convert between the two with a typed cast; a round trip through void* would lose
// the adjustment.
class ZRKTransportSection : public UIEventSender,
                            public ZRKSection,
                            public ZRKTimerListener,
                            public juce::Button::Listener,
                            public TQKernelListener,
                            public TQParameterListener
{
public:
    static constexpr ParamId kTransport = ParamId::PlayState;
    static constexpr ParamId kRecord = ParamId::RecordOn;
    static constexpr ParamId kQuantize = ParamId::QuantizeRecord;

    ZRKTransportSection(TQGuiInterface* gui, ZRKTimer* timer, void* context);
    ~ZRKTransportSection() override;

    // Also serves as a request to show everything again, so it has to work when called repeatedly
    // with the same preset.
    void SetPreset(MorvanePreset* preset) override;
    void buttonClicked(juce::Button* button) override;
    void ParameterChanged(ParamId id, float value) override;
    void OnKernelMessage(int subCode, const std::int32_t* words, int wordCount) override;
    void OnTimer(int id, int value) override;
    void resized() override;

    // The getters dereference without a check, so the buttons must exist before the first call,
    // and the references end with the section.
    ZRKPlayPauseButton& GetPlayButton() const { return *m_play; }
    ZRKStopButton& GetStopButton() const { return *m_stop; }
    ZRKRecordButton& GetRecordButton() const { return *m_record; }

protected:
    void ApplyTransport(float value);

    std::unique_ptr<ZRKPlayPauseButton> m_play;
    std::unique_ptr<ZRKStopButton> m_stop;
    std::unique_ptr<ZRKRecordButton> m_record;
};

class ZRKKeltoTransportSection : public ZRKTransportSection
{
public:
    ZRKKeltoTransportSection(TQGuiInterface* gui, ZRKTimer* timer, void* context);
};

class ZRKKeltoLETransportSection : public ZRKTransportSection
{
public:
    ZRKKeltoLETransportSection(TQGuiInterface* gui, ZRKTimer* timer, void* context);
    // A virtual call made while the base constructor runs reaches the base resized(), so this
    // layout applies only to sizes set after that.
    void resized() override;
};

class ZRKMainSection : public UIEventSender,
                       public ZRKSection,
                       public juce::Button::Listener,
                       public TQParameterListener,
                       public TQKernelListener,
                       public juce::Slider::Listener
{
public:
    static constexpr ParamId kTempo = ParamId::MasterTempo;
    static constexpr ParamId kTempoFromHost = ParamId::BpmSync;
    static constexpr ParamId kWrapper = ParamId::HostKind;
    static constexpr ParamId kTap = ParamId::TapTempo;
    static constexpr ParamId kMetronome = ParamId::ClickOn;
    // Easily confused with kTempo: the id named Tempo carries the push or pull amount, while the
    // speed itself is MasterTempo.
    static constexpr ParamId kPushPull = ParamId::Tempo;

    ZRKMainSection(TQGuiInterface* gui, ZRKTimer* timer, void* context);
    // Must be defined where ZRKEncoder is a complete type, because m_tempo deletes one and this
    // header only forward-declares it.
    ~ZRKMainSection() override;

    void SetPreset(MorvanePreset* preset) override;
    void SetTempoEditable(bool editable);
    void buttonClicked(juce::Button* button) override;
    void sliderValueChanged(juce::Slider* slider) override;
    void ParameterChanged(ParamId id, float value) override;
    void OnKernelMessage(int subCode, const std::int32_t* words, int wordCount) override;
    void resized() override;

    ZRKEncoder& GetTempoEncoder() const { return *m_tempo; }
    TQSwitchButton& GetTapButton() const { return *m_tapButton; }
    // Ownership stays with this section. Unlike the references above, the result can be null and
    // has to be tested.
    ZRKSection* GetTransport() const { return m_transport.get(); }

protected:
    // The edition's section of the main page's skin.
    std::shared_ptr<const SkinPlaces> m_places;
    std::unique_ptr<ZRKSection> m_transport;
    std::unique_ptr<ZRKEncoder> m_tempo;
    std::unique_ptr<TQSwitchButton> m_tapButton;
    float m_lastTempo = 0.5f;
};

class ZRKKeltoMainSection : public ZRKMainSection
{
public:
    ZRKKeltoMainSection(TQGuiInterface* gui, ZRKTimer* timer, void* context);
};

class ZRKKeltoLEMainSection : public ZRKMainSection
{
public:
    ZRKKeltoLEMainSection(TQGuiInterface* gui, ZRKTimer* timer, void* context);
    void resized() override;
};

} // namespace Morvane::Kelto
