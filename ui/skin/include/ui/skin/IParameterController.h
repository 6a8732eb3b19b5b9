#pragma once

// One plug-in parameter as a view sees it, and the maker of such controllers. A controller is
// made for one view and one parameter id; it calls the view back
// (IViewControlled::UpdateFromParameter) whenever its parameter changes. The product's
// controllers come with the editor; the UI test kit has a recording one.

#include "ui/skin/ParameterId.h"

#include "model/mapping/Mapping.h"

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Morvane::JuceMorvaneLib {

class IMidiAssignmentManager;

namespace DeclarativeUI {
class SmartComponent;
class IViewControlled;
} // namespace DeclarativeUI

// A block of data a parameter carries beside its value (curve points, a data message): owned
// by the controller, which may let the caller write it in place. Empty: null and 0.
struct ParameterDataBlock
{
    void* data = nullptr;
    std::size_t bytes = 0;
};

class IParameterController
{
public:
    virtual ~IParameterController() = default;

    // Normalised value 0..1.
    virtual float GetValue() = 0;
    // The value range of range widgets.
    virtual std::pair<double, double> GetRange() = 0;
    // Bound to a real parameter.
    virtual bool IsValid() = 0;
    // A list of items: a view maps the value v to item min(int(count * v), count - 1).
    virtual bool IsDiscrete() = 0;
    virtual int GetNbTexts() = 0;
    // A double click may reset the parameter to its default.
    virtual bool IsResetable() = 0;
    virtual float GetDefaultValue() = 0;
    virtual std::string GetName() = 0;
    virtual std::string GetValueText() = 0;
    virtual std::vector<std::string> GetTextArray() = 0;
    virtual MappingTools::Mapping GetMapping() = 0;
    // MIDI learn is set up for the binding only when this answers true.
    virtual bool IsMidiAssignable(IMidiAssignmentManager* manager, DeclarativeUI::SmartComponent* widget,
                                  IParameterController* controller) = 0;
    virtual void SetValue(double value, bool notify) = 0;
    virtual void SetRange(std::pair<double, double> range, bool notify) = 0;

    // What the widgets call around and beside their writes; the product's controllers do
    // nothing here.
    // The start and end of a user gesture on the parameter.
    virtual void BeginEdit() {}
    virtual void EndEdit() {}
    // A press on the widget, offered first to the controller; true when it took the press.
    virtual bool OnMouseDown(bool /*rightButton*/) { return false; }
    // A text for a status bar.
    virtual std::string GetStatusText() { return {}; }
    // The parameter's data block, and a new one for it.
    virtual ParameterDataBlock GetData() { return {}; }
    virtual void SetData(const void* /*data*/, std::size_t /*bytes*/, bool /*notify*/) {}
};

namespace DeclarativeUI {

// Makes the controllers of the views: the skin builder (its product subclasses make the
// product's controllers).
class IParameterControllerGenerator
{
public:
    virtual ~IParameterControllerGenerator() = default;

    // A controller of the parameter for the view, whose widget is the owner (may be null).
    virtual std::unique_ptr<IParameterController> CreateParameterController(ParamId parameterId, SmartComponent* owner,
                                                                            IViewControlled* view) = 0;
};

} // namespace DeclarativeUI

} // namespace Morvane::JuceMorvaneLib
