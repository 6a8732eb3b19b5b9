// Views bound to parameters: which binding a query reads and a write reaches as skins switch
// them through the view's slots, rebinding, the registrations on the owner, MIDI-learn records
// and a view that a failed rebind left without bindings.

#include "ui/skin/IMidiAssignmentManager.h"
#include "ui/skin/IViewControlled.h"
#include "ui/skin/SmartComponent.h"
#include "ui/testing/RecordingControllers.h"
#include "ui/testing/SkinErrors.h"
#include "ui/testing/TestSkinBuilder.h"
#include "ui/testing/WidgetScopes.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace IViewControlledTests {

using namespace Morvane::JuceMorvaneLib;
using namespace Morvane::JuceMorvaneLib::DeclarativeUI;
using Morvane::Testing::LogCapture;
using Morvane::Testing::RecordingControllerGenerator;
using Morvane::Testing::SkinErrorMessage;

using Calls = std::vector<std::string>;

// A knob bound to parameters, counting its updates.
class BoundView : public Morvane::Testing::RecordingView
{
public:
    // The name "Knob" is part of the error and log texts that the tests compare, so changing it
    // breaks them.
    BoundView(IParameterControllerGenerator* generator, const std::vector<int>& ids) : RecordingView("Knob", generator, ids)
    {
    }
};

// A slot of the owner called by name, as a skin connection calls it.
template <class Signature, class... Arguments>
void CallSlot(SmartComponent& owner, const char* name, Arguments... arguments)
{
    SignalSlotEntry entry;
    ASSERT_TRUE(owner.GetSlot(name, entry)) << name;
    // The cast succeeds only for exactly the stored function type; any other makes boost throw
    // bad_any_cast. That is why callers spell the signature out, const and reference included,
    // instead of having it deduced from the arguments.
    boost::any_cast<SlotFunction<Signature>>(entry.value)(arguments...);
}

// The index is a position in the view's id list, not a parameter id. An index inside the list
// leaves that binding as the only active one and makes it current.
void SwitchParam(BoundView& view, int index)
{
    CallSlot<void(int)>(view, "SwitchParam", index);
}

// A value of 1 makes the binding at this position active and 0 makes it inactive. The other
// bindings keep their state, unlike with SwitchParam.
void NotifyIdx(BoundView& view, int index, int value)
{
    CallSlot<void(int, int)>(view, "Parameter_NotifyIdx", index, value);
}

class IViewControlledTest : public ::testing::Test
{
protected:
    // The first number is the value and the second the default. They differ from one parameter to
    // the next, so a result shows which binding it was read from.
    IViewControlledTest()
    {
        m_parameters.Define(10, "Cutoff", 0.2f, 0.1f);
        m_parameters.Define(11, "Resonance", 0.4f, 0.7f);
        m_parameters.Define(12, "Drive", 0.6f, 0.3f);
    }

    juce::ScopedJuceInitialiser_GUI m_juce;
    Morvane::Testing::ScopedSkinSingletons m_singletons;
    RecordingControllerGenerator m_parameters;
};

// One row: the action on a new view of 10, 11 and 12, then the state it must leave. Two things are
// tracked apart, the active bindings, which writes reach, and the current one, which queries by id
// prefer.
struct BindingCase
{
    const char* what;
    std::function<void(BoundView&)> act;
    std::vector<bool> active;
    // A position in the id list, or -1 as long as no binding has been made current.
    int current;
    // The parameter ids the view was asked to update from, in order and with repeats.
    std::vector<int> updates;
    // What GetParameterName(12) and GetParameterName(99) name.
    const char* nameOf12;
    // With a current binding both names are its name, whatever id was asked for: after
    // SwitchParam(1) even 12 gives "Resonance". Without one, 12 finds its own binding, and 99,
    // which is bound nowhere, falls back to the first, "Cutoff".
    const char* nameOf99;
    // What SetValue(0.25, true) writes.
    Calls writes;
};

TEST_F(IViewControlledTest, QueriesAndWritesFollowTheSwitchedBindings)
{
    const auto write = [](int id) { return "SetValue(" + std::to_string(id) + ", 0.25, true)"; };
    // An index outside the list is moved to the nearest end for the current binding, but activates
    // nothing: SwitchParam(5) on three bindings gives current 2, an update from 12 and no active
    // binding, so the later SetValue writes nowhere.
    const BindingCase cases[] = {
        { "a new view", [](BoundView&) {}, { true, false, false }, -1, {}, "Drive", "Cutoff", { write(10) } },
        { "SwitchParam(1)", [](BoundView& v) { SwitchParam(v, 1); }, { false, true, false }, 1, { 11 }, "Resonance",
          "Resonance", { write(11) } },
        { "SwitchParam(1), then (2)",
          [](BoundView& v) {
              // The first switch finds no current binding and updates once, with 11. The second
              // replaces a current one and updates twice, with 12 both times.
              SwitchParam(v, 1);
              SwitchParam(v, 2);
          },
          { false, false, true }, 2, { 11, 12, 12 }, "Drive", "Drive", { write(12) } },
        { "SwitchParam(5): past the end", [](BoundView& v) { SwitchParam(v, 5); }, { false, false, false }, 2, { 12 },
          "Drive", "Drive", {} },
        { "SwitchParam(-2): before the start", [](BoundView& v) { SwitchParam(v, -2); }, { false, false, false }, 0,
          { 10 }, "Cutoff", "Cutoff", {} },
        { "Parameter_NotifyIdx(2, 1) without a current binding", [](BoundView& v) { NotifyIdx(v, 2, 1); },
          { true, false, true }, -1, {}, "Drive", "Cutoff", { write(10), write(12) } },
        { "Parameter_NotifyIdx(0, 1) with binding 1 current",
          [](BoundView& v) {
              // When a binding is already current, Parameter_NotifyIdx moves it to the first
              // active one. Activating 0 beside 1 therefore makes 0 current and updates from 10.
              // Without a current binding the same slot leaves -1 and updates nothing.
              SwitchParam(v, 1);
              NotifyIdx(v, 0, 1);
          },
          { true, true, false }, 0, { 11, 10 }, "Cutoff", "Cutoff", { write(10), write(11) } },
        { "Parameter_NotifyIdx(0, 0) leaves none active", [](BoundView& v) { NotifyIdx(v, 0, 0); },
          { false, false, false }, -1, {}, "Drive", "Cutoff", {} },
        { "Parameter_NotifyAll", [](BoundView& v) { CallSlot<void()>(v, "Parameter_NotifyAll"); },
          { true, true, true }, -1, {}, "Drive", "Cutoff", { write(10), write(11), write(12) } },
        { "Parameter_NotifyFirst keeps the current binding",
          [](BoundView& v) {
              // Reading and writing part ways here. Only binding 0 is active at the end, so
              // SetValue goes to 10, while binding 2 is still current and gives the names. The one
              // update is from the switch; the two notify slots add none.
              SwitchParam(v, 2);
              CallSlot<void()>(v, "Parameter_NotifyAll");
              CallSlot<void()>(v, "Parameter_NotifyFirst");
          },
          { true, false, false }, 2, { 12 }, "Drive", "Drive", { write(10) } },
    };
    for (const BindingCase& test : cases)
    {
        SCOPED_TRACE(test.what);
        BoundView view(&m_parameters, { 10, 11, 12 });
        test.act(view);
        EXPECT_EQ((std::vector<bool> { view.IsParameterActive(0), view.IsParameterActive(1), view.IsParameterActive(2) }),
                  test.active);
        EXPECT_EQ(view.GetCurrentIndex(), test.current);
        EXPECT_EQ(view.updates, test.updates);
        EXPECT_EQ(view.GetParameterName(ParamId{12}), test.nameOf12);
        EXPECT_EQ(view.GetParameterName(ParamId{99}), test.nameOf99);
        // Drops whatever construction and the action recorded, so that only the calls made by
        // SetValue are compared. The updates had to be compared before this point, because a write
        // also updates the views of its parameter.
        m_parameters.ClearCalls();
        view.updates.clear();
        view.SetValue(0.25f, true);
        EXPECT_EQ(m_parameters.Calls(), test.writes);
    }
}

TEST_F(IViewControlledTest, PerIdQueriesReadTheirOwnBindingWithoutACurrentOne)
{
    LogCapture log({ "gui" }, Morvane::kLogError);
    BoundView view(&m_parameters, { 10, 11, 12 });
    EXPECT_EQ(view.GetParamIdAtIndex(-1), -1);
    // The index is logged as an unsigned 32-bit number, so -1 reads as 2^32 - 1 = 4294967295. The
    // caller still gets -1, as for an index past the end.
    EXPECT_FALSE(log.LineWith("Cannot find index 4294967295 on the parameter controller list (size:3)").empty());
    EXPECT_EQ(view.GetParamIdAtIndex(3), -1);
    EXPECT_EQ(view.GetParamIdAtIndex(2), 12);
    EXPECT_EQ(view.GetParameterName(ParamId{11}), "Resonance");
    EXPECT_EQ(view.GetParameterDefaultValue(ParamId{11}), 0.7f);
    m_parameters.Write(11, 1.0f);
    // Two formats are in use: the value string has six decimals, while GetParameterValueText gives
    // two.
    EXPECT_EQ(view.GetParameterValueString(ParamId{11}), "1.000000");
    EXPECT_EQ(view.GetValueAsText(ParamId{11}), "1.000000");
    EXPECT_EQ(view.GetParameterValueText(ParamId{12}), "0.60");
    EXPECT_EQ(view.GetDisplayName(ParamId{12}), "Drive");
    view.SetDisplayName("Tone");
    // A name set on the view replaces the parameter's own name.
    EXPECT_EQ(view.GetDisplayName(ParamId{12}), "Tone");

    // One id only, active or not.
    m_parameters.ClearCalls();
    // Only binding 0 is active at this point, yet both writes arrive. This one also leaves 12 at
    // 0.5, which the checks on the active values below rely on.
    view.SetValueOf(ParamId{12}, 0.5, false);
    view.SetParameterValue(ParamId{11}, 0.75, true);
    EXPECT_EQ(m_parameters.Calls(), (Calls { "SetValue(12, 0.5, false)", "SetValue(11, 0.75, true)" }));

    // Makes 12 active beside 10. The lists follow the order of the bindings and leave out the
    // inactive 11, and SetRange reaches the same two.
    NotifyIdx(view, 2, 1);
    EXPECT_EQ(view.GetActiveParameterNames(), (std::vector<std::string> { "Cutoff", "Drive" }));
    EXPECT_EQ(view.GetActiveParameterValueTexts(), (std::vector<std::string> { "0.20", "0.50" }));
    EXPECT_EQ(view.GetActiveParameterValues(), (std::vector<float> { 0.2f, 0.5f }));
    m_parameters.ClearCalls();
    view.SetRange({ 0.0, 2.0 }, true);
    EXPECT_EQ(m_parameters.Calls(), (Calls { "SetRange(10, 0, 2, true)", "SetRange(12, 0, 2, true)" }));
}

TEST_F(IViewControlledTest, ResetParamWritesTheCurrentBindingsDefaultToEveryActiveOne)
{
    BoundView view(&m_parameters, { 10, 11, 12 });
    SwitchParam(view, 1);
    NotifyIdx(view, 2, 1); // the current binding stays 11, the first active one
    ASSERT_EQ(view.GetCurrentIndex(), 1);
    m_parameters.ClearCalls();
    // The string argument has no influence on the reset. The default comes from the current
    // binding, 11, so 12 is set to 0.7 and not to its own default of 0.3.
    CallSlot<void(const std::string&)>(view, "ResetParam", std::string("ignored"));
    EXPECT_EQ(m_parameters.Calls(), (Calls { "SetValue(11, 0.7, true)", "SetValue(12, 0.7, true)" }));
    EXPECT_EQ(m_parameters.Value(12), 0.7f);
}

TEST_F(IViewControlledTest, ARebindKeepsShowingTheFirstParameterWhenTheNewListHoldsIt)
{
    LogCapture log({ "gui" }, Morvane::kLogError);
    BoundView view(&m_parameters, { 10, 11, 12 });
    // The rebind looks for the parameter that was first before, 10, in the new list. It is missing
    // there, which is logged, and the view shows position 0 instead.
    view.SetParameterIds({ ParamId{12}, ParamId{13} });
    EXPECT_FALSE(log.LineWith("Cannot find param id 10 on the parameter controller list (size:2)").empty());
    EXPECT_EQ(view.GetCurrentIndex(), 0);
    EXPECT_EQ(view.GetParamIdAtIndex(0), 12);
    EXPECT_TRUE(view.IsParameterActive(0));
    EXPECT_EQ(m_parameters.LiveControllers(10), 0); // the old controllers are gone
    // 12 is in both lists but has one controller, so the one from the old list was not kept beside
    // the new one.
    EXPECT_EQ(m_parameters.LiveControllers(12), 1);

    // Built only after the counts above, since its own controllers for 10 and 12 would be added to
    // them.
    BoundView other(&m_parameters, { 10, 11, 12 });
    log.Clear();
    other.SetParameterIds({ ParamId{13}, ParamId{10} });
    EXPECT_EQ(log.Count(), 0u);
    // 10 is at position 1 of the new list, so that becomes current without a log line, and the
    // view is updated once from it.
    EXPECT_EQ(other.GetCurrentIndex(), 1);
    // The current binding answers for 13 as well, hence the name of 10.
    EXPECT_EQ(other.GetParameterName(ParamId{13}), "Cutoff");
    EXPECT_EQ(other.updates, (std::vector<int> { 10 }));

    log.Clear();
    EXPECT_EQ(other.GetParamIdAtIndex(-1), -1);
    EXPECT_FALSE(log.LineWith("Cannot find index 4294967295 on the parameter controller list (size:2)").empty());
    EXPECT_EQ(other.GetIndexOfParamId(ParamId{99}), -1);
}

TEST_F(IViewControlledTest, WritesReachEveryViewOfTheParameter)
{
    BoundView knob(&m_parameters, { 10 });
    BoundView slider(&m_parameters, { 11, 10 });
    // The writing view is updated too. The slider's active binding is 11, yet it hears of 10:
    // updates go to views bound to the parameter, active or not.
    knob.SetValue(0.9f, true);
    EXPECT_EQ(knob.updates, (std::vector<int> { 10 }));
    EXPECT_EQ(slider.updates, (std::vector<int> { 10 }));
    EXPECT_EQ(slider.GetParameterController(ParamId{10})->GetValue(), 0.9f);
}

TEST_F(IViewControlledTest, ConstructionErrorsNameTheOwner)
{
    // The view is built inside the lambda because the constructor itself throws. The two calls
    // have one fault each, a null generator or an empty id list.
    EXPECT_EQ(SkinErrorMessage([] { BoundView view(nullptr, { 10 }); }),
              "Init failed, ParameterController Generator is null for component Knob");
    EXPECT_EQ(SkinErrorMessage([this] { BoundView view(&m_parameters, {}); }),
              "Init failed, no param id defined for componentKnob");
}

TEST_F(IViewControlledTest, TheSignalAndSlotsRegisterOnTheOwnerOnly)
{
    BoundView view(&m_parameters, { 10 });
    SignalType type = -1;
    ASSERT_TRUE(view.GetType("ParameterValueChanged", type));
    EXPECT_EQ(type, kSignalDouble);
    // These codes have to agree with the signatures passed to CallSlot, for example kSignalIntInt
    // with void(int, int).
    const std::pair<const char*, SignalType> slots[] = { { "SwitchParam", kSignalInt },
                                                         { "ResetParam", kSignalString },
                                                         { "Parameter_NotifyAll", kSignalVoid },
                                                         { "Parameter_NotifyFirst", kSignalVoid },
                                                         { "Parameter_NotifyIdx", kSignalIntInt } };
    for (const auto& [name, code] : slots)
    {
        SignalSlotEntry entry;
        ASSERT_TRUE(view.GetSlot(name, entry)) << name;
        EXPECT_EQ(entry.type, code) << name;
    }

    // A bound object with a null owner has nowhere to register its signal and slots, but must
    // still be built and answer queries. "Param 5" is the name the recording generator gives an id
    // that was never defined.
    struct Ownerless : IViewControlled
    {
        explicit Ownerless(IParameterControllerGenerator* generator) : IViewControlled(generator, ParamId{5}, nullptr) {}
        void UpdateFromParameter(ParamId) override {}
    } ownerless(&m_parameters);
    EXPECT_EQ(ownerless.GetOwner(), nullptr);
    EXPECT_EQ(ownerless.GetParameterName(ParamId{5}), "Param 5");
}

using LearningManager = Morvane::Testing::StubMidiAssignmentManager;

TEST_F(IViewControlledTest, MidiLearnRecordsAreMadeForLearnableBindingsAndFreshAfterARebind)
{
    // Only 11 can be learnt. It is marked before the view and its records are made.
    m_parameters.Parameter(11).midiAssignable = true;
    BoundView view(&m_parameters, { 10, 11 });
    LearningManager manager;
    view.InitMidiAssignables(&manager, &view);
    // The binding that cannot be learnt has a record too, so callers have to ask IsAssignable and
    // not just test the pointer.
    EXPECT_FALSE(view.GetMidiAssignable(ParamId{10})->IsAssignable());
    const MidiAssignable* learnt = view.GetMidiAssignable(ParamId{11});
    ASSERT_TRUE(learnt->IsAssignable());
    EXPECT_EQ(learnt->GetManager(), &manager);
    EXPECT_EQ(learnt->GetWidget(), &view);
    ASSERT_NE(learnt->GetLearnLabel(), nullptr);
    EXPECT_EQ(learnt->GetLearnLabel()->GetNameUtf8(), "MidiCCLabel");
    EXPECT_EQ(view.GetMidiAssignable(ParamId{99}), view.GetMidiAssignable(ParamId{10})); // the first binding's

    EXPECT_EQ(SkinErrorMessage([&] { view.InitMidiAssignables(&manager, nullptr); }), "Cannot have a parent null");

    // The rebind replaces the records, so the pointer taken above must not be used after it. The
    // new ones are not assignable until InitMidiAssignables has run again, even for a parameter
    // that can be learnt.
    view.SetParameterIds({ ParamId{11}, ParamId{10} });
    EXPECT_FALSE(view.GetMidiAssignable(ParamId{11})->IsAssignable());
    view.InitMidiAssignables(&manager, &view);
    EXPECT_TRUE(view.GetMidiAssignable(ParamId{11})->IsAssignable());
}

TEST_F(IViewControlledTest, AnExtraParameterReplacesThePreviousOne)
{
    BoundView view(&m_parameters, { 10 });
    view.SetExtraParameter(ParamId{20});
    view.SetExtraParameter(ParamId{21});
    // Setting the second extra parameter released the controller of the first.
    EXPECT_EQ(m_parameters.LiveControllers(20), 0);
    ASSERT_NE(view.GetExtraParameterController(), nullptr);
    EXPECT_EQ(view.GetExtraParameterController()->GetName(), "Param 21");
}

// A failed rebind leaves no binding: queries throw the controller error, list operations and
// slots do nothing (the slots log), nothing reads a binding that is not there.
TEST_F(IViewControlledTest, AViewLeftWithoutBindingsReadsNothing)
{
    LogCapture log({ "gui" }, Morvane::kLogError);
    BoundView view(&m_parameters, { 10, 11 });
    // Gives the view a current index of 1, so the check for -1 below shows that the failed rebind
    // cleared it and left no position into an empty list.
    SwitchParam(view, 1);
    // The old bindings are already gone when the error is thrown; the view does not fall back to
    // them.
    EXPECT_EQ(SkinErrorMessage([&] { view.SetParameterIds({}); }), "Init failed, no param id defined for componentKnob");
    EXPECT_EQ(view.GetParameterCount(), 0u);
    EXPECT_EQ(view.GetCurrentIndex(), -1);
    EXPECT_EQ(m_parameters.LiveControllers(10) + m_parameters.LiveControllers(11), 0);
    EXPECT_EQ(SkinErrorMessage([&] { view.GetParameterName(ParamId{11}); }),
              "An IViewControlled does not have its IParameterController param_id 11");
    m_parameters.ClearCalls();
    view.SetValue(0.5f, true);
    view.SetRange({ 0.0, 1.0 }, true);
    EXPECT_TRUE(view.GetActiveParameterNames().empty());
    EXPECT_TRUE(m_parameters.Calls().empty());
    // Unlike the name query, this one answers with null when there are no bindings, so its result
    // needs a check.
    EXPECT_EQ(view.GetMidiAssignable(ParamId{11}), nullptr);
    view.updates.clear();
    // An error must not leave a slot, since the skin connection calling it does not expect one. It
    // ends up in the log, with the names of the slot and the component.
    SwitchParam(view, 0);
    NotifyIdx(view, 0, 1);
    CallSlot<void()>(view, "Parameter_NotifyFirst");
    CallSlot<void(const std::string&)>(view, "ResetParam", std::string());
    EXPECT_TRUE(view.updates.empty());
    EXPECT_FALSE(log.LineWith("Exception in ResetParam of component Knob").empty());
    // It binds again.
    view.SetParameterIds({ ParamId{12} });
    // 0 is bound nowhere, so the name is that of the view's only binding, 12.
    EXPECT_EQ(view.GetParameterName(ParamId{0}), "Drive");
}

} // namespace IViewControlledTests
