/*
 * Builds the settings page from a table of sections and rows. Each table row becomes a property
 * component that reads its parameter when built, writes it on a user's edit and listens to it
 * until destroyed, so changes made elsewhere show up too. The clock row is different: it asks the
 * clock follower which port is active. The property panel owns the rows, while the page keeps
 * plain pointers to find them and to enable the skin row only for the controller edition that
 * allows it.
 */
#include "editor/shell/panels/ZRKPreferencesPanel.h"

#include "editor/shell/look/ZRKFonts.h"
#include "editor/shell/builder/KeltoParameterController.h"
#include "editor/shell/look/ZRKLookAndFeel.h"

#include "events/ZRKMidiClockInManager.h"
#include "interface/ParameterIds.h"
#include "model/ParameterValueStore.h"
#include "platform/midiport/MidiPorts.h"
#include "ui/skin/Colour.h"
#include "ui/widgets/Slider.h"

#include <cmath>
#include <limits>

namespace Morvane::Kelto {

namespace {

constexpr juce::uint32 kRowFill = 0xff030303u;

juce::Colour KeltoBlue()
{
    return JuceMorvaneLib::AColour::GetInstance()->GetColour("kelto-blue");
}

// A stored value as a row index: what it converts to, held inside int (NaN is 0).
int IndexOf(float value)
{
    // Infinities go to the ends of int and NaN to 0, because converting them to int would be
    // undefined.
    if (!std::isfinite(value))
        return std::isnan(value) ? 0 : (value > 0 ? std::numeric_limits<int>::max() : std::numeric_limits<int>::min());
    // 2147483520 is the largest float below 2^31, so anything from there up is held at int's
    // maximum. Ordinary values just lose their fraction: 2.9 gives 2 and -0.5 gives 0.
    if (value >= 2147483520.0f)
        return std::numeric_limits<int>::max();
    if (value <= -2147483520.0f)
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

// Decides which component MakeRow builds and how it reads the row's choices: YesNo and Slider rows
// ignore them, and a Boolean row takes exactly its first two.
enum class RowKind
{
    Choice,
    YesNo,
    Boolean,
    Slider,
};

// For a Choice row the position of a choice is the value its parameter holds, so inserting or
// reordering choices changes what an already stored value means.
struct RowLayout
{
    const char* label;
    RowKind kind;
    ParamId id;
    std::initializer_list<const char*> choices;
};

struct SectionLayout
{
    const char* title;
    std::initializer_list<RowLayout> rows;
};

constexpr int kClickOutputChoices = 16;

// The order here is the order on the page and in GetRows. An empty list on a Choice row works only
// for the click output, whose choices are generated by ChoicesOf.
const SectionLayout kSections[] = {
    { "SEQUENCER",
      {
          { "TUNE mode", RowKind::Choice, ParamId::TunePathSwitch, { "Sequencer Steps", "Pads" } },
          { "Switch pattern instantaneously", RowKind::YesNo, ParamId::Quantise, {} },
          { "Follow current step", RowKind::YesNo, ParamId::FollowMode, {} },
          { "Quantize Record", RowKind::YesNo, ParamId::QuantizeRecord, {} },
          { "Click Output", RowKind::Choice, ParamId::ClickOutput, {} },
          { "Auto Roll Velocity", RowKind::YesNo, ParamId::PadAccent, {} },
          { "Roller Swing Mode", RowKind::Choice, ParamId::RollerSwingMode, { "Dotted", "Triplet" } },
          { "Global automation tool applies to", RowKind::Choice, ParamId::AutomationScope,
            { "Current 16 Steps", "Entire Pattern Length" } },
          { "Next Bank/Pattern switch mode", RowKind::Choice, ParamId::RequeueOff,
            { "Click on Bank switches immediately", "Click on Bank and then Pattern" } },
          { "Automation loop free", RowKind::YesNo, ParamId::AutomationLoopFree, {} },
          { "Enable Master Out Limiter", RowKind::YesNo, ParamId::ClipMeter, {} },
      } },
    { "INTERFACE",
      {
          { "Choose your Controller GUI", RowKind::Choice, ParamId::StartMode, { "Kelto Creative", "Kelto LE" } },
          { "Choose your skin", RowKind::Choice, ParamId::SkinIndex, { "Default", "Vintage", "Dubstep", "EDM" } },
      } },
    { "FILE",
      {
          { "Save a copy of audio samples in library", RowKind::Choice, ParamId::SamplesCopyMode,
            { "Never", "Always", "Ask me" } },
      } },
    { "MIDI IMPORT/EXPORT",
      {
          { "Include Audio tail when exporting to audio", RowKind::Choice, ParamId::TailOn, { "No", "Yes" } },
          { "Choose Drum map model for Midi Pattern Import", RowKind::Choice, ParamId::MidiImportDrumMap,
            { "Kelto", "General Midi", "Addictive" } },
          { "Choose Midi Drum map model for Pads and MIDI pattern Export", RowKind::Choice, ParamId::PadDrumMap,
            { "Custom", "Kelto", "General Midi" } },
          { "Enable fixed pad velocity", RowKind::YesNo, ParamId::PadVelocityOn, {} },
          { "Fixed pad/Default step velocity", RowKind::Slider, ParamId::PadVelocity, {} },
          { "Send Midi from Sequencer", RowKind::YesNo, ParamId::RecordSequencer, {} },
          { "Send Midi from Pads", RowKind::YesNo, ParamId::RecordInput, {} },
      } },
    { "CONTROLLER",
      {
          { "Knobs speed", RowKind::Choice, ParamId::KnobsSpeed, { "Slow", "Normal", "Fast" } },
          { "Controller Detection", RowKind::Boolean, ParamId::ShowStartScreen, { "Auto", "Manual" } },
      } },
};

juce::StringArray ChoicesOf(const RowLayout& row)
{
    juce::StringArray choices;
    if (row.id == ParamId::ClickOutput)
    {
        // Index 0 is "Master" and index n is "Out n+1": index 1 is "Out 2" and index 15 is "Out
        // 16", sixteen entries in all.
        choices.add("Master");
        for (int output = 2; output <= kClickOutputChoices; ++output)
            choices.add("Out " + juce::String(output));
        return choices;
    }
    for (const char* choice : row.choices)
        choices.add(choice);
    return choices;
}

// The caller owns the row returned. A new RowKind needs its case here, or the row comes back null.
std::unique_ptr<juce::PropertyComponent> MakeRow(TQGuiInterface& gui, const RowLayout& row)
{
    switch (row.kind)
    {
    case RowKind::Choice:
        return std::make_unique<ZRKChoicePropertyComponent>(gui, row.id, row.label, ChoicesOf(row));
    case RowKind::YesNo:
        return std::make_unique<ZRKBooleanPropertyComponent>(gui, row.id, row.label, "Yes", "No");
    case RowKind::Boolean:
        // The first choice is the text for true, so "Auto" stores 1 and "Manual" stores 0. The
        // table must give such a row two choices, as nothing checks for them here.
        return std::make_unique<ZRKBooleanPropertyComponent>(gui, row.id, row.label, *row.choices.begin(),
                                                             *(row.choices.begin() + 1));
    case RowKind::Slider:
        // The row shows 1 to 127 in whole steps, while the parameter itself holds 0 to 1.
        return std::make_unique<ZRKSliderPropertyComponent>(gui, row.id, row.label, 1.0, 127.0, 1.0);
    }
    return nullptr;
}

} // namespace

// ---- Boolean row ----

ZRKBooleanPropertyComponent::ZRKBooleanPropertyComponent(TQGuiInterface& gui, ParamId id, const juce::String& name,
                                                         const juce::String& whenTrue, const juce::String& whenFalse)
    : juce::BooleanPropertyComponent(name, whenTrue, whenFalse), m_gui(gui), m_id(id)
{
    preferredHeight = ZRKPreferencesComp::kRowHeight;
    // Anything above 0 counts as true: a stored 0.3 is written back as 1 and a stored -2 as 0. The
    // write comes before the listener is added, so the row is not called back for it.
    m_state = m_gui.GetParameterValue(m_id) > 0.0f;
    m_gui.SetParameterValue(m_id, m_state ? 1.0f : 0.0f, TQGuiInterface::kUserEdit);
    refresh();
    m_gui.AddParameterListener(m_id, this);
}

ZRKBooleanPropertyComponent::~ZRKBooleanPropertyComponent()
{
    // The interface holds a plain pointer to this row, so it has to be removed before the row
    // goes.
    m_gui.RemoveParameterListener(m_id, this);
}

void ZRKBooleanPropertyComponent::setState(bool state)
{
    // The state is set before the refresh because the base class reads it back through getState.
    m_state = state;
    m_gui.SetParameterValue(m_id, state ? 1.0f : 0.0f, TQGuiInterface::kUserEdit);
    refresh();
}

void ZRKBooleanPropertyComponent::ParameterChanged(ParamId, float value)
{
    // Only the display follows here; writing the parameter again would answer each change with
    // another one.
    m_state = value > 0.0f;
    refresh();
}

// ---- Choice row ----

ZRKChoicePropertyComponent::ZRKChoicePropertyComponent(TQGuiInterface& gui, ParamId id, const juce::String& name,
                                                       const juce::StringArray& list)
    : juce::ChoicePropertyComponent(name), m_gui(gui), m_id(id)
{
    preferredHeight = ZRKPreferencesComp::kRowHeight;
    // The list has to be complete before the first refresh, which is when the base class fills its
    // combo box from it.
    choices.addArray(list);
    m_index = IndexOf(m_gui.GetParameterValue(m_id));
    refresh();
    m_gui.AddParameterListener(m_id, this);
}

ZRKChoicePropertyComponent::~ZRKChoicePropertyComponent()
{
    m_gui.RemoveParameterListener(m_id, this);
}

void ZRKChoicePropertyComponent::setIndex(int index)
{
    // Stored before the refresh, which selects the entry that getIndex returns.
    m_index = index;
    m_gui.SetParameterValue(m_id, static_cast<float>(index), TQGuiInterface::kUserEdit);
    refresh();
}

void ZRKChoicePropertyComponent::ParameterChanged(ParamId, float stored)
{
    // Takes the new index without writing it back, so a change from elsewhere does not come back
    // as a user's edit.
    m_index = IndexOf(stored);
    refresh();
}

namespace {

void FillUnderCombo(juce::Component& row, juce::Graphics& g)
{
    // The base class keeps its combo box private, so it is looked up among the row's children. A
    // component paints before its children, which puts this fill behind the box.
    for (juce::Component* child : row.getChildren())
        if (dynamic_cast<juce::ComboBox*>(child) != nullptr)
        {
            g.setColour(juce::Colour(kRowFill));
            g.fillRoundedRectangle(child->getBounds().toFloat(), 5.0f);
        }
}

} // namespace

void ZRKChoicePropertyComponent::paint(juce::Graphics& g)
{
    // The base paints the row's background and label first; filling before it could be painted
    // over.
    juce::ChoicePropertyComponent::paint(g);
    FillUnderCombo(*this, g);
}

// ---- Slider row ----

ZRKSliderPropertyComponent::ZRKSliderPropertyComponent(TQGuiInterface& gui, ParamId id, const juce::String& name,
                                                       double minimum, double maximum, double interval)
    : juce::SliderPropertyComponent(name, minimum, maximum, interval, 1.0), m_gui(gui), m_id(id), m_minimum(minimum),
      m_maximum(maximum), m_controllers(std::make_unique<KeltoParameterControllerGenerator>(gui))
{
    preferredHeight = ZRKPreferencesComp::kRowHeight;
    // The base slider's own text box is turned off, because the value slider beside it shows the
    // number.
    slider.setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
    JuceMorvaneLib::SliderAttributes attributes;
    attributes.style = JuceMorvaneLib::Slider::kDraggableText;
    attributes.hasMapping = true;
    // The value slider is bound to the same parameter, which holds 0 to 1, so it needs this
    // mapping to show the row's range.
    attributes.mapping = MappingTools::Mapping(static_cast<float>(minimum), static_cast<float>(maximum), "linear");
    attributes.mappingPrecision = 0;
    // The generator supplies this slider's controller, so it must exist before the slider and
    // outlive it.
    m_valueSlider = std::make_unique<JuceMorvaneLib::Slider>(kValueSliderName, attributes, m_controllers.get(), id);
    m_valueSlider->SetFont(ZRKFonts::GetInstance()->GetSecondFont());
    m_valueSlider->SetTextColour(KeltoBlue());
    addAndMakeVisible(*m_valueSlider);
    m_gui.AddParameterListener(m_id, this);
    // Set without notification, so that opening the page does not write the parameter.
    slider.setValue(getValue(), juce::dontSendNotification);
    slider.setColour(juce::Slider::thumbColourId, KeltoBlue());
    slider.setColour(juce::Slider::backgroundColourId, juce::Colour(kRowFill));
}

ZRKSliderPropertyComponent::~ZRKSliderPropertyComponent()
{
    m_gui.RemoveParameterListener(m_id, this);
    // The value slider's controller came from the generator: the slider goes first.
    m_valueSlider.reset();
}

double ZRKSliderPropertyComponent::getValue() const
{
    // Maps 0 to 1 onto the range: over 1 to 127 a stored 0.5 gives 126 * 0.5 + 1 = 64.
    return (m_maximum - m_minimum) * double(m_gui.GetParameterValue(m_id)) + m_minimum;
}

void ZRKSliderPropertyComponent::setValue(double value)
{
    // The inverse of getValue: 64 over 1 to 127 is stored as 63 / 126 = 0.5. Minimum and maximum
    // must differ, or this divides by zero.
    m_gui.SetParameterValue(m_id, static_cast<float>((value - m_minimum) / (m_maximum - m_minimum)),
                            TQGuiInterface::kUserEdit);
}

void ZRKSliderPropertyComponent::ParameterChanged(ParamId, float value)
{
    // The notification is asynchronous, so the slider's own handlers run after this callback
    // rather than inside the parameter's change.
    slider.setValue((m_maximum - m_minimum) * double(value) + m_minimum, juce::sendNotificationAsync);
    refresh();
}

void ZRKSliderPropertyComponent::paint(juce::Graphics& g)
{
    juce::SliderPropertyComponent::paint(g);
    g.setColour(juce::Colour(kRowFill));
    // Painted by the row, so it lies behind the slider, which draws itself afterwards as a child.
    g.fillRect(slider.getBounds());
}

void ZRKSliderPropertyComponent::resized()
{
    const juce::Rectangle<int> content = getLookAndFeel().getPropertyComponentContentPosition(*this);
    // The 30 pixels left free hold a gap of 5, the value text of 20 and a margin of 5. A content
    // area 500 wide gives a slider of 470.
    slider.setBounds(content.getX(), content.getY() + 5, content.getWidth() - 30, 16);
    m_valueSlider->setBounds(slider.getRight() + 5, slider.getY(), 20, 16);
}

// ---- MIDI clock input row ----

ZRKMidiClockPropertyComponent::ZRKMidiClockPropertyComponent(MidiClockSelectorListener* selector,
                                                             Platform::MidiPortProvider& ports)
    : juce::ChoicePropertyComponent("MIDI Clock Input"), m_selector(selector)
{
    preferredHeight = ZRKPreferencesComp::kRowHeight;
    choices.add(kNoneChoice);
    // The ports are listed once, here, so one connected later appears only when the page is built
    // again. "None" comes first, which keeps port entries at index 1 and up.
    if (m_selector != nullptr)
        for (const Platform::MidiPortInfo& port : ports.ListInputs())
            choices.add(juce::String::fromUTF8(port.name.c_str()));
    refresh();
}

void ZRKMidiClockPropertyComponent::setIndex(int index)
{
    // Entry 0 is sent as the follower's own name for no source, not as the text shown. The range
    // check also drops the -1 a combo box gives when nothing is selected.
    if (m_selector != nullptr && index >= 0 && index < choices.size())
        m_selector->SelectClockSource(index == 0 ? ZRKMidiClockInManager::kNoClockSourceName
                                                 : choices[index].toStdString());
    // The refresh reads getIndex, so if the follower did not open the port the row goes back to
    // what is really active.
    refresh();
}

int ZRKMidiClockPropertyComponent::getIndex() const
{
    if (m_selector == nullptr)
        return 0;
    // Starts past "None" and takes the first match, so of two ports with the same name the first
    // is shown. When no port is active the row falls back to "None".
    for (int i = 1; i < choices.size(); ++i)
        if (m_selector->IsClockSourceActive(choices[i].toStdString()))
            return i;
    return 0;
}

void ZRKMidiClockPropertyComponent::paint(juce::Graphics& g)
{
    juce::ChoicePropertyComponent::paint(g);
    FillUnderCombo(*this, g);
}

// ---- The sections ----

ZRKPreferencesComp::ZRKPreferencesComp(TQGuiInterface& gui, MidiClockSelectorListener* clockSelector,
                                       Platform::MidiPortProvider& ports)
    : m_gui(gui)
{
    for (const SectionLayout& section : kSections)
    {
        juce::Array<juce::PropertyComponent*> rows;
        for (const RowLayout& layout : section.rows)
        {
            // Ownership is released here and taken up by addSection below; in between the row is
            // held only by plain pointers.
            juce::PropertyComponent* row = MakeRow(m_gui, layout).release();
            if (layout.id == ParamId::SkinIndex)
                m_skinRow = row;
            rows.add(row);
            m_rows.push_back(row);
        }
        // Compared as text through string_view, since comparing the two char pointers would
        // compare addresses. Renaming that section in the table would drop the clock row.
        if (section.title == std::string_view("CONTROLLER"))
        {
            // No clock arrives until one chooses a port: the choice sits with the controller's.
            auto* clock = new ZRKMidiClockPropertyComponent(clockSelector, ports);
            rows.add(clock);
            m_rows.push_back(clock);
        }
        // The panel owns the rows from here.
        addSection(section.title, rows, true);
    }
    // Sets the skin row's starting state, as the listeners added next only report later changes.
    UpdateSkinRow();
    for (ParamId id : { ParamId::SkinIndex, ParamId::StartMode, ParamId::ControllerGui })
        m_gui.AddParameterListener(id, this);
}

ZRKPreferencesComp::~ZRKPreferencesComp()
{
    // Must name the same parameters as the constructor. The base class deletes the rows after this
    // body, so no callback can reach the skin row once it is gone.
    for (ParamId id : { ParamId::SkinIndex, ParamId::StartMode, ParamId::ControllerGui })
        m_gui.RemoveParameterListener(id, this);
}

void ZRKPreferencesComp::ParameterChanged(ParamId id, float value)
{
    // Only an edition the editor can build reaches ParamId::ControllerGui, whatever value
    // ParamId::StartMode was given.
    if (id == ParamId::StartMode)
        m_gui.SetParameterValue(ParamId::ControllerGui, ControllerGuiOfStartMode(value), TQGuiInterface::kUserEdit);
    else
        UpdateSkinRow();
}

void ZRKPreferencesComp::UpdateSkinRow()
{
    // The skin can be chosen only while ControllerGui is 0; for other editions the row stays
    // visible but disabled.
    if (m_skinRow != nullptr)
        m_skinRow->setEnabled(m_gui.GetParameterValue(ParamId::ControllerGui) == 0.0f);
}

juce::PropertyComponent* ZRKPreferencesComp::FindRow(const juce::String& label) const
{
    // The label must match exactly, case included, and the first row with it wins.
    for (juce::PropertyComponent* row : m_rows)
        if (row->getName() == label)
            return row;
    return nullptr;
}

// ---- The page ----

ZRKPreferencesPanel::ZRKPreferencesPanel(TQGuiInterface& gui, MidiClockSelectorListener* clockSelector,
                                         Platform::MidiPortProvider* ports)
    : m_properties(std::make_unique<ZRKPreferencesComp>(gui, clockSelector,
                                                        ports != nullptr ? *ports : Platform::GetSystemMidiPorts()))
{
    addAndMakeVisible(*m_properties);
    // There may be no product look, in which case the page keeps the one it inherits.
    if (ZRKLookAndFeel* look = GetZRKLookAndFeel())
        m_properties->setLookAndFeel(look);
}

ZRKPreferencesPanel::~ZRKPreferencesPanel()
{
    // The look is not owned here, so it is detached before the page's components are destroyed.
    m_properties->setLookAndFeel(nullptr);
}

void ZRKPreferencesPanel::resized()
{
    // The area is fixed at 840 by 586 from (18, 18), whatever size the panel is given.
    m_properties->setBounds(GetPropertiesBounds());
}

} // namespace Morvane::Kelto
