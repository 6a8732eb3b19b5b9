/*
 * Shows a row of on/off cells whose states are the bits of one parameter, and a surrounding
 * highlight that marks the hovered cell with two lines. Painting, clicking and saving fetch the
 * bits from the parameter controller through GetBits, so the row keeps no copy that could go
 * stale. A row reports mouse moves to its listeners, and with mouse-to-parent set it adds its
 * parent as one in InitAfterAllGUILoaded. MatrixHighlight turns the row's coordinates into a
 * column and line, and has to leave its children's listener lists before it goes away.
 */
#include "ui/graphics/MatrixLine.h"

#include "ui/skin/MidiAssignable.h"
#include "ui/skin/ImageManager.h"
#include "ui/skin/NodeExpansion.h"
#include "ui/skin/ParametersAttributes.h"
#include "ui/skin/Tooltip.h"
#include "ui/skin/UIBuilder.h"
#include "ui/widgets/FileBaseName.h"

#include "base/core/Exception.h"
#include "base/core/Log.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace Morvane::JuceMorvaneLib {

using namespace DeclarativeUI;

namespace {

// A decimal int after leading blanks and an optional sign; false for no number or one beyond
// 32 bits.
bool ReadDecimal(const std::string& text, int& value)
{
    std::size_t at = text.find_first_not_of(" \t\n\r\f\v");
    if (at == std::string::npos)
        return false;
    if (text[at] == '+')
        ++at;
    // from_chars accepts neither leading blanks nor a plus sign, which is why both were skipped
    // above. It stops at the first character that is no digit, so "2x" gives 2, and on failure it
    // leaves value as it was.
    const auto [stop, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
    return error == std::errc() && stop != text.data() + at;
}

// A mask text whose base follows its prefix: "0x" hexadecimal, a leading "0" octal, else
// decimal. No number gives 0; the low 32 bits of a larger one are kept.
int ReadMask(const std::string& text)
{
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 0);
    if (end == text.c_str())
        return 0;
    return static_cast<int>(static_cast<std::uint32_t>(static_cast<unsigned long long>(value)));
}

// The value's integer part as a bit set: NaN and values beyond int give 0 and the nearest end.
int TruncatedBits(float value)
{
    if (std::isnan(value))
        return 0;
    // The clamp runs in double because a float cannot hold the largest int: it would round up to
    // 2147483648, and casting that to int is undefined.
    const double held = std::clamp(static_cast<double>(value), static_cast<double>(std::numeric_limits<int>::min()),
                                    static_cast<double>(std::numeric_limits<int>::max()));
    return static_cast<int>(held);
}

// With bits 5 (binary 101), columns 0 and 2 are set and column 1 is not. The modulo keeps the
// shift below 32, so a column out of range wraps round; callers have to check or clamp it first.
bool BitSet(int bits, int column)
{
    return ((static_cast<std::uint32_t>(bits) >> (static_cast<unsigned>(column) % 32u)) & 1u) != 0;
}

} // namespace

// The width is one image width plus the columns: a 10 pixel image and 4 columns of 20 give 90.
// Both factors are clamped before the multiplication, which keeps the product within
// kMaxSkinPixels. Without a valid image, m_imageWidth is 0 and the columns alone set the width.
MatrixLine::MatrixLine(const std::string& name, IParameterControllerGenerator* generator, ParamId parameterId,
                       const MatrixLineAttributes& attributes)
    : SmartComponent(name), IViewControlled(generator, parameterId, this), m_attributes(attributes),
      m_imageWidth(attributes.image.isValid() ? attributes.image.getWidth() : 0)
{
    // The value is only read here: writing it back would rewrite (and, through a normalised
    // controller, zero) the parameter each time an editor opens.
    const int width = std::clamp(m_imageWidth + std::clamp(m_attributes.nbColumn, 0, kMaxColumns) *
                                                    std::clamp(m_attributes.widthColumn, 0, kMaxSkinPixels / kMaxColumns),
                                 0, kMaxSkinPixels);
    setSize(width, std::clamp(m_attributes.heightLine, 0, kMaxSkinPixels));
    setRepaintsOnMouseActivity(true);
    repaint();
}

std::unique_ptr<SmartComponent> MatrixLine::Create(XmlNode* node, const std::string& name,
                                                   IMidiAssignmentManager* manager, UIBuilder& builder)
{
    const UIBuildContext& context = builder.GetContext();
    const ParametersAttributes binding = ReadMultiParametersAttributes(node, name, context);
    const MatrixLineAttributes attributes = ReadAttributes(node, context, name);
    auto row = std::make_unique<MatrixLine>(name, &builder, binding.id, attributes);
    row->InitMidiAssignables(manager, row.get());
    if (binding.paramTooltip && builder.GetParamTooltipManager() != nullptr)
        builder.GetParamTooltipManager()->AddComponent(row.get(), row.get());
    return row;
}

// Takes the number after the last underscore: a base name of "led_2" gives 2. Without an
// underscore the whole name is tried, so "12" gives 12 and "led" returns false.
bool MatrixLine::FrameCountOfPath(const std::string& path, int& frameCount)
{
    const std::string base = ExtractFileBaseName(path);
    const std::size_t underscore = base.rfind('_');
    return ReadDecimal(underscore == std::string::npos ? base : base.substr(underscore + 1), frameCount);
}

// Drops mask bits beyond the last column: with 4 columns the filter is (1 << 4) - 1 = 15, so 0xFF
// becomes 0x0F. The shift is defined for counts below 32, so kMaxColumns must stay below that.
int MatrixLine::ReduceMask(int mask, int nbColumn)
{
    const int columns = std::clamp(nbColumn, 0, kMaxColumns);
    return static_cast<int>(static_cast<std::uint32_t>(mask) & ((1u << static_cast<unsigned>(columns)) - 1u));
}

MatrixLineAttributes MatrixLine::ReadAttributes(XmlNode* node, const UIBuildContext& context, const std::string& name)
{
    MatrixLineAttributes attributes;
    const XmlNode* style = GetPredefinedStyle(GetAttribute("predefined-style", node, nullptr), context.predefinedStyles);
    if (const XmlAttribute* image = GetAttribute("image", node, style))
    {
        const std::string path = SubstituteSkinConstants(AttributeValue(image), context.stringConstants,
                                                         "Attribute (image) of component " + name);
        attributes.image = MorvaneImageManager::GetInstance()->GetImageByPath(path, std::string());
        // A frame count in the file name wins, and image-nb is then not read. It becomes required
        // when the name yields no number.
        if (!FrameCountOfPath(path, attributes.frameCount))
        {
            const XmlAttribute* count = GetAttribute("image-nb", node, style);
            ThrowAttributeRequired(count, __FILE__, __LINE__, "image-nb");
            attributes.frameCount = AttributeAsInt(count);
        }
    }
    if (const XmlAttribute* columns = GetAttribute("nb-column", node, nullptr))
        attributes.nbColumn = AttributeAsInt(columns);
    if (const XmlAttribute* width = GetAttribute("width-column", node, nullptr))
        attributes.widthColumn = AttributeAsInt(width);
    if (const XmlAttribute* height = GetAttribute("height-line", node, nullptr))
        attributes.heightLine = AttributeAsInt(height);
    const XmlAttribute* maskAttribute = GetAttribute("mask", node, style);
    const std::string maskText = AttributeValue(maskAttribute);
    const int mask = ReadMask(maskText);
    // A mask of "0" and a text without a number both end up here. The row is still built, but it
    // paints no column and no click changes its value.
    if (mask == 0)
        MORVANE_LOG("description", kLogWarning, "unknown mask :", maskText);
    attributes.mask = ReduceMask(mask, attributes.nbColumn);
    if (const XmlAttribute* forward = GetAttribute("mouse-to-parent", node, style))
        attributes.mouseToParent = GetBoolAttribute(forward, name);
    return attributes;
}

// At a pitch of 20, x from 5 to 24 is column 0 and 25 begins column 1. Division rounds towards
// zero, so x from 0 to 4 also gives column 0. A pitch of 0 returns 0 instead of dividing by it.
int MatrixLine::ColumnAt(int x) const
{
    const int pitch = m_attributes.widthColumn;
    return pitch == 0 ? 0 : (x - pitch / 4) / pitch;
}

// The range test comes before BitSet because that function wraps the column: -1 would otherwise
// read bit 31.
bool MatrixLine::IsColumnPresent(int column) const
{
    return column >= 0 && column < kMaxColumns && BitSet(m_attributes.mask, column);
}

int MatrixLine::GetBits()
{
    return TruncatedBits(GetParameterController(GetParamIdAtIndex(0))->GetValue());
}

void MatrixLine::UpdateFromParameter(ParamId)
{
    repaint();
}

void MatrixLine::PaintComponent(juce::Graphics& g)
{
    const juce::Image& image = m_attributes.image;
    if (!image.isValid() || m_attributes.frameCount <= 0)
        return;
    const int bits = GetBits();
    // The image is a vertical strip of equal frames: 40 pixels high with 2 frames gives 20 each. A
    // clear bit shows frame 0 and a set bit frame 1, which is then cut from y = 20.
    const int frameHeight = image.getHeight() / m_attributes.frameCount;
    const int columns = std::clamp(m_attributes.nbColumn, 0, kMaxColumns);
    MidiAssignable* learn = GetMidiAssignable(GetParamIdAtIndex(0));
    for (int i = 0; i < columns; ++i)
    {
        if (!BitSet(m_attributes.mask, i))
            continue;
        const int x = i * m_attributes.widthColumn;
        const int frame = BitSet(bits, i) ? 1 : 0;
        const int sourceY = frame * frameHeight;
        g.drawImage(image, x + m_imageWidth - 1, 2, m_imageWidth, m_imageWidth, 0, sourceY, m_imageWidth, frameHeight,
                    false);
        // With its last argument true, JUCE uses the image as a mask for the current brush instead
        // of copying its pixels, so the colour set at this point decides how the overlay looks.
        if (learn != nullptr && learn->PaintLearnOverlay(g))
            g.drawImage(image, x - getWidth() / 2, -getHeight() / 2, getWidth(), getHeight(), 0, sourceY, m_imageWidth,
                        frameHeight, true);
    }
}

void MatrixLine::mouseDown(const juce::MouseEvent& event)
{
    if (!isEnabled())
        return;
    RunGuarded("mouseDown", [&] {
        const int column = ColumnAt(event.x);
        if (IsColumnPresent(column))
        {
            // Exclusive or flips the clicked column and leaves the others: bits 5 with column 1
            // give 7, with column 0 give 4. The result travels as a float, which is exact for sets
            // of up to 24 columns.
            const int bits = GetBits() ^ static_cast<int>(1u << static_cast<unsigned>(column));
            SetValue(static_cast<float>(bits), true);
            repaint();
        }
    });
    SmartComponent::mouseDown(event);
}

void MatrixLine::mouseMove(const juce::MouseEvent& event)
{
    if (!isEnabled())
        return;
    RunGuarded("mouseMove", [&] {
        NotifyListeners([&](ISmartComponentListener& listener) { listener.onSmartComponentMoved(this, event); });
    });
    SmartComponent::mouseMove(event);
}

// Without mouse-to-parent the event stops here and the base class is not told. mouseExit follows
// the same rule, so enter and exit stay paired.
void MatrixLine::mouseEnter(const juce::MouseEvent& event)
{
    if (m_attributes.mouseToParent)
        SmartComponent::mouseEnter(event);
}

void MatrixLine::mouseExit(const juce::MouseEvent& event)
{
    if (m_attributes.mouseToParent)
        SmartComponent::mouseExit(event);
}

// Has to run once the row has its parent, because the listener is found there. The dynamic_cast
// gives null for a missing parent or one that is no listener, and nothing is added then.
void MatrixLine::InitAfterAllGUILoaded()
{
    if (!m_attributes.mouseToParent)
        return;
    if (auto* listener = dynamic_cast<ISmartComponentListener*>(getParentComponent()))
        AddListener(listener);
}

SmartComponent::Properties MatrixLine::GetState()
{
    Properties state = SmartComponent::GetState();
    state[kStateValue] = std::to_string(GetBits());
    return state;
}

bool MatrixLine::SetState(const Properties& state)
{
    if (!SmartComponent::SetState(state))
        return false;
    const auto found = state.find(kStateValue);
    if (found == state.end())
        return false;
    const std::string& text = found->second;
    float value = 0.0f;
    const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also reads "inf" and "nan" as numbers, hence the finite test. On failure the
    // parameter keeps its value, though the base state has already been applied.
    if (error != std::errc() || stop == text.data() || !std::isfinite(value))
    {
        MORVANE_LOG("gui", kLogError, "MatrixLine ", GetNameUtf8(), ": ", kStateValue, " is no number: ", text);
        return false;
    }
    SetValue(value, false);
    return true;
}

MatrixHighlight::MatrixHighlight(const std::string& name, const Attributes& attributes)
    : SmartComponent(name), m_attributes(attributes)
{
    // Sums in 64 bits so that large skin values cannot overflow before the clamp.
    const auto side = [](int grid, int pitch, int count) {
        const long long total = static_cast<long long>(grid) + static_cast<long long>(pitch) * count;
        return static_cast<int>(std::clamp<long long>(total, 0, kMaxSkinPixels));
    };
    setSize(side(attributes.gridSize, attributes.widthColumn, attributes.columns),
            side(attributes.gridSize, attributes.heightLine, attributes.lines));
    setRepaintsOnMouseActivity(true);
}

MatrixHighlight::~MatrixHighlight()
{
    // The rows outlive this part of the view (the base deletes them): they forget it first.
    for (const auto& [name, child] : GetChildren())
        child->RemoveListener(this);
}

std::unique_ptr<SmartComponent> MatrixHighlight::Create(XmlNode* node, const std::string& name)
{
    Attributes attributes;
    const auto read = [node](const char* attribute, int& value) {
        if (const XmlAttribute* found = GetAttribute(attribute, node, nullptr))
            value = AttributeAsInt(found);
    };
    read("lines", attributes.lines);
    read("columns", attributes.columns);
    read("height-line", attributes.heightLine);
    read("width-column", attributes.widthColumn);
    read("grid-size", attributes.gridSize);
    return std::make_unique<MatrixHighlight>(name, attributes);
}

void MatrixHighlight::mouseEnter(const juce::MouseEvent& event)
{
    m_hovered = true;
    repaint();
    SmartComponent::mouseEnter(event);
}

void MatrixHighlight::mouseExit(const juce::MouseEvent& event)
{
    m_hovered = false;
    repaint();
    SmartComponent::mouseExit(event);
}

// Sets the flag without asking for a repaint; it shows with the next paint, such as the one
// onSmartComponentMoved requests when the cell changes.
void MatrixHighlight::onSmartComponentEntered(SmartComponent*, const juce::MouseEvent&)
{
    m_hovered = true;
}

void MatrixHighlight::onSmartComponentExited(SmartComponent*, const juce::MouseEvent&)
{
    m_hovered = false;
}

void MatrixHighlight::onSmartComponentMoved(SmartComponent* row, const juce::MouseEvent& event)
{
    RunGuarded("onSmartComponentMoved", [&] {
        const int x = row->getX() + event.x;
        const int y = row->getY() + event.y;
        const int pitch = m_attributes.widthColumn;
        const int height = m_attributes.heightLine;
        // Same rule as MatrixLine::ColumnAt: at a pitch of 20, x = 47 gives (47 - 5) / 20 = 2.
        // Lines start half a height plus 2 down: at a height of 20, y = 35 gives (35 - 12) / 20 =
        // 1.
        const int column = pitch == 0 ? 0 : (x - pitch / 4) / pitch;
        const int line = height == 0 ? 0 : (y - (height + 4) / 2) / height;
        if (column != m_hoveredColumn || line != m_hoveredLine)
        {
            m_hoveredColumn = column;
            m_hoveredLine = line;
            repaint();
        }
    });
    SmartComponent::mouseMove(event);
}

void MatrixHighlight::PaintComponent(juce::Graphics& g)
{
    g.setColour(m_hovered ? juce::Colour(kHoverColour) : juce::Colours::transparentBlack);
    const long long x = (static_cast<long long>(m_hoveredColumn) + 1) * m_attributes.widthColumn - 4;
    const long long y = (static_cast<long long>(m_hoveredLine) + 1) * m_attributes.heightLine + 1;
    const float bottom = static_cast<float>(getHeight() - m_attributes.gridSize + 1);
    const float right = static_cast<float>(getWidth() - (3 * m_attributes.gridSize) / 2);
    if (x >= 0 && x < getWidth())
        g.drawVerticalLine(static_cast<int>(x), 0.0f, bottom);
    if (y >= 0 && y < getHeight())
        g.drawHorizontalLine(static_cast<int>(y), 0.0f, right);
}

} // namespace Morvane::JuceMorvaneLib
