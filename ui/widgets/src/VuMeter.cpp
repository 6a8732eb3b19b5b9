/*
 * Draws a level by revealing part of a foreground image, from the bottom up or from the left. In
 * the falling mode a timer polls the parameter as an amplitude, jumps to new peaks and lets the
 * level sink to 0. In the direct mode parameter notices supply the level as it is, with no decibel
 * scale. Both modes meet in m_level, which painting holds within 0 to 1.
 */
#include "ui/widgets/VuMeter.h"

#include "ui/skin/ImageManager.h"
#include "ui/skin/NodeExpansion.h"
#include "ui/skin/ParametersAttributes.h"
#include "ui/skin/UIBuilder.h"

#include "base/core/Exception.h"

#include <algorithm>
#include <cmath>

namespace Morvane::JuceMorvaneLib {

using namespace DeclarativeUI;

namespace {

constexpr float kMinAmplitude = 0.000001f; // -120 dB
constexpr float kMaxAmplitude = 1.9952623f; // +6 dB

// The scale's ends, on the cube root of decibels.
const float kBottom = std::cbrt(-120.0f);
const float kTop = std::cbrt(6.0f);

} // namespace

VuMeter::VuMeter(const std::string& name, IParameterControllerGenerator* generator, ParamId parameterId, bool vertical,
                 bool goBackToZero, const juce::Image& foreground)
    : SmartComponent(name), IViewControlled(generator, parameterId, this), m_vertical(vertical),
      m_goBackToZero(goBackToZero), m_foreground(foreground)
{
    // JUCE does not paint what lies behind an opaque component, so PaintComponent has to cover the
    // whole widget.
    setOpaque(true);
    if (m_goBackToZero)
        startTimer(kTimerMs);
}

VuMeter::~VuMeter()
{
    stopTimer();
}

// With neither flag given the meter is vertical and falls back to zero; only "fg-image" is
// required.
std::unique_ptr<SmartComponent> VuMeter::Create(XmlNode* node, const std::string& name, UIBuilder& builder)
{
    const UIBuildContext& context = builder.GetContext();
    const XmlAttribute* horizontal = GetAttribute("horizontal", node, nullptr);
    const bool vertical = horizontal == nullptr || !GetBoolAttribute(horizontal, name);
    const XmlAttribute* backToZero = GetAttribute("go-back-to-zero", node, nullptr);
    const bool goBackToZero = backToZero == nullptr || GetBoolAttribute(backToZero, name);
    const XmlAttribute* foreground = GetAttribute("fg-image", node, nullptr);
    ThrowAttributeRequired(foreground, __FILE__, __LINE__, "fg-image");
    const std::string path = SubstituteSkinConstants(AttributeValue(foreground), context.stringConstants,
                                                     "Attribute (fg-image) of component " + name);
    const juce::Image image = MorvaneImageManager::GetInstance()->GetImageByPath(path, std::string());
    const ParametersAttributes binding = ReadMultiParametersAttributes(node, name, context);
    return std::make_unique<VuMeter>(name, &builder, binding.id, vertical, goBackToZero, image);
}

// The cube root keeps the sign and gives the range around 0 dB more room. Amplitude 1 is 0 dB and
// gives 4.93 / 6.75, about 0.73; amplitude 0.5 is about -6 dB and gives 0.46. Holding the
// amplitude first keeps zero and negative values away from the logarithm.
float VuMeter::LevelOfAmplitude(float amplitude)
{
    const float held = std::clamp(amplitude, kMinAmplitude, kMaxAmplitude);
    const float decibels = 20.0f * std::log10(held);
    return (std::cbrt(decibels) - kBottom) / (kTop - kBottom);
}

void VuMeter::UpdateFromParameter(ParamId)
{
    // The timer already polls the parameter in this mode, and storing the raw amplitude here would
    // upset the fall.
    if (m_goBackToZero)
        return;
    RunGuarded("UpdateFromParameter", [this] {
        m_level = GetParameterController(GetParamIdAtIndex(0))->GetValue();
        repaint();
    });
}

void VuMeter::timerCallback()
{
    RunGuarded("timerCallback", [this] {
        const float peak = LevelOfAmplitude(GetParameterController(GetParamIdAtIndex(0))->GetValue());
        // Compared with the level already fallen, not with the last peak, so a quieter signal can
        // restart the fall. A peak that is not a number fails the test and is ignored.
        if (peak > m_level)
        {
            m_level = peak;
            m_decayCount = kDecaySteps;
            m_decayStep = peak * 0.1f;
            repaint();
        }
        // The count drops before it is used, also in the tick that takes a new peak. With a peak
        // of 0.8 the step is 0.08, so a count of 6 becomes 5 and gives 0.40. A count already below
        // 0 means the meter is at rest and nothing is repainted.
        const int count = m_decayCount;
        m_decayCount = count - 1;
        if (count < 0)
            return;
        // The fall counted from the peak rather than summed, so that it ends at exactly 0.
        m_level = m_decayStep * static_cast<float>(m_decayCount);
        if (m_level < 0.0f)
        {
            m_level = 0.0f;
            m_decayCount = -1;
        }
        repaint();
    });
}

void VuMeter::PaintComponent(juce::Graphics& g)
{
    SmartComponent::PaintComponent(g);
    if (!m_foreground.isValid())
        return;
    const int w = m_foreground.getWidth();
    const int h = m_foreground.getHeight();
    // A value outside 0..1 (direct mode) is drawn as the nearest end.
    const float level = std::isnan(m_level) ? 0.0f : std::clamp(m_level, 0.0f, 1.0f);
    if (m_vertical)
    {
        // Source and target are the same rectangle, so the image is uncovered in place, never
        // scaled. At level 0.25 an image 100 high has top 75 and shows its lowest 25 rows.
        const int top = static_cast<int>((1.0f - level) * static_cast<float>(h));
        if (top < h)
            g.drawImage(m_foreground, 0, top, w, h - top, 0, top, w, h - top);
    }
    else
    {
        const int width = static_cast<int>(static_cast<float>(w) * level);
        if (width > 0)
            g.drawImage(m_foreground, 0, 0, width, h, 0, 0, width, h);
    }
}

} // namespace Morvane::JuceMorvaneLib
