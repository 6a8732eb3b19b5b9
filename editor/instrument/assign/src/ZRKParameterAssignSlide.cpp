/*
 * Edits one entry of an instrument's knob table through two choosers and two range sliders, and
 * keeps that entry's window parameters in step. LoadAssignment goes from record to controls: it
 * picks the entry, fills the choosers and shows the range. Chooser changes go the other way,
 * through comboBoxChanged and SelectTarget, into the record and the target parameter. Slider moves
 * only set a parameter; ParameterChanged then converts the value and writes the word. Controls set
 * by code are updated silently, except when a cable has vanished and the row must clear its own
 * target. Table pointers are fetched again for each operation and not kept.
 */
#include "editor/instrument/assign/ZRKParameterAssignSlide.h"

#include "interface/ModuleKind.h"

#include "editor/instrument/paths/ModulePathVocabulary.h"
#include "editor/shell/look/ZRKFonts.h"

#include "base/core/Log.h"
#include "base/core/Singleton.h"
#include "base/messages/TQGuiInterface.h"
#include "engine/graph/ConnectionManager.h"
#include "engine/modules/ModuleSlotTable.h"
#include "interface/ParameterIds.h"
#include "model/ModuleRecordHeader.h"
#include "model/ParameterMaps.h"
#include "model/ZRKProgramPreset.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "model/mapping/Mapping.h"
#include "ui/skin/Colour.h"
#include "ui/widgets/Slider.h"

#include <algorithm>
#include <cmath>

namespace Morvane::Kelto {

using namespace KnobAssign;
using namespace ControlEntryWords;
namespace Bits = ConnectionWordBits;

namespace {

// Range end stored for SampleOscillator words 13 and 14, in place of the usual 16256.
constexpr int kFixedRangeMax = 5;
constexpr int kMinRecordWords = 4; // a header and its placement word

int InRange(int value, int count)
{
    return value >= 0 && value < count ? value : 0;
}

// Cables into trigger, audio and sync inputs carry no amount a knob could scale.
bool HasAssignableAmount(int kind, int input)
{
    const int type = getModuleInputType(kind, input);
    return type != CableInput::Trig && type != CableInput::Audio && type != CableInput::Sync && type != CableInput::Count;
}

juce::Colour Blue()
{
    return JuceMorvaneLib::AColour::GetInstance()->GetColour("kelto-blue");
}

} // namespace

ZRKParameterAssignSlide::ZRKParameterAssignSlide(TQGuiInterface* gui, ZRKPresetChunkManager* chunks,
                                                 JuceMorvaneLib::DeclarativeUI::IParameterControllerGenerator* controllers,
                                                 int instrument, int knob, int destination)
    : SmartComponent("ZRKParameterAssignSlide"), m_gui(gui), m_chunks(chunks), m_controllers(controllers)
{
    m_mode.addListener(this);
    for (juce::ComboBox* box : { &m_module, &m_param })
    {
        addAndMakeVisible(*box);
        box->addListener(this);
    }
    for (juce::Slider* slider : { &m_min, &m_max })
    {
        slider->setSliderStyle(juce::Slider::LinearBar);
        slider->setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
        slider->setSize(60, 14);
        // Steps of 0.01 give the user 101 positions, far coarser than the stored words. Exact
        // values therefore travel through the parameters, not through the sliders.
        slider->setRange(0.0, 1.0, 0.01);
        slider->setColour(juce::Slider::trackColourId, Blue());
        addAndMakeVisible(*slider);
        slider->addListener(this);
    }
    if (m_gui != nullptr)
        m_gui->AddGuiMessageListener(ToInt(GuiMessageKind::ConnectionsChanged), this);
    // Comes last because it fills the choosers and sliders set up above. Its first Listen(false)
    // does nothing here, as m_listening is still false.
    LoadAssignment(instrument, knob, destination);
}

ZRKParameterAssignSlide::~ZRKParameterAssignSlide()
{
    // Removes the parameter listeners under the current knob and destination, which are the ones
    // they were added with.
    Listen(false);
    if (m_gui != nullptr)
        m_gui->RemoveGuiMessageListener(ToInt(GuiMessageKind::ConnectionsChanged), this);
}

void ZRKParameterAssignSlide::Listen(bool on)
{
    // The flag makes repeated calls harmless: nothing is added twice, and nothing is removed that
    // was not added.
    if (m_gui == nullptr || on == m_listening)
        return;
    m_listening = on;
    // The ids are worked out from m_knob and m_destination at the time of the call, so those two
    // must not change while listening is on.
    for (const ParamId id : { MinParameter(), MaxParameter() })
    {
        if (on)
            m_gui->AddParameterListener(id, this);
        else
            m_gui->RemoveParameterListener(id, this);
    }
}

std::int16_t* ZRKParameterAssignSlide::EntryWords() const
{
    // Looked up on every call, so a replaced or missing record is noticed. Knob 2, destination 3
    // is entry 4 * 2 + 3 = 11 and starts at word 4 + 11 * 15 = 169.
    const auto table = GetTable(m_chunks, m_instrument);
    return table.empty() ? nullptr : Entry(table, GetEntryIndex());
}

int ZRKParameterAssignSlide::ProgramConnectionCount() const
{
    // Connection managers are asked for with m_instrument + 1, the same number the entry stores in
    // kInstrument, while GetProgramAt takes the index from 0. A count above zero also means that
    // the manager exists.
    ConnectionManager* connections = m_chunks != nullptr ? m_chunks->GetConnectionManager(m_instrument + 1) : nullptr;
    return connections != nullptr ? std::clamp(connections->ConnectionCount(), 0, kMaxConnections) : 0;
}

void ZRKParameterAssignSlide::WriteTarget(int value)
{
    // The value is a number in one shared range: below CableAmount1 it is a module parameter, from
    // there on a cable's index in the connection list, and -1 is no target. FillParamList decodes
    // it the same way.
    if (m_gui != nullptr)
        m_gui->SetParameterValue(ParamId::AssignKnob1Destination1Target + GetEntryIndex(), static_cast<float>(value),
                                 TQGuiInterface::kEchoToViews);
}

void ZRKParameterAssignSlide::FillModuleList()
{
    m_module.clear(juce::dontSendNotification);
    m_module.addItem("None", kNoneId);
    ZRKProgramPreset* program = m_chunks != nullptr ? m_chunks->GetProgramAt(m_instrument) : nullptr;
    if (program == nullptr)
        return;
    // A slot is listed only if its record exists, holds at least four words and is marked used.
    // The length is tested before the header is read.
    auto inUse = [program](int slot) {
        int words = 0;
        const std::int16_t* record = program->GetRecord(slot, &words);
        return record != nullptr && words >= kMinRecordWords && ModuleRecordHeader::IsUsed(record);
    };
    for (int slot = 0; slot < kPathSlotCount; ++slot)
    {
        const int kind = GetPathSlotKind(slot);
        // The item id is the slot plus one because a combo box reserves id 0 for "nothing
        // selected"; slot 0 could not be chosen otherwise. The readers subtract the one again.
        if (kind != ToInt(ModuleKind::SampleServerSettings) && kind != ToInt(ModuleKind::SampleOscillator) && inUse(slot))
            m_module.addItem(ZRKPresetChunkManager::GetModuleInstanceName(slot), slot + 1);
    }
    for (int j = 0; j < kGroupCount; ++j)
        if (inUse(kFirstSampleZoneGroupSlot + j))
            m_module.addItem("SampleGroup " + juce::String(j), kFirstSampleZoneGroupSlot + j + 1);
}

void ZRKParameterAssignSlide::LoadAssignment(int instrument, int knob, int destination)
{
    // Listening stops before the indices change: the old listeners can only be found under the old
    // knob and destination. It starts again once all three are set.
    Listen(false);
    // Checked before narrowing to eight bits: 300 would otherwise wrap to 44 instead of counting
    // as 0.
    m_instrument = static_cast<std::uint8_t>(InRange(instrument, kModelPadCount));
    m_knob = static_cast<std::uint8_t>(InRange(knob, kKnobs));
    m_destination = static_cast<std::uint8_t>(InRange(destination, kDestinations));
    Listen(true);

    m_mode.clear(juce::dontSendNotification);
    m_mode.addItem("Absolute", kModeAbsoluteId);
    m_mode.addItem("Relative", kModeRelativeId);
    FillModuleList();
    m_param.clear(juce::dontSendNotification);

    const std::int16_t* e = EntryWords();
    if (e == nullptr)
    {
        // No table (or a short one): nothing to show, nothing to write.
        DisableSliders();
        return;
    }
    // The stored word is 0 or 1 and the item ids are 1 and 2; comboBoxChanged subtracts the one
    // again.
    m_mode.setSelectedId(e[kRelative] + 1, juce::dontSendNotification);
    if (e[kTargetKind] == kControlModuleParameter)
    {
        // The entry names its module by section, kind and instance, not by slot, so the slot has
        // to be looked up. A negative result means no such module, and the row then shows disabled
        // sliders and leaves the record as it is.
        const int slot = GetModuleSlotIndex(e[kProgramKind], e[kKind], e[kInstance]);
        if (slot < 0)
        {
            CSingleton<CLog>::GetInstance()->LogArgs("gui", kLogNotice, "knob assignment: entry ", GetEntryIndex(), " names no module");
            DisableSliders();
            return;
        }
        // Silent, as are the other selections made while loading: a notification would run
        // comboBoxChanged, which writes to the entry that is only being displayed.
        m_module.setSelectedId(slot + 1, juce::dontSendNotification);
        // Has to come before the selection below, because it clears the chooser and adds the items
        // that can be selected.
        FillParamList(slot);
        m_param.setSelectedId(e[kWord], juce::dontSendNotification);
        if (HasFixedRange(slot, e[kWord]))
        {
            // The sliders are hidden and ShowRange is skipped, so neither range parameter is
            // written and the stored fixed range stays.
            m_min.setVisible(false);
            m_max.setVisible(false);
            SetNumberViews(false);
            return;
        }
        ShowRange(false, ModuleToSlider(e[kRangeStart]), ModuleToSlider(e[kRangeEnd]));
        return;
    }
    if (e[kTargetKind] == kControlConnectionAmount)
    {
        const int source = GetModuleSlotIndex(e[kProgramKind], e[kKind], e[kInstance]);
        const int target = GetModuleSlotIndex(e[kDestinationProgramKind], e[kDestinationKind], e[kDestinationInstance]);
        if (source < 0 || target < 0)
        {
            CSingleton<CLog>::GetInstance()->LogArgs("gui", kLogNotice, "knob assignment: cable of entry ", GetEntryIndex(), " names no module");
            DisableSliders();
            return;
        }
        m_module.setSelectedId(source + 1, juce::dontSendNotification);
        FillParamList(source);
        // The id is packed from the same four numbers FillParamList uses for its items, so an
        // existing cable is found by id alone.
        m_param.setSelectedId(CableItemId(source, e[kSourceOutput], target, e[kDestinationInput]),
                              juce::dontSendNotification);
        ShowRange(true, CableToSlider(e[kRangeStart]), CableToSlider(e[kRangeEnd]));
        return;
    }
    DisableSliders();
}

// Lists, in this order, the cables into the module, its own parameters and the cables out of it; a
// Keyboard gets only the last group and a Vca only the first. Item ids are what SelectTarget later
// stores, so their form must match in both places. The selection is lost here, and callers restore
// it.
void ZRKParameterAssignSlide::FillParamList(int slot)
{
    m_param.clear(juce::dontSendNotification);
    m_param.setEnabled(true);
    m_param.addItem("None", kNoneId);
    // GetModuleSlotKind is asked only about path slots and sample group slots; another number,
    // such as the -1 for "None", takes the disabled path below.
    const int kind = IsPathSlot(slot) || (slot >= kFirstSampleZoneGroupSlot && slot < kFirstSampleZoneGroupSlot + kGroupCount)
                         ? GetModuleSlotKind(slot)
                         : -1;
    if (kind < 0)
    {
        DisableSliders();
        return;
    }
    ConnectionManager* connections = m_chunks != nullptr ? m_chunks->GetConnectionManager(m_instrument + 1) : nullptr;
    const int count = ProgramConnectionCount();
    // One item per cable: a second connection of the same ends (another sub-index) adds none.
    auto addCables = [&](bool into, const char* heading) {
        // The heading waits for the first cable that qualifies, so a module without such cables
        // gets no empty section.
        bool first = true;
        for (int c = 0; c < count; ++c)
        {
            const ConnectionWord word = connections->Connection(c).word;
            const int source = static_cast<int>(Bits::SourceSlot(word));
            const int output = static_cast<int>(Bits::SourceOutput(word));
            const int target = static_cast<int>(Bits::DestinationSlot(word));
            const int input = static_cast<int>(Bits::DestinationInput(word));
            const int targetKind = GetModuleSlotKind(target);
            // The direction decides which end must be this slot, but the input type is always
            // checked at the destination end, since that is where the amount applies.
            if ((into ? target : source) != slot || !HasAssignableAmount(targetKind, input))
                continue;
            const int id = CableItemId(source, output, target, input);
            // The list itself serves as the record of what was added. This also covers a module
            // cabled to itself, which the input pass lists first and the output pass then skips.
            if (m_param.indexOfItemId(id) >= 0)
                continue;
            if (first)
            {
                m_param.addSeparator();
                m_param.addSectionHeading(heading);
                first = false;
            }
            const int sourceKind = GetModuleSlotKind(source);
            // Only the displayed name uses the converted output number; the id keeps the number
            // from the connection word.
            const juce::String outputName = getModuleOutputName(sourceKind, toDisplayOutput(sourceKind, output));
            const juce::String inputName = getModuleInputName(targetKind, input);
            if (into)
                m_param.addItem(inputName + " input from " + ZRKPresetChunkManager::GetModuleInstanceName(source) +
                                    " " + outputName,
                                id);
            else
                m_param.addItem(outputName + " output to " + ZRKPresetChunkManager::GetModuleInstanceName(target) +
                                    " " + inputName,
                                id);
        }
    };
    if (kind != ToInt(ModuleKind::Keyboard) && connections != nullptr)
        addCables(true, "Input connections amounts");
    if (kind != ToInt(ModuleKind::Vca) && kind != ToInt(ModuleKind::Keyboard))
    {
        const auto items = GetParameterItems(kind);
        if (items.empty())
        {
            m_param.setEnabled(false);
            return;
        }
        m_param.addSeparator();
        m_param.addSectionHeading("Module parameters");
        for (const ParameterItem& item : items)
            m_param.addItem(item.name, item.word);
    }
    if (kind != ToInt(ModuleKind::Vca) && connections != nullptr)
        addCables(false, "Output connections amounts");

    // Targets taken by a destination (this one too) are greyed.
    if (m_gui == nullptr)
        return;
    // Goes through the target parameters of all 24 entries, not just this knob's four, so a target
    // used by another knob is greyed as well.
    for (int e = 0; e < kEntries; ++e)
    {
        const float stored = m_gui->GetParameterValue(ParamId::AssignKnob1Destination1Target + e);
        // Rejects -1 (no target) and values outside the parameter list before the cast to int.
        if (!std::isfinite(stored) || stored < 0.0f || stored >= static_cast<float>(ParamId::kCount))
            continue;
        const int target = static_cast<int>(stored);
        int id = 0;
        // Example: CableAmount1 + 3 stands for connection 3, whose ends are packed into an item id
        // again. An index beyond the current count is skipped, so Connection is not asked for a
        // cable that is gone.
        if (target < ParamId::CableAmount1)
        {
            const ModuleParameterLocation location = GetModuleParameterLocation(ParamId{target});
            if (location.slot == slot)
                id = location.word;
        }
        else if (target - ParamId::CableAmount1 < count && connections != nullptr)
        {
            const ConnectionWord word = connections->Connection(target - ParamId::CableAmount1).word;
            id = CableItemId(static_cast<int>(Bits::SourceSlot(word)), static_cast<int>(Bits::SourceOutput(word)),
                             static_cast<int>(Bits::DestinationSlot(word)), static_cast<int>(Bits::DestinationInput(word)));
        }
        // An id of 0 means the target belongs to another module or was not resolved. Disabled
        // items can still be selected by code, so the row can show its own target.
        if (id != 0 && m_param.indexOfItemId(id) >= 0)
            m_param.setItemEnabled(id, false);
    }
}

void ZRKParameterAssignSlide::SelectTarget(int id, bool cable)
{
    const auto table = GetTable(m_chunks, m_instrument);
    if (table.empty())
        return;
    std::int16_t* e = Entry(table, GetEntryIndex());
    ZRKProgramPreset* program = m_chunks->GetProgramAt(m_instrument);
    if (cable)
    {
        // Undoes the packing of CableItemId. For 0x00300051 the source is slot 5, output 1, and
        // the destination is slot 3, input 0.
        const int source = (id >> 4) & 0xFF;
        const int target = (id >> 20) & 0xFF;
        // Both ends are checked before the first write, so a refused cable leaves the table
        // untouched.
        if (GetModuleSlotKind(source) < 0 || GetModuleSlotKind(target) < 0)
            return;
        table[kChoiceHeaderWord] = 0;
        e[kTargetKind] = kControlConnectionAmount;
        e[kInstrument] = static_cast<std::int16_t>(m_instrument + 1);
        e[kProgramKind] = static_cast<std::int16_t>(GetModuleSlotSection(source));
        e[kKind] = static_cast<std::int16_t>(GetModuleSlotKind(source));
        e[kInstance] = static_cast<std::int16_t>(GetModuleSlotInstance(source));
        e[kWord] = -1;
        e[kDestinationProgramKind] = static_cast<std::int16_t>(GetModuleSlotSection(target));
        e[kDestinationKind] = static_cast<std::int16_t>(GetModuleSlotKind(target));
        e[kDestinationInstance] = static_cast<std::int16_t>(GetModuleSlotInstance(target));
        e[kSourceOutput] = static_cast<std::int16_t>(id & 0xF);
        e[kDestinationInput] = static_cast<std::int16_t>((id >> 16) & 0xF);
        e[kRangeStart] = kCableMin;
        e[kRangeEnd] = kCableMax;
        // Needs the kind and range words written above: the parameters it sets can come back to
        // ParameterChanged, which picks the cable or module conversion by the entry's kind.
        ShowRange(true, 0.0, 1.0);
        // Runs after the entry is complete because it works from what the program holds. For a
        // cable the result is used as an index into the connection list, for a module parameter
        // below as a slot.
        const int index = program->RefreshAssignedValue(m_knob, m_destination);
        // A cable the program does not hold has no target: -1, never the id before the first.
        WriteTarget(index >= 0 ? ParamId::CableAmount1 + index : kNoTarget);
        return;
    }
    // The module words were stored when the module was chosen, so picking a parameter adds only
    // the word and the range.
    const int slot = GetModuleSlotIndex(e[kProgramKind], e[kKind], e[kInstance]);
    table[kChoiceHeaderWord] = 0;
    e[kTargetKind] = kControlModuleParameter;
    e[kWord] = static_cast<std::int16_t>(id);
    e[kRangeStart] = 0;
    if (e[kKind] == ToInt(ModuleKind::SampleOscillator) && (id == 13 || id == 14))
    {
        e[kRangeEnd] = kFixedRangeMax;
        m_min.setVisible(false);
        m_max.setVisible(false);
    }
    else
    {
        e[kRangeEnd] = kUnit;
        ShowRange(false, 0.0, 1.0);
    }
    const int resolved = program->RefreshAssignedValue(m_knob, m_destination);
    // The target is published only if the program resolves the entry to the same slot as the
    // lookup above; otherwise the parameter says no target.
    WriteTarget(resolved >= 0 && resolved == slot ? GetModuleParameterIndex(resolved, id) : kNoTarget);
}

void ZRKParameterAssignSlide::UpdatePitchKnobFlag()
{
    if (m_knob != 0 || m_gui == nullptr)
        return;
    const auto table = GetTable(m_chunks, m_instrument);
    // Reads the kind from the program, so callers change the entry first. Without a table the mode
    // falls back to 0.
    const int mode = table.empty() ? 0 : m_chunks->GetProgramAt(m_instrument)->GetPitchControlKind(0);
    m_gui->SetParameterValue(ParamId::TuneMode1 + m_instrument, static_cast<float>(mode), TQGuiInterface::kEchoToViews);
}

void ZRKParameterAssignSlide::ShowRange(bool cable, double minValue, double maxValue)
{
    for (juce::Slider* slider : { &m_min, &m_max })
    {
        slider->setRange(0.0, 1.0, 0.01);
        slider->setVisible(true);
        slider->setEnabled(true);
    }
    // The slider snaps to its 0.01 steps here, silently, so the rounded position does not travel
    // back into the record.
    m_min.setValue(minValue, juce::dontSendNotification);
    m_max.setValue(maxValue, juce::dontSendNotification);
    SetNumberViews(cable);
    // The exact values, not the sliders' steps: showing an entry must not round what it holds.
    if (m_gui != nullptr)
    {
        m_gui->SetParameterValue(MinParameter(), static_cast<float>(minValue), TQGuiInterface::kRefresh);
        m_gui->SetParameterValue(MaxParameter(), static_cast<float>(maxValue), TQGuiInterface::kRefresh);
    }
}

// Sets no parameter and sends no notification, so the entry keeps its words while the sliders show
// 0.
void ZRKParameterAssignSlide::DisableSliders()
{
    for (juce::Slider* slider : { &m_min, &m_max })
    {
        slider->setRange(0.0, 1.0, 0.01);
        slider->setValue(0.0, juce::dontSendNotification);
        slider->setEnabled(false);
        slider->setVisible(true);
    }
    SetNumberViews(false);
}

// Replaces both number views, since their mapping is handed over at construction. Assigning the
// new view destroys the old one, which also takes it out of this component.
void ZRKParameterAssignSlide::SetNumberViews(bool cable)
{
    if (m_controllers == nullptr)
        return;
    m_cableNumbers = cable;
    auto make = [this, cable](const char* name, ParamId id) {
        JuceMorvaneLib::SliderAttributes attributes;
        attributes.style = JuceMorvaneLib::Slider::kDraggableText;
        attributes.hasMapping = true;
        // The parameter runs over 0..1 in both cases and only the displayed number differs: 0.25
        // reads as -0.5 for a cable, matching a stored -8128 of 16256.
        attributes.mapping = MappingTools::Mapping(cable ? -1.0f : 0.0f, 1.0f, "linear");
        auto view = std::make_unique<JuceMorvaneLib::Slider>(name, attributes, m_controllers, id);
        view->SetFont(ZRKFonts::GetInstance()->GetSecondFont());
        view->SetTextColour(Blue());
        addAndMakeVisible(*view);
        return view;
    };
    m_minText = make("MinValText", MinParameter());
    m_maxText = make("MaxValText", MaxParameter());
    // Fresh views have no bounds yet, so the layout is run again.
    ResizeChildren();
}

void ZRKParameterAssignSlide::ResizeChildren()
{
    SmartComponent::ResizeChildren();
    const int w = getWidth();
    m_module.setBounds(0, 0, 80, getHeight());
    m_param.setBounds(90, 0, 160, getHeight());
    // Placed from the right edge inwards. At the panel's row width of 452 the max text starts at
    // 417, its slider at 357, the min text at 317 and its slider at 257, just clear of the
    // parameter chooser that ends at 250.
    const int maxText = w - 35;
    const int maxSlider = maxText - 60;
    const int minText = maxSlider - 40;
    const int minSlider = minText - 60;
    m_max.setBounds(maxSlider, 3, 60, 14);
    m_min.setBounds(minSlider, 3, 60, 14);
    if (m_maxText != nullptr)
        m_maxText->setBounds(maxText, 3, 35, 12);
    if (m_minText != nullptr)
        m_minText->setBounds(minText, 3, 35, 12);
}

void ZRKParameterAssignSlide::comboBoxChanged(juce::ComboBox* box)
{
    const auto table = GetTable(m_chunks, m_instrument);
    if (table.empty())
        return;
    std::int16_t* e = Entry(table, GetEntryIndex());
    const int id = box->getSelectedId();
    if (box == &m_mode)
    {
        if (id == kModeAbsoluteId || id == kModeRelativeId)
        {
            e[kRelative] = static_cast<std::int16_t>(id - 1);
            // The mode changes how the knob's value is applied, so the program is asked to refresh
            // this destination at once.
            m_chunks->GetProgramAt(m_instrument)->RefreshAssignedValue(m_knob, m_destination);
        }
        return;
    }
    if (box == &m_module)
    {
        if (id == kNoneId)
        {
            // Choosing no module wipes the whole entry, mode and range included, whereas "None" in
            // the parameter chooser keeps the module words and the range.
            ResetEntry(e);
            WriteTarget(kNoTarget);
            FillParamList(-1);
        }
        else if (id > 0)
        {
            const int slot = id - 1;
            FillParamList(slot);
            // Only the module's identity is stored here. SelectTarget reads these words back when
            // a parameter is picked, and the target parameter is not written before then.
            e[kInstrument] = static_cast<std::int16_t>(m_instrument + 1);
            e[kProgramKind] = static_cast<std::int16_t>(GetModuleSlotSection(slot));
            e[kKind] = static_cast<std::int16_t>(GetModuleSlotKind(slot));
            e[kInstance] = static_cast<std::int16_t>(GetModuleSlotInstance(slot));
        }
        // Called after the entry has changed, because the pitch mode is worked out from the stored
        // destinations.
        UpdatePitchKnobFlag();
        return;
    }
    if (box == &m_param)
    {
        if (id == kNoneId)
        {
            e[kTargetKind] = kControlEmpty;
            e[kWord] = -1;
            WriteTarget(kNoTarget);
        }
        else if (id > 0)
        {
            // The mark only tells cables from module parameters within the chooser, so it is split
            // off into the flag here. Id 0, nothing selected, does not get this far.
            SelectTarget(IsCableItem(id) ? id & ~kCableMark : id, IsCableItem(id));
        }
        UpdatePitchKnobFlag();
    }
}

void ZRKParameterAssignSlide::sliderValueChanged(juce::Slider* slider)
{
    if (m_gui == nullptr || (slider != &m_min && slider != &m_max))
        return;
    // The record is not touched here. The change returns through ParameterChanged, so slider
    // moves, number views and outside changes share one path into the entry.
    m_gui->SetParameterValue(slider == &m_min ? MinParameter() : MaxParameter(),
                             static_cast<float>(slider->getValue()), TQGuiInterface::kRefresh);
}

void ZRKParameterAssignSlide::ParameterChanged(ParamId id, float value)
{
    const bool isMin = id == MinParameter();
    if (!isMin && id != MaxParameter())
        return;
    (isMin ? m_min : m_max).setValue(value, juce::dontSendNotification);
    std::int16_t* e = EntryWords();
    if (e == nullptr)
        return;
    // The same 0..1 value means different words by kind: 0.25 is -8128 for a cable and 4064 for a
    // module parameter.
    const bool cable = e[kTargetKind] == kControlConnectionAmount;
    std::int16_t& word = e[isMin ? kRangeStart : kRangeEnd];
    // A value that is what the word already says leaves the word alone.
    const double shown = cable ? CableToSlider(word) : ModuleToSlider(word);
    // The value arrives as a float, so an exact comparison would fail on rounding alone. One
    // stored step is at least 0.00003, well above the tolerance, so real changes still get
    // through.
    if (std::abs(shown - static_cast<double>(value)) > 1.0e-6)
        word = cable ? SliderToCable(value) : SliderToModule(value);
}

void ZRKParameterAssignSlide::OnGuiMessage(int kind, TQGuiMessage*)
{
    if (kind != ToInt(GuiMessageKind::ConnectionsChanged))
        return;
    const std::int16_t* e = EntryWords();
    if (e == nullptr)
        return;
    bool gone = false;
    if (e[kTargetKind] == kControlConnectionAmount)
    {
        // Both ends are looked up again from the stored words; the cable counts as gone if a
        // module, the connection manager or the connection itself can no longer be found.
        const int source = GetModuleSlotIndex(e[kProgramKind], e[kKind], e[kInstance]);
        const int target = GetModuleSlotIndex(e[kDestinationProgramKind], e[kDestinationKind], e[kDestinationInstance]);
        ConnectionManager* connections = m_chunks->GetConnectionManager(m_instrument + 1);
        gone = source < 0 || target < 0 || connections == nullptr ||
               connections->FindConnection(source, e[kSourceOutput] & 0xF, 0, target, e[kDestinationInput] & 0xF) < 0;
    }
    // Both selections are read before FillParamList, which clears the parameter chooser.
    const int previous = m_param.getSelectedId();
    const int module = m_module.getSelectedId();
    FillParamList(module > 0 ? module - 1 : -1);
    if (gone)
        m_param.setSelectedId(kNoneId, juce::sendNotificationAsync);
    else
        // What the entry holds is unchanged: shown again without re-applying it, which would
        // reset its range.
        m_param.setSelectedId(previous, juce::dontSendNotification);
}

} // namespace Morvane::Kelto
