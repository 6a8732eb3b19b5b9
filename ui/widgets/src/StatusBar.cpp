/*
 * Shows a progress bar for the length of a task that a parameter reports as a value from 0 to 1. A
 * value of exactly 0 creates a fresh bar, later values move it, and exactly 1 starts a timer that
 * removes it after a short delay. The bar keeps a reference to m_progress, so storing the new
 * value is enough to move it.
 */
#include "ui/widgets/StatusBar.h"

#include "ui/skin/ParametersAttributes.h"
#include "ui/skin/Tooltip.h"
#include "ui/skin/UIBuilder.h"

#include <algorithm>

namespace Morvane::JuceMorvaneLib {

using namespace DeclarativeUI;

StatusBar::StatusBar(const std::string& name, IParameterControllerGenerator* generator, ParamId parameterId)
    : SmartComponent(name), IViewControlled(generator, parameterId, this)
{
}

// The bar is destroyed here, while the m_progress it refers to still exists.
StatusBar::~StatusBar()
{
    RemoveBar();
    stopTimer();
}

std::unique_ptr<SmartComponent> StatusBar::Create(XmlNode* node, const std::string& name, UIBuilder& builder)
{
    const UIBuildContext& context = builder.GetContext();
    const ParametersAttributes binding = ReadMultiParametersAttributes(node, name, context);
    auto bar = std::make_unique<StatusBar>(name, &builder, binding.id);
    ReadViewControlledAttributes(node, name, context, binding, *bar);
    if (binding.paramTooltip && builder.GetParamTooltipManager() != nullptr)
        builder.GetParamTooltipManager()->AddComponent(bar.get(), bar.get());
    return bar;
}

void StatusBar::UpdateFromParameter(ParamId)
{
    RunGuarded("UpdateFromParameter", [this] {
        IParameterController* controller = GetParameterController(GetParamIdAtIndex(0));
        m_progress = static_cast<double>(controller->GetValue());
        const std::string status = controller->GetStatusText();
        if (!status.empty() && m_progressBar != nullptr)
        {
            m_progressBar->setTextToDisplay(juce::String::fromUTF8(status.c_str()));
            m_shownText = status;
        }
        if (m_progress == 0.0)
        {
            // Also stops a hide timer left from a finished run, which would otherwise remove the
            // new bar.
            RemoveBar();
            m_progressBar = std::make_unique<juce::ProgressBar>(m_progress);
            // A widget of 100 by 20 gives a bar of 99 by 18 placed one pixel down; the max keeps
            // the size from going negative before the widget has one.
            m_progressBar->setBounds(0, 1, std::max(getWidth() - 1, 0), std::max(getHeight() - 2, 0));
            addAndMakeVisible(*m_progressBar);
        }
        else if (m_progress == 1.0)
        {
            repaint();
            startTimer(kHideAfterMs);
        }
        repaint();
    });
}

void StatusBar::timerCallback()
{
    RunGuarded("timerCallback", [this] { RemoveBar(); });
}

// Does nothing but stop the timer when there is no bar, so it can be called repeatedly.
void StatusBar::RemoveBar()
{
    stopTimer();
    if (m_progressBar == nullptr)
        return;
    removeChildComponent(m_progressBar.get());
    m_progressBar.reset();
    m_shownText.clear();
    repaint();
}

void StatusBar::PaintComponent(juce::Graphics& g)
{
    FillBackground(g, juce::Colour(ADrawable::kNoColour));
}

} // namespace Morvane::JuceMorvaneLib
