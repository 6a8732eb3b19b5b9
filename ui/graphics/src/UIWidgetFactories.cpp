// The skin element names of the graphic editors, filled into the skin builder's table, and the
// one registration of every part's widgets.

#include "ui/graphics/UIWidgetFactories.h"

#include "ui/preset/PresetWidgetFactories.h"
#include "ui/skin/UIBuilder.h"
#include "ui/widgets/BasicWidgetFactories.h"
#include "ui/graphics/CableManager.h"
#include "ui/graphics/CurveView.h"
#include "ui/graphics/DoubleSlider.h"
#include "ui/graphics/EffectScreens.h"
#include "ui/graphics/EnvelopeEditor.h"
#include "ui/graphics/EnvelopeMixer.h"
#include "ui/graphics/GroupVoiceManager.h"
#include "ui/graphics/Joystick.h"
#include "ui/graphics/MatrixLine.h"
#include "ui/graphics/ModulationCurve.h"
#include "ui/graphics/ParamEQ.h"
#include "ui/graphics/Ribbon.h"
#include "ui/graphics/StepSequencer.h"
#include "ui/graphics/XYPad.h"

#include <utility>

namespace Morvane::JuceMorvaneLib::DeclarativeUI {

namespace {

// Modulation routing: patch bays and toggle matrices.
std::unique_ptr<SmartComponent> MakeCableManager(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    // These adapters give every widget the one signature the table needs, builder first, and
    // reorder the arguments for the widget's own Create. The title is passed on as the widget's
    // name.
    return CableManager::Create(node, title, builder);
}

std::unique_ptr<SmartComponent> MakeMatrixLine(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    // Widgets whose Create takes the MIDI assignment manager get it from the builder here, so the
    // table's signature needs no extra argument for it.
    return MatrixLine::Create(node, title, builder.GetMidiAssignmentManager(), builder);
}

std::unique_ptr<SmartComponent> MakeMatrixHighlight(UIBuilder&, XmlNode* node, const std::string& title)
{
    // Create needs nothing from the builder here; the unnamed parameter is kept so that the
    // function still fits the table's pointer type.
    return MatrixHighlight::Create(node, title);
}

// XY pads, joystick, envelope mixer, ribbon and double slider.
std::unique_ptr<SmartComponent> MakeVocalFilter(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return VocalFilterComponentXY::Create(node, title, builder);
}

std::unique_ptr<SmartComponent> MakeXYParameterPin(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return XYParameterPin::Create(node, title, builder);
}

std::unique_ptr<SmartComponent> MakeJoystick(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return Joystick::Create(node, title, builder.GetMidiAssignmentManager(), builder);
}

std::unique_ptr<SmartComponent> MakeEnvelopeMixer(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return EnvelopeMixer::Create(node, title, builder.GetMidiAssignmentManager(), builder);
}

std::unique_ptr<SmartComponent> MakeRibbon(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    // Create reads a required image attribute and one parameter binding from the node. It takes no
    // MIDI assignment manager, unlike the joystick and the double slider.
    return Ribbon::Create(node, title, builder);
}

std::unique_ptr<SmartComponent> MakeDoubleSlider(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    // Serves two element names, double_knob and double_fader. The adapter is not told which one
    // was used, so any difference between them has to come from the node.
    return DoubleSlider::Create(node, title, builder.GetMidiAssignmentManager(), builder);
}

// EQ, step sequencer and effect screens.
std::unique_ptr<SmartComponent> MakeParamEQ(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return ParamEQ::Create(node, title, builder);
}

std::unique_ptr<SmartComponent> MakeStepSequencer(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    // Create passes the manager on to InitMidiAssignables. Building throws when the node gives
    // fewer than 2 steps, or fewer than three parameters per step plus one.
    return StepSequencer::Create(node, title, builder.GetMidiAssignmentManager(), builder);
}

std::unique_ptr<SmartComponent> MakeDistortionScreen(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return DistortionScreen::Create(node, title, builder);
}

std::unique_ptr<SmartComponent> MakeGalaxyScreen(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return GalaxyScreen::Create(node, title, builder);
}

std::unique_ptr<SmartComponent> MakeReverbScreen(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return ReverbScreen::Create(node, title, builder);
}

// Curve and envelope editors.
std::unique_ptr<SmartComponent> MakeCurveSmallView(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return CurveSmallView::Create(node, title, builder);
}

std::unique_ptr<SmartComponent> MakeCurveEditor(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return CurveEditor::Create(node, title, builder);
}

std::unique_ptr<SmartComponent> MakeEnvelopeEditor(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return EnvelopeEditor::Create(node, title, builder);
}

std::unique_ptr<SmartComponent> MakeModulationCurve(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return ModulationCurve::Create(node, title, builder);
}

// Maps the element name written in a skin to its adapter. The names are part of the skin format,
// and their spelling is not uniform (hyphens, underscores, or words run together), so renaming one
// breaks skins that use it. A new widget needs an adapter above and a row here; the loop in
// RegisterGraphicWidgetFactories picks the row up.
constexpr std::pair<const char*, ComponentFactoryRow::Factory> kRows[] = {
    { "joystick", &MakeJoystick },
    { "distortion-screen", &MakeDistortionScreen },
    { "galaxy-screen", &MakeGalaxyScreen },
    { "envelopemixer", &MakeEnvelopeMixer },
    { "double_knob", &MakeDoubleSlider },
    { "double_fader", &MakeDoubleSlider },
    { "envelopeeditor", &MakeEnvelopeEditor },
    { "reverb-screen", &MakeReverbScreen },
    { "param-eq", &MakeParamEQ },
    { "step-sequencer", &MakeStepSequencer },
    { "modulation-curve", &MakeModulationCurve },
    { "vocalfilter", &MakeVocalFilter },
    { "xyparameterpin", &MakeXYParameterPin },
    { "curve-editor", &MakeCurveEditor },
    { "curve-small-view", &MakeCurveSmallView },
    { "matrixline", &MakeMatrixLine },
    { "matrixhighlight", &MakeMatrixHighlight },
    { "cablemanager", &MakeCableManager },
    { "ribbon", &MakeRibbon },
};

// The group voice manager: an action over the builder's preset manager.
std::unique_ptr<ISmartComponentListener> MakeGroupVoiceManager(UIBuilder& builder, XmlNode* node,
                                                               const std::string& title)
{
    // Gets the preset manager and the build context separately, not the builder itself. The result
    // is a listener and not a component, which is why it has no row in kRows.
    return GroupVoiceManager::Create(node, title, builder.GetPresetManager(), builder.GetContext());
}

} // namespace

// Fills the builder's tables through static calls, so no UIBuilder object has to exist yet. It has
// to run before a skin that uses these elements is built.
void RegisterGraphicWidgetFactories()
{
    for (const auto& [name, factory] : kRows)
        UIBuilder::SetComponentFactory(name, factory);
    // Actions are registered through a separate call, because their factory returns another type
    // than the component rows.
    UIBuilder::SetActionFactory("groupvoicemanager", &MakeGroupVoiceManager);
}

// The single entry point for start-up: it registers the basic, preset and graphic widgets in turn,
// so callers need not know how they are divided. A new group of widgets should be added here.
void RegisterUIWidgetFactories()
{
    RegisterBasicWidgetFactories();
    RegisterPresetWidgetFactories();
    RegisterGraphicWidgetFactories();
}

} // namespace Morvane::JuceMorvaneLib::DeclarativeUI
