/*
 * Turns a two-dimensional pad and its buttons into parameter edits for filter, slicer, roller and
 * selected instrument. A mouse position passes through the pad area's SetPosition to the section's
 * ApplyPadPosition, which picks parameters by mode and writes them through m_gui. Changes come
 * back in ParameterChanged, which moves the pad with notify off so the position is not written
 * again. Pad, buttons and section share m_mode, m_family, m_held, m_type and m_touching. Labels
 * live in a cached image that must be rebuilt when family, effect, held button or size changes.
 * Two derived classes arrange the controls.
 */
#include "editor/sequencer/main/LivePad.h"

#include "editor/sequencer/main/InstrumentSelectSection.h"

#include "base/messages/TQGuiInterface.h"
#include "editor/shell/look/ZRKFonts.h"
#include "interface/RecordSlots.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "ui/skin/Colour.h"
#include "ui/skin/ModalRunner.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Morvane::Kelto {

// Named one by one: the files after this one in a unity unit see these, not all of MainWindow.
using MainWindow::IntegerParameter;
using MainWindow::IntegerValue;
using MainWindow::IsKeltoLE;
using MainWindow::kPadMode;
using MainWindow::kSelect;
using MainWindow::kSelectedInstrument;
using MainWindow::kShortcuts;
using MainWindow::kSkin;
using MainWindow::ReadLedMessage;
using MainWindow::SelectedInstrument;
using MainWindow::SkinImages;

namespace {

constexpr ParamId kFilterCutoff = ParamId::MasterFilterCutoff;
constexpr ParamId kResonance = ParamId::MasterFilterResonance;
constexpr ParamId kFilterType = ParamId::MasterFilterType;
constexpr ParamId kFilterBypass = ParamId::MasterFilterBypass;
constexpr ParamId kSlicerSize = ParamId::SlicerSize;
constexpr ParamId kSlicerBypass = ParamId::SlicerBypass;
constexpr ParamId kSlicerEffect = ParamId::SlicerEffect;
constexpr ParamId kRollerSwing = ParamId::RollerSwingMode;
constexpr ParamId kRoller = ParamId::Roller;
constexpr ParamId kRollerRow = ParamId::RollerRate;
constexpr ParamId kRollerBypass = ParamId::RollerBypass;
constexpr ParamId kPadTouch = ParamId::StripGate;
constexpr ParamId kRollerEffect = ParamId::RollerEffect;
constexpr ParamId kHeld = ParamId::HeldEffectButton;
constexpr ParamId kTypeIndex = ParamId::StripSelection;
constexpr ParamId kButtonMode = ParamId::PerformanceValue1; // + button: Touch 0, Latch 1
constexpr ParamId kPadX = ParamId::PerformanceValue7;       // + mode
constexpr ParamId kPadY = ParamId::PerformanceValue13;      // + mode
constexpr ParamId kSelectedButton = ParamId::PerformanceMode;
constexpr ParamId kTrackVolume = ParamId::MixerInstTrack1Volume1;
constexpr ParamId kTrackPan = ParamId::MixerInstTrack1Pan1;
constexpr ParamId kSend1 = ParamId::MixerInstTrack1Send1Amount1;
constexpr ParamId kSend2 = ParamId::MixerInstTrack1Send2Amount1;
constexpr ParamId kInstrumentCutoff = ParamId::InstrumentCutoff1;
constexpr ParamId kInstrumentResonance = ParamId::InstrumentResonance1;
// Base ids for the first instrument; the instrument number is added to each.
// FollowSelectedInstrument and the destructor walk this list, so a parameter handled per
// instrument in ParameterChanged has to be listed here to be heard.
constexpr std::array<ParamId, 6> kInstrumentBases { kTrackVolume, kTrackPan, kInstrumentCutoff,
                                                 kInstrumentResonance, kSend1, kSend2 };
// Indexed by mode: 0 filter, 1 slicer, 2 roller. Modes 3 to 5 have no entry, so callers check the
// range first.
constexpr std::array<ParamId, 3> kBypasses { kFilterBypass, kSlicerBypass, kRollerBypass };

constexpr int kFilterTypes = 8;
constexpr int kSlicerTypes = 7;

// Indexed by filter type. The last entry has zero alpha, so type 7 draws nothing visible unless
// the caller sets an alpha of its own, as PaintTypeGrid does.
constexpr std::array<juce::uint32, 8> kFilterColours { 0xFFFF9900, 0xFF228B22, 0xFF4169E1, 0xFFA169A1,
                                                       0xFFA12221, 0xFF2122A1, 0xFF21A2A1, 0x00000000 };
// Indexed by RollerVariant, 0 to 3.
constexpr std::array<juce::uint32, 4> kRollerColours { 0xFFFFD700, 0xFF228B22, 0xFF4169E1, 0xFFEE82EE };
constexpr std::array<juce::uint32, 7> kSlicerColours { 0xFF4169E1, 0xFFFF9900, 0xFFFFD700, 0xFF228B22,
                                                       0xFFEE82EE, 0xFFFF6347, 0xFFFF6347 };

// An index outside the table gives no colour, and callers then draw nothing. This is how the -1
// from TypeIndex is absorbed.
template <std::size_t N>
std::optional<juce::Colour> ColourOf(const std::array<juce::uint32, N>& table, int index)
{
    if (index < 0 || index >= static_cast<int>(N))
        return std::nullopt;
    return juce::Colour(table[static_cast<std::size_t>(index)]);
}

// Rows follow the effect index from GetSlicerEffect, columns the size step 0 to 5 that
// ApplyPadPosition writes as step * 0.2. The order of either cannot change without the other side.
const char* const kSlicerLabels[7][6] = {
    { "1/4", "3/16", "1/8", "1/16", "1/32", "1/64" },
    { "8  ", "4  ", "2  ", "1  ", "1/2", "1/4" },
    { "1   ", "1/2 ", "1/4 ", "1/8 ", "1/16", "1/32" },
    { "1/2'", "3/8'", "1/4'", "1/4 ", "1/8 ", "1/16" },
    { "1/4 ", "3/16", "1/8 ", "1/16", "1/32", "1/64" },
    { "1   ", "1/2 ", "3/8 ", "1/4", "1/8", "1/16" },
    { "2bits", "3bits", "4bits", "5bits", "6bits", "7bits" },
};

// NaN and infinities become 0 before any conversion to an integer.
float Finite(float value)
{
    return std::isfinite(value) ? value : 0.0f;
}

// trunc(value x scale + 0.5), refusing what no table holds.
int TypeIndex(float value, float scale)
{
    // Adding a half turns truncation into rounding, so a type stored as 3/7 still reads as 3 when
    // the product with 7 comes out slightly below 3. What cannot be converted becomes -1, which
    // the colour and name lookups reject.
    return IntegerValue(Finite(value) * scale + 0.5f).value_or(-1);
}

juce::Colour NamedColour(const char* name)
{
    return JuceMorvaneLib::AColour::GetInstance()->GetColour(name);
}

} // namespace

// Family 0 is filter, 1 slicer, 2 roller. Any index outside its family's table gives an empty
// string, and so does the whole roller family when ledMode is 1; the grid painters take the empty
// string as "no cell here".
juce::String GetEffectTypeName(int family, int index, bool shortForm, int ledMode)
{
    static const char* const kFilter[8][2] = { { "Low pass", "LPF" }, { "Band pass", "BPF" }, { "High pass", "HPF" },
                                               { "OB LPF", "OB-L" },  { "OB BPF", "OB-B" },   { "OB HPF", "OB-H" },
                                               { "OB MMF1", "MMF1" }, { "OB MMF2", "MMF2" } };
    static const char* const kSlicer[7][2] = { { "Repeat", "Rpeat" }, { "Tape", "Tape" }, { "Reverse", "Rev" },
                                               { "Strobe", "Strb" },  { "Pan", "Pan" },   { "Repeat Mix", "Mix" },
                                               { "BitCrusher", "Bit" } };
    static const char* const kRollerNames[4][2] = { { "Roller", "Roll" }, { "Cut/Res", "MP1" }, { "Aux1/Aux2", "MP2" },
                                                    { "Vol/Pan", "MP3" } };
    const int form = shortForm ? 1 : 0;
    if (index < 0)
        return {};
    if (family == 0 && index < 8)
        return kFilter[index][form];
    if (family == 1 && index < 7)
        return kSlicer[index][form];
    if (family == 2 && index < 4 && ledMode != 1)
        return kRollerNames[index][form];
    return {};
}

SlicerEffect GetSlicerEffect(int code)
{
    static const char* const kNames[7] = { "Repeat", "Tape", "Reverse", "Strobe", "Pan", "Repeat mixed", "Bit Crusher" };
    static constexpr int kCodes[7] = { 0, 1, 2, 4, 8, 16, 32 };
    for (int i = 0; i < 7; ++i)
        if (kCodes[i] == code)
            return { i, kNames[i] };
    return {};
}

// --- ZRKLivePadArea ---

ZRKLivePadSection::ZRKLivePadArea::ZRKLivePadArea(ZRKLivePadSection& section, TQGuiInterface* gui)
    : m_section(section), m_gui(gui)
{
    setSize(190, 120);
    setMouseCursor(juce::MouseCursor::CrosshairCursor);
    NewTrail();
    startTimer(kTickMilliseconds);
}

ZRKLivePadSection::ZRKLivePadArea::~ZRKLivePadArea()
{
    // The timer callback draws through m_trailGraphics, so ticks stop before that context goes.
    stopTimer();
    m_trailGraphics.reset();
}

// Replaces the trail with a transparent image of the current size. The old drawing context is
// released before the image it draws into is replaced, and the size is at least 1 x 1 because an
// image without area cannot be drawn on.
void ZRKLivePadSection::ZRKLivePadArea::NewTrail()
{
    m_trailGraphics.reset();
    m_trail = juce::Image(juce::Image::ARGB, std::max(1, getWidth()), std::max(1, getHeight()), true);
    m_trailGraphics = std::make_unique<juce::Graphics>(m_trail);
}

// Scales the alpha of every pixel by factor; 0 wipes the trail. The cast to PixelARGB holds
// because NewTrail creates the image as ARGB.
void ZRKLivePadSection::ZRKLivePadArea::FadeTrail(float factor)
{
    // In place: no image is made per tick.
    juce::Image::BitmapData pixels(m_trail, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < pixels.height; ++y)
    {
        auto* row = reinterpret_cast<juce::PixelARGB*>(pixels.getLinePointer(y));
        for (int x = 0; x < pixels.width; ++x)
            row[x].multiplyAlpha(factor);
    }
}

void ZRKLivePadSection::ZRKLivePadArea::resized()
{
    // The trail is kept in pixels of the old size, so a resize starts an empty one.
    NewTrail();
}

// Dropping the trail keeps strokes in the previous mode's colour from lingering under the new one.
void ZRKLivePadSection::ZRKLivePadArea::SetMode(int mode)
{
    m_mode = mode;
    NewTrail();
}

void ZRKLivePadSection::ZRKLivePadArea::mouseDown(const juce::MouseEvent& event)
{
    if (!event.mods.isLeftButtonDown())
        return;
    // The press comes first, so the effect's bypass is cleared before the first position is
    // written to its parameters.
    m_section.PadPressed();
    SetPositionFromMouse(event.getPosition());
}

void ZRKLivePadSection::ZRKLivePadArea::mouseDrag(const juce::MouseEvent& event)
{
    if (event.mods.isLeftButtonDown())
        SetPositionFromMouse(event.getPosition());
}

void ZRKLivePadSection::ZRKLivePadArea::mouseUp(const juce::MouseEvent& event)
{
    if (!event.mods.isLeftButtonDown())
        return;
    // The last position is applied while the touch still counts; PadReleased may then bypass the
    // effect.
    SetPositionFromMouse(event.getPosition());
    m_section.PadReleased();
}

// Scales pixels to 0..1 and clamps, since a drag keeps reporting outside the component: on a pad
// 190 wide, x 95 gives 0.5 and x 250 gives 1. The timer stops so that the trail does not fade
// between the events of a stroke, and SetPosition restarts it when it draws.
void ZRKLivePadSection::ZRKLivePadArea::SetPositionFromMouse(juce::Point<int> position)
{
    stopTimer();
    m_fade = 1.0f;
    const float w = static_cast<float>(std::max(1, getWidth()));
    const float h = static_cast<float>(std::max(1, getHeight()));
    SetPosition(std::clamp(static_cast<float>(position.x) / w, 0.0f, 1.0f),
                std::clamp(static_cast<float>(position.y) / h, 0.0f, 1.0f), true);
}

// Colour of strokes made by SetPosition; no value means no trail, as in mode 1, which highlights a
// cell instead. timerCallback picks the colour of its resting dot by itself, so a change here does
// not reach it.
std::optional<juce::Colour> ZRKLivePadSection::ZRKLivePadArea::TrailColour() const
{
    switch (m_mode)
    {
        case 0:
        {
            const int t = TypeIndex(m_gui->GetParameterValue(kFilterType), 7.0f);
            switch (t)
            {
                // Eight types share five colours: 1 and 2 use their own entry, 3 to 5 are
                // brightened versions of entries 0 to 2, and 6 and 7 take entries 3 and 4. Type 0
                // and an unreadable value fall to the default.
                case 1:
                case 2: return juce::Colour(kFilterColours[static_cast<std::size_t>(t)]);
                case 3:
                case 4:
                case 5: return juce::Colour(kFilterColours[static_cast<std::size_t>(t - 3)]).brighter(0.4f);
                case 6:
                case 7: return juce::Colour(kFilterColours[static_cast<std::size_t>(t - 3)]);
                default: return juce::Colour(kFilterColours[0]);
            }
        }
        case 2: return ColourOf(kRollerColours, m_section.RollerVariant());
        case 3:
        case 4:
        case 5: return juce::Colour(kFilterColours[static_cast<std::size_t>(m_mode - 3)]).brighter(0.4f);
        default: return std::nullopt;
    }
}

// Stores a position in 0..1 with y growing downwards, draws the stroke towards it and, with notify
// set, passes it on to the section. Callers that only mirror a parameter pass false; with true
// they would write back what they had just been told.
void ZRKLivePadSection::ZRKLivePadArea::SetPosition(float x, float y, bool notify)
{
    // While this mode's button is held the pad is a type chooser, so the position is stored and
    // reported without a trail.
    if (m_section.m_held == m_mode)
    {
        m_x = x;
        m_y = y;
        repaint();
        if (notify)
            m_section.ApplyPadPosition();
        return;
    }
    const auto colour = TrailColour();
    const float w = static_cast<float>(getWidth());
    const float h = static_cast<float>(getHeight());
    float size = 5.0f;
    float alpha = 1.0f;
    // A stored position of 0 on either axis gives no line, just the dot below.
    if (colour && m_x > 0.0f && m_y > 0.0f)
    {
        // d is the squared distance, at most 2 for positions within 0..1, so width stays at 3 or
        // more and alpha at a third or more. A jump of 0.3 across and 0.4 down gives d = 0.25,
        // hence width 4.75 and alpha about 0.92: fast moves leave thinner, paler lines.
        const float d = (x - m_x) * (x - m_x) + (y - m_y) * (y - m_y);
        if (d != 0.0f)
        {
            FadeTrail(0.8f);
            size = 5.0f - d;
            alpha = 1.0f - d / 3.0f;
            m_trailGraphics->setColour(colour->withMultipliedAlpha(alpha));
            m_trailGraphics->drawLine(m_x * w, m_y * h, x * w, y * h, size);
        }
    }
    if (colour)
    {
        m_trailGraphics->setColour(colour->withMultipliedAlpha(alpha));
        m_trailGraphics->fillEllipse(x * w - size / 2.0f, y * h - size / 2.0f, size, size);
    }
    // Must be stored before the notification, because ApplyPadPosition reads the position back
    // through GetX and GetY.
    m_x = x;
    m_y = y;
    startTimer(kTickMilliseconds);
    repaint();
    if (notify)
        m_section.ApplyPadPosition();
}

// Jumps without a connecting line: with the old position already equal to the new one, d in
// SetPosition is 0 and at most a dot is drawn.
void ZRKLivePadSection::ZRKLivePadArea::PlaceAt(float x, float y)
{
    m_x = x;
    m_y = y;
    SetPosition(x, y, false);
}

void ZRKLivePadSection::ZRKLivePadArea::timerCallback()
{
    // m_fade shrinks by 0.8 per tick and falls below 0.1 after eleven ticks (0.8 to the 11th is
    // about 0.086). The next tick wipes the image completely and the count starts again.
    if (m_fade < 0.1f)
    {
        FadeTrail(0.0f);
        repaint();
        m_fade = 1.0f;
    }
    m_fade *= 0.8f;
    FadeTrail(0.8f);
    // Mode 1 and roller variant 0 show a highlighted cell in paint instead of the trail, so they
    // get no dot.
    const bool roller = m_mode == 2 && m_section.RollerVariant() == 0;
    if (m_mode != 1 && !roller)
    {
        std::optional<juce::Colour> colour;
        if (m_mode == 0)
            colour = ColourOf(kFilterColours, TypeIndex(m_gui->GetParameterValue(kFilterType), 7.0f));
        else if (m_mode == 2)
            colour = ColourOf(kRollerColours, m_section.RollerVariant());
        else if (m_mode >= 3 && m_mode <= 5)
            colour = juce::Colour(kFilterColours[static_cast<std::size_t>(m_mode - 3)]).brighter(0.4f);
        if (colour)
        {
            // Redrawn after each fade, so the current position stays visible at full strength
            // while older strokes vanish. Subtracting 2.5 centres the 5-pixel dot, and the lower
            // limit of 0 keeps it from being cut off at the left and top edges.
            m_trailGraphics->setColour(*colour);
            m_trailGraphics->fillEllipse(std::max(0.0f, m_x * static_cast<float>(getWidth()) - 2.5f),
                                         std::max(0.0f, m_y * static_cast<float>(getHeight()) - 2.5f), 5.0f, 5.0f);
        }
    }
    repaint();
}

// Tints the pad and marks the cell under the position. A count of 7 selects three columns and 8
// selects four (7 / 2 is 3, 8 / 2 is 4), both in two rows. Columns and the row split at 0.5 must
// agree with ApplyPadPosition, or the lit cell would differ from the value written.
void ZRKLivePadSection::ZRKLivePadArea::PaintCellHighlight(juce::Graphics& g, juce::Colour colour, int cells)
{
    const int w = getWidth();
    const int h = getHeight();
    g.setColour(juce::Colour(181, 224, 255).withAlpha(0.2f));
    g.fillRect(getLocalBounds());
    // A negative coordinate points at no cell, so only the tint remains.
    if (m_x < 0.0f || m_y < 0.0f)
        return;
    g.setColour(colour.withAlpha(0.5f));
    const bool lower = m_y > 0.5f;
    if (cells / 2 == 3)
    {
        const int cw = (w - 4) / 3;
        const int rh = (h - 4) / 2;
        const int c = static_cast<int>(3.0f * m_x);
        // On a pad 190 wide a column is 62 pixels; m_x 0.5 gives c = 1 and a left edge of 62 + 1 +
        // 2 = 65. The cap at 2 keeps m_x 1.0 in the last column.
        const int x = std::min(c, 2) * cw + c + 2;
        g.fillRect(x, lower ? rh + 2 : 2, cw, lower ? rh : rh - 1);
        return;
    }
    const int cw = (w - 3) / 4;
    const int rh = (h - 6) / 2;
    const int column = std::min(static_cast<int>(4.0f * m_x), 3);
    g.fillRect(column * cw + 2, lower ? rh + 3 : 2, cw, lower ? rh + 1 : rh);
}

// Marks one cell of the 4 x 2 type chooser. While the pad is touched it is the chosen type,
// otherwise the one after it, which is where another click on an engaged, unlatched button steps
// in OnFxButtonPressed.
void ZRKLivePadSection::ZRKLivePadArea::PaintTypeGrid(juce::Graphics& g)
{
    const int family = m_section.m_family;
    const int n = m_section.LedMode();
    // The roller has LedMode() + 1 variants, so 4 or 2. Past the last type the mark wraps: filter
    // type 7 plus 1 is 8, which becomes 0.
    const int types = family == 0 ? kFilterTypes : family == 1 ? kSlicerTypes : n + 1;
    int c = m_section.m_type + (m_section.m_touching ? 0 : 1);
    if (c >= types)
        c = 0;
    std::optional<juce::Colour> colour;
    if (family == 0)
        colour = ColourOf(kFilterColours, c);
    else if (family == 1)
        colour = ColourOf(kSlicerColours, c);
    else
        colour = ColourOf(kRollerColours, c);
    if (!colour || GetEffectTypeName(family, c, true, n).isEmpty())
        return;
    // The array is ordered x, width, y, height, in the section's coordinates. Subtracting this
    // component's own position makes them local.
    const auto pad = m_section.GetPadBounds();
    const float x0 = static_cast<float>(pad[0] - getX());
    const float y0 = static_cast<float>(pad[2] - getY());
    const float cw = static_cast<float>(pad[1]) / 4.0f;
    const float ch = static_cast<float>(pad[3]) / 2.0f;
    g.setColour(colour->withAlpha(0.5f));
    // Type 5 lands in column 1 of the lower row.
    g.fillRect(x0 + static_cast<float>(c % 4) * cw, y0 + (c >= 4 ? ch : 0.0f), cw, ch);
}

void ZRKLivePadSection::ZRKLivePadArea::paint(juce::Graphics& g)
{
    // The touch surface shows where the pad is, whatever the panel's background.
    // On the larger edition's dark panel a shade lighter than the panel, on the small
    // edition's light one a shade darker.
    const juce::Rectangle<float> surface = getLocalBounds().toFloat().reduced(0.5f);
    const bool lightPanel = IsKeltoLE(m_gui);
    g.setColour(lightPanel ? juce::Colours::black.withAlpha(0.18f) : juce::Colours::white.withAlpha(0.12f));
    g.fillRoundedRectangle(surface, 4.0f);
    g.setColour(NamedColour("kelto-blue").withAlpha(lightPanel ? 0.7f : 1.0f));
    g.drawRoundedRectangle(surface, 4.0f, 1.0f);
    // The type chooser takes precedence over the mode's normal picture, matching the early return
    // in SetPosition.
    if (m_section.m_held == m_mode)
    {
        PaintTypeGrid(g);
        return;
    }
    if (m_mode == 1)
    {
        // The slicer cell is lit only while the slicer is not bypassed.
        if (m_gui->GetParameterValue(kSlicerBypass) == 0.0f)
            if (const auto colour = ColourOf(kSlicerColours, m_section.m_type))
                PaintCellHighlight(g, *colour, 7);
        return;
    }
    if (m_mode == 2 && m_section.RollerVariant() == 0)
    {
        PaintCellHighlight(g, juce::Colour(kSlicerColours[0]), 8);
        return;
    }
    g.drawImage(m_trail, getLocalBounds().toFloat());
}

// --- ZRKLivePadButton ---

ZRKLivePadSection::ZRKLivePadButton::ZRKLivePadButton(TQGuiInterface* gui, int index, ZRKLivePadSection& section,
                                                      const Images& images)
    : ZRKSwitchButton(gui, ParamId{}, images), m_section(section), m_index(index)
{
    // The index is the button's slot in m_buttons and also the mode it selects. The section learns
    // of clicks through the listener that AddFxButton adds.
    setName("ZRKLivePadButton");
    // Toggling even before its images arrive.
    setClickingTogglesState(true);
}

void ZRKLivePadSection::ZRKLivePadButton::mouseDown(const juce::MouseEvent& event)
{
    // A right click offers the opposite of the present Touch or Latch setting and never reaches
    // the base class, so it neither toggles nor selects the button. Closing the menu without a
    // choice changes nothing.
    if (event.mods.isRightButtonDown())
    {
        const bool latched = m_section.Latched(m_index);
        juce::PopupMenu menu;
        menu.addItem(1, latched ? "Touch" : "Latch");
        if (JuceMorvaneLib::ModalRunner::Get().ShowMenu(menu, juce::PopupMenu::Options().withTargetComponent(this)) == 1)
            m_section.SetFxButtonMode(latched ? 0 : 1, m_index);
        return;
    }
    ZRKSwitchButton::mouseDown(event);
    // Announces which button is held. ParameterChanged copies it to m_held, which turns the pad
    // into a type chooser when it matches the pad's mode.
    m_gui->SetParameterValue(kHeld, static_cast<float>(m_index), TQGuiInterface::kUserEdit);
    if (m_section.m_family == m_index)
    {
        m_section.RebuildPadLabels();
        m_section.repaint();
    }
}

// A drag that starts on a button keeps sending its events to that button, even over the pad. This
// forwards them, so holding a button and sliding onto the pad picks a type in one gesture. Nothing
// is forwarded unless a button is held and this one's family is showing.
void ZRKLivePadSection::ZRKLivePadButton::PassToPad(const juce::MouseEvent& event, bool dragging)
{
    if (m_section.m_held == -1 || m_section.m_family != m_index)
        return;
    ZRKLivePadArea& pad = *m_section.m_pad;
    const auto inSection = event.getEventRelativeTo(&m_section).getPosition();
    const bool inside = pad.getBounds().contains(inSection);
    // Section coordinates minus the pad's origin: a pointer at (60, 40) with the pad at (50, 20)
    // becomes (10, 20).
    if (inside)
        pad.SetPositionFromMouse(inSection - pad.getPosition());
    if (dragging)
        m_section.m_touching = inside;
}

void ZRKLivePadSection::ZRKLivePadButton::mouseDrag(const juce::MouseEvent& event)
{
    PassToPad(event, true);
    ZRKSwitchButton::mouseDrag(event);
}

void ZRKLivePadSection::ZRKLivePadButton::mouseUp(const juce::MouseEvent& event)
{
    // The last position is passed on before kHeld becomes -1, since PassToPad returns at once when
    // no button is held.
    PassToPad(event, false);
    m_section.m_touching = false;
    m_gui->SetParameterValue(kHeld, -1.0f, TQGuiInterface::kUserEdit);
    ZRKSwitchButton::mouseUp(event);
}

// --- ZRKLivePadSection ---

ZRKLivePadSection::ZRKLivePadSection(TQGuiInterface* gui, ZRKPresetChunkManager* chunks, void* context, ZRKTimer* timer)
    : UIEventSender(gui, timer, context), ZRKSection("Live Pad"), m_chunks(chunks)
{
    // A missing or negative saved type starts as 0, because m_type serves as a table index.
    m_type = std::max(0, IntegerParameter(*gui, kTypeIndex, 0));
    m_pad = std::make_unique<ZRKLivePadArea>(*this, gui);
    addAndMakeVisible(*m_pad);
    for (int i = 0; i < 3; ++i)
        AddFxButton(std::make_unique<ZRKLivePadButton>(gui, i, *this, TQSwitchButton::Images {}));
    // The last argument is false because arranging belongs to the derived classes, whose
    // constructors have not run yet.
    UpdateFxButtonImages(gui->GetParameterValue(kShortcuts) != 0.0f, false);
    setSize(250, 108);
    SetButtonToggleStateSilently(*m_buttons[0], true);
    FollowSelectedInstrument();
    // The destructor repeats this list and the two registrations after it; an id added here has to
    // be added there too.
    for (const ParamId id : { kSelectedButton, kFilterCutoff, kResonance, kPadTouch, kSlicerSize, kRoller, kRollerRow, kSkin,
                          kShortcuts, kFilterType, kSlicerEffect, kRollerEffect, kHeld, kRollerSwing, kSelectedInstrument })
        m_gui->AddParameterListener(id, this);
    for (int i = 0; i < kMaxButtons; ++i)
        m_gui->AddParameterListener(kButtonMode + i, this);
    AddKernelListener(ToInt(KernelShortEvent::ControllerValue), this);
}

ZRKLivePadSection::~ZRKLivePadSection()
{
    stopTimer();
    for (const ParamId id : { kSelectedButton, kFilterCutoff, kResonance, kPadTouch, kSlicerSize, kRoller, kRollerRow, kSkin,
                          kShortcuts, kFilterType, kSlicerEffect, kRollerEffect, kHeld, kRollerSwing, kSelectedInstrument })
        m_gui->RemoveParameterListener(id, this);
    for (int i = 0; i < kMaxButtons; ++i)
        m_gui->RemoveParameterListener(kButtonMode + i, this);
    // The instrument listeners hang on the number they were registered with, so they are removed
    // with the current m_instrument.
    if (m_instrument >= 0)
        for (const ParamId base : kInstrumentBases)
            m_gui->RemoveParameterListener(base + m_instrument, this);
    RemoveKernelListener(ToInt(KernelShortEvent::ControllerValue), this);
    for (auto& button : m_buttons)
        if (button != nullptr)
            button->removeListener(this);
}

// Takes ownership and files the button under its own index, so that index must lie within
// m_buttons. The derived class with six buttons uses this for slots 3 to 5.
void ZRKLivePadSection::AddFxButton(std::unique_ptr<ZRKLivePadButton> button)
{
    const int index = button->GetIndex();
    auto& slot = m_buttons[static_cast<std::size_t>(index)];
    slot = std::move(button);
    addAndMakeVisible(*slot);
    slot->addListener(this);
}

TQSwitchButton* ZRKLivePadSection::GetFxButton(int index) const
{
    if (index < 0 || index >= GetFxButtonCount())
        return nullptr;
    return m_buttons[static_cast<std::size_t>(index)].get();
}

bool ZRKLivePadSection::IsFxEngaged(int index) const
{
    return index >= 0 && index < GetFxButtonCount() && m_engaged[static_cast<std::size_t>(index)];
}

// The engaged flag marks the button already selected; OnFxButtonPressed reads it to tell a first
// press, which selects, from a repeat, which steps to the next type. An index out of range is
// ignored.
void ZRKLivePadSection::SetFxEngaged(int index, bool engaged)
{
    if (index >= 0 && index < GetFxButtonCount())
        m_engaged[static_cast<std::size_t>(index)] = engaged;
}

// Besides telling two controller modes apart, the result is the highest roller variant and hence
// the scale of kRollerEffect: variants are stored as variant / LedMode().
int ZRKLivePadSection::LedMode() const
{
    return m_gui->GetControllerLedMode() == 1 ? 1 : 3;
}

int ZRKLivePadSection::RollerVariant() const
{
    // With LedMode 3 a value of 1/3 gives variant 1; with LedMode 1 the same value gives 0.
    return TypeIndex(m_gui->GetParameterValue(kRollerEffect), static_cast<float>(LedMode()));
}

bool ZRKLivePadSection::Latched(int index) const
{
    return m_gui->GetParameterValue(kButtonMode + index) > 0.0f;
}

// A view into the project's own record, not a copy, with the length converted from 16-bit words to
// bytes. Without a chunk manager or record the result is empty, so callers check data before use.
ZRKLivePadSection::RecordBytes ZRKLivePadSection::GetRecordBytes() const
{
    if (m_chunks == nullptr)
        return {};
    ZRKProjectPreset& project = m_chunks->GetProject();
    std::int16_t* record = project.GetRecord(kTopSpecSlot);
    if (record == nullptr)
        return {};
    return { reinterpret_cast<std::uint8_t*>(record), project.GetRecordLength(kTopSpecSlot) * 2 };
}

// Looks up which effect family a mode controls. Modes 3 and up are their own family; modes 0 to 2
// read one byte from the record, at 14, 26 or 38. A short record or a byte of 3 or more falls back
// to the mode itself.
int ZRKLivePadSection::FamilyOf(int mode) const
{
    if (mode < 0 || mode >= 3)
        return mode;
    // Fetched at each use: a project load replaces the record.
    const RecordBytes record = GetRecordBytes();
    const int at = 12 * (mode + 1) + 2;
    if (record.data == nullptr || record.size <= at)
        return mode;
    const int family = record.data[at];
    return family < 3 ? family : mode;
}

// Works from m_mode as the mode being left, so EnterMode calls it before changing that field. It
// stores the old mode as a 16-bit word at byte 10, then copies four bytes from the new mode's
// 12-byte entry to the old one's.
void ZRKLivePadSection::WriteRecordBack(int mode)
{
    const int previous = m_mode;
    if (mode < 0 || mode >= 3 || previous < 0 || previous >= 3)
        return;
    const RecordBytes record = GetRecordBytes();
    // Both entries must fit. Going from mode 0 to 2 needs 12 * 3 + 8 = 44 bytes and copies bytes
    // 40 to 43 onto 16 to 19.
    const int needed = 12 * (std::max(mode, previous) + 1) + 8;
    if (record.data == nullptr || record.size < needed)
        return;
    const auto word = static_cast<std::uint16_t>(previous);
    std::memcpy(record.data + 10, &word, sizeof word);
    // Entering the mode already active makes source and target the same bytes, which memmove
    // allows and memcpy does not.
    std::memmove(record.data + 12 * (previous + 1) + 4, record.data + 12 * (mode + 1) + 4, 4);
}

// Covers the first three buttons; the other three get their images when they are created. The
// shortcut set needs both the setting and controller GUI kind 0, whereas the arrangement follows
// the setting alone.
void ZRKLivePadSection::UpdateFxButtonImages(bool showShortcuts, bool rearrange)
{
    struct Sets
    {
        std::array<int, 5> shortcuts;
        std::array<int, 5> plain;
    };
    static constexpr std::array<Sets, 3> kSets { {
        { { 213, 212, 214, 210, 211 }, { 208, 207, 209, 205, 206 } },
        { { 268, 267, 269, 265, 266 }, { 263, 262, 264, 260, 261 } },
        { { 253, 252, 254, 250, 251 }, { 248, 247, 249, 245, 246 } },
    } };
    const bool printed = showShortcuts && m_gui->GetControllerGuiKind() == 0;
    for (std::size_t i = 0; i < kSets.size(); ++i)
    {
        const auto& n = printed ? kSets[i].shortcuts : kSets[i].plain;
        m_buttons[i]->SetImages(SkinImages(*m_gui, { n[0], n[1], n[2], -1, n[3], -1, n[4], -1 }));
    }
    if (rearrange)
        ArrangeFxButtons(showShortcuts);
}

// Moves the per-instrument listeners to the selected instrument, or to 0 if none can be read. The
// old ones must go before m_instrument changes, as their ids are computed from it.
void ZRKLivePadSection::FollowSelectedInstrument()
{
    if (m_instrument >= 0)
        for (const ParamId base : kInstrumentBases)
            m_gui->RemoveParameterListener(base + m_instrument, this);
    m_instrument = SelectedInstrument(*m_gui).value_or(0);
    for (const ParamId base : kInstrumentBases)
        m_gui->AddParameterListener(base + m_instrument, this);
}

// Leaves out writes that would change nothing, so repeated presses do not send needless user
// edits.
void ZRKLivePadSection::WriteIfDifferent(ParamId id, float value)
{
    if (m_gui->GetParameterValue(id) != value)
        m_gui->SetParameterValue(id, value, TQGuiInterface::kUserEdit);
}

// Undoes the flip made when the position was saved: mode 0 and modes 3 to 5 store 1 - y, modes 1
// and 2 store y. A saved 0.8 in mode 0 puts the pad at 0.2 from the top. Both ApplyPadPosition
// versions must keep to the same rule.
void ZRKLivePadSection::RestorePadPosition(int mode)
{
    const float x = m_gui->GetParameterValue(kPadX + mode);
    float y = m_gui->GetParameterValue(kPadY + mode);
    if (mode == 0 || mode >= 3)
        y = 1.0f - y;
    m_pad->PlaceAt(x, y);
}

// The order matters: WriteRecordBack needs the old m_mode, SetMode clears the trail, and only then
// does RestorePadPosition place the dot in the new mode's colour. Bypasses and labels are left to
// the caller.
void ZRKLivePadSection::EnterMode(int mode, bool engaged)
{
    if (mode < 3)
        WriteRecordBack(mode);
    SetFxEngaged(mode, engaged);
    m_mode = mode;
    m_family = mode;
    m_pad->SetMode(mode);
    RestorePadPosition(mode);
}

// Enters a mode and, if applyBypass is set, brings all three bypasses in line with it. A change
// that only echoes a parameter passes false and leaves them alone.
void ZRKLivePadSection::SelectPadMode(int mode, bool on, bool applyBypass)
{
    EnterMode(mode, on);
    if (applyBypass)
    {
        const bool latched = Latched(mode);
        for (int e = 0; e < 3; ++e)
        {
            // By default latched effects run and the rest are bypassed. A latched button being
            // selected follows on, and an unlatched roller runs as soon as it is selected. With
            // nothing latched, selecting mode 2 writes 1, 1, 0; selecting mode 0 writes 1, 1, 1,
            // and the filter waits for PadPressed.
            bool bypass = !Latched(e);
            if (latched && e == mode)
                bypass = !on;
            else if (!latched && e == 2 && mode == 2 && on)
                bypass = false;
            WriteIfDifferent(kBypasses[static_cast<std::size_t>(e)], bypass ? 1.0f : 0.0f);
        }
    }
    RebuildPadLabels();
}

// Writes the type index and then the effect parameter in the family's own scale. Filter type 3
// becomes 3/7, and slicer type 3 becomes (1 << 2) / 32 = 0.125. A cell beyond a family's last type
// leaves the effect parameter untouched.
void ZRKLivePadSection::SelectEffectType(int type, int family)
{
    m_type = type;
    m_gui->SetParameterValue(kTypeIndex, static_cast<float>(type), TQGuiInterface::kUserEdit);
    if (family == 0)
        m_gui->SetParameterValue(kFilterType, static_cast<float>(type) / 7.0f, TQGuiInterface::kUserEdit);
    else if (family == 1)
    {
        if (type == 0)
            m_gui->SetParameterValue(kSlicerEffect, 0.0f, TQGuiInterface::kUserEdit);
        else if (type <= 6)
            m_gui->SetParameterValue(kSlicerEffect, static_cast<float>(1 << (type - 1)) / 32.0f, TQGuiInterface::kUserEdit);
    }
    else if (family == 2)
    {
        // With LedMode 1 the choice always writes variant 0; otherwise type 2 of 3 is stored as
        // 2/3.
        const int n = LedMode();
        if (n == 1)
            m_gui->SetParameterValue(kRollerEffect, 0.0f, TQGuiInterface::kUserEdit);
        else if (type <= n)
            m_gui->SetParameterValue(kRollerEffect, static_cast<float>(type) / static_cast<float>(n),
                                     TQGuiInterface::kUserEdit);
    }
}

// Saves the position for the mode, then either picks a type, while the family's button is held, or
// writes the family's two parameters. Saving per mode lets RestorePadPosition bring the position
// back when the mode is entered again.
void ZRKLivePadSection::ApplyPadPosition()
{
    const int m = m_mode;
    const float x = m_pad->GetX();
    const float y = m_pad->GetY();
    m_gui->SetParameterValue(kPadX + m, x, TQGuiInterface::kUserEdit);
    m_gui->SetParameterValue(kPadY + m, m == 0 ? 1.0f - y : y, TQGuiInterface::kUserEdit);
    const int f = FamilyOf(m);
    m_family = f;
    if (m_held == f)
    {
        // Cells are numbered 0 to 3 in the upper row and 4 to 7 in the lower: x 0.6 and y 0.7 give
        // 2 + 4 = 6.
        const int d = std::min(static_cast<int>(4.0f * x) + (y > 0.5f ? 4 : 0), 7);
        SelectEffectType(d, f);
        return;
    }
    if (f == 0)
    {
        m_gui->SetParameterValue(kFilterCutoff, x, TQGuiInterface::kUserEdit);
        // Screen y grows downwards, so the flip puts the highest value at the top edge.
        m_gui->SetParameterValue(kResonance, 1.0f - y, TQGuiInterface::kUserEdit);
    }
    else if (f == 1)
    {
        const int column = std::min(static_cast<int>(3.0f * x), 2);
        int step = column;
        if (y > 0.5f)
        {
            // The lower row runs backwards: columns 0, 1, 2 give steps 5, 4, 3. A touch at x 0.1,
            // y 0.8 is step 5 and writes 1.0. kLower in RebuildPadLabels and the kSlicerSize
            // branch of ParameterChanged mirror the same order.
            step = column + 3;
            if (step == 3)
                step = 5;
            else if (step == 5)
                step = 3;
        }
        m_gui->SetParameterValue(kSlicerSize, static_cast<float>(step) * 0.2f, TQGuiInterface::kUserEdit);
    }
    else if (f == 2)
    {
        if (m_instrument < 0)
            FollowSelectedInstrument();
        const int i = m_instrument;
        switch (RollerVariant())
        {
            case 0:
            {
                // Four columns write 1, 2, 4 or 8; x 0.6 gives b = 2 and writes 4. The cap keeps x
                // 1.0 in the last column.
                const int b = x >= 1.0f ? 3 : std::min(static_cast<int>(4.0f * x), 3);
                m_gui->SetParameterValue(kRoller, static_cast<float>(1 << b), TQGuiInterface::kUserEdit);
                m_gui->SetParameterValue(kRollerRow, y, TQGuiInterface::kUserEdit);
                break;
            }
            case 1:
                m_gui->SetParameterValue(kInstrumentCutoff + i, x, TQGuiInterface::kUserEdit);
                m_gui->SetParameterValue(kInstrumentResonance + i, 1.0f - y, TQGuiInterface::kUserEdit);
                break;
            case 2:
                m_gui->SetParameterValue(kSend1 + i, x, TQGuiInterface::kUserEdit);
                m_gui->SetParameterValue(kSend2 + i, 1.0f - y, TQGuiInterface::kUserEdit);
                break;
            case 3:
                m_gui->SetParameterValue(kTrackPan + i, x, TQGuiInterface::kUserEdit);
                m_gui->SetParameterValue(kTrackVolume + i, 1.0f - y, TQGuiInterface::kUserEdit);
                break;
            // A variant that could not be read is -1 and writes nothing.
            default: break;
        }
    }
}

// Changing the setting of the button in use also selects it again, so its bypass follows the new
// setting at once.
void ZRKLivePadSection::SetFxButtonMode(int value, int index)
{
    m_gui->SetParameterValue(kButtonMode + index, static_cast<float>(value), TQGuiInterface::kUserEdit);
    if (index == m_mode)
        SelectPadMode(index, true, true);
}

// Handles both real clicks (fromClick) and echoes of kSelectedButton. An echo updates the buttons,
// mode and labels but writes no effect type or bypass, so the parameter remains the one source of
// the choice.
void ZRKLivePadSection::OnFxButtonPressed(int i, bool fromClick)
{
    const int count = GetFxButtonCount();
    if (i < 0 || i >= count)
        return;
    if (fromClick)
    {
        // A click on a latched button unlatches it and goes on. With the pad mode at kSelect the
        // click latches and stops. For buttons 3 and up a plain click ends with SetFxButtonMode,
        // whose override does the selecting.
        if (Latched(i))
            SetFxButtonMode(0, i);
        else if (IntegerParameter(*m_gui, kPadMode, 0) == kSelect)
        {
            SetFxButtonMode(1, i);
            repaint();
            return;
        }
        else if (i >= 3)
        {
            SetFxButtonMode(0, i);
            return;
        }
    }
    for (int k = 0; k < count; ++k)
    {
        // Makes the buttons act as a radio group: exactly button i is down, and the others lose
        // their engaged flag, so their next press selects instead of stepping.
        SetButtonToggleStateSilently(*m_buttons[static_cast<std::size_t>(k)], k == i);
        if (k != i)
            SetFxEngaged(k, false);
    }
    // A repeated press on an unlatched button steps to the next effect type and leaves the mode as
    // it is.
    if (IsFxEngaged(i) && !Latched(i))
    {
        const int n = LedMode();
        if (i == 0)
        {
            int t = TypeIndex(m_gui->GetParameterValue(kFilterType), 7.0f) + 1;
            // After type 7 the step gives 8 and wraps to 0. An unreadable type is -1, so the step
            // also starts at 0.
            if (t > 7 || t < 0)
                t = 0;
            if (fromClick)
                m_gui->SetParameterValue(kFilterType, static_cast<float>(t) / 7.0f, TQGuiInterface::kUserEdit);
        }
        else if (i == 1)
        {
            int c = IntegerValue(Finite(m_gui->GetParameterValue(kSlicerEffect)) * 32.0f).value_or(0);
            // Doubling moves the code along its single bit: 0, 1, 2, 4, 8, 16, 32, then 64 exceeds
            // the limit and returns to 0.
            c = c == 0 ? 1 : c * 2;
            if (c > 32 || c < 0)
                c = 0;
            if (fromClick)
                m_gui->SetParameterValue(kSlicerEffect, static_cast<float>(c) / 32.0f, TQGuiInterface::kUserEdit);
            RebuildPadLabels();
        }
        else if (i == 2)
        {
            int k = RollerVariant() + 1;
            // With LedMode 3 the variants run 0, 1, 2, 3 and back to 0.
            if (k > n || k < 0)
                k = 0;
            if (fromClick)
                m_gui->SetParameterValue(kRollerEffect, n == 1 ? 0.0f : static_cast<float>(k) / static_cast<float>(n),
                                         TQGuiInterface::kUserEdit);
            RebuildPadLabels();
        }
        repaint();
        return;
    }
    SelectPadMode(i, m_buttons[static_cast<std::size_t>(i)]->getToggleState(), fromClick);
    repaint();
    if (fromClick && i == 1)
        m_gui->SetParameterValue(kSlicerEffect, m_gui->GetParameterValue(kSlicerEffect), TQGuiInterface::kUserEdit);
}

// Reads the selected button again and enters its mode without touching the bypasses.
// ParameterChanged also calls it with the stored preset when a Touch or Latch setting changes. A
// selection outside the buttons leaves the mode alone but still refreshes the labels.
void ZRKLivePadSection::SetPreset(MorvanePreset* preset)
{
    m_preset = preset;
    const int count = GetFxButtonCount();
    const int s = IntegerParameter(*m_gui, kSelectedButton, 0);
    for (int i = 0; i < count; ++i)
    {
        SetButtonToggleStateSilently(*m_buttons[static_cast<std::size_t>(i)], i == s);
        SetFxEngaged(i, false);
    }
    if (s >= 0 && s < count)
        EnterMode(s, true);
    RebuildPadLabels();
}

void ZRKLivePadSection::buttonClicked(juce::Button* button)
{
    for (int i = 0; i < GetFxButtonCount(); ++i)
        if (button == m_buttons[static_cast<std::size_t>(i)].get())
        {
            // A Shift-click latches without selecting: the echo of ParamId::PerformanceMode would
            // select it.
            const bool latchOnly = !Latched(i) && IntegerParameter(*m_gui, kPadMode, 0) == kSelect;
            if (!latchOnly)
                m_gui->SetParameterValue(kSelectedButton, static_cast<float>(i), TQGuiInterface::kUserEdit);
            OnFxButtonPressed(i, true);
            return;
        }
}

// An unlatched effect sounds only during the touch, so pressing clears the bypass of the current
// mode. Modes 3 to 5 have no bypass to clear.
void ZRKLivePadSection::PadPressed()
{
    stopTimer();
    if (m_mode >= 0 && m_mode < 3)
        WriteIfDifferent(kBypasses[static_cast<std::size_t>(m_mode)], 0.0f);
    RebuildPadLabels();
    m_touching = true;
    repaint();
}

void ZRKLivePadSection::PadReleased()
{
    // Counterpart of PadPressed for filter and slicer. The roller is not bypassed again on
    // release, in line with SelectPadMode, which lets it run for as long as it is selected.
    // Latched effects keep running.
    if ((m_mode == 0 || m_mode == 1) && !Latched(m_mode))
        WriteIfDifferent(kBypasses[static_cast<std::size_t>(m_mode)], 1.0f);
    RebuildPadLabels();
    startTimer(kTickMilliseconds);
    m_touching = false;
    repaint();
}

// Brings the pad, buttons and labels in line with a parameter, whoever changed it. Pad moves here
// pass notify as false; passing true would send each change back out as a new edit.
void ZRKLivePadSection::ParameterChanged(ParamId id, float value)
{
    const int count = GetFxButtonCount();
    const int i = m_instrument;
    if (id == kFilterCutoff || id == kResonance)
    {
        // While the filter is bypassed its parameters do not move the pad.
        if (m_gui->GetParameterValue(kFilterBypass) == 0.0f)
            m_pad->SetPosition(m_gui->GetParameterValue(kFilterCutoff), 1.0f - m_gui->GetParameterValue(kResonance),
                               false);
    }
    else if (id == kFilterType || id == kRollerEffect)
    {
        // The two parameters use different scales: sevenths for the filter, LedMode() for the
        // roller. The new type goes to kTypeIndex, and SetMode clears the trail since its colour
        // depends on the type.
        m_type = id == kFilterType ? TypeIndex(value, 7.0f) : TypeIndex(value, static_cast<float>(LedMode()));
        m_gui->SetParameterValue(kTypeIndex, static_cast<float>(m_type), TQGuiInterface::kUserEdit);
        m_pad->SetMode(m_family);
        repaint();
    }
    else if (id == kSlicerSize)
    {
        // Turns a size back into the middle of its row. Step 1 (0.2) gives x 0.5 in the upper row;
        // in the reversed lower row step 3 (0.6) gives x 1.0 and step 5 (1.0) gives x 0.
        const int k = IntegerValue(Finite(value) * 5.0f).value_or(0);
        if (k < 3)
            m_pad->SetPosition(value * 2.5f, 0.25f, false);
        else
            m_pad->SetPosition((1.0f - value) * 2.5f, 0.75f, false);
    }
    else if (id == kSlicerEffect)
    {
        m_type = GetSlicerEffect(IntegerValue(Finite(value) * 32.0f).value_or(-1)).index;
        m_gui->SetParameterValue(kTypeIndex, static_cast<float>(m_type), TQGuiInterface::kUserEdit);
        m_pad->SetMode(m_family);
        repaint();
    }
    else if (id == kSkin || id == kShortcuts)
        UpdateFxButtonImages(m_gui->GetParameterValue(kShortcuts) != 0.0f, true);
    else if (id == kSelectedInstrument)
        FollowSelectedInstrument();
    else if (id == kRoller || id == kRollerRow)
    {
        const float rate = m_gui->GetParameterValue(kRoller);
        // The factor is 1 / (4 ln 2), so this is log2(rate) / 4: rates 1, 2, 4, 8 give 0, 0.25,
        // 0.5, 0.75, the left edge of each column. A rate of 0 or less has no logarithm and goes
        // to 0.
        const float x = rate > 0.0f ? std::log(rate) * 0.36067376f : 0.0f;
        m_pad->SetPosition(x, id == kRoller ? m_gui->GetParameterValue(kRollerRow) : value, false);
    }
    else if (id == kPadTouch)
    {
        stopTimer();
        RebuildPadLabels();
        if (value == 0.0f)
            startTimer(kTickMilliseconds);
        m_touching = value != 0.0f;
        repaint();
    }
    else if (id == kHeld || id == kRollerSwing)
    {
        // A value that cannot be read counts as no button held.
        if (id == kHeld)
            m_held = IntegerValue(value).value_or(-1);
        RebuildPadLabels();
        repaint();
    }
    else if (id == kSelectedButton)
    {
        const auto f = IntegerValue(value);
        if (f && *f >= 0 && *f < count)
            OnFxButtonPressed(*f, false);
    }
    else if (id >= kButtonMode && id < kButtonMode + count)
        SetPreset(m_preset);
    else if (i >= 0 && (id == kTrackVolume + i || id == kTrackPan + i))
    {
        // Pan and volume move the pad only where it shows them, in family 5 or roller variant 3.
        if (m_family == 5 || (m_family == 2 && RollerVariant() == 3))
            m_pad->SetPosition(m_gui->GetParameterValue(kTrackPan + i),
                               1.0f - m_gui->GetParameterValue(kTrackVolume + i), false);
    }
    else if (i >= 0 && (id == kInstrumentCutoff + i || id == kInstrumentResonance + i))
        m_pad->SetPosition(m_gui->GetParameterValue(kInstrumentCutoff + i),
                           1.0f - m_gui->GetParameterValue(kInstrumentResonance + i), false);
    else if (i >= 0 && (id == kSend1 + i || id == kSend2 + i))
        m_pad->SetPosition(m_gui->GetParameterValue(kSend1 + i), 1.0f - m_gui->GetParameterValue(kSend2 + i), false);
}

// Maps the controller's button lights to the on-screen buttons: elements 41 to 43 are buttons 0 to
// 2, and 92 to 94 are 3 to 5 (92 - 89 = 3). The toggle is set silently so that a light does not
// count as a click, and a light for a button this edition lacks is dropped.
void ZRKLivePadSection::OnKernelMessage(int kind, const std::int32_t* words, int wordCount)
{
    const auto led = ReadLedMessage(kind, words, wordCount);
    if (!led)
        return;
    int button = -1;
    if (led->element >= 41 && led->element <= 43)
        button = led->element - 41;
    else if (led->element >= 92 && led->element <= 94)
        button = led->element - 89;
    if (button >= 0 && button < GetFxButtonCount())
        SetButtonToggleStateSilently(*m_buttons[static_cast<std::size_t>(button)], led->lit);
}

// Draws the stored label image, so any change to what it shows needs RebuildPadLabels before the
// repaint.
void ZRKLivePadSection::paint(juce::Graphics& g)
{
    if (m_labels.isValid())
        g.drawImage(m_labels, getLocalBounds().toFloat());
}

void ZRKLivePadSection::DrawAxisLabels(juce::Graphics& g, const juce::String& x, const juce::String& y) const
{
    const auto [X, W, Y, H] = GetPadBounds();
    g.drawFittedText(x, X, Y + H + 4, W, 20, juce::Justification::centred, 1);
    const float w = g.getCurrentFont().getStringWidthFloat(y);
    g.saveState();
    // Turned a quarter to the left, the text runs upwards from its start, so the start lies half
    // the text width below the pad's middle. With a height of 100 and a text 40 wide it begins 70
    // below the top edge and ends at 30.
    g.addTransform(juce::AffineTransform::rotation(-juce::MathConstants<float>::halfPi)
                       .translated(static_cast<float>(X - 10), static_cast<float>(Y) + (static_cast<float>(H) + w) / 2.0f));
    g.drawSingleLineText(y, 0, 0);
    g.restoreState();
}

// Writes the short type names into the 4 x 2 chooser. The index i + 4 * row must match the cell
// numbering in ApplyPadPosition and PaintTypeGrid.
void ZRKLivePadSection::RebuildTypeGridLabels()
{
    const auto [X, W, Y, H] = GetPadBounds();
    m_labels = juce::Image(juce::Image::ARGB, std::max(1, getWidth()), std::max(1, getHeight()), true);
    juce::Graphics g(m_labels);
    g.setFont(ZRKFonts::GetInstance()->GetSecondFont().withHeight(12.0f));
    g.setColour(juce::Colours::white);
    const int ox = X + W / 8 - 8;
    const int oy = Y + H / 4 - 6;
    const int n = LedMode();
    for (int i = 0; i < 4; ++i)
        for (int row = 0; row < 2; ++row)
        {
            const juce::String name = GetEffectTypeName(m_family, i + 4 * row, true, n);
            if (name.isNotEmpty())
                g.drawFittedText(name, ox + i * W / 4 - 4, oy - 6 + row * H / 2, 30, 20, juce::Justification::centred, 1);
        }
}

// Redraws the label image for the current family, or for the type chooser while that family's
// button is held. The image has the size of the section, so each resize has to rebuild it as well.
void ZRKLivePadSection::RebuildPadLabels()
{
    // The second test matters because -1 stands for no button held and must not match a family.
    if (m_held == m_family && m_held >= 0)
    {
        RebuildTypeGridLabels();
        return;
    }
    const auto [X, W, Y, H] = GetPadBounds();
    m_labels = juce::Image(juce::Image::ARGB, std::max(1, getWidth()), std::max(1, getHeight()), true);
    juce::Graphics g(m_labels);
    // Dark on the small edition's light panel, light on the larger edition's dark one.
    g.setColour(IsKeltoLE(m_gui) ? juce::Colours::black : NamedColour("kelto-grey"));
    const int variant = RollerVariant();
    // Filter, instrument filter and roller variant 1 all steer cutoff and resonance, so they share
    // labels. The pairs below likewise follow what ApplyPadPosition writes for each family and
    // variant.
    if (m_family == 0 || m_family == 3 || (m_family == 2 && variant == 1))
        DrawAxisLabels(g, "Cutoff", "Resonance");
    else if (m_family == 4)
        DrawAxisLabels(g, "Aux 1", "Aux 2");
    else if (m_family == 2 && variant == 2)
        DrawAxisLabels(g, "Aux1", "Aux2");
    else if (m_family == 5)
        DrawAxisLabels(g, "Pan", "Level");
    else if (m_family == 2 && variant == 3)
        DrawAxisLabels(g, "Pan", "Volume");
    else if (m_family == 1)
    {
        const SlicerEffect slicerEffect =
            GetSlicerEffect(IntegerValue(Finite(m_gui->GetParameterValue(kSlicerEffect)) * 32.0f).value_or(-1));
        g.drawFittedText(slicerEffect.name, X, Y + H + 4, W, 20, juce::Justification::centred, 1);
        g.setFont(ZRKFonts::GetInstance()->GetSecondFont());
        g.setColour(NamedColour("kelto-blue"));
        // Label columns by position: the lower row is 5, 4, 3 because ApplyPadPosition numbers it
        // from right to left.
        static constexpr int kUpper[3] = { 0, 1, 2 };
        static constexpr int kLower[3] = { 5, 4, 3 };
        for (int j = 0; j < 3; ++j)
        {
            const int left = X + W / 6 - 15 + j * W / 3;
            g.drawFittedText(kSlicerLabels[slicerEffect.index][kUpper[j]], left, Y + H / 4 - 10, 30, 20,
                             juce::Justification::centred, 1);
            g.drawFittedText(kSlicerLabels[slicerEffect.index][kLower[j]], left, Y + H / 4 - 10 + H / 2, 30, 20,
                             juce::Justification::centred, 1);
        }
    }
    else if (m_family == 2 && variant == 0)
    {
        g.setFont(ZRKFonts::GetInstance()->GetSecondFont().withHeight(12.0f));
        g.setColour(NamedColour("kelto-grey"));
        const bool triplets = m_gui->GetParameterValue(kRollerSwing) == 1.0f;
        static const char* const kRates[4] = { "1/4", "1/8", "1/16", "1/32" };
        for (int j = 0; j < 4; ++j)
        {
            const int left = X + 10 + j * (W - 3) / 4;
            // Only the upper row changes with the swing mode: "1/8T" when it is 1, "1/8."
            // otherwise. The lower row shows the plain rates.
            g.drawFittedText(juce::String(kRates[j]) + (triplets ? "T" : "."), left, Y + H / 4 - 10, 30, 20,
                             juce::Justification::centred, 1);
            g.drawFittedText(kRates[j], left, Y + H / 4 - 10 + H / 2, 30, 20, juce::Justification::centred, 1);
        }
    }
}

// --- ZRKKeltoLivePadSection ---

ZRKKeltoLivePadSection::ZRKKeltoLivePadSection(TQGuiInterface* gui, ZRKPresetChunkManager* chunks, void* context,
                                               ZRKTimer* timer)
    : ZRKLivePadSection(gui, chunks, context, timer)
{
    setName("ZRKKeltoLivePadSection");
    // Set after the base constructor has run; the base's own setSize happens earlier and cannot
    // reach this class's resized.
    m_places = MainPagePlaces(*gui, "live-pad");
}

// Only the top left corner is taken from the layout, so the button keeps its size. A key the
// layout does not hold leaves the button where it is.
void ZRKKeltoLivePadSection::ArrangeFxButtons(bool showShortcuts)
{
    for (int i = 0; i < 3; ++i)
    {
        const std::string key = "fx" + std::to_string(i + 1) + (showShortcuts ? "-shortcuts" : "");
        if (const auto place = m_places->Bounds(key, getWidth(), getHeight()))
            m_buttons[static_cast<std::size_t>(i)]->setTopLeftPosition(place->getPosition());
    }
}

void ZRKKeltoLivePadSection::resized()
{
    ArrangeFxButtons(m_gui->GetParameterValue(kShortcuts) != 0.0f);
    m_places->Place(*m_pad, "pad", *this);
    RebuildPadLabels();
}

void ZRKKeltoLivePadSection::paint(juce::Graphics& g)
{
    ZRKLivePadSection::paint(g);
    if (m_gui->GetParameterValue(kShortcuts) != 0.0f)
        PaintEffectList(g);
}

// Lists the effect types beside the pad, with a bracket joining the list to its button and the
// current type in a warmer colour. Families above 2 have no list.
void ZRKKeltoLivePadSection::PaintEffectList(juce::Graphics& g)
{
    struct Bracket
    {
        int joint;
        int bottom;
        int count;
    };
    // One entry per family: the height where the bracket meets the button, the height of its lower
    // end, and the number of names. For the roller both heights are 79, so the line ends at the
    // joint and needs no lower tick.
    static constexpr Bracket kBrackets[3] { { 33, 93, 8 }, { 56, 84, 7 }, { 79, 79, 4 } };
    const int family = m_family;
    if (family < 0 || family > 2)
        return;
    const Bracket& b = kBrackets[family];
    g.setColour(juce::Colour(191, 223, 255).withAlpha(0.5f));
    g.drawHorizontalLine(b.joint, 223.0f, 233.0f);
    g.drawHorizontalLine(19, 234.0f, 238.0f);
    if (family != 2)
        g.drawHorizontalLine(b.bottom, 234.0f, 238.0f);
    g.drawVerticalLine(233, 20.0f, static_cast<float>(b.bottom));
    const int n = LedMode();
    const int current = family == 0 ? IntegerValue(Finite(m_gui->GetParameterValue(kFilterType)) * 7.0f).value_or(-1)
                                    : m_type;
    for (int i = 0; i < b.count; ++i)
    {
        g.setColour(i == current ? juce::Colour(255, 232, 176) : juce::Colour(162, 217, 255));
        // Names are 9 pixels apart from y 22, so the eighth filter starts at 85, above the
        // bracket's end at 93.
        g.drawText(". " + GetEffectTypeName(family, i, false, n), 238, 22 + 9 * i, getWidth(), 5,
                   juce::Justification::centredLeft, false);
    }
}

// --- ZRKKeltoLELivePadSection ---

ZRKKeltoLELivePadSection::ZRKKeltoLELivePadSection(TQGuiInterface* gui, ZRKPresetChunkManager* chunks, void* context,
                                                   ZRKTimer* timer)
    : ZRKLivePadSection(gui, chunks, context, timer)
{
    setName("ZRKKeltoLELivePadSection");
    m_places = MainPagePlaces(*gui, "le-live-pad");
    static constexpr std::array<std::array<int, 5>, 3> kSets { { { 323, 322, 324, 320, 321 },
                                                                  { 328, 327, 329, 325, 326 },
                                                                  { 333, 332, 334, 330, 331 } } };
    // Buttons 3 to 5 get their images here, because UpdateFxButtonImages handles just the first
    // three.
    for (int i = 3; i < kMaxButtons; ++i)
    {
        const auto& n = kSets[static_cast<std::size_t>(i - 3)];
        AddFxButton(std::make_unique<ZRKLivePadButton>(gui, i, *this,
                                                       SkinImages(*gui, { n[0], n[1], n[2], -1, n[3], -1, n[4], -1 })));
    }
}

// Selects the button and allows at most one latch among buttons 3 to 5: the others are cleared
// before this one gets its value. The mode is not entered here; the writes return through
// ParameterChanged, which handles the selection and the button setting.
void ZRKKeltoLELivePadSection::SetFxButtonMode(int value, int index)
{
    m_gui->SetParameterValue(kSelectedButton, static_cast<float>(index), TQGuiInterface::kUserEdit);
    for (int other = 3; other < kMaxButtons; ++other)
        if (other != index)
            m_gui->SetParameterValue(kButtonMode + other, 0.0f, TQGuiInterface::kUserEdit);
    m_gui->SetParameterValue(kButtonMode + index, static_cast<float>(value), TQGuiInterface::kUserEdit);
}

// Modes 0 to 2 go to the base class. Modes 3 to 5 write two parameters of the selected instrument
// directly, with no bypass, type chooser or record lookup.
void ZRKKeltoLELivePadSection::ApplyPadPosition()
{
    const int m = m_mode;
    if (m < 3)
    {
        ZRKLivePadSection::ApplyPadPosition();
        return;
    }
    const float x = m_pad->GetX();
    const float y = m_pad->GetY();
    m_gui->SetParameterValue(kPadX + m, x, TQGuiInterface::kUserEdit);
    // Saved flipped, as RestorePadPosition expects for modes from 3 up: y 0.25 is stored as 0.75.
    m_gui->SetParameterValue(kPadY + m, 1.0f - y, TQGuiInterface::kUserEdit);
    if (m_instrument < 0)
        FollowSelectedInstrument();
    const int i = m_instrument;
    // Ordered by mode - 3: filter, sends, then pan and volume. RebuildPadLabels names families 3,
    // 4 and 5 in the same order.
    static constexpr std::array<std::pair<ParamId, ParamId>, 3> kPairs { { { kInstrumentCutoff, kInstrumentResonance },
                                                                   { kSend1, kSend2 },
                                                                   { kTrackPan, kTrackVolume } } };
    const auto [xId, yId] = kPairs[static_cast<std::size_t>(m - 3)];
    m_gui->SetParameterValue(xId + i, x, TQGuiInterface::kUserEdit);
    m_gui->SetParameterValue(yId + i, 1.0f - y, TQGuiInterface::kUserEdit);
    RebuildPadLabels();
    repaint();
}

// This layout has one place per button, "fx1" to "fx6", whatever the shortcut setting. Empty slots
// are skipped.
void ZRKKeltoLELivePadSection::ArrangeFxButtons(bool)
{
    for (int i = 0; i < kMaxButtons; ++i)
        if (m_buttons[static_cast<std::size_t>(i)] != nullptr)
            m_places->Place(*m_buttons[static_cast<std::size_t>(i)], "fx" + std::to_string(i + 1), *this);
}

void ZRKKeltoLELivePadSection::resized()
{
    ArrangeFxButtons(m_gui->GetParameterValue(kShortcuts) != 0.0f);
    m_places->Place(*m_pad, "pad", *this);
    // Comes last, since the label image must be made anew at the section's new size.
    RebuildPadLabels();
}

} // namespace Morvane::Kelto
