/*
 * Ties a view to a list of parameters, with one controller and one active flag for each id.
 * CreateBindings fills the list through the generator, then RegisterSignalAndSlots lets the
 * owner's signal and slots drive it. Reads go through GetParameterController, which follows
 * m_currentIndex when one is set, while SetRange and SetValue go through WriteActive to the active
 * bindings. SetCurrentIndex and SetParameterActive change flags and current index, then call
 * UpdateFromParameter. SetParameterIds rebuilds the list and selects an index again; -1 means that
 * no binding is current.
 */
#include "ui/skin/IViewControlled.h"

#include "ui/skin/EchoGuard.h"
#include "ui/skin/SmartComponent.h"

#include "base/core/Exception.h"
#include "base/core/Log.h"

#include <cstdint>
#include <cstdio>

namespace Morvane::JuceMorvaneLib::DeclarativeUI {

namespace {

constexpr const char* kViewSource = "jucemorvanelib/src/declarativeui/iviewcontrolled";
constexpr const char* kViewLog = "gui";

} // namespace

// Takes ownership of the controller. The MIDI record is not set up here; InitMidiAssignables does
// that later.
ParameterBinding::ParameterBinding(ParamId id, bool isActive, std::unique_ptr<IParameterController> parameterController)
    : parameterId(id), active(isActive), controller(std::move(parameterController))
{
}

ParameterBinding::~ParameterBinding() = default;

// Lets the vector hold bindings although the controller cannot be copied. The MIDI record is not
// carried over: the new binding starts with its default one, so moves belong before
// InitMidiAssignables.
ParameterBinding::ParameterBinding(ParameterBinding&& other) noexcept
    : parameterId(other.parameterId), active(other.active), controller(std::move(other.controller))
{
}

// Bindings come first because CreateBindings may throw. The owner then holds no slot that captures
// this half-built view.
IViewControlled::IViewControlled(IParameterControllerGenerator* generator, const std::vector<ParamId>& parameterIds,
                                 SmartComponent* owner)
    : m_generator(generator), m_owner(owner)
{
    CreateBindings(parameterIds);
    RegisterSignalAndSlots();
}

IViewControlled::IViewControlled(IParameterControllerGenerator* generator, const std::vector<ParamId>& parameterIds,
                                 SmartComponent* owner, EmptyListAccepted)
    : m_generator(generator), m_owner(owner)
{
    // An empty list is fine here, but a null generator is not. The second branch calls
    // CreateBindings with the empty list just for its generator check, which throws before the
    // list is looked at.
    if (!parameterIds.empty())
        CreateBindings(parameterIds);
    else if (m_generator == nullptr)
        CreateBindings(parameterIds);
    RegisterSignalAndSlots();
}

IViewControlled::IViewControlled(IParameterControllerGenerator* generator, ParamId parameterId, SmartComponent* owner)
    : IViewControlled(generator, std::vector<ParamId> { parameterId }, owner)
{
}

IViewControlled::~IViewControlled()
{
    // The extra controller was created with a pointer to this view too, so it goes while the other
    // members still exist.
    m_extraController.reset();
    // Each binding's learn record, then its controller, which stops calling this view.
    while (!m_bindings.empty())
        m_bindings.pop_back();
}

std::string IViewControlled::OwnerName() const
{
    return m_owner != nullptr ? m_owner->GetNameUtf8() : std::string();
}

// Expects m_bindings to be empty on entry, as it is in the constructors and in SetParameterIds.
// Throws on a null generator or an empty id list before it adds anything.
void IViewControlled::CreateBindings(const std::vector<ParamId>& parameterIds)
{
    const std::string name = OwnerName();
    if (m_generator == nullptr)
        throw CException("Init failed, ParameterController Generator is null for component " + name, kViewSource, __LINE__);
    if (parameterIds.empty())
        throw CException("Init failed, no param id defined for component" + name, kViewSource, __LINE__);
    m_bindings.reserve(parameterIds.size());
    // The list is empty just for the first id, so that binding alone starts active: ids 10, 11, 12
    // get the flags true, false, false.
    for (const ParamId id : parameterIds)
        m_bindings.emplace_back(id, m_bindings.empty(), m_generator->CreateParameterController(id, m_owner, this));
}

// Hands the owner the address of m_valueSignal and slots that capture this, so the view must stay
// at its address for as long as the owner may use them. Without an owner nothing is registered.
void IViewControlled::RegisterSignalAndSlots()
{
    if (m_owner == nullptr)
        return;
    SmartComponent* owner = m_owner;
    owner->RegisterSignal<void(double)>(kValueSignalName, kSignalDouble, &m_valueSignal);
    // A slot's exception stops in the slot, as for the widget's own slots.
    owner->RegisterSlot<void(int)>("SwitchParam", kSignalInt, [this, owner](int index) {
        owner->RunGuarded("SwitchParam", [&] { SetCurrentIndex(index); });
    });
    // The string argument is ignored. Id 0 is resolved by GetParameterController: the current
    // binding if there is one, otherwise the binding with id 0 or else the first. Its default then
    // goes to the active bindings, with notification.
    owner->RegisterSlot<void(const std::string&)>("ResetParam", kSignalString, [this, owner](const std::string&) {
        owner->RunGuarded("ResetParam", [&] { SetValue(GetParameterDefaultValue(ParamId{0}), true); });
    });
    // Just flags change here, which cannot throw, so RunGuarded is not used. The current index
    // stays as it was and the view is not refreshed.
    owner->RegisterSlot<void()>("Parameter_NotifyAll", kSignalVoid, [this] {
        for (ParameterBinding& binding : m_bindings)
            binding.active = true;
    });
    // Restores the flags that CreateBindings sets: the first binding active, the others not.
    owner->RegisterSlot<void()>("Parameter_NotifyFirst", kSignalVoid, [this] {
        for (ParameterBinding& binding : m_bindings)
            binding.active = false;
        if (!m_bindings.empty())
            m_bindings.front().active = true;
    });
    // A value above 0 activates the binding at the index, and 0 or less deactivates it. This slot
    // is guarded because SetParameterActive can go on to UpdateFromParameter.
    owner->RegisterSlot<void(int, int)>("Parameter_NotifyIdx", kSignalIntInt, [this, owner](int index, int value) {
        owner->RunGuarded("Parameter_NotifyIdx", [&] { SetParameterActive(index, value); });
    });
}

// --- Per-id queries ---

IParameterController* IViewControlled::GetParameterController(ParamId parameterId)
{
    // A current binding overrides the id that was asked for. With ids 10, 11, 12 and
    // m_currentIndex 1, a request for 12 yields the controller of 11.
    if (m_currentIndex != -1)
        parameterId = GetParamIdAtIndex(m_currentIndex);
    const ParameterBinding* found = nullptr;
    // With duplicate ids the first match wins. An unknown id falls back to the first binding, so
    // callers get a controller or an exception, never null.
    for (const ParameterBinding& binding : m_bindings)
        if (binding.parameterId == parameterId)
        {
            found = &binding;
            break;
        }
    if (found == nullptr && !m_bindings.empty())
        found = &m_bindings.front();
    // A view left without bindings by a failed rebind reads nothing.
    if (found == nullptr || found->controller == nullptr)
        throw CException("An IViewControlled does not have its IParameterController param_id " +
                             std::to_string(static_cast<std::uint32_t>(parameterId.value)),
                         kViewSource, __LINE__);
    return found->controller.get();
}

std::string IViewControlled::GetParameterName(ParamId parameterId)
{
    return GetParameterController(parameterId)->GetName();
}

std::string IViewControlled::GetParameterValueText(ParamId parameterId)
{
    return GetParameterController(parameterId)->GetValueText();
}

std::string IViewControlled::GetParameterValueString(ParamId parameterId)
{
    const double value = GetParameterController(parameterId)->GetValue();
    // Six decimals, so 0.5 becomes "0.500000" in the C locale. snprintf cuts a longer number at 63
    // characters instead of overrunning the buffer.
    char text[64];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

std::string IViewControlled::GetDisplayText(int index)
{
    return GetParameterValueString(GetParamIdAtIndex(index));
}

float IViewControlled::GetParameterDefaultValue(ParamId parameterId)
{
    return GetParameterController(parameterId)->GetDefaultValue();
}

bool IViewControlled::IsParameterDiscrete(ParamId parameterId)
{
    return GetParameterController(parameterId)->IsDiscrete();
}

// A display name set on the view wins over the controller's own name, whichever id is asked for.
std::string IViewControlled::GetDisplayName(ParamId parameterId)
{
    return m_displayName.empty() ? GetParameterName(parameterId) : m_displayName;
}

// --- Active bindings ---

std::vector<std::string> IViewControlled::GetActiveParameterNames()
{
    std::vector<std::string> names;
    // Results keep the order of the bindings. As the text and value getters below filter in the
    // same way, entries at one position belong to one binding while the flags stay unchanged.
    for (const ParameterBinding& binding : m_bindings)
        if (binding.active && binding.controller != nullptr)
            names.push_back(binding.controller->GetName());
    return names;
}

std::vector<std::string> IViewControlled::GetActiveParameterValueTexts()
{
    std::vector<std::string> texts;
    for (const ParameterBinding& binding : m_bindings)
        if (binding.active && binding.controller != nullptr)
            texts.push_back(binding.controller->GetValueText());
    return texts;
}

std::vector<float> IViewControlled::GetActiveParameterValues()
{
    std::vector<float> values;
    for (const ParameterBinding& binding : m_bindings)
        if (binding.active && binding.controller != nullptr)
            values.push_back(binding.controller->GetValue());
    return values;
}

// A controller's write may reach this view again (its notice), and the view may rebind
// itself there: the list is walked by index and checked at every step. A notice may also
// delete the owner, and this view with it: then the walk stops.
template <class Write>
void IViewControlled::WriteActive(Write&& write)
{
    // EchoGuard needs an owner to work on, so a view without one writes directly.
    if (m_owner == nullptr)
    {
        for (std::size_t i = 0; i < m_bindings.size(); ++i)
            if (m_bindings[i].active && m_bindings[i].controller != nullptr)
                write(*m_bindings[i].controller);
        return;
    }
    EchoGuard echo(*m_owner);
    // Once Then returns false this view may be gone, so the loop returns without touching
    // m_bindings again.
    for (std::size_t i = 0; i < m_bindings.size(); ++i)
        if (m_bindings[i].active && m_bindings[i].controller != nullptr &&
            !echo.Then([&] { write(*m_bindings[i].controller); }))
            return;
}

void IViewControlled::SetRange(std::pair<double, double> range, bool notify)
{
    WriteActive([&](IParameterController& controller) { controller.SetRange(range, notify); });
}

void IViewControlled::SetValue(float value, bool notify)
{
    WriteActive([&](IParameterController& controller) { controller.SetValue(value, notify); });
}

// Writes to the one binding that GetParameterController picks, active or not, and outside the
// WriteActive walk.
void IViewControlled::SetValueOf(ParamId parameterId, double value, bool notify)
{
    GetParameterController(parameterId)->SetValue(value, notify);
}

// --- The list ---

void IViewControlled::SetParameterIds(const std::vector<ParamId>& parameterIds)
{
    // The first binding's id is copied before the list is emptied, to find the same parameter in
    // the new list. Going from 10, 11 to 12, 10 selects index 1; going to 12, 13 logs the miss and
    // selects index 0.
    const bool hadBindings = !m_bindings.empty();
    const ParamId oldId = hadBindings ? m_bindings.front().parameterId : ParamId();
    while (!m_bindings.empty())
        m_bindings.pop_back();
    // No binding is current while the list is rebuilt (or after a rebuild failed).
    m_currentIndex = -1;
    CreateBindings(parameterIds);
    int newIndex = 0;
    if (hadBindings)
    {
        newIndex = GetIndexOfParamId(oldId);
        if (newIndex == -1)
            newIndex = 0;
    }
    SetCurrentIndex(newIndex);
}

// An index outside the list changes no flag. If a binding is current, the first active one then
// takes its place: with index 2 current, activating index 0 moves the current index to 0. If none
// is active, the current index stays.
void IViewControlled::SetParameterActive(int index, int active)
{
    if (index >= 0 && static_cast<std::size_t>(index) < m_bindings.size())
        m_bindings[static_cast<std::size_t>(index)].active = active > 0;
    if (m_currentIndex == -1)
        return;
    for (const ParameterBinding& binding : m_bindings)
        if (binding.active)
        {
            m_currentIndex = GetIndexOfParamId(binding.parameterId);
            UpdateFromParameter(GetParamIdAtIndex(m_currentIndex));
            return;
        }
}

void IViewControlled::SetCurrentIndex(int index)
{
    // Cleared first, so that the search in SetParameterActive can find no binding but the one at
    // this index.
    for (ParameterBinding& binding : m_bindings)
        binding.active = false;
    if (m_bindings.empty())
        return;
    SetParameterActive(index, 1);
    const int last = static_cast<int>(m_bindings.size()) - 1;
    // Clamped to the list: with three bindings, -2 becomes 0 and 7 becomes 2.
    m_currentIndex = index < 0 ? 0 : (index > last ? last : index);
    UpdateFromParameter(GetParamIdAtIndex(m_currentIndex));
}

bool IViewControlled::IsParameterActive(int index) const
{
    return index >= 0 && static_cast<std::size_t>(index) < m_bindings.size() &&
           m_bindings[static_cast<std::size_t>(index)].active;
}

ParamId IViewControlled::GetParamIdAtIndex(int index) const
{
    if (index >= 0 && static_cast<std::size_t>(index) < m_bindings.size())
        return m_bindings[static_cast<std::size_t>(index)].parameterId;
    // The index is logged unsigned, so -1 appears as 4294967295. The caller gets a default
    // ParamId, not an exception.
    MORVANE_LOG(kViewLog, kLogError, "Cannot find index ", static_cast<std::uint32_t>(index),
                " on the parameter controller list (size:", m_bindings.size(), ")");
    return ParamId();
}

int IViewControlled::GetIndexOfParamId(ParamId parameterId) const
{
    for (std::size_t i = 0; i < m_bindings.size(); ++i)
        if (m_bindings[i].parameterId == parameterId)
            return static_cast<int>(i);
    MORVANE_LOG(kViewLog, kLogError, "Cannot find param id ", parameterId.value,
                " on the parameter controller list (size:", m_bindings.size(), ")");
    return -1;
}

// Unlike GetParameterController, this ignores the current index. An unknown id gets the first
// binding's record, and an empty list gives null. The pointer leads into m_bindings, so
// SetParameterIds makes it invalid.
MidiAssignable* IViewControlled::GetMidiAssignable(ParamId parameterId)
{
    for (ParameterBinding& binding : m_bindings)
        if (binding.parameterId == parameterId)
            return &binding.midiAssignable;
    return m_bindings.empty() ? nullptr : &m_bindings.front().midiAssignable;
}

// Covers the bindings present at the time of the call. The controller pointer is borrowed from the
// same binding, which keeps ownership.
void IViewControlled::InitMidiAssignables(IMidiAssignmentManager* manager, SmartComponent* widget)
{
    for (ParameterBinding& binding : m_bindings)
        binding.midiAssignable.Init(manager, widget, binding.controller.get());
}

void IViewControlled::SetExtraParameter(ParamId parameterId)
{
    // The generator is not null here, since each constructor throws on a null one. This controller
    // stays outside m_bindings, so the id queries and WriteActive do not reach it; a second call
    // replaces it.
    m_extraController = m_generator->CreateParameterController(parameterId, m_owner, this);
}

} // namespace Morvane::JuceMorvaneLib::DeclarativeUI
