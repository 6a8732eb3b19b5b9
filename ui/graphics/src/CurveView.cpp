/*
 * Shows a curve parameter, stored as a block of floats, as a path, with optional fading trails or
 * a moving gradient, and lets an editor version draw straight segments into it. Parameter changes
 * go to UpdateFromParameter, which rebuilds the paths from the block; painting then just strokes
 * them. Tick refreshes the trails or the gradient between such changes. In the editor a drag fills
 * a separate buffer and previews it, and mouseUp copies it into the block, hands that to the
 * controller and records a snapshot for Undo and Redo. Block sizes are read again before use
 * because they may change.
 */
#include "ui/graphics/CurveView.h"

#include "ui/skin/Colour.h"
#include "ui/skin/NodeExpansion.h"
#include "ui/skin/ParametersAttributes.h"
#include "ui/skin/Tooltip.h"
#include "ui/skin/UIBuilder.h"

#include "base/core/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace Morvane::JuceMorvaneLib {

using namespace DeclarativeUI;

namespace {

constexpr const char* kCategory = "parameters";

// The block's floats are read and written bytewise: the controller owns the bytes and
// promises no alignment.
float FloatAt(const ParameterDataBlock& block, std::size_t index)
{
    float value = 0.0f;
    std::memcpy(&value, static_cast<const char*>(block.data) + index * sizeof(float), sizeof(float));
    return value;
}

void SetFloatAt(const ParameterDataBlock& block, std::size_t index, float value)
{
    std::memcpy(static_cast<char*>(block.data) + index * sizeof(float), &value, sizeof(float));
}

// Counts whole floats, so 10 bytes give 2, and a block without data gives 0 whatever its size
// says.
int FloatCount(const ParameterDataBlock& block)
{
    if (block.data == nullptr)
        return 0;
    return static_cast<int>(std::min<std::size_t>(block.bytes / sizeof(float), std::numeric_limits<int>::max()));
}

// A product truncated toward zero; outside int (NaN included) it counts as the lowest int.
int TruncOrLowest(double value)
{
    // The test is written as a negated range so that NaN, which fails every comparison, also takes
    // this branch and never reaches the cast.
    if (!(value >= static_cast<double>(std::numeric_limits<int>::min()) &&
          value <= static_cast<double>(std::numeric_limits<int>::max())))
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

// A stored position as a point index; -2 for one that is no index of the curve.
int PositionIndex(float position, int pointCount)
{
    // With 100 points, 3.7 gives 3, 100 gives -2 and -1.5 gives -1. UpdateRemanence treats both
    // negative results as no position.
    if (!(position >= 0.0f && position < static_cast<float>(pointCount)))
        return std::trunc(position) == -1.0f ? -1 : -2;
    return static_cast<int>(position);
}

template <class... Pieces>
void LogError(const Pieces&... pieces)
{
    CSingleton<CLog>::GetInstance()->LogArgs(kCategory, kLogError, pieces...);
}

std::vector<ParamId> BoundIds(const ParametersAttributes& binding)
{
    if (!binding.ids.empty())
        return binding.ids;
    return { binding.id };
}

// Paths are first built with the point index as x and the row in pixels as y, then stretched in x
// only. Index pointCount would land on the right edge, so with 100 points in 200 pixels the last
// point, 99, is at 198. Without points the scale stays 1.
juce::AffineTransform PointUnitsToPixels(int width, int pointCount)
{
    return juce::AffineTransform::scale(pointCount > 0 ? static_cast<float>(width) / static_cast<float>(pointCount) : 1.0f,
                                        1.0f);
}

} // namespace

// --- CurveSmallView ---

CurveSmallView::CurveSmallView(const std::string& name, const std::vector<ParamId>& ids,
                               const std::vector<std::string>& names, juce::Colour colour,
                               IParameterControllerGenerator* generator)
    : SmartComponent(name), IViewControlled(generator, ids, this), m_curveColour(colour), m_remanenceColour(colour)
{
    // Ids and role names are matched by position, up to the shorter list. An id without a name or
    // with an unknown one is logged and takes no role. A role equal to ParamId() counts as not
    // bound in all the code below.
    const std::size_t pairs = std::min(ids.size(), names.size());
    for (std::size_t i = 0; i < pairs; ++i)
    {
        const std::string& role = names[i];
        if (role == "Curve")
            m_curveId = ids[i];
        else if (role == "Remanence")
            m_remanenceId = ids[i];
        else if (role == "Tracking")
            m_trackingId = ids[i];
        else if (role == "Quantization")
            m_quantizationId = ids[i];
        else if (role == "Active")
            m_activeId = ids[i];
        else
            LogError("Invalid param name for curve view ", role);
    }
    for (std::size_t i = pairs; i < ids.size(); ++i)
        LogError("No param name for curve view ", name, ", id ", ids[i]);
    // A plain curve changes only through its parameters and needs no timer; trails and tracking
    // move on their own.
    if (m_remanenceId != ParamId() || m_trackingId != ParamId())
        startTimer(kTimerMs);
}

CurveSmallView::~CurveSmallView()
{
    stopTimer();
}

std::unique_ptr<SmartComponent> CurveSmallView::Create(XmlNode* node, const std::string& name, UIBuilder& builder)
{
    const UIBuildContext& context = builder.GetContext();
    const ParametersAttributes binding = ReadMultiParametersAttributes(node, name, context);
    const ColourAttribute colour = ReadColourAttribute(node, context);
    return std::make_unique<CurveSmallView>(name, BoundIds(binding), binding.texts, colour.colour, &builder);
}

// An attribute on the node or its predefined style replaces the fallback. Without one, the text
// stays empty and the colour is the fallback.
ColourAttribute CurveSmallView::ReadColourAttribute(XmlNode* node, const UIBuildContext& context, juce::Colour fallback)
{
    const XmlNode* style = GetPredefinedStyle(GetAttribute("predefined-style", node, nullptr), context.predefinedStyles);
    ColourAttribute result { std::string(), fallback };
    if (const XmlAttribute* colour = GetAttribute("color", node, style))
    {
        result.text = AttributeValue(colour);
        result.colour = AColour::ParseColour(colour);
    }
    return result;
}

// An unknown role name and a known role that is not bound give the same answer, ParamId().
ParamId CurveSmallView::RoleId(const char* role) const
{
    const std::string name(role);
    if (name == "Curve")
        return m_curveId;
    if (name == "Remanence")
        return m_remanenceId;
    if (name == "Tracking")
        return m_trackingId;
    if (name == "Quantization")
        return m_quantizationId;
    if (name == "Active")
        return m_activeId;
    return ParamId();
}

ParameterDataBlock CurveSmallView::CurveBlock()
{
    return GetParameterController(m_curveId)->GetData();
}

// The half span links x in -1..1 to point indices: 101 points give 50, so x = 0 is point 50 and x
// = 1 is point 100. It must be taken again whenever the block is, before XToPointIndex is used.
void CurveSmallView::TakePointCount(const ParameterDataBlock& block)
{
    m_pointCount = FloatCount(block);
    m_halfSpan = static_cast<float>(m_pointCount - 1) * 0.5f;
}

void CurveSmallView::UpdateAfterChildrenLoading()
{
    TakePointCount(CurveBlock());
    // A column takes 128 bytes, that is 32 floats, so a block of 1280 bytes holds 10 columns.
    if (m_remanenceId != ParamId())
        m_remanenceColumns = static_cast<int>(GetParameterController(m_remanenceId)->GetData().bytes / 128u);
    if (m_trackingId != ParamId())
        m_trackingValues.resize(static_cast<std::size_t>(m_pointCount), 0);
    // The widget has its size now: the paths are built for it.
    UpdateFromParameter(m_curveId);
}

// Logs and returns false for a block without data or shorter than one float. After true, the point
// count is at least 1 and reading index 0 is valid, which the path builders rely on.
bool CurveSmallView::CheckData()
{
    IParameterController* controller = GetParameterController(m_curveId);
    const ParameterDataBlock block = controller->GetData();
    if (block.data == nullptr)
    {
        LogError("Data not found for parameter ", controller->GetName());
        return false;
    }
    if (block.bytes <= 3)
    {
        LogError("Data number incorrect ", controller->GetName());
        return false;
    }
    return true;
}

// Rounds to the nearest point. For x within -1..1, as FromPixel returns it, the index lies between
// 0 and the last point.
int CurveSmallView::XToPointIndex(float x) const
{
    return static_cast<int>(std::round((x + 1.0f) * m_halfSpan));
}

// Maps x from -1..1 to left..right and v from 1..-1 to top..bottom. In a view of 200 by 100, (0.5,
// 0.5) becomes (150, 25). Results are clamped to the view, and NaN ends at 0.
juce::Point<int> CurveSmallView::ToPixel(float x, float v) const
{
    const int w = getWidth();
    const int h = getHeight();
    const int px = TruncOrLowest((static_cast<double>(x) + 1.0) * w * 0.5);
    const int py = TruncOrLowest((1.0 - static_cast<double>(v)) * h * 0.5);
    return { std::clamp(px, 0, w), std::clamp(py, 0, h) };
}

// The inverse of ToPixel: (150, 25) in 200 by 100 gives (0.5, 0.5). A mouse outside the view gives
// the value of the nearest edge, and a size of 0 counts as 1 so that nothing is divided by zero.
juce::Point<float> CurveSmallView::FromPixel(int px, int py) const
{
    const float w = static_cast<float>(std::max(getWidth(), 1));
    const float h = static_cast<float>(std::max(getHeight(), 1));
    return { std::clamp(2.0f * static_cast<float>(px) / w - 1.0f, -1.0f, 1.0f),
             std::clamp(1.0f - 2.0f * static_cast<float>(py) / h, -1.0f, 1.0f) };
}

void CurveSmallView::UpdateQuantization()
{
    IParameterController* controller = GetParameterController(m_quantizationId);
    // The value times the number of texts, cut to a whole number, picks the grid: 0.4 with 8 texts
    // gives 3.2, so k = 3 and 8 steps. Any k outside 1 to 7 turns quantization off.
    const int k = TruncOrLowest(static_cast<double>(controller->GetValue()) * controller->GetNbTexts());
    static constexpr int kSteps[] = { 16, 12, 8, 6, 4, 3, 2 };
    m_quantizationSteps = (k >= 1 && k <= 7) ? kSteps[k - 1] : 0;
}

// Moves an index back to the start of its grid cell, so a whole cell shows one value. With 8 steps
// a cell is 6 points and index 10 becomes 6. The result never exceeds i, so it stays inside the
// block when i does. The step counts in kSteps all divide 48; one above 48 would make the integer
// divisor 0.
int CurveSmallView::Quantized(int i) const
{
    if (m_quantizationSteps == 0)
        return i;
    const float step = 48.0f / static_cast<float>(m_quantizationSteps);
    return static_cast<int>(static_cast<float>(i / static_cast<int>(step)) * step);
}

// The quantization is read first because the curve and the trails both use Quantized. The old path
// is cleared before the check, so a curve without usable data leaves an empty path.
void CurveSmallView::UpdateFromParameter(ParamId)
{
    if (m_quantizationId != ParamId())
        UpdateQuantization();
    m_curvePath.clear();
    if (!CheckData())
        return;
    const ParameterDataBlock block = CurveBlock();
    TakePointCount(block);
    m_curvePath.startNewSubPath(0.0f, RowOf(FloatAt(block, 0)));
    for (int i = 0; i < m_pointCount; ++i)
        m_curvePath.lineTo(static_cast<float>(i), RowOf(FloatAt(block, static_cast<std::size_t>(Quantized(i)))));
    // Scaling comes last: points added after it would still be in index units.
    m_curvePath.applyTransform(PointUnitsToPixels(getWidth(), m_pointCount));
    if (m_remanenceId != ParamId())
        UpdateRemanence();
    if (m_trackingId != ParamId())
        UpdateTracking();
    repaint();
}

// Builds one path per column from a table of curve positions, stored row after row. Each row is
// one trail: column 0 gives a dot, and each later column the stretch of curve back from the
// position before it. All paths are emptied first, so the early returns leave no old trail behind.
void CurveSmallView::UpdateRemanence()
{
    for (juce::Path& path : m_remanencePaths)
        path.clear();
    IParameterController* trails = GetParameterController(m_remanenceId);
    const ParameterDataBlock positions = trails->GetData();
    if (positions.data == nullptr)
    {
        LogError("Data not found for parameter ", trails->GetName());
        m_remanencePaths.clear();
        return;
    }
    // Both counts from the blocks as they are now: neither may have kept its earlier size.
    const ParameterDataBlock curve = CurveBlock();
    const int points = FloatCount(curve);
    // At 32 floats per column, the reads below stay inside the block as long as kRemanenceRows is
    // at most 32.
    const int columns = static_cast<int>(positions.bytes / 128u);
    m_remanenceColumns = columns;
    if (m_remanencePaths.size() != static_cast<std::size_t>(columns))
        m_remanencePaths.resize(static_cast<std::size_t>(columns));
    if (columns == 0 || points == 0)
        return;
    const float height = static_cast<float>(getHeight());
    const auto rowOf = [&](int j) {
        const float value = FloatAt(curve, static_cast<std::size_t>(Quantized(j)));
        return static_cast<float>(
            std::clamp(TruncOrLowest((1.0 - static_cast<double>(value)) * height * 0.5), 0, getHeight()));
    };
    for (int r = 0; r < kRemanenceRows; ++r)
    {
        const std::size_t row = static_cast<std::size_t>(r) * static_cast<std::size_t>(columns);
        int j = PositionIndex(FloatAt(positions, row), points);
        // Without a valid first position the whole row is dropped, as there is nothing to join the
        // later ones to.
        if (j < 0)
            continue;
        m_remanencePaths[0].addEllipse(static_cast<float>(j) - 2.0f, rowOf(j) - 2.0f, 4.0f, 4.0f);
        for (int k = 1; k < columns; ++k)
        {
            const int h = PositionIndex(FloatAt(positions, row + static_cast<std::size_t>(k)), points);
            // An invalid position is skipped and j is kept, so the next valid one joins the last
            // valid one.
            if (h < 0)
                continue;
            juce::Path& path = m_remanencePaths[static_cast<std::size_t>(k)];
            // A trail runs backwards along the curve. A position ahead of the previous one is a
            // jump, so nothing is drawn across it. Positions 5, 3 and 90 give a dot at 5, a line
            // from 5 to 3, and only a new start at 90.
            if (h > j)
                path.startNewSubPath(static_cast<float>(h), rowOf(h));
            else
            {
                path.startNewSubPath(static_cast<float>(j), rowOf(j));
                for (int m = j; m >= h; --m)
                    path.lineTo(static_cast<float>(m), rowOf(m));
            }
            j = h;
        }
    }
    const juce::AffineTransform scale = PointUnitsToPixels(getWidth(), points);
    for (juce::Path& path : m_remanencePaths)
        path.applyTransform(scale);
}

// Turns the fade of each point into a horizontal gradient for the curve: fade 0 is opaque, 50 half
// transparent, 100 or more invisible. When the "Active" parameter is bound and not above 0, the
// old gradient is kept but PaintComponent does not draw the curve.
void CurveSmallView::UpdateTracking()
{
    if (m_activeId != ParamId())
    {
        m_trackingShown = GetParameterController(m_activeId)->GetValue() > 0.0f;
        if (!m_trackingShown)
            return;
    }
    const int points = FloatCount(CurveBlock());
    m_trackingValues.resize(static_cast<std::size_t>(std::max(points, 0)), 0);
    const auto colourOf = [this](int fade) {
        return m_curveColour.withAlpha(std::clamp(1.0f - static_cast<float>(fade) * 0.01f, 0.0f, 1.0f));
    };
    const float width = static_cast<float>(getWidth());
    const std::vector<int>& v = m_trackingValues;
    const int count = static_cast<int>(v.size());
    // With no points, or a direction other than 1 or -1, the whole gradient is transparent.
    if (count == 0 || (m_trackingDirection != 1 && m_trackingDirection != -1))
    {
        const juce::Colour hidden = m_curveColour.withAlpha(0.0f);
        m_trackingGradient = juce::ColourGradient(hidden, 0.0f, 0.0f, hidden, width, 0.0f, false);
        return;
    }
    m_trackingGradient = juce::ColourGradient(colourOf(v.front()), 0.0f, 0.0f, colourOf(v.back()), width, 0.0f, false);
    const auto stop = [&](int i, int fade) {
        m_trackingGradient.addColour(static_cast<double>(i) / static_cast<double>(points), colourOf(fade));
    };
    bool open = false;
    int counter = 0;
    if (m_trackingDirection == 1)
    {
        // Stops are added only where the slope needs them, as the gradient blends between them. A
        // falling run gets a stop at its start and then one every 11 points while it falls. A rise
        // gets two neighbouring stops, which makes a sharp edge, and ends the run. Fades 40, 30,
        // 20, 90 give stops at 0 (40), 2 (20) and 3 (90).
        for (int i = 0; i + 1 < count; ++i)
        {
            const auto at = static_cast<std::size_t>(i);
            if (!open && v[at + 1] < v[at])
            {
                stop(i, v[at]);
                open = true;
                counter = 0;
            }
            else if (counter > 10 && v[at + 1] < v[at])
            {
                stop(i, v[at + 1]);
                counter = 0;
            }
            if (v[at] < v[at + 1])
            {
                stop(i, v[at]);
                stop(i + 1, v[at + 1]);
                counter = 0;
                open = false;
            }
            ++counter;
        }
        return;
    }
    // The same scan mirrored for the other direction: it walks from the last point down and
    // compares each with its left neighbour.
    for (int n = count - 1; n >= 1; --n)
    {
        const auto at = static_cast<std::size_t>(n);
        if (!open && v[at - 1] < v[at])
        {
            stop(n, v[at]);
            open = true;
            counter = 0;
        }
        else if (counter > 10 && v[at - 1] < v[at])
        {
            stop(n, v[at - 1]);
            counter = 0;
        }
        if (v[at] < v[at - 1])
        {
            stop(n, v[at]);
            stop(n - 1, v[at - 1]);
            counter = 0;
            open = false;
        }
        ++counter;
    }
}

// When tracking is bound it takes the whole tick, and trails are then rebuilt only through
// UpdateFromParameter. The curve path itself is not rebuilt here.
void CurveSmallView::Tick()
{
    if (m_trackingId == ParamId())
        UpdateRemanence();
    else
        UpdateTracking();
    repaint();
}

void CurveSmallView::PaintRemanence(juce::Graphics& g)
{
    // The first column is drawn opaque and each next one at 0.8 of the one before: 1, 0.8, 0.64
    // and so on.
    juce::Colour colour = m_remanenceColour.withAlpha(1.0f);
    for (const juce::Path& path : m_remanencePaths)
    {
        g.setColour(colour);
        g.strokePath(path, juce::PathStrokeType(1.5f));
        colour = colour.withMultipliedAlpha(0.8f);
    }
}

void CurveSmallView::PaintComponent(juce::Graphics& g)
{
    if (m_remanenceId != ParamId())
        PaintRemanence(g);
    if (m_trackingId == ParamId())
        g.setColour(m_curveColour);
    else if (m_trackingShown)
        g.setGradientFill(m_trackingGradient);
    else
        return;
    g.strokePath(m_curvePath, juce::PathStrokeType(1.0f));
}

// --- CurveEditor ---

CurveEditor::CurveEditor(const std::string& name, const std::vector<ParamId>& ids,
                         const std::vector<std::string>& names, juce::Colour colour,
                         IParameterControllerGenerator* generator)
    : CurveSmallView(name, ids, names, colour, generator)
{
    RegisterSlot<void(int)>("SetActive", kSignalInt,
                            [this](int mode) { RunGuarded("SetActive", [this, mode] { m_editMode = mode; }); });
    RegisterSlot<void()>("Undo", kSignalVoid, [this] { RunGuarded("Undo", [this] { Undo(); }); });
    RegisterSlot<void()>("Redo", kSignalVoid, [this] { RunGuarded("Redo", [this] { Redo(); }); });
}

CurveEditor::~CurveEditor() = default;

std::unique_ptr<SmartComponent> CurveEditor::Create(XmlNode* node, const std::string& name, UIBuilder& builder)
{
    const UIBuildContext& context = builder.GetContext();
    const ParametersAttributes binding = ReadMultiParametersAttributes(node, name, context);
    const ColourAttribute colour = ReadColourAttribute(node, context);
    return std::make_unique<CurveEditor>(name, BoundIds(binding), binding.texts, colour.colour, &builder);
}

void CurveEditor::RangeIndices(int& i0, int& i1) const
{
    i0 = XToPointIndex(m_x0);
    i1 = XToPointIndex(m_x1);
}

// Splits the curve at the edited range: m_curvePath holds the points up to i0 and from i1 on,
// m_editPath the part between, taken from the edit buffer. lastY carries the row from one part to
// the next so that they meet. With x0 equal to x1, as mouseUp leaves them, i0 and i1 coincide and
// m_curvePath is the whole curve.
void CurveEditor::BuildPaths()
{
    int i0 = 0;
    int i1 = 0;
    m_curvePath.clear();
    m_editPath.clear();
    if (!CheckData())
        return;
    const ParameterDataBlock block = CurveBlock();
    TakePointCount(block);
    RangeIndices(i0, i1);
    m_editBuffer.resize(static_cast<std::size_t>(m_pointCount), 0.0f);
    const auto curveAt = [&](int i) { return RowOf(FloatAt(block, static_cast<std::size_t>(Quantized(i)))); };
    float lastY = RowOf(FloatAt(block, 0));
    m_curvePath.startNewSubPath(0.0f, lastY);
    for (int j = 0; j <= i0 && j < m_pointCount; ++j)
    {
        lastY = curveAt(j);
        m_curvePath.lineTo(static_cast<float>(j), lastY);
    }
    m_editPath.startNewSubPath(static_cast<float>(i0), lastY);
    if (m_editPreview || m_editMode == 7)
        for (int i = i0 + 1; i <= i1 && i < m_pointCount; ++i)
        {
            lastY = RowOf(m_editBuffer[static_cast<std::size_t>(Quantized(i))]);
            m_editPath.lineTo(static_cast<float>(i), lastY);
        }
    m_curvePath.startNewSubPath(static_cast<float>(i1), lastY);
    for (int m = i1 + 1; m < m_pointCount; ++m)
        m_curvePath.lineTo(static_cast<float>(m), curveAt(m));
    const juce::AffineTransform scale = PointUnitsToPixels(getWidth(), m_pointCount);
    m_curvePath.applyTransform(scale);
    m_editPath.applyTransform(scale);
}

// Replaces the base version, so the paths come from BuildPaths and the tracking gradient is not
// refreshed here. Quantization goes first because BuildPaths depends on it.
void CurveEditor::UpdateFromParameter(ParamId)
{
    if (m_quantizationId != ParamId())
        UpdateQuantization();
    if (m_curveId != ParamId())
        BuildPaths();
    if (m_remanenceId != ParamId())
        UpdateRemanence();
    repaint();
}

void CurveEditor::PaintComponent(juce::Graphics& g)
{
    SmartComponent::PaintComponent(g);
    g.setColour(m_curveColour);
    g.strokePath(m_curvePath, juce::PathStrokeType(0.5f));
    g.setColour(m_editColour);
    g.strokePath(m_editPath, juce::PathStrokeType(0.5f));
    PaintRemanence(g);
}

std::vector<float> CurveEditor::Snapshot(const ParameterDataBlock& block) const
{
    std::vector<float> values(static_cast<std::size_t>(FloatCount(block)));
    if (!values.empty())
        std::memcpy(values.data(), block.data, values.size() * sizeof(float));
    return values;
}

// Adds the block's present state unless it equals the newest snapshot. The returned flag tells
// mouseUp whether the curve really changed.
bool CurveEditor::PushSnapshot(const ParameterDataBlock& block)
{
    std::vector<float> values = Snapshot(block);
    if (!m_undo.empty() && m_undo.back() == values)
        return false;
    m_undo.push_back(std::move(values));
    return true;
}

// Fills the range with a straight line between its two ends. With 101 points and a line from (0,
// 0) to (0.5, 1), the range is points 50 to 75, and point 60 has x = 0.2, t = 0.4 and value 0.4.
// Since indices are rounded, a point may lie just outside the range, hence the clamp on t. A range
// of no width takes y1.
void CurveEditor::FillEditBuffer()
{
    m_editBuffer.resize(static_cast<std::size_t>(m_pointCount), 0.0f);
    int i0 = 0;
    int i1 = 0;
    RangeIndices(i0, i1);
    const float span = m_x1 - m_x0;
    for (int i = std::max(i0, 0); i <= i1 && i < m_pointCount; ++i)
    {
        const float x = m_halfSpan > 0.0f ? static_cast<float>(i) / m_halfSpan - 1.0f : m_x0;
        const float t = span > 0.0f ? std::clamp((x - m_x0) / span, 0.0f, 1.0f) : 1.0f;
        m_editBuffer[static_cast<std::size_t>(i)] = m_y0 + (m_y1 - m_y0) * t;
    }
}

void CurveEditor::mouseDown(const juce::MouseEvent& event)
{
    SmartComponent::mouseDown(event);
    RunGuarded("mouseDown", [&] {
        m_anchor = FromPixel(event.x, event.y);
        // The curve as it stands before the first edit, so that the first edit can be undone.
        if (m_editable && m_undo.empty() && CheckData())
            PushSnapshot(CurveBlock());
    });
}

// The line always runs from the anchor of mouseDown to the present position, so it follows the
// mouse back as well. The block is left alone until mouseUp.
void CurveEditor::mouseDrag(const juce::MouseEvent& event)
{
    SmartComponent::mouseDrag(event);
    RunGuarded("mouseDrag", [&] {
        if (!m_editable || !CheckData())
            return;
        TakePointCount(CurveBlock());
        const juce::Point<float> p = FromPixel(event.x, event.y);
        juce::Point<float> from = m_anchor;
        juce::Point<float> to = p;
        // The later code needs x0 <= x1, so a drag to the left swaps the ends together with their
        // values.
        if (from.x > to.x)
            std::swap(from, to);
        m_x0 = from.x;
        m_y0 = from.y;
        m_x1 = to.x;
        m_y1 = to.y;
        FillEditBuffer();
        m_editPreview = true;
        UpdateFromParameter(m_curveId);
        repaint();
    });
}

void CurveEditor::mouseUp(const juce::MouseEvent& event)
{
    SmartComponent::mouseUp(event);
    RunGuarded("mouseUp", [&] {
        if (!m_editable || !CheckData())
            return;
        const ParameterDataBlock block = CurveBlock();
        TakePointCount(block);
        // The buffer may never have been sized (no drag, or "Curve" not bound).
        m_editBuffer.resize(static_cast<std::size_t>(m_pointCount), 0.0f);
        int i0 = 0;
        int i1 = 0;
        RangeIndices(i0, i1);
        // Point i0 keeps its old value; writing starts one point after it. A range whose ends
        // share one index writes nothing.
        for (int k = std::max(i0 + 1, 0); k <= i1 && k < m_pointCount; ++k)
            SetFloatAt(block, static_cast<std::size_t>(k), m_editBuffer[static_cast<std::size_t>(k)]);
        // Modes 2 and 7 change places at each release on an editable curve with usable data, even
        // without a drag. In mode 7 BuildPaths draws the edit buffer without a preview.
        if (m_editMode == 2)
            m_editMode = 7;
        else if (m_editMode == 7)
            m_editMode = 2;
        // The range is reset after the copy, which needs it, and before the update below, so that
        // the curve is drawn whole again.
        m_editPreview = false;
        m_anchor = {};
        m_x0 = 0.0f;
        m_x1 = 0.0f;
        // The snapshot is taken after the points are written, so the newest entry of m_undo is the
        // curve as edited. A new edit drops the redo list; a release that changed nothing keeps
        // it.
        if (PushSnapshot(block))
            m_redo.clear();
        // The curve's own controller takes the block back, whichever binding is active.
        GetParameterController(m_curveId)->SetData(block.data, block.bytes, false);
        UpdateFromParameter(m_curveId);
    });
}

bool CurveEditor::Restore(const std::vector<float>& snapshot)
{
    const ParameterDataBlock block = CurveBlock();
    // A snapshot fits only a block with the same number of points. Otherwise nothing is copied,
    // and Undo and Redo leave their lists as they are.
    if (FloatCount(block) != static_cast<int>(snapshot.size()) || snapshot.empty())
    {
        LogError("Curve snapshot of ", snapshot.size(), " points does not fit a block of ", block.bytes, " bytes");
        return false;
    }
    std::memcpy(block.data, snapshot.data(), snapshot.size() * sizeof(float));
    GetParameterController(m_curveId)->SetData(block.data, block.bytes, true);
    return true;
}

// The newest entry of m_undo is the present state, so two are needed to go back. From A, B, C,
// undo writes B, moves C to m_redo and leaves A, B. The lists change only after the restore has
// succeeded.
void CurveEditor::Undo()
{
    if (m_undo.size() < 2)
        return;
    if (!Restore(m_undo[m_undo.size() - 2]))
        return;
    m_redo.push_back(std::move(m_undo.back()));
    m_undo.pop_back();
}

// The mirror of Undo: with A, B left and C in m_redo, it writes C and moves it back to the end of
// m_undo.
void CurveEditor::Redo()
{
    if (m_redo.empty())
        return;
    if (!Restore(m_redo.back()))
        return;
    m_undo.push_back(std::move(m_redo.back()));
    m_redo.pop_back();
}

} // namespace Morvane::JuceMorvaneLib
