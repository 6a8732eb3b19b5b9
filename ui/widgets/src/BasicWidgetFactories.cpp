// The skin element names of the basic widgets, filled into the skin builder's table.

#include "ui/widgets/BasicWidgetFactories.h"

#include "ui/skin/UIBuilder.h"
#include "ui/widgets/ATopLevelComponent.h"
#include "ui/widgets/AboutPanel.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/ButtonControlled.h"
#include "ui/widgets/CircularButton.h"
#include "ui/widgets/ClickAndDragSelector.h"
#include "ui/widgets/Combobox.h"
#include "ui/widgets/ComboboxCustom.h"
#include "ui/widgets/DataMessageTextBox.h"
#include "ui/widgets/ErrorMessageManager.h"
#include "ui/widgets/FileNavigator.h"
#include "ui/widgets/Keyboard.h"
#include "ui/widgets/LoggerOutputView.h"
#include "ui/widgets/RangeSelector.h"
#include "ui/widgets/ResizableTabbedGroup.h"
#include "ui/widgets/SCList.h"
#include "ui/widgets/Slider.h"
#include "ui/widgets/StatusBar.h"
#include "ui/widgets/VuMeter.h"
#include "ui/widgets/WaveformViewer.h"
#include "ui/widgets/ZoomableComponent.h"

#include <utility>

namespace Morvane::JuceMorvaneLib::DeclarativeUI {

namespace {

// This and the adapters below give the widgets' differing Create functions one signature, so that
// plain function pointers can sit in kRows. They differ in what they take from the builder.
std::unique_ptr<SmartComponent> MakeButton(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return Button::Create(node, title, builder);
}

std::unique_ptr<SmartComponent> MakeButtonControlled(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    // Besides the builder itself, this widget is handed the builder's MIDI assignment manager, as
    // are the circular button, the combobox and the slider.
    return ButtonControlled::Create(node, title, builder.GetMidiAssignmentManager(), builder);
}

std::unique_ptr<SmartComponent> MakeCircularButton(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return CircularButton::Create(node, title, builder.GetMidiAssignmentManager(), builder);
}

std::unique_ptr<SmartComponent> MakeCombobox(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return Combobox::Create(node, title, builder.GetMidiAssignmentManager(), builder);
}

std::unique_ptr<SmartComponent> MakeComboboxCustom(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return ComboboxCustom::Create(node, title, builder);
}

std::unique_ptr<SmartComponent> MakeVuMeter(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return VuMeter::Create(node, title, builder);
}

std::unique_ptr<SmartComponent> MakeStatusBar(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return StatusBar::Create(node, title, builder);
}

// Knobs and faders: one class, the look from "style".
std::unique_ptr<SmartComponent> MakeSlider(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    // Two rows of kRows, "knob" and "fader", lead here, and the element name is not passed on, so
    // only the node's content can tell them apart.
    return Slider::Create(node, title, builder.GetMidiAssignmentManager(), builder);
}

// Keyboard, range selector, file and waveform views, data messages and the log view.
std::unique_ptr<SmartComponent> MakeKeyboard(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return Keyboard::Create(node, title, builder);
}

std::unique_ptr<SmartComponent> MakeRangeSelector(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return RangeSelector::Create(node, title, builder);
}

std::unique_ptr<SmartComponent> MakeDataMessageTextBox(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return DataMessageTextBox::Create(node, title, builder);
}

std::unique_ptr<SmartComponent> MakeLoggerOutput(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return LoggerOutputView::Create(node, title, builder);
}

std::unique_ptr<SmartComponent> MakeFileNavigator(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return FileNavigator::Create(node, title, builder);
}

std::unique_ptr<SmartComponent> MakeWaveformViewer(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return WaveformViewer::Create(node, title, builder);
}

std::unique_ptr<SmartComponent> MakeAboutPanel(UIBuilder& builder, XmlNode*, const std::string& title)
{
    // Takes nothing from the node, hence the unnamed parameter. The title becomes the widget's
    // name and with it the prefix of its label names: "about" makes the panel look for
    // "about_Build".
    return std::make_unique<AboutPanel>(title, builder.GetPresetManager());
}

// Lists and the zoom and resize tools.
std::unique_ptr<SmartComponent> MakeSCList(UIBuilder&, XmlNode* node, const std::string& title)
{
    // The builder is unnamed here and in the next four adapters because these Create functions
    // need only the node and the name.
    return SCList::Create(node, title);
}

std::unique_ptr<SmartComponent> MakeZoomable(UIBuilder&, XmlNode* node, const std::string& title)
{
    return ZoomableComponent::Create(node, title);
}

std::unique_ptr<SmartComponent> MakeResizableCorner(UIBuilder&, XmlNode* node, const std::string& title)
{
    // Declared in ZoomableComponent.h together with the zoom view, so there is no header of its
    // own to include.
    return ResizableCornerComponent::Create(node, title);
}

// Pop-ups and the MIDI configuration toolbar.
std::unique_ptr<SmartComponent> MakeTopLevel(UIBuilder&, XmlNode* node, const std::string& title)
{
    // The node is where "close-on-click" is read from; without that attribute a click beside the
    // pop-up does not close it.
    return ATopLevelComponent::Create(node, title);
}

std::unique_ptr<SmartComponent> MakeWindow(UIBuilder&, XmlNode* node, const std::string& title)
{
    // Throws when the node has no "window-title", and nothing here catches it, so the exception
    // reaches whoever called the factory.
    return AWindow::Create(node, title);
}

// The spelling of each name is the contract with the skins, hyphens and underscores included:
// "combobox-custom" but "file_navigator". The names are string literals, so their pointers stay
// valid for the whole run. A new widget needs an adapter above and a row here.
constexpr std::pair<const char*, ComponentFactoryRow::Factory> kRows[] = {
    { "sclist", &MakeSCList },
    { "button", &MakeButton },
    { "buttoncontrolled", &MakeButtonControlled },
    { "circularbutton", &MakeCircularButton },
    { "combobox", &MakeCombobox },
    { "combobox-custom", &MakeComboboxCustom },
    { "vumeter", &MakeVuMeter },
    { "statusbar", &MakeStatusBar },
    { "knob", &MakeSlider },
    { "fader", &MakeSlider },
    { "data_message_textbox", &MakeDataMessageTextBox },
    { "file_navigator", &MakeFileNavigator },
    { "waveform_viewer", &MakeWaveformViewer },
    { "zoomablecomponent", &MakeZoomable },
    { "keyboard", &MakeKeyboard },
    { "rangeselector", &MakeRangeSelector },
    { "logger_output", &MakeLoggerOutput },
    { "window", &MakeWindow },
    { "toplevel", &MakeTopLevel },
    { "aboutpanel", &MakeAboutPanel },
    { "resizablecornercomponent", &MakeResizableCorner },
};

// Skin actions: tabbed groups and the click-and-drag selector.
std::unique_ptr<ISmartComponentListener> MakeTabbedGroup(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    // Both tabbed group actions share one build function; the last argument selects the fixed
    // (false) or the resizable (true) kind.
    return BuildTabbedGroupAction(builder, node, title, false);
}

std::unique_ptr<ISmartComponentListener> MakeResizableTabbedGroup(UIBuilder& builder, XmlNode* node,
                                                                  const std::string& title)
{
    return BuildTabbedGroupAction(builder, node, title, true);
}

std::unique_ptr<ISmartComponentListener> MakeClickAndDragSelector(UIBuilder& builder, XmlNode* node,
                                                                  const std::string& title)
{
    // Like the other actions, this yields a listener instead of a widget, and the unique_ptr hands
    // its ownership to the caller.
    return ClickAndDragSelector::Create(node, title, builder);
}

// Kept apart from kRows because the factory type differs: these functions return listeners, those
// return widgets.
constexpr std::pair<const char*, ActionFactoryRow::Factory> kActionRows[] = {
    { "tabbed_group", &MakeTabbedGroup },
    { "resizable_tabbed_group", &MakeResizableTabbedGroup },
    { "click_and_drag_selector", &MakeClickAndDragSelector },
};

// The shared error display, registered under its own name.
std::unique_ptr<SmartComponent> MakeErrorPanel(UIBuilder&, const XmlNode* node)
{
    // The name is fixed, so this factory takes no title. That signature does not fit kRows, which
    // is why it is registered by a call of its own.
    return ErrorMessageManager::Create(node, ErrorMessageManager::kName);
}

} // namespace

// Registration goes to the class UIBuilder and not to one builder object, so no builder is needed
// yet. Call it before a skin that uses these element names is built.
void RegisterBasicWidgetFactories()
{
    for (const auto& [name, factory] : kRows)
        UIBuilder::SetComponentFactory(name, factory);
    for (const auto& [name, factory] : kActionRows)
        UIBuilder::SetActionFactory(name, factory);
    // There is one error panel factory, so it is set directly and not under an element name.
    UIBuilder::SetErrorPanelFactory(&MakeErrorPanel);
}

} // namespace Morvane::JuceMorvaneLib::DeclarativeUI
