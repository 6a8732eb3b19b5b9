#pragma once

// The MIDI-learn pop-up of one parameter in a bubble: its name, the controller (mode 0) or
// note (mode 1) assigned to it, a menu of the values, a learn button and a close button. The
// editor keeps one of each mode. Both pop-ups hear of controller and note assignments alike,
// for the parameter they show; the MIDI manager tells them on the message thread.

#include "editor/shell/bubbles/TQBubbleComponent.h"

#include "base/midi/MorvaneMidiManager.h"
#include "ui/skin/SmartComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Morvane {

namespace JuceMorvaneLib {
class Button;
}

class TQGuiInterface;

class TQBubbleMidiSettings : public TQBubbleComponent
{
public:
    enum Mode
    {
        kModeController = 0,
        kModeNote = 1,
    };
    static constexpr int kContentWidth = 180;
    static constexpr int kContentHeight = 100;

    // The assigned value; a click opens the MIDI manager's menu of values.
    class ValueSelect : public juce::Label
    {
    public:
        ValueSelect(TQGuiInterface& gui, int mode);
        void SetParameter(Kelto::ParamId id) { m_id = id; }
        Kelto::ParamId GetParameter() const { return m_id; }
        void mouseDown(const juce::MouseEvent& event) override;

    private:
        TQGuiInterface& m_gui;
        int m_mode;
        Kelto::ParamId m_id;
    };

    class MidiSettings : public juce::Component,
                         public juce::Button::Listener,
                         public MorvaneMidiManagerListener,
                         public JuceMorvaneLib::DeclarativeUI::ISmartComponentListener
    {
    public:
        MidiSettings(TQGuiInterface& gui, int mode);
        ~MidiSettings() override;

        void SetParameter(Kelto::ParamId id);
        Kelto::ParamId GetParameter() const { return m_id; }

        juce::Label& GetNameLabel() { return m_name; }
        ValueSelect& GetValueSelect() { return m_value; }
        juce::TextButton& GetLearnButton() { return m_learn; }
        JuceMorvaneLib::Button& GetCloseButton() { return *m_close; }

        void resized() override;
        void paint(juce::Graphics& g) override;
        void buttonClicked(juce::Button* button) override;
        void onSmartComponentClicked(JuceMorvaneLib::DeclarativeUI::SmartComponent* widget,
                                     const juce::MouseEvent& event) override;
        void OnControllerMappingChanged(int parameterId, int controller) override;
        void OnNoteMappingChanged(int parameterId, int note) override;

    private:
        void ShowAssigned(int parameterId, int value);
        void SetLearning(bool learning);

        TQGuiInterface& m_gui;
        int m_mode;
        Kelto::ParamId m_id;
        std::unique_ptr<JuceMorvaneLib::Button> m_close;
        juce::Label m_parameterCaption;
        juce::Label m_valueCaption;
        juce::Label m_name;
        ValueSelect m_value;
        juce::TextButton m_learn;
    };

    TQBubbleMidiSettings(TQGuiInterface& gui, int mode);

    MidiSettings& GetSettings() { return *m_settings; }

    void getContentSize(int& width, int& height) override;
    void visibilityChanged() override;

private:
    MidiSettings* m_settings = nullptr; // the content, owned by the bubble
};

} // namespace Morvane
