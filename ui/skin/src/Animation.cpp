/*
 * Plays a stepped animation on one widget, as an alpha fade, a sequence of numbered images or
 * both. The node's attributes become the parameters that Create checks before construction, and
 * the frames are loaded up front and again when the skin changes. Visibility requests and button
 * state changes start a run; timer ticks then advance a shared step counter until the last step is
 * done. For a hide, the widget stays visible during the run and is really hidden only when it
 * ends.
 */
#include "ui/skin/Animation.h"

#include "ActionTick.h"

#include "ui/skin/ImageManager.h"
#include "ui/skin/WidgetRoles.h"

#include "base/core/Exception.h"
#include "base/core/Log.h"

#include <algorithm>

namespace Morvane::JuceMorvaneLib::DeclarativeUI {

namespace {

constexpr const char* kAnimationLog = "gui";

} // namespace

AnimationParams Animation::ReadAttributes(const XmlNode* node)
{
    AnimationParams params;
    params.timeMs = AttributeAsInt(RequireAttribute(node, "time-ms"));
    params.stepCount = AttributeAsInt(RequireAttribute(node, "nb-step"));
    // Only the upper bound is checked: a count of zero or less loads no frames, and its run ends
    // on the first tick.
    if (params.stepCount > kMaxSteps)
        throw CException("Too many steps for animation: " + std::to_string(params.stepCount) + " (at most " +
                             std::to_string(kMaxSteps) + ")",
                         __FILE__, __LINE__);
    params.type = AttributeValue(RequireAttribute(node, "type"));
    params.framePath = AttributeValue(node->first_attribute("img-path"));
    if (const XmlAttribute* reverse = node->first_attribute("reverse"))
        params.reverse = GetBoolAttribute(reverse, "animation");
    if (const XmlAttribute* fading = node->first_attribute("alpha-fading"))
        params.fading = GetBoolAttribute(fading, "animation");
    // Any type other than "show" fades from 1 to 0. The explicit alpha attributes are read
    // afterwards, so they override either end.
    if (params.fading)
    {
        const bool show = params.type == "show";
        params.alphaBegin = show ? 0.0f : 1.0f;
        params.alphaEnd = show ? 1.0f : 0.0f;
    }
    if (const XmlAttribute* begin = node->first_attribute("alpha-begin"))
        params.alphaBegin = AttributeAsFloat(begin);
    if (const XmlAttribute* end = node->first_attribute("alpha-end"))
        params.alphaEnd = AttributeAsFloat(end);
    return params;
}

std::unique_ptr<Animation> Animation::Create(const XmlNode* node, const std::string& title, SmartComponent* widget,
                                             const UIBuildContext& context)
{
    const AnimationParams params = ReadAttributes(node);
    if (params.type == "on" || params.type == "off")
    {
        if (dynamic_cast<IToggleButton*>(widget) == nullptr)
            throw CException(widget->GetNameUtf8() + " should be a button to have access to type on or off", __FILE__,
                             __LINE__);
    }
    else if (params.type != "show" && params.type != "hide")
        throw CException("Type not known for animation " + title + ". Enabled are show or hide", __FILE__, __LINE__);
    return std::make_unique<Animation>(title, params, widget, context.currentSkin);
}

Animation::Animation(const std::string& name, const AnimationParams& params, SmartComponent* widget,
                     const std::string& skin)
    : ISmartComponentListener(name), m_name(name), m_widget(widget), m_params(params),
      m_lastVisibility(widget != nullptr && widget->isVisible())
{
    RegisterSlot<void(const std::string&)>("ReloadSkin", kSignalString,
                                           [this](const std::string& newSkin) { LoadFrames(newSkin); });
    if (m_widget != nullptr)
        m_widget->AddListener(this);
    LoadFrames(skin);
}

Animation::~Animation()
{
    stopTimer();
    if (m_widget != nullptr)
        m_widget->RemoveListener(this);
}

void Animation::LoadFrames(const std::string& skin)
{
    m_frames.clear();
    if (m_params.framePath.empty())
        return;
    auto* images = MorvaneImageManager::GetInstance();
    for (int i = 1; i <= m_params.stepCount; ++i)
    {
        // The images are numbered from 1. With 3 steps, reverse loads 3, 2, 1, so Step can index
        // the frames upwards in both cases.
        const int number = m_params.reverse ? m_params.stepCount - i + 1 : i;
        m_frames.push_back(images->GetImageByPath(m_params.framePath + std::to_string(number) + ".png", skin));
    }
}

// Restarts from step 0 even if a run is in progress. The 1 ms interval only brings the first tick
// quickly; Step then sets the real pace.
void Animation::StartRun()
{
    m_step = 0;
    stopTimer();
    startTimer(1);
}

bool Animation::onSmartComponentVisibilityRequest(SmartComponent* widget, bool visible)
{
    if (!m_enabled)
        return true;
    // The first request only records the state, so the widget's initial visibility is not
    // animated.
    if (!m_seen)
    {
        m_seen = true;
        m_lastVisibility = visible;
        return true;
    }
    // A repeated request must not restart the run, nor hide the widget before its hide run has
    // finished.
    if (visible == m_lastVisibility)
        return false;
    m_lastVisibility = visible;
    MORVANE_LOG(kAnimationLog, kLogNotice, "I'm visible ", visible ? 1 : 0, " :", widget->GetNameUtf8(), " for animation ",
                m_name);
    m_step = 0;
    stopTimer();
    if (visible)
    {
        // The qualified call bypasses any override in the widget. It comes before the run because
        // the steps must be drawn on a visible widget.
        widget->juce::Component::setVisible(true);
        if (m_params.type == "show")
            StartRun();
        else
            widget->setAlpha(1.0f);
        return false;
    }
    // The actual hiding is left to the end of the run in Step, which reads m_lastVisibility.
    if (m_params.type == "hide")
    {
        StartRun();
        return false;
    }
    return true;
}

void Animation::onSmartComponentStateChanged(SmartComponent* widget)
{
    auto* button = dynamic_cast<IToggleButton*>(widget);
    if (button == nullptr)
        return;
    const bool on = button->IsToggledOn();
    if ((on && m_params.type == "on") || (!on && m_params.type == "off"))
        StartRun();
}

// Clearing the pointer keeps the destructor from calling RemoveListener on a widget that is gone.
void Animation::onSmartComponentDeleted(SmartComponent*)
{
    stopTimer();
    m_step = -1;
    m_widget = nullptr;
}

void Animation::timerCallback()
{
    // A step that throws does not advance the counter, so a timer left running would repeat it at
    // every tick.
    if (!RunActionTick("animation", m_name, [this] { Step(); }))
        stopTimer();
}

void Animation::Step()
{
    if (m_widget == nullptr)
    {
        stopTimer();
        return;
    }
    // With 5 steps, ticks 0 to 4 draw and a sixth ends the run.
    if (m_step >= m_params.stepCount)
    {
        m_step = -1;
        stopTimer();
        if (!m_lastVisibility)
            m_widget->juce::Component::setVisible(false);
        m_widget->DeleteCacheImage();
        m_widget->repaint();
        return;
    }
    // A negative value at either end leaves the widget's alpha alone.
    if (m_params.alphaBegin >= 0 && m_params.alphaEnd >= 0)
    {
        // A one-step run shows the end of the fade.
        const float t = m_params.stepCount > 1 ? float(m_step) / float(m_params.stepCount - 1) : 1.0f;
        const float begin = m_params.alphaBegin;
        const float end = m_params.alphaEnd;
        const float alpha = begin < end ? begin + (end - begin) * t : 1.0f - (end + (begin - end) * t);
        m_widget->setAlpha(alpha);
    }
    if (!m_frames.empty() && static_cast<std::size_t>(m_step) < m_frames.size())
    {
        if (juce::Graphics* g = m_widget->CreateCacheGraphics())
        {
            const juce::Image& frame = m_frames[static_cast<std::size_t>(m_step)];
            if (frame.isValid())
                g->drawImage(frame, 0, 0, m_widget->getWidth(), m_widget->getHeight(), 0, 0, frame.getWidth(),
                             frame.getHeight());
        }
    }
    m_widget->repaint();
    ++m_step;
    // 500 ms over 5 steps gives 100 ms per tick; 10 ms over 20 steps divides to 0 and is raised to
    // 1.
    startTimer(std::max(1, m_params.timeMs / std::max(1, m_params.stepCount)));
}

} // namespace Morvane::JuceMorvaneLib::DeclarativeUI
