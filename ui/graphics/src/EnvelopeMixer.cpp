/*
 * Shows a chain of points inside a diamond and lets the mouse drag one of them, each point being
 * an X and Y parameter pair in the unit square. Parameter values are read from the controllers
 * into m_values, turned into diamond coordinates and then into pixels for painting; a mouse
 * position takes the reverse path. A press picks the nearest point and opens an edit on both of
 * its parameters, drags write values relative to that press, and the release closes both edits.
 * m_selected carries the picked point between these handlers, counted from 1, with -1 for none.
 */
#include "ui/graphics/EnvelopeMixer.h"

#include "ui/skin/ImageManager.h"
#include "ui/skin/NodeExpansion.h"
#include "ui/skin/ParametersAttributes.h"
#include "ui/skin/Tooltip.h"
#include "ui/skin/UIBuilder.h"

#include "base/core/Exception.h"
#include "base/core/Log.h"

#include "BoundParameters.h"
#include "DiamondTurn.h"

#include <algorithm>
#include <cmath>

namespace Morvane::JuceMorvaneLib {

using namespace DeclarativeUI;

namespace {

constexpr const char* kMixerSource = "jucemorvanelib/src/widgets/envelopemixer";

// Role order is the layout of m_ids and m_values: point k, counted from 0, has X at 2 * k and Y at
// 2 * k + 1. The names serve the message about a parameter that is not bound.
constexpr const char* kRoleNames[EnvelopeMixer::kRoles] = { "X0", "Y0", "X1", "Y1", "X2",
                                                            "Y2", "X3", "Y3", "X4", "Y4" };
// Same pairing as the roles: the off image of point k sits at 2 * k, the on image at 2 * k + 1.
// PaintPointImage computes its index from this order.
constexpr const char* kImageNames[EnvelopeMixer::kRoles] = { "2Off.png", "2On.png", "3Off.png", "3On.png", "4Off.png",
                                                             "4On.png",  "5Off.png", "5On.png", "6Off.png", "6On.png" };

// The visible window of the diamond, with margins for the corner labels.
constexpr float kXMin = -0.43f;
// The window runs from -0.43 to 1.41 across and from -0.3 to 1.28 down, so the range 0..1 lies
// well inside the view. ValueToPixel and PixelToValue must share these numbers, or a press would
// miss the drawn point.
constexpr float kXSpan = 1.84f;
constexpr float kYMin = -0.3f;
constexpr float kYSpan = 1.58f;

constexpr float kLabelHeight = 9.0f;

// Within 0..1; below 0 or not a number gives 0.
float MixerUnit(float value)
{
    // The comparison is false for NaN, so NaN takes the 0 branch and never reaches std::min.
    return value > 0.0f ? std::min(value, 1.0f) : 0.0f;
}

// A drag divisor of the skin: 0 would divide by zero, so it falls back to the default.
int ReadDragPrecision(const XmlAttribute* attribute, int fallback)
{
    // A missing attribute is normal and takes the fallback silently; only a value of 0 is logged.
    if (attribute == nullptr)
        return fallback;
    const int value = AttributeAsInt(attribute);
    // Negative values pass on purpose of the test for 0 alone; in mouseDrag the sign decides which
    // way the point moves.
    if (value != 0)
        return value;
    MORVANE_LOG("description", kLogWarning, "envelope mixer: ", AttributeValue(attribute),
                " is no drag precision, set it to ", fallback);
    return fallback;
}

} // namespace

// The view and its controllers are set up by the base classes before the body runs. The check for
// missing roles then has to come before ReadRole, which indexes m_ids without a range check.
EnvelopeMixer::EnvelopeMixer(const std::string& name, const EnvelopeMixerAttributes& attributes,
                             IParameterControllerGenerator* generator, const std::vector<ParamId>& parameterIds)
    : SmartComponent(name), IViewControlled(generator, parameterIds, this), m_images(attributes.images),
      m_ids(parameterIds), m_precision(attributes.coarsePrecision), m_coarsePrecision(attributes.coarsePrecision),
      m_finePrecision(attributes.finePrecision), m_printText(attributes.printText)
{
    SetClickOnMouseDown(true);
    if (m_printText)
        m_labelFont = juce::Font(kLabelHeight, juce::Font::plain);
    if (const std::string missing = MissingRole(m_ids); !missing.empty())
        throw CException("EnvelopeMixer::Create : unable to find parameter attached to " + missing, kMixerSource, __LINE__);
    // Outside RunGuarded, unlike the read in UpdateFromParameter, so an exception from a
    // controller here leaves the constructor.
    for (int role = 0; role < kRoles; ++role)
        ReadRole(role);
    setRepaintsOnMouseActivity(true);
    // The id is ignored by the callee: it reads all roles again and asks for a repaint.
    UpdateFromParameter(m_ids[0]);
}

std::unique_ptr<SmartComponent> EnvelopeMixer::Create(XmlNode* node, const std::string& name, IMidiAssignmentManager*,
                                                      UIBuilder& builder)
{
    const UIBuildContext& context = builder.GetContext();
    const ParametersAttributes binding = ReadMultiParametersAttributes(node, name, context);
    const std::vector<ParamId> ids = BoundParameterIds(binding);
    // Before the view is made: an empty list would otherwise fail with the binding's message.
    if (const std::string missing = MissingRole(ids); !missing.empty())
        throw CException("EnvelopeMixer::Create : unable to find parameter attached to " + missing, kMixerSource, __LINE__);
    const EnvelopeMixerAttributes attributes = ReadAttributes(node, context);
    auto mixer = std::make_unique<EnvelopeMixer>(name, attributes, &builder, ids);
    if (binding.paramTooltip && builder.GetParamTooltipManager() != nullptr)
        builder.GetParamTooltipManager()->AddComponent(mixer.get(), mixer.get());
    return mixer;
}

EnvelopeMixerAttributes EnvelopeMixer::ReadAttributes(XmlNode* node, const UIBuildContext& context)
{
    EnvelopeMixerAttributes result;
    // The style's own name is looked up on the node alone, as no style is known yet; the lambda
    // below passes both node and style.
    const XmlNode* style = GetPredefinedStyle(GetAttribute("predefined-style", node, nullptr), context.predefinedStyles);
    const auto attribute = [&](const char* name) { return GetAttribute(name, node, style); };
    if (const XmlAttribute* path = attribute("img-path"))
    {
        const std::string prefix =
            SubstituteSkinConstants(AttributeValue(path), context.stringConstants, "Attribute (img-path) of envelopemixer");
        // Prefix and file name are joined with no separator, so img-path must end with its own
        // slash if it names a folder: "mix_" gives "mix_2Off.png". Without img-path the list stays
        // empty and only the lines are drawn.
        for (const char* file : kImageNames)
            result.images.push_back(
                MorvaneImageManager::GetInstance()->GetImageByPath(prefix + file, context.currentSkin));
    }
    result.coarsePrecision = ReadDragPrecision(attribute("mouse-precision"), kDefaultCoarsePrecision);
    result.finePrecision = ReadDragPrecision(attribute("mouse-precision-finetune"), kDefaultFinePrecision);
    if (const XmlAttribute* print = attribute("print-text"))
        result.printText = GetBoolAttribute(print, AttributeValue(GetAttribute("title", node, nullptr)));
    return result;
}

// Gives the name of the first role without a parameter, either because the list is too short or
// because its id is a default one; an empty string means all are bound. Three ids give "Y1", the
// role at index 3. Ids beyond the last role are ignored.
std::string EnvelopeMixer::MissingRole(const std::vector<ParamId>& parameterIds)
{
    for (int role = 0; role < kRoles; ++role)
        if (static_cast<std::size_t>(role) >= parameterIds.size() ||
            parameterIds[static_cast<std::size_t>(role)] == ParamId())
            return kRoleNames[role];
    return {};
}

void EnvelopeMixer::ReadRole(int role)
{
    m_values[static_cast<std::size_t>(role)] =
        GetParameterController(m_ids[static_cast<std::size_t>(role)])->GetValue();
}

void EnvelopeMixer::RefreshPoint(int point)
{
    // Points count from 1 here, so 3 reads roles 4 and 5, which are X2 and Y2. The test also turns
    // away -1, the value for no selection.
    if (point < 1 || point > kPoints)
        return;
    ReadRole(2 * (point - 1));
    ReadRole(2 * (point - 1) + 1);
}

juce::Point<int> EnvelopeMixer::ValueToPixel(float x, float y) const
{
    Diamond::ToDiamond(x, y);
    // The cast truncates, so adding 0.5 rounds to the nearest pixel. With a width of 201, a turned
    // x of 0.5 gives 0.93 / 1.84 * 200 + 0.5, about 101.6, and so pixel 101.
    const float px = (x - kXMin) / kXSpan * static_cast<float>(getWidth() - 1) + 0.5f;
    const float py = (y - kYMin) / kYSpan * static_cast<float>(getHeight() - 1) + 0.5f;
    return { static_cast<int>(px), static_cast<int>(py) };
}

bool EnvelopeMixer::PixelToValue(juce::Point<int> pixel, float& x, float& y) const
{
    // Avoids a division by zero before the view has a size; x and y are then left as they were. On
    // success the values are not held within 0..1.
    if (getWidth() <= 0 || getHeight() <= 0)
        return false;
    x = static_cast<float>(pixel.x) / static_cast<float>(getWidth()) * kXSpan + kXMin;
    y = static_cast<float>(pixel.y) / static_cast<float>(getHeight()) * kYSpan + kYMin;
    Diamond::ToSquare(x, y);
    return true;
}

// Finds the point nearest to a position in the unit square, comparing squared distances to save
// the root. The strict comparison keeps the lower point on a tie, so of points lying on each other
// the first is taken. Returns false when none is near enough, or when the view was deleted during
// the edit start.
bool EnvelopeMixer::GrabPoint(float x, float y)
{
    int best = -1;
    float bestDistance = 0.0f;
    for (int k = 0; k < kPoints; ++k)
    {
        const float dx = m_values[static_cast<std::size_t>(2 * k)] - x;
        const float dy = m_values[static_cast<std::size_t>(2 * k + 1)] - y;
        const float distance = dx * dx + dy * dy;
        if (best == -1 || distance < bestDistance)
        {
            best = k;
            bestDistance = distance;
        }
    }
    // Written as a negation so that a NaN distance also counts as too far.
    if (!(bestDistance <= kGrabDistanceSquared))
    {
        m_selected = -1;
        return false;
    }
    m_selected = best + 1;
    // BeginEdit can reach listeners that delete this view, so members may be used again only after
    // the pointer has been checked.
    const juce::Component::SafePointer<juce::Component> alive(this);
    GetParameterController(m_ids[static_cast<std::size_t>(2 * best)])->BeginEdit();
    if (alive == nullptr)
        return false;
    GetParameterController(m_ids[static_cast<std::size_t>(2 * best + 1)])->BeginEdit();
    // The drag starts from the stored values, the same ones the point was drawn and picked with.
    m_pressValueX = m_values[static_cast<std::size_t>(2 * best)];
    m_pressValueY = m_values[static_cast<std::size_t>(2 * best + 1)];
    return true;
}

std::array<EnvelopeMixer::WeightLabel, 4> EnvelopeMixer::WeightLabels(float x, float y, int width, int height)
{
    const auto percent = [](float weight) { return std::to_string(static_cast<int>(weight * 100.0f)) + "%"; };
    // Bilinear weights of the corners, in the order left, top, right, bottom. For x = 0.25 and y =
    // 0.5 they are 37%, 12%, 12% and 37%: the cast cuts the fraction, so the labels need not add
    // up to 100.
    return { { { percent((1.0f - x) * (1.0f - y)), 13, height / 2 + 3 },
               { percent(x * (1.0f - y)), width / 2, 11 },
               { percent(x * y), width - 13, height / 2 + 3 },
               { percent((1.0f - x) * y), width / 2, height - 5 } } };
}

void EnvelopeMixer::UpdateFromParameter(ParamId)
{
    RunGuarded("UpdateFromParameter", [this] {
        for (int role = 0; role < kRoles; ++role)
            ReadRole(role);
        repaint();
    });
}

void EnvelopeMixer::PaintComponent(juce::Graphics& g)
{
    std::array<juce::Point<int>, kPoints> pixels;
    for (int k = 0; k < kPoints; ++k)
        pixels[static_cast<std::size_t>(k)] =
            ValueToPixel(m_values[static_cast<std::size_t>(2 * k)], m_values[static_cast<std::size_t>(2 * k + 1)]);
    // Lines go first so that the point images cover their ends. The colour stays set and is also
    // the one PaintWeights writes its text in.
    g.setColour(m_lineColour);
    for (std::size_t k = 0; k + 1 < pixels.size(); ++k)
        g.drawLine(pixels[k].toFloat().x, pixels[k].toFloat().y, pixels[k + 1].toFloat().x, pixels[k + 1].toFloat().y,
                   1.0f);
    for (int k = 0; k < kPoints; ++k)
        PaintPointImage(g, k + 1, pixels[static_cast<std::size_t>(k)]);
    // mouseUp clears the selection, so the weights show only while a point is held.
    if (m_printText && m_selected != -1)
        PaintWeights(g, m_selected);
}

void EnvelopeMixer::PaintPointImage(juce::Graphics& g, int point, juce::Point<int> at)
{
    // Point 2 uses image 2 when idle and image 3 when selected. A missing or invalid image leaves
    // the point undrawn.
    const std::size_t index = static_cast<std::size_t>(2 * (point - 1) + (point == m_selected ? 1 : 0));
    if (index >= m_images.size() || !m_images[index].isValid())
        return;
    const juce::Image& image = m_images[index];
    g.drawImageAt(image, at.x - image.getWidth() / 2, at.y - image.getHeight() / 2);
}

void EnvelopeMixer::PaintWeights(juce::Graphics& g, int point)
{
    g.setFont(m_labelFont);
    const auto labels = WeightLabels(m_values[static_cast<std::size_t>(2 * (point - 1))],
                                     m_values[static_cast<std::size_t>(2 * (point - 1) + 1)], getWidth(), getHeight());
    for (const WeightLabel& label : labels)
        g.drawSingleLineText(label.text, label.x, label.baseline, juce::Justification::horizontallyCentred);
}

void EnvelopeMixer::mouseDown(const juce::MouseEvent& event)
{
    if (!isEnabled())
        return;
    RunGuarded("mouseDown", [this, &event] {
        const juce::Component::SafePointer<juce::Component> alive(this);
        float x = 0.0f;
        float y = 0.0f;
        if (PixelToValue(event.getPosition(), x, y) && GrabPoint(x, y))
        {
            const bool fine = event.mods.isCommandDown() || event.mods.isRightButtonDown();
            // Chosen once at the press and kept for the whole drag, even if the keys change
            // meanwhile.
            m_precision = fine ? m_finePrecision : m_coarsePrecision;
            m_pressX = x;
            m_pressY = y;
            repaint();
        }
        // The base class gets the press whether or not a point was picked, but not once the view
        // is gone.
        if (alive != nullptr)
            SmartComponent::mouseDown(event);
    });
}

void EnvelopeMixer::mouseDrag(const juce::MouseEvent& event)
{
    if (!isEnabled())
        return;
    RunGuarded("mouseDrag", [this, &event] {
        const juce::Component::SafePointer<juce::Component> alive(this);
        float x = 0.0f;
        float y = 0.0f;
        // ReadDragPrecision already replaces 0, but the constructor accepts any attributes, so the
        // divisor is checked again.
        if (m_selected != -1 && m_precision != 0 && PixelToValue(event.getPosition(), x, y))
        {
            const int point = m_selected;
            const float divisor = static_cast<float>(m_precision);
            // Measured from the press, not from the last event, so rounding does not add up. The
            // distance is subtracted: from 0.4 with the mouse 0.2 further on, a divisor of -10
            // gives 0.42 and one of 10 gives 0.38.
            const float newX = MixerUnit(m_pressValueX - (x - m_pressX) / divisor);
            const float newY = MixerUnit(m_pressValueY - (y - m_pressY) / divisor);
            SetParameterValue(m_ids[static_cast<std::size_t>(2 * (point - 1))], newX, false);
            if (alive == nullptr)
                return;
            SetParameterValue(m_ids[static_cast<std::size_t>(2 * (point - 1) + 1)], newY, false);
            if (alive == nullptr)
                return;
            // Reads back what the controllers now hold, which is what gets painted, rather than
            // assuming the written values were taken unchanged.
            RefreshPoint(point);
            repaint();
        }
        SmartComponent::mouseDrag(event);
    });
}

void EnvelopeMixer::mouseUp(const juce::MouseEvent& event)
{
    if (!isEnabled())
        return;
    RunGuarded("mouseUp", [this, &event] {
        const juce::Component::SafePointer<juce::Component> alive(this);
        m_pressX = 0.0f;
        m_pressY = 0.0f;
        if (m_selected != -1)
        {
            const int point = m_selected;
            // Cleared before EndEdit, so anything that runs from those calls already finds no
            // point selected; the local copy still names the parameters.
            m_selected = -1;
            GetParameterController(m_ids[static_cast<std::size_t>(2 * (point - 1))])->EndEdit();
            if (alive == nullptr)
                return;
            GetParameterController(m_ids[static_cast<std::size_t>(2 * (point - 1) + 1)])->EndEdit();
            if (alive == nullptr)
                return;
            repaint();
        }
        SmartComponent::mouseUp(event);
    });
}

} // namespace Morvane::JuceMorvaneLib
