/*
 * Shows the assignable knobs of an instrument and lets the user choose what they turn. The menu
 * stores an assignment in a parameter as a base, the id that the target has for the first
 * instrument, or -1 for none; helpers turn a base into the id to bind, the motion id, the menu
 * entry and the name lane. A click on a name runs the menu, and AssignKnob() or a rebind applies
 * the stored base to the encoder and the name. PresetChanged() in the two containers fetches the
 * preset before the blocks rebind, because names are looked up in it.
 */
#include "editor/sequencer/main/KnobParameters.h"

#include "editor/sequencer/main/InstrumentSelectSection.h"
#include "editor/sequencer/main/ZRKSection.h"

#include "base/messages/TQGuiInterface.h"
#include "editor/shell/look/ZRKFonts.h"
#include "editor/shell/widgets/Knob.h"
#include "interface/ParameterIds.h"
#include "model/FxSlotCatalogue.h"
#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "model/preset/ZRKPresetManager.h"
#include "ui/skin/Drawable.h"
#include "ui/skin/Colour.h"
#include "ui/skin/ModalRunner.h"

#include <algorithm>
#include <cmath>

namespace Morvane::Kelto {

using namespace MainWindow;
using JuceMorvaneLib::DeclarativeUI::SmartComponent;

namespace {

constexpr int kFxTypeOffset = 22;
constexpr float kAuxExponent = 0.3f;

bool InRange(int value, int first, int last)
{
    return value >= first && value <= last;
}

juce::String LaneName(TQGuiInterface* gui, int lane, int instrument, MorvanePreset* preset)
{
    // A preset that is null or of another type reaches the lookup as null, because dynamic_cast
    // yields null for both. The callback supplies parameter names from the interface.
    return ZRKPresetManager::GetAutomationLaneName(lane, instrument, dynamic_cast<const ZRKPreset*>(preset),
                                                   [gui](ParamId id) { return gui->GetParameterName(id); });
}

// The parameter holds the type less kFxTypeOffset: a value of 3 means type 25. A value that does
// not convert to an integer falls back to 22, the same type as a value of 0.
int FxType(TQGuiInterface* gui, ParamId id)
{
    const auto value = IntegerValue(gui->GetParameterValue(id) + static_cast<float>(kFxTypeOffset));
    return value.value_or(kFxTypeOffset);
}

} // namespace

// --- ZRKParameterNameButton ---

ZRKParameterNameButton::ZRKParameterNameButton(int instrument, int /*knob*/, const juce::String& name,
                                               TQGuiInterface* gui)
    : SmartComponent(name.toStdString()), m_gui(gui), m_primary(instrument == 0), m_arrow(PathImage(kArrowPath))
{
    setSize(80, 20);
    setRepaintsOnMouseActivity(true);
}

void ZRKParameterNameButton::SetMenuOpen(bool open)
{
    if (open == m_menuOpen)
        return;
    m_menuOpen = open;
    repaint();
}

// The order of the tests decides the colour: skins 2 and 3 are settled first, then the larger
// edition, and only then the overlay of skins 0 and 1. With no interface the skin counts as 0 and
// the overlay as off, so the name is black.
juce::Colour ZRKParameterNameButton::NameColour() const
{
    const juce::Colour orange(255, 153, 0);
    const int skin = m_gui != nullptr ? m_gui->GetSkinIndex() : 0;
    const bool overlay = m_gui != nullptr && m_gui->GetParameterValue(kShortcuts) == 1.0f;
    const auto plain = [&] { return m_primary ? orange.darker(0.6f) : juce::Colours::black; };
    if (skin == 2)
    {
        if (!overlay)
            return plain();
        return m_primary ? juce::Colours::white.withAlpha(0.8f) : juce::Colours::black;
    }
    if (skin == 3)
        return m_primary ? orange : juce::Colour(48, 194, 255);
    // The larger edition's panel is dark: where the skin sets no colour of its own above, its
    // names are light.
    if (m_gui != nullptr && !IsKeltoLE(m_gui))
        return m_primary ? orange : JuceMorvaneLib::AColour::GetInstance()->GetColour("kelto-grey");
    if ((skin == 0 || skin == 1) && overlay)
        return plain();
    return juce::Colours::black;
}

const juce::Font& ZRKParameterNameButton::NameFont()
{
    // The small font: an assigned name ("Parameter 1", "Freq Shift") fits beside the arrow.
    return ZRKFonts::GetInstance()->GetSecondFont();
}

// Stays at 0 for a button narrower than its arrow. The tooltip and the painting both measure
// against this room, so a change here affects both.
int ZRKParameterNameButton::NameRoom() const
{
    return std::max(0, getWidth() - (m_arrow.isValid() ? m_arrow.getWidth() : 0));
}

juce::String ZRKParameterNameButton::getTooltip()
{
    const juce::String text(GetText());
    return JuceMorvaneLib::ShowsWhole(NameFont(), text, static_cast<float>(NameRoom())) ? juce::String() : text;
}

void ZRKParameterNameButton::PaintComponent(juce::Graphics& g)
{
    const juce::Font& font = NameFont();
    const juce::String text(GetText());
    // The name and the arrow after it are centred together; a name wider than the room beside
    // the arrow is squeezed, and one that still does not fit ends in an ellipsis (the whole
    // name is the tooltip).
    const int room = NameRoom();
    // Rounded up so that a fractional text width does not cost the last pixel. In an 80-pixel
    // button with a 10-pixel arrow, a 40-pixel name has room 70 and starts at 15, and the arrow
    // follows at 55, which leaves 15 on both sides.
    const int width = std::min(room, static_cast<int>(std::ceil(font.getStringWidthFloat(text))));
    const int x0 = std::max(0, (room - width) / 2);
    g.setFont(font);
    g.setColour(NameColour());
    g.drawFittedText(text, x0, 0, width, getHeight(), juce::Justification::centred, 1,
                     JuceMorvaneLib::kSmallestTextSqueeze);
    if (!m_arrow.isValid())
        return;
    const int y = (getHeight() - m_arrow.getHeight()) / 2;
    g.setColour(JuceMorvaneLib::AColour::GetInstance()->GetColour("kelto-blue"));
    // Under the mouse the last argument makes JUCE use the image's alpha as a mask for the colour
    // set above; otherwise the image keeps its own colours.
    g.drawImageAt(m_arrow, x0 + width, y, isMouseOver(true));
}

// --- ZRKPopupHelper ---

ZRKPopupHelper::ZRKPopupHelper()
{
    setSize(85, 20);
    setVisible(false);
}

// The flat list puts an item before its sub-items, the order in which paint() counts rows, so
// FirstRow() can return an index that paint() skips to. Both must change together.
void ZRKPopupHelper::SetItems(std::vector<Item> items)
{
    m_items = std::move(items);
    m_flat.clear();
    for (const Item& item : m_items)
    {
        m_flat.push_back(item.id);
        for (const Item& sub : item.subItems)
            m_flat.push_back(sub.id);
    }
    repaint();
}

int ZRKPopupHelper::FirstRow() const
{
    const int count = static_cast<int>(m_flat.size());
    for (int p = 0; p < count; ++p)
        if (m_flat[static_cast<size_t>(p)] == m_selected)
        {
            // Keeps two rows above the selection where possible, but near the end shows the last
            // seven. With 20 entries, index 10 starts at 8, while index 16 would start at 14 and
            // is pulled back to 13. Lists of seven or fewer start at 0.
            int first = std::max(0, p - 2);
            if (first + 5 >= count - 1)
                first = std::max(0, count - 7);
            return first;
        }
    return 0;
}

void ZRKPopupHelper::paint(juce::Graphics& g)
{
    g.setColour(JuceMorvaneLib::AColour::GetInstance()->GetColour("popupmenu-bg"));
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 5.0f);
    const int first = FirstRow();
    int row = 0;
    int drawn = 0;
    const juce::Rectangle<int> area(0, 0, getWidth(), kRowHeight);
    auto drawRow = [&](const Item& item, bool hasSubMenu) {
        // row counts skipped entries as well, so it stays in step with the flat list, while drawn
        // counts only painted ones and gives the position on screen.
        if (row++ < first || drawn >= kRows)
            return;
        // Restores the origin after the row; otherwise the offsets would add up from row to row.
        juce::Graphics::ScopedSaveState state(g);
        g.setOrigin(0, drawn * kRowHeight);
        getLookAndFeel().drawPopupMenuItem(g, area, false, true, item.id == m_selected, false, hasSubMenu, item.text,
                                           {}, nullptr, nullptr);
        ++drawn;
    };
    for (const Item& item : m_items)
    {
        drawRow(item, !item.subItems.empty());
        for (const Item& sub : item.subItems)
            drawRow(sub, false);
    }
}

// --- ZRKKnobParameterComp ---

ZRKKnobParameterComp::ZRKKnobParameterComp(TQGuiInterface* gui, ZRKPresetFilterManager* filterManager)
    : m_gui(gui), m_filterManager(filterManager)
{
    addChildComponent(m_popup);
}

ZRKKnobParameterComp::~ZRKKnobParameterComp() = default;

void ZRKKnobParameterComp::TakeCurrentPreset()
{
    // The filter manager's preset takes precedence over the interface's. With neither, the preset
    // held before stays.
    if (m_filterManager != nullptr)
        m_preset = m_filterManager->GetCurrentPreset();
    else if (m_gui != nullptr)
        m_preset = m_gui->GetCurrentPreset();
}

// --- ZRKKnobParameterMonoComp ---

ZRKKnobParameterMonoComp::ZRKKnobParameterMonoComp(TQGuiInterface* gui, ZRKKnobParameterComp* owner,
                                                   ZRKPopupHelper* popup, int instrument, int rowStep, int extraCount,
                                                   int nameOffset)
    : SmartComponent("ZRKKnobParameterMonoComp"), m_gui(gui), m_owner(owner), m_popup(popup),
      m_instrument(instrument), m_rowStep(rowStep), m_extraCount(extraCount), m_nameOffset(nameOffset)
{
    for (int k = 0; k < kKnobs; ++k)
    {
        // Assignments lie in runs of sixteen, one run per knob: the third knob of the sixth
        // instrument is 16 * 2 + 5 = 37 past KnobAssignment1.
        const int selection = IntegerParameter(*gui, ParamId::KnobAssignment1 + 16 * k + instrument);
        auto& encoder = m_encoders[static_cast<size_t>(k)];
        // The id is taken as stored, without the instrument's offset; BindAll() adds it.
        encoder = std::make_unique<ZRKEncoder>(gui, ParamId{static_cast<std::int16_t>(selection)}, 1, ParamId{});
        encoder->setRange(0.0, 1.0, 0.001);
        encoder->setTextBoxStyle(juce::Slider::NoTextBox, false, 80, 20);
        addAndMakeVisible(*encoder);
        auto& name = m_names[static_cast<size_t>(k)];
        name = std::make_unique<ZRKParameterNameButton>(instrument, k,
                                                        "Parameter " + juce::String(instrument + 1) + juce::String(k + 1),
                                                        gui);
        name->AddListener(this);
        addAndMakeVisible(*name);
    }
}

ZRKKnobParameterMonoComp::~ZRKKnobParameterMonoComp()
{
    for (auto& name : m_names)
        name->RemoveListener(this);
}

// Maps a base to the motion id of the given instrument, or -1 where there is none, which includes
// an unassigned knob. A Selected id and its first-instrument counterpart lead to the same motion
// id. The ids in the switch advance by one per instrument, effect parameters by twelve: offset 4
// for instrument 2 lands 28 past the effect's first motion id.
int ZRKKnobParameterMonoComp::GetMotionParameterId(int base, int instrument) const
{
    switch (base)
    {
        case ParamId::MixerInstTrack1Volume1.value:
        case ParamId::SelectedLevel.value: return ParamId::MixerInstTrack1Volume2 + instrument;
        case ParamId::MixerInstTrack1Pan1.value:
        case ParamId::SelectedPan.value: return ParamId::MixerInstTrack1Pan2 + instrument;
        case ParamId::MixerInstTrack1Send1Amount1.value:
        case ParamId::SelectedSend1.value: return ParamId::MixerInstTrack1Send1Amount2 + instrument;
        case ParamId::MixerInstTrack1Send2Amount1.value:
        case ParamId::SelectedSend2.value: return ParamId::MixerInstTrack1Send2Amount2 + instrument;
        case ParamId::Instrument1Param1.value: return ParamId::Instrument1Param1Motion + instrument;
        case ParamId::Instrument1Param2.value: return ParamId::Instrument1Param2Motion + instrument;
        case ParamId::Instrument1Param3.value: return ParamId::Instrument1Param3Motion + instrument;
        case ParamId::InstrumentCutoff1.value:
        case ParamId::SelectedCutoff.value: return ParamId::ControlMirror1 + instrument;
        case ParamId::InstrumentResonance1.value:
        case ParamId::SelectedResonance.value: return ParamId::ControlMirror17 + instrument;
        case ParamId::Instrument1Param4.value: return ParamId::Instrument1Param4Motion + instrument;
        case ParamId::Instrument1Param5.value: return ParamId::Instrument1Param5Motion + instrument;
        case ParamId::Instrument1Param6.value: return ParamId::Instrument1Param6Motion + instrument;
        default: break;
    }
    if (InRange(base, ParamId::Instrument1Effect1Param1, ParamId::Instrument1Effect1DryWet))
        return ParamId::Instrument1Effect1Param1Motion + (base - ParamId::Instrument1Effect1Param1) + 12 * instrument;
    if (InRange(base, ParamId::Instrument1Effect2Param1, ParamId::Instrument1Effect2DryWet))
        return ParamId::Instrument1Effect2Param1Motion + (base - ParamId::Instrument1Effect2Param1) + 12 * instrument;
    return -1;
}

int ZRKKnobParameterMonoComp::GetAssignedBase(int knob) const
{
    return IntegerParameter(*m_gui, ParamId::KnobAssignment1 + 16 * knob + m_instrument);
}

// Negative bases stay unbound as -1. For instrument 3 the cutoff base moves by 3, but an effect
// base by 36, since an instrument's effect parameters occupy a block of twelve.
int ZRKKnobParameterMonoComp::BoundId(int base, int instrument)
{
    if (base < 0)
        return -1;
    // The effect bases bind twelve ids a step; the range has always reached one id past the
    // second effect's block.
    if (InRange(base, ParamId::Instrument1Effect1Param1, ParamId::Instrument1Effect2DryWet + 1))
        return base + 12 * instrument;
    return base + instrument;
}

// Returns the zero-based menu choice, one below the item's id, so that RunAssignmentMenu() can
// tick the current target. -1 matches no item, and an unlisted base counts as 0.
int ZRKKnobParameterMonoComp::ChoiceOfBase(int base)
{
    if (base == -1)
        return -1;
    // Three runs of sixteen ids, one per parameter, so the quotient is the parameter whatever the
    // instrument: an offset of 35 gives 2, the third item.
    if (InRange(base, ParamId::Instrument1Param1, ParamId::Instrument16Param3))
        return (base - ParamId::Instrument1Param1) / 16;
    if (InRange(base, ParamId::Instrument1Param4, ParamId::Instrument16Param6))
        return (base - ParamId::Instrument1Param4) / 16 + 3;
    switch (base)
    {
        case ParamId::InstrumentCutoff1.value: return 6;
        case ParamId::InstrumentResonance1.value: return 7;
        case ParamId::MixerInstTrack1Send1Amount1.value: return 8;
        case ParamId::MixerInstTrack1Send2Amount1.value: return 9;
        case ParamId::MixerInstTrack1Pan1.value: return 10;
        case ParamId::MixerInstTrack1Volume1.value: return 11;
        default: break;
    }
    // The effects' items of the menu: 100 + j and 200 + j for parameter j.
    if (InRange(base, ParamId::Instrument1Effect1Param1, ParamId::Instrument1Effect1DryWet))
        return 100 + (base - ParamId::Instrument1Effect1Param1);
    if (InRange(base, ParamId::Instrument1Effect2Param1, ParamId::Instrument1Effect2DryWet))
        return 200 + (base - ParamId::Instrument1Effect2Param1);
    return 0;
}

// Gives the lane under which the preset manager is asked for the knob's name, with 39 for a base
// outside the tables. Effect lanes continue in parameter order: offset 3 in the second effect is
// lane 27.
int ZRKKnobParameterMonoComp::NameLaneOfBase(int base)
{
    switch (base)
    {
        case ParamId::InstrumentCutoff1.value:
        case ParamId::SelectedCutoff.value: return 0;
        case ParamId::InstrumentResonance1.value:
        case ParamId::SelectedResonance.value: return 1;
        case ParamId::MixerInstTrack1Volume1.value:
        case ParamId::SelectedLevel.value: return 2;
        case ParamId::MixerInstTrack1Pan1.value:
        case ParamId::SelectedPan.value: return 3;
        case ParamId::MixerInstTrack1Send1Amount1.value:
        case ParamId::SelectedSend1.value: return 4;
        case ParamId::MixerInstTrack1Send2Amount1.value:
        case ParamId::SelectedSend2.value: return 5;
        case ParamId::Instrument1Param1.value: return 6;
        case ParamId::Instrument1Param2.value: return 7;
        case ParamId::Instrument1Param3.value: return 8;
        case ParamId::Instrument1Param4.value: return 9;
        case ParamId::Instrument1Param5.value: return 10;
        case ParamId::Instrument1Param6.value: return 11;
        default: break;
    }
    // The effects' lanes: 12-23 and 24-35.
    if (InRange(base, ParamId::Instrument1Effect1Param1, ParamId::Instrument1Effect1DryWet))
        return 12 + (base - ParamId::Instrument1Effect1Param1);
    if (InRange(base, ParamId::Instrument1Effect2Param1, ParamId::Instrument1Effect2DryWet))
        return 24 + (base - ParamId::Instrument1Effect2Param1);
    return 39;
}

void ZRKKnobParameterMonoComp::SetInstrument(int instrument)
{
    // An index outside 0 to 15 is ignored, and the block keeps its instrument. A valid one rebinds
    // even if unchanged, which also picks up new assignments.
    if (instrument < 0 || instrument > 15)
        return;
    m_instrument = instrument;
    BindAll();
}

void ZRKKnobParameterMonoComp::Refresh()
{
    BindAll();
}

void ZRKKnobParameterMonoComp::BindAll()
{
    // Comes first because UpdateKnobName() looks the names up in this preset.
    if (m_owner != nullptr)
        m_preset = m_owner->GetCurrentPreset();
    for (int k = 0; k < kKnobs; ++k)
    {
        const int base = GetAssignedBase(k);
        auto& encoder = GetEncoder(k);
        encoder.SetParameterId(ParamId{BoundId(base, m_instrument)});
        encoder.SetParameterIndex(ParamId{GetMotionParameterId(base, m_instrument)});
        UpdateKnobName(k);
    }
}

// Applies an assignment to the encoder without storing it. The name comes from GetAssignedBase()
// and not from the argument, so the assignment parameter must already hold the base when this is
// called.
void ZRKKnobParameterMonoComp::AssignKnob(int knob, int base)
{
    if (knob < 0 || knob >= kKnobs)
        return;
    auto& encoder = GetEncoder(knob);
    const int motion = GetMotionParameterId(base, m_instrument);
    encoder.SetParameterIndex(ParamId{motion});
    if (base != -1)
    {
        // The step is how far the id moves per instrument. Effects are recognised by the motion
        // id, which already includes the instrument, so the range spans all sixteen; the Selected
        // ids are shared, hence a step of 0.
        int step = 1;
        // One past the last motion id, as the range has always been tested.
        if (InRange(motion, ParamId::Instrument1Effect1Param1Motion, ParamId::Instrument16Effect2DryWetMotion + 1))
            step = 12;
        else if (InRange(base, ParamId::SelectedLevel, ParamId::SelectedSend2))
            step = 0;
        encoder.SetParameterId(ParamId{base + m_instrument * step});
    }
    else
    {
        // A knob whose selection was cleared shows "--" and must not keep turning the
        // parameter it had.
        encoder.SetParameterId(ParamId{});
    }
    UpdateKnobName(knob);
}

void ZRKKnobParameterMonoComp::UpdateKnobName(int knob)
{
    const int base = GetAssignedBase(knob);
    auto& name = GetNameButton(knob);
    name.SetText((base == -1 ? juce::String("--") : LaneName(m_gui, NameLaneOfBase(base), m_instrument, m_preset))
                     .toStdString());
    name.repaint();
}

// The popup belongs to the owner and is shared by its blocks, so closing it from one block closes
// it for the others too, and a repeat call changes nothing.
void ZRKKnobParameterMonoComp::ClosePopup()
{
    if (m_popup == nullptr)
        return;
    if (m_popup->isOnDesktop())
        m_popup->removeFromDesktop();
    m_popup->setVisible(false);
}

void ZRKKnobParameterMonoComp::ResizeChildren()
{
    SmartComponent::ResizeChildren();
    for (int k = 0; k < kKnobs; ++k)
    {
        // With a row step of 54 and a name offset of 41, the third knob sits at y 108 and its name
        // at 149.
        const int y = k * m_rowStep;
        GetEncoder(k).setTopLeftPosition(18, y);
        GetNameButton(k).setTopLeftPosition(2, y + m_nameOffset);
    }
}

void ZRKKnobParameterMonoComp::onSmartComponentClicked(SmartComponent* widget, const juce::MouseEvent&)
{
    for (int k = 0; k < kKnobs; ++k)
        if (widget == m_names[static_cast<size_t>(k)].get())
        {
            RunAssignmentMenu(k);
            return;
        }
}

void ZRKKnobParameterMonoComp::RunAssignmentMenu(int knob)
{
    // Fixed before the menu opens, so the result is stored in the assignment the menu was opened
    // for, even if the block's instrument changes meanwhile.
    const int i = m_instrument;
    const ParamId selection = ParamId::KnobAssignment1 + 16 * knob + i;
    // The tick follows the stored assignment, not GetAssignedBase(), which may report a temporary
    // target.
    const int choice = ChoiceOfBase(IntegerParameter(*m_gui, selection));
    if (m_owner != nullptr)
        m_preset = m_owner->GetCurrentPreset();

    juce::PopupMenu menu;
    for (int n = 1; n <= 6; ++n)
        menu.addItem(n, LaneName(m_gui, 5 + n, i, m_preset), true, choice == n - 1);
    menu.addSeparator();
    const char* const fixed[] = { "Cutoff", "Resonance", "Aux1", "Aux2", "Panning", "Volume" };
    for (int n = 0; n < 6; ++n)
        menu.addItem(7 + n, fixed[n], true, choice == 6 + n);
    menu.addSeparator();
    struct Fx
    {
        const char* name;
        ParamId typeId;
        int firstItem; // the items are firstItem + 1 + j; firstItem + 12 the last parameter
        ParamId firstParameter;
    };
    for (const Fx fx : { Fx { "FX 1", ParamId::FirstEffectType1, 100, ParamId::Instrument1Effect1Param1 },
                          Fx { "FX 2", ParamId::SecondEffectType1, 200, ParamId::Instrument1Effect2Param1 } })
    {
        const int type = FxType(m_gui, fx.typeId + i);
        const int count = GetFxParameterCount(type, true);
        if (count <= 0)
            continue;
        // Twelve ids per instrument, the last at first + 11; that one is offered on top, as item
        // 112 or 212.
        const ParamId first = fx.firstParameter + 12 * i;
        juce::PopupMenu sub;
        sub.addItem(fx.firstItem + 12, m_gui->GetParameterName(first + 11));
        // Parameters that cannot be automated are left out, but the item ids keep the gaps,
        // because the result is turned back into a parameter by its number.
        for (int j = 0; j < count; ++j)
            if (IsFxParameterAutomatable(type, j))
                sub.addItem(fx.firstItem + 1 + j, m_gui->GetParameterName(first + j), true,
                            choice == fx.firstItem + j);
        menu.addSubMenu(fx.name, sub);
    }

    auto& name = GetNameButton(knob);
    name.SetMenuOpen(true);
    const int result = JuceMorvaneLib::ModalRunner::Get().ShowMenu(
        menu, juce::PopupMenu::Options().withTargetComponent(&name));
    name.SetMenuOpen(false);

    // The result becomes the first instrument's id; the instrument is added only on binding. Item
    // 3 gives Instrument1Param1 + 32, and item 105 the first effect's base + 4. A result outside
    // the ranges, such as 0 for a dismissed menu, returns before anything is written.
    int base = 0;
    float exponent = 1.0f;
    if (InRange(result, 1, 3))
        base = ParamId::Instrument1Param1 + 16 * (result - 1);
    else if (InRange(result, 4, 6))
        base = ParamId::Instrument1Param4 + 16 * (result - 4);
    else if (InRange(result, 7, 12))
    {
        // Same order as the names in fixed, because the item number selects from both.
        const int bases[] = { ParamId::InstrumentCutoff1,           ParamId::InstrumentResonance1,
                              ParamId::MixerInstTrack1Send1Amount1, ParamId::MixerInstTrack1Send2Amount1,
                              ParamId::MixerInstTrack1Pan1,         ParamId::MixerInstTrack1Volume1 };
        base = bases[result - 7];
        if (base == ParamId::MixerInstTrack1Send1Amount1 || base == ParamId::MixerInstTrack1Send2Amount1)
            exponent = kAuxExponent;
    }
    else if (InRange(result, 101, 112))
        base = ParamId::Instrument1Effect1Param1 + (result - 101);
    else if (InRange(result, 201, 212))
        base = ParamId::Instrument1Effect2Param1 + (result - 201);
    else
        return;

    auto& encoder = GetEncoder(knob);
    // Set on each choice, so a knob that leaves an Aux target returns to 1.0.
    encoder.SetExponent(exponent);
    encoder.SetParameterIndex(ParamId{GetMotionParameterId(base, i)});
    // Only the exponent and the motion id are set on the encoder here; the bound id and the name
    // come from AssignKnob() or a rebind, and the name is derived from the value stored now.
    m_gui->SetParameterValue(selection, static_cast<float>(base), TQGuiInterface::kUserEdit);
    // A target belongs to one knob of the instrument at a time: another knob holding the same base
    // is unbound and its assignment set to -1. The knob just assigned is skipped, as it now holds
    // that base too.
    for (int other = 0; other < kKnobs; ++other)
    {
        const ParamId otherSelection = ParamId::KnobAssignment1 + 16 * other + i;
        if (otherSelection == selection || IntegerParameter(*m_gui, otherSelection) != base)
            continue;
        GetEncoder(other).SetParameterIndex(ParamId{});
        GetEncoder(other).SetParameterId(ParamId{});
        m_gui->SetParameterValue(otherSelection, -1.0f, TQGuiInterface::kUserEdit);
    }
}

// --- ZRKKeltoKnobParameterComp ---

ZRKKeltoKnobParameterComp::ZRKKeltoKnobParameterComp(TQGuiInterface* gui, ZRKPresetFilterManager* filterManager)
    : ZRKKnobParameterComp(gui, filterManager), m_places(MainPagePlaces(*gui, "knob-blocks"))
{
    for (int c = 0; c < kBlocks; ++c)
    {
        auto& block = m_blocks[static_cast<size_t>(c)];
        block = std::make_unique<ZRKKnobParameterMonoComp>(gui, this, &m_popup, c, 54, 0, 41);
        addAndMakeVisible(*block);
    }
}

ZRKKeltoKnobParameterComp::~ZRKKeltoKnobParameterComp() = default;

void ZRKKeltoKnobParameterComp::PresetChanged()
{
    // The preset comes first because SetInstrument() makes the blocks read it from here. In the
    // second bank block 0 shows instrument 8.
    TakeCurrentPreset();
    const bool secondBank = m_gui->GetParameterValue(kBank) != 0.0f;
    for (int c = 0; c < kBlocks; ++c)
        GetBlock(c).SetInstrument(secondBank ? c + 8 : c);
}

void ZRKKeltoKnobParameterComp::AssignKnob(int instrument, int knob, int base)
{
    if (instrument < 0 || instrument > 15)
        return;
    // Assignments for the bank that is not shown are dropped; a block reads them from the
    // parameters when it is next given that instrument. Instrument 10 is ignored in the first bank
    // and goes to block 2 in the second.
    const bool secondBank = m_gui->GetParameterValue(kBank) != 0.0f;
    if ((secondBank && instrument < 8) || (!secondBank && instrument > 7))
        return;
    auto& block = GetBlock(instrument % 8);
    if (block.GetInstrument() != instrument)
        block.SetInstrument(instrument);
    block.AssignKnob(knob, base);
}

void ZRKKeltoKnobParameterComp::ClosePopups()
{
    for (auto& block : m_blocks)
        block->ClosePopup();
}

void ZRKKeltoKnobParameterComp::resized()
{
    for (int c = 0; c < kBlocks; ++c)
        m_places->Place(GetBlock(c), "block" + std::to_string(c + 1), *this);
}

// --- ZRKKeltoLEKnobParameterMonoComp ---

ZRKKeltoLEKnobParameterMonoComp::ZRKKeltoLEKnobParameterMonoComp(TQGuiInterface* gui, ZRKKnobParameterComp* owner,
                                                                 ZRKPopupHelper* popup, int instrument, int rowStep,
                                                                 int extraCount, int nameOffset)
    : ZRKKnobParameterMonoComp(gui, owner, popup, instrument, rowStep, extraCount, nameOffset)
{
    const juce::Image strip = SmallEditionDialFilm(*gui);
    for (int k = 0; k < kKnobs; ++k)
    {
        GetEncoder(k).SetImage(strip, kDialFrames);
    }
}

// While one of three performance values is nonzero, the first two knobs take a pair of targets
// chosen by the mode; other modes and the remaining knobs keep the stored assignment. Nothing is
// stored, so the user's own choice returns on the first rebind after the values are back at 0.
// Mode 4 gives knob 1 the second send, still as a first-instrument id.
int ZRKKeltoLEKnobParameterMonoComp::GetAssignedBase(int knob) const
{
    if (knob < 2)
    {
        const bool switched = m_gui->GetParameterValue(ParamId::PerformanceValue4) != 0.0f || m_gui->GetParameterValue(ParamId::PerformanceValue5) != 0.0f ||
                              m_gui->GetParameterValue(ParamId::PerformanceValue6) != 0.0f;
        if (switched)
            switch (IntegerParameter(*m_gui, ParamId::PerformanceMode))
            {
                case 3: return knob == 0 ? ParamId::InstrumentCutoff1 : ParamId::InstrumentResonance1;
                case 4: return knob == 0 ? ParamId::MixerInstTrack1Send1Amount1 : ParamId::MixerInstTrack1Send2Amount1;
                case 5: return knob == 0 ? ParamId::MixerInstTrack1Volume1 : ParamId::MixerInstTrack1Pan1;
                default: break;
            }
    }
    return ZRKKnobParameterMonoComp::GetAssignedBase(knob);
}

// --- ZRKKeltoLEKnobParameterComp ---

ZRKKeltoLEKnobParameterComp::ZRKKeltoLEKnobParameterComp(TQGuiInterface* gui, ZRKPresetFilterManager* filterManager,
                                                         int instrument)
    : ZRKKnobParameterComp(gui, filterManager), m_instrument(instrument), m_places(MainPagePlaces(*gui, "le-knob-blocks"))
{
    m_block = std::make_unique<ZRKKeltoLEKnobParameterMonoComp>(gui, this, &m_popup, instrument, 66, 8, 41);
    addAndMakeVisible(*m_block);
    // Clicks beside the block pass through to what lies behind; the block itself still receives
    // its own.
    setInterceptsMouseClicks(false, true);
    for (const ParamId id : { ParamId::PerformanceValue4, ParamId::PerformanceValue5, ParamId::PerformanceValue6 })
        m_gui->AddParameterListener(id, this);
}

ZRKKeltoLEKnobParameterComp::~ZRKKeltoLEKnobParameterComp()
{
    for (const ParamId id : { ParamId::PerformanceValue4, ParamId::PerformanceValue5, ParamId::PerformanceValue6 })
        m_gui->RemoveParameterListener(id, this);
}

void ZRKKeltoLEKnobParameterComp::PresetChanged()
{
    TakeCurrentPreset();
    m_block->Refresh();
}

void ZRKKeltoLEKnobParameterComp::AssignKnob(int instrument, int knob, int base)
{
    // Only one instrument is shown; another's assignments are read from the parameters when it is
    // selected.
    if (instrument == m_block->GetInstrument())
        m_block->AssignKnob(knob, base);
}

void ZRKKeltoLEKnobParameterComp::ClosePopups()
{
    m_block->ClosePopup();
}

void ZRKKeltoLEKnobParameterComp::SelectInstrument(int instrument)
{
    if (instrument < 0 || instrument > 15)
        return;
    m_instrument = instrument;
    // Rebinds with the preset fetched last; PresetChanged() is what fetches a new one.
    m_block->SetInstrument(instrument);
}

void ZRKKeltoLEKnobParameterComp::resized()
{
    m_places->Place(*m_block, "block", *this);
}

void ZRKKeltoLEKnobParameterComp::ParameterChanged(ParamId id, float)
{
    // The range test relies on the order of the three ids. The new value is not needed, because
    // the rebind reads the parameters again through GetAssignedBase().
    if (id >= ParamId::PerformanceValue4 && id <= ParamId::PerformanceValue6)
        PresetChanged();
}

} // namespace Morvane::Kelto
