#pragma once

// The drop-down choice widget: bound to a parameter with value texts, it shows the text of the
// current value and, on a press, offers the texts in a pop-up menu (through the modal runner);
// the entry chosen is written to the parameter. A display order lists the texts in another
// order than the parameter's, or leaves some out: the two tables map parameter items to
// display positions and back (-1: not shown, or an empty position). A press also hides a value
// tooltip at once, as the menu opens over it. Message thread only.

#include "ui/skin/IViewControlled.h"
#include "ui/skin/SmartComponent.h"
#include "ui/skin/WidgetRoles.h"

#include <memory>
#include <string>
#include <vector>

namespace Morvane::JuceMorvaneLib {

class IMidiAssignmentManager;

namespace DeclarativeUI {
class UIBuilder;
}

class Combobox : public DeclarativeUI::SmartComponent,
                 public DeclarativeUI::IViewControlled,
                 public DeclarativeUI::IMenuOnClick
{
public:
    Combobox(const std::string& name, DeclarativeUI::IParameterControllerGenerator* generator, ParamId parameterId);
    ~Combobox() override;

    // The factory of the "combobox" node. A bad "display-order" fails the build.
    static std::unique_ptr<DeclarativeUI::SmartComponent> Create(DeclarativeUI::XmlNode* node, const std::string& name,
                                                                 IMidiAssignmentManager* manager,
                                                                 DeclarativeUI::UIBuilder& builder);

    // Both tables the identity over the parameter's texts.
    void InitDisplayOrder();
    // Parameter item indices in display order, separated by "_" (empty pieces dropped). More
    // pieces than texts, or an index outside the table, throws CException; a piece that is no
    // number throws the standard conversion error.
    void SetDisplayOrder(const std::string& order);
    // The parameter item at the display position shown, or -1 (logged on "parameters").
    int GetParamIndexOfDisplayValue();
    // Shows the text of the item at the display position (cut to "nb-char-max"), then emits
    // "TextChanged" with the whole text and "SwitchIdx" with the item; an invalid item shows
    // and emits nothing (logged on "parameters").
    void UpdateTextValue();
    // Follows the parameter's value (held within 0..1, logged on "gui" when it was not).
    void UpdateFromParameter(ParamId parameterId) override;
    // Writes the item's value, without an edit around it and without updating the text.
    void SetSelectedIndex(int paramIndex);
    // Writes the item at the display position inside an edit and shows it; a position outside
    // the table or an empty one writes nothing (logged).
    void CommitDisplayValue();

    void mouseDown(const juce::MouseEvent& event) override;
    void PaintComponent(juce::Graphics& g) override;

    int GetDisplayValue() const { return m_displayValue; }
    void SetDisplayValue(int position) { m_displayValue = position; }
    const std::vector<int>& GetParamToDisplay() const { return m_paramToDisplay; }
    const std::vector<int>& GetDisplayToParam() const { return m_displayToParam; }
    int GetNbCharMax() const { return m_nbCharMax; }
    bool HasHeader() const { return m_header; }
    const std::string& GetHeaderName() const { return m_headerName; }
    bool ShowsPopup() const { return m_showPopup; }

protected:
    // The controller the widget reads and writes.
    IParameterController* Controller() { return GetParameterController(ParamId{0}); }
    // The parameter's answer to the press first (right button: the pop-up button), then the
    // widget's state: false (logged) when the press goes no further.
    bool AcceptPress(const juce::MouseEvent& event);

    int m_displayValue = 0;

private:
    void ShowMenu();
    // The normalised value of a parameter item.
    float ValueOfItem(int paramIndex);
    void LogTextFailure(int paramIndex);

    std::vector<int> m_paramToDisplay;
    std::vector<int> m_displayToParam;
    int m_nbCharMax = -1;
    bool m_header = true;
    std::string m_headerName;
    bool m_showPopup = true;
    DeclarativeUI::Signal<void(const std::string&)> m_textChanged;
    DeclarativeUI::Signal<void(int)> m_switchIdx;
};

} // namespace Morvane::JuceMorvaneLib
