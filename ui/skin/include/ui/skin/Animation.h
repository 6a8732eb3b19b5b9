#pragma once

// A short effect played on one widget when it is shown or hidden, or when a toggle button is
// switched on or off: a fade of its opacity and a sequence of numbered PNG frames drawn over
// it, together, in a fixed number of steps over a fixed time. A "hide" animation keeps the
// widget on screen until the effect has played; a "show" animation shows it at once and plays
// on it. A skin action (node "animation"); the preference "show-animation" switches the show
// and hide animations off. Message thread only.

#include "ui/skin/BuildContext.h"
#include "ui/skin/SignalsSlots.h"
#include "ui/skin/SmartComponent.h"

#include <juce_events/juce_events.h>

#include <string>
#include <vector>

namespace Morvane::JuceMorvaneLib::DeclarativeUI {

struct AnimationParams
{
    int timeMs = 0;
    int stepCount = 0;
    std::string type;
    std::string framePath;
    bool reverse = false;
    bool fading = false;
    // Negative: no fade.
    float alphaBegin = -1.0f;
    float alphaEnd = -1.0f;
};

class Animation : public ISmartComponentListener, public Slots, private juce::Timer
{
public:
    // A run of more steps is refused: each step may be a frame image held in memory.
    static constexpr int kMaxSteps = 1000;

    // Reads "time-ms", "nb-step", "type" (required), "img-path", "reverse", "alpha-fading",
    // "alpha-begin" and "alpha-end". Throws CException on a missing attribute, a step count
    // above kMaxSteps, a type other than "show", "hide", "on" or "off", and "on" or "off" on a
    // widget that is not a Button.
    static std::unique_ptr<Animation> Create(const XmlNode* node, const std::string& title, SmartComponent* widget,
                                             const UIBuildContext& context);
    static AnimationParams ReadAttributes(const XmlNode* node);

    // Listens to the widget and loads the frames for the skin.
    Animation(const std::string& name, const AnimationParams& params, SmartComponent* widget,
              const std::string& skin);
    ~Animation() override;

    // Empties the frames and loads frame path + n + ".png" for n = 1..steps (descending with
    // reverse); a missing file gives a null frame.
    void LoadFrames(const std::string& skin);

    void onSmartComponentClicked(SmartComponent*, const juce::MouseEvent&) override {}
    void onSmartComponentStateChanged(SmartComponent* widget) override;
    bool onSmartComponentVisibilityRequest(SmartComponent* widget, bool visible) override;
    void onSmartComponentDeleted(SmartComponent* widget) override;

    // One step of a run (the timer's callback); no exception leaves it.
    void timerCallback() override;

    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool IsEnabled() const { return m_enabled; }
    bool IsRunning() const { return m_step >= 0 && isTimerRunning(); }
    int GetStep() const { return m_step; }
    int GetPeriodMs() const { return getTimerInterval(); }
    const std::vector<juce::Image>& GetFrames() const { return m_frames; }
    const AnimationParams& GetParams() const { return m_params; }
    SmartComponent* GetWidget() const { return m_widget; }

private:
    void StartRun();
    void Step();

    std::string m_name;
    bool m_enabled = true;
    SmartComponent* m_widget;
    AnimationParams m_params;
    std::vector<juce::Image> m_frames;
    bool m_seen = false;
    int m_step = -1;
    bool m_lastVisibility;
};

} // namespace Morvane::JuceMorvaneLib::DeclarativeUI
