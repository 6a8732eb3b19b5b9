#pragma once

// The editor's parameter bubble: a parameter's name and the text of its current value. While
// attached it listens to the parameter, so the value line follows every change, whoever
// makes it.

#include "editor/shell/bubbles/BubbleText.h"
#include "events/TQParameterMessenger.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Morvane {

class TQGuiInterface;

class TQBubbleParamComponent : public juce::BubbleComponent, public TQParameterListener
{
public:
    explicit TQBubbleParamComponent(TQGuiInterface& gui);
    ~TQBubbleParamComponent() override;

    // No parameter (ParamId{}) detaches.
    void SetParameter(Kelto::ParamId id);
    Kelto::ParamId GetParameter() const { return m_id; }
    // Shows the text given instead of the parameter's own (a bubble not following it).
    void SetText(const juce::String& text);
    const juce::String& GetText() const { return m_text.GetText(); }
    const BubbleText& GetLaidOutText() const { return m_text; }

    void ParameterChanged(Kelto::ParamId id, float value) override;

    void getContentSize(int& width, int& height) override;
    void paintContent(juce::Graphics& g, int width, int height) override;
    void lookAndFeelChanged() override;

private:
    void Refresh();

    TQGuiInterface& m_gui;
    Kelto::ParamId m_id;
    BubbleText m_text;
};

} // namespace Morvane
