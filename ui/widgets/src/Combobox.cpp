/*
 * Shows one entry of a discrete parameter as text and lets the user pick another from a popup
 * menu. An entry has three forms: the parameter value from 0 to 1, the parameter index and the
 * display position; m_paramToDisplay and m_displayToParam convert between the last two. A
 * parameter change goes through UpdateFromParameter, which sets m_displayValue. A menu choice sets
 * m_displayValue itself and goes through CommitDisplayValue to the parameter. Both end in
 * UpdateTextValue, which sets the text and sends the signals.
 */
#include "ui/widgets/Combobox.h"

#include "ui/skin/ModalRunner.h"
#include "ui/skin/NodeExpansion.h"
#include "ui/skin/ParametersAttributes.h"
#include "ui/skin/Tooltip.h"
#include "ui/skin/UIBuilder.h"

#include "base/core/Exception.h"
#include "base/core/Log.h"

#include <cmath>
#include <cstdlib>

namespace Morvane::JuceMorvaneLib {

using namespace DeclarativeUI;

namespace {

constexpr const char* kComboSource = "jucemorvanelib/src/combobox";

} // namespace

Combobox::Combobox(const std::string& name, IParameterControllerGenerator* generator, ParamId parameterId)
    : SmartComponent(name), IViewControlled(generator, parameterId, this)
{
    // Listeners hear of the press itself: the menu runs inside it.
    SetClickOnMouseDown(true);
    RegisterSignal<void(const std::string&)>("TextChanged", kSignalString, &m_textChanged);
    RegisterSignal<void(int)>("SwitchIdx", kSignalInt, &m_switchIdx);
    // The slot takes a parameter index, not a position in the menu.
    RegisterSlot<void(int)>("SwitchToIdx", kSignalInt,
                            [this](int index) { RunGuarded("SwitchToIdx", [&] { SetSelectedIndex(index); }); });
    InitDisplayOrder();
    m_displayValue = 0;
    UpdateFromParameter(parameterId);
    UpdateTextValue();
}

Combobox::~Combobox() = default;

std::unique_ptr<SmartComponent> Combobox::Create(XmlNode* node, const std::string& name, IMidiAssignmentManager* manager,
                                                 UIBuilder& builder)
{
    const UIBuildContext& context = builder.GetContext();
    const ParametersAttributes binding = ReadMultiParametersAttributes(node, name, context);
    auto combo = std::make_unique<Combobox>(name, &builder, binding.id);
    ReadViewControlledAttributes(node, name, context, binding, *combo);
    combo->InitMidiAssignables(manager, combo.get());
    const XmlNode* style = GetPredefinedStyle(GetAttribute("predefined-style", node, nullptr), context.predefinedStyles);
    const auto attribute = [&](const char* attributeName) { return GetAttribute(attributeName, node, style); };
    // std::atoi gives 0 for text that is no number, and a limit of 0 leaves no text to show.
    if (const XmlAttribute* value = attribute("nb-char-max"))
        combo->m_nbCharMax = std::atoi(AttributeValue(value).c_str());
    if (const XmlAttribute* value = attribute("header"))
        combo->m_header = GetBoolAttribute(value, name);
    if (const XmlAttribute* value = attribute("header-name"))
        combo->m_headerName = AttributeValue(value);
    if (const XmlAttribute* value = attribute("display-order"))
        combo->SetDisplayOrder(AttributeValue(value));
    if (const XmlAttribute* value = attribute("show-popup"))
        combo->m_showPopup = GetBoolAttribute(value, name);
    if (binding.paramTooltip && builder.GetParamTooltipManager() != nullptr)
        builder.GetParamTooltipManager()->AddComponent(combo.get(), combo.get());
    return combo;
}

void Combobox::InitDisplayOrder()
{
    const int count = std::max(Controller()->GetNbTexts(), 0);
    m_paramToDisplay.resize(static_cast<std::size_t>(count));
    m_displayToParam.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        m_paramToDisplay[static_cast<std::size_t>(i)] = i;
        m_displayToParam[static_cast<std::size_t>(i)] = i;
    }
}

void Combobox::SetDisplayOrder(const std::string& order)
{
    // Entries not named in the order keep -1 and get no menu line. "2_0_1" puts entry 2 first:
    // m_displayToParam becomes 2, 0, 1 and m_paramToDisplay 1, 2, 0.
    std::fill(m_paramToDisplay.begin(), m_paramToDisplay.end(), -1);
    std::fill(m_displayToParam.begin(), m_displayToParam.end(), -1);
    std::vector<std::string> pieces;
    SplitString(order, pieces, "_", false);
    const std::string prefix = "display-order " + order + " attribute on component " + GetNameUtf8();
    if (static_cast<int>(pieces.size()) > Controller()->GetNbTexts())
        throw CException(prefix + " not well formed (idxVstX_idxVstY_...)", kComboSource, __LINE__);
    const std::size_t length = m_displayToParam.size();
    for (std::size_t position = 0; position < pieces.size(); ++position)
    {
        const int item = std::stoi(pieces[position]);
        // As unsigned, a negative index becomes a very large one, so this one test covers both
        // ends.
        if (static_cast<unsigned>(item) >= length)
            throw CException(prefix + " out of order for indexParam " + std::to_string(item), kComboSource, __LINE__);
        if (position >= length)
            throw CException(prefix + " out of order for indexDisplay " + std::to_string(position), kComboSource, __LINE__);
        m_paramToDisplay[static_cast<std::size_t>(item)] = static_cast<int>(position);
        m_displayToParam[position] = item;
    }
    // m_displayValue still follows the old tables and is worked out anew; it becomes -1 if the
    // current entry was left out of the order.
    UpdateFromParameter(GetParamIdAtIndex(0));
    UpdateTextValue();
}

// Returns -1 for a position outside the table, which is logged, and for a position that the order
// left unused, which is not. An empty table with position 0 gives 0, the state of a parameter
// without texts.
int Combobox::GetParamIndexOfDisplayValue()
{
    const auto length = static_cast<int>(m_displayToParam.size());
    if (m_displayValue >= 0 && m_displayValue < length)
        return m_displayToParam[static_cast<std::size_t>(m_displayValue)];
    if (length == 0 && m_displayValue == 0)
        return 0;
    MORVANE_LOG("parameters", kLogError, "Combobox::UpdateTextValue failed - invalid mDisplayValue",
                "\n[LOG] ## mDisplayValue = ", m_displayValue, "\n[LOG] ## mDisplayToParam.size() = ", length);
    return -1;
}

void Combobox::LogTextFailure(int paramIndex)
{
    MORVANE_LOG("parameters", kLogError, "Combobox::UpdateTextValue failed", "\n[LOG] ## paramIdx = ", paramIndex,
                "\n[LOG] ## getName() = ", GetNameUtf8(),
                "\n[LOG] ## GetParameterController().GetTextArray().size() = ", Controller()->GetTextArray().size());
}

void Combobox::UpdateTextValue()
{
    const int item = GetParamIndexOfDisplayValue();
    const std::vector<std::string> texts = Controller()->GetTextArray();
    if (item >= 0 && static_cast<std::size_t>(item) < texts.size())
    {
        const std::string& text = texts[static_cast<std::size_t>(item)];
        // -1 means no limit. With a limit of 4, "Orchestra" shows as "Orch", while the signal
        // below still carries the full text.
        const bool cut = m_nbCharMax != -1 && m_nbCharMax >= 0 && static_cast<std::size_t>(m_nbCharMax) < text.size();
        SetText(cut ? text.substr(0, static_cast<std::size_t>(m_nbCharMax)) : text);
        const juce::Component::SafePointer<juce::Component> alive(this);
        m_textChanged(text);
        if (alive == nullptr)
            return;
        m_switchIdx(item);
        if (alive == nullptr)
            return;
    }
    else
        LogTextFailure(item);
    repaint();
}

void Combobox::UpdateFromParameter(ParamId)
{
    RunGuarded("UpdateFromParameter", [this] {
        IParameterController* controller = Controller();
        const int count = std::max(controller->GetNbTexts(), 0);
        // A changed number of texts makes the old tables too short or too long, so they are
        // rebuilt in plain order; an order from SetDisplayOrder is then gone.
        if (static_cast<int>(m_paramToDisplay.size()) != count)
            InitDisplayOrder();
        float value = controller->GetValue();
        // NaN fails both range tests and has no defined conversion to int, so it is caught here
        // and treated as 0.
        if (value < 0.0f || std::isnan(value))
        {
            MORVANE_LOG("gui", kLogError, "Combobox updated to a negative value", "\n[LOG] ## getName() = ", GetNameUtf8(),
                        "\n[LOG] ## param_value = ", value);
            value = 0.0f;
        }
        else if (value > 1.0f)
        {
            MORVANE_LOG("gui", kLogError, "Combobox updated to a > 1 value", "\n[LOG] ## getName() = ", GetNameUtf8(),
                        "\n[LOG] ## param_value = ", value);
            value = 1.0f;
        }
        // With 5 texts, 0.5 gives 2.5 and so entry 2; value 1 would give 5 and is held at 4. The
        // result fits the table because its size was matched to count above.
        const int item = count <= 0 ? 0 : std::min(static_cast<int>(static_cast<float>(count) * value), count - 1);
        m_displayValue = m_paramToDisplay.empty() ? 0 : m_paramToDisplay[static_cast<std::size_t>(item)];
        UpdateTextValue();
    });
}

// Spreads the entries evenly, the last one at 1: with 5 texts, index 3 gives 0.75, which
// UpdateFromParameter turns back into 5 * 0.75 = 3.75, so index 3. A single entry gives 0 rather
// than a division by zero.
float Combobox::ValueOfItem(int paramIndex)
{
    const int last = Controller()->GetNbTexts() - 1;
    return last > 0 ? static_cast<float>(paramIndex) / static_cast<float>(last) : 0.0f;
}

// Writes the value alone: m_displayValue is not set here, and no BeginEdit and EndEdit are put
// round the write, unlike in CommitDisplayValue.
void Combobox::SetSelectedIndex(int paramIndex)
{
    SetValue(ValueOfItem(paramIndex), true);
}

void Combobox::CommitDisplayValue()
{
    // A position outside the table, or an empty one, has no value to write.
    const int item = GetParamIndexOfDisplayValue();
    if (item < 0)
    {
        // A position outside the table was logged by GetParamIndexOfDisplayValue, so only an
        // unused position is reported here.
        if (m_displayValue >= 0 && m_displayValue < static_cast<int>(m_displayToParam.size()))
            LogTextFailure(item);
        return;
    }
    IParameterController* controller = Controller();
    controller->BeginEdit();
    SetValue(ValueOfItem(item), true);
    controller->EndEdit();
    UpdateTextValue();
}

bool Combobox::AcceptPress(const juce::MouseEvent& event)
{
    IParameterController* controller = Controller();
    const juce::Component::SafePointer<juce::Component> alive(this);
    // The controller hears of the press before the enabled test, and a press it consumes opens no
    // menu.
    const bool consumed = controller->OnMouseDown(event.mods.isPopupMenu());
    if (alive == nullptr)
        return false;
    const bool valid = controller->IsValid();
    if (isEnabled() && !consumed && valid && !controller->GetTextArray().empty())
        return true;
    MORVANE_LOG("parameters", kLogError, "", "\n[LOG] ## isEnabled() = ", isEnabled(),
                "\n[LOG] ## GetParameterController().IsValid() = ", valid);
    return false;
}

void Combobox::mouseDown(const juce::MouseEvent& event)
{
    const juce::Component::SafePointer<juce::Component> alive(this);
    RunGuarded("mouseDown", [&] {
        if (!AcceptPress(event))
            return;
        SmartComponent::mouseDown(event);
        // With the popup off, the press has still been passed on above.
        if (alive != nullptr && m_showPopup)
            ShowMenu();
    });
}

void Combobox::ShowMenu()
{
    IParameterController* controller = Controller();
    juce::PopupMenu menu;
    if (m_header)
        menu.addSectionHeader(m_headerName.empty() ? controller->GetName() : m_headerName);
    const std::vector<std::string> texts = controller->GetTextArray();
    for (std::size_t position = 0; position < m_displayToParam.size(); ++position)
    {
        const int item = m_displayToParam[position];
        if (item == -1)
            continue;
        const bool known = item >= 0 && static_cast<std::size_t>(item) < texts.size();
        // JUCE returns 0 for a dismissed menu, so ids are the position plus 1. Skipped positions
        // leave gaps, which keeps id - 1 a valid index into m_displayToParam. An entry without a
        // text gets a blank line.
        menu.addItem(static_cast<int>(position) + 1, known ? texts[static_cast<std::size_t>(item)] : std::string(), true,
                     static_cast<int>(position) == m_displayValue);
    }
    menu.setLookAndFeel(&getLookAndFeel());
    const juce::Component::SafePointer<juce::Component> alive(this);
    const int chosen = ModalRunner::Get().ShowMenu(menu, juce::PopupMenu::Options().withTargetComponent(this));
    // This combobox may have been deleted while the menu was open, so that is tested before the
    // choice is stored.
    if (alive == nullptr || chosen <= 0)
        return;
    m_displayValue = chosen - 1;
    CommitDisplayValue();
    if (alive != nullptr)
        repaint();
}

void Combobox::PaintComponent(juce::Graphics& g)
{
    SmartComponent::PaintComponent(g);
    const MidiAssignable* learn = GetMidiAssignable(GetParamIdAtIndex(0));
    if (learn == nullptr || !learn->PaintLearnOverlay(g))
        return;
    const juce::Image& background = GetBackground().image;
    // The last argument makes JUCE use the image as a mask for the current colour, so the overlay
    // follows the background's shape; without an image it fills the whole rectangle.
    if (background.isValid())
        g.drawImage(background, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit, true);
    else
        g.fillRect(getLocalBounds());
}

} // namespace Morvane::JuceMorvaneLib
