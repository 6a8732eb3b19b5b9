#pragma once

// The mixin through which a view shows and edits plug-in parameters. For every parameter id it
// is bound to, the view holds a controller made by the generator; it reads value, name, value
// text and default through it and writes through it, and the controller calls
// UpdateFromParameter when its parameter changes. One binding may be current (every per-id
// query then goes to it) and each has an active flag choosing where SetValue writes. Skins
// switch bindings through slots registered on the owner widget. Message thread only.

#include "ui/skin/MidiAssignable.h"
#include "ui/skin/IParameterController.h"
#include "ui/skin/SignalsSlots.h"

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Morvane::JuceMorvaneLib::DeclarativeUI {

class SmartComponent;

// One parameter of a view.
struct ParameterBinding
{
    ParameterBinding(ParamId id, bool isActive, std::unique_ptr<IParameterController> parameterController);
    ~ParameterBinding();
    // Moves the id, the flag and the controller; the moved binding gets a fresh MIDI-learn
    // record, so InitMidiAssignables runs again once a list is rebuilt.
    ParameterBinding(ParameterBinding&& other) noexcept;
    ParameterBinding& operator=(ParameterBinding&&) = delete;
    ParameterBinding(const ParameterBinding&) = delete;
    ParameterBinding& operator=(const ParameterBinding&) = delete;

    ParamId parameterId;
    bool active = false;
    std::unique_ptr<IParameterController> controller;
    MidiAssignable midiAssignable;
};

class IViewControlled
{
public:
    static constexpr const char* kValueSignalName = "ParameterValueChanged";

    // Binds the view to the ids in order, the first one active, none current, and registers
    // the value signal and the slots "SwitchParam", "ResetParam", "Parameter_NotifyAll",
    // "Parameter_NotifyFirst" and "Parameter_NotifyIdx" on the owner (none without an owner).
    // A null generator throws CException "Init failed, ParameterController Generator is null
    // for component " + owner name, an empty list "Init failed, no param id defined for
    // component" + owner name.
    IViewControlled(IParameterControllerGenerator* generator, const std::vector<ParamId>& parameterIds,
                    SmartComponent* owner);
    IViewControlled(IParameterControllerGenerator* generator, ParamId parameterId, SmartComponent* owner);
    // For views that stand for a relation between parameters rather than a widget of them (a
    // link, the preferences): an empty list is accepted and gives a view that holds nothing.
    struct EmptyListAccepted
    {
    };
    IViewControlled(IParameterControllerGenerator* generator, const std::vector<ParamId>& parameterIds,
                    SmartComponent* owner, EmptyListAccepted);
    virtual ~IViewControlled();

    IViewControlled(const IViewControlled&) = delete;
    IViewControlled& operator=(const IViewControlled&) = delete;

    // The view refreshes itself from its parameter(s); called again for one change must do
    // no harm.
    virtual void UpdateFromParameter(ParamId parameterId) = 0;

    // Per-id queries, through GetParameterController.
    virtual std::string GetParameterName(ParamId parameterId);
    virtual std::string GetParameterValueText(ParamId parameterId);
    // The value as printf's "%f" writes it.
    virtual std::string GetParameterValueString(ParamId parameterId);
    // The value of the binding at the index as the view shows it; here as "%f" writes it.
    virtual std::string GetDisplayText(int index);
    virtual float GetParameterDefaultValue(ParamId parameterId);
    virtual bool IsParameterDiscrete(ParamId parameterId);
    // Of every active binding, in list order.
    virtual std::vector<std::string> GetActiveParameterNames();
    virtual std::vector<std::string> GetActiveParameterValueTexts();
    virtual std::vector<float> GetActiveParameterValues();
    // The display name when one is set, else the parameter's name.
    virtual std::string GetDisplayName(ParamId parameterId);
    // The controller of the current binding when there is one, else of the first binding of
    // the id, else of the first binding. No binding at all, or a binding without controller,
    // throws CException "An IViewControlled does not have its IParameterController param_id "
    // + the id as an unsigned number.
    virtual IParameterController* GetParameterController(ParamId parameterId);
    // Writes to every active binding, in list order.
    virtual void SetRange(std::pair<double, double> range, bool notify);
    virtual void SetValue(float value, bool notify);
    // Writes through GetParameterController(id) only.
    virtual void SetValueOf(ParamId parameterId, double value, bool notify);

    // The names the widgets use for the two above.
    void SetParameterValue(ParamId parameterId, double value, bool notify) { SetValueOf(parameterId, value, notify); }
    std::string GetValueAsText(ParamId parameterId) { return GetParameterValueString(parameterId); }

    // Rebinds the view: the bindings made anew (the constructor's errors; a failure leaves no
    // binding), then the binding of the id that was first before made current when the new
    // list holds it, else the new first one.
    void SetParameterIds(const std::vector<ParamId>& parameterIds);
    // Sets the flag of the binding at the index (in range only); with a current binding, the
    // first active one becomes current and the view is updated.
    void SetParameterActive(int index, int active);
    // Only the binding at the index active (when in range), the index held within the list
    // made current, and the view updated (once or twice).
    void SetCurrentIndex(int index);
    bool IsParameterActive(int index) const;
    // ParamId(), or -1 for the index, with a "gui" error line when the index or id is not in
    // the list.
    ParamId GetParamIdAtIndex(int index) const;
    int GetIndexOfParamId(ParamId parameterId) const;
    // Of the first binding of the id, else of the first binding; null without bindings.
    MidiAssignable* GetMidiAssignable(ParamId parameterId);
    // MidiAssignable::Init of every binding with its controller.
    void InitMidiAssignables(IMidiAssignmentManager* manager, SmartComponent* widget);
    // A controller for one more parameter, kept beside the bindings.
    void SetExtraParameter(ParamId parameterId);
    IParameterController* GetExtraParameterController() const { return m_extraController.get(); }

    int GetCurrentIndex() const { return m_currentIndex; }
    std::size_t GetParameterCount() const { return m_bindings.size(); }
    const std::string& GetDisplayNameOverride() const { return m_displayName; }
    void SetDisplayName(const std::string& name) { m_displayName = name; }
    SmartComponent* GetOwner() const { return m_owner; }

    // Whether the parameter tooltip manager may show this view's value tooltip (true after
    // construction; a drag handed on between views turns it off meanwhile).
    bool IsTooltipEnabled() const { return m_tooltipEnabled; }
    void SetTooltipEnabled(bool enabled) { m_tooltipEnabled = enabled; }

    // Emitted by widgets with the value they now show when it changes.
    Signal<void(double)> m_valueSignal;

private:
    void CreateBindings(const std::vector<ParamId>& parameterIds);
    // The write on every active binding's controller, until the owner is deleted.
    template <class Write>
    void WriteActive(Write&& write);
    void RegisterSignalAndSlots();
    std::string OwnerName() const;

    int m_currentIndex = -1;
    std::vector<ParameterBinding> m_bindings;
    std::unique_ptr<IParameterController> m_extraController;
    std::string m_displayName;
    IParameterControllerGenerator* m_generator;
    SmartComponent* m_owner;
    bool m_tooltipEnabled = true;
};

} // namespace Morvane::JuceMorvaneLib::DeclarativeUI
