#pragma once

// The progress widget of long operations, bound to one parameter running from 0 to 1: the
// value 0 shows a fresh JUCE progress bar over the widget, which follows the value as it rises
// (or shows the controller's status text instead of the percentage), and one second after the
// value reached 1 the bar goes. Otherwise only the background shows. Message thread only.

#include "ui/skin/IViewControlled.h"
#include "ui/skin/SmartComponent.h"

#include <memory>
#include <string>

namespace Morvane::JuceMorvaneLib {

namespace DeclarativeUI {
class UIBuilder;
}

class StatusBar : public DeclarativeUI::SmartComponent, public DeclarativeUI::IViewControlled, public juce::Timer
{
public:
    // How long a finished bar stays.
    static constexpr int kHideAfterMs = 1000;

    StatusBar(const std::string& name, DeclarativeUI::IParameterControllerGenerator* generator, ParamId parameterId);
    ~StatusBar() override;

    // The factory of the "statusbar" node.
    static std::unique_ptr<DeclarativeUI::SmartComponent> Create(DeclarativeUI::XmlNode* node, const std::string& name,
                                                                 DeclarativeUI::UIBuilder& builder);

    // Exactly 0: a new bar; exactly 1: the bar goes on the next tick; a status text replaces
    // the bar's percentage.
    void UpdateFromParameter(ParamId parameterId) override;
    // Removes the bar.
    void timerCallback() override;
    // The drawable's background colour only.
    void PaintComponent(juce::Graphics& g) override;

    juce::ProgressBar* GetProgressBar() const { return m_progressBar.get(); }
    double GetProgress() const { return m_progress; }
    // The status text last given to the bar (empty: it shows the percentage).
    const std::string& GetShownText() const { return m_shownText; }

private:
    void RemoveBar();

    // The bar reads it by reference.
    double m_progress = 0.0;
    std::unique_ptr<juce::ProgressBar> m_progressBar;
    std::string m_shownText;
};

} // namespace Morvane::JuceMorvaneLib
