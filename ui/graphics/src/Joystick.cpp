/*
 * Shows two parameters as one joystick picture, taken from a film strip whose frames are laid out
 * as a diamond. Painting reads both controllers afresh and picks the frame with FrameOfValues, so
 * no value is cached for display. A press opens an edit on both parameters and notes their values,
 * drags write both from those start values plus the turned mouse distance, and the release closes
 * the edits. The mappings serve the display text, not the drag.
 */
#include "ui/graphics/Joystick.h"

#include "ui/skin/MidiAssignable.h"
#include "ui/skin/ImageManager.h"
#include "ui/skin/NodeExpansion.h"
#include "ui/skin/ParametersAttributes.h"
#include "ui/skin/Tooltip.h"
#include "ui/skin/UIBuilder.h"
#include "ui/widgets/Slider.h"

#include "base/core/Exception.h"
#include "base/core/Log.h"

#include "BoundParameters.h"
#include "DiamondTurn.h"

#include <algorithm>
#include <cmath>

namespace Morvane::JuceMorvaneLib {

using namespace DeclarativeUI;

namespace {

constexpr const char* kJoystickSource = "jucemorvanelib/src/widgets/joystick";
constexpr std::size_t kJoystickRoles = 2;

// The diamond: frames per row, the first frame of each row, and each row's half width (one
// more row, 11, reached at X = 0 and Y = 1).
constexpr int kRowFrames[Joystick::kRows] = { 1, 3, 5, 7, 9, 11, 9, 7, 5, 3, 1 };
// Running sum of the row lengths: row 5 starts at 25 and has 11 frames, so row 6 starts at 36. The
// last row starts at 60, which makes 61 frames in all. The three tables must change together.
constexpr int kRowFirst[Joystick::kRows] = { 0, 1, 4, 9, 16, 25, 36, 45, 52, 57, 60 };
constexpr int kRowHalfWidth[Joystick::kRows + 1] = { 0, 1, 2, 3, 4, 5, 4, 3, 2, 1, 0, 0 };

// Truncated toward zero and held within [low, high]; NaN gives low.
int TruncHeld(float value, int low, int high)
{
    // Clamping lets NaN through and casting it to int is undefined, so it is handled first.
    // Clamping before the cast likewise keeps large values within what an int can hold.
    if (std::isnan(value))
        return low;
    return static_cast<int>(std::clamp(std::trunc(value), static_cast<float>(low), static_cast<float>(high)));
}

} // namespace

Joystick::Joystick(const std::string& name, const JoystickAttributes& attributes,
                   IParameterControllerGenerator* generator, const std::vector<ParamId>& parameterIds)
    : SmartComponent(name), IViewControlled(generator, parameterIds, this), m_strip(attributes.image, attributes.frames),
      m_loadedImage(attributes.image), m_ids(parameterIds)
{
    // The controllers are found through m_ids[0] and m_ids[1], so the count has to be checked
    // before the first use of either.
    RequireParameterCount(m_ids, kJoystickRoles, name);
    SetClickOnMouseDown(true);
    // Frames are stacked vertically: a strip 3904 pixels high with 61 frames gives a view 64 high.
    // Without a frame count the whole image sets the size.
    if (attributes.image.isValid())
        setSize(attributes.image.getWidth(),
                attributes.frames > 0 ? attributes.image.getHeight() / attributes.frames : attributes.image.getHeight());
    // Start with the parameters' own mappings; the skin may replace them below.
    m_xMapping = XController()->GetMapping();
    m_yMapping = YController()->GetMapping();
    m_pressX = XController()->GetValue();
    m_pressY = YController()->GetValue();
    setRepaintsOnMouseActivity(true);
    repaint();
    if (attributes.customRange)
    {
        m_xMapping = attributes.xMapping;
        m_yMapping = attributes.xMapping;
    }
    // Applied after the custom range, which would otherwise overwrite the precision. A value of -1
    // leaves the mappings as they are.
    if (attributes.precision != -1)
        for (MappingTools::Mapping* mapping : { &m_xMapping, &m_yMapping })
        {
            mapping->precision = attributes.precision;
            mapping->fineTunePrecision = 1;
        }
}

std::unique_ptr<SmartComponent> Joystick::Create(XmlNode* node, const std::string& name,
                                                 IMidiAssignmentManager* manager, UIBuilder& builder)
{
    const UIBuildContext& context = builder.GetContext();
    const ParametersAttributes binding = ReadMultiParametersAttributes(node, name, context);
    const std::vector<ParamId> ids = BoundParameterIds(binding);
    // Checked before the view is made, since the base classes receive the ids before the
    // constructor body can test them.
    RequireParameterCount(ids, kJoystickRoles, name);
    const JoystickAttributes attributes = ReadAttributes(node, context);
    auto joystick = std::make_unique<Joystick>(name, attributes, &builder, ids);
    // Needs the finished object, as the joystick itself is passed along.
    joystick->InitMidiAssignables(manager, joystick.get());
    if (binding.paramTooltip && builder.GetParamTooltipManager() != nullptr)
        builder.GetParamTooltipManager()->AddComponent(joystick.get(), joystick.get());
    return joystick;
}

JoystickAttributes Joystick::ReadAttributes(XmlNode* node, const UIBuildContext& context)
{
    JoystickAttributes result;
    const XmlNode* style = GetPredefinedStyle(GetAttribute("predefined-style", node, nullptr), context.predefinedStyles);
    const auto attribute = [&](const char* name) { return GetAttribute(name, node, style); };
    if (const XmlAttribute* image = attribute("image"))
    {
        const std::string path =
            SubstituteSkinConstants(AttributeValue(image), context.stringConstants, "Attribute (image) of joystick");
        result.image = MorvaneImageManager::GetInstance()->GetImageByPath(path, {});
        // The frame count can come from the image path; image-nb is needed only when the path
        // gives none.
        if (!Slider::FrameCountOfPath(path, result.frames))
        {
            const XmlAttribute* count = attribute("image-nb");
            ThrowAttributeRequired(count, kJoystickSource, __LINE__, "image-nb");
            result.frames = AttributeAsInt(count);
        }
    }
    result.customRange = Slider::ReadMappingAttributes(node, style, result.xMapping);
    // The skin describes one range, which serves both axes.
    result.yMapping = result.xMapping;
    if (const XmlAttribute* precision = attribute("mapping-precision"))
        result.precision = AttributeAsInt(precision);
    return result;
}

// Picks the strip frame for a pair of values. After the turn, v selects the row and the distance
// of u from 0.5 selects the column. For u = 0.5 and v = 0.5 the row is 5, the offset 0 and the
// column 5, so the frame is 25 + 5 = 30, the middle of the 61.
int Joystick::FrameOfValues(float x, float y, int frames)
{
    if (frames <= 0)
        return 0;
    float u = x;
    float v = y;
    Diamond::ToDiamond(u, v);
    const int row = TruncHeld(static_cast<float>(kRows) * v, 0, kRows);
    // Negated, so a larger u gives a smaller offset and a column further right: u = 0.7 gives
    // -2.2, cut to -2, and in row 5 column 5 + 2 = 7.
    const int offset = TruncHeld(-static_cast<float>(kRows) * (u - 0.5f), -kRows, kRows);
    int column = kRowHalfWidth[row] - offset;
    // Row 11 occurs only at the very end, when v reaches 1. It has a half width but no frames, so
    // it is shown as row 10, frame 60.
    const int held = std::clamp(row, 0, kRows - 1);
    // Near the edges the offset can exceed the half width, so the column is held within the row
    // and does not run into a neighbouring one.
    column = std::clamp(column, 0, kRowFrames[held] - 1);
    // A strip of fewer frames than the diamond shows its last one for the frames it lacks.
    return std::min(kRowFirst[held] + column, frames - 1);
}

void Joystick::RotateToJoystickAxes(float& x, float& y) const
{
    // Changes both arguments in place; mouseDrag uses it to turn a screen distance into distances
    // along X and Y.
    Diamond::ToSquare(x, y);
}

IParameterController* Joystick::XController()
{
    return GetParameterController(m_ids[0]);
}

IParameterController* Joystick::YController()
{
    return GetParameterController(m_ids[1]);
}

// Index 0 is X and 1 is Y, each with its own mapping. Any other index formats the value 0 with the
// X mapping.
std::string Joystick::GetDisplayText(int index)
{
    const MappingTools::Mapping& mapping = index == 1 ? m_yMapping : m_xMapping;
    float value = 0.0f;
    if (index == 0)
        value = mapping.PositionToValue(XController()->GetValue());
    else if (index == 1)
        value = mapping.PositionToValue(YController()->GetValue());
    return mapping.FormatValue(value, false);
}

void Joystick::UpdateFromParameter(ParamId)
{
    // A repaint is enough, because PaintComponent asks the controllers for the current values.
    repaint();
}

void Joystick::PaintComponent(juce::Graphics& g)
{
    if (!m_strip.HasFrames())
        return;
    const int frame = FrameOfValues(XController()->GetValue(), YController()->GetValue(), m_strip.GetFrameCount());
    const juce::Rectangle<int> area = m_strip.FittedBounds(getWidth(), getHeight());
    m_strip.DrawFrame(g, frame, area, false);
    // Only the X parameter is asked for its learn state, which stands for the whole joystick. The
    // overlay fills the local bounds instead of the fitted area.
    if (const MidiAssignable* learn = GetMidiAssignable(m_ids[0]); learn != nullptr && learn->PaintLearnOverlay(g))
        m_strip.DrawFrame(g, frame, getLocalBounds(), true);
    // The hover and foreground passes draw the same frame again over the first, each after setting
    // its colour, and a fully transparent colour skips its pass. The foreground comes last and so
    // lies on top.
    if (isEnabled() && IsMouseOverItself() && GetHoverColour().getAlpha() != 0)
    {
        g.setColour(GetHoverColour());
        m_strip.DrawFrame(g, frame, area, true);
    }
    if (GetForegroundColour().getAlpha() != 0)
    {
        g.setColour(GetForegroundColour());
        m_strip.DrawFrame(g, frame, area, true);
    }
}

void Joystick::ReloadCache()
{
    // Scales from the image as loaded, not from the strip's current one, so repeated size changes
    // do not lose quality step by step.
    m_strip.SetImage(FilmStrip::RescaledToView(m_loadedImage, m_strip.GetFrameCount(), getWidth(), getHeight()));
}

void Joystick::mouseDown(const juce::MouseEvent& event)
{
    if (!isEnabled())
        return;
    RunGuarded("mouseDown", [this, &event] {
        const juce::Component::SafePointer<juce::Component> alive(this);
        // Both edits open together, even if the drag later moves along one axis, because every
        // write covers the pair. mouseUp closes both.
        XController()->BeginEdit();
        YController()->BeginEdit();
        if (alive == nullptr)
            return;
        // Start values for the whole drag; mouseDrag adds the total distance to them.
        m_pressX = XController()->GetValue();
        m_pressY = YController()->GetValue();
        SmartComponent::mouseDown(event);
    });
}

void Joystick::mouseDrag(const juce::MouseEvent& event)
{
    if (!isEnabled())
        return;
    RunGuarded("mouseDrag", [this, &event] {
        const bool fine = event.mods.isRightButtonDown() || event.mods.isCtrlDown();
        // Chosen anew on each event and applied to the full distance since the press, so pressing
        // or releasing Ctrl during a drag rescales all of it.
        const float sensitivity = fine ? kFineSensitivity : kSensitivity;
        // Distance since the press in pixels, not since the last event, so holding the result at 0
        // or 1 loses nothing: the value follows again once the mouse comes back far enough.
        float dx = static_cast<float>(event.getDistanceFromDragStartX());
        float dy = static_cast<float>(event.getDistanceFromDragStartY());
        RotateToJoystickAxes(dx, dy);
        // A turned distance of a quarter of the sensitivity adds 0.25: 0.5 becomes 0.75, while 0.9
        // is held at 1.
        const float offsetX = dx / sensitivity;
        const float offsetY = dy / sensitivity;
        // A false result ends the handler before any member or the base class is used again.
        if (!WriteParameterPair(*this, *this, m_ids, std::clamp(m_pressX + offsetX, 0.0f, 1.0f),
                                std::clamp(m_pressY + offsetY, 0.0f, 1.0f), true))
            return;
        repaint();
        // In this log the label mouseDiffX carries the scaled offset and offsetX the turned pixel
        // distance; the Y entry is the same.
        MORVANE_LOG("gui_event", kLogNotice, "Joystick::MouseDrag mGuiOldValueNormalizedX=", m_pressX,
                    " - mParamFloatValue=", XController()->GetValue(), "\n[LOG] ## sensitivity = ", sensitivity,
                    "\n[LOG] ## mouseDiffX = ", offsetX, "\n[LOG] ## offsetX = ", dx);
        MORVANE_LOG("gui_event", kLogNotice, "Joystick::MouseDrag mGuiOldValueNormalizedY=", m_pressY,
                    " - mParamFloatValue=", YController()->GetValue(), "\n[LOG] ## sensitivity = ", sensitivity,
                    "\n[LOG] ## mouseDiffY = ", offsetY, "\n[LOG] ## offsetY = ", dy);
        SmartComponent::mouseDrag(event);
    });
}

void Joystick::mouseUp(const juce::MouseEvent& event)
{
    if (!isEnabled())
        return;
    RunGuarded("mouseUp", [this, &event] {
        const juce::Component::SafePointer<juce::Component> alive(this);
        XController()->EndEdit();
        YController()->EndEdit();
        // Ending an edit can lead to the deletion of this view, so the base class is called only
        // while it still exists.
        if (alive != nullptr)
            SmartComponent::mouseUp(event);
    });
}

void Joystick::mouseDoubleClick(const juce::MouseEvent& event)
{
    if (!isEnabled())
        return;
    RunGuarded("mouseDoubleClick", [this, &event] {
        // Both parameters must allow a reset; otherwise neither is changed.
        if (!XController()->IsResetable() || !YController()->IsResetable())
            return;
        // With Ctrl the current values are written back unchanged, so the position stays and no
        // repaint is needed.
        if (event.mods.isCtrlDown())
        {
            (void)WriteParameterPair(*this, *this, m_ids, XController()->GetValue(), YController()->GetValue(), false);
            return;
        }
        // The reset goes to half of each default value: a default of 1 gives 0.5.
        if (WriteParameterPair(*this, *this, m_ids, 0.5f * XController()->GetDefaultValue(),
                               0.5f * YController()->GetDefaultValue(), true))
            repaint();
    });
}

} // namespace Morvane::JuceMorvaneLib
