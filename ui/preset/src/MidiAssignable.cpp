/*
 * Settles in Init whether a widget can take a MIDI assignment: the parameter controller is asked,
 * and only on a yes are the manager and the widget kept and the label component built.
 */
#include "ui/preset/MidiAssignable.h"

#include "ui/skin/IParameterController.h"
#include "ui/skin/SmartComponent.h"

#include "base/core/Exception.h"

namespace Morvane::JuceMorvaneLib {

namespace {

constexpr const char* kSource = "jucemorvanelib/src/midiassignable";

} // namespace

MidiAssignable::MidiAssignable() = default;

MidiAssignable::~MidiAssignable() = default;

void MidiAssignable::Init(IMidiAssignmentManager* manager, DeclarativeUI::SmartComponent* widget,
                          IParameterController* controller)
{
    if (widget == nullptr)
        throw CException("Cannot have a parent null", kSource, __LINE__);
    // No controller, or a refusal, is not an error: Init returns before any member is set.
    if (controller == nullptr || !controller->IsMidiAssignable(manager, widget, controller))
        return;
    m_assignable = true;
    m_manager = manager;
    m_widget = widget;
    m_label = std::make_unique<DeclarativeUI::SmartComponent>("MidiCCLabel");
}

} // namespace Morvane::JuceMorvaneLib
